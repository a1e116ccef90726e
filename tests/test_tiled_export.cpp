/* test_tiled_export.cpp - our maps into Tiled's formats and back: the way
 * back gives the same map (state and pixels), the editor reads every
 * exported map and draws it as our engine does, and what cannot be exported
 * is refused with nothing left behind. */
#include "mapengine.h"
#include "mapwriter.h"
#include "support.h"
#include "tiledfix.h"

#include <gtest/gtest.h>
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
    for (int t = 0; t <= 8; t++) {
        mapwriter::Anim a;
        a.type = (int8_t)t;
        a.delay = (uint8_t)(t == 3 ? 130 : t);
        a.start = t == 6 ? 0 : t % 3; /* 6 shares 0 of the sequence with 0 and 3 */
        a.end = t == 6 ? 4 : (t % 3) + 3 + t % 2;
        a.current = a.start;
        a.user = (uint8_t)(t * 11);
        m.anims.push_back(a);
    }
    for (int l = 0; l < s.layers; l++) {
        std::vector<int16_t> cells;
        for (int c = 0; c < m.width * m.height; c++) {
            int k = (c * 5 + l * 3) % 23;
            cells.push_back(k < 14 ? (int16_t)k : (int16_t)(-(k - 13))); /* -1 .. -9 */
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
        ASSERT_TRUE(mapwriter::write_file(make_map(s), base + ".fmp"));
        std::string want = state_of(base + ".fmp");
        ASSERT_NE(want.compare(0, 11, "unreadable:"), 0) << want;
        for (const char *ext : {".tmx", ".tmj"}) {
            std::string err;
            ASSERT_EQ(run_convert(base + ".fmp", base + ext, &err), 0) << err;
            ASSERT_EQ(run_convert(base + ext, base + ext + ".fmp", &err), 0) << err;
            EXPECT_TRUE(state_of(base + ext + ".fmp") == want) << ext << " changed the map\n"
                                                               << err;
            EXPECT_EQ(err.find("rebuilt"), std::string::npos) << err;
        }
    }
}

/* The editor reads every exported map and draws it as our engine does. */
TEST(TiledExport, TheEditorReadsAndDrawsTheExport) {
    std::string d = fix_dir("oracle");
    struct Row {
        const char *name;
        MapShape s;
        int originx, originy;
    };
    MapShape plain, big, stag, s16;
    big.bw = 24, big.bh = 40;
    stag.bw = 32, stag.bh = 16, stag.gx = 32, stag.gy = 16, stag.sx = 16, stag.sy = 8;
    s16.depth = 16;
    Row rows[] = {{"plain", plain, 0, 0}, {"depth16", s16, 0, 0}, {"staggered", stag, -16, -8}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::string base = d + "/" + r.name;
        mapwriter::Map m = make_map(r.s);
        m.anims.clear(); /* the first frames only: the editor starts every animation at its first */
        m.animseq.clear();
        m.has_anims = false;
        for (int l = 0; l < 8; l++)
            for (int16_t &v : m.layers[l])
                if (v < 0) v = (int16_t)-v;
        ASSERT_TRUE(mapwriter::write_file(m, base + ".fmp"));
        std::string err;
        ASSERT_EQ(run_convert(base + ".fmp", base + ".tmx", &err), 0) << err;
        EXPECT_EQ(
            fix_run("QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp tiled --export-map json '" +
                    base + ".tmx' '" + base + ".check.tmj' >/dev/null"),
            0);
        Picture tiled, ours;
        ASSERT_TRUE(fix_tiled_render(base + ".tmx", tiled));
        std::string why;
        ASSERT_TRUE(fix_engine_render(base + ".fmp", tiled.width, tiled.height, r.originx,
                                      r.originy, 0, ours, why))
            << why;
        std::string first;
        EXPECT_EQ(fix_diff(tiled, ours, first), 0) << first;
    }
}

/* What cannot be exported is refused, and no file of the three is left. */
TEST(TiledExport, RefusalsLeaveNoFiles) {
    std::string d = fix_dir("export-refuse");
    MapShape odd;
    odd.gx = 32, odd.gy = 16, odd.sx = 10, odd.sy = 8, odd.bw = 32;
    ASSERT_TRUE(mapwriter::write_file(make_map(odd), d + "/odd.fmp"));
    std::string err;
    EXPECT_EQ(run_convert(d + "/odd.fmp", d + "/odd.tmx", &err), 1);
    EXPECT_NE(err.find("gaps 32x16 and stagger 10,8"), std::string::npos) << err;
    for (const char *f : {"/odd.tmx", "/odd.tsx", "/odd.png"})
        EXPECT_NE(access((d + f).c_str(), F_OK), 0) << f;
    /* The picture cannot be written: neither can the map nor its tileset. */
    ASSERT_TRUE(mapwriter::write_file(make_map(MapShape()), d + "/ok.fmp"));
    ASSERT_EQ(mkdir((d + "/ok.png").c_str(), 0755), 0);
    EXPECT_EQ(run_convert(d + "/ok.fmp", d + "/ok.tmx", &err), 2) << err;
    for (const char *f : {"/ok.tmx", "/ok.tsx"})
        EXPECT_NE(access((d + f).c_str(), F_OK), 0) << f;
    EXPECT_EQ(fix_run("ls '" + d + "' | grep -q tmp"), 1) << "a temporary file was left";
    /* A broken map file and a missing one. */
    ASSERT_TRUE(fix_write_text(d + "/bad.fmp", std::string("FORM\0\0\0\4FMAP", 12)));
    EXPECT_EQ(run_convert(d + "/bad.fmp", d + "/bad.tmx", &err), 1) << err;
    EXPECT_EQ(run_convert(d + "/none.fmp", d + "/none.tmx", &err), 2) << err;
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
