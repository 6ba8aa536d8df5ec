# Configures, builds and runs a host project, and compares what it prints with the
# file expected-output.txt of its source directory. The host writes the path of its
# program into host-location-<config>.txt of its build directory.
#
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... [-DCONFIG=...] [-DJOBS=...]
#         [-DMAKE_PROGRAM=...] [-DCXX_COMPILER=...] [-DCXX_FLAGS=...] [-DLINKER_FLAGS=...]
#         [-Dnlohmann_json_DIR=...] [-DPREFIX=...] [-DHOST_<name>=...]
#         [-DCONFIGURE_ONLY=ON] [-DINSTALLS_NOTHING_OF_VANTLE=ON] [-DEMULATOR=...]
#         -P consumer.cmake
#
# INSTALLS_NOTHING_OF_VANTLE installs the host too and fails when its install holds
# a file of Vantle's. EMULATOR, its words separated by "|", runs a
# cross-built host's program.
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
vantle_require(SOURCE_DIR WORK_DIR GENERATOR)

set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")
vantle_configure_host("${SOURCE_DIR}" "${build}")
if(CONFIGURE_ONLY)
  file(REMOVE_RECURSE "${WORK_DIR}")
  return()
endif()
vantle_build_host(output "${build}")

file(STRINGS "${build}/host-location-${CONFIG}.txt" program)
file(READ "${SOURCE_DIR}/expected-output.txt" expected)
vantle_expect_output("${program}" "${expected}")

if(INSTALLS_NOTHING_OF_VANTLE)
  set(install "${WORK_DIR}/install")
  vantle_run(output "Installing the host" "${CMAKE_COMMAND}" --install "${build}" --prefix "${install}")
  file(GLOB_RECURSE installed RELATIVE "${install}" "${install}/*")
  if(NOT installed)
    message(FATAL_ERROR "The host installed nothing, not even itself")
  endif()
  set(foreign "${installed}")
  list(FILTER foreign INCLUDE REGEX "[Vv]antle|blobforge|nlohmann")
  if(foreign)
    message(FATAL_ERROR "The host's install holds files of Vantle: ${foreign}")
  endif()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
