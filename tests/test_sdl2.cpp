/* The SDL 2 module against the Allegro 4 module: on every drawing geometry
 * of the drawing tests, at 16 and 32 bits (and 8 for surfaces), the surface
 * path (MapSDLBlit*) and the texture path on SDL's software renderer
 * (MapSDLDraw*) draw the colours MapDrawBG, MapDrawBGT, MapDrawFG,
 * MapDrawRow and MapDrawParallax draw into a memory bitmap of the same
 * state and view; the texture path draws the surface path's pixels on
 * every format, on a window's software renderer too; pixel lookup, the
 * colour map, tile surfaces and the refusals. */
#include <gtest/gtest.h>

#include <SDL.h>

#include <string.h>

#include <string>
#include <vector>

#include "drawfix.h"
#include "mapengine.h"
#include "mapengine_sdl2.h"
#include "support.h"

using namespace drawfix;

namespace {

/* The table map's graphics at depth (8, 16 or 32): ids as colours, and at
 * 8 bits an index of its own for every id, 0 where masked, with a colour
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
        } else if (id == MASK) {
            mapwriter::put_pixel(m.bgfx, depth, 255, 0, 255);
        } else {
            mapwriter::put_pixel(m.bgfx, depth, ((id >> 11) << 3) | 4, (((id >> 5) & 63) << 2) | 1,
                                 ((id & 31) << 3) | 2);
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

/* A channel field of a pixel by its mask: (value, width). */
int field(uint32_t p, uint32_t mask) {
    if (!mask) return 0;
    int low = 0;
    while (!(mask >> low & 1))
        low++;
    return int((p & mask) >> low);
}

/* The colour fields of a bitmap's pixel as the library packs them now, or
 * its index at 8 bits. */
void fields_of(BITMAP *b, int x, int y, int out[3]) {
    const int p = getpixel(b, x, y);
    switch (bitmap_color_depth(b)) {
    case 8:
        out[0] = p, out[1] = out[2] = 0;
        return;
    case 16:
        out[0] = (p >> _rgb_r_shift_16) & 31;
        out[1] = (p >> _rgb_g_shift_16) & 63;
        out[2] = (p >> _rgb_b_shift_16) & 31;
        return;
    default:
        out[0] = (p >> _rgb_r_shift_32) & 255;
        out[1] = (p >> _rgb_g_shift_32) & 255;
        out[2] = (p >> _rgb_b_shift_32) & 255;
    }
}

uint32_t sdl_pixel(const SDL_Surface *s, int x, int y) {
    const unsigned char *p =
        (const unsigned char *)s->pixels + y * s->pitch + x * s->format->BytesPerPixel;
    uint32_t v = 0;
    memcpy(&v, p, size_t(s->format->BytesPerPixel));
    return v;
}

void fields_of(const SDL_Surface *s, int x, int y, int out[3]) {
    const uint32_t p = sdl_pixel(s, x, y);
    if (s->format->BitsPerPixel == 8) {
        out[0] = int(p & 255), out[1] = out[2] = 0;
        return;
    }
    out[0] = field(p, s->format->Rmask);
    out[1] = field(p, s->format->Gmask);
    out[2] = field(p, s->format->Bmask);
}

/* The channel masks of a memory bitmap of depth 16 or 32 as the library
 * packs it now. */
void masks_of(int depth, uint32_t m[3]) {
    if (depth == 16) {
        m[0] = 0x1fu << _rgb_r_shift_16, m[1] = 0x3fu << _rgb_g_shift_16,
        m[2] = 0x1fu << _rgb_b_shift_16;
    } else {
        m[0] = 0xffu << _rgb_r_shift_32, m[1] = 0xffu << _rgb_g_shift_32,
        m[2] = 0xffu << _rgb_b_shift_32;
    }
}

/* The SDL format that packs pixels as memory bitmaps of depth do now, so
 * that both sides can be compared value by value (any format is compared
 * right, by channels; the formats of the module's own kind are all drawn
 * alike by the test of every format below). */
Uint32 sdl_format_of(int depth) {
    if (depth == 8) return SDL_PIXELFORMAT_INDEX8;
    uint32_t m[3];
    masks_of(depth, m);
    return SDL_MasksToPixelFormatEnum(depth, m[0], m[1], m[2], 0);
}

/* Whether the SDL surface shows the bitmap's colours, pixel by pixel: the
 * channel bits of both, side by side where both pack them alike, else
 * field by field. */
::testing::AssertionResult same_colours(BITMAP *a, const SDL_Surface *s) {
    const int depth = bitmap_color_depth(a);
    uint32_t m[3] = {0xff, 0, 0};
    if (depth != 8) masks_of(depth, m);
    const SDL_PixelFormat *f = s->format;
    const bool alike = depth == 8 ? f->BitsPerPixel == 8
                                  : m[0] == f->Rmask && m[1] == f->Gmask && m[2] == f->Bmask &&
                                        f->BytesPerPixel == (depth + 7) / 8;
    const uint32_t bits = m[0] | m[1] | m[2];
    for (int y = 0; y < a->h; y++) {
        const unsigned char *ra = a->line[y], *rs = (const unsigned char *)s->pixels + y * s->pitch;
        int x = 0;
        if (alike && depth == 32)
            for (;
                 x < a->w && ((((const uint32_t *)ra)[x] ^ ((const uint32_t *)rs)[x]) & bits) == 0;
                 x++) {
            }
        else if (alike && depth == 16)
            for (; x < a->w && ((const uint16_t *)ra)[x] == ((const uint16_t *)rs)[x]; x++) {
            }
        else if (alike)
            for (; x < a->w && ra[x] == rs[x]; x++) {
            }
        for (; x < a->w; x++) {
            int fa[3], fs[3];
            fields_of(a, x, y, fa);
            fields_of(s, x, y, fs);
            if (memcmp(fa, fs, sizeof fa) != 0)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << "): " << fs[0] << "," << fs[1] << ","
                       << fs[2] << " against Allegro's " << fa[0] << "," << fa[1] << "," << fa[2];
        }
    }
    return ::testing::AssertionSuccess();
}

/* Whether two surfaces of one format hold the same pixels: every bit of
 * the format's channels, alpha included (a padding byte is no pixel's). */
::testing::AssertionResult same_pixels(const SDL_Surface *a, const SDL_Surface *b) {
    const SDL_PixelFormat *f = a->format;
    const uint32_t bits = f->BitsPerPixel == 8 ? 0xffu : f->Rmask | f->Gmask | f->Bmask | f->Amask;
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++)
            if ((sdl_pixel(a, x, y) ^ sdl_pixel(b, x, y)) & bits)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << "): " << std::hex << sdl_pixel(a, x, y)
                       << " against " << sdl_pixel(b, x, y);
    return ::testing::AssertionSuccess();
}

