/* gfx.cpp - graphics conversion: block graphics from the file's pixel format
 * to the screen's depth, one tile bitmap per graphic block (video or system
 * memory), block records turned into tile references, repainting, palettes. */
#include "internal.h"

#include <stdlib.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/* ------------------------------------------------------------ colours */

/* A 5-bit or 6-bit component widened to 8 bits, so that the maximum becomes 255. */
static inline int expand5(int v) {
    return (v << 3) | (v >> 2);
}
static inline int expand6(int v) {
    return (v << 2) | (v >> 4);
}

/* The colour of a pixel at map depth 15 or 16 (word w, high byte first in
 * the file) for a screen of depth s; magenta turns into index 0 on 8 bits. */
static int colour_of_word(int mapd, int s, unsigned w) {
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
    if (s == 8 && r == 255 && g == 0 && b == 255) return 0;
    return makecol_depth(s, r, g, b);
}

/* The colour of red, green, blue bytes (map depth 24 or 32) for screen depth s. */
static inline int colour_of_rgb(int s, int r, int g, int b) {
    if (s == 8 && r == 255 && g == 0 && b == 255) return 0;
    return makecol_depth(s, r, g, b);
}

/* Stores colour c at q in the converted layout of depth s. 24 and 32 bits
 * keep c's bits 23-16, 15-8, 7-0 in that order, read back as c itself. */
static inline void put_converted(unsigned char *q, int s, int c) {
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

/* The colour stored at q in the converted layout of depth d. */
static inline int get_converted(const unsigned char *q, int d) {
    switch (d) {
    case 8:
        return q[0];
    case 15:
    case 16:
        return q[0] | (q[1] << 8);
    case 24:
        return (q[0] << 16) | (q[1] << 8) | q[2];
    case 32:
        return (q[1] << 16) | (q[2] << 8) | q[3];
    default:
        return 0;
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
#if defined(__SSE2__) && defined(ALLEGRO_LITTLE_ENDIAN)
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

/* Converts npix pixels of src (file layout at depth mapd, srcbytes long) into
 * dst (converted layout at screen depth s, npix pixels). Pixels that the
 * source does not hold in full become 0. */
static void convert_pixels(const unsigned char *src, size_t srcbytes, int mapd, unsigned char *dst,
                           int s, size_t npix) {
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
        table[0] = makecol_depth(s, 255, 0, 255);
        for (int i = 1; i < 256; i++) {
            /* Without a colour map the indices read as a grey ramp. */
            const unsigned char *e = mapcmappt ? mapcmappt + 3 * i : NULL;
            table[i] = e ? makecol_depth(s, e[0], e[1], e[2]) : makecol_depth(s, i, i, i);
        }
        for (size_t i = 0; i < have; i++)
            put_converted(dst + i * db, s, table[src[i]]);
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
            rt[v] = makecol_depth(s, v, 0, 0);
            gt[v] = makecol_depth(s, 0, v, 0);
            bt[v] = makecol_depth(s, 0, 0, v);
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
                    put_converted(dst + i * db, s, c);
                }
            }
            return;
        }
        const size_t skip = mapd == 32 ? 1 : 0;
        for (size_t i = 0; i < have; i++) {
            const unsigned char *p = src + i * sb + skip;
            put_converted(dst + i * db, s, rt[p[0]] | gt[p[1]] | bt[p[2]]);
        }
        return;
    }
    if (mapd == 15 || mapd == 16) {
        /* Many pixels: one colour per possible word is cheaper than one per pixel. */
        int *table = NULL;
        if (have >= 65536) table = (int *)me_malloc(sizeof(int) * 65536);
        if (table)
            for (unsigned w = 0; w < 65536; w++)
                table[w] = colour_of_word(mapd, s, w);
        for (size_t i = 0; i < have; i++) {
            unsigned w = (unsigned(src[2 * i]) << 8) | src[2 * i + 1];
            put_converted(dst + i * db, s, table ? table[w] : colour_of_word(mapd, s, w));
        }
        free(table);
        return;
    }
    /* 24 bits: red, green, blue; 32 bits: one unread byte first. */
    const size_t skip = mapd == 32 ? 1 : 0;
    for (size_t i = 0; i < have; i++) {
        const unsigned char *p = src + i * sb + skip;
        put_converted(dst + i * db, s, colour_of_rgb(s, p[0], p[1], p[2]));
    }
}

