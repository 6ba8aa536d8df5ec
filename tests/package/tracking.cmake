# Follows a host's build while the files that its manifests list change: each step
# edits, creates or deletes files, builds again without configuring, and checks what
# the program registers.
#
#   cmake -DWORK_DIR=... -DGENERATOR=... -DPREFIX=... [-DCONFIG=...] [-DJOBS=...]
#         [-DMAKE_PROGRAM=...] [-DCXX_COMPILER=...] [-Dnlohmann_json_DIR=...]
#         -P tracking.cmake
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
vantle_require(WORK_DIR GENERATOR PREFIX)

set(resources "${WORK_DIR}/resources")
set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")
file(WRITE "${resources}/styles.json" [[{"s": ["a.txt", "later.txt", "gone.txt"]}]])
file(WRITE "${resources}/a.txt" "one")
file(WRITE "${resources}/gone.txt" "bye")
file(WRITE "${resources}/more.json" [[{"m": ["sub/b.txt"]}]])
file(WRITE "${resources}/sub/b.txt" "bee")

set(HOST_CMAKE_PREFIX_PATH "${PREFIX}")
set(HOST_RESOURCE_DIR "${resources}")
vantle_configure_host("${CMAKE_CURRENT_LIST_DIR}/tracking" "${build}")

# Builds again, which must not configure, and checks the registered resources.
function(expect_registered step expected)
  vantle_build_host(output "${build}")
  if(output MATCHES "Configuring done|Re-running CMake")
    message(FATAL_ERROR "${step}: the build configured again:\n${output}")
  endif()
  file(STRINGS "${build}/host-location-${CONFIG}.txt" program)
  vantle_expect_output("${program}" "${expected}")
  set(last_output "${output}" PARENT_SCOPE)
endfunction()

expect_registered("The first build" "m/sub/b.txt=bee\ns/a.txt=one\ns/gone.txt=bye\n")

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

expect_registered("A build with nothing changed" "m/sub/b.txt=bee\ns/a.txt=one\ns/gone.txt=bye\n")
if(last_output MATCHES "Embedding the resources")
  message(FATAL_ERROR "A build with nothing changed ran blobforge:\n${last_output}")
endif()

file(WRITE "${resources}/a.txt" "two")
expect_registered("Editing a listed file" "m/sub/b.txt=bee\ns/a.txt=two\ns/gone.txt=bye\n")

file(WRITE "${resources}/later.txt" "new")
expect_registered("Creating a listed file"
  "m/sub/b.txt=bee\ns/a.txt=two\ns/gone.txt=bye\ns/later.txt=new\n")

file(REMOVE "${resources}/gone.txt")
expect_registered("Deleting a listed file" "m/sub/b.txt=bee\ns/a.txt=two\ns/later.txt=new\n")

file(WRITE "${resources}/sub/c.txt" "sea")
file(WRITE "${resources}/more.json" [[{"m": ["sub/b.txt", "sub/c.txt"]}]])
expect_registered("Listing another file"
  "m/sub/b.txt=bee\nm/sub/c.txt=sea\ns/a.txt=two\ns/later.txt=new\n")

file(REMOVE_RECURSE "${WORK_DIR}")
