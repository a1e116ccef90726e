/* test_allegro5.cpp - the Allegro 5 module against the Allegro 4 path and
 * on its own. Allegro 5 runs without a display; every target is a memory
 * bitmap. The Allegro 4 drawing of every geometry comes from a4_reference,
 * a program of its own whose stream is replayed here: each state (map, ticks,
 * backdrop) and call it names is drawn here by the bitmap path and by the
 * software path onto a 16-bit (RGB 565) or 32-bit (XRGB 8888) target that
 * holds the same pattern, and both must give its picture exactly. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "mapengine_allegro5.h"
#include "mapwriter.h"

namespace {

/* ------------------------------------------------------------- helpers */

ALLEGRO_BITMAP *memory_bitmap(int format, int w, int h) {
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    al_set_new_bitmap_format(format);
    return al_create_bitmap(w, h);
}

/* The stream's words of a bitmap: 5-6-5 words at 16 bits, 0x00RRGGBB at 32. */
std::vector<uint32_t> words_of(ALLEGRO_BITMAP *b) {
    const int w = al_get_bitmap_width(b), h = al_get_bitmap_height(b);
    const int f = al_get_bitmap_format(b);
    std::vector<uint32_t> out(size_t(w) * h);
    ALLEGRO_LOCKED_REGION *l = al_lock_bitmap(b, f, ALLEGRO_LOCK_READONLY);
    for (int y = 0; y < h; y++) {
        const unsigned char *row = (const unsigned char *)l->data + (long)y * l->pitch;
        for (int x = 0; x < w; x++)
            out[size_t(y) * w + x] = f == ALLEGRO_PIXEL_FORMAT_RGB_565
                                         ? ((const uint16_t *)row)[x]
                                         : ((const uint32_t *)row)[x] & 0xffffffu;
    }
    al_unlock_bitmap(b);
    return out;
}

/* Writes the stream's words into a bitmap of format RGB 565 or XRGB 8888. */
void put_words(ALLEGRO_BITMAP *b, const std::vector<uint32_t> &px) {
    const int w = al_get_bitmap_width(b), h = al_get_bitmap_height(b);
    const int f = al_get_bitmap_format(b);
    ALLEGRO_LOCKED_REGION *l = al_lock_bitmap(b, f, ALLEGRO_LOCK_WRITEONLY);
    for (int y = 0; y < h; y++) {
        unsigned char *row = (unsigned char *)l->data + (long)y * l->pitch;
        for (int x = 0; x < w; x++) {
            if (f == ALLEGRO_PIXEL_FORMAT_RGB_565)
                ((uint16_t *)row)[x] = uint16_t(px[size_t(y) * w + x]);
            else
                ((uint32_t *)row)[x] = px[size_t(y) * w + x] | 0xff000000u;
        }
    }
    al_unlock_bitmap(b);
}

/* The first pixel where got and want differ, or success. */
::testing::AssertionResult same_words(const std::vector<uint32_t> &got,
                                      const std::vector<uint32_t> &want, int w) {
    for (size_t i = 0; i < want.size(); i++)
        if (got[i] != want[i])
            return ::testing::AssertionFailure()
                   << "pixel (" << i % w << ", " << i / w << "): " << std::hex << got[i]
                   << " where the Allegro 4 path has " << want[i];
    return ::testing::AssertionSuccess();
}

/* ----------------------------------------------------- the stream's reader */

struct Stream {
    FILE *f;
    bool ok = true;
    int get_int() {
        int v = 0;
        ok = ok && fread(&v, sizeof v, 1, f) == 1;
        return v;
    }
    char get_tag() {
        const int c = fgetc(f);
        ok = ok && c != EOF;
        return char(c);
    }
    std::string get_text() {
        const int n = get_int();
        std::string s(size_t(n > 0 && n < 4096 ? n : 0), '\0');
        ok = ok && fread(&s[0], 1, s.size(), f) == s.size();
        return s;
    }
    std::vector<uint32_t> get_picture(int w, int h, int depth) {
        std::vector<uint32_t> px(size_t(w) * h);
        if (depth == 16) {
            std::vector<uint16_t> row(size_t(w) * h);
            ok = ok && fread(row.data(), 2, row.size(), f) == row.size();
            std::copy(row.begin(), row.end(), px.begin());
        } else {
            ok = ok && fread(px.data(), 4, px.size(), f) == px.size();
        }
        return px;
    }
};

