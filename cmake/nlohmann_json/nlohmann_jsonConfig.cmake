# The header-only JSON library for cross builds: its package from the build
# machine names /usr/include as include directory, which would put the build
# machine's C library headers before the cross compiler's own. This one offers
# the same target, nlohmann_json::nlohmann_json, with a directory that holds the
# JSON headers and nothing else.
if(TARGET nlohmann_json::nlohmann_json)
  return()
endif()
include("${CMAKE_CURRENT_LIST_DIR}/nlohmann_json-headers.cmake")
if(NOT VANTLE_NLOHMANN_JSON_INCLUDE_DIR)
  set(nlohmann_json_FOUND FALSE)
  set(nlohmann_json_NOT_FOUND_MESSAGE
    "nlohmann/json.hpp not found: set VANTLE_NLOHMANN_JSON_INCLUDE_DIR to its directory")
  return()
endif()

set(headers_only "${CMAKE_BINARY_DIR}/nlohmann_json/include")
file(MAKE_DIRECTORY "${headers_only}")
if(NOT EXISTS "${headers_only}/nlohmann/json.hpp")
  file(CREATE_LINK "${VANTLE_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann" "${headers_only}/nlohmann"
    SYMBOLIC)
endif()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${headers_only}")
