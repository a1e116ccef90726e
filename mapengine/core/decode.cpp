/* decode.cpp - decoders of the header and data chunks into a map record: map
 * header, colour map, block records, block graphics (full depth and 8-bit),
 * the list of blocks kept out of video memory. */
#include "internal.h"

#include <stdlib.h>
#include <string.h>

/* Position of a fault at byte rel of chunk c, or -1 when the decoder runs
 * outside the walk and the chunk's place is unknown. */
static long at(const me_chunk &c, long rel) {
    return c.offset >= 0 ? c.offset + rel : -1;
}

/* Refuses a negative declared length: 0 or -1 (BADFILE). */
static int data_len(const me_chunk &c, const char *tag) {
    if (c.declared < 0)
        return me_fail(MAPERR_BADFILE, at(c, 4), "%s: the chunk declares a negative length (%ld)",
                       tag, long(c.declared));
    return 0;
}

me_chunk me_chunk_of(const unsigned char *chunk) {
    me_chunk c;
    c.declared = me_chunklen(chunk);
    c.len = c.declared > 0 ? size_t(c.declared) : 0;
    c.data = chunk + MAPCHUNKHEADERBYTES;
    c.offset = -1;
    c.owned = NULL;
    c.spanned = false;
    c.cellmin = c.cellmax = 0;
    return c;
}

int me_rule_recordsize(long recsize, const char *what, const me_where &w) {
    if (recsize >= MAPBLOCKRECORDBYTES) return 0;
    return me_failw(MAPERR_BADFILE, w,
                    "%s: block records of %ld bytes are too small to hold one (%d)", what, recsize,
                    MAPBLOCKRECORDBYTES);
}

int me_rule_type0_recordsize(const MapData *d, const char *tag, const me_where &w) {
    if (!MapTypeOf(d->type) || !MapTypeOf(d->type)->offsets || d->blockstrsize > 0) return 0;
    return me_failw(MAPERR_BADFILE, w, "%s: map type 0 with a block record size of %d", tag,
                    int(d->blockstrsize));
}

/* A 16-bit field in the header's byte order, sign-extended. */
static int field16(const unsigned char *p, bool lsb) {
    return int(int16_t(lsb ? uint16_t(p[0] | (p[1] << 8)) : uint16_t((p[0] << 8) | p[1])));
}

void me_header_fields(const unsigned char *p, size_t n, long length, MapHeaderInfo *h) {
    h->major = n > 0 ? p[0] : 0;
    h->minor = n > 1 ? p[1] : 0;
    h->orderflag = n > 2 ? p[2] : 0;
    h->lsb = h->orderflag == 1;
    h->maptype = n > 3 ? p[3] : 0;
    h->hasbase = n >= 24;
    const bool lsb = h->lsb != 0;
    if (h->hasbase) {
        /* Bytes 8 to 11 are not read. */
        h->width = field16(p + 4, lsb);
        h->height = field16(p + 6, lsb);
        h->blockwidth = field16(p + 12, lsb);
        h->blockheight = field16(p + 14, lsb);
        h->depth = field16(p + 16, lsb);
        h->blockstrsize = field16(p + 18, lsb);
        h->numblockstr = field16(p + 20, lsb);
        h->numblockgfx = field16(p + 22, lsb);
    }
    /* The optional fields count from a length above 28 (gaps, staggers;
     * bytes 24 to 27 are not read) and above 36 (click mask); a chunk that
     * stops inside them has none. */
    h->hasgaps = length > 28 && n >= 36;
    h->hasclick = length > 36 && n >= 38;
    if (h->hasgaps) {
        h->gapx = field16(p + 28, lsb);
        h->gapy = field16(p + 30, lsb);
        h->staggerx = field16(p + 32, lsb);
        h->staggery = field16(p + 34, lsb);
    } else {
        h->gapx = h->blockwidth;
        h->gapy = h->blockheight;
        h->staggerx = h->staggery = 0;
    }
    h->clickmask = h->hasclick ? field16(p + 36, lsb) : 0;
}

/* me_decode_mphd:
 *  Reads the map header into d. Refuses a major version above 1 or a map
 *  type above MAPMAXTYPE (MAPERR_VERSION), and a chunk too short for the
 *  fields its length admits (MAPERR_BADFILE): at least 24 bytes, 36 when it
 *  is longer than 28 (gaps and staggers), 38 when longer than 36 (click
 *  mask). The byte order is taken before the type is checked. */