enum Call { BG, BGT, FG0, FG1, FG2, ROWS, PARALLAX };

/* Draws call c of the stream onto the target, by bitmaps or by the
 * software path. */
void draw(MapA5 *m, MapA5Parallax *par, bool software, int c, const int v[6]) {
    const int sx = v[0], sy = v[1], x = v[2], y = v[3], w = v[4], h = v[5];
    switch (c) {
    case BG:
        EXPECT_EQ(software ? MapA5RenderBG(m, 0, sx, sy, x, y, w, h)
                           : MapA5DrawBG(m, 0, sx, sy, x, y, w, h),
                  0);
        return;
    case BGT:
        EXPECT_EQ(software ? MapA5RenderBGT(m, 0, sx, sy, x, y, w, h)
                           : MapA5DrawBGT(m, 0, sx, sy, x, y, w, h),
                  0);
        return;
    case FG0:
    case FG1:
    case FG2:
        EXPECT_EQ(software ? MapA5RenderFG(m, 0, sx, sy, x, y, w, h, c - FG0)
                           : MapA5DrawFG(m, 0, sx, sy, x, y, w, h, c - FG0),
                  0);
        return;
    case ROWS:
        for (int r = -1; r < 30; r++)
            EXPECT_EQ(software ? MapA5RenderRow(m, 0, sx, sy, x, y, w, h, r, NULL, NULL)
                               : MapA5DrawRow(m, 0, sx, sy, x, y, w, h, r, NULL, NULL),
                      0);
        return;
    default:
        EXPECT_EQ(software ? MapA5RenderParallax(m, 0, par, sx, sy, x, y, w, h)
                           : MapA5DrawParallax(m, 0, par, sx, sy, x, y, w, h),
                  0);
    }
}

const char *const call_names[] = {"BG", "BGT", "FG 0", "FG 1", "FG 2", "rows", "parallax"};

} // namespace

TEST(Allegro5, EveryGeometryAsTheAllegro4PathDrawsIt) {
    FILE *f = popen(A4_REFERENCE_EXE, "r");
    ASSERT_NE(f, nullptr);
    Stream s{f};
    int depth = 0, format = 0, failures = 0;
    long cases = 0;
    ALLEGRO_BITMAP *target = NULL, *picture = NULL;
    MapA5 *m = NULL;
    MapA5Parallax *par = NULL;
    std::vector<uint32_t> pattern;
    std::string map_name;
    for (char tag; s.ok && (tag = s.get_tag()) != 'E';) {
        switch (tag) {
        case 'D':
            depth = s.get_int();
            format = depth == 16 ? ALLEGRO_PIXEL_FORMAT_RGB_565 : ALLEGRO_PIXEL_FORMAT_XRGB_8888;
            if (target) al_destroy_bitmap(target);
            target = memory_bitmap(format, 640, 480);
            break;
        case 'B':
            pattern = s.get_picture(640, 480, depth);
            break;
        case 'M': {
            map_name = s.get_text();
            std::vector<unsigned char> img(size_t(s.get_int()));
            s.ok = s.ok && fread(img.data(), 1, img.size(), f) == img.size();
            MapA5FreeParallax(par);
            par = NULL;
            MapA5Free(m);
            m = MapA5LoadMemory(img.data(), long(img.size()));
            ASSERT_NE(m, nullptr) << map_name << ": " << maperrortext;
            break;
        }
        case 'P': {
            const int w = s.get_int(), h = s.get_int();
            if (picture) al_destroy_bitmap(picture);
            picture = memory_bitmap(format, w, h);
            put_words(picture, s.get_picture(w, h, depth));
            par = MapA5MakeParallax(m, picture);
            ASSERT_NE(par, nullptr) << maperrortext;
            break;
        }
        case 'T':
            for (int t = s.get_int(); t > 0; t--)
                MapA5UpdateAnims(m);
            break;
        case 'C': {
            const int c = s.get_int();
            int v[6];
            for (int &n : v)
                n = s.get_int();
            const std::string view = s.get_text();
            const std::vector<uint32_t> want = s.get_picture(640, 480, depth);
            cases++;
            for (bool software : {false, true}) {
                put_words(target, pattern);
                al_set_target_bitmap(target);
                draw(m, par, software, c, v);
                const ::testing::AssertionResult same = same_words(words_of(target), want, 640);
                if (!same && ++failures <= 5)
                    ADD_FAILURE() << map_name << " / " << view << " / " << call_names[c] << " / "
                                  << depth << " bits / " << (software ? "software" : "bitmaps")
                                  << ": " << same.message();
            }
            break;
        }
        default:
            ADD_FAILURE() << "the reference stream holds an unknown record '" << tag << "'";
            s.ok = false;
        }
    }
    EXPECT_TRUE(s.ok) << "the reference stream ended early";
    EXPECT_EQ(pclose(f), 0) << "a4_reference failed";
    EXPECT_EQ(failures, 0) << failures << " drawings differ (the first five are shown)";
    EXPECT_GT(cases, 1000);
    MapA5FreeParallax(par);
    MapA5Free(m);
    if (picture) al_destroy_bitmap(picture);
    if (target) al_destroy_bitmap(target);
}

