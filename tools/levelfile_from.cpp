/* levelfile_from.cpp - a map read through the engine, described as level
 * text: [map] settings from the header, one legend entry per block record
 * and per animation (keys handed out in a fixed order, wider keys once the
 * alphabet runs out), the animations' frames, the grids, and the graphic
 * blocks laid out on a tileset sheet. */
#include <allegro.h>
#include <errno.h>
#include <string.h>

#include <cmath>
#include <unordered_map>

#include "cli.h"
#include "levelfile.h"
#include "levelfile_from.h"
#include "mapengine.h"

namespace levelfile {

/* A memory bitmap stands in for the screen: the engine converts the
 * graphics to its depth, and that depth is all it asks of it. */
static bool stand_in_screen(int depth, std::string &why) {
    static bool started = false;
    if (!started) {
        if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
            why = std::string("cannot start Allegro: ") + allegro_error;
            return false;
        }
        started = true;
    }
    static BITMAP *stand_in = nullptr;
    if (stand_in) destroy_bitmap(stand_in);
    set_color_depth(depth);
    stand_in = create_bitmap_ex(depth, 16, 16);
    if (!stand_in) {
        why = "no memory for the stand-in screen";
        return false;
    }
    screen = stand_in;
    return true;
}

/* The key of legend entry i when keys are width characters long. */
static std::string key_of(long i, int width) {
    const long n = long(strlen(cell_alphabet));
    std::string k(size_t(width), ' ');
    for (int p = width - 1; p >= 0; p--) {
        k[size_t(p)] = cell_alphabet[i % n];
        i /= n;
    }
    return k;
}

static const char *const anim_names[] = {"off",      "cycle",  "cycleback", "once",
                                         "oncehold", "bounce", "revbounce"};

/* Describes the loaded map; the module state must hold a map converted for
 * a 32-bit screen (or an 8-bit one for an 8-bit map). */
