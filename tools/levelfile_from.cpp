/* levelfile_from.cpp - a map read by the engine's core into a MapData record
 * (no screen, no Allegro), described as level text: [map] settings from the
 * header, one legend entry per block record and per animation (keys handed
 * out in a fixed order, wider keys once the alphabet runs out), the
 * animations' frames, the grids, and the graphic blocks in the file's own
 * pixels laid out on a tileset sheet. */
#include <string.h>

#include <cmath>

#include "cli.h"
#include "levelfile.h"
#include "levelfile_from.h"
#include "mapengine_core.h"

namespace levelfile {

/* The key of legend entry i when keys are width characters long. */
static std::string key_of(long i, int width) {
    // Must agree with the literal 92 that describe uses to choose the key width. The index i must
    // be below n to the power of width, because higher digits are dropped and two entries would
    // then share a key.
    const long n = long(strlen(cell_alphabet));
    std::string k(size_t(width), ' ');
    for (int p = width - 1; p >= 0; p--) {
        // Writes i as a number in base n, lowest digit last. With 92 characters and width 2, entry
        // 95 takes character 3 at the end, then 95 / 92 = 1 gives character 1 in front.
        k[size_t(p)] = cell_alphabet[i % n];
        i /= n;
    }
    return k;
}

// Indexed by animtype, so the order is fixed. Types 7 to 9 have no name here and are written as
// numbers.
static const char *const anim_names[] = {"off",      "cycle",  "cycleback", "once",
                                         "oncehold", "bounce", "revbounce"};

/* Pixel (x, y) of graphic block t in the file's layout, as 8-bit r, g, b:
 * 15- and 16-bit words high byte first, widened so that the maximum is 255
 * (and the writer's narrowing gives the word back); at depth 8 index 0 is
 * the transparent one and the rest go through the colour map. */
static void file_pixel(const MapData &d, int t, int x, int y, unsigned char *p) {
    const int bpp = (d.gfxdepth + 1) / 8;
    // Blocks lie one after another, each row by row without padding. In 32x32 blocks at depth 16,
    // pixel (3, 1) of block 2 is at ((2 * 32 + 1) * 32 + 3) * 2 = 4166. There is no bounds check
    // here; describe compares gfxbytes with the full size first.
    const size_t at =
        ((size_t(t) * size_t(d.blockheight) + size_t(y)) * size_t(d.blockwidth) + size_t(x)) *
        size_t(bpp);
    const unsigned char *q = d.gfx + at;
    // The top bits are repeated in the low ones, so 31 becomes 248 | 7 = 255 and 16 becomes 128 |
    // 4 = 132. A plain shift would stop at 248.
    auto wide5 = [](unsigned v) { return (unsigned char)((v << 3) | (v >> 2)); };
    auto wide6 = [](unsigned v) { return (unsigned char)((v << 2) | (v >> 4)); };
    switch (d.gfxdepth) {
    case 8:
        // Magenta is what cut_blocks turns back into index 0. Without a colour map the whole block
        // comes out in the mask colour.
        if (q[0] == 0 || !d.cmap) {
            p[0] = 255, p[1] = 0, p[2] = 255;
        } else {
            p[0] = d.cmap[3 * q[0]], p[1] = d.cmap[3 * q[0] + 1], p[2] = d.cmap[3 * q[0] + 2];
        }
        break;
    case 15: {
        const unsigned w = (unsigned(q[0]) << 8) | q[1];
        p[0] = wide5((w >> 10) & 31), p[1] = wide5((w >> 5) & 31), p[2] = wide5(w & 31);
        break;
    }
    case 16: {
        const unsigned w = (unsigned(q[0]) << 8) | q[1];
        p[0] = wide5((w >> 11) & 31), p[1] = wide6((w >> 5) & 63), p[2] = wide5(w & 31);
        break;
    }
    case 24:
        p[0] = q[0], p[1] = q[1], p[2] = q[2];
        break;
    default: /* 32: a pad byte, then r, g, b */
        p[0] = q[1], p[1] = q[2], p[2] = q[3];
        break;
    }
}

/* Describes a map the core has read (a valid record: every cell, graphic
 * number and frame range checked). */
static int describe(const MapData &d, const std::string &tileset_name, FromResult &out,
                    std::string &why) {
    // Refusals set why and return CLI_REFUSED. The text is gathered in a local string and handed
    // over at the very end, so a refusal leaves out.text empty, though out.tileset may already be
    // filled.
    const int count = d.numblockgfx;
    const int bw = d.blockwidth, bh = d.blockheight;
    const int depth = d.gfxdepth;
    auto refuse = [&](const std::string &s) {
        why = s;
        return int(CLI_REFUSED);
    };
    if (bw < 1 || bh < 1 || bw > 4096 || bh > 4096)
        return refuse("blocks of " + std::to_string(bw) + "x" + std::to_string(bh) +
                      " pixels are beyond a level description's 4096 on a side");
    // A count of 0 would also bring cols down to 0 below, and the row count divides by it.
    if (count < 1 || !d.gfx) return refuse("the map has no graphic blocks to make a tileset of");
    const int bpp = (depth + 1) / 8;
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return refuse("graphics of depth " + std::to_string(depth) +
                      " cannot be written in a level description");
    // Computed in double because the product can pass the range of int: 32767 blocks of 4096x4096
    // at 4 bytes are about 2.2e12 bytes. file_pixel relies on this check to stay inside d.gfx.
    if (double(d.gfxbytes) < double(count) * bw * bh * bpp)
        return refuse("the graphics chunk holds fewer than the header's " + std::to_string(count) +
                      " graphic blocks");
    // Level uses a gap of 0 to mean "not set, take the block size", and build_map stores gaps as
    // int16_t, hence the bounds 1 and 32767.
    if (d.blockgapx < 1 || d.blockgapy < 1 || d.blockstaggerx < 0 || d.blockstaggery < 0 ||
        d.blockgapx > 32767 || d.blockgapy > 32767)
        return refuse("gaps of " + std::to_string(d.blockgapx) + "x" + std::to_string(d.blockgapy) +
                      " and a stagger of " + std::to_string(d.blockstaggerx) + "x" +
                      std::to_string(d.blockstaggery) +
                      " cannot be written in a level description");

    /* The sheet: about square, within the picture limits fmpbuild reads. */
    const PictureLimits lim;
    // A square sheet needs cols * bw equal to rows * bh, which gives cols = sqrt(count * bh / bw).
    // For 100 blocks of 32x16 that is sqrt(50), rounded up to 8 columns; 13 rows follow and the
    // sheet is 256x208.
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
        // file_pixel writes r, g and b but not alpha, so the opacity of every block pixel comes
        // from here. With alpha below 128, cut_blocks would turn the whole sheet into the mask
        // colour.
        pic.rgba[i + 3] = 255;
    }
    // Left to right, top to bottom, as Sheet::x0 and y0 cut it again with no margin or spacing.
    // Graphic numbers therefore equal tile numbers, and the legend can write them unchanged.
    for (int t = 0; t < count; t++) {
        const int x0 = int(t % cols) * bw, y0 = int(t / cols) * bh;
        for (int y = 0; y < bh; y++)
            for (int x = 0; x < bw; x++)
                file_pixel(d, t, x, y,
                           &pic.rgba[(size_t(y0 + y) * size_t(pic.width) + size_t(x0 + x)) * 4]);
    }

