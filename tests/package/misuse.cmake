# Configures the host in misuse/ once per case of a wrong call of
# vantle_add_resources: each must stop the configuration with its message. Then a
# manifest lists a name that the build cannot follow only after configuring: the
# build must stop with the same message, and again the next time.
#
#   cmake -DWORK_DIR=... -DGENERATOR=... -DPREFIX=... [-DCXX_COMPILER=...]
#         [-DMAKE_PROGRAM=...] [-Dnlohmann_json_DIR=...] -P misuse.cmake
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
vantle_require(WORK_DIR GENERATOR PREFIX)

set(source "${CMAKE_CURRENT_LIST_DIR}/misuse")
set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")
set(odd_manifest "${WORK_DIR}/odd/odd.json")
file(WRITE "${odd_manifest}" [[{"odd": ["fine.txt", "star*.txt"]}]])
set(HOST_CMAKE_PREFIX_PATH "${PREFIX}")
set(HOST_CASE none)
set(HOST_ODD_MANIFEST "${odd_manifest}")
vantle_configure_host("${source}" "${build}")
# Where no links can be made, a name that the generator cannot carry is refused.
string(CONCAT unfollowed "lists \"star*.txt\", but a ${GENERATOR} build on this system "
  "cannot follow ${WORK_DIR}/odd/star*.txt, whose path holds \"*\"")

# Case, then the message it must give.
set(cases
  extra_argument "takes two arguments, not 3"
  missing_argument "takes two arguments, not 1"
  no_target "there is no target nothing"
  other_directory "call it in the directory that defines first"
  same_stem "have the same stem, so both would define Vantle::Resources::initResources_styles"
  unfollowed_name "${unfollowed}")

# Runs the command after <what>, which must fail with <message>.
function(expect_refusal what message)
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \n]+" " " flat "${output}")
  string(FIND "${flat}" "${message}" position)
  if(result EQUAL 0 OR position EQUAL -1)
    message(FATAL_ERROR "${what} gave ${result}, not the message \"${message}\":\n${output}")
  endif()
endfunction()

while(cases)
  list(POP_FRONT cases case message)
  expect_refusal("Case ${case}: configuring" "${message}"
    "${CMAKE_COMMAND}" "-DCASE=${case}" "${build}")
endwhile()

file(WRITE "${odd_manifest}" [[{"odd": ["fine.txt"]}]])
vantle_run(output "Configuring with fine names" "${CMAKE_COMMAND}" -DCASE=unfollowed_name "${build}")
vantle_build_host(output "${build}")
file(WRITE "${odd_manifest}" [[{"odd": ["fine.txt", "star*.txt"]}]])
foreach(attempt "The build after listing the name" "The build after that")
  expect_refusal("${attempt}" "${unfollowed}" "${CMAKE_COMMAND}" --build "${build}")
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
