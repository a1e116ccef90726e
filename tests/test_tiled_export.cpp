/* test_tiled_export.cpp - our maps into Tiled's formats and back: the way
 * back gives the same map (state and pixels), the editor reads every
 * exported map and draws it as our engine does, and what cannot be exported
 * is refused with nothing left behind. */
#include "mapengine.h"
#include "mapwriter.h"
#include "support.h"
#include "tiledconvert.h"
#include "tiledfix.h"
#include "tiledscheme.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct MapShape {
    int type = 1, depth = 32, layers = 2, bw = 16, bh = 16, gx = 16, gy = 16, sx = 0, sy = 0;
    bool lsb = true;
};

/* A map of every kind of thing a map holds: graphics with mask pixels,
 * block records with flags and user values, an animation of every type (two
 * sharing one frame sequence), unused graphics and records, and cells of
 * every block and animation on every layer. */
mapwriter::Map make_map(const MapShape &s) {
    mapwriter::Map m;
    m.maptype = (uint8_t)s.type;
    m.orderflag = s.lsb ? 1 : 0;
    m.width = 9;
    m.height = 6;
    m.blockwidth = (int16_t)s.bw;
    m.blockheight = (int16_t)s.bh;
    m.depth = (int16_t)s.depth;
    m.gapx = (int16_t)s.gx;
    m.gapy = (int16_t)s.gy;
    m.staggerx = (int16_t)s.sx;
    m.staggery = (int16_t)s.sy;
    const int ngfx = 12;
    if (s.depth == 8) {
        m.has_cmap = true;
        m.cmap.resize(768);
        for (int i = 0; i < 768; i++)
            m.cmap[i] = (uint8_t)(i * 37 % 251);
        m.cmap[30] = m.cmap[33], m.cmap[31] = m.cmap[34],
        m.cmap[32] = m.cmap[35]; /* 10 and 11 alike */
    }
    for (int g = 0; g < ngfx; g++)
        for (int y = 0; y < s.bh; y++)
            for (int x = 0; x < s.bw; x++) {
                bool clear = g == 0 || (g % 3 == 1 && x + y < 5);
                if (s.depth == 8) {
                    m.bgfx.push_back(clear ? 0 : (uint8_t)(1 + (g * 29 + x * 3 + y * 7) % 250));
                    continue;
                }
                if (clear)
                    mapwriter::put_pixel(m.bgfx, s.depth, 255, 0, 255);
                else
                    mapwriter::put_pixel(m.bgfx, s.depth, (g * 40 + x * 8) % 256,
                                         (y * 16 + g) % 256, (g * 90) % 200);
            }
    for (int i = 0; i < 14; i++) {
        mapwriter::Block b;
        b.bg = i % ngfx;
        b.fg = (i * 5) % ngfx;
        b.fg2 = i % 4 == 0 ? 7 : 0;
        b.fg3 = i % 5 == 0 ? 1 + i % 3 : 0;
        b.flags = (uint8_t)(i * 37);
        b.userlong1 = -100000 * i;
        b.userlong2 = i * 7;
        b.usershort1 = (uint16_t)(65535 - i);
        b.usershort2 = (uint16_t)i;
        b.userbyte1 = (uint8_t)(255 - i);
        b.userbyte2 = (uint8_t)(i * 3);
        b.userbyte3 = (uint8_t)i;
        m.blocks.push_back(b);
    }
    m.has_anims = true;
    m.animseq = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13};
    for (int t = 0; t <= 9; t++) {
        mapwriter::Anim a;
        a.type = (int8_t)(t == 9 ? ANIMTYPE_BOUNCE : t);
        a.delay = (uint8_t)(t == 3 ? 130 : t);
        a.start = t == 6 ? 0 : t % 3; /* 6 shares 0 of the sequence with 0 and 3 */
        /* 9 is an empty range: it stands on its first frame. */
        a.end = t == 6 ? 4 : t == 9 ? a.start : (t % 3) + 3 + t % 2;
        a.current = a.start;
        a.user = (uint8_t)(t * 11);
        m.anims.push_back(a);
    }
    for (int l = 0; l < s.layers; l++) {
        std::vector<int16_t> cells;
        for (int c = 0; c < m.width * m.height; c++) {
            int k = (c * 5 + l * 3) % 23;
            cells.push_back(k < 13 ? (int16_t)k : (int16_t)(-(k - 12))); /* -1 .. -10 */
        }
        m.layers[l] = cells;
    }
    return m;
}

