/* row.cpp - the isometric row walk of the core: one layer row of the view,
 * each cell's pillar of stacked foregrounds, a caller's function before each
 * cell, on plain and staggered maps, at the places the layer walk puts the
 * cells. */
#include "draw.h"

#include <limits.h>

/* Graphic slot s of a record: 0 background, 1..3 the three foregrounds. */
static intptr_t me_slot(const MapBlockRecord *r, int s) {
    switch (s) {
    case 0:
        return r->background;
    case 1:
        return r->foreground;
    case 2:
        return r->foreground2;
    default:
        return r->foreground3;
    }
}

/* Draws graphic g masked, from column srcx of it, width x bh, at (x, y). */
static void me_masked(const me_surface &dest, const me_graphics &gr, intptr_t g, int srcx, int x,
                      int y, int width, int bh) {
    me_tile t;
    const int src = gr.tile(gr.ctx, g, &t);
    if (src > 0)
        me_copy_tile(t, dest, srcx, 0, x, y, width, bh, true);
    else if (src < 0)
        gr.copy(gr.ctx, g, true, srcx, 0, x, y, width, bh);
}

/* Draws the pillar of block record r with its foot at (cellx, celly): the
 * record's foregrounds, then, while a record has the stack bit, all four
 * slots of the record after it, each one block height higher. The chain
 * ends at the last block record whatever its stack bit says. Each graphic
 * is drawn masked, whole or one half as the owning record's half bits say,
 * always starting at cellx. A foreground of 0 is no graphic; a stacked
 * record's background is always drawn. */
static void me_pillar(const me_layerview &m, const me_surface &dest, const me_graphics &gr,
                      const MapBlockRecord *r, long long cellx, long long celly) {
    const int bw = m.blockwidth, bh = m.blockheight;
    const MapBlockRecord *last = m.blocks + m.numblocks - 1;
    long long lift = 0;
    int slot = 1;
    for (;;) {
        int srcx = 0, width = bw;
        const int halves = r->flags & (MAPFLAG_LEFTHALF | MAPFLAG_RIGHTHALF);
        if (halves == MAPFLAG_LEFTHALF) width = bw / 2;
        if (halves == MAPFLAG_RIGHTHALF) srcx = width = bw / 2;
        for (; slot <= 3; slot++, lift += bh) {
            const long long top = celly - lift;
            if (top + bh <= 0) return; /* above dest: so is the rest of the pillar */
            const intptr_t g = me_slot(r, slot);
            if ((g || slot == 0) && top < dest.h)
                me_masked(dest, gr, g, srcx, int(cellx), int(top), width, bh);
        }
        if (!(r->flags & MAPFLAG_STACK) || r >= last) return;
        r++;
        slot = 0;
    }
}

void me_draw_row(const me_layerview &m, me_surface &dest, const me_graphics &gr, int scrollx,
                 int scrolly, int x, int y, int w, int h, int rowindex,
                 void (*cellfunc)(void *user, int, int, int, int), void *user) {
    const long long gx = m.gapx, gy = m.gapy;
    /* Degenerate calls draw nothing and call nothing: no division by zero,
     * no endless walk. */
    if (gx <= 0 || gy <= 0 || w <= 0 || h <= 0 || rowindex < 0) return;
    if (scrolly / gy + rowindex >= m.height) return; /* row test, on scrolly as given */
    const long long sx = m.staggerx, sy = m.staggery;
    const bool staggered = sx != 0 || sy != 0;
    const long long X = staggered ? scrollx - sx : scrollx;
    const long long Y = staggered ? scrolly - sy : scrolly;
    /* The last layer row of a staggered map is never drawn here. */
    if (staggered && rowindex + 2 * (Y / gy) >= m.height - 1) return;
    if (m.blockwidth <= 0 || m.blockheight <= 0) return;
    const me_rect vis = {dest.cl, dest.ct, dest.cr, dest.cb};

    const long long col0 = X / gx;
    long long row, celly, cellx0;
    if (!staggered) {
        row = Y / gy + rowindex;
        celly = y - Y % gy + rowindex * gy;
        cellx0 = x - X % gx;
    } else {
        row = 2 * (Y / gy) + rowindex;
        celly = y - Y % gy - gy + (rowindex / 2) * gy;
        cellx0 = x - X % gx - gx;
        if (rowindex % 2) {
            celly += sy;
            cellx0 += sx;
        }
    }
    const bool row_in_layer = row >= 0 && row < m.height;

    /* Cells while cellx < x + w. Without cellfunc only the cells inside the
     * layer and dest need visiting; with it every cell gets its call, also
     * those outside the layer, which draw no pillar. */
    long long k0 = 0, k1 = me_steps_below(cellx0, gx, (long long)x + w);
    if (!cellfunc) {
        if (!row_in_layer) k1 = 0;
        long long kv = me_steps_below(cellx0, gx, vis.x2);
        if (k1 > kv) k1 = kv;
        k0 = me_first_above(cellx0 + m.blockwidth, gx, vis.x1);
        if (k0 < -col0) k0 = -col0;
        if (k1 > m.width - col0) k1 = m.width - col0;
    }
    /* cellfunc takes ints: the walk ends where cellx or the column would not fit. */
    const long long kint = me_steps_below(cellx0, gx, (long long)INT_MAX + 1);
    if (k1 > kint) k1 = kint;
    if (k1 > (long long)INT_MAX - col0 + 1) k1 = (long long)INT_MAX - col0 + 1;

    const short *rowcells = row_in_layer ? m.cells + row * m.width : NULL;
    for (long long k = k0; k < k1; k++) {
        const long long col = col0 + k, cellx = cellx0 + k * gx;
        if (cellfunc) {
            cellfunc(user, int(col), int(row), int(cellx), int(celly));
            if (gr.refresh) gr.refresh(gr.ctx, &dest);
        }
        if (!rowcells || col < 0 || col >= m.width) continue; /* outside the layer */
        /* Pillars left or right of dest cannot show, whatever clip cellfunc set. */
        if (cellx + m.blockwidth <= 0 || cellx >= dest.w) continue;
        me_pillar(m, dest, gr, MapResolveCellIn(m.blocks, m.animend, m.animseq, rowcells[col]),
                  cellx, celly);
    }
}
