/* layer.cpp - layer chunks ("BODY", "LYR1".."LYR7") in the four map types,
 * and map arrays: headerless little-endian layer images installed into a
 * layer from memory or from a file. */
#include "internal.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

/* Position in the file of data byte pos of chunk c. Outside the chunk walk
 * (offset -1) it counts from the chunk's first byte. */
static long me__at(const me__chunk &c, size_t pos) {
    return (c.offset >= 0 ? c.offset : 0) + MAPCHUNKHEADERBYTES + long(pos);
}

/* Cells of one layer of width x height, or 0 when that holds none (a zero
 * or negative size, or one too large for a buffer). */
static size_t me__layer_cells(long width, long height) {
    size_t bytes;
    if (width <= 0 || height <= 0) return 0;
    if (!me__mul3(2, width, height, &bytes)) return 0;
    return bytes / 2;
}

/* Reads n 16-bit items at the cursor into out as signed cells and moves the
 * cursor past them; the caller has checked that the data holds them. One
 * loop per byte order, with no check per item, so the compiler can widen it. */
static void me__read_cells(me__cursor &c, short *out, size_t n) {
    const unsigned char *p = c.p + c.pos;
    if (c.lsb)
        for (size_t i = 0; i < n; i++)
            out[i] = short(uint16_t(p[2 * i] | (p[2 * i + 1] << 8)));
    else
        for (size_t i = 0; i < n; i++)
            out[i] = short(uint16_t((p[2 * i] << 8) | p[2 * i + 1]));
    c.pos += 2 * n;
}

/* Short items are the common ones, and their lengths vary from item to
 * item: loops of varying length mispredict where they end. Where the layer
 * (and for a literal the data) has room, a short item is written at a fixed
 * width instead. The cells past its end are overwritten by the items that
 * follow, because the layer is decoded in order up to its last cell. */
static const size_t ME_SHORT_LITERAL = 16; /* cells */
static const size_t ME_SHORT_RUN = 32;     /* cells */

/* ME_SHORT_LITERAL items at p into out, in the byte order lsb says. */
static inline void me__read_fixed(const unsigned char *p, bool lsb, short *out) {
    unsigned char b[2 * ME_SHORT_LITERAL];
    short v[ME_SHORT_LITERAL];
    memcpy(b, p, sizeof b);
    if (lsb)
        for (size_t i = 0; i < ME_SHORT_LITERAL; i++)
            v[i] = short(uint16_t(b[2 * i] | (b[2 * i + 1] << 8)));
    else
        for (size_t i = 0; i < ME_SHORT_LITERAL; i++)
            v[i] = short(uint16_t((b[2 * i] << 8) | b[2 * i + 1]));
    memcpy(out, v, sizeof v);
}

/* Types 0 and 1: one 16-bit item per cell, the data's length already
 * checked. Type 0 items are byte offsets: of block records of
 * blockstrsize bytes, or (negative) of 16-byte animation records counted
 * back from the end; both divisions truncate toward zero. */
static void me__decode_flat(const MapData *d, me__cursor &c, short *out, size_t cells) {
    me__read_cells(c, out, cells);
    if (d->type != 0) return;
    const int div = d->blockstrsize;
    for (size_t i = 0; i < cells; i++) {
        const int v = out[i];
        out[i] = short(v >= 0 ? v / div : v / MAPANIMRECORDBYTES);
    }
}

/* Types 2 and 3: items per row until the row holds width cells. The output
 * position runs on over the whole layer, so a row that overshoots pushes its
 * excess into the next row; only writing past the last cell is refused. */
