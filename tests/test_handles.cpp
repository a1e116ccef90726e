/* Maps as handles: several MapData records at once, looked up, drawn,
 * animated and edited through the core's calls, freed in any order beside
 * the Allegro 4 module's current map; the checked lookups' answers outside
 * the layer; the pixel lookup and the animations by the same rules as the
 * module's; the core's own reader of packed files; and the walk's account of
 * every chunk it met. */
#include <gtest/gtest.h>

#include <allegro.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "drawfix.h"
#include "internal.h"
#include "mapengine.h"
#include "support.h"

using namespace drawfix;
using mapwriter::Bytes;

namespace {

Bytes image_of(const mapwriter::Map &m) {
    return mapwriter::write(m);
}

std::string file_of(const Bytes &b, const std::string &name) {
    const std::string p = test_temp_path(name);
    FILE *f = fopen(p.c_str(), "wb");
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
    return p;
}

/* The renderer's 16-bit picture of a full 320 x 240 view of layer 0. */
std::vector<uint16_t> picture_of(const MapData &d) {
    const MapPixelFormat f = {16, 0xf800, 0x07e0, 0x001f};
    MapRenderer *r = MapRendererCreate(&d, &f);
    std::vector<uint16_t> px(320 * 240, 0);
    const MapBuffer b = {px.data(), 320, 240, 640};
    if (r) {
        MapRenderBG(r, 0, &b, 3, 5, 0, 0, 320, 240);
        MapRenderFG(r, 0, &b, 3, 5, 0, 0, 320, 240, 0);
    }
    MapRendererFree(r);
    return px;
}

} // namespace

/* Two maps held at once, each looked up and drawn as it would be alone,
 * freed in either order, while the module's current map comes and goes. */
TEST(Handles, TwoMapsAtOnceBesideTheCurrentMap) {
    const mapwriter::Map ma = table_map(24, 20, 32, 32, 32, 32, 0, 0);
    const mapwriter::Map mb = table_map(30, 14, 16, 16, 16, 16, 8, 8);
    const Bytes ia = image_of(ma), ib = image_of(mb);
    for (int order = 0; order < 2; order++) {
        SCOPED_TRACE(order ? "freed second first" : "freed first first");
        MapData a, b;
        ASSERT_EQ(MapReadImage(ia.data(), long(ia.size()), &a), 0) << maperrortext;
        const std::vector<uint16_t> alone = picture_of(a);
        ASSERT_EQ(MapReadImage(ib.data(), long(ib.size()), &b), 0) << maperrortext;
        /* The module loads a third map meanwhile. */
        ASSERT_EQ(MapDecodeSized(ib.data(), long(ib.size())), 0) << maperrortext;
        EXPECT_EQ(picture_of(a), alone);
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 24; x++)
                ASSERT_EQ(MapDataGetBlock(&a, 0, x, y),
                          MapDataResolveCell(&a, ma.layers[0][size_t(y) * 24 + x]));
        for (int y = 0; y < 14; y++)
            for (int x = 0; x < 30; x++) {
                ASSERT_EQ(MapDataGetCell(&b, 0, x, y), mb.layers[0][size_t(y) * 30 + x]);
                /* The same block record as the module's, field for field. */
                EXPECT_EQ(MapDataGetBlock(&b, 0, x, y)->flags, MapGetBlock(x, y)->flags);
            }
        /* An edit of one record leaves the other and the module as they were. */
        ASSERT_EQ(MapDataSetCell(&b, 0, 4, 3, 7), 0);
        EXPECT_EQ(MapDataGetCell(&b, 0, 4, 3), 7);
        EXPECT_EQ(mappt[3 * 30 + 4], mb.layers[0][3 * 30 + 4]);
        MapFreeMem();
        if (order) {
            MapDataFree(&b);
            EXPECT_EQ(picture_of(a), alone);
            MapDataFree(&a);
        } else {
            MapDataFree(&a);
            EXPECT_NE(MapDataGetBlock(&b, 0, 29, 13), nullptr);
            MapDataFree(&b);
        }
        EXPECT_EQ(b.layers[0], nullptr);
    }
}