/* ------------------------------------------------------ the module alone */

namespace {

/* A plain 6 x 5 map of 16 x 16 blocks at 16 bits: graphic 0 empty (all
 * mask colour), 1 red, 2 a red square on the mask colour, 3 green, 4 the
 * mask colour with a blue dot; block 1 see-through over graphic 2 with
 * foreground 4, block 2 opaque red, block 3 green with foreground 2. */
mapwriter::Map small_map() {
    mapwriter::Map m;
    m.width = 6;
    m.height = 5;
    m.blockwidth = m.blockheight = 16;
    m.depth = 16;
    for (int g = 0; g < 5; g++)
        for (int v = 0; v < 16; v++)
            for (int u = 0; u < 16; u++) {
                const bool inner = u >= 4 && u < 12 && v >= 4 && v < 12;
                int r = 255, gr = 0, b = 255; /* the mask colour */
                if (g == 1 || (g == 2 && inner)) r = 255, gr = 0, b = 0;
                if (g == 3) r = 0, gr = 255, b = 0;
                if (g == 4 && u == 8 && v == 8) r = 0, gr = 0, b = 255;
                mapwriter::put_pixel(m.bgfx, 16, r, gr, b);
            }
    mapwriter::Block k0, k1, k2, k3;
    k1.bg = 2;
    k1.fg = 4;
    k1.flags = MAPFLAG_SEETHROUGH;
    k2.bg = 1;
    k3.bg = 3;
    k3.fg = 2;
    m.blocks = {k0, k1, k2, k3};
    m.layers[0].resize(30);
    for (int i = 0; i < 30; i++)
        m.layers[0][size_t(i)] = int16_t(i % 4);
    return m;
}

MapA5 *load(const mapwriter::Map &m) {
    const mapwriter::Bytes img = mapwriter::write(m);
    return MapA5LoadMemory(img.data(), long(img.size()));
}

/* Every pixel of a bitmap as 8-bit r, g, b, a. */
std::vector<uint32_t> rgba_of(ALLEGRO_BITMAP *b) {
    std::vector<uint32_t> out;
    for (int y = 0; y < al_get_bitmap_height(b); y++)
        for (int x = 0; x < al_get_bitmap_width(b); x++) {
            unsigned char r, g, bl, a;
            al_unmap_rgba(al_get_pixel(b, x, y), &r, &g, &bl, &a);
            out.push_back(uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(bl) << 8 | a);
        }
    return out;
}

/* The passes a frame draws, by bitmaps or by the software path. */
void draw_passes(MapA5 *m, bool software) {
    if (software) {
        EXPECT_EQ(MapA5RenderBG(m, 0, 5, 3, 0, 0, 60, 50), 0);
        EXPECT_EQ(MapA5RenderBGT(m, 0, 5, 3, 40, 20, 60, 40), 0);
        EXPECT_EQ(MapA5RenderFG(m, 0, 5, 3, 0, 0, 100, 80, 0), 0);
    } else {
        EXPECT_EQ(MapA5DrawBG(m, 0, 5, 3, 0, 0, 60, 50), 0);
        EXPECT_EQ(MapA5DrawBGT(m, 0, 5, 3, 40, 20, 60, 40), 0);
        EXPECT_EQ(MapA5DrawFG(m, 0, 5, 3, 0, 0, 100, 80, 0), 0);
    }
}

} // namespace

