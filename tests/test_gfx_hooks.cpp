/* With allocation hooks: every allocation and tile bitmap of a load failing
 * in turn leaves the engine empty with NOMEMORY or NOBITMAP; the placement
 * of tiles named by the system-memory list, found by watching which blocks
 * get a video attempt, follows the list's grammar. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "mapwriter.h"
#include "module.h"
#include "support.h"

using namespace mapwriter;

/* Runs load with allocation number k (from 1) failing; 0 fails none. The
 * number of allocations made goes to *count. */
template <class F> static int with_failure(long k, F load, long *count = nullptr) {
    test_alloc_count = 0;
    test_alloc_fail_at = k;
    int rc = load();
    test_alloc_fail_at = 0;
    if (count) *count = test_alloc_count;
    return rc;
}

class GfxHooks : public ::testing::Test {
  protected:
    void SetUp() override {
        test_set_screen(16);
        MapFreeMem();
        maperror = MAPERR_NONE;
    }
    void TearDown() override {
        test_alloc_fail_at = 0;
        MapFreeMem();
    }
};

/* A map that allocates in every decoder: colour map, records, graphics,
 * list, two layers, animations. */
static Map full_map() {
    Map m;
    m.width = 3;
    m.height = 2;
    m.blockwidth = m.blockheight = 2;
    m.depth = 8;
    m.has_cmap = true;
    m.cmap = Bytes(768, 40);
    m.bgfx = Bytes(4 * 3, 1);
    for (int k = 0; k < 2; k++) {
        Block b;
        b.bg = k;
        b.fg = 2 - k;
        m.blocks.push_back(b);
    }
    m.has_novc = true;
    m.novc = "1";
    m.has_anims = true;
    m.animseq = {0, 1};
    Anim a;
    a.start = 0;
    a.end = 2;
    m.anims.push_back(a);
    m.layers[0] = {0, 1, -1, 1, 0, 0};
    m.layers[2] = {1, 1, 1, 0, 0, 0};
    return m;
}

TEST_F(GfxHooks, EveryAllocationFailureLeavesTheEngineEmpty) {
    Bytes img = write(full_map());
    std::string path = test_temp_path("hooks.fmp");
    ASSERT_TRUE(write_bytes(img, path));
    struct Row {
        const char *shows;
        int (*load)(const Bytes &, const std::string &);
    } rows[] = {
        {"from memory", [](const Bytes &b, const std::string &) { return MapDecode(b.data()); }},
        {"from a file", [](const Bytes &, const std::string &p) { return MapLoad(p.c_str()); }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.shows);
        long n = 0;
        ASSERT_EQ(with_failure(
                      0, [&] { return r.load(img, path); }, &n),
                  0)
            << maperrortext;
        ASSERT_GT(n, 10);
        for (long k = 1; k <= n; k++) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(n));
            EXPECT_EQ(with_failure(k, [&] { return r.load(img, path); }), -1);
            EXPECT_TRUE(maperror == MAPERR_NOMEMORY || maperror == MAPERR_NOBITMAP) << maperror;
            EXPECT_STRNE(maperrortext, "");
            EXPECT_TRUE(test_engine_empty());
            EXPECT_EQ(mapfilept, nullptr);
        }
    }
}

/* A failure to make the tile of graphic block 7 releases everything made. */
TEST_F(GfxHooks, TileBitmapFailureReleasesTheMap) {
    Map m;
    m.blockwidth = m.blockheight = 2;
    m.bgfx = Bytes(4 * 2 * 10, 0x33);
    m.blocks.push_back(Block());
    Bytes img = write(m);
    long n = 0;
    ASSERT_EQ(with_failure(
                  0, [&] { return MapDecode(img.data()); }, &n),
              0);
    /* The last ten allocations are the ten tiles. */
    EXPECT_EQ(with_failure(n - 2, [&] { return MapDecode(img.data()); }), -1);
    EXPECT_EQ(maperror, MAPERR_NOBITMAP);
    EXPECT_NE(strstr(maperrortext, "graphic block 7"), nullptr) << maperrortext;
    EXPECT_EQ(abmTiles, nullptr);
    EXPECT_TRUE(test_engine_empty());
}

/* The graphic blocks a video-mode load keeps in system memory. Headless,
 * video bitmaps never succeed, so a tile's attempt is only visible as an
 * allocation that can fail without harm just before its system bitmap. */
static std::set<int> marked_blocks(const std::string &list, int nblocks) {
    Map m;
    m.blockwidth = m.blockheight = 1;
    m.bgfx = Bytes(size_t(2 * nblocks), 0);
    m.blocks.push_back(Block());
    m.has_novc = true;
    m.novc = list;
    Bytes img = write(m);
    auto load = [&] { return MapDecodeVRAM(img.data()); };
    long n = 0;
    EXPECT_EQ(with_failure(0, load, &n), 0);
    std::vector<int> ok(size_t(n) + 1, 0), block(size_t(n) + 1, -1);
    for (long k = 1; k <= n; k++) {
        ok[size_t(k)] = with_failure(k, load) == 0;
        long b;
        const char *s = strstr(maperrortext, "graphic block ");
        if (maperror == MAPERR_NOBITMAP && s && sscanf(s, "graphic block %ld", &b) == 1)
            block[size_t(k)] = int(b);
    }
    std::set<int> marked;
    for (long k = 1; k <= n; k++)
        if (block[size_t(k)] >= 0 && !ok[size_t(k - 1)]) marked.insert(block[size_t(k)]);
    EXPECT_EQ(mapblocksinvidmem, 0);
    return marked;
}

static std::set<int> range(int a, int b) {
    std::set<int> s;
    for (int i = a; i <= b; i++)
        s.insert(i);
    return s;
}

TEST_F(GfxHooks, SystemMemoryListGrammar) {
    struct Row {
        std::string list;
        std::set<int> want;
    } rows[] = {
        {"", {}},
        {"3,10-12", {3, 10, 11, 12}},
        {"-4", range(0, 4)},
        {",7", {0, 7}},
        {"5-7-9", range(0, 9)},
        {"2,150,4", {2}},
        {"8-3,1", {}},
        {"99", {99}},
        {"100", {}},
        {"0-99", range(0, 99)},
        {"98-100", {}},
        {"2,,5", {0, 2, 5}},
        {"4294967299,1", {}},
        /* Characters outside the grammar end the list. */
        {"3,x,5", {3}},
        {"4 5", {4}},
        {"6;7", {6}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("list \"" + r.list + "\"");
        EXPECT_EQ(marked_blocks(r.list, 100), r.want);
    }
}
