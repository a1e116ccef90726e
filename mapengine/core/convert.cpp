/* convert.cpp - block graphics from the file's pixel layout (8-bit indices
 * through the colour map, 15/16-bit words high byte first, 24/32-bit red,
 * green, blue) to a target's pixel format, packed as its channel masks say
 * (each channel's top bits, as Allegro's makecol packs them) or, at 8 bits,
 * as the target's index function chooses. */
#include "convert.h"

#include <stdlib.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/* The bits of a channel mask: how many, and the lowest. */
static void mask_bits(uint32_t m, int *count, int *low) {
    *count = *low = 0;
    if (!m) return;
    while (!(m & 1)) {
        m >>= 1;
        ++*low;
    }
    while (m & 1) {
        m >>= 1;
        ++*count;
    }
}

bool me_target_of(const MapPixelFormat &f, me_target *t) {
    *t = me_target();
    t->bits = f.bits;
    if (f.bits == 8) return true;
    if (f.bits != 15 && f.bits != 16 && f.bits != 24 && f.bits != 32) return false;
    const uint32_t masks[3] = {f.rmask, f.gmask, f.bmask};
    const int size = f.bits == 15 ? 15 : f.bits == 16 ? 16 : f.bits == 24 ? 24 : 32;
    uint32_t seen = 0;
    for (int c = 0; c < 3; c++) {
        int n, low;
        mask_bits(masks[c], &n, &low);
        /* Each channel one run of 1 to 8 bits inside the pixel, apart from
         * the others. */
        if (n < 1 || n > 8 || (masks[c] >> low) != (1u << n) - 1 || low + n > size ||
            (seen & masks[c]))
            return false;
        seen |= masks[c];
        t->shift[c] = low;
        t->drop[c] = 8 - n;
    }
    return true;
}

/* ------------------------------------------------------------ colours */

/* A 5-bit or 6-bit component widened to 8 bits, so that the maximum becomes 255. */
static inline int expand5(int v) {
    return (v << 3) | (v >> 2);
}
static inline int expand6(int v) {
    return (v << 2) | (v >> 4);
}

/* The colour of red, green, blue bytes for target t; magenta turns into
 * index 0 on 8 bits. */
static inline int colour_of_rgb(const me_target &t, int r, int g, int b) {
    if (t.bits == 8 && r == 255 && g == 0 && b == 255) return 0;
    return int(me_pack(t, r, g, b));
}

/* The colour of a pixel at map depth 15 or 16 (word w, high byte first in
 * the file) for target t; magenta turns into index 0 on 8 bits. */
static int colour_of_word(int mapd, const me_target &t, unsigned w) {
    int r, g, b;
    if (mapd == 15) {
        r = expand5((w >> 10) & 31);
        g = expand5((w >> 5) & 31);
        b = expand5(w & 31);
    } else {
        r = expand5((w >> 11) & 31);
        g = expand6((w >> 5) & 63);
        b = expand5(w & 31);
    }
    return colour_of_rgb(t, r, g, b);
}

/* Stores colour c at q in the layout of depth s: with high_first (the
 * Allegro 4 module's converted graphics) 24 and 32 bits keep c's bits 23-16,
 * 15-8, 7-0 in that order; else every depth is the host's value. */
static inline void put_converted(unsigned char *q, int s, int c, bool high_first) {
    if (!high_first && s >= 24) {
        q[0] = (unsigned char)c;
        q[1] = (unsigned char)(c >> 8);
        q[2] = (unsigned char)(c >> 16);
        if (s == 32) q[3] = (unsigned char)(uint32_t(c) >> 24);
        return;
    }
    switch (s) {
    case 8:
        q[0] = (unsigned char)c;
        break;
    case 15:
    case 16:
        q[0] = (unsigned char)c;
        q[1] = (unsigned char)(c >> 8);
        break;
    case 24:
        q[0] = (unsigned char)(c >> 16);
        q[1] = (unsigned char)(c >> 8);
        q[2] = (unsigned char)c;
        break;
    case 32:
        q[0] = 0;
        q[1] = (unsigned char)(c >> 16);
        q[2] = (unsigned char)(c >> 8);
        q[3] = (unsigned char)c;
        break;
    default:
        break;
    }
}

