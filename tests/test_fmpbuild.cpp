/* test_fmpbuild.cpp - the map builder end to end: level descriptions built by
 * the real fmpbuild command and loaded back with MapLoad in every map type,
 * byte order and depth; its complaints about broken descriptions; and the
 * game's sample level, which must load and be playable from the start. */
#include <allegro.h>
#include <gtest/gtest.h>
#include <loadpng.h>
#include <stdio.h>
#include <sys/wait.h>

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

#include <sys/mount.h>
#include <unistd.h>

#include <sstream>

#include "levelfile.h"
#include "mapengine.h"
#include "mapwriter.h"
#include "picture.h"
#include "support.h"

#ifndef FMPBUILD_EXE
// The path macros must expand to string literals, since some calls paste them straight after
// another literal, as in "cat ... | " FMPBUILD_EXE. The fallbacks are relative, so they hold only
// when the program runs from the directory they start in.
#define FMPBUILD_EXE "./fmpbuild"
#endif
#ifndef SAMPLE_FMP
#define SAMPLE_FMP "assets/sample.fmp"
#endif
#ifndef ISO_FMP
#define ISO_FMP "assets/iso.fmp"
#endif
#ifndef FMPRENDER_EXE
#define FMPRENDER_EXE "./fmprender"
#endif

