/* test_tiled_import.cpp - Tiled maps into ours, with the real editor as the
 * oracle: each map is rendered by tmxrasterizer and, converted, by our
 * engine, and the pictures must be equal pixel for pixel. */
#include "mapengine.h"
#include "support.h"
#include "tiledfix.h"
#include "tiledimport.h"
#include "tiledmodel.h"

#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

std::string tileset_xml(int firstgid, const std::string &name, const std::string &image,
                        const SheetSpec &s, const std::string &inner = "", bool trans = false) {
    Picture p = fix_sheet(s);
    std::string x = "<tileset firstgid=\"" + std::to_string(firstgid) + "\" name=\"" + name +
                    "\" tilewidth=\"" + std::to_string(s.tw) + "\" tileheight=\"" +
                    std::to_string(s.th) + "\" spacing=\"" + std::to_string(s.spacing) +
                    "\" margin=\"" + std::to_string(s.margin) + "\" tilecount=\"" +
                    std::to_string(s.cols * s.rows) + "\" columns=\"" + std::to_string(s.cols) +
                    "\">\n";
    x += inner;
    x += " <image source=\"" + image + "\"" + (trans ? " trans=\"008080\"" : "") + " width=\"" +
         std::to_string(p.width) + "\" height=\"" + std::to_string(p.height) + "\"/>\n";
    return x + "</tileset>\n";
}

std::string layer_xml(const std::string &name, int w, int h, const std::vector<uint32_t> &gids,
                      const std::string &enc, const std::string &comp,
                      const std::string &attrs = "") {
    std::string x = "<layer name=\"" + name + "\" width=\"" + std::to_string(w) + "\" height=\"" +
                    std::to_string(h) + "\"" + attrs + ">\n <data";
    if (enc == "xml") {
        x += ">\n";
        for (uint32_t g : gids)
            x += g ? "  <tile gid=\"" + std::to_string(g) + "\"/>\n" : "  <tile/>\n";
        return x + " </data>\n</layer>\n";
    }
    x += " encoding=\"" + enc + "\"";
    if (!comp.empty()) x += " compression=\"" + comp + "\"";
    std::string text, why;
    tiled::encode_cells(gids, w, enc, comp, text, why);
    return x + ">" + text + "</data>\n</layer>\n";
}

std::string map_xml(const std::string &orient, int w, int h, int tw, int th,
                    const std::string &attrs, const std::string &body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.8\" orientation=\"" +
           orient + "\" renderorder=\"right-down\" width=\"" + std::to_string(w) + "\" height=\"" +
           std::to_string(h) + "\" tilewidth=\"" + std::to_string(tw) + "\" tileheight=\"" +
           std::to_string(th) + "\"" + attrs + " infinite=\"0\">\n" + body + "</map>\n";
}

/* Cells that use every tile of the tilesets given by their tile counts, in
 * a pattern that differs per seed, with some empty cells. */
std::vector<uint32_t> pattern(int w, int h, const std::vector<std::pair<int, int>> &sets, int seed,
                              uint32_t flips = 0) {
    std::vector<uint32_t> g((size_t)w * h);
    int total = 0;
    for (auto &s : sets)
        total += s.second;
    for (int i = 0; i < w * h; i++) {
        int k = (i * 7 + seed * 5) % (total + 2);
        if (k >= total) {
            g[i] = 0;
            continue;
        }
        for (auto &s : sets) {
            if (k < s.second) {
                g[i] = (uint32_t)(s.first + k) | flips;
                break;
            }
            k -= s.second;
        }
    }
    return g;
}

struct Outcome {
    int status = -1;
    std::string err;
    int shiftx = 0, shifty = 0;
};

Outcome convert(const std::string &in, const std::string &out,
                const std::string &args = "--depth 32") {
    Outcome o;
    o.status = fix_run("'" + fix_fmpconvert() + "' '" + in + "' -o '" + out + "' " + args, &o.err);
    /* "... lies X pixels right and Y pixels down ..." */
    size_t at = o.err.find(" pixels right and ");
    if (at != std::string::npos) {
        size_t from = o.err.rfind("lies ", at) + 5;
        o.shiftx = std::stoi(o.err.substr(from, at - from));
        o.shifty = std::stoi(o.err.substr(at + 18));
    }
    return o;
}

/* Our picture drawn by the engine and cut to line up with the editor's:
 * the editor's picture starts at our map pixel (originx, originy) plus the
 * shift the converter reported. The engine starts drawing at the cell under
 * the view's corner, so a view starting inside the map would miss the upper
 * parts of tiles that reach above their cells: the view starts at or before
 * the map's corner and the picture is cut afterwards. */
void engine_view(const std::string &fmp, const Picture &tiled, int scx, int scy, int ticks,
                 Picture &ours) {
    int cx = std::max(scx, 0), cy = std::max(scy, 0);
    Picture big;
    std::string why;
    ASSERT_TRUE(fix_engine_render(fmp, tiled.width + cx, tiled.height + cy, scx - cx, scy - cy,
                                  ticks, big, why))
        << why;
    ours.width = tiled.width;
    ours.height = tiled.height;
    ours.rgba.assign(tiled.rgba.size(), 0);
    for (int y = 0; y < tiled.height; y++)
        memcpy(&ours.rgba[(size_t)y * tiled.width * 4],
               &big.rgba[((size_t)(y + cy) * big.width + cx) * 4], (size_t)tiled.width * 4);
}

/* Converts tmx, renders both, and expects the same picture. Staggered maps
 * pass half a tile as originx, originy: our engine puts row 0 there. */
void expect_same_picture(const std::string &tmx, const std::string &args = "--depth 32",
                         int ticks = 0, int tick_ms = 10, int originx = 0, int originy = 0) {
    std::string fmp = tmx + ".fmp";
    Outcome o = convert(tmx, fmp, args);
    ASSERT_EQ(o.status, 0) << o.err;
    Picture tiled, ours;
    ASSERT_TRUE(fix_tiled_render(tmx, tiled, ticks ? ticks * tick_ms + 1 : -1)) << tmx;
    engine_view(fmp, tiled, o.shiftx + originx, o.shifty + originy, ticks, ours);
    std::string first;
    long n = fix_diff(tiled, ours, first);
    EXPECT_EQ(n, 0) << tmx << ": " << first << "\n" << o.err;
    /* The same map as the editor writes it in JSON converts to the same bytes. */
    std::string tmj = tmx + ".editor.tmj";
    ASSERT_EQ(fix_run("QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp tiled --export-map json '" +
                      tmx + "' '" + tmj + "' >/dev/null"),
              0);
    ASSERT_EQ(convert(tmj, tmj + ".fmp", args).status, 0);
    EXPECT_TRUE(fix_read_text(tmj + ".fmp") == fix_read_text(fmp)) << tmj << ": TMJ and TMX differ";
}

} // namespace

/* Every data encoding Tiled writes, on a map of two tilesets with margin and
 * spacing and two layers; the TMJ the editor exports from it converts to the
 * same bytes. */