static int describe(const std::string &tileset_name, FromResult &out, std::string &why) {
    const int count = mapnumblockgfx;
    const int bw = mapblockwidth, bh = mapblockheight;
    const int depth = mapaltdepth;
    auto refuse = [&](const std::string &s) {
        why = s;
        return int(CLI_REFUSED);
    };
    if (bw < 1 || bh < 1 || bw > 4096 || bh > 4096)
        return refuse("blocks of " + std::to_string(bw) + "x" + std::to_string(bh) +
                      " pixels are beyond a level description's 4096 on a side");
    if (count < 1 || !abmTiles) return refuse("the map has no graphic blocks to make a tileset of");
    if (mapblockgapx < 1 || mapblockgapy < 1 || mapblockstaggerx < 0 || mapblockstaggery < 0)
        return refuse("gaps of " + std::to_string(mapblockgapx) + "x" +
                      std::to_string(mapblockgapy) + " and a stagger of " +
                      std::to_string(mapblockstaggerx) + "x" + std::to_string(mapblockstaggery) +
                      " cannot be written in a level description");

    /* The sheet: about square, within the picture limits fmpbuild reads. */
    const PictureLimits lim;
    long cols = long(std::ceil(std::sqrt(double(count) * bh / bw)));
    if (cols < 1) cols = 1;
    if (cols > count) cols = count;
    if (cols * bw > lim.max_side) cols = long(lim.max_side / bw);
    const long rows = (count + cols - 1) / cols;
    if (rows * bh > lim.max_side || cols * bw * rows * bh > lim.max_pixels)
        return refuse(std::to_string(count) + " graphic blocks of " + std::to_string(bw) + "x" +
                      std::to_string(bh) + " do not fit one tileset picture of at most " +
                      std::to_string(lim.max_side) + " pixels on a side");
    Picture &pic = out.tileset;
    pic.width = int(cols * bw);
    pic.height = int(rows * bh);
    pic.rgba.assign(size_t(pic.width) * size_t(pic.height) * 4, 0);
    for (size_t i = 0; i < pic.rgba.size(); i += 4) {
        pic.rgba[i] = 255; /* unused places: the mask colour */
        pic.rgba[i + 2] = 255;
        pic.rgba[i + 3] = 255;
    }
    std::unordered_map<intptr_t, int> tile_no;
    for (int t = 0; t < count; t++) {
        BITMAP *b = abmTiles[t];
        if (!b) return refuse("graphic block " + std::to_string(t) + " has no tile bitmap");
        tile_no[intptr_t(b)] = t;
        const int d = bitmap_color_depth(b);
        const int x0 = int(t % cols) * bw, y0 = int(t / cols) * bh;
        for (int y = 0; y < bh; y++)
            for (int x = 0; x < bw; x++) {
                const int c = getpixel(b, x, y);
                unsigned char *p =
                    &pic.rgba[(size_t(y0 + y) * size_t(pic.width) + size_t(x0 + x)) * 4];
                if (d == 8) {
                    /* Index 0 is the transparent one; the rest through the colour map. */
                    if (c == 0 || !mapcmappt) {
                        p[0] = 255, p[1] = 0, p[2] = 255;
                    } else {
                        p[0] = mapcmappt[3 * c], p[1] = mapcmappt[3 * c + 1];
                        p[2] = mapcmappt[3 * c + 2];
                    }
                } else {
                    p[0] = uint8_t(getr_depth(d, c));
                    p[1] = uint8_t(getg_depth(d, c));
                    p[2] = uint8_t(getb_depth(d, c));
                }
            }
    }

    const long nblocks = mapnumblockstr > 0 ? mapnumblockstr : 0;
    const long nanims = mapanimstrpt ? long(mapanimstrendpt - mapanimstrpt) - 1 : 0;
    const long entries = nblocks + nanims;
    const int width = entries <= 92 ? 1 : entries <= 92 * 92 ? 2 : 3;
    int first_layer = -1;
    for (int l = 0; l < 8 && first_layer < 0; l++)
        if (mapmappt[l]) first_layer = l;
    if (first_layer < 0) return refuse("the map has no layer");
    if (nblocks == 0) return refuse("the map has no block records");

    std::string t;
    auto line = [&](const std::string &s) { t += s + "\n"; };
    line("; made by fmpbuild --from; fmpbuild makes the same map from it again");
    if (mapnovctext[0]) out.dropped.push_back("the system-memory list (NOVC)");
    for (const std::string &d : out.dropped)
        line("; not carried over: " + d);
    line("");
    line("[map]");
    line("tileset = " + tileset_name);
    line("blocksize = " + std::to_string(bw) + "x" + std::to_string(bh));
    if (cols * rows != count) line("tilecount = " + std::to_string(count));
    line("type = " + std::to_string(maptype));
    line(std::string("byteorder = ") + (mapislsb ? "little" : "big"));
    line("depth = " + std::to_string(depth));
    if (mapblockgapx != bw || mapblockgapy != bh)
        line("gap = " + std::to_string(mapblockgapx) + "x" + std::to_string(mapblockgapy));
    if (mapblockstaggerx || mapblockstaggery)
        line("stagger = " + std::to_string(mapblockstaggerx) + "x" +
             std::to_string(mapblockstaggery));
    if (mapclickmask) {
        if (mapclickmask < 0 || mapclickmask >= count)
            return refuse("the click mask names graphic " + std::to_string(mapclickmask) +
                          ", which the map does not hold");
        line("clickmask = " + std::to_string(mapclickmask));
    }
    if (width > 1) line("cellchars = " + std::to_string(width));
    line("");
    line("[legend]");
    auto graphic = [&](intptr_t ref, long k, int &no) {
        auto it = tile_no.find(ref);
        if (it == tile_no.end()) {
            why = "block record " + std::to_string(k) + " names a graphic the map does not hold";
            return false;
        }
        no = it->second;
        return true;
    };
    for (long k = 0; k < nblocks; k++) {
        const MapBlockRecord &b = mapblockstrpt[k];
        std::string e = key_of(k, width);
        int g;
        if (!graphic(b.background, k, g)) return CLI_REFUSED;
        e += " bg=" + std::to_string(g);
        const intptr_t fgs[3] = {b.foreground, b.foreground2, b.foreground3};
        const char *const names[3] = {"fg", "fg2", "fg3"};
        for (int i = 0; i < 3; i++)
            if (fgs[i]) {
                if (!graphic(fgs[i], k, g)) return CLI_REFUSED;
                if (g == 0)
                    return refuse("block record " + std::to_string(k) +
                                  " draws graphic 0 as a foreground, which a level description "
                                  "takes as none");
                e += std::string(" ") + names[i] + "=" + std::to_string(g);
            }
        if (b.flags & 0x01) e += " solid";
        std::string collide;
        for (int bit = 1; bit < 4; bit++)
            if (b.flags & (1 << bit)) collide += (collide.empty() ? "" : ",") + std::to_string(bit);
        if (!collide.empty()) e += " collide=" + collide;
        if (b.flags & 0x10) e += " seethrough";
        if (b.flags & 0x20) e += " stack";
        if (b.flags & 0x40) e += " lefthalf";
        if (b.flags & 0x80) e += " righthalf";
        if (b.userlong1) e += " userlong1=" + std::to_string(b.userlong1);
        if (b.userlong2) e += " userlong2=" + std::to_string(b.userlong2);
        if (b.usershort1) e += " usershort1=" + std::to_string(b.usershort1);
        if (b.usershort2) e += " usershort2=" + std::to_string(b.usershort2);
        if (b.userbyte1) e += " userbyte1=" + std::to_string(b.userbyte1);
        if (b.userbyte2) e += " userbyte2=" + std::to_string(b.userbyte2);
        if (b.userbyte3) e += " userbyte3=" + std::to_string(b.userbyte3);
        line(e);
    }
    for (long k = 0; k < nanims; k++)
        line(key_of(nblocks + k, width) + " anim=a" + std::to_string(k));
    for (long k = 0; k < nanims; k++) {
        const MapAnimRecord &a = mapanimstrpt[1 + k];
        if (a.animtype < 0 || a.animtype > 9)
            return refuse("animation " + std::to_string(k) + " has type " +
                          std::to_string(a.animtype) + ", beyond 0..9");
        if (a.animend <= a.animstart)
            return refuse("animation " + std::to_string(k) +
                          " has no frames, which a level description cannot hold");
        line("");
        line("[anim a" + std::to_string(k) + "]");
        line(std::string("type = ") +
             (a.animtype < 7 ? anim_names[int(a.animtype)] : std::to_string(a.animtype).c_str()));
        line("delay = " + std::to_string(a.animdelay));
        if (a.animuser) line("user = " + std::to_string(a.animuser));
        std::string frames = "frames =";
        for (int32_t i = a.animstart; i < a.animend; i++) {
            const int32_t v = mapanimseqpt[i];
            if (v < 0 || v >= nblocks)
                return refuse("animation " + std::to_string(k) + " shows block " +
                              std::to_string(v) + ", which the map does not hold");
            frames += " " + key_of(v, width);
        }
        line(frames);
    }
    for (int l = 0; l < 8; l++) {
        if (!mapmappt[l]) continue;
        line("");
        line("[layer " + std::to_string(l) + "]");
        std::string row;
        for (int y = 0; y < mapheight; y++) {
            row.clear();
            for (int x = 0; x < mapwidth; x++) {
                const int v = mapmappt[l][size_t(y) * size_t(mapwidth) + size_t(x)];
                const long e = v >= 0 ? v : nblocks + nanims + v;
                if ((v >= 0 && v >= nblocks) || (v < 0 && e < nblocks))
                    return refuse("cell (" + std::to_string(x) + ", " + std::to_string(y) +
                                  ") of layer " + std::to_string(l) + " holds " +
                                  std::to_string(v) + ", which names nothing the map holds");
                row += key_of(e, width);
            }
            line(row);
        }
    }
    out.text.swap(t);
    return CLI_DONE;
}

