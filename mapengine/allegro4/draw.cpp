/* draw.cpp - the module's drawing calls: the current layer's backgrounds and
 * foregrounds (MapDrawBG, MapDrawBGT, MapDrawFG) and isometric rows
 * (MapDrawRow), drawn by the core's walks into an Allegro bitmap clipped to
 * a rectangle of it. Memory bitmaps of the screen's depth are written
 * directly, row by row; anything else goes through the library's blit and
 * masked_blit, with the same pixels. */
#include "module.h"

bool me_surface_of(BITMAP *b, me_surface *s) {
    const int depth = bitmap_color_depth(b);
    *s = me_surface{NULL,  b->w,  b->h,          b->cl, b->ct,
                    b->cr, b->cb, me_bpp(depth), depth, uint32_t(bitmap_mask_color(b))};
    if (!is_memory_bitmap(b)) return false;
    s->line = b->line;
    return true;
}

int me_bitmap_tile(BITMAP *g, BITMAP *dest, me_tile *t) {
    if (!g) return 0;
    /* Both memory bitmaps of one depth, so rows can be reached through
     * line[] and copied as bytes, and they cannot share pixels (the tile
     * is neither dest nor a sub-bitmap). Its rows evenly spaced: then row v
     * is line[0] + v * stride. */
    if (g == dest || !is_memory_bitmap(g) || !is_memory_bitmap(dest) || is_sub_bitmap(g) ||
        bitmap_color_depth(g) != bitmap_color_depth(dest))
        return -1;
    const long stride = g->h > 1 ? long(g->line[1] - g->line[0]) : 0;
    if (g->h > 1 && g->line[g->h - 1] != g->line[0] + stride * (g->h - 1)) return -1;
    *t = me_tile{g->line[0], stride, g->w, g->h};
    return 1;
}

static int bitmap_tile(const void *ctx, intptr_t g, me_tile *t) {
    return me_bitmap_tile((BITMAP *)g, ((const me_bitmap_graphics *)ctx)->dest, t);
}

/* The library's copy, clipped by dest's clip as it stands. */
static void bitmap_copy(const void *ctx, intptr_t g, bool masked, int sx, int sy, int dx, int dy,
                        int w, int h) {
    BITMAP *dest = ((const me_bitmap_graphics *)ctx)->dest;
    if (masked)
        masked_blit((BITMAP *)g, dest, sx, sy, dx, dy, w, h);
    else
        blit((BITMAP *)g, dest, sx, sy, dx, dy, w, h);
}

/* A cell function of MapDrawRow may change dest's clip: the surface takes it. */
static void bitmap_refresh(const void *ctx, me_surface *s) {
    BITMAP *dest = ((const me_bitmap_graphics *)ctx)->dest;
    s->cl = dest->cl;
    s->ct = dest->ct;
    s->cr = dest->cr;
    s->cb = dest->cb;
}

void me_bitmap_graphics_of(BITMAP *dest, me_bitmap_graphics *out) {
    out->dest = dest;
    out->g = me_graphics{bitmap_tile, bitmap_copy, bitmap_refresh,
                         abmTiles ? intptr_t(abmTiles[0]) : 0, out};
}

me_layerview me_state_layer(void) {
    return me_layerview{
        mappt,          mapwidth,        mapheight,        mapblockwidth,    mapblockheight,
        mapblockgapx,   mapblockgapy,    mapblockstaggerx, mapblockstaggery, mapblockstrpt,
        mapnumblockstr, mapanimstrendpt, mapanimseqpt};
}

/* The walk shared by the three calls: clip, draw, set the clip back. */
static void me_draw_state_layer(BITMAP *dest, int scrollx, int scrolly, int x, int y, int w, int h,
                                me_what what) {
    if (mapgfxinbitmaps == MAPGFX_NONE) return;
    /* Nothing to draw from: no map, or one released by MapFreeMem or a failed load. */
    if (!dest || !mappt || !mapblockstrpt || !abmTiles) return;
    const me_clip saved = me_clip_note(dest);
    if (me_clip_to(dest, x, y, w, h)) {
        me_surface s;
        me_surface_of(dest, &s);
        me_bitmap_graphics g;
        me_bitmap_graphics_of(dest, &g);
        me_draw_layer(me_state_layer(), s, g.g, scrollx, scrolly, x, y, w, h, what);
    }
    me_clip_restore(dest, saved);
}

void MapDrawBG(BITMAP *dest, int scrollx, int scrolly, int x, int y, int w, int h) {
    me_draw_state_layer(dest, scrollx, scrolly, x, y, w, h, ME_BG);
}

void MapDrawBGT(BITMAP *dest, int scrollx, int scrolly, int x, int y, int w, int h) {
    /* Staggered maps draw their backgrounds masked anyway. */
    const bool staggered = mapblockstaggerx != 0 || mapblockstaggery != 0;
    me_draw_state_layer(dest, scrollx, scrolly, x, y, w, h, staggered ? ME_BG : ME_BGT);
}

void MapDrawFG(BITMAP *dest, int scrollx, int scrolly, int x, int y, int w, int h, int layer) {
    me_draw_state_layer(dest, scrollx, scrolly, x, y, w, h,
                        layer == 0   ? ME_FG0
                        : layer == 1 ? ME_FG1
                                     : ME_FG2);
}

/* MapDrawRow's cell function, which takes no context of its own. */
struct row_user {
    void (*cellfunc)(int, int, int, int);
};
static void row_cell(void *user, int col, int row, int cellx, int celly) {
    ((const row_user *)user)->cellfunc(col, row, cellx, celly);
}

void MapDrawRow(BITMAP *dest, int scrollx, int scrolly, int x, int y, int w, int h, int rowindex,
                void (*cellfunc)(int, int, int, int)) {
    const long long gx = mapblockgapx, gy = mapblockgapy;
    /* Degenerate calls draw nothing and call nothing, before the map is
     * even looked at, as they always did. */
    if (!dest || gx <= 0 || gy <= 0 || w <= 0 || h <= 0 || rowindex < 0) return;
    if (scrolly / gy + rowindex >= mapheight) return;
    if (mapgfxinbitmaps == MAPGFX_NONE) return;
    /* A map released by MapFreeMem or a failed load: nothing to draw from. */
    if (!mappt || !mapblockstrpt) return;
    const me_clip saved = me_clip_note(dest);
    me_clip_to(dest, x, y, w, h);
    me_surface s;
    me_surface_of(dest, &s);
    me_bitmap_graphics g;
    me_bitmap_graphics_of(dest, &g);
    row_user u = {cellfunc};
    me_draw_row(me_state_layer(), s, g.g, scrollx, scrolly, x, y, w, h, rowindex,
                cellfunc ? row_cell : NULL, &u);
    me_clip_restore(dest, saved);
}