TEST(TiledImport, EncodingsTwoTilesetsMatchTheEditor) {
    std::string d = fix_dir("encodings");
    SheetSpec a;
    SheetSpec b;
    b.margin = 2;
    b.spacing = 1;
    b.seed = 3;
    b.cols = 3;
    b.rows = 3;
    ASSERT_TRUE(fix_write_png(fix_sheet(a), d + "/a.png"));
    ASSERT_TRUE(fix_write_png(fix_sheet(b), d + "/b.png"));
    const char *encs[][2] = {{"xml", ""},        {"csv", ""},        {"base64", ""},
                             {"base64", "zlib"}, {"base64", "gzip"}, {"base64", "zstd"}};
    for (auto &e : encs) {
        SCOPED_TRACE(std::string(e[0]) + " " + e[1]);
        std::string body = tileset_xml(1, "a", "a.png", a) + tileset_xml(9, "b", "b.png", b);
        body += layer_xml("ground", 7, 5, pattern(7, 5, {{1, 8}, {9, 9}}, 0), e[0], e[1]);
        body += layer_xml("top", 7, 5, pattern(7, 5, {{9, 9}}, 4), e[0], e[1]);
        std::string tmx = d + "/map-" + e[0] + e[1] + ".tmx";
        ASSERT_TRUE(fix_write_text(tmx, map_xml("orthogonal", 7, 5, 16, 16, "", body)));
        expect_same_picture(tmx);
        std::string tmj = tmx + ".tmj";
        ASSERT_EQ(
            fix_run("QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp tiled --export-map json '" +
                    tmx + "' '" + tmj + "' >/dev/null"),
            0);
        ASSERT_EQ(convert(tmj, tmj + ".fmp").status, 0);
        EXPECT_TRUE(fix_read_text(tmj + ".fmp") == fix_read_text(tmx + ".fmp"))
            << "TMJ and TMX differ";
    }
}

/* The eight flip and rotate combinations on square tiles, and the three
 * that swap the sides on tiles taller than wide. */
TEST(TiledImport, FlipsMatchTheEditor) {
    std::string d = fix_dir("flips");
    SheetSpec sq;
    SheetSpec tall;
    tall.tw = 16;
    tall.th = 24;
    tall.seed = 5;
    ASSERT_TRUE(fix_write_png(fix_sheet(sq), d + "/sq.png"));
    ASSERT_TRUE(fix_write_png(fix_sheet(tall), d + "/tall.png"));
    std::vector<uint32_t> g;
    for (uint32_t f = 0; f < 8; f++)
        for (int t = 0; t < 8; t++)
            g.push_back((uint32_t)(1 + t) | f << 29);
    std::string tmx = d + "/square.tmx";
    ASSERT_TRUE(fix_write_text(
        tmx, map_xml("orthogonal", 8, 8, 16, 16, "",
                     tileset_xml(1, "sq", "sq.png", sq) + layer_xml("l", 8, 8, g, "csv", ""))));
    expect_same_picture(tmx);
    std::vector<uint32_t> t;
    for (uint32_t f = 0; f < 8; f++)
        t.push_back(1u | f << 29);
    tmx = d + "/tall.tmx";
    ASSERT_TRUE(fix_write_text(tmx, map_xml("orthogonal", 8, 1, 32, 32, "",
                                            tileset_xml(1, "tall", "tall.png", tall) +
                                                layer_xml("l", 8, 1, t, "csv", ""))));
    expect_same_picture(tmx);
}

/* Tiles larger than the grid, smaller ones, and a tileoffset: drawn where
 * Tiled draws them, with the remaining shift as reported. */
TEST(TiledImport, OversizeTilesAndOffsetsMatchTheEditor) {
    std::string d = fix_dir("oversize");
    SheetSpec big;
    big.tw = 24;
    big.th = 40;
    big.seed = 2;
    SheetSpec small;
    small.tw = 8;
    small.th = 8;
    small.seed = 7;
    ASSERT_TRUE(fix_write_png(fix_sheet(big), d + "/big.png"));
    ASSERT_TRUE(fix_write_png(fix_sheet(small), d + "/small.png"));
    std::string body = tileset_xml(1, "big", "big.png", big, " <tileoffset x=\"3\" y=\"-2\"/>\n") +
                       tileset_xml(9, "small", "small.png", small);
    body += layer_xml("a", 6, 4, pattern(6, 4, {{1, 8}}, 1), "csv", "");
    body += layer_xml("b", 6, 4, pattern(6, 4, {{9, 8}}, 2), "csv", "");
    std::string tmx = d + "/over.tmx";
    ASSERT_TRUE(fix_write_text(tmx, map_xml("orthogonal", 6, 4, 16, 16, "", body)));
    Outcome o = convert(tmx, tmx + ".fmp");
    EXPECT_NE(o.err.find("tiles reach beyond their cells"), std::string::npos) << o.err;
    expect_same_picture(tmx);
}

/* Staggered maps, both stagger indices: Tiled's even index gets an empty row
 * on top. */
TEST(TiledImport, StaggeredRowsMatchTheEditor) {
    std::string d = fix_dir("stagger");
    SheetSpec s;
    s.tw = 32;
    s.th = 16;
    s.alpha = false;
    ASSERT_TRUE(fix_write_png(fix_sheet(s), d + "/iso.png"));
    for (const char *index : {"odd", "even"}) {
        SCOPED_TRACE(index);
        std::string tmx = d + "/stagger-" + index + ".tmx";
        std::string body = tileset_xml(1, "iso", "iso.png", s) +
                           layer_xml("l", 5, 6, pattern(5, 6, {{1, 8}}, 3), "csv", "");
        ASSERT_TRUE(fix_write_text(
            tmx, map_xml("staggered", 5, 6, 32, 16,
                         std::string(" staggeraxis=\"y\" staggerindex=\"") + index + "\"", body)));
        expect_same_picture(tmx, "--depth 32", 0, 10, -16, -8);
    }
}

/* An infinite map: the picture the editor draws of it, the bounding box of
 * its chunks that hold tiles. */
TEST(TiledImport, InfiniteChunksMatchTheEditor) {
    std::string d = fix_dir("infinite");
    SheetSpec s;
    ASSERT_TRUE(fix_write_png(fix_sheet(s), d + "/a.png"));
    auto chunk = [](int x, int y, const std::vector<uint32_t> &g) {
        std::string text, why;
        tiled::encode_cells(g, 4, "csv", "", text, why);
        return "  <chunk x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
               "\" width=\"4\" height=\"4\">" + text + "</chunk>\n";
    };
    std::vector<uint32_t> empty(16, 0), some = pattern(4, 4, {{1, 8}}, 1), corner(16, 0);
    corner[15] = 3;
    std::string body = tileset_xml(1, "a", "a.png", s);
    body += "<layer name=\"l\" width=\"8\" height=\"8\">\n <data encoding=\"csv\">\n" +
            chunk(-4, -4, corner) + chunk(0, -4, empty) + chunk(4, 0, some) +
            " </data>\n</layer>\n";
    std::string tmx = d + "/inf.tmx";
    std::string xml = map_xml("orthogonal", 8, 8, 16, 16, "", body);
    xml.replace(xml.find("infinite=\"0\""), 12, "infinite=\"1\"");
    ASSERT_TRUE(fix_write_text(tmx, xml));
    ASSERT_EQ(convert(tmx, tmx + ".fmp").status, 0);
    test_set_screen(32);
    ASSERT_EQ(MapLoad((tmx + ".fmp").c_str()), 0) << maperrortext;
    /* The editor keeps and pictures whole chunks of 16 x 16 cells, those
     * that hold a tile: from cell -16, -16 (the tile at -1, -1) to cell 15,
     * 15 (the tiles at 4..7, 0..3); the empty chunk adds nothing. */
    EXPECT_EQ(mapwidth, 32);
    EXPECT_EQ(mapheight, 32);
    MapFreeMem();
    test_set_screen(16);
    expect_same_picture(tmx);
}

