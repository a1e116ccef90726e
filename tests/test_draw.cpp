/* Layer drawing: MapDrawBG, MapDrawBGT and MapDrawFG, pixel-exact on 16-bit
 * memory bitmaps, against a painter that places every cell by the closed
 * form of its position, and at the anchor positions worked out by hand. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "drawfix.h"
#include "kernelfix.h"
#include "mapengine.h"
#include "support.h"

using namespace drawfix;

namespace {

enum Op { BG, BGT, FG };

/* The graphic a cell draws for op (fglayer for FG), and whether masked;
 * null when nothing is drawn. Written from the drawing table. */
BITMAP *graphic_of(const MapBlockRecord *b, Op op, int fglayer, bool staggered, bool *masked) {
    *masked = true;
    if (op == FG) {
        intptr_t g = fglayer == 0 ? b->foreground : fglayer == 1 ? b->foreground2 : b->foreground3;
        return (BITMAP *)g;
    }
    BITMAP *g = (BITMAP *)b->background;
    bool mask = staggered || (op == BGT && (b->flags & MAPFLAG_SEETHROUGH));
    if (mask && g == abmTiles[0]) return nullptr;
    *masked = mask;
    return g;
}

/* Paints what the drawing of op must produce into ref, pixel by pixel: every
 * cell of the layer that the walk reaches, at its closed-form position, in
 * drawing order, clipped to the rectangle and the bitmap. */
void reference(BITMAP *ref, Op op, int fglayer, int scrollx, int scrolly, int x, int y, int w,
               int h) {
    const int gx = mapblockgapx, gy = mapblockgapy, sx = mapblockstaggerx, sy = mapblockstaggery;
    const bool stag = sx || sy;
    const int X = scrollx - sx, Y = scrolly - sy;
    const int c0 = X / gx, p0 = Y / gy; /* first column, first step */
    auto paint = [&](int c, int r, int px, int py) {
        bool masked;
        BITMAP *g = graphic_of(MapGetBlock(c, r), op, fglayer, stag, &masked);
        if (!g) return;
        for (int v = 0; v < mapblockheight; v++)
            for (int u = 0; u < mapblockwidth; u++) {
                int dx = px + u, dy = py + v;
                if (dx < x || dx >= x + w || dy < y || dy >= y + h) continue;
                if (dx < 0 || dy < 0 || dx >= ref->w || dy >= ref->h) continue;
                int p = getpixel(g, u, v);
                if (masked && p == makecol16(255, 0, 255)) continue;
                putpixel(ref, dx, dy, p);
            }
    };
    if (!stag) {
        for (int r = 0; r < mapheight; r++)
            for (int c = 0; c < mapwidth; c++) {
                int px = x - X + c * gx, py = y - Y + r * gy;
                /* the walk starts at column c0 / row r0 and stops at the rectangle's far edges */
                if (c < c0 || r < p0 || px >= x + w || py >= y + h) continue;
                paint(c, r, px, py);
            }
        return;
    }
    for (int p = 0; 2 * p < mapheight; p++)
        for (int pass = 0; pass < 2; pass++)
            for (int c = 0; c < mapwidth; c++) {
                int r = 2 * p + pass;
                if (r >= mapheight) continue;
                int px = x - X + (c - 1) * gx, py = y - Y + (p - 1) * gy;
                if (c < c0 || p < p0 || px >= x + w || py >= y + h) continue;
                paint(c, r, px + pass * sx, py + pass * sy);
            }
}

void run_op(BITMAP *dest, Op op, int fglayer, const Viewport &v) {
    if (op == BG) MapDrawBG(dest, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h);
    if (op == BGT) MapDrawBGT(dest, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h);
    if (op == FG) MapDrawFG(dest, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h, fglayer);
}

/* Compares two bitmaps and reports the first differing pixel. */
::testing::AssertionResult same_pixels(BITMAP *a, BITMAP *b) {
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++)
            if (getpixel(a, x, y) != getpixel(b, x, y))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << "): drawn id " << std::hex
                       << id_at(a, x, y) << ", expected id " << id_at(b, x, y);
    return ::testing::AssertionSuccess();
}

