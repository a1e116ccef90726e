/* The core's renderer against the Allegro 4 module: on every drawing
 * geometry of the drawing tests, with each kernel set, at 8, 16 and 32 bits,
 * MapRenderBG, MapRenderBGT, MapRenderFG, MapRenderRow and
 * MapRenderParallax draw into a caller's buffer exactly the bytes that
 * MapDrawBG, MapDrawBGT, MapDrawFG, MapDrawRow and MapDrawParallax draw into
 * a memory bitmap of the same state and view, and the bytes the library
 * itself draws when every tile goes through its blit and masked_blit. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "drawfix.h"
#include "kernelfix.h"
#include "mapengine.h"
#include "support.h"

using namespace drawfix;

namespace {

/* The table map's graphics at depth: ids as colours at 15 to 32 bits, and
 * at 8 bits an index of its own for every id, 0 where masked; with a colour
 * map in which index i is a colour of its own. */
mapwriter::Map at_depth(mapwriter::Map m, int depth) {
    if (depth == 16) return m;
    const mapwriter::Bytes sixteen = m.bgfx;
    m.depth = int16_t(depth);
    m.bgfx.clear();
    for (size_t i = 0; i + 1 < sixteen.size(); i += 2) {
        const int id = (sixteen[i] << 8) | sixteen[i + 1];
        if (depth == 8) {
            m.bgfx.push_back(id == MASK ? 0 : uint8_t(1 + id % 251));
        } else {
            const int r = (id >> 11) << 3, g = ((id >> 5) & 63) << 2, b = (id & 31) << 3;
            if (id == MASK)
                mapwriter::put_pixel(m.bgfx, depth, 255, 0, 255);
            else
                mapwriter::put_pixel(m.bgfx, depth, r | 4, g | 1, b | 2);
        }
    }
    if (depth == 8) {
        m.has_cmap = true;
        m.cmap.clear();
        for (int i = 0; i < 256; i++) {
            m.cmap.push_back(uint8_t(i * 7));
            m.cmap.push_back(uint8_t(255 - i));
            m.cmap.push_back(uint8_t(i * 13));
        }
    }
    return m;
}

/* The pixel format of memory bitmaps at depth, as the library packs them now. */
MapPixelFormat format_of(int depth) {
    switch (depth) {
    case 8:
        return MapPixelFormat{8, 0, 0, 0};
    case 16:
        return MapPixelFormat{16, 0x1fu << _rgb_r_shift_16, 0x3fu << _rgb_g_shift_16,
                              0x1fu << _rgb_b_shift_16};
    default:
        return MapPixelFormat{32, 0xffu << _rgb_r_shift_32, 0xffu << _rgb_g_shift_32,
                              0xffu << _rgb_b_shift_32};
    }
}

/* A bitmap's pixels as a caller's buffer. */
MapBuffer buffer_of(BITMAP *b) {
    return MapBuffer{b->line[0], b->w, b->h, long(b->line[1] - b->line[0])};
}

/* Fills a bitmap with a pattern of its depth that no graphic draws alike. */
void wipe_deep(BITMAP *b) {
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            putpixel(b, x, y, bitmap_color_depth(b) == 8 ? 255 : makecol(x & 255, 77, y & 255));
}

::testing::AssertionResult same_bytes(BITMAP *a, BITMAP *b) {
    const size_t row = size_t(a->w) * size_t((bitmap_color_depth(a) + 7) / 8);
    for (int y = 0; y < a->h; y++)
        if (memcmp(a->line[y], b->line[y], row) != 0) {
            int x = 0;
            while (getpixel(a, x, y) == getpixel(b, x, y))
                x++;
            return ::testing::AssertionFailure()
                   << "pixel (" << x << ", " << y << "): " << std::hex << getpixel(a, x, y)
                   << " against " << getpixel(b, x, y);
        }
    return ::testing::AssertionSuccess();
}

/* The drawing calls of the test, on the module and on the renderer. */
enum Call { BG, BGT, FG0, FG1, FG2, ROWS, PARALLAX, CALLS };
const char *const call_names[] = {"BG", "BGT", "FG 0", "FG 1", "FG 2", "rows", "parallax"};

