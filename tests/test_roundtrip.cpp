/* A map with all eight layers, animations and graphics, written by the map
 * writer in every map type and byte order, loaded from memory and from a
 * file: both loads give the same state, and that state is what was written. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mapengine.h"
#include "mapwriter.h"
#include "support.h"

using namespace mapwriter;
// Builds one fixed map for each of four types and two byte orders, encodes it to bytes and has the
// engine decode them into its global state. A snapshot copies those globals into plain values,
// because the second load, from a file, replaces them. The two snapshots are then compared with
// each other, and the second one with the map that was built. The last check reads the live
// globals, so the map is released only after it.
typedef std::vector<int16_t> Cells;

// There are fewer graphics than blocks, so blocks 4 and 5 reuse graphics 0 and 1 as backgrounds.
static const int kW = 9, kH = 6, kBlocks = 6, kGfx = 4, kAnims = 3;

/* Layer i: runs, repeated pairs, rows equal to the row above, animation
 * references, distinct per layer. */
static Cells layer_pattern(int i) {
    Cells c;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            int v;
            // Row and layer together pick the pattern: layer 0 uses cases 0, 1, 2, 3, 0, 1 for
            // rows 0 to 5, and layer 1 starts at case 1.
            switch ((y + i) % 4) {
            case 0:
                v = (i + 1) % kBlocks;
                break; /* a run */
            case 1:
                v = (x + i) % 2;
                break; /* a pair repeating */
            case 2:
                // The first three columns hold -1 to -3, one for each animation; layer 0 gives -1,
                // -2, -3 and then zeros.
                v = x < 3 ? -1 - (x + i) % kAnims : (x * i) % kBlocks;
                break;
            default:
                v = (x + y + i) % kBlocks;
                break;
            }
            // Cells are appended row by row, so row 4 is already complete here. In layer 1, row 5
            // would hold animation references but becomes a copy of row 4's 1, 0, 1, 0 pairs.
            if (y == 5 && i % 2) v = c[size_t((y - 1) * kW + x)]; /* the row above */
            c.push_back(int16_t(v));
        }
    return c;
}

// Only the type, the byte order flag and zero_counts differ between calls; the rest of the content
// is the same.
static Map sample(int type, bool lsb) {
    Map m;
    m.maptype = uint8_t(type);
    m.orderflag = lsb ? 1 : 0;
    m.width = kW;
    m.height = kH;
    m.blockwidth = 16;
    m.blockheight = 16;
    m.depth = 16;
    for (int g = 0; g < kGfx; g++)
        for (int p = 0; p < 16 * 16; p++)
            put_pixel(m.bgfx, 16, 40 * g + p % 16, 8 * (p / 16), 255 - 50 * g);
    for (int b = 0; b < kBlocks; b++) {
        Block k;
        k.bg = b % kGfx;
        // Block 3 gets foreground 0, which the test expects to load as no foreground at all.
        k.fg = (b + 1) % kGfx;
        k.fg2 = b == 2 ? 3 : 0;
        k.userlong1 = 1000 + b;
        k.userlong2 = -b;
        // The top bit is set so that a sign-extended load would not compare equal.
        k.usershort1 = uint16_t(0x8000 + b);
        k.userbyte3 = uint8_t(b);
        k.flags = uint8_t(1 << b);
        m.blocks.push_back(k);
    }
    m.has_anims = true;
    // Seven entries, because the last animation has end 6; snapshot copies exactly this many.
    m.animseq = {0, 1, 2, 3, 4, 5, 2};
    const int types[kAnims] = {ANIMTYPE_BOUNCE, ANIMTYPE_CYCLE_BACK, ANIMTYPE_ONCE};
    for (int a = 0; a < kAnims; a++) {
        Anim r;
        r.type = int8_t(types[a]);
        r.delay = uint8_t(a * 2);
        r.user = uint8_t(a + 7);
        r.start = a;
        r.end = a + 4;
        m.anims.push_back(r);
    }
    for (int i = 0; i < 8; i++)
        m.layers[i] = layer_pattern(i);
    m.encoding.zero_counts = type == 2; /* every item kind appears somewhere */
    return m;
}

/* The loaded map, with bitmap references turned into graphic block numbers
 * and tile bitmaps into their pixels, so that two loads can be compared. */
struct State {
    std::vector<int> header;
    Cells layers[8];
    // Stays -2 if mappt matches none of the layers.
    int current = -2;
    std::vector<int32_t> seq;
    std::vector<std::vector<int>> anims;
    std::vector<std::vector<long>> blocks;
    std::vector<std::vector<int>> tiles;
    bool operator==(const State &o) const {
        for (int i = 0; i < 8; i++)
            if (layers[i] != o.layers[i]) return false;
        return header == o.header && current == o.current && seq == o.seq && anims == o.anims &&
               blocks == o.blocks && tiles == o.tiles;
    }
};

// Zero gives -1 and a reference to no listed bitmap gives -99, so a stray pointer cannot pass for
// an empty slot.
static long tile_number(intptr_t ref) {
    if (!ref) return -1;
    for (int i = 0; abmTiles && abmTiles[i]; i++)
        if (intptr_t(abmTiles[i]) == ref) return i;
    return -99;
}