int from_map(const unsigned char *image, size_t size, const std::string &tileset_name,
             FromResult &out, std::string &why) {
    out = FromResult();
    /* The engine trusts the container's declared size: check it first. */
    if (size < 12 || memcmp(image, "FORM", 4) != 0 || memcmp(image + 8, "FMAP", 4) != 0) {
        why = "not a FORM/FMAP map file";
        return CLI_REFUSED;
    }
    const unsigned long declared = (unsigned long)image[4] << 24 | (unsigned long)image[5] << 16 |
                                   (unsigned long)image[6] << 8 | image[7];
    if (declared + 8 > size) {
        why = "the file is " + std::to_string(size) + " bytes, its header declares " +
              std::to_string(declared + 8);
        return CLI_REFUSED;
    }
    if (!stand_in_screen(32, why)) return CLI_FAILED;
    int st = MapDecode(image);
    /* An 8-bit map is read on an 8-bit screen, so that its colour indices
     * come through as they are. */
    if (st == 0 && mapaltdepth == 8) {
        MapFreeMem();
        if (!stand_in_screen(8, why)) return CLI_FAILED;
        st = MapDecode(image);
    }
    if (st != 0) {
        why = std::string("the engine refuses the map: ") + maperrortext;
        const int code = maperror;
        MapFreeMem();
        return code == MAPERR_NOMEMORY ? CLI_FAILED : CLI_REFUSED;
    }
    int r = describe(tileset_name, out, why);
    MapFreeMem();
    return r;
}

} // namespace levelfile
