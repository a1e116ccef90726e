/* support.h - what every engine test shares: Allegro started headless with a
 * memory bitmap standing in for the screen, and small helpers. */
#ifndef TESTS_SUPPORT_H
#define TESTS_SUPPORT_H

#include <allegro.h>

#include <string>

/* Replaces the stand-in screen by a w x h memory bitmap at depth bits, and
 * sets the library's colour depth to match. Tests call it when they need a
 * screen other than the default 16-bit 640 x 480 one. */
void test_set_screen(int depth, int w = 640, int h = 480);
/* Destroys the stand-in screen and leaves screen null. */
void test_drop_screen();

/* True when the engine holds nothing: no layers, row tables, colour map,
 * graphics, block records, animations or tiles, an empty list text and both
 * tile counters 0, as after MapFreeMem. */
bool test_engine_empty();

/* Allocation failures on demand: support.cpp installs the engine's test
 * hook, through which every allocation and tile bitmap of the engine is
 * counted in test_alloc_count; the one numbered test_alloc_fail_at (from 1)
 * is refused, none while it is 0. test_alloc_bytes sums the bytes asked
 * for, and test_alloc_peak the largest single request; tests reset them. */
extern long test_alloc_fail_at;
extern long test_alloc_count;
extern unsigned long long test_alloc_bytes;
extern unsigned long long test_alloc_peak;

/* A fresh file name in the test's temporary folder. */
std::string test_temp_path(const std::string &name);

#endif
