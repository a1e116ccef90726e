/* fuzz_level.cpp - libFuzzer target over the level text: the input is a
 * level description. It is parsed; one that parses is built on a small
 * tileset made here (eight blocks of the level's block size, after its
 * margin and spacing), written by the map writer and decoded by the engine,
 * and the loaded map must be what the text says: size, gaps, block records,
 * animations, every cell, and a pixel of every graphic block. */
#include <allegro.h>
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "levelfile.h"
#include "mapengine.h"
#include "mapwriter.h"

/* A mismatch between the text and the loaded map is a finding. */
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) abort();                                                                      \
    } while (0)

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) abort();
    set_color_depth(16);
    screen = create_bitmap(16, 16);
    if (!screen) abort();
    return 0;
}

/* Colour of block t: channels of 0 or 255 only, which every depth keeps
 * exactly; block 5 is the mask colour. */
static void tile_colour(int t, int rgb[3]) {
    rgb[0] = t & 1 ? 255 : 0;
    rgb[1] = t & 2 ? 255 : 0;
    rgb[2] = t & 4 ? 255 : 0;
}

static void make_tileset(const levelfile::Level &lv, Picture &pic) {
    const int cols = 4, rows = 2;
    pic.width = 2 * lv.margin + cols * lv.blockwidth + (cols - 1) * lv.spacing;
    pic.height = 2 * lv.margin + rows * lv.blockheight + (rows - 1) * lv.spacing;
    pic.rgba.assign(size_t(pic.width) * size_t(pic.height) * 4, 128);
    for (int t = 0; t < cols * rows; t++) {
        int rgb[3];
        tile_colour(t, rgb);
        const int x0 = lv.margin + (t % cols) * (lv.blockwidth + lv.spacing);
        const int y0 = lv.margin + (t / cols) * (lv.blockheight + lv.spacing);
        for (int y = 0; y < lv.blockheight; y++)
            for (int x = 0; x < lv.blockwidth; x++) {
                unsigned char *p =
                    &pic.rgba[(size_t(y0 + y) * size_t(pic.width) + size_t(x0 + x)) * 4];
                p[0] = uint8_t(rgb[0]), p[1] = uint8_t(rgb[1]), p[2] = uint8_t(rgb[2]), p[3] = 255;
            }
    }
}

static intptr_t tile(int g) {
    return intptr_t(abmTiles[g]);
}

static void check_loaded(const levelfile::Level &lv, int ngfx) {
    FUZZ_CHECK(mapwidth == lv.width && mapheight == lv.height);
    FUZZ_CHECK(mapblockwidth == lv.blockwidth && mapblockheight == lv.blockheight);
    FUZZ_CHECK(maptype == lv.maptype && mapislsb == (lv.lsb ? 1 : 0) && mapaltdepth == lv.depth);
    FUZZ_CHECK(mapblockgapx == (lv.gapx ? lv.gapx : lv.blockwidth));
    FUZZ_CHECK(mapblockgapy == (lv.gapy ? lv.gapy : lv.blockheight));
    FUZZ_CHECK(mapblockstaggerx == lv.staggerx && mapblockstaggery == lv.staggery);
    FUZZ_CHECK(mapclickmask == lv.clickmask);
    FUZZ_CHECK(mapnumblockgfx == ngfx && mapnumblockstr == int(lv.blocks.size()));
    for (size_t k = 0; k < lv.blocks.size(); k++) {
        const mapwriter::Block &w = lv.blocks[k];
        const MapBlockRecord &b = mapblockstrpt[k];
        FUZZ_CHECK(b.background == tile(w.bg));
        FUZZ_CHECK(b.foreground == (w.fg ? tile(w.fg) : 0));
        FUZZ_CHECK(b.foreground2 == (w.fg2 ? tile(w.fg2) : 0));
        FUZZ_CHECK(b.foreground3 == (w.fg3 ? tile(w.fg3) : 0));
        FUZZ_CHECK(b.userlong1 == w.userlong1 && b.userlong2 == w.userlong2);
        FUZZ_CHECK(b.usershort1 == w.usershort1 && b.usershort2 == w.usershort2);
        FUZZ_CHECK(b.userbyte1 == w.userbyte1 && b.userbyte2 == w.userbyte2 &&
                   b.userbyte3 == w.userbyte3 && b.flags == w.flags);
    }
    const long nanims = mapanimstrpt ? long(mapanimstrendpt - mapanimstrpt) - 1 : 0;
    FUZZ_CHECK(nanims == long(lv.anims.size()));
    for (long k = 0; k < nanims; k++) {
        const MapAnimRecord &a = mapanimstrpt[1 + k];
        const levelfile::Anim &w = lv.anims[size_t(k)];
        FUZZ_CHECK(a.animtype == w.type && a.animdelay == w.delay && a.animuser == w.user);
        FUZZ_CHECK(a.animend - a.animstart == int32_t(w.frames.size()));
        for (size_t f = 0; f < w.frames.size(); f++)
            FUZZ_CHECK(mapanimseqpt[a.animstart + int32_t(f)] == w.frames[f]);
    }
    for (int l = 0; l < 8; l++) {
        FUZZ_CHECK((mapmappt[l] != nullptr) == !lv.layers[l].empty());
        for (size_t i = 0; i < lv.layers[l].size(); i++)
            FUZZ_CHECK(mapmappt[l][i] == lv.layers[l][i]);
    }
    for (int t = 0; t < ngfx; t++) {
        int rgb[3];
        tile_colour(t, rgb);
        const int c = getpixel(abmTiles[t], lv.blockwidth - 1, lv.blockheight - 1);
        FUZZ_CHECK(getr(c) == rgb[0] && getg(c) == rgb[1] && getb(c) == rgb[2]);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    levelfile::Level lv;
    std::vector<levelfile::Diagnostic> diags;
    const bool ok =
        levelfile::parse(std::string(reinterpret_cast<const char *>(data), size), lv, diags);
    FUZZ_CHECK(ok == diags.empty());
    if (!ok) return 0;
    /* A tileset of eight blocks, unless the block size makes it large. */
    const long long w = 2LL * lv.margin + 4LL * lv.blockwidth + 3LL * lv.spacing;
    const long long h = 2LL * lv.margin + 2LL * lv.blockheight + lv.spacing;
    if (w * h > (1 << 20)) return 0;
    Picture pic;
    make_tileset(lv, pic);
    mapwriter::Map m;
    if (!levelfile::build_map(lv, pic, m, diags)) {
        FUZZ_CHECK(!diags.empty());
        return 0;
    }
    const mapwriter::Bytes image = mapwriter::write(m);
    /* Whatever the builder accepts, the engine must load as written. */
    FUZZ_CHECK(MapDecode(image.data()) == 0);
    check_loaded(lv, m.numblockgfx);
    MapFreeMem();
    return 0;
}
