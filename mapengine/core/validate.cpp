/* validate.cpp - checks a decoded map as a whole, after the chunk walk and
 * before its graphics are converted: sizes, counts against the data present,
 * graphic numbers, animation ranges and every cell. A map that passes can be
 * looked up, drawn and animated without any per-call check. */
#include "internal.h"

long me_block_count(const MapData *d) {
    return d->blocks ? long(d->numblockstr) : 0;
}

long me_anim_count(const MapData *d) {
    return d->anims ? d->numanims - 1 : 0;
}

/* Names chunk index (tag) in the fault just set; returns -1. */
static int in_chunk(int index, const char *tag) {
    if (index >= 0) me_fault_chunk(index, (const unsigned char *)tag);
    return -1;
}

/* The reason cell (x, y) of layer, value v, cannot be resolved. */
static int fail_cell(const MapData *d, const me_origin &o, int layer, long x, long y, long v) {
    const char *tag = me_layer_tag(layer);
    me_where w;
    w.layer = layer;
    w.cellx = int(x);
    w.celly = int(y);
    /* Flat types store one item per cell, so the cell has a byte. */
    if (MapTypeOf(d->type) && !MapTypeOf(d->type)->packed && o.layerat[layer] >= 0)
        w.itemoffset = o.layerat[layer] + MAPCHUNKHEADERBYTES + 2 * (y * d->width + x);
    if (v >= 0)
        me_failw(MAPERR_BADFILE, w,
                 "layer %d (\"%s\") cell (%ld, %ld) names block record %ld; the map has %ld", layer,
                 tag, x, y, v, me_block_count(d));
    else if (!d->anims)
        me_failw(MAPERR_BADFILE, w,
                 "layer %d (\"%s\") cell (%ld, %ld) holds animation reference %ld, but the map has "
                 "no animations",
                 layer, tag, x, y, v);
    else
        me_failw(MAPERR_BADFILE, w,
                 "layer %d (\"%s\") cell (%ld, %ld) holds animation reference %ld; the map has %ld "
                 "animation records",
                 layer, tag, x, y, v, me_anim_count(d));
    return in_chunk(o.layer[layer], tag);
}

/* Header values: one header, positive sizes and divisors, records large
 * enough to hold one, counts that are not negative. */
static int header_rule(const MapData *d) {
    if (d->width <= 0 || d->height <= 0)
        return me_fail(MAPERR_BADFILE, -1, "header: a map of %d x %d cells has no cells", d->width,
                       d->height);
    if (d->blockwidth <= 0 || d->blockheight <= 0)
        return me_fail(MAPERR_BADFILE, -1, "header: blocks of %d x %d pixels have no size",
                       d->blockwidth, d->blockheight);
    if (d->blockgapx <= 0 || d->blockgapy <= 0)
        return me_fail(MAPERR_BADFILE, -1, "header: cell gaps of %d x %d pixels are not positive",
                       d->blockgapx, d->blockgapy);
    if (me_rule_recordsize(d->blockstrsize, "header", me_where()) != 0) return -1;
    if (d->numblockstr < 0)
        return me_fail(MAPERR_BADFILE, -1, "header: a negative number of block records (%d)",
                       d->numblockstr);
    if (d->numblockgfx < 0)
        return me_fail(MAPERR_BADFILE, -1, "header: a negative number of graphic blocks (%d)",
                       d->numblockgfx);
    if (MapTypeOf(d->type) && MapTypeOf(d->type)->offsets && me_bpp(d->gfxdepth) <= 0)
        return me_fail(MAPERR_BADFILE, -1,
                       "header: map type 0 with graphics of depth %d, whose blocks have no size",
                       d->gfxdepth);
    return 0;
}

