/* test_tiled_import.cpp - Tiled maps into ours, with the real editor as the
 * oracle: each map is rendered by tmxrasterizer and, converted, by our
 * engine, and the pictures must be equal pixel for pixel. */
#include "mapengine.h"
#include "support.h"
#include "tiledfix.h"
#include "tiledmodel.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// Builds small Tiled maps as text, converts them with the fmpconvert program itself and compares
// the engine's picture of the result with the editor's picture of the source. A test paints tile
// sheets, joins tileset and layer elements into a map, writes it beside the sheets and hands its
// path to expect_same_picture. The tile counts and image size in the XML come from the same
// SheetSpec that paints the sheet, so the two agree as long as a test uses one spec for both.
// Where the converter reports that a map lies shifted, that note is parsed and the engine's view
// moved to match.
std::string tileset_xml(int firstgid, const std::string &name, const std::string &image, const SheetSpec &s,
                        const std::string &inner = "", bool trans = false) {
    Picture p = fix_sheet(s);
    std::string x = "<tileset firstgid=\"" + std::to_string(firstgid) + "\" name=\"" + name + "\" tilewidth=\"" +
                    std::to_string(s.tw) + "\" tileheight=\"" + std::to_string(s.th) + "\" spacing=\"" +
                    std::to_string(s.spacing) + "\" margin=\"" + std::to_string(s.margin) + "\" tilecount=\"" +
                    std::to_string(s.cols * s.rows) + "\" columns=\"" + std::to_string(s.cols) + "\">\n";
    x += inner;
    x += " <image source=\"" + image + "\"" + (trans ? " trans=\"008080\"" : "") + " width=\"" +
         std::to_string(p.width) + "\" height=\"" + std::to_string(p.height) + "\"/>\n";
    return x + "</tileset>\n";
}

// The start tag of data stays open until the encoding is known, since its attributes depend on it.
// attrs is pasted in as it stands and needs its own leading space.
std::string layer_xml(const std::string &name, int w, int h, const std::vector<uint32_t> &gids,
                      const std::string &enc, const std::string &comp, const std::string &attrs = "") {
    std::string x = "<layer name=\"" + name + "\" width=\"" + std::to_string(w) + "\" height=\"" +
                    std::to_string(h) + "\"" + attrs + ">\n <data";
    if (enc == "xml") {
        x += ">\n";
        // Global tile id 0 is an empty cell and is written as a tile element without a gid.
        for (uint32_t g : gids) x += g ? "  <tile gid=\"" + std::to_string(g) + "\"/>\n" : "  <tile/>\n";
        return x + " </data>\n</layer>\n";
    }
    x += " encoding=\"" + enc + "\"";
    if (!comp.empty()) x += " compression=\"" + comp + "\"";
    std::string text, why;
    // The text comes from the Tiled library's own encoder; the editor's reading of the same file
    // is the independent check on it.
    tiled::encode_cells(gids, w, enc, comp, text, why);
    return x + ">" + text + "</data>\n</layer>\n";
}

std::string map_xml(const std::string &orient, int w, int h, int tw, int th, const std::string &attrs,
                    const std::string &body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.8\" orientation=\"" + orient +
           "\" renderorder=\"right-down\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
           "\" tilewidth=\"" + std::to_string(tw) + "\" tileheight=\"" + std::to_string(th) + "\"" + attrs +
           " infinite=\"0\">\n" + body + "</map>\n";
}

/* Cells that use every tile of the tilesets given by their tile counts, in
 * a pattern that differs per seed, with some empty cells. */
