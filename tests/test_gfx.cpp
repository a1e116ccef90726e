/* Graphics conversion and tile bitmaps: the colour rules for every map depth
 * on every screen depth (compared through the library's colour getters, in
 * its default packing and in red-high packing), tile placement and counters,
 * graphic references, short graphics, repainting and palettes. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "mapengine.h"
#include "mapwriter.h"
#include "support.h"

using namespace mapwriter;

class Gfx : public ::testing::Test {
  protected:
    void SetUp() override {
        test_set_screen(16);
        MapFreeMem();
        maperror = MAPERR_NONE;
    }
    void TearDown() override {
        MapFreeMem();
        test_set_screen(16);
    }
};

/* What one source pixel must become: on screens deeper than 8 bits the
 * colour (r, g, b); on an 8-bit screen the index eight, or when eight is -1
 * the index the library picks for (r, g, b). */
struct Want {
    int r, g, b, eight;
};

struct ColourRow {
    const char *shows;
    int depth;
    Bytes pixels; /* file layout */
    std::vector<Want> want;
};

static Bytes word(unsigned w) {
    return Bytes{uint8_t(w >> 8), uint8_t(w)};
}
static Bytes cat(std::vector<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
static int e5(int v) {
    return (v << 3) | (v >> 2);
}
static int e6(int v) {
    return (v << 2) | (v >> 4);
}

static std::vector<ColourRow> colour_rows() {
    return {
        {"8-bit map: index 0, a coloured index, the last index",
         8,
         {0, 5, 255},
         {{255, 0, 255, 0}, {10, 200, 30, 5}, {90, 80, 70, 255}}},
        {"15-bit map: magenta, magenta with the top bit set, a colour, white",
         15,
         cat({word(0x7C1F), word(0xFC1F), word((1 << 10) | (16 << 5) | 30), word(0x7FFF)}),
         {{255, 0, 255, 0}, {255, 0, 255, 0}, {e5(1), e5(16), e5(30), -1}, {255, 255, 255, -1}}},
        {"16-bit map: magenta, pure green, a colour",
         16,
         cat({word(0xF81F), word(0x07E0), word((3 << 11) | (40 << 5) | 17)}),
         {{255, 0, 255, 0}, {0, 255, 0, -1}, {e5(3), e6(40), e5(17), -1}}},
        {"24-bit map: magenta, a colour",
         24,
         {255, 0, 255, 12, 34, 56},
         {{255, 0, 255, 0}, {12, 34, 56, -1}}},
        {"32-bit map: the first byte has no effect",
         32,
         {0x77, 255, 0, 255, 0xAB, 12, 34, 56, 0x00, 12, 34, 56},
         {{255, 0, 255, 0}, {12, 34, 56, -1}, {12, 34, 56, -1}}},
    };
}

/* Loads one graphic block of pixels at depth (width = pixel count, height 1). */
static int load_block(int depth, const Bytes &pixels, int npix, const Bytes *cmap) {
    Map m;
    m.depth = int16_t(depth);
    m.blockwidth = int16_t(npix);
    m.blockheight = 1;
    m.numblockgfx = 1;
    m.blocks.push_back(Block());
    m.bgfx = pixels;
    if (cmap) {
        m.has_cmap = true;
        m.cmap = *cmap;
    }
    Bytes img = write(m);
    return MapDecode(img.data());
}

static Bytes test_cmap() {
    Bytes c(768, 0);
    const int e0[3] = {1, 2, 3}, e5_[3] = {10, 200, 30}, e255[3] = {90, 80, 70};
    for (int k = 0; k < 3; k++) {
        c[size_t(k)] = uint8_t(e0[k]);
        c[15 + size_t(k)] = uint8_t(e5_[k]);
        c[765 + size_t(k)] = uint8_t(e255[k]);
    }
    return c;
}

/* Checks the tile pixels of the one-block map against want, on screen depth s. */
static void check_tile(int s, const std::vector<Want> &want) {
    ASSERT_NE(abmTiles, nullptr);
    ASSERT_NE(abmTiles[0], nullptr);
    EXPECT_EQ(bitmap_color_depth(abmTiles[0]), s);
    for (size_t x = 0; x < want.size(); x++) {
        SCOPED_TRACE("pixel " + std::to_string(x));
        const Want &w = want[x];
        int c = getpixel(abmTiles[0], int(x), 0);
        if (s == 8) {
            EXPECT_EQ(c, w.eight >= 0 ? w.eight : makecol8(w.r, w.g, w.b));
        } else {
            EXPECT_EQ(c, makecol_depth(s, w.r, w.g, w.b));
            int q = makecol_depth(s, w.r, w.g, w.b);
            EXPECT_EQ(getr_depth(s, c), getr_depth(s, q));
            EXPECT_EQ(getg_depth(s, c), getg_depth(s, q));
            EXPECT_EQ(getb_depth(s, c), getb_depth(s, q));
            if (s >= 24) { /* full precision: the colour itself */
                EXPECT_EQ(getr_depth(s, c), w.r);
                EXPECT_EQ(getg_depth(s, c), w.g);
                EXPECT_EQ(getb_depth(s, c), w.b);
            }
        }
    }
}

TEST_F(Gfx, ColourRulesForEveryMapAndScreenDepth) {
    const Bytes cmap = test_cmap();
    for (int s : {8, 15, 16, 24, 32}) {
        test_set_screen(s);
        for (const ColourRow &r : colour_rows()) {
            SCOPED_TRACE(std::string(r.shows) + " on a " + std::to_string(s) + "-bit screen");
            ASSERT_EQ(load_block(r.depth, r.pixels, int(r.want.size()), &cmap), 0) << maperrortext;
            EXPECT_EQ(mapdepth, s);
            check_tile(s, r.want);
        }
    }
}

/* The converted 24- and 32-bit pixels read back as the colour computed for
 * them whichever bits the library keeps red in. */
TEST_F(Gfx, DeepColoursIndependentOfThePacking) {
    const int saved[6] = {_rgb_r_shift_24, _rgb_g_shift_24, _rgb_b_shift_24,
                          _rgb_r_shift_32, _rgb_g_shift_32, _rgb_b_shift_32};
    const Bytes cmap = test_cmap();
    for (int redhigh = 0; redhigh < 2; redhigh++) {
        if (redhigh) {
            _rgb_r_shift_24 = _rgb_r_shift_32 = 16;
            _rgb_g_shift_24 = _rgb_g_shift_32 = 8;
            _rgb_b_shift_24 = _rgb_b_shift_32 = 0;
        }
        for (int s : {24, 32}) {
            test_set_screen(s);
            for (const ColourRow &r : colour_rows()) {
                SCOPED_TRACE(std::string(r.shows) + (redhigh ? ", red high" : ", default") +
                             " packing on " + std::to_string(s) + " bits");
                ASSERT_EQ(load_block(r.depth, r.pixels, int(r.want.size()), &cmap), 0);
                check_tile(s, r.want);
            }
        }
    }
    _rgb_r_shift_24 = saved[0];
    _rgb_g_shift_24 = saved[1];
    _rgb_b_shift_24 = saved[2];
    _rgb_r_shift_32 = saved[3];
    _rgb_g_shift_32 = saved[4];
    _rgb_b_shift_32 = saved[5];
}

/* 8-bit maps on deeper screens without a full colour map: no colour map reads
 * as a grey ramp, a short one has black for the colours it lacks. */
TEST_F(Gfx, EightBitMapWithoutAFullColourMap) {
    test_set_screen(32);
    ASSERT_EQ(load_block(8, {0, 7, 200}, 3, nullptr), 0) << maperrortext;
    check_tile(32, {{255, 0, 255, 0}, {7, 7, 7, 0}, {200, 200, 200, 0}});
    const Bytes shortmap = {1, 2, 3, 40, 50, 60};
    ASSERT_EQ(load_block(8, {0, 1, 2}, 3, &shortmap), 0) << maperrortext;
    check_tile(32, {{255, 0, 255, 0}, {40, 50, 60, 0}, {0, 0, 0, 0}});
}

/* Rows are read top to bottom and blocks one after another; the tile bitmap
 * has the block's size and no clipping. */
TEST_F(Gfx, TilesHoldTheirBlocksInOrder) {
    Map m;
    m.depth = 24;
    m.blockwidth = 3;
    m.blockheight = 2;
    for (int g = 0; g < 4; g++)
        for (int i = 0; i < 6; i++)
            put_pixel(m.bgfx, 24, g, i, 100);
    Block b;
    b.bg = 3;
    b.fg = 1;
    b.fg2 = 0;
    b.fg3 = 2;
    m.blocks.push_back(b);
    m.blocks.push_back(Block());
    test_set_screen(32);
    Bytes img = write(m);
    ASSERT_EQ(MapDecode(img.data()), 0) << maperrortext;
    ASSERT_EQ(mapnumblockgfx, 4);
    for (int g = 0; g < 4; g++) {
        SCOPED_TRACE(g);
        BITMAP *t = abmTiles[g];
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->w, 3);
        EXPECT_EQ(t->h, 2);
        EXPECT_EQ(t->clip, 0);
        EXPECT_EQ(t->cr, 3);
        EXPECT_EQ(t->cb, 2);
        for (int i = 0; i < 6; i++) {
            int c = getpixel(t, i % 3, i / 3);
            EXPECT_EQ(getr32(c), g);
            EXPECT_EQ(getg32(c), i);
        }
    }
    EXPECT_EQ(abmTiles[4], nullptr);
    EXPECT_EQ(mapblockstrpt[0].background, intptr_t(abmTiles[3]));
    EXPECT_EQ(mapblockstrpt[0].foreground, intptr_t(abmTiles[1]));
    EXPECT_EQ(mapblockstrpt[0].foreground2, 0);
    EXPECT_EQ(mapblockstrpt[0].foreground3, intptr_t(abmTiles[2]));
    /* Background 0 is the real tile of graphic block 0; foreground 0 is none. */
    EXPECT_EQ(mapblockstrpt[1].background, intptr_t(abmTiles[0]));
    EXPECT_EQ(mapblockstrpt[1].foreground, 0);
    EXPECT_EQ(mapblocksinsysmem, 4);
    EXPECT_EQ(mapblocksinvidmem, 0);
}

