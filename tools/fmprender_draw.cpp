/* fmprender_draw.cpp - fmprender's drawing: the full view and the view rule,
 * one piece of the picture drawn through the engine's own calls (every layer
 * asked for, in order, each with its foreground passes), and the tiles and
 * box averaging of a scaled overview. */
#include "fmprender_draw.h"

#include "mapengine.h"

#include <errno.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace fmprender {

static BITMAP *stand_in;

bool start_headless(int depth) {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return false;
    set_color_depth(depth);
    /* The engine only asks the screen for its depth; the size does not matter. */
    stand_in = create_bitmap_ex(depth, 16, 16);
    if (!stand_in) return false;
    screen = stand_in;
    return true;
}

void stop_headless() {
    if (stand_in) destroy_bitmap(stand_in);
    stand_in = nullptr;
    screen = nullptr;
}

/* ------------------------------------------------------------ the view */

/* Cells counted from an edge: how many steps of gap fit before limit. */
static long long steps(long long from, long long limit, long long gap) {
    return from < limit ? (limit - from + gap - 1) / gap : 0;
}

/* True when every cell that the drawing calls read for the view (X, Y, W,
 * H) lies inside the current layer. The arithmetic is the drawing's own:
 * divisions truncate toward zero, remainders take the dividend's sign. */
static bool cells_inside(long long X, long long Y, long long W, long long H) {
    const long long gx = mapblockgapx, gy = mapblockgapy, sx = mapblockstaggerx,
                    sy = mapblockstaggery;
    if (sx == 0 && sy == 0) {
        long long c0 = X / gx, r0 = Y / gy;
        long long nc = steps(-(X % gx), W, gx), nr = steps(-(Y % gy), H, gy);
        if (nc == 0 || nr == 0) return true;
        return c0 >= 0 && r0 >= 0 && c0 + nc <= mapwidth && r0 + nr <= mapheight;
    }
    const long long Xs = X - sx, Ys = Y - sy;
    const long long c0 = Xs / gx, r0 = 2 * (Ys / gy);
    const long long xs = -(Xs % gx) - gx, ys = -(Ys % gy) - gy;
    const long long n1 = steps(xs, W, gx), n2 = steps(xs + sx, W, gx), nsteps = steps(ys, H, gy);
    if (nsteps == 0 || (n1 == 0 && n2 == 0)) return true;
    long long ncols = std::max(n1, n2);
    long long lastrow = r0 + 2 * nsteps - (n2 > 0 ? 1 : 2);
    return c0 >= 0 && r0 >= 0 && c0 + ncols <= mapwidth && lastrow < mapheight;
}

