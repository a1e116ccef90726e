/* decode.cpp - decoders of the header and data chunks: map header, colour
 * map, block records, block graphics (full depth and 8-bit), the list of
 * blocks kept out of video memory, and the decoder that does nothing. */
#include "internal.h"

#include <stdlib.h>
#include <string.h>

/* Position of a fault at byte rel of the chunk being decoded, or -1 when the
 * decoder runs outside the walk and the chunk's place is unknown. */
static long at(long rel) {
    return me__chunkoffset >= 0 ? me__chunkoffset + rel : -1;
}

/* The data length of chunk, refusing a negative one. 0 or -1 (BADFILE). */
static int data_len(const unsigned char *chunk, const char *tag, size_t *n) {
    int32_t len = me__chunklen(chunk);
    if (len < 0)
        return me__fail(MAPERR_BADFILE, at(4), "%s: the chunk declares a negative length (%ld)",
                        tag, long(len));
    *n = size_t(len);
    return 0;
}

/* MapDecodeMPHD:
 *  Reads the map header into the header globals. Refuses a major version
 *  above 1 or a map type above 3 (MAPERR_VERSION), and a chunk too short for
 *  the fields its length admits (MAPERR_BADFILE): at least 24 bytes, 36 when
 *  it is longer than 28 (gaps and staggers), 38 when longer than 36 (click
 *  mask). */
int MapDecodeMPHD(const unsigned char *chunk) {
    size_t n = 0;
    if (data_len(chunk, "MPHD", &n) != 0) return -1;
    const unsigned char *d = chunk + 8;
    if (n < 1) return me__fail(MAPERR_BADFILE, at(8), "MPHD: the header chunk is empty");
    /* The version comes first: a later format may lay out a header of
     * another length, and deserves the version error rather than a length one. */
    if (d[0] > 1)
        return me__fail(MAPERR_VERSION, at(8),
                        "MPHD: map format version %d is not supported (0 or 1)", d[0]);
    if (n < 24)
        return me__fail(MAPERR_BADFILE, at(8),
                        "MPHD: the header is %lu bytes long, at least 24 are needed",
                        (unsigned long)n);
    if (n > 28 && n < 36)
        return me__fail(MAPERR_BADFILE, at(8),
                        "MPHD: the header is %lu bytes long, its gap and stagger fields "
                        "need 36",
                        (unsigned long)n);
    if (n == 37)
        return me__fail(MAPERR_BADFILE, at(8),
                        "MPHD: the header is 37 bytes long, its click mask field needs 38");
    mapislsb = d[2] == 1 ? 1 : 0;
    if (d[3] > 3)
        return me__fail(MAPERR_VERSION, at(11), "MPHD: map type %d is not supported (0 to 3)",
                        d[3]);
    me__cursor c = me__cursor_of(d, n, mapislsb == 1);
    me__skip(c, 4);
    short w = short(me__get16(c)), h = short(me__get16(c));
    me__skip(c, 4);
    short bw = short(me__get16(c)), bh = short(me__get16(c)), depth = short(me__get16(c));
    short strsize = short(me__get16(c)), numstr = short(me__get16(c)), numgfx = short(me__get16(c));
    int gx = bw, gy = bh, sx = 0, sy = 0, click = 0;
    if (n > 28) {
        me__skip(c, 4); /* bytes 24 to 27 are not read */
        gx = int16_t(me__get16(c));
        gy = int16_t(me__get16(c));
        sx = int16_t(me__get16(c));
        sy = int16_t(me__get16(c));
    }
    if (n > 36) click = int16_t(me__get16(c));
    if (c.bad) /* not reached: the lengths were checked above */
        return me__fail(MAPERR_BADFILE, at(8), "MPHD: the header is too short");
    maptype = d[3];
    mapwidth = w;
    mapheight = h;
    mapblockwidth = bw;
    mapblockheight = bh;
    mapdepth = depth;
    mapaltdepth = depth;
    mapblockstrsize = strsize;
    mapnumblockstr = numstr;
    mapnumblockgfx = numgfx;
    mapblockgapx = gx;
    mapblockgapy = gy;
    mapblockstaggerx = sx;
    mapblockstaggery = sy;
    mapclickmask = click;
    return 0;
}

/* MapDecodeCMAP:
 *  Keeps the colour map data in mapcmappt and its first 256 colours, in 6-bit
 *  components, in mapcmap6bit. The copy is padded with zeros to 256 colours
 *  so that every reader finds 768 bytes; colours the chunk lacks are black.
 *  A second colour map replaces the first. */
int MapDecodeCMAP(const unsigned char *chunk) {
    size_t n = 0;
    if (data_len(chunk, "CMAP", &n) != 0) return -1;
    size_t size = n < 768 ? 768 : n;
    unsigned char *copy = (unsigned char *)me__calloc(size, 1);
    if (!copy)
        return me__fail(MAPERR_NOMEMORY, at(0), "CMAP: no memory for the %lu-byte colour map",
                        (unsigned long)n);
    memcpy(copy, chunk + 8, n);
    free(mapcmappt);
    mapcmappt = copy;
    for (int i = 0; i < 256; i++) {
        mapcmap6bit[i].r = copy[3 * i] >> 2;
        mapcmap6bit[i].g = copy[3 * i + 1] >> 2;
        mapcmap6bit[i].b = copy[3 * i + 2] >> 2;
    }
    return 0;
}

/* MapDecodeBKDT:
 *  Reads mapnumblockstr block records of mapblockstrsize bytes each (the
 *  first 32 bytes of each are read) into mapblockstrpt. For map type 0 the
 *  graphic fields are byte offsets into the graphics and become graphic block
 *  numbers. Needs the header. MAPERR_BADFILE when the records cannot be read
 *  whole (record size below 32, chunk shorter than all records, a graphic
 *  block size of 0 for type 0, a negative count); MAPERR_NOMEMORY. A second
 *  block data chunk replaces the first. */
