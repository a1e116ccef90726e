/* The web viewer's frame logic (web/view.h) and its calls for the page
 * (web/exports.h), natively: the frame equals the core renderer's passes on
 * an untouched renderer, made opaque, for every kernel set; the maps it
 * opens and refuses; the view's clamps; the cell under a point and the
 * refusal as the page reads them (JSON). The browser test runs the same code
 * built to WebAssembly. */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string.h>

#include <string>
#include <vector>

#include "exports.h"
#include "kernelfix.h"
#include "view.h"
#include "webmaps.h"

using mapwriter::Bytes;
using nlohmann::json;

namespace {

/* The frame a view must show, from the core's calls on a renderer of its
 * own: black, the passes in order (on a staggered map every row of the
 * layer that starts below the view's top), every pixel then opaque. */
std::vector<uint32_t> reference(const MapData &m, int layer, unsigned passes, int x, int y, int w,
                                int h) {
    std::vector<uint32_t> px(size_t(w) * size_t(h), 0);
    MapRenderer *r = MapRendererCreate(&m, &webview::CANVAS_FORMAT);
    EXPECT_NE(r, nullptr);
    const MapBuffer b = {px.data(), w, h, long(w) * 4};
    const bool staggered = m.blockstaggerx || m.blockstaggery;
    if (passes & webview::PASS_BG) MapRenderBG(r, layer, &b, x, y, 0, 0, w, h);
    if (!staggered) {
        for (int k = 0; k < 3; k++)
            if (passes & (webview::PASS_FG0 << k)) MapRenderFG(r, layer, &b, x, y, 0, 0, w, h, k);
    } else if (passes & webview::PASS_ROWS) {
        const int rows = m.height - 1 - 2 * ((y - m.blockstaggery) / m.blockgapy);
        for (int row = 0; row < rows; row++)
            MapRenderRow(r, layer, &b, x, y, 0, 0, w, h, row, nullptr, nullptr);
    }
    MapRendererFree(r);
    for (uint32_t &p : px)
        p |= webview::OPAQUE;
    return px;
}

webview::Opened open_map(webview::Viewer &v, const Bytes &img, std::string &why) {
    return webview::open(v, img.data(), long(img.size()), why);
}

class WebFrame : public kernelfix::EachKernelSet {};

} // namespace

/* Views of both maps, with and without each pass, at offsets on and off the
 * block grid, the staggered ones down to where only the pillars of rows
 * below the view reach into it. */
