# Writes the depfile of one blobforge run, so that the build follows the files a
# manifest lists without configuring again:
#
#   cmake -DMANIFEST=<manifest> -DOUTPUT=<generated source> -DDEPFILE=<depfile>
#         -DGENERATOR=<CMake generator> -DLINK_DIR=<directory>
#         -P VantleResourceDepfile.cmake
#
# The generated source depends on every file that blobforge reads: each string in
# an array that is a member of the manifest, taken relative to the manifest's
# directory. For a listed file that does not exist it depends on the nearest
# directory above it that does, whose time changes when the file appears.
#
# No depfile carries every name: CMake's reader takes a backslash for a separator
# and ends a name at a tab or a line break, its rewrite for Ninja drops the escapes
# of "#" and "$", Ninja ends a name at characters such as ";", quotes or "*", and
# Make reads ":", ";", "%", "(" and wildcards as its own syntax. So the depfile may
# name a symbolic link in LINK_DIR that points to the file (or to the directory
# that stands for it): build tools stat() through a link and see the file's time.
# Under Ninja only the names it cannot carry go through a link. The Makefile
# generators keep every path that a target's depfile ever named, so a deleted file
# would make the output again on every build; there, and under generators not
# known here, every file goes through a link, the links keep their numbers, and
# those that a shorter list leaves over point to the manifest. The tools of Windows
# read a link's own time, and a file system may have no links: without links, a
# name that the generator cannot carry is refused.
#
# The manifest is read in one pass over its tokens: string(JSON) parses the whole
# text on every call, so reading it element by element costs the square of its size.
#
# VantleResources.cmake includes this file for its functions, to refuse such names
# while configuring.
cmake_policy(VERSION 3.21...3.25)

# Sets <out_var> to the files that <manifest> lists, each as the JSON text of its
# name, which holds no list separator.
function(_vantle_manifest_file_tokens out_var manifest)
  file(READ "${manifest}" text)
  # After these replacements no quote stands inside a string and no list separator
  # or bracket stands anywhere, so that the tokens form a CMake list. Inside strings
  # the replacements are JSON escapes of the same characters; outside, the bracket
  # escapes stand for the brackets.
  string(REPLACE "\\\\" "\\u005c" text "${text}")
  string(REPLACE "\\\"" "\\u0022" text "${text}")
  string(REPLACE ";" "\\u003b" text "${text}")
  string(REPLACE "[" "\\u005b" text "${text}")
  string(REPLACE "]" "\\u005d" text "${text}")
  string(REGEX MATCHALL "\"[^\"]*\"|\\\\u005[bd]|[{}]" tokens "${text}")

  set(files "")
  set(depth 0)
  set(in_file_list FALSE)
  foreach(token IN LISTS tokens)
    if(token STREQUAL "{" OR token STREQUAL "\\u005b")
      math(EXPR depth "${depth} + 1")
      if(depth EQUAL 2)
        # A member of the manifest: only an array lists files.
        string(COMPARE EQUAL "${token}" "\\u005b" in_file_list)
      endif()
    elseif(token STREQUAL "}" OR token STREQUAL "\\u005d")
      math(EXPR depth "${depth} - 1")
    elseif(depth EQUAL 2 AND in_file_list)
      list(APPEND files "${token}")
    endif()
  endforeach()
  set(${out_var} "${files}" PARENT_SCOPE)
endfunction()

# Sets <out_var> to the first character of <path> that a depfile read through
# <generator> cannot carry, or to "" if it can carry them all.
function(_vantle_depfile_refused_character out_var path generator)
  # The bytes of characters beyond ASCII, and what every generator carries.
  string(ASCII 128 first_byte)
  string(ASCII 255 last_byte)
  set(carried "A-Za-z0-9 _.+,~@/${first_byte}-${last_byte}-")
  if(generator MATCHES "^Ninja")
    set(carried "]!%=(){}[${carried}")
  elseif(generator MATCHES "Makefiles|WMake")
    set(carried "!#$&'=^`{}${carried}")
  elseif(generator MATCHES "^Visual Studio")
    # Its dependency log holds one path a line.
    set(carried " -~${first_byte}-${last_byte}")
  endif()
  # A drive's colon.
  string(REGEX REPLACE "^[A-Za-z]:/" "/" path "${path}")
  string(REGEX MATCH "[^${carried}]" character "${path}")
  set(${out_var} "${character}" PARENT_SCOPE)
endfunction()

# Stops with the message that <manifest> lists <name>, which the build cannot follow
# at <path> since <character> stands in it.
function(_vantle_refuse_listed_file manifest name path character generator)
  if(character MATCHES "[ -~]")
    set(character "\"${character}\"")
  else()
    string(HEX "${character}" code)
    set(character "the byte 0x${code}")
  endif()
  message(FATAL_ERROR "vantle_add_resources: ${manifest} lists \"${name}\", but a "
    "${generator} build on this system cannot follow ${path}, whose path holds "
    "${character}; rename it")
