/* draw.cpp - drawing the current layer into a bitmap: backgrounds (MapDrawBG,
 * MapDrawBGT) and one of the three foregrounds (MapDrawFG), on plain and
 * staggered maps, clipped to a rectangle of the destination. */
#include "internal.h"

#include <limits.h>

/* What one walk over the layer draws. */
enum me__what {
    ME_BG,  /* backgrounds: opaque on plain maps, masked on staggered ones */
    ME_BGT, /* backgrounds, masked where the block has the see-through bit */
    ME_FG0, /* foreground */
    ME_FG1, /* foreground2 */
    ME_FG2, /* foreground3 */
};

/* The graphic that block record b shows for what, and whether it is drawn
 * masked; null when nothing is drawn. Masked background drawing draws
 * nothing for graphic block 0, the empty block. */
static inline BITMAP *me__graphic(const MapBlockRecord *b, me__what what, bool staggered,
                                  bool *masked) {
    BITMAP *g;
    *masked = true;
    switch (what) {
    case ME_BG:
    case ME_BGT:
        g = (BITMAP *)b->background;
        if (what == ME_BG ? !staggered : !(b->flags & MAPFLAG_SEETHROUGH))
            *masked = false;
        else if (g == abmTiles[0])
            return NULL;
        return g; /* null only on a map without graphic blocks */
    case ME_FG0:
        return (BITMAP *)b->foreground;
    case ME_FG1:
        return (BITMAP *)b->foreground2;
    default:
        return (BITMAP *)b->foreground3;
    }
}

/* What one drawing call has learnt about the cell values it met: the
 * graphic a value draws (null: nothing) and whether masked, and then the
 * piece of a whole, unclipped cell (made == 1), or that the graphic draws
 * nothing (0) or only through the library (-1). Block records, animation
 * frames, graphics and dest do not change during a call, so this holds for
 * the whole call; it lives on the call's stack and starts empty each time.
 * Direct-mapped by value. */
struct me__known {
    int v; /* the cell value, or INT_MIN for an empty slot */
    BITMAP *g;
    bool masked;
    signed char made;
    int width; /* pixels across the piece */
    me__piece piece;
};
struct me__seen {
    enum { N = 64 };
    me__known cell[N];
};

/* One pass along layer row r: cells c0, c0 + 1, ... at xstart, xstart + gx,
 * ... on the line ypos. Only cells inside the layer and touching the visible
 * area vis are drawn; the column range is decided once, here. The cells'
 * graphics are gathered first and then drawn scanline by scanline where the
 * tiles allow it, one library call per graphic otherwise; either way every
 * pixel sees the same writes in the same order. */
static void me__draw_pass(BITMAP *dest, const me__rect &vis, me__what what, bool staggered,
                          long long r, long long c0, long long xstart, long long ypos,
                          me__seen &seen) {
    const long long gx = mapblockgapx;
    const int bw = mapblockwidth, bh = mapblockheight;
    if (r < 0 || r >= mapheight) return;                     /* row outside the layer */
    if (ypos >= vis.y2 || ypos + bh <= vis.y1) return;       /* row not visible */
    long long k0 = me__first_above(xstart + bw, gx, vis.x1); /* left edge */
    long long k1 = me__steps_below(xstart, gx, vis.x2);      /* right edge */
    if (k0 < -c0) k0 = -c0;                                  /* columns below 0 */
    if (k1 > mapwidth - c0) k1 = mapwidth - c0;              /* columns from mapwidth on */
    if (k0 >= k1) return;
    const short *cell = mappt + r * mapwidth + (c0 + k0);
    long long xpos = xstart + k0 * gx;
    const int y = int(ypos);
    const int bpp = me__bpp(bitmap_color_depth(dest));
    /* Cells wholly inside dest's clip across start at or after cl and end
     * at or before cr. */
    const int cl = dest->cl, cr = dest->cr;

    enum { BATCH = 64 };
    me__piece pieces[BATCH];
    int n = 0;
    bool by_rows = true;
    for (long long k = k0; k < k1; k++, xpos += gx) {
        const short v = *cell++;
        me__known &e = seen.cell[unsigned(v) & (me__seen::N - 1)];
        if (e.v != v) {
            /* First meeting (in this slot): the graphic and its whole-cell piece. */
            e.v = v;
            e.g = me__graphic(me__resolve(v), what, staggered, &e.masked);
            e.made = e.g ? (signed char)me__piece_whole(e.g, dest, bw, bh, e.masked, &e.piece) : 0;
            e.width = e.made > 0 ? e.piece.bytes / bpp : 0;
        }
        BITMAP *g = e.g;
        const bool masked = e.masked;
        if (!g) continue;
        if (by_rows) {
            int made = e.made;
            if (made > 0) {
                if (xpos >= cl && xpos + e.width <= cr) {
                    pieces[n] = e.piece;
                    pieces[n].dstoff = int(xpos) * bpp;
                } else {
                    made = me__piece_of(g, dest, 0, int(xpos), bw, bh, masked, &pieces[n]);
                }
            }
            if (made == 0) continue;
            if (made > 0) {
                if (++n == BATCH) {
                    me__draw_pieces(dest, y, bh, pieces, n);
                    n = 0;
                }
                continue;
            }
            me__draw_pieces(dest, y, bh, pieces, n); /* what came before, first */
            n = 0;
            by_rows = false;
        }
        if (masked)
            masked_blit(g, dest, 0, 0, int(xpos), y, bw, bh);
        else
            blit(g, dest, 0, 0, int(xpos), y, bw, bh);
    }
    me__draw_pieces(dest, y, bh, pieces, n);
}