static int me__decode_packed(const MapData *d, const me__chunk &ch, me__cursor &c, short *out,
                             size_t cells, const char *tag) {
    size_t o = 0; /* output position, cells from the layer's start */
    const long width = d->width;
    for (int row = 0; row < d->height; row++) {
        long produced = 0;
        while (produced < width) {
            const size_t at = c.pos;
            const int count = int16_t(me__get16(c));
            if (c.bad)
                return me__fail(MAPERR_BADFILE, me__at(ch, at),
                                "%s: data ends in row %d after %ld of %d cells", tag, row, produced,
                                int(width));
            if (count == 0) continue;
            const size_t n = size_t(count > 0 ? count : -count);
            if (n > cells - o)
                return me__fail(
                    MAPERR_BADFILE, me__at(ch, at),
                    "%s: item of %zu cells at cell %zu passes the layer's last cell (%zu)", tag, n,
                    o, cells - 1);
            if (count > 0) {
                if (!me__has(c, 2 * n))
                    return me__fail(MAPERR_BADFILE, me__at(ch, at),
                                    "%s: data ends inside a literal of %zu cells", tag, n);
                if (n <= ME_SHORT_LITERAL && cells - o >= ME_SHORT_LITERAL &&
                    c.len - c.pos >= 2 * ME_SHORT_LITERAL) {
                    me__read_fixed(c.p + c.pos, c.lsb, out + o);
                    c.pos += 2 * n;
                } else {
                    me__read_cells(c, out + o, n);
                }
            } else if (d->type == 2) {
                const short v = short(me__get16(c));
                if (c.bad)
                    return me__fail(MAPERR_BADFILE, me__at(ch, at),
                                    "%s: data ends inside a run of %zu cells", tag, n);
                if (n <= ME_SHORT_RUN && cells - o >= ME_SHORT_RUN)
                    std::fill_n(out + o, ME_SHORT_RUN, v);
                else
                    std::fill_n(out + o, n, v);
            } else {
                const int d = int16_t(me__get16(c));
                if (c.bad)
                    return me__fail(MAPERR_BADFILE, me__at(ch, at),
                                    "%s: data ends inside a copy of %zu cells", tag, n);
                /* The source must be cells already written: d < 0, and not
                 * before the layer's first cell. */
                if (d >= 0)
                    return me__fail(
                        MAPERR_BADFILE, me__at(ch, at),
                        "%s: copy at cell %zu from displacement %d reads cells not yet decoded",
                        tag, o, d);
                if (size_t(-d) > o)
                    return me__fail(
                        MAPERR_BADFILE, me__at(ch, at),
                        "%s: copy at cell %zu from displacement %d starts before the layer", tag, o,
                        d);
                /* A source that ends before the item is one block copy; an
                 * overlapping one goes a cell at a time, forward, so that
                 * it repeats the pattern. */
                const size_t src = o - size_t(-d);
                if (size_t(-d) >= n)
                    memcpy(out + o, out + src, n * sizeof(short));
                else
                    for (size_t i = 0; i < n; i++)
                        out[o + i] = out[src + i];
            }
            o += n;
            produced += long(n);
        }
    }
    return 0;
}

/* me__decode_layer:
 *  Decodes a layer chunk into a new array for layer 0..7 of d, by its map
 *  type and in file order, releasing the layer's earlier array first.
 *  Returns 0, or -1 with MAPERR_NOMEMORY or MAPERR_BADFILE (data shorter
 *  than the encoding consumes, an item that would write outside the layer
 *  or copy from outside what is decoded, no cells, a map type without a
 *  layer encoding, a type 0 map without a record size); the layer is then
 *  absent. */
int me__decode_layer(MapData *d, me__chunk &ch, int layer, const me__options &) {
    if (unsigned(layer) >= MAPLAYERS)
        return me__fail(MAPERR_BADFILE, -1, "layer %d is not 0 to 7", layer);
    const char *tag = me__layer_tag(layer);
    free(d->layers[layer]);
    d->layers[layer] = NULL;
    const size_t cells = me__layer_cells(d->width, d->height);
    if (cells == 0)
        return me__fail(MAPERR_BADFILE, me__at(ch, 0),
                        "%s: a map of %d x %d cells has no layer to decode", tag, int(d->width),
                        int(d->height));
    if (d->type < 0 || d->type > MAPMAXTYPE)
        return me__fail(MAPERR_BADFILE, me__at(ch, 0), "%s: map type %d has no layer encoding", tag,
                        d->type);
    me__where w;
    w.offset = me__at(ch, 0);
    w.layer = layer;
    if (me__rule_type0_recordsize(d, tag, w) != 0) return -1;

    me__cursor c = me__cursor_of(ch.data, ch.len, d->islsb == 1);
    /* Before the layer is allocated, the data must be able to hold it: two
     * bytes a cell, or for the packed types four bytes a row at least (every
     * row needs an item that produces cells). So a short chunk cannot make
     * a large allocation. */
    if (d->type <= 1 && !me__has(c, 2 * cells))
        return me__fail(MAPERR_BADFILE, me__at(ch, c.len & ~size_t(1)),
                        "%s: data holds %zu bytes, the layer needs %zu", tag, c.len, 2 * cells);
    if (d->type >= 2 && !me__has(c, 4 * size_t(d->height)))
        return me__fail(MAPERR_BADFILE, me__at(ch, 0),
                        "%s: data of %zu bytes cannot hold %d rows (4 bytes a row at least)", tag,
                        c.len, int(d->height));

    short *cellpt = (short *)me__malloc(cells * sizeof(short));
    if (!cellpt)
        return me__fail(MAPERR_NOMEMORY, me__at(ch, 0), "%s: no memory for %zu cells", tag, cells);

    if (d->type <= 1)
        me__decode_flat(d, c, cellpt, cells);
    else if (me__decode_packed(d, ch, c, cellpt, cells, tag) != 0) {
        free(cellpt);
        return -1;
    }
    d->layers[layer] = cellpt;
    return 0;
}

