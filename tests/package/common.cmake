# Helpers of the package checks, which run as `cmake -P` scripts and build small
# host projects the way a host's own build would.

# Fails unless every named variable is set and not empty.
function(vantle_require)
  foreach(name IN LISTS ARGN)
    if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
      message(FATAL_ERROR "${CMAKE_SCRIPT_MODE_FILE} needs -D${name}=...")
    endif()
  endforeach()
endfunction()

# Runs the command after <what>; fails with its output unless it succeeds, else sets
# <out_var> to what it printed.
function(vantle_run out_var what)
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}")
  endif()
  set(${out_var} "${output}" PARENT_SCOPE)
endfunction()

# Configures the host project <source> in <build> with the generator, compiler and
# flags given to the script; every variable HOST_<name> of the script is passed on
# as <name>.
function(vantle_configure_host source build)
  set(args -S "${source}" -B "${build}" -G "${GENERATOR}")
  if(CONFIG)
    list(APPEND args "-DCMAKE_BUILD_TYPE=${CONFIG}")
  endif()
  foreach(forwarded MAKE_PROGRAM CXX_COMPILER CXX_FLAGS)
    if(NOT "${${forwarded}}" STREQUAL "")
      list(APPEND args "-DCMAKE_${forwarded}=${${forwarded}}")
    endif()
  endforeach()
  if(NOT "${LINKER_FLAGS}" STREQUAL "")
    list(APPEND args "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
  endif()
  # The JSON library is a dependency of the package; a prefix does not carry it.
  if(nlohmann_json_DIR)
    list(APPEND args "-Dnlohmann_json_DIR=${nlohmann_json_DIR}")
  endif()
  get_cmake_property(variables VARIABLES)
  list(FILTER variables INCLUDE REGEX "^HOST_")
  foreach(variable IN LISTS variables)
    string(REGEX REPLACE "^HOST_" "" name "${variable}")
    list(APPEND args "-D${name}=${${variable}}")
  endforeach()
  vantle_run(output "Configuring ${source}" "${CMAKE_COMMAND}" ${args})
endfunction()

# Builds <build>, giving the arguments after it to the build tool; sets <out_var> to
# what the build printed.
function(vantle_build_host out_var build)
  set(args --build "${build}")
  if(CONFIG)
    list(APPEND args --config "${CONFIG}")
  endif()
  if(JOBS)
    list(APPEND args --parallel "${JOBS}")
  endif()
  if(ARGN)
    list(APPEND args -- ${ARGN})
  endif()
  vantle_run(output "Building ${build}" "${CMAKE_COMMAND}" ${args})
  set(${out_var} "${output}" PARENT_SCOPE)
endfunction()

# Runs <program> with the arguments after it; fails unless it exits with 0, prints
# <expected> and nothing on its error stream.
function(vantle_expect_output program expected)
  set(command "${program}" ${ARGN})
  if(EMULATOR)
    # A cross-built Windows program finds its DLLs beside it: the installed ones go
    # there, as a host ships them.
    get_filename_component(program_dir "${program}" DIRECTORY)
    file(GLOB dlls "${PREFIX}/bin/*.dll")
    file(COPY ${dlls} DESTINATION "${program_dir}")
    string(REPLACE "|" ";" emulator "${EMULATOR}")
    set(command ${emulator} ${command})
  elseif(CMAKE_HOST_WIN32 AND PREFIX)
    # No rpath on Windows: the library is found through the PATH.
    set(command "${CMAKE_COMMAND}" -E env "PATH=${PREFIX}/bin;$ENV{PATH}" ${command})
  endif()
  execute_process(COMMAND ${command}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
  # Standard output is a text stream, whose lines end in CR LF on Windows.
  string(REPLACE "\r\n" "\n" output "${output}")
  if(NOT result EQUAL 0 OR NOT output STREQUAL expected OR NOT errors STREQUAL "")
    message(FATAL_ERROR "${program} exited with ${result}.\n"
      "stdout:\n${output}\nexpected stdout:\n${expected}\nstderr:\n${errors}")
  endif()
endfunction()
