/* draw.cpp - the layer walk of the core: the current layer's backgrounds
 * (opaque, or masked where see-through) and one of its three foregrounds, on
 * plain and staggered maps, into a surface clipped to the visible area; the
 * graphics come from whoever draws (me_graphics). */
#include "kernels.h"

#include <limits.h>

/* The graphic that block record b shows for what, and whether it is drawn
 * masked; *none when nothing is drawn. A foreground of 0 is no graphic;
 * masked background drawing draws nothing for graphic block 0, the empty
 * block. Whether a background draws at all is the graphics' to say. */
static inline intptr_t me_graphic(const MapBlockRecord *b, me_what what, bool staggered,
                                  intptr_t empty, bool *masked, bool *none) {
    intptr_t g;
    *masked = true;
    *none = false;
    switch (what) {
    case ME_BG:
    case ME_BGT:
        g = b->background;
        if (what == ME_BG ? !staggered : !(b->flags & MAPFLAG_SEETHROUGH))
            *masked = false;
        else if (g == empty)
            *none = true;
        return g;
    case ME_FG0:
        g = b->foreground;
        break;
    case ME_FG1:
        g = b->foreground2;
        break;
    default:
        g = b->foreground3;
    }
    *none = g == 0;
    return g;
}

/* What one drawing call has learnt about the cell values it met: the
 * graphic a value draws (none: nothing) and whether masked, whether its
 * pixels can be drawn directly (then its tile), and then the piece of a
 * whole, unclipped cell (made == 1), or that the graphic draws nothing (0)
 * or only by a copy of its own (-1). Block records, animation
 * frames, graphics and dest do not change during a call, so this holds for
 * the whole call; it lives on the call's stack and starts empty each time.
 * Direct-mapped by value. */
struct me_known {
    int v; /* the cell value, or INT_MIN for an empty slot */
    intptr_t g;
    bool none;   /* nothing to draw */
    bool direct; /* tile holds its pixels */
    bool masked;
    signed char made;
    int width; /* pixels across the piece */
    me_piece piece;
    me_tile tile;
};
struct me_seen {
    enum { N = 64 };
    me_known cell[N];
};

/* A pass gathered rather than drawn (me_draw_pass with into): its pieces
 * in column order, its top edge, and how many of its top rows are drawn
 * already. */
struct me_pass {
    enum { N = 128 };
    long long y;
    int n, done;
    me_piece p[N];
};

/* One pass along layer row r: cells c0, c0 + 1, ... at xstart, xstart + gx,
 * ... on the line ypos. Only cells inside the layer and touching the visible
 * area vis are drawn; the column range is decided once, here. The cells'
 * graphics are gathered first and then drawn scanline by scanline where the
 * tiles allow it, one rectangle copy per graphic otherwise; either way every
 * pixel sees the same writes in the same order.
 *
 * With into, nothing is drawn: the pass's pieces go to *into and the call
 * is true, or it is false when a cell needs a copy of its own or the pieces
 * do not fit (the caller then draws the pass itself, without into). */
