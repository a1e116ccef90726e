/* fmpbuild.cpp - the map builder command: reads a level description, cuts
 * its tileset picture into block graphics at the depth asked for, and writes
 * the map file with the map writer. Runs without a display.
 */
#include <allegro.h>
#include <errno.h>
#include <loadpng.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "levelfile.h"
#include "mapengine_version.h"
#include "mapwriter.h"

static const char *const usage_head =
    "NAME\n"
    "    fmpbuild - build a map file from a readable level description\n"
    "\n"
    "SYNOPSIS\n"
    "    fmpbuild LEVEL -o OUT.fmp [--tileset-dir DIR] [--type N]\n"
    "             [--byteorder little|big] [--depth D]\n"
    "    fmpbuild --help\n"
    "\n"
    "DESCRIPTION\n"
    "    Reads the level description LEVEL (format below), loads its tileset\n"
    "    picture, cuts it into blocks of the level's block size and writes a\n"
    "    FORM/FMAP map file: header, block records, animations, block graphics\n"
    "    and one layer chunk per grid. Needs no display.\n"
    "\n"
    "    -o, --output OUT     the map file to write (required)\n"
    "    -T, --tileset-dir DIR\n"
    "                         look for the tileset in DIR instead of the\n"
    "                         level's folder (for pictures made at build time)\n"
    "    --type N             map type 0..3, instead of the level's\n"
    "    --byteorder little|big\n"
    "                         byte order, instead of the level's\n"
    "    --depth D            graphics depth 8, 15, 16, 24 or 32, instead of\n"
    "                         the level's\n"
    "    -h, --help           this text\n"
    "    --version            the version\n"
    "\n"
    "LEVEL FORMAT\n";

static const char *const usage_tail =
    "\n"
    "    Pixels of the mask colour (255, 0, 255) are transparent where a\n"
    "    graphic is drawn masked (foregrounds); at depth 8 they become colour\n"
    "    index 0.\n"
    "\n"
    "EXIT STATUS\n"
    "    0   the map was written\n"
    "    1   the level description is wrong (each fault is reported as\n"
    "        FILE:LINE:COLUMN: message) or the arguments are\n"
    "    2   the level, the tileset or the output could not be read or written\n"
    "\n"
    "EXAMPLE\n"
    "    A two-block level on a tileset of 16x16 blocks:\n"
    "\n"
    "        [map]\n"
    "        tileset = tiles.png\n"
    "        blocksize = 16x16\n"
    "        [legend]\n"
    "        . bg=1\n"
    "        # bg=2 solid\n"
    "        [layer 0]\n"
    "        ........\n"
    "        ##....##\n"
    "        ########\n"
    "\n"
    "    fmpbuild level.txt -o level.fmp\n"
    "    fmpbuild levels/sample.level -T build/art -o build/assets/sample.fmp\n";

static void usage_error(const std::string &msg) {
    fprintf(stderr, "fmpbuild: %s (see fmpbuild --help)\n", msg.c_str());
}

static std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/* The picture's pixels as 8-bit r, g, b, whatever depth Allegro loaded it at. */
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
};

static bool load_picture(const std::string &path, Picture &pic) {
    PALETTE pal;
    /* Everything is converted to 32 bits on loading; the channels are then
     * read through the depth's own getters, whatever packing the library
     * chose without a display. */
    set_color_depth(32);
    set_color_conversion(COLORCONV_TOTAL);
    BITMAP *bmp = load_bitmap(path.c_str(), pal);
    if (!bmp) return false;
    int depth = bitmap_color_depth(bmp);
    if (depth == 8) select_palette(pal);
    pic.w = bmp->w;
    pic.h = bmp->h;
    pic.rgb.resize(size_t(pic.w) * size_t(pic.h) * 3);
    size_t k = 0;
    for (int y = 0; y < pic.h; y++)
        for (int x = 0; x < pic.w; x++) {
            int c = getpixel(bmp, x, y);
            pic.rgb[k++] = uint8_t(getr_depth(depth, c));
            pic.rgb[k++] = uint8_t(getg_depth(depth, c));
            pic.rgb[k++] = uint8_t(getb_depth(depth, c));
        }
    destroy_bitmap(bmp);
    return true;
}

