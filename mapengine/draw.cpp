/* draw.cpp - drawing the current layer into a bitmap: backgrounds (MapDrawBG,
 * MapDrawBGT) and one of the three foregrounds (MapDrawFG), on plain and
 * staggered maps, clipped to a rectangle of the destination. */
#include "kernels.h"

#include <limits.h>
#include <string.h>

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
    case ME_FG0: return (BITMAP *)b->foreground;
    case ME_FG1: return (BITMAP *)b->foreground2;
    default: return (BITMAP *)b->foreground3;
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
    if (r < 0 || r >= mapheight) return;                /* row outside the layer */
    if (ypos >= vis.y2 || ypos + bh <= vis.y1) return; /* row not visible */
    long long k0 = me__first_above(xstart + bw, gx, vis.x1); /* left edge */
    long long k1 = me__steps_below(xstart, gx, vis.x2);      /* right edge */
    if (k0 < -c0) k0 = -c0;                     /* columns below 0 */
    if (k1 > mapwidth - c0) k1 = mapwidth - c0; /* columns from mapwidth on */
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

/* The walk's steps and columns, as me__draw_layer works them out. */
struct me__steps {
    long long k0, k1;   /* steps */
    long long r0, rows; /* layer row of step 0, layer rows per step */
    long long c0;       /* layer column of walk column 0 */
    long long xs, ys;   /* position of walk column 0 of step 0 */
    long long sx, sy;   /* the odd pass's shift; unused on plain maps */
    bool staggered;
};

/* Columns k0 .. k1 - 1 of a pass starting at xstart: inside the layer and
 * touching the visible area, as me__draw_pass takes them. */
static void me__pass_columns(const me__rect &vis, long long c0, long long xstart, long long *k0,
                             long long *k1) {
    const long long gx = mapblockgapx;
    *k0 = me__first_above(xstart + mapblockwidth, gx, vis.x1);
    *k1 = me__steps_below(xstart, gx, vis.x2);
    if (*k0 < -c0) *k0 = -c0;
    if (*k1 > mapwidth - c0) *k1 = mapwidth - c0;
}

/* A masked call (every cell drawn masked) drawn by the tiles' coverage:
 * the cells the walk would draw are gathered in its order onto a grid of
 * steps, passes and columns, linked to the later cells that overlap them,
 * and handed to the kernel set. False, with nothing drawn, when a cell's
 * tile cannot be drawn this way (not one of the map's 15/16-bit memory
 * tiles of dest's depth, or no coverage) or there is no memory: then the
 * caller draws the call pass by pass. */
static bool me__draw_covered(BITMAP *dest, const me__rect &vis, me__what what,
                             const me__steps &w) {
    const int depth = bitmap_color_depth(dest);
    if (!is_memory_bitmap(dest) || (depth != 15 && depth != 16)) return false;
    const long long gx = mapblockgapx, gy = mapblockgapy;
    const int bw = mapblockwidth, bh = mapblockheight;
    const int npass = w.staggered ? 2 : 1;
    long long pk0[2], pk1[2];
    for (int q = 0; q < npass; q++)
        me__pass_columns(vis, w.c0, w.xs + (q ? w.sx : 0), &pk0[q], &pk1[q]);
    long long gk0 = pk0[0], gk1 = pk1[0];
    if (npass == 2) {
        if (pk0[1] < gk0) gk0 = pk0[1];
        if (pk1[1] > gk1) gk1 = pk1[1];
    }
    const long long nsteps = w.k1 - w.k0, ncols = gk1 - gk0;
    if (nsteps <= 0 || ncols <= 0) return true; /* nothing to draw */
    const long long ngrid = nsteps * 2 * ncols;
    if (ngrid > (1 << 22)) return false; /* a view larger than is worth a grid */
    me__cell *cell;
    int *grid;
    if (!me__cover_room(size_t(ngrid), size_t(ngrid), &cell, &grid)) return false;
    memset(grid, 0, sizeof(int) * size_t(ngrid));

    /* What each cell value draws, learnt once per call. */
    struct known {
        int v; /* INT_MIN: empty slot */
        BITMAP *g;
        const me__cover *cov;
        int width;
    } seen[64];
    for (known &e : seen)
        e.v = INT_MIN;
    int n = 0;
    for (long long k = w.k0; k < w.k1; k++)
        for (int q = 0; q < npass; q++) {
            const long long r = w.r0 + k * w.rows + q;
            const long long ypos = w.ys + k * gy + (q ? w.sy : 0);
            if (r < 0 || r >= mapheight) continue;
            if (ypos >= vis.y2 || ypos + bh <= vis.y1) continue;
            const long long xstart = w.xs + (q ? w.sx : 0);
            const short *row = mappt + r * mapwidth + w.c0;
            for (long long c = pk0[q]; c < pk1[q]; c++) {
                const short v = row[c];
                known &e = seen[unsigned(v) & 63];
                if (e.v != v) {
                    bool masked;
                    BITMAP *g = me__graphic(me__resolve(v), what, w.staggered, &masked);
                    e.v = v;
                    e.g = g;
                    e.cov = NULL;
                    if (!g) continue;
                    /* Tiles that only the library can draw, as me__piece_whole judges. */
                    const long stride = g->h > 1 ? long(g->line[1] - g->line[0]) : 0;
                    if (!masked || g == dest || !is_memory_bitmap(g) || is_sub_bitmap(g) ||
                        bitmap_color_depth(g) != depth || g->h < bh ||
                        (g->h > 1 && g->line[g->h - 1] != g->line[0] + stride * (g->h - 1)))
                        return false;
                    e.cov = me__cover_of(g);
                    if (!e.cov) return false;
                    e.width = g->w < bw ? g->w : bw;
                }
                if (!e.g) continue;
                BITMAP *g = e.g;
                const long stride = g->h > 1 ? long(g->line[1] - g->line[0]) : 0;
                cell[n] = me__cell{g->line[0], stride, e.cov, int(xstart + c * gx), int(ypos),
                                   e.width, bh, 0, 0};
                grid[((k - w.k0) * 2 + q) * ncols + (c - gk0)] = ++n;
            }
        }
    const me__later *later;
    if (!me__cover_link(cell, n, grid, int(nsteps), int(ncols), int(gx), int(gy),
                        int(w.staggered ? w.sx : 0), int(w.staggered ? w.sy : 0), &later))
        return false;
    const me__cover_call call{cell, n, later, dest->cl, dest->ct, dest->cr, dest->cb};
    me__kern->draw_cover(dest, &call);
    return true;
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

        /* Masked calls go by coverage where the kernel set can. */
        const bool all_masked = what >= ME_FG0 || (what == ME_BG && staggered);
        const me__steps walk{k0, k1, r0, rows, c0, xs, ys, sx, sy, staggered};
        if (all_masked && me__kern->draw_cover && me__draw_covered(dest, vis, what, walk)) k1 = k0;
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
                   layer == 0 ? ME_FG0 : layer == 1 ? ME_FG1 : ME_FG2);
}