namespace {

struct Result {
    int status;         /* exit status, or -1 when the command did not exit normally */
    std::string output; /* stdout and stderr together */
};

// Runs the command through a shell, so args may hold redirections and exe may be a whole "ln ...
// && program" or "cat ... | program" line. Nothing is quoted: a path with a blank or a shell
// character would split. The 2>&1 comes last, so in a pipeline it covers the last command only,
// and after "> file" it sends stderr into that file too, leaving output empty.
Result run(const std::string &exe, const std::string &args) {
    std::string cmd = exe + " " + args + " 2>&1";
    // Status starts at -1, so a shell that could not be started looks like a command that did not
    // exit normally and matches no expected exit status.
    Result r{-1, ""};
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    size_t n;
    // The pipe is read to its end before pclose; a command that prints more than the pipe holds
    // would otherwise block, or be cut off while still writing.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    // pclose gives a wait status, not an exit code: an exit code of 2 has to be taken out with
    // WEXITSTATUS before it can be compared with 2.
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

Result fmpbuild(const std::string &args) {
    return run(FMPBUILD_EXE, args);
}

// Binary mode and a std::string keep zero bytes and line ends as they are, so the same helper
// writes levels, PNG and BMP data. The temporary stream closes at the end of the statement, so the
// file is complete when a command is run on it.
void write_text(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Replaces the first occurrence only and returns the text unchanged when there is none. The
// callers lean on this: "type = 1" finds the [map] setting and leaves the animation's "type =
// bounce" alone.
std::string replace(std::string s, const std::string &from, const std::string &to) {
    size_t at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

/* The fixture tileset: 2 x 2 blocks of 8 x 8 pixels, so tile numbers run
 * along the top row first. Each block is one colour with a white pixel at
 * (1, 2); block 0 is the mask colour. Colours use only 0 and 255 so that
 * every depth keeps them exactly. */
const int TILE_RGB[4][3] = {{255, 0, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// Saves the sheet under the test's temporary directory and returns its path. save_bitmap picks the
// format from the extension of name, so "t.bmp" and "t.png" give different kinds of picture with
// the same pixels.
std::string make_tileset(const std::string &name, bool paletted = false) {
    // The static initialiser registers the PNG format once, on the first call, whichever test
    // makes it; without it save_bitmap would not know the .png extension.
    static bool png = (register_png_file_type(), true);
    (void)png;
    std::string path = test_temp_path(name);
    /* a paletted picture holds colour i + 1 at index i + 1, white at 5 */
    PALETTE pal;
    // The entries no block uses are set to black, so that no uninitialised palette data goes into
    // the file.
    for (int i = 0; i < 256; i++)
        pal[i].r = pal[i].g = pal[i].b = 0;
    for (int t = 0; t < 4; t++) {
        // Allegro palette components run from 0 to 63, hence the division: 255 / 4 is 63 and 0
        // stays 0.
        pal[t + 1].r = TILE_RGB[t][0] / 4;
        pal[t + 1].g = TILE_RGB[t][1] / 4;
        pal[t + 1].b = TILE_RGB[t][2] / 4;
    }
    pal[5].r = pal[5].g = pal[5].b = 63;
    BITMAP *b = create_bitmap_ex(paletted ? 8 : 24, 16, 16);
    for (int t = 0; t < 4; t++) {
        // Block t sits at column t % 2 and row t / 2 of the sheet: block 1 starts at (8, 0), block
        // 2 at (0, 8) and block 3 at (8, 8).
        int x0 = (t % 2) * 8, y0 = (t / 2) * 8;
        rectfill(b, x0, y0, x0 + 7, y0 + 7,
                 paletted ? t + 1
                          : makecol_depth(24, TILE_RGB[t][0], TILE_RGB[t][1], TILE_RGB[t][2]));
        putpixel(b, x0 + 1, y0 + 2, paletted ? 5 : makecol_depth(24, 255, 255, 255));
    }
    // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and so cannot
    // be used in a function that returns a string.
    EXPECT_EQ(0, save_bitmap(path.c_str(), b, pal)) << path;
    destroy_bitmap(b);
    return path;
}

const char *const FIXTURE = R"([map]
tileset = TILESET
blocksize = 8x8
type = 1
byteorder = little
depth = 16

[tiles]
red = 1
green = 2
blue = 3

[legend]
. bg=0
# bg=red fg=blue solid userlong1=-7 usershort2=65535 userbyte3=9
g bg=green fg=3 fg2=1 fg3=2 seethrough stack collide=1,3 userlong2=100000 usershort1=12 userbyte1=1 userbyte2=0x22
a anim=blink   ; a comment after the fields

[anim blink]
type = bounce
delay = 4
user = 7
frames = # g
frame = bg=blue lefthalf righthalf

[layer 0]
.#g.a
#####

; layer 1 is absent
[layer 2]
ggggg
a...#
)";

/* Colour of pixel (x, y) of graphic block t after loading, as r, g, b. */
void tile_pixel(int t, int x, int y, int rgb[3]) {
    BITMAP *b = abmTiles[t];
    // The colour is taken apart at the depth of the tile bitmap itself and not of the screen, so
    // the result is right for whatever depth the tiles were loaded at.
    int c = getpixel(b, x, y), d = bitmap_color_depth(b);
    rgb[0] = getr_depth(d, c);
    rgb[1] = getg_depth(d, c);
    rgb[2] = getb_depth(d, c);
}

// One row of the round-trip table. Both tests of FmpbuildRoundTrip run on each row; by_option
// matters to LoadsBackAsDescribed only, as the other test writes the values into the level text.
struct Build {
    const char *what;
    int type;
    const char *order;
    int depth;
    bool by_option;        /* give type, order and depth on the command line instead */
    const char *tileset;   /* file name of the picture */
    bool paletted = false; /* an 8-bit picture with a palette */
};

// GoogleTest finds this overload by argument lookup and prints the row's name in its reports in
// place of the raw bytes of the struct.
void PrintTo(const Build &b, std::ostream *os) {
    *os << b.what;
}

class FmpbuildRoundTrip : public ::testing::TestWithParam<Build> {};

TEST_P(FmpbuildRoundTrip, LoadsBackAsDescribed) {
    const Build &row = GetParam();
    SCOPED_TRACE(row.what);
    std::string tiles = make_tileset(row.tileset, row.paletted);
    std::string text = replace(FIXTURE, "TILESET", tiles);
    std::string args;
    // With options the text keeps type 1, little and 16, while the row asks for type 0, big and
    // 24. The checks after loading therefore show that the command line wins over the file.
    if (row.by_option) {
        args = " --type " + std::to_string(row.type) + " --byteorder " + row.order + " --depth " +
               std::to_string(row.depth);
    } else {
        text = replace(text, "type = 1", "type = " + std::to_string(row.type));
        text = replace(text, "byteorder = little", std::string("byteorder = ") + row.order);
        text = replace(text, "depth = 16", "depth = " + std::to_string(row.depth));
    }
    std::string level = test_temp_path("round.level"), out = test_temp_path("round.fmp");
    write_text(level, text);
    Result r = fmpbuild(level + " -o " + out + args);
    ASSERT_EQ(0, r.status) << r.output;
    // Output holds stdout and stderr, so this also requires that a good level gives no warning.
    EXPECT_EQ("", r.output);
#ifdef FMPINFO_EXE
    Result info = run(FMPINFO_EXE, out);
    EXPECT_EQ(0, info.status) << info.output;
    EXPECT_NE(std::string::npos, info.output.find("verdict: valid")) << info.output;
#endif

    ASSERT_EQ(0, MapLoad(out.c_str())) << maperrortext;
    EXPECT_EQ(row.type, maptype);
    EXPECT_EQ(std::string(row.order) == "little" ? 1 : 0, mapislsb);
    EXPECT_EQ(row.depth, mapaltdepth);
    EXPECT_EQ(5, mapwidth);
    EXPECT_EQ(2, mapheight);
    EXPECT_EQ(8, mapblockwidth);
    EXPECT_EQ(8, mapblockheight);
    // A 16 x 16 sheet cut into 8 x 8 blocks gives 2 * 2 = 4 graphics, the mask-coloured block 0
    // included.
    EXPECT_EQ(4, mapnumblockgfx);
    ASSERT_EQ(4, mapnumblockstr); /* '.', '#', 'g', then the inline frame */

    /* block records: graphics by tile number, flags and user values */
    const MapBlockRecord *b = mapblockstrpt;
    // After loading, a record holds pointers to tile bitmaps and not tile numbers, so the expected
    // value is the address in abmTiles. A foreground that the legend does not give is 0, a null
    // reference, and not the address of tile 0.
    EXPECT_EQ(intptr_t(abmTiles[0]), b[0].background);
    EXPECT_EQ(0, b[0].foreground);
    EXPECT_EQ(0, b[0].flags);
    EXPECT_EQ(intptr_t(abmTiles[1]), b[1].background);
    // The entry says fg=blue here and fg=3 in the next record: a name from [tiles] and a plain
    // number must lead to the same bitmap.
    EXPECT_EQ(intptr_t(abmTiles[3]), b[1].foreground);
    EXPECT_EQ(0, b[1].foreground2);
    // The word solid in the legend is the same as collision bit 0, and collide=1,3 in the next
    // record sets bits 1 and 3 without bit 0.
    EXPECT_EQ(MAPFLAG_COLLIDE0, b[1].flags);
    EXPECT_EQ(-7, b[1].userlong1);
    EXPECT_EQ(65535, b[1].usershort2);
    EXPECT_EQ(9, b[1].userbyte3);
    EXPECT_EQ(intptr_t(abmTiles[2]), b[2].background);
    EXPECT_EQ(intptr_t(abmTiles[3]), b[2].foreground);
    EXPECT_EQ(intptr_t(abmTiles[1]), b[2].foreground2);
    EXPECT_EQ(intptr_t(abmTiles[2]), b[2].foreground3);
    EXPECT_EQ(MAPFLAG_SEETHROUGH | MAPFLAG_STACK | MAPFLAG_COLLIDE1 | MAPFLAG_COLLIDE3, b[2].flags);
    EXPECT_EQ(100000, b[2].userlong2);
    EXPECT_EQ(12, b[2].usershort1);
    EXPECT_EQ(1, b[2].userbyte1);
    EXPECT_EQ(0x22, b[2].userbyte2);
    EXPECT_EQ(intptr_t(abmTiles[3]), b[3].background);
    EXPECT_EQ(MAPFLAG_LEFTHALF | MAPFLAG_RIGHTHALF, b[3].flags);

    /* layers: 0 and 2 present, the animation cell refers back from the end */
    ASSERT_NE(nullptr, mapmappt[0]);
    EXPECT_EQ(nullptr, mapmappt[1]);
    ASSERT_NE(nullptr, mapmappt[2]);
    // Cells count block records in legend order, so ".#g.a" is 0, 1, 2, 0 and then -1: the
    // animation takes no block number, and -1 stands for the last animation record.
    const short l0[] = {0, 1, 2, 0, -1, 1, 1, 1, 1, 1};
    const short l2[] = {2, 2, 2, 2, 2, -1, 0, 0, 0, 1};
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(l0[i], mapmappt[0][i]) << "layer 0 cell " << i;
        EXPECT_EQ(l2[i], mapmappt[2][i]) << "layer 2 cell " << i;
    }

    /* the animation: its frames in order, legend characters then the inline one */
    ASSERT_NE(nullptr, mapanimstrpt);
    // One animation makes two records, because the table starts with a record that belongs to no
    // animation; the real one is reached from the end, at index -1.
    ASSERT_EQ(2, mapanimstrendpt - mapanimstrpt);
    const MapAnimRecord &a = mapanimstrendpt[-1];
    EXPECT_EQ(ANIMTYPE_BOUNCE, a.animtype);
    EXPECT_EQ(4, a.animdelay);
    EXPECT_EQ(7, a.animuser);
    // The frame range is half open: animstart 0 and animend 3 cover sequence entries 0, 1 and 2.
    ASSERT_EQ(0, a.animstart);
    ASSERT_EQ(3, a.animend);
    EXPECT_EQ(1, mapanimseqpt[0]);
    EXPECT_EQ(2, mapanimseqpt[1]);
    EXPECT_EQ(3, mapanimseqpt[2]);
    // MapGetBlock reads the layer chosen here. Cell (4, 0) is -1 on layer 0 and resolves through
    // the animation to its first frame, block 1; on layer 2 the same cell is plain block 2.
    MapChangeLayer(0);
    EXPECT_EQ(&mapblockstrpt[1], MapGetBlock(4, 0));

    /* graphics: each block's colour and its marker pixel, cut row by row */
    for (int t = 0; t < 4; t++) {
        SCOPED_TRACE("graphic block " + std::to_string(t));
        int rgb[3];
        // (6, 5) lies away from the marker at (1, 2), so it shows the fill colour. Checking both
        // points catches a block cut from the wrong place as well as one that is turned or
        // shifted.
        tile_pixel(t, 6, 5, rgb);
        EXPECT_EQ(TILE_RGB[t][0], rgb[0]);
        EXPECT_EQ(TILE_RGB[t][1], rgb[1]);
        EXPECT_EQ(TILE_RGB[t][2], rgb[2]);
        tile_pixel(t, 1, 2, rgb);
        EXPECT_EQ(255, rgb[0]);
        EXPECT_EQ(255, rgb[1]);
        EXPECT_EQ(255, rgb[2]);
    }
    MapFreeMem();
}

// The first eight rows cross the four map types with both byte orders at depth 16. The later ones
// change the depth, the way the settings are given and the kind of picture.
INSTANTIATE_TEST_SUITE_P(
    Builds, FmpbuildRoundTrip,
    ::testing::Values(Build{"type 0 little", 0, "little", 16, false, "t.bmp"},
                      Build{"type 0 big", 0, "big", 16, false, "t.bmp"},
                      Build{"type 1 little", 1, "little", 16, false, "t.bmp"},
                      Build{"type 1 big", 1, "big", 16, false, "t.bmp"},
                      Build{"type 2 little", 2, "little", 16, false, "t.bmp"},
                      Build{"type 2 big", 2, "big", 16, false, "t.bmp"},
                      Build{"type 3 little", 3, "little", 16, false, "t.bmp"},
                      Build{"type 3 big", 3, "big", 16, false, "t.bmp"},
                      Build{"depth 8 (colour map)", 1, "little", 8, false, "t.bmp"},
                      Build{"depth 15", 2, "big", 15, false, "t.bmp"},
                      Build{"depth 24", 3, "little", 24, false, "t.bmp"},
                      Build{"depth 32", 0, "big", 32, false, "t.bmp"},
                      Build{"type, order and depth as options", 0, "big", 24, true, "t.bmp"},
                      Build{"PNG tileset", 2, "little", 16, false, "t.png"},
                      Build{"paletted BMP tileset", 1, "big", 16, false, "p.bmp", true},
                      Build{"paletted PNG tileset", 1, "little", 8, false, "p.png", true}));

/* ----------------------------------------------------- broken levels */

struct Broken {
    // One fault put into the otherwise good fixture. The message is looked for right after the
    // level's path and a colon, so it begins with line and column. A status of 1 means the
    // description is wrong; 2 stands for a file that cannot be read.
    const char *what;
    const char *from;    /* text of the fixture to replace ... */
    const char *to;      /* ... by this */
    const char *message; /* expected after "LEVEL:"; ends with the exact text */
    int status;
};

void PrintTo(const Broken &b, std::ostream *os) {
    *os << b.what;
}

class FmpbuildErrors : public ::testing::TestWithParam<Broken> {};

TEST_P(FmpbuildErrors, NamesFileLineAndColumn) {
    const Broken &row = GetParam();
    SCOPED_TRACE(row.what);
    std::string tiles = make_tileset("e.bmp");
    std::string text = replace(replace(FIXTURE, "TILESET", tiles), row.from, row.to);
    // Guards the table itself: replace does nothing when its text is not found, and a row that no
    // longer matches the fixture would then test an unbroken level.
    ASSERT_NE(text, replace(FIXTURE, "TILESET", tiles)) << "the row changes nothing";
    std::string level = test_temp_path("broken.level"), out = test_temp_path("broken.fmp");
    // An output left by an earlier row would make the check for a missing map fail, so it is
    // removed before the command runs.
    remove(out.c_str());
    write_text(level, text);
    Result r = fmpbuild(level + " -o " + out);
    EXPECT_EQ(row.status, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(level + ":" + row.message)) << r.output;
    FILE *f = fopen(out.c_str(), "rb");
    EXPECT_EQ(nullptr, f) << "no map is written for a broken level";
    if (f) fclose(f);
}

// Lines and columns count from 1. In "# bg=rose" the value starts at column 6, so an unknown name
// is reported at 15:6 and not at the start of the field. Rows keep the line count of the fixture
// wherever a later line is named; the tileset line, for instance, is turned into a comment with
// ';' and not removed. The last row puts /nonexistent/ before the real path, which names a file
// that is not there.
INSTANTIATE_TEST_SUITE_P(
    Levels, FmpbuildErrors,
    ::testing::Values(
        Broken{"unknown grid character", ".#g.a\n", ".#gQa\n", "27:4: unknown legend character 'Q'",
               1},
        Broken{"blank in a grid row", ".#g.a\n", ".# .a\n",
               "27:3: unknown legend character ' ' (a blank)", 1},
        Broken{"short row", "#####\n", "####\n",
               "28:5: row is 4 cells wide; the row on line 27 is 5", 1},
        Broken{"layers of different sizes", "ggggg\na...#\n", "ggggg\n",
               "31:1: layer 2 is 5x1 cells; layer 0 is 5x2", 1},
        Broken{"legend character twice", "a anim=blink", "# bg=1",
               "17:1: legend character '#' is given twice (first on line 15)", 1},
        Broken{"legend entry of two characters", ". bg=0", ".. bg=0",
               "14:2: a legend entry is one character, a blank, then its fields", 1},
        Broken{"unknown field", "seethrough stack", "seethrough stak",
               "16:40: unknown field 'stak'", 1},
        Broken{"unknown tile name", "bg=red", "bg=rose", "15:6: unknown tile name 'rose'", 1},
        Broken{"tile beyond the tileset", "fg=blue", "fg=4",
               "15:13: tile 4 is beyond the tileset's 4 blocks (0 to 3)", 1},
        Broken{"user value out of range", "userbyte3=9", "userbyte3=256",
               "15:64: 'userbyte3' takes a number from 0 to 255, not '256'", 1},
        Broken{"collision bit out of range", "collide=1,3", "collide=1,4",
               "16:56: collide lists collision bits 0 to 3", 1},
        Broken{"animation not defined", "anim=blink", "anim=blonk", "17:8: no [anim blonk] section",
               1},
        Broken{"frame not in the legend", "frames = # g", "frames = # z",
               "23:12: unknown legend character 'z'", 1},
        Broken{"frame that is an animation", "frames = # g", "frames = # a",
               "23:12: 'a' is an animation; a frame must be a block", 1},
        Broken{"animation type", "type = bounce", "type = wobble", "20:8: animation type is off",
               1},
        Broken{"map type out of range", "type = 1", "type = 4",
               "4:8: map type must be 0, 1, 2 or 3, not '4'", 1},
        Broken{"depth", "depth = 16", "depth = 12",
               "6:9: depth must be 8, 15, 16, 24 or 32, not '12'", 1},
        Broken{"block size", "blocksize = 8x8", "blocksize = 8xy",
               "3:13: blocksize is WIDTHxHEIGHT", 1},
        Broken{"unknown setting", "depth = 16", "colour = 16",
               "6:1: unknown [map] setting 'colour'", 1},
        Broken{"no tileset", "tileset = ", "; tileset = ", "1:1: [map] gives no tileset", 1},
        Broken{"unknown section", "[tiles]", "[tile]", "8:2: unknown section [tile]", 1},
        Broken{"layer number", "[layer 2]", "[layer 8]",
               "31:8: a layer section is [layer N] with N from 0 to 7", 1},
        Broken{"unclosed section header", "[legend]", "[legend",
               "13:8: section header lacks its closing ']'", 1},
        Broken{"missing value", "delay = 4", "delay =", "21:8: 'delay' has no value", 1},
        Broken{"tileset that cannot be read", "tileset = ", "tileset = /nonexistent/",
               "2:11: cannot load tileset '/nonexistent/", 2}));

TEST(Fmpbuild, ReportsEveryFaultNotOnlyTheFirst) {
    std::string tiles = make_tileset("m.bmp");
    // Both edits keep the rows five cells wide and the number of lines the same, so the two
    // unknown characters are the only faults and their positions stay 27:4 and 28:3.
    std::string text = replace(replace(replace(FIXTURE, "TILESET", tiles), ".#g.a\n", ".#gQa\n"),
                               "#####\n", "##Z##\n");
    std::string level = test_temp_path("many.level");
    write_text(level, text);
    Result r = fmpbuild(level + " -o " + test_temp_path("many.fmp"));
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.output.find(level + ":27:4: unknown legend character 'Q'"));
    EXPECT_NE(std::string::npos, r.output.find(level + ":28:3: unknown legend character 'Z'"));
}

// The x.level of these rows is not created by the test. The expected message is about the options,
// so a complaint about a missing file in its place would fail the row.
TEST(Fmpbuild, CommandLine) {
    struct Row {
        const char *args;
        int status;
        const char *says;
    } rows[] = {
        {"--help", 0, "SYNOPSIS"},
        /* usage errors are status 2, as in every tool */
        {"", 2, "no level description given"},
        {"x.level", 2, "no output given"},
        {"x.level -o", 2, "-o needs a value"},
        {"x.level -o y.fmp --type 5", 2, "--type takes 0, 1, 2 or 3"},
        {"x.level -o y.fmp --frobnicate", 2, "unknown option '--frobnicate'"},
        {"/nonexistent/x.level -o y.fmp", 2, "cannot read '/nonexistent/x.level'"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args);
        // An empty args string runs the command with no arguments at all, which is the first usage
        // error of the table.
        Result r = fmpbuild(row.args);
        EXPECT_EQ(row.status, r.status) << r.output;
        EXPECT_NE(std::string::npos, r.output.find(row.says)) << r.output;
    }
    Result help = fmpbuild("--help");
    for (const char *part :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "LEVEL FORMAT", "EXIT STATUS", "EXAMPLE"})
        EXPECT_NE(std::string::npos, help.output.find(part)) << part;
}

// The level and its tileset are good, so the failure can only come from writing; it must be
// reported as status 2 and not as the 1 of a faulty description.
TEST(Fmpbuild, UnwritableOutputIsAnIoError) {
    std::string tiles = make_tileset("w.bmp");
    std::string level = test_temp_path("w.level");
    write_text(level, replace(FIXTURE, "TILESET", tiles));
    Result r = fmpbuild(level + " -o /nonexistent/dir/out.fmp");
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.output.find("cannot write '/nonexistent/dir/out.fmp'"))
        << r.output;
}

/* ------------------------------------------------------ the sample */

bool solid_at(int x, int y) {
    int c = x / mapblockwidth, r = y / mapblockheight;
    // The sides and everything below the last row count as solid and the space above the first row
    // as free. These returns come before MapGetBlock, so it is asked only for cells inside the
    // map.
    if (c < 0 || c >= mapwidth || r >= mapheight) return true;
    if (r < 0) return false;
    return MapGetBlock(c, r)->flags & MAPFLAG_COLLIDE0;
}

// The rule of solid_at for cell numbers. For r = -1 the && stops before MapGetBlock, so callers
// may ask for the row above the map.
bool solid_cell(int c, int r) {
    if (c < 0 || c >= mapwidth || r >= mapheight) return true;
    return r >= 0 && (MapGetBlock(c, r)->flags & MAPFLAG_COLLIDE0);
}

class SampleLevel : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so the tests below can use the map globals
        // without checking them. GoogleTest still calls TearDown, and so MapFreeMem, after a
        // failed load.
        ASSERT_EQ(0, MapLoad(SAMPLE_FMP)) << SAMPLE_FMP << ": " << maperrortext;
    }
    void TearDown() override { MapFreeMem(); }
};

