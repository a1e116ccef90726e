/* levelfile_build.cpp - a parsed level and its tileset picture made into a
 * map for the writer: the sheet cut into blocks after margin and spacing,
 * alpha folded into the mask colour, the colour map at depth 8, the
 * animation records, and the check that the map type holds every value. */
#include "levelfile.h"

#include <map>

namespace levelfile {

/* Where block t of the sheet starts, in pixels. */
struct Sheet {
    int cols = 0, rows = 0;
    int x0(const Level &lv, int t) const {
        return lv.margin + (t % cols) * (lv.blockwidth + lv.spacing);
    }
    int y0(const Level &lv, int t) const {
        return lv.margin + (t / cols) * (lv.blockheight + lv.spacing);
    }
};

/* Blocks along one side of n pixels, or -1 when they do not fill it:
 * n = 2 * margin + k * block + (k - 1) * spacing. */
static long blocks_along(long n, long block, long margin, long spacing) {
    long inner = n - 2 * margin + spacing;
    if (inner <= 0 || inner % (block + spacing) != 0) return -1;
    return inner / (block + spacing);
}

/* Cuts the blocks in the file layout of the level's depth; at depth 8 the
 * colours are gathered into a colour map (the mask colour is index 0).
 * false when depth 8 meets more colours than a colour map holds. */
static bool cut_blocks(const Picture &pic, const Level &lv, const Sheet &sh, int count,
                       mapwriter::Map &m) {
    std::map<uint32_t, int> index; /* 0xRRGGBB -> colour map index */
    if (lv.depth == 8) {
        m.has_cmap = true;
        m.cmap.assign(768, 0);
        m.cmap[0] = 255;
        m.cmap[2] = 255;
        index[0xFF00FF] = 0;
    }
    const size_t bpp = size_t((lv.depth + 1) / 8);
    m.bgfx.reserve(size_t(count) * size_t(lv.blockwidth) * size_t(lv.blockheight) * bpp);
    for (int t = 0; t < count; t++) {
        const int x0 = sh.x0(lv, t), y0 = sh.y0(lv, t);
        for (int y = 0; y < lv.blockheight; y++)
            for (int x = 0; x < lv.blockwidth; x++) {
                const unsigned char *p =
                    &pic.rgba[(size_t(y0 + y) * size_t(pic.width) + size_t(x0 + x)) * 4];
                /* Below half opacity is the mask colour; the rest is opaque. */
                int r = p[0], g = p[1], b = p[2];
                if (p[3] < 128) r = 255, g = 0, b = 255;
                if (lv.depth != 8) {
                    mapwriter::put_pixel(m.bgfx, lv.depth, r, g, b);
                    continue;
                }
                const uint32_t key = (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
                auto it = index.find(key);
                if (it == index.end()) {
                    const int i = int(index.size());
                    if (i > 255) return false;
                    it = index.emplace(key, i).first;
                    m.cmap[size_t(i) * 3] = uint8_t(r);
                    m.cmap[size_t(i) * 3 + 1] = uint8_t(g);
                    m.cmap[size_t(i) * 3 + 2] = uint8_t(b);
                }
                m.bgfx.push_back(uint8_t(it->second));
            }
    }
    return true;
}

bool build_map(const Level &lv, const Picture &pic, mapwriter::Map &m,
               std::vector<Diagnostic> &diags, Warnings *warn) {
    const size_t before = diags.size();
    Diagnostic at{lv.tileset_line, lv.tileset_col, ""};
    auto refuse = [&](const std::string &msg) {
        at.message = msg;
        diags.push_back(at);
        return false;
    };
    const std::string sheet = "tileset '" + lv.tileset + "' (" + std::to_string(pic.width) + "x" +
                              std::to_string(pic.height) + " pixels)";
    const std::string cut = lv.margin || lv.spacing
                                ? " with margin " + std::to_string(lv.margin) + " and spacing " +
                                      std::to_string(lv.spacing)
                                : "";
    const std::string bs = std::to_string(lv.blockwidth) + "x" + std::to_string(lv.blockheight);
    Sheet sh;
    const long cols = blocks_along(pic.width, lv.blockwidth, lv.margin, lv.spacing);
    const long rows = blocks_along(pic.height, lv.blockheight, lv.margin, lv.spacing);
    if (cols < 0 || rows < 0)
        return refuse("the block size " + bs + " does not divide the " + sheet + cut + ": " +
                      (cols < 0 ? "its width" : "its height") + " is not a whole number of blocks");
    sh.cols = int(cols);
    sh.rows = int(rows);
    long count = cols * rows;
    if (lv.tilecount > 0) {
        if (lv.tilecount > count)
            return refuse("tilecount = " + std::to_string(lv.tilecount) +
                          " asks for more than the " + std::to_string(count) + " blocks of " + bs +
                          " of the " + sheet);
        count = lv.tilecount;
    }
    if (count > 32767) return refuse("the " + sheet + " holds more than 32767 blocks of " + bs);
    for (const TileUse &u : lv.tiles_used)
        if (u.tile >= count)
            diags.push_back(Diagnostic{u.line, u.col,
                                       "tile " + std::to_string(u.tile) +
                                           " is beyond the tileset's " + std::to_string(count) +
                                           " blocks (0 to " + std::to_string(count - 1) + ")"});
    if (diags.size() != before) return false;

    if (warn) {
        PictureAlphaReport a = picture_alpha_report(pic);
        warn->partial_alpha = a.partial;
        warn->fringe = a.fringe;
    }

    m = mapwriter::Map();
    m.orderflag = lv.lsb ? 1 : 0;
    m.maptype = uint8_t(lv.maptype);
    m.width = int16_t(lv.width);
    m.height = int16_t(lv.height);
    m.blockwidth = int16_t(lv.blockwidth);
    m.blockheight = int16_t(lv.blockheight);
    m.depth = int16_t(lv.depth);
    m.gapx = int16_t(lv.gapx);
    m.gapy = int16_t(lv.gapy);
    m.staggerx = int16_t(lv.staggerx);
    m.staggery = int16_t(lv.staggery);
    m.clickmask = int16_t(lv.clickmask);
    m.blocks = lv.blocks;
    m.numblockgfx = int(count);
    if (!cut_blocks(pic, lv, sh, int(count), m))
        return refuse("the " + sheet +
                      " has more than 255 colours besides the mask colour; depth 8 cannot hold "
                      "them");
    if (!lv.anims.empty()) {
        m.has_anims = true;
        for (const Anim &a : lv.anims) {
            mapwriter::Anim r;
            r.type = int8_t(a.type);
            r.delay = uint8_t(a.delay);
            r.count = int8_t(a.delay);
            r.user = uint8_t(a.user);
            r.start = r.current = int32_t(m.animseq.size());
            for (int f : a.frames)
                m.animseq.push_back(f);
            r.end = int32_t(m.animseq.size());
            m.anims.push_back(r);
        }
    }
    for (int i = 0; i < 8; i++)
        m.layers[i] = lv.layers[i];
    std::string why;
    if (!mapwriter::fits(m, why)) {
        diags.push_back(Diagnostic{0, 0, why});
        return false;
    }
    return true;
}

} // namespace levelfile
