/* lookup.cpp - the module's pixel lookup and block search: the core's rules
 * on the current map, whose click mask is read from its tile bitmap. */
#include "module.h"

/* MEClickmask: whether pixel (px, py) of the click mask's tile is
 * transparent: index 0 on an 8-bit map, magenta on deeper ones. A click
 * mask number that names no tile bitmap counts as opaque. */
static bool MEClickmask(const void *, int px, int py) {
    if (mapclickmask <= 0 || mapclickmask >= mapnumblockgfx || !abmTiles[mapclickmask])
        return false;
    const int p = getpixel(abmTiles[mapclickmask], px, py);
    return mapdepth == 8 ? p == 0 : p == makecol(255, 0, 255);
}

/* The current map's grid. Without tile bitmaps no correction is made at all. */
static me_grid state_grid(void) {
    return me_grid{mapwidth,         mapheight,        mapblockwidth,
                   mapblockheight,   mapblockgapx,     mapblockgapy,
                   mapblockstaggerx, mapblockstaggery, abmTiles ? mapclickmask : 0,
                   MEClickmask,      nullptr};
}

int MapGetXOffset(int x, int y) {
    const me_grid g = state_grid();
    return me_lookup_ready(g) ? int(me_pixel_column(g, x, y)) : 0;
}

int MapGetYOffset(int x, int y) {
    const me_grid g = state_grid();
    return me_lookup_ready(g) ? int(me_pixel_row(g, x, y)) : 0;
}

/* The cell under map pixel (x, y) of the current layer, or null outside the
 * map. */
static short *me_cell_at_pixel(int x, int y) {
    const me_grid g = state_grid();
    if (!me_lookup_ready(g) || !mappt || !me_pixel_inside(g, x, y)) return NULL;
    const long long col = me_pixel_column(g, x, y), row = me_pixel_row(g, x, y);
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
    return me_block_id(mapblockstrpt, mapnumblockstr, value, which);
}
