/* Pixel lookup and block search: columns and rows under map pixels on plain
 * and staggered maps (with and without a click mask), reading and writing
 * blocks by pixel, and MapGetBlockID's field comparisons. */
#include <gtest/gtest.h>

#include <cstdlib>

#include "drawfix.h"
#include "mapengine.h"
#include "support.h"

using namespace drawfix;

namespace {

/* A 10 x 12 map; cell (c, r) holds block r * 10 + c. With staggered set:
 * gaps 64 x 32, stagger 32 x 16, 64 x 32 blocks and graphic 1 a diamond
 * click mask (transparent outside |u - 32| / 32 + |v - 16| / 16 <= 1), whose
 * middle row and column are opaque; graphic 2 a slightly smaller diamond
 * (transparent outside 16 |u - 32| + 32 |v - 16| <= 480), clear at both
 * ends of its middle row (u 0, 1 and 63 of v 16) and at the top of its
 * middle column (u 32 of v 0). */
mapwriter::Map lookup_map(bool staggered, int clickmask, int gx = 0, int gy = 0) {
    mapwriter::Map m = plain_map(10, 12, staggered ? 64 : 32, 32);
    if (staggered) {
        m.staggerx = 32;
        m.staggery = 16;
    }
    m.gapx = short(gx);
    m.gapy = short(gy);
    m.clickmask = short(clickmask);
    fill_gfx(m, 3, [](int n, int u, int v) {
        const int d = std::abs(u - 32) * 16 + std::abs(v - 16) * 32;
        return (n == 1 && d > 32 * 16) || (n == 2 && d > 480);
    });
    m.blocks.resize(120);
    for (int i = 0; i < 120; i++)
        m.layers[0][i] = int16_t(i);
    return m;
}

struct Probe {
    const char *what;
    int x, y, col, row;
};

void expect_probes(const Probe *p, size_t n) {
    for (size_t i = 0; i < n; i++) {
        SCOPED_TRACE(p[i].what);
        EXPECT_EQ(MapGetXOffset(p[i].x, p[i].y), p[i].col);
        EXPECT_EQ(MapGetYOffset(p[i].x, p[i].y), p[i].row);
    }
}

class LookupTest : public ::testing::Test {
  protected:
    void TearDown() override {
        MapFreeMem();
        mapgfxinbitmaps = MAPGFX_NONE;
    }
};

} // namespace

TEST_F(LookupTest, PlainOffsetsDivideByGapsAndClamp) {
    ASSERT_TRUE(load(lookup_map(false, 1))); /* the click mask is ignored on plain maps */
    const Probe probes[] = {
        {"origin", 0, 0, 0, 0},
        {"inside a cell", 70, 40, 2, 1},
        {"last pixel of a cell", 63, 31, 1, 0},
        {"negative x truncates to 0", -5, 0, 0, 0},
        {"far negative clamps", -1000, -1000, 0, 0},
        {"far right and below clamp", 100000, 100000, 9, 11},
    };
    expect_probes(probes, sizeof probes / sizeof *probes);
    ASSERT_TRUE(load(lookup_map(false, 0, 40, 20))); /* gaps other than the block size */
    const Probe gaps[] = {{"gaps 40 x 20", 85, 45, 2, 2}};
    expect_probes(gaps, 1);
}

TEST_F(LookupTest, StaggeredClickMaskCorrections) {
    ASSERT_TRUE(load(lookup_map(true, 1)));
    /* Shifted pixel = (x + 32, y + 16); cell of gap (3, 2): shifted (192.., 64..). */
    const Probe probes[] = {
        {"opaque centre", 192 + 32 - 32, 64 + 16 - 16, 3, 4},
        {"transparent top-left corner", 192 + 2 - 32, 64 + 2 - 16, 2, 3},
        {"transparent bottom-left corner", 192 + 2 - 32, 64 + 29 - 16, 2, 5},
        {"transparent top-right corner", 192 + 61 - 32, 64 + 2 - 16, 3, 3},
        {"transparent bottom-right corner", 192 + 61 - 32, 64 + 29 - 16, 3, 5},
        {"clamped at the top-left", -32, -16, 0, 0},
    };
    expect_probes(probes, sizeof probes / sizeof *probes);

    /* Gaps larger than the block: the strips between blocks belong to the
     * neighbours by the stagger amounts. */
    ASSERT_TRUE(load(lookup_map(true, 1, 72, 40)));
    const Probe gaps[] = {
        {"right strip above the stagger", 72 * 2 + 66 - 32, 40 * 2 + 5 - 16, 2, 3},
        {"right strip below the stagger", 72 * 2 + 66 - 32, 40 * 2 + 20 - 16, 2, 5},
        {"bottom strip left of the stagger", 72 * 2 + 5 - 32, 40 * 2 + 35 - 16, 1, 5},
        {"bottom strip right of the stagger", 72 * 2 + 40 - 32, 40 * 2 + 35 - 16, 2, 5},
        /* The first pixel at or past the stagger goes the other way. */
        {"right strip, the row at the stagger", 72 * 2 + 66 - 32, 40 * 2 + 16 - 16, 2, 5},
        {"right strip, the row above it", 72 * 2 + 66 - 32, 40 * 2 + 15 - 16, 2, 3},
        {"bottom strip, the column at the stagger", 72 * 2 + 32 - 32, 40 * 2 + 35 - 16, 2, 5},
        {"bottom strip, the column left of it", 72 * 2 + 31 - 32, 40 * 2 + 35 - 16, 1, 5},
    };
    expect_probes(gaps, sizeof gaps / sizeof *gaps);

    /* Clear pixels on the mask's middle row and column: the lower and the
     * right half start there. */
    ASSERT_TRUE(load(lookup_map(true, 2)));
    const Probe halves[] = {
        {"middle row, left end: the lower half", 192 + 0 - 32, 64 + 16 - 16, 2, 5},
        {"the row above it: the upper half", 192 + 0 - 32, 64 + 15 - 16, 2, 3},
        {"middle column, top: the right half", 192 + 32 - 32, 64 + 0 - 16, 3, 3},
        {"the column left of it: the left half", 192 + 31 - 32, 64 + 0 - 16, 2, 3},
    };
    expect_probes(halves, sizeof halves / sizeof *halves);
}

