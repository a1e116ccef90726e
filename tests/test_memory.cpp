/* What one load may allocate: the ceiling (MapSetMemoryLimit) and its
 * refusal, a small file declaring huge layers, 2 GB sparse files whose big
 * chunk is skipped, refused or would be held twice, and chunk data held once.
 * Bytes are counted through the engine's allocation hook (tests/support.cpp). */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "mapengine.h"
#include "mapwriter.h"
#include "support.h"

using namespace mapwriter;

static const unsigned long long MiB = 1ull << 20;

/* A small valid map: 8 x 6 cells, 16 graphics of 16 x 16 at 16 bits. */
static Map small_map() {
    Map m;
    m.width = 8;
    m.height = 6;
    m.depth = 16;
    for (int g = 0; g < 16; g++)
        for (int i = 0; i < 256; i++)
            put_pixel(m.bgfx, 16, 50 * g, i, 9);
    for (int k = 0; k < 4; k++) {
        Block b;
        b.bg = k;
        m.blocks.push_back(b);
    }
    m.layers[0].assign(48, 1);
    return m;
}

/* The counters of the allocation hook, reset. */
static void reset_counts() {
    test_alloc_count = 0;
    test_alloc_bytes = 0;
    test_alloc_peak = 0;
}

class Memory : public ::testing::Test {
  protected:
    void SetUp() override {
        test_set_screen(16);
        MapFreeMem();
        MapSetMemoryLimit(0);
        reset_counts();
    }
    void TearDown() override {
        MapFreeMem();
        MapSetMemoryLimit(0);
    }
};

TEST_F(Memory, CeilingIsSettableAndNamedInTheRefusal) {
    EXPECT_EQ(MapSetMemoryLimit(-1), MAPDEFAULTMEMORYLIMIT); /* a negative value only asks */
    EXPECT_EQ(MAPDEFAULTMEMORYLIMIT, 1L << 30);
    const Bytes img = write(small_map());
    ASSERT_EQ(MapDecodeSized(img.data(), long(img.size())), 0) << maperrortext;
    /* 100 bytes: the first allocation of any size passes it. */
    EXPECT_EQ(MapSetMemoryLimit(100), MAPDEFAULTMEMORYLIMIT);
    const std::string path = test_temp_path("ceiling.fmp");
    ASSERT_TRUE(write_bytes(img, path));
    for (int from = 0; from < 2; from++) {
        SCOPED_TRACE(from ? "from a file" : "from memory");
        const int rc = from ? MapLoad(path.c_str()) : MapDecodeSized(img.data(), long(img.size()));
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(maperror, MAPERR_NOMEMORY);
        EXPECT_NE(strstr(maperrortext, "ceiling of 100 bytes"), nullptr) << maperrortext;
        EXPECT_TRUE(test_engine_empty());
        MapData d;
        EXPECT_EQ(from ? MapReadFile(path.c_str(), &d)
                       : MapReadImage(img.data(), long(img.size()), &d),
                  -1);
        EXPECT_EQ(maperror, MAPERR_NOMEMORY);
    }
    /* Enough for the record but not the converted graphics and tiles: the
     * graphics step refuses before it makes either. */
    MapSetMemoryLimit(12000); /* the record holds about 8.5 KB, the step needs 16 KB more */
    EXPECT_EQ(MapDecodeSized(img.data(), long(img.size())), -1);
    EXPECT_EQ(maperror, MAPERR_NOMEMORY);
    EXPECT_NE(strstr(maperrortext, "converted graphics"), nullptr) << maperrortext;
    EXPECT_TRUE(test_engine_empty());
    EXPECT_EQ(MapSetMemoryLimit(0), 12000);
    EXPECT_EQ(MapDecodeSized(img.data(), long(img.size())), 0) << maperrortext;
}

/* A 1 MB file of eight 32767 x 32767 run-length layers (every row one run)
 * would ask 2 GiB a layer: refused at the first, with no allocation near it.
 * Under a raised ceiling the same file would be honest, so the refusal is the
 * ceiling's own. */
TEST_F(Memory, SmallFileDeclaringHugeLayersIsRefused) {
    Map m;
    m.maptype = 2;
    m.width = m.height = 32767;
    m.blockwidth = m.blockheight = 1;
    m.bgfx = Bytes(2, 0);
    m.blocks.push_back(Block());
    Bytes chunks = chunk("MPHD", mphd_data(m));
    const Bytes bkdt = chunk("BKDT", bkdt_data(m)), bgfx = chunk("BGFX", m.bgfx);
    chunks.insert(chunks.end(), bkdt.begin(), bkdt.end());
    chunks.insert(chunks.end(), bgfx.begin(), bgfx.end());
    Bytes rows;
    for (int y = 0; y < 32767; y++) {
        put16(rows, false, -32767);
        put16(rows, false, 0);
    }
    for (int l = 0; l < MAPLAYERS; l++) {
        const Bytes c = chunk(l == 0 ? "BODY" : "LYR" + std::to_string(l), rows);
        chunks.insert(chunks.end(), c.begin(), c.end());
    }
    const Bytes img = container(chunks);
    ASSERT_LT(img.size(), 1100000u);
    const std::string path = test_temp_path("amplification.fmp");
    ASSERT_TRUE(write_bytes(img, path));
    for (int from = 0; from < 2; from++) {
        SCOPED_TRACE(from ? "from a file" : "from memory");
        reset_counts();
        const int rc = from ? MapLoad(path.c_str()) : MapDecodeSized(img.data(), long(img.size()));
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(maperror, MAPERR_NOMEMORY);
        EXPECT_NE(strstr(maperrortext, "ceiling of 1073741824 bytes"), nullptr) << maperrortext;
        EXPECT_EQ(mapfault.layer, 0);
        EXPECT_STREQ(mapfault.tag, "BODY");
        EXPECT_TRUE(test_engine_empty());
        /* What was asked for: the chunks of a 1 MB file, never a layer. */
        EXPECT_LT(test_alloc_bytes, 4 * MiB);
    }
}

