# Installs build trees of different configurations into one prefix and checks that
# a host of each configuration finds its own library there.
#
#   cmake "-DBUILDS=<build dir>|<build dir>..." -DWORK_DIR=... -P shared_prefix.cmake
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
vantle_require(BUILDS WORK_DIR)

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
string(REPLACE "|" ";" builds "${BUILDS}")
set(configs "")
foreach(build IN LISTS builds)
  file(STRINGS "${build}/CMakeCache.txt" config REGEX "^CMAKE_BUILD_TYPE:")
  string(REGEX REPLACE "^[^=]*=" "" config "${config}")
  list(APPEND configs "${config}")
  vantle_run(output "Installing ${build}" "${CMAKE_COMMAND}" --install "${build}"
    --prefix "${prefix}" --config "${config}")
endforeach()

# A host project that only writes down the library file of its configuration.
set(host "${WORK_DIR}/host")
file(WRITE "${host}/CMakeLists.txt" [[
cmake_minimum_required(VERSION 3.21)
project(SharedPrefixHost LANGUAGES CXX)
find_package(Vantle CONFIG REQUIRED)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/library.txt CONTENT "$<TARGET_FILE:Vantle::Vantle>")
]])
set(libraries "")
foreach(config IN LISTS configs)
  set(build "${WORK_DIR}/${config}")
  vantle_run(output "Configuring a ${config} host" "${CMAKE_COMMAND}" -S "${host}" -B "${build}"
    "-DCMAKE_BUILD_TYPE=${config}" "-DCMAKE_PREFIX_PATH=${prefix}")
  file(READ "${build}/library.txt" library)
  if(NOT EXISTS "${library}" OR library IN_LIST libraries)
    message(FATAL_ERROR "The ${config} host gets ${library}, which is missing or another "
      "configuration's (${libraries})")
  endif()
  list(APPEND libraries "${library}")
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