/* 1 to 9 layers folded four to one of ours, and one to one. */
TEST(TiledImport, FoldingOfLayersMatchesTheEditor) {
    std::string d = fix_dir("fold");
    SheetSpec s;
    s.trans = true;
    ASSERT_TRUE(fix_write_png(fix_sheet(s), d + "/a.png"));
    for (int n = 1; n <= 9; n++)
        for (const char *fold : {"4", "1"}) {
            if (n == 9 && fold[0] == '1') continue;
            SCOPED_TRACE(std::to_string(n) + " layers, fold " + fold);
            std::string body = tileset_xml(1, "a", "a.png", s, "", true);
            for (int l = 0; l < n; l++)
                body += layer_xml("l" + std::to_string(l), 5, 4, pattern(5, 4, {{1, 8}}, l * 3),
                                  "csv", "");
            std::string tmx = d + "/fold" + std::to_string(n) + "-" + fold + ".tmx";
            ASSERT_TRUE(fix_write_text(tmx, map_xml("orthogonal", 5, 4, 16, 16, "", body)));
            expect_same_picture(tmx, std::string("--depth 24 --fold ") + fold);
            test_set_screen(32);
            ASSERT_EQ(MapLoad((tmx + ".fmp").c_str()), 0);
            int layers = 0;
            for (int l = 0; l < 8; l++)
                layers += mapmappt[l] != nullptr;
            EXPECT_EQ(layers, fold[0] == '4' ? (n + 3) / 4 : n);
            MapFreeMem();
            test_set_screen(16);
        }
}

/* Animations of different frame durations in two folded layers: the frame
 * shown at tick 0 and after N ticks is the one the durations select. */
TEST(TiledImport, AnimationsMatchTheEditorAtEveryTick) {
    std::string d = fix_dir("anim");
    SheetSpec s;
    ASSERT_TRUE(fix_write_png(fix_sheet(s), d + "/a.png"));
    std::string inner = " <tile id=\"0\"><animation><frame tileid=\"1\" duration=\"100\"/><frame "
                        "tileid=\"2\" duration=\"300\"/>"
                        "<frame tileid=\"3\" duration=\"200\"/></animation></tile>\n"
                        " <tile id=\"4\"><animation><frame tileid=\"5\" duration=\"250\"/><frame "
                        "tileid=\"6\" duration=\"150\"/>"
                        "</animation></tile>\n";
    std::vector<uint32_t> a = {1, 1, 2, 0, 1, 7}, b = {0, 5, 5, 5, 8, 0};
    std::string body = tileset_xml(1, "a", "a.png", s, inner) + layer_xml("a", 3, 2, a, "csv", "") +
                       layer_xml("b", 3, 2, b, "csv", "");
    std::string tmx = d + "/anim.tmx";
    ASSERT_TRUE(fix_write_text(tmx, map_xml("orthogonal", 3, 2, 16, 16, "", body)));
    for (int ticks : {0, 5, 10, 12, 25, 39, 40, 41, 65, 119, 120, 121, 250})
        expect_same_picture(tmx, "--depth 32 --tick-ms 10", ticks, 10);
    /* With 50 ms ticks the delay is one tick: periods of 2 ticks. */
    for (int ticks : {0, 1, 2, 3, 7, 24})
        expect_same_picture(tmx, "--depth 32 --tick-ms 50", ticks, 50);
}

/* Partial alpha: pixels below half opacity become the mask, the count of
 * partly transparent pixels is reported, and the rest matches where the
 * editor drew opaque or clear pixels. */
TEST(TiledImport, PartialAlphaIsCountedAndReported) {
    std::string d = fix_dir("alpha");
    SheetSpec s;
    s.alpha = true;
    ASSERT_TRUE(fix_write_png(fix_sheet(s), d + "/a.png"));
    std::string tmx = d + "/alpha.tmx";
    ASSERT_TRUE(fix_write_text(
        tmx, map_xml("orthogonal", 2, 1, 16, 16, "",
                     tileset_xml(1, "a", "a.png", s) + layer_xml("l", 2, 1, {1, 2}, "csv", ""))));
    Outcome o = convert(tmx, tmx + ".fmp");
    ASSERT_EQ(o.status, 0) << o.err;
    /* Two tiles, a stripe of 16 partly clear pixels each. */
    EXPECT_NE(o.err.find("32 pixels of the tiles are partly transparent"), std::string::npos)
        << o.err;
    Picture tiled, ours;
    ASSERT_TRUE(fix_tiled_render(tmx, tiled));
    std::string why;
    ASSERT_TRUE(fix_engine_render(tmx + ".fmp", tiled.width, tiled.height, 0, 0, 0, ours, why))
        << why;
    long off = 0;
    for (size_t i = 0; i < tiled.rgba.size(); i += 4) {
        uint8_t a = tiled.rgba[i + 3];
        if (a == 0 || a == 255) {
            bool same =
                (a == 0 && ours.rgba[i + 3] == 0) || memcmp(&tiled.rgba[i], &ours.rgba[i], 4) == 0;
            off += !same;
        }
    }
    EXPECT_EQ(off, 0);
}

/* Isometric (diamond) maps become staggered rows, odd and even heights. */
TEST(TiledImport, IsometricMapsBecomeStaggeredAndMatchTheEditor) {
    std::string d = fix_dir("iso");
    SheetSpec s;
    s.tw = 32;
    s.th = 16;
    s.trans = true;
    ASSERT_TRUE(fix_write_png(fix_sheet(s), d + "/iso.png"));
    for (auto wh :
         {std::make_pair(4, 5), std::make_pair(5, 4), std::make_pair(1, 1), std::make_pair(6, 2)}) {
        std::string tmx =
            d + "/iso" + std::to_string(wh.first) + "x" + std::to_string(wh.second) + ".tmx";
        SCOPED_TRACE(tmx);
        std::string body = tileset_xml(1, "iso", "iso.png", s, "", true) +
                           layer_xml("l", wh.first, wh.second,
                                     pattern(wh.first, wh.second, {{1, 8}}, 1), "csv", "");
        ASSERT_TRUE(
            fix_write_text(tmx, map_xml("isometric", wh.first, wh.second, 32, 16, "", body)));
        expect_same_picture(tmx, "--depth 32", 0, 10, -16, -8);
    }
}

/* External tilesets in both formats, an image-collection tileset, a group
 * with a hidden layer, an object layer and layer opacity: the picture is the
 * editor's, and each thing left out gets its line. */
TEST(TiledImport, ExternalAndCollectionTilesetsGroupsAndNotes) {
    std::string d = fix_dir("external");
    SheetSpec a, b;
    b.seed = 4;
    ASSERT_TRUE(fix_write_png(fix_sheet(a), d + "/a.png"));
    ASSERT_TRUE(fix_mkdir_write(d + "/sub/b.png", fix_sheet(b)));
    std::string tsx = tileset_xml(0, "a", "a.png", a);
    tsx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
          tsx.replace(tsx.find(" firstgid=\"0\""), 13, "");
    ASSERT_TRUE(fix_write_text(d + "/a.tsx", tsx));
    ASSERT_TRUE(fix_write_text(
        d + "/sub/b.tsj",
        "{\"type\":\"tileset\",\"name\":\"b\",\"tilewidth\":16,\"tileheight\":16,\"tilecount\":8,"
        "\"columns\":4,\"image\":\"b.png\",\"imagewidth\":64,\"imageheight\":32,\"margin\":0,"
        "\"spacing\":0}"));
    /* A collection: two single pictures of different sizes. */
    SheetSpec one, two;
    one.cols = one.rows = 1;
    one.seed = 9;
    two.cols = two.rows = 1;
    two.tw = 16;
    two.th = 32;
    two.seed = 11;
    ASSERT_TRUE(fix_write_png(fix_sheet(one), d + "/one.png"));
    ASSERT_TRUE(fix_write_png(fix_sheet(two), d + "/two.png"));
    std::string coll =
        "<tileset firstgid=\"17\" name=\"coll\" tilewidth=\"16\" tileheight=\"32\" tilecount=\"2\" "
        "columns=\"0\">\n <grid orientation=\"orthogonal\" width=\"1\" height=\"1\"/>\n"
        " <tile id=\"0\"><image width=\"16\" height=\"16\" source=\"one.png\"/></tile>\n"
        " <tile id=\"3\"><image width=\"16\" height=\"32\" "
        "source=\"two.png\"/></tile>\n</tileset>\n";
    std::string body = "<tileset firstgid=\"1\" source=\"a.tsx\"/>\n<tileset firstgid=\"9\" "
                       "source=\"sub/b.tsj\"/>\n" +
                       coll;
    body += layer_xml("ground", 5, 3, pattern(5, 3, {{1, 8}, {9, 8}}, 0), "base64", "zlib");
    body +=
        "<group name=\"g\">\n" +
        layer_xml("hidden", 5, 3, pattern(5, 3, {{1, 8}}, 2), "csv", "", " visible=\"0\"") +
        layer_xml("coll", 5, 3, {17, 0, 20, 0, 17, 0, 20, 0, 0, 0, 17, 17, 0, 20, 0}, "csv", "",
                  " opacity=\"0.5\"") +
        "</group>\n<objectgroup name=\"things\"><object id=\"1\" x=\"3\" y=\"4\"/></objectgroup>\n";
    std::string tmx = d + "/ext.tmx";
    ASSERT_TRUE(fix_write_text(tmx, map_xml("orthogonal", 5, 3, 16, 16, "", body)));
    Outcome o = convert(tmx, tmx + ".fmp");
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char *line :
         {"layer \"g\"/\"hidden\": hidden, left out", "layer \"g\"/\"coll\": opacity 0.5",
          "layer \"things\": object layer (1 objects) left out"})
        EXPECT_NE(o.err.find(line), std::string::npos) << line << "\n" << o.err;
    /* The editor draws the half-opaque layer half-opaque and the object as
     * a marker: compare with the layer opaque and no objects. */
    std::string full = fix_read_text(tmx);
    full.replace(full.find(" opacity=\"0.5\""), 14, "");
    full.replace(full.find("<object id"), std::string("<object id=\"1\" x=\"3\" y=\"4\"/>").size(),
                 "");
    ASSERT_TRUE(fix_write_text(d + "/ext-opaque.tmx", full));
    expect_same_picture(d + "/ext-opaque.tmx");
    EXPECT_TRUE(fix_read_text(tmx + ".fmp") == fix_read_text(d + "/ext-opaque.tmx.fmp"));
}

