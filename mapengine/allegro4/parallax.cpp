/* parallax.cpp - the module's parallax backdrops: a picture made into a
 * bitmap with one block of wrapped margin (MapMakeParallaxBitmap), and drawn
 * by the core's walk at half the scrolling speed behind the see-through
 * cells of a plain map (MapDrawParallax). */
#include "module.h"

/* The result is the picture with its first block-height rows repeated below
 * it and then its first block-width columns (over the full new height)
 * repeated at its right, so that every block-sized piece starting inside
 * the picture is one rectangle. A picture smaller than one block in either
 * direction cannot fill its own margins: it gives null, as do no map, a
 * memtype other than 0 or 1, and a bitmap that cannot be made. */
BITMAP *MapMakeParallaxBitmap(BITMAP *source, int memtype) {
    if (!mappt || unsigned(memtype) > 1 || !source) return NULL;
    const int bw = mapblockwidth, bh = mapblockheight, W = source->w, H = source->h;
    if (bw <= 0 || bh <= 0 || W < bw || H < bh) return NULL;
    BITMAP *p =
        memtype == 0 ? me_create_bitmap(W + bw, H + bh) : me_create_video_bitmap(W + bw, H + bh);
    if (!p) return NULL;
    blit(source, p, 0, 0, 0, 0, W, H);
    blit(source, p, 0, 0, 0, H, W, bh);
    blit(p, p, 0, 0, W, 0, bw, H + bh);
    return p;
}

/* The library's copy of a piece of the backdrop (ctx: the backdrop and dest). */
struct parallax_pair {
    BITMAP *parallax, *dest;
};
static void parallax_copy(const void *ctx, int sx, int sy, int dx, int dy, int w, int h) {
    const parallax_pair *p = (const parallax_pair *)ctx;
    blit(p->parallax, p->dest, sx, sy, dx, dy, w, h);
}

void MapDrawParallax(BITMAP *dest, BITMAP *parallax, int scrollx, int scrolly, int x, int y, int w,
                     int h) {
    if (mapblockstaggerx != 0 || mapblockstaggery != 0) return; /* plain maps only */
    /* Nothing to draw from: no layer. */
    if (!dest || !parallax || !mappt || !mapblockstrpt) return;
    const me_clip saved = me_clip_note(dest);
    if (me_clip_to(dest, x, y, w, h)) {
        me_surface s;
        me_surface_of(dest, &s);
        me_tile t;
        const bool direct = me_bitmap_tile(parallax, dest, &t) > 0;
        const parallax_pair pair = {parallax, dest};
        me_draw_parallax(me_state_layer(), s, direct ? &t : NULL, parallax->w, parallax->h,
                         parallax_copy, &pair, scrollx, scrolly, x, y, w, h);
    }
    me_clip_restore(dest, saved);
}
