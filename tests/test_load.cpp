/* Loading: the entry points and their placement modes, the container test,
 * the chunk walk (framing, unknown tags, declared sizes), which failures keep
 * the earlier map and which release it, and the readable accounts. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "mapengine.h"
#include "mapwriter.h"
#include "support.h"

using namespace mapwriter;

/* A small complete map: 3 graphic blocks of 4 x 4 16-bit pixels, 3 block
 * records, a 4 x 3 layer 0. */
static Map small_map() {
    Map m;
    m.width = 4;
    m.height = 3;
    m.blockwidth = 4;
    m.blockheight = 4;
    m.depth = 16;
    for (int g = 0; g < 3; g++)
        for (int i = 0; i < 16; i++)
            put_pixel(m.bgfx, 16, 80 * g + i, 255 - 16 * i, 8 * g);
    Block b;
    b.bg = 0;
    m.blocks.push_back(b);
    b.bg = 1;
    b.fg = 2;
    b.userlong1 = -7;
    b.flags = 0x91;
    m.blocks.push_back(b);
    b = Block();
    b.bg = 2;
    b.usershort2 = 0xBEEF;
    b.userbyte3 = 9;
    m.blocks.push_back(b);
    m.layers[0] = {0, 1, 2, 0, 1, 1, 2, 2, 0, 0, 0, 1};
    return m;
}

/* Index of tile reference v in abmTiles, or -1 for null, -2 for a stranger. */
static int tile_index(intptr_t v) {
    if (!v) return -1;
    for (int i = 0; abmTiles && abmTiles[i]; i++)
        if (intptr_t(abmTiles[i]) == v) return i;
    return -2;
}

/* Everything a load leaves, as text, so that two loads can be compared whole. */
static std::string state() {
    char buf[256];
    std::string s;
    snprintf(buf, sizeof buf,
             "map %dx%d blocks %dx%d depth %d/%d str %d/%d gfx %d gap %d,%d "
             "stagger %d,%d click %d lsb %d type %d mode %d vid %d sys %d err %d\n",
             mapwidth, mapheight, mapblockwidth, mapblockheight, mapdepth, mapaltdepth,
             mapblockstrsize, mapnumblockstr, mapnumblockgfx, mapblockgapx, mapblockgapy,
             mapblockstaggerx, mapblockstaggery, mapclickmask, mapislsb, maptype, mapgfxinbitmaps,
             mapblocksinvidmem, mapblocksinsysmem, maperror);
    s += buf;
    for (int k = 0; mapblockstrpt && k < mapnumblockstr; k++) {
        const MapBlockRecord &r = mapblockstrpt[k];
        snprintf(buf, sizeof buf, "block %d: %d %d %d %d %d %d %u %u %u %u %u %u\n", k,
                 tile_index(r.background), tile_index(r.foreground), tile_index(r.foreground2),
                 tile_index(r.foreground3), r.userlong1, r.userlong2, r.usershort1, r.usershort2,
                 r.userbyte1, r.userbyte2, r.userbyte3, r.flags);
        s += buf;
    }
    for (int i = 0; abmTiles && abmTiles[i]; i++) {
        snprintf(buf, sizeof buf, "tile %d %dx%d:", i, abmTiles[i]->w, abmTiles[i]->h);
        s += buf;
        for (int y = 0; y < abmTiles[i]->h; y++)
            for (int x = 0; x < abmTiles[i]->w; x++) {
                snprintf(buf, sizeof buf, " %x", getpixel(abmTiles[i], x, y));
                s += buf;
            }
        s += "\n";
    }
    for (int l = 0; l < 8; l++)
        if (mapmappt[l]) {
            snprintf(buf, sizeof buf, "layer %d%s:", l, mappt == mapmappt[l] ? " current" : "");
            s += buf;
            for (int i = 0; i < mapwidth * mapheight; i++) {
                snprintf(buf, sizeof buf, " %d", mapmappt[l][i]);
                s += buf;
            }
            s += "\n";
        }
    return s;
}