/* Every pixel format: both paths draw the same, the colours and the
 * transparency come out right, alpha is full where the map draws and 0 on
 * the mask colour drawn opaque. One handle draws onto them all in turn, so
 * its tiles are made anew for each kind of target. */
TEST(Allegro5, EveryFormatBothPathsTheSamePixels) {
    const struct {
        int format;
        const char *name;
        bool alpha;
    } rows[] = {
        {ALLEGRO_PIXEL_FORMAT_RGB_565, "RGB 565", false},
        {ALLEGRO_PIXEL_FORMAT_BGR_565, "BGR 565", false},
        {ALLEGRO_PIXEL_FORMAT_RGB_555, "RGB 555", false},
        {ALLEGRO_PIXEL_FORMAT_RGB_888, "RGB 888", false},
        {ALLEGRO_PIXEL_FORMAT_BGR_888, "BGR 888", false},
        {ALLEGRO_PIXEL_FORMAT_XRGB_8888, "XRGB 8888", false},
        {ALLEGRO_PIXEL_FORMAT_ARGB_8888, "ARGB 8888", true},
        {ALLEGRO_PIXEL_FORMAT_RGBA_8888, "RGBA 8888", true},
        {ALLEGRO_PIXEL_FORMAT_ABGR_8888, "ABGR 8888", true},
        {ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE, "ABGR 8888 LE", true},
        {ALLEGRO_PIXEL_FORMAT_RGBA_4444, "RGBA 4444", true},
        {ALLEGRO_PIXEL_FORMAT_ABGR_F32, "ABGR float (drawn as ARGB 8888)", true},
    };
    MapA5 *m = load(small_map());
    ASSERT_NE(m, nullptr) << maperrortext;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ALLEGRO_BITMAP *t[2];
        for (int path = 0; path < 2; path++) {
            t[path] = memory_bitmap(row.format, 100, 80);
            ASSERT_NE(t[path], nullptr);
            al_set_target_bitmap(t[path]);
            al_clear_to_color(al_map_rgba(0, 0, 0, 0));
            draw_passes(m, path == 1);
        }
        const std::vector<uint32_t> a = rgba_of(t[0]), b = rgba_of(t[1]);
        EXPECT_EQ(a, b);
        /* Cell (1, 0) at (11, -3) of the view: its background, graphic 2,
         * drawn opaque by BG (a red square, the mask colour around it), and
         * the blue dot of its foreground over it, masked. */
        auto px = [&](int u, int v) { return a[size_t(v - 3) * 100 + 11 + u]; };
        EXPECT_EQ(px(6, 6) >> 8, 0xff0000u) << "the square";
        EXPECT_EQ(px(1, 4) >> 8, 0xff00ffu) << "the mask colour drawn opaque";
        EXPECT_EQ(px(8, 8) >> 8, 0x0000ffu) << "the foreground's dot";
        EXPECT_EQ(px(7, 8) >> 8, 0xff0000u) << "the dot's masked neighbour";
        if (row.alpha) {
            EXPECT_EQ(px(6, 6) & 0xff, 0xffu);
            EXPECT_EQ(px(1, 4) & 0xff, 0u);
        }
        EXPECT_EQ(a[size_t(79) * 100 + 99] >> 8, 0u) << "outside every rectangle";
        for (ALLEGRO_BITMAP *b : t)
            al_destroy_bitmap(b);
    }
    MapA5Free(m);
}

/* What a call gives back: the caller's blender, transform and clipping
 * rectangle; it draws in target pixels whatever the
 * transform, inside its rectangle only. */