/* Tiles whose rows are a cache line or more start each row on one, and are
 * bitmaps of their own size that the library draws into as into any. */
TEST_F(Gfx, WideTileRowsStartOnACacheLine) {
    for (int bw : {16, 17, 40}) {
        SCOPED_TRACE(bw);
        MapFreeMem();
        Map m;
        m.depth = 16;
        m.blockwidth = short(bw);
        m.blockheight = 3;
        for (int g = 0; g < 5; g++)
            for (int i = 0; i < bw * 3; i++)
                put_pixel(m.bgfx, 16, g * 8, 0, (i / bw) * 8);
        m.blocks.push_back(Block());
        test_set_screen(32);
        Bytes img = write(m);
        ASSERT_EQ(MapDecode(img.data()), 0) << maperrortext;
        for (int g = 0; g < 5; g++) {
            BITMAP *t = abmTiles[g];
            EXPECT_EQ(uintptr_t(t->line[0]) % 64, 0u);
            EXPECT_EQ(t->line[2], t->line[0] + 2 * 4 * bw);
            EXPECT_EQ(t->w, bw);
            EXPECT_EQ(t->h, 3);
            EXPECT_EQ(t->cb, 3);
            EXPECT_EQ(getb32(getpixel(t, bw - 1, 0)), 0);
            EXPECT_EQ(getb32(getpixel(t, bw - 1, 2)), 16);
        }
        clear_to_color(abmTiles[1], makecol32(7, 8, 9));
        EXPECT_EQ(getb32(getpixel(abmTiles[1], bw - 1, 2)), 9);
        EXPECT_EQ(getr32(getpixel(abmTiles[0], bw - 1, 2)), 0);
        EXPECT_EQ(getr32(getpixel(abmTiles[2], 0, 0)), 16);
    }
}

