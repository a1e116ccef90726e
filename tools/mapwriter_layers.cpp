/* mapwriter_layers.cpp - layer chunk data in the four map types, and the
 * animation chunk data. */
#include "mapwriter.h"

#include "mapformat.h"

#include <string.h>

namespace mapwriter {

/* One stored 16-bit item at p. */
static inline void store_item(uint8_t *p, bool lsb, uint16_t u) {
    p[lsb ? 0 : 1] = uint8_t(u);
    p[lsb ? 1 : 0] = uint8_t(u >> 8);
}

/* n cells at v as stored 16-bit items at p, in room already made: one copy
 * where the file's byte order is the machine's. */
static void store_items(uint8_t *p, bool lsb, const int16_t *v, size_t n) {
    const uint16_t one = 1;
    uint8_t first;
    memcpy(&first, &one, 1);
    if (lsb == (first == 1)) {
        if (n) memcpy(p, v, 2 * n);
        return;
    }
    for (size_t i = 0; i < n; i++)
        store_item(p + 2 * i, lsb, uint16_t(v[i]));
}

/* Room for n more items at the end of d; their first byte. */
static uint8_t *room(Bytes &d, size_t n) {
    const size_t at = d.size();
    d.resize(at + 2 * n);
    return d.data() + at;
}

/* Cells stored as they stand (type 1) or as byte offsets (type 0), written
 * into room made once: a layer is a million cells and more. */
static void put_cells(Bytes &d, bool lsb, const std::vector<int16_t> &cells, bool offsets,
                      int blockstrsize) {
    const size_t n = cells.size();
    uint8_t *p = room(d, n);
    if (!offsets) {
        store_items(p, lsb, cells.data(), n);
        return;
    }
    for (size_t i = 0; i < n; i++) {
        const int v = cells[i];
        /* Byte offsets: block records by their size, animations by 16 bytes. */
        store_item(p + 2 * i, lsb, uint16_t(v >= 0 ? v * blockstrsize : v * 16));
    }
}

/* A literal: its count, then its n cells. */
static void literal(Bytes &d, bool lsb, const int16_t *v, int n) {
    put16(d, lsb, n);
    store_items(room(d, size_t(n)), lsb, v, size_t(n));
}

/* Type 2: runs of three or more equal cells as (-count, value), the rest as
 * (count, values...). Rows are encoded on their own. */
static void encode_rle_row(Bytes &d, bool lsb, const int16_t *row, int width,
                           const LayerOptions &o) {
    const int cap = o.maxitem < 1 ? 1 : o.maxitem > 32767 ? 32767 : o.maxitem;
    if (o.zero_counts) put16(d, lsb, 0);
    int x = 0;
    while (x < width) {
        int run = 1;
        while (x + run < width && run < cap && row[x + run] == row[x])
            run++;
        if (run >= 3) {
            put16(d, lsb, -run);
            put16(d, lsb, row[x]);
            x += run;
            continue;
        }
        /* A literal up to the next run of three, which the next item
         * takes; items shorter than three cells take runs as literals. */
        int start = x, n = 0;
        while (x < width && n < cap) {
            int r = 1;
            while (r < 3 && x + r < width && row[x + r] == row[x])
                r++;
            if (r >= 3 && cap >= 3) break;
            x++;
            n++;
        }
        literal(d, lsb, row + start, n);
    }
}

/* Type 3: copies (-count, displacement) from the previous cell, the cell
 * before it or the row above where three or more cells match, literals
 * (count, values...) elsewhere. */
static void encode_copy_row(Bytes &d, bool lsb, const std::vector<int16_t> &cells, int width,
                            int rowstart, const LayerOptions &o) {
    const int cap = o.maxitem < 1 ? 1 : o.maxitem > 32767 ? 32767 : o.maxitem;
    if (o.zero_counts) put16(d, lsb, 0);
    const int end = rowstart + width;
    int p = rowstart;
    int lit = 0; /* cells of the literal being gathered, the ones before p */
    auto flush = [&]() {
        if (!lit) return;
        literal(d, lsb, cells.data() + (p - lit), lit);
        lit = 0;
    };
    while (p < end) {
        int bestlen = 0, bestd = 0;
        const int cands[3] = {-1, -2, -width};
        for (int dd : cands) {
            if (p + dd < 0 || dd == 0) continue;
            int len = 0;
            while (p + len < end && len < cap &&
                   cells[size_t(p + len)] == cells[size_t(p + dd + len)])
                len++;
            if (len > bestlen) {
                bestlen = len;
                bestd = dd;
            }
        }
        if (bestlen >= 3) {
            flush();
            put16(d, lsb, -bestlen);
            put16(d, lsb, bestd);
            p += bestlen;
        } else {
            lit++;
            p++;
            if (lit == cap) flush();
        }
    }
    flush();
}

void append_layer_data(Bytes &d, const Map &m, int layer) {
    const bool lsb = m.lsb();
    const std::vector<int16_t> &cells = m.layers[layer];
    const int width = m.width, height = m.height;
    /* The table of map types says how: rows of items with copies (type 3)
     * or without (type 2), else one item a cell; a type it does not know
     * is written as type 1. */
    const MapTypeInfo *t = MapTypeOf(m.maptype);
    if (t && t->packed && t->copies)
        for (int y = 0; y < height; y++)
            encode_copy_row(d, lsb, cells, width, y * width, m.encoding);
    else if (t && t->packed)
        for (int y = 0; y < height; y++)
            encode_rle_row(d, lsb, cells.data() + size_t(y) * size_t(width), width, m.encoding);
    else
        put_cells(d, lsb, cells, stores_offsets(m), m.blockstrsize);
}

Bytes layer_data(const Map &m, int layer) {
    Bytes d;
    /* Exact for types 0 and 1, the usual size of the others. */
    d.reserve(2 * m.layers[layer].size());
    append_layer_data(d, m, layer);
    return d;
}

Bytes andt_data(const Map &m) {
    const bool lsb = m.lsb();
    const int32_t F = int32_t(m.animseq.size());
    const int32_t A = int32_t(m.anims.size());
    const int32_t n = 4 * F + 16 * (A + 1);
    /* Type 0 stores frame positions as their byte distance back from the end
     * of the chunk data, and sequence values as block record offsets. */
    const bool offsets = stores_offsets(m);
    auto pos = [&](int32_t idx) { return offsets ? 4 * idx - n : idx; };
    Bytes d;
    for (int32_t v : m.animseq)
        put32(d, lsb, offsets ? v * m.blockstrsize : v);
    auto record = [&](const Anim &a) {
        d.push_back(uint8_t(a.type));
        d.push_back(a.delay);
        d.push_back(uint8_t(a.count));
        d.push_back(a.user);
        put32(d, lsb, pos(a.current));
        put32(d, lsb, pos(a.start));
        put32(d, lsb, pos(a.end));
    };
    Anim marker;
    marker.type = -1;
    record(marker);
    for (const Anim &a : m.anims)
        record(a);
    return d;
}

} // namespace mapwriter
