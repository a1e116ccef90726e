/* alloc.cpp - every allocation of the engine: the ceiling one read, load or
 * decode may allocate (MapSetMemoryLimit), the account that sums what it
 * asked for, and the tests' hook that refuses any one request. */
#include "internal.h"

#include <stdlib.h>
#include <string.h>

static long ceiling = MAPDEFAULTMEMORYLIMIT;
static int accounts;         /* accounts open: nested begins count into the outer one */
static size_t spent;         /* bytes allocated under the open account */
static bool ceiling_refused; /* the last refusal was the ceiling's */
static bool (*alloc_hook)(size_t);
static int poison = -1; /* the byte new blocks are filled with, or -1 */

long MapSetMemoryLimit(long bytes) {
    const long was = ceiling;
    if (bytes == 0)
        ceiling = MAPDEFAULTMEMORYLIMIT;
    else if (bytes > 0)
        ceiling = bytes;
    return was;
}

void me_account_begin(void) {
    if (accounts++ == 0) spent = 0;
}
void me_account_end(void) {
    if (accounts > 0) accounts--;
}
bool me_over_ceiling(void) {
    return ceiling_refused;
}
bool me_fits(size_t bytes) {
    const size_t limit = size_t(ceiling), before = accounts ? spent : 0;
    ceiling_refused = bytes > limit || before > limit - bytes;
    return !ceiling_refused;
}
void me_set_alloc_hook(bool (*hook)(size_t)) {
    alloc_hook = hook;
}
void me_set_alloc_poison(int byte) {
    poison = byte >= 0 && byte <= 255 ? byte : -1;
}

bool me_refused(size_t bytes) {
    ceiling_refused = false;
    const size_t limit = size_t(ceiling), before = accounts ? spent : 0;
    if (bytes > limit || before > limit - bytes) {
        ceiling_refused = true;
        return true;
    }
    if (alloc_hook && !alloc_hook(bytes)) return true;
    if (accounts) spent += bytes;
    return false;
}

void *me_malloc(size_t n) {
    if (me_refused(n)) return NULL;
    void *p = malloc(n ? n : 1);
    if (p && poison >= 0) memset(p, poison, n);
    return p;
}
void *me_calloc(size_t n, size_t size) {
    /* n * size cannot wrap: every caller's product was checked or is small. */
    return me_refused(n * size) ? NULL : calloc(n ? n : 1, size ? size : 1);
}
