/* benchmaps.h - the maps the benchmarks run on, built with our map writer:
 * drawing maps (plain and staggered), the game's kind of map, the large
 * load map and a many-tile map for the conversion; plus the view offsets
 * and the headless Allegro set-up every benchmark shares. */
#ifndef BENCH_BENCHMAPS_H
#define BENCH_BENCHMAPS_H

#include <allegro.h>

#include <string>
#include <vector>

#include "mapwriter.h"

namespace benchmaps {

/* Allegro without a display, 16-bit colour, a 640 x 480 memory bitmap as the
 * screen. false when Allegro does not start. */
bool start_headless();

/* A drawing map of w x h cells of bw x bh blocks: every cell a background
 * (16 graphics), one cell in four a first foreground (4 graphics with
 * mask-colour pixels). Staggered maps get gaps of the block size, a shift of
 * half a block on odd rows and diamond-shaped backgrounds. */
mapwriter::Map drawing_map(int w, int h, int bw, int bh, bool staggered);

/* The game's kind of map: a drawing map of 32 x 32 blocks, 200 x 20 cells,
 * whose block records of the bottom four rows are solid (collision bit 0). */
mapwriter::Map game_map();

/* 1024 x 1024 cells, map type 2, 256 graphics of 16 x 16 at 16 bits, 256
 * block records. Rows alternate stretches of one block (3 to 32 cells, the
 * encoder writes runs) with stretches of varied blocks (1 to 8 cells,
 * literals), about half the cells each. */
mapwriter::Map load_map();

/* The overview map: 1000 x 1000 cells of 32 x 32 blocks at 16 bits, 192
 * opaque background graphics and 64 discs on the mask colour; 256 block
 * records, one in four with a disc as its first foreground; cells
 * (31 column + 17 row) mod 256. */
mapwriter::Map overview_map();

/* A small map carrying ngfx graphics of 16 x 16 at 16 bits. */
mapwriter::Map tiles_map(int ngfx);

/* View offsets into a map of mw x mh pixels for a 640 x 480 view, none a
 * multiple of the block size in either direction. */
std::vector<std::pair<int, int>> offsets(int mw, int mh, int bw, int bh);

/* Loads m from memory (MapDecode). false on failure. */
bool decode(const mapwriter::Map &m);

/* A file name in the benchmark's temporary folder. */
std::string temp_path(const std::string &name);
/* Removes the files temp_path named and the folder. */
void remove_temp();

} // namespace benchmaps

#endif
