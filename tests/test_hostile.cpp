/* Hostile maps: one table of every malformed class the loader refuses, each
 * row's error code, readable account and the state it leaves (the earlier
 * map released, or kept where a file cannot be opened or its container header
 * is wrong), from memory and from a file. Run under the sanitizer build, the
 * same rows show that no refusal leaks. Rows marked "found by fuzzing" are
 * the reproducers of crashes the fuzzer found. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "mapengine.h"
#include "mapwriter.h"
#include "support.h"

using namespace mapwriter;

/* An honest map with every chunk kind: 4 graphic blocks of 4 x 4 16-bit
 * pixels, 5 block records, two animations over a 4-frame sequence, layers 0
 * and 3 with animation references. */
static Map base(int type = 1, int order = 0) {
    Map m;
    m.maptype = uint8_t(type);
    m.orderflag = uint8_t(order);
    m.width = 5;
    m.height = 4;
    m.blockwidth = m.blockheight = 4;
    m.depth = 16;
    m.numblockgfx = 4;
    for (int g = 0; g < 4; g++)
        for (int i = 0; i < 16; i++)
            put_pixel(m.bgfx, 16, 50 * g, 10 * i, 99);
    m.has_cmap = true;
    m.cmap = Bytes(768, 33);
    for (int k = 0; k < 5; k++) {
        Block b;
        b.bg = k % 4;
        b.fg = k % 2 ? 3 : 0;
        b.flags = uint8_t(k * 0x11);
        m.blocks.push_back(b);
    }
    m.has_anims = true;
    m.animseq = {1, 2, 3, 4};
    Anim a;
    a.end = 4;
    m.anims.push_back(a);
    a.type = 5;
    a.start = 1;
    a.end = 3;
    m.anims.push_back(a);
    m.has_novc = true;
    m.novc = "1-2";
    m.layers[0] = {0, 1, 2, 3, 4, 4, 4, 4, 4, -1, -2, 0, 0, 0, 0, 1, 1, 1, 2, 3};
    m.layers[3] = {4, 3, 2, 1, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, 2, 2, 2, 2, 2};
    return m;
}

/* A map whose checks all lie in the header: no chunk that needs it. */
static Map bare(Map m) {
    m.has_bkdt = false;
    m.blocks.clear();
    m.numblockstr = 0;
    m.has_anims = false;
    for (auto &l : m.layers)
        l.clear();
    return m;
}

/* ------------------------------------------------- chunk-level editing */

static std::vector<Chunk> chunks_of(const Bytes &img) {
    std::vector<Chunk> out;
    for (size_t p = 12; p + 8 <= img.size();) {
        const size_t n = (size_t(img[p + 4]) << 24) | (size_t(img[p + 5]) << 16) |
                         (size_t(img[p + 6]) << 8) | img[p + 7];
        out.push_back(Chunk{std::string(img.begin() + long(p), img.begin() + long(p) + 4),
                            Bytes(img.begin() + long(p) + 8, img.begin() + long(p + 8 + n))});
        p += 8 + n;
    }
    return out;
}

static Bytes join(const std::vector<Chunk> &cs) {
    Bytes all;
    for (const Chunk &c : cs) {
        Bytes one = chunk(c.tag, c.data);
        all.insert(all.end(), one.begin(), one.end());
    }
    return container(all);
}

static Chunk *find(std::vector<Chunk> &cs, const std::string &tag) {
    for (Chunk &c : cs)
        if (c.tag == tag) return &c;
    return nullptr;
}

/* The map's file with chunk tag moved to just after chunk after (or to the
 * end when after is empty). */
static Bytes moved_after(const Map &m, const std::string &tag, const std::string &after) {
    std::vector<Chunk> cs = chunks_of(write(m)), out;
    Chunk moving = *find(cs, tag);
    for (const Chunk &c : cs) {
        if (c.tag == tag) continue;
        out.push_back(c);
        if (c.tag == after) out.push_back(moving);
    }
    if (after.empty()) out.push_back(moving);
    return join(out);
}

/* The map's file with the data of chunk tag replaced. */
static Bytes with_data(const Map &m, const std::string &tag, const Bytes &data) {
    std::vector<Chunk> cs = chunks_of(write(m));
    find(cs, tag)->data = data;
    return join(cs);
}

/* The map's file with a 16-bit header field at offset set to v. */
static Bytes with_field(const Map &m, int offset, int v) {
    Bytes h = mphd_data(m), f;
    put16(f, m.lsb(), v);
    h[size_t(offset)] = f[0];
    h[size_t(offset) + 1] = f[1];
    return with_data(m, "MPHD", h);
}

