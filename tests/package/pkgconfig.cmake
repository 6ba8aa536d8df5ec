# Builds the consumer's program as a host without CMake would: with the flags that
# pkg-config gives for the installed vantle.pc and the source that the installed
# blobforge writes; then runs it.
#
#   cmake -DSOURCE_DIR=<consumer> -DPREFIX=... -DWORK_DIR=... -DCXX_COMPILER=...
#         -P pkgconfig.cmake
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
vantle_require(SOURCE_DIR PREFIX WORK_DIR CXX_COMPILER)

find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB_RECURSE pc_file "${PREFIX}/*/vantle.pc")
if(NOT pc_file)
  message(FATAL_ERROR "${PREFIX} holds no vantle.pc")
endif()
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
vantle_run(flags "pkg-config" "${PKG_CONFIG}" --cflags --libs vantle)
separate_arguments(flags UNIX_COMMAND "${flags}")
vantle_run(libdir "pkg-config" "${PKG_CONFIG}" --variable=libdir vantle)
string(STRIP "${libdir}" libdir)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
vantle_run(output "blobforge" "${PREFIX}/bin/blobforge"
  "${SOURCE_DIR}/host_styles.json" "${WORK_DIR}/host_styles.cpp")
vantle_run(output "Compiling" "${CXX_COMPILER}" -std=c++17 -o "${WORK_DIR}/consumer"
  "${SOURCE_DIR}/main.cpp" "${WORK_DIR}/host_styles.cpp" ${flags})
file(READ "${SOURCE_DIR}/expected-output.txt" expected)
set(ENV{LD_LIBRARY_PATH} "${libdir}")
vantle_expect_output("${WORK_DIR}/consumer" "${expected}")

file(REMOVE_RECURSE "${WORK_DIR}")