/* Tile properties and classes onto block flags and user values. */
TEST(TiledImport, TilePropertiesBecomeFlagsAndUserValues) {
    std::string d = fix_dir("props");
    SheetSpec s;
    ASSERT_TRUE(fix_write_png(fix_sheet(s), d + "/a.png"));
    std::string inner =
        " <tile id=\"0\"><properties><property name=\"solid\" type=\"bool\" value=\"true\"/>"
        "<property name=\"userlong1\" type=\"int\" value=\"-70000\"/><property name=\"usershort2\" "
        "type=\"int\" "
        "value=\"65535\"/><property name=\"userbyte3\" type=\"int\" "
        "value=\"255\"/></properties></tile>\n"
        " <tile id=\"1\" type=\"seethrough\"><properties><property name=\"collide2\" type=\"bool\" "
        "value=\"true\"/>"
        "<property name=\"userlong2\" type=\"int\" value=\"7\"/><property name=\"usershort1\" "
        "type=\"int\" value=\"3\"/>"
        "<property name=\"userbyte1\" type=\"int\" value=\"1\"/><property name=\"userbyte2\" "
        "type=\"int\" value=\"2\"/>"
        "<property name=\"colour\" value=\"red\"/></properties></tile>\n";
    std::string body = tileset_xml(1, "a", "a.png", s, inner) +
                       layer_xml("bg", 3, 1, {1, 2, 3}, "csv", "") +
                       layer_xml("fg", 3, 1, {2, 0, 0}, "csv", "");
    std::string tmx = d + "/props.tmx";
    ASSERT_TRUE(fix_write_text(tmx, map_xml("orthogonal", 3, 1, 16, 16, "", body)));
    Outcome o = convert(tmx, tmx + ".fmp", "--depth 32 --maptype 0 --byteorder big");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("property \"colour\" not carried over"), std::string::npos) << o.err;
    test_set_screen(32);
    ASSERT_EQ(MapLoad((tmx + ".fmp").c_str()), 0) << maperrortext;
    MapBlockRecord *a = MapGetBlock(0, 0), *b = MapGetBlock(1, 0), *c = MapGetBlock(2, 0);
    /* cell 0: tile 0 under tile 1 */
    EXPECT_EQ(a->flags, MAPFLAG_COLLIDE0 | MAPFLAG_COLLIDE2 | MAPFLAG_SEETHROUGH);
    EXPECT_EQ(a->userlong1, -70000);
    EXPECT_EQ(a->userlong2, 7);
    EXPECT_EQ(a->usershort1, 3);
    EXPECT_EQ(a->usershort2, 65535);
    EXPECT_EQ(a->userbyte1, 1);
    EXPECT_EQ(a->userbyte2, 2);
    EXPECT_EQ(a->userbyte3, 255);
    EXPECT_NE(a->foreground, 0);
    EXPECT_EQ(b->flags, MAPFLAG_COLLIDE2 | MAPFLAG_SEETHROUGH);
    EXPECT_EQ(b->foreground, 0);
    EXPECT_EQ(c->flags, 0);
    EXPECT_EQ(maptype, 0);
    EXPECT_EQ(mapislsb, 0);
    MapFreeMem();
    test_set_screen(16);
}

/* Maps that are refused: the message names the file and what is wrong, the
 * status is 1 (2 for a file that cannot be read), and no output is left. */