static Bytes items(bool lsb, const std::vector<int> &v) {
    Bytes d;
    for (int x : v)
        put16(d, lsb, x);
    return d;
}

/* ------------------------------------------------------------ the table */

enum Via { BOTH, MEMORY_ONLY, FILE_ONLY };

struct Row {
    std::string what;
    Bytes image;
    int code;
    const char *says; /* part of the account, or null: any account */
    Via via;
};

template <class F> static Map with(F change, Map m = base()) {
    change(m);
    return m;
}

static std::vector<Row> rows() {
    std::vector<Row> r;
    auto add = [&](const std::string &what, const Bytes &img, int code, const char *says,
                   Via via = BOTH) {
        r.push_back(Row{what, img, code, says, via});
    };
    const int E = MAPERR_BADFILE;

    /* The header: missing, late, twice. */
    add("no header chunk", container(chunk("CMAP", Bytes(768, 1))), E, "no header chunk");
    add("header after the block data", moved_after(base(), "MPHD", "BKDT"), E,
        "\"BKDT\" comes before the header");
    add("header after the animations", moved_after(base(), "MPHD", "ANDT"), E,
        "comes before the header");
    add("header after the layers", moved_after(base(), "MPHD", ""), E, "comes before the header");
    {
        std::vector<Chunk> cs = chunks_of(write(base()));
        cs.push_back(*find(cs, "MPHD"));
        add("a second header", join(cs), E, "second header");
    }

    /* Sizes and divisors. */
    add("width 0", write(with([](Map &m) { m.width = 0; }, bare(base()))), E, "has no cells");
    add("height -3", write(with([](Map &m) { m.height = -3; }, bare(base()))), E, "has no cells");
    add("width 0 with a layer", write(with([](Map &m) { m.width = 0; })), E, nullptr);
    add("block width 0", write(with([](Map &m) { m.blockwidth = 0; })), E, "have no size");
    add("block height -4", write(with([](Map &m) { m.blockheight = -4; })), E, "have no size");
    add("horizontal gap 0", with_field(base(), 28, 0), E, "gaps");
    add("vertical gap -4", write(with([](Map &m) { m.gapy = -4; })), E, "gaps");
    add("block records of 31 bytes", write(with([](Map &m) { m.blockstrsize = 31; }, bare(base()))),
        E, "too small to hold one");
    add("block records of 31 bytes with block data",
        write(with([](Map &m) { m.blockstrsize = 31; })), E, nullptr);
    add("map type 0 with block records of 0 bytes",
        write(with([](Map &m) { m.blockstrsize = 0; }, base(0))), E, nullptr);
    add("map type 0 with graphics of depth 4",
        write(with([](Map &m) { m.depth = 4; }, bare(base(0)))), E,
        "map type 0 with graphics of depth 4");
    add("map type 0 with graphics of depth 4 and block data",
        write(with([](Map &m) { m.depth = 4; }, base(0))), E, nullptr);

    /* Counts against the data present. */
    add("a negative number of block records", with_field(base(), 20, -1), E, nullptr);
    add("a negative number of graphic blocks", with_field(bare(base()), 22, -2), E,
        "negative number of graphic blocks");
    add("more block records than the block data holds",
        write(with([](Map &m) { m.numblockstr = 9; })), E, nullptr);
    {
        Map m = base();
        Bytes d = bkdt_data(m);
        d.pop_back();
        add("block data one byte short", with_data(m, "BKDT", d), E, nullptr);
    }
    add("block records without block data", write(with([](Map &m) { m.has_bkdt = false; })), E,
        "no block data chunk");
    add("graphics one byte short", write(with([](Map &m) { m.bgfx.pop_back(); })), E,
        "hold fewer than");
    add("graphic blocks without graphics", write(with([](Map &m) { m.bgfx.clear(); })), E,
        "no graphics chunk");
    add("graphics whose size overflows", write(with([](Map &m) {
            m.blockwidth = m.blockheight = 32767;
            m.numblockgfx = 32767;
        })),
        E, "too large");
    add("graphics of depth 3 (no bytes a pixel)", write(with([](Map &m) { m.depth = 3; })), E,
        "no size");
    add("found by fuzzing: an unknown depth whose blocks overflow", write(with([](Map &m) {
            m.depth = 22784;
            m.blockwidth = 3906;
            m.blockheight = 20292;
            m.numblockgfx = 5;
        })),
        E, "too large");

    /* Cells of every layer. */
    add("layer 0 names block record 5 of 5", write(with([](Map &m) { m.layers[0][7] = 5; })), E,
        "layer 0 (\"BODY\") cell (2, 1) names block record 5");
    add("layer 3 names block record 99", write(with([](Map &m) { m.layers[3][19] = 99; })), E,
        "layer 3 (\"LYR3\") cell (4, 3)");
    add("layer 7 refers to animation -3 of 2",
        write(with([](Map &m) { m.layers[7] = std::vector<int16_t>(20, -3); })), E,
        "animation reference -3");
    add("an animation reference without animations",
        write(with([](Map &m) { m.has_anims = false; })), E, "no animations");

    /* Animation ranges and the frame sequence. */
    add("a range running backward", write(with([](Map &m) {
            m.anims[1].start = 3;
            m.anims[1].end = 1;
        })),
        E, "runs backward");
    add("a range past the sequence", write(with([](Map &m) { m.anims[0].end = 5; })), E, "outside");
    add("a range before the sequence", write(with([](Map &m) { m.anims[1].start = -1; })), E,
        "outside");
    add("an empty range at the sequence's end", write(with([](Map &m) {
            m.anims[0].start = 4;
            m.anims[0].end = 4;
        })),
        E, "outside");
    add("type 0: a range past the sequence",
        write(with([](Map &m) { m.anims[0].end = 5; }, base(0))), E, "outside");
    add("found by fuzzing: a backward type ending at INT32_MIN", write(with([](Map &m) {
            m.anims[0].type = 2;
            m.anims[0].end = INT32_MIN;
        })),
        E, "runs backward");
    add("a sequence value that is no block record", write(with([](Map &m) { m.animseq[2] = 9; })),
        E, "animation frame 2 names block record 9");
    add("a negative sequence value", write(with([](Map &m) { m.animseq[0] = -1; })), E,
        "block record -1");

    /* Graphic numbers of the block records, and the click mask. */
    add("a background of 4 of 4 graphic blocks", write(with([](Map &m) { m.blocks[2].bg = 4; })), E,
        "block record 2: background graphic 4");
    add("a foreground of 4", write(with([](Map &m) { m.blocks[0].fg = 4; })), E,
        "foreground graphic 4");
    add("a negative second foreground", write(with([](Map &m) { m.blocks[1].fg2 = -1; })), E,
        "foreground2 graphic -1");
    add("a third foreground of 100", write(with([](Map &m) { m.blocks[4].fg3 = 100; })), E,
        "foreground3");
    add("type 0: a background past the graphics",
        write(with([](Map &m) { m.blocks[3].bg = 7; }, base(0))), E, "background graphic 7");
    add("a background of 0 in a map without graphics", write(with([](Map &m) {
            m.numblockgfx = 0;
            m.bgfx.clear();
        })),
        E, "in a map without graphics");
    add("click mask 4 of 4", write(with([](Map &m) { m.clickmask = 4; })), E, "click mask");
    add("click mask -1", write(with([](Map &m) { m.clickmask = -1; })), E, "click mask");

    /* Framing and the chunk decoders. */
    {
        Bytes img = write(base());
        img[3] = 'X';
        add("not FORM", img, E, nullptr, MEMORY_ONLY);
        img = write(base());
        img[11] = 'Q';
        add("not FMAP", img, E, nullptr, MEMORY_ONLY);
        img = write(base());
        Bytes cut = container(Bytes(img.begin() + 12, img.end()), 4 + 38 + 8 + 4);
        add("a chunk header past the container's end", cut, E, nullptr, MEMORY_ONLY);
        cut = container(Bytes(img.begin() + 12, img.end()), 4 + 38 + 8 + 8 + 100);
        add("chunk data past the container's end", cut, E, nullptr, MEMORY_ONLY);
        add("chunk data past the file's end", Bytes(img.begin(), img.end() - 3), E, nullptr,
            FILE_ONLY);
        Bytes longer = container(Bytes(img.begin() + 12, img.end()), long(img.size()) + 100);
        add("a container longer than the file", longer, E, nullptr, FILE_ONLY);
    }
    {
        std::vector<Chunk> cs = chunks_of(write(base()));
        Bytes all;
        for (const Chunk &c : cs) {
            Bytes one = chunk(c.tag, c.data);
            all.insert(all.end(), one.begin(), one.end());
        }
        Bytes neg = chunk("ATHR", Bytes{}, 0xFFFFFFF0L);
        all.insert(all.end(), neg.begin(), neg.end());
        add("a negative chunk length", container(all), E, nullptr);
    }
    add("header version 2", write(with([](Map &m) { m.major = 2; })), MAPERR_VERSION, nullptr);
    add("map type 4", write(with([](Map &m) { m.maptype = 4; })), MAPERR_VERSION, nullptr);
    add("a header of 20 bytes", write(with([](Map &m) { m.mphdlen = 20; })), E, nullptr);
    add("a header of 30 bytes", write(with([](Map &m) { m.mphdlen = 30; })), E, nullptr);
    add("a header of 37 bytes", write(with([](Map &m) { m.mphdlen = 37; })), E, nullptr);
    {
        Map m = base();
        Bytes d = layer_data(m, 0);
        d.resize(d.size() - 2);
        add("type 1: layer data one cell short", with_data(m, "BODY", d), E, nullptr);
        m = base(2);
        add("type 2: a run past the layer's end",
            with_data(m, "BODY", items(false, {-21, 0, 0, 0, 0, 0, 0, 0})), E, nullptr);
        add("type 2: data ending inside a row", with_data(m, "BODY", items(false, {2, 1, 1, 2, 1})),
            E, nullptr);
        m = base(3);
        add("type 3: a copy from before the layer",
            with_data(m, "BODY", items(false, {-2, -1, 0, 0, 0, 0, 0, 0})), E, nullptr);
        add("type 3: a copy of cells not yet decoded",
            with_data(m, "BODY", items(false, {1, 0, -2, 0, 0, 0, 0, 0})), E, nullptr);
        add("type 3: a copy past the layer's end",
            with_data(m, "BODY", items(false, {1, 0, -20, -1, 0, 0, 0, 0})), E, nullptr);
    }
    add("animations without the end marker", with_data(base(), "ANDT", Bytes(32, 0)), E, nullptr);
    add("animations of 18 bytes", with_data(base(), "ANDT", Bytes(18, 255)), E, nullptr);
    add("animations of 12 bytes", with_data(base(), "ANDT", Bytes(12, 255)), E, nullptr);
    return r;
}

