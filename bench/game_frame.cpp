/* game_frame.cpp - the game's frame for the benchmark (not available until
 * the game's frame step can be called on its own). */
#include "bench.h"

bool bench_game_setup() { return false; }
void bench_game_frame() {}
void bench_game_teardown() {}
