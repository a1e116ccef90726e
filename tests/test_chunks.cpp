/* The header and data chunk decoders on their own: header lengths and
 * thresholds, byte orders, versions, colour map, block records in every map
 * type, the graphics choice on 8- and 16-bit screens, the list text, and
 * refusals of chunks too short for what they must hold. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "mapengine.h"
#include "mapwriter.h"
#include "support.h"

using namespace mapwriter;

class Chunks : public ::testing::Test {
  protected:
    void SetUp() override {
        test_set_screen(16);
        MapFreeMem();
        maperror = MAPERR_NONE;
    }
    void TearDown() override { MapFreeMem(); }
};

static int decode_header(const Map &m) {
    Bytes c = chunk("MPHD", mphd_data(m));
    return MapDecodeMPHD(c.data());
}

static Map header_map(uint8_t order) {
    Map m;
    m.orderflag = order;
    m.width = 300;
    m.height = -2;
    m.blockwidth = 24;
    m.blockheight = 20;
    m.depth = 15;
    m.blockstrsize = 40;
    m.numblockstr = 513;
    m.numblockgfx = 258;
    m.gapx = 12;
    m.gapy = 10;
    m.staggerx = 6;
    m.staggery = -2;
    m.clickmask = -3;
    return m;
}

/* Header lengths: the thresholds are n > 28 and n > 36; lengths whose
 * admitted fields would run past the chunk are refused. */