class Hostile : public ::testing::Test {
  protected:
    void SetUp() override {
        test_set_screen(16);
        MapFreeMem();
    }
    void TearDown() override { MapFreeMem(); }
};

/* The base map loads in every map type and byte order: the rows break one
 * thing of an honest map. */
TEST_F(Hostile, TheBaseMapIsHonest) {
    for (int type = 0; type <= 3; type++)
        for (int order = 0; order <= 1; order++) {
            SCOPED_TRACE("type " + std::to_string(type) + " order " + std::to_string(order));
            Bytes img = write(base(type, order));
            ASSERT_EQ(MapDecode(img.data()), 0) << maperrortext;
            EXPECT_EQ(mapnumblockstr, 5);
            EXPECT_NE(mapmappt[3], nullptr);
        }
}

/* Every row refused with its code and an account, after an honest map was
 * loaded: the earlier map is gone. */
TEST_F(Hostile, MalformedMapsAreRefusedAndReleased) {
    const Bytes honest = write(base());
    const std::string path = test_temp_path("hostile.fmp");
    for (const Row &r : rows()) {
        for (int file = 0; file < 2; file++) {
            if ((file && r.via == MEMORY_ONLY) || (!file && r.via == FILE_ONLY)) continue;
            SCOPED_TRACE(r.what + (file ? " (file)" : " (memory)"));
            ASSERT_EQ(MapDecode(honest.data()), 0) << maperrortext;
            int rc;
            if (file) {
                ASSERT_TRUE(write_bytes(r.image, path));
                rc = MapLoad(path.c_str());
            } else {
                /* An exact-size copy: a read past the image is a sanitizer report. */
                std::vector<unsigned char> exact(r.image.begin(), r.image.end());
                rc = MapDecode(exact.data());
            }
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(maperror, r.code) << maperrortext;
            EXPECT_STRNE(maperrortext, "");
            if (r.says) {
                EXPECT_NE(strstr(maperrortext, r.says), nullptr) << maperrortext;
            }
            EXPECT_TRUE(test_engine_empty());
        }
    }
}

