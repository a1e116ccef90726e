/* kernels.h - the drawing kernels: one table per instruction set (plain C++,
 * SSE2, AVX2, WebAssembly's SIMD), the one in use following the processor features chosen once
 * at start-up (internal.h, me_isa_in_use), and a way for tests to force
 * each. Private to the engine. */
#ifndef MAPENGINE_KERNELS_H
#define MAPENGINE_KERNELS_H

#include "draw.h"

#include <stdint.h>

/* What a kernel set draws. Every set gives exactly the same pixels as the
 * plain one; the plain set is the reference the others are tested against. */
struct me_kernels {
    const char *name; /* "plain", "sse2", "avx2" or "simd128" */
    /* me_draw_pieces: n pieces, top edge on dest row ypos, h rows high,
     * clipped to dst's clip rows. */
    void (*draw_pieces)(const me_surface &dst, int ypos, int h, const me_piece *p, int n);
    /* n pairs of overlapping masked 15/16-bit pieces (me_pair), h rows from
     * dest row ypos, clipped to dst's clip rows; each pair's columns are
     * disjoint from every other's. Null in the plain set, whose callers
     * then draw every pass whole and in order. */
    void (*draw_pairs)(const me_surface &dst, int ypos, int h, const me_pair *p, int n);
    /* One masked row of w 16-bit pixels: every source pixel other than key
     * replaces the destination's. */
    void (*masked_row16)(uint16_t *d, const uint16_t *s, int w, uint16_t key);
    /* The same for 32-bit pixels. */
    void (*masked_row32)(uint32_t *d, const uint32_t *s, int w, uint32_t key);
};

/* The sets, in the order of preference from least to most capable. Each is
 * null where the compiler or the processor family has no such code. */
extern const me_kernels me_kernels_plain;
extern const me_kernels *const me_kernels_sse2;
extern const me_kernels *const me_kernels_avx2;
extern const me_kernels *const me_kernels_simd128; /* WebAssembly's, apart from the others */

/* The set in use: the one of the instruction set in use (me_isa_in_use). */
extern const me_kernels *me_kern;

/* Makes the named set (and its instruction set, which the layer decoder
 * follows too) the one in use: 0, or -1 (the set stays as it was) when the
 * name is unknown or this processor cannot run that set. A null name goes
 * back to the choice made at start-up. For tests. */
int me_kernels_force(const char *name);

#endif /* MAPENGINE_KERNELS_H */
