/* levelfile.h - the level description (the text format fmpbuild builds maps
 * from): its parser into block records, animations and layers, and the
 * conversion of a parsed level and its tileset picture into a map for the
 * map writer. The way back, from a loaded map to a description and its
 * tileset, is in levelfile_from.h (it needs the engine). Nothing here needs
 * Allegro.
 */
#ifndef LEVELFILE_H
#define LEVELFILE_H

#include <string>
#include <vector>

#include "mapwriter.h"
#include "picture.h"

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

/* The largest level text read (fmpbuild states it in --help). */
const long long max_text_bytes = 256LL << 20;

/* Cells of a layer are written with 1, 2 or 3 characters each
 * (`cellchars` in [map]); these are the characters a legend key is made
 * of, in the order fmpbuild --from hands them out: printable ASCII without
 * the blank, ';' (comments) and '[' (section headers). */
extern const char *const cell_alphabet; /* 92 characters */

struct Level {
    /* [map] */
    std::string tileset; /* as written; relative to the description's folder */
    int tileset_line = 0, tileset_col = 0;
    int blockwidth = 32, blockheight = 32; /* pixels */
    int maptype = 1;
    bool lsb = true;
    int depth = 16;
    int gapx = 0, gapy = 0;         /* pixels between cells; 0 until set: the block size */
    int staggerx = 0, staggery = 0; /* pixels odd rows are shifted by; 0x0: a plain map */
    int margin = 0, spacing = 0;    /* pixels around the sheet and between its blocks */
    int tilecount = -1;             /* blocks taken from the sheet; -1: every whole one */
    int cellchars = 1;              /* characters per cell in the grids and legend keys */
    int clickmask = 0; /* tile whose shape decides lookups on a staggered map; 0 none */

    /* Block records: the legend's blocks in legend order, then the blocks
     * that animations give inline with frame =, in file order. */
    std::vector<mapwriter::Block> blocks;
    std::vector<TileUse> tiles_used;
    std::vector<Anim> anims;

    int width = 0, height = 0;      /* cells, the same for every layer */
    std::vector<int16_t> layers[8]; /* cell values, row by row; empty: no such layer */
};

/* Parses the description text; diagnostics are appended to diags. A UTF-8
 * byte-order mark is skipped; UTF-16 text is refused with one diagnostic.
 * Returns true when there was nothing to complain about. */
bool parse(const std::string &text, Level &level, std::vector<Diagnostic> &diags);

/* "name:line:col: message", or "name: message" without a position. */
std::string format(const std::string &name, const Diagnostic &d);

/* What the conversion found worth a warning (the map is still made). */
struct Warnings {
    long long partial_alpha = 0; /* tileset pixels neither fully clear nor opaque */
    long long fringe = 0;        /* opaque pixels close to the mask colour */
};

/* Turns a parsed level and its tileset picture into a map: the sheet is cut
 * into blocks (after margin and spacing) left to right, top to bottom;
 * pixels below half opacity become the mask colour (255, 0, 255); at depth 8
 * the colours become the colour map. Every value is checked against what
 * the chosen map type can hold (mapwriter::fits). Refusals are appended to
 * diags (placed at the tileset line where they concern the picture); false
 * then, and m is not to be written. */
bool build_map(const Level &lv, const Picture &tileset, mapwriter::Map &m,
               std::vector<Diagnostic> &diags, Warnings *warn = nullptr);

/* The description of the format, for fmpbuild --help. */
extern const char *const format_help;

} // namespace levelfile

#endif
