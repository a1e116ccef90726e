/* test_tools.cpp - the command-line tools run as a user runs them: fmpinfo's
 * report and diagnosis of valid and broken maps (text and JSON), fmprender's
 * pictures against the engine's own drawing into a memory bitmap, exit
 * statuses and usage texts. */
#include "drawfix.h"
#include "mapengine.h"
#include "mapwriter.h"
#include "support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <loadpng.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#ifndef TOOLS_DIR
#define TOOLS_DIR "."
#endif

using mapwriter::Bytes;
using mapwriter::Map;

/* ------------------------------------------------------------- helpers */

struct ToolRun {
    int status = -1;
    std::string out, err;
};

static std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

/* Runs TOOLS_DIR/tool with args, no shell in between; stdout and stderr
 * are captured through files. */
static ToolRun run_tool(const std::string &tool, const std::vector<std::string> &args) {
    std::string exe = std::string(TOOLS_DIR) + "/" + tool;
    std::string outp = test_temp_path(tool + ".out"), errp = test_temp_path(tool + ".err");
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(exe.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ToolRun r;
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = slurp(outp);
    r.err = slurp(errp);
    return r;
}

static std::string save(const Bytes &b, const std::string &name) {
    std::string p = test_temp_path(name);
    EXPECT_TRUE(mapwriter::write_bytes(b, p));
    return p;
}

/* The number that follows key at the start of a line of out (after spaces),
 * or -1 when no line starts with it. */
static long count_after(const std::string &out, const std::string &key) {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        size_t p = line.find_first_not_of(' ');
        if (p == std::string::npos || line.compare(p, key.size(), key) != 0) continue;
        std::string rest = line.substr(p + key.size());
        if (rest.empty() || rest[0] != ' ') continue;
        return strtol(rest.c_str(), nullptr, 10);
    }
    return -1;
}

/* s is strictly valid UTF-8: no stray continuation bytes, no lead bytes
 * F5..FF or C0/C1, no overlong forms or surrogates. */
static bool valid_utf8(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        size_t len = c < 0x80                 ? 1
                     : c >= 0xc2 && c <= 0xdf ? 2
                     : c >= 0xe0 && c <= 0xef ? 3
                     : c >= 0xf0 && c <= 0xf4 ? 4
                                              : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (size_t k = 1; k < len; k++)
            if (((unsigned char)s[i + k] & 0xc0) != 0x80) return false;
        unsigned char d = len > 1 ? (unsigned char)s[i + 1] : 0;
        if ((c == 0xe0 && d < 0xa0) || (c == 0xed && d > 0x9f) || (c == 0xf0 && d < 0x90) ||
            (c == 0xf4 && d > 0x8f))
            return false;
        i += len;
    }
    return true;
}

/* A whole JSON text (RFC 8259, checked by nlohmann's parser) in valid UTF-8. */
static bool valid_json(const std::string &s) {
    return valid_utf8(s) && nlohmann::json::accept(s);
}

/* ----------------------------------------------------------- fixtures */

/* A small plain map: 5 x 4 cells of 8 x 8 blocks, 16-bit graphics that name
 * themselves (graphic 3 has a masked frame), four block records, one
 * two-frame animation, layers 0 and 1, stored run-length (type 2). */
static Map small_map() {
    Map m = drawfix::plain_map(5, 4, 8, 8);
    m.maptype = 2;
    drawfix::fill_gfx(
        m, 5, [](int n, int u, int v) { return n == 3 && (u == 0 || v == 0 || u == 7 || v == 7); });
    m.blocks.resize(4);
    m.blocks[1].bg = 1;
    m.blocks[2].bg = 2;
    m.blocks[2].fg = 3;
    m.blocks[2].fg3 = 4;
    m.blocks[3].bg = 3; /* see-through, with a masked frame */
    m.blocks[3].fg2 = 3;
    m.blocks[3].flags = MAPFLAG_COLLIDE0 | MAPFLAG_SEETHROUGH;
    m.has_anims = true;
    m.animseq = {1, 2};
    mapwriter::Anim a;
    a.type = ANIMTYPE_CYCLE;
    a.delay = 0;
    a.start = 0;
    a.end = 2;
    m.anims.push_back(a);
    m.layers[0] = {0, 1, 1,  2,  3, /* row 0 */
                   1, 1, -1, 2,  0, /* row 1: one animated cell */
                   3, 3, 3,  3,  3, /* row 2 */
                   2, 0, 1,  -1, 1};
    m.layers[1].assign(20, 2);
    return m;
}

