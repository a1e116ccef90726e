/* mkiso.cpp - draws the tileset of the isometric example level (iso.level):
 * blocks of 64x32 pixels, eight to a row, as a PNG. Diamonds for the
 * ground, a tree and a tower top as foregrounds; the mask colour around
 * them.
 *
 *   mkiso OUT.png
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include <string>

#include "outfile.h"
#include "picture.h"

static const int BW = 64, BH = 32, COLS = 8, COUNT = 8;

struct Rgb {
    int r, g, b;
};

static void put(Picture &p, int t, int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= BW || y >= BH) return;
    const int px = (t % COLS) * BW + x, py = (t / COLS) * BH + y;
    unsigned char *q = &p.rgba[(size_t(py) * size_t(p.width) + size_t(px)) * 4];
    q[0] = (unsigned char)c.r, q[1] = (unsigned char)c.g, q[2] = (unsigned char)c.b, q[3] = 255;
}

/* How far (x, y) lies inside the block's diamond: 0 at the centre, 1 on its
 * edge, more outside. Measured from pixel centres, so the diamond is
 * symmetric. */
static double diamond(int x, int y) {
    return fabs(x + 0.5 - BW / 2.0) / (BW / 2.0) + fabs(y + 0.5 - BH / 2.0) / (BH / 2.0);
}

/* A ground diamond: fill, a lighter top-left rim and a darker bottom-right. */
static void ground(Picture &p, int t, Rgb fill) {
    for (int y = 0; y < BH; y++)
        for (int x = 0; x < BW; x++) {
            const double d = diamond(x, y);
            if (d > 1.0) continue;
            Rgb c = fill;
            if (d > 0.9) {
                const int k = (y < BH / 2) ? 40 : -40;
                c = Rgb{std::min(255, std::max(0, fill.r + k)),
                        std::min(255, std::max(0, fill.g + k)),
                        std::min(255, std::max(0, fill.b + k))};
            }
            put(p, t, x, y, c);
        }
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: mkiso OUT.png\n");
        return 2;
    }
    Picture p;
    p.width = COLS * BW;
    p.height = ((COUNT + COLS - 1) / COLS) * BH;
    p.rgba.assign(size_t(p.width) * size_t(p.height) * 4, 0);
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        p.rgba[i] = 255; /* the mask colour, opaque: the sheet reads the same anywhere */
        p.rgba[i + 2] = 255;
        p.rgba[i + 3] = 255;
    }
    /* 0 empty; 1 grass; 2 water; 3 sand; 4 stone */
    ground(p, 1, Rgb{70, 150, 60});
    ground(p, 2, Rgb{50, 100, 200});
    ground(p, 3, Rgb{210, 190, 120});
    ground(p, 4, Rgb{130, 130, 140});
    /* 5 a tree: a trunk and a round crown, standing on the cell's centre */
    for (int y = 0; y < BH; y++)
        for (int x = 0; x < BW; x++) {
            const double dx = x + 0.5 - BW / 2.0, dy = y + 0.5 - 10.0;
            if (dx * dx + dy * dy * 1.6 < 110) put(p, 5, x, y, Rgb{30, 110, 40});
            if (fabs(dx) < 2.5 && y >= 18 && y < 26) put(p, 5, x, y, Rgb{110, 70, 30});
        }
    /* A cube one block height tall on a cell: 6 its two front faces, in the
     * cell's own block; 7 its top, drawn one block height higher (fg2),
     * with the faces' upper corners below the top's diamond. */
    const Rgb lit{160, 150, 140}, shade{100, 95, 90}, top{180, 60, 50};
    for (int y = 0; y < BH; y++)
        for (int x = 0; x < BW; x++) {
            const double cx = x + 0.5, cy = y + 0.5;
            if (cx < BW / 2 ? cy < BH / 2 + cx / 2 : cy < BH * 1.5 - cx / 2)
                put(p, 6, x, y, cx < BW / 2 ? lit : shade);
            if (diamond(x, y) <= 1.0)
                put(p, 7, x, y, top);
            else if (cy > BH / 2)
                put(p, 7, x, y, cx < BW / 2 ? lit : shade);
        }
    std::vector<unsigned char> png;
    std::string why;
    OutFile out;
    if (!picture_write_png(p, png) || !out.open(argv[1], why) || !out.write(png) ||
        !out.commit(why)) {
        fprintf(stderr, "mkiso: cannot write %s: %s\n", argv[1], why.c_str());
        return 2;
    }
    return 0;
}
