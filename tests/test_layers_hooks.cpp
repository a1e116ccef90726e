/* Allocation failures in the layer, map-array and animation decoders: what
 * each reports and what it leaves behind. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "mapwriter.h"
#include "module.h"
#include "support.h"

using namespace mapwriter;

class AllocFail : public ::testing::Test {
  protected:
    void SetUp() override {
        MapFreeMem();
        maperror = MAPERR_NONE;
        maptype = 1;
        mapislsb = 0;
        mapwidth = 2;
        mapheight = 2;
        mapblockstrsize = 32;
    }
    void TearDown() override {
        test_alloc_fail_at = 0;
        MapFreeMem();
    }
    /* The nth allocation from now on fails. */
    static void fail_at(long n) {
        test_alloc_count = 0;
        test_alloc_fail_at = n;
    }
};

TEST_F(AllocFail, LayerChunk) {
    Bytes d;
    for (int v : {1, 2, 3, 4})
        put16(d, false, v);
    Bytes c = chunk("BODY", d);
    fail_at(1);
    EXPECT_EQ(MapDecodeLayer(c.data(), 0), -1);
    EXPECT_EQ(maperror, MAPERR_NOMEMORY);
    EXPECT_EQ(mapmappt[0], nullptr);
    EXPECT_EQ(mappt, nullptr);
}

/* The map arrays return -1 and change nothing: no layer appears, maperror
 * stays. */
TEST_F(AllocFail, MapArrays) {
    Bytes image;
    for (int v : {0, 32, 64, 96})
        put16(image, true, v);
    const std::string path = test_temp_path("hooks.mar");
    ASSERT_TRUE(write_bytes(image, path));
    /* The cells must name block records the map has. */
    mapblockstrpt = (MapBlockRecord *)calloc(4, sizeof(MapBlockRecord));
    mapnumblockstr = 4;
    maperror = MAPERR_VERSION;
    fail_at(1);
    EXPECT_EQ(MapDecodeMAR(image.data(), 4), -1);
    fail_at(1);
    EXPECT_EQ(MapLoadMAR(path.c_str(), 4), -1);
    EXPECT_EQ(mapmappt[4], nullptr);
    EXPECT_EQ(maperror, MAPERR_VERSION);
    /* An existing layer needs no allocation from memory; from a file the
     * array is read whole first, and without room for it the layer stays. */
    test_alloc_fail_at = 0;
    ASSERT_EQ(MapDecodeMAR(image.data(), 4), 0);
    mapmappt[4][3] = 2;
    fail_at(1);
    EXPECT_EQ(MapDecodeMAR(image.data(), 4), 0);
    EXPECT_EQ(mapmappt[4][3], 3);
    mapmappt[4][3] = 2;
    fail_at(1);
    EXPECT_EQ(MapLoadMAR(path.c_str(), 4), -1);
    EXPECT_EQ(mapmappt[4][3], 2);
    fail_at(2);
    EXPECT_EQ(MapLoadMAR(path.c_str(), 4), 0);
    EXPECT_EQ(mapmappt[4][3], 3);
}

TEST_F(AllocFail, AnimationChunk) {
    Map m;
    m.animseq = {1, 2};
    Anim a;
    a.end = 2;
    m.anims = {a};
    Bytes c = chunk("ANDT", andt_data(m));
    fail_at(1);
    EXPECT_EQ(MapDecodeANDT(c.data()), -1);
    EXPECT_EQ(maperror, MAPERR_NOMEMORY);
    EXPECT_EQ(mapanimseqpt, nullptr);
    EXPECT_EQ(mapanimstrpt, nullptr);
    maperror = MAPERR_NONE;
    fail_at(2);
    EXPECT_EQ(MapDecodeANDT(c.data()), -1);
    EXPECT_EQ(maperror, MAPERR_NOMEMORY);
    EXPECT_NE(mapanimseqpt, nullptr); /* released by MapFreeMem */
    EXPECT_EQ(mapanimstrpt, nullptr);
    MapUpdateAnims(); /* no records: nothing happens */
    MapInitAnims();
}