static State snapshot() {
    State s;
    s.header = {mapwidth,        mapheight,      mapblockwidth,  mapblockheight, mapdepth,
                mapblockstrsize, mapnumblockstr, mapnumblockgfx, mapblockgapx,   mapblockgapy,
                mapislsb,        maptype,        maperror,       mapgfxinbitmaps};
    for (int i = 0; i < 8; i++)
        if (mapmappt[i]) {
            s.layers[i] = Cells(mapmappt[i], mapmappt[i] + kW * kH);
            if (mappt == mapmappt[i]) s.current = i;
        }
    // The start pointer is tested because MapFreeMem clears it but leaves the end pointer as it
    // was.
    if (mapanimstrpt) {
        s.seq.assign(mapanimseqpt, mapanimseqpt + 7);
        for (const MapAnimRecord *a = mapanimstrpt; a < mapanimstrendpt; a++)
            s.anims.push_back({a->animtype, a->animdelay, a->animcount, a->animuser,
                               int(a->animcurrent), int(a->animstart), int(a->animend)});
    }
    for (int b = 0; mapblockstrpt && b < mapnumblockstr; b++) {
        const MapBlockRecord &r = mapblockstrpt[b];
        s.blocks.push_back({tile_number(r.background), tile_number(r.foreground),
                            tile_number(r.foreground2), tile_number(r.foreground3), r.userlong1,
                            r.userlong2, r.usershort1, r.usershort2, r.userbyte1, r.userbyte2,
                            r.userbyte3, r.flags});
    }
    for (int i = 0; abmTiles && abmTiles[i]; i++) {
        std::vector<int> px;
        for (int y = 0; y < abmTiles[i]->h; y++)
            for (int x = 0; x < abmTiles[i]->w; x++)
                px.push_back(getpixel(abmTiles[i], x, y));
        s.tiles.push_back(px);
    }
    return s;
}

TEST(RoundTrip, EveryTypeAndOrderLoadsWhatWasWritten) {
    for (int type = 0; type <= 3; type++)
        for (bool lsb : {false, true}) {
            SCOPED_TRACE("type " + std::to_string(type) + (lsb ? " lsb" : " msb"));
            const Map m = sample(type, lsb);
            const Bytes file = write(m);
            ASSERT_EQ(MapDecode(file.data()), 0) << maperrortext;
            // Must be taken before MapLoad, which overwrites the same globals.
            const State fromimage = snapshot();
            const std::string path = test_temp_path("roundtrip.fmp");
            ASSERT_TRUE(write_bytes(file, path));
            ASSERT_EQ(MapLoad(path.c_str()), 0) << maperrortext;
            const State fromfile = snapshot();
            EXPECT_TRUE(fromimage == fromfile);

            /* What was written, in the state's form. */
            for (int i = 0; i < 8; i++)
                EXPECT_EQ(fromfile.layers[i], m.layers[i]) << "layer " << i;
            EXPECT_EQ(fromfile.current, 0);
            EXPECT_EQ(fromfile.seq, m.animseq);
            // One more than was written: an end marker comes first, so written record a is loaded
            // at a + 1.
            ASSERT_EQ(fromfile.anims.size(), size_t(kAnims + 1));
            EXPECT_EQ(fromfile.anims[0][0], ANIMTYPE_END);
            for (int a = 0; a < kAnims; a++) {
                const Anim &w = m.anims[size_t(a)];
                // CYCLE_BACK begins at its last frame: record 1 has start 1 and end 5, so its
                // current frame is 4.
                const int first = w.type == ANIMTYPE_CYCLE_BACK ? w.end - 1 : w.start;
                // The delay appears twice because the counter starts out equal to it.
                EXPECT_EQ(
                    fromfile.anims[size_t(a + 1)],
                    (std::vector<int>{w.type, w.delay, w.delay, w.user, first, w.start, w.end}))
                    << "record " << a;
            }
            ASSERT_EQ(fromfile.blocks.size(), size_t(kBlocks));
            for (int b = 0; b < kBlocks; b++) {
                const Block &k = m.blocks[size_t(b)];
                // Background 0 is a real graphic, while 0 in a foreground slot means empty and
                // becomes -1.
                EXPECT_EQ(fromfile.blocks[size_t(b)],
                          (std::vector<long>{k.bg, k.fg ? k.fg : -1, k.fg2 ? k.fg2 : -1, -1,
                                             k.userlong1, k.userlong2, k.usershort1, k.usershort2,
                                             k.userbyte1, k.userbyte2, k.userbyte3, k.flags}))
                    << "block " << b;
            }
            EXPECT_EQ(fromfile.tiles.size(), size_t(kGfx));

            /* Reference cells resolve through the animations, as loaded. */
            for (int x = 0; x < kW; x++) {
                const int v = m.layers[0][size_t(2 * kW + x)];
                // References count back from the end of the records: -1 is written record 2, whose
                // current frame 2 gives block 2; -2 is record 1, frame 4, block 4.
                const int want = v >= 0 ? v : m.animseq[size_t((mapanimstrendpt + v)->animcurrent)];
                EXPECT_EQ(MapGetBlock(x, 2), mapblockstrpt + want) << "column " << x;
            }
            MapFreeMem();
        }
}
