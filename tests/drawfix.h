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

} // namespace drawfix

#endif
