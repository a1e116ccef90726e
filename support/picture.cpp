/* picture.cpp - the checked picture reader: stb_image, compiled here for the
 * four formats we take only, behind a sniff of the first bytes and a check
 * of the declared size against the limits. Also the PNG encoder (stb's
 * writer over zlib) and the alpha report. */
#include "picture.h"

#include "cli.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <zlib.h>

#include <memory>

/* Only the formats we take are compiled in, so nothing else can be decoded
 * by accident. */
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

/* stb's PNG writer compresses through zlib proper: smaller files, faster. */
static unsigned char *picture_zlib_compress(unsigned char *data, int len, int *outlen, int quality);
#define STBIW_ZLIB_COMPRESS picture_zlib_compress
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

static unsigned char *picture_zlib_compress(unsigned char *data, int len, int *outlen,
                                            int quality) {
    uLongf bound = compressBound(uLong(len));
    unsigned char *out = static_cast<unsigned char *>(STBIW_MALLOC(bound));
    if (!out) return nullptr;
    int level = quality < 1 ? 1 : quality > 9 ? 9 : quality;
    if (compress2(out, &bound, data, uLong(len), level) != Z_OK) {
        STBIW_FREE(out);
        return nullptr;
    }
    *outlen = int(bound);
    return out;
}

PictureFormat picture_sniff(const unsigned char *data, size_t size) {
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 8 && memcmp(data, png, 8) == 0) return PICTURE_PNG;
    if (size >= 6 && (memcmp(data, "GIF87a", 6) == 0 || memcmp(data, "GIF89a", 6) == 0))
        return PICTURE_GIF;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return PICTURE_BMP;
    /* TGA has no signature: its 18-byte header is checked field by field,
     * the way the decoder itself will read it. */
    if (size >= 18) {
        int cmaptype = data[1], type = data[2];
        int bits = data[16];
        bool typeok = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
        bool cmapok = cmaptype == 0 || cmaptype == 1;
        bool colourmapped = type == 1 || type == 9;
        if (typeok && cmapok && (cmaptype == 1) == colourmapped) {
            int w = data[12] | (data[13] << 8), h = data[14] | (data[15] << 8);
            bool bitsok = colourmapped
                              ? (bits == 8 || bits == 16)
                              : (bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32);
            if (w > 0 && h > 0 && bitsok) return PICTURE_TGA;
        }
    }
    return PICTURE_UNKNOWN;
}

const char *picture_format_name(PictureFormat f) {
    switch (f) {
    case PICTURE_PNG:
        return "PNG";
    case PICTURE_BMP:
        return "BMP";
    case PICTURE_TGA:
        return "TGA";
    case PICTURE_GIF:
        return "GIF";
    default:
        return "unknown";
    }
}

static std::string picture_size(long long w, long long h) {
    return std::to_string(w) + "x" + std::to_string(h) + " pixels";
}

/* Width and height as the header states them (a BMP's height without its
 * sign), or false when the header is too short to tell. */
static bool declared_size(PictureFormat f, const unsigned char *d, size_t n, long long *w,
                          long long *h) {
    auto be32 = [&](size_t o) {
        return (long long)((unsigned(d[o]) << 24) | (d[o + 1] << 16) | (d[o + 2] << 8) | d[o + 3]);
    };
    auto le16 = [&](size_t o) { return (long long)(d[o] | (d[o + 1] << 8)); };
    auto le32 = [&](size_t o) {
        return (long long)(int32_t(uint32_t(d[o]) | (uint32_t(d[o + 1]) << 8) |
                                   (uint32_t(d[o + 2]) << 16) | (uint32_t(d[o + 3]) << 24)));
    };
    switch (f) {
    case PICTURE_PNG:
        if (n < 24) return false;
        *w = be32(16), *h = be32(20);
        return true;
    case PICTURE_GIF:
        if (n < 10) return false;
        *w = le16(6), *h = le16(8);
        return true;
    case PICTURE_TGA:
        *w = le16(12), *h = le16(14);
        return true;
    case PICTURE_BMP:
        if (n < 26 || le32(14) < 40) return false; /* the old 12-byte header holds 16-bit sizes */
        *w = le32(18), *h = le32(22);
        if (*w < 0) *w = -*w;
        if (*h < 0) *h = -*h;
        return true;
    default:
        return false;
    }
}

/* Every chunk of a PNG, up to IEND or the end of the data, lies within the
 * data. */
static bool png_chunks_fit(const unsigned char *d, size_t n) {
    size_t pos = 8;
    while (pos < n) {
        if (n - pos < 12) return false;
        const uint32_t len = (uint32_t(d[pos]) << 24) | (uint32_t(d[pos + 1]) << 16) |
                             (uint32_t(d[pos + 2]) << 8) | d[pos + 3];
        if (len > n - pos - 12) return false;
        const bool iend = memcmp(d + pos + 4, "IEND", 4) == 0;
        pos += 12 + size_t(len);
        if (iend) break;
    }
    return true;
}

