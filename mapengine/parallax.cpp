/* parallax.cpp - parallax backdrops: making a picture into a bitmap with one
 * block of wrapped margin (MapMakeParallaxBitmap), and drawing it at half the
 * scrolling speed behind the see-through cells of a plain map (MapDrawParallax). */
#include "internal.h"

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

void MapDrawParallax(BITMAP *dest, BITMAP *parallax, int scrollx, int scrolly, int x, int y, int w,
                     int h) {
    if (mapblockstaggerx != 0 || mapblockstaggery != 0) return; /* plain maps only */
    /* Nothing to draw from or nothing safe to draw: no layer, a backdrop not
     * larger than one block, degenerate sizes. */
    if (!dest || !parallax || !mappt || !mapblockstrpt) return;
    const long long bw = mapblockwidth, bh = mapblockheight;
    if (bw <= 0 || bh <= 0 || w <= 0 || h <= 0 || mapwidth <= 0 || mapheight <= 0) return;
    const long long PW = parallax->w - bw, PH = parallax->h - bh; /* the picture's size */
    if (PW <= 0 || PH <= 0) return;

    const me_clip saved = me_clip_note(dest);
    me_rect vis;
    if (me_clip_to(dest, x, y, w, h, &vis)) {
        const long long c0 = scrollx / bw, r0 = scrolly / bh;
        const long long fx = scrollx % bw, fy = scrolly % bh;
        /* The backdrop moves half as far as the map: the piece under the
         * first cell starts at the map's offset less half of it, wrapped. */
        long long px0 = (scrollx - fx) % PW - (scrollx / 2) % PW;
        while (px0 < 0)
            px0 += PW;
        long long py0 = (scrolly - fy) % PH - (scrolly / 2) % PH;
        while (py0 < 0)
            py0 += PH;
        const long long xs = x - fx, ys = y - fy;

        /* Rows and columns that lie in the layer and show in dest. Stepping a
         * block at a time with one subtraction per step keeps px below PW;
         * a skipped run of cells is the same wrap, taken as a remainder. */
        long long k0 = me_first_above(ys + bh, bh, vis.y1);
        long long k1 = me_steps_below(ys, bh, vis.y2);
        if (k0 < -r0) k0 = -r0;
        if (k1 > mapheight - r0) k1 = mapheight - r0;
        long long j0 = me_first_above(xs + bw, bw, vis.x1);
        long long j1 = me_steps_below(xs, bw, vis.x2);
        if (j0 < -c0) j0 = -c0;
        if (j1 > mapwidth - c0) j1 = mapwidth - c0;
        const long long pxs = (px0 + j0 * bw) % PW;
        for (long long k = k0; k < k1 && j0 < j1; k++) {
            const long long py = (py0 + k * bh) % PH, ypos = ys + k * bh;
            const short *cell = mappt + (r0 + k) * mapwidth + (c0 + j0);
            long long px = pxs, xpos = xs + j0 * bw;
            for (long long j = j0; j < j1; j++, xpos += bw) {
                if (me_resolve(*cell++)->flags & MAPFLAG_SEETHROUGH)
                    me_blit(parallax, dest, int(px), int(py), int(xpos), int(ypos), int(bw),
                            int(bh));
                px += bw;
                if (px >= PW) px %= PW; /* one subtraction whenever PW >= bw */
            }
        }
    }
    me_clip_restore(dest, saved);
}