/* --------------------------------------------------------------- fmpinfo */

TEST(FmpInfo, DescribesAValidMap) {
    Map m = small_map();
    std::string path = save(mapwriter::write(m), "small.fmp");
    ToolRun r = run_tool("fmpinfo", {path});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string &o = r.out;
    EXPECT_NE(o.find("container: FORM"), std::string::npos) << o;
    for (const char *tag : {"\"MPHD\"", "\"BKDT\"", "\"ANDT\"", "\"BGFX\"", "\"BODY\"", "\"LYR1\""})
        EXPECT_NE(o.find(tag), std::string::npos) << tag << "\n" << o;
    EXPECT_NE(o.find("map size       5 x 4 cells"), std::string::npos) << o;
    EXPECT_NE(o.find("block size     8 x 8 pixels"), std::string::npos) << o;
    EXPECT_NE(o.find("map type       2 (run-length rows)"), std::string::npos) << o;
    EXPECT_NE(o.find("block records  4 of 32 bytes (the BKDT chunk holds 4)"), std::string::npos)
        << o;
    EXPECT_NE(o.find("graphics       5 blocks (the BGFX chunk holds 5)"), std::string::npos) << o;
    EXPECT_NE(o.find("ANIMTYPE_CYCLE"), std::string::npos) << o;
    EXPECT_NE(o.find("verdict: valid"), std::string::npos) << o;
    /* Layer 0's histogram: 3 cells of block 0, 6 of block 1, 3 of 2, 6 of 3
     * and 2 animated; layer 1 is all block 2 (the first "block 2" line after
     * layer 0's belongs to layer 0). */
    size_t l1 = o.find("  layer 1");
    ASSERT_NE(l1, std::string::npos) << o;
    std::string layer0 = o.substr(o.find("  layer 0"), l1), layer1 = o.substr(l1);
    EXPECT_EQ(count_after(layer0, "block 0"), 3);
    EXPECT_EQ(count_after(layer0, "block 1"), 6);
    EXPECT_EQ(count_after(layer0, "block 2"), 3);
    EXPECT_EQ(count_after(layer0, "block 3"), 6);
    EXPECT_EQ(count_after(layer0, "anim  -1"), 2);
    EXPECT_EQ(count_after(layer1, "block 2"), 20);
}

TEST(FmpInfo, JsonCarriesTheSameReport) {
    Map m = small_map();
    /* An unknown chunk whose tag holds a quote, a control and a high byte,
     * and a file name with a quote and a non-ASCII letter, test escaping. */
    m.after.push_back({std::string("\"\x01\xff"
                                   "a",
                                   4),
                       Bytes(3, 0)});
    std::string path = save(mapwriter::write(m), "we\"ird-\xc3\xbc.fmp");
    ToolRun r = run_tool("fmpinfo", {"--json", path});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(valid_json(r.out)) << r.out;
    for (const char *field : {"\"valid\": true", "\"width\": 5", "\"height\": 4", "\"maptype\": 2",
                              "\"typename\": \"ANIMTYPE_CYCLE\"", "\"tag\": \"BODY\"",
                              "\"status\": \"skipped\"", "\"frames\": [", "\"value\": -1"})
        EXPECT_NE(r.out.find(field), std::string::npos) << field << "\n" << r.out;
    /* The strings as a JSON reader gets them: the quote and the name's letter
     * as they are, the control byte and the stray high byte as characters of
     * the same number. */
    nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["file"], path);
    bool found = false;
    for (const auto &c : j["chunks"])
        found |= c["tag"] == std::string("\"\x01\xc3\xbf"
                                         "a");
    EXPECT_TRUE(found) << r.out;
}

