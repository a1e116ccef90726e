/* fuzz_picture.cpp - libFuzzer target over the tools' checked picture reader:
 * any input is sniffed, its header checked against the limits and, when it
 * passes, decoded; every picture that reads is checked for a consistent
 * size, summarised for alpha and encoded back to PNG, which must read back
 * to the same pixels. Small limits keep each input's allocation bounded. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "picture.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    PictureLimits lim;
    lim.max_side = 2048;
    lim.max_pixels = 1 << 20;
    Picture pic;
    std::string why;
    if (!picture_read_memory(data, size, pic, why, lim)) {
        if (why.empty()) abort(); /* a refusal must say why */
        return 0;
    }
    if (pic.width <= 0 || pic.height <= 0 || pic.width > lim.max_side ||
        pic.height > lim.max_side || (long long)pic.width * pic.height > lim.max_pixels ||
        pic.rgba.size() != size_t(pic.width) * size_t(pic.height) * 4)
        abort();
    picture_alpha_report(pic);
    std::vector<unsigned char> png;
    if (!picture_write_png(pic, png)) abort();
    Picture back;
    if (!picture_read_memory(png.data(), png.size(), back, why, lim) || back.rgba != pic.rgba)
        abort();
    return 0;
}
