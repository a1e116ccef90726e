/* view.h - the web viewer's frame logic on a map record, without a page: the
 * map read from an image, the view's size and scroll position with their
 * clamps, the layer and the passes drawn, animation ticks, the frame drawn
 * into a buffer of canvas pixels and the cell under a point. exports.cpp
 * hands it to the page as a WebAssembly module; the tests and the native
 * benchmark call it directly.
 *
 * Built on the core alone (mapengine_core.h). Units: "map pixels" are the
 * drawing calls' scroll coordinates; "view pixels" are pixels of the frame
 * buffer, which the page shows at its zoom. */
#ifndef WEBVIEW_VIEW_H
#define WEBVIEW_VIEW_H

#include "mapengine_core.h"

#include <stdint.h>

#include <string>

namespace webview {

/* The passes a frame draws, as bits of Viewer::passes. Plain maps: the
 * backgrounds, then each foreground pass chosen, in order. Staggered maps:
 * the backgrounds, then the rows with their pillars of stacked foregrounds. */
enum {
    PASS_BG = 1,
    PASS_FG0 = 2,
    PASS_FG1 = 4,
    PASS_FG2 = 8,
    PASS_ROWS = 16,
    PASS_DEFAULT = PASS_BG | PASS_FG0 | PASS_ROWS /* as a game draws, and fmprender */
};

/* A frame pixel: red, green, blue, alpha bytes in memory, as the canvas's
 * ImageData holds them; on a little-endian host (WebAssembly, x86) red is
 * the low byte of the 32-bit value. */
const uint32_t OPAQUE = 0xff000000u; /* the alpha byte */
const MapPixelFormat CANVAS_FORMAT = {32, 0x000000ffu, 0x0000ff00u, 0x00ff0000u};

/* The cell under a point, as the core's pixel lookup answers. */
struct Cell {
    bool inside = false;        /* false: the point is off the map (nothing else is set) */
    int mapx = 0, mapy = 0;     /* the point, map pixels */
    int col = 0, row = 0;       /* MapDataGetXOffset, MapDataGetYOffset */
    int value = 0;              /* the cell's value in the layer shown */
    int block = 0;              /* index of the block record it resolves to */
    long gfx[4] = {0, 0, 0, 0}; /* graphic numbers: background, foreground 1..3; -1 none */
    int flags = 0;
    long user[7] = {0, 0, 0, 0, 0, 0, 0}; /* userlong1, 2, usershort1, 2, userbyte1..3 */
};

/* The viewer: one map at a time. Every field is set by the calls below;
 * callers read them. */
struct Viewer {
    MapData map = {};                /* the map read; owned, freed by close */
    bool open = false;               /* a map is read and drawable */
    MapRenderer *renderer = nullptr; /* its graphics in CANVAS_FORMAT, every pixel but the
                                        mask colour's opaque; owned */
    bool staggered = false;
    int fullw = 0, fullh = 0; /* drawable extent from the map's origin, map pixels */
    int maxlift = 0;          /* highest a pillar of a row reaches above its cell, pixels */
    bool bgkeyed = false;     /* some block's background has pixels of the mask colour */
    int layer = 0;            /* the layer shown, one the map has */
    unsigned passes = PASS_DEFAULT;
    int scrollx = 0, scrolly = 0; /* top-left of the view, map pixels; kept clamped */
    int w = 0, h = 0;             /* the view (the frame), view pixels; at most the extent */
    uint32_t *pixels = nullptr;   /* w x h frame pixels, rows w apart; owned */
    long long ticks = 0;          /* animation ticks since the map was read */
};

/* What open made of an image. */
enum Opened {
    OPENED,       /* the map is shown */
    REFUSED_READ, /* the core refused the map: its fault is in maperror, maperrortext and
                     mapfault, which stay set */
    REFUSED_VIEW  /* the core read it, the viewer cannot draw it: no layer, gaps or block
                     size not positive, no whole cell, no memory for its tiles */
};

/* Reads the map image of size bytes into v, replacing the map it had.
 * OPENED with the view at the origin, layer 0 (else the lowest layer
 * present) shown, the default passes and no ticks; else v is empty and why
 * says what is wrong in words. */
Opened open(Viewer &v, const unsigned char *image, long size, std::string &why);
/* Frees the map, its tiles and the frame; v is empty afterwards. */
void close(Viewer &v);

/* Shows layer (0..7); false with nothing changed for one the map has not. */
bool set_layer(Viewer &v, int layer);
/* The frame for a display area of areaw x areah view pixels: the area cut
 * to the map's extent, at least 1 x 1; the scroll position clamped again.
 * false, with the frame as it was, when there is no memory for it. */
bool set_area(Viewer &v, int areaw, int areah);
/* Scrolls to (x, y), brought inside the map. */
void scroll_to(Viewer &v, long long x, long long y);
/* Runs n animation ticks (0 or more). */
void tick(Viewer &v, long long n);

/* Draws the frame into v.pixels: the layer shown at the scroll position with
 * the passes chosen, every pixel opaque, black where no pass draws. */
void draw(Viewer &v);
/* The same frame for a view at map pixel (x, y) into any w x h buffer of
 * canvas pixels, rows pitch bytes apart. The view must lie in the extent. */
void draw_view(const Viewer &v, uint32_t *pixels, int w, int h, long pitch, int x, int y);

/* The cell under view pixel (vx, vy) of the frame, in the layer shown. */
Cell cell_at(const Viewer &v, int vx, int vy);
/* Flags in words ("solid,seethrough"), "none" for 0. */
std::string flag_words(int flags);

} // namespace webview

#endif