void draw_module(BITMAP *dest, Call c, const Viewport &v, BITMAP *parallax) {
    switch (c) {
    case BG:
        return MapDrawBG(dest, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h);
    case BGT:
        return MapDrawBGT(dest, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h);
    case FG0:
    case FG1:
    case FG2:
        return MapDrawFG(dest, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h, c - FG0);
    case ROWS:
        for (int r = -1; r < 30; r++)
            MapDrawRow(dest, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h, r, NULL);
        return;
    default:
        return MapDrawParallax(dest, parallax, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h);
    }
}

void draw_core(const MapRenderer *r, const MapBuffer &dest, Call c, const Viewport &v,
               const MapParallax *parallax) {
    switch (c) {
    case BG:
        return MapRenderBG(r, 0, &dest, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h);
    case BGT:
        return MapRenderBGT(r, 0, &dest, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h);
    case FG0:
    case FG1:
    case FG2:
        return MapRenderFG(r, 0, &dest, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h, c - FG0);
    case ROWS:
        for (int row = -1; row < 30; row++)
            MapRenderRow(r, 0, &dest, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h, row, NULL, NULL);
        return;
    default:
        return MapRenderParallax(r, 0, parallax, &dest, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h);
    }
}

/* Every tile of the loaded map's records replaced by a sub-bitmap of itself,
 * which only the library draws; undone by the destructor. */
struct LibraryTiles {
    std::vector<MapBlockRecord> kept;
    std::vector<BITMAP *> subs;
    LibraryTiles() : kept(mapblockstrpt, mapblockstrpt + mapnumblockstr) {
        for (int b = 0; b < mapnumblockstr; b++) {
            MapBlockRecord &r = mapblockstrpt[b];
            r.background = sub(r.background);
            r.foreground = sub(r.foreground);
            r.foreground2 = sub(r.foreground2);
            r.foreground3 = sub(r.foreground3);
        }
    }
    intptr_t sub(intptr_t t) {
        BITMAP *b = (BITMAP *)t;
        if (!b || b == abmTiles[0]) return t; /* the empty block stays itself */
        subs.push_back(create_sub_bitmap(b, 0, 0, b->w, b->h));
        return (intptr_t)subs.back();
    }
    ~LibraryTiles() {
        std::copy(kept.begin(), kept.end(), mapblockstrpt);
        for (BITMAP *b : subs)
            destroy_bitmap(b);
    }
};