/* Fills a bitmap with a pattern of its depth that no graphic draws alike,
 * and a surface with the same colours. */
void wipe_deep(BITMAP *b) {
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            putpixel(b, x, y, bitmap_color_depth(b) == 8 ? 255 : makecol(x & 255, 77, y & 255));
}
SDL_Surface *pattern_surface(Uint32 format, int w, int h) {
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, w, h, SDL_BITSPERPIXEL(format), format);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint32_t v = SDL_BITSPERPIXEL(format) == 8
                                   ? 255
                                   : SDL_MapRGB(s->format, Uint8(x & 255), 77, Uint8(y & 255));
            memcpy((unsigned char *)s->pixels + y * s->pitch + x * s->format->BytesPerPixel, &v,
                   size_t(s->format->BytesPerPixel));
        }
    return s;
}
void copy_surface(SDL_Surface *from, SDL_Surface *to) {
    for (int y = 0; y < from->h; y++)
        memcpy((unsigned char *)to->pixels + y * to->pitch,
               (const unsigned char *)from->pixels + y * from->pitch, size_t(from->pitch));
}

/* The drawing calls of the test, on each path. */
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

int blit_sdl(MapSDL *m, SDL_Surface *dest, Call c, const Viewport &v, const MapSDLParallax *p) {
    switch (c) {
    case BG:
        return MapSDLBlitBG(m, dest, 0, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h);
    case BGT:
        return MapSDLBlitBGT(m, dest, 0, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h);
    case FG0:
    case FG1:
    case FG2:
        return MapSDLBlitFG(m, dest, 0, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h, c - FG0);
    case ROWS:
        for (int r = -1; r < 30; r++)
            if (MapSDLBlitRow(m, dest, 0, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h, r, NULL,
                              NULL) != 0)
                return -1;
        return 0;
    default:
        return MapSDLBlitParallax(m, dest, 0, p, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h);
    }
}

