/* kernels.cpp - the drawing kernel set in use: the one of the instruction
 * set chosen at start-up (cpu.cpp), and the switch the tests use to force
 * each. */
#include "kernels.h"

#include <stddef.h>

/* The set of an instruction set, or null where there is none. */
static const me_kernels *me_set_of(me_isa isa) {
    switch (isa) {
    case ME_ISA_AVX2:
        return me_kernels_avx2;
    case ME_ISA_SSE2:
        return me_kernels_sse2;
    case ME_ISA_SIMD128:
        return me_kernels_simd128;
    default:
        return &me_kernels_plain;
    }
}

/* A drawing call made before the choice (from another source's start-up
 * code) gets the plain set. */
const me_kernels *me_kern = &me_kernels_plain;
static const me_kernels *const me_chosen = (me_kern = me_set_of(me_isa_in_use()));

int me_kernels_force(const char *name) {
    if (me_isa_force(name) != 0) return -1;
    const me_kernels *k = me_set_of(me_isa_in_use());
    me_kern = k ? k : &me_kernels_plain;
    (void)me_chosen;
    return 0;
}
