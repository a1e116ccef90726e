/* kernels_sse2.cpp - the SSE2 kernel set: masked 16-bit rows eight pixels a
 * vector; copies as in the plain set (the compiler's own moves). Every
 * function carries the sse2 target, so the file needs no special flags. */
#include "kernels.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define ME__KERN_TARGET __attribute__((target("sse2")))
#include "kernels_walk.h"

#include <emmintrin.h>
#include <string.h>

namespace {

/* Eight masked pixels: dest keeps its pixel where the source is key. */
ME__KERN_TARGET inline void mask8(uint16_t *d, const uint16_t *s, __m128i k) {
    const __m128i v = _mm_loadu_si128((const __m128i *)s);
    const __m128i t = _mm_cmpeq_epi16(v, k); /* all ones where transparent */
    const __m128i o = _mm_loadu_si128((const __m128i *)d);
    _mm_storeu_si128((__m128i *)d, _mm_or_si128(_mm_and_si128(t, o), _mm_andnot_si128(t, v)));
}

ME__KERN_TARGET inline void mask_any(uint16_t *d, const uint16_t *s, int w, uint16_t key) {
    const __m128i k = _mm_set1_epi16(short(key));
    int x = 0;
    for (; x + 8 <= w; x += 8)
        mask8(d + x, s + x, k);
    for (; x < w; x++)
        if (s[x] != key) d[x] = s[x];
}

struct rows_sse2 {
    uint16_t key;
    __m128i k;
    ME__KERN_TARGET explicit rows_sse2(uint16_t key_) : key(key_), k(_mm_set1_epi16(short(key_))) {}
    template <int N> ME__KERN_TARGET void copy(unsigned char *o, const unsigned char *s) const {
        for (int i = 0; i < N; i += 16)
            _mm_storeu_si128((__m128i *)(o + i), _mm_loadu_si128((const __m128i *)(s + i)));
    }
    ME__KERN_TARGET void copy_any(unsigned char *o, const unsigned char *s, int n) const {
        memcpy(o, s, size_t(n));
    }
    template <int C> ME__KERN_TARGET void mask_fixed(uint16_t *d, const uint16_t *s) const {
        for (int c = 0; c < 2 * C; c++)
            mask8(d + 8 * c, s + 8 * c, k);
    }
    ME__KERN_TARGET void mask(uint16_t *d, const uint16_t *s, int w) const {
        mask_any(d, s, w, key);
    }
};

__attribute__((target("sse2"), flatten)) void draw_pieces(BITMAP *dst, int ypos, int h,
                                                          const me__piece *p, int n) {
    me__walk_pieces<rows_sse2>(dst, ypos, h, p, n);
}

__attribute__((target("sse2"))) void masked_row16(uint16_t *d, const uint16_t *s, int w,
                                                  uint16_t key) {
    mask_any(d, s, w, key);
}

const me__kernels sse2 = {"sse2", draw_pieces, masked_row16};

} // namespace

const me__kernels *const me__kernels_sse2 = &sse2;
#else
const me__kernels *const me__kernels_sse2 = nullptr;
#endif
