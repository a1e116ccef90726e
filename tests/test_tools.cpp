/* test_tools.cpp - the command-line tools run as a user runs them: fmpinfo's
 * report and diagnosis of valid and broken maps (text and JSON), fmprender's
 * pictures against the engine's own drawing into a memory bitmap, exit
 * statuses and usage texts. */
#include "drawfix.h"
#include "fmprender_draw.h"
#include "mapengine.h"
#include "mapwriter.h"
#include "picture.h"
#include "support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <loadpng.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#ifndef TOOLS_DIR
// Fallback for a build that gives no TOOLS_DIR: run_tool then looks for the tools in the current
// directory.
#define TOOLS_DIR "."
#endif

using mapwriter::Bytes;
using mapwriter::Map;

/* ------------------------------------------------------------- helpers */

struct ToolRun {
    // The exit status, 0 to 255, or -1 when the process was ended by a signal instead of exiting.
    // Tests that ask for 0, 1 or 2 therefore fail on a crash too.
    int status = -1;
    // The captured streams, byte for byte. out may hold binary data, such as a PNG written to
    // standard output, so compare it as a std::string and not as a C string.
    std::string out, err;
};

// Reads a whole file in binary mode, so that pictures and maps compare byte by byte. A file that
// cannot be opened gives an empty string and no error; callers for whom that matters must check
// the file separately.
static std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

/* Runs TOOLS_DIR/tool with args, no shell in between; stdout and stderr
 * are captured through files. */