/* Outside the layer, without the layer, or with a value the map cannot
 * resolve, the checked calls answer what they say and change nothing. */
TEST(Handles, CheckedLookupsOutsideTheLayer) {
    const mapwriter::Map m = table_map(24, 20, 32, 32, 32, 32, 0, 0);
    const Bytes img = image_of(m);
    MapData d;
    ASSERT_EQ(MapReadImage(img.data(), long(img.size()), &d), 0) << maperrortext;
    const struct {
        int layer, x, y;
    } outside[] = {{0, -1, 0},
                   {0, 0, -1},
                   {0, 24, 0},
                   {0, 0, 20},
                   {0, -2147483647 - 1, 5},
                   {1, 0, 0},
                   {8, 0, 0},
                   {-1, 0, 0},
                   {0, 2147483647, 2147483647}};
    for (const auto &o : outside) {
        SCOPED_TRACE(std::to_string(o.layer) + " " + std::to_string(o.x) + "," +
                     std::to_string(o.y));
        EXPECT_EQ(MapDataGetCell(&d, o.layer, o.x, o.y), MAPCELL_NONE);
        EXPECT_EQ(MapDataGetBlock(&d, o.layer, o.x, o.y), nullptr);
        EXPECT_EQ(MapDataSetCell(&d, o.layer, o.x, o.y, 1), -1);
    }
    EXPECT_EQ(MapDataGetCell(nullptr, 0, 0, 0), MAPCELL_NONE);
    /* Values: a block record past the last, an animation record past the
     * last (two records: -1 and -2 resolve), out of 16 bits. */
    for (int v : {NB, 32767, -3, -32768, 40000, -40000}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(MapDataSetCell(&d, 0, 1, 1, v), -1);
        EXPECT_EQ(MapDataSetBlockInPixels(&d, 0, 40, 40, v), -1);
    }
    EXPECT_EQ(MapDataGetCell(&d, 0, 1, 1), m.layers[0][24 + 1]);
    for (int v : {0, NB - 1, -1, -2}) {
        ASSERT_EQ(MapDataSetCell(&d, 0, 1, 1, v), 0);
        EXPECT_EQ(MapDataGetBlock(&d, 0, 1, 1), MapDataResolveCell(&d, short(v)));
    }
    EXPECT_EQ(MapDataGetBlockID(&d, 1, 9), -1);
    MapDataFree(&d);
}

/* The pixel lookup on a record follows the module's rules: on plain and
 * staggered maps, with and without a click mask, at pixels on every edge of
 * the mask's halves. */
TEST(Handles, PixelLookupAsTheModuleLooksUp) {
    struct Case {
        const char *what;
        int bw, bh, gx, gy, sx, sy, click;
    } cases[] = {{"plain", 32, 32, 32, 32, 0, 0, 0},
                 {"staggered, no mask", 64, 32, 64, 32, 32, 16, 0},
                 {"staggered, a diamond mask", 64, 32, 64, 32, 32, 16, 61},
                 {"staggered, gaps past the block", 40, 20, 44, 24, 18, 9, 61}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mapwriter::Map m = table_map(24, 20, c.bw, c.bh, c.gx, c.gy, c.sx, c.sy);
        const int bw = c.bw, bh = c.bh;
        fill_gfx(m, 62, [bw, bh](int n, int u, int v) {
            return n == 61 && abs(2 * u + 1 - bw) * bh + abs(2 * v + 1 - bh) * bw > bw * bh;
        });
        m.clickmask = int16_t(c.click);
        const Bytes img = image_of(m);
        ASSERT_EQ(MapDecodeSized(img.data(), long(img.size())), 0) << maperrortext;
        MapData d;
        ASSERT_EQ(MapReadImage(img.data(), long(img.size()), &d), 0) << maperrortext;
        for (int y = -3; y < 20 * c.bh + 3; y += 1 + (y % 7 == 0))
            for (int x = -3; x < 24 * c.bw + 3; x += 3) {
                ASSERT_EQ(MapDataGetXOffset(&d, x, y), MapGetXOffset(x, y)) << x << "," << y;
                ASSERT_EQ(MapDataGetYOffset(&d, x, y), MapGetYOffset(x, y)) << x << "," << y;
                ASSERT_EQ(MapDataGetBlockInPixels(&d, 0, x, y) != nullptr,
                          MapGetBlockInPixels(x, y) != nullptr);
            }
        MapDataFree(&d);
        MapFreeMem();
    }
}

