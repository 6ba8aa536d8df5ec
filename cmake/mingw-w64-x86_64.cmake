# Cross build for Windows x64 with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix),
# running what the build and the tests start under Wine (Debian: wine64):
#
#   cmake -B build/windows --toolchain cmake/mingw-w64-x86_64.cmake
#
# The "posix" compiler variant gives std::thread and friends; the "win32" one
# lacks them in this GCC.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(VANTLE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VANTLE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTLE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTLE_MINGW_TRIPLE}-windres)

# Headers, libraries and packages of the target system only: the build machine's
# /usr/include must never reach the cross compiler. Programs run on the build machine.
# A cross host names the prefixes of its Windows libraries with -DCMAKE_FIND_ROOT_PATH.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VANTLE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine runs the Windows programs that the build and the tests start, in the
# environment's WINEPREFIX or in one of the build tree's own.
find_program(VANTLE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VANTLE_WINE)
  set(VANTLE_WINEPREFIX "$ENV{WINEPREFIX}")
  if(VANTLE_WINEPREFIX STREQUAL "")
    set(VANTLE_WINEPREFIX "${CMAKE_BINARY_DIR}/wine")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR
    env "WINEPREFIX=${VANTLE_WINEPREFIX}" WINEDEBUG=-all ${VANTLE_WINE})
endif()
