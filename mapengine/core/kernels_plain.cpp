/* kernels_plain.cpp - the plain kernel set: portable C++, no vector
 * instructions of our own. Every processor can run it, and it is the
 * reference the other sets are tested against. */
#define ME_KERN_TARGET
#include "kernels_walk.h"

#include <string.h>

namespace {

/* One row of w 16-bit pixels: every source pixel other than key replaces
 * the destination's. */
inline void mask_row(uint16_t *d, const uint16_t *s, int w, uint16_t key) {
    for (int x = 0; x < w; x++)
        if (s[x] != key) d[x] = s[x];
}
inline void mask_row32(uint32_t *d, const uint32_t *s, int w, uint32_t key) {
    for (int x = 0; x < w; x++)
        if (s[x] != key) d[x] = s[x];
}

struct rows_plain {
    uint16_t key;
    uint32_t key32;
    explicit rows_plain(uint32_t k) : key(uint16_t(k)), key32(k) {}
    template <int N> void copy(unsigned char *o, const unsigned char *s) const { memcpy(o, s, N); }
    void copy_any(unsigned char *o, const unsigned char *s, int n) const {
        memcpy(o, s, size_t(n));
    }
    template <int C> void mask_fixed(uint16_t *d, const uint16_t *s) const {
        mask_row(d, s, 16 * C, key);
    }
    void mask(uint16_t *d, const uint16_t *s, int w) const { mask_row(d, s, w, key); }
    void mask32(uint32_t *d, const uint32_t *s, int w) const { mask_row32(d, s, w, key32); }
};

void draw_pieces(const me_surface &dst, int ypos, int h, const me_piece *p, int n) {
    me_walk_pieces<rows_plain>(dst, ypos, h, p, n);
}

} // namespace

const me_kernels me_kernels_plain = {"plain", draw_pieces, nullptr, mask_row, mask_row32};