TEST_F(SampleLevel, IsLargerThanTheViewWith16BitGraphics) {
#ifdef FMPINFO_EXE
    Result info = run(FMPINFO_EXE, SAMPLE_FMP);
    EXPECT_EQ(0, info.status) << info.output;
#endif
    EXPECT_GE(mapwidth * mapblockwidth, 640 * 2) << "scrolls sideways over several screens";
    EXPECT_GT(mapheight * mapblockheight, 480) << "scrolls up and down";
    EXPECT_EQ(16, mapaltdepth);
    ASSERT_NE(nullptr, mapmappt[0]);
}

TEST_F(SampleLevel, StartFallsOntoSolidGround) {
    /* The player record at start: 50 x 64 at (80, 100), falling when the
     * point under the middle of its feet is free. Run the game's fall. */
    int x = 80, y = 100, w = 50, h = 64;
    // The point looked at is x = 80 + 25 = 105 and y = 100 + 64 + 5 = 169, five pixels below the
    // feet. If it were solid the player would stand at once and the fall below would prove
    // nothing.
    ASSERT_FALSE(solid_at(x + w / 2, y + h + 5)) << "the start must be in the air";
    int jump = 0, frames = 0;
    // Integer division gives the speed: jump values 0, -1 and -2 move nothing, -3 to -5 move one
    // pixel down, -6 to -8 two, so the fall gains a pixel per frame every three frames. The limit
    // of 1000 frames keeps the loop from running on.
    while (frames < 1000) {
        y -= jump / 3;
        jump--;
        frames++;
        if (solid_at(x + w / 2, y + h)) {
            // A fast fall can end inside a block, so the feet are lifted two pixels at a time
            // until they are free. With ground at 400 and feet at 405 this gives 403, 401, 399;
            // the probe at 399 + 5 = 404 is then solid again, as the check for standing expects.
            while (solid_at(x + w / 2, y + h))
                y -= 2;
            break;
        }
    }
    ASSERT_LT(frames, 1000);
    int row = (y + h + 5) / mapblockheight;
    EXPECT_TRUE(solid_at(x + w / 2, y + h + 5)) << "standing after the fall";
    // solid_at is true below the map too, so standing alone does not show that there was ground;
    // the row has to be a real one.
    EXPECT_LT(row, mapheight) << "landed on a block of the map, not on its bottom edge";
    EXPECT_LT(y - 100, 480) << "a fall of less than a screen";
}

TEST_F(SampleLevel, HasForegroundsAnimationsWallsAndGaps) {
    int fg_cells = 0, anim_cells = 0, gaps = 0, walls = 0;
    for (int r = 0; r < mapheight; r++)
        for (int c = 0; c < mapwidth; c++) {
            // The raw cell is read for its sign, as a negative value means an animation, while
            // MapGetBlock already turns it into the block of the current frame.
            short v = mapmappt[0][r * mapwidth + c];
            if (v < 0) anim_cells++;
            const MapBlockRecord *b = MapGetBlock(c, r);
            if (b->foreground && !(b->flags & MAPFLAG_COLLIDE0)) fg_cells++;
        }
    /* ground row: the solid row the start lands on; a gap is a run of
     * columns without it, a wall a solid block standing on it */
    int ground = 0;
    // Takes the highest solid row of column 3 as the ground. Without one the loop stops at
    // mapheight, a row that solid_cell calls solid in every column, and no gap would be counted.
    while (ground < mapheight && !solid_cell(3, ground))
        ground++;
    for (int c = 1; c < mapwidth; c++) {
        // Counts edges and not cells: a gap is added where ground ends and a wall where one
        // begins, so a gap three columns wide counts once. Column 0 has no left neighbour here, so
        // something that already starts there is not counted.
        if (!solid_cell(c, ground) && solid_cell(c - 1, ground)) gaps++;
        if (solid_cell(c, ground - 1) && !solid_cell(c - 1, ground - 1)) walls++;
    }
    EXPECT_GE(fg_cells, 10) << "decorations in front of the player";
    EXPECT_GE(anim_cells, 5);
    EXPECT_GE(gaps, 2);
    EXPECT_GE(walls, 2);
}

