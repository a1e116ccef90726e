/* The map writer's framing and field layout, byte for byte. Decoding its
 * output is what the loader's tests do. */
#include <gtest/gtest.h>

#include "mapwriter.h"

using namespace mapwriter;

TEST(MapWriter, ContainerAndChunkFraming) {
    Bytes c = chunk("ABCD", Bytes{1, 2, 3});
    EXPECT_EQ(c, (Bytes{'A', 'B', 'C', 'D', 0, 0, 0, 3, 1, 2, 3}));
    Bytes f = container(c);
    ASSERT_EQ(f.size(), 12u + c.size());
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 12),
              (Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 15, 'F', 'M', 'A', 'P'}));
    EXPECT_EQ(container(c, 4)[7], 4);
}

TEST(MapWriter, HeaderFieldsFollowByteOrder) {
    Map m;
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
    m.layers[0] = {0, 3, -1};
    Bytes d = layer_data(m, 0);
    EXPECT_EQ(d, (Bytes{0, 0, 0, 96, 0xff, 0xf0}));
    m.blocks.resize(1);
    m.blocks[0].bg = 2; /* 16 x 16 x 2 bytes a block */
    EXPECT_EQ(bkdt_data(m)[2], 0x04);
}
