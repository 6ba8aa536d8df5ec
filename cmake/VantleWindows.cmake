# Windows finds a program's DLLs beside it: the library, blobforge, the tests and
# the examples all go to one directory, bin/, with the compiler's runtime DLLs.
if(NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
endif()

# MinGW's C++ runtime is linked as DLLs, not statically: the library and its
# host then share one heap, one exception runtime and one set of standard streams
# (a statically linked copy in each would give the library a std::cerr of its
# own, which a host redirecting std::cerr never sees). They are installed with
# the library, so an installed bin/ is what a host ships.
if(MINGW)
  set(VANTLE_MINGW_RUNTIME_DLLS "")
  foreach(runtime_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime_dll}
      OUTPUT_VARIABLE runtime_dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${runtime_dll_path}" AND EXISTS "${runtime_dll_path}")
      get_filename_component(runtime_dll_path "${runtime_dll_path}" REALPATH)
      list(APPEND VANTLE_MINGW_RUNTIME_DLLS "${runtime_dll_path}")
    endif()
  endforeach()
  if(VANTLE_MINGW_RUNTIME_DLLS)
    file(COPY ${VANTLE_MINGW_RUNTIME_DLLS} DESTINATION "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
    if(VANTLE_INSTALL)
      install(FILES ${VANTLE_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
  endif()
endif()
