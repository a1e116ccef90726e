/* Through the allocation hook: for every N, the Nth allocation or tile bitmap of a
 * full load failing gives MAPERR_NOMEMORY (MAPERR_NOBITMAP for a tile
 * bitmap), leaves the engine empty, and (under the sanitizer build) leaks
 * nothing. Every chunk kind, each map type and byte order, both screens,
 * memory and file loads, and a chunk read in growing pieces. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mapwriter.h"
#include "module.h"
#include "support.h"

using namespace mapwriter;

/* Every chunk kind: header, colour map, block records, animations, both
 * graphics chunks (3 blocks of 2 x 2), the list text, three layers. */
static Map full_map(int type, int order) {
    Map m;
    m.maptype = uint8_t(type);
    m.orderflag = uint8_t(order);
    m.width = 4;
    m.height = 3;
    m.blockwidth = m.blockheight = 2;
    m.depth = 16;
    m.has_cmap = true;
    m.cmap = Bytes(768, 90);
    for (int g = 0; g < 3; g++)
        for (int i = 0; i < 4; i++)
            put_pixel(m.bgfx, 16, 60 * g, 4 * i, 200);
    m.agfx = Bytes(4 * 3, 7);
    for (int k = 0; k < 3; k++) {
        Block b;
        b.bg = k;
        b.fg = (k + 1) % 3;
        b.flags = uint8_t(0x10 * k);
        m.blocks.push_back(b);
    }
    m.has_novc = true;
    m.novc = "0,2";
    m.has_anims = true;
    m.animseq = {0, 1, 2};
    Anim a;
    a.end = 3;
    m.anims.push_back(a);
    a.type = 5;
    a.start = 1;
    m.anims.push_back(a);
    m.layers[0] = {0, 1, 2, 2, 2, 2, -1, -2, 0, 0, 0, 1};
    m.layers[1] = {1, 1, 1, 1, 0, 0, 0, 0, 2, 2, 2, 2};
    m.layers[7] = {-1, -1, -1, -2, 0, 1, 0, 1, 0, 1, 2, 0};
    return m;
}

struct Load {
    std::string shows;
    Bytes image;
    int screen_depth;
    int how; /* 0 MapDecode, 1 MapLoad, 2 MapDecodeVRAM */
};

static int run(const Load &l, const std::string &path) {
    switch (l.how) {
    case 0:
        return MapDecode(l.image.data());
    case 1:
        return MapLoad(path.c_str());
    default:
        return MapDecodeVRAM(l.image.data());
    }
}

TEST(AllocHooks, EveryAllocationOfAFullLoadFailingLeavesTheEngineEmpty) {
    std::vector<Load> loads;
    for (int type = 0; type <= 3; type++)
        for (int order = 0; order <= 1; order++) {
            const std::string name = "type " + std::to_string(type) + (order ? " lsb" : " msb");
            loads.push_back({name + " from memory", write(full_map(type, order)), 16, 0});
            loads.push_back({name + " from a file", write(full_map(type, order)), 16, 1});
        }
    loads.push_back({"8-bit screen: the 8-bit graphics", write(full_map(1, 0)), 8, 0});
    Map video = full_map(2, 1);
    video.novc = "7"; /* no graphic block 7: every tile is tried in video memory first */
    loads.push_back({"video placement: failed video tiles fall back", write(video), 16, 2});
    Map big = full_map(3, 0);
    big.after.push_back(Chunk{"BIGX", Bytes((5 << 20) / 2, 0x11)}); /* read in growing pieces */
    loads.push_back({"a chunk larger than a read piece", write(big), 16, 1});

    const std::string path = test_temp_path("alloc-hooks.fmp");
    for (const Load &l : loads) {
        SCOPED_TRACE(l.shows);
        test_set_screen(l.screen_depth);
        ASSERT_TRUE(write_bytes(l.image, path));
        test_alloc_fail_at = 0;
        test_alloc_count = 0;
        ASSERT_EQ(run(l, path), 0) << maperrortext;
        const long n = test_alloc_count;
        /* The tile bitmaps are the last allocations of a load: one a tile,
         * or in video placement a video attempt then the system bitmap. */
        const long tiles = mapnumblockgfx * (l.how == 2 ? 2 : 1);
        ASSERT_GT(n, tiles + 8);
        for (long k = 1; k <= n; k++) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(n));
            test_alloc_count = 0;
            test_alloc_fail_at = k;
            const int rc = run(l, path);
            test_alloc_fail_at = 0;
            const long tile = k - (n - tiles); /* 1.. for the tile allocations */
            if (l.how == 2 && tile > 0 && tile % 2 == 1) {
                /* A video bitmap that cannot be made is no error. */
                EXPECT_EQ(rc, 0) << maperrortext;
                EXPECT_EQ(mapblocksinsysmem, mapnumblockgfx);
                continue;
            }
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(maperror, tile > 0 ? MAPERR_NOBITMAP : MAPERR_NOMEMORY) << maperrortext;
            EXPECT_STRNE(maperrortext, "");
            EXPECT_TRUE(test_engine_empty());
            EXPECT_EQ(mapfilept, nullptr);
        }
    }
    MapFreeMem();
    test_set_screen(16);
}