static bool me_draw_pass(const me_layerview &m, const me_surface &dest, const me_graphics &gr,
                         const me_rect &vis, me_what what, bool staggered, long long r,
                         long long c0, long long xstart, long long ypos, me_seen &seen,
                         me_pass *into = NULL) {
    const long long gx = m.gapx;
    const int bw = m.blockwidth, bh = m.blockheight;
    if (into) {
        into->y = ypos;
        into->n = 0;
    }
    if (r < 0 || r >= m.height) return true;                /* row outside the layer */
    if (ypos >= vis.y2 || ypos + bh <= vis.y1) return true; /* row not visible */
    long long k0 = me_first_above(xstart + bw, gx, vis.x1); /* left edge */
    long long k1 = me_steps_below(xstart, gx, vis.x2);      /* right edge */
    if (k0 < -c0) k0 = -c0;                                 /* columns below 0 */
    if (k1 > m.width - c0) k1 = m.width - c0;               /* columns from the width on */
    if (k0 >= k1) return true;
    const short *cell = m.cells + r * m.width + (c0 + k0);
    long long xpos = xstart + k0 * gx;
    const int y = int(ypos);
    const int bpp = dest.bpp;
    /* Cells wholly inside dest's clip across start at or after cl and end
     * at or before cr. */
    const int cl = dest.cl, cr = dest.cr;

    enum { BATCH = 64 };
    me_piece batch[BATCH];
    me_piece *const pieces = into ? into->p : batch;
    const int cap = into ? int(me_pass::N) : int(BATCH);
    int n = 0;
    bool by_rows = true;
    for (long long k = k0; k < k1; k++, xpos += gx) {
        const short v = *cell++;
        me_known &e = seen.cell[unsigned(v) & (me_seen::N - 1)];
        if (e.v != v) {
            /* First meeting (in this slot): the graphic and its whole-cell piece. */
            e.v = v;
            e.g = me_graphic(MapResolveCellIn(m.blocks, m.animend, m.animseq, v), what, staggered,
                             gr.empty, &e.masked, &e.none);
            const int src = e.none ? 0 : gr.tile(gr.ctx, e.g, &e.tile);
            e.none = src == 0;
            e.direct = src > 0;
            e.made = e.direct
                         ? (signed char)me_piece_whole(e.tile, dest, bw, bh, e.masked, &e.piece)
                         : (signed char)src;
            e.width = e.made > 0 ? e.piece.bytes / bpp : 0;
        }
        if (e.none) continue;
        const intptr_t g = e.g;
        const bool masked = e.masked;
        if (by_rows) {
            int made = e.made;
            if (made > 0) {
                if (xpos >= cl && xpos + e.width <= cr) {
                    pieces[n] = e.piece;
                    pieces[n].dstoff = int(xpos) * bpp;
                } else {
                    made = me_piece_of(e.tile, dest, 0, int(xpos), bw, bh, masked, &pieces[n]);
                }
            }
            if (made == 0) continue;
            if (made > 0) {
                if (++n == cap) {
                    if (into) return false;
                    me_draw_pieces(dest, y, bh, pieces, n);
                    n = 0;
                }
                continue;
            }
            if (into) return false;
            me_draw_pieces(dest, y, bh, pieces, n); /* what came before, first */
            n = 0;
            by_rows = false;
        }
        if (e.direct)
            me_copy_tile(e.tile, dest, 0, 0, int(xpos), y, bw, bh, masked);
        else
            gr.copy(gr.ctx, g, masked, 0, 0, int(xpos), y, bw, bh);
    }
    if (into) {
        into->n = n;
        return true;
    }
    me_draw_pieces(dest, y, bh, pieces, n);
    return true;
}

/* Staggered passes drawn two at a time where they overlap.
 *
 * A staggered layer is drawn pass by pass: layer rows r, r + 1, r + 2, ...
 * with their tops at y, y + sy, y + gy, y + gy + sy, ... (gaps gx, gy,
 * stagger sy, blocks bw x bh). Where 0 <= sy <= gy, gy >= bh and gx >= bw
 * (the usual isometric layout, gaps the size of the blocks and the stagger
 * half of them):
 * - the tops never go up, and a pass ends (top + bh) at or above the top
 *   of the pass two after it (top + gy), so each dest row is reached by at
 *   most two passes, one right after the other;
 * - the cells of one pass lie side by side without overlapping, so each
 *   pixel of such a row is written by at most one piece of each.
 * Drawing the earlier pass's piece a and then the later one's b, both
 * masked, leaves in each pixel b's pixel if it is not the mask colour,
 * else a's if that is not, else dest's own. A pair (me_pair) computes
 * exactly that and stores it once, where drawing pass by pass stores a's
 * pixels and then stores most of them again with b's. Where only one of
 * the two reaches a pixel it is drawn from that piece alone, and so are
 * the rows that only one pass reaches. (Every piece is masked: on a
 * staggered map backgrounds are drawn masked, see me_graphic.)
 * No other pass of the call reaches these rows, so every pixel's value
 * comes from the two pieces and dest's own pixel before the call, and the
 * order in which different pixels are written changes nothing. So the
 * pixels are those of drawing every pass whole and in order. (A dest that
 * shares pixels with the map's own graphics is outside this, as it is
 * outside drawing pass by pass, whose result would hang on the order in
 * which rows are taken.)
 *
 * The plain kernel set has no pairs: it draws every pass in order, and is
 * the reference the others are tested against. */
