/* test_tiled_limits.cpp - Tiled maps made to hurt the import: nesting past
 * any bound, our own bookkeeping properties lying about sizes, inputs whose
 * work or memory could grow with a power of their size, streams with bytes
 * after their end, and the files around a map that are not regular files.
 * Each is refused with a message or converted within bounds; this program
 * counts the bytes operator new hands out, so that memory is checked too. */
#include "mapengine.h"
#include "support.h"
#include "tiledfix.h"
#include "tiledimport.h"
#include "tiledmodel.h"
#include "tiledscheme.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define LIMITS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LIMITS_ASAN 1
#endif
#endif
#ifdef LIMITS_ASAN
#include <sanitizer/asan_interface.h>
#endif

/* Bytes handed out by operator new and not yet given back, and the most at
 * any time since the last reset. */
static std::atomic<long long> live_bytes{0}, peak_bytes{0};

static void *counted_new(size_t n) {
    void *p = malloc(n + 16);
    if (!p) throw std::bad_alloc();
    *(size_t *)p = n;
    long long now = live_bytes += (long long)n;
    long long was = peak_bytes.load();
    while (now > was && !peak_bytes.compare_exchange_weak(was, now)) {
    }
    return (char *)p + 16;
}
static void counted_delete(void *p) noexcept {
    if (!p) return;
    char *b = (char *)p - 16;
    live_bytes -= (long long)*(size_t *)b;
    free(b);
}
void *operator new(size_t n) {
    return counted_new(n);
}
void *operator new[](size_t n) {
    return counted_new(n);
}
void *operator new(size_t n, const std::nothrow_t &) noexcept {
    try {
        return counted_new(n);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](size_t n, const std::nothrow_t &) noexcept {
    try {
        return counted_new(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void *p) noexcept {
    counted_delete(p);
}
void operator delete[](void *p) noexcept {
    counted_delete(p);
}
void operator delete(void *p, size_t) noexcept {
    counted_delete(p);
}
void operator delete[](void *p, size_t) noexcept {
    counted_delete(p);
}

namespace {

/* The most bytes held at once while f runs, beyond what was held before. */
template <typename F> long long peak_of(F f) {
    const long long before = live_bytes.load();
    peak_bytes = before;
    f();
    return peak_bytes.load() - before;
}

const long long MiB = 1 << 20;

/* The most resident memory while f runs, beyond what was resident before,
 * for what operator new does not see (big cell arrays are mapped on their
 * own): the kernel's high-water mark, reset first. -1 where it cannot be. */
long long value_kb(const char *field) {
    FILE *f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long long v = -1;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, strlen(field)) == 0) v = atoll(line + strlen(field));
    fclose(f);
    return v;
}
template <typename F> long long resident_peak_of(F f) {
    FILE *c = fopen("/proc/self/clear_refs", "w");
    bool reset = c && fputs("5", c) >= 0;
    if (c) reset = fclose(c) == 0 && reset;
    const long long before = value_kb("VmRSS:");
    f();
    const long long hwm = value_kb("VmHWM:");
    return reset && before >= 0 && hwm >= 0 ? (hwm - before) * 1024 : -1;
}

Picture small_sheet() {
    SheetSpec s;
    return fix_sheet(s); /* 4 x 2 tiles of 16 x 16 */
}

/* A picture reader that serves the small sheet for every path and counts
 * the reads. */
struct Pictures {
    int reads = 0;
    Picture sheet = small_sheet();
    tiled::PictureReader reader() {
        return [this](const std::string &, Picture &out, std::string &) {
            reads++;
            out = sheet;
            return true;
        };
    }
};

tiled::FileReader no_files() {
    return [](const std::string &, std::string &, std::string &why) {
        why = "no files here";
        return false;
    };
}

bool read_text(const std::string &text, tiled::Map &map, std::string &why,
               const tiled::FileReader &files = no_files()) {
    size_t i = text.find_first_not_of(" \n");
    return i != std::string::npos && text[i] == '{'
               ? tiled::read_tmj(text, "t.tmj", "", files, map, why)
               : tiled::read_tmx(text, "t.tmx", "", files, map, why);
}

const char *TILESET = "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"16\" tileheight=\"16\" "
                      "tilecount=\"8\" columns=\"4\"><image source=\"t.png\" width=\"64\" "
                      "height=\"32\"/></tileset>";

std::string tmx(const std::string &body, int w = 1, int h = 1) {
    return "<map version=\"1.8\" orientation=\"orthogonal\" width=\"" + std::to_string(w) +
           "\" height=\"" + std::to_string(h) + "\" tilewidth=\"16\" tileheight=\"16\">" + body +
           "</map>";
}

std::string repeat(const std::string &s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; i++)
        out += s;
    return out;
}

/* A packed property that claims claim bytes and holds payload. */
std::string packed_claim(uint32_t claim, const std::vector<uint8_t> &payload = {}) {
    std::vector<uint8_t> out(4), z(compressBound(payload.size()));
    for (int i = 0; i < 4; i++)
        out[i] = (uint8_t)(claim >> (8 * i));
    uLongf n = z.size();
    compress(z.data(), &n, payload.data(), payload.size());
    out.insert(out.end(), z.begin(), z.begin() + n);
    return tiled::base64_encode(out.data(), out.size());
}

} // namespace