static inline bool known_depth(int d) {
    return d == 8 || d == 15 || d == 16 || d == 24 || d == 32;
}

/* Lowest set bit of v (v non-zero). */
static int low_bit(unsigned v) {
    int k = 0;
    while (!(v & 1)) {
        v >>= 1;
        k++;
    }
    return k;
}

/* Converts have 15- or 16-bit words of src to the screen of the same depth
 * when the colour of each word only moves its three fields (the common case:
 * the screen orders red, green and blue differently from the file). hi and
 * lo are the colours of each high and low byte on its own; the colour of a
 * word is their OR. The field positions are read from those tables and
 * every entry of both is checked against the moves, which makes the moves
 * exact for every word; the loop then has no lookups and the compiler can
 * widen it. false, with nothing written, when the colours are not moves. */
static bool fields_move(int mapd, const int *hi, const int *lo, const unsigned char *src,
                        unsigned char *dst, size_t have) {
    const int rpos = mapd == 15 ? 10 : 11, gbits = mapd == 15 ? 5 : 6;
    const unsigned gmask = (1u << gbits) - 1;
    const unsigned rone = unsigned(hi[(1u << rpos) >> 8]), gone = unsigned(lo[1u << 5]),
                   bone = unsigned(lo[1]);
    if (!rone || !gone || !bone) return false;
    const int rs = low_bit(rone), gs = low_bit(gone), bs = low_bit(bone);
    auto moved = [=](unsigned w) {
        return (((w >> rpos) & 31u) << rs) | (((w >> 5) & gmask) << gs) | ((w & 31u) << bs);
    };
    for (unsigned v = 0; v < 256; v++)
        if (moved(v << 8) != unsigned(hi[v]) || moved(v) != unsigned(lo[v])) return false;
    size_t i = 0;
#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    /* Eight words at a time in 16-bit lanes: the words and colours fit. */
    const __m128i five = _mm_set1_epi16(31), gm = _mm_set1_epi16(short(gmask));
    const __m128i rsh = _mm_cvtsi32_si128(rpos), rsl = _mm_cvtsi32_si128(rs);
    const __m128i gsl = _mm_cvtsi32_si128(gs), bsl = _mm_cvtsi32_si128(bs);
    for (; i + 8 <= have; i += 8) {
        __m128i w = _mm_loadu_si128((const __m128i *)(src + 2 * i));
        w = _mm_or_si128(_mm_slli_epi16(w, 8), _mm_srli_epi16(w, 8)); /* high byte first */
        const __m128i r = _mm_sll_epi16(_mm_and_si128(_mm_srl_epi16(w, rsh), five), rsl);
        const __m128i g = _mm_sll_epi16(_mm_and_si128(_mm_srli_epi16(w, 5), gm), gsl);
        const __m128i b = _mm_sll_epi16(_mm_and_si128(w, five), bsl);
        _mm_storeu_si128((__m128i *)(dst + 2 * i), _mm_or_si128(_mm_or_si128(r, g), b));
    }
#endif
    /* In 16-bit lanes: the words and colours fit, and the loop widens best. */
    for (; i < have; i++) {
        const uint16_t w = uint16_t((src[2 * i] << 8) | src[2 * i + 1]);
        const uint16_t c = uint16_t(moved(w));
        dst[2 * i] = (unsigned char)c;
        dst[2 * i + 1] = (unsigned char)(c >> 8);
    }
    return true;
}

