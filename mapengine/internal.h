/* internal.h - helpers shared between the engine's sources; not part of the
 * interface. Everything here is named me_ so that it cannot be mistaken for
 * an engine call. */
#ifndef MAPENGINE_INTERNAL_H
#define MAPENGINE_INTERNAL_H

#include "mapengine.h"

#include <stddef.h>
#include <stdint.h>

/* Four-character tags as numbers, built with unsigned shifts. */
constexpr uint32_t me_tag(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
           (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}

inline uint32_t me_be32(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

/* Length field of a whole chunk (offset 4, big-endian), as a signed value. */
inline int32_t me_chunklen(const unsigned char *chunk) {
    return int32_t(me_be32(chunk + 4));
}

/* A bounds-checked reader over chunk data. Reads past the end yield 0 and
 * set bad; callers test bad once after a group of reads. Multi-byte getters
 * follow the file order chosen by lsb. */
struct me_cursor {
    const unsigned char *p;
    size_t len;
    size_t pos;
    bool lsb;
    bool bad;
};

inline me_cursor me_cursor_of(const unsigned char *data, size_t len, bool lsb) {
    return me_cursor{data, len, 0, lsb, false};
}
inline bool me_has(const me_cursor &c, size_t n) {
    return !c.bad && n <= c.len - c.pos;
}
inline uint8_t me_get8(me_cursor &c) {
    if (!me_has(c, 1)) {
        c.bad = true;
        return 0;
    }
    return c.p[c.pos++];
}
inline uint16_t me_get16(me_cursor &c) {
    if (!me_has(c, 2)) {
        c.bad = true;
        return 0;
    }
    const unsigned char *q = c.p + c.pos;
    c.pos += 2;
    return c.lsb ? uint16_t(q[0] | (q[1] << 8)) : uint16_t((q[0] << 8) | q[1]);
}
inline uint32_t me_get32(me_cursor &c) {
    if (!me_has(c, 4)) {
        c.bad = true;
        return 0;
    }
    const unsigned char *q = c.p + c.pos;
    c.pos += 4;
    return c.lsb ? (uint32_t(q[0]) | (uint32_t(q[1]) << 8) | (uint32_t(q[2]) << 16) |
                    (uint32_t(q[3]) << 24))
                 : me_be32(q);
}
inline void me_skip(me_cursor &c, size_t n) {
    if (!me_has(c, n)) {
        c.bad = true;
        c.pos = c.len;
        return;
    }
    c.pos += n;
}

/* a * b * c as a size, or false when a factor is negative or the product
 * does not fit in 31 bits (no map buffer is ever that large). */
inline bool me_mul3(long a, long b, long c, size_t *out) {
    if (a < 0 || b < 0 || c < 0) return false;
    const unsigned long long lim = 0x7fffffffULL;
    unsigned long long r = (unsigned long long)a * (unsigned long long)b;
    if (r > lim) return false;
    r *= (unsigned long long)c;
    if (r > lim) return false;
    *out = size_t(r);
    return true;
}

/* Bytes per pixel of a depth: (depth + 1) / 8. */
inline int me_bpp(int depth) {
    return (depth + 1) / 8;
}

/* ------------------------------------------------------------- faults */

/* Where a fault lies, beside its code and words: what fills mapfault. */
struct me_where {
    long offset = -1; /* byte in the file or image, as maperroroffset */
    int layer = -1, cellx = -1, celly = -1;
    int blockrecord = -1, animrecord = -1, animframe = -1;
    long itemoffset = -1;
};

/* Sets maperror, mapfault and the readable account (printf-style) and
 * returns -1. The chunk of mapfault is left for the chunk walk to name. */
int me_failw(int code, const me_where &w, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
/* The same with only a byte offset (or -1). */
int me_fail(int code, long offset, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
/* Names chunk index (with its tag, or "" for null) in mapfault, when no
 * chunk is named yet. */
void me_fault_chunk(int index, const unsigned char tag[4]);
/* Clears maperror, mapfault and the readable account. */
void me_clear_error(void);
/* The four tag bytes as printable text ('?' for any other byte). */
void me_tag_text(const unsigned char *p, char out[5]);

/* --------------------------------------------------------- allocation
 * Every allocation and tile bitmap of the engine goes through these: they
 * count against the ceiling of the load under way (MapSetMemoryLimit), and a
 * test can install a hook that refuses any one of them. */

void *me_malloc(size_t n);
void *me_calloc(size_t n, size_t size);
BITMAP *me_create_bitmap(int w, int h);
/* A memory bitmap for a tile, whose rows start on a 64-byte boundary (a
 * cache line) where they are 64 bytes or more and the library lays them
 * out one after the other. */
BITMAP *me_create_tile_bitmap(int w, int h);
BITMAP *me_create_video_bitmap(int w, int h);
/* Starts the account of one load or decode: from here its allocations are
 * summed and refused past the ceiling. Nested calls count into the outer one;
 * each begin has its end. */
void me_account_begin(void);
void me_account_end(void);
/* Whether the last refusal was the ceiling's (then accounts say so). */
bool me_over_ceiling(void);
/* Whether bytes more would stay under the ceiling of the open account; when
 * not, the refusal counts as the ceiling's. */
bool me_fits(size_t bytes);
/* Tests only: hook(bytes) is asked about every allocation the ceiling lets
 * pass (a tile bitmap counts its pixels) and refuses it by returning false;
 * null removes it. */
void me_set_alloc_hook(bool (*hook)(size_t bytes));

/* ------------------------------------------------------------ the core */

/* One chunk handed to a decoder. */
struct me_chunk {
    int32_t declared;          /* the length field, which may be negative */
    size_t len;                /* data bytes: declared, or 0 when negative */
    const unsigned char *data; /* the data, or null when the walk did not read it */
    long offset;               /* position of the chunk's tag in the file or image; -1 when a
                                  decoder is called on its own */
    unsigned char *owned;      /* data read from a file into a buffer of at least
                                  max(len, MAPCMAPBYTES) bytes, zero after len: a decoder that
                                  keeps the data whole takes it (and sets this null) */
    bool spanned;              /* set by a layer decoder: every value it wrote lies in */
    short cellmin, cellmax;    /* cellmin .. cellmax */
};
/* A whole chunk in memory (tag, length, data) as a decoder's chunk. */
me_chunk me_chunk_of(const unsigned char *chunk);

/* What a read takes besides the bytes. */
struct me_options {
    bool take8bit; /* the 8-bit graphics ("AGFX") replace the full-depth ones */
};

/* A decoder of one chunk type into d: 0, or -1 with the fault set. layer is
 * the table's layer of the tag. Each replaces what it fills, as the module
 * decoders do on the module state. */
typedef int (*me_decoder)(MapData *d, me_chunk &c, int layer, const me_options &o);
/* Whether a decoder reads the data of a chunk of len bytes, given d: when
 * not, a file's walk skips the data without reading it. */
typedef bool (*me_wants)(const MapData *d, size_t len, const me_options &o);

int me_decode_mphd(MapData *d, me_chunk &c, int layer, const me_options &o);
int me_decode_cmap(MapData *d, me_chunk &c, int layer, const me_options &o);
int me_decode_bkdt(MapData *d, me_chunk &c, int layer, const me_options &o);
int me_decode_andt(MapData *d, me_chunk &c, int layer, const me_options &o);
int me_decode_agfx(MapData *d, me_chunk &c, int layer, const me_options &o);
int me_decode_bgfx(MapData *d, me_chunk &c, int layer, const me_options &o);
int me_decode_novc(MapData *d, me_chunk &c, int layer, const me_options &o);
int me_decode_layer(MapData *d, me_chunk &c, int layer, const me_options &o);
bool me_wants_agfx(const MapData *d, size_t len, const me_options &o);
bool me_wants_bgfx(const MapData *d, size_t len, const me_options &o);
bool me_wants_novc(const MapData *d, size_t len, const me_options &o);

/* Every animation record of first .. end to its initial state. */
void me_init_anims(MapAnimRecord *first, MapAnimRecord *end);

/* Chunks of the walk that filled the parts of a record, for faults found
 * when the record is checked as a whole: index and offset of each, -1 none. */
struct me_origin {
    int header = -1, blocks = -1, anims = -1, gfx = -1;
    int layer[MAPLAYERS] = {-1, -1, -1, -1, -1, -1, -1, -1};
    long blocksat = -1, animsat = -1;
    const char *gfxtag = ""; /* "BGFX" or "AGFX": the graphics taken */
    long layerat[MAPLAYERS] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int headers = 0; /* header chunks met */
    /* The range of each layer's cell values, where its decoder noted it. */
    bool spanned[MAPLAYERS] = {false, false, false, false, false, false, false, false};
    short cellmin[MAPLAYERS] = {0, 0, 0, 0, 0, 0, 0, 0};
    short cellmax[MAPLAYERS] = {0, 0, 0, 0, 0, 0, 0, 0};
};

/* Where the chunks come from: a file at its first chunk, or the chunks of
 * an image in memory. */
struct me_source {
    PACKFILE *file;              /* the file, or null */
    long filesize;               /* bytes of the file when known, else -1 */
    const unsigned char *chunks; /* the image's first chunk (after the container header) */
    size_t chunkbytes;           /* bytes from chunks on that may be read */
};

/* The chunk walk of the core: reads the chunks after the container header
 * into d (whose header values it starts from; its buffers must be null),
 * total being the container's size L + 8, and notes in o which chunk filled
 * what. 0, or -1 with the fault set; d's buffers are left for the caller to
 * release either way. */
int me_walk(const me_source &src, long total, const me_options &opt, MapData *d, me_origin *o);
/* me_walk then me_validate: 0 with d filled, or -1 with the fault set and
 * d's buffers released. */
int me_read(const me_source &src, long total, const me_options &opt, MapData *d);

/* Checks a record as a whole (cells, animations, graphic numbers, sizes)
 * after the walk. 0, or -1 with MAPERR_BADFILE and the fault set. */
int me_validate(const MapData *d, const me_origin &o);

/* Rules checked where they belong, each in one place: 0, or -1 with the
 * fault set (at: byte offset for the account, or -1). */
int me_rule_recordsize(long recsize, const char *what, const me_where &at);
int me_rule_type0_recordsize(const MapData *d, const char *tag, const me_where &at);

/* Block records and animation records a cell of d may name. */
long me_block_count(const MapData *d);
long me_anim_count(const MapData *d);
/* Whether a cell value names a block record (of nblocks) or an animation
 * record (of nanims after the end marker). */
inline bool me_resolvable(short v, long nblocks, long nanims) {
    return v >= 0 ? v < nblocks : -long(v) <= nanims;
}

/* Releases every buffer of d, leaving its header values. */
void me_data_release(MapData *d);
/* The module state as a record: header values and the buffers, lent. */
void me_data_of_state(MapData *d);
/* Puts d's header values into the module state. */
void me_state_header_of(const MapData *d);
/* Puts all of d into the module state (header values, list text, buffers,
 * which the state takes); the layers' row tables are untouched. */
void me_state_of(const MapData *d);

/* Values in mapanimseqpt, set with it. */
extern size_t me_animseqlen;

/* Bytes held in mapblockgfxpt: set wherever mapblockgfxpt is set, 0 while it
 * is null. The graphics conversion reads no further, whatever the header's
 * block count says. */
extern size_t me_gfxbytes;

/* The graphics step: converts the installed graphics to the screen's depth
 * and makes the tile bitmaps, placed as placement (MAPGFX_*) says. 0, or -1
 * with the fault set and the map released. */
int me_make_tiles(int placement);

/* The type byte of the animation end-marker record in the file. */
#define ME_END_MARKER_BYTE 255

/* Rows of mapchunktypes: the layers' come last, in layer order. */
#define ME_FIRST_LAYER_TYPE (MAPCHUNKTYPES - MAPLAYERS)
/* Tag of the chunk that fills layer 0..7. */
inline const char *me_layer_tag(int layer) {
    return mapchunktypes[ME_FIRST_LAYER_TYPE + layer].tag;
}

/* Cell value to block record: the header's one rule. */
inline MapBlockRecord *me_resolve(short v) {
    return MapResolveCell(v);
}

/* ------------------------------------------------------ drawing helpers
 * Shared by the drawing sources (layers, rows, parallax). */

/* A bitmap's clip rectangle (cl, ct inclusive; cr, cb exclusive) and clip
 * state, noted before a drawing call clips dest to its own rectangle. */
struct me_clip {
    int cl, ct, cr, cb, on;
};
inline me_clip me_clip_note(BITMAP *b) {
    return me_clip{b->cl, b->ct, b->cr, b->cb, get_clip_state(b)};
}
/* Sets the noted clip back exactly, the state included. */
inline void me_clip_restore(BITMAP *b, const me_clip &c) {
    set_clip_rect(b, c.cl, c.ct, c.cr - 1, c.cb - 1);
    set_clip_state(b, c.on);
}

/* A rectangle in pixels, x2 and y2 exclusive, wide enough for any sum of ints. */
struct me_rect {
    long long x1, y1, x2, y2;
};
/* Clips b to the rectangle (x, y, w, h) cut to b's own area, and returns
 * that cut in *r. A rectangle that misses b gives an empty clip (nothing can
 * be drawn) and false. Unlike set_clip, a 1 x 1 rectangle at the origin
 * clips to that pixel instead of switching clipping off. */
inline bool me_clip_to(BITMAP *b, int x, int y, int w, int h, me_rect *r) {
    long long x1 = x, y1 = y, x2 = (long long)x + w, y2 = (long long)y + h;
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 > b->w) x2 = b->w;
    if (y2 > b->h) y2 = b->h;
    *r = me_rect{x1, y1, x2, y2};
    bool some = x1 < x2 && y1 < y2;
    if (some)
        set_clip_rect(b, int(x1), int(y1), int(x2 - 1), int(y2 - 1));
    else
        set_clip_rect(b, 0, 0, -1, -1); /* cl = cr = 0: an empty clip */
    set_clip_state(b, 1);
    return some;
}

/* blit and masked_blit: the library's clipping and pixels, done directly
 * between memory bitmaps of one depth (blit.cpp). */
void me_blit(BITMAP *src, BITMAP *dst, int sx, int sy, int dx, int dy, int w, int h);
void me_masked_blit(BITMAP *src, BITMAP *dst, int sx, int sy, int dx, int dy, int w, int h);

/* A row of tiles drawn scanline by scanline, so that dest is written along
 * its rows: each piece is one tile's blit (masked or not) from its source
 * row 0, clipped across as the library clips. Drawing the pieces of a row
 * in order gives the same pixels as one blit per piece in that order. */
struct me_piece {
    const unsigned char *src; /* the tile's row 0, at the first source column */
    long stride;              /* bytes from one tile row to the next */
    int dstoff;               /* byte offset of the first column in a dest row */
    int bytes;                /* bytes of one row */
    int kind;                 /* how a row is drawn (blit.cpp) */
};
/* Makes the piece for blit(tile, dst, srcx, 0, dstx, y, w, h) (masked_blit
 * when masked) clipped across to dst's clip: 1 made, 0 nothing to draw,
 * -1 the tile cannot be drawn this way (use the library). */
int me_piece_of(BITMAP *tile, BITMAP *dst, int srcx, int dstx, int w, int h, bool masked,
                me_piece *out);
/* The same for srcx = 0, dstx = 0 without dst's clip: the piece of a whole
 * cell, to be placed by setting dstoff where it lies wholly inside the clip. */
int me_piece_whole(BITMAP *tile, BITMAP *dst, int w, int h, bool masked, me_piece *out);
/* Where piece p's row v holds the pixel for dest byte offset from (inside
 * the piece's own columns). */
inline const unsigned char *me_piece_row(const me_piece &p, int v, int from) {
    return p.src + v * p.stride + (from - p.dstoff);
}
/* The part of piece p from its row v on, between the byte offsets from and
 * to of a dest row (inside the piece's own). */
me_piece me_piece_cut(const me_piece &p, int v, int from, int to);
/* Draws n pieces whose top edge is dest row ypos, h rows high, clipped to
 * dst's clip rows. */
void me_draw_pieces(BITMAP *dst, int ypos, int h, const me_piece *p, int n);

/* Where two masked 15/16-bit pieces of successive passes overlap in dest,
 * the pixels both write, drawn in one go: for each pixel b's if it is not
 * the mask colour, else a's if that is not, else dest's own. That is what
 * drawing a and then b leaves, written once. a and b are the pieces' rows
 * at dest row ypos, each pair covers the same dest columns in both. */
struct me_pair {
    const unsigned char *a, *b; /* the earlier pass's row, the later one's */
    long sa, sb;                /* bytes from one row to the next in each */
    int dstoff;                 /* byte offset of the first column in a dest row */
    int bytes;                  /* bytes of one row */
};

/* Number of steps k >= 0 with p0 + k * step < hi (step > 0). */
inline long long me_steps_below(long long p0, long long step, long long hi) {
    return hi > p0 ? (hi - p0 + step - 1) / step : 0;
}
/* Smallest k >= 0 with p0 + k * step > lo (step > 0). */
inline long long me_first_above(long long p0, long long step, long long lo) {
    return p0 > lo ? 0 : (lo - p0) / step + 1;
}

#endif /* MAPENGINE_INTERNAL_H */
