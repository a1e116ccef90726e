/* Layer decoding at every item length and position: short items are written
 * at a fixed width where the layer and the data have room, long ones and
 * those near the end of the layer or the data item by item. A layer of
 * stretches of every length from 1 to 40 cells must decode to its cells in
 * every packed type, byte order and item cap, and a cell the map cannot
 * resolve must still be found wherever it lies in a large layer. */
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "mapengine.h"
#include "mapwriter.h"
#include "support.h"

using namespace mapwriter;
typedef std::vector<int16_t> Cells;

/* w x h cells in stretches of 1, 2, ... 40 cells (then again), alternating
 * runs of one value with stretches of varied values, so the encoders write
 * runs, literals and copies of every length at every position. */
static Cells stretches(int w, int h) {
    Cells c;
    int len = 1, k = 0;
    while (c.size() < size_t(w) * h) {
        const bool run = k % 2 == 0;
        for (int i = 0; i < len && c.size() < size_t(w) * h; i++)
            c.push_back(int16_t(run ? (k * 7) % 50 : (k * 3 + i * 11) % 50));
        len = len % 40 + 1;
        k++;
    }
    return c;
}

/* A map of those cells with 50 block records and one graphic, in memory. */
static Map map_of(int type, bool lsb, const Cells &cells, int w, int h, LayerOptions opt) {
    Map m;
    m.maptype = uint8_t(type);
    m.orderflag = lsb ? 1 : 0;
    m.width = short(w);
    m.height = short(h);
    m.depth = 16;
    for (int i = 0; i < 16 * 16; i++)
        put_pixel(m.bgfx, 16, 10, 20, 30);
    m.blocks.resize(50);
    m.layers[0] = cells;
    m.encoding = opt;
    return m;
}

class LayerWidths : public ::testing::Test {
  protected:
    void TearDown() override { MapFreeMem(); }
};

TEST_F(LayerWidths, EveryItemLengthDecodesToItsCells) {
    const int w = 61, h = 37;
    const Cells cells = stretches(w, h);
    LayerOptions opts[3];
    opts[1].maxitem = 5;
    opts[2].zero_counts = true;
    for (int type = 0; type <= 3; type++)
        for (bool lsb : {false, true})
            for (int o = 0; o < 3; o++) {
                SCOPED_TRACE("type " + std::to_string(type) + (lsb ? " lsb" : " msb") +
                             " options " + std::to_string(o));
                Bytes image = write(map_of(type, lsb, cells, w, h, opts[o]));
                ASSERT_EQ(MapDecode(image.data()), 0) << maperrortext;
                ASSERT_NE(mapmappt[0], nullptr);
                EXPECT_EQ(Cells(mapmappt[0], mapmappt[0] + w * h), cells);
            }
}

TEST_F(LayerWidths, AnUnresolvableCellIsFoundAnywhere) {
    const int w = 300, h = 200;
    struct Case {
        int at;    /* cell index */
        int value; /* stored there */
    } cases[] = {{0, 50}, {w * h / 2 + 7, -1}, {w * h - 1, 32767}, {w + 3, -32768}};
    for (const Case &c : cases) {
        SCOPED_TRACE("cell " + std::to_string(c.at) + " value " + std::to_string(c.value));
        Cells cells = stretches(w, h);
        cells[size_t(c.at)] = int16_t(c.value);
        Bytes image = write(map_of(2, false, cells, w, h, LayerOptions()));
        EXPECT_EQ(MapDecode(image.data()), -1);
        EXPECT_EQ(maperror, MAPERR_BADFILE);
        const std::string where =
            "cell (" + std::to_string(c.at % w) + ", " + std::to_string(c.at / w) + ")";
        EXPECT_NE(std::string(maperrortext).find(where), std::string::npos) << maperrortext;
    }
}
