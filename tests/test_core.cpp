/* The core without a screen: map records read from images and files, the
 * sized entry point on cut images, the fault record and the error table,
 * and the chunk-type table. */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kernels.h" /* me_kernels_force */
#include "mapengine.h"
#include "mapwriter.h"
#include "support.h"

using namespace mapwriter;

/* Every part a record holds: colour map, records, graphics, list text,
 * animations, two layers, little-endian type 2. */
static Map full_map() {
    Map m;
    m.maptype = 2;
    m.orderflag = 1;
    m.width = 5;
    m.height = 3;
    m.blockwidth = m.blockheight = 2;
    m.depth = 16;
    m.has_cmap = true;
    m.cmap = Bytes(300, 7); /* 100 colours: the record pads to 256 */
    for (int g = 0; g < 4; g++)
        for (int i = 0; i < 4; i++)
            put_pixel(m.bgfx, 16, 60 * g, 4 * i, 200);
    m.agfx = Bytes(4 * 4, 3);
    for (int k = 0; k < 3; k++) {
        Block b;
        b.bg = k;
        b.fg = k + 1;
        b.userlong1 = -k;
        b.flags = uint8_t(0x11 * k);
        m.blocks.push_back(b);
    }
    m.has_novc = true;
    m.novc = "1-2";
    m.has_anims = true;
    m.animseq = {0, 2, 1};
    Anim a;
    a.end = 3;
    a.delay = 4;
    m.anims.push_back(a);
    m.layers[0] = {0, 1, 2, 2, 2, 2, -1, 0, 0, 0, 1, 1, 1, 1, 1};
    m.layers[3] = {2, 2, 2, 2, 2, 0, 1, 0, 1, 0, -1, -1, -1, 0, 0};
    return m;
}

/* An exact-size heap copy, so that a read past the end is caught by the
 * sanitizer build. */
static std::unique_ptr<unsigned char[]> exact(const Bytes &b, size_t n) {
    std::unique_ptr<unsigned char[]> p(new unsigned char[n ? n : 1]);
    if (n) memcpy(p.get(), b.data(), n);
    return p;
}

static bool fault_is_clear() {
    return mapfault.code == MAPERR_NONE && mapfault.chunk == -1 && mapfault.tag[0] == 0 &&
           mapfault.offset == -1 && mapfault.layer == -1 && mapfault.cellx == -1 &&
           mapfault.celly == -1 && mapfault.blockrecord == -1 && mapfault.animrecord == -1 &&
           mapfault.animframe == -1 && mapfault.itemoffset == -1;
}

/* Position and index of the first chunk with tag in img, or -1. */
static long chunk_at(const Bytes &img, const char *tag, int *index) {
    long pos = 12;
    for (int i = 0; pos + 8 <= long(img.size()); i++) {
        const long n = (long(img[size_t(pos) + 4]) << 24) | (img[size_t(pos) + 5] << 16) |
                       (img[size_t(pos) + 6] << 8) | img[size_t(pos) + 7];
        if (memcmp(&img[size_t(pos)], tag, 4) == 0) {
            *index = i;
            return pos;
        }
        pos += 8 + n;
    }
    return -1;
}

/* Sets the container's declared length L of img. */
static void set_L(Bytes &img, uint32_t L) {
    for (int i = 0; i < 4; i++)
        img[size_t(4 + i)] = uint8_t(L >> (24 - 8 * i));
}

class Core : public ::testing::Test {
  protected:
    void SetUp() override {
        test_set_screen(16);
        MapFreeMem();
    }
    void TearDown() override {
        MapFreeMem();
        test_set_screen(16);
    }
};

/* A record read with no screen holds what a load installs, graphics at the
 * file's depth with graphic block numbers; the module state is untouched. */