/* Every standing place (a solid cell under two free ones) can be reached
 * from the landing place with the game's moves, roughly: walking, falling
 * off, and jumps that rise at most 4 blocks (145 pixels) and carry at most
 * 3 blocks sideways. A platform out of reach fails here. */
TEST_F(SampleLevel, EveryPlatformCanBeReached) {
    // The r >= 2 keeps the two free cells inside the map, so a platform in the top two rows is not
    // taken for a standing place.
    auto stand = [](int c, int r) {
        return solid_cell(c, r) && r >= 2 && !solid_cell(c, r - 1) && !solid_cell(c, r - 2);
    };
    std::set<std::pair<int, int>> places, seen;
    for (int r = 0; r < mapheight; r++)
        for (int c = 0; c < mapwidth; c++)
            if (stand(c, r)) places.insert({c, r});
    int ground = 0;
    while (ground < mapheight && !solid_cell(3, ground))
        ground++;
    // The search has to start from a standing place; if the landing column had a block close over
    // its ground, the reach of everything else would mean nothing.
    ASSERT_TRUE(places.count({3, ground}));
    std::vector<std::pair<int, int>> todo = {{3, ground}};
    seen.insert(todo[0]);
    // A search over the standing places. Each is marked as seen when it is put on the list, so it
    // goes there once and the loop ends; the order in which places are taken does not change the
    // result.
    while (!todo.empty()) {
        auto [c, r] = todo.back();
        todo.pop_back();
        for (const auto &p : places) {
            int dc = p.first - c, dr = p.second - r; /* dr < 0: higher up */
            // The first half covers jumps and all drops within 3 columns, the second half lower
            // places up to 5 columns away. From (3, 10), (6, 6) is in reach with dc 3 and dr -4,
            // and (8, 12) with dc 5 and dr 2, but (8, 10) is not. Blocks in between are not looked
            // at.
            bool reach = (dr >= -4 && dc >= -3 && dc <= 3) || (dr > 0 && dc >= -5 && dc <= 5);
            if (reach && !seen.count(p)) {
                seen.insert(p);
                todo.push_back(p);
            }
        }
    }
    for (const auto &p : places)
        EXPECT_TRUE(seen.count(p)) << "no way onto column " << p.first << ", row " << p.second;
}

/* ------------------------------------------------------ output safety */

std::string read_text(const std::string &path) {
    // Reads in binary, so maps and pictures can be compared byte for byte. A file that cannot be
    // opened gives an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// access follows links, so a link whose target is missing counts as not existing.
bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

/* The fixture level on its tileset, written as name. */
std::string fixture_level(const std::string &name) {
    // The picture takes the level's name plus .bmp, so that levels made for different tests do not
    // share a tileset file.
    std::string level = test_temp_path(name);
    write_text(level, replace(FIXTURE, "TILESET", make_tileset(name + ".bmp")));
    return level;
}

TEST(FmpbuildOutput, FailuresLeaveTheTargetAndSayWhy) {
    std::string level = fixture_level("out.level");
    /* a device that is always full */
    Result r = run("ln -sf /dev/full " + test_temp_path("full.fmp") + " && " FMPBUILD_EXE,
                   level + " -o " + test_temp_path("full.fmp"));
    // The link gives the full device a name ending in .fmp, as the command refuses other output
    // names before it writes anything.
    EXPECT_EQ(2, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("No space left on device")) << r.output;

    /* a small file system that fills up: the old map stays as it was */
    std::string dir = test_temp_path("small");
    // The result is not looked at, because a directory left by an earlier run serves as well; the
    // mount that follows is what decides.
    mkdir(dir.c_str(), 0755);
    // Mounting needs rights that a normal user lacks, so a refusal skips the rest and does not
    // fail it. The checks on /dev/full have been made by then.
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=8k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << strerror(errno)
                     << "); the full-disk case ran on /dev/full only";
    }
    /* unmounted however the test ends */
    struct Unmount {
        // The destructor runs on a normal end and also when an ASSERT returns early, so the file
        // system does not stay mounted for the next run.
        std::string dir;
        ~Unmount() { umount(dir.c_str()); }
    } unmount{dir};
    std::string big = test_temp_path("big.level");
    // Layers 0, 2 and 3 of 2000 x 2 cells make 12000 cells together, which is more than 8 KiB even
    // at one byte a cell.
    std::string row(2000, 'g');
    write_text(big, replace(FIXTURE, "TILESET", make_tileset("big.bmp")) + "[layer 3]\n" + row +
                        "\n" + row + "\n");
    // The layers of a level must have the same size, so the small layers 0 and 2 are replaced by
    // the wide rows as well. Without this the command would stop at the size fault with status 1
    // and never reach the full disk.
    write_text(big, replace(replace(read_text(big), ".#g.a\n#####\n", row + "\n" + row + "\n"),
                            "ggggg\na...#\n", row + "\n" + row + "\n"));
    std::string target = dir + "/map.fmp";
    write_text(target, "old map");
    r = fmpbuild(big + " -o " + target);
    EXPECT_EQ(2, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("No space left on device")) << r.output;
    EXPECT_EQ("old map", read_text(target));
    // The -A also lists names that start with a dot, so a half-written file under such a name
    // would show up here.
    Result ls = run("ls -A", dir);
    EXPECT_EQ("map.fmp\n", ls.output) << "no temporary file is left behind";
}

TEST(FmpbuildOutput, RefusesToOverwriteAnInputOrMisnameTheOutput) {
    /* a level named like a map, written over itself */
    std::string level = test_temp_path("self.fmp");
    // The level is named .fmp so that it passes the check on the output's ending and meets the one
    // for writing over its own input.
    write_text(level, replace(FIXTURE, "TILESET", make_tileset("self.bmp")));
    std::string before = read_text(level);
    Result r = fmpbuild(level + " -o " + level);
    EXPECT_EQ(2, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("is the level description itself")) << r.output;
    EXPECT_EQ(before, read_text(level));

    /* the tileset as the output */
    std::string tiles = make_tileset("tiles.png");
    std::string as_fmp = test_temp_path("tiles.fmp");
    // make_tileset chooses the format by extension, so the picture is saved as .png first and then
    // renamed. The output needs the .fmp ending, or it would be refused for its name and not for
    // being the tileset.
    rename(tiles.c_str(), as_fmp.c_str());
    std::string lv = test_temp_path("t.level");
    write_text(lv, replace(FIXTURE, "TILESET", as_fmp));
    std::string pic = read_text(as_fmp);
    r = fmpbuild(lv + " -o " + as_fmp);
    EXPECT_EQ(2, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("is the tileset")) << r.output;
    EXPECT_EQ(pic, read_text(as_fmp));

    struct Row {
        const char *args;
        const char *says;
    } rows[] = {
        {" -o OUT.png", "must end in .fmp"},
        {" -o OUT", "must end in .fmp"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args);
        // OUT becomes a path in the temporary directory, so a map written in spite of the refusal
        // would be x.png there, the file looked for below.
        r = fmpbuild(lv + replace(row.args, "OUT", test_temp_path("x")));
        EXPECT_EQ(2, r.status) << r.output;
        EXPECT_NE(std::string::npos, r.output.find(row.says)) << r.output;
        EXPECT_FALSE(exists(test_temp_path("x.png")));
    }
}

TEST(FmpbuildOutput, DashWritesStandardOutputAndReadsStandardInput) {
    std::string level = fixture_level("dash.level");
    std::string file = test_temp_path("dash.fmp");
    // The map written to a named file is the reference for both ways of piping; they must give the
    // same bytes.
    ASSERT_EQ(0, fmpbuild(level + " -o " + file).status);
    std::string out = test_temp_path("piped.fmp");
    Result r = run(FMPBUILD_EXE, level + " -o - > " + out);
    EXPECT_EQ(0, r.status) << r.output;
    // run adds 2>&1 after this redirection, so messages would land in the same file. Equal bytes
    // therefore also show that nothing was printed along with the map.
    EXPECT_EQ(read_text(file), read_text(out));
    // A dash taken as a plain name would have made a file called "-" in the working directory.
    EXPECT_FALSE(exists("-"));
    /* standard input: the tileset path in the fixture is absolute */
    r = run("cat " + level + " | " FMPBUILD_EXE, "- -o " + out);
    // In a pipeline the status is that of the last command, here the builder, and not that of cat.
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_EQ(read_text(file), read_text(out));
}

/* ------------------------------------------------------------ tilesets */

/* A picture file of RGBA pixels: the fixture's 2 x 2 blocks of 8 x 8. */
Picture fixture_picture() {
    Picture p;
    p.width = p.height = 16;
    p.rgba.resize(16 * 16 * 4);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            // The block number from the pixel, in the order of the sheet: (9, 3) lies in block 1
            // and (3, 9) in block 2.
            int t = (y / 8) * 2 + x / 8;
            unsigned char *q = &p.rgba[size_t(y * 16 + x) * 4];
            bool marker = x % 8 == 1 && y % 8 == 2;
            q[0] = uint8_t(marker ? 255 : TILE_RGB[t][0]);
            q[1] = uint8_t(marker ? 255 : TILE_RGB[t][1]);
            q[2] = uint8_t(marker ? 255 : TILE_RGB[t][2]);
            q[3] = 255;
        }
    return p;
}

void write_png(const Picture &p, const std::string &path) {
    std::vector<unsigned char> png;
    // The ASSERT is why this helper returns nothing. It leaves the helper only; the calling test
    // goes on and would then fail at its command.
    ASSERT_TRUE(picture_write_png(p, png));
    write_text(path, std::string(png.begin(), png.end()));
}

