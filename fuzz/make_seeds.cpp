/* make_seeds.cpp - writes the fuzzers' seed corpus with our map writer: small
 * honest maps of every chunk kind, map type 0 to 3, graphics depth 8, 15, 16,
 * 24 and 32, both byte orders, plain and staggered, with animations of every
 * type. Usage: make_seeds <folder>; prints how many files it wrote. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "mapwriter.h"

using namespace mapwriter;

/* count graphic blocks of w x h pixels at depth: stripes, a magenta corner
 * (the mask colour) and, in block 0, nothing but magenta (the empty block). */
static Bytes graphics(int depth, int w, int h, int count) {
    Bytes out;
    for (int g = 0; g < count; g++)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const bool mask = g == 0 || (x + y < 3) || (x >= w - 2 && y >= h - 2);
                if (depth == 8)
                    put_pixel(out, 8, mask ? 0 : 1 + (g * 7 + x + y) % 200, 0, 0);
                else if (mask)
                    put_pixel(out, depth, 255, 0, 255);
                else
                    put_pixel(out, depth, (g * 60 + x * 9) & 255, (y * 20) & 255, (g * 33) & 255);
            }
    return out;
}

static Bytes colour_map(size_t n) {
    Bytes c;
    for (size_t i = 0; i < n; i++)
        c.push_back(uint8_t(i * 7 + 3));
    return c;
}

struct Shape {
    int maptype, depth, orderflag;
    bool staggered = false;
    int mphdlen = 38;
    int blockstrsize = 32;
    bool agfx = false, agfx_first = false;
    int animtypes = 0; /* which set of animation types */
    bool all_layers = false;
};

static Map make(const Shape &s) {
    Map m;
    m.maptype = uint8_t(s.maptype);
    m.orderflag = uint8_t(s.orderflag);
    m.depth = int16_t(s.depth);
    m.mphdlen = s.mphdlen;
    m.blockstrsize = int16_t(s.blockstrsize);
    m.width = 7;
    m.height = 6;
    if (s.staggered) {
        m.blockwidth = 16;
        m.blockheight = 8;
        m.gapx = 16;
        m.gapy = 8;
        m.staggerx = 8;
        m.staggery = 4;
        m.clickmask = 2;
        m.height = 9;
    } else {
        m.blockwidth = 8;
        m.blockheight = 8;
    }
    const int ngfx = 5;
    m.bgfx = graphics(s.depth, m.blockwidth, m.blockheight, ngfx);
    if (s.depth == 8 || s.agfx || s.maptype == 2) {
        m.has_cmap = true;
        m.cmap = colour_map(768);
    }
    if (s.agfx) {
        m.agfx = graphics(8, m.blockwidth, m.blockheight, ngfx);
        m.agfx_first = s.agfx_first;
    }
    /* Records: backgrounds over every graphic, foregrounds sometimes, and the
     * flags the drawing reads (see-through, stack, the two halves). */
    const uint8_t flags[] = {0x00, 0x11, 0x20, 0x40, 0x80, 0xC1, 0x30};
    for (int i = 0; i < 7; i++) {
        Block b;
        b.bg = i % ngfx;
        b.fg = i % 3 == 1 ? 1 + i % (ngfx - 1) : 0;
        b.fg2 = i % 4 == 2 ? 3 : 0;
        b.fg3 = i == 5 ? 4 : 0;
        b.userlong1 = i * 1000 - 2;
        b.userlong2 = -i;
        b.usershort1 = uint16_t(i * 3);
        b.usershort2 = 65535;
        b.userbyte1 = uint8_t(200 + i);
        b.userbyte2 = uint8_t(i);
        b.userbyte3 = 1;
        b.flags = flags[i];
        m.blocks.push_back(b);
    }
    m.has_anims = true;
    m.animseq = {1, 2, 3, 4, 5, 6, 0, 2};
    const int8_t sets[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 0, 1, 5}};
    const int8_t *types = sets[s.animtypes % 3];
    for (int k = 0; k < 4; k++) {
        Anim a;
        a.type = types[k];
        a.delay = uint8_t(k == 3 ? 128 + s.maptype : k);
        a.start = k;
        a.end = k == 2 ? k + 1 : k + 4;                  /* one one-frame range */
        if (k == 3 && s.animtypes == 2) a.end = a.start; /* an empty range */
        m.anims.push_back(a);
    }
    /* Layers with runs (type 2) and repeats of the row above (type 3),
     * animation references -1 to -4. */
    const size_t cells = size_t(m.width) * size_t(m.height);
    for (int l = 0; l < 8; l++) {
        if (l > 1 && !(s.all_layers || l == 7)) continue;
        std::vector<int16_t> &v = m.layers[l];
        for (size_t i = 0; i < cells; i++) {
            const int x = int(i % size_t(m.width)), y = int(i / size_t(m.width));
            int16_t c = int16_t((y < 2 ? 0 : (x + y * l) % 7));
            if (x == 3 && y % 2 == 1) c = int16_t(-1 - (y / 2) % 4);
            if (y == m.height - 1) c = int16_t(y % 3 + 1);
            v.push_back(c);
        }
    }
    m.has_novc = true;
    m.novc = s.staggered ? "0,2-3" : "1-2,4";
    m.after.push_back(Chunk{"ATHR", Bytes{'s', 'e', 'e', 'd', 0}});
    m.after.push_back(Chunk{"EDHD", Bytes{1, 2, 3}}); /* odd length: no pad byte */
    return m;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    mkdir(dir.c_str(), 0777);
    int written = 0;
    auto emit = [&](const Shape &s, const std::string &extra) {
        const std::string name = dir + "/seed-t" + std::to_string(s.maptype) + "-d" +
                                 std::to_string(s.depth) + (s.orderflag == 1 ? "-lsb" : "-msb") +
                                 extra + ".fmp";
        if (!write_file(make(s), name)) {
            fprintf(stderr, "make_seeds: cannot write %s\n", name.c_str());
            exit(1);
        }
        written++;
    };
    const int depths[] = {8, 15, 16, 24, 32};
    for (int t = 0; t <= 3; t++)
        for (int d : depths)
            for (int o = 0; o <= 1; o++) {
                Shape s{t, d, o};
                s.animtypes = (t + d) % 3;
                emit(s, "");
            }
    /* Variants: staggered with a click mask, short headers, longer records,
     * both graphics chunks in either order, all eight layers. */
    for (int t = 0; t <= 3; t++) {
        Shape iso{t, 16, t & 1};
        iso.staggered = true;
        iso.animtypes = t % 3;
        emit(iso, "-iso");
        Shape shorthdr{t, 24, 1};
        shorthdr.mphdlen = t % 2 ? 24 : 36;
        emit(shorthdr, "-hdr" + std::to_string(shorthdr.mphdlen));
        Shape rec{t, 32, 0};
        rec.blockstrsize = 40;
        rec.all_layers = true;
        emit(rec, "-rec40-layers");
        Shape both{t, 16, t & 1};
        both.agfx = true;
        both.agfx_first = t % 2 == 0;
        emit(both, both.agfx_first ? "-agfx-bgfx" : "-bgfx-agfx");
    }
    printf("make_seeds: %d maps in %s\n", written, dir.c_str());
    return 0;
}