/* One malformed file: what it shows, its bytes, the exit status, and texts
 * the report must hold (the diagnosis in words and the chunk it names). */
struct Broken {
    const char *what;
    std::function<Bytes()> bytes;
    int status;
    std::vector<std::string> want;
};

static Bytes with_header(const std::function<void(Map &)> &change) {
    Map m = small_map();
    change(m);
    return mapwriter::write(m);
}

static Bytes chunks_of(const Map &m, const std::vector<Bytes> &more) {
    Bytes c = mapwriter::chunk("MPHD", mapwriter::mphd_data(m));
    for (const Bytes &b : more)
        c.insert(c.end(), b.begin(), b.end());
    return c;
}

static const std::vector<Broken> &broken_table() {
    static const std::vector<Broken> rows = {
        {"not a FORM file",
         [] { return Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}; },
         1,
         {"does not start with FORM", "MAPERR_BADFILE (2)",
          "byte 0, in the 12-byte container header"}},
        {"a FORM file of another type",
         [] {
             Bytes b = mapwriter::container(Bytes());
             memcpy(b.data() + 8, "ILBM", 4);
             return b;
         },
         1,
         {"its type is not FMAP", "\"ILBM\", not FMAP", "byte 8"}},
        {"container header cut",
         [] { return Bytes{'F', 'O', 'R', 'M', 0, 0}; },
         1,
         {"ends after 6 of the 12 header bytes", "holds only 6 bytes"}},
        {"last chunk's data cut",
         [] {
             Bytes b = mapwriter::write(small_map());
             b.resize(b.size() - 10);
             return b;
         },
         1,
         {"\"LYR1\"", "cut short", "only", "remain in the file", "<- the fault"}},
        {"chunk header cut",
         [] {
             Map m = small_map();
             Bytes c = chunks_of(m, {});
             c.insert(c.end(), {'B', 'K', 'D'});
             return mapwriter::container(c);
         },
         1,
         {"the file ends inside the header of the chunk",
          "3 bytes into this chunk's 8-byte header"}},
        {"major version 2",
         [] { return with_header([](Map &m) { m.major = 2; }); },
         1,
         {"MAPERR_VERSION (7)", "version 2 is not supported", "chunk 0 \"MPHD\"", "<- the fault",
          "not reached: the load stopped at the fault"}},
        {"map type 4",
         [] {
             Map m = small_map();
             m.maptype = 4;
             return mapwriter::container(chunks_of(m, {}));
         },
         1,
         {"MAPERR_VERSION (7)", "map type 4 is not supported", "\"MPHD\""}},
        {"header chunk too short",
         [] { return mapwriter::container(mapwriter::chunk("MPHD", Bytes(10, 0))); },
         1,
         {"MAPERR_BADFILE (2)", "\"MPHD\"", "too short"}},
        {"short layer",
         [] {
             Map m = small_map();
             m.maptype = 1;
             m.layers[0].clear();
             m.layers[1].clear();
             m.after.push_back({"BODY", Bytes(10, 0)});
             return mapwriter::write(m);
         },
         1,
         {"\"BODY\"", "data holds 10 bytes, the layer needs 40",
          "just past the 10 data bytes of chunk 4", "<- the fault"}},
        {"run passes the layer's last cell",
         [] {
             Map m = small_map();
             m.layers[0].clear();
             m.layers[1].clear();
             Bytes body;
             mapwriter::put16(body, false, -100);
             mapwriter::put16(body, false, 1);
             body.resize(16, 0); /* enough bytes for four rows of items */
             m.after.push_back({"BODY", body});
             return mapwriter::write(m);
         },
         1,
         {"\"BODY\"", "passes the layer's last cell",
          "0 bytes into the 16 data bytes of chunk 4 \"BODY\""}},
        {"negative chunk length",
         [] {
             Map m = small_map();
             return mapwriter::container(
                 chunks_of(m, {mapwriter::chunk("ZZZZ", Bytes(), 0xFFFFFFFFL)}));
         },
         1,
         {"negative length", "\"ZZZZ\"", "bad length"}},
        /* Faults found when the decoded map is checked as a whole: the
         * engine names the item, fmpinfo finds its chunk and byte. */
        {"cell names a block record the map lacks",
         [] {
             return with_header([](Map &m) {
                 m.maptype = 1;
                 m.layers[0][7] = 9; /* cell (2, 1) */
             });
         },
         1,
         {"names block record 9; the map has 4",
          "byte 912, 14 bytes into the 40 data bytes of chunk 4 \"BODY\"", "found from the account",
          "<- the fault"}},
        {"animation reference past the records",
         [] { return with_header([](Map &m) { m.layers[1][0] = -5; }); },
         1,
         {"animation reference -5", "chunk 5 \"LYR1\"", "<- the fault"}},
        {"block record's graphic past the graphics",
         [] { return with_header([](Map &m) { m.blocks[2].bg = 50; }); },
         1,
         {"background graphic 50",
          "byte 130, 64 bytes into the 128 data bytes of chunk 1 \"BKDT\""}},
        {"animation range outside the sequence",
         [] { return with_header([](Map &m) { m.anims[0].end = 5; }); },
         1,
         {"outside the 2-frame sequence", "chunk 2 \"ANDT\""}},
        {"no header chunk",
         [] { return mapwriter::container(mapwriter::chunk("ZZZZ", Bytes(4, 0))); },
         1,
         {"no header chunk", "header: none", "no position in the file"}},
        {"layer chunk before the header",
         [] {
             Map m = small_map();
             Bytes c = mapwriter::chunk("BODY", mapwriter::layer_data(m, 0));
             Bytes h = mapwriter::chunk("MPHD", mapwriter::mphd_data(m));
             c.insert(c.end(), h.begin(), h.end());
             return mapwriter::container(c);
         },
         1,
         {"comes before the header chunk", "chunk 0 \"BODY\" at byte 12"}},
        {"a map without cells",
         [] {
             return with_header([](Map &m) {
                 m.width = 0;
                 m.layers[0].clear();
                 m.layers[1].clear();
             });
         },
         1,
         {"has no cells", "chunk 0 \"MPHD\""}},
    };
    return rows;
}