TEST_F(Core, RecordsNeedNoScreenAndMatchALoad) {
    const Map m = full_map();
    const Bytes img = write(m);
    const std::string path = test_temp_path("core.fmp");
    ASSERT_TRUE(write_bytes(img, path));
    test_drop_screen();
    MapData fromimage, fromfile;
    ASSERT_EQ(MapReadImage(img.data(), long(img.size()), &fromimage), 0) << maperrortext;
    ASSERT_EQ(MapReadFile(path.c_str(), &fromfile), 0) << maperrortext;
    EXPECT_TRUE(test_engine_empty());
    EXPECT_EQ(mapwidth, 0);
    for (const MapData *d : {&fromimage, &fromfile}) {
        SCOPED_TRACE(d == &fromimage ? "image" : "file");
        EXPECT_EQ(d->width, 5);
        EXPECT_EQ(d->height, 3);
        EXPECT_EQ(d->blockwidth, 2);
        EXPECT_EQ(d->depth, 16);
        EXPECT_EQ(d->gfxdepth, 16);
        EXPECT_EQ(d->type, 2);
        EXPECT_EQ(d->islsb, 1);
        EXPECT_EQ(d->numblockstr, 3);
        EXPECT_EQ(d->numblockgfx, 4);
        ASSERT_NE(d->cmap, nullptr);
        EXPECT_EQ(d->cmapbytes, 300);
        EXPECT_EQ(d->cmap[299], 7);
        EXPECT_EQ(d->cmap[767], 0);
        ASSERT_NE(d->blocks, nullptr);
        EXPECT_EQ(d->blocks[2].background, 2);
        EXPECT_EQ(d->blocks[2].foreground, 3);
        EXPECT_EQ(d->blocks[2].userlong1, -2);
        EXPECT_EQ(d->blocks[2].flags, 0x22);
        EXPECT_EQ(Bytes(d->gfx, d->gfx + d->gfxbytes), m.bgfx);
        EXPECT_STREQ(d->novctext, "1-2");
        ASSERT_EQ(d->numanims, 2); /* the end marker and one record */
        EXPECT_EQ(d->anims[0].animtype, ANIMTYPE_END);
        EXPECT_EQ(d->anims[1].animend, 3);
        EXPECT_EQ(d->anims[1].animcount, 4); /* in the initial state */
        ASSERT_EQ(d->animseqlen, 3);
        EXPECT_EQ(d->animseq[1], 2);
        for (int l = 0; l < MAPLAYERS; l++) {
            SCOPED_TRACE("layer " + std::to_string(l));
            if (m.layers[l].empty()) {
                EXPECT_EQ(d->layers[l], nullptr);
                continue;
            }
            ASSERT_NE(d->layers[l], nullptr);
            EXPECT_EQ(std::vector<int16_t>(d->layers[l], d->layers[l] + 15), m.layers[l]);
        }
    }
    MapDataFree(&fromimage);
    MapDataFree(&fromfile);
    MapDataFree(&fromfile); /* twice is harmless */
    EXPECT_EQ(fromimage.gfx, nullptr);
    EXPECT_EQ(fromimage.layers[0], nullptr);

    /* The same map through the module: the same cells and records. */
    test_set_screen(16);
    ASSERT_EQ(MapDecodeSized(img.data(), long(img.size())), 0) << maperrortext;
    EXPECT_EQ(std::vector<int16_t>(mapmappt[3], mapmappt[3] + 15), m.layers[3]);
    EXPECT_EQ(mapblockstrpt[1].userlong1, -1);
    EXPECT_STREQ(mapnovctext, "1-2");
}

/* Refusals leave the record empty and say why, as loads do. */
TEST_F(Core, RefusedReadsLeaveTheRecordEmpty) {
    Map m = full_map();
    m.layers[3][4] = 9; /* no block record 9 */
    const Bytes img = write(m);
    MapData d;
    memset(&d, 0x5a, sizeof d);
    EXPECT_EQ(MapReadImage(img.data(), long(img.size()), &d), -1);
    EXPECT_EQ(maperror, MAPERR_BADFILE);
    EXPECT_NE(strstr(maperrortext, "cell (4, 0)"), nullptr) << maperrortext;
    EXPECT_EQ(d.gfx, nullptr);
    EXPECT_EQ(d.blocks, nullptr);
    for (int l = 0; l < MAPLAYERS; l++)
        EXPECT_EQ(d.layers[l], nullptr);
    EXPECT_EQ(MapReadFile(test_temp_path("no-such.fmp").c_str(), &d), -1);
    EXPECT_EQ(maperror, MAPERR_NOOPEN);
    EXPECT_EQ(MapReadImage(nullptr, 0, &d), -1);
    EXPECT_EQ(maperror, MAPERR_BADFILE);
}

/* Every cut of an image, handed over with its size in a buffer of exactly
 * that size, is refused without a read past its end; the whole image loads.
 * The size-less call on the whole image agrees. */