/* A file of size bytes holding what the sample holds, with one big chunk
 * (tag, n data bytes, sparse) after the header; the file stops present bytes
 * into that chunk when present < n. false when the file system cannot make
 * the file. */
static bool sparse_file(const std::string &path, const Bytes &img, const char *tag, long n,
                        long present) {
    /* The chunks of img: header first, the rest after the big chunk. */
    const size_t mphd =
        12 + 8 + size_t((img[16] << 24) | (img[17] << 16) | (img[18] << 8) | img[19]);
    Bytes head(img.begin(), img.begin() + long(mphd));
    const long long total = (long long)img.size() + 8 + n;
    const long L = long(total - 8 > 0x7fffffff ? 0x7fffffff : total - 8);
    for (int i = 0; i < 4; i++)
        head[size_t(4 + i)] = uint8_t(L >> (24 - 8 * i));
    const Bytes big = chunk(tag, Bytes(), n);
    head.insert(head.end(), big.begin(), big.end());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, head.data(), head.size()) == ssize_t(head.size());
    if (present < n) {
        ok = ok && ftruncate(fd, off_t(head.size()) + present) == 0;
    } else {
        ok = ok && lseek(fd, n, SEEK_CUR) >= 0;
        const size_t rest = img.size() - mphd;
        ok = ok && write(fd, img.data() + mphd, rest) == ssize_t(rest);
    }
    return close(fd) == 0 && ok;
}

/* 2 GB sparse files: an unknown chunk or a list text of that size is passed
 * over unread, a colour map or graphics chunk of that size is refused at the
 * ceiling; none makes the load ask for more than a few MiB. */
TEST_F(Memory, SparseTwoGigabyteChunks) {
    const Bytes img = write(small_map());
    const long big = 0x7fffffff - 200000;
    struct Row {
        const char *shows;
        const char *tag;
        long present;
        int rc, code;
    } rows[] = {
        {"an unknown chunk", "JUNK", big, 0, MAPERR_NONE},
        {"a list text", "NOVC", big, 0, MAPERR_NONE},
        {"a colour map", "CMAP", big, -1, MAPERR_NOMEMORY},
        {"graphics before the real ones", "BGFX", big, -1, MAPERR_NOMEMORY},
        {"an unknown chunk the file holds half of", "JUNK", big / 2, -1, MAPERR_BADFILE},
    };
    const std::string path = test_temp_path("sparse.fmp");
    for (const Row &r : rows) {
        SCOPED_TRACE(r.shows);
        if (!sparse_file(path, img, r.tag, big, r.present)) GTEST_SKIP() << "no sparse files here";
        reset_counts();
        EXPECT_EQ(MapLoad(path.c_str()), r.rc) << maperrortext;
        EXPECT_EQ(maperror, r.code) << maperrortext;
        EXPECT_LT(test_alloc_bytes, 4 * MiB);
        if (r.rc == 0) {
            EXPECT_EQ(mapwidth, 8);
            EXPECT_STREQ(mapnovctext, "");
        } else {
            EXPECT_STREQ(mapfault.tag, r.tag);
            EXPECT_TRUE(test_engine_empty());
        }
        reset_counts();
        MapData d;
        EXPECT_EQ(MapReadFile(path.c_str(), &d), r.rc);
        EXPECT_LT(test_alloc_bytes, 4 * MiB);
        MapDataFree(&d);
    }
    unlink(path.c_str());
}

/* The data of a colour map and of the graphics is held once: a file load
 * asks for about their size (read into place), not twice it. */
TEST_F(Memory, ChunkDataIsHeldOnce) {
    Map m = small_map();
    m.has_cmap = true;
    m.cmap = Bytes(3 * MiB, 5);
    m.bgfx.resize(4 * MiB); /* 8192 graphics of 16 x 16 at 2 bytes */
    m.numblockgfx = 16;
    const std::string path = test_temp_path("held-once.fmp");
    ASSERT_TRUE(write_file(m, path));
    reset_counts();
    MapData d;
    ASSERT_EQ(MapReadFile(path.c_str(), &d), 0) << maperrortext;
    EXPECT_EQ(d.cmapbytes, long(3 * MiB));
    EXPECT_LT(test_alloc_bytes, 7 * MiB + MiB / 2);
    MapDataFree(&d);
}
