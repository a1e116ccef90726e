/* blit.cpp - the rectangle copies of the drawing sources: where source and
 * destination are memory bitmaps of the same depth the rows are copied
 * directly (and 15/16-bit mask-colour pixels skipped by hand), everywhere
 * else the library's blit and masked_blit do it. Same pixels either way. */
#include "internal.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

/* Both bitmaps are memory bitmaps of one depth, so rows can be reached
 * through line[] and copied as bytes, and they cannot share pixels (the
 * source is neither dest nor a sub-bitmap). */
static inline bool me__direct(BITMAP *src, BITMAP *dst) {
    return src != dst && is_memory_bitmap(src) && is_memory_bitmap(dst) && !is_sub_bitmap(src) &&
           bitmap_color_depth(src) == bitmap_color_depth(dst);
}

/* The library's clipping of a blit: the source rectangle to the source
 * bitmap, the destination to dest's clip rectangle (whatever its clip state
 * says), moving the other side along. False when nothing is left. */
static inline bool me__clip_copy(BITMAP *src, BITMAP *dst, int &sx, int &sy, int &dx, int &dy,
                                 int &w, int &h) {
    if (sx >= src->w || sy >= src->h || dx >= dst->cr || dy >= dst->cb) return false;
    if (sx < 0) { w += sx; dx -= sx; sx = 0; }
    if (sy < 0) { h += sy; dy -= sy; sy = 0; }
    if (sx + w > src->w) w = src->w - sx;
    if (sy + h > src->h) h = src->h - sy;
    if (dx < dst->cl) { int d = dst->cl - dx; w -= d; sx += d; dx = dst->cl; }
    if (dy < dst->ct) { int d = dst->ct - dy; h -= d; sy += d; dy = dst->ct; }
    if (dx + w > dst->cr) w = dst->cr - dx;
    if (dy + h > dst->cb) h = dst->cb - dy;
    return w > 0 && h > 0;
}

/* Row copies of a fixed byte count compile to a few wide moves. */
template <size_t N>
static inline void me__rows_fixed(unsigned char **sl, unsigned char **dl, size_t so, size_t doff,
                                  int h) {
    for (int y = 0; y < h; y++) memcpy(dl[y] + doff, sl[y] + so, N);
}

void me__blit(BITMAP *src, BITMAP *dst, int sx, int sy, int dx, int dy, int w, int h) {
    if (!me__direct(src, dst)) {
        blit(src, dst, sx, sy, dx, dy, w, h);
        return;
    }
    if (!me__clip_copy(src, dst, sx, sy, dx, dy, w, h)) return;
    const size_t bpp = size_t(me__bpp(bitmap_color_depth(src)));
    const size_t n = size_t(w) * bpp, so = size_t(sx) * bpp, doff = size_t(dx) * bpp;
    unsigned char **sl = src->line + sy, **dl = dst->line + dy;
    switch (n) {
    case 32: me__rows_fixed<32>(sl, dl, so, doff, h); return;
    case 64: me__rows_fixed<64>(sl, dl, so, doff, h); return;
    case 128: me__rows_fixed<128>(sl, dl, so, doff, h); return;
    default:
        for (int y = 0; y < h; y++) memcpy(dl[y] + doff, sl[y] + so, n);
    }
}

/* One row of w 16-bit pixels: every source pixel other than key replaces
 * the destination's. */
static inline void me__masked_row16(uint16_t *d, const uint16_t *s, int w, uint16_t key) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i k = _mm_set1_epi16(short(key));
    for (; x + 8 <= w; x += 8) {
        const __m128i v = _mm_loadu_si128((const __m128i *)(s + x));
        const __m128i t = _mm_cmpeq_epi16(v, k); /* all ones where transparent */
        const __m128i o = _mm_loadu_si128((const __m128i *)(d + x));
        _mm_storeu_si128((__m128i *)(d + x), _mm_or_si128(_mm_and_si128(t, o), _mm_andnot_si128(t, v)));
    }
#endif
    for (; x < w; x++)
        if (s[x] != key) d[x] = s[x];
}

void me__masked_blit(BITMAP *src, BITMAP *dst, int sx, int sy, int dx, int dy, int w, int h) {
    const int depth = bitmap_color_depth(src);
    if ((depth != 15 && depth != 16) || !me__direct(src, dst)) {
        masked_blit(src, dst, sx, sy, dx, dy, w, h);
        return;
    }
    if (!me__clip_copy(src, dst, sx, sy, dx, dy, w, h)) return;
    const uint16_t key = uint16_t(bitmap_mask_color(src));
    for (int y = 0; y < h; y++)
        me__masked_row16((uint16_t *)dst->line[dy + y] + dx, (const uint16_t *)src->line[sy + y] + sx,
                         w, key);
}

/* --------------------------------------------------------- rows of tiles */

