/* fuzz_decode.cpp - libFuzzer target over the core's reader: the input is a
 * map-file image handed with its size to MapReadImage, which must never read
 * past it; every map it accepts is then drawn by the renderer, looked up,
 * animated, edited through its handle and released, so that whatever the
 * validation lets through is also tested by use.
 *
 * Built twice: FUZZ_SCREEN_DEPTH is the renderer's pixel format, 16 bits (a
 * 5-6-5 packing) or 8 (indices through the map's colour map). */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "mapengine_core.h"

#ifndef FUZZ_SCREEN_DEPTH
#define FUZZ_SCREEN_DEPTH 16
#endif

static uint8_t pixels[72 * 56 * 2];  /* what the draws go into */
static uint8_t picture[40 * 24 * 2]; /* source of the parallax backdrops */
static long cells_seen;              /* keeps the cell callback from being optimised out */

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    for (size_t i = 0; i < sizeof picture; i++)
        picture[i] = uint8_t(i * 7);
    return 0;
}

static void cell_seen(void *, int column, int row, int cellx, int celly) {
    cells_seen += column + row + cellx + celly;
}

/* The scroll positions a view is drawn at: the origin, before the map's
 * top-left corner, inside, and past the bottom-right edge. */
static void scrolls(const MapData &m, int out[][2], int *n) {
    const int mw = m.width * m.blockgapx, mh = m.height * m.blockgapy;
    const int s[][2] = {{0, 0},
                        {-m.blockgapx - 3, -m.blockgapy - 5},
                        {-1, 7},
                        {mw / 2 + 1, mh / 3},
                        {mw - 10, mh - 10},
                        {mw + m.blockgapx, mh + 2 * m.blockgapy}};
    *n = int(sizeof s / sizeof s[0]);
    memcpy(out, s, sizeof s);
}

static void draw_layer(const MapData &m, const MapRenderer *r, int l, const MapParallax *p) {
    const int bpp = FUZZ_SCREEN_DEPTH == 8 ? 1 : 2;
    const MapBuffer dest = {pixels, 72, 56, 72L * bpp};
    int s[8][2], n;
    scrolls(m, s, &n);
    for (int i = 0; i < n; i++) {
        const int sx = s[i][0], sy = s[i][1];
        MapRenderBG(r, l, &dest, sx, sy, 3, 2, 66, 50);
        MapRenderBGT(r, l, &dest, sx, sy, 0, 0, 72, 56);
        for (int pass = -1; pass <= 3; pass++)
            MapRenderFG(r, l, &dest, sx, sy, 5, 4, 40, 30, pass);
        for (int row = -1; row <= 4; row++)
            MapRenderRow(r, l, &dest, sx, sy, 0, 0, 72, 56, row, row & 1 ? cell_seen : NULL, NULL);
        MapRenderRow(r, l, &dest, sx, sy, 0, 0, 72, 56, m.height - 1, cell_seen, NULL);
        if (p) MapRenderParallax(r, l, p, &dest, sx, sy, 2, 2, 60, 40);
    }
}

static void look_up(MapData &m, int l) {
    const int mw = m.width * m.blockwidth, mh = m.height * m.blockheight;
    const int pts[][2] = {{0, 0},      {-1, -1},         {mw - 1, mh - 1},
                          {mw, mh},    {mw / 2, mh / 2}, {m.blockwidth / 2, m.blockheight - 1},
                          {mw - 1, 0}, {3, mh - 2},      {-40000, 40000}};
    for (const auto &p : pts) {
        cells_seen += MapDataGetXOffset(&m, p[0], p[1]) + MapDataGetYOffset(&m, p[0], p[1]);
        MapBlockRecord *b = MapDataGetBlockInPixels(&m, l, p[0], p[1]);
        if (b) cells_seen += b->flags;
        b = MapDataGetBlock(&m, l, p[0] / 8, p[1] / 8);
        if (b) cells_seen += b->flags;
        cells_seen += MapDataGetCell(&m, l, p[0], p[1]);
    }
    /* Rewrites a cell with the value it holds, and tries values the map
     * cannot resolve: the store path, and its refusal. */
    const int x = m.blockwidth / 2, y = m.blockheight / 2;
    const int v = MapDataGetCell(&m, l, MapDataGetXOffset(&m, x, y), MapDataGetYOffset(&m, x, y));
    if (v != MAPCELL_NONE) MapDataSetBlockInPixels(&m, l, x, y, v);
    if (MapDataSetCell(&m, l, 0, 0, m.numblockstr) == 0) abort();
    if (MapDataSetCell(&m, l, 0, 0, -32768) == 0 && m.numanims <= 32768) abort();
    for (int which = 0; which <= 8; which++)
        cells_seen += MapDataGetBlockID(&m, 1, which) + MapDataGetBlockID(&m, -1, which);
}

/* Everything a map offers, on every layer it has. */
static void use_map(MapData &m) {
    MapPixelFormat f = {FUZZ_SCREEN_DEPTH, 0xf800, 0x07e0, 0x001f};
    if (FUZZ_SCREEN_DEPTH == 8) f = MapPixelFormat{8, 0, 0, 0};
    MapRenderer *r = MapRendererCreate(&m, &f);
    if (!r) return; /* more tiles than the ceiling lets be made */
    const int bpp = FUZZ_SCREEN_DEPTH == 8 ? 1 : 2;
    const MapBuffer pic = {picture, 40, 24, 40L * bpp};
    MapParallax *p = MapParallaxCreate(r, &pic);
    for (int pass = 0; pass < 2; pass++) {
        for (int l = 0; l < MAPLAYERS; l++) {
            if (!m.layers[l]) continue;
            draw_layer(m, r, l, p);
            look_up(m, l);
        }
        /* A long tick run: delays up to 255 and every turn of the bounces;
         * then far ahead at once. */
        for (int t = 0; t < 300; t++)
            MapDataUpdateAnims(&m);
        MapDataAdvanceAnims(&m, 1000000007LL);
    }
    MapDataInitAnims(&m);
    MapParallaxFree(p);
    MapRendererFree(r);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    /* The sized reader takes any input, however cut: the sanitizer catches
     * a read past its end. */
    MapData m;
    const int rc = MapReadImage(data, long(size), &m);
    if (rc == 0) {
        if (maperror != MAPERR_NONE) abort();
        use_map(m);
    } else if (maperror == MAPERR_NONE || maperrortext[0] == 0 || mapfault.code != maperror ||
               mapfault.offset != maperroroffset) {
        abort(); /* a refusal must say why, in words and in the fault record */
    }
    /* The walk's account of the chunks must lie within the input. */
    const MapReadInfo *info = MapLastRead();
    for (long i = 0; i < info->numchunks; i++)
        if (info->chunks[i].offset < 0 || info->chunks[i].offset > long(size) ||
            info->chunks[i].present < 0 ||
            info->chunks[i].present > long(size) - info->chunks[i].offset)
            abort();
    MapDataFree(&m);
    return 0;
}