TEST(Allegro5, TheCallersStateIsKept) {
    MapA5 *m = load(small_map());
    ASSERT_NE(m, nullptr);
    ALLEGRO_BITMAP *t = memory_bitmap(ALLEGRO_PIXEL_FORMAT_XRGB_8888, 100, 80),
                   *want = memory_bitmap(ALLEGRO_PIXEL_FORMAT_XRGB_8888, 100, 80);
    al_set_target_bitmap(want);
    al_clear_to_color(al_map_rgb(1, 2, 3));
    ASSERT_EQ(MapA5RenderBG(m, 0, 7, 9, 10, 20, 50, 40), 0);
    ASSERT_EQ(MapA5RenderFG(m, 0, 7, 9, 10, 20, 50, 40, 0), 0);

    al_set_target_bitmap(t);
    al_clear_to_color(al_map_rgb(1, 2, 3));
    ALLEGRO_TRANSFORM shift;
    al_identity_transform(&shift);
    al_translate_transform(&shift, 13, 17);
    al_use_transform(&shift);
    al_set_separate_blender(ALLEGRO_ADD, ALLEGRO_ONE, ALLEGRO_ONE, ALLEGRO_DEST_MINUS_SRC,
                            ALLEGRO_ZERO, ALLEGRO_ONE);
    al_set_clipping_rectangle(3, 4, 20, 10);
    EXPECT_EQ(MapA5DrawBG(m, 0, 7, 9, 10, 20, 50, 40), 0);
    EXPECT_EQ(MapA5DrawFG(m, 0, 7, 9, 10, 20, 50, 40, 0), 0);
    int op, src, dst, aop, asrc, adst, cx, cy, cw, ch;
    al_get_separate_blender(&op, &src, &dst, &aop, &asrc, &adst);
    EXPECT_EQ(op, ALLEGRO_ADD);
    EXPECT_EQ(src, ALLEGRO_ONE);
    EXPECT_EQ(dst, ALLEGRO_ONE);
    EXPECT_EQ(aop, ALLEGRO_DEST_MINUS_SRC);
    EXPECT_EQ(asrc, ALLEGRO_ZERO);
    EXPECT_EQ(adst, ALLEGRO_ONE);
    EXPECT_EQ(memcmp(al_get_current_transform(), &shift, sizeof shift), 0);
    al_get_clipping_rectangle(&cx, &cy, &cw, &ch);
    EXPECT_EQ(cx * 1000 + cy * 100 + cw * 10 + ch, 3 * 1000 + 4 * 100 + 20 * 10 + 10);
    EXPECT_EQ(words_of(t), words_of(want));
    al_set_blender(ALLEGRO_ADD, ALLEGRO_ONE, ALLEGRO_INVERSE_ALPHA);
    ALLEGRO_TRANSFORM id;
    al_identity_transform(&id);
    al_use_transform(&id);
    al_reset_clipping_rectangle();
    al_destroy_bitmap(t);
    al_destroy_bitmap(want);
    MapA5Free(m);
}

namespace {
struct Cells {
    std::vector<std::vector<int>> seen;
    bool draw = false;
};
void note(void *user, int column, int row, int cellx, int celly) {
    Cells *c = (Cells *)user;
    c->seen.push_back({column, row, cellx, celly});
    /* A cell function may draw, with the caller's own blender. */
    if (c->draw) al_draw_pixel(float(cellx) + 0.5f, float(celly) + 0.5f, al_map_rgb(1, 2, 3));
}
} // namespace

/* Rows: both paths call the cell function for the same cells at the same
 * places in the target, also for a rectangle that misses the target; what
 * the function draws in the bitmap path stays, clipped to the rectangle. */
