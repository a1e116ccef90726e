/* Isometric rows: MapDrawRow lands where MapDrawBG and MapDrawFG put the
 * same cells, its row tests, the pillar of stacked blocks, the half rule and
 * the calls of cellfunc with the clip around them. */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "drawfix.h"
#include "kernelfix.h"
#include "mapengine.h"
#include "support.h"

using namespace drawfix;

namespace {

struct Call {
    int col, row, cellx, celly;
    bool operator==(const Call &o) const {
        return std::tie(col, row, cellx, celly) == std::tie(o.col, o.row, o.cellx, o.celly);
    }
};
std::vector<Call> calls;
void record(int c, int r, int x, int y) {
    calls.push_back(Call{c, r, x, y});
}

/* Cell (c, r) holds block (3c + 5r) mod 20; block b has background b and
 * foreground 20 + b only, so that MapDrawRow's pillars are single foregrounds.
 * The last layer row, which MapDrawRow never draws on staggered maps, holds
 * block 20, which shows nothing (a transparent background, no foreground). */
mapwriter::Map row_map(int w, int h, int bw, int bh, int gx, int gy, int sx, int sy) {
    mapwriter::Map m = plain_map(w, h, bw, bh);
    m.gapx = short(gx);
    m.gapy = short(gy);
    m.staggerx = short(sx);
    m.staggery = short(sy);
    fill_gfx(m, 40,
             [](int n, int u, int v) { return n == 39 || (n % 3 == 0 && (u + 2 * v) % 7 < 3); });
    m.blocks.resize(21);
    m.blocks[20].bg = 39;
    for (int b = 0; b < 20; b++) {
        m.blocks[b].bg = b;
        m.blocks[b].fg = 20 + b;
    }
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++)
            m.layers[0][size_t(r) * w + c] = int16_t(r == h - 1 ? 20 : (3 * c + 5 * r) % 20);
    return m;
}

::testing::AssertionResult same_pixels(BITMAP *a, BITMAP *b) {
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++)
            if (getpixel(a, x, y) != getpixel(b, x, y))
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ")";
    return ::testing::AssertionSuccess();
}

