/* pieces.cpp - tile copies for the drawing walks: rectangle copies of a tile
 * onto a surface (masked or not, clipped as a blit clips), and the pieces of
 * tile rows that the kernel sets draw scanline by scanline. */
#include "kernels.h"

#include <string.h>

/* The clipping of a rectangle copy: the source rectangle to the tile, the
 * destination to dest's clip rectangle, moving the other side along. False
 * when nothing is left. */
static inline bool me_clip_copy(const me_tile &t, const me_surface &dst, int &sx, int &sy, int &dx,
                                int &dy, int &w, int &h) {
    if (sx >= t.w || sy >= t.h || dx >= dst.cr || dy >= dst.cb) return false;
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
    if (sx + w > t.w) w = t.w - sx;
    if (sy + h > t.h) h = t.h - sy;
    if (dx < dst.cl) {
        int d = dst.cl - dx;
        w -= d;
        sx += d;
        dx = dst.cl;
    }
    if (dy < dst.ct) {
        int d = dst.ct - dy;
        h -= d;
        sy += d;
        dy = dst.ct;
    }
    if (dx + w > dst.cr) w = dst.cr - dx;
    if (dy + h > dst.cb) h = dst.cb - dy;
    return w > 0 && h > 0;
}

/* Row copies of a fixed byte count compile to a few wide moves. */
template <size_t N>
static inline void me_rows_fixed(const unsigned char *s, long stride, unsigned char *const *dl,
                                 size_t doff, int h) {
    for (int y = 0; y < h; y++, s += stride)
        memcpy(dl[y] + doff, s, N);
}

/* One masked row of w pixels at bpp bytes each, key transparent. */
static void me_masked_row(unsigned char *d, const unsigned char *s, int w, int bpp, uint32_t key) {
    switch (bpp) {
    case 1:
        for (int x = 0; x < w; x++)
            if (s[x]) d[x] = s[x];
        return;
    case 2:
        me_kern->masked_row16((uint16_t *)d, (const uint16_t *)s, w, uint16_t(key));
        return;
    case 3:
        for (int x = 0; x < w; x++, d += 3, s += 3)
            if ((uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16) != key) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        return;
    default:
        me_kern->masked_row32((uint32_t *)d, (const uint32_t *)s, w, key);
    }
}

void me_copy_tile(const me_tile &t, const me_surface &dst, int sx, int sy, int dx, int dy, int w,
                  int h, bool masked) {
    if (!me_clip_copy(t, dst, sx, sy, dx, dy, w, h)) return;
    const size_t bpp = size_t(dst.bpp);
    const size_t n = size_t(w) * bpp, doff = size_t(dx) * bpp;
    const unsigned char *s = t.pix + sy * t.stride + size_t(sx) * bpp;
    unsigned char *const *dl = dst.line + dy;
    if (masked) {
        for (int y = 0; y < h; y++, s += t.stride)
            me_masked_row(dl[y] + doff, s, w, dst.bpp, dst.key);
        return;
    }
    switch (n) {
    case 32:
        me_rows_fixed<32>(s, t.stride, dl, doff, h);
        return;
    case 64:
        me_rows_fixed<64>(s, t.stride, dl, doff, h);
        return;
    case 128:
        me_rows_fixed<128>(s, t.stride, dl, doff, h);
        return;
    default:
        for (int y = 0; y < h; y++, s += t.stride)
            memcpy(dl[y] + doff, s, n);
    }
}

/* --------------------------------------------------------- rows of tiles */

int me_piece_whole(const me_tile &t, const me_surface &dst, int w, int h, bool masked,
                   me_piece *out) {
    /* The tile at least as high as the row drawn: row v of the piece is
     * src + v * stride. */
    if (t.h < h) return -1;
    if (w > t.w) w = t.w;
    if (w <= 0) return 0;
    const int bytes = w * dst.bpp;
    *out = me_piece{t.pix, t.stride, 0, bytes, me_row_kind(bytes, masked, dst.bpp)};
    return 1;
}

int me_piece_of(const me_tile &t, const me_surface &dst, int srcx, int dstx, int w, int h,
                bool masked, me_piece *out) {
    me_piece whole;
    const int made = me_piece_whole(t, dst, t.w, h, masked, &whole);
    if (made <= 0) return made;
    if (srcx >= t.w || dstx >= dst.cr) return 0;
    if (srcx < 0) {
        w += srcx;
        dstx -= srcx;
        srcx = 0;
    }
    if (srcx + w > t.w) w = t.w - srcx;
    if (dstx < dst.cl) {
        int d = dst.cl - dstx;
        w -= d;
        srcx += d;
        dstx = dst.cl;
    }
    if (dstx + w > dst.cr) w = dst.cr - dstx;
    if (w <= 0) return 0;
    const int bpp = dst.bpp, bytes = w * bpp;
    *out = me_piece{whole.src + srcx * bpp, whole.stride, dstx * bpp, bytes,
                    me_row_kind(bytes, masked, bpp)};
    return 1;
}

me_piece me_piece_cut(const me_piece &p, int v, int from, int to, int bpp) {
    const bool masked = p.kind >= ME_ROWMASK8;
    return me_piece{me_piece_row(p, v, from), p.stride, from, to - from,
                    me_row_kind(to - from, masked, bpp)};
}

void me_draw_pieces(const me_surface &dst, int ypos, int h, const me_piece *p, int n) {
    me_kern->draw_pieces(dst, ypos, h, p, n);
}
