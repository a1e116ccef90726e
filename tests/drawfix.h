/* drawfix.h - fixtures of the drawing tests: maps built with the map writer
 * whose 16-bit graphics name themselves in every pixel, loaded into the
 * engine, and helpers that read back which graphic pixel a dest pixel shows.
 *
 * Pixel identity: a 16-bit id = (graphic << 10) | (u << 5) | v, u and v the
 * pixel's column and row in the graphic (mod 32). As a 16-bit file pixel it
 * is r5 g6 b5, so it survives the conversion to a 16-bit screen whatever the
 * packing. Graphics 0 to 61 are free of the mask colour's id (0xF81F). */
#ifndef TESTS_DRAWFIX_H
#define TESTS_DRAWFIX_H

#include <allegro.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "mapengine.h"
#include "mapwriter.h"

namespace drawfix {

const int MASK = 0xF81F;      /* id of makecol(255, 0, 255) */
const int UNTOUCHED = 0xFFFF; /* what dest is filled with before drawing */

inline int gid(int n, int u, int v) {
    return (n << 10) | ((u & 31) << 5) | (v & 31);
}

/* The 16-bit colour of an id. */
inline int color_of(int id) {
    return makecol16((id >> 11) << 3, ((id >> 5) & 63) << 2, (id & 31) << 3);
}

/* A mask predicate: true where graphic n is transparent at (u, v). */
typedef std::function<bool(int n, int u, int v)> MaskFn;
inline bool no_mask(int, int, int) {
    return false;
}

/* Fills m.bgfx with ngfx graphics of m's block size, each pixel its id or
 * the mask colour where masked says so. */
inline void fill_gfx(mapwriter::Map &m, int ngfx, const MaskFn &masked = no_mask) {
    m.depth = 16;
    m.bgfx.clear();
    for (int n = 0; n < ngfx; n++)
        for (int v = 0; v < m.blockheight; v++)
            for (int u = 0; u < m.blockwidth; u++) {
                int id = masked(n, u, v) ? MASK : gid(n, u, v);
                mapwriter::put_pixel(m.bgfx, 16, (id >> 11) << 3, ((id >> 5) & 63) << 2,
                                     (id & 31) << 3);
            }
}

/* A plain map of w x h cells of bw x bh blocks, every layer-0 cell 0. */
inline mapwriter::Map plain_map(int w, int h, int bw, int bh) {
    mapwriter::Map m;
    m.width = short(w);
    m.height = short(h);
    m.blockwidth = short(bw);
    m.blockheight = short(bh);
    m.layers[0].assign(size_t(w) * h, 0);
    return m;
}

/* Loads m into the engine through MapDecode (16-bit screen: the graphics
 * keep their ids). True on success. */
inline bool load(const mapwriter::Map &m) {
    mapwriter::Bytes file = mapwriter::write(m);
    return MapDecode(file.data()) == 0;
}

/* The id a dest pixel shows (16-bit dest). */
inline int id_at(BITMAP *b, int x, int y) {
    int p = getpixel(b, x, y);
    return ((getr16(p) >> 3) << 11) | ((getg16(p) >> 2) << 5) | (getb16(p) >> 3);
}

/* A 16-bit memory bitmap filled with the UNTOUCHED id. */
inline BITMAP *fresh(int w = 640, int h = 480) {
    BITMAP *b = create_bitmap_ex(16, w, h);
    clear_to_color(b, color_of(UNTOUCHED));
    return b;
}

/* Fills b with the UNTOUCHED id whatever its clip, and keeps the clip. */
inline void wipe(BITMAP *b) {
    int cl = b->cl, ct = b->ct, cr = b->cr, cb = b->cb, on = get_clip_state(b);
    set_clip_rect(b, 0, 0, b->w - 1, b->h - 1);
    clear_to_color(b, color_of(UNTOUCHED));
    set_clip_rect(b, cl, ct, cr - 1, cb - 1);
    set_clip_state(b, on);
}

/* Clip edges as a tuple for comparisons. */
struct Clip {
    int cl, ct, cr, cb, on;
    bool operator==(const Clip &o) const {
        return cl == o.cl && ct == o.ct && cr == o.cr && cb == o.cb && on == o.on;
    }
};
inline Clip clip_of(BITMAP *b) {
    return Clip{b->cl, b->ct, b->cr, b->cb, get_clip_state(b) != 0};
}

/* Counts dest pixels that differ from the UNTOUCHED id. */
inline long touched(BITMAP *b) {
    long n = 0;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            n += id_at(b, x, y) != UNTOUCHED;
    return n;
}

/* ------------------------------------------------ the drawing table maps */

inline const int NB = 40; /* block records of the table fixtures */

/* Graphics with varied transparent pixels; graphic 0 is half transparent so
 * that opaque drawing of it is visible. */
inline bool varied_mask(int n, int u, int v) {
    if (n == 0) return (u + v) % 2 == 0;
    if (n % 2 == 0) return (u / 4 + v / 4 + n) % 2 == 0;
    return u % 5 == 0 && v % 3 == 0;
}

/* Block b: background (b * 3) mod 62 (block 0 has graphic 0), foregrounds on
 * some blocks only, the see-through bit on odd blocks. Cells (c, r) hold
 * block (7c + 13r) mod NB; two cells hold animation references. */
inline mapwriter::Map table_map(int w, int h, int bw, int bh, int gx, int gy, int sx, int sy) {
    mapwriter::Map m = plain_map(w, h, bw, bh);
    m.gapx = short(gx);
    m.gapy = short(gy);
    m.staggerx = short(sx);
    m.staggery = short(sy);
    fill_gfx(m, 62, varied_mask);
    for (int b = 0; b < NB; b++) {
        mapwriter::Block k;
        k.bg = (b * 3) % 62;
        k.fg = b % 3 == 0 ? 0 : 1 + (b * 5) % 61;
        k.fg2 = b % 2 ? 1 + (b * 7) % 61 : 0;
        k.fg3 = b % 5 ? 1 + (b * 11) % 61 : 0;
        k.flags = b % 2 ? MAPFLAG_SEETHROUGH : 0;
        m.blocks.push_back(k);
    }
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++)
            m.layers[0][size_t(r) * w + c] = int16_t((7 * c + 13 * r) % NB);
    m.has_anims = true;
    m.animseq = {5, 9, 3};
    m.anims.resize(2);
    m.anims[0].start = m.anims[0].current = 0; /* record -2: block 5 */
    m.anims[0].end = 2;
    m.anims[1].start = m.anims[1].current = 2; /* record -1: block 3 */
    m.anims[1].end = 3;
    m.layers[0][size_t(3) * w + 2] = -1;
    m.layers[0][size_t(4) * w + 5] = -2;
    return m;
}