TEST(FmpInfo, DiagnosesEveryBrokenFileInWords) {
    int k = 0;
    for (const Broken &b : broken_table()) {
        SCOPED_TRACE(b.what);
        std::string path = save(b.bytes(), "broken" + std::to_string(k++) + ".fmp");
        ToolRun r = run_tool("fmpinfo", {path});
        EXPECT_EQ(r.status, b.status) << r.out << r.err;
        if (b.status == 1) {
            EXPECT_NE(r.out.find("verdict: invalid"), std::string::npos) << r.out;
        }
        for (const std::string &w : b.want)
            EXPECT_NE(r.out.find(w), std::string::npos) << "missing: " << w << "\n" << r.out;
        ToolRun j = run_tool("fmpinfo", {"--json", path});
        EXPECT_EQ(j.status, b.status);
        EXPECT_TRUE(valid_json(j.out)) << j.out;
        EXPECT_NE(j.out.find(b.status ? "\"valid\": false" : "\"valid\": true"), std::string::npos)
            << j.out;
    }
}

TEST(FmpInfo, UnreadableFilesAndCommandLine) {
    ToolRun missing = run_tool("fmpinfo", {test_temp_path("no-such.fmp")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
    std::string dir = test_temp_path("a-folder");
    mkdir(dir.c_str(), 0755);
    ToolRun folder = run_tool("fmpinfo", {"--json", dir});
    EXPECT_EQ(folder.status, 2);
    EXPECT_TRUE(valid_json(folder.out)) << folder.out;
    EXPECT_NE(folder.out.find("\"readable\": false"), std::string::npos) << folder.out;
    EXPECT_EQ(run_tool("fmpinfo", {}).status, 2);
    EXPECT_EQ(run_tool("fmpinfo", {"--bogus", "x"}).status, 2);
    ToolRun help = run_tool("fmpinfo", {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *s :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "OUTPUT", "EXIT STATUS", "EXAMPLES"})
        EXPECT_NE(help.out.find(s), std::string::npos) << s;
}

/* ------------------------------------------------------------- fmprender */

/* The picture fmprender wrote, read back at its own depth. */
static BITMAP *read_png(const std::string &path) {
    _png_screen_gamma = 0.0;
    return load_png(path.c_str(), nullptr);
}

/* First pixel where a (a PNG read back) and b (16-bit) differ, as text, or
 * empty when they are equal in size and in every pixel's red, green, blue. */
static std::string first_difference(BITMAP *a, BITMAP *b) {
    if (a->w != b->w || a->h != b->h)
        return "size " + std::to_string(a->w) + "x" + std::to_string(a->h) + " vs " +
               std::to_string(b->w) + "x" + std::to_string(b->h);
    int da = bitmap_color_depth(a), db = bitmap_color_depth(b);
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++) {
            int pa = getpixel(a, x, y), pb = getpixel(b, x, y);
            int ra = getr_depth(da, pa), ga = getg_depth(da, pa), ba = getb_depth(da, pa);
            int rb = getr_depth(db, pb), gb = getg_depth(db, pb), bb = getb_depth(db, pb);
            if (ra != rb || ga != gb || ba != bb) {
                char buf[160];
                snprintf(buf, sizeof buf, "pixel (%d, %d): png %d,%d,%d, engine %d,%d,%d", x, y, ra,
                         ga, ba, rb, gb, bb);
                return buf;
            }
        }
    return "";
}

/* A staggered map: 6 x 10 cells of 16 x 16 blocks on gaps of 16 x 8 with
 * odd rows shifted 8, 4; blocks overlap, masked backgrounds and a stacked
 * pillar. */
static Map staggered_map() {
    Map m = drawfix::plain_map(6, 10, 16, 16);
    m.gapx = 16;
    m.gapy = 8;
    m.staggerx = 8;
    m.staggery = 4;
    drawfix::fill_gfx(m, 4, [](int n, int u, int v) { return n >= 2 && (u + v) % 5 == 0; });
    m.blocks.resize(4);
    m.blocks[1].bg = 1;
    m.blocks[2].bg = 2;
    m.blocks[2].fg = 3;
    m.blocks[2].flags = MAPFLAG_STACK;
    m.blocks[3].bg = 3;
    m.blocks[3].fg2 = 2;
    for (size_t i = 0; i < m.layers[0].size(); i++)
        m.layers[0][i] = short(i % 7 == 0 ? 2 : 1 + i % 2);
    return m;
}

/* A tall plain map (5 x 70 cells of 8 x 8), drawn in several bands. */
static Map tall_map() {
    Map m = small_map();
    m.height = 70;
    m.has_anims = false;
    m.anims.clear();
    m.animseq.clear();
    m.layers[1].clear();
    m.layers[0].resize(350);
    for (size_t i = 0; i < m.layers[0].size(); i++)
        m.layers[0][i] = short((i * 7 / 3) % 4);
    return m;
}

/* One render: the map, fmprender's arguments, and the same picture drawn
 * here through the engine (into a black 16-bit bitmap of w x h). */
struct RenderCase {
    const char *what;
    std::function<Map()> map;
    std::vector<std::string> args;
    int w, h;
    std::function<void(BITMAP *)> draw;
};

static std::string parallax_picture() {
    static std::string path;
    if (path.empty()) {
        path = test_temp_path("backdrop.png");
        BITMAP *pic = create_bitmap_ex(16, 24, 20);
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 24; x++)
                putpixel(pic, x, y, makecol16(x * 10, y * 12, 200));
        save_png(path.c_str(), pic, nullptr);
        destroy_bitmap(pic);
    }
    return path;
}

