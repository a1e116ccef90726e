# MapenginePackage.cmake - what a user's build finds after an install: the
# CMake package (find_package(mapengine CONFIG [COMPONENTS core allegro4 sdl2
# allegro5 mapwriter]) giving mapengine::core, mapengine::mapengine with
# Allegro's flags, mapengine::sdl2, mapengine::allegro5 and
# mapengine::mapwriter), the pkg-config files (pkg-config --cflags --libs
# mapengine-core, mapengine for the Allegro 4 module, mapengine-sdl2,
# mapengine-allegro5), the documentation, and the Debian packages made from
# debian/ (the debs target: scripts/debs).
include(CMakePackageConfigHelpers)

set(MAPENGINE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/mapengine)

install(EXPORT mapengineTargets
  NAMESPACE mapengine::
  DESTINATION ${MAPENGINE_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/mapengineConfig.cmake.in
  ${PROJECT_BINARY_DIR}/mapengineConfig.cmake
  INSTALL_DESTINATION ${MAPENGINE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/mapengineConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/mapengineConfig.cmake
              ${PROJECT_BINARY_DIR}/mapengineConfigVersion.cmake
  DESTINATION ${MAPENGINE_CMAKE_DIR})

# pkg-config: the paths are written at install time from the prefix the
# install goes to (cmake --install --prefix, or the configured one), so that
# the flags read -I/usr/include/mapengine, not a path through pkgconfig/.. . A
# static engine brings the C++ library along for C programs; a shared one
# has it as its own dependency.
if(BUILD_SHARED_LIBS)
  set(MAPENGINE_PC_CORE_LIBS "-lmapengine-core")
  set(MAPENGINE_PC_LIBS_PRIVATE "-lstdc++ -lm")
else()
  set(MAPENGINE_PC_CORE_LIBS "-lmapengine-core -lstdc++ -lm")
  set(MAPENGINE_PC_LIBS_PRIVATE "")
endif()
set(MAPENGINE_PC_PREFIX "@MAPENGINE_PC_INSTALL_PREFIX@") # filled in at install time
set(pcfiles mapengine-core)
if(MAPENGINE_ALLEGRO4)
  list(APPEND pcfiles mapengine)
endif()
# SDL 2: pkg-config mapengine-sdl2, when the SDL 2 module is built.
if(MAPENGINE_WITH_SDL2)
  list(APPEND pcfiles mapengine-sdl2)
endif()
# The Allegro 5 module's: pkg-config --cflags --libs mapengine-allegro5.
if(MAPENGINE_WITH_ALLEGRO5)
  list(APPEND pcfiles mapengine-allegro5)
endif()
foreach(pc IN LISTS pcfiles)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/pc/${pc}.pc.in @ONLY)
  install(CODE "set(MAPENGINE_PC_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
configure_file(\"${PROJECT_BINARY_DIR}/pc/${pc}.pc.in\" \"${PROJECT_BINARY_DIR}/pc/${pc}.pc\" @ONLY)")
  install(FILES ${PROJECT_BINARY_DIR}/pc/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The documentation, in the folder named after the package.
set(MAPENGINE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/mapengine)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/docs/format.md
              ${PROJECT_SOURCE_DIR}/docs/mapwriter.md ${PROJECT_SOURCE_DIR}/docs/game-calls.md
  DESTINATION ${MAPENGINE_DOC_DIR})

# The Debian packages: debian/ says what goes where; scripts/debs builds them
# from a copy of the sources into build/debs/ (dpkg-buildpackage, debhelper).
add_custom_target(debs
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/debs ${PROJECT_BINARY_DIR}/debs
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Building the Debian packages into debs/"
  USES_TERMINAL
  VERBATIM)