/* ------------------------------------------------------- tile filling */

/* Fills tile from the converted graphics at depth mapdepth, starting at
 * *pos, and advances *pos past its pixels. Pixels beyond me_gfxbytes are
 * 0. A memory bitmap of the same depth gets its lines written directly,
 * with the values putpixel would write; any other bitmap goes through
 * putpixel. Nothing is written for an unknown depth. */
static void fill_tile(BITMAP *tile, size_t *pos) {
    const int d = mapdepth;
    if (!known_depth(d)) return;
    const int w = tile->w, h = tile->h;
    const size_t b = size_t(me_bpp(d));
    const unsigned char *src = mapblockgfxpt;
    const size_t size = src ? me_gfxbytes : 0;
    const bool direct = is_memory_bitmap(tile) && bitmap_color_depth(tile) == d;
#ifdef ALLEGRO_LITTLE_ENDIAN
    /* Bytes kept as they are, in a tile whose lines follow each other: one copy. */
    const size_t tilebytes = size_t(w) * size_t(h) * b;
    if (direct && (d == 8 || d == 15 || d == 16) && h > 0 && *pos <= size &&
        size - *pos >= tilebytes) {
        bool contiguous = true;
        for (int y = 1; y < h && contiguous; y++)
            contiguous = tile->line[y] == tile->line[0] + size_t(y) * size_t(w) * b;
        if (contiguous) {
            memcpy(tile->line[0], src + *pos, tilebytes);
            *pos += tilebytes;
            return;
        }
    }
#endif
    for (int y = 0; y < h; y++) {
        const size_t row = size_t(w) * b;
        const bool whole = *pos <= size && size - *pos >= row;
        if (direct && whole) {
            const unsigned char *p = src + *pos;
            unsigned char *line = tile->line[y];
            switch (d) {
            case 8:
                memcpy(line, p, size_t(w));
                break;
            case 15:
            case 16:
#ifdef ALLEGRO_LITTLE_ENDIAN
                memcpy(line, p, row); /* low byte first is the host's order */
#else
                for (int x = 0; x < w; x++, p += 2)
                    ((uint16_t *)line)[x] = uint16_t(p[0] | (p[1] << 8));
#endif
                break;
            case 24:
                for (int x = 0; x < w; x++, p += 3)
                    bmp_write24(uintptr_t(line + 3 * x), (p[0] << 16) | (p[1] << 8) | p[2]);
                break;
            case 32:
                for (int x = 0; x < w; x++, p += 4)
                    ((uint32_t *)line)[x] = uint32_t((p[1] << 16) | (p[2] << 8) | p[3]);
                break;
            }
        } else {
            for (int x = 0; x < w; x++) {
                const size_t at = *pos + size_t(x) * b;
                int c = (at <= size && size - at >= b) ? get_converted(src + at, d) : 0;
                putpixel(tile, x, y, c);
            }
        }
        *pos += row;
    }
}

/* ------------------------------------------------- system-memory list */

/* Reads a run of decimal digits at *p (an empty run is 0). false when the
 * number does not fit in 32 bits. */
static bool read_number(const char **p, const char *end, long *v) {
    long long n = 0;
    bool ok = true;
    while (*p < end && **p >= '0' && **p <= '9') {
        n = n * 10 + (**p - '0');
        if (n > 0x7fffffffLL) {
            ok = false;
            n = 0x7fffffffLL;
        }
        ++*p;
    }
    *v = long(n);
    return ok;
}

/* Marks the graphic blocks that mapnovctext lists: numbers and ranges a-b,
 * separated by ",". The list ends at the terminating zero, at a number out
 * of range, at a backward range, and at any character other than a digit,
 * "-" or ",". Marks already set stay. */
