/* support.cpp - the main of every engine test: Allegro without a display, a
 * memory bitmap as the screen. */
#include "support.h"

#include "internal.h" /* me_set_alloc_hook */
#include "mapengine.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

// Owns the bitmap; Allegro's screen is only an alias of it, so the two are always changed
// together.
static BITMAP *stand_in;

long test_alloc_fail_at;
long test_alloc_count;
unsigned long long test_alloc_bytes;
unsigned long long test_alloc_peak;

// The count rises before the comparison, so with test_alloc_fail_at at 3 requests 1 and 2 pass, 3
// is refused and 4 passes again. A refused request still enters the totals.
static bool count_allocation(size_t bytes) {
    ++test_alloc_count;
    test_alloc_bytes += bytes;
    if (bytes > test_alloc_peak) test_alloc_peak = bytes;
    return test_alloc_fail_at == 0 || test_alloc_count != test_alloc_fail_at;
}

void test_drop_screen() {
    if (stand_in) destroy_bitmap(stand_in);
    stand_in = nullptr;
    screen = nullptr;
}

void test_set_screen(int depth, int w, int h) {
    test_drop_screen();
    set_color_depth(depth);
    stand_in = create_bitmap_ex(depth, w, h);
    screen = stand_in;
}

bool test_engine_empty() {
    for (int l = 0; l < 8; l++)
        if (mapmappt[l] || mapmaparraypt[l]) return false;
    return !mappt && !maparraypt && !mapcmappt && !mapblockgfxpt && !mapblockstrpt &&
           !mapanimseqpt && !mapanimstrpt && !abmTiles && mapnovctext[0] == 0 &&
           mapblocksinvidmem == 0 && mapblocksinsysmem == 0;
}

std::string test_temp_path(const std::string &name) {
    static std::string dir;
    if (dir.empty()) {
        // A writable array, because mkdtemp replaces the X characters in place. The folder is made
        // once per process, so a repeated name gives the same path.
        char tmpl[] = "/tmp/mapengine-test-XXXXXX";
        const char *d = mkdtemp(tmpl);
        dir = d ? d : "/tmp";
    }
    return dir + "/" + name;
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 2;
    me_set_alloc_hook(count_allocation);
    /* Every block the engine allocates starts as a poison byte rather than
     * what the allocator left there (often the freed buffer of the same
     * work before), so that a cell or pixel a decoder forgets to write
     * shows. */
    me_set_alloc_poison(0xA5);
    test_set_screen(16);
    int rc = RUN_ALL_TESTS();
    test_drop_screen();
    return rc;
}
