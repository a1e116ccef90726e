/* a4_reference.cpp - the Allegro 4 side of the Allegro 5 module's pixel
 * test: every drawing geometry of the drawing tests (drawfix.h), drawn by
 * the Allegro 4 module into memory bitmaps at 16 and 32 bits, written to
 * standard output as a stream the Allegro 5 test replays (test_allegro5.cpp
 * reads it; the two never share a process, so that no program holds both
 * Allegros). Each picture goes out as 5-6-5 words at 16 bits or 0x00RRGGBB
 * words at 32, made from the library's own channel shifts.
 *
 * The stream, in the host's byte order, records one after the other:
 *   'D' depth          the target depth of what follows
 *   'B' picture        what every target holds before a case is drawn
 *   'M' name image     a map (the writer's file image) at its own depth
 *   'P' w h picture    the parallax backdrop's picture
 *   'T' n              n animation ticks
 *   'C' call sx sy x y w h  name picture   a drawing call and what it draws
 *   'E'                the end
 * Usage: a4_reference > STREAM (no arguments). */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "drawfix.h"

using namespace drawfix;

namespace {

void put_int(int v) {
    fwrite(&v, sizeof v, 1, stdout);
}
void put_tag(char t) {
    fputc(t, stdout);
}
void put_text(const std::string &s) {
    put_int(int(s.size()));
    fwrite(s.data(), 1, s.size(), stdout);
}

/* A bitmap's pixels in the stream's words. */
void put_picture(BITMAP *b) {
    const int depth = bitmap_color_depth(b);
    std::vector<uint32_t> row32(size_t(b->w));
    std::vector<uint16_t> row16(size_t(b->w));
    for (int y = 0; y < b->h; y++) {
        for (int x = 0; x < b->w; x++) {
            if (depth == 16) {
                const uint32_t p = ((const uint16_t *)b->line[y])[x];
                row16[size_t(x)] =
                    uint16_t((((p >> _rgb_r_shift_16) & 31) << 11) |
                             (((p >> _rgb_g_shift_16) & 63) << 5) | ((p >> _rgb_b_shift_16) & 31));
            } else {
                const uint32_t p = ((const uint32_t *)b->line[y])[x];
                row32[size_t(x)] = (((p >> _rgb_r_shift_32) & 255) << 16) |
                                   (((p >> _rgb_g_shift_32) & 255) << 8) |
                                   ((p >> _rgb_b_shift_32) & 255);
            }
        }
        if (depth == 16)
            fwrite(row16.data(), 2, row16.size(), stdout);
        else
            fwrite(row32.data(), 4, row32.size(), stdout);
    }
}

/* The table map's graphics at depth, as the renderer's test makes them:
 * ids as colours at 15 to 32 bits; at 8 bits an index of its own for every
 * id, 0 where masked, with a colour map of its own. */
mapwriter::Map at_depth(mapwriter::Map m, int depth) {
    if (depth == 16) return m;
    const mapwriter::Bytes sixteen = m.bgfx;
    m.depth = int16_t(depth);
    m.bgfx.clear();
    for (size_t i = 0; i + 1 < sixteen.size(); i += 2) {
        const int id = (sixteen[i] << 8) | sixteen[i + 1];
        if (depth == 8) {
            m.bgfx.push_back(id == MASK ? 0 : uint8_t(1 + id % 251));
        } else {
            const int r = (id >> 11) << 3, g = ((id >> 5) & 63) << 2, b = (id & 31) << 3;
            if (id == MASK)
                mapwriter::put_pixel(m.bgfx, depth, 255, 0, 255);
            else
                mapwriter::put_pixel(m.bgfx, depth, r | 4, g | 1, b | 2);
        }
    }
    if (depth == 8) {
        m.has_cmap = true;
        m.cmap.clear();
        for (int i = 0; i < 256; i++) {
            m.cmap.push_back(uint8_t(i * 7));
            m.cmap.push_back(uint8_t(255 - i));
            m.cmap.push_back(uint8_t(i * 13));
        }
    }
    return m;
}

/* A pattern of the bitmap's depth that no graphic draws alike. */
void wipe_deep(BITMAP *b) {
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            putpixel(b, x, y, makecol(x & 255, 77, y & 255));
}

enum Call { BG, BGT, FG0, FG1, FG2, ROWS, PARALLAX, CALLS };

void draw(BITMAP *dest, int c, const Viewport &v, BITMAP *parallax) {
    switch (c) {
    case BG:
        return MapDrawBG(dest, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h);
    case BGT:
        return MapDrawBGT(dest, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h);
    case FG0:
    case FG1:
    case FG2:
        return MapDrawFG(dest, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h, c - FG0);
    case ROWS:
        for (int r = -1; r < 30; r++)
            MapDrawRow(dest, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h, r, NULL);
        return;
    default:
        return MapDrawParallax(dest, parallax, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h);
    }
}

} // namespace