class RowTest : public kernelfix::EachKernelSet {
  protected:
    void SetUp() override {
        calls.clear();
        kernelfix::EachKernelSet::SetUp();
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Kernels, RowTest, ::testing::ValuesIn(kernelfix::sets),
                         kernelfix::set_name);

/* All rows of a view drawn by MapDrawRow give MapDrawFG's picture, and each
 * cellfunc position is where MapDrawBG draws that cell's background. */
TEST_P(RowTest, LandsWhereLayerDrawingPutsTheCells) {
    const struct {
        const char *what;
        int bw, bh, gx, gy, sx, sy;
        int scrollx, scrolly, x, y, w, h;
    } rows[] = {
        {"plain", 32, 32, 32, 32, 0, 0, 40, 70, 0, 0, 639, 479},
        {"plain, negative scroll", 32, 32, 32, 32, 0, 0, -45, -20, 5, 7, 300, 200},
        {"plain, past the right edge", 32, 32, 32, 32, 0, 0, 500, 10, 0, 0, 640, 480},
        {"staggered", 64, 32, 64, 32, 32, 16, 100, 50, 0, 0, 639, 479},
        {"staggered, odd offsets", 64, 48, 64, 32, 32, 16, 77, 93, 20, 10, 500, 300},
    };
    BITMAP *a = fresh(), *b = fresh(), *bg = fresh();
    for (auto &r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(load(row_map(25, 30, r.bw, r.bh, r.gx, r.gy, r.sx, r.sy)));
        wipe(a);
        wipe(b);
        calls.clear();
        for (int i = 0; i < 60; i++)
            MapDrawRow(a, r.scrollx, r.scrolly, r.x, r.y, r.w, r.h, i, record);
        MapDrawFG(b, r.scrollx, r.scrolly, r.x, r.y, r.w, r.h, 0);
        EXPECT_TRUE(same_pixels(a, b));

        /* Backgrounds drawn one by one at the called positions match MapDrawBG. */
        wipe(a);
        wipe(bg);
        const bool stag = r.sx || r.sy;
        set_clip_rect(a, r.x, r.y, r.x + r.w - 1, r.y + r.h - 1);
        for (const Call &c : calls) {
            if (c.col < 0 || c.col >= 25 || c.row < 0 || c.row >= 30) continue;
            BITMAP *g = (BITMAP *)MapGetBlock(c.col, c.row)->background;
            if (stag && g == abmTiles[0]) continue; /* the empty block */
            if (stag)
                masked_blit(g, a, 0, 0, c.cellx, c.celly, r.bw, r.bh);
            else
                blit(g, a, 0, 0, c.cellx, c.celly, r.bw, r.bh);
        }
        set_clip_rect(a, 0, 0, 639, 479);
        MapDrawBG(bg, r.scrollx, r.scrolly, r.x, r.y, r.w, r.h);
        EXPECT_TRUE(same_pixels(a, bg));
    }
    destroy_bitmap(a);
    destroy_bitmap(b);
    destroy_bitmap(bg);
}

/* The worked-out staggered row starts and the cellfunc sequence. */
TEST_P(RowTest, StaggeredRowStartsAndCallSequence) {
    ASSERT_TRUE(load(row_map(25, 40, 64, 32, 64, 32, 32, 16)));
    BITMAP *d = fresh();
    const struct {
        int rowindex, row, cellx, celly;
    } rows[] = {{0, 2, -68, -34}, {1, 3, -36, -18}, {2, 4, -68, -2}, {3, 5, -36, 14}};
    for (auto &r : rows) {
        SCOPED_TRACE("rowindex " + std::to_string(r.rowindex));
        calls.clear();
        MapDrawRow(d, 100, 50, 0, 0, 639, 479, r.rowindex, record);
        ASSERT_FALSE(calls.empty());
        EXPECT_TRUE(calls[0] == (Call{1, r.row, r.cellx, r.celly}));
        for (size_t i = 1; i < calls.size(); i++)
            EXPECT_TRUE(calls[i] == (Call{int(1 + i), r.row, r.cellx + 64 * int(i), r.celly}));
        EXPECT_LT(calls.back().cellx, 639);
        EXPECT_GE(calls.back().cellx + 64, 639);
    }
    /* Cells outside the layer get their calls too (and draw no pillar). */
    calls.clear();
    wipe(d);
    MapDrawRow(d, -300, 0, 0, 0, 200, 100, 2, record);
    ASSERT_EQ(calls.size(), 4u); /* X = -332: column -5 at cellx -52, then 12, 76, 140 */
    EXPECT_TRUE(calls[0] == (Call{-5, 2, -52, 16}));
    EXPECT_EQ(touched(d), 0); /* every one of them outside the layer */
    destroy_bitmap(d);
}

/* Row tests: a plain map of 20 rows at scrolly 64 draws rowindex 17 as row 19
 * and stops at 18; a staggered map of 40 rows never draws its last row. */
TEST_P(RowTest, RowTestsStopAtTheMapsEnd) {
    ASSERT_TRUE(load(row_map(10, 20, 32, 32, 32, 32, 0, 0)));
    BITMAP *d = fresh();
    set_clip_rect(d, 3, 4, 500, 400);
    MapDrawRow(d, 0, 64, 0, 0, 640, 480, 17, record);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].row, 19);
    EXPECT_EQ(calls[0].celly, 544);
    calls.clear();
    wipe(d);
    MapDrawRow(d, 0, 64, 0, 0, 640, 480, 18, record);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(touched(d), 0);
    EXPECT_TRUE(clip_of(d) == (Clip{3, 4, 501, 401, 1}));

    ASSERT_TRUE(load(row_map(10, 40, 64, 32, 64, 32, 32, 16)));
    MapDrawRow(d, 0, 16, 0, 0, 640, 480, 38, record);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].row, 38);
    calls.clear();
    MapDrawRow(d, 0, 16, 0, 0, 640, 480, 39, record);
    EXPECT_TRUE(calls.empty());

    /* No mode, a released map, degenerate sizes: no call, no pixel. */
    const struct {
        const char *what;
        std::function<void()> setup;
        int w, rowindex;
    } none[] = {
        {"no mode", [] { mapgfxinbitmaps = MAPGFX_NONE; }, 640, 0},
        {"released", [] { MapFreeMem(); }, 640, 0},
        {"zero gap", [] { mapblockgapx = 0; }, 640, 0},
        {"zero width", [] {}, 0, 0},
        {"negative rowindex", [] {}, 640, -1},
    };
    for (auto &n : none) {
        SCOPED_TRACE(n.what);
        ASSERT_TRUE(load(row_map(10, 20, 32, 32, 32, 32, 0, 0)));
        n.setup();
        wipe(d);
        calls.clear();
        MapDrawRow(d, 0, 0, 0, 0, n.w, 480, n.rowindex, record);
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(touched(d), 0);
    }
    destroy_bitmap(d);
}

/* Pillars: the cell's foregrounds at lifts 0, bh, 2bh, then the stacked
 * record's four slots at 3..6 bh; the chain ends at the last record. */