int draw_sdl(MapSDL *m, SDL_Renderer *r, Call c, const Viewport &v, const MapSDLParallax *p) {
    int rc;
    switch (c) {
    case BG:
        rc = MapSDLDrawBG(m, r, 0, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h);
        break;
    case BGT:
        rc = MapSDLDrawBGT(m, r, 0, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h);
        break;
    case FG0:
    case FG1:
    case FG2:
        rc = MapSDLDrawFG(m, r, 0, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h, c - FG0);
        break;
    case ROWS:
        rc = 0;
        for (int row = -1; row < 30 && rc == 0; row++)
            rc = MapSDLDrawRow(m, r, 0, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h, row, NULL, NULL);
        break;
    default:
        rc = MapSDLDrawParallax(m, r, 0, p, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h);
    }
    SDL_RenderFlush(r);
    return rc;
}

/* Every geometry of the drawing tests, with the pillars of the row tests. */
std::vector<Geometry> all_geometries() {
    std::vector<Geometry> all(std::begin(geometries), std::end(geometries));
    all.insert(all.end(), std::begin(more_geometries), std::end(more_geometries));
    all.push_back({"plain 32x32, stacked pillars and half blocks", 32, 32, 32, 32, 0, 0});
    all.push_back({"staggered 64x32, stacked pillars and half blocks", 64, 32, 64, 32, 32, 16});
    return all;
}

mapwriter::Map map_of(const Geometry &g, int depth) {
    mapwriter::Map m = geometry_map(g);
    if (strstr(g.what, "pillars"))
        for (size_t b = 0; b < m.blocks.size(); b += 3)
            m.blocks[b].flags |= uint8_t(MAPFLAG_STACK | (b % 2   ? MAPFLAG_LEFTHALF
                                                          : b % 5 ? MAPFLAG_RIGHTHALF
                                                                  : 0));
    return at_depth(m, depth);
}

/* SDL without a display: the software renderer on surfaces needs no
 * video, the window tests take the dummy driver. */
class SDL2 : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }
    void TearDown() override {
        MapFreeMem();
        test_set_screen(16);
    }
};

/* One map drawn by the Allegro 4 module at screen depth depth and by both
 * SDL paths into targets of that depth, through every view and call, with
 * the animations at two states. */
void compare_with_allegro(const mapwriter::Map &m, int depth, const char *what,
                          const Viewport *shown, size_t nshown) {
    SCOPED_TRACE(what);
    test_set_screen(depth);
    const Uint32 fmt = sdl_format_of(depth);
    const bool textures = depth != 8;
    const mapwriter::Bytes img = mapwriter::write(m);
    ASSERT_EQ(MapDecodeSized(img.data(), long(img.size())), 0) << maperrortext;
    MapSDL *h = MapSDLLoadImage(img.data(), long(img.size()));
    ASSERT_NE(h, nullptr) << SDL_GetError();
    ASSERT_EQ(MapSDLMakeSurfaces(h, fmt), 0) << SDL_GetError();

    BITMAP *module = create_bitmap_ex(depth, 640, 480),
           *pattern = create_bitmap_ex(depth, 640, 480);
    BITMAP *picture = create_bitmap_ex(depth, 200, 150);
    wipe_deep(pattern);
    wipe_deep(picture);
    SDL_Surface *spattern = pattern_surface(fmt, 640, 480),
                *spicture = pattern_surface(fmt, 200, 150);
    SDL_Surface *soft = pattern_surface(fmt, 640, 480), *tex = pattern_surface(fmt, 640, 480);
    SDL_Renderer *sw = textures ? SDL_CreateSoftwareRenderer(tex) : nullptr;
    if (textures) {
        ASSERT_NE(sw, nullptr) << SDL_GetError();
        ASSERT_EQ(MapSDLMakeTextures(h, sw, fmt), 0) << SDL_GetError();
    }
    BITMAP *par = MapMakeParallaxBitmap(picture, 0);
    MapSDLParallax *spar = MapSDLParallaxCreate(h, spicture);
    ASSERT_TRUE(par && spar) << SDL_GetError();

    for (int ticks : {0, 7}) {
        for (int t = 0; t < ticks; t++) {
            MapUpdateAnims();
            MapSDLUpdateAnims(h);
        }
        for (size_t i = 0; i < nshown; i++) {
            const Viewport &v = shown[i];
            for (int c = 0; c < CALLS; c++) {
                SCOPED_TRACE(std::string(v.what) + " / " + call_names[c] + " / " +
                             std::to_string(depth) + " bits / " + std::to_string(ticks) + " ticks");
                blit(pattern, module, 0, 0, 0, 0, 640, 480);
                copy_surface(spattern, soft);
                draw_module(module, Call(c), v, par);
                ASSERT_EQ(blit_sdl(h, soft, Call(c), v, spar), 0) << SDL_GetError();
                ASSERT_TRUE(same_colours(module, soft)) << "surface path";
                if (!textures) continue;
                copy_surface(spattern, tex);
                ASSERT_EQ(draw_sdl(h, sw, Call(c), v, spar), 0) << SDL_GetError();
                ASSERT_TRUE(same_colours(module, tex)) << "texture path";
            }
        }
    }
    MapSDLParallaxFree(spar);
    MapSDLFree(h);
    if (sw) SDL_DestroyRenderer(sw);
    for (SDL_Surface *s : {spattern, spicture, soft, tex})
        SDL_FreeSurface(s);
    for (BITMAP *b : {module, pattern, picture, par})
        destroy_bitmap(b);
    MapFreeMem();
}