class DrawTest : public kernelfix::EachKernelSet {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Kernels, DrawTest, ::testing::ValuesIn(kernelfix::sets),
                         kernelfix::set_name);

/* Every geometry, view and operation against the reference painter; dest is
 * prefilled, so see-through pixels and undrawn cells must keep its content. */
TEST_P(DrawTest, MatchesClosedFormPositionsInEveryView) {
    struct Case {
        Op op;
        int fglayer;
        const char *name;
    } ops[] = {{BG, 0, "MapDrawBG"},    {BGT, 0, "MapDrawBGT"}, {FG, 0, "MapDrawFG 0"},
               {FG, 1, "MapDrawFG 1"},  {FG, 2, "MapDrawFG 2"}, {FG, 3, "MapDrawFG 3"},
               {FG, -1, "MapDrawFG -1"}};
    BITMAP *dest = fresh(), *ref = fresh();
    for (const Geometry &g : geometries) {
        ASSERT_TRUE(load(table_map(24, 20, g.bw, g.bh, g.gx, g.gy, g.sx, g.sy)));
        for (const Viewport &v : views)
            for (const Case &o : ops) {
                SCOPED_TRACE(std::string(g.what) + " / " + v.what + " / " + o.name);
                wipe(dest);
                wipe(ref);
                run_op(dest, o.op, o.fglayer, v);
                reference(ref, o.op, o.fglayer, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h);
                ASSERT_TRUE(same_pixels(dest, ref));
            }
    }
    destroy_bitmap(dest);
    destroy_bitmap(ref);
}

/* The positions worked out by hand for a plain map: scroll (40, 70) on
 * 32 x 32 gaps draws columns 1..21 of rows 2..17, the first cell at (-8, -6)
 * and the last at (632, 474); a scroll of -5 starts column 0 at x + 5. */
TEST_P(DrawTest, PlainFirstAndLastCellPositions) {
    mapwriter::Map m = plain_map(30, 30, 32, 32);
    fill_gfx(m, 4);
    m.blocks.resize(4);
    for (int b = 0; b < 4; b++)
        m.blocks[b].bg = b;
    m.layers[0][2 * 30 + 1] = 1;   /* first cell (1, 2) */
    m.layers[0][17 * 30 + 21] = 2; /* last cell (21, 17) */
    m.layers[0][17 * 30 + 22] = 3; /* one past it: beyond the rectangle */
    ASSERT_TRUE(load(m));
    BITMAP *d = fresh();
    MapDrawBG(d, 40, 70, 0, 0, 639, 479);
    EXPECT_EQ(id_at(d, 0, 0), gid(1, 8, 6));
    EXPECT_EQ(id_at(d, 23, 25), gid(1, 31, 31));
    EXPECT_EQ(id_at(d, 24, 26), gid(0, 0, 0));
    EXPECT_EQ(id_at(d, 632, 474), gid(2, 0, 0));
    EXPECT_EQ(id_at(d, 638, 478), gid(2, 6, 4));
    EXPECT_EQ(id_at(d, 639, 478), UNTOUCHED); /* outside the 639-wide rectangle */
    EXPECT_EQ(id_at(d, 638, 479), UNTOUCHED);

    wipe(d);
    MapDrawBG(d, -5, 0, 0, 0, 640, 480);
    for (int x = 0; x < 5; x++)
        EXPECT_EQ(id_at(d, x, 10), UNTOUCHED) << "x " << x;
    EXPECT_EQ(id_at(d, 5, 10), gid(0, 0, 10));
    destroy_bitmap(d);
}

/* The staggered anchor: gaps 64 x 32, stagger 32 x 16, scroll (100, 50): the
 * first step draws row 2 from column 1 at (-68, -34), (-4, -34), ..., then
 * row 3 from (-36, -18); the last step rows 34 and 35, row 35 at y = 494. */