TEST(Allegro5, RowCellsAtTheSamePlacesInBothPaths) {
    mapwriter::Map mm = small_map();
    mm.gapx = 16;
    mm.gapy = 16;
    mm.staggerx = 8;
    mm.staggery = 8;
    MapA5 *m = load(mm);
    ASSERT_NE(m, nullptr);
    ALLEGRO_BITMAP *t = memory_bitmap(ALLEGRO_PIXEL_FORMAT_XRGB_8888, 100, 80);
    al_set_target_bitmap(t);
    const int rects[][4] = {
        {0, 0, 100, 80}, {30, 20, 40, 30}, {200, 10, 40, 30}, {-90, -70, 50, 40}};
    for (const auto &r : rects) {
        SCOPED_TRACE(r[0]);
        Cells a, b;
        for (int row = 0; row < 6; row++) {
            EXPECT_EQ(MapA5DrawRow(m, 0, 3, 5, r[0], r[1], r[2], r[3], row, note, &a), 0);
            EXPECT_EQ(MapA5RenderRow(m, 0, 3, 5, r[0], r[1], r[2], r[3], row, note, &b), 0);
        }
        EXPECT_FALSE(a.seen.empty());
        EXPECT_EQ(a.seen, b.seen);
    }
    al_clear_to_color(al_map_rgb(0, 0, 0));
    Cells c;
    c.draw = true;
    EXPECT_EQ(MapA5DrawRow(m, 0, 0, 0, 30, 20, 40, 30, 1, note, &c), 0);
    unsigned char red, green, blue;
    int inside = 0;
    for (const auto &s : c.seen) {
        if (s[2] < 0 || s[3] < 0 || s[2] >= 100 || s[3] >= 80) continue;
        al_unmap_rgb(al_get_pixel(t, s[2], s[3]), &red, &green, &blue);
        const bool in = s[2] >= 30 && s[2] < 70 && s[3] >= 20 && s[3] < 50;
        /* Drawn over by the pillar that follows, or left as the function drew. */
        if (in && red == 1 && green == 2 && blue == 3) inside++;
        if (!in) {
            EXPECT_FALSE(red == 1 && green == 2 && blue == 3) << "drawn outside the rectangle";
        }
    }
    EXPECT_GT(inside, 0);
    al_destroy_bitmap(t);
    MapA5Free(m);
}

/* From map pixels to cells: plain maps cell by cell, staggered maps through
 * the click mask's diamond; outside the map nothing. */
TEST(Allegro5, ClicksToCells) {
    MapA5 *plain = load(small_map());
    ASSERT_NE(plain, nullptr);
    int col = -7, row = -7;
    EXPECT_EQ(MapA5CellAt(plain, 37, 70, &col, &row), 0);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(row, 4);
    EXPECT_EQ(MapA5BlockAt(plain, 0, 37, 70), &MapA5Data(plain)->blocks[(4 * 6 + 2) % 4]);
    for (const int *p :
         {(const int[]){-1, 5}, (const int[]){5, -1}, (const int[]){96, 0}, (const int[]){0, 80}}) {
        col = row = -7;
        EXPECT_EQ(MapA5CellAt(plain, p[0], p[1], &col, &row), -1) << p[0] << ", " << p[1];
        EXPECT_EQ(col, -7);
        EXPECT_EQ(MapA5BlockAt(plain, 0, p[0], p[1]), nullptr);
    }
    EXPECT_EQ(MapA5BlockAt(plain, 3, 37, 70), nullptr) << "a layer the map has not";

    /* Staggered 64 x 32 diamonds; graphic 1 the click mask. Map pixel (0, 0)
     * is the top-left of cell (0, 1), whose diamond's middle is (32, 16). */
    mapwriter::Map s;
    s.width = 4;
    s.height = 8;
    s.blockwidth = 64;
    s.blockheight = 32;
    s.gapx = 64;
    s.gapy = 32;
    s.staggerx = 32;
    s.staggery = 16;
    s.depth = 16;
    for (int g = 0; g < 2; g++)
        for (int v = 0; v < 32; v++)
            for (int u = 0; u < 64; u++) {
                const bool in = abs(2 * u + 1 - 64) * 32 + abs(2 * v + 1 - 32) * 64 <= 64 * 32;
                if (g == 1 && !in)
                    mapwriter::put_pixel(s.bgfx, 16, 255, 0, 255);
                else
                    mapwriter::put_pixel(s.bgfx, 16, 255, 255, 255);
            }
    s.clickmask = 1;
    s.blocks.resize(1);
    s.layers[0].assign(32, 0);
    MapA5 *iso = load(s);
    ASSERT_NE(iso, nullptr) << maperrortext;
    const int clicks[][4] = {{32, 16, 0, 1}, {96, 16, 1, 1}, {64, 2, 1, 0},
                             {64, 30, 1, 2}, {2, 2, 0, 0},   {126, 30, 2, 2}};
    for (const auto &c : clicks) {
        EXPECT_EQ(MapA5CellAt(iso, c[0], c[1], &col, &row), 0);
        EXPECT_EQ(col * 100 + row, c[2] * 100 + c[3]) << "pixel " << c[0] << ", " << c[1];
    }
    MapA5Free(iso);
    MapA5Free(plain);
}

