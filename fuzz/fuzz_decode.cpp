/* fuzz_decode.cpp - libFuzzer target over the in-memory load: the input is a
 * map-file image handed with its size to MapDecodeSized (or
 * MapDecodeSizedVRAM), which must never read past it; every map that loads
 * is then drawn, looked up, animated and released, so that whatever the
 * validation lets through is also tested by use.
 *
 * Built twice: FUZZ_SCREEN_DEPTH is the depth of the stand-in screen (16 or
 * 8), FUZZ_VRAM selects the video-memory entry point (system-memory list). */
#include <allegro.h>
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "mapengine.h"

#ifndef FUZZ_SCREEN_DEPTH
#define FUZZ_SCREEN_DEPTH 16
#endif
#ifndef FUZZ_VRAM
#define FUZZ_VRAM 0
#endif

static BITMAP *dest;    /* what the draws go into */
static BITMAP *picture; /* source of the parallax bitmaps */
static long cells_seen; /* keeps the cell callback from being optimised out */

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) abort();
    set_color_depth(FUZZ_SCREEN_DEPTH);
    screen = create_bitmap(64, 48);
    dest = create_bitmap(72, 56);
    picture = create_bitmap(40, 24);
    if (!screen || !dest || !picture) abort();
    for (int y = 0; y < picture->h; y++)
        for (int x = 0; x < picture->w; x++)
            putpixel(picture, x, y, makecol(x * 6, y * 10, 99));
    return 0;
}

static void cell_seen(int column, int row, int cellx, int celly) {
    cells_seen += column + row + cellx + celly;
}

/* The scroll positions a view is drawn at: the origin, before the map's
 * top-left corner, inside, and past the bottom-right edge. */
static void scrolls(int out[][2], int *n) {
    const int mw = mapwidth * mapblockgapx, mh = mapheight * mapblockgapy;
    const int s[][2] = {{0, 0},
                        {-mapblockgapx - 3, -mapblockgapy - 5},
                        {-1, 7},
                        {mw / 2 + 1, mh / 3},
                        {mw - 10, mh - 10},
                        {mw + mapblockgapx, mh + 2 * mapblockgapy}};
    *n = int(sizeof s / sizeof s[0]);
    memcpy(out, s, sizeof s);
}

static void draw_layer(BITMAP *parallax) {
    int s[8][2], n;
    scrolls(s, &n);
    for (int i = 0; i < n; i++) {
        const int sx = s[i][0], sy = s[i][1];
        MapDrawBG(dest, sx, sy, 3, 2, 66, 50);
        MapDrawBGT(dest, sx, sy, 0, 0, 72, 56);
        for (int l = -1; l <= 3; l++)
            MapDrawFG(dest, sx, sy, 5, 4, 40, 30, l);
        for (int r = -1; r <= 4; r++)
            MapDrawRow(dest, sx, sy, 0, 0, 72, 56, r, r & 1 ? cell_seen : NULL);
        MapDrawRow(dest, sx, sy, 0, 0, 72, 56, mapheight - 1, cell_seen);
        if (parallax) MapDrawParallax(dest, parallax, sx, sy, 2, 2, 60, 40);
    }
}

static void look_up(void) {
    const int mw = mapwidth * mapblockwidth, mh = mapheight * mapblockheight;
    const int pts[][2] = {{0, 0},      {-1, -1},         {mw - 1, mh - 1},
                          {mw, mh},    {mw / 2, mh / 2}, {mapblockwidth / 2, mapblockheight - 1},
                          {mw - 1, 0}, {3, mh - 2},      {-40000, 40000}};
    for (const auto &p : pts) {
        cells_seen += MapGetXOffset(p[0], p[1]) + MapGetYOffset(p[0], p[1]);
        MapBlockRecord *b = MapGetBlockInPixels(p[0], p[1]);
        if (b) cells_seen += b->flags;
    }
    /* Rewrites a cell with the value it holds: exercises the store path
     * without making the layer hold a cell the map cannot resolve. */
    if (mapwidth > 0 && mapheight > 0) {
        const int x = mapblockwidth / 2, y = mapblockheight / 2;
        const int col = MapGetXOffset(x, y), row = MapGetYOffset(x, y);
        MapSetBlockInPixels(x, y, mappt[row * mapwidth + col]);
        cells_seen += MapGetBlock(0, 0)->flags + MapGetBlock(mapwidth - 1, mapheight - 1)->flags;
    }
    for (int which = 0; which <= 8; which++)
        cells_seen += MapGetBlockID(1, which) + MapGetBlockID(-1, which);
}

/* Everything a loaded map offers, on every layer it has. */
static void use_map(const uint8_t *data, size_t size) {
    BITMAP *parallax = MapMakeParallaxBitmap(picture, 0);
    for (int pass = 0; pass < 2; pass++) {
        for (int l = 0; l < 8; l++) {
            if (MapChangeLayer(l) != l) continue;
            draw_layer(parallax);
            look_up();
        }
        /* A long tick run: delays up to 255 and every turn of the bounces. */
        for (int t = 0; t < 300; t++)
            MapUpdateAnims();
        if (pass == 0 && MapGenerateYLookup() != 0) break;
    }
    MapInitAnims();
    MapRestore();
    MapSetPal8();
    /* The input's own bytes as a map array for layer 1: refused unless its
     * cells resolve in this map. */
    size_t bytes = size_t(mapwidth) * size_t(mapheight) * 2;
    if (bytes > 0 && bytes <= size && MapDecodeMAR(data, 1) == 0 && MapChangeLayer(1) == 1) {
        draw_layer(NULL);
        look_up();
    }
    if (parallax) destroy_bitmap(parallax);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    /* The sized entry point takes any input, however cut: the sanitizer
     * catches a read past its end. */
    const long n = long(size);
    const int rc = FUZZ_VRAM ? MapDecodeSizedVRAM(data, n) : MapDecodeSized(data, n);
    if (rc == 0) {
        if (maperror != MAPERR_NONE) abort();
        use_map(data, size);
    } else if (maperror == MAPERR_NONE || maperrortext[0] == 0 || mapfault.code != maperror ||
               mapfault.offset != maperroroffset) {
        abort(); /* a refusal must say why, in words and in the fault record */
    }
    MapFreeMem();
    if (mappt || abmTiles || mapblockstrpt || mapanimstrpt) abort();
    return 0;
}