/* How one row of a piece is drawn: fixed-size copies for the common tile
 * widths, any other width, masked 15/16-bit. */
enum { ME_ROW32, ME_ROW64, ME_ROW128, ME_ROWANY, ME_ROWMASK16 };

int me__piece_of(BITMAP *tile, BITMAP *dst, int srcx, int dstx, int w, int h, bool masked,
                 me__piece *out) {
    if (!me__direct(tile, dst)) return -1;
    const int depth = bitmap_color_depth(tile);
    if (masked && depth != 15 && depth != 16) return -1;
    /* Rows evenly spaced and the tile at least as high as the row drawn:
     * then row v of the piece is src + v * stride. */
    const long stride = tile->h > 1 ? long(tile->line[1] - tile->line[0]) : 0;
    if (tile->h < h ||
        (tile->h > 1 && tile->line[tile->h - 1] != tile->line[0] + stride * (tile->h - 1)))
        return -1;
    if (srcx >= tile->w || dstx >= dst->cr) return 0;
    if (srcx < 0) { w += srcx; dstx -= srcx; srcx = 0; }
    if (srcx + w > tile->w) w = tile->w - srcx;
    if (dstx < dst->cl) { int d = dst->cl - dstx; w -= d; srcx += d; dstx = dst->cl; }
    if (dstx + w > dst->cr) w = dst->cr - dstx;
    if (w <= 0) return 0;
    const int bpp = me__bpp(depth), bytes = w * bpp;
    const int kind = masked ? ME_ROWMASK16
                     : bytes == 32 ? ME_ROW32
                     : bytes == 64 ? ME_ROW64
                     : bytes == 128 ? ME_ROW128
                                   : ME_ROWANY;
    *out = me__piece{tile->line[0] + srcx * bpp, stride, dstx * bpp, bytes, kind};
    return 1;
}

/* Masked 16-bit rows by the SSE2 (or plain) blend above. */
struct me__mask_row_base {
    void operator()(uint16_t *d, const uint16_t *s, int w, uint16_t key) const {
        me__masked_row16(d, s, w, key);
    }
};

#if defined(__GNUC__) && defined(__x86_64__)
/* The same blend 16 pixels at a time, on processors with AVX2. */
struct me__mask_row_avx2 {
    __attribute__((target("avx2"))) void operator()(uint16_t *d, const uint16_t *s, int w,
                                                    uint16_t key) const {
        int x = 0;
        const __m256i k = _mm256_set1_epi16(short(key));
        for (; x + 16 <= w; x += 16) {
            const __m256i v = _mm256_loadu_si256((const __m256i *)(s + x));
            const __m256i o = _mm256_loadu_si256((const __m256i *)(d + x));
            _mm256_storeu_si256((__m256i *)(d + x),
                                _mm256_blendv_epi8(v, o, _mm256_cmpeq_epi16(v, k)));
        }
        for (; x < w; x++)
            if (s[x] != key) d[x] = s[x];
    }
};
#endif

/* The scanline walk of me__draw_pieces, with the masked row as a parameter. */
template <class MaskRow>
static inline __attribute__((always_inline)) void
me__pieces_rows(BITMAP *dst, int ypos, int h, const me__piece *p, int n, MaskRow mask_row) {
    /* The rows of dst's clip that the pieces reach. */
    const int v0 = dst->ct > ypos ? dst->ct - ypos : 0;
    const int v1 = dst->cb - ypos < h ? dst->cb - ypos : h;
    const uint16_t key = uint16_t(bitmap_mask_color(dst));
    for (int v = v0; v < v1; v++) {
        unsigned char *d = dst->line[ypos + v];
        for (int i = 0; i < n; i++) {
            const unsigned char *s = p[i].src + v * p[i].stride;
            unsigned char *o = d + p[i].dstoff;
            switch (p[i].kind) {
            case ME_ROW32: memcpy(o, s, 32); break;
            case ME_ROW64: memcpy(o, s, 64); break;
            case ME_ROW128: memcpy(o, s, 128); break;
            case ME_ROWANY: memcpy(o, s, size_t(p[i].bytes)); break;
            default: mask_row((uint16_t *)o, (const uint16_t *)s, p[i].bytes / 2, key);
            }
        }
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("avx2"))) static void me__draw_pieces_avx2(BITMAP *dst, int ypos, int h,
                                                                 const me__piece *p, int n) {
    me__pieces_rows(dst, ypos, h, p, n, me__mask_row_avx2());
}
#endif

void me__draw_pieces(BITMAP *dst, int ypos, int h, const me__piece *p, int n) {
    if (n <= 0) return;
#if defined(__GNUC__) && defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        me__draw_pieces_avx2(dst, ypos, h, p, n);
        return;
    }
#endif
    me__pieces_rows(dst, ypos, h, p, n, me__mask_row_base());
}
