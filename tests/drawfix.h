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

#include <stdint.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "mapengine.h"
#include "mapwriter.h"

namespace drawfix {

const int MASK = 0xF81F;  /* id of makecol(255, 0, 255) */
const int UNTOUCHED = 0xFFFF; /* what dest is filled with before drawing */

inline int gid(int n, int u, int v) { return (n << 10) | ((u & 31) << 5) | (v & 31); }

/* The 16-bit colour of an id. */
inline int color_of(int id) { return makecol16((id >> 11) << 3, ((id >> 5) & 63) << 2, (id & 31) << 3); }

/* A mask predicate: true where graphic n is transparent at (u, v). */
typedef std::function<bool(int n, int u, int v)> MaskFn;
inline bool no_mask(int, int, int) { return false; }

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

/* Loads m into the engine in the state a 16-bit MapDecode leaves: tile
 * bitmaps, block records referring to them, layers, animations initialised.
 * (Set up by hand until the decoder lands.) True on success. */
inline bool load(const mapwriter::Map &m) {
    MapFreeMem();
    mapwidth = m.width;
    mapheight = m.height;
    mapblockwidth = m.blockwidth;
    mapblockheight = m.blockheight;
    mapdepth = 16;
    mapblockgapx = m.gapx ? m.gapx : m.blockwidth;
    mapblockgapy = m.gapy ? m.gapy : m.blockheight;
    mapblockstaggerx = m.staggerx;
    mapblockstaggery = m.staggery;
    mapclickmask = m.clickmask;
    int per = m.blockwidth * m.blockheight * 2;
    size_t ngfx = per ? m.bgfx.size() / size_t(per) : 0;
    mapnumblockgfx = short(ngfx);
    abmTiles = (BITMAP **)calloc(ngfx + 1, sizeof(BITMAP *));
    for (size_t n = 0; n < ngfx; n++) {
        BITMAP *t = create_bitmap(m.blockwidth, m.blockheight);
        set_clip_state(t, 0);
        const uint8_t *q = m.bgfx.data() + n * per;
        for (int v = 0; v < m.blockheight; v++)
            for (int u = 0; u < m.blockwidth; u++, q += 2)
                putpixel(t, u, v, color_of((q[0] << 8) | q[1]));
        abmTiles[n] = t;
    }
    mapnumblockstr = short(m.blocks.size());
    mapblockstrpt = (MapBlockRecord *)calloc(m.blocks.size() + 1, sizeof(MapBlockRecord));
    for (size_t i = 0; i < m.blocks.size(); i++) {
        const mapwriter::Block &b = m.blocks[i];
        MapBlockRecord &r = mapblockstrpt[i];
        r.background = (intptr_t)abmTiles[b.bg];
        r.foreground = b.fg ? (intptr_t)abmTiles[b.fg] : 0;
        r.foreground2 = b.fg2 ? (intptr_t)abmTiles[b.fg2] : 0;
        r.foreground3 = b.fg3 ? (intptr_t)abmTiles[b.fg3] : 0;
        r.userlong1 = b.userlong1;
        r.userlong2 = b.userlong2;
        r.usershort1 = b.usershort1;
        r.usershort2 = b.usershort2;
        r.userbyte1 = b.userbyte1;
        r.userbyte2 = b.userbyte2;
        r.userbyte3 = b.userbyte3;
        r.flags = b.flags;
    }
    if (m.has_anims) {
        mapanimstrpt = (MapAnimRecord *)calloc(m.anims.size() + 1, sizeof(MapAnimRecord));
        mapanimstrpt[0].animtype = -1;
        for (size_t i = 0; i < m.anims.size(); i++) {
            MapAnimRecord &a = mapanimstrpt[i + 1];
            a.animtype = m.anims[i].type;
            a.animdelay = m.anims[i].delay;
            a.animcount = m.anims[i].delay;
            a.animcurrent = m.anims[i].start;
            a.animstart = m.anims[i].start;
            a.animend = m.anims[i].end;
        }
        mapanimstrendpt = mapanimstrpt + m.anims.size() + 1;
        mapanimseqpt = (int32_t *)calloc(m.animseq.size() + 1, sizeof(int32_t));
        for (size_t i = 0; i < m.animseq.size(); i++) mapanimseqpt[i] = m.animseq[i];
    }
    for (int l = 0; l < 8; l++) {
        if (m.layers[l].empty()) continue;
        mapmappt[l] = (short *)malloc(m.layers[l].size() * sizeof(short));
        for (size_t i = 0; i < m.layers[l].size(); i++) mapmappt[l][i] = m.layers[l][i];
    }
    mappt = mapmappt[0];
    mapgfxinbitmaps = MAPGFX_SYSTEM;
    return true;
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
inline Clip clip_of(BITMAP *b) { return Clip{b->cl, b->ct, b->cr, b->cb, get_clip_state(b)}; }

/* Counts dest pixels that differ from the UNTOUCHED id. */
inline long touched(BITMAP *b) {
    long n = 0;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++) n += id_at(b, x, y) != UNTOUCHED;
    return n;
}

} // namespace drawfix

#endif
