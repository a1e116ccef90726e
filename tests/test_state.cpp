/* Cell access, layer switching, row tables and release on a state set up by hand. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include "mapengine.h"
#include "support.h"

TEST(State, StartsEmptyAndFreeMemIsSafeTwice) {
    EXPECT_EQ(mappt, nullptr);
    EXPECT_EQ(abmTiles, nullptr);
    maperror = MAPERR_BADFILE;
    MapFreeMem();
    MapFreeMem();
    EXPECT_EQ(maperror, MAPERR_BADFILE);
    maperror = 0;
    EXPECT_EQ(MapGenerateYLookup(), 0);
    EXPECT_EQ(maparraypt, nullptr);
}

/* A 5 x 4 map by hand: layers 0 and 3, four block records, two animation
 * records (after the end marker) stepping through a frame sequence. */
class StateMap : public ::testing::Test {
  protected:
    void SetUp() override {
        MapFreeMem();
        mapwidth = 5;
        mapheight = 4;
        for (int l : {0, 3}) {
            mapmappt[l] = (short *)malloc(sizeof(short) * 20);
            for (int i = 0; i < 20; i++)
                mapmappt[l][i] = short((i + l) % 4);
        }
        mapmappt[3][7] = -1; /* the last animation record */
        mapmappt[3][8] = -2;
        mappt = mapmappt[0];
        mapblockstrpt = (MapBlockRecord *)calloc(4, sizeof(MapBlockRecord));
        mapnumblockstr = 4;
        mapanimseqpt = (int32_t *)malloc(sizeof(int32_t) * 4);
        const int32_t seq[4] = {1, 2, 3, 0};
        memcpy(mapanimseqpt, seq, sizeof seq);
        mapanimstrpt = (MapAnimRecord *)calloc(3, sizeof(MapAnimRecord));
        mapanimstrendpt = mapanimstrpt + 3;
        mapanimstrpt[0].animtype = ANIMTYPE_END;
        mapanimstrpt[1] = MapAnimRecord{ANIMTYPE_CYCLE, 0, 0, 0, 3, 3, 4};
        mapanimstrpt[2] = MapAnimRecord{ANIMTYPE_CYCLE, 0, 0, 0, 0, 0, 3};
    }
    void TearDown() override { MapFreeMem(); }
};

TEST_F(StateMap, ChangeLayerChecksTheNumberAndTheLayer) {
    struct Row {
        int layer, rc;
    } rows[] = {{8, -1}, {-1, -1}, {1, -1}, {7, -1}, {3, 3}, {0, 0}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.layer);
        short *before = mappt;
        EXPECT_EQ(MapChangeLayer(r.layer), r.rc);
        EXPECT_EQ(mappt, r.rc < 0 ? before : mapmappt[r.layer]);
    }
    ASSERT_EQ(MapChangeLayer(3), 3);
    EXPECT_EQ(MapGetBlock(2, 0), mapblockstrpt + 1); /* cell 2 of layer 3: (2 + 3) % 4 */
    EXPECT_EQ(MapGetBlock(1, 2), mapblockstrpt + 2); /* cell 11 */
    ASSERT_EQ(MapChangeLayer(0), 0);
    EXPECT_EQ(MapGetBlock(2, 0), mapblockstrpt + 2);
}

/* A negative cell resolves through its animation record's current frame, and
 * follows the frame when it changes. */
TEST_F(StateMap, AnimationReferencesFollowTheCurrentFrame) {
    ASSERT_EQ(MapChangeLayer(3), 3);
    EXPECT_EQ(MapGetBlock(2, 1), mapblockstrpt + 1); /* -1: record 2, frame 0 -> block 1 */
    EXPECT_EQ(MapGetBlock(3, 1), mapblockstrpt + 0); /* -2: record 1, frame 3 -> block 0 */
    mapanimstrpt[2].animcurrent = 1;
    EXPECT_EQ(MapGetBlock(2, 1), mapblockstrpt + 2);
}

TEST_F(StateMap, SetBlockStoresTheLow16Bits) {
    MapSetBlock(4, 3, 0x1FFFF);
    EXPECT_EQ(mappt[19], -1);
    EXPECT_EQ(MapGetBlock(4, 3), mapblockstrpt + 1); /* now an animation reference */
    MapSetBlock(0, 1, 0x30002);
    EXPECT_EQ(mappt[5], 2);
}

/* Row tables give the same cells for every layer, and a layer switch takes
 * the layer's table along. */
TEST_F(StateMap, RowTablesGiveTheSameCells) {
    MapBlockRecord *plain[2][20];
    for (int l = 0; l < 2; l++) {
        ASSERT_EQ(MapChangeLayer(l ? 3 : 0), l ? 3 : 0);
        for (int i = 0; i < 20; i++)
            plain[l][i] = MapGetBlock(i % 5, i / 5);
    }
    ASSERT_EQ(MapGenerateYLookup(), 0);
    EXPECT_EQ(maparraypt, mapmaparraypt[3]); /* layer 3 was current */
    EXPECT_EQ(mapmaparraypt[1], nullptr);
    for (int l = 0; l < 2; l++) {
        SCOPED_TRACE(l);
        ASSERT_EQ(MapChangeLayer(l ? 3 : 0), l ? 3 : 0);
        ASSERT_NE(maparraypt, nullptr);
        for (int i = 0; i < 20; i++)
            EXPECT_EQ(MapGetBlock(i % 5, i / 5), plain[l][i]);
    }
    MapSetBlock(1, 2, 3);
    EXPECT_EQ(mapmappt[3][11], 3);
    /* A second call rebuilds the tables in place of the old ones. */
    ASSERT_EQ(MapGenerateYLookup(), 0);
    EXPECT_EQ(maparraypt, mapmaparraypt[3]);
}

/* Release frees the map but keeps the header values, the error code, the
 * placement mode and the end pointer of the animation records. */
TEST_F(StateMap, FreeMemKeepsHeaderValuesAndTheCode) {
    ASSERT_EQ(MapGenerateYLookup(), 0);
    strcpy(mapnovctext, "1-2");
    mapblocksinsysmem = 3;
    maperror = MAPERR_VERSION;
    mapgfxinbitmaps = MAPGFX_VIDEO;
    MapAnimRecord *end = mapanimstrendpt;
    MapFreeMem();
    MapFreeMem();
    for (int l = 0; l < 8; l++) {
        EXPECT_EQ(mapmappt[l], nullptr);
        EXPECT_EQ(mapmaparraypt[l], nullptr);
    }
    EXPECT_EQ(mappt, nullptr);
    EXPECT_EQ(maparraypt, nullptr);
    EXPECT_EQ(mapblockstrpt, nullptr);
    EXPECT_EQ(mapanimstrpt, nullptr);
    EXPECT_EQ(mapanimseqpt, nullptr);
    EXPECT_EQ(mapnovctext[0], 0);
    EXPECT_EQ(mapblocksinsysmem, 0);
    EXPECT_EQ(mapwidth, 5);
    EXPECT_EQ(maperror, MAPERR_VERSION);
    EXPECT_EQ(mapgfxinbitmaps, MAPGFX_VIDEO);
    EXPECT_EQ(mapanimstrendpt, end);
    mapgfxinbitmaps = MAPGFX_NONE;
    maperror = MAPERR_NONE;
}