TEST(TiledImport, RefusalsNameTheFaultAndLeaveNoOutput) {
    std::string d = fix_dir("refuse");
    SheetSpec s;
    ASSERT_TRUE(fix_write_png(fix_sheet(s), d + "/a.png"));
    std::string ts = tileset_xml(1, "a", "a.png", s);
    std::vector<uint32_t> cells = pattern(4, 4, {{1, 8}}, 0);
    std::string zipped;
    {
        /* a zlib stream of twice the cells the layer has */
        std::vector<uint32_t> twice(32, 1);
        std::string why;
        tiled::encode_cells(twice, 4, "base64", "zlib", zipped, why);
    }
    std::string b64;
    {
        std::string why;
        tiled::encode_cells(cells, 4, "base64", "", b64, why);
        b64 = b64.substr(0, b64.size() - 6);
    }
    std::string layers9;
    for (int i = 0; i < 33; i++)
        layers9 += layer_xml("l" + std::to_string(i), 4, 4, cells, "csv", "");
    std::vector<uint32_t> many;
    for (int i = 0; i < 200 * 200; i++)
        many.push_back((1 + (uint32_t)(i % 8)) | (uint32_t)(i / 8 % 8) << 29);
    /* with many: 4096 distinct pairs of graphics, more block records than type 0 holds */
    std::vector<uint32_t> many2;
    for (int i = 0; i < 200 * 200; i++)
        many2.push_back((1 + (uint32_t)(i / 64 % 8)) | (uint32_t)(i / 512 % 8) << 29);
    struct Row {
        const char *name;
        std::string xml;
        int status;
        const char *says;
    } rows[] = {
        {"hexagonal",
         map_xml("hexagonal", 4, 4, 16, 16,
                 " hexsidelength=\"8\" staggeraxis=\"y\" staggerindex=\"odd\"",
                 ts + layer_xml("l", 4, 4, cells, "csv", "")),
         1, "hexagonal maps are not converted"},
        {"stagger-x",
         map_xml("staggered", 4, 4, 16, 16, " staggeraxis=\"x\" staggerindex=\"odd\"",
                 ts + layer_xml("l", 4, 4, cells, "csv", "")),
         1, "staggeraxis=\"x\""},
        {"odd-half",
         map_xml("isometric", 4, 4, 15, 16, "", ts + layer_xml("l", 4, 4, cells, "csv", "")), 1,
         "not a whole number of pixels"},
        {"layers", map_xml("orthogonal", 4, 4, 16, 16, "", ts + layers9), 1,
         "33 visible tile layers need 9 of our layers"},
        {"truncated-base64",
         map_xml("orthogonal", 4, 4, 16, 16, "",
                 ts + "<layer name=\"l\" width=\"4\" height=\"4\"><data encoding=\"base64\">" +
                     b64 + "</data></layer>\n"),
         1, "<data>: the base64 data holds 61 bytes, the layer needs 64"},
        {"zip-past",
         map_xml("orthogonal", 4, 4, 16, 16, "",
                 ts +
                     "<layer name=\"l\" width=\"4\" height=\"4\"><data encoding=\"base64\" "
                     "compression=\"zlib\">" +
                     zipped + "</data></layer>\n"),
         1, "inflates past the size of the layer"},
        {"chunk-past",
         map_xml(
             "orthogonal", 4, 4, 16, 16, "",
             ts +
                 "<layer name=\"l\" width=\"4\" height=\"4\"><data encoding=\"csv\"><chunk x=\"0\" "
                 "y=\"0\" width=\"2\" height=\"2\">1,2,3,4,5</chunk></data></layer>\n")
             .replace(std::string("infinite=\"0\"").size(), 0, "") /* see below */,
         1, "holds more than the 4 cells"},
        {"layer-size",
         map_xml("orthogonal", 4, 4, 16, 16, "",
                 ts + layer_xml("l", 5, 4, pattern(5, 4, {{1, 8}}, 0), "csv", "")),
         1, "the layer is 5x4 cells, the map 4x4"},
        {"no-tileset",
         map_xml("orthogonal", 4, 4, 16, 16, "",
                 "<tileset firstgid=\"1\" source=\"missing.tsx\"/>\n" +
                     layer_xml("l", 4, 4, cells, "csv", "")),
         2, "missing.tsx: No such file"},
        {"bad-gid",
         map_xml("orthogonal", 4, 4, 16, 16, "",
                 ts + layer_xml("l", 4, 4, {1, 2, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "csv",
                                "")),
         1, "tile id 9 is tile 8 of tileset \"a\", which has 8"},
        {"blocks",
         map_xml("orthogonal", 200, 200, 16, 16, "",
                 ts + layer_xml("l", 200, 200, many, "csv", "") +
                     layer_xml("m", 200, 200, many2, "csv", "")),
         1, "do not fit map type 0"},
        {"bad-xml", "<map version=\"1.8\"><layer></map>", 1, "not well-formed XML"},
        {"range",
         map_xml("orthogonal", 4, 4, 16, 16, "",
                 tileset_xml(1, "a", "a.png", s,
                             " <tile id=\"0\"><properties><property name=\"userbyte1\" "
                             "type=\"int\" value=\"256\"/></properties></tile>\n") +
                     layer_xml("l", 4, 4, cells, "csv", "")),
         1, "property \"userbyte1\" is \"256\", not a whole number in 0..255"},
    };
    for (Row &r : rows) {
        SCOPED_TRACE(r.name);
        if (std::string(r.name) == "chunk-past")
            r.xml.replace(r.xml.find("infinite=\"0\""), 12, "infinite=\"1\"");
        std::string tmx = d + "/" + r.name + ".tmx", out = d + "/" + r.name + ".fmp";
        ASSERT_TRUE(fix_write_text(tmx, r.xml));
        Outcome o = convert(tmx, out,
                            std::string("--depth 32") +
                                (std::string(r.name) == "blocks" ? " --maptype 0" : ""));
        EXPECT_EQ(o.status, r.status) << o.err;
        EXPECT_NE(o.err.find(r.says), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(tmx), std::string::npos) << o.err;
        EXPECT_NE(access(out.c_str(), F_OK), 0) << "output left behind";
    }
    EXPECT_EQ(fix_run("ls '" + d + "' | grep -q tmp"), 1) << "a temporary file was left";
    EXPECT_EQ(convert(d + "/none.tmx", d + "/none.fmp").status, 2);

    /* A FIFO, as the map to export or as a tileset's picture, is refused as
     * unreadable without being opened, where it would block for ever. */
    std::string fifo_map = d + "/fifo.fmp", fifo_pic = d + "/fifo.png";
    ASSERT_EQ(mkfifo(fifo_map.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(fifo_pic.c_str(), 0600), 0);
    std::string tmx = d + "/fifo-picture.tmx";
    ASSERT_TRUE(fix_write_text(
        tmx, map_xml("orthogonal", 4, 4, 16, 16, "",
                     tileset_xml(1, "a", "fifo.png", s) + layer_xml("l", 4, 4, cells, "csv", ""))));
    for (const std::string &in : {fifo_map, tmx}) {
        SCOPED_TRACE(in);
        std::string err;
        const std::string out = d + (in == tmx ? "/fifo.fmp2.fmp" : "/fifo.tmx");
        EXPECT_EQ(
            fix_run("timeout 20 '" + fix_fmpconvert() + "' '" + in + "' -o '" + out + "'", &err),
            2);
        EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
    }
}

/* Each cell's stack of gids becomes the block record whose graphics show
 * those tiles: checked cell by cell and slot by slot, in process, on maps
 * of a few stacks and of more than 65536 (then the converter numbers them
 * differently), with flip bits (a stack of its own, the same graphic here)
 * and the hexagonal rotation bit (ignored: the same stack), and on five
 * Tiled layers, whose second layer of ours has three slots without a layer.
 * The tiles come in three solid colours, so that the block records stay few. */
TEST(TiledImport, EveryCellKeepsItsStack) {
    const uint8_t colour[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    Picture sheet; /* 16 x 17 tiles of 16 x 16 pixels, tile t in colour t % 3 */
    sheet.width = 256;
    sheet.height = 272;
    sheet.rgba.resize((size_t)sheet.width * sheet.height * 4);
    for (int y = 0; y < sheet.height; y++)
        for (int x = 0; x < sheet.width; x++) {
            int t = y / 16 * 16 + x / 16;
            unsigned char *p = &sheet.rgba[((size_t)y * sheet.width + x) * 4];
            memcpy(p, colour[t % 3], 3);
            p[3] = 255;
        }
    tiled::PictureReader pictures = [&](const std::string &, Picture &out, std::string &) {
        out = sheet;
        return true;
    };
    const int TILES = 260;
    auto gid = [&](int layer, int c) -> uint32_t {
        uint32_t g;
        if (layer == 0)
            g = (1 + (uint32_t)(c % TILES)) | (c % 11 == 0 ? tiled::GID_ROT_HEX : 0);
        else if (layer == 1)
            g = (1 + (uint32_t)(c / TILES % TILES)) | (c % 5 == 0 ? tiled::GID_FLIP_H : 0);
        else
            g = (c * 7 + layer * 13) % 5 == 0 ? 0 : 1 + (uint32_t)(c * (layer + 3) % TILES);
        return g;
    };
    struct Row {
        const char *what;
        int side, layers;
    } rows[] = {
        {"40000 stacks", 200, 2},
        {"more than 65536 stacks", 260, 2},
        {"five layers", 64, 5},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const int n = r.side * r.side;
        std::string body = "<tileset firstgid=\"1\" name=\"c\" tilewidth=\"16\" "
                           "tileheight=\"16\" tilecount=\"272\" columns=\"16\"><image "
                           "source=\"c.png\" width=\"256\" height=\"272\"/></tileset>\n";
        for (int l = 0; l < r.layers; l++) {
            std::vector<uint32_t> g((size_t)n);
            for (int c = 0; c < n; c++)
                g[c] = gid(l, c);
            body += layer_xml("l" + std::to_string(l), r.side, r.side, g, "base64", "zlib");
        }
        tiled::Map map;
        std::string why;
        ASSERT_TRUE(tiled::read_tmx(map_xml("orthogonal", r.side, r.side, 16, 16, "", body),
                                    "stacks.tmx", "", tiled::file_reader(), map, why))
            << why;
        tiled::ImportOptions opt;
        opt.depth = 32;
        tiled::ImportResult res;
        ASSERT_TRUE(tiled::import_map(map, "stacks.tmx", opt, pictures, res, why)) << why;
        const mapwriter::Map &m = res.map;
        const size_t one = 16 * 16 * 4;
        /* the colour a graphic shows: its first pixel, stored as 0, r, g, b */
        auto shows = [&](int32_t graphic, const uint8_t *rgb) {
            size_t at = (size_t)graphic * one;
            return at + one <= m.bgfx.size() && memcmp(&m.bgfx[at + 1], rgb, 3) == 0;
        };
        const uint8_t mask[3] = {255, 0, 255};
        long bad = 0;
        for (int k = 0; k * 4 < r.layers; k++) {
            ASSERT_EQ(m.layers[k].size(), (size_t)n);
            for (int c = 0; c < n && bad < 5; c++) {
                int16_t v = m.layers[k][c];
                ASSERT_GE(v, 0);
                ASSERT_LT((size_t)v, m.blocks.size());
                const mapwriter::Block &b = m.blocks[v];
                const int32_t slots[4] = {b.bg, b.fg, b.fg2, b.fg3};
                for (int s = 0; s < 4; s++) {
                    int l = k * 4 + s;
                    uint32_t g = l < r.layers ? gid(l, c) & tiled::GID_MASK : 0;
                    const uint8_t *want = g ? colour[(g - 1) % 3] : mask;
                    if (!shows(slots[s], want)) {
                        ADD_FAILURE() << "layer " << k << " cell " << c << " slot " << s
                                      << ": graphic " << slots[s] << " for gid " << g;
                        bad++;
                    }
                }
            }
        }
        /* The rows hold as many stacks as they say. */
        std::set<std::vector<uint32_t>> stacks;
        for (int c = 0; c < n; c++) {
            std::vector<uint32_t> st;
            for (int l = 0; l < std::min(r.layers, 4); l++)
                st.push_back(gid(l, c) & ~tiled::GID_ROT_HEX);
            stacks.insert(st);
        }
        EXPECT_EQ(stacks.size() > 65536, r.side == 260) << stacks.size();
    }
}

/* The cells of a big layer live in an array mapped on its own (2 MiB and
 * up): they decode exactly from every encoding, fill with zeros when asked,
 * and keep their values when the array grows past that size from a small
 * one, and through a copy and a move. */
TEST(TiledCodec, BigLayersDecodeExactly) {
    const size_t n = (size_t)1024 * 1024;
    std::vector<uint32_t> want(n);
    for (size_t i = 0; i < n; i++)
        want[i] = (uint32_t)(i * 2654435761u) & 0xe00003ffu;
    for (const char *comp : {"", "zlib", "gzip", "zstd"}) {
        std::string text, why;
        ASSERT_TRUE(tiled::encode_cells(want, 1024, "base64", comp, text, why)) << why;
        tiled::Gids got;
        ASSERT_TRUE(tiled::decode_cells(text, "base64", comp, n, got, why)) << comp << ": " << why;
        ASSERT_EQ(got.size(), n);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << comp;
    }
    tiled::Gids zero(n + 5, 0);
    EXPECT_EQ(std::count(zero.begin(), zero.end(), 0u), (long)(n + 5));
    tiled::Gids grown;
    for (size_t i = 0; i < n; i++)
        grown.push_back(want[i]);
    tiled::Gids copy = grown, moved = std::move(grown);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), copy.begin()));
    EXPECT_TRUE(copy == moved);
}

