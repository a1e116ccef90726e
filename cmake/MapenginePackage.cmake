# MapenginePackage.cmake - what a user's build finds after an install: the
# CMake package (find_package(mapengine CONFIG [COMPONENTS core allegro4
# mapwriter]) giving mapengine::core, mapengine::mapengine with Allegro's
# flags, and mapengine::mapwriter), the pkg-config files (pkg-config
# --cflags --libs mapengine-core, or mapengine for the Allegro 4 module), and
# the Debian package of all of it with its tools (cpack -G DEB in the build
# folder).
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

# pkg-config: the prefix is worked out from where the file lies, so the same
# file serves any install prefix. A static engine brings the C++ library
# along for C programs; a shared one has it as its own dependency.
if(BUILD_SHARED_LIBS)
  set(MAPENGINE_PC_CORE_LIBS "-lmapengine-core")
  set(MAPENGINE_PC_LIBS_PRIVATE "-lstdc++ -lm")
else()
  set(MAPENGINE_PC_CORE_LIBS "-lmapengine-core -lstdc++ -lm")
  set(MAPENGINE_PC_LIBS_PRIVATE "")
endif()
file(RELATIVE_PATH MAPENGINE_PC_UP /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
set(MAPENGINE_PC_PREFIX "\${pcfiledir}/${MAPENGINE_PC_UP}")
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
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package. It holds the static library (or the shared one), the
# headers, the CMake and pkg-config files and the tools, so it depends on
# Allegro 4 and loadpng with their development files, and on what the tools
# load (pugixml, zstd and zlib for fmpconvert).
set(CPACK_PACKAGE_NAME mapengine)
set(CPACK_PACKAGE_VENDOR "the fmapengine contributors")
set(CPACK_PACKAGE_CONTACT "the fmapengine contributors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the fmapengine contributors")
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Tile-map engine for chunked FORM/FMAP map files on Allegro 4 (zlib licence)\n"
  "The engine library and its header, the CMake package mapengine::mapengine,\n"
  "the pkg-config file mapengine, and the map tools fmpinfo, fmprender,\n"
  "fmpbuild, fmpview and fmpconvert with their manual pages.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "liballegro4.4, liballegro4-dev, libloadpng4.4, libloadpng4-dev, libpugixml1v5, libzstd1, zlib1g, libstdc++6, pkg-config")
# SDL 2: the SDL 2 module's users build against SDL 2.
if(MAPENGINE_WITH_SDL2)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libsdl2-dev")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