TEST_P(WebFrame, EqualsTheRenderersPassesMadeOpaque) {
    const struct {
        const char *what;
        mapwriter::Map map;
        long long ticks;
        int layer;
        unsigned passes;
        int areaw, areah, x, y;
    } rows[] = {
        {"plain, defaults, origin", webmaps::animated(), 0, 0, webview::PASS_DEFAULT, 640, 480, 0,
         0},
        {"plain, every pass, ticked", webmaps::animated(), 7, 0, 0xf, 333, 251, 37, 45},
        {"plain, layer 1, no background", webmaps::animated(), 3, 1,
         webview::PASS_FG0 | webview::PASS_FG2, 400, 300, 555, 339},
        {"plain, background alone", webmaps::animated(), 11, 1, webview::PASS_BG, 100, 90, 5, 550},
        {"plain, nothing", webmaps::animated(), 0, 0, 0, 64, 48, 16, 16},
        {"staggered, defaults", webmaps::staggered(), 0, 0, webview::PASS_DEFAULT, 640, 480, 0, 0},
        {"staggered, off the grid", webmaps::staggered(), 0, 0, webview::PASS_DEFAULT, 300, 200, 45,
         301},
        {"staggered, layer 1", webmaps::staggered(), 0, 1, webview::PASS_DEFAULT, 500, 400, 17, 93},
        {"staggered, pillars from below", webmaps::staggered(), 0, 0, webview::PASS_DEFAULT, 256,
         40, 200, 20},
        {"staggered, rows alone", webmaps::staggered(), 0, 0, webview::PASS_ROWS, 640, 480, 30, 70},
        {"staggered, background alone", webmaps::staggered(), 0, 0, webview::PASS_BG, 640, 480, 30,
         70},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const Bytes img = mapwriter::write(row.map);
        webview::Viewer v;
        std::string why;
        ASSERT_EQ(open_map(v, img, why), webview::OPENED) << why;
        ASSERT_TRUE(webview::set_layer(v, row.layer));
        v.passes = row.passes;
        ASSERT_TRUE(webview::set_area(v, row.areaw, row.areah));
        webview::scroll_to(v, row.x, row.y);
        ASSERT_EQ(v.scrollx, row.x);
        ASSERT_EQ(v.scrolly, row.y);
        webview::tick(v, row.ticks);
        /* Drawn twice, so that nothing of one frame lives on in the next. */
        webview::draw(v);
        webview::draw(v);
        MapData m;
        ASSERT_EQ(MapReadImage(img.data(), long(img.size()), &m), 0);
        MapDataAdvanceAnims(&m, row.ticks);
        const std::vector<uint32_t> want =
            reference(m, row.layer, row.passes, row.x, row.y, v.w, v.h);
        MapDataFree(&m);
        long differ = 0, first = -1;
        for (size_t i = 0; i < want.size(); i++)
            if (v.pixels[i] != want[i] && differ++ == 0) first = long(i);
        EXPECT_EQ(differ, 0) << "first at " << first % v.w << "," << first / v.w;
        webview::close(v);
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, WebFrame, ::testing::ValuesIn(kernelfix::sets),
                         kernelfix::set_name);

/* What the viewer makes of maps: shown with the lowest layer, refused by
 * the core with its fault left in place, or refused by the viewer. */
TEST(WebView, OpensOrRefusesMaps) {
    mapwriter::Map upper = webmaps::animated();
    upper.layers[3] = upper.layers[0];
    upper.layers[0].clear();
    upper.layers[1].clear();
    mapwriter::Map none = webmaps::animated();
    for (auto &l : none.layers)
        l.clear();
    Bytes cut = mapwriter::write(webmaps::animated());
    cut.resize(cut.size() / 2);
    mapwriter::Map version = webmaps::animated();
    version.major = 9;
    const std::string text = "this is not a map\n";
    const struct {
        const char *what;
        Bytes image;
        webview::Opened result;
        int error;       /* maperror afterwards */
        int layer;       /* shown, when opened */
        const char *why; /* part of the words, when refused */
    } rows[] = {
        {"plain", mapwriter::write(webmaps::animated()), webview::OPENED, 0, 0, ""},
        {"layer 3 alone", mapwriter::write(upper), webview::OPENED, 0, 3, ""},
        {"no layer", mapwriter::write(none), webview::REFUSED_VIEW, 0, 0, "no layer"},
        {"cut short", cut, webview::REFUSED_READ, MAPERR_BADFILE, 0, "declares"},
        {"version 9", mapwriter::write(version), webview::REFUSED_READ, MAPERR_VERSION, 0, ""},
        {"text", Bytes(text.begin(), text.end()), webview::REFUSED_READ, MAPERR_BADFILE, 0, ""},
        {"nothing", Bytes(), webview::REFUSED_READ, MAPERR_BADFILE, 0, ""},
    };
    webview::Viewer v;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        std::string why;
        ASSERT_EQ(open_map(v, row.image, why), row.result) << why;
        EXPECT_EQ(maperror, row.error);
        EXPECT_NE(why.find(row.why), std::string::npos) << why;
        if (row.result == webview::OPENED) {
            EXPECT_TRUE(v.open);
            EXPECT_EQ(v.layer, row.layer);
            EXPECT_EQ(v.fullw, 960);
            EXPECT_EQ(v.fullh, 640);
        } else {
            EXPECT_FALSE(v.open);
            EXPECT_EQ(v.renderer, nullptr);
            if (row.result == webview::REFUSED_READ) {
                EXPECT_EQ(mapfault.code, row.error);
            }
        }
    }
    webview::close(v);
}

/* The frame is the display area cut to the map; the scroll position stays
 * on the map whatever it is asked for; only layers the map has are shown. */
TEST(WebView, ViewStaysOnTheMap) {
    const Bytes img = mapwriter::write(webmaps::animated());
    webview::Viewer v;
    std::string why;
    ASSERT_EQ(open_map(v, img, why), webview::OPENED);
    ASSERT_TRUE(webview::set_area(v, 5000, 200));
    EXPECT_EQ(v.w, 960);
    EXPECT_EQ(v.h, 200);
    const struct {
        long long x, y;
        int wantx, wanty;
    } rows[] = {{-5, -1, 0, 0}, {10, 99999, 0, 440}, {1LL << 40, 17, 0, 17}};
    for (const auto &r : rows) {
        webview::scroll_to(v, r.x, r.y);
        EXPECT_EQ(v.scrollx, r.wantx);
        EXPECT_EQ(v.scrolly, r.wanty);
    }
    ASSERT_TRUE(webview::set_area(v, 300, 100)); /* smaller: room to scroll across */
    webview::scroll_to(v, 1000, 1000);
    EXPECT_EQ(v.scrollx, 660);
    EXPECT_EQ(v.scrolly, 540);
    ASSERT_TRUE(webview::set_area(v, 960, 640)); /* larger again: clamped back */
    EXPECT_EQ(v.scrollx, 0);
    EXPECT_EQ(v.scrolly, 0);
    EXPECT_FALSE(webview::set_layer(v, 2));
    EXPECT_FALSE(webview::set_layer(v, -1));
    EXPECT_TRUE(webview::set_layer(v, 1));
    EXPECT_EQ(v.layer, 1);
    webview::close(v);
    EXPECT_FALSE(webview::set_area(v, 10, 10));
}

/* The cell under a view pixel as the page reads it: the click mask sends
 * pixels outside a diamond to its neighbours, the scroll position counts,
 * an animated cell shows its current frame's record. */
