# End-to-end tests of the real game in a virtual X display (Xvfb, xdotool,
# ImageMagick; scripts/deps e2e). The play test runs the game from the built
# assets folder and leaves its screenshots in e2e/ of the build folder.
# Status 77 (a program is missing) counts as skipped.
add_test(NAME game_e2e_play
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/game_e2e.sh play $<TARGET_FILE:game>
                 ${CMAKE_BINARY_DIR}/assets ${CMAKE_BINARY_DIR}/e2e)
add_test(NAME game_e2e_startup_failures
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/game_e2e.sh failures $<TARGET_FILE:game>
                 ${CMAKE_BINARY_DIR}/assets ${CMAKE_BINARY_DIR}/e2e-failures)
# Maps given by path, built by fmpbuild: too small for the player, a FIFO,
# a broken sprite sheet, a map 160 pixels high.
add_test(NAME game_e2e_hostile
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/game_e2e.sh hostile $<TARGET_FILE:game>
                 ${CMAKE_BINARY_DIR}/assets ${CMAKE_BINARY_DIR}/e2e-hostile
                 $<TARGET_FILE:fmpbuild> ${CMAKE_BINARY_DIR}/art)
# One virtual display at a time: Xvfb here makes no lock files, so two
# servers started together can pick the same display and take each other's
# socket.
set_tests_properties(game_e2e_play game_e2e_startup_failures game_e2e_hostile
                     PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77 RESOURCE_LOCK xdisplay)
