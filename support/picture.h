/* picture.h - the one way our tools and the game read pictures (tilesets,
 * parallax pictures, sprite sheets): PNG, BMP, TGA and GIF, told apart by
 * their content, read by stb_image into 8-bit RGBA. The header is read
 * first and a picture over the pixel limits is refused before anything is
 * decoded, so a hostile file cannot make us allocate without bound. No
 * Allegro here: picture_bitmap.h turns a picture into a BITMAP. */
#ifndef PICTURE_H
#define PICTURE_H

#include <stddef.h>

#include <string>
#include <vector>

/* What one picture may hold. The defaults are those stated in every tool's
 * --help: 16384 pixels on a side and 64 Mpixel (256 MiB of RGBA). */
struct PictureLimits {
    long long max_side = 16384;
    long long max_pixels = 64LL << 20;
    long long max_file_bytes = 256LL << 20; /* the file itself, before decoding */
};

/* A decoded picture: width * height pixels of 4 bytes (r, g, b, a), rows
 * top to bottom. */
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

/* The formats we take; anything else (JPEG, PSD, ...) is refused. */
enum PictureFormat { PICTURE_UNKNOWN, PICTURE_PNG, PICTURE_BMP, PICTURE_TGA, PICTURE_GIF };

/* The format of a file's first bytes, by content, or PICTURE_UNKNOWN. */
PictureFormat picture_sniff(const unsigned char *data, size_t size);
/* "PNG", "BMP", "TGA", "GIF" or "unknown". */
const char *picture_format_name(PictureFormat f);

/* Decodes a picture held in memory. true, or false with the reason in why
 * (a sentence without the file name: "not a PNG, BMP, TGA or GIF picture",
 * "100000x100000 pixels is over the limit of 16384 on a side", ...). */
bool picture_read_memory(const unsigned char *data, size_t size, Picture &out, std::string &why,
                         const PictureLimits &lim = PictureLimits());
/* Reads and decodes a regular file (a FIFO or device is refused rather than
 * read without bound). Errors as picture_read_memory's, or the system's
 * reason the file cannot be read ("No such file or directory"). */
bool picture_read_file(const std::string &path, Picture &out, std::string &why,
                       const PictureLimits &lim = PictureLimits());

/* Encodes a picture as a PNG into png (which it replaces), its data
 * compressed at zlib's level (1 fastest to 9 smallest; 8 unless asked).
 * false only when the picture is empty or its buffer does not match its
 * size. */
bool picture_write_png(const Picture &pic, std::vector<unsigned char> &png, int level = 8);

/* How faithfully a picture maps onto a format with one transparent colour,
 * (255, 0, 255): pixels below half opacity become that colour, the others
 * opaque. partial counts pixels neither fully clear nor fully opaque (their
 * alpha is lost); fringe counts pixels kept opaque whose colour lies within
 * fringe_distance of the mask colour on every channel (anti-aliased edges
 * that will show as pink). */
struct PictureAlphaReport {
    long long partial = 0;
    long long fringe = 0;
};
PictureAlphaReport picture_alpha_report(const Picture &pic, int fringe_distance = 24);

/* The pixel at (x, y) is drawn opaque by our rule (alpha at least 128). */
inline bool picture_opaque(const Picture &pic, int x, int y) {
    return pic.rgba[(size_t(y) * size_t(pic.width) + size_t(x)) * 4 + 3] >= 128;
}

#endif
