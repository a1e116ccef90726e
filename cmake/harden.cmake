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

# The picture reader's fuzz target: seeds of every format we read, written
# at build time; its replay runs them, its corpus and the reproducers.
add_executable(fuzz_make_picture_seeds ${CMAKE_SOURCE_DIR}/fuzz/make_picture_seeds.cpp)
target_link_libraries(fuzz_make_picture_seeds PRIVATE fmppicture)
set(FUZZ_PICTURE_SEEDS ${CMAKE_BINARY_DIR}/fuzz-picture-seeds)
add_custom_command(
  OUTPUT ${FUZZ_PICTURE_SEEDS}/.made
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${FUZZ_PICTURE_SEEDS}
  COMMAND fuzz_make_picture_seeds ${FUZZ_PICTURE_SEEDS}
  COMMAND ${CMAKE_COMMAND} -E touch ${FUZZ_PICTURE_SEEDS}/.made
  DEPENDS fuzz_make_picture_seeds
  COMMENT "Writing the picture fuzz seeds")
add_custom_target(fuzz_picture_seeds ALL DEPENDS ${FUZZ_PICTURE_SEEDS}/.made)
file(MAKE_DIRECTORY ${CMAKE_SOURCE_DIR}/fuzz/picture-corpus)
add_executable(fuzz_replay_picture ${CMAKE_SOURCE_DIR}/fuzz/fuzz_picture.cpp
                                   ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
target_link_libraries(fuzz_replay_picture PRIVATE fmppicture)
add_dependencies(fuzz_replay_picture fuzz_picture_seeds)
add_test(NAME fuzz_replay_picture
         COMMAND fuzz_replay_picture ${FUZZ_PICTURE_SEEDS} ${CMAKE_SOURCE_DIR}/fuzz/picture-corpus
                 ${CMAKE_SOURCE_DIR}/fuzz/picture-regressions)
if(MAPENGINE_FUZZ)
  add_executable(fuzz_picture ${CMAKE_SOURCE_DIR}/fuzz/fuzz_picture.cpp)
  target_link_libraries(fuzz_picture PRIVATE fmppicture)
  target_link_options(fuzz_picture PRIVATE -fsanitize=fuzzer)
endif()