static const std::vector<RenderCase> &render_table() {
    static const std::vector<RenderCase> rows = {
        {"whole layer, first foreground (the default)",
         small_map,
         {},
         40,
         32,
         [](BITMAP *b) {
             MapDrawBG(b, 0, 0, 0, 0, 40, 32);
             MapDrawFG(b, 0, 0, 0, 0, 40, 32, 0);
         }},
        {"a view inside the map",
         small_map,
         {"--view", "3,5,21,17"},
         21,
         17,
         [](BITMAP *b) {
             MapDrawBG(b, 3, 5, 0, 0, 21, 17);
             MapDrawFG(b, 3, 5, 0, 0, 21, 17, 0);
         }},
        {"layer 1, no foreground",
         small_map,
         {"--layer", "1", "--fg", "none"},
         40,
         32,
         [](BITMAP *b) {
             MapChangeLayer(1);
             MapDrawBG(b, 0, 0, 0, 0, 40, 32);
         }},
        {"third foreground",
         small_map,
         {"--fg", "2"},
         40,
         32,
         [](BITMAP *b) {
             MapDrawBG(b, 0, 0, 0, 0, 40, 32);
             MapDrawFG(b, 0, 0, 0, 0, 40, 32, 2);
         }},
        {"all three foregrounds",
         small_map,
         {"--fg", "all"},
         40,
         32,
         [](BITMAP *b) {
             MapDrawBG(b, 0, 0, 0, 0, 40, 32);
             for (int k = 0; k < 3; k++)
                 MapDrawFG(b, 0, 0, 0, 0, 40, 32, k);
         }},
        {"one animation tick moves the animated cells on",
         small_map,
         {"--ticks", "1"},
         40,
         32,
         [](BITMAP *b) {
             MapUpdateAnims();
             MapDrawBG(b, 0, 0, 0, 0, 40, 32);
             MapDrawFG(b, 0, 0, 0, 0, 40, 32, 0);
         }},
        {"a tall map drawn in bands equals one call",
         tall_map,
         {},
         40,
         560,
         [](BITMAP *b) {
             MapDrawBG(b, 0, 0, 0, 0, 40, 560);
             MapDrawFG(b, 0, 0, 0, 0, 40, 560, 0);
         }},
        {"staggered map: backgrounds, then every row",
         staggered_map,
         {},
         88,
         36,
         [](BITMAP *b) {
             MapDrawBG(b, 0, 0, 0, 0, 88, 36);
             for (int r = 0; r < 9; r++)
                 MapDrawRow(b, 0, 0, 0, 0, 88, 36, r, nullptr);
         }},
        {"staggered view, backgrounds only",
         staggered_map,
         {"--view", "5,3,60,20", "--fg", "none"},
         60,
         20,
         [](BITMAP *b) { MapDrawBG(b, 5, 3, 0, 0, 60, 20); }},
        {"parallax behind see-through blocks",
         small_map,
         {"--parallax", parallax_picture(), "--view", "7,2,30,28"},
         30,
         28,
         [](BITMAP *b) {
             BITMAP *pic = load_bitmap(parallax_picture().c_str(), nullptr);
             BITMAP *par = MapMakeParallaxBitmap(pic, 0);
             ASSERT_NE(par, nullptr);
             MapDrawParallax(b, par, 7, 2, 0, 0, 30, 28);
             MapDrawBGT(b, 7, 2, 0, 0, 30, 28);
             MapDrawFG(b, 7, 2, 0, 0, 30, 28, 0);
             destroy_bitmap(par);
             destroy_bitmap(pic);
         }},
        {"parallax on a tall map (one call, no bands)",
         tall_map,
         {"--parallax", parallax_picture()},
         40,
         560,
         [](BITMAP *b) {
             BITMAP *pic = load_bitmap(parallax_picture().c_str(), nullptr);
             BITMAP *par = MapMakeParallaxBitmap(pic, 0);
             ASSERT_NE(par, nullptr);
             MapDrawParallax(b, par, 0, 0, 0, 0, 40, 560);
             MapDrawBGT(b, 0, 0, 0, 0, 40, 560);
             MapDrawFG(b, 0, 0, 0, 0, 40, 560, 0);
             destroy_bitmap(par);
             destroy_bitmap(pic);
         }},
    };
    return rows;
}