static std::string file_of(const Bytes &b, const char *name) {
    std::string path = test_temp_path(name);
    EXPECT_TRUE(write_bytes(b, path));
    return path;
}

/* Chunks of m (everything after "FMAP"), to frame by hand. */
static Bytes chunks_of(const Map &m) {
    Bytes f = write(m);
    return Bytes(f.begin() + 12, f.end());
}

static Bytes cat(std::vector<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class Load : public ::testing::Test {
  protected:
    void SetUp() override {
        test_set_screen(16);
        MapFreeMem();
        maperror = MAPERR_NONE;
    }
    void TearDown() override { MapFreeMem(); }
};

TEST_F(Load, RoundTripFillsTheState) {
    Bytes img = write(small_map());
    ASSERT_EQ(MapDecode(img.data()), 0) << maperrortext;
    EXPECT_EQ(maperror, MAPERR_NONE);
    EXPECT_STREQ(maperrortext, "");
    EXPECT_EQ(mapwidth, 4);
    EXPECT_EQ(mapnumblockgfx, 3);
    EXPECT_EQ(mapdepth, 16);
    EXPECT_EQ(mapblocksinsysmem, 3);
    ASSERT_NE(abmTiles, nullptr);
    EXPECT_EQ(abmTiles[3], nullptr);
    EXPECT_EQ(mappt, mapmappt[0]);
    EXPECT_EQ(MapGetBlock(2, 0), mapblockstrpt + 2);
    EXPECT_EQ(tile_index(mapblockstrpt[1].background), 1);
    EXPECT_EQ(tile_index(mapblockstrpt[1].foreground), 2);
    EXPECT_EQ(mapblockstrpt[1].userlong1, -7);
    EXPECT_EQ(mapblockstrpt[1].flags, 0x91);
    EXPECT_EQ(mapblockstrpt[2].usershort2, 0xBEEF);
    /* Pixel (1, 0) of graphic block 2: red 161 -> 5 bits 20, green 239 -> 59, blue 16 -> 2. */
    int c = getpixel(abmTiles[2], 1, 0);
    EXPECT_EQ(getr16(c), (20 << 3) | (20 >> 2));
    EXPECT_EQ(getg16(c), (59 << 2) | (59 >> 4));
    EXPECT_EQ(getb16(c), (2 << 3) | (2 >> 2));
}

/* Every entry point gives the same map; each sets its placement mode
 * (MapPreRealDecode keeps the one it finds). */
TEST_F(Load, EntryPointsAgreeAndSetTheirMode) {
    Bytes img = write(small_map());
    std::string path = file_of(img, "small.fmp");
    ASSERT_EQ(MapDecode(img.data()), 0);
    std::string want = state();
    struct Row {
        const char *name;
        int (*file)(const char *);
        int (*image)(const unsigned char *);
        int before, mode;
    } rows[] = {
        {"MapLoad", MapLoad, nullptr, MAPGFX_VIDEO, MAPGFX_SYSTEM},
        {"MapLoadABM", MapLoadABM, nullptr, MAPGFX_VIDEO, MAPGFX_SYSTEM},
        {"MapLoadVRAM", MapLoadVRAM, nullptr, MAPGFX_SYSTEM, MAPGFX_VIDEO},
        {"MapDecode", nullptr, MapDecode, MAPGFX_VIDEO, MAPGFX_SYSTEM},
        {"MapDecodeABM", nullptr, MapDecodeABM, MAPGFX_VIDEO, MAPGFX_SYSTEM},
        {"MapDecodeVRAM", nullptr, MapDecodeVRAM, MAPGFX_SYSTEM, MAPGFX_VIDEO},
        {"MapPreRealDecode after none", nullptr, MapPreRealDecode, MAPGFX_NONE, MAPGFX_NONE},
        {"MapPreRealDecode after video", nullptr, MapPreRealDecode, MAPGFX_VIDEO, MAPGFX_VIDEO},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        mapgfxinbitmaps = r.before;
        int rc = r.file ? r.file(path.c_str()) : r.image(img.data());
        ASSERT_EQ(rc, 0) << maperrortext;
        EXPECT_EQ(mapgfxinbitmaps, r.mode);
        /* Without a display every video bitmap falls back to system memory. */
        mapgfxinbitmaps = MAPGFX_SYSTEM;
        EXPECT_EQ(state(), want);
    }
}

/* Failures before the walk of a file keep the earlier map; a memory image
 * releases it before any test. */
TEST_F(Load, ContainerFailuresKeepOrReleaseTheEarlierMap) {
    Bytes good = write(small_map());
    Bytes notform = good, notfmap = good, shorthead(good.begin(), good.begin() + 11);
    notform[0] = 'f';
    notfmap[11] = 'X';
    struct Row {
        const char *shows;
        bool file;
        Bytes bytes; /* empty with file: a missing file */
        int code;
        bool kept;
    } rows[] = {
        {"missing file", true, {}, MAPERR_NOOPEN, true},
        {"file of 11 bytes", true, shorthead, MAPERR_BADFILE, true},
        {"file without FORM", true, notform, MAPERR_BADFILE, true},
        {"FORM file of another type", true, notfmap, MAPERR_BADFILE, true},
        {"empty file", true, Bytes{}, MAPERR_BADFILE, true},
        {"image without FORM", false, notform, MAPERR_BADFILE, false},
        {"FORM image of another type", false, notfmap, MAPERR_BADFILE, false},
    };
    int i = 0;
    for (Row &r : rows) {
        SCOPED_TRACE(r.shows);
        ASSERT_EQ(MapDecode(good.data()), 0);
        std::string before = state();
        int rc;
        if (r.file) {
            std::string path = test_temp_path("container" + std::to_string(i++) + ".fmp");
            if (r.bytes.empty() && r.code == MAPERR_NOOPEN)
                remove(path.c_str());
            else
                ASSERT_TRUE(write_bytes(r.bytes, path));
            rc = MapLoad(path.c_str());
        } else {
            rc = MapDecode(r.bytes.data());
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(maperror, r.code);
        EXPECT_STRNE(maperrortext, "");
        EXPECT_EQ(mapfilept, nullptr);
        if (r.kept) {
            mapgfxinbitmaps = MAPGFX_SYSTEM;
            maperror = MAPERR_NONE;
            EXPECT_EQ(state(), before) << "the earlier map must stay loaded";
        } else {
            EXPECT_TRUE(test_engine_empty());
        }
    }
}

/* From the first chunk on, every failure releases the map; the account names
 * the chunk and its position. */
TEST_F(Load, WalkFailuresReleaseTheMap) {
    Map m = small_map();
    Bytes chunks = chunks_of(m);
    Bytes v2 = chunks;
    v2[8] = 2; /* major version of the first chunk, MPHD */
    Bytes type4 = chunks;
    type4[11] = 4;
    Bytes negative = cat({chunk("XTRA", Bytes{1, 2, 3}), chunks});
    negative[4] = 0xff; /* length -16777213 */
    const long mphd = 12;
    struct Row {
        const char *shows;
        bool file;
        Bytes bytes;
        int code;
        long offset;
        const char *says;
    } rows[] = {
        {"version 2 header", false, container(v2), MAPERR_VERSION, mphd + 8, "version"},
        {"map type 4", false, container(type4), MAPERR_VERSION, mphd + 11, "type"},
        {"negative chunk length in memory", false, container(negative), MAPERR_BADFILE, mphd,
         "XTRA"},
        {"negative chunk length in a file", true, container(negative), MAPERR_BADFILE, mphd,
         "negative"},
        {"file shorter than L", true, container(chunks, long(chunks.size()) + 40), MAPERR_BADFILE,
         12 + long(chunks.size()), "header"},
        {"last chunk cut short in a file", true,
         container(cat({chunks, chunk("ABCD", Bytes(10, 1), 50)})), MAPERR_BADFILE,
         12 + long(chunks.size()), "ABCD"},
        {"chunk past the image's container", false,
         container(cat({chunks, chunk("ABCD", Bytes(10, 1), 11)})), MAPERR_BADFILE,
         12 + long(chunks.size()), "ABCD"},
        {"chunk header past the image's container", false,
         container(cat({chunks, Bytes{'A', 'B', 'C'}})), MAPERR_BADFILE, 12 + long(chunks.size()),
         "header"},
    };
    int i = 0;
    for (Row &r : rows) {
        SCOPED_TRACE(r.shows);
        Bytes good = write(m);
        ASSERT_EQ(MapDecode(good.data()), 0);
        int rc;
        if (r.file)
            rc = MapLoad(file_of(r.bytes, ("walk" + std::to_string(i++) + ".fmp").c_str()).c_str());
        else
            rc = MapDecode(r.bytes.data());
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(maperror, r.code);
        EXPECT_EQ(maperroroffset, r.offset);
        EXPECT_NE(strstr(maperrortext, r.says), nullptr) << maperrortext;
        EXPECT_TRUE(test_engine_empty());
        EXPECT_EQ(mapfilept, nullptr);
    }
}

TEST_F(Load, NoScreenReleasesTheMap) {
    Bytes img = write(small_map());
    test_drop_screen();
    EXPECT_EQ(MapDecode(img.data()), -1);
    EXPECT_EQ(maperror, MAPERR_NOSCREEN);
    EXPECT_TRUE(test_engine_empty());
}

/* Framing: odd lengths, unknown and lower-case tags, an empty container,
 * and a container that declares less than the chunks present. */
TEST_F(Load, WalkFollowsTheDeclaredFraming) {
    Map m = small_map();
    Bytes img = write(m);
    ASSERT_EQ(MapDecode(img.data()), 0);
    const std::string want = state();
    Bytes chunks = chunks_of(m);
    Bytes badhead = chunk("MPHD", Bytes(38, 9)); /* version 9: refused if it were read */
    struct Row {
        const char *shows;
        Bytes image;
    } rows[] = {
        {"unknown tags around the chunks, one of odd length",
         container(cat({chunk("XYZW", Bytes{1, 2, 3}), chunks, chunk("abcd", Bytes(7, 0))}))},
        {"tags compare with case", container(cat({chunks, chunk("mphd", Bytes(38, 9))}))},
        {"L ends at a chunk boundary: later chunks ignored",
         container(cat({chunks, badhead}), long(chunks.size()) + 4)},
    };
    for (Row &r : rows) {
        SCOPED_TRACE(r.shows);
        ASSERT_EQ(MapDecode(r.image.data()), 0) << maperrortext;
        EXPECT_EQ(state(), want);
    }
}

/* A file may end its container inside a chunk: that chunk is still read in
 * full, and what follows it is ignored. */
TEST_F(Load, FileChunkRunningPastTheContainerIsReadWhole) {
    Map m = small_map();
    Bytes img = write(m);
    ASSERT_EQ(MapDecode(img.data()), 0);
    const std::string want = state();
    Bytes chunks = chunks_of(m);
    Bytes cut = container(cat({chunks, chunk("MPHD", Bytes(38, 9))}), long(chunks.size()) - 6);
    ASSERT_EQ(MapLoad(file_of(cut, "past.fmp").c_str()), 0) << maperrortext;
    EXPECT_EQ(state(), want);
    /* The same image in memory runs past its container: refused. */
    EXPECT_EQ(MapDecode(cut.data()), -1);
    EXPECT_EQ(maperror, MAPERR_BADFILE);
}

/* A container with nothing after "FMAP" holds no header: refused as a whole
 * map, from memory and from a file. */
TEST_F(Load, EmptyContainerIsRefusedForWantOfAHeader) {
    Bytes empty = container(Bytes{});
    EXPECT_EQ(MapDecode(empty.data()), -1);
    EXPECT_EQ(maperror, MAPERR_BADFILE);
    EXPECT_TRUE(test_engine_empty());
    EXPECT_EQ(MapLoad(file_of(empty, "empty.fmp").c_str()), -1);
    EXPECT_EQ(maperror, MAPERR_BADFILE);
    EXPECT_TRUE(test_engine_empty());
}

/* A plain file is refused by the packed mode and read in plain mode; a file
 * the library packed itself is read in packed mode. Both give the same map,
 * also with a chunk larger than one read piece. */
TEST_F(Load, PackedAndPlainFilesLoadAlike) {
    Map m = small_map();
    m.after.push_back(Chunk{"BIGX", Bytes(3 << 20, 0x5A)});
    Bytes img = write(m);
    ASSERT_EQ(MapDecode(img.data()), 0) << maperrortext;
    const std::string want = state();
    ASSERT_EQ(MapLoad(file_of(img, "plain.fmp").c_str()), 0) << maperrortext;
    EXPECT_EQ(state(), want);
    std::string packed = test_temp_path("packed.fmp");
    PACKFILE *f = pack_fopen(packed.c_str(), "wp");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(pack_fwrite(img.data(), long(img.size()), f), long(img.size()));
    pack_fclose(f);
    MapFreeMem();
    ASSERT_EQ(MapLoad(packed.c_str()), 0) << maperrortext;
    EXPECT_EQ(state(), want);
}

/* A chunk length far beyond the data is refused, in a plain file before
 * anything is allocated for it, in a packed file once the data runs out. */
TEST_F(Load, LyingChunkLengthsAreRefused) {
    Bytes chunks = chunks_of(small_map());
    for (long n : {100000L, 0x7ffffff0L}) {
        SCOPED_TRACE(n);
        Bytes lie = container(cat({chunks, chunk("BGFX", Bytes(64, 1), n)}));
        ASSERT_EQ(MapLoad(file_of(lie, "lie.fmp").c_str()), -1);
        EXPECT_EQ(maperror, MAPERR_BADFILE);
        EXPECT_NE(strstr(maperrortext, "remain in the file"), nullptr) << maperrortext;
        EXPECT_EQ(maperroroffset, 12 + long(chunks.size()));
        std::string packed = test_temp_path("lie-packed.fmp");
        PACKFILE *f = pack_fopen(packed.c_str(), "wp");
        ASSERT_NE(f, nullptr);
        pack_fwrite(lie.data(), long(lie.size()), f);
        pack_fclose(f);
        ASSERT_EQ(MapLoad(packed.c_str()), -1);
        EXPECT_EQ(maperror, MAPERR_BADFILE);
        EXPECT_NE(strstr(maperrortext, "file ends"), nullptr) << maperrortext;
        EXPECT_TRUE(test_engine_empty());
    }
}

/* The walk reports a decoder's fault at the chunk's place in the image, and
 * the next load clears the account. */
TEST_F(Load, AccountsPointAtTheChunkAndClearOnSuccess) {
    Map m = small_map();
    m.numblockstr = 5; /* the block data chunk holds only 3 records */
    Bytes img = write(m);
    Bytes head = chunk("MPHD", mphd_data(m));
    EXPECT_EQ(MapDecode(img.data()), -1);
    EXPECT_EQ(maperror, MAPERR_BADFILE);
    EXPECT_EQ(maperroroffset, 12 + long(head.size())); /* BKDT follows MPHD */
    EXPECT_NE(strstr(maperrortext, "BKDT"), nullptr) << maperrortext;
    Bytes good = write(small_map());
    ASSERT_EQ(MapDecode(good.data()), 0);
    EXPECT_STREQ(maperrortext, "");
    EXPECT_EQ(maperroroffset, -1);
}

/* MapRealDecode on its own: chunks in memory with the container's size. */
TEST_F(Load, RealDecodeWalksChunksInMemory) {
    Map m = small_map();
    Bytes img = write(m);
    ASSERT_EQ(MapDecode(img.data()), 0);
    const std::string want = state();
    maperror = MAPERR_BADFILE; /* a stale code does not end the walk */
    ASSERT_EQ(MapRealDecode(nullptr, img.data() + 12, long(img.size())), 0) << maperrortext;
    EXPECT_EQ(state(), want);
}
