# Fails unless every cmake_minimum_required of the repository asks for the CMake
# version that the presets require.
#
#   cmake -DSOURCE_DIR=<repository> -P versions.cmake
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
vantle_require(SOURCE_DIR)

file(READ "${SOURCE_DIR}/CMakePresets.json" presets)
foreach(part major minor)
  string(JSON ${part} GET "${presets}" cmakeMinimumRequired ${part})
endforeach()
set(required "${major}.${minor}")

file(GLOB_RECURSE lists "${SOURCE_DIR}/CMakeLists.txt")
set(build_dir "${SOURCE_DIR}/build")
set(checked 0)
foreach(list_file IN LISTS lists)
  # Build trees hold copies: the README's example, fetched sources.
  cmake_path(IS_PREFIX build_dir "${list_file}" in_build)
  if(in_build)
    continue()
  endif()
  file(STRINGS "${list_file}" lines REGEX "cmake_minimum_required")
  foreach(line IN LISTS lines)
    math(EXPR checked "${checked} + 1")
    if(NOT line MATCHES "VERSION ${required}[ )]")
      message(FATAL_ERROR "${list_file} asks for another version than the presets' ${required}: ${line}")
    endif()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "No cmake_minimum_required found under ${SOURCE_DIR}")
endif()
