/* kernels.h - the drawing kernels: one table per instruction set (plain C++,
 * SSE2, AVX2), one of them chosen once at start-up from the processor's
 * features, and a way for tests to force each. Private to the engine. */
#ifndef MAPENGINE_KERNELS_H
#define MAPENGINE_KERNELS_H

#include "internal.h"

#include <stdint.h>

/* How one row of a piece is drawn (me_piece::kind): fixed-size copies for
 * the common tile widths, any other width, masked 15/16-bit. */
enum { ME_ROW32, ME_ROW64, ME_ROW128, ME_ROWANY, ME_ROWMASK16 };

/* What a kernel set draws. Every set gives exactly the same pixels as the
 * plain one; the plain set is the reference the others are tested against. */
struct me_kernels {
    const char *name; /* "plain", "sse2" or "avx2" */
    /* me_draw_pieces: n pieces, top edge on dest row ypos, h rows high,
     * clipped to dst's clip rows. */
    void (*draw_pieces)(BITMAP *dst, int ypos, int h, const me_piece *p, int n);
    /* n pairs of overlapping masked pieces (me_pair), h rows from dest
     * row ypos, clipped to dst's clip rows; each pair's columns are
     * disjoint from every other's. Null in the plain set, whose callers
     * then draw every pass whole and in order. */
    void (*draw_pairs)(BITMAP *dst, int ypos, int h, const me_pair *p, int n);
    /* One masked row of w 16-bit pixels: every source pixel other than key
     * replaces the destination's. */
    void (*masked_row16)(uint16_t *d, const uint16_t *s, int w, uint16_t key);
};

/* The sets, in the order of preference from least to most capable. Each is
 * null where the compiler or the processor family has no such code. */
extern const me_kernels me_kernels_plain;
extern const me_kernels *const me_kernels_sse2;
extern const me_kernels *const me_kernels_avx2;

/* The set in use: the most capable one this processor runs, unless the
 * environment variable MAPENGINE_KERNELS names another ("plain", "sse2" or
 * "avx2"; a set the processor cannot run, or any other value, is ignored).
 * Chosen once, before main. */
extern const me_kernels *me_kern;

/* Makes the named set the one in use: 0, or -1 (the set stays as it was)
 * when the name is unknown or this processor cannot run that set. A null
 * name goes back to the choice made at start-up. For tests. */
int me_kernels_force(const char *name);

#endif /* MAPENGINE_KERNELS_H */
