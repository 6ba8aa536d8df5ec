# vantle_add_resources(<target> <manifest>)
#
# Embeds the files that the JSON manifest <manifest> lists into <target>: blobforge
# runs at build time and its output, which defines
# Vantle::Resources::initResources_<stem>(), becomes a source of <target>. <stem> is
# the manifest's file name without its last extension; two manifests of one stem
# cannot share a project, since both would define that function. Call it in the
# directory that defines <target>. The generated source is
# ${CMAKE_CURRENT_BINARY_DIR}/vantle_resources/<target>/<stem>.cpp.
#
# It is made again when the manifest or blobforge changes, and when a file the
# manifest lists changes, appears or disappears: each run also writes a depfile
# from the manifest, so the build follows the listed files without configuring
# again. On Windows, and where the build directory holds no symbolic links, a
# generator cannot follow every name (see VantleResourceDepfile.cmake): such a name
# is refused, while configuring if the manifest lists it then, else by the build.
# Elsewhere configuring does not read the manifest.
#
# blobforge runs on the build machine. A cross build names one built for the build
# machine in VANTLE_BLOBFORGE_EXECUTABLE (a native build's, or an installed one);
# without it the cross-built blobforge runs under CMAKE_CROSSCOMPILING_EMULATOR.
set(VANTLE_BLOBFORGE_EXECUTABLE "" CACHE FILEPATH
  "blobforge for the build machine, run by vantle_add_resources instead of Vantle::blobforge")

# The function keeps these policies wherever it is called from.
cmake_policy(VERSION 3.21...3.25)

include("${CMAKE_CURRENT_LIST_DIR}/VantleResourceDepfile.cmake")

function(vantle_add_resources)
  if(NOT ARGC EQUAL 2)
    message(FATAL_ERROR
      "vantle_add_resources(<target> <manifest>) takes two arguments, not ${ARGC}: ${ARGV}")
  endif()
  set(target "${ARGV0}")
  set(manifest "${ARGV1}")
  _vantle_resource_target(target "${target}")
  get_filename_component(manifest "${manifest}" ABSOLUTE)
  # The stem as blobforge takes it, which names the generated function.
  cmake_path(GET manifest STEM LAST_ONLY stem)
  _vantle_claim_resource_stem("${stem}" "${manifest}")

  set(output_dir "${CMAKE_CURRENT_BINARY_DIR}/vantle_resources/${target}")
  set(output "${output_dir}/${stem}.cpp")
  set(depfile "${output_dir}/${stem}.d")
  set(link_dir "${output_dir}/${stem}.files")
  set(depfile_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VantleResourceDepfile.cmake")
  _vantle_refuse_unfollowed_files("${manifest}" "${link_dir}")
  _vantle_blobforge(blobforge)
  # The depfile comes first: a name it refuses leaves no output that looks up to date.
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
    COMMAND "${CMAKE_COMMAND}" "-DMANIFEST=${manifest}" "-DOUTPUT=${output}"
            "-DDEPFILE=${depfile}" "-DGENERATOR=${CMAKE_GENERATOR}" "-DLINK_DIR=${link_dir}"
            -P "${depfile_script}"
    COMMAND ${blobforge} "${manifest}" "${output}"
    DEPENDS ${blobforge} "${manifest}" "${depfile_script}"
    DEPFILE "${depfile}"
    COMMENT "Embedding the resources of ${manifest}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
  # Every generated source defines the same record type and table names.
  set_source_files_properties("${output}" PROPERTIES
    SKIP_UNITY_BUILD_INCLUSION ON
    SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Refuses while configuring the files that <manifest> lists and the build could not
# follow, where no links in <link_dir> can stand for them. The build checks the
# manifest again each time it reads it; one that does not exist yet is left to it.
function(_vantle_refuse_unfollowed_files manifest link_dir)
  _vantle_resource_links_work(links "${link_dir}")
  if(NOT links AND EXISTS "${manifest}")
    _vantle_resource_dependencies(dependencies "${manifest}" "${CMAKE_GENERATOR}" FALSE "")
  endif()
endfunction()

# Sets <out_var> to the blobforge that runs on the build machine.
function(_vantle_blobforge out_var)
  if(VANTLE_BLOBFORGE_EXECUTABLE)
    set(${out_var} "${VANTLE_BLOBFORGE_EXECUTABLE}" PARENT_SCOPE)
  elseif(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "vantle_add_resources: a cross build cannot run the cross-built "
      "blobforge; set VANTLE_BLOBFORGE_EXECUTABLE to a blobforge for the build machine")
  else()
    set(${out_var} Vantle::blobforge PARENT_SCOPE)
  endif()
endfunction()

# Sets <out_var> to the target that <name> names, refusing what the rule that runs
# blobforge cannot serve: the rule must live in the directory of the target.
function(_vantle_resource_target out_var name)
  if(NOT TARGET "${name}")
    message(FATAL_ERROR "vantle_add_resources: there is no target ${name}")
  endif()
  get_target_property(aliased "${name}" ALIASED_TARGET)
  if(aliased)
    set(name "${aliased}")
  endif()
  get_target_property(target_dir "${name}" SOURCE_DIR)
  if(NOT target_dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
    message(FATAL_ERROR
      "vantle_add_resources: call it in the directory that defines ${name} (${target_dir}), "
      "not in ${CMAKE_CURRENT_SOURCE_DIR}: the generated source is only built there")
  endif()
  set(${out_var} "${name}" PARENT_SCOPE)
endfunction()

# Records that <stem> belongs to <manifest> in this project, refusing a second
# manifest of the same stem.
function(_vantle_claim_resource_stem stem manifest)
  get_property(owner GLOBAL PROPERTY "VANTLE_RESOURCE_STEM_${stem}")
  if(owner AND NOT owner STREQUAL manifest)
    message(FATAL_ERROR
      "vantle_add_resources: ${manifest} and ${owner} have the same stem, so both would "
      "define Vantle::Resources::initResources_${stem}(); rename one of them")
  endif()
  set_property(GLOBAL PROPERTY "VANTLE_RESOURCE_STEM_${stem}" "${manifest}")
endfunction()
