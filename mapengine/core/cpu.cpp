/* cpu.cpp - the processor features of the core: which of the instruction
 * sets the wide code paths are written for this processor runs, the one in
 * use (chosen once, from the processor and MAPENGINE_KERNELS), and the
 * switch the tests use to force each. */
#include "internal.h"

#include <stdlib.h>
#include <string.h>

static const char *const isa_names[] = {"plain", "sse2", "avx2", "simd128"};
static const int isa_count = int(sizeof isa_names / sizeof isa_names[0]);

const char *me_isa_name(me_isa isa) {
    return isa_names[isa];
}

bool me_cpu_runs(me_isa isa) {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init(); /* this may run before the C++ library's own start-up */
    if (isa == ME_ISA_AVX2) return __builtin_cpu_supports("avx2");
    if (isa == ME_ISA_SSE2) return __builtin_cpu_supports("sse2");
#endif
#if defined(__wasm_simd128__)
    /* A module built with the vectors loads only where they run. */
    if (isa == ME_ISA_SIMD128) return true;
#endif
    return isa == ME_ISA_PLAIN;
}

/* The set of that name, or -1. The variable only picks among our own sets. */
static int isa_named(const char *name) {
    for (int i = 0; i < isa_count; i++)
        if (strcmp(isa_names[i], name) == 0) return i;
    return -1;
}

/* The most capable set this processor runs, unless the environment names
 * another that it runs. */
static me_isa choose(void) {
    const char *want = getenv("MAPENGINE_KERNELS");
    const int k = want ? isa_named(want) : -1;
    if (k >= 0 && me_cpu_runs(me_isa(k))) return me_isa(k);
    if (me_cpu_runs(ME_ISA_SIMD128)) return ME_ISA_SIMD128;
    if (me_cpu_runs(ME_ISA_AVX2)) return ME_ISA_AVX2;
    if (me_cpu_runs(ME_ISA_SSE2)) return ME_ISA_SSE2;
    return ME_ISA_PLAIN;
}

/* The choice made at start-up, on first use. */
static me_isa chosen(void) {
    static const me_isa c = choose();
    return c;
}

static int forced = -1; /* the set a test forced, or -1 */

me_isa me_isa_in_use(void) {
    return forced >= 0 ? me_isa(forced) : chosen();
}

int me_isa_force(const char *name) {
    if (!name) {
        forced = -1;
        return 0;
    }
    const int k = isa_named(name);
    if (k < 0 || !me_cpu_runs(me_isa(k))) return -1;
    forced = k;
    return 0;
}