/* Failures: a clear code, nothing drawn, nothing left half-made. */
TEST(Allegro5, FailuresSayWhy) {
    EXPECT_EQ(MapA5Load("/nonexistent/map.fmp"), nullptr);
    EXPECT_EQ(maperror, MAPERR_NOOPEN);
    const unsigned char junk[] = "FORM\0\0\0\4FMAX";
    EXPECT_EQ(MapA5LoadMemory(junk, sizeof junk - 1), nullptr);
    EXPECT_EQ(maperror, MAPERR_BADFILE);
    mapwriter::Bytes img = mapwriter::write(small_map());
    EXPECT_EQ(MapA5LoadMemory(img.data(), long(img.size()) - 40), nullptr) << "an image cut short";

    MapA5 *m = load(small_map()), *other = load(small_map());
    ASSERT_TRUE(m && other);
    al_set_target_bitmap(NULL);
    EXPECT_EQ(MapA5DrawBG(m, 0, 0, 0, 0, 0, 10, 10), -1);
    EXPECT_EQ(maperror, MAPERR_NOSCREEN);
    EXPECT_EQ(MapA5RenderBG(m, 0, 0, 0, 0, 0, 10, 10), -1);
    EXPECT_EQ(maperror, MAPERR_NOSCREEN);
    EXPECT_EQ(MapA5MakeTiles(m, NULL), -1);
    EXPECT_EQ(MapA5DrawBG(NULL, 0, 0, 0, 0, 0, 10, 10), -1);

    ALLEGRO_BITMAP *t = memory_bitmap(ALLEGRO_PIXEL_FORMAT_XRGB_8888, 40, 30);
    EXPECT_EQ(MapA5MakeTiles(m, t), 0);
    al_set_target_bitmap(t);
    ASSERT_NE(al_lock_bitmap(t, ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_READWRITE), nullptr);
    EXPECT_EQ(MapA5RenderBG(m, 0, 0, 0, 0, 0, 10, 10), -1) << "a target locked already";
    EXPECT_EQ(maperror, MAPERR_NOBITMAP);
    al_unlock_bitmap(t);
    EXPECT_EQ(MapA5DrawBG(m, 5, 0, 0, 0, 0, 10, 10), 0) << "a layer the map has not: nothing";

    ALLEGRO_BITMAP *small = memory_bitmap(ALLEGRO_PIXEL_FORMAT_XRGB_8888, 15, 40);
    EXPECT_EQ(MapA5MakeParallax(m, small), nullptr);
    EXPECT_EQ(maperror, MAPERR_BADFILE);
    ALLEGRO_BITMAP *pic = memory_bitmap(ALLEGRO_PIXEL_FORMAT_XRGB_8888, 32, 32);
    MapA5Parallax *p = MapA5MakeParallax(other, pic);
    ASSERT_NE(p, nullptr);
    al_destroy_bitmap(pic); /* the backdrop keeps a copy */
    al_set_target_bitmap(t);
    EXPECT_EQ(MapA5DrawParallax(m, 0, p, 0, 0, 0, 0, 40, 30), -1) << "another map's backdrop";
    EXPECT_EQ(MapA5DrawParallax(other, 0, p, 0, 0, 0, 0, 40, 30), 0);
    EXPECT_EQ(MapA5RenderParallax(other, 0, p, 0, 0, 0, 0, 40, 30), 0);
    MapA5Free(other); /* frees its backdrop too */
    MapA5Free(m);
    MapA5Free(NULL);
    al_destroy_bitmap(small);
    al_destroy_bitmap(t);
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!al_init()) return 2;
    return RUN_ALL_TESTS();
}