TEST_F(LookupTest, StaggeredWithoutClickMaskIsNotDoubled) {
    ASSERT_TRUE(load(lookup_map(true, 0)));
    const Probe probes[] = {{"shifted by the stagger", 192 + 2 - 32, 64 + 2 - 16, 3, 2}};
    expect_probes(probes, 1);
    /* A click mask number naming no tile bitmap is not read: no correction. */
    mapclickmask = 50;
    EXPECT_EQ(MapGetXOffset(192 + 2 - 32, 64 + 2 - 16), 3);
    EXPECT_EQ(MapGetYOffset(192 + 2 - 32, 64 + 2 - 16), 4);
}

TEST_F(LookupTest, BlockInPixelsBoundsByBlockSize) {
    ASSERT_TRUE(load(lookup_map(false, 0, 40, 20)));
    const struct {
        int x, y;
        int block; /* -1: null */
    } rows[] = {
        {0, 0, 0},        {10 * 32 - 1, 0, 7}, /* column 319 / 40, inside the 10 x 32 bound */
        {10 * 32, 0, -1}, {0, 12 * 32 - 1, 110}, {0, 12 * 32, -1},
        {-1, 0, -1},      {0, -1, -1},           {85, 45, 22},
    };
    for (auto &r : rows) {
        SCOPED_TRACE("(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ")");
        MapBlockRecord *b = MapGetBlockInPixels(r.x, r.y);
        if (r.block < 0)
            EXPECT_EQ(b, nullptr);
        else
            EXPECT_EQ(b, mapblockstrpt + r.block);
    }
}

TEST_F(LookupTest, SetBlockInPixelsAndAnimationReferences) {
    mapwriter::Map m = lookup_map(false, 0);
    m.has_anims = true;
    m.animseq = {7, 8};
    m.anims.resize(1);
    m.anims[0].start = m.anims[0].current = 0;
    m.anims[0].end = 2;
    ASSERT_TRUE(load(m));
    MapSetBlockInPixels(70, 40, -1);
    EXPECT_EQ(mappt[1 * 10 + 2], -1);
    EXPECT_EQ(MapGetBlockInPixels(70, 40), mapblockstrpt + 7);
    (mapanimstrendpt - 1)->animcurrent = 1;
    EXPECT_EQ(MapGetBlockInPixels(70, 40), mapblockstrpt + 8);
    MapSetBlockInPixels(70, 40, 0x10005); /* low 16 bits only */
    EXPECT_EQ(mappt[12], 5);
    ASSERT_EQ(MapGenerateYLookup(), 0); /* through the row table */
    MapSetBlockInPixels(0, 64, 33);
    EXPECT_EQ(mappt[20], 33);
    EXPECT_EQ(MapGetBlockInPixels(0, 64), mapblockstrpt + 33);
    /* Outside the map nothing is stored. */
    std::vector<short> before(mappt, mappt + 120);
    MapSetBlockInPixels(-1, 0, 1);
    MapSetBlockInPixels(320, 0, 1);
    MapSetBlockInPixels(0, 384, 1);
    EXPECT_EQ(std::vector<short>(mappt, mappt + 120), before);
}

TEST_F(LookupTest, BlockIdComparesFieldsZeroExtended) {
    mapwriter::Map m = lookup_map(false, 0);
    m.blocks[3].userlong1 = -56;
    m.blocks[4].userlong2 = 77;
    m.blocks[5].usershort1 = 40000;
    m.blocks[6].usershort2 = 9;
    m.blocks[7].userbyte1 = 200;
    m.blocks[8].userbyte2 = 201;
    m.blocks[9].userbyte3 = 255;
    ASSERT_TRUE(load(m));
    const struct {
        int value, which, expect;
    } rows[] = {
        {-56, 1, 3}, {77, 2, 4},     {40000, 3, 5}, {40000 - 65536, 3, -1},
        {9, 4, 6},   {200, 5, 7},    {-56, 5, -1},  {201, 6, 8},
        {255, 7, 9}, {-1, 7, -1},    {0, 1, 0},     {77, 0, -1},
        {77, 8, -1}, {12345, 1, -1},
    };
    for (auto &r : rows) {
        SCOPED_TRACE("value " + std::to_string(r.value) + " which " + std::to_string(r.which));
        EXPECT_EQ(MapGetBlockID(r.value, r.which), r.expect);
    }
}

TEST_F(LookupTest, EmptyEngineAndZeroGapsAnswerSafely) {
    MapFreeMem();
    mapblockgapx = mapblockgapy = 0;
    EXPECT_EQ(MapGetXOffset(100, 100), 0);
    EXPECT_EQ(MapGetYOffset(100, 100), 0);
    EXPECT_EQ(MapGetBlockInPixels(1, 1), nullptr);
    EXPECT_EQ(MapSetBlockInPixels(1, 1, 3), 0);
    EXPECT_EQ(MapGetBlockID(0, 1), -1);
    ASSERT_TRUE(load(lookup_map(true, 1)));
    mapblockgapy = 0;
    EXPECT_EQ(MapGetYOffset(100, 100), 0);
    EXPECT_EQ(MapGetBlockInPixels(1, 1), nullptr);
}
