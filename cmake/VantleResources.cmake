# vantle_add_resources(<target> <manifest>)
#
# Embeds the files that the JSON manifest <manifest> lists into <target>: blobforge
# runs at build time and its output, which defines
# Vantle::Resources::initResources_<stem>(), becomes a source of <target>. Call it in
# the directory that defines <target>. The generated source is
# ${CMAKE_CURRENT_BINARY_DIR}/vantle_resources/<target>/<stem>.cpp, <stem> being the
# manifest's file name without its last extension; it is regenerated when the
# manifest, a file it lists or blobforge changes.
function(vantle_add_resources target manifest)
  get_filename_component(manifest "${manifest}" ABSOLUTE)
  get_filename_component(stem "${manifest}" NAME_WLE)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/vantle_resources/${target}/${stem}.cpp")

  # A changed manifest may list other files: configure again to re-read the list.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${manifest}")
  _vantle_resource_files(files "${manifest}")

  add_custom_command(
    OUTPUT "${output}"
    COMMAND Vantle::blobforge "${manifest}" "${output}"
    DEPENDS Vantle::blobforge "${manifest}" ${files}
    COMMENT "Embedding the resources of ${manifest}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()

# Sets <out_var> to the existing files that <manifest> lists, as blobforge finds
# them: each name relative to the manifest's directory. Listed files that do not
# exist are left out; blobforge warns about them.
function(_vantle_resource_files out_var manifest)
  file(READ "${manifest}" manifest_text)
  get_filename_component(base_dir "${manifest}" DIRECTORY)
  string(JSON manifest_type ERROR_VARIABLE error TYPE "${manifest_text}")
  if(error)
    message(FATAL_ERROR "vantle_add_resources: cannot read ${manifest}: ${error}")
  endif()
  set(files "")
  if(manifest_type STREQUAL "OBJECT" OR manifest_type STREQUAL "ARRAY")
    string(JSON member_count LENGTH "${manifest_text}")
    _vantle_indices(member_indices ${member_count})
    foreach(member_index IN LISTS member_indices)
      _vantle_member_files(member_files "${manifest_text}" ${manifest_type} ${member_index}
                           "${base_dir}")
      list(APPEND files ${member_files})
    endforeach()
  endif()
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

# Sets <out_var> to the existing files listed by the member at <member_index> of
# the manifest text.
function(_vantle_member_files out_var manifest_text manifest_type member_index base_dir)
  set(member ${member_index})
  if(manifest_type STREQUAL "OBJECT")
    string(JSON member MEMBER "${manifest_text}" ${member_index})
  endif()
  set(files "")
  string(JSON value_type TYPE "${manifest_text}" "${member}")
  if(value_type STREQUAL "ARRAY")
    string(JSON file_count LENGTH "${manifest_text}" "${member}")
    _vantle_indices(file_indices ${file_count})
    foreach(file_index IN LISTS file_indices)
      string(JSON file_type TYPE "${manifest_text}" "${member}" ${file_index})
      if(file_type STREQUAL "STRING")
        string(JSON file_name GET "${manifest_text}" "${member}" ${file_index})
        get_filename_component(file_path "${file_name}" ABSOLUTE BASE_DIR "${base_dir}")
        if(EXISTS "${file_path}" AND NOT IS_DIRECTORY "${file_path}")
          list(APPEND files "${file_path}")
        endif()
      endif()
    endforeach()
  endif()
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

# Sets <out_var> to the list 0 .. <count> - 1 (empty for 0).
function(_vantle_indices out_var count)
  set(indices "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
      list(APPEND indices ${index})
    endforeach()
  endif()
  set(${out_var} ${indices} PARENT_SCOPE)
endfunction()
