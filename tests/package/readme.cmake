# Follows the README's host example as written: writes its CMakeLists.txt and
# main.cpp, copies the sample data it names, runs its commands with /opt/vantle
# standing for PREFIX, and compares what the last command prints with the README's.
#
#   cmake -DREADME=<README.md> -DDATA_DIR=<examples/data> -DPREFIX=... -DWORK_DIR=...
#         -P readme.cmake
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
vantle_require(README DATA_DIR PREFIX WORK_DIR)

# Sets <out_var> to the text of the fenced block that follows the README's marker
# "<!-- readme: <name> -->".
function(readme_block out_var name)
  file(READ "${README}" text)
  string(FIND "${text}" "<!-- readme: ${name} -->\n" marker)
  if(marker EQUAL -1)
    message(FATAL_ERROR "${README} has no block marked ${name}")
  endif()
  string(SUBSTRING "${text}" ${marker} -1 text)
  string(FIND "${text}" "```" opening)
  string(SUBSTRING "${text}" ${opening} -1 text)
  string(FIND "${text}" "\n" line_end)
  math(EXPR body "${line_end} + 1")
  string(SUBSTRING "${text}" ${body} -1 text)
  string(FIND "${text}" "```" closing)
  string(SUBSTRING "${text}" 0 ${closing} text)
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

set(app "${WORK_DIR}/app")
file(REMOVE_RECURSE "${WORK_DIR}")
foreach(name CMakeLists.txt main.cpp)
  readme_block(content ${name})
  file(WRITE "${app}/${name}" "${content}")
endforeach()
file(COPY "${DATA_DIR}/" DESTINATION "${app}/data")

readme_block(commands commands)
readme_block(expected output)
string(REPLACE "/opt/vantle" "${PREFIX}" commands "${commands}")
string(REGEX REPLACE "\n$" "" commands "${commands}")
string(REPLACE "\n" ";" commands "${commands}")
list(POP_BACK commands run)
foreach(command IN LISTS commands)
  vantle_run(output "${command}" sh -c "cd '${app}' && ${command}")
endforeach()
vantle_expect_output(sh "${expected}" -c "cd '${app}' && ${run}")

file(REMOVE_RECURSE "${WORK_DIR}")