struct me_composer {
    const me_surface &dest;
    int bh;
    me_pass bufs[2];
    me_pass *prev; /* the last pass added; its rows from done on not drawn yet */
    enum { CAP = 64 };
    me_piece one[CAP]; /* pieces of one band, drawn alone */
    me_pair two[CAP];  /* pairs of one band */
    int n1, n2;
    int y, h; /* the band: dest rows y .. y + h - 1 */

    me_composer(const me_surface &d, int blockh)
        : dest(d), bh(blockh), prev(NULL), n1(0), n2(0), y(0), h(0) {}

    /* The buffer to gather the next pass into. */
    me_pass *spare() { return prev == &bufs[0] ? &bufs[1] : &bufs[0]; }

    void flush() {
        me_draw_pieces(dest, y, h, one, n1);
        me_kern->draw_pairs(dest, y, h, two, n2);
        n1 = n2 = 0;
    }
    void put(const me_piece &p) {
        if (n1 == CAP) flush();
        one[n1++] = p;
    }
    void put(const me_pair &p) {
        if (n2 == CAP) flush();
        two[n2++] = p;
    }

    /* Rows from .. to - 1 of pass p, drawn from it alone. */
    void alone(const me_pass &p, int from, int to) {
        if (p.n == 0 || from >= to) return;
        y = int(p.y + from);
        h = to - from;
        for (int i = 0; i < p.n; i++)
            put(me_piece_cut(p.p[i], from, p.p[i].dstoff, p.p[i].dstoff + p.p[i].bytes, dest.bpp));
        flush();
    }

    /* Dest rows lo .. hi - 1, reached by pass a and then pass b: the
     * columns of their pieces merged left to right into stretches that
     * one of them or both cover. pos is where the stretches so far end; a
     * piece is left behind as soon as they reach its end, so pos never
     * passes the end of the pieces in hand nor, the pieces of a pass lying
     * in order without overlapping, the start of the ones after them. */
    void both(const me_pass &a, const me_pass &b, long long lo, long long hi) {
        if ((a.n == 0 && b.n == 0) || lo >= hi) return;
        const int va = int(lo - a.y), vb = int(lo - b.y);
        y = int(lo);
        h = int(hi - lo);
        const me_piece *pa = a.p, *const ea = a.p + a.n, *pb = b.p, *const eb = b.p + b.n;
        int pos = INT_MIN;
        while (pa < ea && pb < eb) {
            const int a0 = pa->dstoff > pos ? pa->dstoff : pos, a1 = pa->dstoff + pa->bytes;
            const int b0 = pb->dstoff > pos ? pb->dstoff : pos, b1 = pb->dstoff + pb->bytes;
            if (a0 < b0) { /* a alone, up to b's start or its own end */
                pos = a1 < b0 ? a1 : b0;
                put(me_piece_cut(*pa, va, a0, pos, dest.bpp));
            } else if (b0 < a0) { /* b alone */
                pos = b1 < a0 ? b1 : a0;
                put(me_piece_cut(*pb, vb, b0, pos, dest.bpp));
            } else { /* both, from the same column */
                pos = a1 < b1 ? a1 : b1;
                put(me_pair{me_piece_row(*pa, va, a0), me_piece_row(*pb, vb, b0), pa->stride,
                            pb->stride, a0, pos - a0});
            }
            if (pos == a1) pa++;
            if (pos == b1) pb++;
        }
        for (; pa < ea; pa++, pos = INT_MIN) /* what is left of a */
            put(me_piece_cut(*pa, va, pa->dstoff > pos ? pa->dstoff : pos, pa->dstoff + pa->bytes,
                             dest.bpp));
        for (; pb < eb; pb++, pos = INT_MIN)
            put(me_piece_cut(*pb, vb, pb->dstoff > pos ? pb->dstoff : pos, pb->dstoff + pb->bytes,
                             dest.bpp));
        flush();
    }