TEST_F(Core, SizedDecodeRefusesEveryCutImage) {
    const Bytes img = write(full_map());
    for (size_t n = 0; n < img.size(); n++) {
        SCOPED_TRACE("first " + std::to_string(n) + " bytes");
        auto buf = exact(img, n);
        EXPECT_EQ(MapDecodeSized(buf.get(), long(n)), -1);
        EXPECT_EQ(maperror, MAPERR_BADFILE);
        EXPECT_EQ(mapfault.code, MAPERR_BADFILE);
        EXPECT_TRUE(test_engine_empty());
        MapData d;
        EXPECT_EQ(MapReadImage(buf.get(), long(n), &d), -1);
    }
    auto whole = exact(img, img.size());
    ASSERT_EQ(MapDecodeSizedVRAM(whole.get(), long(img.size())), 0) << maperrortext;
    EXPECT_EQ(mapgfxinbitmaps, MAPGFX_VIDEO);
    ASSERT_EQ(MapDecodeSized(whole.get(), long(img.size())), 0) << maperrortext;
    EXPECT_EQ(mapgfxinbitmaps, MAPGFX_SYSTEM);
    EXPECT_TRUE(fault_is_clear());
    ASSERT_EQ(MapDecode(whole.get()), 0) << maperrortext;
    /* A container that declares more than the image holds, ending inside a
     * chunk's header and inside its data. */
    Bytes longer = img;
    set_L(longer, uint32_t(img.size() - 8 + 8));
    longer.insert(longer.end(), {'A', 'B'});
    auto cut = exact(longer, longer.size());
    EXPECT_EQ(MapDecodeSized(cut.get(), long(longer.size())), -1);
    EXPECT_NE(strstr(maperrortext, "image ends"), nullptr) << maperrortext;
    longer = img;
    Bytes tail = chunk("ABCD", Bytes(40, 1));
    longer.insert(longer.end(), tail.begin(), tail.end() - 30);
    set_L(longer, uint32_t(img.size() - 8 + tail.size()));
    cut = exact(longer, longer.size());
    EXPECT_EQ(MapDecodeSized(cut.get(), long(longer.size())), -1);
    EXPECT_NE(strstr(maperrortext, "image holds only 10 more"), nullptr) << maperrortext;
    int index = -1;
    EXPECT_EQ(mapfault.offset, chunk_at(longer, "ABCD", &index));
    EXPECT_EQ(mapfault.chunk, index);
    EXPECT_STREQ(mapfault.tag, "ABCD");
}

/* The fault record: where each kind of fault lies, as data. */
TEST_F(Core, FaultRecordSaysWhere) {
    const Map base = full_map();
    const Bytes good = write(base);
    struct Row {
        const char *shows;
        Bytes image;
        int code;
        const char *tag;
        int layer, cellx, celly, blockrecord, animrecord, animframe;
        bool offset; /* a byte offset (at the chunk) is known */
    };
    std::vector<Row> rows;
    {
        Map m = base;
        m.major = 2;
        rows.push_back(
            {"version 2", write(m), MAPERR_VERSION, "MPHD", -1, -1, -1, -1, -1, -1, true});
    }
    {
        Map m = base;
        m.layers[3][7] = 5;
        rows.push_back(
            {"cell of layer 3", write(m), MAPERR_BADFILE, "LYR3", 3, 2, 1, -1, -1, -1, false});
    }
    {
        Map m = base;
        m.blocks[1].fg2 = 40;
        rows.push_back({"graphic of block record 1", write(m), MAPERR_BADFILE, "BKDT", -1, -1, -1,
                        1, -1, -1, false});
    }
    {
        Map m = base;
        m.anims[0].end = 9;
        rows.push_back({"range of animation record 0", write(m), MAPERR_BADFILE, "ANDT", -1, -1, -1,
                        -1, 0, -1, false});
    }
    {
        Map m = base;
        m.animseq[2] = 3;
        rows.push_back({"frame 2 of the sequence", write(m), MAPERR_BADFILE, "ANDT", -1, -1, -1, -1,
                        -1, 2, false});
    }
    {
        Map m = base;
        m.width = 0;
        for (auto &l : m.layers)
            l.clear();
        rows.push_back({"header without cells", write(m), MAPERR_BADFILE, "MPHD", -1, -1, -1, -1,
                        -1, -1, false});
    }
    for (const Row &r : rows) {
        SCOPED_TRACE(r.shows);
        ASSERT_EQ(MapDecodeSized(good.data(), long(good.size())), 0);
        EXPECT_TRUE(fault_is_clear());
        EXPECT_EQ(MapDecodeSized(r.image.data(), long(r.image.size())), -1);
        EXPECT_EQ(mapfault.code, r.code);
        EXPECT_EQ(mapfault.code, maperror);
        EXPECT_EQ(mapfault.offset, maperroroffset);
        int index = -1;
        const long at = chunk_at(r.image, r.tag, &index);
        EXPECT_EQ(mapfault.chunk, index) << maperrortext;
        EXPECT_STREQ(mapfault.tag, r.tag);
        if (r.offset) {
            EXPECT_GE(mapfault.offset, at);
        } else {
            EXPECT_EQ(mapfault.offset, -1);
        }
        EXPECT_EQ(mapfault.layer, r.layer);
        EXPECT_EQ(mapfault.cellx, r.cellx);
        EXPECT_EQ(mapfault.celly, r.celly);
        EXPECT_EQ(mapfault.blockrecord, r.blockrecord);
        EXPECT_EQ(mapfault.animrecord, r.animrecord);
        EXPECT_EQ(mapfault.animframe, r.animframe);
        if (r.animframe >= 0) {
            EXPECT_EQ(mapfault.itemoffset, at + 8 + 4 * r.animframe);
        }
        if (r.blockrecord >= 0) {
            EXPECT_EQ(mapfault.itemoffset, at + 8 + 32 * r.blockrecord);
        }
    }
    /* Type 1 stores a cell per item: the cell's byte is known. */
    Map flat = base;
    flat.maptype = 1;
    flat.layers[0][6] = 8;
    const Bytes img = write(flat);
    EXPECT_EQ(MapDecodeSized(img.data(), long(img.size())), -1);
    int index = -1;
    const long at = chunk_at(img, "BODY", &index);
    EXPECT_EQ(mapfault.chunk, index);
    EXPECT_EQ(mapfault.itemoffset, at + 8 + 2 * 6);
    /* Faults of the container name no chunk. */
    Bytes notform = good;
    notform[0] = 'X';
    EXPECT_EQ(MapDecodeSized(notform.data(), long(notform.size())), -1);
    EXPECT_EQ(mapfault.chunk, -1);
    EXPECT_STREQ(mapfault.tag, "");
    EXPECT_EQ(mapfault.offset, 0);
}

