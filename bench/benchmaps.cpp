/* benchmaps.cpp - builds the benchmark maps with the map writer and starts
 * Allegro headless; see benchmaps.h for what each map holds. */
#include "benchmaps.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include "mapengine.h"

namespace benchmaps {

using mapwriter::Map;

bool start_headless() {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return false;
    set_color_depth(16);
    screen = create_bitmap_ex(16, 640, 480);
    return screen != nullptr;
}

/* A small deterministic generator, so that every run builds the same maps. */
struct Lcg {
    uint32_t s;
    uint32_t next() {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    int below(int n) { return int(next() % uint32_t(n)); }
};

/* One 16-bit file pixel of colour (r, g, b), or of the mask colour. */
static void pixel(mapwriter::Bytes &out, bool mask, int r, int g, int b) {
    if (mask)
        mapwriter::put_pixel(out, 16, 255, 0, 255);
    else
        mapwriter::put_pixel(out, 16, r & 0xf8, g & 0xfc, (b & 0xf8) == 0xf8 ? 0xf0 : b & 0xf8);
}

/* Appends graphic n of bw x bh: shape 0 opaque, 1 a diamond (mask outside),
 * 2 a disc (mask outside). Colours vary by n and position and never match
 * the mask colour. */
static void graphic(Map &m, int n, int shape) {
    const int bw = m.blockwidth, bh = m.blockheight;
    for (int v = 0; v < bh; v++)
        for (int u = 0; u < bw; u++) {
            bool mask = false;
            const int du = 2 * u + 1 - bw, dv = 2 * v + 1 - bh; /* from the centre, doubled */
            if (shape == 1) mask = abs(du) * bh + abs(dv) * bw > bw * bh;
            if (shape == 2) mask = 4 * (du * du + dv * dv) > 9 * (bw < bh ? bw * bw : bh * bh) / 4;
            pixel(m.bgfx, mask, n * 37 + u * 5, n * 11 + v * 7, 64 + ((u ^ v) & 31));
        }
}

Map drawing_map(int w, int h, int bw, int bh, bool staggered) {
    Map m;
    m.maptype = 1;
    m.width = short(w);
    m.height = short(h);
    m.blockwidth = short(bw);
    m.blockheight = short(bh);
    if (staggered) {
        m.staggerx = short(bw / 2);
        m.staggery = short(bh / 2);
    }
    m.depth = 16;
    /* Graphic 0 is the empty block; 1..16 backgrounds; 17..20 foregrounds. */
    for (int v = 0; v < bw * bh; v++)
        mapwriter::put_pixel(m.bgfx, 16, 255, 0, 255);
    for (int n = 1; n <= 16; n++)
        graphic(m, n, staggered ? 1 : 0);
    for (int n = 17; n <= 20; n++)
        graphic(m, n, 2);
    /* Records 0..15: a background alone; 16..31: with a foreground. */
    for (int i = 0; i < 32; i++) {
        mapwriter::Block b;
        b.bg = 1 + (i & 15);
        b.fg = i >= 16 ? 17 + (i & 3) : 0;
        m.blocks.push_back(b);
    }
    Lcg g{12345};
    m.layers[0].resize(size_t(w) * h);
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) {
            const bool fg = (c + 2 * r) % 4 == 0; /* one cell in four */
            m.layers[0][size_t(r) * w + c] = short((fg ? 16 : 0) + g.below(16));
        }
    return m;
}

Map game_map() {
    Map m = drawing_map(200, 20, 32, 32, false);
    /* Records 32..47: the backgrounds again, solid, for the ground rows. */
    for (int i = 0; i < 16; i++) {
        mapwriter::Block b = m.blocks[size_t(i)];
        b.flags = MAPFLAG_COLLIDE0;
        m.blocks.push_back(b);
    }
    for (int r = 16; r < 20; r++)
        for (int c = 0; c < 200; c++)
            m.layers[0][size_t(r) * 200 + c] = short(32 + (c + r) % 16);
    return m;
}

Map load_map() {
    Map m;
    m.maptype = 2;
    m.width = 1024;
    m.height = 1024;
    m.blockwidth = 16;
    m.blockheight = 16;
    m.depth = 16;
    for (int n = 0; n < 256; n++)
        graphic(m, n, n % 4 == 3 ? 2 : 0);
    for (int i = 0; i < 256; i++) {
        mapwriter::Block b;
        b.bg = i;
        b.fg = i % 4 == 0 ? (i + 3) % 256 : 0;
        b.flags = uint8_t(i & 1);
        m.blocks.push_back(b);
    }
    Lcg g{777};
    std::vector<int16_t> &cells = m.layers[0];
    cells.resize(size_t(1024) * 1024);
    for (int r = 0; r < 1024; r++) {
        int c = 0;
        bool run = (r & 1) != 0;
        while (c < 1024) {
            int n = run ? 3 + g.below(30) : 1 + g.below(8);
            if (n > 1024 - c) n = 1024 - c;
            const int v = g.below(256);
            for (int k = 0; k < n; k++, c++) {
                /* A literal stretch varies from cell to cell. */
                cells[size_t(r) * 1024 + c] = short(run ? v : (v + 1 + k) % 256);
            }
            run = !run;
        }
    }
    return m;
}

Map overview_map() {
    Map m;
    m.maptype = 1;
    m.width = 1000;
    m.height = 1000;
    m.blockwidth = 32;
    m.blockheight = 32;
    m.depth = 16;
    for (int n = 0; n < 256; n++)
        graphic(m, n, n >= 192 ? 2 : 0);
    for (int i = 0; i < 256; i++) {
        mapwriter::Block b;
        b.bg = i % 192;
        b.fg = i % 4 == 0 ? 192 + i / 4 : 0;
        m.blocks.push_back(b);
    }
    m.layers[0].resize(size_t(1000) * 1000);
    for (int r = 0; r < 1000; r++)
        for (int c = 0; c < 1000; c++)
            m.layers[0][size_t(r) * 1000 + c] = short((c * 31 + r * 17) % 256);
    return m;
}

Map tiles_map(int ngfx) {
    Map m;
    m.maptype = 1;
    m.width = 16;
    m.height = 16;
    m.blockwidth = 16;
    m.blockheight = 16;
    m.depth = 16;
    for (int n = 0; n < ngfx; n++)
        graphic(m, n, n % 4 == 3 ? 2 : 0);
    for (int i = 0; i < 16; i++) {
        mapwriter::Block b;
        b.bg = i;
        b.fg = i + 16;
        m.blocks.push_back(b);
    }
    m.layers[0].assign(256, 0);
    return m;
}

std::vector<std::pair<int, int>> offsets(int mw, int mh, int bw, int bh) {
    std::vector<std::pair<int, int>> out;
    const int rx = mw - 640 - 2 * bw, ry = mh - 480 - 2 * bh; /* room to scroll */
    for (int k = 0; k < 8; k++) {
        int x = bw + (37 + k * 211) % (rx > 1 ? rx : 1);
        int y = bh + (23 + k * 157) % (ry > 1 ? ry : 1);
        if (x % bw == 0) x++;
        if (y % bh == 0) y++;
        out.push_back({x, y});
    }
    return out;
}

bool decode(const Map &m) {
    mapwriter::Bytes b = mapwriter::write(m);
    return MapDecode(b.data()) == 0;
}

static std::string temp_dir;
static std::vector<std::string> temp_files;

std::string temp_path(const std::string &name) {
    if (temp_dir.empty()) {
        char tmpl[] = "/tmp/mapbench-XXXXXX";
        const char *d = mkdtemp(tmpl);
        temp_dir = d ? d : "/tmp";
    }
    temp_files.push_back(temp_dir + "/" + name);
    return temp_files.back();
}

void remove_temp() {
    for (const std::string &f : temp_files)
        unlink(f.c_str());
    temp_files.clear();
    if (!temp_dir.empty() && temp_dir != "/tmp") rmdir(temp_dir.c_str());
    temp_dir.clear();
}

} // namespace benchmaps