static void parse_list(unsigned char *marks, long count) {
    const char *p = mapnovctext, *end = mapnovctext + sizeof mapnovctext;
    for (;;) {
        if (p >= end || *p == 0) return;
        if (!(*p >= '0' && *p <= '9') && *p != '-' && *p != ',') return;
        long v, e;
        if (!read_number(&p, end, &v) || v >= count) return;
        if (p < end && *p == '-') {
            ++p;
            if (!read_number(&p, end, &e) || e < v || e >= count) return;
            for (long k = v; k <= e; k++)
                marks[k] = 1;
        } else {
            marks[v] = 1;
        }
        if (p < end && *p == ',') ++p;
    }
}

/* ------------------------------------------------------------ interface */

/* Tile reference for graphic block number g, or null when g names no tile. */
static intptr_t tile_ref(intptr_t g, long count) {
    if (g < 0 || g >= count) return 0;
    return intptr_t(abmTiles[g]);
}

/* Makes one tile bitmap per graphic block from the converted graphics (in
 * video memory for MAPGFX_VIDEO placement where the display has room, except
 * the blocks listed in mapnovctext), then replaces the graphic block numbers
 * of every block record by tile references. A number that names no tile
 * becomes null. 0, or -1 with MAPERR_NOMEMORY or MAPERR_NOBITMAP; the
 * caller releases the map. */
static int make_tiles(int placement) {
    const long count = mapnumblockgfx > 0 ? mapnumblockgfx : 0;
    if (abmTiles) {
        /* Its size is not known here: start again rather than trust it. */
        for (int i = 0; abmTiles[i]; i++)
            destroy_bitmap(abmTiles[i]);
        free(abmTiles);
        abmTiles = NULL;
    }
    int rc = 0;
    unsigned char *marks = (unsigned char *)me_calloc(size_t(count), 1);
    if (!marks) return me_fail(MAPERR_NOMEMORY, -1, "no memory to place %ld tile bitmaps", count);
    parse_list(marks, count);
    abmTiles = (BITMAP **)me_calloc(size_t(count) + 1, sizeof(BITMAP *));
    if (!abmTiles)
        rc = me_fail(MAPERR_NOMEMORY, -1, "no memory for the table of %ld tile bitmaps", count);
    size_t pos = 0;
    for (long i = 0; rc == 0 && i < count; i++) {
        abmTiles[i + 1] = NULL; /* MapFreeMem stops at the first null entry */
        BITMAP *tile = NULL;
        if (placement == MAPGFX_VIDEO && !marks[i]) {
            tile = me_create_video_bitmap(mapblockwidth, mapblockheight);
            if (tile) {
                mapblocksinvidmem++;
                acquire_bitmap(tile);
            }
        }
        if (!tile) {
            tile = me_create_tile_bitmap(mapblockwidth, mapblockheight);
            if (!tile) {
                rc = me_fail(MAPERR_NOBITMAP, -1,
                             "cannot create the %d x %d tile bitmap of graphic block %ld",
                             mapblockwidth, mapblockheight, i);
                break;
            }
            mapblocksinsysmem++;
        }
        abmTiles[i] = tile;
        /* Clipping off, as set_clip with four zeros does. */
        set_clip_rect(tile, 0, 0, tile->w - 1, tile->h - 1);
        set_clip_state(tile, 0);
        fill_tile(tile, &pos);
        if (is_video_bitmap(tile)) release_bitmap(tile);
    }
    free(marks);
    if (rc != 0 || !mapblockstrpt) return rc;
    for (long k = 0; k < mapnumblockstr; k++) {
        MapBlockRecord *r = mapblockstrpt + k;
        r->background = tile_ref(r->background, count);
        if (r->foreground) r->foreground = tile_ref(r->foreground, count);
        if (r->foreground2) r->foreground2 = tile_ref(r->foreground2, count);
        if (r->foreground3) r->foreground3 = tile_ref(r->foreground3, count);
    }
    return 0;
}

/* Converts the graphics from the file layout at mapdepth to the screen's
 * depth; mapdepth becomes the screen's. 0, or -1 with the fault set; the
 * caller releases the map. */
