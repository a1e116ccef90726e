/* make_maps.cpp - writes the small map of each example with the map writer
 * (mapwriter.h), at build time, so that no binary map is kept in the tree.
 * Usage: make_maps NAME OUT.fmp, NAME one of scroll, isometric, parallax,
 * animation, memory, click. Every map has 16-bit graphics drawn here. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>

#include "mapwriter.h"

using mapwriter::Map;

namespace {

/* A pixel function gives the colour of pixel (u, v) of a graphic; a negative
 * red means transparent (the mask colour, 255, 0, 255). */
struct Rgb {
    int r, g, b;
};
typedef std::function<Rgb(int u, int v)> Painter;
const Rgb CLEAR = {-1, 0, 0};

/* Appends one graphic block of the map's block size. */
void add_graphic(Map &m, const Painter &paint) {
    for (int v = 0; v < m.blockheight; v++)
        for (int u = 0; u < m.blockwidth; u++) {
            Rgb c = paint(u, v);
            if (c.r < 0) c = {255, 0, 255};
            mapwriter::put_pixel(m.bgfx, m.depth, c.r, c.g, c.b);
        }
}

mapwriter::Block block(int bg, int fg = 0, int flags = 0) {
    mapwriter::Block b;
    b.bg = bg;
    b.fg = fg;
    b.flags = uint8_t(flags);
    return b;
}

/* A little-endian type-1 map of width x height cells of bw x bh pixels. */
Map plain(int width, int height, int bw, int bh) {
    Map m;
    m.orderflag = 1;
    m.maptype = 1;
    m.width = int16_t(width);
    m.height = int16_t(height);
    m.blockwidth = int16_t(bw);
    m.blockheight = int16_t(bh);
    m.depth = 16;
    m.layers[0].assign(size_t(width) * height, 0);
    add_graphic(m, [](int, int) { return Rgb{0, 0, 0}; }); /* graphic 0: the empty block */
    return m;
}

void set(Map &m, int x, int y, int v) {
    m.layers[0][size_t(y) * m.width + x] = int16_t(v);
}

/* Stable pseudo-random numbers from a cell position. */
unsigned hash(int x, int y) {
    unsigned h = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u;
    h ^= h >> 13;
    return h * 2654435761u;
}

Rgb brick(int u, int v) {
    const bool mortar = v % 8 == 7 || (u + (v / 8 % 2) * 8) % 16 == 15;
    return mortar ? Rgb{90, 90, 90} : Rgb{170, 60, 40};
}
Rgb grass(int u, int v) {
    return Rgb{40, 140 + (u * 7 + v * 3) % 40, 50};
}
Rgb flower(int u, int v) {
    const int du = u - 8, dv = v - 8;
    if (du * du + dv * dv <= 4) return {250, 220, 40};
    if (du * du + dv * dv <= 16) return {230, 80, 160};
    return CLEAR;
}

/* Scrolling: 80 x 60 cells, larger than the window both ways: a brick
 * border, grass, brick walls and flowers in the foreground. */
Map scroll_map() {
    Map m = plain(80, 60, 16, 16);
    add_graphic(m, brick);  /* 1 */
    add_graphic(m, grass);  /* 2 */
    add_graphic(m, flower); /* 3 */
    m.blocks = {block(0), block(1, 0, 1), block(2), block(2, 3)};
    for (int y = 0; y < m.height; y++)
        for (int x = 0; x < m.width; x++) {
            const bool edge = x == 0 || y == 0 || x == m.width - 1 || y == m.height - 1;
            const unsigned h = hash(x, y) % 100;
            set(m, x, y, edge || (x % 12 == 6 && y % 9 < 5) ? 1 : h < 8 ? 3 : 2);
        }
    return m;
}

/* Diamonds of a staggered map: inside |u - w/2| / (w/2) + |v - h/2| / (h/2) <= 1. */
bool in_diamond(int u, int v, int w, int h) {
    return std::abs(2 * u + 1 - w) * h + std::abs(2 * v + 1 - h) * w <= w * h;
}

/* A staggered (isometric) map: 64 x 32 diamonds, rows 32 pixels apart, odd
 * rows shifted by half a diamond. Some cells carry a crate in the
 * foreground, others a pillar of two crates. The click map has no crates
 * and a click mask: the diamond itself. */
Map isometric_map(bool clickmask) {
    Map m = plain(12, 34, 64, 32);
    m.gapx = 64;
    m.gapy = 32;
    m.staggerx = 32;
    m.staggery = 16;
    auto tile = [](int r, int g, int b) {
        return [=](int u, int v) {
            if (!in_diamond(u, v, 64, 32)) return CLEAR;
            const int shade = (u + v) % 8 < 4 ? 0 : 12;
            return Rgb{r + shade, g + shade, b + shade};
        };
    };
    add_graphic(m, tile(60, 150, 60)); /* 1 grass */
    add_graphic(m, tile(40, 80, 190)); /* 2 water */
    add_graphic(m, [](int u, int v) {  /* 3 a crate standing on a diamond */
                                      if (u < 16 || u >= 48 || v < 4) return CLEAR;
                                      const bool rim = u < 18 || u >= 46 || v < 6 || v >= 30;
                                      return rim ? Rgb{100, 60, 20} : Rgb{180, 120, 60};
    });
    add_graphic(m, [](int u, int v) { /* 4 the click mask: the diamond */
                                      return in_diamond(u, v, 64, 32) ? Rgb{255, 255, 255} : CLEAR;
    });
    if (clickmask) m.clickmask = 4;
    /* 0 empty, 1 grass, 2 water, 3 grass with a crate, 4 grass with a
     * pillar of two crates (foreground and foreground2, one block height
     * apart). */
    mapwriter::Block pillar = block(1, 3);
    pillar.fg2 = 3;
    m.blocks = {block(0), block(1), block(2), block(1, 3), pillar};
    for (int y = 0; y < m.height; y++)
        for (int x = 0; x < m.width; x++) {
            const unsigned h = hash(x, y) % 100;
            int v = h < 15 ? 2 : 1;
            if (!clickmask && (x == 2 || x == 9) && y % 6 == 3) v = 3;
            if (!clickmask && x == 7 && y % 10 == 5) v = 4;
            set(m, x, y, v);
        }
    return m;
}