int me_decode_mphd(MapData *d, me_chunk &ch, int, const me_options &) {
    if (data_len(ch, "MPHD") != 0) return -1;
    const size_t n = ch.len;
    const unsigned char *p = ch.data;
    if (n < 1) return me_fail(MAPERR_BADFILE, at(ch, 8), "MPHD: the header chunk is empty");
    /* The version comes first: a later format may lay out a header of
     * another length, and deserves the version error rather than a length one. */
    if (p[0] > 1)
        return me_fail(MAPERR_VERSION, at(ch, 8),
                       "MPHD: map format version %d is not supported (0 or 1)", p[0]);
    if (n < 24)
        return me_fail(MAPERR_BADFILE, at(ch, 8),
                       "MPHD: the header is %lu bytes long, at least 24 are needed",
                       (unsigned long)n);
    if (n > 28 && n < 36)
        return me_fail(MAPERR_BADFILE, at(ch, 8),
                       "MPHD: the header is %lu bytes long, its gap and stagger fields "
                       "need 36",
                       (unsigned long)n);
    if (n == 37)
        return me_fail(MAPERR_BADFILE, at(ch, 8),
                       "MPHD: the header is 37 bytes long, its click mask field needs 38");
    d->islsb = p[2] == 1 ? 1 : 0;
    if (!MapTypeOf(p[3]))
        return me_fail(MAPERR_VERSION, at(ch, 11), "MPHD: map type %d is not supported (0 to %d)",
                       p[3], MAPMAXTYPE);
    MapHeaderInfo h;
    me_header_fields(p, n, long(n), &h);
    d->type = h.maptype;
    d->width = short(h.width);
    d->height = short(h.height);
    d->blockwidth = short(h.blockwidth);
    d->blockheight = short(h.blockheight);
    d->depth = short(h.depth);
    d->gfxdepth = h.depth;
    d->blockstrsize = short(h.blockstrsize);
    d->numblockstr = short(h.numblockstr);
    d->numblockgfx = short(h.numblockgfx);
    d->blockgapx = h.gapx;
    d->blockgapy = h.gapy;
    d->blockstaggerx = h.staggerx;
    d->blockstaggery = h.staggery;
    d->clickmask = h.clickmask;
    return 0;
}

/* The chunk's data in a buffer of its own of at least min bytes, zero after
 * the data: the walk's buffer when it read one, else a copy. Null when
 * memory runs out. */
static unsigned char *keep_data(me_chunk &c, size_t min) {
    unsigned char *buf = c.owned;
    if (buf) {
        c.owned = NULL;
        return buf;
    }
    const size_t size = c.len < min ? min : c.len;
    buf = (unsigned char *)(size > c.len ? me_calloc(size, 1) : me_malloc(size));
    if (buf && c.len) memcpy(buf, c.data, c.len);
    return buf;
}

/* me_decode_cmap:
 *  Keeps the colour map data, padded with zeros to 256 colours so that every
 *  reader finds MAPCMAPBYTES bytes; colours the chunk lacks are black. A
 *  second colour map replaces the first. MAPERR_NOMEMORY. */
int me_decode_cmap(MapData *d, me_chunk &c, int, const me_options &) {
    if (data_len(c, "CMAP") != 0) return -1;
    unsigned char *copy = keep_data(c, MAPCMAPBYTES);
    if (!copy)
        return me_fail(MAPERR_NOMEMORY, at(c, 0), "CMAP: no memory for the %lu-byte colour map",
                       (unsigned long)c.len);
    free(d->cmap);
    d->cmap = copy;
    d->cmapbytes = long(c.len);
    return 0;
}

/* me_decode_bkdt:
 *  Reads numblockstr block records of blockstrsize bytes each (the first 32
 *  bytes of each are read). For map type 0 the graphic fields are byte
 *  offsets into the graphics and become graphic block numbers. Needs the
 *  header. MAPERR_BADFILE when the records cannot be read whole (record
 *  size below 32, chunk shorter than all records, a graphic block size of 0
 *  for type 0, a negative count); MAPERR_NOMEMORY. A second block data chunk
 *  replaces the first. */