TEST_F(Chunks, HeaderLengthsAndThresholds) {
    struct Row {
        int len, rc, code;
        bool gaps, click;
    } rows[] = {
        {24, 0, 0, false, false},
        {28, 0, 0, false, false},
        {36, 0, 0, true, false},
        {38, 0, 0, true, true},
        {44, 0, 0, true, true},
        {23, -1, MAPERR_BADFILE, false, false},
        {0, -1, MAPERR_BADFILE, false, false},
        {29, -1, MAPERR_BADFILE, false, false},
        {35, -1, MAPERR_BADFILE, false, false},
        {37, -1, MAPERR_BADFILE, false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("length " + std::to_string(r.len));
        Map m = header_map(0);
        m.mphdlen = r.len;
        mapclickmask = 99;
        maperror = MAPERR_NONE;
        EXPECT_EQ(decode_header(m), r.rc);
        EXPECT_EQ(maperror, r.code);
        if (r.rc != 0) continue;
        EXPECT_EQ(mapblockgapx, r.gaps ? 12 : 24);
        EXPECT_EQ(mapblockgapy, r.gaps ? 10 : 20);
        EXPECT_EQ(mapblockstaggerx, r.gaps ? 6 : 0);
        EXPECT_EQ(mapblockstaggery, r.gaps ? -2 : 0);
        EXPECT_EQ(mapclickmask, r.click ? -3 : 0);
    }
}

/* Only the flag byte 1 means little-endian; every field lands in its global. */
TEST_F(Chunks, HeaderByteOrders) {
    for (int flag : {0, 1, 2, 255}) {
        SCOPED_TRACE("flag " + std::to_string(flag));
        Map m = header_map(uint8_t(flag));
        m.maptype = 2;
        /* Written in the order the flag selects, so the values read back whole. */
        ASSERT_EQ(decode_header(m), 0);
        EXPECT_EQ(mapislsb, flag == 1 ? 1 : 0);
        EXPECT_EQ(maptype, 2);
        EXPECT_EQ(mapwidth, 300);
        EXPECT_EQ(mapheight, -2);
        EXPECT_EQ(mapblockwidth, 24);
        EXPECT_EQ(mapblockheight, 20);
        EXPECT_EQ(mapdepth, 15);
        EXPECT_EQ(mapaltdepth, 15);
        EXPECT_EQ(mapblockstrsize, 40);
        EXPECT_EQ(mapnumblockstr, 513);
        EXPECT_EQ(mapnumblockgfx, 258);
        EXPECT_EQ(mapblockstaggery, -2);
        EXPECT_EQ(mapclickmask, -3);
    }
    /* The same bytes read with the other order give other values. */
    Map m = header_map(0);
    Bytes c = chunk("MPHD", mphd_data(m));
    c[8 + 2] = 1;
    ASSERT_EQ(MapDecodeMPHD(c.data()), 0);
    EXPECT_EQ(mapwidth, 0x2C01); /* 300 = 0x012C */
}

TEST_F(Chunks, HeaderVersionsAndTypes) {
    struct Row {
        int major, minor, type, rc, code;
    } rows[] = {
        {0, 0, 0, 0, 0},
        {0, 255, 3, 0, 0},
        {1, 7, 1, 0, 0},
        {2, 0, 1, -1, MAPERR_VERSION},
        {255, 0, 1, -1, MAPERR_VERSION},
        {1, 0, 4, -1, MAPERR_VERSION},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("version " + std::to_string(r.major) + "." + std::to_string(r.minor) +
                     " type " + std::to_string(r.type));
        Map m = header_map(0);
        m.major = uint8_t(r.major);
        m.minor = uint8_t(r.minor);
        m.maptype = uint8_t(r.type);
        maperror = MAPERR_NONE;
        EXPECT_EQ(decode_header(m), r.rc);
        EXPECT_EQ(maperror, r.code);
    }
    /* A future version is a version fault even when its header is short. */
    Map m = header_map(0);
    m.major = 2;
    m.mphdlen = 8;
    EXPECT_EQ(decode_header(m), -1);
    EXPECT_EQ(maperror, MAPERR_VERSION);
}

TEST_F(Chunks, ColourMap) {
    Bytes cmap(768, 0);
    cmap[3] = 255;
    cmap[4] = 128;
    cmap[5] = 7;
    cmap[767] = 200;
    Bytes c = chunk("CMAP", cmap);
    ASSERT_EQ(MapDecodeCMAP(c.data()), 0);
    ASSERT_NE(mapcmappt, nullptr);
    EXPECT_EQ(memcmp(mapcmappt, cmap.data(), 768), 0);
    EXPECT_EQ(mapcmap6bit[1].r, 63);
    EXPECT_EQ(mapcmap6bit[1].g, 32);
    EXPECT_EQ(mapcmap6bit[1].b, 1);
    EXPECT_EQ(mapcmap6bit[255].b, 50);
    /* A short colour map replaces the first; the colours it lacks are black. */
    Bytes shortmap = chunk("CMAP", Bytes{4, 8, 12, 255});
    ASSERT_EQ(MapDecodeCMAP(shortmap.data()), 0);
    EXPECT_EQ(mapcmappt[0], 4);
    EXPECT_EQ(mapcmappt[3], 255);
    EXPECT_EQ(mapcmappt[4], 0);
    EXPECT_EQ(mapcmappt[767], 0);
    EXPECT_EQ(mapcmap6bit[0].b, 3);
    EXPECT_EQ(mapcmap6bit[1].r, 63);
    EXPECT_EQ(mapcmap6bit[1].g, 0);
    EXPECT_EQ(mapcmap6bit[255].b, 0);
}

/* Block records: map type 0 turns byte offsets into block numbers with a
 * signed division; other types keep the numbers; extra record bytes are
 * skipped; both byte orders. */
TEST_F(Chunks, BlockRecords) {
    struct Row {
        const char *shows;
        int type, depth, strsize;
        uint8_t order;
    } rows[] = {
        {"type 1, big-endian", 1, 16, 32, 0},
        {"type 0, 16-bit offsets", 0, 16, 32, 0},
        {"type 0, 8-bit offsets, little-endian", 0, 8, 32, 1},
        {"type 0, 32-bit offsets", 0, 32, 32, 0},
        {"type 3, records of 40 bytes", 3, 16, 40, 1},
        {"type 0, 24-bit, records of 40 bytes", 0, 24, 40, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.shows);
        Map m;
        m.maptype = uint8_t(r.type);
        m.depth = int16_t(r.depth);
        m.blockstrsize = int16_t(r.strsize);
        m.orderflag = r.order;
        m.numblockgfx = 10;
        for (int k = 0; k < 3; k++) {
            Block b;
            b.bg = 3 + k;
            b.fg = k;
            b.fg2 = 7;
            b.fg3 = 0;
            b.userlong1 = -100000 - k;
            b.userlong2 = 0x01020304;
            b.usershort1 = uint16_t(0x8001 + k);
            b.usershort2 = 2;
            b.userbyte1 = 200;
            b.userbyte2 = uint8_t(k);
            b.userbyte3 = 3;
            b.flags = uint8_t(0x91 + k);
            m.blocks.push_back(b);
        }
        ASSERT_EQ(decode_header(m), 0);
        Bytes c = chunk("BKDT", bkdt_data(m));
        ASSERT_EQ(c.size(), 8u + 3 * size_t(r.strsize));
        ASSERT_EQ(MapDecodeBKDT(c.data()), 0) << maperrortext;
        for (int k = 0; k < 3; k++) {
            SCOPED_TRACE("record " + std::to_string(k));
            const MapBlockRecord &b = mapblockstrpt[k];
            EXPECT_EQ(b.background, 3 + k);
            EXPECT_EQ(b.foreground, k);
            EXPECT_EQ(b.foreground2, 7);
            EXPECT_EQ(b.foreground3, 0);
            EXPECT_EQ(b.userlong1, -100000 - k);
            EXPECT_EQ(b.userlong2, 0x01020304);
            EXPECT_EQ(b.usershort1, 0x8001 + k);
            EXPECT_EQ(b.usershort2, 2);
            EXPECT_EQ(b.userbyte1, 200);
            EXPECT_EQ(b.userbyte2, k);
            EXPECT_EQ(b.userbyte3, 3);
            EXPECT_EQ(b.flags, 0x91 + k);
        }
    }
}

/* The division of type 0 by hand: 16 x 16 blocks at 16 bits are 512 bytes;
 * 1536 is block 3, and negative offsets truncate toward zero. */
TEST_F(Chunks, TypeZeroOffsetsDivideTowardZero) {
    Map m;
    m.maptype = 0;
    m.numblockstr = 1;
    ASSERT_EQ(decode_header(m), 0);
    Bytes d;
    for (int32_t v : {1536, 1023, -513, -1024, 0, 0})
        put32(d, false, v);
    d.resize(32, 0);
    d[31] = 0x91;
    Bytes c = chunk("BKDT", d);
    ASSERT_EQ(MapDecodeBKDT(c.data()), 0);
    EXPECT_EQ(mapblockstrpt[0].background, 3);
    EXPECT_EQ(mapblockstrpt[0].foreground, 1);
    EXPECT_EQ(mapblockstrpt[0].foreground2, -1);
    EXPECT_EQ(mapblockstrpt[0].foreground3, -2);
    EXPECT_EQ(mapblockstrpt[0].userlong1, 0); /* user fields are never divided */
    EXPECT_EQ(mapblockstrpt[0].flags, MAPFLAG_COLLIDE0 | MAPFLAG_SEETHROUGH | MAPFLAG_RIGHTHALF);
}

/* Block records that cannot be read whole are refused, nothing kept. */
TEST_F(Chunks, BlockRecordRefusals) {
    struct Row {
        const char *shows;
        int type, depth, bw, strsize, numstr;
        int cut; /* bytes taken off the chunk */
        int code;
    } rows[] = {
        {"chunk one byte short of all records", 1, 16, 16, 40, 3, 1, MAPERR_BADFILE},
        {"records shorter than 32 bytes", 1, 16, 16, 31, 3, 0, MAPERR_BADFILE},
        {"negative record count", 1, 16, 16, 32, -2, 0, MAPERR_BADFILE},
        {"type 0 with depth 0: no block size", 0, 0, 16, 32, 2, 0, MAPERR_BADFILE},
        {"type 0 with zero block width", 0, 16, 0, 32, 2, 0, MAPERR_BADFILE},
        {"no records at all is fine", 1, 16, 16, 0, 0, 0, MAPERR_NONE},
        {"type 0 without records needs no block size", 0, 0, 0, 0, 0, 0, MAPERR_NONE},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.shows);
        MapFreeMem();
        maperror = MAPERR_NONE;
        Map m;
        m.maptype = uint8_t(r.type);
        m.depth = int16_t(r.depth);
        m.blockwidth = int16_t(r.bw);
        m.blockstrsize = int16_t(r.strsize);
        ASSERT_EQ(decode_header(m), 0);
        mapnumblockstr = short(r.numstr);
        Bytes d(size_t(r.numstr > 0 ? r.numstr : 0) * size_t(r.strsize > 0 ? r.strsize : 0), 0);
        d.resize(d.size() - size_t(r.cut));
        Bytes c = chunk("BKDT", d);
        EXPECT_EQ(MapDecodeBKDT(c.data()), r.code ? -1 : 0);
        EXPECT_EQ(maperror, r.code);
        if (r.code) {
            EXPECT_EQ(mapblockstrpt, nullptr);
            EXPECT_STRNE(maperrortext, "");
        }
    }
}