int main() {
    static char out[1 << 20];
    setvbuf(stdout, out, _IOFBF, sizeof out);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 2;

    std::vector<Geometry> all(std::begin(geometries), std::end(geometries));
    all.insert(all.end(), std::begin(more_geometries), std::end(more_geometries));
    all.push_back({"plain 32x32, stacked pillars and half blocks", 32, 32, 32, 32, 0, 0});
    all.push_back({"staggered 64x32, stacked pillars and half blocks", 64, 32, 64, 32, 32, 16});
    /* 8-bit maps, through their colour map, on a few of them. */
    const size_t eight[] = {0, 5, 6, 9 + 4};
    const Viewport shown[] = {views[0], views[2], views[3], views[4], views[6], views[9]};

    for (int depth : {16, 32}) {
        set_color_depth(depth);
        screen = create_bitmap_ex(depth, 640, 480);
        BITMAP *dest = create_bitmap_ex(depth, 640, 480),
               *pattern = create_bitmap_ex(depth, 640, 480),
               *picture = create_bitmap_ex(depth, 200, 150);
        wipe_deep(pattern);
        wipe_deep(picture);
        put_tag('D');
        put_int(depth);
        put_tag('B');
        put_picture(pattern);
        std::vector<std::pair<size_t, int>> maps; /* geometry, map depth */
        for (size_t i = 0; i < all.size(); i++)
            maps.push_back({i, depth});
        for (size_t i : eight)
            maps.push_back({i, 8});
        for (const auto &gm : maps) {
            const Geometry &g = all[gm.first];
            mapwriter::Map m = geometry_map(g);
            if (strstr(g.what, "pillars"))
                for (size_t b = 0; b < m.blocks.size(); b += 3)
                    m.blocks[b].flags |= uint8_t(MAPFLAG_STACK | (b % 2   ? MAPFLAG_LEFTHALF
                                                                  : b % 5 ? MAPFLAG_RIGHTHALF
                                                                          : 0));
            m = at_depth(m, gm.second);
            const mapwriter::Bytes img = mapwriter::write(m);
            if (MapDecodeSized(img.data(), long(img.size())) != 0) {
                fprintf(stderr, "a4_reference: %s: %s\n", g.what, maperrortext);
                return 1;
            }
            put_tag('M');
            put_text(std::string(g.what) + " / " + std::to_string(gm.second) + "-bit map");
            put_int(int(img.size()));
            fwrite(img.data(), 1, img.size(), stdout);
            BITMAP *par = MapMakeParallaxBitmap(picture, 0);
            put_tag('P');
            put_int(picture->w);
            put_int(picture->h);
            put_picture(picture);
            for (int ticks : {0, 7}) {
                put_tag('T');
                put_int(ticks);
                for (int t = 0; t < ticks; t++)
                    MapUpdateAnims();
                for (const Viewport &v : shown)
                    for (int c = 0; c < CALLS; c++) {
                        blit(pattern, dest, 0, 0, 0, 0, 640, 480);
                        draw(dest, c, v, par);
                        put_tag('C');
                        for (int n : {c, v.scrollx, v.scrolly, v.x, v.y, v.w, v.h})
                            put_int(n);
                        put_text(std::string(v.what) + " / " + std::to_string(ticks) + " ticks");
                        put_picture(dest);
                    }
            }
            destroy_bitmap(par);
            MapFreeMem();
        }
        destroy_bitmap(dest);
        destroy_bitmap(pattern);
        destroy_bitmap(picture);
        destroy_bitmap(screen);
        screen = NULL;
    }
    put_tag('E');
    return fflush(stdout) == 0 ? 0 : 1;
}