/* Every value of a map as the core reads it. */
std::string state_of(const std::string &path) {
    MapData d;
    memset(&d, 0, sizeof d);
    if (MapReadFile(path.c_str(), &d) != 0) return std::string("unreadable: ") + maperrortext;
    char buf[256];
    snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %ld %ld %ld %ld|",
             d.width, d.height, d.blockwidth, d.blockheight, d.depth, d.gfxdepth, d.blockstrsize,
             d.numblockstr, d.numblockgfx, d.blockgapx, d.blockgapy, d.blockstaggerx,
             d.blockstaggery, d.clickmask, d.islsb, d.type, d.cmap != nullptr, d.cmapbytes,
             d.numanims, d.animseqlen, d.gfxbytes);
    std::string s = buf;
    if (d.cmap) s.append((const char *)d.cmap, (size_t)d.cmapbytes);
    for (int i = 0; i < d.numblockstr; i++) {
        const MapBlockRecord &b = d.blocks[i];
        snprintf(buf, sizeof buf, "B%ld,%ld,%ld,%ld,%d,%d,%u,%u,%u,%u,%u,%u;", (long)b.background,
                 (long)b.foreground, (long)b.foreground2, (long)b.foreground3, b.userlong1,
                 b.userlong2, b.usershort1, b.usershort2, b.userbyte1, b.userbyte2, b.userbyte3,
                 b.flags);
        s += buf;
    }
    for (long i = 0; i < d.numanims; i++) {
        const MapAnimRecord &a = d.anims[i];
        snprintf(buf, sizeof buf, "A%d,%u,%d,%u,%d,%d,%d;", a.animtype, a.animdelay, a.animcount,
                 a.animuser, a.animcurrent, a.animstart, a.animend);
        s += buf;
    }
    for (long i = 0; i < d.animseqlen; i++)
        s += std::to_string(d.animseq[i]) + ",";
    if (d.gfx) s.append((const char *)d.gfx, (size_t)d.gfxbytes);
    for (int l = 0; l < MAPLAYERS; l++)
        if (d.layers[l])
            s.append((const char *)d.layers[l], (size_t)d.width * d.height * 2);
        else
            s += "-";
    s += d.novctext;
    MapDataFree(&d);
    return s;
}

/* The part of p from (x, y) to its right and bottom edges. */
Picture crop(const Picture &p, int x, int y) {
    Picture c;
    c.width = p.width - x;
    c.height = p.height - y;
    for (int row = y; row < p.height; row++)
        c.rgba.insert(c.rgba.end(), p.rgba.begin() + ((size_t)row * p.width + x) * 4,
                      p.rgba.begin() + ((size_t)row + 1) * p.width * 4);
    return c;
}

int run_convert(const std::string &in, const std::string &out, std::string *err = nullptr,
                const std::string &args = "") {
    return fix_run("'" + fix_fmpconvert() + "' '" + in + "' -o '" + out + "' " + args, err);
}

} // namespace

/* FMP -> TMX -> FMP and FMP -> TMJ -> FMP give the same map, for every map
 * type, byte order and depth, plain and staggered, all eight layers. */
TEST(TiledExport, RoundTripsKeepEveryValue) {
    std::string d = fix_dir("roundtrip");
    std::vector<MapShape> shapes;
    for (int type = 0; type < 4; type++)
        for (int depth : {8, 15, 16, 24, 32}) {
            MapShape s;
            s.type = type;
            s.depth = depth;
            s.lsb = (type + depth) % 2 == 0;
            s.layers = type == 2 ? 8 : 1 + (depth % 3);
            shapes.push_back(s);
        }
    MapShape stag;
    stag.bw = 32, stag.bh = 24, stag.gx = 32, stag.gy = 16, stag.sx = 16, stag.sy = 8,
    stag.layers = 8;
    shapes.push_back(stag);
    MapShape tall;
    tall.bh = 40, tall.bw = 24;
    shapes.push_back(tall);
    int n = 0;
    for (const MapShape &s : shapes) {
        std::string base = d + "/map" + std::to_string(n++);
        SCOPED_TRACE(base + " type " + std::to_string(s.type) + " depth " +
                     std::to_string(s.depth));
        mapwriter::Map m = make_map(s);
        m.has_novc = n % 2 == 0;
        m.novc = "0-3,7,9-11";
        ASSERT_TRUE(mapwriter::write_file(m, base + ".fmp"));
        std::string want = state_of(base + ".fmp");
        ASSERT_NE(want.compare(0, 11, "unreadable:"), 0) << want;
        for (const char *ext : {".tmx", ".tmj"}) {
            /* Each export its own name: the tileset picture of one would be
             * a file the other must not replace. */
            std::string tiled = base + ext + ext, err;
            ASSERT_EQ(run_convert(base + ".fmp", tiled, &err), 0) << err;
            ASSERT_EQ(run_convert(tiled, base + ext + ".fmp", &err), 0) << err;
            EXPECT_TRUE(state_of(base + ext + ".fmp") == want) << ext << " changed the map\n"
                                                               << err;
            EXPECT_EQ(err.find("rebuilt"), std::string::npos) << err;
        }
    }
}

