# What a cross build takes beyond its toolchain file (see mingw-w64-x86_64.cmake):
# the dependencies that the build machine's packages cannot give the cross
# compiler as they are.

# The JSON library is header-only, but its package names the build machine's
# /usr/include as include directory; the one beside this file names the JSON
# headers alone.
if(NOT nlohmann_json_DIR)
  set(nlohmann_json_DIR "${CMAKE_CURRENT_LIST_DIR}/nlohmann_json" CACHE PATH
    "Directory of the nlohmann_json package for the target system" FORCE)
endif()

# GoogleTest from its sources (Debian: libgtest-dev), built with the cross compiler.
set(VANTLE_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
  "GoogleTest sources to build the tests of a cross build with")
if(VANTLE_BUILD_TESTS AND EXISTS "${VANTLE_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(BUILD_GMOCK OFF)
  set(INSTALL_GTEST OFF)
  # It names its targets GTest::gtest and GTest::gtest_main, as its package does.
  add_subdirectory("${VANTLE_GOOGLETEST_SOURCE_DIR}" googletest EXCLUDE_FROM_ALL)
endif()

# The test programs list their tests when ctest runs, under the emulator, so
# that building needs no emulator.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
