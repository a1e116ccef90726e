/* picture.h - the tools' one checked picture reader (PNG, BMP, TGA, GIF by
 * content) into RGBA, and a PNG encoder. Stand-in until the shared one lands. */
#ifndef PICTURE_H
#define PICTURE_H

#include <stddef.h>

#include <string>
#include <vector>

struct PictureLimits {
    long long max_pixels = 64LL * 1024 * 1024;
    int max_side = 65536;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba; /* 4 bytes a pixel, rows top to bottom */
};

bool picture_read_file(const std::string &path, Picture &out, std::string &why,
                       const PictureLimits &lim = PictureLimits());
bool picture_read_memory(const unsigned char *data, size_t size, Picture &out, std::string &why,
                         const PictureLimits &lim = PictureLimits());
bool picture_write_png(const Picture &pic, std::vector<unsigned char> &png);

#endif