const Viewport shown[] = {views[0], views[2], views[3], views[4], views[6], views[9]};

} // namespace

/* At each depth of the screen: 8 (surfaces only), 16 and 32 bits. */
class SDL2Depth : public SDL2, public ::testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(Depths, SDL2Depth, ::testing::Values(8, 16, 32),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::to_string(i.param) + "bits";
                         });

TEST_P(SDL2Depth, BothPathsDrawWhatTheAllegroPathDraws) {
    for (const Geometry &g : all_geometries()) {
        compare_with_allegro(map_of(g, GetParam()), GetParam(), g.what, shown, std::size(shown));
        if (HasFatalFailure()) return;
    }
}

/* The graphics converted to a target of another depth: 8-bit maps through
 * their colour map, 32-bit maps to 16 bits (where colours near magenta
 * become the mask colour), 16-bit maps to 32 bits. */
TEST_F(SDL2, MapsOfOtherDepthsDrawAsOnTheAllegroPath) {
    const Geometry some[] = {geometries[0], geometries[6], more_geometries[2]};
    const int pairs[][2] = {{8, 16}, {8, 32}, {32, 16}, {16, 32}};
    for (const auto &p : pairs)
        for (const Geometry &g : some) {
            const std::string what = std::string(g.what) + ", map of " + std::to_string(p[0]) +
                                     " bits on " + std::to_string(p[1]);
            compare_with_allegro(map_of(g, p[0]), p[1], what.c_str(), shown, 3);
            if (HasFatalFailure()) return;
        }
}

/* The texture path on SDL's software renderer draws the surface path's
 * pixels on targets of every kind of format: channel orders, 15 bits, and
 * alpha (where both leave the mask colour's pixels at alpha 0 and make
 * every other one opaque). */