/* The editor reads every exported map and draws it as our engine does: a
 * plain map as MapDrawBG and MapDrawFG draw it, a staggered one as
 * fmprender does, each row's pillars by MapDrawRow, the foregrounds stacked
 * one block height above each other (graphics as tall as the gap, and
 * taller). */
TEST(TiledExport, TheEditorReadsAndDrawsTheExport) {
    std::string d = fix_dir("oracle");
    struct Row {
        const char *name;
        MapShape s;
    };
    MapShape plain, big, stag, tall, s16;
    big.bw = 24, big.bh = 40;
    stag.bw = 32, stag.bh = 16, stag.gx = 32, stag.gy = 16, stag.sx = 16, stag.sy = 8;
    tall = stag;
    tall.bh = 24;
    s16.depth = 16;
    Row rows[] = {{"plain", plain},
                  {"depth16", s16},
                  {"big", big},
                  {"staggered", stag},
                  {"staggered-tall", tall}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::string base = d + "/" + r.name;
        mapwriter::Map m = make_map(r.s);
        m.anims.clear(); /* the first frames only: AnimationsLookAsOursAtEveryTick has the rest */
        m.animseq.clear();
        m.has_anims = false;
        for (int l = 0; l < 8; l++)
            for (int16_t &v : m.layers[l])
                if (v < 0) v = (int16_t)-v;
        const bool staggered = r.s.sx != 0;
        if (staggered) {
            /* What MapDrawRow draws and Tiled cannot (noted by the export):
             * records stacked on others, half graphics, and nothing of the
             * last row. */
            for (mapwriter::Block &b : m.blocks)
                b.flags &= 0x1f;
            mapwriter::Block ground;
            ground.bg = 3;
            m.blocks.push_back(ground);
            for (int l = 0; l < 8; l++)
                if (!m.layers[l].empty())
                    for (int x = 0; x < m.width; x++)
                        m.layers[l][(size_t)(m.height - 1) * m.width + x] =
                            (int16_t)(m.blocks.size() - 1);
        }
        ASSERT_TRUE(mapwriter::write_file(m, base + ".fmp"));
        std::string err;
        ASSERT_EQ(run_convert(base + ".fmp", base + ".tmx", &err), 0) << err;
        EXPECT_EQ(err, "");
        EXPECT_EQ(
            fix_run("QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp tiled --export-map json '" +
                    base + ".tmx' '" + base + ".check.tmj' >/dev/null"),
            0);
        Picture tiled, ours;
        ASSERT_TRUE(fix_tiled_render(base + ".tmx", tiled));
        std::string why;
        if (!staggered) {
            ASSERT_TRUE(
                fix_engine_render(base + ".fmp", tiled.width, tiled.height, 0, 0, 0, ours, why))
                << why;
        } else {
            /* The editor's picture starts half a cell left and up of our
             * map's origin, and grows upward by the layers lifted the most;
             * ours is drawn from the origin, as fmprender draws (the rows
             * test of MapDrawRow is made for views that start there). */
            int lifted = tiled.height - (m.height + 1) * r.s.gy / 2;
            EXPECT_EQ(lifted, 2 * r.s.bh);
            tiled = crop(tiled, r.s.sx, r.s.sy + lifted);
            ASSERT_TRUE(fix_engine_render_rows(base + ".fmp", tiled.width, tiled.height, 0, 0, 0,
                                               ours, why))
                << why;
        }
        std::string first;
        EXPECT_EQ(fix_diff(tiled, ours, first), 0) << first;
    }
}

/* Every name in folder d, hidden ones too. */
std::vector<std::string> names_in(const std::string &d) {
    std::vector<std::string> out;
    if (DIR *dir = opendir(d.c_str())) {
        while (struct dirent *e = readdir(dir))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
        closedir(dir);
    }
    return out;
}

