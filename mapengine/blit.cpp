/* blit.cpp - the rectangle copies of the drawing sources: where source and
 * destination are memory bitmaps of the same depth the rows are copied
 * directly (and 15/16-bit mask-colour pixels skipped by hand), everywhere
 * else the library's blit and masked_blit do it. Same pixels either way.
 * The row kernels themselves are in the kernel sets (kernels*.cpp). */
#include "kernels.h"

#include <string.h>

/* Both bitmaps are memory bitmaps of one depth, so rows can be reached
 * through line[] and copied as bytes, and they cannot share pixels (the
 * source is neither dest nor a sub-bitmap). */
static inline bool me_direct(BITMAP *src, BITMAP *dst) {
    return src != dst && is_memory_bitmap(src) && is_memory_bitmap(dst) && !is_sub_bitmap(src) &&
           bitmap_color_depth(src) == bitmap_color_depth(dst);
}

/* The library's clipping of a blit: the source rectangle to the source
 * bitmap, the destination to dest's clip rectangle (whatever its clip state
 * says), moving the other side along. False when nothing is left. */
static inline bool me_clip_copy(BITMAP *src, BITMAP *dst, int &sx, int &sy, int &dx, int &dy,
                                int &w, int &h) {
    if (sx >= src->w || sy >= src->h || dx >= dst->cr || dy >= dst->cb) return false;
    if (sx < 0) {
        w += sx;
        dx -= sx;
        sx = 0;
    }
    if (sy < 0) {
        h += sy;
        dy -= sy;
        sy = 0;
    }
    if (sx + w > src->w) w = src->w - sx;
    if (sy + h > src->h) h = src->h - sy;
    if (dx < dst->cl) {
        int d = dst->cl - dx;
        w -= d;
        sx += d;
        dx = dst->cl;
    }
    if (dy < dst->ct) {
        int d = dst->ct - dy;
        h -= d;
        sy += d;
        dy = dst->ct;
    }
    if (dx + w > dst->cr) w = dst->cr - dx;
    if (dy + h > dst->cb) h = dst->cb - dy;
    return w > 0 && h > 0;
}

/* Row copies of a fixed byte count compile to a few wide moves. */
template <size_t N>
static inline void me_rows_fixed(unsigned char **sl, unsigned char **dl, size_t so, size_t doff,
                                 int h) {
    for (int y = 0; y < h; y++)
        memcpy(dl[y] + doff, sl[y] + so, N);
}

void me_blit(BITMAP *src, BITMAP *dst, int sx, int sy, int dx, int dy, int w, int h) {
    if (!me_direct(src, dst)) {
        blit(src, dst, sx, sy, dx, dy, w, h);
        return;
    }
    if (!me_clip_copy(src, dst, sx, sy, dx, dy, w, h)) return;
    const size_t bpp = size_t(me_bpp(bitmap_color_depth(src)));
    const size_t n = size_t(w) * bpp, so = size_t(sx) * bpp, doff = size_t(dx) * bpp;
    unsigned char **sl = src->line + sy, **dl = dst->line + dy;
    switch (n) {
    case 32:
        me_rows_fixed<32>(sl, dl, so, doff, h);
        return;
    case 64:
        me_rows_fixed<64>(sl, dl, so, doff, h);
        return;
    case 128:
        me_rows_fixed<128>(sl, dl, so, doff, h);
        return;
    default:
        for (int y = 0; y < h; y++)
            memcpy(dl[y] + doff, sl[y] + so, n);
    }
}

void me_masked_blit(BITMAP *src, BITMAP *dst, int sx, int sy, int dx, int dy, int w, int h) {
    const int depth = bitmap_color_depth(src);
    if ((depth != 15 && depth != 16) || !me_direct(src, dst)) {
        masked_blit(src, dst, sx, sy, dx, dy, w, h);
        return;
    }
    if (!me_clip_copy(src, dst, sx, sy, dx, dy, w, h)) return;
    const uint16_t key = uint16_t(bitmap_mask_color(src));
    void (*const row)(uint16_t *, const uint16_t *, int, uint16_t) = me_kern->masked_row16;
    for (int y = 0; y < h; y++)
        row((uint16_t *)dst->line[dy + y] + dx, (const uint16_t *)src->line[sy + y] + sx, w, key);
}

/* --------------------------------------------------------- rows of tiles */

static inline int me_kind(int bytes, bool masked) {
    return masked         ? ME_ROWMASK16
           : bytes == 32  ? ME_ROW32
           : bytes == 64  ? ME_ROW64
           : bytes == 128 ? ME_ROW128
                          : ME_ROWANY;
}

int me_piece_whole(BITMAP *tile, BITMAP *dst, int w, int h, bool masked, me_piece *out) {
    if (!me_direct(tile, dst)) return -1;
    const int depth = bitmap_color_depth(tile);
    if (masked && depth != 15 && depth != 16) return -1;
    /* Rows evenly spaced and the tile at least as high as the row drawn:
     * then row v of the piece is src + v * stride. */
    const long stride = tile->h > 1 ? long(tile->line[1] - tile->line[0]) : 0;
    if (tile->h < h ||
        (tile->h > 1 && tile->line[tile->h - 1] != tile->line[0] + stride * (tile->h - 1)))
        return -1;
    if (w > tile->w) w = tile->w;
    if (w <= 0) return 0;
    const int bytes = w * me_bpp(depth);
    *out = me_piece{tile->line[0], stride, 0, bytes, me_kind(bytes, masked)};
    return 1;
}

int me_piece_of(BITMAP *tile, BITMAP *dst, int srcx, int dstx, int w, int h, bool masked,
                me_piece *out) {
    me_piece whole;
    const int made = me_piece_whole(tile, dst, tile->w, h, masked, &whole);
    if (made <= 0) return made;
    if (srcx >= tile->w || dstx >= dst->cr) return 0;
    if (srcx < 0) {
        w += srcx;
        dstx -= srcx;
        srcx = 0;
    }
    if (srcx + w > tile->w) w = tile->w - srcx;
    if (dstx < dst->cl) {
        int d = dst->cl - dstx;
        w -= d;
        srcx += d;
        dstx = dst->cl;
    }
    if (dstx + w > dst->cr) w = dst->cr - dstx;
    if (w <= 0) return 0;
    const int bpp = me_bpp(bitmap_color_depth(tile)), bytes = w * bpp;
    *out =
        me_piece{whole.src + srcx * bpp, whole.stride, dstx * bpp, bytes, me_kind(bytes, masked)};
    return 1;
}

me_piece me_piece_cut(const me_piece &p, int v, int from, int to) {
    return me_piece{me_piece_row(p, v, from), p.stride, from, to - from,
                    me_kind(to - from, p.kind == ME_ROWMASK16)};
}

void me_draw_pieces(BITMAP *dst, int ypos, int h, const me_piece *p, int n) {
    me_kern->draw_pieces(dst, ypos, h, p, n);
}