/* The two graphics chunks choose by the screen's depth, in either order. */
TEST_F(Chunks, GraphicsChoice) {
    const Bytes agfx = {1, 2, 3, 4}, bgfx = {9, 9, 9, 9, 9, 9, 9, 9};
    struct Row {
        const char *shows;
        int screen;
        std::vector<const char *> order;
        const Bytes *taken;
        int altdepth;
    } rows[] = {
        {"8-bit screen, AGFX then BGFX", 8, {"AGFX", "BGFX"}, &agfx, 8},
        {"8-bit screen, BGFX then AGFX", 8, {"BGFX", "AGFX"}, &agfx, 8},
        {"8-bit screen, AGFX only", 8, {"AGFX"}, &agfx, 8},
        {"8-bit screen, BGFX only", 8, {"BGFX"}, &bgfx, 16},
        {"16-bit screen, AGFX then BGFX", 16, {"AGFX", "BGFX"}, &bgfx, 16},
        {"16-bit screen, BGFX then AGFX", 16, {"BGFX", "AGFX"}, &bgfx, 16},
        {"16-bit screen, BGFX only", 16, {"BGFX"}, &bgfx, 16},
        {"16-bit screen, AGFX only", 16, {"AGFX"}, nullptr, 16},
        {"32-bit screen, AGFX only", 32, {"AGFX"}, nullptr, 16},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.shows);
        test_set_screen(r.screen);
        MapFreeMem();
        maperror = MAPERR_NONE;
        ASSERT_EQ(decode_header(Map()), 0);
        for (const char *tag : r.order) {
            Bytes c = chunk(tag, strcmp(tag, "AGFX") == 0 ? agfx : bgfx);
            int rc = tag[0] == 'A' ? MapDecodeAGFX(c.data()) : MapDecodeBGFX(c.data());
            EXPECT_EQ(rc, 0);
        }
        EXPECT_EQ(mapaltdepth, r.altdepth);
        if (!r.taken) {
            EXPECT_EQ(mapblockgfxpt, nullptr);
        } else {
            ASSERT_NE(mapblockgfxpt, nullptr);
            EXPECT_EQ(Bytes(mapblockgfxpt, mapblockgfxpt + r.taken->size()), *r.taken);
        }
    }
}