int MapDecodeBKDT(const unsigned char *chunk) {
    size_t n = 0;
    if (data_len(chunk, "BKDT", &n) != 0) return -1;
    const long count = mapnumblockstr, recsize = mapblockstrsize;
    if (count < 0)
        return me__fail(MAPERR_BADFILE, at(0),
                        "BKDT: the header declares a negative number of "
                        "block records (%ld)",
                        count);
    long divisor = 1;
    if (count > 0) {
        if (recsize < 32)
            return me__fail(MAPERR_BADFILE, at(0),
                            "BKDT: block records of %ld bytes are too small, each needs 32",
                            recsize);
        size_t need;
        if (!me__mul3(count, recsize, 1, &need) || n < need)
            return me__fail(MAPERR_BADFILE, at(0),
                            "BKDT: the chunk is %lu bytes long, %ld records of %ld bytes "
                            "need %ld",
                            (unsigned long)n, count, recsize, count * recsize);
        if (maptype == 0) {
            /* Type 0 stores byte offsets; one graphic block's bytes turn
             * them into block numbers. */
            divisor = long(mapblockwidth) * long(mapblockheight) * long(me__bpp(mapdepth));
            if (divisor == 0)
                return me__fail(MAPERR_BADFILE, at(0),
                                "BKDT: graphic blocks of %d x %d pixels at depth %d have no "
                                "size, so graphic offsets cannot be read",
                                mapblockwidth, mapblockheight, mapdepth);
        }
    }
    MapBlockRecord *recs = (MapBlockRecord *)me__calloc(size_t(count), sizeof(MapBlockRecord));
    if (!recs)
        return me__fail(MAPERR_NOMEMORY, at(0), "BKDT: no memory for %ld block records", count);
    me__cursor c = me__cursor_of(chunk + 8, n, mapislsb == 1);
    for (long k = 0; k < count; k++) {
        MapBlockRecord *r = recs + k;
        /* Signed division truncating toward zero; wide, so no product or
         * quotient can overflow. */
        r->background = intptr_t(int64_t(int32_t(me__get32(c))) / divisor);
        r->foreground = intptr_t(int64_t(int32_t(me__get32(c))) / divisor);
        r->foreground2 = intptr_t(int64_t(int32_t(me__get32(c))) / divisor);
        r->foreground3 = intptr_t(int64_t(int32_t(me__get32(c))) / divisor);
        r->userlong1 = int32_t(me__get32(c));
        r->userlong2 = int32_t(me__get32(c));
        r->usershort1 = me__get16(c);
        r->usershort2 = me__get16(c);
        r->userbyte1 = me__get8(c);
        r->userbyte2 = me__get8(c);
        r->userbyte3 = me__get8(c);
        r->flags = me__get8(c);
        if (k + 1 < count) me__skip(c, size_t(recsize - 32));
    }
    if (c.bad) { /* not reached: the length was checked above */
        free(recs);
        return me__fail(MAPERR_BADFILE, at(0), "BKDT: the chunk is too short");
    }
    free(mapblockstrpt);
    mapblockstrpt = recs;
    return 0;
}

/* Replaces the graphics by a copy of chunk's data. */
static int take_graphics(const unsigned char *chunk, const char *tag) {
    size_t n = 0;
    if (data_len(chunk, tag, &n) != 0) return -1;
    unsigned char *copy = (unsigned char *)me__malloc(n);
    if (!copy)
        return me__fail(MAPERR_NOMEMORY, at(0), "%s: no memory for %lu bytes of graphics", tag,
                        (unsigned long)n);
    memcpy(copy, chunk + 8, n);
    free(mapblockgfxpt);
    mapblockgfxpt = copy;
    me__gfxbytes = n;
    return 0;
}

/* MapDecodeAGFX:
 *  Takes the 8-bit graphics, replacing any taken before, when the screen is
 *  8 bits deep or less; sets mapaltdepth to 8. On a deeper screen, or with no
 *  screen at all, the chunk is ignored. MAPERR_NOMEMORY. */
int MapDecodeAGFX(const unsigned char *chunk) {
    if (!screen || bitmap_color_depth(screen) > 8) return 0;
    if (take_graphics(chunk, "AGFX") != 0) return -1;
    mapaltdepth = 8;
    return 0;
}

/* MapDecodeBGFX:
 *  Takes the graphics at the header's depth, unless graphics were already
 *  taken (then the chunk is ignored). MAPERR_NOMEMORY. */
int MapDecodeBGFX(const unsigned char *chunk) {
    if (mapblockgfxpt) return 0;
    return take_graphics(chunk, "BGFX");
}

/* MapDecodeNOVC:
 *  Copies the text of the list of blocks kept out of video memory into
 *  mapnovctext, up to its first zero byte; a chunk of 70 bytes or more, or
 *  one with a negative length, leaves the text empty. Never fails. */
int MapDecodeNOVC(const unsigned char *chunk) {
    memset(mapnovctext, 0, sizeof mapnovctext);
    int32_t n = me__chunklen(chunk);
    if (n < 0 || n > 69) return 0;
    /* Without a zero byte in the data the text is all n bytes; the zeros
     * behind it end it. */
    const unsigned char *d = chunk + 8;
    for (int32_t i = 0; i < n && d[i]; i++)
        mapnovctext[i] = char(d[i]);
    return 0;
}

/* MapDecodeNULL:
 *  Does nothing; returns 0. */
int MapDecodeNULL(const unsigned char *) {
    return 0;
}