static int convert_graphics(void) {
    if (!screen)
        return me_fail(MAPERR_NOSCREEN, -1, "there is no screen to convert the graphics for");
    const int s = bitmap_color_depth(screen);
    const long count = mapnumblockgfx > 0 ? mapnumblockgfx : 0;
    size_t npix = 0, bytes = 0;
    if (count > 0 && (mapblockwidth <= 0 || mapblockheight <= 0))
        return me_fail(MAPERR_BADFILE, -1, "graphic blocks of %d x %d pixels cannot be made",
                       mapblockwidth, mapblockheight);
    if (count > 0 && (!me_mul3(mapblockwidth, mapblockheight, count, &npix) ||
                      !me_mul3(long(npix), me_bpp(s), 1, &bytes)))
        return me_fail(MAPERR_BADFILE, -1, "%ld graphic blocks of %d x %d pixels cannot be held",
                       count, mapblockwidth, mapblockheight);
    /* The converted copy and the tiles, as much again, must fit under the
     * ceiling before either is made. */
    if (!me_fits(2 * bytes))
        return me_fail(MAPERR_NOMEMORY, -1,
                       "no memory for %lu bytes of converted graphics and as many of tiles",
                       (unsigned long)bytes);
    unsigned char *conv = (unsigned char *)me_malloc(bytes);
    if (!conv)
        return me_fail(MAPERR_NOMEMORY, -1, "no memory for %lu bytes of converted graphics",
                       (unsigned long)bytes);
    convert_pixels(mapblockgfxpt, mapblockgfxpt ? me_gfxbytes : 0, mapdepth, conv, s, npix);
    free(mapblockgfxpt);
    mapblockgfxpt = conv;
    me_gfxbytes = bytes;
    mapdepth = short(s);
    return 0;
}

int me_make_tiles(int placement) {
    int rc = convert_graphics();
    if (rc == 0) rc = make_tiles(placement);
    if (rc != 0) MapFreeMem();
    return rc;
}

/* MapRelocate2:
 *  The tile bitmaps from converted graphics, placed as mapgfxinbitmaps says.
 *  MAPERR_NOMEMORY, MAPERR_NOBITMAP; the map is released on failure. */
int MapRelocate2(void) {
    me_account_begin();
    const int rc = make_tiles(mapgfxinbitmaps);
    if (rc != 0) MapFreeMem();
    me_account_end();
    return rc;
}

/* MapRelocate:
 *  Converts the graphics from the file layout at mapdepth to the screen's
 *  depth (mapdepth becomes the screen's), then makes the tile bitmaps as
 *  MapRelocate2 does. MAPERR_NOSCREEN, MAPERR_BADFILE (block sizes that are
 *  negative or too large to hold), MAPERR_NOMEMORY, MAPERR_NOBITMAP; the map
 *  is released on failure. */
int MapRelocate(void) {
    me_account_begin();
    const int rc = me_make_tiles(mapgfxinbitmaps);
    me_account_end();
    return rc;
}

/* MapRestore:
 *  Repaints every tile bitmap from the converted graphics, in MAPGFX_VIDEO
 *  mode only (video memory may be lost, system memory is repainted too). */
void MapRestore(void) {
    if (mapgfxinbitmaps != MAPGFX_VIDEO || !abmTiles) return;
    size_t pos = 0;
    for (int i = 0; abmTiles[i]; i++) {
        acquire_bitmap(abmTiles[i]);
        fill_tile(abmTiles[i], &pos);
        release_bitmap(abmTiles[i]);
    }
}

/* Mapconv8to6pal:
 *  Fills mapcmap6bit from 768 bytes of 8-bit red, green, blue. */
void Mapconv8to6pal(const unsigned char *cmap) {
    if (!cmap) return;
    for (int i = 0; i < 256; i++) {
        mapcmap6bit[i].r = cmap[3 * i] >> 2;
        mapcmap6bit[i].g = cmap[3 * i + 1] >> 2;
        mapcmap6bit[i].b = cmap[3 * i + 2] >> 2;
    }
}

/* MapSetPal8:
 *  Sets the library palette from mapcmap6bit when both the screen and the
 *  graphics are 8 bits deep. */
void MapSetPal8(void) {
    if (screen && bitmap_color_depth(screen) == 8 && mapdepth == 8) set_palette(mapcmap6bit);
}

/* MapCorrectColours:
 *  Does nothing; kept for programs that call it. */
void MapCorrectColours(void) {}
