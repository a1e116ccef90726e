# assets.cmake - the map builder (fmpbuild), the art generator (mkart) and
# the game's assets made with them: build/assets/guy.bmp and
# build/assets/sample.fmp, remade when a tool or the level changes.

pkg_check_modules(LOADPNG REQUIRED IMPORTED_TARGET loadpng)

# fmpbuild and the level file library: cmake/levels.cmake.

add_executable(mkart ${CMAKE_SOURCE_DIR}/tools/mkart.cpp)
target_link_libraries(mkart PRIVATE PkgConfig::LOADPNG PkgConfig::ALLEGRO)

set(ASSETS_DIR ${CMAKE_BINARY_DIR}/assets)
set(ART_DIR ${CMAKE_BINARY_DIR}/art) # pictures that only feed fmpbuild
set(SAMPLE_LEVEL ${CMAKE_SOURCE_DIR}/levels/sample.level)

add_custom_command(
  OUTPUT ${ASSETS_DIR}/guy.bmp ${ART_DIR}/sample-tiles.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ASSETS_DIR} ${ART_DIR}
  COMMAND mkart --guy ${ASSETS_DIR}/guy.bmp --tiles ${ART_DIR}/sample-tiles.png
  DEPENDS mkart
  COMMENT "Drawing the sprite sheet and the sample tileset"
  VERBATIM)
add_custom_command(
  OUTPUT ${ASSETS_DIR}/sample.fmp
  COMMAND fmpbuild ${SAMPLE_LEVEL} -T ${ART_DIR} -o ${ASSETS_DIR}/sample.fmp
  DEPENDS fmpbuild ${SAMPLE_LEVEL} ${ART_DIR}/sample-tiles.png
  COMMENT "Building the sample level"
  VERBATIM)
add_custom_target(assets ALL DEPENDS ${ASSETS_DIR}/guy.bmp ${ASSETS_DIR}/sample.fmp)

# The builder's test runs the real command and loads the sample; the test
# executables are made after this file is read, so wire them up at the end.
function(assets_wire_tests)
  if(TARGET test_fmpbuild)
    add_dependencies(test_fmpbuild fmpbuild assets)
    target_link_libraries(test_fmpbuild PRIVATE PkgConfig::LOADPNG)
    target_compile_definitions(test_fmpbuild PRIVATE
      FMPBUILD_EXE="$<TARGET_FILE:fmpbuild>"
      SAMPLE_FMP="${ASSETS_DIR}/sample.fmp"
      SAMPLE_LEVEL="${SAMPLE_LEVEL}")
    if(TARGET fmpinfo)
      add_dependencies(test_fmpbuild fmpinfo)
      target_compile_definitions(test_fmpbuild PRIVATE FMPINFO_EXE="$<TARGET_FILE:fmpinfo>")
    endif()
  endif()
endfunction()
cmake_language(DEFER CALL assets_wire_tests)