/* MapDecodeLayer:
 *  The layer decoder on the module state. The layer's row table goes with
 *  its old array; layer 0, and a layer that was current, becomes the
 *  current layer (none when the decoding failed). */
int MapDecodeLayer(const unsigned char *chunk, int layer) {
    if (unsigned(layer) >= MAPLAYERS)
        return me__fail(MAPERR_BADFILE, -1, "layer %d is not 0 to 7", layer);
    const bool wascurrent = mappt && mappt == mapmappt[layer];
    if (mapmaparraypt[layer]) {
        if (maparraypt == mapmaparraypt[layer]) maparraypt = NULL;
        free(mapmaparraypt[layer]);
        mapmaparraypt[layer] = NULL;
    }
    if (wascurrent) mappt = NULL;
    MapData d;
    me__data_of_state(&d);
    me__chunk c = me__chunk_of(chunk);
    const me__options o = {false};
    me__account_begin();
    const int rc = me__decode_layer(&d, c, layer, o);
    me__account_end();
    me__state_of(&d);
    if (rc == 0 && (layer == 0 || wascurrent)) mappt = mapmappt[layer];
    return rc;
}

/* Cell i of a little-endian map array image. */
static short me__array_value(const unsigned char *image, size_t i) {
    return short(int16_t(image[2 * i] | (image[2 * i + 1] << 8)));
}

/* Whether the image holds byte offsets: no cell has any of its four low
 * bits set. Offsets are of 32-byte block records (v >= 0) and of 16-byte
 * animation records (v < 0), truncating toward zero. */
static bool me__array_offsets(const unsigned char *image, size_t cells) {
    for (size_t i = 0; i < cells; i++)
        if (me__array_value(image, i) & 15) return false;
    return true;
}

static short me__array_cell(const unsigned char *image, size_t i, bool offsets) {
    const int v = me__array_value(image, i);
    if (!offsets) return short(v);
    return short(v >= 0 ? v / MAPBLOCKRECORDBYTES : v / MAPANIMRECORDBYTES);
}

/* Installs a map array image of cells cells into layer, allocating the layer
 * when it has none. Refused (-1, nothing changed) when a cell, once
 * converted, names a block record or animation record the map does not have,
 * or when the layer cannot be allocated. */
static int me__install_array(const unsigned char *image, size_t cells, int layer) {
    const bool offsets = me__array_offsets(image, cells);
    MapData d;
    me__data_of_state(&d);
    const long nblocks = me__block_count(&d), nanims = me__anim_count(&d);
    for (size_t i = 0; i < cells; i++)
        if (!me__resolvable(me__array_cell(image, i, offsets), nblocks, nanims)) return -1;
    short *cellpt = mapmappt[layer];
    if (!cellpt) cellpt = (short *)me__malloc(cells * sizeof(short));
    if (!cellpt) return -1;
    for (size_t i = 0; i < cells; i++)
        cellpt[i] = me__array_cell(image, i, offsets);
    mapmappt[layer] = cellpt;
    return 0;
}

/* MapDecodeMAR:
 *  Installs a map array of 2 x mapwidth x mapheight little-endian bytes held
 *  in memory into layer 0..7, overwriting an existing layer in place. Never
 *  changes mappt, maparraypt or the row tables, never sets maperror. Returns
 *  0, or -1 (bad layer, no image, no cells, a cell the map cannot resolve, no
 *  memory) with nothing changed. */
int MapDecodeMAR(const unsigned char *image, int layer) {
    if (unsigned(layer) >= MAPLAYERS) return -1;
    const size_t cells = me__layer_cells(mapwidth, mapheight);
    if (!image || cells == 0) return -1;
    return me__install_array(image, cells, layer);
}

/* MapLoadMAR:
 *  As MapDecodeMAR, from the file name (packed-file mode first, then plain).
 *  The file is read whole before the layer is touched. Returns -1 with
 *  nothing changed when the layer is bad, the file opens in neither mode,
 *  holds fewer bytes than the layer or a cell the map cannot resolve, or
 *  memory runs out. */
int MapLoadMAR(const char *name, int layer) {
    if (unsigned(layer) >= MAPLAYERS) return -1;
    const size_t cells = me__layer_cells(mapwidth, mapheight);
    if (!name || cells == 0) return -1;
    PACKFILE *f = pack_fopen(name, "rp");
    if (!f) f = pack_fopen(name, "r");
    if (!f) return -1;
    unsigned char *image = (unsigned char *)me__malloc(cells * 2);
    if (!image) {
        pack_fclose(f);
        return -1;
    }
    const long got = pack_fread(image, long(cells * 2), f);
    pack_fclose(f);
    const int rc = got < long(cells * 2) ? -1 : me__install_array(image, cells, layer);
    free(image);
    return rc;
}
