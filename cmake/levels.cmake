# levels.cmake - the level file library (level text to map and back),
# fmpbuild over it, and the level-text fuzz target's replay test.

add_library(fmplevelfile STATIC
  ${CMAKE_SOURCE_DIR}/tools/levelfile.cpp
  ${CMAKE_SOURCE_DIR}/tools/levelfile_build.cpp
  ${CMAKE_SOURCE_DIR}/tools/levelfile_from.cpp)
target_include_directories(fmplevelfile PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(fmplevelfile PUBLIC mapwriter fmppicture fmpcli mapengine)

add_executable(fmpbuild ${CMAKE_SOURCE_DIR}/tools/fmpbuild.cpp)
target_link_libraries(fmpbuild PRIVATE fmplevelfile)

# The builder's tests call the library as well as the command.
function(levels_wire_tests)
  foreach(t test_fmpbuild test_mapwriter)
    if(TARGET ${t})
      target_link_libraries(${t} PRIVATE fmplevelfile)
    endif()
  endforeach()
  if(TARGET test_fmpbuild)
    add_dependencies(test_fmpbuild iso_example fmprender)
    target_compile_definitions(test_fmpbuild PRIVATE
      ISO_FMP="${CMAKE_BINARY_DIR}/assets/iso.fmp"
      FMPRENDER_EXE="$<TARGET_FILE:fmprender>")
  endif()
endfunction()
cmake_language(DEFER CALL levels_wire_tests)

# The level-text fuzz target (fuzz/fuzz_level.cpp): replayed over its seed
# corpus as an ordinary test, and built for libFuzzer with MAPENGINE_FUZZ
# (option of harden.cmake).
add_executable(fuzz_replay_level ${CMAKE_SOURCE_DIR}/fuzz/fuzz_level.cpp
                                 ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
target_link_libraries(fuzz_replay_level PRIVATE fmplevelfile)
add_test(NAME fuzz_replay_level
         COMMAND fuzz_replay_level ${CMAKE_SOURCE_DIR}/fuzz/level-corpus ${CMAKE_SOURCE_DIR}/levels)
if(MAPENGINE_FUZZ)
  add_executable(fuzz_level ${CMAKE_SOURCE_DIR}/fuzz/fuzz_level.cpp)
  target_link_libraries(fuzz_level PRIVATE fmplevelfile)
  target_link_options(fuzz_level PRIVATE -fsanitize=fuzzer)
endif()

# The isometric example: mkiso draws its tileset, fmpbuild builds it and
# fmprender draws it (build/assets/iso.fmp, build/iso.png); the builder's
# test checks where its cells land.
add_executable(mkiso ${CMAKE_SOURCE_DIR}/levels/mkiso.cpp)
target_link_libraries(mkiso PRIVATE fmppicture)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/art/iso-tiles.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/art
  COMMAND mkiso ${CMAKE_BINARY_DIR}/art/iso-tiles.png
  DEPENDS mkiso
  COMMENT "Drawing the isometric example's tileset"
  VERBATIM)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/assets/iso.fmp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/assets
  COMMAND fmpbuild ${CMAKE_SOURCE_DIR}/levels/iso.level -T ${CMAKE_BINARY_DIR}/art
          -o ${CMAKE_BINARY_DIR}/assets/iso.fmp
  DEPENDS fmpbuild ${CMAKE_SOURCE_DIR}/levels/iso.level ${CMAKE_BINARY_DIR}/art/iso-tiles.png
  COMMENT "Building the isometric example"
  VERBATIM)
add_custom_target(iso_example ALL DEPENDS ${CMAKE_BINARY_DIR}/assets/iso.fmp)