/* The list text: copied up to its first zero byte when the chunk is 69
 * bytes or less, left empty from 70 bytes on. */
TEST_F(Chunks, ListText) {
    struct Row {
        const char *shows;
        Bytes data;
        std::string want;
    } rows[] = {
        {"short text", Bytes{'1', ',', '2', 0}, "1,2"},
        {"copy stops at the first zero", Bytes{'3', 0, '4', 0}, "3"},
        {"69 bytes without a zero", Bytes(69, '7'), std::string(69, '7')},
        {"70 bytes", Bytes(70, '7'), ""},
        {"empty chunk", Bytes{}, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.shows);
        memset(mapnovctext, 'x', sizeof mapnovctext);
        Bytes c = chunk("NOVC", r.data);
        EXPECT_EQ(MapDecodeNOVC(c.data()), 0);
        EXPECT_EQ(std::string(mapnovctext), r.want);
        EXPECT_EQ(mapnovctext[69], 0);
    }
}

TEST_F(Chunks, NullDecoderChangesNothing) {
    mapwidth = 17;
    maperror = MAPERR_NONE;
    Bytes c = chunk("MPHD", Bytes(38, 0));
    EXPECT_EQ(MapDecodeNULL(c.data()), 0);
    EXPECT_EQ(mapwidth, 17);
    EXPECT_EQ(maperror, MAPERR_NONE);
}

/* Through a whole load: on an 8-bit screen the 8-bit graphics win also when
 * they come second, and the conversion reads them at depth 8. */
TEST_F(Chunks, EightBitScreenTakesTheAlternativeGraphicsInALoad) {
    test_set_screen(8);
    Map m;
    m.blockwidth = m.blockheight = 2;
    m.depth = 16;
    m.numblockgfx = 1;
    m.blocks.push_back(Block());
    for (int i = 0; i < 4; i++)
        put_pixel(m.bgfx, 16, 255, 255, 255);
    m.agfx = {0, 5, 17, 255};
    Bytes img = write(m);
    ASSERT_EQ(MapDecode(img.data()), 0) << maperrortext;
    EXPECT_EQ(mapaltdepth, 8);
    EXPECT_EQ(mapdepth, 8);
    EXPECT_EQ(getpixel(abmTiles[0], 0, 0), 0);
    EXPECT_EQ(getpixel(abmTiles[0], 1, 0), 5);
    EXPECT_EQ(getpixel(abmTiles[0], 0, 1), 17);
    EXPECT_EQ(getpixel(abmTiles[0], 1, 1), 255);
}

/* Chunks whose declared length is negative are refused by every decoder
 * that must read them; the list text is simply empty. */
TEST_F(Chunks, NegativeLengths) {
    Bytes c = chunk("XXXX", Bytes(40, 0), 0x80000000L);
    struct Row {
        const char *name;
        int (*decode)(const unsigned char *);
        int rc, code;
    } rows[] = {
        {"MPHD", MapDecodeMPHD, -1, MAPERR_BADFILE},
        {"CMAP", MapDecodeCMAP, -1, MAPERR_BADFILE},
        {"BKDT", MapDecodeBKDT, -1, MAPERR_BADFILE},
        {"BGFX", MapDecodeBGFX, -1, MAPERR_BADFILE},
        {"AGFX on 8 bits", MapDecodeAGFX, -1, MAPERR_BADFILE},
        {"NOVC", MapDecodeNOVC, 0, MAPERR_NONE},
    };
    test_set_screen(8);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        maperror = MAPERR_NONE;
        EXPECT_EQ(r.decode(c.data()), r.rc);
        EXPECT_EQ(maperror, r.code);
    }
}
