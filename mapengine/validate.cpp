/* validate.cpp - checks a decoded map as a whole, after the chunk walk and
 * before its graphics are converted: sizes, counts against the data present,
 * graphic numbers, animation ranges and every cell. A map that passes can be
 * looked up, drawn and animated without any per-call check. */
#include "internal.h"

int me__headers;
size_t me__animseqlen;

static const char *const layer_tags[8] = {"BODY", "LYR1", "LYR2", "LYR3",
                                          "LYR4", "LYR5", "LYR6", "LYR7"};

int me__check_order(const unsigned char *chunk) {
    const uint32_t tag = me__be32(chunk);
    if (tag == me__tag('M', 'P', 'H', 'D')) {
        if (me__headers++ > 0)
            return me__fail(MAPERR_BADFILE, me__chunkoffset,
                            "a second header chunk \"MPHD\"; a map has one");
        return 0;
    }
    const bool needs = tag == me__tag('B', 'K', 'D', 'T') || tag == me__tag('A', 'N', 'D', 'T') ||
                       tag == me__tag('B', 'O', 'D', 'Y') ||
                       (tag >= me__tag('L', 'Y', 'R', '1') && tag <= me__tag('L', 'Y', 'R', '7'));
    if (needs && me__headers == 0)
        return me__fail(
            MAPERR_BADFILE, me__chunkoffset,
            "chunk \"%c%c%c%c\" comes before the header chunk \"MPHD\" whose values it needs",
            chunk[0], chunk[1], chunk[2], chunk[3]);
    return 0;
}

/* Block records a cell may name: none without a block data chunk. */
static long block_count(void) {
    return mapblockstrpt ? long(mapnumblockstr) : 0;
}

/* Animation records after the end marker: the ones a cell may refer to. */
static long anim_count(void) {
    return mapanimstrpt ? long(mapanimstrendpt - mapanimstrpt) - 1 : 0;
}

bool me__resolvable(short v) {
    return v >= 0 ? v < block_count() : -long(v) <= anim_count();
}

/* The reason cell value v cannot be resolved, into a refusal naming layer
 * and cell (x, y). */
static int fail_cell(int layer, long x, long y, long v) {
    const char *tag = layer_tags[layer];
    if (v >= 0)
        return me__fail(MAPERR_BADFILE, -1,
                        "layer %d (\"%s\") cell (%ld, %ld) names block record %ld; the map has %ld",
                        layer, tag, x, y, v, block_count());
    if (!mapanimstrpt)
        return me__fail(
            MAPERR_BADFILE, -1,
            "layer %d (\"%s\") cell (%ld, %ld) holds animation reference %ld, but the map has no "
            "animations",
            layer, tag, x, y, v);
    return me__fail(
        MAPERR_BADFILE, -1,
        "layer %d (\"%s\") cell (%ld, %ld) holds animation reference %ld; the map has %ld "
        "animation records",
        layer, tag, x, y, v, anim_count());
}

/* Header values: one header, positive sizes and divisors, records large
 * enough to hold one, counts that are not negative. */
static int check_header(void) {
    if (me__headers == 0)
        return me__fail(MAPERR_BADFILE, -1, "the map has no header chunk \"MPHD\"");
    if (me__headers > 1)
        return me__fail(MAPERR_BADFILE, -1, "the map has %d header chunks \"MPHD\"; one is allowed",
                        me__headers);
    if (mapwidth <= 0 || mapheight <= 0)
        return me__fail(MAPERR_BADFILE, -1, "header: a map of %d x %d cells has no cells", mapwidth,
                        mapheight);
    if (mapblockwidth <= 0 || mapblockheight <= 0)
        return me__fail(MAPERR_BADFILE, -1, "header: blocks of %d x %d pixels have no size",
                        mapblockwidth, mapblockheight);
    if (mapblockgapx <= 0 || mapblockgapy <= 0)
        return me__fail(MAPERR_BADFILE, -1, "header: cell gaps of %d x %d pixels are not positive",
                        mapblockgapx, mapblockgapy);
    if (mapblockstrsize < 32)
        return me__fail(MAPERR_BADFILE, -1,
                        "header: block records of %d bytes are too small to hold one (32)",
                        mapblockstrsize);
    if (mapnumblockstr < 0)
        return me__fail(MAPERR_BADFILE, -1, "header: a negative number of block records (%d)",
                        mapnumblockstr);
    if (mapnumblockgfx < 0)
        return me__fail(MAPERR_BADFILE, -1, "header: a negative number of graphic blocks (%d)",
                        mapnumblockgfx);
    if (maptype == 0 && me__bpp(mapaltdepth) <= 0)
        return me__fail(MAPERR_BADFILE, -1,
                        "header: map type 0 with graphics of depth %d, whose blocks have no size",
                        mapaltdepth);
    return 0;
}

/* The graphics: mapnumblockgfx blocks at the depth they were taken in, at
 * (depth + 1) / 8 bytes a pixel, must be present, and the converted copy (up to 4 bytes a pixel)
 * must fit in a buffer. The click mask must be one of them. */