TEST_F(SDL2, TexturesDrawTheSurfacePixelsOnEveryFormat) {
    const Uint32 formats[] = {SDL_PIXELFORMAT_RGB565,   SDL_PIXELFORMAT_BGR565,
                              SDL_PIXELFORMAT_RGB555,   SDL_PIXELFORMAT_RGB888,
                              SDL_PIXELFORMAT_BGR888,   SDL_PIXELFORMAT_ARGB8888,
                              SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_RGB24};
    const Geometry some[] = {geometries[0], geometries[5], geometries[6], more_geometries[1],
                             more_geometries[4]};
    for (Uint32 fmt : formats)
        for (const Geometry &g : some) {
            SCOPED_TRACE(std::string(SDL_GetPixelFormatName(fmt)) + " / " + g.what);
            const mapwriter::Bytes img = mapwriter::write(map_of(g, 32));
            MapSDL *h = MapSDLLoadImage(img.data(), long(img.size()));
            ASSERT_NE(h, nullptr);
            SDL_Surface *soft = pattern_surface(fmt, 640, 480),
                        *tex = pattern_surface(fmt, 640, 480);
            SDL_Surface *pattern = pattern_surface(fmt, 640, 480),
                        *pic = pattern_surface(fmt, 96, 80);
            SDL_Renderer *sw = SDL_CreateSoftwareRenderer(tex);
            ASSERT_EQ(MapSDLMakeSurfaces(h, fmt), 0) << SDL_GetError();
            ASSERT_EQ(MapSDLMakeTextures(h, sw, fmt), 0) << SDL_GetError();
            MapSDLParallax *par = MapSDLParallaxCreate(h, pic);
            ASSERT_NE(par, nullptr) << SDL_GetError();
            for (const Viewport &v : {views[0], views[4], views[6]})
                for (int c = 0; c < CALLS; c++) {
                    SCOPED_TRACE(std::string(v.what) + " / " + call_names[c]);
                    copy_surface(pattern, soft);
                    copy_surface(pattern, tex);
                    ASSERT_EQ(blit_sdl(h, soft, Call(c), v, par), 0) << SDL_GetError();
                    ASSERT_EQ(draw_sdl(h, sw, Call(c), v, par), 0) << SDL_GetError();
                    ASSERT_TRUE(same_pixels(soft, tex));
                }
            if (SDL_ISPIXELFORMAT_ALPHA(fmt) && &g == &some[0]) {
                /* The plain map's backgrounds (covering the view) over a clear surface:
                 * opaque but where its opaque tiles hold the mask colour. */
                SDL_FillRect(soft, NULL, 0);
                ASSERT_EQ(MapSDLBlitBG(h, soft, 0, 0, 0, 0, 0, 640, 480), 0);
                long clear = 0;
                const uint32_t mask = SDL_MapRGB(soft->format, 255, 0, 255) & ~soft->format->Amask;
                for (int y = 0; y < 480; y++)
                    for (int x = 0; x < 640; x++) {
                        const uint32_t p = sdl_pixel(soft, x, y);
                        if ((p & soft->format->Amask) != soft->format->Amask) {
                            EXPECT_EQ(p, mask) << x << ", " << y;
                            clear++;
                        }
                    }
                EXPECT_GT(clear, 0);
            }
            MapSDLParallaxFree(par);
            MapSDLFree(h);
            SDL_DestroyRenderer(sw);
            for (SDL_Surface *s : {soft, tex, pattern, pic})
                SDL_FreeSurface(s);
        }
}

/* A window's own software renderer (the dummy driver's framebuffer),
 * read back with SDL_RenderReadPixels, and the targets' clips: the
 * renderer's clip rectangle and the surface's clip rectangle cut alike. */