/* Cuts the picture into blocks, left to right and top to bottom, and stores
 * them in the file layout of depth; at depth 8 the colours are gathered into
 * a colour map (the mask colour is index 0). False when depth 8 meets more
 * colours than a colour map holds. */
static bool cut_blocks(const Picture &pic, const levelfile::Level &lv, int count,
                       mapwriter::Map &m) {
    int cols = pic.w / lv.blockwidth;
    std::map<uint32_t, int> index; /* 0xRRGGBB -> colour map index */
    if (lv.depth == 8) {
        m.has_cmap = true;
        m.cmap.assign(768, 0);
        m.cmap[0] = 255;
        m.cmap[2] = 255;
        index[0xFF00FF] = 0;
    }
    for (int t = 0; t < count; t++) {
        int x0 = (t % cols) * lv.blockwidth, y0 = (t / cols) * lv.blockheight;
        for (int y = 0; y < lv.blockheight; y++)
            for (int x = 0; x < lv.blockwidth; x++) {
                const uint8_t *p = &pic.rgb[(size_t(y0 + y) * size_t(pic.w) + size_t(x0 + x)) * 3];
                if (lv.depth != 8) {
                    mapwriter::put_pixel(m.bgfx, lv.depth, p[0], p[1], p[2]);
                    continue;
                }
                uint32_t key = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
                auto it = index.find(key);
                if (it == index.end()) {
                    int i = int(index.size());
                    if (i > 255) return false;
                    index[key] = i;
                    m.cmap[size_t(i) * 3] = p[0];
                    m.cmap[size_t(i) * 3 + 1] = p[1];
                    m.cmap[size_t(i) * 3 + 2] = p[2];
                    it = index.find(key);
                }
                m.bgfx.push_back(uint8_t(it->second));
            }
    }
    return true;
}

