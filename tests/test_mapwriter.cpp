/* The map writer's framing and field layout, byte for byte. Decoding its
 * output is what the loader's tests do. */
#include <gtest/gtest.h>

#include "mapwriter.h"

using namespace mapwriter;

// A chunk is a four-character tag, a four-byte length with the high byte first, then the data; the
// 3 counts the data alone, not the eight bytes before it.
TEST(MapWriter, ContainerAndChunkFraming) {
    Bytes c = chunk("ABCD", Bytes{1, 2, 3});
    EXPECT_EQ(c, (Bytes{'A', 'B', 'C', 'D', 0, 0, 0, 3, 1, 2, 3}));
    // The FORM length leaves out its own first eight bytes: FMAP (4) plus the 11-byte chunk gives
    // 15, in a file of 23 bytes.
    Bytes f = container(c);
    ASSERT_EQ(f.size(), 12u + c.size());
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 12),
              (Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 15, 'F', 'M', 'A', 'P'}));
    // A second argument replaces the computed length, which lets tests declare a wrong one; byte 7
    // is the lowest byte of that field.
    EXPECT_EQ(container(c, 4)[7], 4);
}

TEST(MapWriter, HeaderFieldsFollowByteOrder) {
    Map m;
    // Two different bytes, so a swapped order shows at offsets 4 and 5.
    m.width = 0x0102;
    m.orderflag = 1;
    Bytes le = mphd_data(m);
    m.orderflag = 0;
    Bytes be = mphd_data(m);
    ASSERT_EQ(le.size(), 38u);
    EXPECT_EQ(le[4], 0x02);
    EXPECT_EQ(le[5], 0x01);
    EXPECT_EQ(be[4], 0x01);
    EXPECT_EQ(be[5], 0x02);
    m.mphdlen = 24;
    EXPECT_EQ(mphd_data(m).size(), 24u);
}

TEST(MapWriter, PixelsInFileLayout) {
    struct Row {
        int depth, r, g, b;
        Bytes want;
    } rows[] = {
        {8, 5, 0, 0, {5}},        {15, 255, 0, 255, {0x7c, 0x1f}}, {16, 0, 255, 0, {0x07, 0xe0}},
        {24, 1, 2, 3, {1, 2, 3}}, {32, 1, 2, 3, {0, 1, 2, 3}},
    };
    // At 15 bits full red and blue give 31 << 10 | 31 = 0x7c1f, at 16 bits full green gives 63 <<
    // 5 = 0x07e0, both high byte first. At 8 bits the red argument is stored as it is.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.depth);
        Bytes out;
        put_pixel(out, r.depth, r.r, r.g, r.b);
        EXPECT_EQ(out, r.want);
    }
}

TEST(MapWriter, TypeZeroStoresByteOffsets) {
    Map m;
    m.maptype = 0;
    m.width = 3;
    m.height = 1;
    // Block numbers are scaled by 32 and animation numbers by 16: 3 becomes 96 and -1 becomes -16,
    // which is 0xfff0.
    m.layers[0] = {0, 3, -1};
    Bytes d = layer_data(m, 0);
    EXPECT_EQ(d, (Bytes{0, 0, 0, 96, 0xff, 0xf0}));
    m.blocks.resize(1);
    // Graphic 2 starts at 2 * 512 = 1024 = 0x0400, so byte 2 of the big-endian field holds 0x04.
    m.blocks[0].bg = 2; /* 16 x 16 x 2 bytes a block */
    EXPECT_EQ(bkdt_data(m)[2], 0x04);
}

/* fits: what each map type can hold, at its edges, and the type a refusal
 * names instead. */
TEST(MapWriter, FitsRefusesWhatTheTypeCannotHold) {
    struct Row {
        const char *what;
        int type;
        std::vector<int16_t> cells;
        int anims;
        bool fits;
        const char *says; /* part of the refusal */
    } rows[] = {
        {"type 0, block 1023 at byte 32736", 0, {1023}, 0, true, ""},
        {"type 0, block 1024 past 32767", 0, {1024}, 0, false, "use map type 1, 2 or 3"},
        {"type 0, animation 0 of 2048 at -32768", 0, {-2048}, 2048, true, ""},
        {"type 0, animation 0 of 2049", 0, {-2049}, 2049, false, "animation 0 of 2049"},
        {"type 1 holds both", 1, {-2049, 1024}, 2049, true, ""},
        {"type 2 holds both", 2, {-2049, 1024}, 2049, true, ""},
        {"type 3 holds both", 3, {-2049, 1024}, 2049, true, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Map m;
        m.maptype = uint8_t(r.type);
        m.width = int16_t(r.cells.size());
        m.height = 1;
        m.layers[0] = r.cells;
        // 1025 records make block 1024 exist, so a refusal of it comes from the map type.
        m.blocks.resize(1025);
        m.has_anims = r.anims > 0;
        m.animseq = {0};
        m.anims.resize(size_t(r.anims));
        for (Anim &a : m.anims)
            a.end = 1;
        std::string why;
        EXPECT_EQ(r.fits, fits(m, why)) << why;
        // An empty says is found at position 0, so accepted rows pass here whatever why holds.
        EXPECT_NE(std::string::npos, why.find(r.says)) << why;
    }
    Map m;
    // 32768 is one more than the largest signed 16-bit value.
    m.blocks.resize(32768);
    std::string why;
    EXPECT_FALSE(fits(m, why));
    EXPECT_NE(std::string::npos, why.find("32768 block records")) << why;
}
