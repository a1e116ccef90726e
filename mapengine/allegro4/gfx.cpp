/* gfx.cpp - the module's graphics step: block graphics converted by the core
 * to the screen's depth, one tile bitmap per graphic block (video or system
 * memory), block records turned into tile references, repainting, palettes. */
#include "convert.h"
#include "module.h"

#include <stdlib.h>
#include <string.h>

/* ------------------------------------------------------------ colours */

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

/* The library's makecol for an 8-bit screen: its palette's choice. */
static int index_of(const void *, int r, int g, int b) {
    return makecol_depth(8, r, g, b);
}

/* The screen's pixel format as the core's target: each depth's channel
 * positions as the library packs them now (they follow the graphics
 * driver), and at 8 bits the library's own choice of index. */
static me_target screen_target(int depth) {
    me_target t;
    t.bits = depth;
    switch (depth) {
    case 15:
        t.shift[0] = _rgb_r_shift_15, t.shift[1] = _rgb_g_shift_15, t.shift[2] = _rgb_b_shift_15;
        t.drop[0] = t.drop[1] = t.drop[2] = 3;
        break;
    case 16:
        t.shift[0] = _rgb_r_shift_16, t.shift[1] = _rgb_g_shift_16, t.shift[2] = _rgb_b_shift_16;
        t.drop[0] = t.drop[2] = 3;
        t.drop[1] = 2;
        break;
    case 24:
        t.shift[0] = _rgb_r_shift_24, t.shift[1] = _rgb_g_shift_24, t.shift[2] = _rgb_b_shift_24;
        break;
    case 32:
        t.shift[0] = _rgb_r_shift_32, t.shift[1] = _rgb_g_shift_32, t.shift[2] = _rgb_b_shift_32;
        break;
    default:
        t.index = index_of;
    }
    return t;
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
    me_convert_pixels(mapblockgfxpt, mapblockgfxpt ? me_gfxbytes : 0, mapdepth, mapcmappt, conv,
                      screen_target(s), npix, true);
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
