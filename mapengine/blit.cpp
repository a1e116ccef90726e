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
static inline void me__rows_fixed(unsigned char **sl, unsigned char **dl, size_t so, size_t doff,
                                  int h) {
    for (int y = 0; y < h; y++)
        memcpy(dl[y] + doff, sl[y] + so, N);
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
    case 32:
        me__rows_fixed<32>(sl, dl, so, doff, h);
        return;
    case 64:
        me__rows_fixed<64>(sl, dl, so, doff, h);
        return;
    case 128:
        me__rows_fixed<128>(sl, dl, so, doff, h);
        return;
    default:
        for (int y = 0; y < h; y++)
            memcpy(dl[y] + doff, sl[y] + so, n);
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
        _mm_storeu_si128((__m128i *)(d + x),
                         _mm_or_si128(_mm_and_si128(t, o), _mm_andnot_si128(t, v)));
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
        me__masked_row16((uint16_t *)dst->line[dy + y] + dx,
                         (const uint16_t *)src->line[sy + y] + sx, w, key);
}

/* --------------------------------------------------------- rows of tiles */

/* How one row of a piece is drawn: fixed-size copies for the common tile
 * widths, any other width, masked 15/16-bit. */
enum { ME_ROW32, ME_ROW64, ME_ROW128, ME_ROWANY, ME_ROWMASK16 };

static inline int me__kind(int bytes, bool masked) {
    return masked         ? ME_ROWMASK16
           : bytes == 32  ? ME_ROW32
           : bytes == 64  ? ME_ROW64
           : bytes == 128 ? ME_ROW128
                          : ME_ROWANY;
}

int me__piece_whole(BITMAP *tile, BITMAP *dst, int w, int h, bool masked, me__piece *out) {
    if (!me__direct(tile, dst)) return -1;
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
    const int bytes = w * me__bpp(depth);
    *out = me__piece{tile->line[0], stride, 0, bytes, me__kind(bytes, masked)};
    return 1;
}

int me__piece_of(BITMAP *tile, BITMAP *dst, int srcx, int dstx, int w, int h, bool masked,
                 me__piece *out) {
    me__piece whole;
    const int made = me__piece_whole(tile, dst, tile->w, h, masked, &whole);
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
    const int bpp = me__bpp(bitmap_color_depth(tile)), bytes = w * bpp;
    *out =
        me__piece{whole.src + srcx * bpp, whole.stride, dstx * bpp, bytes, me__kind(bytes, masked)};
    return 1;
}

/* The row kernels of me__draw_pieces, one set per instruction set: fixed
 * copies of 32, 64 and 128 bytes, a copy of any length, and masked 16-bit
 * rows of a fixed number of vectors or of any width. */
struct me__rows_base {
    uint16_t key;
    explicit me__rows_base(uint16_t k) : key(k) {}
    template <int N> void copy(unsigned char *o, const unsigned char *s) const { memcpy(o, s, N); }
    void copy_any(unsigned char *o, const unsigned char *s, int n) const {
        memcpy(o, s, size_t(n));
    }
    template <int C> void mask_fixed(uint16_t *d, const uint16_t *s) const {
        me__masked_row16(d, s, 16 * C, key);
    }
    void mask(uint16_t *d, const uint16_t *s, int w) const { me__masked_row16(d, s, w, key); }
};

#if defined(__GNUC__) && defined(__x86_64__)
#define ME__AVX2 __attribute__((target("avx2")))
/* Sixteen masked pixels. A vector whose source pixels are all the mask
 * colour leaves dest unread and unwritten; one without any is stored
 * without reading dest. */
ME__AVX2 static inline void me__mask16_avx2(uint16_t *d, const uint16_t *s, __m256i k) {
    const __m256i v = _mm256_loadu_si256((const __m256i *)s);
    const __m256i t = _mm256_cmpeq_epi16(v, k); /* all ones where transparent */
    const unsigned m = unsigned(_mm256_movemask_epi8(t));
    if (m == 0)
        _mm256_storeu_si256((__m256i *)d, v);
    else if (m != 0xffffffffu)
        _mm256_storeu_si256((__m256i *)d,
                            _mm256_blendv_epi8(v, _mm256_loadu_si256((const __m256i *)d), t));
}
ME__AVX2 static inline void me__mask8_avx2(uint16_t *d, const uint16_t *s, __m128i k) {
    const __m128i v = _mm_loadu_si128((const __m128i *)s);
    const __m128i t = _mm_cmpeq_epi16(v, k);
    _mm_storeu_si128((__m128i *)d, _mm_blendv_epi8(v, _mm_loadu_si128((const __m128i *)d), t));
}
/* Copies of n bytes are made of moves of 32 (or 16, 8, ...) bytes, the
 * last one overlapping the one before; masked rows of w >= 8 pixels end
 * the same way. Drawing a pixel twice from the same source pixel leaves
 * what drawing it once leaves, so the overlap changes nothing. */