/* A 24-bit BMP with the 124-byte V5 header ImageMagick writes by default. */
std::string bmp_v5(const Picture &p) {
    std::string b;
    // Writes the low byte first, as BMP numbers are stored, whatever the byte order of the machine
    // that runs the test.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++)
            b.push_back(char(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(char(v));
        b.push_back(char(v >> 8));
    };
    // BMP rows are padded to a multiple of 4 bytes. For 16 pixels, 48 bytes need no padding; for 5
    // pixels, 15 bytes become (15 + 3) & ~3 = 16.
    const int stride = (p.width * 3 + 3) & ~3;
    b += "BM";
    // The file size: 14 bytes of file header, 124 of picture header and the rows. For the fixture
    // that is 14 + 124 + 48 * 16 = 906.
    u32(uint32_t(14 + 124 + stride * p.height));
    u32(0);
    u32(14 + 124);
    u32(124);
    u32(uint32_t(p.width));
    u32(uint32_t(p.height));
    u16(1);
    u16(24);
    u32(0); /* BI_RGB */
    u32(uint32_t(stride * p.height));
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    // The fields written so far make the first 40 bytes of the picture header, counted from its
    // own size field. The other 84 stay zero but must be there, as the pixels start at 14 + 124.
    b.append(124 - 40, '\0'); /* masks, colour space, gamma, intent, profile */
    // A positive height in the header means that rows are stored from the bottom up, so the last
    // row is written first; each pixel goes out as blue, green, red.
    for (int y = p.height - 1; y >= 0; y--) {
        for (int x = 0; x < p.width; x++) {
            const unsigned char *q = &p.rgba[size_t(y * p.width + x) * 4];
            b.push_back(char(q[2]));
            b.push_back(char(q[1]));
            b.push_back(char(q[0]));
        }
        b.append(size_t(stride - p.width * 3), '\0');
    }
    return b;
}

/* The graphic blocks of the map at out, loaded, as in the fixture. */
void expect_fixture_graphics(const std::string &out) {
    // A failed ASSERT here returns from this helper only, so a caller that needs the map
    // afterwards loads and checks it again itself.
    ASSERT_EQ(0, MapLoad(out.c_str())) << maperrortext;
    ASSERT_EQ(4, mapnumblockgfx);
    for (int t = 0; t < 4; t++) {
        SCOPED_TRACE("graphic block " + std::to_string(t));
        int rgb[3];
        tile_pixel(t, 6, 5, rgb);
        EXPECT_EQ(TILE_RGB[t][0], rgb[0]);
        EXPECT_EQ(TILE_RGB[t][1], rgb[1]);
        EXPECT_EQ(TILE_RGB[t][2], rgb[2]);
        tile_pixel(t, 1, 2, rgb);
        EXPECT_EQ(255, rgb[1]);
    }
    MapFreeMem();
}

TEST(FmpbuildTileset, EveryPictureKindAndAlpha) {
    std::string out = test_temp_path("kinds.fmp");
    /* a V5 BMP */
    std::string v5 = test_temp_path("v5.bmp");
    write_text(v5, bmp_v5(fixture_picture()));
    std::string level = test_temp_path("v5.level");
    write_text(level, replace(FIXTURE, "TILESET", v5));
    Result r = fmpbuild(level + " -o " + out);
    ASSERT_EQ(0, r.status) << r.output;
    expect_fixture_graphics(out);

    /* RGBA: block 0 clear instead of magenta, one half-clear pixel and one
     * pink fringe pixel in block 1 */
    Picture p = fixture_picture();
    // Clears alpha in block 0 and also sets red to 0, which turns its magenta into blue. The clear
    // pixels can then come out as the mask colour only because of their alpha. The marker at (1,
    // 2) stays opaque and white.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            if (!(x == 1 && y == 2))
                p.rgba[size_t(y * 16 + x) * 4 + 3] = 0, p.rgba[size_t(y * 16 + x) * 4] = 0;
    // Sheet pixel (8, 0) is pixel (0, 0) of block 1, the one read back at the end of the test. Its
    // alpha of 100 is neither 0 nor 255, so it is also the one pixel that the warning counts.
    p.rgba[size_t(0 * 16 + 8) * 4 + 3] = 100; /* below half: the mask colour */
    unsigned char *f = &p.rgba[size_t(7 * 16 + 15) * 4];
    // Sheet pixel (15, 7) is the last corner of block 1. It is opaque and close to, but not equal
    // to, 255, 0, 255, so it is reported as near the mask colour; it lies away from the points
    // that expect_fixture_graphics reads.
    f[0] = 250, f[1] = 10, f[2] = 245;
    std::string rgba = test_temp_path("rgba.png");
    write_png(p, rgba);
    write_text(level, replace(FIXTURE, "TILESET", rgba));
    r = fmpbuild(level + " -o " + out);
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("warning: tileset '" + rgba + "': 1 pixels neither"))
        << r.output;
    EXPECT_NE(std::string::npos, r.output.find(", 1 opaque pixels close to the mask colour"))
        << r.output;
    EXPECT_EQ(1u, std::count(r.output.begin(), r.output.end(), '\n')) << "one warning, once";
    expect_fixture_graphics(out);
    ASSERT_EQ(0, MapLoad(out.c_str()));
    // makecol packs for the current colour depth, so the comparison relies on the tiles having
    // been loaded at that same depth.
    EXPECT_EQ(makecol(255, 0, 255), getpixel(abmTiles[1], 0, 0)) << "half-clear pixel masked";
    MapFreeMem();
}

TEST(FmpbuildTileset, MarginSpacingAndBlocksThatDoNotDivide) {
    /* the fixture's blocks with a 1-pixel margin and 2 pixels between them */
    Picture src = fixture_picture(), p;
    // Margin, block, spacing, block, margin: 1 + 8 + 2 + 8 + 1 = 20 pixels on a side.
    p.width = p.height = 1 + 8 + 2 + 8 + 1;
    // Margin and spacing are filled with 77 in all four components, a colour that no block has, so
    // a cut that is off by a few pixels can show it.
    p.rgba.assign(size_t(p.width * p.height) * 4, 77);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            // Moves each pixel by the margin and by 2 more for each block before it: x = 7 goes to
            // 8 and x = 8 to 11, which leaves columns 9 and 10 as spacing.
            int px = 1 + x + (x / 8) * 2, py = 1 + y + (y / 8) * 2;
            memcpy(&p.rgba[size_t(py * p.width + px) * 4], &src.rgba[size_t(y * 16 + x) * 4], 4);
        }
    std::string sheet = test_temp_path("spaced.png");
    write_png(p, sheet);
    std::string level = test_temp_path("spaced.level"), out = test_temp_path("spaced.fmp");
    write_text(level, replace(replace(FIXTURE, "TILESET", sheet), "blocksize = 8x8",
                              "blocksize = 8x8\nmargin = 1\nspacing = 2"));
    Result r = fmpbuild(level + " -o " + out);
    ASSERT_EQ(0, r.status) << r.output;
    expect_fixture_graphics(out);

    // The sheet leaves 20 - 2 = 18 pixels between its margins. With spacing 2, blocks of 8 fit
    // because (18 + 2) / (8 + 2) is 2; without the spacing 18 / 8 is not whole, and for blocks of
    // 5 neither is 20 / 7.
    struct Row {
        const char *what, *set;
        const char *says;
    } rows[] = {
        {"without the spacing", "blocksize = 8x8\nmargin = 1",
         "2:11: the block size 8x8 does not divide the tileset '"},
        {"a block size that does not divide", "blocksize = 5x5\nmargin = 1\nspacing = 2",
         "(20x20 pixels) with margin 1 and spacing 2: its width is not a whole number of blocks"},
        {"tilecount beyond the sheet", "blocksize = 8x8\nmargin = 1\nspacing = 2\ntilecount = 5",
         "tilecount = 5 asks for more than the 4 blocks"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        write_text(level, replace(replace(FIXTURE, "TILESET", sheet), "blocksize = 8x8", row.set));
        // Removes the good map built above, and after it anything from the row before, so that the
        // last check sees only what this run wrote.
        remove(out.c_str());
        r = fmpbuild(level + " -o " + out);
        EXPECT_EQ(1, r.status) << r.output;
        EXPECT_NE(std::string::npos, r.output.find(row.says)) << r.output;
        EXPECT_FALSE(exists(out));
    }
}

// The CRC-32 that PNG chunks carry, worked out bit by bit. The term 0u - (c & 1) is all ones when
// the low bit is set and 0 otherwise, so the polynomial is mixed in just for a set bit, without a
// branch.
uint32_t crc32_of(const std::string &s) {
    uint32_t c = 0xffffffffu;
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return ~c;
}