struct Viewport {
    const char *what;
    int scrollx, scrolly, x, y, w, h;
};

inline const Viewport views[] = {
    {"offsets not multiples of the gap", 40, 70, 0, 0, 639, 479},
    {"negative scroll keeps a strip", -5, -3, 0, 0, 640, 480},
    {"view beyond the top-left of the map", -100, -70, 10, 20, 300, 200},
    {"view beyond the bottom-right of the map", 500, 400, 0, 0, 640, 480},
    {"small rectangle inside dest", 33, 17, 101, 57, 45, 23},
    {"one pixel at the origin", 7, 9, 0, 0, 1, 1},
    {"rectangle larger than dest", 13, 11, -20, -30, 700, 560},
    {"view wholly right of the map", 5000, 0, 0, 0, 640, 480},
    {"view wholly above the map", 0, -3000, 0, 0, 640, 480},
    {"rectangle wholly outside dest", 0, 0, 700, 0, 50, 50},
};

struct Geometry {
    const char *what;
    int bw, bh, gx, gy, sx, sy;
};

inline const Geometry geometries[] = {
    {"plain 32x32", 32, 32, 32, 32, 0, 0},
    {"plain 16x16", 16, 16, 16, 16, 0, 0},
    {"plain 12x10, rows shorter than 16 pixels", 12, 10, 12, 10, 0, 0},
    {"plain 40x24, rows of 16-pixel vectors and a remainder", 40, 24, 40, 24, 0, 0},
    {"plain 64x32, rows of 128 bytes", 64, 32, 64, 32, 0, 0},
    {"plain, gaps smaller than the block", 32, 32, 24, 20, 0, 0},
    {"staggered 64x48 on 64x32 gaps", 64, 48, 64, 32, 32, 16},
    {"staggered 64x32 on 64x32 gaps, passes meeting edge to edge", 64, 32, 64, 32, 32, 16},
    {"staggered 40x20 on 44x24 gaps, stagger 18x9", 40, 20, 44, 24, 18, 9},
};

/* Geometries of more than the table's: staggered maps whose tiles overlap
 * opaquely or meet edge to edge, and layouts the drawing handles apart. */
inline const Geometry more_geometries[] = {
    {"staggered, opaque 64x48 tiles overlapping on 64x32 gaps", 64, 48, 64, 32, 32, 16},
    {"staggered, opaque 40x40 tiles on 24x16 gaps", 40, 40, 24, 16, 12, 8},
    {"staggered, diamonds 64x32 on 64x32 gaps", 64, 32, 64, 32, 32, 16},
    {"staggered, diamonds 48x24 on 48x24 gaps", 48, 24, 48, 24, 24, 12},
    {"staggered, diamonds 64x32 with holes", 64, 32, 64, 32, 32, 16},
    {"staggered 32x16, stagger 16x0: both passes on one line", 32, 16, 32, 16, 16, 0},
    {"staggered 20x10 on 20x12 gaps, stagger 10x12", 20, 10, 20, 12, 10, 12},
    {"staggered 40x20 on 44x24 gaps, stagger -18x9", 40, 20, 44, 24, -18, 9},
    {"staggered 6x4, stagger 3x2: rows shorter than a vector", 6, 4, 6, 4, 3, 2},
};

/* The table map of geometry g, its graphics as g's name asks: opaque tiles,
 * or diamonds on the mask colour (an isometric ground, each pixel covered
 * once), with holes in the second vector of each half of a tile row. */
inline mapwriter::Map geometry_map(const Geometry &g) {
    mapwriter::Map m = table_map(24, 20, g.bw, g.bh, g.gx, g.gy, g.sx, g.sy);
    if (strstr(g.what, "opaque")) fill_gfx(m, 62, [](int n, int, int) { return n == 0; });
    if (strstr(g.what, "diamonds")) {
        const int bw = g.bw, bh = g.bh;
        const bool holes = strstr(g.what, "holes") != NULL;
        fill_gfx(m, 62, [bw, bh, holes](int n, int u, int v) {
            const int du = 2 * u + 1 - bw, dv = 2 * v + 1 - bh;
            return n == 0 || abs(du) * bh + abs(dv) * bw > bw * bh ||
                   (holes && u % 32 == 24 && v % 4 == 1);
        });
    }
    return m;
}

} // namespace drawfix

#endif