TEST_P(RowTest, StackedPillarLifts) {
    mapwriter::Map m = plain_map(3, 10, 16, 16);
    fill_gfx(m, 12);
    m.blocks.resize(5);
    m.blocks[0].fg3 = 1;        /* only foreground3 */
    m.blocks[1] = {0, 2, 3, 4}; /* stacks on ... */
    m.blocks[1].flags = MAPFLAG_STACK;
    m.blocks[2] = {5, 6, 7, 8}; /* ... this one, which ends the chain */
    m.blocks[3] = {0, 0, 0, 0};
    m.blocks[4] = {9, 10, 11, 0}; /* the last record, with the stack bit */
    m.blocks[4].flags = MAPFLAG_STACK;
    m.layers[0].assign(30, 3);
    m.layers[0] = {0, 1, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                   3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 1, 4};
    ASSERT_TRUE(load(m));
    BITMAP *d = fresh(48, 200);
    MapDrawRow(d, 0, 0, 0, 0, 48, 200, 0, nullptr); /* row 0 at celly 0: lifts go above dest */
    EXPECT_EQ(touched(d), 2 * 16 * 16);             /* only the foregrounds at lift 0 */
    wipe(d);
    MapDrawRow(d, 0, 0, 0, 0, 48, 200, 9, nullptr); /* row 9: foot at y 144 */
    const struct {
        int x, y, graphic; /* -1: untouched */
    } px[] = {
        {3, 144 - 32 + 3, 1}, {3, 144 + 3, -1},  {3, 144 - 16 + 3, -1}, /* block 0 */
        {19, 144 + 3, 2},     {19, 128 + 3, 3},  {19, 112 + 3, 4},      /* block 1 */
        {19, 96 + 3, 5},      {19, 80 + 3, 6},   {19, 64 + 3, 7},
        {19, 48 + 3, 8},      {19, 32 + 3, -1},                     /* the chain ended */
        {35, 144 + 3, 10},    {35, 128 + 3, 11}, {35, 112 + 3, -1}, /* last record */
    };
    for (auto &p : px) {
        SCOPED_TRACE("pixel (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")");
        EXPECT_EQ(id_at(d, p.x, p.y), p.graphic < 0 ? UNTOUCHED : gid(p.graphic, 3, 3));
    }
    destroy_bitmap(d);
}

/* Half rule: the half bits choose source columns, always drawn from cellx. */
TEST_P(RowTest, HalfBitsChooseTheDrawnColumns) {
    const struct {
        const char *what;
        int flags, srcx, width;
    } rows[] = {
        {"no half bit", 0, 0, 32},
        {"left half", MAPFLAG_LEFTHALF, 0, 16},
        {"right half", MAPFLAG_RIGHTHALF, 16, 16},
        {"both bits: whole", MAPFLAG_LEFTHALF | MAPFLAG_RIGHTHALF, 0, 32},
    };
    BITMAP *d = fresh(96, 32);
    for (auto &r : rows) {
        SCOPED_TRACE(r.what);
        mapwriter::Map m = plain_map(3, 1, 32, 32);
        fill_gfx(m, 2);
        m.blocks.resize(2);
        m.blocks[1].fg = 1;
        m.blocks[1].flags = uint8_t(r.flags);
        m.layers[0] = {0, 1, 0};
        ASSERT_TRUE(load(m));
        wipe(d);
        MapDrawRow(d, 0, 0, 0, 0, 96, 32, 0, nullptr);
        for (int x = 0; x < 96; x++) {
            int u = x - 32;
            int expect = u >= 0 && u < r.width ? gid(1, r.srcx + u, 5) : UNTOUCHED;
            ASSERT_EQ(id_at(d, x, 5), expect) << "x " << x;
        }
    }
    destroy_bitmap(d);
}

/* cellfunc runs while dest is clipped to the rectangle; a clip it changes
 * holds for the rest of the row and is set back afterwards. */
namespace {
BITMAP *seen_dest;
std::vector<Clip> seen;
void clip_spy(int col, int, int, int) {
    seen.push_back(clip_of(seen_dest));
    if (col == 1) set_clip_rect(seen_dest, 0, 0, 639, 479); /* widen it mid-row */
}
} // namespace

TEST_P(RowTest, CellfuncRunsInsideTheClip) {
    ASSERT_TRUE(load(row_map(10, 10, 32, 32, 32, 32, 0, 0)));
    BITMAP *d = seen_dest = fresh();
    set_clip_rect(d, 10, 10, 99, 99);
    set_clip_state(d, 0);
    seen.clear();
    MapDrawRow(d, 0, 0, 40, 0, 100, 32, 0, clip_spy);
    ASSERT_EQ(seen.size(), 4u); /* cellx 40, 72, 104, 136 */
    EXPECT_TRUE(seen[0] == (Clip{40, 0, 140, 32, 1}));
    EXPECT_TRUE(seen[2] == (Clip{0, 0, 640, 480, 1}));
    EXPECT_NE(id_at(d, 150, 5), UNTOUCHED); /* drawn past the rectangle with the widened clip */
    EXPECT_TRUE(clip_of(d) == (Clip{10, 10, 100, 100, 0}));
    destroy_bitmap(d);
}