void me_convert_pixels(const unsigned char *src, size_t srcbytes, int mapd,
                       const unsigned char *cmap, unsigned char *dst, const me_target &t,
                       size_t npix, bool high_first) {
    const int s = t.bits;
    const size_t db = size_t(me_bpp(s));
    if (!known_depth(mapd) || !src) {
        memset(dst, 0, npix * db);
        return;
    }
    const size_t sb = size_t(me_bpp(mapd));
    size_t have = srcbytes / sb;
    if (have > npix) have = npix;
    /* Only the pixels past the source are cleared: the rest are written. */
    memset(dst + have * db, 0, (npix - have) * db);
    if (mapd == 8) {
        if (s == 8) {
            /* Same palette indices on both sides: index 0 stays the transparent 0. */
            for (size_t i = 0; i < have; i++)
                dst[i] = src[i];
            return;
        }
        int table[256];
        table[0] = int(me_pack(t, 255, 0, 255));
        for (int i = 1; i < 256; i++) {
            /* Without a colour map the indices read as a grey ramp. */
            const unsigned char *e = cmap ? cmap + 3 * i : NULL;
            table[i] = int(e ? me_pack(t, e[0], e[1], e[2]) : me_pack(t, i, i, i));
        }
        for (size_t i = 0; i < have; i++)
            put_converted(dst + i * db, s, table[src[i]], high_first);
        return;
    }
    if (s != 8) {
        /* Above 8 bits makecol packs each component on its own (OR of
         * shifted parts), so three small tables give every colour at the
         * cost of two lookups per component. */
        int rt[256], gt[256], bt[256];
        /* Each bit of a component lands on at most one bit of the colour,
         * so the tables are ORs of the eight single-bit values: 24 calls
         * instead of 768. */
        rt[0] = gt[0] = bt[0] = 0;
        for (int k = 0; k < 8; k++) {
            const int v = 1 << k;
            rt[v] = int(me_pack(t, v, 0, 0));
            gt[v] = int(me_pack(t, 0, v, 0));
            bt[v] = int(me_pack(t, 0, 0, v));
        }
        for (int v = 1; v < 256; v++) {
            const int low = v & -v; /* the lowest set bit */
            if (v == low) continue;
            rt[v] = rt[low] | rt[v - low];
            gt[v] = gt[low] | gt[v - low];
            bt[v] = bt[low] | bt[v - low];
        }
        if (mapd == 15 || mapd == 16) {
            /* Every bit of the colour is a copy of one bit of the word (the
             * widening repeats top bits, makecol keeps top bits), so the
             * colour is the OR of one part per byte of the word. */
            const int gbits = mapd == 15 ? 5 : 6, rshift = mapd == 15 ? 10 : 11;
            const unsigned gmask = (1u << gbits) - 1;
            auto colour = [&](unsigned w) {
                const int g = (w >> 5) & gmask;
                return rt[expand5((w >> rshift) & 31)] | gt[gbits == 5 ? expand5(g) : expand6(g)] |
                       bt[expand5(w & 31)];
            };
            int hi[256], lo[256];
            for (unsigned v = 0; v < 256; v++) {
                hi[v] = colour(v << 8);
                lo[v] = colour(v);
            }
            if (s == mapd && fields_move(mapd, hi, lo, src, dst, have)) return;
            for (size_t i = 0; i < have; i++) {
                const int c = hi[src[2 * i]] | lo[src[2 * i + 1]];
                if (db == 2) {
                    dst[2 * i] = (unsigned char)c;
                    dst[2 * i + 1] = (unsigned char)(c >> 8);
                } else {
                    put_converted(dst + i * db, s, c, high_first);
                }
            }
            return;
        }
        const size_t skip = mapd == 32 ? 1 : 0;
        for (size_t i = 0; i < have; i++) {
            const unsigned char *p = src + i * sb + skip;
            put_converted(dst + i * db, s, rt[p[0]] | gt[p[1]] | bt[p[2]], high_first);
        }
        return;
    }
    if (mapd == 15 || mapd == 16) {
        /* Many pixels: one colour per possible word is cheaper than one per pixel. */
        int *table = NULL;
        if (have >= 65536) table = (int *)me_malloc(sizeof(int) * 65536);
        if (table)
            for (unsigned w = 0; w < 65536; w++)
                table[w] = colour_of_word(mapd, t, w);
        for (size_t i = 0; i < have; i++) {
            unsigned w = (unsigned(src[2 * i]) << 8) | src[2 * i + 1];
            put_converted(dst + i * db, s, table ? table[w] : colour_of_word(mapd, t, w),
                          high_first);
        }
        free(table);
        return;
    }
    /* 24 bits: red, green, blue; 32 bits: one unread byte first. */
    const size_t skip = mapd == 32 ? 1 : 0;
    for (size_t i = 0; i < have; i++) {
        const unsigned char *p = src + i * sb + skip;
        put_converted(dst + i * db, s, colour_of_rgb(t, p[0], p[1], p[2]), high_first);
    }
}
