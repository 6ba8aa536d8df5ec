# The CMake package (installed, and in the build tree) and the pkg-config file.

set(VANTLE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vantle)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VantleConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)

# The build tree is a package of its own: Vantle_DIR=<build directory>. Its targets
# name the JSON library they were built with, which must itself be a package for
# that; a host's nlohmann_json sub-project is not.
get_target_property(vantle_json_imported nlohmann_json::nlohmann_json IMPORTED)
if(vantle_json_imported)
  export(TARGETS Vantle blobforge NAMESPACE Vantle:: FILE ${PROJECT_BINARY_DIR}/VantleTargets.cmake)
  set(VANTLE_RESOURCES_MODULE ${PROJECT_SOURCE_DIR}/cmake/VantleResources.cmake)
  configure_package_config_file(cmake/VantleConfig.cmake.in ${PROJECT_BINARY_DIR}/VantleConfig.cmake
    INSTALL_DESTINATION ${PROJECT_BINARY_DIR}
    INSTALL_PREFIX ${PROJECT_BINARY_DIR})
else()
  message(STATUS "Vantle: nlohmann_json is a target of this build, so the build tree is no package")
endif()

if(NOT VANTLE_INSTALL)
  return()
endif()

install(TARGETS Vantle blobforge EXPORT VantleTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/Vantle DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/Vantle)

install(EXPORT VantleTargets NAMESPACE Vantle:: DESTINATION ${VANTLE_CMAKE_DIR})
set(VANTLE_RESOURCES_MODULE "\${CMAKE_CURRENT_LIST_DIR}/VantleResources.cmake")
configure_package_config_file(cmake/VantleConfig.cmake.in
  ${PROJECT_BINARY_DIR}/install/VantleConfig.cmake
  INSTALL_DESTINATION ${VANTLE_CMAKE_DIR})
install(FILES
  ${PROJECT_BINARY_DIR}/install/VantleConfig.cmake
  ${PROJECT_BINARY_DIR}/VantleConfigVersion.cmake
  cmake/VantleResources.cmake
  cmake/VantleResourceDepfile.cmake
  DESTINATION ${VANTLE_CMAKE_DIR})

# pkg-config: relocatable, the prefix is found from the .pc file's own place.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VANTLE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH vantle_pc_up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" vantle_pc_up "${vantle_pc_up}")
  set(VANTLE_PC_PREFIX "\${pcfiledir}/${vantle_pc_up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(VANTLE_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(VANTLE_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(cmake/vantle.pc.in ${PROJECT_BINARY_DIR}/install/vantle.pc.in @ONLY)
# The library's file name differs by configuration (the debug postfix).
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/install/vantle-$<CONFIG>.pc
  INPUT ${PROJECT_BINARY_DIR}/install/vantle.pc.in)
install(FILES ${PROJECT_BINARY_DIR}/install/vantle-$<CONFIG>.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig RENAME vantle.pc)