/* Tiled pictures every 16 x 16 chunk of an infinite map that holds a tile in
 * any layer, a hidden one too: the map is their bounding box. */
TEST(TiledImport, InfiniteMapsCoverTheEditorsChunks) {
    std::string d = fix_dir("infinite-hidden");
    SheetSpec s;
    ASSERT_TRUE(fix_write_png(fix_sheet(s), d + "/a.png"));
    auto layer = [](const std::string &name, int x, int y, const std::string &attrs) {
        return "<layer name=\"" + name + "\" width=\"4\" height=\"4\"" + attrs +
               "><data encoding=\"csv\"><chunk x=\"" + std::to_string(x) + "\" y=\"" +
               std::to_string(y) +
               "\" width=\"4\" "
               "height=\"4\">1,2,3,4,5,6,7,8,0,0,0,0,0,0,0,1</chunk></data></layer>\n";
    };
    std::string body = tileset_xml(1, "a", "a.png", s) + layer("shown", 3, 5, "") +
                       layer("far", 40, -20, " visible=\"0\"");
    std::string tmx = d + "/inf.tmx";
    std::string xml = map_xml("orthogonal", 4, 4, 16, 16, "", body);
    xml.replace(xml.find("infinite=\"0\""), 12, "infinite=\"1\"");
    ASSERT_TRUE(fix_write_text(tmx, xml));
    Outcome o = convert(tmx, tmx + ".fmp");
    ASSERT_EQ(o.status, 0) << o.err;
    test_set_screen(32);
    ASSERT_EQ(MapLoad((tmx + ".fmp").c_str()), 0) << maperrortext;
    EXPECT_EQ(mapwidth, 48);  /* chunks from column 0 to 47 */
    EXPECT_EQ(mapheight, 48); /* from row -32 to 15 */
    MapFreeMem();
    test_set_screen(16);
    expect_same_picture(tmx);
}

/* A map as Tiled 1.1 wrote it in JSON (tiles as an object keyed by id, the
 * tiles' properties beside them, properties as objects with their types
 * beside them) converts, and to the same bytes as the editor's re-save. */
TEST(TiledImport, OlderJsonMatchesTheEditorsResave) {
    std::string d = fix_dir("oldjson");
    SheetSpec s;
    ASSERT_TRUE(fix_write_png(fix_sheet(s), d + "/a.png"));
    std::string json =
        "{ \"version\": 1.1, \"tiledversion\": \"1.1.6\", \"type\": \"map\", \"orientation\": "
        "\"orthogonal\", \"renderorder\": \"right-down\", \"width\": 4, \"height\": 2, "
        "\"tilewidth\": 16, \"tileheight\": 16, \"infinite\": false, \"nextobjectid\": 1,\n"
        " \"properties\": {\"title\": \"old\"}, \"propertytypes\": {\"title\": \"string\"},\n"
        " \"tilesets\": [ { \"firstgid\": 1, \"name\": \"a\", \"tilewidth\": 16, \"tileheight\": "
        "16, \"tilecount\": 8, \"columns\": 4, \"image\": \"a.png\", \"imagewidth\": 64, "
        "\"imageheight\": 32, \"margin\": 0, \"spacing\": 0,\n"
        "   \"tiles\": { \"0\": { \"animation\": [ {\"tileid\": 1, \"duration\": 100}, "
        "{\"tileid\": 2, \"duration\": 200} ] }, \"3\": {\"type\": \"solid\"} },\n"
        "   \"tileproperties\": { \"1\": { \"userbyte1\": 7, \"seethrough\": true }, \"5\": "
        "{ \"userlong1\": -3 } },\n"
        "   \"tilepropertytypes\": { \"1\": { \"userbyte1\": \"int\", \"seethrough\": \"bool\" }, "
        "\"5\": { \"userlong1\": \"int\" } } } ],\n"
        " \"layers\": [ { \"name\": \"a\", \"type\": \"tilelayer\", \"width\": 4, \"height\": 2, "
        "\"x\": 0, \"y\": 0, \"opacity\": 1, \"visible\": true,\n"
        "   \"data\": [1, 2, 4, 0, 6, 2, 3, 8] } ] }\n";
    std::string path = d + "/old.json";
    ASSERT_TRUE(fix_write_text(path, json));
    expect_same_picture(path);
    expect_same_picture(path, "--depth 32", 15, 10);
    test_set_screen(32);
    ASSERT_EQ(MapLoad((path + ".fmp").c_str()), 0) << maperrortext;
    EXPECT_EQ(MapGetBlock(1, 0)->userbyte1, 7);
    EXPECT_EQ(MapGetBlock(1, 0)->flags & MAPFLAG_SEETHROUGH, MAPFLAG_SEETHROUGH);
    EXPECT_EQ(MapGetBlock(2, 0)->flags & MAPFLAG_COLLIDE0, MAPFLAG_COLLIDE0);
    EXPECT_EQ(MapGetBlock(0, 1)->userlong1, -3);
    MapFreeMem();
    test_set_screen(16);
}

