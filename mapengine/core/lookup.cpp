/* lookup.cpp - from map pixels to cells, the rules every pixel lookup
 * follows: the column and layer row under a pixel on plain and staggered
 * maps, with the click mask's correction; and the lookups on a map record,
 * whose click mask is read from the file's own graphics. */
#include "internal.h"

static bool me_staggered(const me_grid &g) {
    return g.staggerx != 0 || g.staggery != 0;
}

bool me_lookup_ready(const me_grid &g) {
    return g.gapx > 0 && g.gapy > 0 && g.width > 0 && g.height > 0;
}

/* The correction that the click mask gives for a pixel (x, y) already
 * shifted by the stagger: xory 0 asks for the column (-1 or 0), 1 for the
 * row (-1, 0 or +1). The mask's opaque pixels belong to the cell itself,
 * its transparent corners to the neighbours. A click mask the map cannot
 * tell about (transparent answers null), or a pixel outside the tile,
 * counts as opaque: no correction. */
static int me_clickmask(const me_grid &g, long long x, long long y, int xory) {
    const long long px = x % g.gapx, py = y % g.gapy;
    const int bw = g.blockwidth, bh = g.blockheight;
    if (xory == 0) {
        if (px >= bw) return 0;
        if (py >= bh) return px >= g.staggerx ? 0 : -1;
    } else {
        if (px >= bw) return py >= g.staggery ? 1 : -1;
        if (py >= bh) return 1;
    }
    const bool transparent = g.transparent && px >= 0 && py >= 0 && px < bw && py < bh &&
                             g.transparent(g.ctx, int(px), int(py));
    if (xory == 0) return !transparent ? 0 : px < bw / 2 ? -1 : 0;
    return !transparent ? 0 : py < bh / 2 ? -1 : 1;
}

static long long me_clamp(long long v, long long n) {
    return v < 0 ? 0 : v >= n ? n - 1 : v;
}

long long me_pixel_column(const me_grid &g, long long x, long long y) {
    if (me_staggered(g)) {
        x += g.staggerx;
        y += g.staggery;
    }
    long long col = x / g.gapx;
    if (me_staggered(g) && g.clickmask != 0) col += me_clickmask(g, x, y, 0);
    return me_clamp(col, g.width);
}

/* On a staggered map with a click mask each gap holds two layer rows, so
 * the row is doubled before correcting. */
long long me_pixel_row(const me_grid &g, long long x, long long y) {
    if (me_staggered(g)) {
        x += g.staggerx;
        y += g.staggery;
    }
    long long row = y / g.gapy;
    if (me_staggered(g) && g.clickmask != 0) row = 2 * row + me_clickmask(g, x, y, 1);
    return me_clamp(row, g.height);
}

bool me_pixel_inside(const me_grid &g, long long x, long long y) {
    return x >= 0 && y >= 0 && x < (long long)g.width * g.blockwidth &&
           y < (long long)g.height * g.blockheight;
}

/* ------------------------------------------------------- on records */

/* Whether pixel (px, py) of the click mask of map is the mask colour in the
 * file's graphics: index 0 at 8 bits, magenta (every bit of red and blue,
 * none of green) above. */
static bool me_record_transparent(const void *ctx, int px, int py) {
    const MapData *m = (const MapData *)ctx;
    const int bpp = me_bpp(m->gfxdepth);
    const long long at = ((long long)m->clickmask * m->blockheight * m->blockwidth +
                          (long long)py * m->blockwidth + px) *
                         bpp;
    if (!m->gfx || bpp <= 0 || at < 0 || at + bpp > m->gfxbytes) return false;
    const unsigned char *q = m->gfx + at;
    switch (m->gfxdepth) {
    case 8:
        return q[0] == 0;
    case 15:
        return ((q[0] << 8) | q[1]) == 0x7c1f;
    case 16:
        return ((q[0] << 8) | q[1]) == 0xf81f;
    case 24:
        return q[0] == 255 && q[1] == 0 && q[2] == 255;
    case 32:
        return q[1] == 255 && q[2] == 0 && q[3] == 255;
    default:
        return false;
    }
}

static me_grid me_grid_of(const MapData *m) {
    const bool mask = m->clickmask > 0 && m->clickmask < m->numblockgfx;
    return me_grid{m->width,
                   m->height,
                   m->blockwidth,
                   m->blockheight,
                   m->blockgapx,
                   m->blockgapy,
                   m->blockstaggerx,
                   m->blockstaggery,
                   m->clickmask,
                   mask ? me_record_transparent : nullptr,
                   m};
}

int MapDataGetXOffset(const MapData *map, int x, int y) {
    if (!map) return 0;
    const me_grid g = me_grid_of(map);
    return me_lookup_ready(g) ? int(me_pixel_column(g, x, y)) : 0;
}

int MapDataGetYOffset(const MapData *map, int x, int y) {
    if (!map) return 0;
    const me_grid g = me_grid_of(map);
    return me_lookup_ready(g) ? int(me_pixel_row(g, x, y)) : 0;
}

/* The cell under map pixel (x, y) of layer, or null outside the map. */
static short *me_cell_at_pixel(const MapData *map, int layer, int x, int y) {
    if (!map || unsigned(layer) >= MAPLAYERS || !map->layers[layer]) return NULL;
    const me_grid g = me_grid_of(map);
    if (!me_lookup_ready(g) || !me_pixel_inside(g, x, y)) return NULL;
    return map->layers[layer] + me_pixel_row(g, x, y) * map->width + me_pixel_column(g, x, y);
}

MapBlockRecord *MapDataGetBlockInPixels(const MapData *map, int layer, int x, int y) {
    const short *cell = me_cell_at_pixel(map, layer, x, y);
    return cell && map->blocks ? MapDataResolveCell(map, *cell) : NULL;
}

int MapDataSetBlockInPixels(MapData *map, int layer, int x, int y, int value) {
    short *cell = me_cell_at_pixel(map, layer, x, y);
    if (!cell || value < -32768 || value > 32767) return -1;
    if (!me_resolvable(value, me_block_count(map), me_anim_count(map))) return -1;
    *cell = short(value);
    return 0;
}