/* A map of one layer whose every cell shows four graphics (a Tiled layer
 * each), of w x h cells and layers layers. */
mapwriter::Map filled_map(int w, int h, int layers, int bw = 16, int bh = 16) {
    mapwriter::Map m;
    m.maptype = 2;
    m.width = (int16_t)w;
    m.height = (int16_t)h;
    m.blockwidth = (int16_t)bw;
    m.blockheight = (int16_t)bh;
    m.gapx = (int16_t)bw;
    m.gapy = (int16_t)bh;
    for (int g = 0; g < 5; g++)
        for (int p = 0; p < bw * bh; p++)
            mapwriter::put_pixel(m.bgfx, 16, g ? g * 50 : 255, p % 256, g ? 9 : 255);
    m.blocks.resize(2);
    m.blocks[1].bg = 1, m.blocks[1].fg = 2, m.blocks[1].fg2 = 3, m.blocks[1].fg3 = 4;
    for (int l = 0; l < layers; l++)
        m.layers[l].assign((size_t)w * h, 1);
    return m;
}

/* What cannot be exported, or would not come back through our import, is
 * refused with the reason, and no file of the three is left, nor a
 * temporary one. */
TEST(TiledExport, RefusalsLeaveNoFiles) {
    std::string d = fix_dir("export-refuse");
    MapShape odd;
    odd.gx = 32, odd.gy = 16, odd.sx = 10, odd.sy = 8, odd.bw = 32;
    ASSERT_TRUE(mapwriter::write_file(make_map(odd), d + "/odd.fmp"));
    ASSERT_TRUE(mapwriter::write_file(filled_map(2, 2, 1, 20000, 2), d + "/wide.fmp"));
    ASSERT_TRUE(mapwriter::write_file(filled_map(2, 2, 1, 16, 4097), d + "/tall.fmp"));
    ASSERT_TRUE(mapwriter::write_file(filled_map(4097, 4097, 1), d + "/layer.fmp"));
    ASSERT_TRUE(mapwriter::write_file(filled_map(4097, 4097, 0), d + "/nolayer.fmp"));
    ASSERT_TRUE(mapwriter::write_file(filled_map(2048, 2048, 5), d + "/cells.fmp"));
    ASSERT_TRUE(mapwriter::write_file(filled_map(2048, 1640, 1), d + "/text.fmp"));
    ASSERT_TRUE(mapwriter::write_file(make_map(MapShape()), d + "/ok.fmp"));
    ASSERT_EQ(mkdir((d + "/dir.png").c_str(), 0755), 0);
    ASSERT_TRUE(fix_write_text(d + "/bad.fmp", std::string("FORM\0\0\0\4FMAP", 12)));
    struct Row {
        const char *in, *out;
        int status;
        const char *says, *args;
    } rows[] = {
        {"odd", "odd", 1, "gaps 32x16 and stagger 10,8: Tiled's staggered rows need", ""},
        {"wide", "wide", 1,
         "blocks of 20000x2 pixels with gaps of 20000x2: Tiled tiles and cells "
         "of 1 to 4096 pixels",
         ""},
        {"tall", "tall", 1, "blocks of 16x4097 pixels", ""},
        {"layer", "layer", 1, "layers of 4097x4097 cells: Tiled layers of more than 16777216", ""},
        /* Without a layer too: the import takes no map of more cells. */
        {"nolayer", "nolayer", 1, "layers of 4097x4097 cells: Tiled layers of more than", ""},
        {"cells", "cells", 1, "20 Tiled layers of 4194304 cells: more than the 67108864 cells", ""},
        {"text", "text", 1,
         "the Tiled map would be 71662508 bytes, more than the 67108864 the import reads back "
         "(--encoding zlib or zstd writes less)",
         "--encoding base64"},
        /* The picture cannot be written: neither can the map nor its tileset. */
        {"ok", "dir", 2, "dir.png: is a directory; the export writes the tileset picture there",
         ""},
        {"bad", "bad", 1, "bad.fmp: ", ""},
        {"none", "none", 2, "none.fmp: No such file or directory", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.in);
        std::string err;
        EXPECT_EQ(run_convert(d + "/" + r.in + ".fmp", d + "/" + r.out + ".tmx", &err, r.args),
                  r.status)
            << err;
        EXPECT_NE(err.find(r.says), std::string::npos) << err;
        for (const char *ext : {".tmx", ".tsx", ".png"}) {
            if (!strcmp(r.out, "dir") && !strcmp(ext, ".png")) continue;
            EXPECT_NE(access((d + "/" + r.out + ext).c_str(), F_OK), 0) << ext;
        }
    }
    for (const std::string &n : names_in(d))
        EXPECT_NE(n[0], '.') << n << ": a temporary file was left";
    /* The widest blocks that come back. */
    ASSERT_TRUE(mapwriter::write_file(filled_map(2, 2, 1, 4096, 2), d + "/w4096.fmp"));
    std::string err;
    ASSERT_EQ(run_convert(d + "/w4096.fmp", d + "/w4096.tmx", &err), 0) << err;
    ASSERT_EQ(run_convert(d + "/w4096.tmx", d + "/w4096.back.fmp", &err), 0) << err;
    EXPECT_TRUE(state_of(d + "/w4096.back.fmp") == state_of(d + "/w4096.fmp"));
}

