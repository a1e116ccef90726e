/* picture_bitmap.cpp - pictures into Allegro bitmaps, pixel by pixel through
 * makecol_depth, so the result is right under any colour packing. */
#include "picture_bitmap.h"

BITMAP *picture_to_bitmap(const Picture &pic, int depth, std::string &why) {
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) {
        why = "colour depth " + std::to_string(depth) + " is not 8, 15, 16, 24 or 32";
        return nullptr;
    }
    // The exact size match lets the loop below read four bytes for every pixel without bounds
    // checks. The size_t casts come before the multiplication, so the product is not computed in
    // int.
    if (pic.width <= 0 || pic.height <= 0 ||
        pic.rgba.size() != size_t(pic.width) * size_t(pic.height) * 4) {
        why = "empty picture";
        return nullptr;
    }
    BITMAP *bmp = create_bitmap_ex(depth, pic.width, pic.height);
    if (!bmp) {
        why = "out of memory for a " + std::to_string(pic.width) + "x" +
              std::to_string(pic.height) + " bitmap";
        return nullptr;
    }
    const int mask = depth == 8 ? 0 : makecol_depth(depth, 255, 0, 255);
    const unsigned char *p = pic.rgba.data();
    for (int y = 0; y < pic.height; y++) {
        // p is never reset per row, since rows follow each other without padding.
        for (int x = 0; x < pic.width; x++, p += 4) {
            // Alpha 127 gives the mask and 128 keeps the colour. Above 8 bits, an opaque (255, 0,
            // 255) pixel also ends up equal to the mask.
            int c = p[3] < 128 ? mask : makecol_depth(depth, p[0], p[1], p[2]);
            putpixel(bmp, x, y, c);
        }
    }
    return bmp;
}

BITMAP *picture_load_bitmap(const std::string &path, int depth, std::string &why,
                            const PictureLimits &lim) {
    Picture pic;
    // The reader has already set why here.
    if (!picture_read_file(path, pic, why, lim)) return nullptr;
    return picture_to_bitmap(pic, depth, why);
}
