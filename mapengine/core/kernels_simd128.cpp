/* kernels_simd128.cpp - the WebAssembly SIMD kernel set: masked 32-bit rows
 * four pixels a vector, groups that are all clear or all opaque taken
 * without reading dest; fixed-width copies as vector moves, inline; every
 * 16-bit row as in the plain set. Compiled where the compiler targets
 * WebAssembly with its 128-bit vectors (-msimd128), which every machine the
 * module loads on then runs; elsewhere the set is null. */
#include "kernels.h"

#if defined(__wasm_simd128__)
#define ME_KERN_TARGET
#include "kernels_walk.h"

#include <string.h>
#include <wasm_simd128.h>

namespace {

/* w masked 16-bit pixels, one at a time, as the plain set draws them. */
inline void mask_row16(uint16_t *d, const uint16_t *s, int w, uint16_t key) {
    for (int x = 0; x < w; x++)
        if (s[x] != key) d[x] = s[x];
}

/* Four masked pixels v (t all ones where v is key) over the four at d,
 * whose old value is o. */
inline v128_t over4(v128_t v, v128_t t, v128_t o) {
    return wasm_v128_bitselect(o, v, t);
}

/* w masked 32-bit pixels, four a vector; a row of w >= 4 ends with a
 * vector that overlaps the one before, made from dest as it was before the
 * row and stored last: both give the overlapped pixels the same values. */
inline void mask_row32(uint32_t *d, const uint32_t *s, int w, uint32_t key) {
    if (w < 4) {
        for (int x = 0; x < w; x++)
            if (s[x] != key) d[x] = s[x];
        return;
    }
    const v128_t k = wasm_i32x4_splat(int32_t(key));
    const int e = w - 4;
    const v128_t tv = wasm_v128_load(s + e);
    const v128_t tail = over4(tv, wasm_i32x4_eq(tv, k), wasm_v128_load(d + e));
    for (int x = 0; x < e; x += 4) {
        const v128_t v = wasm_v128_load(s + x);
        const v128_t t = wasm_i32x4_eq(v, k);
        if (wasm_i32x4_all_true(t)) continue; /* all clear: dest stays */
        if (!wasm_v128_any_true(t))
            wasm_v128_store(d + x, v);
        else
            wasm_v128_store(d + x, over4(v, t, wasm_v128_load(d + x)));
    }
    wasm_v128_store(d + e, tail);
}

struct rows_simd128 {
    uint16_t key;
    uint32_t key32;
    explicit rows_simd128(uint32_t k) : key(uint16_t(k)), key32(k) {}
    template <int N> void copy(unsigned char *o, const unsigned char *s) const {
        for (int i = 0; i < N; i += 16)
            wasm_v128_store(o + i, wasm_v128_load(s + i));
    }
    void copy_any(unsigned char *o, const unsigned char *s, int n) const {
        memcpy(o, s, size_t(n));
    }
    template <int C> void mask_fixed(uint16_t *d, const uint16_t *s) const {
        mask_row16(d, s, 16 * C, key);
    }
    void mask(uint16_t *d, const uint16_t *s, int w) const { mask_row16(d, s, w, key); }
    void mask32(uint32_t *d, const uint32_t *s, int w) const { mask_row32(d, s, w, key32); }
};

void draw_pieces(const me_surface &dst, int ypos, int h, const me_piece *p, int n) {
    me_walk_pieces<rows_simd128>(dst, ypos, h, p, n);
}

const me_kernels simd128 = {"simd128", draw_pieces, nullptr, mask_row16, mask_row32};

} // namespace

const me_kernels *const me_kernels_simd128 = &simd128;

#else

const me_kernels *const me_kernels_simd128 = nullptr;

#endif
