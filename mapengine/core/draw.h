/* draw.h - the drawing walks of the core, over any target: the layer
 * passes (backgrounds and foregrounds, plain and staggered), isometric rows
 * with their pillars and the parallax backdrop, each drawing into a surface
 * (rows of pixels through a line table, with a clip) from tiles that a
 * module or the renderer provides. The Allegro 4 module's drawing calls and
 * the core's renderer both run these walks, so that they draw the same
 * pixels by the same rules. Private to the engine. */
#ifndef MAPENGINE_CORE_DRAW_H
#define MAPENGINE_CORE_DRAW_H

#include "internal.h"

#include <stdint.h>

/* A drawing target: rows of pixels reached through a line table, its size,
 * its clip rectangle and its pixel size. */
struct me_surface {
    unsigned char *const *line; /* row y starts at line[y] */
    int w, h;
    int cl, ct, cr, cb; /* clip: cl, ct inclusive; cr, cb exclusive */
    int bpp;            /* bytes a pixel: 1, 2, 3 or 4 */
    int depth;          /* bits a pixel: 8, 15, 16, 24 or 32 */
    uint32_t key;       /* the pixel value of the mask colour */
};

/* A rectangle in pixels, x2 and y2 exclusive, wide enough for any sum of ints. */
struct me_rect {
    long long x1, y1, x2, y2;
};
/* The rectangle (x, y, w, h) cut to a w x h target's own area; empty
 * (x1 >= x2 or y1 >= y2) when it misses it. */
inline me_rect me_cut(int sw, int sh, int x, int y, int w, int h) {
    long long x1 = x, y1 = y, x2 = (long long)x + w, y2 = (long long)y + h;
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 > sw) x2 = sw;
    if (y2 > sh) y2 = sh;
    return me_rect{x1, y1, x2, y2};
}
inline bool me_some(const me_rect &r) {
    return r.x1 < r.x2 && r.y1 < r.y2;
}

/* Pixels of one tile in the target's format: row v at pix + v * stride. */
struct me_tile {
    const unsigned char *pix;
    long stride;
    int w, h;
};

/* A row of tiles drawn scanline by scanline, so that dest is written along
 * its rows: each piece is one tile's copy (masked or not) from its source
 * row 0, clipped across. Drawing the pieces of a row in order gives the same
 * pixels as one copy per piece in that order. */
struct me_piece {
    const unsigned char *src; /* the tile's row 0, at the first source column */
    long stride;              /* bytes from one tile row to the next */
    int dstoff;               /* byte offset of the first column in a dest row */
    int bytes;                /* bytes of one row */
    int kind;                 /* how a row is drawn (ME_ROW*) */
};

/* How one row of a piece is drawn: fixed-size copies for the common tile
 * widths, any other width, masked at each pixel size. */
enum {
    ME_ROW32,
    ME_ROW64,
    ME_ROW128,
    ME_ROWANY,
    ME_ROWMASK8,
    ME_ROWMASK16,
    ME_ROWMASK24,
    ME_ROWMASK32
};

/* The kind of a row of bytes bytes, masked or not, at bpp bytes a pixel. */
inline int me_row_kind(int bytes, bool masked, int bpp) {
    if (masked)
        return bpp == 1   ? ME_ROWMASK8
               : bpp == 2 ? ME_ROWMASK16
               : bpp == 3 ? ME_ROWMASK24
                          : ME_ROWMASK32;
    return bytes == 32 ? ME_ROW32 : bytes == 64 ? ME_ROW64 : bytes == 128 ? ME_ROW128 : ME_ROWANY;
}

/* The piece of a whole tile t drawn w x h from its corner at dest column 0
 * (clipped to t), to be placed by setting dstoff. 1 made, 0 nothing to draw,
 * -1 when t's rows are too few. */
int me_piece_whole(const me_tile &t, const me_surface &dst, int w, int h, bool masked,
                   me_piece *out);
/* The piece of copy(t, dst, srcx, 0, dstx, y, w, h), masked when masked,
 * clipped across to dst's clip as a rectangle copy clips: 1 made, 0 nothing
 * to draw, -1 the tile cannot be drawn this way. */
int me_piece_of(const me_tile &t, const me_surface &dst, int srcx, int dstx, int w, int h,
                bool masked, me_piece *out);
/* Where piece p's row v holds the pixel for dest byte offset from (inside
 * the piece's own columns). */
inline const unsigned char *me_piece_row(const me_piece &p, int v, int from) {
    return p.src + v * p.stride + (from - p.dstoff);
}
/* The part of piece p from its row v on, between the byte offsets from and
 * to of a dest row (inside the piece's own); bpp bytes a pixel. */