/* The core alone, with no screen: every allocation of reading a record
 * failing in turn gives MAPERR_NOMEMORY and an empty record. */
TEST(AllocHooks, EveryAllocationOfTheCoreFailing) {
    test_drop_screen();
    const Bytes img = write(full_map(3, 1));
    const std::string path = test_temp_path("alloc-core.fmp");
    ASSERT_TRUE(write_bytes(img, path));
    for (int fromfile = 0; fromfile < 2; fromfile++) {
        SCOPED_TRACE(fromfile ? "from a file" : "from memory");
        auto read = [&](MapData *d) {
            return fromfile ? MapReadFile(path.c_str(), d)
                            : MapReadImage(img.data(), long(img.size()), d);
        };
        MapData d;
        test_alloc_fail_at = 0;
        test_alloc_count = 0;
        ASSERT_EQ(read(&d), 0) << maperrortext;
        MapDataFree(&d);
        const long n = test_alloc_count;
        ASSERT_GE(n, 8); /* colour map, records, sequence, animations, graphics, 3 layers */
        for (long k = 1; k <= n; k++) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(n));
            test_alloc_count = 0;
            test_alloc_fail_at = k;
            EXPECT_EQ(read(&d), -1);
            test_alloc_fail_at = 0;
            EXPECT_EQ(maperror, MAPERR_NOMEMORY) << maperrortext;
            EXPECT_EQ(mapfault.code, MAPERR_NOMEMORY);
            EXPECT_TRUE(d.gfx == nullptr && d.blocks == nullptr && d.anims == nullptr &&
                        d.animseq == nullptr && d.cmap == nullptr && d.layers[0] == nullptr &&
                        d.layers[7] == nullptr);
        }
    }
    /* The renderer's tiles: each of its allocations failing gives null. */
    MapData d;
    ASSERT_EQ(MapReadImage(img.data(), long(img.size()), &d), 0) << maperrortext;
    const MapPixelFormat f = {32, 0xff0000, 0xff00, 0xff};
    test_alloc_count = 0;
    MapRenderer *r = MapRendererCreate(&d, &f);
    ASSERT_NE(r, nullptr);
    MapRendererFree(r);
    const long n = test_alloc_count;
    ASSERT_GE(n, 3); /* the renderer, its tiles, the converted graphics */
    for (long k = 1; k <= n; k++) {
        SCOPED_TRACE("renderer allocation " + std::to_string(k) + " of " + std::to_string(n));
        test_alloc_count = 0;
        test_alloc_fail_at = k;
        EXPECT_EQ(MapRendererCreate(&d, &f), nullptr);
        test_alloc_fail_at = 0;
        EXPECT_EQ(maperror, MAPERR_NOMEMORY) << maperrortext;
    }
    MapDataFree(&d);
    test_set_screen(16);
}

/* The graphics step alone, on a map put into the module state by the chunk
 * decoders: every allocation of MapRelocate failing in turn gives NOMEMORY
 * (NOBITMAP for a tile) and leaves the engine empty. */
TEST(AllocHooks, EveryAllocationOfTheGraphicsStepFailing) {
    const Map m = full_map(1, 0);
    auto install = [&] {
        MapFreeMem();
        const Bytes h = chunk("MPHD", mphd_data(m)), b = chunk("BKDT", bkdt_data(m)),
                    g = chunk("BGFX", m.bgfx), l = chunk("BODY", layer_data(m, 0)),
                    n = chunk("NOVC", Bytes(m.novc.begin(), m.novc.end()));
        ASSERT_EQ(MapDecodeMPHD(h.data()), 0);
        ASSERT_EQ(MapDecodeBKDT(b.data()), 0);
        ASSERT_EQ(MapDecodeBGFX(g.data()), 0);
        ASSERT_EQ(MapDecodeNOVC(n.data()), 0);
        ASSERT_EQ(MapDecodeLayer(l.data(), 0), 0);
    };
    for (int placement : {MAPGFX_SYSTEM, MAPGFX_VIDEO}) {
        SCOPED_TRACE(placement == MAPGFX_VIDEO ? "video placement" : "system placement");
        test_set_screen(16);
        mapgfxinbitmaps = placement;
        install();
        test_alloc_fail_at = 0;
        test_alloc_count = 0;
        ASSERT_EQ(MapRelocate(), 0) << maperrortext;
        const long n = test_alloc_count;
        ASSERT_GE(n, 2 + mapnumblockgfx);
        for (long k = 1; k <= n; k++) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(n));
            install();
            test_alloc_count = 0;
            test_alloc_fail_at = k;
            const int rc = MapRelocate();
            test_alloc_fail_at = 0;
            if (rc == 0) {
                /* Only a video tile may fail without harm: the system one follows. */
                EXPECT_EQ(placement, MAPGFX_VIDEO);
                continue;
            }
            EXPECT_TRUE(maperror == MAPERR_NOMEMORY || maperror == MAPERR_NOBITMAP) << maperror;
            EXPECT_EQ(maperror, k <= 3 ? MAPERR_NOMEMORY : MAPERR_NOBITMAP) << maperrortext;
            EXPECT_TRUE(test_engine_empty());
        }
    }
    MapFreeMem();
    mapgfxinbitmaps = MAPGFX_SYSTEM;
}
