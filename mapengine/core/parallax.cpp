/* parallax.cpp - the parallax walk of the core: a backdrop drawn at half the
 * scrolling speed behind the see-through cells of a plain layer. The
 * backdrop is its picture with one block of wrapped margin right and below,
 * so that every block-sized piece starting inside the picture is one
 * rectangle. */
#include "draw.h"

void me_draw_parallax(const me_layerview &m, const me_surface &dest, const me_tile *p, int pw,
                      int ph,
                      void (*copy)(const void *ctx, int sx, int sy, int dx, int dy, int w, int h),
                      const void *ctx, int scrollx, int scrolly, int x, int y, int w, int h) {
    if (m.staggerx != 0 || m.staggery != 0) return; /* plain maps only */
    /* Nothing safe to draw: a backdrop not larger than one block,
     * degenerate sizes. */
    const long long bw = m.blockwidth, bh = m.blockheight;
    if (bw <= 0 || bh <= 0 || w <= 0 || h <= 0 || m.width <= 0 || m.height <= 0) return;
    const long long PW = pw - bw, PH = ph - bh; /* the picture's size */
    if (PW <= 0 || PH <= 0) return;
    const me_rect vis = {dest.cl, dest.ct, dest.cr, dest.cb};
    if (!me_some(vis)) return;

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
    if (k1 > m.height - r0) k1 = m.height - r0;
    long long j0 = me_first_above(xs + bw, bw, vis.x1);
    long long j1 = me_steps_below(xs, bw, vis.x2);
    if (j0 < -c0) j0 = -c0;
    if (j1 > m.width - c0) j1 = m.width - c0;
    const long long pxs = (px0 + j0 * bw) % PW;
    for (long long k = k0; k < k1 && j0 < j1; k++) {
        const long long py = (py0 + k * bh) % PH, ypos = ys + k * bh;
        const short *cell = m.cells + (r0 + k) * m.width + (c0 + j0);
        long long px = pxs, xpos = xs + j0 * bw;
        for (long long j = j0; j < j1; j++, xpos += bw) {
            if (MapResolveCellIn(m.blocks, m.animend, m.animseq, *cell++)->flags &
                MAPFLAG_SEETHROUGH) {
                if (p)
                    me_copy_tile(*p, dest, int(px), int(py), int(xpos), int(ypos), int(bw), int(bh),
                                 false);
                else
                    copy(ctx, int(px), int(py), int(xpos), int(ypos), int(bw), int(bh));
            }
            px += bw;
            if (px >= PW) px %= PW; /* one subtraction whenever PW >= bw */
        }
    }
}
