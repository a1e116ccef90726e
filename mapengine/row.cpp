/* row.cpp - isometric row drawing (MapDrawRow): one layer row of the view,
 * each cell's pillar of stacked foregrounds, a caller's function before each
 * cell, on plain and staggered maps, at the places MapDrawBG puts the cells. */
#include "internal.h"

#include <limits.h>

/* Graphic slot s of a record: 0 background, 1..3 the three foregrounds. */
static BITMAP *me_slot(const MapBlockRecord *r, int s) {
    switch (s) {
    case 0:
        return (BITMAP *)r->background;
    case 1:
        return (BITMAP *)r->foreground;
    case 2:
        return (BITMAP *)r->foreground2;
    default:
        return (BITMAP *)r->foreground3;
    }
}

/* Draws the pillar of block record r with its foot at (cellx, celly): the
 * record's foregrounds, then, while a record has the stack bit, all four
 * slots of the record after it, each one block height higher. The chain
 * ends at the last block record whatever its stack bit says. Each graphic
 * is drawn masked, whole or one half as the owning record's half bits say,
 * always starting at cellx. */
static void me_pillar(BITMAP *dest, const MapBlockRecord *r, long long cellx, long long celly) {
    const int bw = mapblockwidth, bh = mapblockheight;
    const MapBlockRecord *last = mapblockstrpt + mapnumblockstr - 1;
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
            BITMAP *g = me_slot(r, slot);
            if (g && top < dest->h)
                me_masked_blit(g, dest, srcx, 0, int(cellx), int(top), width, bh);
        }
        if (!(r->flags & MAPFLAG_STACK) || r >= last) return;
        r++;
        slot = 0;
    }
}

void MapDrawRow(BITMAP *dest, int scrollx, int scrolly, int x, int y, int w, int h, int rowindex,
                void (*cellfunc)(int, int, int, int)) {
    const long long gx = mapblockgapx, gy = mapblockgapy;
    /* Degenerate calls draw nothing and call nothing: no division by zero,
     * no endless walk. */
    if (!dest || gx <= 0 || gy <= 0 || w <= 0 || h <= 0 || rowindex < 0) return;
    if (scrolly / gy + rowindex >= mapheight) return; /* row test, on scrolly as given */
    const long long sx = mapblockstaggerx, sy = mapblockstaggery;
    const bool staggered = sx != 0 || sy != 0;
    const long long X = staggered ? scrollx - sx : scrollx;
    const long long Y = staggered ? scrolly - sy : scrolly;
    /* The last layer row of a staggered map is never drawn here. */
    if (staggered && rowindex + 2 * (Y / gy) >= mapheight - 1) return;
    if (mapgfxinbitmaps == MAPGFX_NONE) return;
    /* A map released by MapFreeMem or a failed load: nothing to draw from. */
    if (!mappt || !mapblockstrpt || mapblockwidth <= 0 || mapblockheight <= 0) return;

    const me_clip saved = me_clip_note(dest);
    me_rect vis;
    me_clip_to(dest, x, y, w, h, &vis);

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
    const bool row_in_layer = row >= 0 && row < mapheight;

    /* Cells while cellx < x + w. Without cellfunc only the cells inside the
     * layer and dest need visiting; with it every cell gets its call, also
     * those outside the layer, which draw no pillar. */
    long long k0 = 0, k1 = me_steps_below(cellx0, gx, (long long)x + w);
    if (!cellfunc) {
        if (!row_in_layer) k1 = 0;
        long long kv = me_steps_below(cellx0, gx, vis.x2);
        if (k1 > kv) k1 = kv;
        k0 = me_first_above(cellx0 + mapblockwidth, gx, vis.x1);
        if (k0 < -col0) k0 = -col0;
        if (k1 > mapwidth - col0) k1 = mapwidth - col0;
    }
    /* cellfunc takes ints: the walk ends where cellx or the column would not fit. */
    const long long kint = me_steps_below(cellx0, gx, (long long)INT_MAX + 1);
    if (k1 > kint) k1 = kint;
    if (k1 > (long long)INT_MAX - col0 + 1) k1 = (long long)INT_MAX - col0 + 1;

    const short *rowcells = row_in_layer ? mappt + row * mapwidth : NULL;
    for (long long k = k0; k < k1; k++) {
        const long long col = col0 + k, cellx = cellx0 + k * gx;
        if (cellfunc) cellfunc(int(col), int(row), int(cellx), int(celly));
        if (!rowcells || col < 0 || col >= mapwidth) continue; /* outside the layer */
        /* Pillars left or right of dest cannot show, whatever clip cellfunc set. */
        if (cellx + mapblockwidth <= 0 || cellx >= dest->w) continue;
        me_pillar(dest, me_resolve(rowcells[col]), cellx, celly);
    }
    me_clip_restore(dest, saved);
}
