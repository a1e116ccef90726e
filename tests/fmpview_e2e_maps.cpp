/* e2e_maps.cpp - writes the maps of fmpview's end-to-end test with our map
 * writer: a staggered (isometric) map with a click mask, two layers and a
 * pillar of stacked blocks, whose cells the test hovers and reads back; and
 * a plain map of see-through blocks for a parallax backdrop.
 *
 * Usage: fmpview_e2e_maps OUTDIR   (writes OUTDIR/stagger.fmp and
 *        OUTDIR/seethrough.fmp) */
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "mapwriter.h"

/* Block size and gaps 64 x 32, odd rows shifted by 32, 16; 12 columns of 40
 * layer rows (about 700 x 600 pixels, larger than the test's window). */
static const int BW = 64, BH = 32, COLS = 12, ROWS = 40;

/* Graphics: 0 empty (all mask), 1 the click mask (a diamond), 2 to 4 diamonds
 * of three colours, 5 a small box drawn as a stacked foreground. */
static void graphics(mapwriter::Map &m) {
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
}

/* 40 x 20 cells of 32 x 32: rings (see-through, hollow) in the upper rows,
 * solid ground in the bottom four, a ring with a foreground dot every fifth
 * cell. */
static mapwriter::Map seethrough() {
    mapwriter::Map m;
    m.width = 40;
    m.height = 20;
    m.blockwidth = m.blockheight = 32;
    m.depth = 16;
    /* Graphics: 0 empty (the engine draws no see-through graphic 0), 1
     * ground, 2 a red dot, 3 a hollow ring. */
    for (int n = 0; n < 4; n++)
        for (int v = 0; v < 32; v++)
            for (int u = 0; u < 32; u++) {
                const bool edge = u < 4 || v < 4 || u >= 28 || v >= 28;
                const bool dot = u >= 12 && u < 20 && v >= 12 && v < 20;
                if (n == 1)
                    mapwriter::put_pixel(m.bgfx, 16, 120 + u, 80 + v, 40);
                else if (n == 2 && dot)
                    mapwriter::put_pixel(m.bgfx, 16, 250, 40, 40);
                else if (n == 3 && edge)
                    mapwriter::put_pixel(m.bgfx, 16, 230, 230, 240);
                else
                    mapwriter::put_pixel(m.bgfx, 16, 255, 0, 255);
            }
    mapwriter::Block ring, ground, dotted;
    ring.bg = 3;
    ring.flags = 0x10; /* seethrough */
    ground.bg = 1;
    ground.flags = 0x01;
    dotted = ring;
    dotted.fg = 2;
    m.blocks = {ring, ground, dotted};
    for (int r = 0; r < 20; r++)
        for (int c = 0; c < 40; c++)
            m.layers[0].push_back(r >= 16 ? 1 : (c + r) % 5 == 0 ? 2 : 0);
    return m;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: fmpview_e2e_maps OUTDIR\n");
        return 2;
    }
    if (!mapwriter::write_file(seethrough(), std::string(argv[1]) + "/seethrough.fmp")) {
        fprintf(stderr, "fmpview_e2e_maps: cannot write %s/seethrough.fmp\n", argv[1]);
        return 1;
    }
    mapwriter::Map m;
    m.width = COLS;
    m.height = ROWS;
    m.blockwidth = BW;
    m.blockheight = BH;
    m.depth = 16;
    m.staggerx = BW / 2;
    m.staggery = BH / 2;
    m.clickmask = 1;
    graphics(m);
    mapwriter::Block grass, earth, marked, pillar, top, empty; /* empty: graphic 0 */
    grass.bg = 2;
    earth.bg = 3;
    earth.flags = 0x01; /* solid */
    /* The cell the test hovers: known flags and user values. */
    marked.bg = 4;
    marked.flags = 0x01 | 0x04;
    marked.userlong1 = 4242;
    marked.userbyte3 = 7;
    /* A pillar: the box as foreground, then a second record stacked on it. */
    pillar.bg = 2;
    pillar.fg = 5;
    pillar.flags = 0x20;
    top.bg = 5;
    top.fg = 5;
    m.blocks = {grass, earth, marked, pillar, top, empty};
    /* Layer 0: grass, with earth in every other cell of the even rows, so
     * that the diamonds show; layer 1: earth in the odd rows, nothing in the
     * even ones, so that all layers together show both. */
    m.layers[0].assign(COLS * ROWS, 0);
    for (int r = 0; r < ROWS; r += 2)
        for (int c = 1; c < COLS; c += 2)
            m.layers[0][r * COLS + c] = 1;
    m.layers[1].assign(COLS * ROWS, 1);
    for (int r = 0; r < ROWS; r += 2)
        for (int c = 0; c < COLS; c++)
            m.layers[1][r * COLS + c] = 5;
    m.layers[0][6 * COLS + 3] = 2;  /* cell (3, 6): the marked block */
    m.layers[0][10 * COLS + 5] = 3; /* cell (5, 10): the pillar */
    m.layers[1][6 * COLS + 3] = 2;
    const std::string out = std::string(argv[1]) + "/stagger.fmp";
    if (!mapwriter::write_file(m, out)) {
        fprintf(stderr, "fmpview_e2e_maps: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