/* Tiles larger than the grid hang above their cells: the map grows by the
 * rows and columns their overhang takes, so that Tiled's whole picture lies
 * inside ours, and drawn within the map it is Tiled's. */
TEST(TiledImport, TilesLargerThanTheGridKeepTheirOverhang) {
    std::string d = fix_dir("overhang");
    struct Row {
        const char *what;
        int tw, th;
        std::string offset;
        int grow_x, grow_y;
    } rows[] = {
        {"256 on 32", 256, 256, "", 0, 7},
        {"64x96 moved left and down", 64, 96, " <tileoffset x=\"-40\" y=\"30\"/>\n", 2, 2},
        {"40x40 moved right and up", 40, 40, " <tileoffset x=\"5\" y=\"-33\"/>\n", 0, 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        SheetSpec s;
        s.tw = r.tw;
        s.th = r.th;
        s.cols = 2;
        s.rows = 1;
        s.trans = true;
        std::string name = std::to_string(r.tw) + "x" + std::to_string(r.th);
        ASSERT_TRUE(fix_write_png(fix_sheet(s), d + "/" + name + ".png"));
        std::vector<uint32_t> g(5 * 4, 0);
        g[0] = 1, g[4] = 2, g[15] = 2, g[19] = 1, g[17] = 1;
        std::string tmx = d + "/" + name + ".tmx";
        ASSERT_TRUE(
            fix_write_text(tmx, map_xml("orthogonal", 5, 4, 32, 32, "",
                                        tileset_xml(1, "b", name + ".png", s, r.offset, true) +
                                            layer_xml("l", 5, 4, g, "csv", ""))));
        Outcome o = convert(tmx, tmx + ".fmp");
        ASSERT_EQ(o.status, 0) << o.err;
        test_set_screen(32);
        ASSERT_EQ(MapLoad((tmx + ".fmp").c_str()), 0) << maperrortext;
        const int mw = mapwidth, mh = mapheight;
        MapFreeMem();
        test_set_screen(16);
        EXPECT_EQ(mw, 5 + r.grow_x);
        EXPECT_EQ(mh, 4 + r.grow_y);
        Picture tiled, full;
        ASSERT_TRUE(fix_tiled_render(tmx, tiled));
        ASSERT_LE(o.shiftx + tiled.width, mw * 32);
        ASSERT_LE(o.shifty + tiled.height, mh * 32);
        /* Drawn as a game draws it, no bigger than the map. */
        std::string why;
        ASSERT_TRUE(fix_engine_render(tmx + ".fmp", mw * 32, mh * 32, 0, 0, 0, full, why)) << why;
        Picture ours;
        ours.width = tiled.width;
        ours.height = tiled.height;
        ours.rgba.resize(tiled.rgba.size());
        for (int y = 0; y < tiled.height; y++)
            memcpy(&ours.rgba[(size_t)y * tiled.width * 4],
                   &full.rgba[((size_t)(y + o.shifty) * full.width + o.shiftx) * 4],
                   (size_t)tiled.width * 4);
        std::string first;
        EXPECT_EQ(fix_diff(tiled, ours, first), 0) << first;
    }
}

/* Layers that hold no tile take no place: 34 Tiled layers of which two are
 * empty fit the eight of ours, four to one. */
TEST(TiledImport, EmptyLayersTakeNoPlace) {
    std::string d = fix_dir("empty-layers");
    SheetSpec s;
    s.trans = true;
    ASSERT_TRUE(fix_write_png(fix_sheet(s), d + "/a.png"));
    std::string body = tileset_xml(1, "a", "a.png", s, "", true);
    for (int l = 0; l < 34; l++) {
        std::vector<uint32_t> g = pattern(4, 3, {{1, 8}}, l);
        if (l == 5 || l == 20) g.assign(g.size(), 0);
        body += layer_xml("l" + std::to_string(l), 4, 3, g, "csv", "");
    }
    std::string tmx = d + "/empty.tmx";
    ASSERT_TRUE(fix_write_text(tmx, map_xml("orthogonal", 4, 3, 16, 16, "", body)));
    expect_same_picture(tmx);
    test_set_screen(32);
    ASSERT_EQ(MapLoad((tmx + ".fmp").c_str()), 0);
    int layers = 0;
    for (int l = 0; l < 8; l++)
        layers += mapmappt[l] != nullptr;
    EXPECT_EQ(layers, 8);
    MapFreeMem();
    test_set_screen(16);
}

/* Empty cells and the clear pixels of tiles as Tiled shows them: with the
 * map's backgroundcolor, MapDrawBG draws the first layer on it and the
 * layers above (MapDrawBGT) over it; without one, MapDrawBGT draws nothing
 * where Tiled shows nothing, so that the backdrop a game draws first shows
 * there. On a staggered map the colour is noted as not carried over. */
TEST(TiledImport, EmptyCellsShowTheBackgroundColourOrTheBackdrop) {
    std::string d = fix_dir("background");
    SheetSpec s;
    s.trans = true;
    ASSERT_TRUE(fix_write_png(fix_sheet(s), d + "/a.png"));
    std::string body = tileset_xml(1, "a", "a.png", s, "", true);
    for (int l = 0; l < 6; l++)
        body +=
            layer_xml("l" + std::to_string(l), 6, 4, pattern(6, 4, {{1, 8}}, l * 5 + 1), "csv", "");
    const uint32_t colour = 0x336699, backdrop = 0x00c020;
    for (bool with : {true, false}) {
        SCOPED_TRACE(with ? "backgroundcolor" : "none");
        std::string tmx = d + (with ? "/colour.tmx" : "/none.tmx");
        ASSERT_TRUE(fix_write_text(tmx, map_xml("orthogonal", 6, 4, 16, 16,
                                                with ? " backgroundcolor=\"#336699\"" : "", body)));
        Outcome o = convert(tmx, tmx + ".fmp", "--depth 24");
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        Picture tiled, ours;
        ASSERT_TRUE(fix_tiled_render(tmx, tiled));
        std::string why, first;
        ASSERT_TRUE(fix_engine_render_game(tmx + ".fmp", tiled.width, tiled.height, 0, 0, backdrop,
                                           !with, ours, why))
            << why;
        EXPECT_EQ(fix_diff(fix_over(tiled, with ? colour : backdrop), ours, first), 0) << first;
        test_set_screen(32);
        ASSERT_EQ(MapLoad((tmx + ".fmp").c_str()), 0);
        EXPECT_EQ(mapblockstrpt[0].flags, MAPFLAG_SEETHROUGH); /* the empty cell */
        MapFreeMem();
        test_set_screen(16);
    }
    std::string tmx = d + "/stagger.tmx";
    ASSERT_TRUE(fix_write_text(
        tmx, map_xml("staggered", 6, 4, 16, 16,
                     " staggeraxis=\"y\" staggerindex=\"odd\" backgroundcolor=\"#336699\"", body)));
    Outcome o = convert(tmx, tmx + ".fmp");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("background colour not carried over"), std::string::npos) << o.err;
}

/* Tile objects that sit on the grid as a tile layer's tiles do become tile
 * layers at their layer's place (two in one cell: two layers, in the order
 * Tiled draws them); those moved off the grid, turned, scaled or made from
 * a template are reported, and hidden ones are not drawn by Tiled either. */