TEST(WebView, CellUnderAPoint) {
    const Bytes st = mapwriter::write(webmaps::staggered());
    ASSERT_EQ(wv_open(st.data(), long(st.size())), 0);
    ASSERT_EQ(wv_set_area(640, 480), 0);
    const struct {
        int scrollx, scrolly, vx, vy;
        int col, row, value;
    } rows[] = {
        {0, 0, 192, 96, 3, 6, 2},   /* the diamond's middle */
        {0, 0, 162, 82, 2, 5, 0},   /* its box's top-left corner: the neighbour */
        {0, 0, 221, 109, 3, 7, 0},  /* its box's bottom-right corner */
        {64, 32, 128, 64, 3, 6, 2}, /* scrolled */
        {0, 0, 0, 0, 0, 0, 0},      /* the top-left half cell */
    };
    for (const auto &r : rows) {
        wv_scroll_to(r.scrollx, r.scrolly);
        const json c = json::parse(wv_cell(r.vx, r.vy));
        ASSERT_TRUE(c["inside"].get<bool>()) << r.vx << "," << r.vy;
        EXPECT_EQ(c["col"], r.col);
        EXPECT_EQ(c["row"], r.row);
        EXPECT_EQ(c["value"], r.value);
        EXPECT_EQ(c["mapx"], r.scrollx + r.vx);
        EXPECT_EQ(c["mapy"], r.scrolly + r.vy);
    }
    wv_scroll_to(0, 0);
    const json marked = json::parse(wv_cell(192, 96));
    EXPECT_EQ(marked["block"], 2);
    EXPECT_EQ(marked["gfx"], json::parse("[4,-1,-1,-1]"));
    EXPECT_EQ(marked["flags"], 5);
    EXPECT_EQ(marked["flagwords"], "solid,collide2");
    EXPECT_EQ(marked["user"], json::parse("[4242,0,0,0,0,0,7]"));
    EXPECT_FALSE(json::parse(wv_cell(-1, 5))["inside"].get<bool>());
    EXPECT_FALSE(json::parse(wv_cell(5, 480))["inside"].get<bool>());

    /* Cell (1, 8) of the plain map cycles through records 2 to 6, one a tick. */
    const Bytes an = mapwriter::write(webmaps::animated());
    ASSERT_EQ(wv_open(an.data(), long(an.size())), 0);
    ASSERT_EQ(wv_set_area(640, 480), 0);
    for (int t = 0; t < 7; t++) {
        const json c = json::parse(wv_cell(19, 132));
        EXPECT_EQ(c["value"], -5);
        EXPECT_EQ(c["block"], 2 + t % 5) << "tick " << t;
        wv_tick(1);
    }
    EXPECT_EQ(wv_ticks(), 7);
    wv_close();
    EXPECT_FALSE(json::parse(wv_cell(19, 132))["inside"].get<bool>());
}

/* A refusal as the page shows it: the core's fault record and words, as
 * valid JSON even where the chunk at fault has a tag of bytes that are not
 * text; the viewer's own refusals in its words. */
TEST(WebView, RefusalAsThePageReadsIt) {
    mapwriter::Map m = webmaps::animated();
    mapwriter::Chunk odd;
    odd.tag = "\xc3(\"\\";
    odd.data.assign(12, 0);
    m.after.push_back(odd);
    Bytes img = mapwriter::write(m);
    img.resize(img.size() - 6); /* that chunk is cut short */
    ASSERT_EQ(wv_open(img.data(), long(img.size())), -1);
    const json r = json::parse(wv_refusal());
    EXPECT_EQ(r["by"], "core");
    EXPECT_EQ(r["code"], MAPERR_BADFILE);
    EXPECT_EQ(r["name"], "MAPERR_BADFILE");
    EXPECT_EQ(r["meaning"], MapErrorMeaning(MAPERR_BADFILE));
    EXPECT_EQ(r["text"], maperrortext);
    EXPECT_EQ(r["chunk"], mapfault.chunk);
    EXPECT_EQ(r["tag"], mapfault.tag); /* the core writes '?' for the byte */
    EXPECT_EQ(r["tag"], "?(\"\\");
    EXPECT_EQ(r["offset"], mapfault.offset);
    EXPECT_EQ(r["offset"], long(img.size()) - 6 - 8);
    EXPECT_EQ(r["layer"], -1);

    mapwriter::Map none = webmaps::animated();
    for (auto &l : none.layers)
        l.clear();
    const Bytes ni = mapwriter::write(none);
    ASSERT_EQ(wv_open(ni.data(), long(ni.size())), -1);
    const json v = json::parse(wv_refusal());
    EXPECT_EQ(v["by"], "viewer");
    EXPECT_EQ(v["code"], 0);
    EXPECT_EQ(v["text"], "the map has no layer to show");
    EXPECT_EQ(v["chunk"], -1);
    EXPECT_EQ(std::string(wv_info()), "{}");

    const Bytes ok = mapwriter::write(webmaps::staggered());
    ASSERT_EQ(wv_open(ok.data(), long(ok.size())), 0);
    EXPECT_EQ(std::string(wv_refusal()), "{}");
    const json info = json::parse(wv_info());
    EXPECT_EQ(info["layers"], json::parse("[0,1]"));
    EXPECT_TRUE(info["staggered"].get<bool>());
    EXPECT_EQ(info["clickmask"], 1);
    wv_close();
}
