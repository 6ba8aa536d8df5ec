# Installs a build tree into a fresh prefix, which the consumer checks then share.
#
#   cmake -DVANTLE_BINARY_DIR=... -DPREFIX=... [-DCONFIG=...] -P install.cmake
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
vantle_require(VANTLE_BINARY_DIR PREFIX)

# A leftover prefix could hide files that the install no longer provides.
file(REMOVE_RECURSE "${PREFIX}")
set(args --install "${VANTLE_BINARY_DIR}" --prefix "${PREFIX}")
if(CONFIG)
  list(APPEND args --config "${CONFIG}")
endif()
vantle_run(output "Installing ${VANTLE_BINARY_DIR}" "${CMAKE_COMMAND}" ${args})
