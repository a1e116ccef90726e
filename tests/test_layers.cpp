/* Layer chunks in the four map types and both byte orders, item by item and
 * through the writer's encoders; refusals of short or out-of-layer data; map
 * arrays from memory and from a file. The header values are set by hand. */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string.h>

#include <string>
#include <vector>

#include "mapengine.h"
#include "mapwriter.h"
#include "support.h"

using namespace mapwriter;
typedef std::vector<int16_t> Cells;

static const char *const kTags[8] = {"BODY", "LYR1", "LYR2", "LYR3",
                                     "LYR4", "LYR5", "LYR6", "LYR7"};

static void header(int type, bool lsb, int w, int h, int strsize = 32) {
    maptype = type;
    mapislsb = lsb ? 1 : 0;
    mapwidth = short(w);
    mapheight = short(h);
    mapblockstrsize = short(strsize);
}

/* Decodes data as the layer chunk of layer. */
static int decode(const Bytes &data, int layer = 0) {
    Bytes c = chunk(kTags[layer], data);
    return MapDecodeLayer(c.data(), layer);
}

/* Stored 16-bit items in file order. */
static Bytes items(bool lsb, const std::vector<int> &v) {
    Bytes d;
    for (int x : v)
        put16(d, lsb, x);
    return d;
}

static Cells layer_cells(int layer) {
    const short *p = mapmappt[layer];
    return p ? Cells(p, p + mapwidth * mapheight) : Cells();
}

class Layers : public ::testing::Test {
  protected:
    void SetUp() override {
        MapFreeMem();
        maperror = MAPERR_NONE;
    }
    void TearDown() override { MapFreeMem(); }
};

/* Item sequences whose cells are known exactly, in both byte orders. */
TEST_F(Layers, HandBuiltItemsGiveTheirCells) {
    struct Row {
        const char *shows;
        int type, w, h, strsize;
        std::vector<int> items;
        Cells want;
    } rows[] = {
        {"type 0 offsets truncate", 0, 6, 1, 32, {0, 32, 96, -16, -48, 40}, {0, 1, 3, -1, -3, 1}},
        {"type 0 small negatives give 0", 0, 4, 1, 32, {-1, -15, -17, -31}, {0, 0, -1, -1}},
        {"type 0 record size 40", 0, 3, 1, 40, {80, 79, 400}, {2, 1, 10}},
        {"type 1 as stored", 1, 4, 1, 32, {0, 1, -1, 32767}, {0, 1, -1, 32767}},
        {"type 2 literal then run", 2, 6, 1, 32, {2, 5, 7, -4, 9}, {5, 7, 9, 9, 9, 9}},
        {"type 2 count 0 in the row", 2, 6, 1, 32, {0, 2, 5, 7, 0, -4, 9}, {5, 7, 9, 9, 9, 9}},
        {"type 2 next row follows", 2, 2, 3, 32, {-2, 1, 2, 2, 3, 1, 4, 1, 5}, {1, 1, 2, 3, 4, 5}},
        {"type 2 negative run value", 2, 3, 1, 32, {-3, -2}, {-2, -2, -2}},
        {"type 3 copy of the previous cell", 3, 4, 1, 32, {1, 4, -3, -1}, {4, 4, 4, 4}},
        {"type 3 overlap repeats", 3, 6, 1, 32, {2, 1, 2, -4, -2}, {1, 2, 1, 2, 1, 2}},
        {"type 3 copy of the row above", 3, 3, 2, 32, {3, 1, 2, 3, -3, -3}, {1, 2, 3, 1, 2, 3}},
        {"type 3 two rows up", 3, 2, 3, 32, {2, 7, 8, 2, 5, 6, -1, -4, 1, 9}, {7, 8, 5, 6, 7, 9}},
        {"type 3 count 0 in the row", 3, 3, 1, 32, {0, 1, 6, 0, -2, -1}, {6, 6, 6}},
    };
    for (const Row &r : rows) {
        for (bool lsb : {false, true}) {
            SCOPED_TRACE(std::string(r.shows) + (lsb ? " (lsb)" : " (msb)"));
            MapFreeMem();
            header(r.type, lsb, r.w, r.h, r.strsize);
            ASSERT_EQ(decode(items(lsb, r.items)), 0) << maperrortext;
            EXPECT_EQ(layer_cells(0), r.want);
        }
    }
}

/* Every cell pattern the encoders know, written by the writer in every type
 * and order (also with count-0 items and short items, down to one cell an
 * item), decodes to itself. */
