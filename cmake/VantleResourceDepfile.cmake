# Writes the depfile of one blobforge run, so that the build follows the files a
# manifest lists without configuring again:
#
#   cmake -DMANIFEST=<manifest> -DOUTPUT=<generated source> -DDEPFILE=<depfile>
#         -P VantleResourceDepfile.cmake
#
# The generated source depends on every file that blobforge reads: each string in
# an array that is a member of the manifest, taken relative to the manifest's
# directory. For a listed file that does not exist it depends on the nearest
# directory above it that does, whose time changes when the file appears.
#
# The manifest is read in one pass over its tokens: string(JSON) parses the whole
# text on every call, so reading it element by element costs the square of its size.
cmake_policy(VERSION 3.21...3.25)

foreach(required MANIFEST OUTPUT DEPFILE)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "VantleResourceDepfile.cmake needs -D${required}=...")
  endif()
endforeach()

# <path> as a depfile writes it.
function(_vantle_depfile_path out_var path)
  string(REPLACE "$" "$$" path "${path}")
  string(REPLACE "#" "\\#" path "${path}")
  string(REPLACE " " "\\ " path "${path}")
  set(${out_var} "${path}" PARENT_SCOPE)
endfunction()

# The path that stands for the listed file <name> in the depfile.
function(_vantle_listed_file out_var base_dir name)
  cmake_path(APPEND base_dir "${name}" OUTPUT_VARIABLE path)
  while(NOT EXISTS "${path}")
    cmake_path(GET path PARENT_PATH parent)
    if(parent STREQUAL path)
      break()
    endif()
    set(path "${parent}")
  endwhile()
  set(${out_var} "${path}" PARENT_SCOPE)
endfunction()

file(READ "${MANIFEST}" text)
get_filename_component(base_dir "${MANIFEST}" DIRECTORY)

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

set(dependencies "")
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
    string(JSON name GET "[${token}]" 0)
    _vantle_listed_file(path "${base_dir}" "${name}")
    _vantle_depfile_path(path "${path}")
    string(APPEND dependencies " \\\n  ${path}")
  endif()
endforeach()

_vantle_depfile_path(target "${OUTPUT}")
file(WRITE "${DEPFILE}" "${target}:${dependencies}\n")
