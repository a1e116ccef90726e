/* kernels.cpp - the choice of the drawing kernel set: once, before main,
 * the most capable set the processor runs (or the one MAPENGINE_KERNELS
 * names), and the switch the tests use to force each set. */
#include "kernels.h"

#include <stdlib.h>
#include <string.h>

/* Whether this processor can run set k. */
static bool me_runs(const me_kernels *k) {
    if (!k) return false;
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    if (k == me_kernels_avx2) return __builtin_cpu_supports("avx2");
    if (k == me_kernels_sse2) return __builtin_cpu_supports("sse2");
#endif
    return k == &me_kernels_plain;
}

/* The set of that name, or null. */
static const me_kernels *me_named(const char *name) {
    const me_kernels *const sets[] = {&me_kernels_plain, me_kernels_sse2, me_kernels_avx2};
    for (const me_kernels *k : sets)
        if (k && strcmp(k->name, name) == 0) return k;
    return NULL;
}

/* The most capable set this processor runs, unless the environment names
 * another that it runs. The variable only picks among our own sets. */
static const me_kernels *me_choose(void) {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init(); /* this may run before the library's own start-up */
#endif
    const char *want = getenv("MAPENGINE_KERNELS");
    const me_kernels *k = want ? me_named(want) : NULL;
    if (me_runs(k)) return k;
    if (me_runs(me_kernels_avx2)) return me_kernels_avx2;
    if (me_runs(me_kernels_sse2)) return me_kernels_sse2;
    return &me_kernels_plain;
}

/* A drawing call made before the choice (from another source's start-up
 * code) gets the plain set. */
const me_kernels *me_kern = &me_kernels_plain;
static const me_kernels *const me_chosen = (me_kern = me_choose());

int me_kernels_force(const char *name) {
    if (!name) {
        me_kern = me_chosen;
        return 0;
    }
    const me_kernels *k = me_named(name);
    if (!me_runs(k)) return -1;
    me_kern = k;
    return 0;
}