bool picture_read_memory(const unsigned char *data, size_t size, Picture &out, std::string &why,
                         const PictureLimits &lim) {
    out = Picture();
    PictureFormat f = picture_sniff(data, size);
    if (f == PICTURE_UNKNOWN) {
        why = "not a PNG, BMP, TGA or GIF picture";
        return false;
    }
    if (size > size_t(0x7fffffff)) {
        why = "the file is too large to be a picture we read";
        return false;
    }
    /* The declared size, read here from the header itself: the decoder
     * refuses some huge pictures in words that would hide the reason. */
    long long dw0 = 0, dh0 = 0;
    if (declared_size(f, data, size, &dw0, &dh0)) {
        if (dw0 > lim.max_side || dh0 > lim.max_side) {
            why = picture_size(dw0, dh0) + " is over the limit of " + std::to_string(lim.max_side) +
                  " on a side";
            return false;
        }
        if (dw0 * dh0 > lim.max_pixels) {
            why = picture_size(dw0, dh0) + " is over the limit of " +
                  std::to_string(lim.max_pixels) + " pixels";
            return false;
        }
    }
    /* The PNG decoder sizes its buffer for compressed data from each
     * chunk's declared length before it reads the bytes: a lying length
     * would cost up to a gigabyte. Every chunk must lie within the file. */
    if (f == PICTURE_PNG && !png_chunks_fit(data, size)) {
        why = "broken PNG picture (a chunk runs past the end of the file)";
        return false;
    }
    if (f == PICTURE_BMP && size >= 34 && (data[30] == 1 || data[30] == 2) && !data[31] &&
        !data[32] && !data[33]) {
        why = "run-length (RLE) BMP pictures are not read; save it uncompressed";
        return false;
    }
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, int(size), &w, &h, &comp)) {
        why = std::string("broken ") + picture_format_name(f) + " picture (" +
              stbi_failure_reason() + ")";
        return false;
    }
    /* A top-down BMP states its height negative; the limits above have
     * already refused any height whose sign cannot be dropped. */
    if (f == PICTURE_BMP && h < 0 && h > -(1 << 30)) h = -h;
    if (w <= 0 || h <= 0) {
        why = "a picture of " + picture_size(w, h) + " holds nothing";
        return false;
    }
    if (w > lim.max_side || h > lim.max_side) {
        why = picture_size(w, h) + " is over the limit of " + std::to_string(lim.max_side) +
              " on a side";
        return false;
    }
    if ((long long)w * h > lim.max_pixels) {
        why = picture_size(w, h) + " is over the limit of " + std::to_string(lim.max_pixels) +
              " pixels";
        return false;
    }
    int dw = 0, dh = 0;
    std::unique_ptr<unsigned char, void (*)(void *)> px(
        stbi_load_from_memory(data, int(size), &dw, &dh, &comp, 4), stbi_image_free);
    if (!px) {
        why = std::string("broken ") + picture_format_name(f) + " picture (" +
              stbi_failure_reason() + ")";
        return false;
    }
    if (dw != w || dh != h) {
        why = std::string("broken ") + picture_format_name(f) + " picture (size changed)";
        return false;
    }
    out.width = w;
    out.height = h;
    out.rgba.assign(px.get(), px.get() + size_t(w) * size_t(h) * 4);
    return true;
}

bool picture_read_file(const std::string &path, Picture &out, std::string &why,
                       const PictureLimits &lim) {
    out = Picture();
    std::vector<unsigned char> bytes;
    if (!cli_read_input(path == "-" ? "./-" : path, lim.max_file_bytes, bytes, why)) return false;
    return picture_read_memory(bytes.data(), bytes.size(), out, why, lim);
}

static void picture_append(void *context, void *data, int size) {
    auto *png = static_cast<std::vector<unsigned char> *>(context);
    const unsigned char *p = static_cast<const unsigned char *>(data);
    png->insert(png->end(), p, p + size);
}

bool picture_write_png(const Picture &pic, std::vector<unsigned char> &png, int level) {
    png.clear();
    if (pic.width <= 0 || pic.height <= 0 ||
        pic.rgba.size() != size_t(pic.width) * size_t(pic.height) * 4)
        return false;
    /* stb hands its one level setting to picture_zlib_compress. */
    stbi_write_png_compression_level = level;
    return stbi_write_png_to_func(picture_append, &png, pic.width, pic.height, 4, pic.rgba.data(),
                                  pic.width * 4) != 0;
}

PictureAlphaReport picture_alpha_report(const Picture &pic, int fringe_distance) {
    PictureAlphaReport r;
    const size_t n = size_t(pic.width) * size_t(pic.height);
    for (size_t i = 0; i < n; i++) {
        const unsigned char *p = &pic.rgba[i * 4];
        if (p[3] != 0 && p[3] != 255) r.partial++;
        if (p[3] < 128) continue;
        /* The mask colour itself is meant to be clear; only near misses
         * are fringes. */
        if (p[0] == 255 && p[1] == 0 && p[2] == 255) continue;
        if (255 - p[0] <= fringe_distance && p[1] <= fringe_distance &&
            255 - p[2] <= fringe_distance)
            r.fringe++;
    }
    return r;
}