static int check_header(const MapData *d, const me_origin &o) {
    if (o.headers == 0) return me_fail(MAPERR_BADFILE, -1, "the map has no header chunk \"MPHD\"");
    if (o.headers > 1)
        return me_fail(MAPERR_BADFILE, -1, "the map has %d header chunks \"MPHD\"; one is allowed",
                       o.headers);
    if (header_rule(d) != 0) return in_chunk(o.header, "MPHD");
    return 0;
}

/* The graphics: numblockgfx blocks at the depth they were taken in, at
 * (depth + 1) / 8 bytes a pixel, must be present, and the converted copy (up
 * to 4 bytes a pixel) must fit in a buffer. The click mask must be one of
 * them. */
static int check_graphics(const MapData *d, const me_origin &o) {
    const long n = d->numblockgfx;
    const long pixels = long(d->blockwidth) * long(d->blockheight);
    const int gfx = o.gfx >= 0 ? o.gfx : o.header;
    const char *gfxtag = o.gfx >= 0 ? o.gfxtag : "MPHD";
    size_t need = 0, converted = 0;
    if (!me_mul3(pixels, 4, n, &converted)) {
        me_fail(MAPERR_BADFILE, -1, "graphics: %ld blocks of %d x %d pixels are too large", n,
                d->blockwidth, d->blockheight);
        return in_chunk(o.header, "MPHD");
    }
    if (n > 0) {
        /* A depth the conversion does not know still has its bytes a pixel;
         * one below 7 would let tiles be made from no data at all. */
        const int bpp = me_bpp(d->gfxdepth);
        if (bpp <= 0) {
            me_fail(MAPERR_BADFILE, -1, "graphics: depth %d gives graphic blocks no size",
                    d->gfxdepth);
            return in_chunk(o.header, "MPHD");
        }
        if (!me_mul3(pixels, bpp, n, &need)) {
            me_fail(MAPERR_BADFILE, -1,
                    "graphics: %ld blocks of %d x %d pixels at depth %d are too large", n,
                    d->blockwidth, d->blockheight, d->gfxdepth);
            return in_chunk(o.header, "MPHD");
        }
        if (!d->gfx) {
            me_fail(MAPERR_BADFILE, -1,
                    "graphics: the header declares %ld graphic blocks, but no graphics "
                    "chunk was taken",
                    n);
            return in_chunk(o.header, "MPHD");
        }
        if (size_t(d->gfxbytes) < need) {
            me_fail(MAPERR_BADFILE, -1,
                    "graphics: %zu bytes hold fewer than %ld blocks of %d x %d pixels at depth "
                    "%d (%zu bytes)",
                    size_t(d->gfxbytes), n, d->blockwidth, d->blockheight, d->gfxdepth, need);
            return in_chunk(gfx, gfxtag);
        }
    }
    if (d->clickmask != 0 && (d->clickmask < 0 || d->clickmask >= n)) {
        me_fail(MAPERR_BADFILE, -1,
                "header: click mask graphic %d is not one of the %ld graphic blocks", d->clickmask,
                n);
        return in_chunk(o.header, "MPHD");
    }
    return 0;
}

/* Graphic g of field name of block record k: the background must be a
 * graphic block, a foreground a graphic block or 0 (none). */
static int check_graphic(const MapData *d, const me_origin &o, long k, const char *name, intptr_t g,
                         bool zero_is_none) {
    if ((zero_is_none && g == 0) || (g >= 0 && g < d->numblockgfx)) return 0;
    me_where w;
    w.blockrecord = int(k);
    if (o.blocksat >= 0)
        w.itemoffset = o.blocksat + MAPCHUNKHEADERBYTES + k * long(d->blockstrsize);
    if (d->numblockgfx == 0)
        me_failw(MAPERR_BADFILE, w, "block record %ld: %s graphic %ld in a map without graphics", k,
                 name, long(g));
    else
        me_failw(MAPERR_BADFILE, w,
                 "block record %ld: %s graphic %ld is not below the %d graphic blocks", k, name,
                 long(g), d->numblockgfx);
    return in_chunk(o.blocks, "BKDT");
}

