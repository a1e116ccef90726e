/* webmaps.h - the maps of the web viewer's tests, written by our map writer:
 * a plain map with animations, every foreground pass and two layers, and a
 * staggered map with a click mask, pillars of stacked blocks and two layers.
 * test_webview draws them natively; web_e2e_maps writes them for the
 * browser test. */
#ifndef TESTS_WEBMAPS_H
#define TESTS_WEBMAPS_H

#include <stdlib.h>

#include "mapwriter.h"

namespace webmaps {

/* 60 x 40 cells of 16 x 16 blocks at 24 bits (960 x 640 pixels). Graphics:
 * 0 an opaque gradient; 1 a window with mask-colour panes (a background the
 * opaque pass copies as it is); 2 to 6 the frames of the animations, opaque
 * squares in five colours with 1 to 5 bars; 7 a disc, 8 a cross, 9 a ring,
 * on the mask colour. Block records: 0 ground, 1 the window, 2 to 6 the
 * frames, 7 ground with all three foregrounds, 8 with the second alone, 9
 * with the third alone. Five animations of the frames: cycling, bouncing,
 * cycling backward, once and hold, and reverse bouncing, with delays 0 to 3.
 * Layer 1 differs from layer 0 everywhere its stripes run. */
inline mapwriter::Map animated() {
    mapwriter::Map m;
    m.width = 60;
    m.height = 40;
    m.blockwidth = m.blockheight = 16;
    m.depth = 24;
    const int frame[5][3] = {
        {230, 60, 60}, {60, 200, 60}, {70, 90, 230}, {230, 210, 40}, {200, 80, 220}};
    for (int g = 0; g < 10; g++)
        for (int v = 0; v < 16; v++)
            for (int u = 0; u < 16; u++) {
                int r = 255, gr = 0, b = 255; /* the mask colour */
                const int du = u - 8, dv = v - 8, d2 = du * du + dv * dv;
                if (g == 0) {
                    r = 40 + u * 4, gr = 60 + v * 4, b = 90;
                } else if (g == 1) {
                    if (u % 8 < 2 || v % 8 < 2) r = 150, gr = 120, b = 90;
                } else if (g <= 6) {
                    const int *c = frame[g - 2];
                    r = c[0], gr = c[1], b = c[2];
                    if (v >= 3 && v < 13 && u >= 2 && u < 2 + 3 * (g - 1) && u % 3 == 2)
                        r = gr = b = 250;
                } else if (g == 7 && d2 <= 20) {
                    r = 250, gr = 250, b = 250;
                } else if (g == 8 && (u == v || u == 15 - v)) {
                    r = 20, gr = 20, b = 20;
                } else if (g == 9 && d2 >= 36 && d2 <= 56) {
                    r = 250, gr = 140, b = 0;
                }
                mapwriter::put_pixel(m.bgfx, 24, r, gr, b);
            }
    m.blocks.resize(10);
    for (int i = 0; i < 10; i++)
        m.blocks[size_t(i)].bg = i < 7 ? i : 0;
    m.blocks[1].userlong1 = 7;
    m.blocks[7].fg = 7, m.blocks[7].fg2 = 8, m.blocks[7].fg3 = 9, m.blocks[7].flags = 0x01;
    m.blocks[8].fg2 = 8;
    m.blocks[9].fg3 = 9;
    m.has_anims = true;
    m.animseq = {2, 3, 4, 5, 6};
    const int types[5] = {1, 5, 2, 4, 6}; /* ANIMTYPE_CYCLE, _BOUNCE, _CYCLE_BACK, ... */
    const int ends[5] = {5, 5, 4, 5, 4};
    for (int a = 0; a < 5; a++) {
        mapwriter::Anim an;
        an.type = int8_t(types[a]);
        an.delay = uint8_t(a % 4);
        an.start = a == 4 ? 1 : 0;
        an.current = an.start;
        an.end = ends[a];
        m.anims.push_back(an);
    }
    for (int l = 0; l < 2; l++)
        for (int r = 0; r < m.height; r++)
            for (int c = 0; c < m.width; c++) {
                int v = 0;
                if (l == 1 && c % 4 == 0)
                    v = r % 3 == 0 ? -2 : 7;
                else if ((c * 3 + r) % 11 == 0)
                    v = -1 - (c + r) % 5; /* each animation */
                else if ((c + 2 * r) % 13 == 0)
                    v = 7;
                else if ((c + 5 * r) % 17 == 0)
                    v = 8;
                else if ((7 * c + r) % 19 == 0)
                    v = 9;
                else if ((c + r) % 7 == 0)
                    v = 1;
                m.layers[l].push_back(int16_t(v));
            }
    return m;
}

/* 12 columns by 40 layer rows of 64 x 32 blocks at 16 bits, odd rows shifted
 * by 32, 16 (about 700 x 600 pixels). Graphics: 0 empty (all mask), 1 the
 * click mask (the block's diamond), 2 to 4 diamonds of three colours, 5 a
 * box drawn as a stacked foreground. Block records: 0 grass, 1 earth
 * (solid), 2 the marked block (solid, collision bit 2, userlong1 4242,
 * userbyte3 7) in cell (3, 6) of both layers, 3 a pillar in cell (5, 10)
 * on which records 4 to 6 stack, 7 empty. Layer 0: grass, with earth in every
 * other cell of the even rows; layer 1: earth in the odd rows, empty in the
 * even ones. At scroll 0, cell (c, 2p) is drawn from (-32 + 64c, -16 + 32p),
 * odd rows 32, 16 further on. */
inline mapwriter::Map staggered() {
    const int BW = 64, BH = 32, COLS = 12, ROWS = 40;
    mapwriter::Map m;
    m.width = COLS;
    m.height = ROWS;
    m.blockwidth = BW;
    m.blockheight = BH;
    m.depth = 16;
    m.staggerx = BW / 2;
    m.staggery = BH / 2;
    m.clickmask = 1;
    const int colours[6][3] = {{0, 0, 0},      {255, 255, 255}, {60, 140, 60},
                               {140, 110, 70}, {70, 90, 170},   {220, 200, 40}};
    for (int n = 0; n < 6; n++)
        for (int v = 0; v < BH; v++)
            for (int u = 0; u < BW; u++) {
                bool inside = abs(u - BW / 2) * BH + abs(v - BH / 2) * BW <= BW * BH / 2;
                if (n == 0) inside = false;
                if (n == 5) inside = u >= 20 && u < 44 && v >= 4 && v < 28;
                const int *c = colours[n];
                if (inside)
                    mapwriter::put_pixel(m.bgfx, 16, c[0], c[1], c[2]);
                else
                    mapwriter::put_pixel(m.bgfx, 16, 255, 0, 255);
            }
    mapwriter::Block grass, earth, marked, pillar, mid, top, empty;
    grass.bg = 2;
    earth.bg = 3;
    earth.flags = 0x01;
    marked.bg = 4;
    marked.flags = 0x01 | 0x04;
    marked.userlong1 = 4242;
    marked.userbyte3 = 7;
    pillar.bg = 2;
    pillar.fg = 5;
    pillar.flags = 0x20; /* the next record stacks on it */
    mid.bg = 5;
    mid.fg = 5;
    mid.flags = 0x20;
    top.bg = 5;
    top.fg = 5;
    m.blocks = {grass, earth, marked, pillar, mid, mid, top, empty};
    m.layers[0].assign(COLS * ROWS, 0);
    for (int r = 0; r < ROWS; r += 2)
        for (int c = 1; c < COLS; c += 2)
            m.layers[0][size_t(r * COLS + c)] = 1;
    m.layers[1].assign(COLS * ROWS, 1);
    for (int r = 0; r < ROWS; r += 2)
        for (int c = 0; c < COLS; c++)
            m.layers[1][size_t(r * COLS + c)] = 7;
    m.layers[0][6 * COLS + 3] = 2;
    m.layers[0][10 * COLS + 5] = 3;
    m.layers[1][6 * COLS + 3] = 2;
    return m;
}

} // namespace webmaps

#endif