TEST_F(Gfx, NoGraphicBlocksLeaveOnlyTheNullEntry) {
    Map m;
    m.numblockgfx = 0;
    Bytes img = write(m);
    ASSERT_EQ(MapDecode(img.data()), 0) << maperrortext;
    ASSERT_NE(abmTiles, nullptr);
    EXPECT_EQ(abmTiles[0], nullptr);
    EXPECT_EQ(mapblocksinsysmem, 0);
    /* A block record would need graphic block 0 for its background. */
    m.blocks.push_back(Block());
    img = write(m);
    EXPECT_EQ(MapDecode(img.data()), -1);
    EXPECT_EQ(maperror, MAPERR_BADFILE);
}

/* Decoding by hand (past any whole-map check), the conversion still never
 * reads past the graphics it holds and never refers to a tile that does not
 * exist: missing pixels are 0, unknown graphic numbers null. */
TEST_F(Gfx, ConversionIsSafeOnItsOwn) {
    Map m;
    m.depth = 16;
    m.blockwidth = 2;
    m.blockheight = 2;
    m.numblockgfx = 3;
    Block b;
    b.bg = 5;
    b.fg = -1;
    b.fg2 = 2;
    b.fg3 = 3;
    m.blocks.push_back(b);
    Bytes head = chunk("MPHD", mphd_data(m)), recs = chunk("BKDT", bkdt_data(m));
    Bytes gfx;
    for (int i = 0; i < 6; i++)
        put_pixel(gfx, 16, 255, 255, 255); /* 1.5 blocks */
    Bytes g = chunk("BGFX", gfx);
    ASSERT_EQ(MapDecodeMPHD(head.data()), 0);
    ASSERT_EQ(MapDecodeBKDT(recs.data()), 0);
    ASSERT_EQ(MapDecodeBGFX(g.data()), 0);
    mapgfxinbitmaps = MAPGFX_SYSTEM;
    ASSERT_EQ(MapRelocate(), 0) << maperrortext;
    const int white = makecol16(255, 255, 255);
    EXPECT_EQ(getpixel(abmTiles[0], 1, 1), white);
    EXPECT_EQ(getpixel(abmTiles[1], 1, 0), white);
    EXPECT_EQ(getpixel(abmTiles[1], 0, 1), 0);
    EXPECT_EQ(getpixel(abmTiles[2], 0, 0), 0);
    EXPECT_EQ(mapblockstrpt[0].background, 0);
    EXPECT_EQ(mapblockstrpt[0].foreground, 0);
    EXPECT_EQ(mapblockstrpt[0].foreground2, intptr_t(abmTiles[2]));
    EXPECT_EQ(mapblockstrpt[0].foreground3, 0);
}