void full_view(long long &W, long long &H) {
    long long lo = 0,
              hi = (long long)mapwidth * mapblockgapx + llabs(mapblockstaggerx) + mapblockgapx;
    while (lo < hi) {
        long long mid = (lo + hi + 1) / 2;
        if (cells_inside(0, 0, mid, 1))
            lo = mid;
        else
            hi = mid - 1;
    }
    W = lo;
    lo = 0;
    hi = (long long)mapheight * mapblockgapy + llabs(mapblockstaggery) + mapblockgapy;
    while (lo < hi) {
        long long mid = (lo + hi + 1) / 2;
        if (W > 0 && cells_inside(0, 0, W, mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    H = lo;
}

bool view_inside(long long x, long long y, long long w, long long h, long long fw, long long fh) {
    return x >= 0 && y >= 0 && w >= 1 && h >= 1 && w <= fw - x && h <= fh - y;
}

long long out_width(const Job &j) {
    return (j.w + j.scale - 1) / j.scale;
}

long long out_height(const Job &j) {
    return (j.h + j.scale - 1) / j.scale;
}

std::string layers_present() {
    std::string s;
    for (int i = 0; i < MAPLAYERS; i++)
        if (mapmappt[i]) s += (s.empty() ? "" : ", ") + std::to_string(i);
    return s.empty() ? "none" : s;
}

/* ------------------------------------------------------------ one piece */

/* The backgrounds and chosen foregrounds of the current layer, for the view
 * at map pixel (X, Y), into the top-left W x H of bmp. */
static void draw_layer(BITMAP *bmp, const Job &j, int X, int Y, int W, int H, bool backdrop) {
    if (mapblockstaggerx != 0 || mapblockstaggery != 0) {
        MapDrawBG(bmp, X, Y, 0, 0, W, H);
        if (j.fg < 0) return;
        /* Rows from the top of the view to the last one MapDrawRow draws;
         * rows below the view still matter: their pillars reach up into it. */
        long rows = long(mapheight) - 1 - 2 * ((long(Y) - mapblockstaggery) / mapblockgapy);
        for (long r = 0; r < rows; r++)
            MapDrawRow(bmp, X, Y, 0, 0, W, H, int(r), nullptr);
        return;
    }
    if (backdrop) {
        MapDrawParallax(bmp, j.parallax, X, Y, 0, 0, W, H);
        MapDrawBGT(bmp, X, Y, 0, 0, W, H);
    } else {
        MapDrawBG(bmp, X, Y, 0, 0, W, H);
    }
    if (j.fg == 3)
        for (int k = 0; k < 3; k++)
            MapDrawFG(bmp, X, Y, 0, 0, W, H, k);
    else if (j.fg >= 0)
        MapDrawFG(bmp, X, Y, 0, 0, W, H, j.fg);
}

struct Bitmaps {
    BITMAP *piece = nullptr; /* what the piece shows */
    BITMAP *layer = nullptr; /* one upper layer, composed onto piece by its mask */
    ~Bitmaps() {
        if (piece) destroy_bitmap(piece);
        if (layer) destroy_bitmap(layer);
    }
};

/* Draws the view at (X, Y) into the top-left W x H of b.piece: the first
 * layer as a game draws it, every later one over it with its mask-colour
 * pixels left out. The current layer is the same afterward. */
static void draw_piece(Bitmaps &b, const Job &j, int X, int Y, int W, int H) {
    int before = 0;
    for (int i = 0; i < MAPLAYERS; i++)
        if (mappt && mapmappt[i] == mappt) before = i;
    rectfill(b.piece, 0, 0, W - 1, H - 1, makecol_depth(j.depth, 0, 0, 0));
    bool first = true;
    for (int l = 0; l < MAPLAYERS; l++) {
        if (j.layer >= 0 ? l != j.layer : !mapmappt[l]) continue;
        MapChangeLayer(l);
        if (first) {
            draw_layer(b.piece, j, X, Y, W, H, j.parallax != nullptr);
            first = false;
            continue;
        }
        rectfill(b.layer, 0, 0, W - 1, H - 1, bitmap_mask_color(b.layer));
        draw_layer(b.layer, j, X, Y, W, H, false);
        masked_blit(b.layer, b.piece, 0, 0, 0, 0, W, H);
    }
    MapChangeLayer(before);
}

/* The colour of a pixel of bmp as r, g, b. At 8 bits a pixel is an index
 * into the map's colour map, read at its full 8 bits a channel. */
static inline void rgb_of(BITMAP *bmp, int depth, int x, int y, int &r, int &g, int &b) {
    int c = getpixel(bmp, x, y);
    if (depth == 8 && mapcmappt) {
        r = mapcmappt[3 * c];
        g = mapcmappt[3 * c + 1];
        b = mapcmappt[3 * c + 2];
        return;
    }
    r = getr_depth(depth, c);
    g = getg_depth(depth, c);
    b = getb_depth(depth, c);
}

/* ------------------------------------------------------------- the job */

bool draw(const Job &j, Picture &out, std::string &why,
          const std::function<void(long long, long long)> &progress) {
    const long long ow = out_width(j), oh = out_height(j);
    out.width = int(ow);
    out.height = int(oh);
    out.rgba.assign(size_t(ow) * size_t(oh) * 4, 255);
    const bool upper = j.layer < 0; /* more layers may be composed */

    /* Pieces: the whole view at scale 1; tiles, a whole number of squares
     * on a side, otherwise. A tile is drawn from margin pixels above and to
     * the left of it (within the view), so that every block reaching into
     * it is drawn, in the same order, as by one call over the whole view. */
    const long long s = j.scale;
    const long long ts = s == 1 ? std::max(j.w, j.h) : std::max(s, j.tile / s * s);
    const long long mx = s == 1 ? 0 : mapblockwidth + llabs(mapblockstaggerx) + mapblockgapx;
    const long long my = s == 1 ? 0 : mapblockheight + llabs(mapblockstaggery) + mapblockgapy;
    const long long pw = std::min(j.w, ts + mx), ph = std::min(j.h, ts + my);
    if (pw * ph > max_pixels) {
        why = "a piece of " + std::to_string(pw) + " x " + std::to_string(ph) +
              " pixels is over the limit of " + std::to_string(max_pixels);
        return false;
    }
    Bitmaps b;
    b.piece = create_bitmap_ex(j.depth, int(pw), int(ph));
    if (upper) b.layer = create_bitmap_ex(j.depth, int(pw), int(ph));
    if (!b.piece || (upper && !b.layer)) {
        why = "no memory for a " + std::to_string(pw) + " x " + std::to_string(ph) + " picture";
        return false;
    }

    const long long across = (j.w + ts - 1) / ts, down = (j.h + ts - 1) / ts;
    std::vector<long long> sum; /* r, g, b, count per output pixel of a tile row */
    for (long long ty = 0; ty < down; ty++) {
        for (long long tx = 0; tx < across; tx++) {
            progress(ty * across + tx, across * down);
            const long long x0 = j.x + tx * ts, y0 = j.y + ty * ts;
            const long long tw = std::min(ts, j.w - tx * ts), th = std::min(ts, j.h - ty * ts);
            const long long left = std::min(mx, x0 - j.x), top = std::min(my, y0 - j.y);
            draw_piece(b, j, int(x0 - left), int(y0 - top), int(tw + left), int(th + top));
            /* Each square of s x s pixels (cut at the view's edges) into one. */
            const long long bw = (tw + s - 1) / s, bh = (th + s - 1) / s;
            sum.assign(size_t(bw) * 4, 0);
            for (long long oy = 0; oy < bh; oy++) {
                std::fill(sum.begin(), sum.end(), 0);
                for (long long py = oy * s; py < std::min(th, (oy + 1) * s); py++)
                    for (long long px = 0; px < tw; px++) {
                        int r, g, bl;
                        rgb_of(b.piece, j.depth, int(left + px), int(top + py), r, g, bl);
                        long long *q = &sum[size_t(px / s) * 4];
                        q[0] += r, q[1] += g, q[2] += bl, q[3]++;
                    }
                unsigned char *row =
                    &out.rgba[(size_t(ty * ts / s + oy) * size_t(ow) + size_t(tx * ts / s)) * 4];
                for (long long ox = 0; ox < bw; ox++) {
                    const long long *q = &sum[size_t(ox) * 4];
                    for (int c = 0; c < 3; c++)
                        row[ox * 4 + c] = (unsigned char)((q[c] + q[3] / 2) / q[3]);
                }
            }
        }
    }
    return true;
}

} // namespace fmprender
