/* kernels_sse2.cpp - the SSE2 kernel set: masked 16-bit rows eight pixels a
 * vector, rows or groups of sixteen pixels that are all clear or all opaque
 * taken without reading dest; pairs of overlapping masked pieces composed
 * eight pixels a vector; copies as in the plain set (the compiler's own
 * moves). Every function carries the sse2 target, so the file needs no
 * special flags. */
#include "kernels.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define ME_KERN_TARGET __attribute__((target("sse2")))
#include "kernels_walk.h"

#include <emmintrin.h>
#include <string.h>

namespace {

/* Eight pixels v, t all ones where they are key, over dest. */
ME_KERN_TARGET inline void blend8(uint16_t *d, __m128i v, __m128i t) {
    const __m128i o = _mm_loadu_si128((const __m128i *)d);
    _mm_storeu_si128((__m128i *)d, _mm_or_si128(_mm_and_si128(t, o), _mm_andnot_si128(t, v)));
}

/* Eight masked pixels: dest keeps its pixel where the source is key. */
ME_KERN_TARGET inline void mask8(uint16_t *d, const uint16_t *s, __m128i k) {
    const __m128i v = _mm_loadu_si128((const __m128i *)s);
    blend8(d, v, _mm_cmpeq_epi16(v, k)); /* all ones where transparent */
}

/* Sixteen masked pixels: all key leaves dest unread and unwritten, none
 * is stored without reading dest. */
ME_KERN_TARGET inline void mask16(uint16_t *d, const uint16_t *s, __m128i k) {
    const __m128i a = _mm_loadu_si128((const __m128i *)s);
    const __m128i b = _mm_loadu_si128((const __m128i *)(s + 8));
    const __m128i ta = _mm_cmpeq_epi16(a, k), tb = _mm_cmpeq_epi16(b, k);
    const unsigned m = unsigned(_mm_movemask_epi8(ta)) | unsigned(_mm_movemask_epi8(tb)) << 16;
    if (m == 0xffffffffu) return;
    if (m == 0) {
        _mm_storeu_si128((__m128i *)d, a);
        _mm_storeu_si128((__m128i *)(d + 8), b);
        return;
    }
    blend8(d, a, ta);
    blend8(d + 8, b, tb);
}

ME_KERN_TARGET inline void mask_any(uint16_t *d, const uint16_t *s, int w, uint16_t key) {
    const __m128i k = _mm_set1_epi16(short(key));
    int x = 0;
    for (; x + 8 <= w; x += 8)
        mask8(d + x, s + x, k);
    for (; x < w; x++)
        if (s[x] != key) d[x] = s[x];
}

/* Eight pixels of b drawn masked over a drawn masked over d: b's pixel
 * where it is not key, else a's where that is not, else d's. */
ME_KERN_TARGET inline __m128i pair_of8(const uint16_t *d, const uint16_t *a, const uint16_t *b,
                                       __m128i k, int *clear) {
    const __m128i va = _mm_loadu_si128((const __m128i *)a);
    const __m128i vb = _mm_loadu_si128((const __m128i *)b);
    const __m128i tb = _mm_cmpeq_epi16(vb, k), ta = _mm_cmpeq_epi16(va, k);
    const __m128i both = _mm_and_si128(tb, ta);
    *clear = _mm_movemask_epi8(both);
    const __m128i under = _mm_or_si128(_mm_andnot_si128(ta, va),
                                       _mm_and_si128(ta, _mm_loadu_si128((const __m128i *)d)));
    return _mm_or_si128(_mm_andnot_si128(tb, vb), _mm_and_si128(tb, under));
}

/* The same, stored unless every pixel is key in both. */
ME_KERN_TARGET inline void pair8(uint16_t *d, const uint16_t *a, const uint16_t *b, __m128i k) {
    int clear;
    const __m128i x = pair_of8(d, a, b, k, &clear);
    if (clear != 0xffff) _mm_storeu_si128((__m128i *)d, x);
}

/* w pixels of b over a over d; a row of w >= 8 ends with a vector that
 * overlaps the one before, made from dest as it was before the row and
 * stored last: both give the overlapped pixels the same values. */
ME_KERN_TARGET inline void pair_any(uint16_t *d, const uint16_t *a, const uint16_t *b, int w,
                                    __m128i k, uint16_t key) {
    if (w >= 8) {
        const int e = w - 8;
        int clear;
        const __m128i tail = pair_of8(d + e, a + e, b + e, k, &clear);
        for (int x = 0; x < e; x += 8)
            pair8(d + x, a + x, b + x, k);
        _mm_storeu_si128((__m128i *)(d + e), tail);
        return;
    }
    for (int x = 0; x < w; x++)
        if (b[x] != key)
            d[x] = b[x];
        else if (a[x] != key)
            d[x] = a[x];
}

/* w masked 32-bit pixels, four a vector; a row of w >= 4 ends with a
 * vector that overlaps the one before, made from dest as it was before the
 * row and stored last. */
ME_KERN_TARGET inline void mask_any32(uint32_t *d, const uint32_t *s, int w, uint32_t key) {
    if (w >= 4) {
        const __m128i k = _mm_set1_epi32(int(key));
        const int e = w - 4;
        const __m128i tv = _mm_loadu_si128((const __m128i *)(s + e));
        const __m128i tt = _mm_cmpeq_epi32(tv, k);
        const __m128i tail = _mm_or_si128(
            _mm_and_si128(tt, _mm_loadu_si128((const __m128i *)(d + e))), _mm_andnot_si128(tt, tv));
        for (int x = 0; x < e; x += 4) {
            const __m128i v = _mm_loadu_si128((const __m128i *)(s + x));
            const __m128i t = _mm_cmpeq_epi32(v, k);
            const int m = _mm_movemask_epi8(t);
            if (m == 0xffff) continue;
            if (m == 0) {
                _mm_storeu_si128((__m128i *)(d + x), v);
                continue;
            }
            blend8((uint16_t *)(d + x), v, t);
        }
        _mm_storeu_si128((__m128i *)(d + e), tail);
        return;
    }
    for (int x = 0; x < w; x++)
        if (s[x] != key) d[x] = s[x];
}

struct rows_sse2 {
    uint16_t key;
    uint32_t key32;
    __m128i k;
    ME_KERN_TARGET explicit rows_sse2(uint32_t key_)
        : key(uint16_t(key_)), key32(key_), k(_mm_set1_epi16(short(key_))) {}
    template <int N> ME_KERN_TARGET void copy(unsigned char *o, const unsigned char *s) const {
        for (int i = 0; i < N; i += 16)
            _mm_storeu_si128((__m128i *)(o + i), _mm_loadu_si128((const __m128i *)(s + i)));
    }
    ME_KERN_TARGET void copy_any(unsigned char *o, const unsigned char *s, int n) const {
        memcpy(o, s, size_t(n));
    }
    /* Rows of 16 * C pixels, as in the AVX2 set: a row of one or two
     * groups of sixteen pixels is tested whole, a longer row group by
     * group (mask16). */
    template <int C> ME_KERN_TARGET void mask_fixed(uint16_t *d, const uint16_t *s) const {
        if (C >= 4) {
            for (int c = 0; c < C; c++)
                mask16(d + 16 * c, s + 16 * c, k);
            return;
        }
        __m128i v[2 * C], t[2 * C];
        for (int c = 0; c < 2 * C; c++) {
            v[c] = _mm_loadu_si128((const __m128i *)(s + 8 * c));
            t[c] = _mm_cmpeq_epi16(v[c], k);
        }
        __m128i all = t[0], any = t[0];
        for (int c = 1; c < 2 * C; c++) {
            all = _mm_and_si128(all, t[c]);
            any = _mm_or_si128(any, t[c]);
        }
        if (_mm_movemask_epi8(all) == 0xffff) return;
        if (_mm_movemask_epi8(any) == 0) {
            for (int c = 0; c < 2 * C; c++)
                _mm_storeu_si128((__m128i *)(d + 8 * c), v[c]);
            return;
        }
        for (int c = 0; c < 2 * C; c++)
            blend8(d + 8 * c, v[c], t[c]);
    }
    ME_KERN_TARGET void mask(uint16_t *d, const uint16_t *s, int w) const {
        mask_any(d, s, w, key);
    }
    ME_KERN_TARGET void mask32(uint32_t *d, const uint32_t *s, int w) const {
        mask_any32(d, s, w, key32);
    }
    template <int C>
    ME_KERN_TARGET void pair_fixed(uint16_t *d, const uint16_t *a, const uint16_t *b) const {
        for (int c = 0; c < 2 * C; c++)
            pair8(d + 8 * c, a + 8 * c, b + 8 * c, k);
    }
    ME_KERN_TARGET void pair(uint16_t *d, const uint16_t *a, const uint16_t *b, int w) const {
        pair_any(d, a, b, w, k, key);
    }
};

__attribute__((target("sse2"), flatten)) void draw_pieces(const me_surface &dst, int ypos, int h,
                                                          const me_piece *p, int n) {
    me_walk_pieces<rows_sse2>(dst, ypos, h, p, n);
}

__attribute__((target("sse2"), flatten)) void draw_pairs(const me_surface &dst, int ypos, int h,
                                                         const me_pair *p, int n) {
    me_walk_pairs<rows_sse2>(dst, ypos, h, p, n);
}

__attribute__((target("sse2"))) void masked_row16(uint16_t *d, const uint16_t *s, int w,
                                                  uint16_t key) {
    mask_any(d, s, w, key);
}

__attribute__((target("sse2"))) void masked_row32(uint32_t *d, const uint32_t *s, int w,
                                                  uint32_t key) {
    mask_any32(d, s, w, key);
}

const me_kernels sse2 = {"sse2", draw_pieces, draw_pairs, masked_row16, masked_row32};

} // namespace

const me_kernels *const me_kernels_sse2 = &sse2;
#else
const me_kernels *const me_kernels_sse2 = nullptr;
#endif