/* A depth the conversion does not know reads nothing: every pixel is 0. */
TEST_F(Gfx, UnknownMapDepthGivesZeroPixels) {
    Map m;
    m.depth = 12;
    m.blockwidth = m.blockheight = 2;
    m.numblockgfx = 1;
    m.maptype = 1;
    m.bgfx = Bytes(8, 0xFF);
    m.blocks.push_back(Block());
    Bytes img = write(m);
    ASSERT_EQ(MapDecode(img.data()), 0) << maperrortext;
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(getpixel(abmTiles[0], i % 2, i / 2), 0);
}

TEST_F(Gfx, NoScreenAndImpossibleBlockSizes) {
    struct Row {
        const char *shows;
        int w, h, count;
        bool screen;
        int code;
    } rows[] = {
        {"no screen", 2, 2, 1, false, MAPERR_NOSCREEN},
        {"zero block width", 0, 2, 1, true, MAPERR_BADFILE},
        {"negative block height", 2, -2, 1, true, MAPERR_BADFILE},
        {"blocks too large to hold", 32767, 32767, 32767, true, MAPERR_BADFILE},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.shows);
        if (r.screen)
            test_set_screen(16);
        else
            test_drop_screen();
        MapFreeMem();
        mapblockwidth = short(r.w);
        mapblockheight = short(r.h);
        mapnumblockgfx = short(r.count);
        mapdepth = 16;
        mapcmappt = (unsigned char *)malloc(768);
        EXPECT_EQ(MapRelocate(), -1);
        EXPECT_EQ(maperror, r.code);
        EXPECT_EQ(mapcmappt, nullptr); /* the map is released */
    }
}