class RenderTest : public kernelfix::EachKernelSet {
  protected:
    void TearDown() override {
        kernelfix::EachKernelSet::TearDown();
        test_set_screen(16);
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Kernels, RenderTest, ::testing::ValuesIn(kernelfix::sets),
                         kernelfix::set_name);

TEST_P(RenderTest, SameBytesAsTheAllegroPath) {
    std::vector<Geometry> all(std::begin(geometries), std::end(geometries));
    all.insert(all.end(), std::begin(more_geometries), std::end(more_geometries));
    all.push_back({"plain 32x32, stacked pillars and half blocks", 32, 32, 32, 32, 0, 0});
    all.push_back({"staggered 64x32, stacked pillars and half blocks", 64, 32, 64, 32, 32, 16});
    const Viewport shown[] = {views[0], views[2], views[3], views[4], views[6], views[9]};
    for (int depth : {8, 16, 32}) {
        test_set_screen(depth);
        BITMAP *module = create_bitmap_ex(depth, 640, 480),
               *core = create_bitmap_ex(depth, 640, 480),
               *library = create_bitmap_ex(depth, 640, 480);
        BITMAP *picture = create_bitmap_ex(depth, 200, 150),
               *pattern = create_bitmap_ex(depth, 640, 480);
        wipe_deep(picture);
        wipe_deep(pattern);
        for (const Geometry &g : all) {
            mapwriter::Map m = geometry_map(g);
            if (strstr(g.what, "pillars"))
                for (size_t b = 0; b < m.blocks.size(); b += 3)
                    m.blocks[b].flags |= uint8_t(MAPFLAG_STACK | (b % 2   ? MAPFLAG_LEFTHALF
                                                                  : b % 5 ? MAPFLAG_RIGHTHALF
                                                                          : 0));
            m = at_depth(m, depth);
            const mapwriter::Bytes img = mapwriter::write(m);
            ASSERT_EQ(MapDecodeSized(img.data(), long(img.size())), 0) << maperrortext;
            MapData d;
            ASSERT_EQ(MapReadImage(img.data(), long(img.size()), &d), 0) << maperrortext;
            const MapPixelFormat f = format_of(depth);
            MapRenderer *r = MapRendererCreate(&d, &f);
            ASSERT_NE(r, nullptr) << maperrortext;
            ASSERT_EQ(MapRendererMaskColour(r), uint32_t(bitmap_mask_color(module)));
            BITMAP *par = MapMakeParallaxBitmap(picture, 0);
            const MapBuffer pic = buffer_of(picture);
            MapParallax *cpar = MapParallaxCreate(r, &pic);
            ASSERT_TRUE(par && cpar);
            const MapBuffer out = buffer_of(core);
            for (int ticks : {0, 7}) {
                for (int t = 0; t < ticks; t++) {
                    MapUpdateAnims();
                    MapDataUpdateAnims(&d);
                }
                for (const Viewport &v : shown)
                    for (int c = 0; c < CALLS; c++) {
                        SCOPED_TRACE(std::string(g.what) + " / " + v.what + " / " + call_names[c] +
                                     " / " + std::to_string(depth) + " bits / " +
                                     std::to_string(ticks) + " ticks");
                        for (BITMAP *b : {module, core, library})
                            blit(pattern, b, 0, 0, 0, 0, 640, 480);
                        draw_module(module, Call(c), v, par);
                        draw_core(r, out, Call(c), v, cpar);
                        {
                            LibraryTiles lib;
                            draw_module(library, Call(c), v, par);
                        }
                        ASSERT_TRUE(same_bytes(core, module));
                        ASSERT_TRUE(same_bytes(core, library));
                    }
            }
            MapParallaxFree(cpar);
            destroy_bitmap(par);
            MapRendererFree(r);
            MapDataFree(&d);
            MapFreeMem();
        }
        destroy_bitmap(module);
        destroy_bitmap(core);
        destroy_bitmap(library);
        destroy_bitmap(picture);
        destroy_bitmap(pattern);
    }
}

/* A view that ends below a buffer taller than the renderer keeps its rows
 * for on the stack, and formats it cannot draw. */
TEST(Render, TallBuffersAndRefusedFormats) {
    mapwriter::Map m = table_map(24, 20, 32, 32, 32, 32, 0, 0);
    const mapwriter::Bytes img = mapwriter::write(m);
    MapData d;
    ASSERT_EQ(MapReadImage(img.data(), long(img.size()), &d), 0) << maperrortext;
    const MapPixelFormat bad[] = {{12, 0xf00, 0xf0, 0xf},
                                  {16, 0xf800, 0xf800, 0x1f},
                                  {16, 0x1f800, 0x7e0, 0x1f},
                                  {32, 0x3ff00000, 0xffc00, 0x3ff},
                                  {16, 0xf000 | 0x0800 >> 1, 0x7e0 >> 1, 0x1f}};
    for (const MapPixelFormat &f : bad) {
        SCOPED_TRACE(f.bits);
        EXPECT_EQ(MapRendererCreate(&d, &f), nullptr);
        EXPECT_EQ(maperror, MAPERR_BADFILE);
    }
    const MapPixelFormat f = {16, 0xf800, 0x07e0, 0x001f};
    MapRenderer *r = MapRendererCreate(&d, &f);
    ASSERT_NE(r, nullptr);
    std::vector<uint16_t> tall(40 * 5000, 0x1234);
    const MapBuffer b = {tall.data(), 40, 5000, 80};
    MapRenderBG(r, 0, &b, 0, 0, 0, 4900, 40, 100);
    long drawn = 0;
    for (size_t i = 0; i < tall.size(); i++)
        drawn += tall[i] != 0x1234;
    EXPECT_EQ(drawn, 40 * 100);
    MapRenderBG(r, 3, &b, 0, 0, 0, 0, 40, 100); /* no such layer: nothing */
    MapRendererFree(r);
    MapDataFree(&d);
}