    const long nblocks = d.blocks && d.numblockstr > 0 ? d.numblockstr : 0;
    // Record 0 of d.anims is skipped: numanims of 4 gives three animations, a0 to a2, from records
    // 1 to 3.
    const long nanims = d.anims && d.numanims > 1 ? d.numanims - 1 : 0;
    const long entries = nblocks + nanims;
    if (entries > 92L * 92 * 92)
        return refuse(std::to_string(entries) +
                      " block records and animations are more than keys of three characters "
                      "tell apart");
    // Blocks and animations share one numbering, so their keys cannot clash. 92 entries fit one
    // character, 93 to 8464 need two, and more need three.
    const int width = entries <= 92 ? 1 : entries <= 92 * 92 ? 2 : 3;
    int first_layer = -1;
    for (int l = 0; l < MAPLAYERS && first_layer < 0; l++)
        if (d.layers[l]) first_layer = l;
    if (first_layer < 0) return refuse("the map has no layer");
    if (nblocks == 0) return refuse("the map has no block records");

    std::string t;
    auto line = [&](const std::string &s) { t += s + "\n"; };
    line("; made by fmpbuild --from; fmpbuild makes the same map from it again");
    if (d.blockstrsize != 32)
        out.dropped.push_back("block records of " + std::to_string(d.blockstrsize) +
                              " bytes (fmpbuild writes 32)");
    if (d.novctext[0]) out.dropped.push_back("the system-memory list (NOVC)");
    // Inside this loop d is a note, not the map. Notes must be added before this point to appear
    // in the text as well as in out.dropped.
    for (const std::string &d : out.dropped)
        line("; not carried over: " + d);
    line("");
    line("[map]");
    line("tileset = " + tileset_name);
    line("blocksize = " + std::to_string(bw) + "x" + std::to_string(bh));
    // Needed when the last row is not full: 100 blocks on 8 x 13 places would otherwise be read
    // back as 104.
    if (cols * rows != count) line("tilecount = " + std::to_string(count));
    line("type = " + std::to_string(d.type));
    line(std::string("byteorder = ") + (d.islsb ? "little" : "big"));
    line("depth = " + std::to_string(depth));
    if (d.blockgapx != bw || d.blockgapy != bh)
        line("gap = " + std::to_string(d.blockgapx) + "x" + std::to_string(d.blockgapy));
    if (d.blockstaggerx || d.blockstaggery)
        line("stagger = " + std::to_string(d.blockstaggerx) + "x" +
             std::to_string(d.blockstaggery));
    if (d.clickmask) {
        if (d.clickmask < 0 || d.clickmask >= count)
            return refuse("the click mask names graphic " + std::to_string(d.clickmask) +
                          ", which the map does not hold");
        line("clickmask = " + std::to_string(d.clickmask));
    }
    if (width > 1) line("cellchars = " + std::to_string(width));
    line("");
    line("[legend]");
    // Takes the reference at full width and narrows it after the range check, so a huge value is
    // refused instead of wrapping into a valid number. On false, why is already set.
    auto graphic = [&](intptr_t ref, long k, int &no) {
        if (ref < 0 || ref >= count) {
            why = "block record " + std::to_string(k) + " names graphic " + std::to_string(ref) +
                  ", which the map does not hold";
            return false;
        }
        no = int(ref);
        return true;
    };
    for (long k = 0; k < nblocks; k++) {
        const MapBlockRecord &b = d.blocks[k];
        std::string e = key_of(k, width);
        int g;
        if (!graphic(b.background, k, g)) return CLI_REFUSED;
        // Written even when it is 0, since graphic 0 is a valid background, unlike a foreground of
        // 0.
        e += " bg=" + std::to_string(g);
        const intptr_t fgs[3] = {b.foreground, b.foreground2, b.foreground3};
        const char *const names[3] = {"fg", "fg2", "fg3"};
        for (int i = 0; i < 3; i++)
            if (fgs[i]) {
                /* A foreground of 0 is none, in the map as in the text. */
                if (!graphic(fgs[i], k, g)) return CLI_REFUSED;
                e += std::string(" ") + names[i] + "=" + std::to_string(g);
            }
        if (b.flags & 0x01) e += " solid";
        std::string collide;
        // Bits 1 to 3 become a list of bit numbers: flags 0x0A gives collide=1,3.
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
    // Animations follow the blocks in key order; the grids below count on this when they turn
    // negative cells into keys.
    for (long k = 0; k < nanims; k++)
        line(key_of(nblocks + k, width) + " anim=a" + std::to_string(k));
    for (long k = 0; k < nanims; k++) {
        const MapAnimRecord &a = d.anims[1 + k];
        // Must come before the lookup in anim_names, which has no check for a negative type.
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
        // animend is one past the last frame.
        for (int32_t i = a.animstart; i < a.animend; i++) {
            const int32_t v = d.animseq[i];
            // The bound is nblocks, not entries: a larger index could yield the key of an
            // animation, and frames are block indices.
            if (v < 0 || v >= nblocks)
                return refuse("animation " + std::to_string(k) + " shows block " +
                              std::to_string(v) + ", which the map does not hold");
            frames += " " + key_of(v, width);
        }
        line(frames);
    }
    for (int l = 0; l < 8; l++) {
        if (!d.layers[l]) continue;
        line("");
        line("[layer " + std::to_string(l) + "]");
        std::string row;
        for (int y = 0; y < d.height; y++) {
            row.clear();
            for (int x = 0; x < d.width; x++) {
                const int v = d.layers[l][size_t(y) * size_t(d.width) + size_t(x)];
                // Negative cells count back from the last animation. With 10 blocks and 3
                // animations, -1 gives entry 12 (a2) and -3 gives entry 10 (a0); -4 gives 9, which
                // is a block, and is refused.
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
    // Clears results of an earlier call. The size test that follows comes before both memcmp
    // calls, so a short image is not read past its end.
    out = FromResult();
    /* The engine trusts the container's declared size: check it first. */
    if (size < 12 || memcmp(image, "FORM", 4) != 0 || memcmp(image + 8, "FMAP", 4) != 0) {
        why = "not a FORM/FMAP map file";
        return CLI_REFUSED;
    }
    // The size is stored high byte first and leaves out the 8 bytes of the tag and the size
    // itself. Bytes 0, 0, 1, 0 declare 256, so the image must hold at least 264; extra bytes at
    // the end are accepted.
    const unsigned long declared = (unsigned long)image[4] << 24 | (unsigned long)image[5] << 16 |
                                   (unsigned long)image[6] << 8 | image[7];
    if (declared + 8 > size) {
        why = "the file is " + std::to_string(size) + " bytes, its header declares " +
              std::to_string(declared + 8);
        return CLI_REFUSED;
    }
    MapData d;
    // describe takes null pointers and zero counts to mean that a part is absent, so the record
    // must not start with stray values.
    memset(&d, 0, sizeof d);
    if (MapReadImage(image, long(size), &d) != 0) {
        why = std::string("the engine refuses the map: ") + maperrortext;
        // Running out of memory says nothing about the map, so it is reported as a failure rather
        // than a refusal.
        return maperror == MAPERR_NOMEMORY ? CLI_FAILED : CLI_REFUSED;
    }
    // The result is kept so that the record is freed after a refusal too. out holds its own copies
    // of the pixels and text, so it stays valid afterwards.
    int r = describe(d, tileset_name, out, why);
    MapDataFree(&d);
    return r;
}

} // namespace levelfile
