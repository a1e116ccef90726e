/* lookup.cpp - from map pixels to cells: the column and layer row under a
 * pixel on plain and staggered maps (with the click mask's correction),
 * reading and writing the block there, and the search of block records by a
 * user value. */
#include "internal.h"

static bool me_staggered(void) {
    return mapblockstaggerx != 0 || mapblockstaggery != 0;
}

/* True when the lookup has the sizes it divides by and clamps to. */
static bool me_lookup_ready(void) {
    return mapblockgapx > 0 && mapblockgapy > 0 && mapwidth > 0 && mapheight > 0;
}

/* MEClickmask: the correction that the click mask gives for a pixel (x, y)
 * already shifted by the stagger: xory 0 asks for the column (-1 or 0),
 * 1 for the row (-1, 0 or +1); any other xory gives 0. The mask's opaque
 * pixels belong to the cell itself, its transparent corners to the
 * neighbours. A click mask number that names no tile bitmap, or a pixel
 * outside the tile, counts as opaque: no correction. */
static int MEClickmask(long long x, long long y, int xory) {
    if (!abmTiles) return 0;
    const long long px = x % mapblockgapx, py = y % mapblockgapy;
    const int bw = mapblockwidth, bh = mapblockheight;
    if (xory == 0) {
        if (px >= bw) return 0;
        if (py >= bh) return px >= mapblockstaggerx ? 0 : -1;
    } else if (xory == 1) {
        if (px >= bw) return py >= mapblockstaggery ? 1 : -1;
        if (py >= bh) return 1;
    }
    bool transparent = false;
    if (mapclickmask > 0 && mapclickmask < mapnumblockgfx && abmTiles[mapclickmask] && px >= 0 &&
        py >= 0) {
        const int p = getpixel(abmTiles[mapclickmask], int(px), int(py));
        transparent = mapdepth == 8 ? p == 0 : p == makecol(255, 0, 255);
    }
    if (xory == 0) return !transparent ? 0 : px < bw / 2 ? -1 : 0;
    if (xory == 1) return !transparent ? 0 : py < bh / 2 ? -1 : 1;
    return 0;
}

static long long me_clamp(long long v, long long n) {
    return v < 0 ? 0 : v >= n ? n - 1 : v;
}

/* Column under map pixel (x, y), unclamped; the engine must be ready. */
static long long me_column(long long x, long long y) {
    if (me_staggered()) {
        x += mapblockstaggerx;
        y += mapblockstaggery;
    }
    long long col = x / mapblockgapx;
    if (me_staggered() && mapclickmask != 0) col += MEClickmask(x, y, 0);
    return me_clamp(col, mapwidth);
}

/* Layer row under map pixel (x, y): on a staggered map with a click mask
 * each gap holds two layer rows, so the row is doubled before correcting. */
static long long me_row(long long x, long long y) {
    if (me_staggered()) {
        x += mapblockstaggerx;
        y += mapblockstaggery;
    }
    long long row = y / mapblockgapy;
    if (me_staggered() && mapclickmask != 0) row = 2 * row + MEClickmask(x, y, 1);
    return me_clamp(row, mapheight);
}

int MapGetXOffset(int x, int y) {
    return me_lookup_ready() ? int(me_column(x, y)) : 0;
}

int MapGetYOffset(int x, int y) {
    return me_lookup_ready() ? int(me_row(x, y)) : 0;
}

/* The cell under map pixel (x, y) of the current layer, or null outside the
 * map. The accepted area is width x block width by height x block height. */
static short *me_cell_at_pixel(int x, int y) {
    if (!me_lookup_ready() || !mappt) return NULL;
    if (x < 0 || y < 0) return NULL;
    if (x >= (long long)mapwidth * mapblockwidth) return NULL;
    if (y >= (long long)mapheight * mapblockheight) return NULL;
    const long long col = me_column(x, y), row = me_row(x, y);
    if (maparraypt) return maparraypt[row] + col;
    return mappt + row * mapwidth + col;
}

MapBlockRecord *MapGetBlockInPixels(int x, int y) {
    short *cell = me_cell_at_pixel(x, y);
    if (!cell || !mapblockstrpt) return NULL;
    return me_resolve(*cell);
}

int MapSetBlockInPixels(int x, int y, int value) {
    short *cell = me_cell_at_pixel(x, y);
    if (cell) *cell = short(value);
    return 0;
}

int MapGetBlockID(int value, int which) {
    if (!mapblockstrpt) return -1;
    for (int i = 0; i < mapnumblockstr; i++) {
        const MapBlockRecord &b = mapblockstrpt[i];
        /* Short and byte fields are zero-extended: a negative value can only
         * match the 32-bit fields. */
        long long field;
        switch (which) {
        case 1:
            field = b.userlong1;
            break;
        case 2:
            field = b.userlong2;
            break;
        case 3:
            field = b.usershort1;
            break;
        case 4:
            field = b.usershort2;
            break;
        case 5:
            field = b.userbyte1;
            break;
        case 6:
            field = b.userbyte2;
            break;
        case 7:
            field = b.userbyte3;
            break;
        default:
            return -1;
        }
        if (field == value) return i;
    }
    return -1;
}