/* A file that cannot be opened, or whose container header is wrong, leaves
 * the earlier map loaded and usable. */
TEST_F(Hostile, FilesRefusedBeforeTheWalkKeepTheEarlierMap) {
    Bytes img = write(base());
    Bytes notform = img, notfmap = img, shortfile(img.begin(), img.begin() + 7);
    notform[0] = 'f';
    notfmap[8] = 'X';
    struct KeepRow {
        const char *what;
        const Bytes *image; /* null: no such file */
        int code;
    } keep[] = {
        {"no such file", nullptr, MAPERR_NOOPEN},
        {"7 bytes", &shortfile, MAPERR_BADFILE},
        {"not FORM", &notform, MAPERR_BADFILE},
        {"not FMAP", &notfmap, MAPERR_BADFILE},
    };
    for (const KeepRow &k : keep) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(MapDecode(img.data()), 0) << maperrortext;
        MapBlockRecord *before = MapGetBlock(1, 0);
        std::string path = test_temp_path("keep.fmp");
        if (k.image)
            ASSERT_TRUE(write_bytes(*k.image, path));
        else
            path = test_temp_path("no-such-map.fmp");
        EXPECT_EQ(MapLoad(path.c_str()), -1);
        EXPECT_EQ(maperror, k.code);
        EXPECT_STRNE(maperrortext, "");
        EXPECT_EQ(MapGetBlock(1, 0), before);
        EXPECT_EQ(mapblockstrpt[1].background, intptr_t(abmTiles[1]));
    }
}

