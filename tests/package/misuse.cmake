# Configures the host in misuse/ once per case of a wrong call of
# vantle_add_resources: each must stop the configuration with its message.
#
#   cmake -DWORK_DIR=... -DGENERATOR=... -DPREFIX=... [-DCXX_COMPILER=...]
#         [-DMAKE_PROGRAM=...] [-Dnlohmann_json_DIR=...] -P misuse.cmake
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
vantle_require(WORK_DIR GENERATOR PREFIX)

set(source "${CMAKE_CURRENT_LIST_DIR}/misuse")
set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")
set(HOST_CMAKE_PREFIX_PATH "${PREFIX}")
set(HOST_CASE none)
vantle_configure_host("${source}" "${build}")

# Case, then the message it must give.
set(cases
  extra_argument "takes two arguments, not 3"
  missing_argument "takes two arguments, not 1"
  no_target "there is no target nothing"
  other_directory "call it in the directory that defines first"
  same_stem "have the same stem, so both would define Vantle::Resources::initResources_styles")
while(cases)
  list(POP_FRONT cases case message)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DCASE=${case}" "${build}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \n]+" " " flat "${output}")
  string(FIND "${flat}" "${message}" position)
  if(result EQUAL 0 OR position EQUAL -1)
    message(FATAL_ERROR "Case ${case}: configuring gave ${result}, not the message "
      "\"${message}\":\n${output}")
  endif()
endwhile()

file(REMOVE_RECURSE "${WORK_DIR}")
