/* kernels.cpp - the choice of the drawing kernel set: once, before main,
 * the most capable set the processor runs (or the one MAPENGINE_KERNELS
 * names), and the switch the tests use to force each set. */
#include "kernels.h"

#include <stdlib.h>
#include <string.h>

/* Whether this processor can run set k. */
static bool me__runs(const me__kernels *k) {
    if (!k) return false;
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    if (k == me__kernels_avx2) return __builtin_cpu_supports("avx2");
    if (k == me__kernels_sse2) return __builtin_cpu_supports("sse2");
#endif
    return k == &me__kernels_plain;
}

/* The set of that name, or null. */
static const me__kernels *me__named(const char *name) {
    const me__kernels *const sets[] = {&me__kernels_plain, me__kernels_sse2, me__kernels_avx2};
    for (const me__kernels *k : sets)
        if (k && strcmp(k->name, name) == 0) return k;
    return NULL;
}

/* The most capable set this processor runs, unless the environment names
 * another that it runs. The variable only picks among our own sets. */
static const me__kernels *me__choose(void) {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init(); /* this may run before the library's own start-up */
#endif
    const char *want = getenv("MAPENGINE_KERNELS");
    const me__kernels *k = want ? me__named(want) : NULL;
    if (me__runs(k)) return k;
    if (me__runs(me__kernels_avx2)) return me__kernels_avx2;
    if (me__runs(me__kernels_sse2)) return me__kernels_sse2;
    return &me__kernels_plain;
}

/* A drawing call made before the choice (from another source's start-up
 * code) gets the plain set. */
const me__kernels *me__kern = &me__kernels_plain;
static const me__kernels *const me__chosen = (me__kern = me__choose());

int me__kernels_force(const char *name) {
    if (!name) {
        me__kern = me__chosen;
        return 0;
    }
    const me__kernels *k = me__named(name);
    if (!me__runs(k)) return -1;
    me__kern = k;
    return 0;
}
