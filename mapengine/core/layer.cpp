/* layer.cpp - layer chunks ("BODY", "LYR1".."LYR7") in the four map types
 * (the table of map types says which stores what). */
#include "internal.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

/* Position in the file of data byte pos of chunk c. Outside the chunk walk
 * (offset -1) it counts from the chunk's first byte. */
static long me_at(const me_chunk &c, size_t pos) {
    return (c.offset >= 0 ? c.offset : 0) + MAPCHUNKHEADERBYTES + long(pos);
}

size_t me_layer_cells(long width, long height) {
    size_t bytes;
    if (width <= 0 || height <= 0) return 0;
    if (!me_mul3(2, width, height, &bytes)) return 0;
    return bytes / 2;
}

/* The smallest and largest cell value a decoder wrote, so that the check of
 * the whole map need not read the layer again. */
struct me_span {
    short lo = 32767, hi = -32768;
    void add(short v) {
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    /* Takes in the span lo .. hi (nothing when lo > hi). */
    void merge(short l, short h) {
        lo = l < lo ? l : lo;
        hi = h > hi ? h : hi;
    }
};

/* The SSE2 literal stores host cells by byte order: little-endian hosts only. */
#if (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || !defined(__SSE2__)
#define ME_LITTLE_HOST true
#else
#define ME_LITTLE_HOST false
#endif

/* One stored 16-bit item at p, in the byte order LSB says. */
template <bool LSB> static inline short me_item(const unsigned char *p) {
    return LSB ? short(uint16_t(p[0] | (p[1] << 8))) : short(uint16_t((p[0] << 8) | p[1]));
}

/* Types 0 and 1: one 16-bit item per cell, the data's length already
 * checked. Type 0 items are byte offsets: of block records of blockstrsize
 * bytes, or (negative) of 16-byte animation records counted back from the
 * end; both divisions truncate toward zero. One loop without exits per
 * byte order and type, reading, converting and spanning the values, so the
 * compiler can widen it. */
template <bool LSB, bool OFFSETS>
static void me_decode_flat(const unsigned char *p, short *out, size_t cells, int div,
                           me_span *span) {
    short lo = span->lo, hi = span->hi;
    for (size_t i = 0; i < cells; i++) {
        short v = me_item<LSB>(p + 2 * i);
        if (OFFSETS) v = short(v >= 0 ? v / div : v / MAPANIMRECORDBYTES);
        out[i] = v;
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    span->lo = lo;
    span->hi = hi;
}

/* Short items are the common ones, and their lengths vary from item to
 * item: loops of varying length mispredict where they end. Where the layer
 * (and for a literal the data) has room, a short item is written at a fixed
 * width instead. The cells past its end are overwritten by the items that
 * follow, because the layer is decoded in order up to its last cell. */
static const size_t ME_SHORT_LITERAL = 16; /* cells */
static const size_t ME_SHORT_RUN = 32;     /* cells */

/* Sixteen lanes of all ones, then sixteen of none: the first n lanes of a
 * short literal are those of me_first_lanes + 16 - n. */
alignas(64) static const uint16_t me_first_lanes[32] = {
    0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff,
    0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,      0,      0};

/* Takes the k lane ranges l[i] .. h[i] and the pair s into span. */
static inline void me_span_lanes(me_span *span, const short *l, const short *h, int k,
                                 const me_span &s) {
    for (int i = 0; i < k; i++)
        span->merge(l[i], h[i]);
    span->merge(s.lo, s.hi);
}

/* Running minima and maxima of the values the items write, taken from the
 * items as they are decoded: each cell of the layer holds the value of the
 * one item whose cells it lies in, so these are the layer's. Eight lanes
 * with SSE2 (every x86-64) for the fixed-width steps, and one pair for the
 * checked path. Lanes of a short literal past its count take its first
 * value instead, so they change nothing; lanes or a pair that took no
 * value span nothing (lo > hi). */
struct me_lanes {
    me_span s; /* the items of the checked path, value by value */
#if defined(__SSE2__)
    __m128i lo = _mm_set1_epi16(32767), hi = _mm_set1_epi16(-32768);
    void add(__m128i v) {
        lo = _mm_min_epi16(lo, v);
        hi = _mm_max_epi16(hi, v);
    }
    void finish(me_span *span) const {
        short l[8], h[8];
        _mm_storeu_si128((__m128i *)l, lo);
        _mm_storeu_si128((__m128i *)h, hi);
        me_span_lanes(span, l, h, 8, s);
    }
#else
    void finish(me_span *span) const {
        me_span_lanes(span, NULL, NULL, 0, s);
    }
#endif
};

/* ME_SHORT_LITERAL items at p into out, the first n of them spanned. */
template <bool LSB>
static inline void me_literal_fixed(const unsigned char *p, short *out, size_t n, me_lanes &l) {
#if defined(__SSE2__)
    static_assert(ME_SHORT_LITERAL == 16, "two vectors of eight cells");
    __m128i a = _mm_loadu_si128((const __m128i *)p);
    __m128i b = _mm_loadu_si128((const __m128i *)(p + 16));
    /* Stored items to host cells: the host is little-endian. */
    if (!LSB) {
        a = _mm_or_si128(_mm_slli_epi16(a, 8), _mm_srli_epi16(a, 8));
        b = _mm_or_si128(_mm_slli_epi16(b, 8), _mm_srli_epi16(b, 8));
    }
    _mm_storeu_si128((__m128i *)out, a);
    _mm_storeu_si128((__m128i *)(out + 8), b);
    const __m128i first = _mm_unpacklo_epi64(_mm_shufflelo_epi16(a, 0), _mm_shufflelo_epi16(a, 0));
    const __m128i ka = _mm_loadu_si128((const __m128i *)(me_first_lanes + 16 - n));
    const __m128i kb = _mm_loadu_si128((const __m128i *)(me_first_lanes + 24 - n));
    l.add(_mm_or_si128(_mm_and_si128(ka, a), _mm_andnot_si128(ka, first)));
    l.add(_mm_or_si128(_mm_and_si128(kb, b), _mm_andnot_si128(kb, first)));
#else
    short v[ME_SHORT_LITERAL];
    for (size_t i = 0; i < ME_SHORT_LITERAL; i++)
        v[i] = me_item<LSB>(p + 2 * i);
    memcpy(out, v, sizeof v);
    for (size_t i = 0; i < n; i++)
        l.s.add(v[i]);
#endif
}

/* ME_SHORT_RUN cells of v at out, v spanned. */
static inline void me_run_fixed(short v, short *out, me_lanes &l) {
#if defined(__SSE2__)
    const __m128i x = _mm_set1_epi16(v);
    for (size_t i = 0; i < ME_SHORT_RUN; i += 8)
        _mm_storeu_si128((__m128i *)(out + i), x);
    l.add(x);
#else
    std::fill_n(out, ME_SHORT_RUN, v);
    l.s.add(v);
#endif
}

/* The fixed-width steps of the packed decoder: the plain ones above, and
 * on x86-64 the same steps one 32-byte vector wide, taken while AVX2 is the
 * instruction set in use (internal.h: chosen once from the processor,
 * forced by MAPENGINE_KERNELS or by tests). */
struct me_plain_ops {
    typedef me_lanes lanes;
    template <bool LSB>
    static void literal(const unsigned char *p, short *out, size_t n, lanes &l) {
        me_literal_fixed<LSB>(p, out, n, l);
    }
    static void run(short v, short *out, lanes &l) { me_run_fixed(v, out, l); }
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ME_AVX2 1
#define ME_TARGET_AVX2 __attribute__((target("avx2")))
struct me_avx2_ops {
    struct lanes {
        me_span s;
        __m256i lo, hi;
        ME_TARGET_AVX2 lanes() : lo(_mm256_set1_epi16(32767)), hi(_mm256_set1_epi16(-32768)) {}
        ME_TARGET_AVX2 void add(__m256i v) {
            lo = _mm256_min_epi16(lo, v);
            hi = _mm256_max_epi16(hi, v);
        }
        ME_TARGET_AVX2 void finish(me_span *span) const {
            short l[16], h[16];
            _mm256_storeu_si256((__m256i *)l, lo);
            _mm256_storeu_si256((__m256i *)h, hi);
            me_span_lanes(span, l, h, 16, s);
        }
    };
    template <bool LSB>
    ME_TARGET_AVX2 static void literal(const unsigned char *p, short *out, size_t n, lanes &l) {
        static_assert(ME_SHORT_LITERAL == 16, "one vector of sixteen cells");
        __m256i a = _mm256_loadu_si256((const __m256i *)p);
        if (!LSB) /* stored items to host cells: the host is little-endian */
            a = _mm256_shuffle_epi8(a, _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13,
                                                        12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8,
                                                        11, 10, 13, 12, 15, 14));
        _mm256_storeu_si256((__m256i *)out, a);
        const __m256i keep = _mm256_loadu_si256((const __m256i *)(me_first_lanes + 16 - n));
        const __m256i first = _mm256_broadcastw_epi16(_mm256_castsi256_si128(a));
        l.add(_mm256_blendv_epi8(first, a, keep));
    }
    ME_TARGET_AVX2 static void run(short v, short *out, lanes &l) {
        static_assert(ME_SHORT_RUN == 32, "two vectors of sixteen cells");
        const __m256i x = _mm256_set1_epi16(v);
        _mm256_storeu_si256((__m256i *)out, x);
        _mm256_storeu_si256((__m256i *)(out + 16), x);
        l.add(x);
    }
};
#endif

/* Types 2 and 3: items per row until the row holds width cells. The output
 * position runs on over the whole layer, so a row that overshoots pushes its
 * excess into the next row; only writing past the last cell is refused.
 * Items whose checks cannot fail (room in the data for the count and a
 * whole short literal, room in the layer for the fixed width) take a path
 * without them; the rest take the checked path, which refuses what is
 * wrong. The values are spanned from the items as they are read (the
 * lanes): copies of type 3 repeat values already spanned. */
template <bool LSB, int TYPE, class OPS>
static inline int me_decode_packed(const MapData *d, const me_chunk &ch, me_cursor &c, short *out,
                                   size_t cells, const char *tag, me_span *span) {
    const unsigned char *const p = c.p;
    const size_t len = c.len;
    size_t pos = c.pos; /* read position, bytes from the data's start; never past len */
    size_t o = 0;       /* output position, cells from the layer's start */
    const long width = d->width;
    typename OPS::lanes lanes;
    for (int row = 0; row < d->height; row++) {
        /* The row holds width cells once o reaches rowend (cells it was
         * pushed into by the row before do not count). */
        const size_t rowend = o + size_t(width);
        /* While o < rowend, cells - o > cells - rowend >= ME_SHORT_RUN when
         * this holds: a fixed-width item fits in the layer. */
        const bool roomy = ME_LITTLE_HOST && cells - o >= size_t(width) + ME_SHORT_RUN &&
                           len >= 2 + 2 * ME_SHORT_LITERAL;
        /* And the data holds a count and a whole short literal up to here. */
        const ptrdiff_t fastend = roomy ? ptrdiff_t(len - 2 - 2 * ME_SHORT_LITERAL) : -1;
        while (o < rowend) {
            const size_t at = pos;
            if (ptrdiff_t(pos) <= fastend) {
                /* The count as the host reads its two bytes (the fast path
                 * runs on little-endian hosts only), tested for a short
                 * literal (1..16) and a short run (-32..-1) each in one
                 * compare: big-endian counts read as length * 256 + high
                 * byte. The next item's place hangs on this one load. */
                static_assert(ME_SHORT_LITERAL == 16 && ME_SHORT_RUN == 32, "the masks below");
                uint16_t raw;
                memcpy(&raw, p + pos, 2);
                const unsigned w = raw;
                if (LSB ? w - 1u < ME_SHORT_LITERAL : ((w - 0x100u) & 0xf0ffu) == 0) {
                    /* The count is the byte of the length: loaded on its
                     * own, the next place waits on one load, not a load
                     * and a shift. */
                    const size_t n = p[pos + (LSB ? 0 : 1)];
                    OPS::template literal<LSB>(p + pos + 2, out + o, n, lanes);
                    pos += 2 + 2 * n;
                    o += n;
                    continue;
                }
                if (TYPE == 2 && (LSB ? w >= 0x10000u - ME_SHORT_RUN : (w | 0x1f00u) == 0xffffu)) {
                    OPS::run(me_item<LSB>(p + pos + 2), out + o, lanes);
                    pos += 4;
                    o += LSB ? 0x10000u - w : 0x100u - (w >> 8);
                    continue;
                }
            }
            const long produced = long(o + size_t(width) - rowend);
            if (len - pos < 2)
                return me_fail(MAPERR_BADFILE, me_at(ch, at),
                               "%s: data ends in row %d after %ld of %d cells", tag, row, produced,
                               int(width));
            const int count = me_item<LSB>(p + pos);
            pos += 2;
            if (count == 0) continue;
            const size_t n = size_t(count > 0 ? count : -count);
            if (n > cells - o)
                return me_fail(
                    MAPERR_BADFILE, me_at(ch, at),
                    "%s: item of %zu cells at cell %zu passes the layer's last cell (%zu)", tag, n,
                    o, cells - 1);
            if (count > 0) {
                if (len - pos < 2 * n)
                    return me_fail(MAPERR_BADFILE, me_at(ch, at),
                                   "%s: data ends inside a literal of %zu cells", tag, n);
                for (size_t i = 0; i < n; i++) {
                    const short v = me_item<LSB>(p + pos + 2 * i);
                    out[o + i] = v;
                    lanes.s.add(v);
                }
                pos += 2 * n;
            } else if (TYPE == 2) {
                if (len - pos < 2)
                    return me_fail(MAPERR_BADFILE, me_at(ch, at),
                                   "%s: data ends inside a run of %zu cells", tag, n);
                const short v = me_item<LSB>(p + pos);
                pos += 2;
                std::fill_n(out + o, n, v);
                lanes.s.add(v);
            } else {
                if (len - pos < 2)
                    return me_fail(MAPERR_BADFILE, me_at(ch, at),
                                   "%s: data ends inside a copy of %zu cells", tag, n);
                const int disp = me_item<LSB>(p + pos);
                pos += 2;
                /* The source must be cells already written: disp < 0, and
                 * not before the layer's first cell. */
                if (disp >= 0)
                    return me_fail(
                        MAPERR_BADFILE, me_at(ch, at),
                        "%s: copy at cell %zu from displacement %d reads cells not yet decoded",
                        tag, o, disp);
                if (size_t(-disp) > o)
                    return me_fail(
                        MAPERR_BADFILE, me_at(ch, at),
                        "%s: copy at cell %zu from displacement %d starts before the layer", tag, o,
                        disp);
                /* A source that ends before the item is one block copy; an
                 * overlapping one goes a cell at a time, forward, so that
                 * it repeats the pattern. */
                const size_t src = o - size_t(-disp);
                if (size_t(-disp) >= n)
                    memcpy(out + o, out + src, n * sizeof(short));
                else
                    for (size_t i = 0; i < n; i++)
                        out[o + i] = out[src + i];
            }
            o += n;
        }
    }
    lanes.finish(span);
    c.pos = pos;
    return 0;
}

/* The packed decoder with the plain and (where there are) the AVX2 steps. */
template <bool LSB, int TYPE>
static int me_packed_plain(const MapData *d, const me_chunk &ch, me_cursor &c, short *out,
                           size_t cells, const char *tag, me_span *span) {
    return me_decode_packed<LSB, TYPE, me_plain_ops>(d, ch, c, out, cells, tag, span);
}
#ifdef ME_AVX2
template <bool LSB, int TYPE>
ME_TARGET_AVX2 __attribute__((flatten)) static int
me_packed_avx2(const MapData *d, const me_chunk &ch, me_cursor &c, short *out, size_t cells,
               const char *tag, me_span *span) {
    return me_decode_packed<LSB, TYPE, me_avx2_ops>(d, ch, c, out, cells, tag, span);
}
#endif

typedef int (*me_packed_fn)(const MapData *, const me_chunk &, me_cursor &, short *, size_t,
                            const char *, me_span *);

/* The packed decoder for the map's byte order and type, on this processor. */
static int me_decode_rows(const MapData *d, const me_chunk &ch, me_cursor &c, short *out,
                          size_t cells, const char *tag, me_span *span) {
    static const me_packed_fn plain[2][2] = {{me_packed_plain<false, 2>, me_packed_plain<false, 3>},
                                             {me_packed_plain<true, 2>, me_packed_plain<true, 3>}};
#ifdef ME_AVX2
    static const me_packed_fn wide[2][2] = {{me_packed_avx2<false, 2>, me_packed_avx2<false, 3>},
                                            {me_packed_avx2<true, 2>, me_packed_avx2<true, 3>}};
    if (ME_LITTLE_HOST && me_isa_in_use() == ME_ISA_AVX2)
        return wide[c.lsb][MapTypeOf(d->type)->copies](d, ch, c, out, cells, tag, span);
#endif
    return plain[c.lsb][MapTypeOf(d->type)->copies](d, ch, c, out, cells, tag, span);
}

/* decode_layer, me_decode_layer:
 *  Decodes a layer chunk into a new array for layer 0..7 of d, by its map
 *  type and in file order, releasing the layer's earlier array first.
 *  Returns 0, or -1 with MAPERR_NOMEMORY or MAPERR_BADFILE (data shorter
 *  than the encoding consumes, an item that would write outside the layer
 *  or copy from outside what is decoded, no cells, a map type without a
 *  layer encoding, a type 0 map without a record size); the layer is then
 *  absent, and the fault names it. */
static int decode_layer(MapData *d, me_chunk &ch, int layer) {
    const char *tag = me_layer_tag(layer);
    free(d->layers[layer]);
    d->layers[layer] = NULL;
    const size_t cells = me_layer_cells(d->width, d->height);
    if (cells == 0)
        return me_fail(MAPERR_BADFILE, me_at(ch, 0),
                       "%s: a map of %d x %d cells has no layer to decode", tag, int(d->width),
                       int(d->height));
    const MapTypeInfo *t = MapTypeOf(d->type);
    if (!t)
        return me_fail(MAPERR_BADFILE, me_at(ch, 0), "%s: map type %d has no layer encoding", tag,
                       d->type);
    me_where w;
    w.offset = me_at(ch, 0);
    w.layer = layer;
    if (me_rule_type0_recordsize(d, tag, w) != 0) return -1;

    me_cursor c = me_cursor_of(ch.data, ch.len, d->islsb == 1);
    /* Before the layer is allocated, the data must be able to hold it: two
     * bytes a cell, or for the packed types four bytes a row at least (every
     * row needs an item that produces cells). So a short chunk cannot make
     * a large allocation. */
    if (!t->packed && !me_has(c, 2 * cells))
        return me_fail(MAPERR_BADFILE, me_at(ch, c.len & ~size_t(1)),
                       "%s: data holds %zu bytes, the layer needs %zu", tag, c.len, 2 * cells);
    if (t->packed && !me_has(c, size_t(t->minrowbytes) * size_t(d->height)))
        return me_fail(MAPERR_BADFILE, me_at(ch, 0),
                       "%s: data of %zu bytes cannot hold %d rows (%d bytes a row at least)", tag,
                       c.len, int(d->height), t->minrowbytes);

    short *cellpt = (short *)me_malloc(cells * sizeof(short));
    if (!cellpt)
        return me_fail(MAPERR_NOMEMORY, me_at(ch, 0), "%s: no memory for %zu cells", tag, cells);

    me_span span;
    if (!t->packed) {
        const unsigned char *data = c.p + c.pos;
        const int div = d->blockstrsize;
        if (t->offsets)
            c.lsb ? me_decode_flat<true, true>(data, cellpt, cells, div, &span)
                  : me_decode_flat<false, true>(data, cellpt, cells, div, &span);
        else
            c.lsb ? me_decode_flat<true, false>(data, cellpt, cells, div, &span)
                  : me_decode_flat<false, false>(data, cellpt, cells, div, &span);
    } else if (me_decode_rows(d, ch, c, cellpt, cells, tag, &span) != 0) {
        free(cellpt);
        return -1;
    }
    d->layers[layer] = cellpt;
    ch.spanned = true;
    ch.cellmin = span.lo;
    ch.cellmax = span.hi;
    return 0;
}

int me_decode_layer(MapData *d, me_chunk &ch, int layer, const me_options &) {
    if (unsigned(layer) >= MAPLAYERS)
        return me_fail(MAPERR_BADFILE, -1, "layer %d is not 0 to 7", layer);
    if (decode_layer(d, ch, layer) == 0) return 0;
    mapfault.layer = layer; /* every refusal of a layer chunk lies in its layer */
    return -1;
}
