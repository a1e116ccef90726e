/* test_fmpbuild.cpp - the map builder end to end: level descriptions built by
 * the real fmpbuild command and loaded back with MapLoad in every map type,
 * byte order and depth; its complaints about broken descriptions; and the
 * game's sample level, which must load and be playable from the start. */
#include <allegro.h>
#include <gtest/gtest.h>
#include <loadpng.h>
#include <stdio.h>
#include <sys/wait.h>

#include <fstream>
#include <set>
#include <string>

#include "mapengine.h"
#include "support.h"

#ifndef FMPBUILD_EXE
#define FMPBUILD_EXE "./fmpbuild"
#endif
#ifndef SAMPLE_FMP
#define SAMPLE_FMP "assets/sample.fmp"
#endif

namespace {

struct Result {
    int status;         /* exit status, or -1 when the command did not exit normally */
    std::string output; /* stdout and stderr together */
};

Result run(const std::string &exe, const std::string &args) {
    std::string cmd = exe + " " + args + " 2>&1";
    Result r{-1, ""};
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

Result fmpbuild(const std::string &args) {
    return run(FMPBUILD_EXE, args);
}

void write_text(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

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

std::string make_tileset(const std::string &name, bool paletted = false) {
    static bool png = (register_png_file_type(), true);
    (void)png;
    std::string path = test_temp_path(name);
    /* a paletted picture holds colour i + 1 at index i + 1, white at 5 */
    PALETTE pal;
    for (int i = 0; i < 256; i++)
        pal[i].r = pal[i].g = pal[i].b = 0;
    for (int t = 0; t < 4; t++) {
        pal[t + 1].r = TILE_RGB[t][0] / 4;
        pal[t + 1].g = TILE_RGB[t][1] / 4;
        pal[t + 1].b = TILE_RGB[t][2] / 4;
    }
    pal[5].r = pal[5].g = pal[5].b = 63;
    BITMAP *b = create_bitmap_ex(paletted ? 8 : 24, 16, 16);
    for (int t = 0; t < 4; t++) {
        int x0 = (t % 2) * 8, y0 = (t / 2) * 8;
        rectfill(b, x0, y0, x0 + 7, y0 + 7,
                 paletted ? t + 1
                          : makecol_depth(24, TILE_RGB[t][0], TILE_RGB[t][1], TILE_RGB[t][2]));
        putpixel(b, x0 + 1, y0 + 2, paletted ? 5 : makecol_depth(24, 255, 255, 255));
    }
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
    int c = getpixel(b, x, y), d = bitmap_color_depth(b);
    rgb[0] = getr_depth(d, c);
    rgb[1] = getg_depth(d, c);
    rgb[2] = getb_depth(d, c);
}

struct Build {
    const char *what;
    int type;
    const char *order;
    int depth;
    bool by_option;        /* give type, order and depth on the command line instead */
    const char *tileset;   /* file name of the picture */
    bool paletted = false; /* an 8-bit picture with a palette */
};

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
    EXPECT_EQ(4, mapnumblockgfx);
    ASSERT_EQ(4, mapnumblockstr); /* '.', '#', 'g', then the inline frame */

    /* block records: graphics by tile number, flags and user values */
    const MapBlockRecord *b = mapblockstrpt;
    EXPECT_EQ(intptr_t(abmTiles[0]), b[0].background);
    EXPECT_EQ(0, b[0].foreground);
    EXPECT_EQ(0, b[0].flags);
    EXPECT_EQ(intptr_t(abmTiles[1]), b[1].background);
    EXPECT_EQ(intptr_t(abmTiles[3]), b[1].foreground);
    EXPECT_EQ(0, b[1].foreground2);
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
    const short l0[] = {0, 1, 2, 0, -1, 1, 1, 1, 1, 1};
    const short l2[] = {2, 2, 2, 2, 2, -1, 0, 0, 0, 1};
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(l0[i], mapmappt[0][i]) << "layer 0 cell " << i;
        EXPECT_EQ(l2[i], mapmappt[2][i]) << "layer 2 cell " << i;
    }

    /* the animation: its frames in order, legend characters then the inline one */
    ASSERT_NE(nullptr, mapanimstrpt);
    ASSERT_EQ(2, mapanimstrendpt - mapanimstrpt);
    const MapAnimRecord &a = mapanimstrendpt[-1];
    EXPECT_EQ(ANIMTYPE_BOUNCE, a.animtype);
    EXPECT_EQ(4, a.animdelay);
    EXPECT_EQ(7, a.animuser);
    ASSERT_EQ(0, a.animstart);
    ASSERT_EQ(3, a.animend);
    EXPECT_EQ(1, mapanimseqpt[0]);
    EXPECT_EQ(2, mapanimseqpt[1]);
    EXPECT_EQ(3, mapanimseqpt[2]);
    MapChangeLayer(0);
    EXPECT_EQ(&mapblockstrpt[1], MapGetBlock(4, 0));

    /* graphics: each block's colour and its marker pixel, cut row by row */
    for (int t = 0; t < 4; t++) {
        SCOPED_TRACE("graphic block " + std::to_string(t));
        int rgb[3];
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
    ASSERT_NE(text, replace(FIXTURE, "TILESET", tiles)) << "the row changes nothing";
    std::string level = test_temp_path("broken.level"), out = test_temp_path("broken.fmp");
    remove(out.c_str());
    write_text(level, text);
    Result r = fmpbuild(level + " -o " + out);
    EXPECT_EQ(row.status, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(level + ":" + row.message)) << r.output;
    FILE *f = fopen(out.c_str(), "rb");
    EXPECT_EQ(nullptr, f) << "no map is written for a broken level";
    if (f) fclose(f);
}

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
    std::string text = replace(replace(replace(FIXTURE, "TILESET", tiles), ".#g.a\n", ".#gQa\n"),
                               "#####\n", "##Z##\n");
    std::string level = test_temp_path("many.level");
    write_text(level, text);
    Result r = fmpbuild(level + " -o " + test_temp_path("many.fmp"));
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.output.find(level + ":27:4: unknown legend character 'Q'"));
    EXPECT_NE(std::string::npos, r.output.find(level + ":28:3: unknown legend character 'Z'"));
}

