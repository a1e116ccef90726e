/* bench.h - what the benchmark needs from the game: one frame of its step
 * and composition, set up without a display. */
#ifndef BENCH_BENCH_H
#define BENCH_BENCH_H

/* Loads the game's map and prepares a frame; false when not available. */
bool bench_game_setup();
/* One frame of the game: step and composition into its back buffer, without
 * vsync and without the copy to the screen. */
void bench_game_frame();
void bench_game_teardown();

#endif
