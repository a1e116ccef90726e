/* compose.cpp - fmpview's frame picture: the map through the engine's drawing
 * calls, the collision tint, the grid and the pinned cell over it, the zoom,
 * then the status bar and the help overlay. Everything goes into a memory
 * bitmap; main copies it to the window. */
#include "view.h"

#include "mapengine.h"

#include <stdint.h>

#include <algorithm>

namespace fmpview {

static int colour(BITMAP *b, int r, int g, int bl) {
    return makecol_depth(bitmap_color_depth(b), r, g, bl);
}

/* ----------------------------------------------------------- the map */

/* Draws the current layer's view at (scrollx, scrolly) into the rectangle
 * (x, y, w, h) of t, as the toggles say. Plain maps: the backdrop under
 * see-through drawing, the backgrounds (MapDrawBG or MapDrawBGT), then each
 * foreground pass. Staggered maps: masked backgrounds, then the rows of
 * MapDrawRow with their pillars, from the top of the view down to the last
 * row whose tallest pillar can still reach into it. An upper layer (not
 * lowest) is drawn on the mask colour, without the backdrop, so that what
 * it leaves shows the layers below. */
static void draw_map(const View &v, BITMAP *t, int x, int y, int w, int h, bool lowest = true) {
    const int black = lowest ? colour(t, 0, 0, 0) : bitmap_mask_color(t);
    if (!view_inside(v.scrollx, v.scrolly, w, h)) {
        rectfill(t, x, y, x + w - 1, y + h - 1, black);
        return;
    }
    if (!v.staggered) {
        /* An opaque background pass paints every pixel; anything else may
         * leave some, which stay black. */
        if (!v.bg || v.seethrough || !lowest) rectfill(t, x, y, x + w - 1, y + h - 1, black);
        if (v.seethrough && v.parallax && lowest)
            MapDrawParallax(t, v.parallax, v.scrollx, v.scrolly, x, y, w, h);
        if (v.bg) {
            if (v.seethrough)
                MapDrawBGT(t, v.scrollx, v.scrolly, x, y, w, h);
            else
                MapDrawBG(t, v.scrollx, v.scrolly, x, y, w, h);
        }
        for (int k = 0; k < 3; k++)
            if (v.fg[k]) MapDrawFG(t, v.scrollx, v.scrolly, x, y, w, h, k);
        return;
    }
    rectfill(t, x, y, x + w - 1, y + h - 1, black);
    if (v.bg) MapDrawBG(t, v.scrollx, v.scrolly, x, y, w, h);
    if (!v.fg[0] && !v.fg[1] && !v.fg[2]) return;
    const long gy = mapblockgapy, sy = mapblockstaggery;
    const long Y = long(v.scrolly) - sy;
    const long rows = long(mapheight) - 1 - 2 * (Y / gy);
    const long base = y - Y % gy - gy + std::min(0L, sy);
    for (long r = 0; r < rows; r++) {
        if (base + (r / 2) * gy - v.maxlift >= y + h) break;
        MapDrawRow(t, v.scrollx, v.scrolly, x, y, w, h, int(r), nullptr);
    }
}

/* The view as the toggles say: the current layer, or every layer present
 * from 0 up, the lowest as draw_map draws one and each later one drawn on
 * the mask colour into layerwork and laid over it by masked_blit, so that
 * its mask-colour pixels show what lies below. The current layer is the
 * same afterward. Without memory for layerwork, the current layer alone. */
static void draw_layers(View &v, BITMAP *t, int x, int y, int w, int h) {
    if (!v.alllayers) {
        draw_map(v, t, x, y, w, h);
        return;
    }
    BITMAP *&u = v.layerwork;
    if (u && (u->w != w || u->h != h || bitmap_color_depth(u) != bitmap_color_depth(t))) {
        destroy_bitmap(u);
        u = nullptr;
    }
    if (!u) u = create_bitmap_ex(bitmap_color_depth(t), w, h);
    if (!u) {
        v.alllayers = false;
        view_note(v, "no memory to show all layers");
        draw_map(v, t, x, y, w, h);
        return;
    }
    bool lowest = true;
    for (int l = 0; l < MAPLAYERS; l++) {
        if (!mapmappt[l]) continue;
        MapChangeLayer(l);
        if (lowest) {
            draw_map(v, t, x, y, w, h);
            lowest = false;
            continue;
        }
        draw_map(v, u, 0, 0, w, h, false);
        masked_blit(u, t, 0, 0, x, y, w, h);
    }
    MapChangeLayer(v.layer);
}

/* ------------------------------------------------------ cells of the view */

/* Calls f(column, row, cellx, celly) for every cell the drawing calls place
 * in the rectangle (x, y, w, h), at the positions they draw it, with the
 * same start cell and steps; cells outside the layer are left out. */
template <typename F> static void each_cell(const View &v, int x, int y, int w, int h, F f) {
    const long gx = mapblockgapx, gy = mapblockgapy, sx = mapblockstaggerx, sy = mapblockstaggery;
    auto one = [&](long c, long r, long cx, long cy) {
        if (c >= 0 && r >= 0 && c < mapwidth && r < mapheight) f(int(c), int(r), int(cx), int(cy));
    };
    if (!v.staggered) {
        const long X = v.scrollx, Y = v.scrolly;
        const long c0 = X / gx, xs = x - X % gx;
        long r = Y / gy;
        for (long ypos = y - Y % gy; ypos < y + h; ypos += gy, r++)
            for (long xpos = xs, c = c0; xpos < x + w; xpos += gx, c++)
                one(c, r, xpos, ypos);
        return;
    }
    const long X = v.scrollx - sx, Y = v.scrolly - sy;
    const long c0 = X / gx, xs = x - X % gx - gx;
    long r = 2 * (Y / gy);
    for (long ypos = y - Y % gy - gy; ypos < y + h; ypos += gy, r += 2) {
        for (long xpos = xs, c = c0; xpos < x + w; xpos += gx, c++)
            one(c, r, xpos, ypos);
        for (long xpos = xs + sx, c = c0; xpos < x + w; xpos += gx, c++)
            one(c, r + 1, xpos, ypos + sy);
    }
}

/* Blends colour (r, g, b) half and half into the rectangle (x0, y0)-(x1, y1),
 * corners inclusive, within t's clip. 15-, 16- and 32-bit memory bitmaps by
 * halving each field (the same field widths in either packing); other
 * depths by a checkerboard of the colour. */
static void tint(BITMAP *t, int x0, int y0, int x1, int y1, int r, int g, int b) {
    x0 = std::max(x0, t->cl);
    y0 = std::max(y0, t->ct);
    x1 = std::min(x1, t->cr - 1);
    y1 = std::min(y1, t->cb - 1);
    if (x0 > x1 || y0 > y1) return;
    const int depth = bitmap_color_depth(t);
    const int c = makecol_depth(depth, r, g, b);
    if (is_memory_bitmap(t) && (depth == 15 || depth == 16)) {
        /* The low bit of every field cleared, so a halving cannot carry. */
        const uint16_t keep = depth == 16 ? 0xF7DE : 0x7BDE;
        const uint16_t half = uint16_t((c & keep) >> 1);
        for (int yy = y0; yy <= y1; yy++) {
            uint16_t *p = reinterpret_cast<uint16_t *>(t->line[yy]);
            for (int xx = x0; xx <= x1; xx++)
                p[xx] = uint16_t(((p[xx] & keep) >> 1) + half);
        }
    } else if (is_memory_bitmap(t) && depth == 32) {
        const uint32_t keep = 0xFEFEFE, half = (uint32_t(c) & keep) >> 1;
        for (int yy = y0; yy <= y1; yy++) {
            uint32_t *p = reinterpret_cast<uint32_t *>(t->line[yy]);
            for (int xx = x0; xx <= x1; xx++)
                p[xx] = ((p[xx] & keep) >> 1) + half;
        }
    } else {
        for (int yy = y0; yy <= y1; yy++)
            for (int xx = x0 + ((x0 + yy) & 1); xx <= x1; xx += 2)
                putpixel(t, xx, yy, c);
    }
}

/* The tint of a set of collision bits: the mean of the bits' colours (bit 0
 * red, 1 green, 2 blue, 3 yellow). */
static void bits_colour(int bits, int &r, int &g, int &b) {
    static const int rgb[4][3] = {{255, 40, 40}, {40, 230, 40}, {60, 100, 255}, {250, 230, 0}};
    int n = 0;
    r = g = b = 0;
    for (int i = 0; i < 4; i++)
        if (bits & (1 << i)) {
            r += rgb[i][0];
            g += rgb[i][1];
            b += rgb[i][2];
            n++;
        }
    if (n) r /= n, g /= n, b /= n;
}

/* The collision tint, the grid and the pinned cell's outline, over the map
 * drawn in (x, y, w, h) of t. Staggered cells overlap, so their tint covers
 * the middle half of the block and their grid line is the block's diamond. */
static void draw_marks(const View &v, BITMAP *t, int x, int y, int w, int h) {
    CellInfo pin;
    if (v.pinned) pin = view_cell(v, v.pinx, v.piny);
    if (!v.overlay && !v.grid && !pin.inside) return;
    const int ocl = t->cl, oct = t->ct, ocr = t->cr, ocb = t->cb;
    set_clip_rect(t, x, y, x + w - 1, y + h - 1);
    const int bw = mapblockwidth, bh = mapblockheight, gx = mapblockgapx, gy = mapblockgapy;
    const int gridc = colour(t, 200, 200, 200), pinc = colour(t, 255, 255, 255);
    int tints[16][3];
    for (int i = 0; i < 16; i++)
        bits_colour(i, tints[i][0], tints[i][1], tints[i][2]);
    each_cell(v, x, y, w, h, [&](int c, int r, int cx, int cy) {
        if (v.overlay) {
            const int bits = MapGetBlock(c, r)->flags & 0x0F;
            if (bits) {
                const int *k = tints[bits];
                if (v.staggered)
                    tint(t, cx + bw / 4, cy + bh / 4, cx + bw / 4 + bw / 2 - 1,
                         cy + bh / 4 + bh / 2 - 1, k[0], k[1], k[2]);
                else
                    tint(t, cx, cy, cx + gx - 1, cy + gy - 1, k[0], k[1], k[2]);
            }
        }
        const bool pinned = pin.inside && c == pin.col && r == pin.row;
        if (!v.grid && !pinned) return;
        const int lc = pinned ? pinc : gridc;
        if (v.staggered) {
            const int mx = cx + bw / 2, my = cy + bh / 2;
            line(t, mx, cy, cx + bw - 1, my, lc);
            line(t, cx + bw - 1, my, mx, cy + bh - 1, lc);
            line(t, mx, cy + bh - 1, cx, my, lc);
            line(t, cx, my, mx, cy, lc);
        } else if (pinned) {
            rect(t, cx, cy, cx + gx - 1, cy + gy - 1, lc);
            rect(t, cx + 1, cy + 1, cx + gx - 2, cy + gy - 2, lc);
        } else {
            hline(t, cx, cy, cx + gx - 1, lc);
            vline(t, cx, cy, cy + gy - 1, lc);
        }
    });
    set_clip_rect(t, ocl, oct, ocr - 1, ocb - 1);
}

/* ----------------------------------------------------- status and help */

/* The status bar under the map area. Its text changes far less often than
 * frames pass, so the bar is drawn into a bitmap of its own when its lines
 * change and copied otherwise. */
static void draw_status(View &v, BITMAP *dest) {
    int aw, ah;
    view_area(v, aw, ah);
    const int w = dest->w, h = dest->h - ah;
    if (h <= 0) return;
    const std::vector<std::string> lines = view_status(v);
    BITMAP *&bar = v.statusbar;
    if (bar &&
        (bar->w != w || bar->h != h || bitmap_color_depth(bar) != bitmap_color_depth(dest))) {
        destroy_bitmap(bar);
        bar = nullptr;
    }
    if (!bar) {
        bar = create_bitmap_ex(bitmap_color_depth(dest), w, h);
        v.statusdrawn.clear();
    }
    /* Without memory for the bar, it is drawn in place every frame. */
    BITMAP *t = bar ? bar : create_sub_bitmap(dest, 0, ah, w, h);
    if (!t) return;
    /* Only the lines that changed are drawn again (scrolling changes one). */
    const int bgc = colour(t, 24, 24, 36), fgc = colour(t, 230, 230, 230);
    if (v.statusdrawn.size() != lines.size()) {
        clear_to_color(t, bgc);
        v.statusdrawn.assign(lines.size(), std::string());
    }
    for (size_t i = 0; i < lines.size(); i++) {
        if (bar && lines[i] == v.statusdrawn[i]) continue;
        const int y = 2 + int(i) * 10;
        rectfill(t, 0, y - 1, w - 1, y + 8, bgc);
        textout_ex(t, font, lines[i].c_str(), 4, y, fgc, -1);
        v.statusdrawn[i] = bar ? lines[i] : std::string();
    }
    if (bar)
        blit(bar, dest, 0, 0, 0, ah, w, h);
    else
        destroy_bitmap(t);
}

static void draw_help(const View &v, BITMAP *dest) {
    int aw, ah, n;
    view_area(v, aw, ah);
    const KeyHelp *keys = view_key_table(n);
    const int bw = 52 * 8 + 16, bh = (n + 2) * 10 + 8;
    const int x = std::max(0, (aw - bw) / 2), y = std::max(0, (ah - bh) / 2);
    rectfill(dest, x, y, x + bw - 1, y + bh - 1, colour(dest, 16, 16, 28));
    rect(dest, x, y, x + bw - 1, y + bh - 1, colour(dest, 200, 200, 200));
    const int head = colour(dest, 255, 220, 120), fgc = colour(dest, 230, 230, 230);
    textout_ex(dest, font, "fmpview keys", x + 8, y + 6, head, -1);
    for (int i = 0; i < n; i++) {
        textout_ex(dest, font, keys[i].keys, x + 8, y + 26 + i * 10, head, -1);
        textout_ex(dest, font, keys[i].what, x + 8 + 14 * 8, y + 26 + i * 10, fgc, -1);
    }
}

/* ------------------------------------------------------------- a frame */

void view_compose(View &v, BITMAP *dest) {
    int aw, ah, cw, ch, dx, dy, dw, dh;
    view_area(v, aw, ah);
    view_size(v, cw, ch);
    view_drawn(v, dx, dy, dw, dh);

    /* At zoom 1 the view is drawn in place; zoomed, it is composed at its
     * own size and scaled into the window. */
    BITMAP *t = dest;
    if (v.zoom > 1) {
        const int depth = bitmap_color_depth(dest);
        if (v.work && (v.work->w != cw || v.work->h != ch || bitmap_color_depth(v.work) != depth))
            view_release(v);
        if (!v.work) v.work = create_bitmap_ex(depth, cw, ch);
        if (!v.work) {
            /* No memory for the zoom: show the view unscaled. */
            v.zoom = 1;
            view_clamp(v);
            view_compose(v, dest);
            return;
        }
        t = v.work;
    }
    if (dw < cw || dh < ch) rectfill(t, 0, 0, cw - 1, ch - 1, colour(t, 0, 0, 0));
    draw_layers(v, t, dx, dy, dw, dh);
    draw_marks(v, t, dx, dy, dw, dh);
    if (t != dest) {
        const int ocl = dest->cl, oct = dest->ct, ocr = dest->cr, ocb = dest->cb;
        set_clip_rect(dest, 0, 0, aw - 1, ah - 1);
        stretch_blit(t, dest, 0, 0, cw, ch, 0, 0, cw * v.zoom, ch * v.zoom);
        set_clip_rect(dest, ocl, oct, ocr - 1, ocb - 1);
    }
    draw_status(v, dest);
    if (v.help) draw_help(v, dest);
}

} // namespace fmpview