    /* Pass q, just gathered into spare(): what it shares with the pass
     * before is drawn now, with the rest of that one; its own rows below
     * wait for the pass after it. */
    void add(me_pass *q) {
        q->done = 0;
        if (prev) {
            const long long end = prev->y + bh; /* the pass before ends here */
            const long long split = q->y < end ? q->y : end;
            alone(*prev, prev->done, int(split - prev->y));
            if (q->y < end) {
                const long long hi = q->y + bh < end ? q->y + bh : end;
                both(*prev, *q, q->y, hi);
                q->done = int(hi - q->y);
            }
        }
        prev = q;
    }

    /* The last pass's rows not drawn yet. */
    void finish() {
        if (prev) alone(*prev, prev->done, bh);
        prev = NULL;
    }
};

/* The walk shared by the three calls: step down the visible area one gap
 * at a time (two layer rows per step on a staggered map). */
void me_draw_layer(const me_layerview &m, const me_surface &dest, const me_graphics &gr,
                   int scrollx, int scrolly, int x, int y, int w, int h, me_what what) {
    /* Degenerate geometry draws nothing (and must not divide by zero or loop). */
    const long long gx = m.gapx, gy = m.gapy;
    if (gx <= 0 || gy <= 0 || w <= 0 || h <= 0) return;
    if (m.width <= 0 || m.height <= 0 || m.blockwidth <= 0 || m.blockheight <= 0) return;
    const me_rect vis = {dest.cl, dest.ct, dest.cr, dest.cb};
    if (!me_some(vis)) return;

    me_seen seen;
    for (me_known &e : seen.cell)
        e.v = INT_MIN;
    const long long sx = m.staggerx, sy = m.staggery;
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
    long long k1 = me_steps_below(ys, gy, (long long)y + h);
    long long kv = me_steps_below(ys + (sy2 < 0 ? sy2 : 0), gy, vis.y2);
    if (k1 > kv) k1 = kv;
    long long k0 = me_first_above(ys + (sy2 > 0 ? sy2 : 0) + m.blockheight, gy, vis.y1);
    long long kr = me_first_above(r0 + rows - 1, rows, -1); /* last row of the step >= 0 */
    if (k0 < kr) k0 = kr;
    long long kh = me_steps_below(r0, rows, m.height); /* first row below the height */
    if (k1 > kh) k1 = kh;

    /* Backgrounds only: the ground of an isometric map covers the view
     * and its passes overlap along every diamond's edge, where the
     * foregrounds are sparse figures, most pairs of which would have
     * one side all mask colour. */
    if (what == ME_BG && staggered && me_kern->draw_pairs &&
        (dest.depth == 15 || dest.depth == 16) && gx >= m.blockwidth && sy >= 0 && sy <= gy &&
        gy >= m.blockheight) {
        me_composer cm(dest, m.blockheight);
        bool composing = true;
        for (long long k = k0; k < k1; k++) {
            const long long ypos = ys + k * gy, r = r0 + k * rows;
            for (int pass = 0; pass < 2; pass++) {
                const long long pr = r + pass, px = xs + pass * sx, py = ypos + pass * sy;
                me_pass *q = composing ? cm.spare() : NULL;
                if (q && me_draw_pass(m, dest, gr, vis, what, true, pr, c0, px, py, seen, q)) {
                    cm.add(q);
                    continue;
                }
                /* A cell needs the owner's copy, or the pass is too wide to
                 * gather: this pass and the rest are drawn in order, each
                 * on its own, after what is gathered so far. */
                cm.finish();
                composing = false;
                me_draw_pass(m, dest, gr, vis, what, true, pr, c0, px, py, seen);
            }
        }
        cm.finish();
    } else {
        for (long long k = k0; k < k1; k++) {
            const long long ypos = ys + k * gy, r = r0 + k * rows;
            me_draw_pass(m, dest, gr, vis, what, staggered, r, c0, xs, ypos, seen);
            if (staggered)
                me_draw_pass(m, dest, gr, vis, what, true, r + 1, c0, xs + sx, ypos + sy, seen);
        }
    }
}