static ToolRun run_tool(const std::string &tool, const std::vector<std::string> &args,
                        const std::string &input = "") {
    // An absolute path is taken as it stands. That lets the tests run script, unshare and prlimit
    // with the same capture as the tools under test.
    std::string exe = tool[0] == '/' ? tool : std::string(TOOLS_DIR) + "/" + tool;
    std::string base = exe.substr(exe.rfind('/') + 1);
    // The capture files are named from the program alone, not from the test or the run. Their text
    // is copied into the ToolRun before returning, so a later run that writes to the same names
    // cannot change an earlier result.
    std::string outp = test_temp_path(base + ".out"), errp = test_temp_path(base + ".err");
    std::vector<char *> argv;
    // The array holds bare pointers into exe and args. Both outlive the execv, and the casts only
    // satisfy its parameter type, which takes char pointers without const.
    argv.push_back(const_cast<char *>(exe.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    // execv finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    ToolRun r;
    // Everything that allocates memory is done before the fork, which leaves the child nothing but
    // system calls until it becomes the tool.
    pid_t pid = fork();
    if (pid == 0) {
        // O_TRUNC drops what an earlier run of the same tool left, so a shorter output cannot end
        // in old text.
        int o = open(outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        // Without an input path the child keeps the test program's own standard input; no empty
        // file is put in its place.
        if (!input.empty()) {
            int i = open(input.c_str(), O_RDONLY);
            dup2(i, 0);
        }
        // execv returns only when it fails. The child then leaves with 127, the status shells use
        // for a command not found, and by _exit, so that it neither runs the test program's exit
        // handlers nor flushes a second copy of its buffered output.
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int st = 0;
    // The wait must come before the capture files are read, since the child is still writing them
    // until it ends.
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = slurp(outp);
    r.err = slurp(errp);
    return r;
}

// Writes b to a temporary file and returns its path. A failed write is recorded with EXPECT,
// because the ASSERT macros cannot be used in a function that returns a value; the path is
// returned all the same and the test goes on.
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
        // What follows the key must begin with a space, or the line is passed over. Asking for
        // "block 1" thus skips a line for block 12, while in "  block 1   6 cells" the rest is "
        // 6 cells", from which strtol skips the spaces and reads 6.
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
        // The lead byte sets the sequence length. 80 to BF are continuation bytes, C0 and C1 could
        // only begin overlong forms, and F5 to FF would pass U+10FFFF; all of them get 0 and are
        // refused below.
        size_t len = c < 0x80                 ? 1
                     : c >= 0xc2 && c <= 0xdf ? 2
                     : c >= 0xe0 && c <= 0xef ? 3
                     : c >= 0xf0 && c <= 0xf4 ? 4
                                              : 0;
        // The length test also refuses a sequence cut off by the end of the string, and it has to
        // come before the loop that reads the continuation bytes.
        if (len == 0 || i + len > s.size()) return false;
        for (size_t k = 1; k < len; k++)
            if (((unsigned char)s[i + k] & 0xc0) != 0x80) return false;
        // Four lead bytes narrow the range of the second byte: E0 and F0 to keep out overlong
        // forms, ED to keep out surrogates, F4 to stay within U+10FFFF. For example ED A0 80 would
        // be U+D800 and is refused here, though its bytes have the right shape.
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
    // accept answers by its return value where parse would throw. Tests call this first and parse
    // afterwards, so that bad output fails an assertion which prints the text.
    return valid_utf8(s) && nlohmann::json::accept(s);
}

/* ----------------------------------------------------------- fixtures */

/* A small plain map: 5 x 4 cells of 8 x 8 blocks, 16-bit graphics that name
 * themselves (graphic 3 has a masked frame), four block records, one
 * two-frame animation, layers 0 and 1, stored run-length (type 2). */
static Map small_map() {
    Map m = drawfix::plain_map(5, 4, 8, 8);
    m.maptype = 2;
    // The lambda says which pixels of graphic n are masked: in graphic 3 the outermost ring, 28 of
    // its 64 pixels, through which whatever was drawn earlier shows.
    drawfix::fill_gfx(
        m, 5, [](int n, int u, int v) { return n == 3 && (u == 0 || v == 0 || u == 7 || v == 7); });
    // Block 0 keeps the writer's default values. The other three use the background and all three
    // foreground fields between them, so that each --fg choice has something to draw.
    m.blocks.resize(4);
    m.blocks[1].bg = 1;
    m.blocks[2].bg = 2;
    m.blocks[2].fg = 3;
    m.blocks[2].fg3 = 4;
    m.blocks[3].bg = 3; /* see-through, with a masked frame */
    m.blocks[3].fg2 = 3;
    m.blocks[3].flags = MAPFLAG_COLLIDE0 | MAPFLAG_SEETHROUGH;
    m.has_anims = true;
    // Two frames in one record. The end of an animation's range is exclusive, so start 0 and end 2
    // cover the whole sequence; the broken table sets end to 5 to step outside it.
    m.animseq = {1, 2};
    mapwriter::Anim a;
    a.type = ANIMTYPE_CYCLE;
    a.delay = 0;
    a.start = 0;
    a.end = 2;
    m.anims.push_back(a);
    // Cells lie row by row, cell (x, y) at index y * 5 + x. A negative value refers to an
    // animation record, and -1 names the only one here. Tests rely on the exact values, for the
    // histogram, the CSV and the byte positions, so a change here must be carried over to them.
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
    // The chunks the writer makes for this map. The tags are looked for with their quotes, so that
    // a tag has to stand as a whole word in the report.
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
    // Must stop the test here: substr throws when it is given npos as its start.
    ASSERT_NE(l1, std::string::npos) << o;
    std::string layer0 = o.substr(o.find("  layer 0"), l1), layer1 = o.substr(l1);
    // count_after returns the first line that matches. Each key asked of layer0 occurs among layer
    // 0's own lines, so text further on in the string cannot alter these counts, which add up to
    // the 20 cells.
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
    // The file name is valid UTF-8 apart from its quote, which needs escaping in JSON. Its last
    // letter is the two bytes C3 BC and has to pass through unchanged.
    std::string path = save(mapwriter::write(m), "we\"ird-\xc3\xbc.fmp");
    ToolRun r = run_tool("fmpinfo", {"--json", path});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(valid_json(r.out)) << r.out;
    // These are searched as plain text, so they fix the spacing after the colons as well as the
    // fields and values.
    for (const char *field : {"\"valid\": true", "\"width\": 5", "\"height\": 4", "\"maptype\": 2",
                              "\"typename\": \"ANIMTYPE_CYCLE\"", "\"tag\": \"BODY\"",
                              "\"status\": \"skipped\"", "\"frames\": [", "\"value\": -1"})
        EXPECT_NE(r.out.find(field), std::string::npos) << field << "\n" << r.out;
    /* The strings as a JSON reader gets them: the quote and the name's letter
     * as they are, the control byte and the stray high byte as characters of
     * the same number. */
    nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["file"], path);
    // Tag byte FF must be read back as character U+00FF, which UTF-8 stores as C3 BF, so the four
    // tag bytes become five. The literals are split before the letter a because a hex escape would
    // otherwise take it as one more digit.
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
    // A function and not the bytes themselves, so that each file is built when a test reaches its
    // row.
    std::function<Bytes()> bytes;
    int status;
    // Looked for in the text report only; the JSON report of the same file is checked by its own
    // fields.
    std::vector<std::string> want;
};

// Returns the small map's file after change has altered any of its members, not just header
// values. The chunks themselves stay well formed, which leaves the altered value as the thing the
// engine has to object to.
static Bytes with_header(const std::function<void(Map &)> &change) {
    Map m = small_map();
    change(m);
    return mapwriter::write(m);
}

// Returns the header chunk of m followed by the given chunks as they are, without the 12-byte
// container header; callers pass the result to mapwriter::container. It serves for files that map
// writing as a whole would not produce.
static Bytes chunks_of(const Map &m, const std::vector<Bytes> &more) {
    Bytes c = mapwriter::chunk("MPHD", mapwriter::mphd_data(m));
    for (const Bytes &b : more)
        c.insert(c.end(), b.begin(), b.end());
    return c;
}

static const std::vector<Broken> &broken_table() {
    // Built once and used by two tests. Chunk numbers in the expected texts count from 0 in file
    // order, which for the small map is MPHD, BKDT, ANDT, BGFX, BODY, LYR1. Places follow from
    // that: BKDT data begins at byte 66 and records take 32 bytes, so the bad graphic of record 2
    // is at 66 + 64 = 130.
    static const std::vector<Broken> rows = {
        {"not a FORM file",
         [] { return Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}; },
         1,
         {"does not start with FORM", "MAPERR_BADFILE (2)",
          "byte 0, in the 12-byte container header"}},
        {"a FORM file of another type",
         [] {
             // An empty container is just its 12-byte header: FORM, a 4-byte length, then the type
             // at byte 8. Only the type is overwritten, so the first check, for FORM, still
             // passes.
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
             // The bytes are cut after all lengths have been written. The header of LYR1, the last
             // chunk, therefore still promises more data than the file holds.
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
             // Three bytes of a tag where a chunk header takes eight, four for the tag and four
             // for the length.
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
             // Type 1 stores two bytes for every cell, so a layer of 20 cells needs 40 bytes. Both
             // layers are emptied so that the writer adds none of its own, and the 10-byte BODY
             // put in through after becomes chunk 4.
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
             // A negative count starts a run: -100 followed by 1 asks for 100 cells of block 1,
             // where the whole layer has 20. The fault is therefore at the first item, 0 bytes
             // into the data.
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
             // The third argument of chunk overrides the length it writes. FFFFFFFF read as a
             // signed 32-bit number is -1.
             return mapwriter::container(
                 chunks_of(m, {mapwriter::chunk("ZZZZ", Bytes(), 0xFFFFFFFFL)}));
         },
         1,
         {"negative length", "\"ZZZZ\"", "bad length"}},
        /* Faults found when the decoded map is checked as a whole: the
         * engine names the item, fmpinfo finds its chunk and byte. */
        {"cell names a block record the map lacks",
         [] {
             // Type 1 is needed for the place to be predictable: with two bytes per cell, cell 7
             // lies 14 bytes into the data, and as that starts at byte 898 the report must say
             // 912. In the run-length form the offset would depend on the runs before it.
             return with_header([](Map &m) {
                 m.maptype = 1;
                 m.layers[0][7] = 9; /* cell (2, 1) */
             });
         },
         1,
         {"names block record 9; the map has 4",
          "byte 912, 14 bytes into the 40 data bytes of chunk 4 \"BODY\"",
          "the place of the item at fault", "<- the fault"}},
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
             // Chunks are joined by hand, since the layer has to come first. BODY then starts
             // right behind the 12-byte container header, which is the byte 12 the report must
             // give.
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
                 // The layers are emptied along with the width, so that they agree with it and the
                 // missing cells are the only thing left to report.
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

// Runs each row of the table through both report forms. They must give the same status, and the
// JSON must stay well formed although the load failed partway.
TEST(FmpInfo, DiagnosesEveryBrokenFileInWords) {
    int k = 0;
    for (const Broken &b : broken_table()) {
        // Adds the row's name to every failure reported until the end of this pass of the loop, so
        // one bad row can be told from the others.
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

/* fmpinfo's diagnosis is the engine's fault record, field for field, for
 * every broken file of the table: it reads no words, so rewording a message
 * changes nothing but the message. */
TEST(FmpInfo, DiagnosisIsTheEnginesFaultRecord) {
    int k = 0;
    for (const Broken &b : broken_table()) {
        SCOPED_TRACE(b.what);
        std::string path = save(b.bytes(), "fault" + std::to_string(k++) + ".fmp");
        MapData d;
        ASSERT_NE(MapReadFile(path.c_str(), &d), 0);
        // mapfault is a global that the engine fills in when a load fails. It is copied at once,
        // and the load above must have failed, or there would be no fault record to compare with.
        const MapFault want = mapfault;
        ToolRun r = run_tool("fmpinfo", {"--json", path});
        ASSERT_TRUE(valid_json(r.out)) << r.out;
        // f is const, and reading an absent key of a const nlohmann object is undefined. The
        // report therefore has to write every field, with null for a place that does not apply,
        // and not leave the key out.
        const nlohmann::json f = nlohmann::json::parse(r.out)["verdict"]["fault"];
        // The engine marks a place that does not apply with a negative number, the JSON with null.
        // Zero is a real place, such as chunk 0, so the test is for less than zero.
        auto same = [&](const char *key, long v) {
            if (v < 0) {
                EXPECT_TRUE(f[key].is_null()) << key << ": " << f[key];
            } else {
                EXPECT_EQ(f[key], v) << key;
            }
        };
        EXPECT_EQ(f["code"], want.code);
        same("chunk", want.chunk);
        same("offset", want.offset);
        same("layer", want.layer);
        same("blockrecord", want.blockrecord);
        same("animrecord", want.animrecord);
        same("animframe", want.animframe);
        same("itemoffset", want.itemoffset);
        // cellx alone decides whether there is a cell; the report gives both coordinates as one
        // array, or null for the pair.
        if (want.cellx >= 0) {
            EXPECT_EQ(f["cell"], nlohmann::json::array({want.cellx, want.celly}));
        } else {
            EXPECT_TRUE(f["cell"].is_null());
        }
        /* The place in words names the record's byte: the item's, or the fault's. */
        long byte = want.itemoffset >= 0 ? want.itemoffset : want.offset;
        if (byte >= 0) {
            EXPECT_NE(r.out.find("byte " + std::to_string(byte)), std::string::npos) << r.out;
        }
    }
}

TEST(FmpInfo, UnreadableFilesAndCommandLine) {
    // Status 2 stands for a file that could not be read or a command line that was not understood;
    // 1 is kept for a file that was read and found invalid.
    ToolRun missing = run_tool("fmpinfo", {test_temp_path("no-such.fmp")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
    std::string dir = test_temp_path("a-folder");
    // The result is not looked at, so a folder that is already there serves as well.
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
    // A screen gamma of 0 turns off loadpng's gamma correction, which could otherwise change the
    // channel values that are about to be compared. The caller owns the returned bitmap and gets
    // null when the file cannot be read.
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
            // Each pixel is taken apart by its own bitmap's depth, and the getters widen every
            // channel to 0 to 255. A 24-bit PNG can thus be held against a 16-bit drawing: 5-bit
            // red 13 becomes 107 on the engine's side, and the PNG must hold 107 too.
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
    // Rows are closer together than the blocks are high, 8 against 16 pixels, so blocks cover
    // parts of other rows and the drawing order shows in the picture.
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
    // Cells get block 2 at every seventh index and at odd ones, block 1 otherwise: indices 0 to 4
    // give 2, 2, 1, 2, 1. The stacked block thus appears in every row.
    for (size_t i = 0; i < m.layers[0].size(); i++)
        m.layers[0][i] = short(i % 7 == 0 ? 2 : 1 + i % 2);
    return m;
}

/* A tall plain map (5 x 70 cells of 8 x 8), drawn in several bands. */
static Map tall_map() {
    Map m = small_map();
    m.height = 70;
    // The animation goes because all cells are rewritten below with plain block numbers; none of
    // the old -1 references remain to need it.
    m.has_anims = false;
    m.anims.clear();
    m.animseq.clear();
    m.layers[1].clear();
    m.layers[0].resize(350);
    for (size_t i = 0; i < m.layers[0].size(); i++)
        m.layers[0][i] = short((i * 7 / 3) % 4);
    return m;
}

/* The small map with a second layer whose graphic 3 has a masked frame,
 * drawn over the first. */
static Map two_layer_map() {
    Map m = small_map();
    // Blocks 3, 2 and 0 in turn, so that masked and full blocks both lie over layer 0.
    for (size_t i = 0; i < m.layers[1].size(); i++)
        m.layers[1][i] = short(i % 3 == 0 ? 3 : i % 3 == 1 ? 2 : 0);
    return m;
}

/* One render: the map, fmprender's arguments, and the same picture drawn
 * here through the engine (into a black 16-bit bitmap of w x h). */
struct RenderCase {
    const char *what;
    std::function<Map()> map;
    std::vector<std::string> args;
    // The size expected of the PNG: the full view, such as 5 x 8 = 40 by 4 x 8 = 32 pixels for the
    // small map, or the last two numbers of --view. A PNG of another size fails in
    // first_difference.
    int w, h;
    // Called with the case's map loaded in this process. It may switch layers or advance
    // animations freely, since the map is freed and the next one loaded after each case.
    std::function<void(BITMAP *)> draw;
};

// Writes the backdrop picture on the first call and returns the same path from then on, so the
// table and the later tests share one file.
static std::string parallax_picture() {
    static std::string path;
    if (path.empty()) {
        path = test_temp_path("backdrop.png");
        // 24 x 20 pixels whose red grows with x and green with y, up to 230 and 228. Moving along
        // either axis changes the colour, so a shifted backdrop shows up as a difference.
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
             // The view's corner becomes the source position in the map while the target stays at
             // (0, 0), so the picture holds just the view.
             MapDrawBG(b, 3, 5, 0, 0, 21, 17);
             MapDrawFG(b, 3, 5, 0, 0, 21, 17, 0);
         }},
        {"layer 1, no foreground",
         small_map,
         {"--layer", "1", "--fg", "none"},
         40,
         32,
         [](BITMAP *b) {
             // The layer has to be chosen before anything is drawn, as the drawing calls work on
             // the current layer.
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
             // The order counts: a later foreground covers an earlier one where both have pixels.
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
        {"999999999 ticks, reached at once: the two-frame cycle's state after one",
         small_map,
         {"--ticks", "999999999"},
         40,
         32,
         [](BITMAP *b) {
             // The cycle has two frames and moves on at each tick, so its state depends only on
             // whether the count is odd. 999999999 is odd and must look the same as one tick.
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
             // Drawn here in one call, while the tool goes band by band. Equality shows that no
             // row is lost or drawn twice where two bands meet.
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
             // load_bitmap chooses its reader by the file extension, so the PNG type must have
             // been registered; the test does that before it runs any row.
             BITMAP *pic = load_bitmap(parallax_picture().c_str(), nullptr);
             BITMAP *par = MapMakeParallaxBitmap(pic, 0);
             // An ASSERT in a lambda leaves only the lambda. The test itself goes on to compare
             // the unfinished bitmap and fails there as well.
             ASSERT_NE(par, nullptr);
             // The backdrop goes first, then the backgrounds through the call that leaves
             // see-through parts open, then the foreground. In any other order the backdrop would
             // cover blocks or be covered by them.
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
        {"every layer in order, each with its foregrounds",
         two_layer_map,
         {"--layer", "all", "--fg", "all"},
         40,
         32,
         [](BITMAP *b) {
             for (int l = 0; l < 2; l++) {
                 MapChangeLayer(l);
                 // Layer 0 is drawn straight onto the black bitmap, layer 1 into a temporary one
                 // filled with the mask colour. masked_blit then copies only what the layer really
                 // drew, so layer 0 shows wherever the temporary bitmap still has the mask colour.
                 BITMAP *t = l == 0 ? b : create_bitmap_ex(16, 40, 32);
                 if (l > 0) clear_to_color(t, bitmap_mask_color(t));
                 MapDrawBG(t, 0, 0, 0, 0, 40, 32);
                 for (int k = 0; k < 3; k++)
                     MapDrawFG(t, 0, 0, 0, 0, 40, 32, k);
                 if (l > 0) {
                     masked_blit(t, b, 0, 0, 0, 0, 40, 32);
                     destroy_bitmap(t);
                 }
             }
         }},
    };
    return rows;
}

TEST(FmpRender, PicturesEqualTheEnginesOwnDrawing) {
    // Needed by the cases that read the backdrop with load_bitmap; writing it with save_png does
    // not need it.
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

        // The tool ran in its own process, so the map is loaded again here, into the engine's
        // globals that draw works on. It is freed at the end of the pass, before the next case
        // loads its own.
        ASSERT_EQ(MapLoad(map.c_str()), 0) << maperrortext;
        BITMAP *want = create_bitmap_ex(16, c.w, c.h);
        // Black is what the tool's picture shows where nothing is drawn, so the comparison has to
        // start from it.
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
    // The statuses follow one division. 2 is for a bad command line and for files that cannot be
    // read or written; 1 is for a map that was read but cannot be drawn as asked. So --layer 9
    // gives 2, being outside 0 to 7, while --layer 5 gives 1, since only this map lacks it.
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
        {"a size and a scale",
         {map, "-o", png, "--size", "8", "--scale", "1/2"},
         2,
         "--scale and --size both set the picture's size; give one"},
        {"a size of 0",
         {map, "-o", png, "--size", "0"},
         2,
         "--size wants a side in pixels from 1 to 8192"},
        {"a size past the limit",
         {map, "-o", png, "--size", "8193"},
         2,
         "from 1 to 8192, not '8193'"},
        {"a size with a parallax",
         {map, "-o", png, "--size", "8", "--parallax", parallax_picture()},
         2,
         "leave out --scale and --size"},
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

/* The progress line (shown at once here) reaches a terminal, and never a
 * file: a log gets nothing from a render that succeeds. */
TEST(FmpRender, ProgressGoesToATerminalOnly) {
    std::string map = save(mapwriter::write(small_map()), "progress.fmp");
    std::string png = test_temp_path("progress.png");
    // Zero milliseconds makes the progress line due at once, so that even this short render would
    // show it. The child inherits the setting through fork and execv.
    setenv("FMPRENDER_PROGRESS_MS", "0", 1);
    ToolRun file = run_tool("fmprender", {map, "-o", png, "--scale", "1/2"});
    EXPECT_EQ(file.status, 0);
    // Standard error goes to a file in run_tool, so it must stay empty although the progress line
    // is due.
    EXPECT_EQ(file.err, "");
    if (access("/usr/bin/script", X_OK) == 0) {
        /* script(1) runs the render on a terminal of its own and copies
         * what appears there to its standard output. */
        ToolRun tty = run_tool("/usr/bin/script", {"-qec",
                                                   std::string(TOOLS_DIR) + "/fmprender '" + map +
                                                       "' -o '" + png + "' --scale 1/2",
                                                   "/dev/null"});
        EXPECT_EQ(tty.status, 0) << tty.out << tty.err;
        EXPECT_NE(tty.out.find("\rfmprender: drawing"), std::string::npos) << tty.out;
        EXPECT_NE(tty.out.find("\rfmprender: wrote " + png + " (20 x 16 pixels) in "),
                  std::string::npos)
            << tty.out;
    }
    // Takes the setting back, or every later render of this process would inherit it. The test
    // uses only EXPECT, so a failure above does not skip this line.
    unsetenv("FMPRENDER_PROGRESS_MS");
}

/* ------------------------------------------- fmpinfo: what a user asks */

/* A map whose animation chunk holds records frames long each, all over the
 * whole sequence: the report must not list records x frames blocks. */
static Map many_frames_map(int frames, int records) {
    Map m = drawfix::plain_map(1, 1, 8, 8);
    drawfix::fill_gfx(m, 1);
    m.blocks.resize(1);
    m.has_anims = true;
    // Every frame names block 0, the map's only one, so the map stays valid however many frames
    // there are.
    m.animseq.assign(size_t(frames), 0);
    for (int k = 0; k < records; k++) {
        mapwriter::Anim a;
        a.start = 0;
        a.end = frames;
        m.anims.push_back(a);
    }
    return m;
}

TEST(FmpInfo, ReportGrowsWithTheFileNotWithItsSquare) {
    /* 16 KB of frames and 48 KB of records, as the 64 KB reproducer: listed
     * in full that was 185 MB of JSON. */
    std::string big = save(mapwriter::write(many_frames_map(4096, 3000)), "frames-64k.fmp");
    ToolRun j = run_tool("fmpinfo", {"--json", big});
    EXPECT_EQ(j.status, 0) << j.err;
    ASSERT_TRUE(valid_json(j.out));
    // 3000 records over 4096 frames would make 12,288,000 entries if all were listed. With 16
    // shown for each record there are 48,000, which fits well within 4 MiB.
    EXPECT_LT(j.out.size(), 4u << 20);
    nlohmann::json r = nlohmann::json::parse(j.out);
    ASSERT_EQ(r["animations"].size(), 3000u);
    EXPECT_EQ(r["animations"][0]["frames"].size(), 16u);
    // The full number is still given beside the shortened list, so a reader can tell how much was
    // left out.
    EXPECT_EQ(r["animations"][0]["frame_count"], 4096);
    EXPECT_EQ(r["animations"][0]["frames_cut"], true);
    ToolRun t = run_tool("fmpinfo", {big});
    EXPECT_NE(t.out.find("... 4096 in all"), std::string::npos);
    EXPECT_LT(t.out.size(), 1u << 20);

    std::string small = save(mapwriter::write(many_frames_map(40, 3)), "frames-small.fmp");
    // --full lifts the limit of 16: all 40 frames are listed and the list is marked as not cut.
    nlohmann::json full =
        nlohmann::json::parse(run_tool("fmpinfo", {"--json", "--full", small}).out);
    EXPECT_EQ(full["animations"][2]["frames"].size(), 40u);
    EXPECT_EQ(full["animations"][2]["frames_cut"], false);
}

TEST(FmpInfo, JsonIsValidUtf8WhateverTheBytes) {
    /* Tags and names with bytes that cannot start or continue UTF-8 (F5..FF
     * as lead bytes, stray continuations), as in the reproducers
     * fmpinfo-json-tag-ff8080.fmp (an unknown chunk of a valid map) and
     * fmpinfo-json-tag-f5-in-error.fmp (a chunk cut short: a broken map). */
    Map ok = small_map();
    ok.after.push_back({std::string("\xff\x80\x80"
                                    "A",
                                    4),
                        Bytes(3, 0)});
    Bytes chunks = mapwriter::write(small_map());
    // Takes off the 12-byte container header so that another chunk can be joined on; container
    // then puts a new header around the longer sequence.
    chunks.erase(chunks.begin(), chunks.begin() + 12);
    // The declared length is positive as a signed 32-bit number but far beyond the four bytes that
    // follow. The load therefore fails on a chunk cut short, not on a negative length, and the
    // message has to name the odd tag.
    Bytes cut = mapwriter::chunk(std::string("\xf5\x80\x80\"", 4), Bytes(4, 0), 0x7fffff00L);
    chunks.insert(chunks.end(), cut.begin(), cut.end());
    Bytes broken = mapwriter::container(chunks);
    struct Row {
        const char *what;
        Bytes bytes;
        std::string name;
        int status;
        std::string tag; /* as a JSON reader gets it */
    } rows[] = {
        {"tag FF 80 80 41 in a valid map", mapwriter::write(ok), "tag-ff8080.fmp", 0,
         "\xc3\xbf\xc2\x80\xc2\x80"
         "A"},
        {"tag F5 80 80 22 in a chunk cut short", broken, "tag-f5.fmp", 1,
         "\xc3\xb5\xc2\x80\xc2\x80\""},
        {"a file name of such bytes", mapwriter::write(small_map()), "name-\xf5\xff\x80.fmp", 0,
         ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::string path = save(row.bytes, row.name);
        ToolRun r = run_tool("fmpinfo", {"--json", path});
        EXPECT_EQ(r.status, row.status) << r.err;
        ASSERT_TRUE(valid_json(r.out)) << r.out;
        nlohmann::json j = nlohmann::json::parse(r.out);
        if (row.tag.empty()) {
            // Each byte that is not UTF-8 becomes the character of the same number: F5, FF and 80
            // are read back as C3 B5, C3 BF and C2 80.
            EXPECT_NE(j["file"].get<std::string>().find("name-\xc3\xb5\xc3\xbf\xc2\x80.fmp"),
                      std::string::npos);
            continue;
        }
        bool found = false;
        for (const auto &c : j["chunks"])
            found |= c["tag"] == row.tag;
        EXPECT_TRUE(found) << r.out;
        if (row.status) {
            // The fault message holds the tag as well, so its text needs the same conversion as
            // the tag field.
            EXPECT_TRUE(valid_utf8(j["verdict"]["message"].get<std::string>()));
            EXPECT_EQ(j["verdict"]["tag"], row.tag);
        }
    }
}

TEST(FmpInfo, BlockRecordsAndCells) {
    Map m = small_map();
    // Values at which signedness shows: -7 must stay negative, 65535 must not turn into -1 in a
    // 16-bit field, nor 200 into -56 in a byte.
    m.blocks[3].userlong1 = -7;
    m.blocks[3].usershort2 = 65535;
    m.blocks[3].userbyte3 = 200;
    std::string path = save(mapwriter::write(m), "blocks.fmp");

    ToolRun t = run_tool("fmpinfo", {"--blocks", path});
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_NE(t.out.find("block records: 4"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("collide0 seethrough"), std::string::npos) << t.out;
    nlohmann::json j = nlohmann::json::parse(run_tool("fmpinfo", {"--json", "--blocks", path}).out);
    // Stops the test when records are missing, as the loop below indexes the array by the map's
    // own count.
    ASSERT_EQ(j["block_records"].size(), m.blocks.size());
    for (size_t k = 0; k < m.blocks.size(); k++) {
        SCOPED_TRACE(k);
        const nlohmann::json &b = j["block_records"][k];
        const mapwriter::Block &w = m.blocks[k];
        EXPECT_EQ(b["bg"], w.bg);
        EXPECT_EQ(b["fg"], w.fg);
        EXPECT_EQ(b["fg2"], w.fg2);
        EXPECT_EQ(b["fg3"], w.fg3);
        EXPECT_EQ(b["userlong1"], w.userlong1);
        EXPECT_EQ(b["usershort2"], w.usershort2);
        EXPECT_EQ(b["userbyte3"], w.userbyte3);
        EXPECT_EQ(b["flags"], w.flags);
    }

    /* Layer 0 as CSV, row by row, animation references negative. */
    ToolRun csv = run_tool("fmpinfo", {"--cells", "0", path});
    EXPECT_EQ(csv.status, 0) << csv.err;
    std::string want;
    // Builds the expected text from the map: a comma after each cell but the row's last, which
    // gets the line end. Row 1 comes out as 1,1,-1,2,0.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 5; x++)
            want += std::to_string(m.layers[0][size_t(y * 5 + x)]) + (x == 4 ? "\n" : ",");
    EXPECT_EQ(csv.out, want);
    nlohmann::json c =
        nlohmann::json::parse(run_tool("fmpinfo", {"--json", "--cells", "0", path}).out);
    ASSERT_EQ(c["cells"]["rows"].size(), 4u);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 5; x++)
            EXPECT_EQ(c["cells"]["rows"][size_t(y)][size_t(x)], m.layers[0][size_t(y * 5 + x)]);

    // Layer 4 is a layer number that this map lacks, so the file was read and the status is 1.
    // Number 8 is outside the range and a second file is a misuse of --cells; both give 2.
    ToolRun absent = run_tool("fmpinfo", {"--cells", "4", path});
    EXPECT_EQ(absent.status, 1);
    EXPECT_NE(absent.err.find("no layer 4"), std::string::npos) << absent.err;
    EXPECT_EQ(run_tool("fmpinfo", {"--cells", "8", path}).status, 2);
    EXPECT_EQ(run_tool("fmpinfo", {"--cells", "0", path, path}).status, 2);
}

TEST(FmpInfo, SeveralFilesAndStandardInput) {
    std::string good = save(mapwriter::write(small_map()), "several-good.fmp");
    Map bad = small_map();
    bad.major = 2;
    std::string broken = save(mapwriter::write(bad), "several-broken.fmp");
    std::string missing = test_temp_path("several-missing.fmp");

    ToolRun two = run_tool("fmpinfo", {good, broken});
    EXPECT_EQ(two.status, 1); /* the worst of 0 and 1 */
    EXPECT_NE(two.out.find("file: " + good), std::string::npos);
    EXPECT_NE(two.out.find("file: " + broken), std::string::npos);
    EXPECT_NE(two.out.find("verdict: valid"), std::string::npos);
    EXPECT_NE(two.out.find("verdict: invalid"), std::string::npos);

    // The unreadable file stands in the middle to show that it neither stops the run nor loses its
    // place: the array has one entry per argument, in their order, and the highest status wins.
    ToolRun three = run_tool("fmpinfo", {"--json", good, missing, broken});
    EXPECT_EQ(three.status, 2);
    ASSERT_TRUE(valid_json(three.out)) << three.out;
    nlohmann::json j = nlohmann::json::parse(three.out);
    ASSERT_TRUE(j.is_array());
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[0]["verdict"]["valid"], true);
    EXPECT_EQ(j[1]["readable"], false);
    EXPECT_EQ(j[2]["verdict"]["valid"], false);

    /* Standard input: the same report as the file gives, named "-". */
    ToolRun in = run_tool("fmpinfo", {"-"}, broken);
    ToolRun file = run_tool("fmpinfo", {broken});
    EXPECT_EQ(in.status, 1);
    // Drops the first line of both reports, the one that names the file, since the names are bound
    // to differ. All that follows must agree.
    std::string a = in.out.substr(in.out.find('\n')), b = file.out.substr(file.out.find('\n'));
    EXPECT_EQ(a, b);
    // Standard input can be read only once, so naming it twice is refused as a misuse of the
    // command line.
    EXPECT_EQ(run_tool("fmpinfo", {"-", "-"}, good).status, 2);
}

TEST(FmpInfo, InputsAreRegularFilesReadWithABound) {
    std::string fifo = test_temp_path("a-fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ToolRun f = run_tool("fmpinfo", {fifo}); /* returns: nothing blocks in open */
    EXPECT_EQ(f.status, 2);
    EXPECT_NE(f.err.find("not a regular file"), std::string::npos) << f.err;
    Map m = small_map();
    // 100000 bytes in an unknown chunk make the file larger than 64K = 65536 while the map stays
    // valid. The run with a large limit below shows that the size was the only objection.
    m.after.push_back({"ZZZZ", Bytes(100000, 0)});
    std::string big = save(mapwriter::write(m), "over-limit.fmp");
    ToolRun r = run_tool("fmpinfo", {"--max-memory", "64K", big});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("larger than the limit of 65536 bytes"), std::string::npos) << r.err;
    EXPECT_EQ(run_tool("fmpinfo", {"--max-memory", "1024G", big}).status, 0);
    // Twenty digits pass the largest 64-bit number, 18446744073709551615. Such a value must be
    // refused, not wrapped around to some smaller limit.
    EXPECT_EQ(run_tool("fmpinfo", {"--max-memory", "99999999999999999999", big}).status, 2);
}

/* ------------------------------------------ fmprender: output and depth */

/* The picture a PNG holds, as RGBA. */
static Picture png_picture(const std::string &path) {
    // Reads with the tools' picture code, not with loadpng. A failure is recorded and the picture
    // returned as it is, so callers check its size before they look at pixels.
    Picture p;
    std::string why;
    EXPECT_TRUE(picture_read_file(path, p, why)) << path << ": " << why;
    return p;
}

/* A map whose every pixel has one colour, at depth 24 or 32 (or 8, through
 * a colour map whose entry 1 is that colour). */
static Map one_colour_map(int depth, int r, int g, int b) {
    Map m = drawfix::plain_map(3, 2, 8, 8);
    m.depth = short(depth);
    m.blocks.resize(1);
    if (depth == 8) {
        m.has_cmap = true;
        // 256 entries of three bytes each. Entry 1 lies at bytes 3 to 5; all others are black, so
        // a pixel read with a wrong index would not have the expected colour.
        m.cmap.assign(768, 0);
        m.cmap[3] = uint8_t(r), m.cmap[4] = uint8_t(g), m.cmap[5] = uint8_t(b);
    }
    // The 64 pixels of a single 8 x 8 graphic. At depth 8 the first value passed is the colour
    // index 1 in place of the red.
    for (int k = 0; k < 64; k++)
        mapwriter::put_pixel(m.bgfx, depth, depth == 8 ? 1 : r, g, b);
    return m;
}

TEST(FmpRender, DrawsAtTheMapsOwnDepth) {
    /* Every pixel of the picture (24 x 16 unless scaled) has the map's one
     * colour as the depth drawn at shows it, overviews included. */
    struct Row {
        int depth;
        std::vector<std::string> args;
        // The colour after a trip through the drawing depth. At 16 bits red 6A = 106 keeps 5 bits,
        // 13, and widens to 107 = 6B; green B0 = 176 keeps 6 bits, 44, and widens to 178 = B2. At
        // 15 bits green has 5 bits, 22, and becomes 181 = B5.
        int r, g, b;
        // --scale rounds up and --size rounds the shorter side down. From 24 x 16, 1/5 gives 5 x
        // 4, while --size 5 gives 5 wide and 16 x 5 / 24 = 3 high.
        int w, h;
    } rows[] = {
        {24, {}, 0x6A, 0xB0, 0xFF, 24, 16},
        {32, {}, 0x6A, 0xB0, 0xFF, 24, 16},
        {8, {}, 0x6A, 0xB0, 0xFF, 24, 16},
        {24, {"--depth", "16"}, 0x6B, 0xB2, 0xFF, 24, 16}, /* 5-6-5 bits, as a 16-bit game sees it
                                                            */
        {24, {"--depth", "32"}, 0x6A, 0xB0, 0xFF, 24, 16},
        {8, {"--scale", "1/3"}, 0x6A, 0xB0, 0xFF, 8, 6},
        {24, {"--size", "5"}, 0x6A, 0xB0, 0xFF, 5, 3},
        {24, {"--size", "100"}, 0x6A, 0xB0, 0xFF, 24, 16}, /* fits already: never enlarged */
        {32, {"--scale", "1/5"}, 0x6A, 0xB0, 0xFF, 5, 4},
        {24, {"--depth", "15", "--scale", "1/2"}, 0x6B, 0xB5, 0xFF, 12, 8}, /* 5-5-5 bits */
        {24, {"--depth", "16", "--size", "7"}, 0x6B, 0xB2, 0xFF, 7, 4},
    };
    for (const Row &row : rows) {
        std::string what = std::to_string(row.depth) + " bits";
        for (const std::string &a : row.args)
            what += " " + a;
        SCOPED_TRACE(what);
        std::string map =
            save(mapwriter::write(one_colour_map(row.depth, 0x6A, 0xB0, 0xFF)), "deep.fmp");
        std::string png = test_temp_path("deep.png");
        std::vector<std::string> args = {map, "-o", png};
        args.insert(args.end(), row.args.begin(), row.args.end());
        ToolRun t = run_tool("fmprender", args);
        ASSERT_EQ(t.status, 0) << t.err;
        Picture p = png_picture(png);
        ASSERT_EQ(p.width, row.w);
        ASSERT_EQ(p.height, row.h);
        // Four bytes per pixel; the fourth, alpha, is not compared.
        for (size_t i = 0; i < p.rgba.size(); i += 4) {
            ASSERT_EQ(p.rgba[i], row.r) << "pixel " << i / 4;
            ASSERT_EQ(p.rgba[i + 1], row.g) << "pixel " << i / 4;
            ASSERT_EQ(p.rgba[i + 2], row.b) << "pixel " << i / 4;
        }
    }
    EXPECT_EQ(run_tool("fmprender", {"x.fmp", "-o", "x.png", "--depth", "12"}).status, 2);
}

TEST(FmpRender, OutputIsWrittenWholeOrNotAtAll) {
    std::string map = save(mapwriter::write(small_map()), "out.fmp");
    std::string png = test_temp_path("out.png");
    ASSERT_EQ(run_tool("fmprender", {map, "-o", png}).status, 0);
    const std::string whole = slurp(png);

    /* Standard output: the same bytes. */
    ToolRun dash = run_tool("fmprender", {map, "-o", "-"});
    EXPECT_EQ(dash.status, 0) << dash.err;
    // Equality also shows that nothing but the picture goes to standard output, where a message
    // would spoil it.
    EXPECT_EQ(dash.out, whole);
    EXPECT_FALSE(access("-", F_OK) == 0 && access(map.c_str(), F_OK) != 0);

    /* A full device: status 2 with the reason. */
    ToolRun full = run_tool("fmprender", {map, "-o", "/dev/full"});
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;

    /* Refused before anything is written: another format's extension, an
     * output that is the map itself (by inode, under another name). */
    std::string alias = test_temp_path("map-alias.png");
    // A hard link is the same file under a second name. As that name ends in .png it passes the
    // check of the extension and reaches the one that compares the files themselves.
    ASSERT_EQ(link(map.c_str(), alias.c_str()), 0);
    const std::string mapbytes = slurp(map);
    struct Row {
        const char *what;
        std::string out;
        const char *says;
    } rows[] = {
        {"a JPEG name", test_temp_path("out.jpg"), "writes PNG pictures; the name ends in .jpg"},
        {"the map itself", map, "writes PNG pictures"},
        {"the map by another name", alias, "the output names an input file"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ToolRun r = run_tool("fmprender", {map, "-o", row.out});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
    // The refusals must come before the output is opened, as opening it for writing could already
    // have emptied the map.
    EXPECT_EQ(slurp(map), mapbytes);
    EXPECT_NE(access(test_temp_path("out.jpg").c_str(), F_OK), 0);
}

TEST(FmpRender, AFullDiskLeavesTheTargetUntouched) {
    /* A tmpfs of 64 KB in a private mount namespace, holding an old picture;
     * a picture of noise needs far more. */
    Map m = drawfix::plain_map(4, 4, 64, 64);
    m.blocks.resize(16);
    // A fixed seed gives the same noise on every run. The 256 x 256 pixels carry up to 131072
    // bytes of it at 16 bits each, twice the size of the tmpfs, and noise hardly compresses.
    unsigned seed = 12345;
    for (int k = 0; k < 16 * 64 * 64; k++) {
        // Unsigned arithmetic wraps by definition. The colours come from the upper 24 bits, as the
        // low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        mapwriter::put_pixel(m.bgfx, 16, int(seed >> 24), int(seed >> 16) & 255,
                             int(seed >> 8) & 255);
    }
    for (int i = 0; i < 16; i++) {
        m.blocks[size_t(i)].bg = i;
        m.layers[0][size_t(i)] = short(i);
    }
    std::string map = save(mapwriter::write(m), "noise.fmp");
    std::string dir = test_temp_path("small-disk");
    mkdir(dir.c_str(), 0755);
    // Status 77 marks a mount that was not permitted. Afterwards the script prints the render's
    // status, the target's content and all names in the folder, hidden ones included, so that a
    // temporary file left behind would show.
    std::string script = "mount -t tmpfs -o size=64k none '" + dir + "' || exit 77; echo old > '" +
                         dir + "/pic.png'; '" + TOOLS_DIR + "/fmprender' '" + map + "' -o '" + dir +
                         "/pic.png'; echo \"status $?\"; cat '" + dir + "/pic.png'; ls -A '" + dir +
                         "'";
    // -r makes the user root inside a namespace of its own and -m gives it private mounts. The
    // tmpfs is thus seen only by this script and goes when it ends.
    ToolRun r = run_tool("/usr/bin/unshare", {"-r", "-m", "sh", "-c", script});
    // 127 is run_tool's own status when unshare is not installed. A message from unshare means
    // that the system does not allow the namespaces; neither case says anything about fmprender.
    if (r.status == 77 || r.status == 127 || r.err.find("unshare") != std::string::npos)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << r.err;
    EXPECT_NE(r.out.find("status 2\nold\npic.png\n"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
}

/* ---------------------------------------- fmprender: views and overviews */

TEST(FmpRender, OneRuleForTheView) {
    std::string map = save(mapwriter::write(small_map()), "views.fmp"); /* full view 40 x 32 */
    std::string png = test_temp_path("views.png");
    // A view that is well formed but does not fit gives 1, one that no map could satisfy gives 2.
    // The edges are exact: 39,31,1,1 is the last pixel and passes, while 0,30,10,3 ends at row 33
    // of 32. The largest sizes must be refused as too far out, with no overflow in the sum.
    struct Row {
        const char *view;
        int status;
        const char *says;
    } rows[] = {
        {"0,0,40,32", 0, ""},
        {"39,31,1,1", 0, ""},
        {"-15,0,10,10", 1, "reaches outside the map, whose full view is 40 x 32"},
        {"0,-1,10,10", 1, "reaches outside"},
        {"1,0,40,32", 1, "reaches outside"},
        {"0,30,10,3", 1, "reaches outside"},
        {"0,0,0,5", 2, "at least 1"},
        {"0,0,9223372036854775807,1", 2, "four integers from -2147483647 to 2147483647"},
        {"0,0,2147483647,2147483647", 1, "reaches outside"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.view);
        ToolRun r = run_tool("fmprender", {map, "-o", png, "--view", row.view});
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
    /* The help states the same rule. */
    EXPECT_NE(run_tool("fmprender", {"--help"}).out.find("X+W and Y+H at most"), std::string::npos);
}

/* b averaged as --scale 1/n does (n > 0: squares of n x n pixels, cut at
 * the right and bottom edges) or as --size N (n = -N: the longer side N
 * pixels, the shorter in proportion rounded down, each output pixel o
 * covering the pixels from o x side / out on, rounded down), each rounded
 * to the nearest. */
static Picture averaged(BITMAP *b, int n) {
    Picture p;
    const long m = std::max(b->w, b->h);
    // For a scale the side is rounded up: 40 pixels at 1/3 give (40 + 2) / 3 = 14. For a size, a
    // picture that fits already keeps its sides; otherwise 88 x 36 in 30 gives 30 by 36 x 30 / 88
    // = 12, and never less than 1.
    p.width = n > 0 ? (b->w + n - 1) / n : m <= -n ? b->w : std::max(1L, b->w * -n / m);
    p.height = n > 0 ? (b->h + n - 1) / n : m <= -n ? b->h : std::max(1L, b->h * -n / m);
    // The first source pixel of output pixel o; edge(o + 1) ends its range. A side of 88 put into
    // 30 gives edges 0, 2, 5, so pixel 1 averages source pixels 2 to 4. For a scale, min cuts the
    // last square at the side.
    auto edge = [n](long o, long side, long out) {
        return n > 0 ? std::min(side, o * n) : o * side / out;
    };
    // Filling with 255 sets alpha to opaque; the loops overwrite only red, green and blue.
    p.rgba.assign(size_t(p.width) * size_t(p.height) * 4, 255);
    for (int oy = 0; oy < p.height; oy++)
        for (int ox = 0; ox < p.width; ox++) {
            long s[3] = {0, 0, 0}, k = 0;
            for (long y = edge(oy, b->h, p.height); y < edge(oy + 1, b->h, p.height); y++)
                for (long x = edge(ox, b->w, p.width); x < edge(ox + 1, b->w, p.width); x++, k++) {
                    int c = getpixel(b, int(x), int(y)), d = bitmap_color_depth(b);
                    s[0] += getr_depth(d, c), s[1] += getg_depth(d, c), s[2] += getb_depth(d, c);
                }
            // k is the number of source pixels summed, fewer in squares cut at an edge. Adding
            // half of it before dividing rounds to nearest: a sum of 14 over 9 pixels gives (14 +
            // 4) / 9 = 2.
            for (int c = 0; c < 3; c++)
                p.rgba[(size_t(oy) * size_t(p.width) + size_t(ox)) * 4 + size_t(c)] =
                    (unsigned char)((s[c] + k / 2) / k);
        }
    return p;
}

/* Blocks of 12 x 12 pixels on gaps of 8 x 8: each reaches into the cells
 * right of and below it, so a tile drawn alone would miss them. */
static Map overlapping_map() {
    Map m = small_map();
    m.blockwidth = m.blockheight = 12;
    m.gapx = m.gapy = 8;
    // The graphics are made anew after the block size has changed, because the number of pixels in
    // each depends on it.
    drawfix::fill_gfx(m, 5, [](int n, int u, int v) { return n == 3 && (u + v) % 3 == 0; });
    return m;
}

/* The same with a second layer, whose masked blocks show the first. */
static Map overlapping_layers_map() {
    Map m = overlapping_map();
    for (size_t i = 0; i < m.layers[1].size(); i++)
        m.layers[1][i] = short(i % 3 == 0 ? 3 : i % 3 == 1 ? 2 : 0);
    return m;
}

/* Blocks of 6 x 5 pixels on gaps of 8 x 8: black between them. */
static Map spaced_map() {
    Map m = small_map();
    m.blockwidth = 6;
    m.blockheight = 5;
    m.gapx = m.gapy = 8;
    drawfix::fill_gfx(m, 5, [](int n, int u, int v) { return n == 3 && (u + v) % 2 == 0; });
    return m;
}

/* The backgrounds and the first foreground of the current layer over the
 * view (x, y) of b's size. */
static void draw_bg_fg(BITMAP *b, int x, int y) {
    MapDrawBG(b, x, y, 0, 0, b->w, b->h);
    MapDrawFG(b, x, y, 0, 0, b->w, b->h, 0);
}

/* Both layers as --layer all composes them, over the view (x, y). */
static void draw_two_layers(BITMAP *b, int x, int y) {
    // Expects layer 0 to be current and leaves layer 1 current, so it can be called only once for
    // each loaded map.
    draw_bg_fg(b, x, y);
    BITMAP *t = create_bitmap_ex(16, b->w, b->h);
    // What the second layer leaves in the mask colour is not copied by masked_blit, and the first
    // layer stays visible there.
    clear_to_color(t, bitmap_mask_color(t));
    MapChangeLayer(1);
    draw_bg_fg(t, x, y);
    masked_blit(t, b, 0, 0, 0, 0, b->w, b->h);
    destroy_bitmap(t);
}

/* A wide plain map (1100 x 3 cells of 12 x 12 blocks on gaps of 8): an
 * overview of it at 1/2 is over 4096 pixels across, more than one strip of
 * columns. */
static Map wide_map() {
    Map m = overlapping_map();
    m.width = 1100;
    m.height = 3;
    m.has_anims = false;
    m.anims.clear();
    m.animseq.clear();
    m.layers[1].clear();
    // 1100 x 3 cells. All are rewritten below, so the animation removed above is no longer
    // referred to.
    m.layers[0].resize(3300);
    for (size_t i = 0; i < m.layers[0].size(); i++)
        m.layers[0][i] = short((i * 7 / 3) % 4);
    return m;
}

/* The staggered map's backgrounds and rows over the full view. */
static void draw_staggered(BITMAP *b) {
    MapDrawBG(b, 0, 0, 0, 0, b->w, b->h);
    for (int r = 0; r < 9; r++)
        MapDrawRow(b, 0, 0, 0, 0, b->w, b->h, r, nullptr);
}

TEST(FmpRender, ScaledOverviewIsTheAverageOfTheFullDrawing) {
    /* Each row: the overview against the full drawing of the view averaged
     * here. Plain maps are summed from the looks of their cells, staggered
     * ones drawn in tiles (of 4 pixels where FMPRENDER_TILE says so). */
    struct Row {
        const char *what;
        std::function<Map()> map;
        std::vector<std::string> args;
        int n;                 /* --scale 1/n, or for n < 0 --size -n */
        // When given, it becomes both the --view argument and the size of the full drawing. The
        // draw function has to start at the same corner, which it holds as constants of its own.
        std::vector<int> view; /* x, y, w, h; none: the full view */
        std::function<void(BITMAP *)> draw;
        // Written NAME=value and set only while the tool runs. It makes the tool take another
        // path, such as tiny tiles, to the same picture.
        const char *env; /* an environment setting, or null */
    } rows[] = {
        {"a third, squares cut at the edges",
         small_map,
         {},
         3,
         {},
         [](BITMAP *b) { draw_bg_fg(b, 0, 0); },
         nullptr},
        {"after an animation tick",
         small_map,
         {"--ticks", "1"},
         3,
         {},
         [](BITMAP *b) {
             MapUpdateAnims();
             draw_bg_fg(b, 0, 0);
         },
         nullptr},
        {"overlapping blocks, every foreground",
         overlapping_map,
         {"--fg", "all"},
         2,
         {},
         [](BITMAP *b) {
             MapDrawBG(b, 0, 0, 0, 0, b->w, b->h);
             for (int k = 0; k < 3; k++)
                 MapDrawFG(b, 0, 0, 0, 0, b->w, b->h, k);
         },
         nullptr},
        {"blocks smaller than the gaps, black between",
         spaced_map,
         {},
         4,
         {5, 3, 31, 27},
         [](BITMAP *b) { draw_bg_fg(b, 5, 3); },
         nullptr},
        {"a view of every layer, off the cell grid",
         two_layer_map,
         {"--layer", "all"},
         2,
         {3, 5, 33, 25},
         [](BITMAP *b) { draw_two_layers(b, 3, 5); },
         nullptr},
        {"overlapping layers, a view off the grid past the first cells, fit in 7 pixels",
         overlapping_layers_map,
         {"--layer", "all"},
         -7,
         {11, 9, 25, 21},
         [](BITMAP *b) { draw_two_layers(b, 11, 9); },
         nullptr},
        {"overlapping layers, no look kept: each drawn where it is met",
         overlapping_layers_map,
         {"--layer", "all"},
         3,
         {1, 2, 37, 29},
         [](BITMAP *b) { draw_two_layers(b, 1, 2); },
         "FMPRENDER_LOOK_BYTES=0"},
        {"a wide map, in strips of columns",
         wide_map,
         {},
         2,
         {7, 0, 8780, 24},
         [](BITMAP *b) { draw_bg_fg(b, 7, 0); },
         nullptr},
        {"a staggered map, in tiles of 4 pixels",
         staggered_map,
         {},
         2,
         {},
         draw_staggered,
         "FMPRENDER_TILE=4"},
        {"a staggered map fit in 30 pixels, in tiles of 4 pixels",
         staggered_map,
         {},
         -30,
         {},
         draw_staggered,
         "FMPRENDER_TILE=4"},
    };
    int k = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::string map = save(mapwriter::write(row.map()), "scaled" + std::to_string(k) + ".fmp");
        std::string png = test_temp_path("scaled" + std::to_string(k++) + ".png");
        std::vector<std::string> args = {map, "-o", png};
        if (row.n > 0)
            args.insert(args.end(), {"--scale", "1/" + std::to_string(row.n)});
        else
            args.insert(args.end(), {"--size", std::to_string(-row.n)});
        const std::vector<int> &v = row.view;
        if (!v.empty())
            args.insert(args.end(),
                        {"--view", std::to_string(v[0]) + "," + std::to_string(v[1]) + "," +
                                       std::to_string(v[2]) + "," + std::to_string(v[3])});
        args.insert(args.end(), row.args.begin(), row.args.end());
        // Splits the setting at the equals sign; the value starts one character after the name.
        const std::string env = row.env ? row.env : "", name = env.substr(0, env.find('='));
        if (row.env) setenv(name.c_str(), env.substr(name.size() + 1).c_str(), 1);
        ToolRun r = run_tool("fmprender", args);
        // Taken back before the assertion on the status, so that a failed row cannot leave its
        // setting to later runs.
        if (row.env) unsetenv(name.c_str());
        ASSERT_EQ(r.status, 0) << r.err;
        Picture got = png_picture(png);

        ASSERT_EQ(MapLoad(map.c_str()), 0) << maperrortext;
        long long fw = 0, fh = 0;
        // Works out the size from the map loaded in the engine, so it has to follow MapLoad.
        fmprender::full_view(fw, fh);
        BITMAP *full = create_bitmap_ex(16, v.empty() ? int(fw) : v[2], v.empty() ? int(fh) : v[3]);
        clear_to_color(full, makecol16(0, 0, 0));
        row.draw(full);
        Picture want = averaged(full, row.n);
        destroy_bitmap(full);
        MapFreeMem();
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        // Compared as one truth value: EXPECT_EQ would print the contents of both pixel arrays on
        // a failure.
        EXPECT_TRUE(got.rgba == want.rgba);
    }
}

TEST(FmpRender, TooLargeSaysTheLimitAndScalesDown) {
    /* 129 x 128 cells of 64 x 64: 8256 x 8192 pixels, over 64 Mpixel. */
    Map m = drawfix::plain_map(129, 128, 64, 64);
    drawfix::fill_gfx(m, 2);
    m.blocks.resize(2);
    m.blocks[1].bg = 1;
    // The comparison gives 1 for every fifth cell and 0 for the others, so both blocks are in use.
    for (size_t i = 0; i < m.layers[0].size(); i++)
        m.layers[0][i] = short(i % 5 == 0);
    std::string map = save(mapwriter::write(m), "huge.fmp");
    std::string png = test_temp_path("huge.png");
    // The limit is 64 x 1024 x 1024 = 67108864 pixels, which 8192 x 8192 would just meet. The
    // extra column of 64-pixel blocks adds 64 x 8192 = 524288 and takes the picture over it.
    ToolRun r = run_tool("fmprender", {map, "-o", png});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("8256 x 8192 pixels is too large to draw at once (the limit is 67108864 "
                         "pixels); choose a part with --view or draw it small with --scale 1/2"),
              std::string::npos)
        << r.err;
    EXPECT_NE(access(png.c_str(), F_OK), 0);
    ToolRun s = run_tool("fmprender", {map, "-o", png, "--scale", "1/16"});
    ASSERT_EQ(s.status, 0) << s.err;
    Picture p = png_picture(png);
    // 8256 / 16 = 516 and 8192 / 16 = 512, both exact. The limit on drawing at once does not stop
    // an overview of the same map.
    EXPECT_EQ(p.width, 516);
    EXPECT_EQ(p.height, 512);
    EXPECT_EQ(run_tool("fmprender", {map, "-o", png, "--scale", "1/0"}).status, 2);
    EXPECT_EQ(run_tool("fmprender", {map, "-o", png, "--scale", "2"}).status, 2);
}

TEST(FmpRender, ParallaxPicturesGoThroughTheCheckedReader) {
    std::string map = save(mapwriter::write(small_map()), "par.fmp");
    std::string png = test_temp_path("par.png");
    /* A PNG header declaring 100000 x 100000 pixels (the 74-byte reproducer
     * tileset-huge-100000x100000.png) and a BMP of height INT32_MIN. */
    Bytes huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // PNG stores its numbers with the high byte first, BMP with the low byte first; the second
    // argument of put32 chooses between them.
    mapwriter::put32(huge, false, 100000);
    mapwriter::put32(huge, false, 100000);
    // The rest of the IHDR: 8 bits a channel, colour type 6 (RGBA), three method bytes, and four
    // bytes in the place of the checksum. No image data follows, so the refusal has to rest on the
    // declared size.
    huge.insert(huge.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    Bytes bmp = {'B', 'M'};
    // The BMP fields in order: file size 70, a reserved word, pixel data at 54 = 14 + 40, info
    // header of 40 bytes, width 4, then the height. INT32_MIN has no positive counterpart in 32
    // bits, so a reader that just negates a top-down height would overflow.
    mapwriter::put32(bmp, true, 70);
    mapwriter::put32(bmp, true, 0);
    mapwriter::put32(bmp, true, 54);
    mapwriter::put32(bmp, true, 40);
    mapwriter::put32(bmp, true, 4);
    mapwriter::put32(bmp, true, INT32_MIN);
    bmp.insert(bmp.end(), {1, 0, 24, 0});
    bmp.resize(70, 0);
    struct Row {
        const char *what;
        Bytes bytes;
        const char *says;
    } rows[] = {
        {"100000 x 100000 PNG", huge, "100000x100000 pixels is over the limit"},
        {"BMP of height INT32_MIN", bmp, ""},
        {"not a picture", Bytes(100, 'x'), "not a PNG, BMP, TGA or GIF picture"},
    };
    int k = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // All are saved with a .png name whatever they hold, so the reader has to judge by the
        // content.
        std::string pic = save(row.bytes, "backdrop" + std::to_string(k++) + ".png");
        ToolRun r = run_tool("fmprender", {map, "-o", png, "--parallax", pic});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(pic + ": " + row.says), std::string::npos) << r.err;
    }
    EXPECT_NE(
        run_tool("fmprender", {"--help"}).out.find("at most 16384 pixels on a side and 64 Mpixel"),
        std::string::npos);
}

TEST(Tools, MaxMemoryIsTheEnginesCeiling) {
    /* Two run-length layers of 512 x 512 cells: a small file that decodes
     * to 1 MiB. */
    Map m = drawfix::plain_map(512, 512, 8, 8);
    m.maptype = 2;
    drawfix::fill_gfx(m, 1);
    m.blocks.resize(1);
    // Each layer decodes to 512 x 512 x 2 = 524288 bytes, the two together to 1 MiB.
    m.layers[1] = m.layers[0];
    std::string map = save(mapwriter::write(m), "ceiling.fmp");
    // The file itself has to be within 64K. Otherwise the check of the file's size would refuse it
    // first, with status 2, and the engine's ceiling on decoded data would go untested.
    ASSERT_LT(slurp(map).size(), 65536u);
    ToolRun info = run_tool("fmpinfo", {"--max-memory", "64K", map});
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.out.find("MAPERR_NOMEMORY"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("ceiling of 65536 bytes"), std::string::npos) << info.out;
    EXPECT_EQ(run_tool("fmpinfo", {map}).status, 0);
    std::string png = test_temp_path("ceiling.png");
    // The view is only 8 x 8 pixels, so it is the decoded map that meets the ceiling and not the
    // picture.
    ToolRun render =
        run_tool("fmprender", {map, "-o", png, "--max-memory", "64K", "--view", "0,0,8,8"});
    EXPECT_EQ(render.status, 1);
    EXPECT_NE(render.err.find("ceiling of 65536 bytes"), std::string::npos) << render.err;
    EXPECT_EQ(run_tool("fmprender", {map, "-o", png, "--view", "0,0,8,8"}).status, 0);
}

/* The reproducers of faults found in the tools, where the shared folder is
 * there: each ends in a clean report or refusal, also under the sanitizers.
 * (Each fault also has a test above on a file rebuilt here.) */
TEST(Tools, SharedReproducersEndCleanly) {
    const std::string dir = "/work/shared/repro/";
    if (access(dir.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << dir << " here";
    std::string map = save(mapwriter::write(small_map()), "repro.fmp");
    std::string png = test_temp_path("repro.png");
    struct Row {
        const char *file;
        const char *tool;
        int status;
    } rows[] = {
        {"fmpinfo-json-tag-ff8080.fmp", "fmpinfo", 0},
        {"fmpinfo-json-tag-f5-in-error.fmp", "fmpinfo", 1},
        {"fmpinfo-quadratic-anim-frames-64KB.fmp", "fmpinfo", 0},
        {"amplification-8-layers-1MB-asks-16GB.fmp", "fmpinfo", 1},
        {"tileset-huge-100000x100000.png", "fmprender", 1},
        {"tileset-bmp-rle8-overrun.bmp", "fmprender", -1},
        {"tileset-bmp-rle4-overrun.bmp", "fmprender", -1},
        {"tileset-bmp-rle8-absolute-past-end.bmp", "fmprender", -1},
        {"tileset-bmp-minint-height.bmp", "fmprender", 1},
        {"tileset-rle-overrun.tga", "fmprender", -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        std::string path = dir + row.file;
        // A file that is not in the folder is passed over, so an incomplete set still tests what
        // is there.
        if (access(path.c_str(), R_OK) != 0) continue;
        ToolRun r = std::string(row.tool) == "fmpinfo"
                        ? run_tool("fmpinfo", {"--json", path})
                        : run_tool("fmprender", {map, "-o", png, "--parallax", path});
        /* -1: read or refused, either is clean; never a crash. */
        if (row.status >= 0)
            EXPECT_EQ(r.status, row.status) << r.err;
        else
            EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
        if (std::string(row.tool) == "fmpinfo") {
            EXPECT_TRUE(valid_json(r.out));
            EXPECT_LT(r.out.size(), 4u << 20);
        }
    }
}

/* An allocation that fails ends in a message and status 2, not in an
 * uncaught exception: fmprender's picture of 64 Mpixel (256 MiB of RGBA)
 * under an address-space limit of 192 MiB. (Not under AddressSanitizer,
 * whose shadow memory needs far more address space.) */
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOOLS_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer by this macro, Clang through __has_feature above. Should both
// apply, defining the name twice in the same way is allowed.
#define TOOLS_TEST_ASAN 1
#endif
TEST(Tools, AllocationFailureIsAMessageAndStatus2) {
#if defined(TOOLS_TEST_ASAN)
    GTEST_SKIP() << "address-space limits do not mix with AddressSanitizer";
#else
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit here";
    // 1024 x 8 = 8192 pixels each way is exactly the limit of 67108864, so the render is not
    // refused as too large and goes on to ask for the memory. At four bytes a pixel that is
    // 268435456 bytes, against a limit of 201326592.
    Map m = drawfix::plain_map(1024, 1024, 8, 8);
    m.maptype = 2;
    drawfix::fill_gfx(m, 1);
    m.blocks.resize(1);
    std::string map = save(mapwriter::write(m), "alloc.fmp");
    // prlimit sets the limit and then turns into fmprender by an exec, so the captured status and
    // messages are those of the tool itself.
    ToolRun r =
        run_tool("/usr/bin/prlimit", {"--as=201326592", std::string(TOOLS_DIR) + "/fmprender", map,
                                      "-o", test_temp_path("alloc.png")});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("fmprender: out of memory"), std::string::npos) << r.err;
#endif
}