/* The tileset and picture an export writes beside its map are files the
 * user did not name: one that exists is replaced only with --force (and
 * keeps its mode), and a link, FIFO or device there is never opened. A
 * disk that fills up gives the reason, and leaves nothing. */
TEST(TiledExport, FilesBesideTheOutputAreLeftAloneUnlessAsked) {
    std::string d = fix_dir("export-beside");
    ASSERT_TRUE(mapwriter::write_file(make_map(MapShape()), d + "/m.fmp"));
    const std::string render = "a picture made by hand";
    ASSERT_TRUE(fix_write_text(d + "/keepme.png", render));
    chmod((d + "/keepme.png").c_str(), 0640);
    ASSERT_TRUE(fix_write_text(d + "/keeptsx.tsx", render));
    ASSERT_EQ(symlink("/dev/null", (d + "/dn.png").c_str()), 0);
    ASSERT_EQ(mkfifo((d + "/fifo.png").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/full", (d + "/full.tmx").c_str()), 0);
    struct Row {
        const char *out, *args;
        int status;
        const char *says;
    } rows[] = {
        {"keepme", "", 2,
         "keepme.png: exists; the export writes the tileset picture there. Give "
         "--force to replace it"},
        {"keeptsx", "", 2, "keeptsx.tsx: exists; the export writes its tileset there"},
        {"dn", "--force", 2,
         "dn.png: is a symbolic link; the export writes the tileset picture "
         "there, and never through a link or into a special file"},
        {"fifo", "--force", 2, "fifo.png: not a regular file"},
        {"full", "", 2, "full.tmx: No space left on device"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.out);
        std::string err;
        EXPECT_EQ(run_convert(d + "/m.fmp", d + "/" + r.out + ".tmx", &err,
                              std::string(r.args) + " < /dev/null"),
                  r.status);
        EXPECT_NE(err.find(r.says), std::string::npos) << err;
    }
    EXPECT_EQ(fix_read_text(d + "/keepme.png"), render);
    EXPECT_EQ(fix_read_text(d + "/keeptsx.tsx"), render);
    char link[64] = {0};
    EXPECT_GT(readlink((d + "/dn.png").c_str(), link, sizeof link - 1), 0);
    EXPECT_STREQ(link, "/dev/null");
    std::vector<std::string> names = names_in(d);
    for (const std::string &n : names) {
        EXPECT_NE(n[0], '.') << n << ": a temporary file was left";
        EXPECT_TRUE(n.find(".tmx") == std::string::npos || n == "full.tmx") << n;
    }
    /* Asked to: the picture is replaced, with the mode it had. */
    std::string err;
    ASSERT_EQ(run_convert(d + "/m.fmp", d + "/keepme.tmx", &err, "--force"), 0) << err;
    Picture pic;
    std::string why;
    EXPECT_TRUE(picture_read_file(d + "/keepme.png", pic, why)) << why;
    struct stat st;
    ASSERT_EQ(stat((d + "/keepme.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    /* The way in says why a map cannot be written, too. */
    ASSERT_EQ(fix_run("'" + fix_fmpconvert() + "' '" + d + "/keepme.tmx' -o - > /dev/full", &err),
              2);
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
}

/* The extension decides the format in any case, and a name no format can
 * hold as it is still gives files that name each other so that the import
 * finds them. */
TEST(TiledExport, OutputNamesComeBackThroughTheImport) {
    std::string d = fix_dir("export-names");
    ASSERT_TRUE(mapwriter::write_file(make_map(MapShape()), d + "/m.fmp"));
    const std::string want = state_of(d + "/m.fmp");
    struct Row {
        std::string out, tileset, picture;
        char first; /* of the map text */
    } rows[] = {
        {"UP.TMJ", "UP.tsj", "UP.png", '{'},
        {"Up.Tmx", "Up.tsx", "Up.png", '<'},
        {"m\xff\x01.tmj", "m\xc3\xbf_.tsj", "m\xc3\xbf_.png", '{'},
        {"n\xff\x01.tmx", "n\xc3\xbf_.tsx", "n\xc3\xbf_.png", '<'},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.tileset);
        std::string err;
        ASSERT_EQ(run_convert(d + "/m.fmp", d + "/" + r.out, &err), 0) << err;
        std::string text = fix_read_text(d + "/" + r.out);
        EXPECT_EQ(text[0], r.first);
        EXPECT_NE(text.find(r.tileset), std::string::npos);
        EXPECT_NE(fix_read_text(d + "/" + r.tileset).find(r.picture), std::string::npos);
        ASSERT_EQ(access((d + "/" + r.picture).c_str(), F_OK), 0);
        ASSERT_EQ(run_convert(d + "/" + r.out, d + "/back.fmp", &err), 0) << err;
        EXPECT_TRUE(state_of(d + "/back.fmp") == want);
    }
}

/* Every byte of a system-memory list reaches the file in a form that XML
 * and JSON readers, Tiled's among them, read: printable text as it is, any
 * other bytes packed; and comes back through the import. */
TEST(TiledExport, EveryByteOfTheSystemMemoryListIsReadable) {
    std::string d = fix_dir("export-novc");
    mapwriter::Map m = make_map(MapShape());
    m.has_novc = true;
    m.novc = std::string("3\x01\xff-4\t\x7f<&\"");
    ASSERT_TRUE(mapwriter::write_file(m, d + "/m.fmp"));
    for (const char *ext : {".tmx", ".tmj"}) {
        SCOPED_TRACE(ext);
        std::string out = d + "/m" + ext + ext, err;
        ASSERT_EQ(run_convert(d + "/m.fmp", out, &err), 0) << err;
        std::string text = fix_read_text(out);
        for (unsigned char c : text)
            ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "byte " << (int)c;
        EXPECT_EQ(fix_run("QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp tiled --export-map "
                          "json '" +
                          out + "' '" + out + ".check.tmj' >/dev/null"),
                  0);
        tiled::Map map;
        std::string why;
        ASSERT_TRUE(tiled::read_map_file(out, tiled::file_reader(), map, why)) << why;
        EXPECT_EQ(tiled::find_property(map.props, FMP_NOVC), nullptr);
        const tiled::Property *p = tiled::find_property(map.props, FMP_NOVC_BYTES);
        ASSERT_NE(p, nullptr);
        std::vector<uint8_t> raw;
        ASSERT_TRUE(tiled::unpack_bytes(p->value, 69, raw, why)) << why;
        EXPECT_EQ(std::string(raw.begin(), raw.end()), m.novc);
        /* And the way back gives every byte again. */
        ASSERT_EQ(run_convert(out, out + ".fmp", &err), 0) << err;
        MapData back;
        ASSERT_EQ(MapReadFile((out + ".fmp").c_str(), &back), 0) << maperrortext;
        EXPECT_EQ(std::string(back.novctext), m.novc);
        MapDataFree(&back);
    }
    /* XML: a parser that keeps to the rules reads it. */
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file((d + "/m.tmx.tmx").c_str()));
}

/* The export writes the map one layer at a time; what it writes is what the
 * writer writes for the whole map at once, in every format and encoding. */
TEST(TiledExport, TheMapWrittenLayerByLayerIsTheWritersOwn) {
    std::string d = fix_dir("export-stream");
    MapShape s;
    s.layers = 8;
    mapwriter::Map m = make_map(s);
    /* Layers of 240 KB of cells: more than one piece of every compressor. */
    m.width = 300;
    m.height = 200;
    for (int l = 0; l < 8; l++) {
        m.layers[l].resize((size_t)m.width * m.height);
        for (size_t c = 0; c < m.layers[l].size(); c++) {
            int k = (int)((c * 7 + c / 13 + l * 3) % 23);
            m.layers[l][c] = k < 14 ? (int16_t)k : (int16_t)(-(k - 13));
        }
    }
    m.layers[3].clear();
    ASSERT_TRUE(mapwriter::write_file(m, d + "/m.fmp"));
    MapData data;
    ASSERT_EQ(MapReadFile((d + "/m.fmp").c_str(), &data), 0) << maperrortext;
    for (const char *ext : {"tmx", "tmj"})
        for (const char *enc : {"csv", "base64", "zlib", "zstd"}) {
            SCOPED_TRACE(std::string(ext) + " " + enc);
            const tiled::Format *f = tiled::format_of(std::string("m.") + ext);
            ASSERT_NE(f, nullptr);
            tiled::ExportOptions o;
            o.encoding = enc;
            tiled::Export whole, parts;
            std::string why, text, streamed;
            ASSERT_TRUE(tiled::export_map(data, o, whole, why)) << why;
            ASSERT_TRUE(f->write(whole.map, text, why)) << why;
            o.cells = false;
            ASSERT_TRUE(tiled::export_map(data, o, parts, why)) << why;
            int pieces = 0;
            ASSERT_TRUE(tiled::write_export_map(
                data, parts, *f,
                [&](const std::string &p) {
                    streamed += p;
                    pieces++;
                    return true;
                },
                why))
                << why;
            EXPECT_TRUE(streamed == text);
            EXPECT_EQ(whole.notes, parts.notes);
        }
    MapDataFree(&data);
}

/* What Tiled's layers cannot show of MapDrawRow's pillars is said. */
TEST(TiledExport, WhatTiledCannotShowIsNoted) {
    std::string d = fix_dir("export-notes");
    MapShape stag;
    stag.bw = 32, stag.bh = 16, stag.gx = 32, stag.gy = 16, stag.sx = 16, stag.sy = 8;
    ASSERT_TRUE(mapwriter::write_file(make_map(stag), d + "/s.fmp"));
    ASSERT_TRUE(mapwriter::write_file(make_map(MapShape()), d + "/p.fmp"));
    std::string err;
    ASSERT_EQ(run_convert(d + "/s.fmp", d + "/s.tmx", &err), 0) << err;
    EXPECT_NE(err.find("(the stack bit) and half graphics (the half bits) are drawn by MapDrawRow "
                       "only"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("never draws the foregrounds of a staggered map's last row"),
              std::string::npos)
        << err;
    ASSERT_EQ(run_convert(d + "/p.fmp", d + "/p.tmx", &err), 0) << err;
    EXPECT_EQ(err.find("MapDrawRow"), std::string::npos) << err;
}

/* An exported map edited in Tiled comes back rebuilt from its tiles. */
TEST(TiledExport, AnEditedExportIsRebuiltFromItsTiles) {
    std::string d = fix_dir("edited");
    MapShape s;
    s.layers = 1;
    ASSERT_TRUE(mapwriter::write_file(make_map(s), d + "/m.fmp"));
    std::string err;
    ASSERT_EQ(run_convert(d + "/m.fmp", d + "/m.tmx", &err, "--encoding csv"), 0) << err;
    std::string tmx = fix_read_text(d + "/m.tmx");
    size_t at = tmx.find("<data encoding=\"csv\">");
    ASSERT_NE(at, std::string::npos);
    at = tmx.find_first_of("0123456789", at + 21);
    tmx.replace(at, tmx.find(',', at) - at, "5"); /* the first cell shows another tile */
    ASSERT_TRUE(fix_write_text(d + "/m.tmx", tmx));
    ASSERT_EQ(run_convert(d + "/m.tmx", d + "/back.fmp", &err), 0) << err;
    EXPECT_EQ(err.find("rebuilt from its tiles"), std::string::npos) << err; /* the edit applied */
    test_set_screen(32);
    ASSERT_EQ(MapLoad((d + "/back.fmp").c_str()), 0) << maperrortext;
    MapFreeMem();
    test_set_screen(16);
}

namespace {

/* A plain map of one cell per animation record, each record of a type and
 * delay, stepping through block records whose graphics change in every slot
 * and are graphic 0 in some frames (drawn, opaque, in a plain map's
 * background; nothing in a foreground). Graphic 0 is not empty here, so a
 * frame that shows it where our drawing shows nothing would be seen, and so
 * would a still cell whose background of graphic 0 (record 2) Tiled left
 * out. */
mapwriter::Map anim_map(const std::vector<std::pair<int, int>> &anims) {
    mapwriter::Map m;
    m.depth = 32;
    m.width = 6;
    m.height = (int16_t)((anims.size() + 5) / 6);
    for (int g = 0; g < 8; g++)
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                if (g > 1 && (x + y) % 5 == g % 5) /* holes: what lies below shows */
                    mapwriter::put_pixel(m.bgfx, 32, 255, 0, 255);
                else
                    mapwriter::put_pixel(m.bgfx, 32, g * 31, x * 16, y * 16 + g);
            }
    const int slots[][4] = {{1, 0, 0, 0}, {2, 3, 0, 4}, {0, 0, 5, 0},
                            {6, 7, 3, 0}, {1, 0, 0, 6}, {7, 5, 4, 2}};
    for (const auto &g : slots) {
        mapwriter::Block b;
        b.bg = g[0], b.fg = g[1], b.fg2 = g[2], b.fg3 = g[3];
        m.blocks.push_back(b);
    }
    m.has_anims = true;
    m.animseq = {1, 2, 3, 4, 5, 2, 1, 3};
    for (size_t k = 0; k < anims.size(); k++) {
        mapwriter::Anim a;
        a.type = (int8_t)anims[k].first;
        a.delay = (uint8_t)anims[k].second;
        a.start = (int32_t)(k % 3);
        a.end = a.start + 4 + (int32_t)(k % 2);
        a.current = a.start;
        m.anims.push_back(a);
    }
    m.layers[0].assign((size_t)m.width * m.height, 0);
    for (size_t k = 0; k < m.layers[0].size(); k++)
        m.layers[0][k] =
            k < anims.size() ? (int16_t)(-(int)anims.size() + (int)k) : (int16_t)(k % 2 ? 1 : 2);
    return m;
}

} // namespace

/* Every animation type and delay shows in the editor, tick for tick, what
 * our engine shows; those that stop (once, hold) until they stop. */
TEST(TiledExport, AnimationsLookAsOursAtEveryTick) {
    std::string d = fix_dir("export-anim");
    std::vector<std::pair<int, int>> anims;
    for (int type : {1, 2, 5, 6, 7, 8})
        for (int delay : {0, 2, 127, 128, 200})
            anims.push_back({type, delay});
    for (int type : {3, 4, 9}) /* stop after 4 or 5 frames of 41 ticks */
        anims.push_back({type, 40});
    anims.push_back({0, 0});
    ASSERT_TRUE(mapwriter::write_file(anim_map(anims), d + "/a.fmp"));
    std::string err;
    ASSERT_EQ(run_convert(d + "/a.fmp", d + "/a.tmx", &err), 0) << err;
    for (int ticks : {0, 1, 2, 3, 5, 8, 13, 40, 41, 128, 129, 130, 160}) {
        SCOPED_TRACE("tick " + std::to_string(ticks));
        Picture tiled, ours;
        /* The editor moves on once a frame's time is past, not when it is reached. */
        ASSERT_TRUE(fix_tiled_render(d + "/a.tmx", tiled, ticks ? ticks * 10 + 1 : -1));
        std::string why;
        ASSERT_TRUE(
            fix_engine_render(d + "/a.fmp", tiled.width, tiled.height, 0, 0, ticks, ours, why))
            << why;
        std::string first;
        EXPECT_EQ(fix_diff(tiled, ours, first), 0) << first;
    }
    /* What Tiled loops and our engine stops is said, once a record. */
    EXPECT_NE(err.find("animation 30 (type 3) stops in our engine; Tiled loops it"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("animation 31 (type 4) stops"), std::string::npos) << err;
}

/* A map file packed by Allegro's packed files exports as the plain one
 * does (the one read that needs the library). */
TEST(TiledExport, APackedMapExportsAsThePlainOne) {
    std::string d = fix_dir("export-packed");
    ASSERT_TRUE(mapwriter::write_file(make_map(MapShape()), d + "/plain.fmp"));
    std::string bytes = fix_read_text(d + "/plain.fmp");
    PACKFILE *f = pack_fopen((d + "/packed.fmp").c_str(), F_WRITE_PACKED);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(pack_fwrite(bytes.data(), (long)bytes.size(), f), (long)bytes.size());
    pack_fclose(f);
    ASSERT_NE(fix_read_text(d + "/packed.fmp").compare(0, 4, "FORM"), 0);
    std::string err;
    ASSERT_EQ(run_convert(d + "/plain.fmp", d + "/plain.tmx", &err), 0) << err;
    ASSERT_EQ(run_convert(d + "/packed.fmp", d + "/packed.tmx", &err), 0) << err;
    std::string plain = fix_read_text(d + "/plain.tmx"), packed = fix_read_text(d + "/packed.tmx");
    for (std::string *t : {&plain, &packed})
        for (size_t at; (at = t->find("packed")) != std::string::npos;)
            t->replace(at, 6, "plain");
    EXPECT_TRUE(plain == packed);
}