std::vector<uint32_t> pattern(int w, int h, const std::vector<std::pair<int, int>> &sets, int seed,
                              uint32_t flips = 0) {
    std::vector<uint32_t> g((size_t)w * h);
    int total = 0;
    for (auto &s : sets) total += s.second;
    for (int i = 0; i < w * h; i++) {
        // Two values past the last tile stand for empty cells. With sets {1, 8} and {9, 9} and
        // seed 0 the modulus is 19: cell 1 gives k = 7 and id 8, cell 2 gives k = 14 and id 9 + 6
        // = 15, cell 8 gives k = 18 and stays empty. Every tile turns up only if total + 2 is no
        // multiple of 7 and the map has at least total + 2 cells.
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
            // Makes k an index into the next set.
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

Outcome convert(const std::string &in, const std::string &out, const std::string &args = "--depth 32") {
    Outcome o;
    // The paths are quoted for the shell, while args is left bare so that it can hold several
    // options. It must not include --quiet, which would suppress the note searched for below.
    o.status = fix_run("'" + fix_fmpconvert() + "' '" + in + "' -o '" + out + "' " + args, &o.err);
    std::smatch m;
    // Tied to the wording of the converter's note. Without a match both shifts stay 0.
    if (std::regex_search(o.err, m, std::regex("lies (-?[0-9]+) pixels right and (-?[0-9]+) pixels down"))) {
        o.shiftx = std::stoi(m[1]);
        o.shifty = std::stoi(m[2]);
    }
    return o;
}

/* Converts tmx, renders both, and expects the same picture; staggered maps
 * are drawn from half a tile up and left (where our engine puts row 0). */
void expect_same_picture(const std::string &tmx, const std::string &args = "--depth 32", int ticks = 0,
                         int tick_ms = 10, int halfx = 0, int halfy = 0) {
    std::string fmp = tmx + ".fmp";
    Outcome o = convert(tmx, fmp, args);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(o.status, 0) << o.err;
    Picture tiled, ours;
    // One millisecond past the tick boundary, so the editor has already changed frames: 10 ticks
    // of 10 ms ask for 101 ms. tick_ms is not passed to the converter, so another value needs a
    // matching --tick-ms in args.
    ASSERT_TRUE(fix_tiled_render(tmx, tiled, ticks ? ticks * tick_ms + 1 : -1)) << tmx;
    std::string why;
    ASSERT_TRUE(fix_engine_render(fmp, tiled.width, tiled.height, o.shiftx - halfx, o.shifty - halfy, ticks, ours,
                                  why))
        << why;
    std::string first;
    long n = fix_diff(tiled, ours, first);
    EXPECT_EQ(n, 0) << tmx << ": " << first << "\n" << o.err;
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
    const char *encs[][2] = {{"xml", ""}, {"csv", ""}, {"base64", ""}, {"base64", "zlib"}, {"base64", "gzip"},
                             {"base64", "zstd"}};
    for (auto &e : encs) {
        SCOPED_TRACE(std::string(e[0]) + " " + e[1]);
        // b's first id is 9 because a takes ids 1 to 8; b's nine tiles then run to 17, and the
        // sets given to pattern must follow the same numbers.
        std::string body = tileset_xml(1, "a", "a.png", a) + tileset_xml(9, "b", "b.png", b);
        body += layer_xml("ground", 7, 5, pattern(7, 5, {{1, 8}, {9, 9}}, 0), e[0], e[1]);
        // Only b's tiles, with empty cells that let the ground layer show: seed 4 starts at k = 20
        // % 11 = 9, an empty one.
        body += layer_xml("top", 7, 5, pattern(7, 5, {{9, 9}}, 4), e[0], e[1]);
        std::string tmx = d + "/map-" + e[0] + e[1] + ".tmx";
        ASSERT_TRUE(fix_write_text(tmx, map_xml("orthogonal", 7, 5, 16, 16, "", body)));
        expect_same_picture(tmx);
        std::string tmj = tmx + ".tmj";
        // The offscreen platform lets the editor export without a display.
        ASSERT_EQ(fix_run("QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp tiled --export-map json '" + tmx + "' '" +
                          tmj + "' >/dev/null"),
                  0);
        ASSERT_EQ(convert(tmj, tmj + ".fmp").status, 0);
        // The TMX side was left by expect_same_picture, which must run first; both conversions use
        // the default --depth 32, without which the bytes could not be compared.
        EXPECT_EQ(fix_read_text(tmj + ".fmp"), fix_read_text(tmx + ".fmp")) << "TMJ and TMX differ";
    }
}
