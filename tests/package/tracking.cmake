# Follows a host's build while the files that its manifests list change: each step
# edits, creates or deletes files, builds again without configuring, checks what
# the program registers, and then that one more build has nothing to do.
#
#   cmake -DWORK_DIR=... -DGENERATOR=... -DPREFIX=... [-DCONFIG=...] [-DJOBS=...]
#         [-DMAKE_PROGRAM=...] [-DCXX_COMPILER=...] [-Dnlohmann_json_DIR=...]
#         -P tracking.cmake
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
vantle_require(WORK_DIR GENERATOR PREFIX)

set(resources "${WORK_DIR}/resources")
set(build "${WORK_DIR}/build")

# Names that build tools read as their own syntax, or that a depfile cannot carry
# at all, listed under "odd". The files in "kept dir;#" go while their directory
# stays; "gone dir;$" goes with them.
set(odd_names [=[[
  "space .txt", "Grün-样.txt", "hash#.txt", "dollar$.txt", "$$", "semi;colon.txt",
  "co:lon.txt", "colon at the end:", "per%cent.txt", "%", "back\\slash.txt",
  "back\\ space.txt", "end\\", "tab\t.txt", "line\nbreak.txt", "quote\".txt",
  "apostrophe'.txt", "star*.txt", "question?.txt", "[bracket].txt", "(paren)",
  "ampersand&.txt", "equals=.txt", "caret^.txt", "back`tick.txt", "pipe|.txt",
  "<angle>.txt", "{brace}.txt", "!bang.txt", "~tilde", "@at", "-dash",
  "kept dir;#/file.txt", "gone dir;$/file.txt"
]]=])
string(JSON odd_count LENGTH "${odd_names}")
math(EXPR odd_last "${odd_count} - 1")

# Writes <contents> into every odd file, or removes them all if it is empty.
function(write_odd_files contents)
  foreach(index RANGE ${odd_last})
    string(JSON name GET "${odd_names}" ${index})
    if(contents STREQUAL "")
      file(REMOVE "${resources}/${name}")
    else()
      file(WRITE "${resources}/${name}" "${contents}")
    endif()
  endforeach()
endfunction()

# Sets <out_var> to what the program prints for the odd files holding <contents>:
# nothing if they are gone, else a line for each, in byte order of their paths.
function(odd_registered out_var contents)
  set(keys "")
  if(NOT contents STREQUAL "")
    foreach(index RANGE ${odd_last})
      string(JSON name GET "${odd_names}" ${index})
      # Hexadecimal digits sort as the bytes do, and "-" before them all.
      string(HEX "odd/${name}" key)
      list(APPEND keys "${key}-${index}")
    endforeach()
  endif()
  list(SORT keys)
  set(lines "")
  foreach(key IN LISTS keys)
    string(REGEX REPLACE ".*-" "" index "${key}")
    string(JSON name GET "${odd_names}" ${index})
    string(APPEND lines "odd/${name}=${contents}\n")
  endforeach()
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(WRITE "${resources}/styles.json"
  "{\"s\": [\"a.txt\", \"later.txt\", \"gone.txt\"], \"odd\": ${odd_names}}")
file(WRITE "${resources}/a.txt" "one")
file(WRITE "${resources}/gone.txt" "bye")
file(WRITE "${resources}/more.json" [[{"m": ["sub/b.txt"]}]])
file(WRITE "${resources}/sub/b.txt" "bee")
write_odd_files("1")

set(HOST_CMAKE_PREFIX_PATH "${PREFIX}")
set(HOST_RESOURCE_DIR "${resources}")
vantle_configure_host("${CMAKE_CURRENT_LIST_DIR}/tracking" "${build}")

# Builds again, which must not configure, and checks the registered resources: the
# lines of <more>, of the odd files holding <odd_contents>, and of <styles>. Then
# one more build must do nothing.
function(expect_registered step more odd_contents styles)
  vantle_build_host(output "${build}")
  if(output MATCHES "Configuring done|Re-running CMake")
    message(FATAL_ERROR "${step}: the build configured again:\n${output}")
  endif()
  file(STRINGS "${build}/host-location-${CONFIG}.txt" program)
  odd_registered(odd "${odd_contents}")
  vantle_expect_output("${program}" "${more}${odd}${styles}")

  # Ninja says why it runs a command.
  if(GENERATOR MATCHES "Ninja")
    set(explain -d explain)
  endif()
  vantle_build_host(output "${build}" ${explain})
  if(output MATCHES "Embedding the resources|Building|Linking|Configuring done")
    message(FATAL_ERROR "${step}: the build after it did not find everything up to date:\n"
      "${output}")
  endif()
endfunction()

expect_registered("The first build" "m/sub/b.txt=bee\n" "1" "s/a.txt=one\ns/gone.txt=bye\n")

# The generated sources stay out of the precompiled header and the unity source.
file(READ "${build}/compile_commands.json" commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(generated 0)
foreach(index RANGE ${last})
  string(JSON file GET "${commands}" ${index} file)
  string(JSON command GET "${commands}" ${index} command)
  if(file MATCHES "vantle_resources/tracking(_unity)?/(styles|more)\\.cpp$")
    math(EXPR generated "${generated} + 1")
    if(command MATCHES "cmake_pch")
      message(FATAL_ERROR "${file} is compiled with the precompiled header:\n${command}")
    endif()
  elseif(file MATCHES "/main\\.cpp$" AND NOT command MATCHES "cmake_pch")
    message(FATAL_ERROR "The host uses no precompiled header:\n${command}")
  endif()
endforeach()
if(NOT generated EQUAL 4)
  message(FATAL_ERROR "The generated sources are not compiled on their own:\n${commands}")
endif()

file(WRITE "${resources}/a.txt" "two")
write_odd_files("2")
expect_registered("Editing listed files" "m/sub/b.txt=bee\n" "2" "s/a.txt=two\ns/gone.txt=bye\n")

file(WRITE "${resources}/later.txt" "new")
expect_registered("Creating a listed file"
  "m/sub/b.txt=bee\n" "2" "s/a.txt=two\ns/gone.txt=bye\ns/later.txt=new\n")

file(REMOVE "${resources}/gone.txt")
write_odd_files("")
file(REMOVE_RECURSE "${resources}/gone dir;$")
expect_registered("Deleting listed files" "m/sub/b.txt=bee\n" "" "s/a.txt=two\ns/later.txt=new\n")

write_odd_files("3")
expect_registered("Creating listed files again"
  "m/sub/b.txt=bee\n" "3" "s/a.txt=two\ns/later.txt=new\n")

file(WRITE "${resources}/more.json" [[{"m": []}]])
expect_registered("Listing no file" "" "3" "s/a.txt=two\ns/later.txt=new\n")

file(WRITE "${resources}/sub/c.txt" "sea")
file(WRITE "${resources}/more.json" [[{"m": ["sub/b.txt", "sub/c.txt"]}]])
expect_registered("Listing another file"
  "m/sub/b.txt=bee\nm/sub/c.txt=sea\n" "3" "s/a.txt=two\ns/later.txt=new\n")

file(REMOVE_RECURSE "${WORK_DIR}")