TEST_F(Layers, WriterLayersDecodeToTheirCells) {
    const int w = 7, h = 5;
    Cells cells = {
        3,  3,  3, 3, 3, 3, 3,  /* one run */
        1,  2,  1, 2, 1, 2, 1,  /* overlapping pair */
        1,  2,  1, 2, 1, 2, 1,  /* the row above */
        -1, -2, 0, 5, 5, 9, -1, /* animation references, short runs */
        4,  4,  4, 8, 8, 8, 8,
    };
    /* Items of at most one or two cells cannot hold a run: runs become
     * literals (the encoder once looped on them for ever). */
    LayerOptions opts[5];
    opts[1].zero_counts = true;
    opts[2].maxitem = 3;
    opts[3].maxitem = 2;
    opts[4].maxitem = 1;
    for (int type = 0; type <= 3; type++)
        for (bool lsb : {false, true})
            for (int o = 0; o < 5; o++) {
                SCOPED_TRACE("type " + std::to_string(type) + (lsb ? " lsb" : " msb") +
                             " options " + std::to_string(o));
                Map m;
                m.maptype = uint8_t(type);
                m.orderflag = lsb ? 1 : 0;
                m.width = w;
                m.height = h;
                m.encoding = opts[o];
                m.layers[4] = cells;
                MapFreeMem();
                header(type, lsb, w, h);
                ASSERT_EQ(decode(layer_data(m, 4), 4), 0) << maperrortext;
                EXPECT_EQ(layer_cells(4), cells);
            }
}

TEST_F(Layers, ByteOrderOfItems) {
    header(1, true, 1, 1);
    ASSERT_EQ(decode(Bytes{1, 0}), 0);
    EXPECT_EQ(mapmappt[0][0], 1);
    header(1, false, 1, 1);
    ASSERT_EQ(decode(Bytes{0, 1}), 0);
    EXPECT_EQ(mapmappt[0][0], 1);
}

TEST_F(Layers, BodyBecomesCurrentOtherLayersDoNot) {
    header(1, false, 2, 1);
    ASSERT_EQ(decode(items(false, {1, 2}), 3), 0);
    EXPECT_EQ(mappt, nullptr);
    ASSERT_EQ(decode(items(false, {3, 4}), 0), 0);
    EXPECT_EQ(mappt, mapmappt[0]);
    ASSERT_EQ(decode(items(false, {5, 6}), 3), 0);
    EXPECT_EQ(mappt, mapmappt[0]);
    EXPECT_EQ(layer_cells(3), (Cells{5, 6}));

    /* A repeated chunk replaces the layer; a current layer follows it, and
     * its row table (now stale) is gone. */
    ASSERT_EQ(MapChangeLayer(3), 3);
    ASSERT_EQ(MapGenerateYLookup(), 0);
    ASSERT_NE(maparraypt, nullptr);
    ASSERT_EQ(decode(items(false, {7, 8}), 3), 0);
    EXPECT_EQ(mappt, mapmappt[3]);
    EXPECT_EQ(maparraypt, nullptr);
    EXPECT_EQ(mapmaparraypt[3], nullptr);
    EXPECT_NE(mapmaparraypt[0], nullptr);
    EXPECT_EQ(layer_cells(3), (Cells{7, 8}));
}

/* Refusals: the code, the offset of the offending item (counted from the
 * chunk's first byte outside the chunk walk: data starts at 8), and the
 * layer left absent. */