/* Headless there is no video memory: every tile of a video-mode load falls
 * back to system memory and the two counters still add up. */
TEST_F(Gfx, VideoPlacementFallsBackAndCounts) {
    Map m;
    m.blockwidth = m.blockheight = 2;
    for (int i = 0; i < 4 * 5; i++)
        put_pixel(m.bgfx, 16, 1, 2, 3);
    m.blocks.push_back(Block());
    for (const char *list : {"", "0-2", "1,3,100"}) {
        SCOPED_TRACE(list);
        m.has_novc = true;
        m.novc = list;
        Bytes img = write(m);
        ASSERT_EQ(MapDecodeVRAM(img.data()), 0) << maperrortext;
        EXPECT_EQ(mapgfxinbitmaps, MAPGFX_VIDEO);
        EXPECT_EQ(mapblocksinvidmem + mapblocksinsysmem, 5);
        EXPECT_STREQ(mapnovctext, list);
        ASSERT_EQ(MapDecode(img.data()), 0);
        EXPECT_EQ(mapblocksinvidmem, 0);
        EXPECT_EQ(mapblocksinsysmem, 5);
    }
}

/* Repainting acts in video mode only, on every tile. */
TEST_F(Gfx, RestoreRepaintsInVideoModeOnly) {
    MapRestore(); /* nothing loaded: nothing happens */
    Map m;
    m.blockwidth = m.blockheight = 2;
    for (int i = 0; i < 8; i++)
        put_pixel(m.bgfx, 16, 255, 255, 255);
    m.blocks.push_back(Block());
    Bytes img = write(m);
    const int white = makecol16(255, 255, 255);
    for (bool video : {false, true}) {
        SCOPED_TRACE(video ? "video" : "system");
        ASSERT_EQ((video ? MapDecodeVRAM : MapDecode)(img.data()), 0);
        clear_to_color(abmTiles[0], 7);
        clear_to_color(abmTiles[1], 7);
        MapRestore();
        EXPECT_EQ(getpixel(abmTiles[0], 1, 1), video ? white : 7);
        EXPECT_EQ(getpixel(abmTiles[1], 0, 0), video ? white : 7);
        EXPECT_EQ(abmTiles[1]->clip, 0);
        EXPECT_EQ(mapblocksinsysmem, 2);
    }
}

TEST_F(Gfx, PalettesForEightBitScreens) {
    Bytes cmap(768);
    for (int i = 0; i < 768; i++)
        cmap[size_t(i)] = uint8_t(i * 7);
    Mapconv8to6pal(cmap.data());
    EXPECT_EQ(mapcmap6bit[0].r, 0);
    EXPECT_EQ(mapcmap6bit[1].r, (21 & 255) >> 2);
    EXPECT_EQ(mapcmap6bit[255].b, ((767 * 7) & 255) >> 2);

    /* A 16-bit screen: the palette stays as it is. */
    PALETTE before, after;
    get_palette(before);
    mapdepth = 8;
    MapSetPal8();
    get_palette(after);
    EXPECT_EQ(memcmp(before, after, sizeof before), 0);

    /* An 8-bit screen after loading an 8-bit map: the map's palette is set. */
    test_set_screen(8);
    Map m;
    m.depth = 8;
    m.blockwidth = m.blockheight = 1;
    m.bgfx = {3};
    m.has_cmap = true;
    m.cmap = cmap;
    m.blocks.push_back(Block());
    Bytes img = write(m);
    ASSERT_EQ(MapDecode(img.data()), 0) << maperrortext;
    MapSetPal8();
    get_palette(after);
    for (int i = 0; i < 256; i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(after[i].r, mapcmap6bit[i].r);
        ASSERT_EQ(after[i].g, mapcmap6bit[i].g);
        ASSERT_EQ(after[i].b, mapcmap6bit[i].b);
    }
    set_palette(before);
    MapCorrectColours();
}
