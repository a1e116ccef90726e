/* fuzz_level.cpp - libFuzzer target over the level text: the input is a
 * level description. It is parsed; one that parses is built on a small
 * tileset made here (eight blocks of the level's block size, after its
 * margin and spacing), written by the map writer and read by the engine's
 * core, and the map must be what the text says: size, gaps, block records,
 * animations, every cell, and a pixel of every graphic block as the
 * renderer converts it. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "levelfile.h"
#include "mapengine_core.h"
#include "mapwriter.h"

/* A mismatch between the text and the loaded map is a finding. */
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) abort();                                                                      \
    } while (0)

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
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

static void check_read(const levelfile::Level &lv, const MapData &d, int ngfx) {
    FUZZ_CHECK(d.width == lv.width && d.height == lv.height);
    FUZZ_CHECK(d.blockwidth == lv.blockwidth && d.blockheight == lv.blockheight);
    FUZZ_CHECK(d.type == lv.maptype && d.islsb == (lv.lsb ? 1 : 0) && d.gfxdepth == lv.depth);
    FUZZ_CHECK(d.blockgapx == (lv.gapx ? lv.gapx : lv.blockwidth));
    FUZZ_CHECK(d.blockgapy == (lv.gapy ? lv.gapy : lv.blockheight));
    FUZZ_CHECK(d.blockstaggerx == lv.staggerx && d.blockstaggery == lv.staggery);
    FUZZ_CHECK(d.clickmask == lv.clickmask);
    FUZZ_CHECK(d.numblockgfx == ngfx && d.numblockstr == int(lv.blocks.size()));
    for (size_t k = 0; k < lv.blocks.size(); k++) {
        const mapwriter::Block &w = lv.blocks[k];
        const MapBlockRecord &b = d.blocks[k];
        FUZZ_CHECK(b.background == w.bg && b.foreground == w.fg && b.foreground2 == w.fg2 &&
                   b.foreground3 == w.fg3);
        FUZZ_CHECK(b.userlong1 == w.userlong1 && b.userlong2 == w.userlong2);
        FUZZ_CHECK(b.usershort1 == w.usershort1 && b.usershort2 == w.usershort2);
        FUZZ_CHECK(b.userbyte1 == w.userbyte1 && b.userbyte2 == w.userbyte2 &&
                   b.userbyte3 == w.userbyte3 && b.flags == w.flags);
    }
    const long nanims = d.anims ? d.numanims - 1 : 0;
    FUZZ_CHECK(nanims == long(lv.anims.size()));
    for (long k = 0; k < nanims; k++) {
        const MapAnimRecord &a = d.anims[1 + k];
        const levelfile::Anim &w = lv.anims[size_t(k)];
        FUZZ_CHECK(a.animtype == w.type && a.animdelay == w.delay && a.animuser == w.user);
        FUZZ_CHECK(a.animend - a.animstart == int32_t(w.frames.size()));
        for (size_t f = 0; f < w.frames.size(); f++)
            FUZZ_CHECK(d.animseq[a.animstart + int32_t(f)] == w.frames[f]);
    }
    for (int l = 0; l < 8; l++) {
        FUZZ_CHECK((d.layers[l] != nullptr) == !lv.layers[l].empty());
        for (size_t i = 0; i < lv.layers[l].size(); i++)
            FUZZ_CHECK(d.layers[l][i] == lv.layers[l][i]);
    }
    /* The last pixel of every graphic block, converted to 5-6-5 pixels:
     * each channel all ones or none. */
    const MapPixelFormat f = {16, 0xf800, 0x07e0, 0x001f};
    MapRenderer *r = MapRendererCreate(&d, &f);
    FUZZ_CHECK(r != nullptr);
    for (int t = 0; t < ngfx; t++) {
        int rgb[3];
        tile_colour(t, rgb);
        long pitch = 0;
        const uint16_t *px = (const uint16_t *)MapRendererTile(r, t, &pitch);
        FUZZ_CHECK(px != nullptr);
        const unsigned c = px[(lv.blockheight - 1) * (pitch / 2) + lv.blockwidth - 1];
        const unsigned ch[3] = {c >> 11, (c >> 5) & 63, c & 31}, full[3] = {31, 63, 31};
        for (int k = 0; k < 3; k++)
            FUZZ_CHECK(ch[k] == (rgb[k] ? full[k] : 0u));
    }
    MapRendererFree(r);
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
    /* Whatever the builder accepts, the engine must read as written. */
    MapData d;
    FUZZ_CHECK(MapReadImage(image.data(), long(image.size()), &d) == 0);
    check_read(lv, d, m.numblockgfx);
    MapDataFree(&d);
    return 0;
}
