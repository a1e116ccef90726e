# harden.cmake - hostile-input checks: the fuzzers' seed corpus, the fuzz
# targets' replay as an ordinary test, and (MAPENGINE_FUZZ=ON, clang) the
# libFuzzer targets themselves.
option(MAPENGINE_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

# Seed corpus, written by our map writer at build time.
add_executable(fuzz_make_seeds ${CMAKE_SOURCE_DIR}/fuzz/make_seeds.cpp)
target_link_libraries(fuzz_make_seeds PRIVATE mapwriter)
set(FUZZ_SEEDS ${CMAKE_BINARY_DIR}/fuzz-seeds)
add_custom_command(
  OUTPUT ${FUZZ_SEEDS}/.made
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${FUZZ_SEEDS}
  COMMAND fuzz_make_seeds ${FUZZ_SEEDS}
  COMMAND ${CMAKE_COMMAND} -E touch ${FUZZ_SEEDS}/.made
  DEPENDS fuzz_make_seeds
  COMMENT "Writing the fuzz seed corpus")
add_custom_target(fuzz_seeds ALL DEPENDS ${FUZZ_SEEDS}/.made)

# One target per screen set-up: a 16-bit screen with system-memory tiles, and
# an 8-bit screen with the video-memory entry point (8-bit graphics chunk,
# system-memory list).
set(FUZZ_TARGETS decode16 decode8)
set(FUZZ_decode16_DEFS FUZZ_SCREEN_DEPTH=16 FUZZ_VRAM=0)
set(FUZZ_decode8_DEFS FUZZ_SCREEN_DEPTH=8 FUZZ_VRAM=1)

foreach(t ${FUZZ_TARGETS})
  add_executable(fuzz_replay_${t} ${CMAKE_SOURCE_DIR}/fuzz/fuzz_decode.cpp
                                  ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_compile_definitions(fuzz_replay_${t} PRIVATE ${FUZZ_${t}_DEFS})
  target_link_libraries(fuzz_replay_${t} PRIVATE mapengine)
  add_dependencies(fuzz_replay_${t} fuzz_seeds)
  add_test(NAME fuzz_replay_${t}
           COMMAND fuzz_replay_${t} ${FUZZ_SEEDS} ${CMAKE_SOURCE_DIR}/fuzz/corpus
                   ${CMAKE_SOURCE_DIR}/fuzz/regressions)
  if(MAPENGINE_FUZZ)
    add_executable(fuzz_${t} ${CMAKE_SOURCE_DIR}/fuzz/fuzz_decode.cpp)
    target_compile_definitions(fuzz_${t} PRIVATE ${FUZZ_${t}_DEFS})
    target_link_libraries(fuzz_${t} PRIVATE mapengine)
    target_link_options(fuzz_${t} PRIVATE -fsanitize=fuzzer)
  endif()
endforeach()