TEST(ErrorTable, NamesAndMeanings) {
    struct Row {
        int code;
        const char *name, *meaning;
    } rows[] = {
        {MAPERR_NONE, "MAPERR_NONE", "no error"},
        {MAPERR_NOMEMORY, "MAPERR_NOMEMORY",
         "an allocation failed (the sizes the file declares are too large)"},
        {MAPERR_BADFILE, "MAPERR_BADFILE", "not a FORM/FMAP map, or a chunk is short or malformed"},
        {MAPERR_NOOPEN, "MAPERR_NOOPEN", "the file could not be opened"},
        {MAPERR_NOSCREEN, "MAPERR_NOSCREEN", "there was no screen to convert the graphics for"},
        {5, "MAPERR_?", "unknown error code"},
        {MAPERR_NOBITMAP, "MAPERR_NOBITMAP", "a tile bitmap could not be created"},
        {MAPERR_VERSION, "MAPERR_VERSION", "the header's version or map type is not supported"},
        {-1, "MAPERR_?", "unknown error code"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_STREQ(MapErrorName(r.code), r.name);
        EXPECT_STREQ(MapErrorMeaning(r.code), r.meaning);
    }
}

/* The one table of chunk types: the layer tags in layer order, and which
 * chunks need the header. */
TEST(ChunkTypes, TableOfTags) {
    int layers = 0;
    for (const MapChunkType &t : mapchunktypes) {
        SCOPED_TRACE(t.tag);
        EXPECT_EQ(strlen(t.tag), 4u);
        if (t.layer >= 0) {
            const std::string want = t.layer == 0 ? "BODY" : "LYR" + std::to_string(t.layer);
            EXPECT_EQ(t.tag, want);
            EXPECT_EQ(t.needsheader, 1);
            layers++;
        } else {
            const bool needs = strcmp(t.tag, "BKDT") == 0 || strcmp(t.tag, "ANDT") == 0;
            EXPECT_EQ(t.needsheader, needs ? 1 : 0);
        }
    }
    EXPECT_EQ(layers, MAPLAYERS);
}

/* The check of the whole map reads the range of cell values the layer
 * decoder noted from the items it decoded: a cell the map cannot resolve
 * is found wherever it lies, in a short or long literal, a short or long
 * run, or (type 3) a copy, in every map type and byte order, under every
 * kernel set (whose steps the decoder follows). */
TEST_F(Core, EveryUnresolvableCellIsFound) {
    Map m;
    m.width = 40;
    m.height = 3;
    m.blockwidth = m.blockheight = 1;
    m.bgfx = Bytes(2, 0);
    for (int k = 0; k < 4; k++)
        m.blocks.push_back(Block());
    std::vector<int16_t> cells;
    for (int x = 0; x < 40; x++) /* short literal, short run, long literal */
        cells.push_back(int16_t(x < 12 || x >= 20 ? x % 3 : 3));
    for (int x = 0; x < 40; x++)
        cells.push_back(2); /* a long run */
    for (int x = 0; x < 40; x++)
        cells.push_back(int16_t((x / 5) % 2 ? 1 : x % 4)); /* mixed */
    for (const char *set : {"plain", "sse2", "avx2"}) {
        if (me_kernels_force(set) != 0) continue;
        for (int type = 0; type <= 3; type++)
            for (int order = 0; order <= 1; order++)
                for (int16_t bad : {int16_t(4), int16_t(-1), int16_t(300)}) {
                    for (size_t at = 0; at < cells.size(); at++) {
                        SCOPED_TRACE(std::string(set) + " type " + std::to_string(type) +
                                     " order " + std::to_string(order) + " value " +
                                     std::to_string(bad) + " at cell " + std::to_string(at));
                        m.maptype = uint8_t(type);
                        m.orderflag = uint8_t(order);
                        m.layers[0] = cells;
                        m.layers[0][at] = bad;
                        const Bytes img = write(m);
                        ASSERT_EQ(MapDecodeSized(img.data(), long(img.size())), -1);
                        ASSERT_EQ(maperror, MAPERR_BADFILE) << maperrortext;
                        EXPECT_EQ(mapfault.layer, 0);
                        EXPECT_EQ(mapfault.cellx, int(at % 40));
                        EXPECT_EQ(mapfault.celly, int(at / 40));
                    }
                    /* Whole runs of the bad value: a short one, a long one. */
                    for (size_t from : {size_t(20), size_t(40)}) {
                        SCOPED_TRACE(std::string(set) + " type " + std::to_string(type) +
                                     " order " + std::to_string(order) + " a run of " +
                                     std::to_string(bad) + " from cell " + std::to_string(from));
                        m.layers[0] = cells;
                        std::fill_n(m.layers[0].begin() + long(from), 20 + from / 2, bad);
                        const Bytes img = write(m);
                        ASSERT_EQ(MapDecodeSized(img.data(), long(img.size())), -1);
                        EXPECT_EQ(mapfault.cellx, int(from % 40));
                        EXPECT_EQ(mapfault.celly, int(from / 40));
                    }
                    m.layers[0] = cells;
                    const Bytes img = write(m);
                    ASSERT_EQ(MapDecodeSized(img.data(), long(img.size())), 0) << maperrortext;
                }
    }
    me_kernels_force(nullptr);
}

/* The packed layer decoder's fixed-width steps follow the kernel set in
 * use: each set the processor runs decodes every map type, byte order and
 * item kind to the same cells. */
TEST_F(Core, LayerDecodingAgreesUnderEveryKernelSet) {
    Map m;
    m.width = 97;
    m.height = 7;
    m.blockwidth = m.blockheight = 1;
    m.bgfx = Bytes(2, 0);
    for (int k = 0; k < 300; k++)
        m.blocks.push_back(Block());
    uint32_t seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(n));
    };
    m.layers[0].resize(97 * 7);
    for (size_t i = 0; i < m.layers[0].size();) {
        const int n = 1 + next(45), v = next(300);
        const bool run = next(2) != 0;
        for (int k = 0; k < n && i < m.layers[0].size(); k++, i++)
            m.layers[0][i] = int16_t(run ? v : (v + k) % 300);
    }
    m.layers[2] = m.layers[0];
    std::reverse(m.layers[2].begin(), m.layers[2].end());
    for (const char *set : {"plain", "sse2", "avx2"}) {
        if (me_kernels_force(set) != 0) continue;
        for (int type = 0; type <= 3; type++)
            for (int order = 0; order <= 1; order++)
                for (int maxitem : {3, 16, 32767}) {
                    SCOPED_TRACE(std::string(set) + " type " + std::to_string(type) + " order " +
                                 std::to_string(order) + " items up to " + std::to_string(maxitem));
                    m.maptype = uint8_t(type);
                    m.orderflag = uint8_t(order);
                    m.encoding.maxitem = maxitem;
                    m.blockstrsize = 32;
                    const Bytes img = write(m);
                    ASSERT_EQ(MapDecodeSized(img.data(), long(img.size())), 0) << maperrortext;
                    for (int l : {0, 2})
                        EXPECT_EQ(std::vector<int16_t>(mapmappt[l], mapmappt[l] + 97 * 7),
                                  m.layers[l]);
                }
    }
    me_kernels_force(nullptr);
}