/* Choices for input that is odd but not refused: a short colour map reads
 * its missing colours as black; an 8-bit map without one is a grey ramp; a
 * list text without a zero byte is taken whole; a character outside the
 * list's grammar ends the list. */
TEST_F(Hostile, OddButHonestInputLoads) {
    Map m = base();
    m.depth = 8;
    m.bgfx = Bytes(4 * 16, 0);
    for (int g = 0; g < 4; g++)
        m.bgfx[size_t(16 * g + 1)] = uint8_t(200 + g); /* pixel (1, 0) */
    m.cmap = Bytes(3 * 201, 250);                      /* colours 0 to 200 */
    Bytes img = write(m);
    ASSERT_EQ(MapDecode(img.data()), 0) << maperrortext;
    EXPECT_EQ(getpixel(abmTiles[0], 1, 0), makecol16(250, 250, 250)); /* colour 200: given */
    EXPECT_EQ(getpixel(abmTiles[1], 1, 0), makecol16(0, 0, 0));       /* colour 201: black */

    m.has_cmap = false;
    img = write(m);
    ASSERT_EQ(MapDecode(img.data()), 0) << maperrortext;
    EXPECT_EQ(getpixel(abmTiles[2], 1, 0), makecol16(202, 202, 202)); /* a grey ramp */

    std::vector<Chunk> cs = chunks_of(write(base()));
    find(cs, "NOVC")->data = Bytes(69, '1');
    ASSERT_EQ(MapDecodeVRAM(join(cs).data()), 0) << maperrortext;
    EXPECT_EQ(strlen(mapnovctext), 69u);
    find(cs, "NOVC")->data = Bytes{'1', 'x', '2', 0};
    ASSERT_EQ(MapDecodeVRAM(join(cs).data()), 0) << maperrortext;
    EXPECT_STREQ(mapnovctext, "1x2");
}

/* Map arrays are refused, leaving the layer as it was, when a cell does not
 * resolve in the loaded map: from memory and from a file. */
TEST_F(Hostile, MapArraysWithCellsTheMapLacksAreRefused) {
    Bytes img = write(base());
    ASSERT_EQ(MapDecode(img.data()), 0) << maperrortext;
    const std::vector<short> was(mapmappt[3], mapmappt[3] + 20);
    struct ArrRow {
        const char *what;
        int bad; /* stored value of cell 6 */
    } arr[] = {
        {"block record 5 of 5", 5},
        {"block record 5 as an offset", 5 * 32},
        {"animation reference -3 of 2", -3},
        {"animation reference -3 as an offset", -48},
    };
    const std::string path = test_temp_path("bad.mar");
    for (const ArrRow &a : arr) {
        SCOPED_TRACE(a.what);
        Bytes image;
        for (int i = 0; i < 20; i++)
            put16(image, true, i == 6 ? a.bad : 0);
        EXPECT_EQ(MapDecodeMAR(image.data(), 3), -1);
        ASSERT_TRUE(write_bytes(image, path));
        EXPECT_EQ(MapLoadMAR(path.c_str(), 3), -1);
        EXPECT_EQ(std::vector<short>(mapmappt[3], mapmappt[3] + 20), was);
        EXPECT_EQ(MapDecodeMAR(image.data(), 5), -1);
        EXPECT_EQ(mapmappt[5], nullptr);
    }
    Bytes good;
    for (int i = 0; i < 20; i++)
        put16(good, true, i % 2 ? 4 * 32 : -32);
    EXPECT_EQ(MapDecodeMAR(good.data(), 3), 0);
    EXPECT_EQ(mapmappt[3][1], 4);
    EXPECT_EQ(mapmappt[3][0], -2);
}