TEST_F(SDL2, AWindowsSoftwareRendererAndClips) {
    SDL_Window *win = SDL_CreateWindow("test", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
    ASSERT_NE(win, nullptr) << SDL_GetError();
    SDL_Renderer *r = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(r, nullptr) << SDL_GetError();
    const Uint32 fmt = SDL_GetWindowPixelFormat(win);
    for (const Geometry &g : {geometries[1], geometries[7], more_geometries[0]}) {
        SCOPED_TRACE(g.what);
        const mapwriter::Bytes img = mapwriter::write(map_of(g, 16));
        MapSDL *h = MapSDLLoadImage(img.data(), long(img.size()));
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(MapSDLMakeTextures(h, r, 0), 0) << SDL_GetError(); /* the window's format */
        ASSERT_EQ(MapSDLMakeSurfaces(h, fmt), 0) << SDL_GetError();
        SDL_Surface *soft = pattern_surface(fmt, 640, 480), *read = pattern_surface(fmt, 640, 480);
        const SDL_Rect cut = {100, 50, 300, 200};
        for (const SDL_Rect *clip : {(const SDL_Rect *)NULL, &cut}) {
            SDL_SetRenderDrawColor(r, 10, 20, 30, 255);
            SDL_RenderSetClipRect(r, NULL);
            SDL_RenderClear(r);
            SDL_FillRect(soft, NULL, SDL_MapRGB(soft->format, 10, 20, 30));
            SDL_RenderSetClipRect(r, clip);
            SDL_SetClipRect(soft, clip);
            for (int c = BG; c <= ROWS; c++) {
                ASSERT_EQ(blit_sdl(h, soft, Call(c), views[0], NULL), 0) << SDL_GetError();
                ASSERT_EQ(draw_sdl(h, r, Call(c), views[0], NULL), 0) << SDL_GetError();
            }
            ASSERT_EQ(SDL_RenderReadPixels(r, NULL, fmt, read->pixels, read->pitch), 0)
                << SDL_GetError();
            EXPECT_TRUE(same_pixels(soft, read)) << (clip ? "clipped" : "whole");
            SDL_SetClipRect(soft, NULL);
        }
        SDL_RenderSetClipRect(r, NULL);
        SDL_FreeSurface(soft);
        SDL_FreeSurface(read);
        MapSDLFree(h);
    }
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(win);
}

/* A mouse click to a cell: the module's lookup on plain maps and on a
 * staggered map with a click mask (each pixel of a diamond's corner goes to
 * the neighbour the mask says), against the Allegro 4 module's. */
TEST_F(SDL2, CellUnderAPixelAsTheAllegroPathFindsIt) {
    mapwriter::Map iso = table_map(12, 16, 64, 32, 64, 32, 32, 16);
    fill_gfx(iso, 62, [](int n, int u, int v) {
        const int du = 2 * u + 1 - 64, dv = 2 * v + 1 - 32;
        return n == 0 || abs(du) * 32 + abs(dv) * 64 > 64 * 32;
    });
    iso.clickmask = 7;
    const mapwriter::Map maps[] = {table_map(20, 15, 32, 32, 32, 32, 0, 0),
                                   table_map(20, 15, 32, 24, 24, 20, 0, 0), iso};
    for (const mapwriter::Map &m : maps) {
        const mapwriter::Bytes img = mapwriter::write(m);
        ASSERT_EQ(MapDecodeSized(img.data(), long(img.size())), 0);
        MapSDL *h = MapSDLLoadImage(img.data(), long(img.size()));
        ASSERT_NE(h, nullptr);
        long inside = 0;
        for (int y = -20; y < 560; y += 3)
            for (int x = -20; x < 800; x += 5) {
                int col = -7, row = -7;
                const int rc = MapSDLCellAt(h, 0, x, y, &col, &row);
                MapBlockRecord *b = MapGetBlockInPixels(x, y);
                ASSERT_EQ(rc == 0, b != NULL) << x << ", " << y;
                if (rc != 0) continue;
                inside++;
                EXPECT_EQ(col, MapGetXOffset(x, y)) << x << ", " << y;
                EXPECT_EQ(row, MapGetYOffset(x, y)) << x << ", " << y;
                EXPECT_EQ(MapDataGetBlock(MapSDLData(h), 0, col, row) - MapSDLData(h)->blocks,
                          b - mapblockstrpt);
            }
        EXPECT_GT(inside, 1000);
        EXPECT_EQ(MapSDLCellAt(h, 5, 10, 10, NULL, NULL), -1); /* no such layer */
        MapSDLFree(h);
        MapFreeMem();
    }
}

/* The tile surfaces are the converted tiles with the mask colour keyed
 * out, and the palette is the colour map. */
TEST_F(SDL2, TileSurfacesAndThePalette) {
    const mapwriter::Map m = at_depth(table_map(6, 6, 16, 16, 16, 16, 0, 0), 8);
    const mapwriter::Bytes img = mapwriter::write(m);
    MapSDL *h = MapSDLLoadImage(img.data(), long(img.size()));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MapSDLTileSurface(h, 0), nullptr); /* none before they are made */
    ASSERT_EQ(MapSDLMakeSurfaces(h, SDL_PIXELFORMAT_RGB565), 0);
    SDL_Surface *t = MapSDLTileSurface(h, 3);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(MapSDLTileSurface(h, 62), nullptr);
    Uint32 key;
    ASSERT_EQ(SDL_GetColorKey(t, &key), 0);
    EXPECT_EQ(key, 0xF81Fu);
    /* Index i of the map is cmap[i] in 5-6-5, index 0 the mask colour. */
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            const int i = m.bgfx[size_t(3 * 256 + y * 16 + x)];
            const uint32_t want =
                i == 0 ? 0xF81Fu
                       : uint32_t((m.cmap[3 * i] >> 3) << 11 | (m.cmap[3 * i + 1] >> 2) << 5 |
                                  m.cmap[3 * i + 2] >> 3);
            ASSERT_EQ(sdl_pixel(t, x, y), want) << x << ", " << y;
        }
    SDL_Palette *pal = SDL_AllocPalette(256);
    ASSERT_EQ(MapSDLSetPalette(h, pal), 0);
    for (int i = 0; i < 256; i += 17)
        EXPECT_TRUE(pal->colors[i].r == m.cmap[3 * i] && pal->colors[i].g == m.cmap[3 * i + 1] &&
                    pal->colors[i].b == m.cmap[3 * i + 2])
            << i;
    SDL_FreePalette(pal);
    MapSDLFree(h);
}

