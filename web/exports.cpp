/* exports.cpp - the calls the WebAssembly module exports to the page (see
 * exports.h): one viewer, its state as numbers and its text as JSON. Built
 * natively too, for the tests. */
#include "exports.h"

#include "view.h"

#include <stdio.h>

#include <string>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include "kernels.h" /* the core's kernel sets, which the module's test compares */
#define WV_EXPORT EMSCRIPTEN_KEEPALIVE
#else
#define WV_EXPORT
#endif

static webview::Viewer viewer;
static std::string refusal = "{}"; /* of the last wv_open */
static std::string text;           /* what the last call returning a string made */

/* ----------------------------------------------------------------- JSON */

/* s as a JSON string. Bytes outside printable ASCII are escaped, a byte of
 * 0x80 or more as the character of the same value (U+0080..U+00FF), so that
 * the text stays valid whatever bytes a map's tags hold. */
static std::string quoted(const char *s) {
    std::string out = "\"";
    for (const unsigned char *p = (const unsigned char *)s; *p; p++) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += char(*p);
        } else if (*p < 0x20 || *p >= 0x7f) {
            char b[8];
            snprintf(b, sizeof b, "\\u%04x", unsigned(*p));
            out += b;
        } else {
            out += char(*p);
        }
    }
    return out + "\"";
}

/* A JSON object built field by field. */
struct Object {
    std::string s = "{";
    Object &raw(const char *name, const std::string &value) {
        if (s.size() > 1) s += ",";
        s += quoted(name) + ":" + value;
        return *this;
    }
    Object &num(const char *name, long long v) { return raw(name, std::to_string(v)); }
    Object &str(const char *name, const char *v) { return raw(name, quoted(v)); }
    Object &flag(const char *name, bool v) { return raw(name, v ? "true" : "false"); }
    std::string done() const { return s + "}"; }
};

static std::string array(const long *v, int n) {
    std::string s = "[";
    for (int i = 0; i < n; i++)
        s += (i ? "," : "") + std::to_string(v[i]);
    return s + "]";
}

/* --------------------------------------------------------------- the map */

extern "C" {

WV_EXPORT int wv_open(const unsigned char *image, long size) {
    std::string why;
    const webview::Opened r = webview::open(viewer, image, size, why);
    if (r == webview::OPENED) {
        refusal = "{}";
        return 0;
    }
    Object o;
    o.str("by", r == webview::REFUSED_READ ? "core" : "viewer");
    const int code = maperror;
    o.num("code", code).str("name", code ? MapErrorName(code) : "");
    o.str("meaning", code ? MapErrorMeaning(code) : "").str("text", why.c_str());
    const bool read = r == webview::REFUSED_READ;
    const MapFault f = mapfault;
    o.num("chunk", read ? f.chunk : -1).str("tag", read ? f.tag : "");
    o.num("offset", read ? f.offset : -1).num("layer", read ? f.layer : -1);
    o.num("cellx", read ? f.cellx : -1).num("celly", read ? f.celly : -1);
    o.num("blockrecord", read ? f.blockrecord : -1).num("animrecord", read ? f.animrecord : -1);
    o.num("animframe", read ? f.animframe : -1).num("itemoffset", read ? f.itemoffset : -1);
    refusal = o.done();
    return -1;
}

WV_EXPORT void wv_close(void) {
    webview::close(viewer);
}

WV_EXPORT const char *wv_refusal(void) {
    return refusal.c_str();
}

WV_EXPORT const char *wv_info(void) {
    if (!viewer.open) return "{}";
    const MapData &m = viewer.map;
    Object o;
    o.num("width", m.width).num("height", m.height);
    o.num("blockwidth", m.blockwidth).num("blockheight", m.blockheight);
    o.num("gapx", m.blockgapx).num("gapy", m.blockgapy);
    o.num("staggerx", m.blockstaggerx).num("staggery", m.blockstaggery);
    o.num("clickmask", m.clickmask).num("depth", m.depth).num("type", m.type);
    o.num("blocks", m.numblockstr).num("graphics", m.numblockgfx);
    /* The records after the end marker. */
    o.num("anims", m.numanims > 0 ? m.numanims - 1 : 0);
    std::string layers = "[";
    for (int l = 0; l < MAPLAYERS; l++)
        if (m.layers[l]) layers += (layers.size() > 1 ? "," : "") + std::to_string(l);
    o.raw("layers", layers + "]");
    o.flag("staggered", viewer.staggered).num("fullw", viewer.fullw).num("fullh", viewer.fullh);
    text = o.done();
    return text.c_str();
}

/* -------------------------------------------------------------- the view */

WV_EXPORT int wv_set_layer(int layer) {
    return webview::set_layer(viewer, layer) ? 0 : -1;
}

WV_EXPORT int wv_layer(void) {
    return viewer.layer;
}

WV_EXPORT void wv_set_passes(unsigned passes) {
    viewer.passes = passes;
}

WV_EXPORT unsigned wv_passes(void) {
    return viewer.passes;
}

WV_EXPORT int wv_set_area(int w, int h) {
    return webview::set_area(viewer, w, h) ? 0 : -1;
}

WV_EXPORT int wv_view_w(void) {
    return viewer.w;
}

WV_EXPORT int wv_view_h(void) {
    return viewer.h;
}

WV_EXPORT void wv_scroll_to(int x, int y) {
    webview::scroll_to(viewer, x, y);
}

WV_EXPORT int wv_scroll_x(void) {
    return viewer.scrollx;
}

WV_EXPORT int wv_scroll_y(void) {
    return viewer.scrolly;
}

WV_EXPORT void wv_tick(int n) {
    webview::tick(viewer, n);
}

WV_EXPORT double wv_ticks(void) {
    return double(viewer.ticks);
}

WV_EXPORT uint32_t *wv_draw(void) {
    if (!viewer.open || !viewer.pixels) return nullptr;
    webview::draw(viewer);
    return viewer.pixels;
}

WV_EXPORT const char *wv_cell(int vx, int vy) {
    const webview::Cell c = webview::cell_at(viewer, vx, vy);
    Object o;
    o.flag("inside", c.inside);
    if (c.inside) {
        o.num("mapx", c.mapx).num("mapy", c.mapy).num("col", c.col).num("row", c.row);
        o.num("value", c.value).num("block", c.block).raw("gfx", array(c.gfx, 4));
        o.num("flags", c.flags).str("flagwords", webview::flag_words(c.flags).c_str());
        o.raw("user", array(c.user, 7));
    }
    text = o.done();
    return text.c_str();
}

#ifdef __EMSCRIPTEN__
/* The kernel set the frames are drawn with: the plain one (the reference)
 * when plain is not 0, else the one chosen at start-up; its name. For the
 * browser test, which compares the two. */
WV_EXPORT const char *wv_kernels(int plain) {
    me_kernels_force(plain ? "plain" : nullptr);
    return me_kern->name;
}
#endif

} /* extern "C" */
