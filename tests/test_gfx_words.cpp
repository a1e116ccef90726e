/* Conversion of 15- and 16-bit graphics to a screen of the same depth, for
 * every word the file can hold and in both packings of the library (red in
 * the low bits, the headless default, and red in the high bits): each tile
 * pixel must be the colour of the word's widened components. */
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

#include "mapengine.h"
#include "mapwriter.h"
#include "support.h"

using namespace mapwriter;

static int expand5(int v) {
    return (v << 3) | (v >> 2);
}
static int expand6(int v) {
    return (v << 2) | (v >> 4);
}

/* The colour of file word w at depth d (15 or 16) on a screen of depth d. */
static int colour_of(int d, unsigned w) {
    if (d == 15) return makecol15(expand5((w >> 10) & 31), expand5((w >> 5) & 31), expand5(w & 31));
    return makecol16(expand5((w >> 11) & 31), expand6((w >> 5) & 63), expand5(w & 31));
}

/* A map whose graphics of 16 x 16 hold every word of depth d once, in order. */
static Bytes every_word_map(int d) {
    Map m;
    m.width = 1;
    m.height = 1;
    m.depth = int16_t(d);
    const unsigned words = d == 15 ? 32768 : 65536;
    for (unsigned w = 0; w < words; w++) {
        m.bgfx.push_back(uint8_t(w >> 8));
        m.bgfx.push_back(uint8_t(w));
    }
    m.blocks.resize(1);
    m.layers[0].assign(1, 0);
    return write(m);
}

TEST(GfxWords, EveryWordInEveryPackingOfItsDepth) {
    int *shift[2][3] = {{&_rgb_r_shift_15, &_rgb_g_shift_15, &_rgb_b_shift_15},
                        {&_rgb_r_shift_16, &_rgb_g_shift_16, &_rgb_b_shift_16}};
    for (int d : {15, 16}) {
        int *const *sh = shift[d - 15];
        const int saved[3] = {*sh[0], *sh[1], *sh[2]};
        const int redhigh[3] = {d == 15 ? 10 : 11, 5, 0};
        for (int packing = 0; packing < 2; packing++) {
            SCOPED_TRACE(std::to_string(d) + " bits, " + (packing ? "red high" : "default"));
            for (int k = 0; k < 3; k++)
                *sh[k] = packing ? redhigh[k] : saved[k];
            test_set_screen(d);
            const Bytes image = every_word_map(d);
            ASSERT_EQ(MapDecode(image.data()), 0) << maperrortext;
            const unsigned words = d == 15 ? 32768 : 65536;
            long wrong = 0;
            for (unsigned w = 0; w < words; w++) {
                BITMAP *t = abmTiles[w / 256];
                ASSERT_NE(t, nullptr);
                const int got = getpixel(t, int(w % 16), int(w / 16 % 16));
                if (got != colour_of(d, w) && wrong++ < 5)
                    ADD_FAILURE() << "word " << w << ": " << got << ", want " << colour_of(d, w);
            }
            EXPECT_EQ(wrong, 0);
            MapFreeMem();
        }
        for (int k = 0; k < 3; k++)
            *sh[k] = saved[k];
    }
    test_set_screen(16);
}