TEST_F(Layers, BadDataIsRefused) {
    struct Row {
        const char *shows;
        int type, w, h, strsize;
        std::vector<int> items;
        long offset;
    } rows[] = {
        {"type 1 one cell short", 1, 3, 2, 32, {1, 2, 3, 4, 5}, 8 + 10},
        {"type 0 empty data", 0, 2, 2, 32, {}, 8},
        {"type 0 record size 0", 0, 2, 1, 0, {0, 0}, 8},
        {"type 0 negative record size", 0, 2, 1, -32, {0, 0}, 8},
        {"type 2 data ends before a row", 2, 2, 2, 32, {-2, 1, 0, 0}, 8 + 8},
        {"type 2 data under 4 bytes a row", 2, 2, 2, 32, {-2, 1, -2}, 8},
        {"type 2 literal cut short", 2, 3, 1, 32, {3, 1, 2}, 8},
        {"type 2 run without its value", 2, 3, 1, 32, {0, -3}, 8 + 2},
        {"type 2 run past the last cell", 2, 4, 1, 32, {-5, 1}, 8},
        {"type 2 literal past the last cell", 2, 2, 2, 32, {2, 1, 1, 3, 1, 1, 1}, 8 + 6},
        /* Row 0 overshoots by one; the excess flows into row 1, whose own
         * full run then is the item that would pass the last cell. */
        {"type 2 excess flows into the next row", 2, 3, 2, 32, {-4, 1, -3, 2}, 8 + 4},
        {"type 2 only count-0 items", 2, 2, 1, 32, {0, 0, 0}, 8 + 6},
        {"type 3 displacement 0", 3, 3, 1, 32, {1, 5, -2, 0}, 8 + 4},
        {"type 3 displacement ahead", 3, 3, 1, 32, {1, 5, -2, 1}, 8 + 4},
        {"type 3 copy before the layer", 3, 3, 1, 32, {1, 5, -2, -2}, 8 + 4},
        {"type 3 copy at the first cell", 3, 3, 1, 32, {-3, -1}, 8},
        {"type 3 copy past the last cell", 3, 3, 1, 32, {1, 5, -3, -1}, 8 + 4},
        {"type 3 copy without displacement", 3, 3, 1, 32, {1, 5, -2}, 8 + 4},
        {"type 3 literal of 32767 cells", 3, 2, 1, 32, {32767, 1, 2}, 8},
    };
    for (const Row &r : rows) {
        for (bool lsb : {false, true}) {
            SCOPED_TRACE(std::string(r.shows) + (lsb ? " (lsb)" : " (msb)"));
            MapFreeMem();
            maperror = MAPERR_NONE;
            header(r.type, lsb, r.w, r.h, r.strsize);
            EXPECT_EQ(decode(items(lsb, r.items)), -1);
            EXPECT_EQ(maperror, MAPERR_BADFILE);
            EXPECT_EQ(maperroroffset, r.offset) << maperrortext;
            EXPECT_NE(strstr(maperrortext, "BODY"), nullptr) << maperrortext;
            EXPECT_EQ(mapmappt[0], nullptr);
            EXPECT_EQ(mappt, nullptr);
        }
    }
}

TEST_F(Layers, NoCellsNoLayer) {
    const int sizes[][2] = {{0, 4}, {4, 0}, {-1, 4}, {4, -3}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + " x " + std::to_string(s[1]));
        maperror = MAPERR_NONE;
        header(1, false, s[0], s[1]);
        EXPECT_EQ(decode(items(false, {1, 2, 3, 4})), -1);
        EXPECT_EQ(maperror, MAPERR_BADFILE);
        EXPECT_EQ(mapmappt[0], nullptr);
    }
}

/* A failed redecode of a layer leaves it absent, not half-built, whether it
 * fails before or after the new array is allocated. */
TEST_F(Layers, FailedRedecodeLeavesTheLayerAbsent) {
    header(2, false, 2, 1);
    for (const Bytes &bad : {items(false, {-3, 4}), items(false, {-3})}) {
        ASSERT_EQ(decode(items(false, {-2, 4})), 0);
        EXPECT_EQ(decode(bad), -1);
        EXPECT_EQ(mapmappt[0], nullptr);
        EXPECT_EQ(mappt, nullptr);
    }
}

/* ------------------------------------------------------------ map arrays */

static Bytes array_image(const Cells &c) {
    Bytes b;
    for (int16_t v : c)
        put16(b, true, v);
    return b;
}

/* A map arrays' cells must resolve: gives the map by hand 2000 block records
 * and 20 animation records (after the end marker), unless it has records. */
static void give_records() {
    if (!mapblockstrpt) {
        mapblockstrpt = (MapBlockRecord *)calloc(2000, sizeof(MapBlockRecord));
        mapnumblockstr = 2000;
    }
    if (!mapanimstrpt) {
        mapanimstrpt = (MapAnimRecord *)calloc(21, sizeof(MapAnimRecord));
        mapanimstrendpt = mapanimstrpt + 21;
    }
}

/* Installs image into layer through MapDecodeMAR (via 0) or MapLoadMAR (via 1). */
static int install(int via, const Bytes &image, int layer) {
    give_records();
    if (via == 0) return MapDecodeMAR(image.data(), layer);
    std::string path = test_temp_path("array.mar");
    if (!write_bytes(image, path)) return -99;
    return MapLoadMAR(path.c_str(), layer);
}

