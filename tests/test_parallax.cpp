/* Parallax backdrops: the wrapped margins of MapMakeParallaxBitmap and the
 * half-speed pieces MapDrawParallax copies behind see-through cells. */
#include <gtest/gtest.h>

#include "drawfix.h"
#include "kernelfix.h"
#include "mapengine.h"
#include "support.h"

using namespace drawfix;

namespace {

/* A 320 x 200 16-bit picture whose raw pixel at (u, v) is v * 320 + u. */
BITMAP *picture(int W = 320, int H = 200) {
    BITMAP *p = create_bitmap_ex(16, W, H);
    for (int v = 0; v < H; v++)
        for (int u = 0; u < W; u++)
            putpixel(p, u, v, (v * W + u) & 0xffff);
    return p;
}

/* A 40 x 30 plain map of 32 x 32 blocks; block 1 has the see-through bit.
 * Every cell is block 1 except those with (c + r) % 3 == 0; cell (4, 2)
 * holds an animation whose current frame is block 1. */
mapwriter::Map backdrop_map(bool staggered = false) {
    mapwriter::Map m = plain_map(40, 30, 32, 32);
    if (staggered) {
        m.staggerx = 16;
        m.staggery = 16;
    }
    fill_gfx(m, 1);
    m.blocks.resize(2);
    m.blocks[1].flags = MAPFLAG_SEETHROUGH;
    for (int r = 0; r < 30; r++)
        for (int c = 0; c < 40; c++)
            m.layers[0][size_t(r) * 40 + c] = (c + r) % 3 ? 1 : 0;
    m.has_anims = true;
    m.animseq = {1, 0};
    m.anims.resize(1);
    m.anims[0].start = m.anims[0].current = 0;
    m.anims[0].end = 2;
    m.layers[0][2 * 40 + 4] = -1;
    return m;
}

class ParallaxTest : public kernelfix::EachKernelSet {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Kernels, ParallaxTest, ::testing::ValuesIn(kernelfix::sets),
                         kernelfix::set_name);

TEST_P(ParallaxTest, BitmapRepeatsThePictureInItsMargins) {
    ASSERT_TRUE(load(backdrop_map()));
    BITMAP *pic = picture();
    BITMAP *p = MapMakeParallaxBitmap(pic, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->w, 352);
    EXPECT_EQ(p->h, 232);
    EXPECT_EQ(getpixel(p, 330, 210), getpixel(pic, 10, 10));
    EXPECT_EQ(getpixel(p, 340, 20), getpixel(pic, 20, 20));
    EXPECT_EQ(getpixel(p, 5, 205), getpixel(pic, 5, 5));
    for (int v = 0; v < p->h; v++)
        for (int u = 0; u < p->w; u++)
            ASSERT_EQ(getpixel(p, u, v), getpixel(pic, u % 320, v % 200)) << u << ", " << v;
    destroy_bitmap(p);

    /* Refusals: memtype other than 0 or 1, no video memory here (no fallback),
     * a picture smaller than a block, no map. */
    EXPECT_EQ(MapMakeParallaxBitmap(pic, 2), nullptr);
    EXPECT_EQ(MapMakeParallaxBitmap(pic, -1), nullptr);
    EXPECT_EQ(MapMakeParallaxBitmap(pic, 1), nullptr);
    BITMAP *small = picture(31, 100);
    EXPECT_EQ(MapMakeParallaxBitmap(small, 0), nullptr);
    destroy_bitmap(small);
    MapFreeMem();
    EXPECT_EQ(MapMakeParallaxBitmap(pic, 0), nullptr);
    destroy_bitmap(pic);
}

/* For scroll offsets >= 0 a dest pixel (x + u, y + v) of a see-through cell
 * shows the picture's ((sx - sx / 2 + u) mod 320, (sy - sy / 2 + v) mod 200);
 * other cells keep dest's pixels. */
TEST_P(ParallaxTest, HalfSpeedPiecesBehindSeeThroughCells) {
    ASSERT_TRUE(load(backdrop_map()));
    BITMAP *pic = picture();
    BITMAP *p = MapMakeParallaxBitmap(pic, 0);
    ASSERT_NE(p, nullptr);
    const struct {
        const char *what;
        int scrollx, scrolly, x, y, w, h;
    } rows[] = {
        {"origin", 0, 0, 0, 0, 640, 480},
        {"64-pixel scroll moves 32", 64, 0, 0, 0, 640, 480},
        {"odd offset rounds up", 1, 1, 0, 0, 640, 480},
        {"odd offsets", 77, 33, 13, 7, 300, 200},
        {"wrapped start (px0 + PW)", 960, 430, 20, 20, 300, 300},
    };
    BITMAP *d = fresh();
    const int UNT = color_of(UNTOUCHED);
    for (auto &r : rows) {
        SCOPED_TRACE(r.what);
        wipe(d);
        MapDrawParallax(d, p, r.scrollx, r.scrolly, r.x, r.y, r.w, r.h);
        for (int dy = 0; dy < 480; dy++)
            for (int dx = 0; dx < 640; dx++) {
                int u = dx - r.x, v = dy - r.y;
                int mx = r.scrollx + u, my = r.scrolly + v; /* map pixel */
                int expect = UNT;
                bool inside =
                    u >= 0 && v >= 0 && u < r.w && v < r.h && mx < 40 * 32 && my < 30 * 32;
                if (inside && MapGetBlock(mx / 32, my / 32)->flags & MAPFLAG_SEETHROUGH)
                    expect = getpixel(pic, (r.scrollx - r.scrollx / 2 + u) % 320,
                                      (r.scrolly - r.scrolly / 2 + v) % 200);
                ASSERT_EQ(getpixel(d, dx, dy), expect) << "pixel (" << dx << ", " << dy << ")";
            }
    }
    /* The 64-pixel scroll: first column 2 (see-through), px0 = 64 - 32, so the
     * rectangle's corner shows picture column 32. */
    wipe(d);
    MapDrawParallax(d, p, 64, 0, 0, 0, 640, 480);
    EXPECT_EQ(getpixel(d, 0, 0), getpixel(pic, 32, 0));
    destroy_bitmap(d);
    destroy_bitmap(p);
    destroy_bitmap(pic);
}

/* Views beyond the map draw only inside the layer; staggered maps, a
 * backdrop of one block and degenerate sizes draw nothing; the clip comes
 * back exactly. */
TEST_P(ParallaxTest, ClipKeptAndNothingOutsideTheLayer) {
    ASSERT_TRUE(load(backdrop_map()));
    BITMAP *pic = picture();
    BITMAP *p = MapMakeParallaxBitmap(pic, 0);
    BITMAP *d = fresh();
    set_clip_rect(d, 10, 10, 99, 99);
    MapDrawParallax(d, p, 5, 5, 0, 0, 640, 480);
    EXPECT_TRUE(clip_of(d) == (Clip{10, 10, 100, 100, 1}));

    wipe(d);
    set_clip_rect(d, 0, 0, 639, 479);
    MapDrawParallax(d, p, -40, -70, 0, 0, 640, 480); /* left of and above the map */
    for (int x = 0; x < 640; x++)
        ASSERT_EQ(id_at(d, x, 69), UNTOUCHED) << "x " << x;
    for (int y = 0; y < 480; y++)
        ASSERT_EQ(id_at(d, 39, y), UNTOUCHED) << "y " << y;
    EXPECT_GT(touched(d), 0);
    wipe(d);
    MapDrawParallax(d, p, 40 * 32 - 100, 30 * 32 - 50, 0, 0, 640, 480); /* past the far edges */
    for (int y = 0; y < 480; y++)
        ASSERT_EQ(id_at(d, 100, y), UNTOUCHED) << "y " << y;
    for (int x = 0; x < 640; x++)
        ASSERT_EQ(id_at(d, x, 50), UNTOUCHED) << "x " << x;

    BITMAP *block = create_bitmap_ex(16, 32, 40); /* PW = 0 */
    wipe(d);
    MapDrawParallax(d, block, 0, 0, 0, 0, 640, 480);
    MapDrawParallax(d, p, 0, 0, 0, 0, 0, 480);
    EXPECT_EQ(touched(d), 0);
    destroy_bitmap(block);

    ASSERT_TRUE(load(backdrop_map(true)));
    set_clip_rect(d, 10, 10, 99, 99);
    MapDrawParallax(d, p, 0, 0, 0, 0, 640, 480);
    EXPECT_TRUE(clip_of(d) == (Clip{10, 10, 100, 100, 1}));
    EXPECT_EQ(touched(d), 0);
    MapFreeMem();
    MapDrawParallax(d, p, 0, 0, 0, 0, 640, 480);
    EXPECT_EQ(touched(d), 0);
    destroy_bitmap(d);
    destroy_bitmap(p);
    destroy_bitmap(pic);
}
