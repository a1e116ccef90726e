/* levelfile.h - reads a level description (the text format fmpbuild builds
 * maps from) into block records, animations and layers. Knows nothing of
 * pictures: tile numbers are checked against the tileset by the caller.
 * Nothing here needs Allegro.
 */
#ifndef LEVELFILE_H
#define LEVELFILE_H

#include <string>
#include <vector>

#include "mapwriter.h"

namespace levelfile {

/* One complaint about the description, at a 1-based line and column (both 0
 * when it concerns the whole file). */
struct Diagnostic {
    int line = 0, col = 0;
    std::string message;
};

/* A place in the description that names a tile, kept so that a tile number
 * beyond the tileset can be reported where it was written. */
struct TileUse {
    int tile = 0;
    int line = 0, col = 0;
};

struct Anim {
    std::string name;
    int type = 1, delay = 0, user = 0;
    std::vector<int> frames; /* block indices, in order */
};

struct Level {
    /* [map] */
    std::string tileset; /* as written; relative to the description's folder */
    int tileset_line = 0, tileset_col = 0;
    int blockwidth = 32, blockheight = 32; /* pixels */
    int maptype = 1;
    bool lsb = true;
    int depth = 16;

    /* Block records: the legend's blocks in legend order, then the blocks
     * that animations give inline with frame =, in file order. */
    std::vector<mapwriter::Block> blocks;
    std::vector<TileUse> tiles_used;
    std::vector<Anim> anims;

    int width = 0, height = 0;      /* cells, the same for every layer */
    std::vector<int16_t> layers[8]; /* cell values, row by row; empty: no such layer */
};

/* Parses the description text; name is the file name used in diagnostics.
 * Returns true when there was nothing to complain about. */
bool parse(const std::string &text, Level &level, std::vector<Diagnostic> &diags);

/* "name:line:col: message", or "name: message" without a position. */
std::string format(const std::string &name, const Diagnostic &d);

/* The description of the format, for fmpbuild --help. */
extern const char *const format_help;

} // namespace levelfile

#endif
