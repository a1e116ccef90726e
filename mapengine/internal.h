/* internal.h - helpers shared between the engine's sources; not part of the
 * interface. Everything here is named me__ so that it cannot be mistaken for
 * an engine call. */
#ifndef MAPENGINE_INTERNAL_H
#define MAPENGINE_INTERNAL_H

#include "mapengine.h"

#include <stddef.h>
#include <stdint.h>

/* Four-character tags as numbers, built with unsigned shifts. */
constexpr uint32_t me__tag(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
           (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}

inline uint32_t me__be32(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

/* Length field of a whole chunk (offset 4, big-endian), as a signed value. */
inline int32_t me__chunklen(const unsigned char *chunk) {
    return int32_t(me__be32(chunk + 4));
}

/* A bounds-checked reader over chunk data. Reads past the end yield 0 and
 * set bad; callers test bad once after a group of reads. Multi-byte getters
 * follow the file order chosen by lsb. */
struct me__cursor {
    const unsigned char *p;
    size_t len;
    size_t pos;
    bool lsb;
    bool bad;
};

inline me__cursor me__cursor_of(const unsigned char *data, size_t len, bool lsb) {
    return me__cursor{data, len, 0, lsb, false};
}
inline bool me__has(const me__cursor &c, size_t n) {
    return !c.bad && n <= c.len - c.pos;
}
inline uint8_t me__get8(me__cursor &c) {
    if (!me__has(c, 1)) {
        c.bad = true;
        return 0;
    }
    return c.p[c.pos++];
}
inline uint16_t me__get16(me__cursor &c) {
    if (!me__has(c, 2)) {
        c.bad = true;
        return 0;
    }
    const unsigned char *q = c.p + c.pos;
    c.pos += 2;
    return c.lsb ? uint16_t(q[0] | (q[1] << 8)) : uint16_t((q[0] << 8) | q[1]);
}
inline uint32_t me__get32(me__cursor &c) {
    if (!me__has(c, 4)) {
        c.bad = true;
        return 0;
    }
    const unsigned char *q = c.p + c.pos;
    c.pos += 4;
    return c.lsb ? (uint32_t(q[0]) | (uint32_t(q[1]) << 8) | (uint32_t(q[2]) << 16) |
                    (uint32_t(q[3]) << 24))
                 : me__be32(q);
}
inline void me__skip(me__cursor &c, size_t n) {
    if (!me__has(c, n)) {
        c.bad = true;
        c.pos = c.len;
        return;
    }
    c.pos += n;
}

/* a * b * c as a size, or false when a factor is negative or the product
 * does not fit in 31 bits (no map buffer is ever that large). */
inline bool me__mul3(long a, long b, long c, size_t *out) {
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
inline int me__bpp(int depth) {
    return (depth + 1) / 8;
}

/* Sets maperror (and the readable account, printf-style) and returns -1.
 * offset: byte position of the fault in the file or image, or -1. */
int me__fail(int code, long offset, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
/* Clears maperror and the readable account. */
void me__clear_error(void);

/* Bytes held in mapblockgfxpt: set wherever mapblockgfxpt is set, 0 while it
 * is null. The graphics conversion reads no further, whatever the header's
 * block count says. */
extern size_t me__gfxbytes;

/* Position in the file or image of the chunk being decoded, for accounts of
 * faults; set by the chunk walk, -1 outside it. */
extern long me__chunkoffset;

/* Every allocation and tile bitmap of the engine goes through these, so that
 * a test build can make the Nth one fail (see state.cpp). */
void *me__malloc(size_t n);
void *me__calloc(size_t n, size_t size);
BITMAP *me__create_bitmap(int w, int h);
BITMAP *me__create_video_bitmap(int w, int h);
#ifdef MAPENGINE_ALLOC_HOOKS
/* Test builds only: the allocation or bitmap creation numbered
 * me__alloc_fail_at (counting from 1 in me__alloc_count) fails; 0 never. */
extern long me__alloc_fail_at;
extern long me__alloc_count;
#endif

/* Checks the decoded map as a whole (cells, animations, graphic numbers,
 * sizes) after the chunk walk and before graphics conversion. 0, or -1 with
 * MAPERR_BADFILE and an account set; releases nothing itself. */
int me__validate(void);

/* Header chunks met by the chunk walk under way: the walk sets it to 0 before
 * its first chunk, me__check_order counts them. */
extern int me__headers;
/* Values in mapanimseqpt; set by the animation decoder with it. */
extern size_t me__animseqlen;
/* Called by the walk before each chunk's decoder: refuses a second header
 * chunk, and a chunk that needs the header's values ("BKDT", "ANDT", layers)
 * before the header. 0, or -1 with MAPERR_BADFILE. */
int me__check_order(const unsigned char *chunk);
/* Whether the loaded map can resolve cell value v: a block record it has,
 * or an animation reference within its animation records. */
bool me__resolvable(short v);

/* Cell value to block record, the one resolution rule of the engine. */
inline MapBlockRecord *me__resolve(short v) {
    if (v >= 0) return mapblockstrpt + v;
    return mapblockstrpt + mapanimseqpt[(mapanimstrendpt + v)->animcurrent];
}

/* ------------------------------------------------------ drawing helpers
 * Shared by the drawing sources (layers, rows, parallax). */

/* A bitmap's clip rectangle (cl, ct inclusive; cr, cb exclusive) and clip
 * state, noted before a drawing call clips dest to its own rectangle. */
struct me__clip {
    int cl, ct, cr, cb, on;
};
inline me__clip me__clip_note(BITMAP *b) {
    return me__clip{b->cl, b->ct, b->cr, b->cb, get_clip_state(b)};
}
/* Sets the noted clip back exactly, the state included. */
inline void me__clip_restore(BITMAP *b, const me__clip &c) {
    set_clip_rect(b, c.cl, c.ct, c.cr - 1, c.cb - 1);
    set_clip_state(b, c.on);
}

/* A rectangle in pixels, x2 and y2 exclusive, wide enough for any sum of ints. */
struct me__rect {
    long long x1, y1, x2, y2;
};
/* Clips b to the rectangle (x, y, w, h) cut to b's own area, and returns
 * that cut in *r. A rectangle that misses b gives an empty clip (nothing can
 * be drawn) and false. Unlike set_clip, a 1 x 1 rectangle at the origin
 * clips to that pixel instead of switching clipping off. */
inline bool me__clip_to(BITMAP *b, int x, int y, int w, int h, me__rect *r) {
    long long x1 = x, y1 = y, x2 = (long long)x + w, y2 = (long long)y + h;
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 > b->w) x2 = b->w;
    if (y2 > b->h) y2 = b->h;
    *r = me__rect{x1, y1, x2, y2};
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
void me__blit(BITMAP *src, BITMAP *dst, int sx, int sy, int dx, int dy, int w, int h);
void me__masked_blit(BITMAP *src, BITMAP *dst, int sx, int sy, int dx, int dy, int w, int h);

/* A row of tiles drawn scanline by scanline, so that dest is written along
 * its rows: each piece is one tile's blit (masked or not) from its source
 * row 0, clipped across as the library clips. Drawing the pieces of a row
 * in order gives the same pixels as one blit per piece in that order. */
struct me__piece {
    const unsigned char *src; /* the tile's row 0, at the first source column */
    long stride;              /* bytes from one tile row to the next */
    int dstoff;               /* byte offset of the first column in a dest row */
    int bytes;                /* bytes of one row */
    int kind;                 /* how a row is drawn (blit.cpp) */
};
/* Makes the piece for blit(tile, dst, srcx, 0, dstx, y, w, h) (masked_blit
 * when masked) clipped across to dst's clip: 1 made, 0 nothing to draw,
 * -1 the tile cannot be drawn this way (use the library). */
int me__piece_of(BITMAP *tile, BITMAP *dst, int srcx, int dstx, int w, int h, bool masked,
                 me__piece *out);
/* The same for srcx = 0, dstx = 0 without dst's clip: the piece of a whole
 * cell, to be placed by setting dstoff where it lies wholly inside the clip. */
int me__piece_whole(BITMAP *tile, BITMAP *dst, int w, int h, bool masked, me__piece *out);
/* Draws n pieces whose top edge is dest row ypos, h rows high, clipped to
 * dst's clip rows. */
void me__draw_pieces(BITMAP *dst, int ypos, int h, const me__piece *p, int n);

/* Number of steps k >= 0 with p0 + k * step < hi (step > 0). */
inline long long me__steps_below(long long p0, long long step, long long hi) {
    return hi > p0 ? (hi - p0 + step - 1) / step : 0;
}
/* Smallest k >= 0 with p0 + k * step > lo (step > 0). */
inline long long me__first_above(long long p0, long long step, long long lo) {
    return p0 > lo ? 0 : (lo - p0) / step + 1;
}

#endif /* MAPENGINE_INTERNAL_H */