/* Parallax: 60 x 40 cells; the sky blocks are see-through and fully clear,
 * so the backdrop shows through them; hills and platforms are opaque. */
Map parallax_map() {
    Map m = plain(60, 40, 16, 16);
    add_graphic(m, [](int, int) { return CLEAR; });                            /* 1 sky */
    add_graphic(m, [](int u, int v) { return Rgb{110 + u * 2, 80 + v, 40}; }); /* 2 earth */
    add_graphic(
        m, [](int u, int v) { /* 3 half sky, half leaves */
                              return (u * 3 + v * 5) % 7 < 3 ? CLEAR : Rgb{30, 120 + v * 4, 30};
        });
    m.blocks = {block(0), block(1, 0, 0x10), block(2), block(3, 0, 0x10)};
    for (int y = 0; y < m.height; y++)
        for (int x = 0; x < m.width; x++) {
            const int ground = 20 + (x / 6) % 4 + (x / 15) % 2; /* rolling hills */
            int v = y >= ground ? 2 : 1;
            if (y < ground && y >= ground - 3 && x % 9 < 3) v = 3;
            if (y == 14 && x % 16 < 6) v = 2;
            set(m, x, y, v);
        }
    return m;
}

/* Animation: one screen of 40 x 30 cells; water that cycles through four
 * frames, lamps that bounce through three, on a brick wall. */
Map animation_map() {
    Map m = plain(40, 30, 16, 16);
    add_graphic(m, brick);      /* 1 */
    for (int f = 0; f < 4; f++) /* 2..5 water waves */
        add_graphic(m, [f](int u, int v) {
            return (u + v + f * 4) % 16 < 5 ? Rgb{150, 200, 255} : Rgb{30, 70, 200};
        });
    for (int f = 0; f < 3; f++) /* 6..8 a lamp getting brighter */
        add_graphic(m, [f](int u, int v) {
            const int du = u - 8, dv = v - 8;
            return du * du + dv * dv <= 30 ? Rgb{120 + 60 * f, 100 + 70 * f, 20} : CLEAR;
        });
    m.blocks = {block(0), block(1)};
    for (int f = 0; f < 4; f++)
        m.blocks.push_back(block(2 + f)); /* 2..5 */
    for (int f = 0; f < 3; f++)
        m.blocks.push_back(block(1, 6 + f)); /* 6..8 */
    m.has_anims = true;
    m.animseq = {2, 3, 4, 5, 6, 7, 8};
    mapwriter::Anim water;
    water.type = 1; /* cycle */
    water.delay = 5;
    water.start = water.current = 0;
    water.end = 4;
    mapwriter::Anim lamp;
    lamp.type = 5; /* bounce */
    lamp.delay = 3;
    lamp.start = lamp.current = 4;
    lamp.end = 7;
    m.anims = {water, lamp};
    /* Cell -1 is the last animation record (lamp), -2 the one before (water). */
    for (int y = 0; y < m.height; y++)
        for (int x = 0; x < m.width; x++)
            set(m, x, y, y >= 22 ? -2 : (x % 6 == 3 && y % 5 == 2) ? -1 : 1);
    return m;
}

/* Memory: one screen, drawn from a map read into memory: a checkerboard of
 * two colours with a frame. */
Map memory_map() {
    Map m = plain(40, 30, 16, 16);
    add_graphic(m, [](int u, int v) { return Rgb{200, 200, 60 + u * 4 + v}; }); /* 1 */
    add_graphic(m, [](int u, int v) { return Rgb{60, 60 + v * 4, 120 + u}; });  /* 2 */
    add_graphic(m, brick);                                                      /* 3 */
    m.blocks = {block(0), block(1), block(2), block(3)};
    for (int y = 0; y < m.height; y++)
        for (int x = 0; x < m.width; x++) {
            const bool edge = x == 0 || y == 0 || x == m.width - 1 || y == m.height - 1;
            set(m, x, y, edge ? 3 : (x / 4 + y / 4) % 2 ? 1 : 2);
        }
    return m;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr,
                "usage: make_maps scroll|isometric|parallax|animation|memory|click OUT.fmp\n");
        return 2;
    }
    const std::string name = argv[1];
    Map m;
    if (name == "scroll")
        m = scroll_map();
    else if (name == "isometric")
        m = isometric_map(false);
    else if (name == "parallax")
        m = parallax_map();
    else if (name == "animation")
        m = animation_map();
    else if (name == "memory")
        m = memory_map();
    else if (name == "click")
        m = isometric_map(true);
    else {
        fprintf(stderr, "make_maps: no map called '%s'\n", argv[1]);
        return 2;
    }
    if (!mapwriter::write_file(m, argv[2])) {
        fprintf(stderr, "make_maps: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