struct me__rows_avx2 {
    __m256i k;
    ME__AVX2 explicit me__rows_avx2(uint16_t key) : k(_mm256_set1_epi16(short(key))) {}
    ME__AVX2 static void copy32(unsigned char *o, const unsigned char *s) {
        _mm256_storeu_si256((__m256i *)o, _mm256_loadu_si256((const __m256i *)s));
    }
    template <int N> ME__AVX2 void copy(unsigned char *o, const unsigned char *s) const {
        for (int i = 0; i < N; i += 32)
            copy32(o + i, s + i);
    }
    ME__AVX2 void copy_any(unsigned char *o, const unsigned char *s, int n) const {
        if (n >= 32) {
            int i = 0;
            for (; i + 32 <= n; i += 32)
                copy32(o + i, s + i);
            if (i < n) copy32(o + n - 32, s + n - 32);
        } else if (n >= 16) {
            const __m128i a = _mm_loadu_si128((const __m128i *)s);
            const __m128i b = _mm_loadu_si128((const __m128i *)(s + n - 16));
            _mm_storeu_si128((__m128i *)o, a);
            _mm_storeu_si128((__m128i *)(o + n - 16), b);
        } else if (n >= 8) {
            uint64_t a, b;
            memcpy(&a, s, 8);
            memcpy(&b, s + n - 8, 8);
            memcpy(o, &a, 8);
            memcpy(o + n - 8, &b, 8);
        } else {
            for (int i = 0; i < n; i++)
                o[i] = s[i];
        }
    }
    /* A row of C vectors is tested whole: all mask colour draws nothing,
     * none is stored, anything else blended vector by vector. */
    template <int C> ME__AVX2 void mask_fixed(uint16_t *d, const uint16_t *s) const {
        __m256i v[C], t[C];
        for (int c = 0; c < C; c++) {
            v[c] = _mm256_loadu_si256((const __m256i *)(s + 16 * c));
            t[c] = _mm256_cmpeq_epi16(v[c], k);
        }
        __m256i all = t[0], any = t[0];
        for (int c = 1; c < C; c++) {
            all = _mm256_and_si256(all, t[c]);
            any = _mm256_or_si256(any, t[c]);
        }
        if (unsigned(_mm256_movemask_epi8(all)) == 0xffffffffu) return;
        if (_mm256_testz_si256(any, any)) {
            for (int c = 0; c < C; c++)
                _mm256_storeu_si256((__m256i *)(d + 16 * c), v[c]);
            return;
        }
        for (int c = 0; c < C; c++) {
            __m256i *o = (__m256i *)(d + 16 * c);
            _mm256_storeu_si256(o, _mm256_blendv_epi8(v[c], _mm256_loadu_si256(o), t[c]));
        }
    }
    ME__AVX2 void mask(uint16_t *d, const uint16_t *s, int w) const {
        if (w >= 16) {
            /* The last vector is blended from dest as it was before this
             * row, and stored last: where it overlaps the vector before,
             * both hold the same pixels, and no load has to wait for a store
             * it partly overlaps. */
            const int e = w - 16;
            const __m256i tv = _mm256_loadu_si256((const __m256i *)(s + e));
            const __m256i tail = _mm256_blendv_epi8(
                tv, _mm256_loadu_si256((const __m256i *)(d + e)), _mm256_cmpeq_epi16(tv, k));
            for (int x = 0; x < e; x += 16)
                me__mask16_avx2(d + x, s + x, k);
            _mm256_storeu_si256((__m256i *)(d + e), tail);
        } else if (w >= 8) {
            const __m128i k8 = _mm256_castsi256_si128(k);
            const __m128i tv = _mm_loadu_si128((const __m128i *)(s + w - 8));
            const __m128i tail = _mm_blendv_epi8(tv, _mm_loadu_si128((const __m128i *)(d + w - 8)),
                                                 _mm_cmpeq_epi16(tv, k8));
            me__mask8_avx2(d, s, k8);
            _mm_storeu_si128((__m128i *)(d + w - 8), tail);
        } else {
            const uint16_t key = uint16_t(_mm256_extract_epi16(k, 0));
            for (int x = 0; x < w; x++)
                if (s[x] != key) d[x] = s[x];
        }
    }
};
#endif