TEST(FmpbuildTileset, HostilePicturesAreRefusedBeforeDecoding) {
    /* a PNG that declares 100000 x 100000 pixels in a few bytes */
    std::string ihdr = "IHDR";
    // PNG numbers are stored high byte first, hence the loop from 3 down to 0, here for the width
    // and then the height.
    for (uint32_t v : {100000u, 100000u})
        for (int i = 3; i >= 0; i--)
            ihdr.push_back(char(v >> (8 * i)));
    // The length is given because the literal holds zero bytes and would end at the first one. The
    // five bytes are bit depth 8, colour type 6 (RGBA) and zeros for compression, filter and
    // interlace.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    std::string png = "\x89PNG\r\n\x1a\n";
    // The chunk length 13 counts the data alone: 4 bytes of width, 4 of height and these 5.
    // Neither the chunk type nor the CRC is part of it.
    png += std::string("\x00\x00\x00\x0d", 4) + ihdr;
    // The CRC covers the type and the data but not the length. It is made correct so that the size
    // has to be the reason for the refusal, and not a damaged chunk.
    uint32_t crc = crc32_of(ihdr);
    for (int i = 3; i >= 0; i--)
        png.push_back(char(crc >> (8 * i)));
    std::string huge = test_temp_path("huge.png");
    write_text(huge, png);
    std::string level = test_temp_path("huge.level");
    write_text(level, replace(FIXTURE, "TILESET", huge));
    Result r = fmpbuild(level + " -o " + test_temp_path("huge.fmp"));
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("over the limit of 16384 on a side")) << r.output;

    /* a tileset that is not a picture at all, and one that is a FIFO */
    write_text(huge, "just text");
    r = fmpbuild(level + " -o " + test_temp_path("huge.fmp"));
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("not a PNG, BMP, TGA or GIF picture")) << r.output;
    remove(huge.c_str());
    // Opening a FIFO to read normally waits for a writer, and none comes here, so a command that
    // opened it that way would hang. The expected answer is a refusal by file type, with status 2,
    // as the file was not read at all.
    ASSERT_EQ(0, mkfifo(huge.c_str(), 0600));
    r = fmpbuild(level + " -o " + test_temp_path("huge.fmp"));
    EXPECT_EQ(2, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("not a regular file")) << r.output;
    remove(huge.c_str());

    Result help = fmpbuild("--help");
    for (const char *limit : {"16384 pixels on a side", "64 Mpixel", "256 MiB", "--max-memory"})
        EXPECT_NE(std::string::npos, help.output.find(limit)) << limit;
}

/* ---------------------------------------------------------- level text */

struct Parsed {
    // What the parser gives for one text: the level, the complaints and the verdict. messages()
    // formats each complaint with "L" as the file name, one per line, so that a test can compare
    // the whole list with one string.
    levelfile::Level lv;
    std::vector<levelfile::Diagnostic> diags;
    bool ok;
    std::string messages() const {
        std::string s;
        for (const levelfile::Diagnostic &d : diags)
            s += levelfile::format("L", d) + "\n";
        return s;
    }
};

Parsed parse(const std::string &text) {
    Parsed p;
    // Calls the parser directly, with no command and no files, which makes exact comparison of the
    // results possible.
    p.ok = levelfile::parse(text, p.lv, p.diags);
    return p;
}

// The picture name is only a string here: the parser gets the text alone, and these tests make no
// such file.
const std::string FIXTURE_TEXT = replace(FIXTURE, "TILESET", "t.png");

TEST(LevelText, EncodingsBlanksAndFollowOnErrors) {
    Parsed plain = parse(FIXTURE_TEXT);
    ASSERT_TRUE(plain.ok) << plain.messages();

    /* a UTF-8 byte-order mark is skipped: the same level */
    Parsed bom = parse("\xEF\xBB\xBF" + FIXTURE_TEXT);
    ASSERT_TRUE(bom.ok) << bom.messages();
    EXPECT_EQ(plain.lv.layers[0], bom.lv.layers[0]);

    /* blanks around '=' in the legend and in frame = lines */
    Parsed blanks = parse(
        replace(replace(FIXTURE_TEXT, "# bg=red fg=blue solid", "#  bg = red fg= blue  solid"),
                "frame = bg=blue", "frame = bg =blue"));
    ASSERT_TRUE(blanks.ok) << blanks.messages();
    ASSERT_EQ(plain.lv.blocks.size(), blanks.lv.blocks.size());
    for (size_t k = 0; k < plain.lv.blocks.size(); k++) {
        EXPECT_EQ(plain.lv.blocks[k].bg, blanks.lv.blocks[k].bg) << k;
        EXPECT_EQ(plain.lv.blocks[k].fg, blanks.lv.blocks[k].fg) << k;
        EXPECT_EQ(plain.lv.blocks[k].flags, blanks.lv.blocks[k].flags) << k;
    }
    /* a wrong value after blanks is placed at the value */
    Parsed at = parse(replace(FIXTURE_TEXT, "# bg=red", "# bg = rose"));
    // The columns of "# bg = rose" are '#' 1, bg 3 and 4, '=' 6 and the value from 8 on, which is
    // the position expected.
    EXPECT_EQ("L:15:8: unknown tile name 'rose'\n", at.messages());

    // The UTF-16 texts hold zero bytes, so their lengths are given: 2 for the mark plus 5
    // characters of 2 bytes make 12, and 10 without the mark. Their message has no line or column,
    // as it is about the text as a whole.
    struct Row {
        const char *what;
        std::string text;
        std::string messages; /* every diagnostic, exactly */
    } rows[] = {
        {"UTF-16 little-endian with a mark", std::string("\xFF\xFE[\0m\0a\0p\0]\0", 12),
         "L: the text is UTF-16; a level description is UTF-8 or ASCII (save it as UTF-8)\n"},
        {"UTF-16 big-endian without a mark", std::string("\0[\0m\0a\0p\0]", 10),
         "L: the text is UTF-16; a level description is UTF-8 or ASCII (save it as UTF-8)\n"},
        {"a misspelt section: one error", replace(FIXTURE_TEXT, "[legend]", "[legends]"),
         "L:13:2: unknown section [legends]; its lines are skipped\n"},
        {"a misspelt [tiles]: one error", replace(FIXTURE_TEXT, "[tiles]", "[tile]"),
         "L:8:2: unknown section [tile]; its lines are skipped\n"},
        {"a map too wide: no follow-on",
         "[map]\ntileset = t.png\n[legend]\n. bg=0\n[layer 0]\n" + std::string(33000, '.') + "\n",
         "L:5:1: layer 0 is larger than 32767 cells on a side (33000x1)\n"},
        {"an unknown character named once per layer",
         replace(FIXTURE_TEXT, ".#g.a\n#####\n", ".#gQa\nQQQQQ\n"),
         "L:27:4: unknown legend character 'Q'\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Parsed p = parse(r.text);
        EXPECT_FALSE(p.ok);
        // The lists are compared whole, so one extra complaint fails the row. A misspelt [legend],
        // for example, must not be followed by an unknown character for every cell of the grid.
        EXPECT_EQ(r.messages, p.messages());
    }
}

TEST(LevelText, StaggerGapAndTheOtherNewKeys) {
    Parsed d = parse(FIXTURE_TEXT);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(0, d.lv.gapx); /* the writer's 0: the block size */
    EXPECT_EQ(0, d.lv.staggerx);
    EXPECT_EQ(0, d.lv.staggery);
    // Puts the new keys after depth inside [map] by replacing that line with itself and more. The
    // "32 x16" also checks that a blank before the x is accepted.
    Parsed p = parse(replace(FIXTURE_TEXT, "depth = 16",
                             "depth = 16\ngap = 64x32\nstagger = 32 x16\nmargin = 3\nspacing = "
                             "1\ntilecount = 3\nclickmask = 2"));
    ASSERT_TRUE(p.ok) << p.messages();
    EXPECT_EQ(64, p.lv.gapx);
    EXPECT_EQ(32, p.lv.gapy);
    EXPECT_EQ(32, p.lv.staggerx);
    EXPECT_EQ(16, p.lv.staggery);
    EXPECT_EQ(3, p.lv.margin);
    EXPECT_EQ(1, p.lv.spacing);
    EXPECT_EQ(3, p.lv.tilecount);
    EXPECT_EQ(2, p.lv.clickmask);

    struct Row {
        const char *set, *says;
    } rows[] = {
        {"gap = 0x32", "gap is XxY in pixels, 1 to 32767 each, not '0x32'"},
        {"gap = 64", "gap is XxY in pixels"},
        {"stagger = -1x0", "stagger is XxY in pixels, 0 to 32767 each"},
        {"margin = -1", "margin is 0 to 16384 pixels"},
        {"cellchars = 4", "cellchars is 1, 2 or 3, not '4'"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.set);
        Parsed bad =
            parse(replace(FIXTURE_TEXT, "depth = 16", std::string("depth = 16\n") + r.set));
        EXPECT_FALSE(bad.ok);
        EXPECT_NE(std::string::npos, bad.messages().find(r.says)) << bad.messages();
    }
}

/* ------------------------------------------------- what a type can hold */

/* The reproducer's level: type 0 with 2049 animations, the first one in a
 * cell (its byte offset, -2049 * 16, does not fit 16 bits). */
std::string many_anims_level(int type, int anims) {
    // Makes one block, then as many animations as asked, each with one inline frame. The cell in
    // the middle of the layer shows a0, which is the farthest from the end of the animation table
    // and so has the largest negative reference.
    std::string t = "[map]\ntileset = " + make_tileset("anims.bmp") +
                    "\nblocksize = 8x8\ntype = " + std::to_string(type) +
                    "\n[legend]\n. bg=1\na anim=a0\n";
    for (int i = 0; i < anims; i++)
        t += "[anim a" + std::to_string(i) + "]\nframe = bg=2\n";
    return t + "[layer 0]\n.a.\n";
}

TEST(FmpbuildLimits, TheWriterRefusesWhatTheTypeCannotHold) {
    std::string level = test_temp_path("anims.level"), out = test_temp_path("anims.fmp");
    write_text(level, many_anims_level(0, 2049));
    Result r = fmpbuild(level + " -o " + out);
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("map type 0 stores a cell as a 16-bit byte offset: "
                                               "animation 0 of 2049"))
        << r.output;
    EXPECT_NE(std::string::npos, r.output.find("use map type 1, 2 or 3")) << r.output;
    // The refusal comes before anything is written, so no map is left that would load with a wrong
    // cell.
    EXPECT_FALSE(exists(out));
    /* the type it names holds it, and so does type 0 at the edge */
    for (const char *args : {" --type 1", ""}) {
        // The pass with --type 1 uses the level with 2049 animations written above; this one goes
        // back to type 0 with 2048. The offset is then -2048 * 16 = -32768, the lowest value that
        // 16 bits hold, where 2049 would need -32784.
        if (!*args) write_text(level, many_anims_level(0, 2048));
        r = fmpbuild(level + " -o " + out + args);
        ASSERT_EQ(0, r.status) << r.output;
        ASSERT_EQ(0, MapLoad(out.c_str())) << maperrortext;
        MapChangeLayer(0);
        // The animation table has one record more than there are animations, hence the - 1.
        // Animation 0 of N is stored as -N.
        EXPECT_EQ(-long(mapanimstrendpt - mapanimstrpt - 1), mapmappt[0][1]);
        // The inline frames are the last N block records, in the order of their animations, so the
        // frame of animation 0 is N before the end. With the single legend block ahead of them
        // that is record 1.
        EXPECT_EQ(&mapblockstrpt[mapnumblockstr - long(mapanimstrendpt - mapanimstrpt - 1)],
                  MapGetBlock(1, 0))
            << "the cell shows animation 0's frame";
        MapFreeMem();
    }
}