TEST(FmpRender, PicturesEqualTheEnginesOwnDrawing) {
    register_png_file_type();
    int k = 0;
    for (const RenderCase &c : render_table()) {
        SCOPED_TRACE(c.what);
        std::string map = save(mapwriter::write(c.map()), "render" + std::to_string(k) + ".fmp");
        std::string png = test_temp_path("render" + std::to_string(k++) + ".png");
        std::vector<std::string> args = {map, "-o", png};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolRun r = run_tool("fmprender", args);
        ASSERT_EQ(r.status, 0) << r.err;
        BITMAP *got = read_png(png);
        ASSERT_NE(got, nullptr);

        ASSERT_EQ(MapLoad(map.c_str()), 0) << maperrortext;
        BITMAP *want = create_bitmap_ex(16, c.w, c.h);
        clear_to_color(want, makecol16(0, 0, 0));
        c.draw(want);
        EXPECT_EQ(first_difference(got, want), "");
        destroy_bitmap(want);
        destroy_bitmap(got);
        MapFreeMem();
    }
}

TEST(FmpRender, RefusalsAndExitStatuses) {
    std::string map = save(mapwriter::write(small_map()), "refusals.fmp");
    std::string png = test_temp_path("refused.png");
    Map bad = small_map();
    bad.major = 2;
    std::string broken = save(mapwriter::write(bad), "refusals-broken.fmp");
    struct Row {
        const char *what;
        std::vector<std::string> args;
        int status;
        const char *says;
    } rows[] = {
        {"missing map", {test_temp_path("nothing.fmp"), "-o", png}, 2, "No such file"},
        {"a folder", {test_temp_path(""), "-o", png}, 2, "is a directory"},
        {"invalid map", {broken, "-o", png}, 1, "(MAPERR_VERSION; fmpinfo tells more)"},
        {"absent layer", {map, "-o", png, "--layer", "5"}, 1, "no layer 5 (layers present: 0, 1)"},
        {"layer out of range", {map, "-o", png, "--layer", "9"}, 2, "--layer wants 0 to 7"},
        {"view outside the map",
         {map, "-o", png, "--view", "30,0,20,10"},
         1,
         "reaches outside the map, whose full view is 40 x 32 pixels"},
        {"malformed view", {map, "-o", png, "--view", "1,2,3"}, 2, "X,Y,W,H"},
        {"bad foreground", {map, "-o", png, "--fg", "3"}, 2, "--fg wants"},
        {"negative ticks", {map, "-o", png, "--ticks", "-1"}, 2, "--ticks wants"},
        {"no output", {map}, 2, "usage"},
        {"missing picture",
         {map, "-o", png, "--parallax", test_temp_path("none.png")},
         2,
         "No such file"},
        {"unwritable output",
         {map, "-o", test_temp_path("no/such/dir.png")},
         2,
         "no/such/dir.png: No such file or directory"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ToolRun r = run_tool("fmprender", row.args);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
    ToolRun help = run_tool("fmprender", {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *s : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES"})
        EXPECT_NE(help.out.find(s), std::string::npos) << s;
}