/* Every animation type, delay and range advanced at once lands where as
 * many single ticks do, also from frames outside the range and counters of
 * every kind. */
TEST(Handles, AdvanceEqualsTicksOneByOne) {
    const int types[] = {ANIMTYPE_OFF,
                         ANIMTYPE_CYCLE,
                         ANIMTYPE_CYCLE_BACK,
                         ANIMTYPE_ONCE,
                         ANIMTYPE_ONCE_HOLD,
                         ANIMTYPE_BOUNCE,
                         ANIMTYPE_REVBOUNCE,
                         ANIMTYPE_REVBOUNCE_RETURN,
                         ANIMTYPE_BOUNCE_RETURN,
                         ANIMTYPE_ONCE_DONE,
                         42};
    const int delays[] = {0, 1, 2, 127, 128, 129, 255};
    const int counts[] = {0, 3, 127, -1, -128};
    for (int type : types)
        for (int delay : delays)
            for (int len : {0, 1, 2, 5})
                for (int count : counts)
                    for (int from : {0, len - 1, len + 3, -4}) {
                        MapAnimRecord r[2] = {};
                        r[0].animtype = ANIMTYPE_END;
                        r[1].animtype = (signed char)type;
                        r[1].animdelay = (unsigned char)delay;
                        r[1].animcount = (signed char)count;
                        r[1].animstart = 10;
                        r[1].animend = 10 + len;
                        r[1].animcurrent = 10 + from;
                        MapAnimRecord one[2];
                        memcpy(one, r, sizeof r);
                        for (long long t = 0; t <= 1400; t++) {
                            MapAnimRecord at[2];
                            memcpy(at, r, sizeof r);
                            me_advance_anims(at, at + 2, t);
                            ASSERT_EQ(at[1].animtype, one[1].animtype)
                                << type << " " << delay << " " << len << " " << count << " " << from
                                << " after " << t;
                            ASSERT_EQ(at[1].animcurrent, one[1].animcurrent)
                                << type << " " << delay << " " << len << " " << count << " " << from
                                << " after " << t;
                            ASSERT_EQ(at[1].animcount, one[1].animcount)
                                << type << " " << delay << " " << len << " " << count << " " << from
                                << " after " << t;
                            me_update_anims(one, one + 2);
                        }
                    }
    /* Far ahead takes no time, whatever the count of ticks. */
    MapAnimRecord r[2] = {};
    r[0].animtype = ANIMTYPE_END;
    r[1].animtype = ANIMTYPE_BOUNCE;
    r[1].animstart = 0;
    r[1].animend = 7;
    me_advance_anims(r, r + 2, 1000000000000000000LL);
    EXPECT_GE(r[1].animcurrent, 0);
    EXPECT_LT(r[1].animcurrent, 7);
}

/* A file packed by the library itself reads as the plain one does, through
 * the core's own unpacker, and so does a stored one ("slh." and the bytes). */