int me_decode_bkdt(MapData *d, me_chunk &ch, int, const me_options &) {
    if (data_len(ch, "BKDT") != 0) return -1;
    const size_t n = ch.len;
    const long count = d->numblockstr, recsize = d->blockstrsize;
    me_where w;
    w.offset = at(ch, 0);
    if (count < 0)
        return me_fail(MAPERR_BADFILE, at(ch, 0),
                       "BKDT: the header declares a negative number of "
                       "block records (%ld)",
                       count);
    long divisor = 1;
    if (count > 0) {
        if (me_rule_recordsize(recsize, "BKDT", w) != 0) return -1;
        size_t need;
        if (!me_mul3(count, recsize, 1, &need) || n < need)
            return me_fail(MAPERR_BADFILE, at(ch, 0),
                           "BKDT: the chunk is %lu bytes long, %ld records of %ld bytes "
                           "need %ld",
                           (unsigned long)n, count, recsize, count * recsize);
        if (MapTypeOf(d->type) && MapTypeOf(d->type)->offsets) {
            /* Type 0 stores byte offsets; one graphic block's bytes turn
             * them into block numbers. */
            divisor = long(d->blockwidth) * long(d->blockheight) * long(me_bpp(d->depth));
            if (divisor == 0)
                return me_fail(MAPERR_BADFILE, at(ch, 0),
                               "BKDT: graphic blocks of %d x %d pixels at depth %d have no "
                               "size, so graphic offsets cannot be read",
                               d->blockwidth, d->blockheight, d->depth);
        }
    }
    MapBlockRecord *recs = (MapBlockRecord *)me_calloc(size_t(count), sizeof(MapBlockRecord));
    if (!recs)
        return me_fail(MAPERR_NOMEMORY, at(ch, 0), "BKDT: no memory for %ld block records", count);
    me_cursor c = me_cursor_of(ch.data, n, d->islsb == 1);
    for (long k = 0; k < count; k++) {
        MapBlockRecord *r = recs + k;
        /* Signed division truncating toward zero; wide, so no product or
         * quotient can overflow. */
        r->background = intptr_t(int64_t(int32_t(me_get32(c))) / divisor);
        r->foreground = intptr_t(int64_t(int32_t(me_get32(c))) / divisor);
        r->foreground2 = intptr_t(int64_t(int32_t(me_get32(c))) / divisor);
        r->foreground3 = intptr_t(int64_t(int32_t(me_get32(c))) / divisor);
        r->userlong1 = int32_t(me_get32(c));
        r->userlong2 = int32_t(me_get32(c));
        r->usershort1 = me_get16(c);
        r->usershort2 = me_get16(c);
        r->userbyte1 = me_get8(c);
        r->userbyte2 = me_get8(c);
        r->userbyte3 = me_get8(c);
        r->flags = me_get8(c);
        if (k + 1 < count) me_skip(c, size_t(recsize - MAPBLOCKRECORDBYTES));
    }
    if (c.bad) { /* not reached: the length was checked above */
        free(recs);
        return me_fail(MAPERR_BADFILE, at(ch, 0), "BKDT: the chunk is too short");
    }
    free(d->blocks);
    d->blocks = recs;
    return 0;
}

/* Replaces the graphics by chunk's data, kept whole. */
static int take_graphics(MapData *d, me_chunk &c, const char *tag) {
    if (data_len(c, tag) != 0) return -1;
    unsigned char *copy = keep_data(c, 0);
    if (!copy)
        return me_fail(MAPERR_NOMEMORY, at(c, 0), "%s: no memory for %lu bytes of graphics", tag,
                       (unsigned long)c.len);
    free(d->gfx);
    d->gfx = copy;
    d->gfxbytes = long(c.len);
    return 0;
}

/* me_decode_agfx:
 *  Takes the 8-bit graphics, replacing any taken before, when the options
 *  ask for them; gfxdepth becomes 8. Otherwise the chunk is ignored.
 *  MAPERR_NOMEMORY. */
int me_decode_agfx(MapData *d, me_chunk &c, int, const me_options &o) {
    if (!me_takes_agfx(o)) return 0;
    if (take_graphics(d, c, "AGFX") != 0) return -1;
    d->gfxdepth = 8;
    return 0;
}

/* me_decode_bgfx:
 *  Takes the graphics at the header's depth, unless graphics were already
 *  taken (then the chunk is ignored). MAPERR_NOMEMORY. */
int me_decode_bgfx(MapData *d, me_chunk &c, int, const me_options &) {
    if (!me_takes_bgfx(d->gfx != NULL)) return 0;
    return take_graphics(d, c, "BGFX");
}

/* me_decode_novc:
 *  Copies the text of the list of blocks kept out of video memory up to its
 *  first zero byte; a chunk of MAPNOVCTEXTBYTES bytes or more, or one with a
 *  negative length, leaves the text empty. Never fails. */
int me_decode_novc(MapData *d, me_chunk &c, int, const me_options &) {
    memset(d->novctext, 0, sizeof d->novctext);
    if (c.declared < 0 || c.declared > ME_LIST_TEXT_MAX || !c.data) return 0;
    /* Without a zero byte in the data the text is all n bytes; the zeros
     * behind it end it. */
    for (int32_t i = 0; i < c.declared && c.data[i]; i++)
        d->novctext[i] = char(c.data[i]);
    return 0;
}
