/* make_picture_seeds.cpp - writes the picture fuzzer's seeds: a small
 * picture of every format and kind we read (PNG in RGBA, RGB, grey and
 * palette; BMP at 8, 24 and 32 bits with the 40- and 124-byte headers; TGA
 * raw and run-length; GIF). Usage: make_picture_seeds <folder>. */
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "picture.h"

// Builds tiny pictures in memory and saves each as one seed file. The PNGs come from the picture
// library's own encoder, while the BMP, TGA and GIF bytes are put together by hand. main gathers
// name and byte pairs in one list and writes them only at the end, so that its exit code can
// compare the files written with the files planned.
typedef std::vector<unsigned char> Bytes;

static void put16(Bytes &b, unsigned v) {
    b.push_back(v & 0xff);
    b.push_back((v >> 8) & 0xff);
}
static void put32(Bytes &b, unsigned v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// px must already be in file order, with its rows padded. A negative h goes out in two's
// complement, which BMP reads as rows stored top to bottom.
static Bytes bmp(int w, int h, int bits, unsigned header, const Bytes &palette, const Bytes &px) {
    Bytes b = {'B', 'M'};
    // The pixels start after the 14-byte file header, the info header and the palette: 14 + 40 +
    // 1024 = 1078 for the 8-bit seed.
    unsigned off = 14 + header + unsigned(palette.size());
    put32(b, off + unsigned(px.size()));
    put32(b, 0);
    put32(b, off);
    put32(b, header);
    put32(b, unsigned(w));
    put32(b, unsigned(h));
    put16(b, 1);
    put16(b, unsigned(bits));
    put32(b, bits == 32 && header > 40 ? 3 : 0); /* bit fields for the V5 header */
    put32(b, unsigned(px.size()));
    put32(b, 2835);
    put32(b, 2835);
    put32(b, unsigned(palette.size() / 4));
    put32(b, 0);
    if (header > 40) {
        put32(b, 0x00ff0000), put32(b, 0x0000ff00), put32(b, 0x000000ff), put32(b, 0xff000000);
        // Zeros fill the rest of the header, from byte 70 to 138 when it is 124 long, so that the
        // pixels land at off.
        while (b.size() < 14 + header)
            b.push_back(0);
    }
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), px.begin(), px.end());
    return b;
}

static bool save(const std::string &path, const Bytes &b) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
    // fclose comes first in the test, so the file is closed even after a short write, and a failed
    // last flush counts as a failure.
    return fclose(f) == 0 && ok;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_picture_seeds <folder>\n");
        return 2;
    }
    std::string dir = argv[1];
    mkdir(dir.c_str(), 0777);
    std::vector<std::pair<std::string, Bytes>> seeds;

    Picture pic;
    pic.width = 5, pic.height = 3;
    for (int i = 0; i < 15; i++)
        pic.rgba.insert(pic.rgba.end(), {(unsigned char)(i * 17), (unsigned char)(255 - i * 9),
                                         (unsigned char)(i * 40), (unsigned char)(i * 18)});
    Bytes png;
    picture_write_png(pic, png);
    seeds.push_back({"rgba.png", png});
    for (auto &px : pic.rgba)
        px = (&px - pic.rgba.data()) % 4 == 3 ? 255 : px;
    picture_write_png(pic, png);
    seeds.push_back({"opaque.png", png});

    Bytes pal, px8, px24, px32;
    for (int i = 0; i < 256; i++)
        pal.insert(pal.end(), {(unsigned char)i, 0, (unsigned char)(255 - i), 0});
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 5; x++) {
            px8.push_back((unsigned char)(x * 50 + y));
            px24.insert(px24.end(), {(unsigned char)x, (unsigned char)y, 200});
            px32.insert(px32.end(), {(unsigned char)x, (unsigned char)y, 200, 255});
        }
        // BMP rows fill whole 4-byte units: 5 bytes need 3 more, 15 need 1, and the 20 of a 32-bit
        // row need none.
        px8.insert(px8.end(), 3, 0);
        px24.insert(px24.end(), 1, 0);
    }
    seeds.push_back({"pal8.bmp", bmp(5, 3, 8, 40, pal, px8)});
    seeds.push_back({"rgb24.bmp", bmp(5, 3, 24, 40, Bytes(), px24)});
    seeds.push_back({"top-down.bmp", bmp(5, -3, 24, 40, Bytes(), px24)});
    seeds.push_back({"v5-32.bmp", bmp(5, 3, 32, 124, Bytes(), px32)});

    Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(tga, 4), put16(tga, 2), tga.push_back(24), tga.push_back(0);
    for (int i = 0; i < 8; i++)
        tga.insert(tga.end(), {(unsigned char)(i * 30), 10, 20});
    seeds.push_back({"raw.tga", tga});
    Bytes rle = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(rle, 4), put16(rle, 2), rle.push_back(32), rle.push_back(8);
    // 0x83 repeats one pixel 3 + 1 = 4 times and 0x03 announces 4 literal pixels, which together
    // fill the 4 x 2 picture.
    rle.insert(rle.end(),
               {0x83, 1, 2, 3, 255, 0x03, 9, 9, 9, 128, 8, 8, 8, 0, 7, 7, 7, 255, 6, 6, 6, 1});
    seeds.push_back({"rle.tga", rle});

    /* A 2x2 GIF with a four-colour table; LZC data for pixels 0 1 2 3. */
    Bytes gif = {'G',  'I', 'F', '8', '9', 'a', 2,    0,    2,    0,   0x81, 0,   0,
                 255,  0,   0,   0,   255, 0,   0,    0,    255,  255, 255,  255, 0x21,
                 0xf9, 4,   1,   0,   0,   3,   0,    0x2c, 0,    0,   0,    0,   2,
                 0,    2,   0,   0,   2,   3,   0x84, 0x1d, 0x05, 0,   0x3b};
    seeds.push_back({"small.gif", gif});

    int written = 0;
    for (auto &s : seeds)
        written += save(dir + "/" + s.first, s.second);
    printf("make_picture_seeds: %d files in %s\n", written, dir.c_str());
    return written == int(seeds.size()) ? 0 : 1;
}