TEST(Fmpbuild, CommandLine) {
    struct Row {
        const char *args;
        int status;
        const char *says;
    } rows[] = {
        {"--help", 0, "SYNOPSIS"},
        {"", 1, "no level description given"},
        {"x.level", 1, "no output given"},
        {"x.level -o", 1, "-o needs a value"},
        {"x.level -o y.fmp --type 5", 1, "--type takes 0, 1, 2 or 3"},
        {"x.level -o y.fmp --frobnicate", 1, "unknown option '--frobnicate'"},
        {"/nonexistent/x.level -o y.fmp", 2, "cannot read '/nonexistent/x.level'"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args);
        Result r = fmpbuild(row.args);
        EXPECT_EQ(row.status, r.status) << r.output;
        EXPECT_NE(std::string::npos, r.output.find(row.says)) << r.output;
    }
    Result help = fmpbuild("--help");
    for (const char *part :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "LEVEL FORMAT", "EXIT STATUS", "EXAMPLE"})
        EXPECT_NE(std::string::npos, help.output.find(part)) << part;
}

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
    if (c < 0 || c >= mapwidth || r >= mapheight) return true;
    if (r < 0) return false;
    return MapGetBlock(c, r)->flags & MAPFLAG_COLLIDE0;
}

bool solid_cell(int c, int r) {
    if (c < 0 || c >= mapwidth || r >= mapheight) return true;
    return r >= 0 && (MapGetBlock(c, r)->flags & MAPFLAG_COLLIDE0);
}

class SampleLevel : public ::testing::Test {
  protected:
    void SetUp() override {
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
    ASSERT_FALSE(solid_at(x + w / 2, y + h + 5)) << "the start must be in the air";
    int jump = 0, frames = 0;
    while (frames < 1000) {
        y -= jump / 3;
        jump--;
        frames++;
        if (solid_at(x + w / 2, y + h)) {
            while (solid_at(x + w / 2, y + h))
                y -= 2;
            break;
        }
    }
    ASSERT_LT(frames, 1000);
    int row = (y + h + 5) / mapblockheight;
    EXPECT_TRUE(solid_at(x + w / 2, y + h + 5)) << "standing after the fall";
    EXPECT_LT(row, mapheight) << "landed on a block of the map, not on its bottom edge";
    EXPECT_LT(y - 100, 480) << "a fall of less than a screen";
}

TEST_F(SampleLevel, HasForegroundsAnimationsWallsAndGaps) {
    int fg_cells = 0, anim_cells = 0, gaps = 0, walls = 0;
    for (int r = 0; r < mapheight; r++)
        for (int c = 0; c < mapwidth; c++) {
            short v = mapmappt[0][r * mapwidth + c];
            if (v < 0) anim_cells++;
            const MapBlockRecord *b = MapGetBlock(c, r);
            if (b->foreground && !(b->flags & MAPFLAG_COLLIDE0)) fg_cells++;
        }
    /* ground row: the solid row the start lands on; a gap is a run of
     * columns without it, a wall a solid block standing on it */
    int ground = 0;
    while (ground < mapheight && !solid_cell(3, ground))
        ground++;
    for (int c = 1; c < mapwidth; c++) {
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
    ASSERT_TRUE(places.count({3, ground}));
    std::vector<std::pair<int, int>> todo = {{3, ground}};
    seen.insert(todo[0]);
    while (!todo.empty()) {
        auto [c, r] = todo.back();
        todo.pop_back();
        for (const auto &p : places) {
            int dc = p.first - c, dr = p.second - r; /* dr < 0: higher up */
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

} // namespace
