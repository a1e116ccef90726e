/* test_allegro5.cpp - the Allegro 5 module against the Allegro 4 path and
 * on its own. Allegro 5 runs without a display; every target is a memory
 * bitmap. The Allegro 4 drawing of every geometry comes from a4_reference,
 * a program of its own whose stream is replayed here: each state (map, ticks,
 * backdrop) and call it names is drawn here by the bitmap path and by the
 * software path onto a 16-bit (RGB 565) or 32-bit (XRGB 8888) target that
 * holds the same pattern, and both must give its picture exactly. */
#include <gtest/gtest.h>

#include <stdio.h>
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

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!al_init()) return 2;
    return RUN_ALL_TESTS();
}