int main(int argc, char **argv) {
    if (argc == 2 && !strcmp(argv[1], "--version")) {
        printf("fmpbuild (fmapengine) %s\n", MAPENGINE_VERSION_STRING);
        return 0;
    }
    std::string level_path, out_path, tileset_dir;
    int type = -1, depth = -1, order = -1;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](std::string &dst) {
            if (i + 1 >= argc) {
                usage_error(a + " needs a value");
                return false;
            }
            dst = argv[++i];
            return true;
        };
        std::string v;
        if (a == "-h" || a == "--help") {
            fputs(usage_head, stdout);
            fputs(levelfile::format_help, stdout);
            fputs(usage_tail, stdout);
            return 0;
        } else if (a == "-o" || a == "--output") {
            if (!value(out_path)) return 1;
        } else if (a == "-T" || a == "--tileset-dir") {
            if (!value(tileset_dir)) return 1;
        } else if (a == "--type") {
            if (!value(v)) return 1;
            if (v.size() != 1 || v[0] < '0' || v[0] > '3') {
                usage_error("--type takes 0, 1, 2 or 3, not '" + v + "'");
                return 1;
            }
            type = v[0] - '0';
        } else if (a == "--byteorder") {
            if (!value(v)) return 1;
            if (v != "little" && v != "big") {
                usage_error("--byteorder takes little or big, not '" + v + "'");
                return 1;
            }
            order = v == "little";
        } else if (a == "--depth") {
            if (!value(v)) return 1;
            if (v != "8" && v != "15" && v != "16" && v != "24" && v != "32") {
                usage_error("--depth takes 8, 15, 16, 24 or 32, not '" + v + "'");
                return 1;
            }
            depth = atoi(v.c_str());
        } else if (!a.empty() && a[0] == '-') {
            usage_error("unknown option '" + a + "'");
            return 1;
        } else if (level_path.empty()) {
            level_path = a;
        } else {
            usage_error("more than one level given ('" + level_path + "', '" + a + "')");
            return 1;
        }
    }
    if (level_path.empty()) {
        usage_error("no level description given");
        return 1;
    }
    if (out_path.empty()) {
        usage_error("no output given (-o OUT.fmp)");
        return 1;
    }

    std::ifstream in(level_path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "fmpbuild: cannot read '%s': %s\n", level_path.c_str(), strerror(errno));
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        fprintf(stderr, "fmpbuild: cannot read '%s'\n", level_path.c_str());
        return 2;
    }

    levelfile::Level lv;
    std::vector<levelfile::Diagnostic> diags;
    if (!levelfile::parse(text.str(), lv, diags)) {
        for (const levelfile::Diagnostic &d : diags)
            fprintf(stderr, "%s\n", levelfile::format(level_path, d).c_str());
        return 1;
    }
    if (type >= 0) lv.maptype = type;
    if (order >= 0) lv.lsb = order == 1;
    if (depth >= 0) lv.depth = depth;

    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "fmpbuild: cannot start Allegro: %s\n", allegro_error);
        return 2;
    }
    register_png_file_type();

    std::string pic_path =
        lv.tileset[0] == '/'
            ? lv.tileset
            : (tileset_dir.empty() ? folder_of(level_path) : tileset_dir + "/") + lv.tileset;
    levelfile::Diagnostic at{lv.tileset_line, lv.tileset_col, ""};
    Picture pic;
    if (!load_picture(pic_path, pic)) {
        at.message =
            "cannot load tileset '" + pic_path + "' (" +
            (exists(pic_path.c_str()) ? "not a PNG or BMP picture Allegro reads" : "no such file") +
            ")";
        fprintf(stderr, "%s\n", levelfile::format(level_path, at).c_str());
        return 2;
    }
    long count = long(pic.w / lv.blockwidth) * long(pic.h / lv.blockheight);
    if (count == 0 || count > 32767) {
        at.message = "tileset '" + pic_path + "' (" + std::to_string(pic.w) + "x" +
                     std::to_string(pic.h) + ") holds " + (count ? "more than 32767" : "no") +
                     " blocks of " + std::to_string(lv.blockwidth) + "x" +
                     std::to_string(lv.blockheight);
        fprintf(stderr, "%s\n", levelfile::format(level_path, at).c_str());
        return 1;
    }
    bool bad = false;
    for (const levelfile::TileUse &u : lv.tiles_used)
        if (u.tile >= count) {
            levelfile::Diagnostic d{u.line, u.col,
                                    "tile " + std::to_string(u.tile) + " is beyond the tileset's " +
                                        std::to_string(count) + " blocks (0 to " +
                                        std::to_string(count - 1) + ")"};
            fprintf(stderr, "%s\n", levelfile::format(level_path, d).c_str());
            bad = true;
        }
    if (bad) return 1;

    mapwriter::Map m;
    m.orderflag = lv.lsb ? 1 : 0;
    m.maptype = uint8_t(lv.maptype);
    m.width = int16_t(lv.width);
    m.height = int16_t(lv.height);
    m.blockwidth = int16_t(lv.blockwidth);
    m.blockheight = int16_t(lv.blockheight);
    m.depth = int16_t(lv.depth);
    m.blocks = lv.blocks;
    m.numblockgfx = int(count);
    if (!cut_blocks(pic, lv, int(count), m)) {
        at.message = "tileset '" + pic_path +
                     "' has more than 255 colours besides the mask "
                     "colour; depth 8 cannot hold them";
        fprintf(stderr, "%s\n", levelfile::format(level_path, at).c_str());
        return 1;
    }
    if (!lv.anims.empty()) {
        m.has_anims = true;
        for (const levelfile::Anim &a : lv.anims) {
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

    if (!mapwriter::write_file(m, out_path)) {
        fprintf(stderr, "fmpbuild: cannot write '%s': %s\n", out_path.c_str(), strerror(errno));
        return 2;
    }
    return 0;
}
END_OF_MAIN()