TEST_P(DrawTest, StaggeredRowsStartWhereWorkedOut) {
    mapwriter::Map m = plain_map(20, 40, 80, 48);
    m.gapx = 64;
    m.gapy = 32;
    m.staggerx = 32;
    m.staggery = 16;
    /* graphic 0 empty; graphics 2 and 3 transparent on their left so that
     * the cells drawn later leave (1, 2) visible at the rectangle's edge */
    fill_gfx(m, 6,
             [](int n, int u, int) { return n == 0 || (n == 2 && u < 16) || (n == 3 && u < 48); });
    m.blocks.resize(6);
    for (int b = 0; b < 6; b++)
        m.blocks[b].bg = b;
    m.layers[0][2 * 20 + 1] = 1;  /* (1, 2) */
    m.layers[0][2 * 20 + 2] = 2;  /* (2, 2) */
    m.layers[0][3 * 20 + 1] = 3;  /* (1, 3) */
    m.layers[0][34 * 20 + 1] = 4; /* (1, 34) */
    m.layers[0][35 * 20 + 1] = 5; /* (1, 35) */
    ASSERT_TRUE(load(m));
    BITMAP *d = fresh();
    MapDrawBG(d, 100, 50, 0, 0, 639, 479);
    EXPECT_EQ(id_at(d, 0, 0), gid(1, 68, 34));  /* (1, 2) at (-68, -34) */
    EXPECT_EQ(id_at(d, 0, 13), gid(1, 68, 47)); /* its last row */
    EXPECT_EQ(id_at(d, 0, 14), UNTOUCHED);      /* below it: graphic 0 cells draw nothing */
    EXPECT_EQ(id_at(d, 44, 0), gid(2, 48, 34)); /* (2, 2) at (-4, -34) */
    EXPECT_EQ(id_at(d, 12, 0), gid(3, 48, 18)); /* (1, 3) at (-36, -18), drawn after row 2 */
    EXPECT_EQ(id_at(d, 12, 29), gid(3, 48, 47));
    EXPECT_EQ(id_at(d, 0, 478), gid(4, 68, 0)); /* (1, 34) at (-68, 478) */
    /* the union of those four visible pieces, and nothing else */
    EXPECT_EQ(touched(d), 76 * 14 + 32 * 30 - 32 * 14 + 12 * 1);
    destroy_bitmap(d);
}

/* Plain backgrounds overwrite everything they cover, graphic 0 included;
 * staggered ones and see-through blocks of MapDrawBGT let dest show. */
TEST_P(DrawTest, GraphicZeroAndSeeThroughBlocks) {
    mapwriter::Map m = plain_map(2, 1, 16, 16);
    fill_gfx(m, 2, [](int n, int u, int) { return n == 0 || u < 8; });
    m.blocks.resize(2);
    m.blocks[0].bg = 0; /* the empty block */
    m.blocks[1].bg = 1;
    m.blocks[1].flags = MAPFLAG_SEETHROUGH;
    m.layers[0] = {0, 1};
    ASSERT_TRUE(load(m));
    BITMAP *d = fresh(32, 16);
    MapDrawBG(d, 0, 0, 0, 0, 32, 16);
    EXPECT_EQ(id_at(d, 3, 3), MASK);  /* graphic 0 drawn opaque */
    EXPECT_EQ(id_at(d, 19, 3), MASK); /* masked half of graphic 1, opaque too */
    wipe(d);
    MapDrawBGT(d, 0, 0, 0, 0, 32, 16);
    EXPECT_EQ(id_at(d, 3, 3), MASK);       /* no see-through bit: opaque */
    EXPECT_EQ(id_at(d, 19, 3), UNTOUCHED); /* see-through: earlier content shows */
    EXPECT_EQ(id_at(d, 27, 3), gid(1, 11, 3));
    destroy_bitmap(d);
}