static int check_blocks(const MapData *d, const me_origin &o) {
    if (d->numblockstr > 0 && !d->blocks) {
        me_fail(MAPERR_BADFILE, -1,
                "the header declares %d block records, but there is no block data chunk "
                "\"BKDT\"",
                d->numblockstr);
        return in_chunk(o.header, "MPHD");
    }
    for (long k = 0; k < me_block_count(d); k++) {
        const MapBlockRecord *b = d->blocks + k;
        if (check_graphic(d, o, k, "background", b->background, false) != 0 ||
            check_graphic(d, o, k, "foreground", b->foreground, true) != 0 ||
            check_graphic(d, o, k, "foreground2", b->foreground2, true) != 0 ||
            check_graphic(d, o, k, "foreground3", b->foreground3, true) != 0)
            return -1;
    }
    return 0;
}

/* The frame sequence names block records; every record's range runs forward
 * inside the sequence, and its first frame is a value of it (an empty range
 * still shows that frame). */
static int check_anims(const MapData *d, const me_origin &o) {
    if (!d->anims) return 0;
    const long seq = d->animseq ? d->animseqlen : 0;
    const long nblocks = me_block_count(d);
    const long base = o.animsat >= 0 ? o.animsat + MAPCHUNKHEADERBYTES : -1;
    for (long i = 0; i < seq; i++) {
        const long v = d->animseq[i];
        if (v >= 0 && v < nblocks) continue;
        me_where w;
        w.animframe = int(i);
        if (base >= 0) w.itemoffset = base + 4 * i;
        me_failw(MAPERR_BADFILE, w, "animation frame %ld names block record %ld; the map has %ld",
                 i, v, nblocks);
        return in_chunk(o.anims, "ANDT");
    }
    const long a = me_anim_count(d);
    for (long k = 0; k < a; k++) {
        const MapAnimRecord *r = d->anims + 1 + k;
        const long ref = k - a; /* the cell value that refers to it */
        const long s = r->animstart, e = r->animend;
        me_where w;
        w.animrecord = int(k);
        if (base >= 0) w.itemoffset = base + 4 * seq + MAPANIMRECORDBYTES * (k + 1);
        if (e < s) {
            me_failw(MAPERR_BADFILE, w,
                     "animation record %ld (cell value %ld) runs backward: frames %ld to %ld", k,
                     ref, s, e);
            return in_chunk(o.anims, "ANDT");
        }
        if (s < 0 || s >= seq || e > seq) {
            me_failw(MAPERR_BADFILE, w,
                     "animation record %ld (cell value %ld): frames %ld to %ld lie outside the "
                     "%ld-frame sequence",
                     k, ref, s, e, seq);
            return in_chunk(o.anims, "ANDT");
        }
    }
    return 0;
}

/* Every cell must resolve: -anims <= v < blocks. The smallest and largest
 * value of a layer come first, as its decoder noted them; the cell at fault
 * is searched for only when one of them is out of range (or, for a layer no
 * decoder spanned, at once). */
static int check_layers(const MapData *d, const me_origin &o) {
    const long lowest = -me_anim_count(d), limit = me_block_count(d);
    for (int l = 0; l < MAPLAYERS; l++) {
        const short *cells = d->layers[l];
        if (!cells) continue;
        if (o.spanned[l] && o.cellmin[l] >= lowest && o.cellmax[l] < limit) continue;
        for (long y = 0; y < d->height; y++)
            for (long x = 0; x < d->width; x++) {
                const short v = cells[y * d->width + x];
                if (!me_resolvable(v, limit, -lowest)) return fail_cell(d, o, l, x, y, v);
            }
    }
    return 0;
}

int me_validate(const MapData *d, const me_origin &o) {
    if (check_header(d, o) != 0 || check_graphics(d, o) != 0 || check_blocks(d, o) != 0 ||
        check_anims(d, o) != 0 || check_layers(d, o) != 0)
        return -1;
    return 0;
}