TEST(Handles, PackedFilesReadWithoutTheLibrary) {
    mapwriter::Map m = table_map(24, 20, 16, 16, 16, 16, 0, 0);
    m.after.push_back(mapwriter::Chunk{"BIGX", Bytes(3 << 20, 0x5A)});
    const Bytes img = image_of(m);
    MapData plain;
    ASSERT_EQ(MapReadFile(file_of(img, "plain-core.fmp").c_str(), &plain), 0) << maperrortext;
    const std::string packed = test_temp_path("packed-core.fmp");
    PACKFILE *f = pack_fopen(packed.c_str(), "wp");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(pack_fwrite(img.data(), long(img.size()), f), long(img.size()));
    pack_fclose(f);
    Bytes stored(img.size() + 4);
    memcpy(stored.data(), "slh.", 4);
    memcpy(stored.data() + 4, img.data(), img.size());
    for (const std::string &p : {packed, file_of(stored, "stored-core.fmp")}) {
        SCOPED_TRACE(p);
        MapData d;
        ASSERT_EQ(MapReadFile(p.c_str(), &d), 0) << maperrortext;
        EXPECT_EQ(MapLastRead()->filesize, long(img.size()));
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 24; x++)
                ASSERT_EQ(MapDataGetCell(&d, 0, x, y), MapDataGetCell(&plain, 0, x, y));
        EXPECT_EQ(memcmp(d.gfx, plain.gfx, size_t(d.gfxbytes)), 0);
        MapDataFree(&d);
    }
    /* Cut short, the packed file is refused where its data ends. */
    std::vector<unsigned char> bytes;
    FILE *in = fopen(packed.c_str(), "rb");
    int ch;
    while ((ch = fgetc(in)) != EOF)
        bytes.push_back((unsigned char)ch);
    fclose(in);
    bytes.resize(bytes.size() / 2);
    MapData d;
    EXPECT_EQ(MapReadFile(file_of(bytes, "cut-core.fmp").c_str(), &d), -1);
    EXPECT_EQ(maperror, MAPERR_BADFILE);
    EXPECT_NE(strstr(maperrortext, "file ends"), nullptr) << maperrortext;
    MapDataFree(&plain);
}

/* The walk's account: every chunk met, what was done with it and why,
 * also those after the chunk at fault, and the header's fields as stored. */
TEST(Handles, TheWalkAccountsForEveryChunk) {
    mapwriter::Map m = table_map(8, 6, 16, 16, 16, 16, 0, 0);
    m.agfx = Bytes(size_t(62) * 16 * 16, 1);
    m.after.push_back(mapwriter::Chunk{"XTRA", Bytes(5, 1)});
    m.after.push_back(mapwriter::Chunk{"BGFX", Bytes(16, 0)});
    Bytes img = image_of(m);
    MapData d;
    ASSERT_EQ(MapReadImage(img.data(), long(img.size()), &d), 0) << maperrortext;
    const MapReadInfo *a = MapLastRead();
    EXPECT_TRUE(a->containerok);
    EXPECT_EQ(a->filesize, long(img.size()));
    EXPECT_EQ(a->header.width, 8);
    EXPECT_EQ(a->header.count, 1);
    std::string seen;
    for (long i = 0; i < a->numchunks; i++) {
        const MapChunkInfo &c = a->chunks[i];
        EXPECT_EQ(c.index, i);
        EXPECT_EQ(c.present, c.declared);
        seen += std::string((const char *)c.tag, 4) + ":" + MapChunkStatusName(c.status) + " ";
    }
    EXPECT_NE(seen.find("AGFX:ignored"), std::string::npos) << seen;
    EXPECT_NE(seen.find("XTRA:skipped"), std::string::npos) << seen;
    EXPECT_NE(seen.find("BGFX:decoded"), std::string::npos) << seen;
    EXPECT_NE(seen.rfind("BGFX:ignored"), std::string::npos) << seen;
    MapDataFree(&d);

    /* A second header: refused there; the chunks after it framed, not
     * decoded, and the last one cut short where the image ends. */
    m = table_map(8, 6, 16, 16, 16, 16, 0, 0);
    m.before.push_back(mapwriter::Chunk{"MPHD", mapwriter::mphd_data(m)});
    img = image_of(m);
    img.resize(img.size() - 10);
    ASSERT_EQ(MapReadImage(img.data(), long(img.size()), &d), -1);
    EXPECT_EQ(mapfault.chunk, 1);
    a = MapLastRead();
    EXPECT_EQ(a->header.count, 2);
    ASSERT_GE(a->numchunks, 4);
    EXPECT_EQ(a->chunks[1].status, MAPCHUNK_DECODED);
    for (long i = 2; i + 1 < a->numchunks; i++)
        EXPECT_EQ(a->chunks[i].status, MAPCHUNK_NOTREACHED) << i;
    const MapChunkInfo &last = a->chunks[a->numchunks - 1];
    EXPECT_EQ(last.status, MAPCHUNK_CUT);
    EXPECT_EQ(last.present, last.declared - 10);
    EXPECT_EQ(last.offset + 8 + last.present, long(img.size()));
}