/* Foreground choice by layer: 0, 1 and every other value (2, 3, -1, 99). */
TEST_P(DrawTest, ForegroundChosenByLayer) {
    mapwriter::Map m = plain_map(1, 1, 16, 16);
    fill_gfx(m, 4);
    m.blocks.resize(1);
    m.blocks[0].fg = 1;
    m.blocks[0].fg2 = 2;
    m.blocks[0].fg3 = 3;
    ASSERT_TRUE(load(m));
    const struct {
        int layer, graphic;
    } rows[] = {{0, 1}, {1, 2}, {2, 3}, {3, 3}, {-1, 3}, {99, 3}};
    BITMAP *d = fresh(16, 16);
    for (auto &r : rows) {
        SCOPED_TRACE("layer " + std::to_string(r.layer));
        wipe(d);
        MapDrawFG(d, 0, 0, 0, 0, 16, 16, r.layer);
        EXPECT_EQ(id_at(d, 5, 7), gid(r.graphic, 5, 7));
    }
    mapblockstrpt[0].foreground3 = 0; /* a null reference draws nothing */
    wipe(d);
    MapDrawFG(d, 0, 0, 0, 0, 16, 16, 2);
    EXPECT_EQ(touched(d), 0);
    destroy_bitmap(d);
}

/* An animation reference draws the block of the animation's current frame. */
TEST_P(DrawTest, AnimationReferenceFollowsCurrentFrame) {
    mapwriter::Map m = plain_map(1, 1, 16, 16);
    fill_gfx(m, 3);
    m.blocks.resize(3);
    for (int b = 0; b < 3; b++)
        m.blocks[b].bg = b;
    m.has_anims = true;
    m.animseq = {1, 2};
    m.anims.resize(1);
    m.anims[0].start = m.anims[0].current = 0;
    m.anims[0].end = 2;
    m.layers[0] = {-1};
    ASSERT_TRUE(load(m));
    BITMAP *d = fresh(16, 16);
    MapDrawBG(d, 0, 0, 0, 0, 16, 16);
    EXPECT_EQ(id_at(d, 4, 4), gid(1, 4, 4));
    (mapanimstrendpt - 1)->animcurrent = 1;
    MapDrawBG(d, 0, 0, 0, 0, 16, 16);
    EXPECT_EQ(id_at(d, 4, 4), gid(2, 4, 4));
    destroy_bitmap(d);
}

/* The clip rectangle and clip state come back exactly; calls that draw
 * nothing (no mode, map released, degenerate sizes) touch no pixel. */