endfunction()

# <path> as a depfile writes it.
function(_vantle_depfile_path out_var path)
  string(REPLACE "$" "$$" path "${path}")
  string(REPLACE "#" "\\#" path "${path}")
  string(REPLACE " " "\\ " path "${path}")
  set(${out_var} "${path}" PARENT_SCOPE)
endfunction()

# The path that stands for the listed file <path> in the depfile.
function(_vantle_listed_file out_var path)
  while(NOT EXISTS "${path}")
    cmake_path(GET path PARENT_PATH parent)
    if(parent STREQUAL path)
      break()
    endif()
    set(path "${parent}")
  endwhile()
  set(${out_var} "${path}" PARENT_SCOPE)
endfunction()

# Sets <out_var> to whether symbolic links in <link_dir> can stand for listed files.
function(_vantle_resource_links_work out_var link_dir)
  set(works FALSE)
  if(NOT CMAKE_HOST_WIN32 AND NOT link_dir STREQUAL "")
    if(NOT EXISTS "${link_dir}")
      file(MAKE_DIRECTORY "${link_dir}")
    endif()
    file(CREATE_LINK "." "${link_dir}/probe" RESULT result SYMBOLIC)
    if(result EQUAL 0)
      set(works TRUE)
      file(REMOVE "${link_dir}/probe")
    endif()
  endif()
  set(${out_var} ${works} PARENT_SCOPE)
endfunction()

# Makes the symbolic link <link> point to <path>.
function(_vantle_point_link link path)
  file(CREATE_LINK "${path}" "${link}" RESULT result SYMBOLIC)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "vantle_add_resources: ${result}")
  endif()
endfunction()

# Sets <out_var> to the dependencies of the depfile for the files that <manifest>
# lists, each on a line of its own, making the links they need in <link_dir> when
# <links> is true; without links, stops at a name that <generator> cannot carry.
function(_vantle_resource_dependencies out_var manifest generator links link_dir)
  get_filename_component(base_dir "${manifest}" DIRECTORY)
  _vantle_manifest_file_tokens(tokens "${manifest}")
  set(dependencies "")
  set(link_count 0)
  foreach(token IN LISTS tokens)
    # A manifest that is not JSON is blobforge's to report.
    string(JSON name ERROR_VARIABLE error GET "[${token}]" 0)
    if(error)
      continue()
    endif()
    cmake_path(APPEND base_dir "${name}" OUTPUT_VARIABLE listed)
    if(CMAKE_HOST_WIN32)
      string(REPLACE "\\" "/" listed "${listed}")
    endif()
    _vantle_listed_file(path "${listed}")
    _vantle_depfile_refused_character(character "${listed}" "${generator}")
    if(links AND (NOT character STREQUAL "" OR NOT generator MATCHES "^Ninja"))
      set(link "${link_dir}/${link_count}")
      _vantle_point_link("${link}" "${path}")
      set(path "${link}")
      math(EXPR link_count "${link_count} + 1")
    elseif(NOT character STREQUAL "")
      _vantle_refuse_listed_file("${manifest}" "${name}" "${listed}" "${character}"
        "${generator}")
    endif()
    _vantle_depfile_path(path "${path}")
    string(APPEND dependencies " \\\n  ${path}")
  endforeach()
  if(links)
    # The links of longer lists before: a Makefile build still depends on them.
    file(GLOB old_links RELATIVE "${link_dir}" "${link_dir}/*")
    foreach(link IN LISTS old_links)
      if(link MATCHES "^[0-9]+$" AND link GREATER_EQUAL link_count)
        _vantle_point_link("${link_dir}/${link}" "${manifest}")
      endif()
    endforeach()
  endif()
  set(${out_var} "${dependencies}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(required MANIFEST OUTPUT DEPFILE GENERATOR)
    if(NOT DEFINED ${required})
      message(FATAL_ERROR "VantleResourceDepfile.cmake needs -D${required}=...")
    endif()
  endforeach()
  # A manifest that does not exist is blobforge's to report, which runs next.
  if(EXISTS "${MANIFEST}")
    _vantle_resource_links_work(links "${LINK_DIR}")
    _vantle_resource_dependencies(dependencies "${MANIFEST}" "${GENERATOR}" ${links}
      "${LINK_DIR}")
    # The depfile also names itself, so that it is never empty: Ninja takes an empty
    # depfile for a missing one, and would run blobforge on every build. Written
    # before blobforge runs, it is older than the output.
    _vantle_depfile_path(target "${OUTPUT}")
    _vantle_depfile_path(depfile "${DEPFILE}")
    file(WRITE "${DEPFILE}" "${target}: \\\n  ${depfile}${dependencies}\n")
  endif()
endif()