TEST_F(Layers, MapArraysConvertOnlyOffsets) {
    struct Row {
        const char *shows;
        Cells stored, want;
    } rows[] = {
        {"offsets", {0, 32, 64, -16}, {0, 1, 2, -1}},
        {"a low bit set: final values", {0, 33, -16, 0}, {0, 33, -16, 0}},
        {"zeros", {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"fixed divisors, truncating", {16, 48, -32, -48}, {0, 1, -2, -3}},
        {"one odd cell keeps all", {64, 64, 64, 1}, {64, 64, 64, 1}},
    };
    for (int via = 0; via < 2; via++)
        for (const Row &r : rows) {
            SCOPED_TRACE(std::string(r.shows) + (via ? " (file)" : " (memory)"));
            MapFreeMem();
            header(1, false, 2, 2, 40); /* the record size is not the divisor */
            maperror = MAPERR_VERSION;
            ASSERT_EQ(install(via, array_image(r.stored), 6), 0);
            EXPECT_EQ(layer_cells(6), r.want);
            EXPECT_EQ(maperror, MAPERR_VERSION);
        }
}

/* The current layer, its row table and every other row table stay as they
 * were; an existing layer is overwritten in place. */
TEST_F(Layers, MapArraysLeaveTheCurrentLayerAndRowTables) {
    for (int via = 0; via < 2; via++) {
        SCOPED_TRACE(via ? "file" : "memory");
        MapFreeMem();
        header(1, false, 2, 2);
        ASSERT_EQ(decode(items(false, {1, 2, 3, 4}), 0), 0);
        ASSERT_EQ(MapGenerateYLookup(), 0);
        short *body = mappt;
        short **table = maparraypt;
        ASSERT_EQ(install(via, array_image({5, 6, 7, 8}), 0), 0);
        EXPECT_EQ(mappt, body);
        EXPECT_EQ(mapmappt[0], body);
        EXPECT_EQ(maparraypt, table);
        EXPECT_EQ(maparraypt[1][1], 8);
        ASSERT_EQ(install(via, array_image({9, 9, 9, 9}), 5), 0);
        EXPECT_EQ(mappt, body);
        EXPECT_EQ(mapmaparraypt[5], nullptr);
        EXPECT_EQ(MapChangeLayer(5), 5);
        EXPECT_EQ(maparraypt, nullptr);
    }
}

TEST_F(Layers, MapArraysRefuseBadLayersAndShortFiles) {
    header(1, false, 2, 2);
    Bytes image = array_image({1, 2, 3, 4});
    for (int via = 0; via < 2; via++)
        for (int layer : {8, -1, 1000}) {
            SCOPED_TRACE(layer);
            EXPECT_EQ(install(via, image, layer), -1);
        }
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(mapmappt[i], nullptr);
    EXPECT_EQ(MapLoadMAR(test_temp_path("no-such.mar").c_str(), 1), -1);
    EXPECT_EQ(mapmappt[1], nullptr);

    /* One byte short: a new layer is not left behind; an existing one is
     * left as it was (the file is read whole before the layer is touched). */
    Bytes shorter(image.begin(), image.end() - 1);
    EXPECT_EQ(install(1, shorter, 2), -1);
    EXPECT_EQ(mapmappt[2], nullptr);
    ASSERT_EQ(MapDecodeMAR(array_image({0, 0, 0, 0x0505}).data(), 2), 0);
    EXPECT_EQ(install(1, shorter, 2), -1);
    EXPECT_EQ(layer_cells(2), (Cells{0, 0, 0, 0x0505}));

    /* No layer to install into. */
    header(1, false, 0, 2);
    EXPECT_EQ(install(0, image, 3), -1);
    EXPECT_EQ(install(1, image, 3), -1);
    EXPECT_EQ(mapmappt[3], nullptr);
}

/* Through the chunk walk a refusal names the item's position in the file. */
TEST_F(Layers, RefusalInTheWalkGivesTheFilePosition) {
    for (bool lsb : {false, true}) {
        SCOPED_TRACE(lsb ? "lsb" : "msb");
        Map m;
        m.maptype = 3;
        m.orderflag = lsb ? 1 : 0;
        m.width = 3;
        m.height = 2;
        m.blocks.resize(2);
        m.layers[0] = {0, 1, 0, 1, 1, 1};
        const Bytes bad = items(lsb, {3, 1, 0, 1, 0, -3, 0}); /* row 1: displacement 0 */
        m.after.push_back(Chunk{"LYR2", bad});
        const Bytes file = write(m);
        const long chunkstart = long(file.size() - 8 - bad.size());
        EXPECT_EQ(MapDecode(file.data()), -1);
        EXPECT_EQ(maperror, MAPERR_BADFILE);
        EXPECT_EQ(maperroroffset, chunkstart + 8 + 10) << maperrortext;
        EXPECT_NE(strstr(maperrortext, "LYR2"), nullptr) << maperrortext;
        EXPECT_EQ(mappt, nullptr);
    }
}