me_piece me_piece_cut(const me_piece &p, int v, int from, int to, int bpp);
/* Draws n pieces whose top edge is dest row ypos, h rows high, clipped to
 * dst's clip rows, with the kernel set in use. */
void me_draw_pieces(const me_surface &dst, int ypos, int h, const me_piece *p, int n);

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

/* A rectangle copy of a tile onto the surface (masked or not), from
 * (sx, sy) of the tile to (dx, dy) of dest, w x h, clipped as a blit clips:
 * the source rectangle to the tile, the destination to dest's clip. */
void me_copy_tile(const me_tile &t, const me_surface &dst, int sx, int sy, int dx, int dy, int w,
                  int h, bool masked);

/* Number of steps k >= 0 with p0 + k * step < hi (step > 0). */
inline long long me_steps_below(long long p0, long long step, long long hi) {
    return hi > p0 ? (hi - p0 + step - 1) / step : 0;
}
/* Smallest k >= 0 with p0 + k * step > lo (step > 0). */
inline long long me_first_above(long long p0, long long step, long long lo) {
    return p0 > lo ? 0 : (lo - p0) / step + 1;
}

/* ---------------------------------------------------------- the walks */

/* A layer of a map as the walks see it. */
struct me_layerview {
    const short *cells; /* width x height, row by row */
    int width, height;  /* cells */
    int blockwidth, blockheight;
    int gapx, gapy, staggerx, staggery;
    MapBlockRecord *blocks;       /* the block records */
    int numblocks;                /* how many */
    const MapAnimRecord *animend; /* one past the last animation record */
    const int32_t *animseq;       /* the frame sequence */
};

/* Where the walks' graphics come from: what a graphic field of a block
 * record (a graphic number, or a module's own reference) draws. */
struct me_graphics {
    /* 1 with *t the graphic's pixels, drawable straight onto the surface;
     * 0 when g draws nothing; -1 when only copy below can draw it. */
    int (*tile)(const void *ctx, intptr_t g, me_tile *t);
    /* Draws g (masked or not) from (sx, sy) of it to (dx, dy), w x h, as a
     * rectangle copy clipped to the surface's clip would. Only for the
     * graphics that tile answers -1 for. */
    void (*copy)(const void *ctx, intptr_t g, bool masked, int sx, int sy, int dx, int dy, int w,
                 int h);
    /* After a caller's function ran during a row (it may have changed the
     * target's clip): the surface as the target now is. Null: unchanged. */
    void (*refresh)(const void *ctx, me_surface *s);
    intptr_t empty; /* the value graphic block 0, the empty block, has in the records */
    const void *ctx;
};

/* What one layer walk draws. */
enum me_what {
    ME_BG,  /* backgrounds: opaque on plain maps, masked on staggered ones */
    ME_BGT, /* backgrounds, masked where the block has the see-through bit */
    ME_FG0, /* foreground */
    ME_FG1, /* foreground2 */
    ME_FG2, /* foreground3 */
};

/* The layer walk of MapDrawBG, MapDrawBGT and MapDrawFG: dest's clip is the
 * visible area (already cut to the call's rectangle, x, y, w, h); scrollx
 * and scrolly the view's offset into the map. */
void me_draw_layer(const me_layerview &m, const me_surface &dest, const me_graphics &g, int scrollx,
                   int scrolly, int x, int y, int w, int h, me_what what);
/* The row walk of MapDrawRow, dest's clip as for me_draw_layer. cellfunc,
 * when not null, is called as cellfunc(user, column, row, cellx, celly)
 * before each cell. */
void me_draw_row(const me_layerview &m, me_surface &dest, const me_graphics &g, int scrollx,
                 int scrolly, int x, int y, int w, int h, int rowindex,
                 void (*cellfunc)(void *user, int, int, int, int), void *user);
/* The walk of MapDrawParallax over a plain layer, dest's clip as for
 * me_draw_layer: the backdrop of pw x ph pixels (its picture, then one block
 * of margin right and below) drawn at half speed behind the see-through
 * cells, from its pixels p, or by copy where p is null. */
void me_draw_parallax(const me_layerview &m, const me_surface &dest, const me_tile *p, int pw,
                      int ph,
                      void (*copy)(const void *ctx, int sx, int sy, int dx, int dy, int w, int h),
                      const void *ctx, int scrollx, int scrolly, int x, int y, int w, int h);

#endif /* MAPENGINE_CORE_DRAW_H */