TEST_P(DrawTest, ClipRestoredAndNothingDrawnWithoutAMap) {
    ASSERT_TRUE(load(table_map(24, 20, 32, 32, 32, 32, 0, 0)));
    BITMAP *d = fresh();
    auto all = [&](BITMAP *b, int x, int y, int w, int h) {
        MapDrawBG(b, 3, 4, x, y, w, h);
        MapDrawBGT(b, 3, 4, x, y, w, h);
        MapDrawFG(b, 3, 4, x, y, w, h, 1);
    };
    const struct {
        int x, y, w, h;
    } rects[] = {{0, 0, 640, 480}, {50, 50, 10, 10}, {-100, -100, 50, 50}, {0, 0, 1, 1}};
    set_clip_rect(d, 10, 10, 99, 99);
    set_clip_state(d, 1);
    for (auto &r : rects) {
        all(d, r.x, r.y, r.w, r.h);
        EXPECT_TRUE(clip_of(d) == (Clip{10, 10, 100, 100, 1}));
    }
    set_clip_state(d, 0);
    all(d, 5, 5, 20, 20);
    EXPECT_TRUE(clip_of(d) == (Clip{10, 10, 100, 100, 0}));

    /* A rectangle of one pixel at the origin draws that pixel only. */
    wipe(d);
    MapDrawBG(d, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(touched(d), 1);

    const struct {
        const char *what;
        std::function<void()> setup;
    } none[] = {
        {"no mode", [] { mapgfxinbitmaps = MAPGFX_NONE; }},
        {"zero gaps", [] { mapblockgapx = 0; }},
        {"negative gap", [] { mapblockgapy = -32; }},
        {"map released", [] { MapFreeMem(); }},
    };
    for (auto &n : none) {
        SCOPED_TRACE(n.what);
        ASSERT_TRUE(load(table_map(24, 20, 32, 32, 32, 32, 0, 0)));
        n.setup();
        wipe(d);
        set_clip_rect(d, 10, 10, 99, 99);
        set_clip_state(d, 1);
        all(d, 0, 0, 640, 480);
        EXPECT_EQ(touched(d), 0);
        EXPECT_TRUE(clip_of(d) == (Clip{10, 10, 100, 100, 1}));
    }
    ASSERT_TRUE(load(table_map(24, 20, 32, 32, 32, 32, 0, 0)));
    wipe(d);
    all(d, 0, 0, 0, 480);
    all(d, 0, 0, 640, -1);
    EXPECT_EQ(touched(d), 0);
    destroy_bitmap(d);
}

/* Tiles that the direct row copies cannot take (here sub-bitmaps standing in
 * for some tiles, so that a row mixes both ways) go through the library and
 * give the same pixels; so does a dest of another depth for opaque drawing.
 * With every tile a sub-bitmap, each cell is one library call in the order
 * of the walk: the direct drawing, whatever order it takes the rows of its
 * pieces in, must give those pixels where pieces overlap. */
TEST_P(DrawTest, LibraryPathDrawsTheSamePixels) {
    BITMAP *direct = fresh(), *mixed = fresh();
    for (const Geometry &g : geometries) {
        ASSERT_TRUE(load(table_map(24, 20, g.bw, g.bh, g.gx, g.gy, g.sx, g.sy)));
        std::vector<BITMAP *> subs;
        auto sub_of = [&](intptr_t t) {
            BITMAP *b = (BITMAP *)t;
            if (!b || b == abmTiles[0]) return t; /* the empty block stays itself */
            subs.push_back(create_sub_bitmap(b, 0, 0, b->w, b->h));
            return (intptr_t)subs.back();
        };
        const int shown[][4] = {{40, 70, 0, 0}, {-13, 7, 5, 9}};
        for (auto &v : shown) {
            SCOPED_TRACE(std::string(g.what) + " at " + std::to_string(v[0]));
            wipe(direct);
            MapDrawBG(direct, v[0], v[1], v[2], v[3], 600, 450);
            MapDrawBGT(direct, v[0] + 1, v[1], v[2], v[3], 300, 450);
            MapDrawFG(direct, v[0], v[1], v[2], v[3], 600, 450, 0);
            MapDrawFG(direct, v[0], v[1], v[2], v[3], 600, 450, 2);
            for (int every : {2, 1}) { /* half the records, then all */
                SCOPED_TRACE(every == 1 ? "every tile through the library" : "half of them");
                std::vector<MapBlockRecord> keep(mapblockstrpt, mapblockstrpt + mapnumblockstr);
                for (int b = 0; b < mapnumblockstr; b += every) {
                    MapBlockRecord &r = mapblockstrpt[b];
                    r.background = sub_of(r.background);
                    r.foreground = sub_of(r.foreground);
                    r.foreground3 = sub_of(r.foreground3);
                }
                wipe(mixed);
                MapDrawBG(mixed, v[0], v[1], v[2], v[3], 600, 450);
                MapDrawBGT(mixed, v[0] + 1, v[1], v[2], v[3], 300, 450);
                MapDrawFG(mixed, v[0], v[1], v[2], v[3], 600, 450, 0);
                MapDrawFG(mixed, v[0], v[1], v[2], v[3], 600, 450, 2);
                std::copy(keep.begin(), keep.end(), mapblockstrpt);
                for (BITMAP *b : subs)
                    destroy_bitmap(b);
                subs.clear();
                EXPECT_TRUE(same_pixels(mixed, direct));
            }
        }
    }
    /* A 32-bit dest: opaque backgrounds through the library's conversion. */
    ASSERT_TRUE(load(table_map(24, 20, 32, 32, 32, 32, 0, 0)));
    BITMAP *deep = create_bitmap_ex(32, 640, 480);
    clear_to_color(deep, makecol32(255, 255, 255));
    wipe(direct);
    MapDrawBG(direct, 40, 70, 3, 4, 600, 450);
    MapDrawBG(deep, 40, 70, 3, 4, 600, 450);
    blit(deep, mixed, 0, 0, 0, 0, 640, 480);
    EXPECT_TRUE(same_pixels(mixed, direct));
    destroy_bitmap(deep);
    destroy_bitmap(direct);
    destroy_bitmap(mixed);
}

/* MAPENGINE_KERNELS picks the set at start-up for a whole program: each
 * name the processor runs is taken, an unknown name is ignored. Each case
 * runs this test program again with the variable set; the child checks the
 * set it started with against MAPENGINE_TEST_KERNELS_EXPECT. */
TEST(KernelChoice, EnvironmentPicksTheSetAtStartUp) {
    if (const char *expect = getenv("MAPENGINE_TEST_KERNELS_EXPECT")) {
        EXPECT_STREQ(me_kern->name, expect);
        return;
    }
    ASSERT_EQ(me_kernels_force("no such set"), -1);
    const char *best = "plain"; /* the most capable set this processor runs */
    for (const char *k : {"sse2", "avx2"})
        if (me_kernels_force(k) == 0) best = k;
    const struct {
        const char *value, *expect;
    } cases[] = {{"plain", "plain"}, {"sse2", "sse2"}, {"avx2", "avx2"}, {"fastest", best}};
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    for (auto &c : cases) {
        SCOPED_TRACE(c.value);
        if (strcmp(c.value, c.expect) == 0 && me_kernels_force(c.value) != 0) continue;
        me_kernels_force(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("MAPENGINE_KERNELS", c.value, 1);
            setenv("MAPENGINE_TEST_KERNELS_EXPECT", c.expect, 1);
            char filter[] = "--gtest_filter=KernelChoice.EnvironmentPicksTheSetAtStartUp";
            char *argv[] = {self, filter, nullptr};
            execv(self, argv);
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
}

/* Each kernel set gives the plain set's pixels, on every geometry and on
 * staggered maps whose tiles overlap opaquely (where a later cell covers
 * much of an earlier one) or meet edge to edge, the passes two at a time
 * drawn as one where the set composes them: the plain set, which draws
 * every pass whole and in order, pixel by pixel, is the reference. */
TEST_P(DrawTest, SamePixelsAsThePlainKernels) {
    std::vector<Geometry> all(std::begin(geometries), std::end(geometries));
    all.insert(all.end(), std::begin(more_geometries), std::end(more_geometries));
    const Viewport shown[] = {views[0], views[2], views[4], views[6]};
    BITMAP *dest = fresh(), *ref = fresh();
    for (const Geometry &g : all) {
        const mapwriter::Map m = geometry_map(g);
        ASSERT_TRUE(load(m));
        for (const Viewport &v : shown)
            for (int op = 0; op < 5; op++) {
                SCOPED_TRACE(std::string(g.what) + " / " + v.what + " / op " + std::to_string(op));
                wipe(dest);
                wipe(ref);
                const Op o = op == 0 ? BG : op == 1 ? BGT : FG;
                ASSERT_EQ(me_kernels_force("plain"), 0);
                run_op(ref, o, op - 2, v);
                ASSERT_EQ(me_kernels_force(GetParam()), 0);
                run_op(dest, o, op - 2, v);
                ASSERT_TRUE(same_pixels(dest, ref));
            }
    }
    /* Passes of more cells than are gathered at once (200 columns of 4x2
     * blocks across 640 pixels), drawn in order from the first of them on. */
    ASSERT_TRUE(load(table_map(200, 400, 4, 2, 4, 2, 2, 1)));
    const Viewport wide[] = {{"the whole dest", 6, 3, 0, 0, 640, 480}, views[4]};
    for (const Viewport &v : wide) {
        SCOPED_TRACE(std::string("passes of 160 cells / ") + v.what);
        wipe(dest);
        wipe(ref);
        ASSERT_EQ(me_kernels_force("plain"), 0);
        run_op(ref, BG, 0, v);
        ASSERT_EQ(me_kernels_force(GetParam()), 0);
        run_op(dest, BG, 0, v);
        ASSERT_TRUE(same_pixels(dest, ref));
    }
    destroy_bitmap(dest);
    destroy_bitmap(ref);
}
