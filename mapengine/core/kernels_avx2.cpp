/* kernels_avx2.cpp - the AVX2 kernel set: copies in 32-byte moves, masked
 * 16-bit rows sixteen pixels a vector, with vectors that are all clear
 * neither read nor written, and rows of one or two vectors that are all
 * opaque stored without reading dest; pairs of overlapping masked pieces
 * composed sixteen pixels a vector, dest read only where both sources are
 * clear. Every function carries the avx2
 * target, so the file needs no special flags; only processors that report
 * AVX2 are given this set. */
#include "kernels.h"

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define ME_KERN_TARGET __attribute__((target("avx2")))
#include "kernels_walk.h"

#include <immintrin.h>
#include <string.h>

namespace {

/* Sixteen masked pixels. A vector whose source pixels are all the mask
 * colour leaves dest unread and unwritten; any other is blended with dest.
 * Where no source pixel is the mask colour the blend takes every source
 * pixel, so an opaque vector needs no branch of its own: reading dest costs
 * less than the branch mispredicted at the edges of shapes, and the store
 * brings dest's line into the cache all the same. */
ME_KERN_TARGET inline void mask16(uint16_t *d, const uint16_t *s, __m256i k) {
    const __m256i v = _mm256_loadu_si256((const __m256i *)s);
    const __m256i t = _mm256_cmpeq_epi16(v, k); /* all ones where transparent */
    const unsigned m = unsigned(_mm256_movemask_epi8(t));
    if (m != 0xffffffffu)
        _mm256_storeu_si256((__m256i *)d,
                            _mm256_blendv_epi8(v, _mm256_loadu_si256((const __m256i *)d), t));
}

ME_KERN_TARGET inline void mask8(uint16_t *d, const uint16_t *s, __m128i k) {
    const __m128i v = _mm_loadu_si128((const __m128i *)s);
    const __m128i t = _mm_cmpeq_epi16(v, k);
    _mm_storeu_si128((__m128i *)d, _mm_blendv_epi8(v, _mm_loadu_si128((const __m128i *)d), t));
}

ME_KERN_TARGET inline void copy32(unsigned char *o, const unsigned char *s) {
    _mm256_storeu_si256((__m256i *)o, _mm256_loadu_si256((const __m256i *)s));
}

/* Copies of n bytes are made of moves of 32 (or 16, 8, ...) bytes, the
 * last one overlapping the one before; masked rows of w >= 8 pixels end
 * the same way. Drawing a pixel twice from the same source pixel leaves
 * what drawing it once leaves, so the overlap changes nothing. */
ME_KERN_TARGET inline void copy_bytes(unsigned char *o, const unsigned char *s, int n) {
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

ME_KERN_TARGET inline void mask_any(uint16_t *d, const uint16_t *s, int w, __m256i k) {
    if (w >= 16) {
        /* The last vector is blended from dest as it was before this row,
         * and stored last: where it overlaps the vector before, both hold
         * the same pixels, and no load has to wait for a store it partly
         * overlaps. */
        const int e = w - 16;
        const __m256i tv = _mm256_loadu_si256((const __m256i *)(s + e));
        const __m256i tail = _mm256_blendv_epi8(tv, _mm256_loadu_si256((const __m256i *)(d + e)),
                                                _mm256_cmpeq_epi16(tv, k));
        for (int x = 0; x < e; x += 16)
            mask16(d + x, s + x, k);
        _mm256_storeu_si256((__m256i *)(d + e), tail);
    } else if (w >= 8) {
        const __m128i k8 = _mm256_castsi256_si128(k);
        const __m128i tv = _mm_loadu_si128((const __m128i *)(s + w - 8));
        const __m128i tail = _mm_blendv_epi8(tv, _mm_loadu_si128((const __m128i *)(d + w - 8)),
                                             _mm_cmpeq_epi16(tv, k8));
        mask8(d, s, k8);
        _mm_storeu_si128((__m128i *)(d + w - 8), tail);
    } else {
        const uint16_t key = uint16_t(_mm256_extract_epi16(k, 0));
        for (int x = 0; x < w; x++)
            if (s[x] != key) d[x] = s[x];
    }
}

/* Sixteen pixels of b drawn masked over a: b's pixel where it is not key,
 * else a's. */
ME_KERN_TARGET inline __m256i over16(const uint16_t *a, const uint16_t *b, __m256i k) {
    const __m256i vb = _mm256_loadu_si256((const __m256i *)b);
    return _mm256_blendv_epi8(vb, _mm256_loadu_si256((const __m256i *)a),
                              _mm256_cmpeq_epi16(vb, k));
}

/* Sixteen pixels x of b drawn masked over a (over16), drawn masked over d
 * and stored once: d's pixel where x is key. x is key only where both are,
 * and that is rare where tiles meet (in an isometric tileset, only outside
 * the map's edge), so dest is read only for a vector that has such pixels,
 * and neither read nor written where all of x is key. */
ME_KERN_TARGET inline void put16(uint16_t *d, __m256i x, __m256i k) {
    const __m256i t = _mm256_cmpeq_epi16(x, k);
    const unsigned m = unsigned(_mm256_movemask_epi8(t));
    if (m == 0)
        _mm256_storeu_si256((__m256i *)d, x);
    else if (m != 0xffffffffu)
        _mm256_storeu_si256((__m256i *)d,
                            _mm256_blendv_epi8(x, _mm256_loadu_si256((const __m256i *)d), t));
}

/* Sixteen pixels of b over a over d. */
ME_KERN_TARGET inline void pair16(uint16_t *d, const uint16_t *a, const uint16_t *b, __m256i k) {
    put16(d, over16(a, b, k), k);
}

/* The same, always blended with dest: for the last vector of a row, made
 * before the row's other stores. */
ME_KERN_TARGET inline __m256i pair_of(const uint16_t *d, const uint16_t *a, const uint16_t *b,
                                      __m256i k) {
    const __m256i x = over16(a, b, k);
    return _mm256_blendv_epi8(x, _mm256_loadu_si256((const __m256i *)d), _mm256_cmpeq_epi16(x, k));
}

/* The same for eight pixels. */
ME_KERN_TARGET inline __m128i pair_of8(const uint16_t *d, const uint16_t *a, const uint16_t *b,
                                       __m128i k) {
    const __m128i vb = _mm_loadu_si128((const __m128i *)b);
    const __m128i x =
        _mm_blendv_epi8(vb, _mm_loadu_si128((const __m128i *)a), _mm_cmpeq_epi16(vb, k));
    return _mm_blendv_epi8(x, _mm_loadu_si128((const __m128i *)d), _mm_cmpeq_epi16(x, k));
}

/* w pixels of b over a over d; rows of w >= 8 end with a vector that
 * overlaps the one before, made from dest as it was before the row and
 * stored last (as in mask_any): both give the overlapped pixels the same
 * values. */
ME_KERN_TARGET inline void pair_any(uint16_t *d, const uint16_t *a, const uint16_t *b, int w,
                                    __m256i k) {
    if (w >= 16) {
        const int e = w - 16;
        const __m256i tail = pair_of(d + e, a + e, b + e, k);
        for (int x = 0; x < e; x += 16)
            pair16(d + x, a + x, b + x, k);
        _mm256_storeu_si256((__m256i *)(d + e), tail);
    } else if (w >= 8) {
        const __m128i k8 = _mm256_castsi256_si128(k);
        const __m128i tail = pair_of8(d + w - 8, a + w - 8, b + w - 8, k8);
        _mm_storeu_si128((__m128i *)d, pair_of8(d, a, b, k8));
        _mm_storeu_si128((__m128i *)(d + w - 8), tail);
    } else {
        const uint16_t key = uint16_t(_mm256_extract_epi16(k, 0));
        for (int x = 0; x < w; x++)
            if (b[x] != key)
                d[x] = b[x];
            else if (a[x] != key)
                d[x] = a[x];
    }
}

/* w masked 32-bit pixels, eight a vector, ending as mask_any does. */
ME_KERN_TARGET inline void mask_any32(uint32_t *d, const uint32_t *s, int w, uint32_t key) {
    if (w >= 8) {
        const __m256i k = _mm256_set1_epi32(int(key));
        const int e = w - 8;
        const __m256i tv = _mm256_loadu_si256((const __m256i *)(s + e));
        const __m256i tail = _mm256_blendv_epi8(tv, _mm256_loadu_si256((const __m256i *)(d + e)),
                                                _mm256_cmpeq_epi32(tv, k));
        for (int x = 0; x < e; x += 8) {
            const __m256i v = _mm256_loadu_si256((const __m256i *)(s + x));
            const __m256i t = _mm256_cmpeq_epi32(v, k);
            if (unsigned(_mm256_movemask_epi8(t)) != 0xffffffffu)
                _mm256_storeu_si256(
                    (__m256i *)(d + x),
                    _mm256_blendv_epi8(v, _mm256_loadu_si256((const __m256i *)(d + x)), t));
        }
        _mm256_storeu_si256((__m256i *)(d + e), tail);
        return;
    }
    for (int x = 0; x < w; x++)
        if (s[x] != key) d[x] = s[x];
}

struct rows_avx2 {
    __m256i k;
    uint32_t key32;
    ME_KERN_TARGET explicit rows_avx2(uint32_t key)
        : k(_mm256_set1_epi16(short(key))), key32(key) {}
    template <int N> ME_KERN_TARGET void copy(unsigned char *o, const unsigned char *s) const {
        for (int i = 0; i < N; i += 32)
            copy32(o + i, s + i);
    }
    ME_KERN_TARGET void copy_any(unsigned char *o, const unsigned char *s, int n) const {
        copy_bytes(o, s, n);
    }
    /* A row of one or two vectors is tested whole: all mask colour draws
     * nothing, none is stored, anything else blended vector by vector. A
     * row of four or more (tiles 64 pixels wide or more) is taken vector by
     * vector (mask16): in such rows the shape often leaves whole vectors
     * clear at either end while the row as a whole is not, as in an
     * isometric diamond or a figure narrower than its cell. */
    template <int C> ME_KERN_TARGET void mask_fixed(uint16_t *d, const uint16_t *s) const {
        if (C >= 4) {
            for (int c = 0; c < C; c++)
                mask16(d + 16 * c, s + 16 * c, k);
            return;
        }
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
    ME_KERN_TARGET void mask(uint16_t *d, const uint16_t *s, int w) const { mask_any(d, s, w, k); }
    ME_KERN_TARGET void mask32(uint32_t *d, const uint32_t *s, int w) const {
        mask_any32(d, s, w, key32);
    }
    template <int C>
    ME_KERN_TARGET void pair_fixed(uint16_t *d, const uint16_t *a, const uint16_t *b) const {
        /* Where no pixel of the row is left clear by both (the usual case
         * inside an isometric ground), the row is stored whole without
         * testing each vector on its own. */
        __m256i x[C], any = _mm256_setzero_si256();
        for (int c = 0; c < C; c++) {
            x[c] = over16(a + 16 * c, b + 16 * c, k);
            any = _mm256_or_si256(any, _mm256_cmpeq_epi16(x[c], k));
        }
        if (_mm256_testz_si256(any, any)) {
            for (int c = 0; c < C; c++)
                _mm256_storeu_si256((__m256i *)(d + 16 * c), x[c]);
            return;
        }
        for (int c = 0; c < C; c++)
            put16(d + 16 * c, x[c], k);
    }
    ME_KERN_TARGET void pair(uint16_t *d, const uint16_t *a, const uint16_t *b, int w) const {
        pair_any(d, a, b, w, k);
    }
};

/* flatten: the walk and its kernels become one function compiled for AVX2. */
__attribute__((target("avx2"), flatten)) void draw_pieces(const me_surface &dst, int ypos, int h,
                                                          const me_piece *p, int n) {
    me_walk_pieces<rows_avx2>(dst, ypos, h, p, n);
}

__attribute__((target("avx2"), flatten)) void draw_pairs(const me_surface &dst, int ypos, int h,
                                                         const me_pair *p, int n) {
    me_walk_pairs<rows_avx2>(dst, ypos, h, p, n);
}

__attribute__((target("avx2"))) void masked_row16(uint16_t *d, const uint16_t *s, int w,
                                                  uint16_t key) {
    mask_any(d, s, w, _mm256_set1_epi16(short(key)));
}

__attribute__((target("avx2"))) void masked_row32(uint32_t *d, const uint32_t *s, int w,
                                                  uint32_t key) {
    mask_any32(d, s, w, key);
}

const me_kernels avx2 = {"avx2", draw_pieces, draw_pairs, masked_row16, masked_row32};

} // namespace

const me_kernels *const me_kernels_avx2 = &avx2;
#else
const me_kernels *const me_kernels_avx2 = nullptr;
#endif
