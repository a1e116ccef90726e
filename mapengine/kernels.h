/* kernels.h - the drawing kernels: one table per instruction set (plain C++,
 * SSE2, AVX2), one of them chosen once at start-up from the processor's
 * features, and a way for tests to force each. Private to the engine. */
#ifndef MAPENGINE_KERNELS_H
#define MAPENGINE_KERNELS_H

#include "internal.h"

#include <stdint.h>

/* How one row of a piece is drawn (me__piece::kind): fixed-size copies for
 * the common tile widths, any other width, masked 15/16-bit. */
enum { ME_ROW32, ME_ROW64, ME_ROW128, ME_ROWANY, ME_ROWMASK16 };

/* ------------------------------------------------------------ coverage
 * Which pixels of a tile are opaque, row by row, so that masked drawing can
 * copy the opaque runs without testing pixels, and skip the pixels a later
 * cell of the same call covers (cover.cpp). */

/* Opaque pixels a .. b - 1 of a tile row. */
struct me__span {
    uint16_t a, b;
};

/* Rows of a tile that some tile drawn at (dx, dy) from it may cover. */
struct me__band {
    int dx, dy;
    int lo, hi; /* rows lo .. hi - 1; lo == hi: none */
};

/* One tile's opaque pixels, as its mask colour left them when the coverage
 * was made (the first masked drawing of the tile after a load). */
struct me__cover {
    int w, h;             /* the tile's size in pixels */
    const uint32_t *row;  /* h + 1 entries: row v's spans are span[row[v] .. row[v + 1]) */
    const me__span *span; /* left to right in each row, none empty, none touching */
    enum { NBANDS = 8 };
    me__band band[NBANDS]; /* against every tile, by offset; filled as calls ask */
    int nbands;
};

/* A later cell of the same call that overlaps a cell: its index in the
 * call, its offset from the cell in pixels, and the cell's rows it may
 * cover (a band against every tile). */
struct me__later {
    int cell;
    int dx, dy;
    int lo, hi;
};

/* One masked cell of a drawing call, in drawing order. */
struct me__cell {
    const unsigned char *src; /* the tile's row 0 */
    long stride;              /* bytes from one tile row to the next */
    const me__cover *cov;
    int x, y;   /* dest position of the tile's pixel (0, 0) */
    int w, h;   /* pixels drawn: within the tile and the block */
    int later0; /* its overlapping later cells: later[later0 .. later0 + nlater) */
    int nlater;
};

/* A whole masked drawing call: the cells, what overlaps what, and the
 * rectangle of dest that may be written (x2 and y2 exclusive). */
struct me__cover_call {
    const me__cell *cell;
    int ncells;
    const me__later *later;
    int x1, y1, x2, y2;
};

/* What a kernel set draws. Every set gives exactly the same pixels as the
 * plain one; the plain set is the reference the others are tested against. */
struct me__kernels {
    const char *name; /* "plain", "sse2" or "avx2" */
    /* me__draw_pieces: n pieces, top edge on dest row ypos, h rows high,
     * clipped to dst's clip rows. */
    void (*draw_pieces)(BITMAP *dst, int ypos, int h, const me__piece *p, int n);
    /* One masked row of w 16-bit pixels: every source pixel other than key
     * replaces the destination's. */
    void (*masked_row16)(uint16_t *d, const uint16_t *s, int w, uint16_t key);
    /* A masked call by the tiles' coverage: each cell's opaque runs, less
     * what its later cells cover, in the cells' order. Null in the plain
     * set, which draws every pass pixel by pixel: the reference. */
    void (*draw_cover)(BITMAP *dst, const me__cover_call *call);
};

/* The sets, in the order of preference from least to most capable. Each is
 * null where the compiler or the processor family has no such code. */
extern const me__kernels me__kernels_plain;
extern const me__kernels *const me__kernels_sse2;
extern const me__kernels *const me__kernels_avx2;

/* The set in use: the most capable one this processor runs, unless the
 * environment variable MAPENGINE_KERNELS names another ("plain", "sse2" or
 * "avx2"; a set the processor cannot run, or any other value, is ignored).
 * Chosen once, before main. */
extern const me__kernels *me__kern;

/* Makes the named set the one in use: 0, or -1 (the set stays as it was)
 * when the name is unknown or this processor cannot run that set. A null
 * name goes back to the choice made at start-up. For tests. */
int me__kernels_force(const char *name);

/* The coverage of tile g, made on first use; null when g is not one of the
 * loaded map's tiles (abmTiles), is not a 15/16-bit memory bitmap, has too
 * many runs to be worth it, or there is no memory. */
const me__cover *me__cover_of(BITMAP *g);
/* me__cover_reset (internal.h) forgets every coverage: the tiles have gone
 * or been made again (MapFreeMem, MapRelocate2). */
/* Room for the cells and the grid of one call (below), kept between calls;
 * false when there is no memory. */
bool me__cover_room(size_t ncells, size_t ngrid, me__cell **cell, int **grid);
/* Fills the later cells of a call whose cells are laid out on the drawing
 * walk's grid: grid[(k * 2 + q) * ncols + c] is the cell index + 1 at step
 * k, pass q, column c (0: nothing drawn there), steps apart by (0, gy),
 * columns by (gx, 0), pass 1 shifted by (sx, sy). False when there is no
 * memory; the call is then drawn the plain way. */
bool me__cover_link(me__cell *cell, int ncells, const int *grid, int nsteps, int ncols, int gx,
                    int gy, int sx, int sy, const me__later **later);

#endif /* MAPENGINE_KERNELS_H */