TEST(FmpbuildLimits, InputsAreBoundedAndMemoryHasACeiling) {
    Result r = fmpbuild("/dev/zero -o " + test_temp_path("zero.fmp"));
    EXPECT_EQ(2, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("cannot read '/dev/zero': not a regular file"))
        << r.output;
    /* standard input is read up to the ceiling, not without bound */
    r = run("head -c 5000000 /dev/zero | " FMPBUILD_EXE,
            "- --max-memory 4M -o " + test_temp_path("zero.fmp"));
    // The 5000000 bytes piped in are well over the limit, which at --max-memory 4M is 1048576
    // bytes, a quarter of the ceiling.
    EXPECT_EQ(2, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("larger than the limit of 1048576 bytes"))
        << r.output;

    /* cells beyond the ceiling are refused before they are made */
    std::string level = test_temp_path("wide.level");
    std::string row(4000, '.');
    std::string text = "[map]\ntileset = " + make_tileset("wide.bmp") +
                       "\nblocksize = 8x8\n[legend]\n. bg=1\n[layer 0]\n";
    // 100 rows of 4000 make 400000 cells, for which 2 MiB leaves about 5 bytes each. The same
    // level is built below without the option, so the ceiling alone is what stops it.
    for (int i = 0; i < 100; i++)
        text += row + "\n";
    write_text(level, text);
    r = fmpbuild(level + " --max-memory 2M -o " + test_temp_path("wide.fmp"));
    EXPECT_EQ(2, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("need more than --max-memory 2097152 bytes"))
        << r.output;
    EXPECT_EQ(0, fmpbuild(level + " -o " + test_temp_path("wide.fmp")).status);
    /* a tileset over what the ceiling leaves */
    Picture big;
    // 1024 divides by the block size of 8, so the sheet has no other fault than its size: decoded
    // it takes 1024 * 1024 * 4 bytes, 4 MiB out of a ceiling of 8.
    big.width = big.height = 1024;
    big.rgba.assign(size_t(1024 * 1024 * 4), 200);
    std::string sheet = test_temp_path("big.png");
    write_png(big, sheet);
    // make_tileset returns the same path for the same name, so the second call gives the very text
    // that has to be replaced.
    write_text(level, replace(text, make_tileset("wide.bmp"), sheet));
    r = fmpbuild(level + " --max-memory 8M -o " + test_temp_path("wide.fmp"));
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("over the limit")) << r.output;
    r = fmpbuild(level + " --max-memory 1000 -o x.fmp");
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.output.find("--max-memory takes a size")) << r.output;
}

/* ------------------------------------------------------------ --from */

/* Everything the loaded map holds, as text: header values, block records
 * with graphic numbers, animations with their frames, every cell, and every
 * pixel of every graphic block as read on a 32-bit screen. */
std::string map_state(const std::string &path) {
    // The screen depth decides the format tiles are loaded in, so 32 bits are set to keep colours
    // that 16 would round together. Both ways out of the function set it back to 16, which the
    // other tests count on.
    test_set_screen(32);
    std::ostringstream s;
    if (MapLoad(path.c_str()) != 0) {
        test_set_screen(16);
        return std::string("refused: ") + maperrortext;
    }
    s << mapwidth << "x" << mapheight << " blocks " << mapblockwidth << "x" << mapblockheight
      << " depth " << mapaltdepth << " type " << maptype << " lsb " << mapislsb << " gap "
      << mapblockgapx << "x" << mapblockgapy << " stagger " << mapblockstaggerx << "x"
      << mapblockstaggery << " clickmask " << mapclickmask << " graphics " << mapnumblockgfx
      << "\n";
    // Turns a tile pointer back into its number, since addresses differ from one load to the next.
    // A null reference matches no tile and gives -1, which keeps it apart from graphic 0.
    auto g = [](intptr_t ref) {
        for (int t = 0; t < mapnumblockgfx; t++)
            if (intptr_t(abmTiles[t]) == ref) return t;
        return -1;
    };
    for (int k = 0; k < mapnumblockstr; k++) {
        const MapBlockRecord &b = mapblockstrpt[k];
        s << "block " << k << ": " << g(b.background) << " " << g(b.foreground) << " "
          << g(b.foreground2) << " " << g(b.foreground3) << " " << b.userlong1 << " " << b.userlong2
          << " " << b.usershort1 << " " << b.usershort2 << " " << int(b.userbyte1) << " "
          << int(b.userbyte2) << " " << int(b.userbyte3) << " " << int(b.flags) << "\n";
    }
    // Starts at the second record, because the first one belongs to no animation; a map without
    // animations has a null table and writes no lines here.
    if (mapanimstrpt)
        for (const MapAnimRecord *a = mapanimstrpt + 1; a < mapanimstrendpt; a++) {
            s << "anim " << int(a->animtype) << " " << int(a->animdelay) << " " << int(a->animuser)
              << ":";
            for (int i = a->animstart; i < a->animend; i++)
                s << " " << mapanimseqpt[i];
            s << "\n";
        }
    for (int l = 0; l < 8; l++) {
        if (!mapmappt[l]) continue;
        s << "layer " << l << ":";
        for (int i = 0; i < mapwidth * mapheight; i++)
            s << " " << mapmappt[l][i];
        s << "\n";
    }
    for (int t = 0; t < mapnumblockgfx; t++) {
        s << "graphic " << t << ":";
        for (int y = 0; y < mapblockheight; y++)
            for (int x = 0; x < mapblockwidth; x++) {
                int c = getpixel(abmTiles[t], x, y);
                // One hexadecimal number per pixel, red highest. The stream goes back to decimal
                // each time, or the next graphic's number would come out in hexadecimal.
                s << " " << std::hex << ((getr(c) << 16) | (getg(c) << 8) | getb(c)) << std::dec;
            }
        s << "\n";
    }
    MapFreeMem();
    test_set_screen(16);
    return s.str();
}

/* map -> level -> map, and the level made twice is the same text (each
 * time over the picture of the time before: --force). */
void expect_round_trip(const std::string &map, const std::string &name) {
    // Goes from map to level to map and compares the two maps as text, then makes the level again
    // from the second map. It returns early on a failed command, as the later steps need its
    // files.
    std::string level = test_temp_path(name + ".level"), again = test_temp_path(name + "2.fmp");
    Result r = fmpbuild("--from " + map + " -o " + level + " --force");
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(exists(test_temp_path(name + ".png")));
    std::string text = read_text(level);
    r = fmpbuild(level + " -o " + again);
    ASSERT_EQ(0, r.status) << r.output << text.substr(0, 2000);
    std::string want = map_state(map);
    // Two refused maps with the same error would compare as equal, so the first state is checked
    // to be a real one.
    EXPECT_EQ(std::string::npos, want.find("refused"));
    EXPECT_EQ(want, map_state(again));
    r = fmpbuild("--from " + again + " -o " + level + " --force");
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_EQ(text, read_text(level)) << "the description is made the same way every time";
}

// Runs on each row of the Builds table. Type, order and depth are always written into the text
// here, so by_option makes no difference.
TEST_P(FmpbuildRoundTrip, MapToLevelToMapKeepsTheState) {
    const Build &row = GetParam();
    std::string tiles = make_tileset(row.tileset, row.paletted);
    std::string text = replace(FIXTURE, "TILESET", tiles);
    text = replace(text, "type = 1", "type = " + std::to_string(row.type));
    text = replace(text, "byteorder = little", std::string("byteorder = ") + row.order);
    text = replace(text, "depth = 16", "depth = " + std::to_string(row.depth));
    std::string level = test_temp_path("from.level"), map = test_temp_path("from.fmp");
    write_text(level, text);
    ASSERT_EQ(0, fmpbuild(level + " -o " + map).status);
    expect_round_trip(map, "back");
}