/* The walk shared by the three calls: clip, step down the rectangle one gap
 * at a time (two layer rows per step on a staggered map), set the clip back. */
static void me__draw_layer(BITMAP *dest, int scrollx, int scrolly, int x, int y, int w, int h,
                           me__what what) {
    if (mapgfxinbitmaps == MAPGFX_NONE) return;
    /* Nothing to draw from: no map, or one released by MapFreeMem or a failed load. */
    if (!dest || !mappt || !mapblockstrpt || !abmTiles) return;
    /* Degenerate geometry draws nothing (and must not divide by zero or loop). */
    const long long gx = mapblockgapx, gy = mapblockgapy;
    if (gx <= 0 || gy <= 0 || w <= 0 || h <= 0) return;
    if (mapwidth <= 0 || mapheight <= 0 || mapblockwidth <= 0 || mapblockheight <= 0) return;

    const me__clip saved = me__clip_note(dest);
    me__rect vis;
    if (me__clip_to(dest, x, y, w, h, &vis)) {
        me__seen seen;
        for (me__known &e : seen.cell)
            e.v = INT_MIN;
        const long long sx = mapblockstaggerx, sy = mapblockstaggery;
        const bool staggered = sx != 0 || sy != 0;
        /* Start cell and position; C++ division truncates toward zero and the
         * remainder takes the dividend's sign, so a negative offset starts
         * the first cell right of (below) the rectangle's edge. */
        const long long X = scrollx - sx, Y = scrolly - sy;
        const long long c0 = X / gx;
        const long long xs = x - X % gx - (staggered ? gx : 0);
        const long long r0 = staggered ? 2 * (Y / gy) : Y / gy;
        const long long ys = y - Y % gy - (staggered ? gy : 0);
        const long long rows = staggered ? 2 : 1; /* layer rows per step */
        const long long sy2 = staggered ? sy : 0;

        /* Steps while ypos < y + h, cut to those that can show something:
         * a line of either pass inside the visible rows, a layer row inside
         * the layer. */
        long long k1 = me__steps_below(ys, gy, (long long)y + h);
        long long kv = me__steps_below(ys + (sy2 < 0 ? sy2 : 0), gy, vis.y2);
        if (k1 > kv) k1 = kv;
        long long k0 = me__first_above(ys + (sy2 > 0 ? sy2 : 0) + mapblockheight, gy, vis.y1);
        long long kr = me__first_above(r0 + rows - 1, rows, -1); /* last row of the step >= 0 */
        if (k0 < kr) k0 = kr;
        long long kh = me__steps_below(r0, rows, mapheight); /* first row < mapheight */
        if (k1 > kh) k1 = kh;

        for (long long k = k0; k < k1; k++) {
            const long long ypos = ys + k * gy, r = r0 + k * rows;
            me__draw_pass(dest, vis, what, staggered, r, c0, xs, ypos, seen);
            if (staggered)
                me__draw_pass(dest, vis, what, true, r + 1, c0, xs + sx, ypos + sy, seen);
        }
    }
    me__clip_restore(dest, saved);
}

void MapDrawBG(BITMAP *dest, int scrollx, int scrolly, int x, int y, int w, int h) {
    me__draw_layer(dest, scrollx, scrolly, x, y, w, h, ME_BG);
}

void MapDrawBGT(BITMAP *dest, int scrollx, int scrolly, int x, int y, int w, int h) {
    /* Staggered maps draw their backgrounds masked anyway. */
    const bool staggered = mapblockstaggerx != 0 || mapblockstaggery != 0;
    me__draw_layer(dest, scrollx, scrolly, x, y, w, h, staggered ? ME_BG : ME_BGT);
}

void MapDrawFG(BITMAP *dest, int scrollx, int scrolly, int x, int y, int w, int h, int layer) {
    me__draw_layer(dest, scrollx, scrolly, x, y, w, h,
                   layer == 0   ? ME_FG0
                   : layer == 1 ? ME_FG1
                                : ME_FG2);
}
