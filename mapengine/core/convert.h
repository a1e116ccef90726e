/* convert.h - the conversion of block graphics to a target's pixels, shared
 * by the core's renderer and the Allegro 4 module's tiles. Private to the
 * engine. */
#ifndef MAPENGINE_CORE_CONVERT_H
#define MAPENGINE_CORE_CONVERT_H

#include "internal.h"

#include <stddef.h>
#include <stdint.h>

/* A target pixel format: its depth, where each channel's top bits go, and,
 * at 8 bits, the index a colour takes (the target's palette). */
struct me_target {
    int bits = 0;             /* 8, 15, 16, 24 or 32 */
    int shift[3] = {0, 0, 0}; /* lowest bit of red, green, blue in a pixel */
    int drop[3] = {0, 0, 0};  /* bits each 8-bit channel loses: 8 less its width */
    int (*index)(const void *ctx, int r, int g, int b) = nullptr; /* 8 bits: the index of a
                                                                      colour */
    const void *ctx = nullptr;
};

/* The target of a caller's format (its index function left unset): false
 * when the depth is none of 8, 15, 16, 24, 32 or the masks are not three
 * separate runs of 1 to 8 bits inside the pixel. */
bool me_target_of(const MapPixelFormat &f, me_target *t);

/* The pixel of colour (r, g, b) in t. */
inline uint32_t me_pack(const me_target &t, int r, int g, int b) {
    if (t.bits == 8) return t.index ? uint32_t(t.index(t.ctx, r, g, b)) : 0;
    return (uint32_t(r >> t.drop[0]) << t.shift[0]) | (uint32_t(g >> t.drop[1]) << t.shift[1]) |
           (uint32_t(b >> t.drop[2]) << t.shift[2]);
}

/* The mask colour's pixel in t: index 0 at 8 bits, magenta above. */
inline uint32_t me_mask_pixel(const me_target &t) {
    return t.bits == 8 ? 0 : me_pack(t, 255, 0, 255);
}

/* Converts npix pixels of src (file layout at depth mapd, srcbytes long;
 * 8-bit indices through cmap, or a grey ramp without one) into dst, npix
 * pixels of t. Magenta becomes index 0 on 8 bits and index 0 magenta above.
 * Pixels the source does not hold in full become 0. high_first: 24- and
 * 32-bit pixels are stored high byte first (the Allegro 4 module's
 * converted graphics); else every pixel is the host's value. */
void me_convert_pixels(const unsigned char *src, size_t srcbytes, int mapd,
                       const unsigned char *cmap, unsigned char *dst, const me_target &t,
                       size_t npix, bool high_first);

#endif /* MAPENGINE_CORE_CONVERT_H */