static int check_graphics(void) {
    const long n = mapnumblockgfx;
    const long pixels = long(mapblockwidth) * long(mapblockheight);
    size_t need = 0, converted = 0;
    if (!me__mul3(pixels, 4, n, &converted))
        return me__fail(MAPERR_BADFILE, -1, "graphics: %ld blocks of %d x %d pixels are too large",
                        n, mapblockwidth, mapblockheight);
    if (n > 0) {
        /* A depth the conversion does not know still has its bytes a pixel;
         * one below 7 would let tiles be made from no data at all. */
        const int bpp = me__bpp(mapaltdepth);
        if (bpp <= 0)
            return me__fail(MAPERR_BADFILE, -1, "graphics: depth %d gives graphic blocks no size",
                            mapaltdepth);
        if (!me__mul3(pixels, bpp, n, &need))
            return me__fail(MAPERR_BADFILE, -1,
                            "graphics: %ld blocks of %d x %d pixels at depth %d are too large", n,
                            mapblockwidth, mapblockheight, mapaltdepth);
        if (!mapblockgfxpt)
            return me__fail(MAPERR_BADFILE, -1,
                            "graphics: the header declares %ld graphic blocks, but no graphics "
                            "chunk was taken",
                            n);
        if (me__gfxbytes < need)
            return me__fail(MAPERR_BADFILE, -1,
                            "graphics: %zu bytes hold fewer than %ld blocks of %d x %d pixels at "
                            "depth %d (%zu bytes)",
                            me__gfxbytes, n, mapblockwidth, mapblockheight, mapaltdepth, need);
    }
    if (mapclickmask != 0 && (mapclickmask < 0 || mapclickmask >= n))
        return me__fail(MAPERR_BADFILE, -1,
                        "header: click mask graphic %d is not one of the %ld graphic blocks",
                        mapclickmask, n);
    return 0;
}

/* Graphic g of field name of block record k: the background must be a
 * graphic block, a foreground a graphic block or 0 (none). */
static int check_graphic(long k, const char *name, intptr_t g, bool zero_is_none) {
    if ((zero_is_none && g == 0) || (g >= 0 && g < mapnumblockgfx)) return 0;
    if (mapnumblockgfx == 0)
        return me__fail(MAPERR_BADFILE, -1,
                        "block record %ld: %s graphic %ld in a map without graphics", k, name,
                        long(g));
    return me__fail(MAPERR_BADFILE, -1,
                    "block record %ld: %s graphic %ld is not below the %d graphic blocks", k, name,
                    long(g), mapnumblockgfx);
}

static int check_blocks(void) {
    if (mapnumblockstr > 0 && !mapblockstrpt)
        return me__fail(
            MAPERR_BADFILE, -1,
            "the header declares %d block records, but there is no block data chunk \"BKDT\"",
            mapnumblockstr);
    for (long k = 0; k < block_count(); k++) {
        const MapBlockRecord *b = mapblockstrpt + k;
        if (check_graphic(k, "background", b->background, false) != 0 ||
            check_graphic(k, "foreground", b->foreground, true) != 0 ||
            check_graphic(k, "foreground2", b->foreground2, true) != 0 ||
            check_graphic(k, "foreground3", b->foreground3, true) != 0)
            return -1;
    }
    return 0;
}

/* The frame sequence names block records; every record's range runs forward
 * inside the sequence, and its first frame is a value of it (an empty range
 * still shows that frame). */
static int check_anims(void) {
    if (!mapanimstrpt) return 0;
    const long seq = mapanimseqpt ? long(me__animseqlen) : 0;
    for (long i = 0; i < seq; i++) {
        const long v = mapanimseqpt[i];
        if (v < 0 || v >= block_count())
            return me__fail(MAPERR_BADFILE, -1,
                            "animation frame %ld names block record %ld; the map has %ld", i, v,
                            block_count());
    }
    const long a = anim_count();
    for (long k = 0; k < a; k++) {
        const MapAnimRecord *r = mapanimstrpt + 1 + k;
        const long ref = k - a; /* the cell value that refers to it */
        const long s = r->animstart, e = r->animend;
        if (e < s)
            return me__fail(
                MAPERR_BADFILE, -1,
                "animation record %ld (cell value %ld) runs backward: frames %ld to %ld", k, ref, s,
                e);
        if (s < 0 || s >= seq || e > seq)
            return me__fail(MAPERR_BADFILE, -1,
                            "animation record %ld (cell value %ld): frames %ld to %ld lie outside "
                            "the %ld-frame "
                            "sequence",
                            k, ref, s, e, seq);
    }
    return 0;
}

/* Every cell must resolve: -anim_count() <= v < block_count(). The smallest
 * and largest value of a layer come first, from a loop without exits that
 * the compiler can widen; the cell at fault is searched for only when one of
 * them is out of range. */
static int check_layers(void) {
    const long lowest = -anim_count(), limit = block_count();
    for (int l = 0; l < 8; l++) {
        const short *cells = mapmappt[l];
        if (!cells) continue;
        const size_t n = size_t(mapwidth) * size_t(mapheight);
        short lo = 32767, hi = -32768;
        for (size_t i = 0; i < n; i++) {
            lo = cells[i] < lo ? cells[i] : lo;
            hi = cells[i] > hi ? cells[i] : hi;
        }
        if (lo >= lowest && hi < limit) continue;
        for (long y = 0; y < mapheight; y++)
            for (long x = 0; x < mapwidth; x++) {
                const short v = mapmappt[l][y * mapwidth + x];
                if (!me__resolvable(v)) return fail_cell(l, x, y, v);
            }
    }
    return 0;
}

int me__validate(void) {
    if (check_header() != 0 || check_graphics() != 0 || check_blocks() != 0 || check_anims() != 0 ||
        check_layers() != 0)
        return -1;
    return 0;
}
