# Finds the headers of the header-only JSON library on the build machine and
# sets VANTLE_NLOHMANN_JSON_VERSION from them (empty when they are not found).
find_path(VANTLE_NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp
  PATHS /usr/include /usr/local/include
  NO_CMAKE_FIND_ROOT_PATH
  DOC "Directory holding nlohmann/json.hpp")

set(VANTLE_NLOHMANN_JSON_VERSION "")
if(VANTLE_NLOHMANN_JSON_INCLUDE_DIR)
  # Since 3.11 the version lives in a header of its own.
  set(version_header "${VANTLE_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann/detail/abi_macros.hpp")
  if(NOT EXISTS "${version_header}")
    set(version_header "${VANTLE_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann/json.hpp")
  endif()
  file(STRINGS "${version_header}" version_lines
    REGEX "^#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) [0-9]+")
  foreach(part MAJOR MINOR PATCH)
    string(REGEX MATCH "NLOHMANN_JSON_VERSION_${part} ([0-9]+)" ignored "${version_lines}")
    list(APPEND VANTLE_NLOHMANN_JSON_VERSION "${CMAKE_MATCH_1}")
  endforeach()
  list(JOIN VANTLE_NLOHMANN_JSON_VERSION "." VANTLE_NLOHMANN_JSON_VERSION)
endif()