/* A run of consecutive pieces drawn alike: one kind, row length and stride. */
struct me__run {
    int a, b; /* pieces a .. b - 1 */
    int kind, bytes;
    long stride;
    bool adjacent; /* each piece starts in dest where the one before ends */
};

/* The scanline walk of me__draw_pieces over the kernels K: every dest row
 * of the band in turn, along it every piece in order, run by run. */
template <class K>
static inline void me__pieces_rows(BITMAP *dst, int ypos, int h, const me__piece *p, int n) {
    /* The rows of dst's clip that the pieces reach. */
    const int v0 = dst->ct > ypos ? dst->ct - ypos : 0;
    const int v1 = dst->cb - ypos < h ? dst->cb - ypos : h;
    if (v0 >= v1) return;
    const K kern(uint16_t(bitmap_mask_color(dst)));
    enum { MAXN = 64 };
    const unsigned char *src[MAXN];
    int off[MAXN];
    me__run runs[MAXN];
    for (int base = 0; base < n; base += MAXN) {
        const int m = n - base < MAXN ? n - base : MAXN;
        int nr = 0;
        for (int j = 0; j < m; j++) {
            const me__piece &q = p[base + j];
            src[j] = q.src;
            off[j] = q.dstoff;
            me__run *u = nr > 0 ? &runs[nr - 1] : NULL;
            if (u && u->kind == q.kind && u->bytes == q.bytes && u->stride == q.stride) {
                u->b = j + 1;
                u->adjacent = u->adjacent && q.dstoff == off[j - 1] + q.bytes;
            } else {
                runs[nr++] = me__run{j, j + 1, q.kind, q.bytes, q.stride, true};
            }
        }
        for (int v = v0; v < v1; v++) {
            unsigned char *d = dst->line[ypos + v];
            for (int r = 0; r < nr; r++) {
                const me__run &u = runs[r];
                const long vo = v * u.stride;
#define ME__EACH(stmt)                                                                             \
    for (int j = u.a; j < u.b; j++) {                                                              \
        unsigned char *o = d + off[j];                                                             \
        const unsigned char *s = src[j] + vo;                                                      \
        stmt;                                                                                      \
    }
/* Side by side in dest: one pointer walks along the row. */
#define ME__ALONG(N)                                                                               \
    if (u.adjacent) {                                                                              \
        unsigned char *o = d + off[u.a];                                                           \
        for (int j = u.a; j < u.b; j++, o += N)                                                    \
            kern.template copy<N>(o, src[j] + vo);                                                 \
    } else                                                                                         \
        ME__EACH(kern.template copy<N>(o, s))
                switch (u.kind) {
                case ME_ROW32:
                    ME__ALONG(32);
                    break;
                case ME_ROW64:
                    ME__ALONG(64);
                    break;
                case ME_ROW128:
                    ME__ALONG(128);
                    break;
                case ME_ROWANY:
                    ME__EACH(kern.copy_any(o, s, u.bytes));
                    break;
                default:
                    switch (u.bytes) {
                    case 32:
                        ME__EACH(kern.template mask_fixed<1>((uint16_t *)o, (const uint16_t *)s));
                        break;
                    case 64:
                        ME__EACH(kern.template mask_fixed<2>((uint16_t *)o, (const uint16_t *)s));
                        break;
                    case 128:
                        ME__EACH(kern.template mask_fixed<4>((uint16_t *)o, (const uint16_t *)s));
                        break;
                    default:
                        ME__EACH(kern.mask((uint16_t *)o, (const uint16_t *)s, u.bytes / 2));
                    }
                }
#undef ME__EACH
#undef ME__ALONG
            }
        }
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
/* flatten: the walk and its kernels become one function compiled for AVX2. */
__attribute__((target("avx2"), flatten)) static void
me__draw_pieces_avx2(BITMAP *dst, int ypos, int h, const me__piece *p, int n) {
    me__pieces_rows<me__rows_avx2>(dst, ypos, h, p, n);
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
    me__pieces_rows<me__rows_base>(dst, ypos, h, p, n);
}