TEST(TiledImport, TileObjectsOnTheGridBecomeLayers) {
    std::string d = fix_dir("objects");
    SheetSpec s;
    s.trans = true;
    ASSERT_TRUE(fix_write_png(fix_sheet(s), d + "/a.png"));
    auto object = [](int id, uint32_t gid, double x, double y, const std::string &more = "") {
        char buf[64];
        snprintf(buf, sizeof buf, "x=\"%g\" y=\"%g\"", x, y);
        return " <object id=\"" + std::to_string(id) + "\" gid=\"" + std::to_string(gid) + "\" " +
               buf + " width=\"16\" height=\"16\"" + more + "/>\n";
    };
    std::string kept = object(1, 2, 16, 32) + object(2, 3 | tiled::GID_FLIP_H, 16, 32) +
                       object(3, 4, 48, 48) + object(4, 8 | tiled::GID_FLIP_V, 80, 64) +
                       object(9, 5, 0, 48, " visible=\"0\"");
    std::string lost =
        object(5, 5, 50, 48) + object(6, 6, 32, 64, " rotation=\"90\"") +
        " <object id=\"7\" gid=\"7\" x=\"64\" y=\"16\" width=\"32\" height=\"16\"/>\n"
        " <object id=\"8\" x=\"3\" y=\"4\" width=\"10\" height=\"10\"/>\n";
    auto map = [&](const std::string &objects) {
        return map_xml("orthogonal", 6, 4, 16, 16, "",
                       tileset_xml(1, "a", "a.png", s, "", true) +
                           layer_xml("ground", 6, 4, pattern(6, 4, {{1, 8}}, 2), "csv", "") +
                           "<objectgroup name=\"things\">\n" + objects + "</objectgroup>\n" +
                           layer_xml("top", 6, 4, pattern(6, 4, {{1, 8}}, 7), "csv", ""));
    };
    std::string all = d + "/all.tmx", some = d + "/kept.tmx";
    ASSERT_TRUE(fix_write_text(all, map(kept + lost)));
    ASSERT_TRUE(fix_write_text(some, map(kept)));
    Outcome o = convert(all, all + ".fmp");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("layer \"things\": 4 of its 9 objects left out"), std::string::npos)
        << o.err;
    /* Tiled draws the lost ones too: the picture is that of the map without them. */
    expect_same_picture(some);
    EXPECT_TRUE(fix_read_text(all + ".fmp") == fix_read_text(some + ".fmp"));
    test_set_screen(32);
    ASSERT_EQ(MapLoad((some + ".fmp").c_str()), 0);
    int layers = 0;
    for (int l = 0; l < 8; l++)
        layers += mapmappt[l] != nullptr;
    EXPECT_EQ(layers, 1); /* ground, two passes of objects and top: four Tiled layers */
    MapFreeMem();
    test_set_screen(16);
}

namespace {

/* The cells of the tile layer named name in a TMX of CSV data. */
std::vector<uint32_t> csv_of(const std::string &tmx, const std::string &name) {
    size_t at = tmx.find("<layer id=");
    while (at != std::string::npos &&
           tmx.find("name=\"" + name + "\"", at) != tmx.find("name=\"", at))
        at = tmx.find("<layer id=", at + 1);
    std::vector<uint32_t> out;
    if (at == std::string::npos) return out;
    size_t b = tmx.find('>', tmx.find("<data", at)) + 1, e = tmx.find("</data>", b);
    std::string text = tmx.substr(b, e - b);
    for (size_t i = 0; i < text.size();) {
        if (!isdigit((unsigned char)text[i])) {
            i++;
            continue;
        }
        size_t j = i;
        while (j < text.size() && isdigit((unsigned char)text[j]))
            j++;
        out.push_back((uint32_t)std::stoul(text.substr(i, j - i)));
        i = j;
    }
    return out;
}

std::string with_csv(const std::string &tmx, const std::string &name,
                     const std::vector<uint32_t> &cells) {
    size_t at = tmx.find("name=\"" + name + "\"");
    size_t b = tmx.find('>', tmx.find("<data", at)) + 1, e = tmx.find("</data>", b);
    std::string text;
    for (size_t i = 0; i < cells.size(); i++)
        text += (i ? "," : "") + std::to_string(cells[i]);
    return tmx.substr(0, b) + text + tmx.substr(e);
}

} // namespace

/* A map we exported and then edited by hand: the edited cells take the
 * block record their new tiles show (the first of several that show them,
 * or a new one with the tiles' properties), every other cell keeps its own
 * (two records that show the same tiles stay two), and nothing is noted; an
 * edit our block records cannot hold rebuilds the map with one note. */
TEST(TiledImport, AnEditedExportKeepsItsBlockRecords) {
    std::string d = fix_dir("edited");
    mapwriter::Map m;
    m.width = 4;
    m.height = 2;
    m.depth = 16;
    for (int g = 0; g < 4; g++)
        for (int p = 0; p < 256; p++)
            if (g == 0)
                mapwriter::put_pixel(m.bgfx, 16, 255, 0, 255);
            else
                mapwriter::put_pixel(m.bgfx, 16, g * 60, p, 255 - g * 50);
    mapwriter::Block b[4];
    b[1].bg = 1, b[1].userbyte1 = 5, b[1].flags = MAPFLAG_COLLIDE0;
    b[2].bg = 2, b[2].fg = 3, b[2].userlong1 = -9;
    b[3].bg = 1, b[3].userbyte1 = 6; /* the same tiles as record 1 */
    m.blocks.assign(b, b + 4);
    m.layers[0] = {1, 2, 3, 0, 1, 1, 2, 3};
    ASSERT_TRUE(mapwriter::write_file(m, d + "/m.fmp"));
    std::string err;
    ASSERT_EQ(
        fix_run("'" + fix_fmpconvert() + "' '" + d + "/m.fmp' -o '" + d + "/m.tmx' --encoding csv",
                &err),
        0)
        << err;
    std::string tmx = fix_read_text(d + "/m.tmx");
    std::vector<uint32_t> bg = csv_of(tmx, "background");
    ASSERT_EQ(bg, std::vector<uint32_t>({2, 3, 2, 1, 2, 2, 3, 2}));
    bg[0] = 3; /* tiles no record shows: graphic 2 alone */
    bg[3] = 2; /* graphic 1 alone: records 1 and 3 show it, 1 first */
    ASSERT_TRUE(fix_write_text(d + "/e.tmx", with_csv(tmx, "background", bg)));
    Outcome o = convert(d + "/e.tmx", d + "/e.fmp");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    MapData back;
    memset(&back, 0, sizeof back);
    ASSERT_EQ(MapReadFile((d + "/e.fmp").c_str(), &back), 0) << maperrortext;
    EXPECT_EQ(std::vector<short>(back.layers[0], back.layers[0] + 8),
              std::vector<short>({4, 2, 3, 1, 1, 1, 2, 3}));
    ASSERT_EQ(back.numblockstr, 5);
    EXPECT_EQ(back.blocks[3].userbyte1, 6);
    EXPECT_EQ(back.blocks[4].background, 2);
    EXPECT_EQ(back.blocks[4].foreground, 0);
    EXPECT_EQ(back.blocks[4].userlong1, -9); /* tile 2's property, from record 2 */
    EXPECT_EQ(back.depth, 16);
    MapDataFree(&back);

    /* A flipped tile is not a graphic of ours: rebuilt, with one note. */
    bg[1] = 2 | tiled::GID_FLIP_H;
    ASSERT_TRUE(fix_write_text(d + "/f.tmx", with_csv(tmx, "background", bg)));
    o = convert(d + "/f.tmx", d + "/f.fmp");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "fmpconvert: note: a map we exported, but a cell edited in Tiled shows a "
                     "flipped tile: rebuilt from its tiles (its block records and animations are "
                     "not kept)\n");
}