TEST(FmpbuildFrom, MoreKindsOfCellThanCharactersAndEveryField) {
    /* 150 block records and 3 animations, written by the map writer with
     * gaps, stagger, click mask and every user field: keys of two
     * characters */
    mapwriter::Map m;
    m.maptype = 3;
    m.orderflag = 0;
    m.depth = 24;
    m.blockwidth = 4;
    m.blockheight = 2;
    m.width = 20;
    m.height = 8;
    m.gapx = 4;
    m.gapy = 1;
    m.staggerx = 2;
    m.staggery = 1;
    m.clickmask = 2;
    // Fills seven graphics of 4 x 2 = 8 pixels each. The values stay within 0 to 255 and differ
    // for each pixel (the first is g * 30 + p with p below 8), so graphics that change places or
    // pixels that shift would show.
    for (int g = 0; g < 7; g++)
        for (int p = 0; p < 8; p++)
            mapwriter::put_pixel(m.bgfx, 24, g * 30 + p, 255 - g * 20, p * 31);
    for (int k = 0; k < 150; k++) {
        mapwriter::Block b;
        b.bg = k % 7;
        b.fg = k % 5 ? k % 7 : 0;
        b.fg2 = k % 3 ? 1 : 0;
        b.fg3 = k % 11 == 0 ? 6 : 0;
        // The record number serves as the flags, so many mixes of bits occur and not just the ones
        // the fixture uses.
        b.flags = uint8_t(k);
        b.userlong1 = -k * 1000;
        b.userlong2 = k;
        // Reaches 149 * 400 = 59600, above 32767, so a value read as signed on the way would come
        // back changed.
        b.usershort1 = uint16_t(k * 400);
        b.usershort2 = 7;
        b.userbyte1 = uint8_t(k);
        b.userbyte2 = 255;
        b.userbyte3 = 1;
        m.blocks.push_back(b);
    }
    m.has_anims = true;
    // Animation a plays entries a and a + 1, so the three ranges overlap: blocks 3 and 4, then 4
    // and 149, then 149 and 0. A level made from this has to keep shared sequence entries right.
    m.animseq = {3, 4, 149, 0};
    for (int a = 0; a < 3; a++) {
        mapwriter::Anim r;
        r.type = int8_t(a + 1);
        r.delay = uint8_t(a * 3);
        r.user = uint8_t(a + 10);
        r.start = r.current = a;
        r.end = a + 2;
        m.anims.push_back(r);
    }
    for (int l : {0, 5}) {
        // Every 13th cell refers to one of the three animations (-1 to -3). The rest step through
        // the blocks by 7, which shares no factor with 150, so the same block does not come back
        // within 150 cells.
        for (int i = 0; i < 160; i++)
            m.layers[l].push_back(int16_t(i % 13 == 0 ? -1 - (i % 3) : (i * 7 + l) % 150));
    }
    std::string map = test_temp_path("many.fmp");
    ASSERT_TRUE(mapwriter::write_file(m, map));
    expect_round_trip(map, "many");
    // One character per cell cannot name this many kinds of cell, so the level has to switch to
    // keys of two.
    EXPECT_NE(std::string::npos, read_text(test_temp_path("many.level")).find("cellchars = 2"));

    /* the sample and the isometric example */
    expect_round_trip(SAMPLE_FMP, "sample");
    expect_round_trip(ISO_FMP, "iso");
}

TEST(FmpbuildFrom, OutputsAreCheckedAndARefusedMapWritesNothing) {
    std::string map = test_temp_path("f.fmp");
    ASSERT_EQ(0, fmpbuild(fixture_level("f.level") + " -o " + map).status);
    struct Row {
        const char *args;
        int status;
        const char *says;
    } rows[] = {
        {"--from MAP -o DIR/x.fmp", 2, "must end in .level or .txt"},
        {"--from MAP -o DIR/x.level --tileset-out DIR/x.bmp", 2, "must end in .png"},
        {"--from MAP -o - ", 2, "needs --tileset-out"},
        {"--from DIR/copy.txt -o DIR/copy.txt", 2, "is the map 'DIR/copy.txt' itself"},
        {"--from /dev/zero -o DIR/x.level", 2, "not a regular file"},
        {"--from DIR/f.level -o DIR/x.level", 1, "not a FORM/FMAP map file"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args);
        // Fills in the placeholders in both the arguments and the expected text. MAP is replaced
        // only after a leading "--from ", since the expected "not a FORM/FMAP map file" contains
        // the same three letters and would be spoilt.
        auto expand = [&](std::string t) {
            if (t.compare(0, 7, "--from ") == 0) t = replace(t, "MAP", map);
            while (t.find("DIR/") != std::string::npos)
                t = replace(t, "DIR/", test_temp_path(""));
            return t;
        };
        // A copy of the map under a .txt name, which is a valid ending for a level, so the fourth
        // row gets as far as the check for writing over its own input. It is made anew for each
        // row and compared at the end.
        write_text(test_temp_path("copy.txt"), read_text(map));
        Result r = fmpbuild(expand(row.args));
        EXPECT_EQ(row.status, r.status) << r.output;
        EXPECT_NE(std::string::npos, r.output.find(expand(row.says))) << r.output;
        EXPECT_FALSE(exists(test_temp_path("x.level")));
        EXPECT_EQ(read_text(map), read_text(test_temp_path("copy.txt")));
    }
    /* a level written to standard output, its tileset beside */
    Result r = run(FMPBUILD_EXE, "--from " + map + " -o - --tileset-out " +
                                     test_temp_path("s.png") + " > " + test_temp_path("s.level"));
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_NE(std::string::npos, read_text(test_temp_path("s.level")).find("[layer 0]"));
}

/* The picture named after the level is a file the user did not name: one
 * that exists is replaced only with --force (or when named with
 * --tileset-out), and a link there is never written through. */
TEST(FmpbuildFrom, APictureNobodyNamedIsNotReplaced) {
    std::string map = test_temp_path("keep.fmp"), level = test_temp_path("keep.level"),
                png = test_temp_path("keep.png"), link = test_temp_path("link.png");
    // The map comes from k.level, so neither keep.level nor keep.png is made by this step.
    ASSERT_EQ(0, fmpbuild(fixture_level("k.level") + " -o " + map).status);
    write_text(png, "a render made by hand");
    // symlink fails when the name is taken, so a link left by an earlier run is removed first. A
    // missing one is no error here.
    unlink(link.c_str());
    ASSERT_EQ(0, symlink("/dev/null", link.c_str()));
    struct Row {
        std::string args;
        int status;
        std::string says;
    } rows[] = {
        {"-o " + level, 2,
         "'" + png + "' exists; --from writes the tileset picture there. Give --force"},
        {"-o " + test_temp_path("link.level") + " --force", 2,
         "'" + link + "' is a symbolic link; --from writes the tileset picture there"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args);
        Result r = fmpbuild("--from " + map + " " + row.args);
        EXPECT_EQ(row.status, r.status) << r.output;
        EXPECT_NE(std::string::npos, r.output.find(row.says)) << r.output;
    }
    EXPECT_EQ(read_text(png), "a render made by hand");
    EXPECT_FALSE(exists(level));
    char target[32] = {0};
    // readlink does not add a closing zero. The buffer is zeroed and one byte is held back, so the
    // result is a proper string for the comparison that shows the link is still in place.
    EXPECT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/dev/null");
    /* Named, or with --force: replaced. */
    ASSERT_EQ(0, fmpbuild("--from " + map + " -o " + level + " --tileset-out " + png).status);
    EXPECT_NE(read_text(png), "a render made by hand");
    // Puts the hand-made text back, so that the change seen after --force comes from that run and
    // not from the one with --tileset-out.
    write_text(png, "a render made by hand");
    ASSERT_EQ(0, fmpbuild("--from " + map + " -o " + level + " --force").status);
    EXPECT_NE(read_text(png), "a render made by hand");
}

/* ------------------------------------------------- the isometric example */

TEST(IsometricExample, CellsLandWhereTheReadmeSays) {
    ASSERT_EQ(0, MapLoad(ISO_FMP)) << maperrortext;
    EXPECT_EQ(64, mapblockgapx);
    EXPECT_EQ(32, mapblockgapy);
    EXPECT_EQ(32, mapblockstaggerx);
    EXPECT_EQ(16, mapblockstaggery);
    /* cell (c, r) has its centre at x = c * 64 (+ 32 on odd rows) and
     * y = (r / 2) * 32 (+ 16 on odd rows); the click mask takes a centre
     * back to its cell */
    MapChangeLayer(0);
    // Row 0 and column 0 are left out, so the points tested lie at least one cell in from the top
    // and left edges of the map.
    for (int r = 1; r < 10; r++)
        for (int c = 1; c < 8; c++) {
            // For cell (3, 1) this gives x = 3 * 64 + 32 = 224 and y = 0 + 16 = 16; for (2, 2) it
            // gives (128, 32). The rendered picture is read at the same points below.
            int x = c * 64 + (r % 2) * 32, y = (r / 2) * 32 + (r % 2) * 16;
            EXPECT_EQ(c, MapGetXOffset(x, y)) << c << "," << r;
            EXPECT_EQ(r, MapGetYOffset(x, y)) << c << "," << r;
        }
    const int water = 2, sand = 3;
    // Cells are stored row by row, so (3, 1) is at 1 * mapwidth + 3. The value is used directly as
    // an index of a block record, which holds only for a cell that is no animation.
    EXPECT_EQ(intptr_t(abmTiles[water]), mapblockstrpt[mapmappt[0][1 * mapwidth + 3]].background);
    EXPECT_EQ(intptr_t(abmTiles[sand]), mapblockstrpt[mapmappt[0][2 * mapwidth + 2]].background);
    MapFreeMem();

    /* rendered: the same centres show the cells' colours */
    std::string png = test_temp_path("iso.png");
    Result r = run(FMPRENDER_EXE, std::string(ISO_FMP) + " -o " + png);
    ASSERT_EQ(0, r.status) << r.output;
    Picture pic;
    std::string why;
    ASSERT_TRUE(picture_read_file(png, pic, why)) << why;
    /* the map is 16-bit: colours within a step of 16-bit precision */
    auto near = [&](int x, int y, int r, int g, int b) {
        const unsigned char *p = &pic.rgba[(size_t(y) * size_t(pic.width) + size_t(x)) * 4];
        // A 16-bit pixel keeps 5 bits of red and blue, so a value may be off by up to 7 after the
        // round trip, which the limit of 8 allows.
        return abs(p[0] - r) < 8 && abs(p[1] - g) < 8 && abs(p[2] - b) < 8;
    };
    EXPECT_TRUE(near(3 * 64 + 32, 16, 50, 100, 200)) << "water, cell (3, 1)";
    EXPECT_TRUE(near(2 * 64, 32, 210, 190, 120)) << "sand, cell (2, 2)";
    EXPECT_TRUE(near(64, 32, 70, 150, 60)) << "grass, cell (1, 2)";
    EXPECT_TRUE(near(2 * 64 + 32, 16, 70, 150, 60)) << "grass, cell (2, 1)";
}

} // namespace