/* What cannot be done is refused with a reason, and nothing is drawn. */
TEST_F(SDL2, Refusals) {
    EXPECT_EQ(MapSDLLoad("/nonexistent/map.fmp"), nullptr);
    EXPECT_EQ(maperror, MAPERR_NOOPEN);
    EXPECT_NE(strstr(SDL_GetError(), "/nonexistent/map.fmp"), nullptr) << SDL_GetError();
    const unsigned char junk[] = "FORM\0\0\0\4FMAX";
    EXPECT_EQ(MapSDLLoadImage(junk, sizeof junk - 1), nullptr);
    EXPECT_EQ(maperror, MAPERR_BADFILE);

    const mapwriter::Bytes img = mapwriter::write(table_map(8, 8, 32, 32, 32, 32, 0, 0));
    MapSDL *h = MapSDLLoadImage(img.data(), long(img.size()));
    ASSERT_NE(h, nullptr);
    SDL_Surface *s = pattern_surface(SDL_PIXELFORMAT_RGB565, 64, 64);
    SDL_Surface *before = pattern_surface(SDL_PIXELFORMAT_RGB565, 64, 64);
    SDL_Renderer *sw = SDL_CreateSoftwareRenderer(s);
    EXPECT_EQ(MapSDLBlitBG(h, s, 0, 0, 0, 0, 0, 64, 64), -1);  /* no surface tiles */
    EXPECT_EQ(MapSDLDrawBG(h, sw, 0, 0, 0, 0, 0, 64, 64), -1); /* no textures */
    EXPECT_EQ(MapSDLParallaxCreate(h, s), nullptr);            /* no tiles at all */
    ASSERT_EQ(MapSDLMakeSurfaces(h, SDL_PIXELFORMAT_RGB888), 0);
    EXPECT_EQ(MapSDLBlitBG(h, s, 0, 0, 0, 0, 0, 64, 64), -1); /* tiles of another format */
    EXPECT_NE(strstr(SDL_GetError(), "RGB565"), nullptr) << SDL_GetError();
    EXPECT_EQ(MapSDLMakeTextures(h, sw, SDL_PIXELFORMAT_INDEX8), -1);
    EXPECT_EQ(MapSDLMakeTextures(h, sw, 0), -1); /* no window to take the format from */
    ASSERT_EQ(MapSDLMakeSurfaces(h, SDL_PIXELFORMAT_RGB565), 0);
    SDL_Surface *small = pattern_surface(SDL_PIXELFORMAT_RGB565, 31, 40);
    EXPECT_EQ(MapSDLParallaxCreate(h, small), nullptr); /* narrower than a block */
    MapSDLParallax *p = MapSDLParallaxCreate(h, s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MapSDLDrawParallax(h, sw, 0, p, 0, 0, 0, 0, 64, 64), -1); /* made for surfaces */
    ASSERT_EQ(MapSDLMakeSurfaces(h, SDL_PIXELFORMAT_RGB565), 0);
    EXPECT_EQ(MapSDLBlitParallax(h, s, 0, p, 0, 0, 0, 0, 64, 64), -1); /* tiles made again */
    EXPECT_TRUE(same_pixels(s, before));
    EXPECT_EQ(MapSDLBlitBG(h, s, 3, 0, 0, 0, 0, 64, 64), 0); /* no such layer: nothing */
    EXPECT_TRUE(same_pixels(s, before));
    MapSDLParallaxFree(p);
    SDL_DestroyRenderer(sw);
    for (SDL_Surface *x : {s, before, small})
        SDL_FreeSurface(x);
    MapSDLFree(h);
}
