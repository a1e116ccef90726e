/* tiledfix.h - fixtures of the Tiled tests: tileset pictures made here,
 * small TMX maps written as text, the real editor's renderer as the oracle,
 * and our map drawn by the engine for comparison. */
#ifndef TILED_FIX_H
#define TILED_FIX_H

#include "picture.h"

#include <stdint.h>

#include <string>
#include <vector>

/* A tileset picture: cols x rows tiles of tw x th with margin and spacing.
 * Every tile is different and asymmetric, so a wrong tile or flip shows.
 * trans: the tile's lower-right quarter and the gaps get the colour 0x008080
 * (to be declared as the transparent colour); alpha: the lower-right quarter
 * is clear and a stripe along the top half opaque (alpha 96 and 200). */
struct SheetSpec {
    int tw = 16, th = 16, cols = 4, rows = 2, margin = 0, spacing = 0, seed = 0;
    bool trans = false, alpha = false;
};
Picture fix_sheet(const SheetSpec &s);
bool fix_write_png(const Picture &p, const std::string &path);
/* Writes a PNG, making its folder first. */
bool fix_mkdir_write(const std::string &path, const Picture &p);
bool fix_write_text(const std::string &path, const std::string &text);
std::string fix_read_text(const std::string &path);

/* A fresh folder under the test's temporary folder. */
std::string fix_dir(const std::string &name);

/* Runs a shell command; returns its exit status (-1 if it did not run). The
 * command's standard error goes to err when given. */
int fix_run(const std::string &cmd, std::string *err = nullptr);
std::string fix_fmpconvert(); /* path of the program under test */

/* tmxrasterizer of a map into a picture; false when it fails. */
bool fix_tiled_render(const std::string &tmx, Picture &out, int advance_ms = -1);

/* Our map drawn by the engine on a 32-bit screen: every layer in turn into
 * a buffer cleared to the mask colour (MapDrawBG, then MapDrawFG 0, 1, 2),
 * composited masked; mask-coloured pixels come back clear (alpha 0). The
 * view's top-left lies at map pixel (scrollx, scrolly); after ticks
 * animation ticks. */
bool fix_engine_render(const std::string &fmp, int w, int h, int scrollx, int scrolly, int ticks,
                       Picture &out, std::string &why);

/* Our map drawn as a game draws it over a backdrop, on a 32-bit screen: the
 * view filled with backdrop (0xRRGGBB), then layer 0's backgrounds with
 * MapDrawBG (or MapDrawBGT when bgt), every later layer's with MapDrawBGT,
 * each layer's three foregrounds after its backgrounds. Every pixel comes
 * back opaque. */
bool fix_engine_render_game(const std::string &fmp, int w, int h, int scrollx, int scrolly,
                            uint32_t backdrop, bool bgt, Picture &out, std::string &why);

/* Tiled's picture laid over a colour (0xRRGGBB), as the editor shows a map
 * with a background colour: clear pixels take the colour. */
Picture fix_over(const Picture &tiled, uint32_t rgb);

/* Our map as fix_engine_render draws it, with each layer drawn as fmprender
 * draws a staggered map:
 * MapDrawBG, then every row's pillars with MapDrawRow. */
bool fix_engine_render_rows(const std::string &fmp, int w, int h, int scrollx, int scrolly,
                            int ticks, Picture &out, std::string &why);

/* Pixels that differ: clear against clear counts as equal whatever the
 * colour. first receives "x,y: tiled r,g,b,a ours r,g,b,a" of the first. */
long fix_diff(const Picture &tiled, const Picture &ours, std::string &first);

#endif
