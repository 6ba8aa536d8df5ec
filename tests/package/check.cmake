# Installs the build tree into a fresh prefix, then configures, builds and runs a
# small host project against that prefix alone, as a host on another machine would.
#
#   cmake -DVANTLE_BINARY_DIR=... -DVANTLE_VERSION=... -DCONSUMER_SOURCE_DIR=...
#         -DWORK_DIR=... -DCONFIG=... -DGENERATOR=... [-DMAKE_PROGRAM=...]
#         [-DCXX_COMPILER=...] [-DCXX_FLAGS=...] [-DLINKER_FLAGS=...]
#         [-Dnlohmann_json_DIR=...] -P check.cmake

foreach(required VANTLE_BINARY_DIR VANTLE_VERSION CONSUMER_SOURCE_DIR WORK_DIR GENERATOR)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "check.cmake needs -D${required}=...")
  endif()
endforeach()

set(prefix "${WORK_DIR}/prefix")
set(consumer_build "${WORK_DIR}/consumer")
# A leftover prefix could hide files that the install no longer provides.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

function(run_step what)
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}")
  endif()
endfunction()

set(config_args "")
if(CONFIG)
  set(config_args --config "${CONFIG}")
endif()

run_step("Installing ${VANTLE_BINARY_DIR}"
  "${CMAKE_COMMAND}" --install "${VANTLE_BINARY_DIR}" --prefix "${prefix}" ${config_args})

set(configure_args
  -S "${CONSUMER_SOURCE_DIR}" -B "${consumer_build}" -G "${GENERATOR}"
  "-DCMAKE_PREFIX_PATH=${prefix}"
  "-DVANTLE_PREFIX=${prefix}"
  "-DVANTLE_VERSION=${VANTLE_VERSION}")
if(CONFIG)
  list(APPEND configure_args "-DCMAKE_BUILD_TYPE=${CONFIG}")
endif()
foreach(forwarded MAKE_PROGRAM CXX_COMPILER CXX_FLAGS)
  if(NOT "${${forwarded}}" STREQUAL "")
    list(APPEND configure_args "-DCMAKE_${forwarded}=${${forwarded}}")
  endif()
endforeach()
if(NOT "${LINKER_FLAGS}" STREQUAL "")
  list(APPEND configure_args "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
endif()
# The JSON library is a dependency of the package; the prefix does not carry it.
if(nlohmann_json_DIR)
  list(APPEND configure_args "-Dnlohmann_json_DIR=${nlohmann_json_DIR}")
endif()

run_step("Configuring the consumer" "${CMAKE_COMMAND}" ${configure_args})
run_step("Building the consumer" "${CMAKE_COMMAND}" --build "${consumer_build}" ${config_args})

file(STRINGS "${consumer_build}/consumer-location-${CONFIG}.txt" consumer)
set(run_command "${consumer}")
if(CMAKE_HOST_WIN32)
  # No rpath on Windows: the library is found next to nothing but the PATH.
  set(run_command "${CMAKE_COMMAND}" -E env "PATH=${prefix}/bin;$ENV{PATH}" "${consumer}")
endif()
execute_process(COMMAND ${run_command}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
set(expected "Host/Panel/Button\n#ff0000\nEmbedded/Label\n12\n")
if(NOT result EQUAL 0 OR NOT output STREQUAL expected OR NOT errors STREQUAL "")
  message(FATAL_ERROR "The consumer ${consumer} exited with ${result}.\n"
    "stdout:\n${output}\nexpected stdout:\n${expected}\nstderr:\n${errors}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
