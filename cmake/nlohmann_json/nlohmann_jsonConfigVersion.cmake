# Version of the header-only JSON library whose headers nlohmann_jsonConfig.cmake
# beside this file provides, read from the headers themselves.
include("${CMAKE_CURRENT_LIST_DIR}/nlohmann_json-headers.cmake")

set(PACKAGE_VERSION "${VANTLE_NLOHMANN_JSON_VERSION}")
set(PACKAGE_VERSION_COMPATIBLE FALSE)
set(PACKAGE_VERSION_EXACT FALSE)
if(PACKAGE_VERSION AND NOT PACKAGE_VERSION VERSION_LESS PACKAGE_FIND_VERSION)
  string(REGEX MATCH "^[0-9]+" found_major "${PACKAGE_VERSION}")
  if(found_major STREQUAL "${PACKAGE_FIND_VERSION_MAJOR}")
    set(PACKAGE_VERSION_COMPATIBLE TRUE)
  endif()
  if(PACKAGE_VERSION VERSION_EQUAL PACKAGE_FIND_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
  endif()
endif()
