/* view.cpp - the web viewer's frame logic: the map read and its extent, the
 * view's size and clamps, the layer, passes and ticks, the frame drawn by
 * the core's renderer into canvas pixels, and the cell under a point. */
#include "view.h"

#include <stdlib.h>

#include <algorithm>
#include <vector>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the canvas pixel format assumes a little-endian host"
#endif

namespace webview {

/* ------------------------------------------------------------ the extent */

/* Cells counted from an edge: how many steps of gap fit before limit. */
static long long steps(long long from, long long limit, long long gap) {
    return from < limit ? (limit - from + gap - 1) / gap : 0;
}

/* True when every cell the drawing calls read for a W x H view at map pixel
 * (X, Y) lies inside the layer. The arithmetic is the drawing's own:
 * divisions truncate toward zero, remainders take the dividend's sign. */
static bool cells_inside(const MapData &m, long long X, long long Y, long long W, long long H) {
    const long long gx = m.blockgapx, gy = m.blockgapy, sx = m.blockstaggerx, sy = m.blockstaggery;
    if (sx == 0 && sy == 0) {
        const long long c0 = X / gx, r0 = Y / gy;
        const long long nc = steps(-(X % gx), W, gx), nr = steps(-(Y % gy), H, gy);
        if (nc == 0 || nr == 0) return true;
        return c0 >= 0 && r0 >= 0 && c0 + nc <= m.width && r0 + nr <= m.height;
    }
    const long long Xs = X - sx, Ys = Y - sy;
    const long long c0 = Xs / gx, r0 = 2 * (Ys / gy);
    const long long xs = -(Xs % gx) - gx, ys = -(Ys % gy) - gy;
    const long long n1 = steps(xs, W, gx), n2 = steps(xs + sx, W, gx), nsteps = steps(ys, H, gy);
    if (nsteps == 0 || (n1 == 0 && n2 == 0)) return true;
    const long long ncols = std::max(n1, n2);
    const long long lastrow = r0 + 2 * nsteps - (n2 > 0 ? 1 : 2);
    return c0 >= 0 && r0 >= 0 && c0 + ncols <= m.width && lastrow < m.height;
}

/* The largest view from the map's origin, width first, whose cells all lie
 * inside the layer (fmprender's full view): on a plain map width x gapx by
 * height x gapy; on a staggered map the half cells along the edges are left
 * out. */
static void full_extent(const MapData &m, int &w, int &h) {
    long long lo = 0, hi = (long long)m.width * m.blockgapx + llabs(m.blockstaggerx) + m.blockgapx;
    while (lo < hi) {
        const long long mid = (lo + hi + 1) / 2;
        if (cells_inside(m, 0, 0, mid, 1))
            lo = mid;
        else
            hi = mid - 1;
    }
    const long long W = lo;
    lo = 0;
    hi = (long long)m.height * m.blockgapy + llabs(m.blockstaggery) + m.blockgapy;
    while (lo < hi) {
        const long long mid = (lo + hi + 1) / 2;
        if (W > 0 && cells_inside(m, 0, 0, W, mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    w = int(std::min(W, 1LL << 30));
    h = int(std::min(lo, 1LL << 30));
}

/* ------------------------------------------------------------ open, close */

/* The canvas wants every pixel's alpha byte opaque; the renderer's pixels
 * leave it 0. So every tile pixel but the mask colour's gets it here, once:
 * the masked passes still skip the mask colour, and whatever they draw is
 * opaque. Only the opaque background pass of a plain map copies mask-colour
 * pixels as they are; v.bgkeyed tells whether any block's background has
 * some, which the frame then makes opaque. */
static void opaque_tiles(Viewer &v) {
    const uint32_t key = MapRendererMaskColour(v.renderer);
    const MapData &m = v.map;
    std::vector<bool> keyed(size_t(std::max<short>(m.numblockgfx, 0)), false);
    for (size_t g = 0; g < keyed.size(); g++) {
        long pitch = 0;
        unsigned char *t = (unsigned char *)MapRendererTile(v.renderer, int(g), &pitch);
        for (int y = 0; t && y < m.blockheight; y++) {
            uint32_t *q = (uint32_t *)(t + y * pitch);
            for (int x = 0; x < m.blockwidth; x++)
                if (q[x] == key)
                    keyed[g] = true;
                else
                    q[x] |= OPAQUE;
        }
    }
    v.bgkeyed = false;
    for (int i = 0; i < m.numblockstr; i++) {
        const intptr_t g = m.blocks[i].background;
        if (g >= 0 && size_t(g) < keyed.size() && keyed[size_t(g)]) v.bgkeyed = true;
    }
}

void close(Viewer &v) {
    MapRendererFree(v.renderer);
    MapDataFree(&v.map);
    free(v.pixels);
    v = Viewer();
}

Opened open(Viewer &v, const unsigned char *image, long size, std::string &why) {
    close(v);
    if (MapReadImage(image, size, &v.map) != 0) {
        why = maperrortext;
        return REFUSED_READ;
    }
    const MapData &m = v.map;
    auto refuse = [&](const std::string &text) {
        why = text;
        close(v);
        return REFUSED_VIEW;
    };
    int first = -1;
    for (int l = MAPLAYERS - 1; l >= 0; l--)
        if (m.layers[l]) first = l;
    if (first < 0 || !m.blocks) return refuse("the map has no layer to show");
    if (m.blockgapx <= 0 || m.blockgapy <= 0 || m.blockwidth <= 0 || m.blockheight <= 0)
        return refuse("gaps " + std::to_string(m.blockgapx) + "," + std::to_string(m.blockgapy) +
                      " and block size " + std::to_string(m.blockwidth) + "x" +
                      std::to_string(m.blockheight) + " must be positive to draw");
    full_extent(m, v.fullw, v.fullh);
    if (v.fullw <= 0 || v.fullh <= 0) return refuse("the map is too small to draw a whole cell");
    v.renderer = MapRendererCreate(&m, &CANVAS_FORMAT);
    if (!v.renderer) return refuse(maperrortext);
    opaque_tiles(v);
    v.staggered = m.blockstaggerx != 0 || m.blockstaggery != 0;
    v.layer = first;
    /* The longest chain of stack bits, walked from the last record back so
     * that it costs one pass; a pillar of k records reaches (4k - 2) block
     * heights above its cell. */
    long long chain = 0, longest = 0;
    for (int i = m.numblockstr - 1; i >= 0; i--) {
        chain = (m.blocks[i].flags & MAPFLAG_STACK) && i + 1 < m.numblockstr ? chain + 1 : 1;
        longest = std::max(longest, chain);
    }
    v.maxlift = int(std::min((4 * longest - 2) * m.blockheight, 1LL << 30));
    v.open = true;
    return OPENED;
}

/* ------------------------------------------------------- the view's state */

bool set_layer(Viewer &v, int layer) {
    if (!v.open || layer < 0 || layer >= MAPLAYERS || !v.map.layers[layer]) return false;
    v.layer = layer;
    return true;
}

void scroll_to(Viewer &v, long long x, long long y) {
    v.scrollx = int(std::max(0LL, std::min(x, (long long)v.fullw - v.w)));
    v.scrolly = int(std::max(0LL, std::min(y, (long long)v.fullh - v.h)));
}

bool set_area(Viewer &v, int areaw, int areah) {
    if (!v.open) return false;
    const int w = std::max(1, std::min(areaw, v.fullw)), h = std::max(1, std::min(areah, v.fullh));
    if (w != v.w || h != v.h) {
        uint32_t *p = (uint32_t *)malloc(sizeof(uint32_t) * size_t(w) * size_t(h));
        if (!p) return false;
        free(v.pixels);
        v.pixels = p;
        v.w = w;
        v.h = h;
    }
    scroll_to(v, v.scrollx, v.scrolly);
    return true;
}

void tick(Viewer &v, long long n) {
    if (!v.open || n <= 0) return;
    MapDataAdvanceAnims(&v.map, n);
    v.ticks += n;
}

/* ------------------------------------------------------------- the frame */

/* Sets every pixel of the w x h buffer to value, or with add ORs it in. */
static void fill(uint32_t *pixels, int w, int h, long pitch, uint32_t value, bool add = false) {
    for (int row = 0; row < h; row++) {
        uint32_t *q = (uint32_t *)((char *)pixels + row * pitch);
        if (add)
            for (int i = 0; i < w; i++)
                q[i] |= value;
        else
            std::fill(q, q + w, value);
    }
}

void draw_view(const Viewer &v, uint32_t *pixels, int w, int h, long pitch, int x, int y) {
    if (!v.open || !pixels || w <= 0 || h <= 0) return;
    const MapBuffer b = {pixels, w, h, pitch};
    const MapRenderer *r = v.renderer;
    const unsigned p = v.passes;
    /* An opaque background pass paints every pixel of a plain map's view
     * when the blocks cover their gaps; anything else may leave some, which
     * stay black. */
    const bool covered = !v.staggered && (p & PASS_BG) && v.map.blockwidth >= v.map.blockgapx &&
                         v.map.blockheight >= v.map.blockgapy;
    if (!covered) fill(pixels, w, h, pitch, OPAQUE);
    if (p & PASS_BG) MapRenderBG(r, v.layer, &b, x, y, 0, 0, w, h);
    if (!v.staggered) {
        for (int k = 0; k < 3; k++)
            if (p & (PASS_FG0 << k)) MapRenderFG(r, v.layer, &b, x, y, 0, 0, w, h, k);
    } else if (p & PASS_ROWS) {
        /* Every row from the top of the view down to the last one whose
         * tallest pillar can still reach into it; rows below the view
         * matter too, their pillars reach up. */
        const long long gy = v.map.blockgapy, sy = v.map.blockstaggery;
        const long long Y = (long long)y - sy;
        const long long rows = (long long)v.map.height - 1 - 2 * (Y / gy);
        const long long base = -(Y % gy) - gy + std::min(0LL, sy);
        for (long long row = 0; row < rows; row++) {
            if (base + (row / 2) * gy - v.maxlift >= h) break;
            MapRenderRow(r, v.layer, &b, x, y, 0, 0, w, h, int(row), nullptr, nullptr);
        }
    }
    /* Mask-colour pixels of backgrounds, copied as they are. */
    if (v.bgkeyed && !v.staggered && (p & PASS_BG)) fill(pixels, w, h, pitch, OPAQUE, true);
}

void draw(Viewer &v) {
    draw_view(v, v.pixels, v.w, v.h, long(v.w) * 4, v.scrollx, v.scrolly);
}

/* ------------------------------------------------------------- the cells */

Cell cell_at(const Viewer &v, int vx, int vy) {
    Cell c;
    if (!v.open || vx < 0 || vy < 0 || vx >= v.w || vy >= v.h) return c;
    const MapData *m = &v.map;
    const int x = v.scrollx + vx, y = v.scrolly + vy;
    const MapBlockRecord *rec = MapDataGetBlockInPixels(m, v.layer, x, y);
    if (!rec) return c;
    c.inside = true;
    c.mapx = x;
    c.mapy = y;
    c.col = MapDataGetXOffset(m, x, y);
    c.row = MapDataGetYOffset(m, x, y);
    c.value = MapDataGetCell(m, v.layer, c.col, c.row);
    c.block = int(rec - m->blocks);
    /* A background always names a graphic; a foreground of 0 names none. */
    c.gfx[0] = long(rec->background);
    c.gfx[1] = rec->foreground ? long(rec->foreground) : -1;
    c.gfx[2] = rec->foreground2 ? long(rec->foreground2) : -1;
    c.gfx[3] = rec->foreground3 ? long(rec->foreground3) : -1;
    c.flags = rec->flags;
    const long user[7] = {rec->userlong1, rec->userlong2, rec->usershort1, rec->usershort2,
                          rec->userbyte1, rec->userbyte2, rec->userbyte3};
    std::copy(user, user + 7, c.user);
    return c;
}

std::string flag_words(int flags) {
    static const char *const words[8] = {"solid",      "collide1", "collide2", "collide3",
                                         "seethrough", "stack",    "lefthalf", "righthalf"};
    std::string s;
    for (int i = 0; i < 8; i++)
        if (flags & (1 << i)) s += (s.empty() ? "" : ",") + std::string(words[i]);
    return s.empty() ? "none" : s;
}

} // namespace webview