/* Nesting deeper than any map needs is refused with the line, before
 * anything walks it: JSON arrays in a property's value (which the reader
 * would print recursively), XML elements, and groups in both formats. */
TEST(TiledLimits, NestingPastTheBoundIsRefused) {
    const size_t deep = 100000;
    struct Row {
        const char *what;
        std::string text;
        const char *says;
    } rows[] = {
        {"JSON arrays in a property",
         "{\"width\":1,\"height\":1,\"tilewidth\":16,\"tileheight\":16,\"layers\":[],\n"
         "\"properties\":[{\"name\":\"p\",\"value\":" +
             repeat("[", deep) + repeat("]", deep) + "}]}",
         "t.tmj:2: arrays and objects nested more than 256 deep"},
        {"JSON objects", "{\"a\":" + repeat("{\"a\":", deep) + "1" + repeat("}", deep + 1),
         "t.tmj:1: arrays and objects nested more than 256 deep"},
        {"XML elements", tmx("\n" + repeat("<a>", deep) + repeat("</a>", deep)),
         "t.tmx:2: <a>: elements nested more than 256 deep"},
        {"groups", tmx(repeat("<group name=\"g\">", 70) + repeat("</group>", 70)),
         "groups nested too deep"},
        {"JSON groups",
         "{\"width\":1,\"height\":1,\"tilewidth\":16,\"tileheight\":16,\"layers\":" +
             repeat("[{\"type\":\"group\",\"name\":\"g\",\"layers\":", 70) + "[]" +
             repeat("}]", 70) + "}",
         "groups nested too deep"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        tiled::Map map;
        std::string why;
        EXPECT_FALSE(read_text(r.text, map, why));
        EXPECT_NE(why.find(r.says), std::string::npos) << why;
    }
    /* Brackets inside strings are text, not nesting; nesting within the
     * bound is read, a class property's members kept as JSON. */
    std::string ok = "{\"width\":1,\"height\":1,\"tilewidth\":16,\"tileheight\":16,\"layers\":[],"
                     "\"properties\":[{\"name\":\"s\",\"value\":\"" +
                     repeat("[{", 1000) +
                     "\\\"\"},{\"name\":\"c\",\"type\":\"class\",\"value\":" + repeat("[", 200) +
                     repeat("]", 200) + "}]}";
    tiled::Map map;
    std::string why;
    ASSERT_TRUE(read_text(ok, map, why)) << why;
    ASSERT_EQ(map.props.size(), 2u);
    EXPECT_EQ(map.props[0].value, repeat("[{", 1000) + "\"");
    EXPECT_EQ(map.props[1].value, repeat("[", 200) + repeat("]", 200));
}

namespace {

/* A map that says it is one we exported, built as the export builds it:
 * a 2 x 1 map of one layer, two block records, graphics 0..2, and what a
 * row may change. */
struct Ours {
    std::string header = "1,1,16,32,2,3,0";
    std::vector<uint8_t> blocks = std::vector<uint8_t>(64, 0);
    std::vector<uint8_t> cells = {0, 0, 1, 0};
    std::string cells_text;            /* the property as written, if not empty */
    std::vector<uint32_t> fg = {0, 2}; /* gids the foreground layer shows */
    std::vector<tiled::Property> extra;
    int width = 2, height = 1, tile = 16;
    Ours() { blocks[32 + 4] = 1; } /* record 1: foreground graphic 1 */
    tiled::Map map() const {
        tiled::Map m;
        m.width = width;
        m.height = height;
        m.tilewidth = m.tileheight = 16;
        m.props = {{FMP_FORMAT, "string", "1"},
                   {FMP_HEADER, "string", header},
                   {FMP_BLOCKS, "string", tiled::pack_bytes(blocks)}};
        m.props.insert(m.props.end(), extra.begin(), extra.end());
        tiled::Tileset ts;
        ts.name = "t";
        ts.tilewidth = ts.tileheight = tile;
        ts.offsety = tile - 16;
        ts.image = "t.png";
        m.tilesets.push_back(ts);
        tiled::Layer g;
        g.kind = tiled::Layer::GROUP;
        g.name = "layer 0";
        g.props = {
            {FMP_CELLS, "string", cells_text.empty() ? tiled::pack_bytes(cells) : cells_text}};
        tiled::Layer l;
        l.name = "foreground";
        l.width = width;
        l.height = height;
        l.gids.assign(fg.begin(), fg.end());
        if (l.gids.size() != (size_t)width * height) l.gids.resize((size_t)width * height);
        g.children.push_back(l);
        m.layers.push_back(g);
        return m;
    }
};

} // namespace

/* Our own properties are outside input: each that claims more than the map
 * it describes can hold, or describes a map our engine or the map type
 * cannot hold, is ignored with a note that says so, and the map is rebuilt
 * from its tiles; memory stays within a few MiB whatever they claim. An
 * honest one restores exactly. */
TEST(TiledLimits, OurPropertiesAreCheckedAgainstTheMap) {
    struct Row {
        const char *what;
        Ours o;
        const char *says; /* in the note; null: restored */
    };
    std::vector<Row> rows;
    rows.push_back({"honest", Ours(), nullptr});
    {
        Row r{"graphics of 4096 x 4096", Ours(), "graphics of 4096x4096 pixels, more than"};
        r.o.header = "1,1,8,32,1,32767,0";
        r.o.blocks.resize(32);
        r.o.cells = {0, 0, 0, 0};
        r.o.fg = {0, 0};
        r.o.tile = 4096;
        r.o.extra = {{FMP_GFX8, "string", packed_claim(0xffffffffu)}};
        rows.push_back(r);
    }
    {
        Row r{"gfx8 claims 4 GiB", Ours(),
              "fmp.gfx8: says it holds 4294967295 bytes, more than the 768 the map has room for"};
        r.o.header = "1,1,8,32,2,3,0";
        r.o.extra = {{FMP_GFX8, "string", packed_claim(0xffffffffu)}};
        rows.push_back(r);
    }
    {
        /* The claim is what the map has room for, far beyond what its few
         * bytes can inflate to. */
        Row r{"cells claim 4 MiB", Ours(),
              "fmp.cells: says it holds 4194304 bytes, more than its 8 compressed bytes can"};
        r.o.width = 8192;
        r.o.height = 256;
        r.o.fg.clear();
        r.o.cells_text = packed_claim(8192 * 256 * 2);
        rows.push_back(r);
    }
    {
        Row r{"records of 32767 bytes", Ours(), "block records of 32767 bytes, more than"};
        r.o.header = "1,1,16,32767,32767,3,0";
        r.o.blocks.assign(32 * 32767, 0);
        rows.push_back(r);
    }
    {
        /* Type 0 keeps cells as 16-bit byte offsets: block 1024 would come
         * back as an animation reference. */
        Row r{"type 0 cut", Ours(), "map type 0 stores a cell as a 16-bit byte offset"};
        r.o.header = "0,1,16,32,1025,3,0";
        r.o.blocks.assign(32 * 1025, 0);
        r.o.cells = {0, 4, 0, 0}; /* block 1024 */
        r.o.fg = {0, 0};
        rows.push_back(r);
    }
    {
        Row r{"record names graphic 3", Ours(), "names a graphic the map lacks"};
        r.o.blocks[32 + 8] = 3;
        rows.push_back(r);
    }
    {
        Row r{"animation outside its sequence", Ours(), "frames lie outside the sequence"};
        std::vector<uint8_t> a = {2, 0, 0, 0};
        a.insert(a.end(), 16, 0);
        a.insert(a.end(), {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0}); /* frames 0..9 */
        a.insert(a.end(), {1, 0, 0, 0, 0, 0, 0, 0});                         /* one frame */
        r.o.extra = {{FMP_ANIMS, "string", tiled::pack_bytes(a)}};
        rows.push_back(r);
    }
    for (Row &r : rows) {
        SCOPED_TRACE(r.what);
        tiled::Map map = r.o.map();
        Pictures pics;
        tiled::ImportOptions opt;
        tiled::ImportResult res;
        std::string why;
        bool ok = false;
        long long peak =
            peak_of([&] { ok = tiled::import_map(map, "t.tmx", opt, pics.reader(), res, why); });
        EXPECT_LT(peak, 96 * MiB);
        ASSERT_TRUE(ok) << why;
        std::string notes;
        for (const std::string &n : res.notes)
            notes += n + "\n";
        if (!r.says) {
            EXPECT_TRUE(res.notes.empty()) << notes;
            EXPECT_EQ(res.map.blocks.size(), 2u);
            EXPECT_EQ(res.map.layers[0], std::vector<int16_t>({0, 1}));
            continue;
        }
        EXPECT_NE(notes.find(std::string("a map we exported, but ")), std::string::npos) << notes;
        EXPECT_NE(notes.find(r.says), std::string::npos) << notes;
        std::string reason;
        EXPECT_TRUE(mapwriter::fits(res.map, reason)) << reason;
        mapwriter::Bytes bytes = mapwriter::write(res.map);
        MapData d;
        memset(&d, 0, sizeof d);
        EXPECT_EQ(MapReadImage(bytes.data(), (long)bytes.size(), &d), 0) << maperrortext;
        MapDataFree(&d);
    }
}

/* Work and memory that grow with the input, not a power of it: one picture
 * spelt many ways, and one external tileset named many times, are each read
 * once (and the tileset's contents held once); a tileset of many tiles and
 * a cell of animated stacks are converted; a long group name and many
 * layers give short notes, and not more than a hundred of them. */
TEST(TiledLimits, EachPictureAndTilesetIsReadOnce) {
    /* 64 tilesets on "t.png", "./t.png", ".//t.png", ... and a collection
     * tileset of 64 tiles on the same picture, spelt as many ways. */
    std::string body, coll, cells;
    for (int i = 0; i < 64; i++) {
        std::string path = repeat(i % 2 ? ".//" : "./", (size_t)i) + "t.png";
        body += "<tileset firstgid=\"" + std::to_string(1 + 8 * i) +
                "\" name=\"t\" tilewidth=\"16\" tileheight=\"16\"><image source=\"" + path +
                "\"/></tileset>";
        coll += "<tile id=\"" + std::to_string(i) + "\"><image source=\"" + path + "\"/></tile>";
        cells += std::to_string(1 + 8 * i + i % 8) + "," + std::to_string(1001 + i) + ",";
    }
    body += "<tileset firstgid=\"1001\" name=\"c\" tilewidth=\"64\" tileheight=\"32\">" + coll +
            "</tileset>";
    cells.pop_back();
    body += "<layer name=\"l\" width=\"128\" height=\"1\"><data encoding=\"csv\">" + cells +
            "</data></layer>";
    tiled::Map map;
    std::string why;
    ASSERT_TRUE(read_text(tmx(body, 128, 1), map, why)) << why;
    Pictures pics;
    tiled::ImportResult res;
    ASSERT_TRUE(tiled::import_map(map, "t.tmx", tiled::ImportOptions(), pics.reader(), res, why))
        << why;
    EXPECT_EQ(pics.reads, 1);

    /* One external tileset of 20000 properties named by 500 elements, two
     * spellings: read once, its contents held once. */
    std::string tsx = "<tileset name=\"p\" tilewidth=\"16\" tileheight=\"16\"><image "
                      "source=\"t.png\"/><tile id=\"0\"><properties>" +
                      repeat("<property name=\"a\" value=\"1\"/>", 20000) +
                      "</properties></tile></tileset>";
    int reads = 0;
    tiled::FileReader files = [&](const std::string &path, std::string &bytes, std::string &w) {
        reads++;
        if (path != "p.tsx" && path != "./p.tsx") {
            w = "no such file";
            return false;
        }
        bytes = tsx;
        return true;
    };
    std::string refs;
    for (int i = 0; i < 500; i++)
        refs += "<tileset firstgid=\"" + std::to_string(1 + 8 * i) + "\" source=\"" +
                (i % 2 ? "./p.tsx" : "p.tsx") + "\"/>";
    refs +=
        "<layer name=\"l\" width=\"2\" height=\"1\"><data encoding=\"csv\">1,3994</data></layer>";
    tiled::Map many;
    long long peak =
        peak_of([&] { ASSERT_TRUE(read_text(tmx(refs, 2, 1), many, why, files)) << why; });
    EXPECT_EQ(reads, 1);
    EXPECT_LT(peak, 32 * MiB); /* the tileset once is about 3 MiB; 500 times, 1.5 GiB */
    ASSERT_EQ(many.tilesets.size(), 500u);
    EXPECT_EQ(many.tilesets[499].shares, 0);
    EXPECT_EQ(many.content(499).tiles.size(), 1u);
    Pictures pics2;
    ASSERT_TRUE(tiled::import_map(many, "t.tmx", tiled::ImportOptions(), pics2.reader(), res, why))
        << why;
    /* gid 3994 is tile 1 of the tileset at 3993: the second column of the sheet */
    EXPECT_EQ(res.map.layers[0].size(), 2u);
    EXPECT_EQ(res.notes.size(), 1u); /* property "a" not carried over, once */
}

TEST(TiledLimits, BigInputsStayLinear) {
    /* 100000 tiles, each with a property: every one is found. */
    std::string tiles;
    for (int i = 0; i < 100000; i++)
        tiles += "<tile id=\"" + std::to_string(99999 - i) +
                 "\"><properties><property name=\"userbyte1\" type=\"int\" value=\"" +
                 std::to_string((99999 - i) % 256) + "\"/></properties></tile>";
    std::string body = "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"1\" tileheight=\"1\">"
                       "<image source=\"t.png\"/>" +
                       tiles + "</tileset>";
    body +=
        "<layer name=\"l\" width=\"2\" height=\"1\"><data encoding=\"csv\">2048,1</data></layer>";
    tiled::Map map;
    std::string why;
    ASSERT_TRUE(read_text(tmx(body, 2, 1), map, why)) << why;
    Pictures pics;
    pics.sheet.width = pics.sheet.height = 256; /* 65536 tiles of 1 x 1 */
    pics.sheet.rgba.assign(256 * 256 * 4, 255);
    tiled::ImportResult res;
    ASSERT_TRUE(tiled::import_map(map, "t.tmx", tiled::ImportOptions(), pics.reader(), res, why))
        << why;
    EXPECT_EQ(res.map.blocks[(size_t)res.map.layers[0][0]].userbyte1, 2047 % 256);

    /* An animated tile of 2048 one-tick frames in four layers, with every
     * combination of flips: 512 stacks, which come to one animation (the
     * tile is of one colour), worked out once. */
    std::string frames = repeat("<frame tileid=\"0\" duration=\"10\"/>", 2048);
    body = "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"16\" tileheight=\"16\"><image "
           "source=\"t.png\"/><tile id=\"0\"><animation>" +
           frames + "</animation></tile></tileset>";
    for (int l = 0; l < 4; l++) {
        std::string c;
        for (int i = 0; i < 512; i++)
            c += std::to_string(1u | (uint32_t)((i >> (3 * (l % 3))) & 7) << 29) + ",";
        c.pop_back();
        body += "<layer name=\"l" + std::to_string(l) +
                "\" width=\"512\" height=\"1\"><data encoding=\"csv\">" + c + "</data></layer>";
    }
    Pictures solid;
    solid.sheet.width = solid.sheet.height = 16;
    solid.sheet.rgba.assign(16 * 16 * 4, 200);
    ASSERT_TRUE(read_text(tmx(body, 512, 1), map, why)) << why;
    ASSERT_TRUE(tiled::import_map(map, "t.tmx", tiled::ImportOptions(), solid.reader(), res, why))
        << why;
    EXPECT_EQ(res.map.anims.size(), 1u);
    EXPECT_EQ(res.map.animseq.size(), 2048u);
}

TEST(TiledLimits, NotesAreShortAndFew) {
    /* A group of a 1 MiB name holding 1000 hidden layers. */
    std::string layers;
    for (int i = 0; i < 1000; i++)
        layers +=
            "<layer name=\"a" + std::to_string(i) +
            "\" width=\"1\" height=\"1\" visible=\"0\"><data encoding=\"csv\">1</data></layer>";
    std::string body = std::string(TILESET) + "<group name=\"" + std::string(1 << 20, 'G') + "\">" +
                       layers + "</group>";
    tiled::Map map;
    std::string why;
    ASSERT_TRUE(read_text(tmx(body), map, why)) << why;
    Pictures pics;
    tiled::ImportResult res;
    long long peak = peak_of([&] {
        ASSERT_TRUE(
            tiled::import_map(map, "t.tmx", tiled::ImportOptions(), pics.reader(), res, why))
            << why;
    });
    EXPECT_LT(peak, 16 * MiB);
    ASSERT_EQ(res.notes.size(), 101u);
    for (const std::string &n : res.notes)
        EXPECT_LT(n.size(), 200u) << n;
    EXPECT_EQ(res.notes.back(), "900 more notes not shown");
    EXPECT_NE(res.notes[0].find("GGG...\"/\"a0\": hidden"), std::string::npos) << res.notes[0];
}

/* Messages say what the value or the limit really is. */
TEST(TiledLimits, MessagesNameTheRealValueAndLimit) {
    struct Row {
        const char *what;
        std::string text;
        const char *says;
    } rows[] = {
        {"huge unsigned",
         "{\"width\":18446744073709551615,\"height\":1,\"tilewidth\":16,\"tileheight\":16}",
         "\"width\" is 18446744073709551615, not in 0..32767"},
        {"huge float", "{\"width\":1e20,\"height\":1,\"tilewidth\":16,\"tileheight\":16}",
         "\"width\" is 1e+20, not in 0..32767"},
        {"negative", "{\"width\":-5,\"height\":1,\"tilewidth\":16,\"tileheight\":16}",
         "\"width\" is -5, not in 0..32767"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        tiled::Map map;
        std::string why;
        EXPECT_FALSE(read_text(r.text, map, why));
        EXPECT_NE(why.find(r.says), std::string::npos) << why;
    }
    /* The cells of a layer, not its sides, are over the limit. */
    tiled::Map map;
    map.width = map.height = 32767;
    map.tilewidth = map.tileheight = 16;
    Pictures pics;
    tiled::ImportResult res;
    std::string why;
    EXPECT_FALSE(tiled::import_map(map, "t.tmx", tiled::ImportOptions(), pics.reader(), res, why));
    EXPECT_NE(why.find("the map is 32767x32767 cells, 1073676289 in all; this converter takes at "
                       "most 16777216 cells a layer"),
              std::string::npos)
        << why;
    /* An infinite map whose tiles lie too far apart: the side is. */
    std::string inf =
        "<map version=\"1.8\" orientation=\"orthogonal\" width=\"1\" height=\"1\" "
        "tilewidth=\"16\" tileheight=\"16\" infinite=\"1\">" +
        std::string(TILESET) +
        "<layer name=\"l\" width=\"1\" height=\"1\"><data encoding=\"csv\">"
        "<chunk x=\"0\" y=\"0\" width=\"1\" height=\"1\">1</chunk>"
        "<chunk x=\"40000\" y=\"0\" width=\"1\" height=\"1\">1</chunk></data></layer></map>";
    ASSERT_TRUE(read_text(inf, map, why)) << why;
    EXPECT_FALSE(tiled::import_map(map, "t.tmx", tiled::ImportOptions(), pics.reader(), res, why));
    EXPECT_NE(why.find("the map's tiles span 40016x16 cells; our maps hold at most 32767 a side"),
              std::string::npos)
        << why;
}

/* A compressed layer is one stream and nothing after it. */
TEST(TiledLimits, CompressedDataEndsWithItsStream) {
    std::vector<uint32_t> cells(16, 1);
    for (const char *comp : {"zlib", "gzip", "zstd"}) {
        SCOPED_TRACE(comp);
        std::string one, why;
        ASSERT_TRUE(tiled::encode_cells(cells, 4, "base64", comp, one, why));
        std::vector<uint8_t> raw, half;
        ASSERT_TRUE(tiled::base64_decode(one, raw, why));
        std::vector<uint32_t> eight(8, 1);
        std::string h;
        ASSERT_TRUE(tiled::encode_cells(eight, 4, "base64", comp, h, why));
        ASSERT_TRUE(tiled::base64_decode(h, half, why));
        struct Row {
            const char *what;
            std::vector<uint8_t> data;
            const char *says; /* null: decodes */
        } rows[] = {
            {"one stream", raw, nullptr},
            {"garbage after it", raw, "goes on after the end of its stream"},
            {"a second stream", raw, "goes on after the end of its stream"},
            {"two halves", half, "goes on after the end of its stream"},
        };
        rows[1].data.insert(rows[1].data.end(), {1, 2, 3, 4});
        rows[2].data.insert(rows[2].data.end(), raw.begin(), raw.end());
        rows[3].data.insert(rows[3].data.end(), half.begin(), half.end());
        for (const Row &r : rows) {
            SCOPED_TRACE(r.what);
            tiled::Gids got;
            std::string text = tiled::base64_encode(r.data.data(), r.data.size());
            bool ok = tiled::decode_cells(text, "base64", comp, 16, got, why);
            EXPECT_EQ(ok, r.says == nullptr) << why;
            if (r.says) {
                EXPECT_NE(why.find(r.says), std::string::npos) << why;
            }
        }
    }
}

/* External tilesets are read as the tools read their inputs: a FIFO is
 * refused without blocking, so are a folder and a file over the bound. */
TEST(TiledLimits, ExternalFilesAreRegularFiles) {
    std::string d = fix_dir("limits-files");
    ASSERT_EQ(mkfifo((d + "/fifo.tsx").c_str(), 0600), 0);
    mkdir((d + "/dir.tsx").c_str(), 0755);
    ASSERT_TRUE(fix_write_text(d + "/big.tsx", std::string(2000, ' ')));
    ASSERT_TRUE(fix_write_text(d + "/ok.tsx",
                               "<tileset name=\"o\" tilewidth=\"16\" "
                               "tileheight=\"16\"><image source=\"t.png\"/></tileset>"));
    tiled::FileReader files = tiled::file_reader(1000);
    struct Row {
        const char *file, *says;
    } rows[] = {
        {"fifo.tsx", "fifo.tsx: not a regular file"},
        {"dir.tsx", "dir.tsx: is a directory"},
        {"big.tsx", "big.tsx: larger than the limit of 1000 bytes"},
        {"none.tsx", "none.tsx: No such file or directory"},
        {"ok.tsx", nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.file);
        tiled::Map map;
        std::string why;
        bool ok =
            tiled::read_tmx(tmx("<tileset firstgid=\"1\" source=\"" + std::string(r.file) + "\"/>"),
                            d + "/m.tmx", d + "/", files, map, why);
        EXPECT_EQ(ok, r.says == nullptr) << why;
        if (r.says) {
            EXPECT_NE(why.find(r.says), std::string::npos) << why;
        }
    }
}

/* Under AddressSanitizer the cells of a big layer come from the same
 * mapping as in the program that ships, and what lies past them is
 * poisoned, so that a stray read or write past the end is reported. */
TEST(TiledLimits, BigCellArraysAreGuardedUnderAsan) {
#ifdef LIMITS_ASAN
    for (size_t n : {(size_t)3 << 20, (size_t)4 << 20, (size_t)5 << 20}) {
        SCOPED_TRACE(n);
        uint8_t *p = (uint8_t *)tiled::cells_allocate(n);
        EXPECT_FALSE(__asan_address_is_poisoned(p));
        EXPECT_FALSE(__asan_address_is_poisoned(p + n - 1));
        EXPECT_TRUE(__asan_address_is_poisoned(p + n));
        EXPECT_TRUE(
            __asan_address_is_poisoned(p + ((n + (2 << 20) - 1) & ~(size_t)((2 << 20) - 1))));
        p[0] = p[n - 1] = 1;
        tiled::cells_release(p, n);
    }
#else
    GTEST_SKIP() << "not built with AddressSanitizer";
#endif
}

/* Tile objects stacked in one cell make a layer each, which count against
 * the cells of all layers before any is made. */
TEST(TiledLimits, TileObjectLayersCountAgainstTheCells) {
    std::string objects;
    for (int i = 0; i < 20; i++)
        objects += "<object id=\"" + std::to_string(i + 1) +
                   "\" gid=\"1\" x=\"0\" y=\"16\" width=\"16\" height=\"16\"/>";
    tiled::Map map;
    std::string why;
    ASSERT_TRUE(read_text(
        tmx(std::string(TILESET) + "<objectgroup name=\"o\">" + objects + "</objectgroup>", 4096,
            4096),
        map, why))
        << why;
    Pictures pics;
    tiled::ImportResult res;
    bool ok = true;
    long long peak = resident_peak_of([&] {
        ok = tiled::import_map(map, "t.tmx", tiled::ImportOptions(), pics.reader(), res, why);
    });
    EXPECT_FALSE(ok);
    EXPECT_NE(why.find("its tile objects need 20 layers of 16777216 cells"), std::string::npos)
        << why;
    EXPECT_LT(peak, 32 * MiB); /* one layer of the map's cells is 64 MiB */
}
