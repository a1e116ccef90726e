/* cover.cpp - the opaque coverage of the loaded map's tiles: per tile, row
 * by row, the runs of pixels that are not the mask colour, made on the
 * first masked drawing that needs them and forgotten when the tiles go; and
 * the links from each cell of a masked drawing call to the later cells of
 * the same call that overlap it, which the kernels use to skip pixels that
 * would be drawn over anyway.
 *
 * Why skipping is safe. A masked call draws its cells in order, and each
 * opaque pixel replaces what dest held; so a dest pixel ends as the last
 * cell opaque there left it (or as it was, if no cell is opaque there).
 * Write of cell C at pixel p is left out only when a later cell N of the
 * same call is opaque at p (by N's coverage, which is the tile's pixels)
 * and p lies in the call's rectangle, which N is clipped to as well. Then
 * C's write is not the last at p: N's, or a write after it, follows. The
 * last opaque cell at p has no later opaque cell there, so it is never
 * left out. Every write that is left out would have been overwritten, and
 * every write that stays happens in the same order as before: the pixels
 * are those of drawing every cell in order. */
#include "kernels.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

namespace {

/* A tile of the map and its number in abmTiles, for the search by address. */
struct tile_ref {
    BITMAP *g;
    int index;
};

/* What the module knows about the current tiles. Everything is made on
 * demand and released by me__cover_reset. */
struct cover_state {
    BITMAP **tiles;    /* abmTiles when the index was made */
    int count;         /* tiles in it */
    tile_ref *index;   /* sorted by address */
    me__cover **cover; /* count entries: null not made yet, &none: cannot */
    bool have_union;   /* ulo, uhi made */
    int uh;            /* rows of the union: the tallest tile */
    int *ulo, *uhi;    /* per row, the span of opaque columns of every tile together */
    me__later *later;  /* me__cover_link's result, grown as needed */
    size_t later_cap;
    me__cell *cells; /* me__cover_room's buffers */
    size_t cells_cap;
    int *grid;
    size_t grid_cap;
};
cover_state st;
me__cover none; /* the mark of a tile that has no coverage */

/* A tile is at most this many runs per row on average to get a coverage:
 * beyond that the pixel tests of the plain way cost no more. */
const int MAX_RUNS_PER_ROW = 8;

/* Releases what is known of the tiles; the call buffers stay. */
void forget_tiles(void) {
    if (st.cover)
        for (int i = 0; i < st.count; i++)
            if (st.cover[i] != &none) free(st.cover[i]);
    free(st.cover);
    free(st.index);
    free(st.ulo);
    free(st.uhi);
    st.tiles = NULL;
    st.count = 0;
    st.index = NULL;
    st.cover = NULL;
    st.have_union = false;
    st.uh = 0;
    st.ulo = st.uhi = NULL;
}

int compare_refs(const void *a, const void *b) {
    const BITMAP *x = ((const tile_ref *)a)->g, *y = ((const tile_ref *)b)->g;
    return x < y ? -1 : x > y;
}

/* The index of abmTiles; false when there is none or no memory. A table
 * other than the one indexed means the tiles were replaced: start again. */
bool have_index(void) {
    if (!abmTiles) return false;
    if (st.index && st.tiles == abmTiles) return true;
    forget_tiles();
    int n = 0;
    while (abmTiles[n] && n < INT_MAX - 1)
        n++;
    st.index = (tile_ref *)malloc(sizeof(tile_ref) * size_t(n > 0 ? n : 1));
    st.cover = (me__cover **)calloc(size_t(n > 0 ? n : 1), sizeof(me__cover *));
    if (!st.index || !st.cover) {
        forget_tiles();
        return false;
    }
    for (int i = 0; i < n; i++)
        st.index[i] = tile_ref{abmTiles[i], i};
    qsort(st.index, size_t(n), sizeof(tile_ref), compare_refs);
    st.tiles = abmTiles;
    st.count = n;
    return true;
}

/* Makes the coverage of tile g, or returns &none. */
me__cover *make(BITMAP *g) {
    const int depth = bitmap_color_depth(g);
    if (!is_memory_bitmap(g) || is_sub_bitmap(g) || (depth != 15 && depth != 16)) return &none;
    const int w = g->w, h = g->h;
    if (w <= 0 || h <= 0 || w > 65535) return &none;
    const uint16_t key = uint16_t(bitmap_mask_color(g));
    /* Count the runs first: one block holds the record, rows and runs. */
    long runs = 0;
    for (int v = 0; v < h; v++) {
        const uint16_t *p = (const uint16_t *)g->line[v];
        for (int u = 0; u < w; u++)
            runs += p[u] != key && (u == 0 || p[u - 1] == key);
    }
    if (runs > long(MAX_RUNS_PER_ROW) * h) return &none;
    const size_t bytes =
        sizeof(me__cover) + sizeof(uint32_t) * (size_t(h) + 1) + sizeof(me__span) * size_t(runs);
    unsigned char *block = (unsigned char *)malloc(bytes);
    if (!block) return &none;
    me__cover *c = (me__cover *)block;
    uint32_t *row = (uint32_t *)(block + sizeof(me__cover));
    me__span *span = (me__span *)(row + h + 1);
    uint32_t n = 0;
    for (int v = 0; v < h; v++) {
        row[v] = n;
        const uint16_t *p = (const uint16_t *)g->line[v];
        for (int u = 0; u < w;) {
            if (p[u] == key) {
                u++;
                continue;
            }
            const int a = u;
            while (u < w && p[u] != key)
                u++;
            span[n++] = me__span{uint16_t(a), uint16_t(u)};
        }
    }
    row[h] = n;
    c->w = w;
    c->h = h;
    c->row = row;
    c->span = span;
    c->nbands = 0;
    return c;
}

/* The coverage of tile number i, made if need be; null when it has none. */
const me__cover *cover_at(int i) {
    if (!st.cover[i]) st.cover[i] = make(st.tiles[i]);
    return st.cover[i] == &none ? NULL : st.cover[i];
}

/* Columns a .. b - 1 of row v hold every opaque pixel of the row. */
inline bool extent(const me__cover *c, int v, int *a, int *b) {
    const uint32_t s = c->row[v], e = c->row[v + 1];
    if (s == e) return false;
    *a = c->span[s].a;
    *b = c->span[e - 1].b;
    return true;
}

/* The union of every tile's opaque columns, row by row (as one span per
 * row: wider than the truth, never narrower). */
bool have_union(void) {
    if (st.have_union) return true;
    int uh = 0;
    for (int i = 0; i < st.count; i++)
        if (cover_at(i) && st.cover[i]->h > uh) uh = st.cover[i]->h;
    st.ulo = (int *)malloc(sizeof(int) * size_t(uh > 0 ? uh : 1));
    st.uhi = (int *)malloc(sizeof(int) * size_t(uh > 0 ? uh : 1));
    if (!st.ulo || !st.uhi) {
        free(st.ulo);
        free(st.uhi);
        st.ulo = st.uhi = NULL;
        return false;
    }
    for (int v = 0; v < uh; v++) {
        st.ulo[v] = INT_MAX;
        st.uhi[v] = INT_MIN;
    }
    for (int i = 0; i < st.count; i++) {
        const me__cover *c = cover_at(i);
        if (!c) continue;
        for (int v = 0; v < c->h; v++) {
            int a, b;
            if (!extent(c, v, &a, &b)) continue;
            if (a < st.ulo[v]) st.ulo[v] = a;
            if (b > st.uhi[v]) st.uhi[v] = b;
        }
    }
    st.uh = uh;
    st.have_union = true;
    return true;
}

/* The rows of c that any tile drawn at (dx, dy) from it may cover, judged
 * by the union of all tiles: kept per offset in c, up to NBANDS offsets. */
me__band band_of(const me__cover *cc, int dx, int dy) {
    me__cover *c = const_cast<me__cover *>(cc); /* the bands are this module's */
    for (int i = 0; i < c->nbands; i++)
        if (c->band[i].dx == dx && c->band[i].dy == dy) return c->band[i];
    me__band b{dx, dy, 0, 0};
    const int v0 = dy > 0 ? dy : 0;
    const long long v1l = (long long)dy + st.uh < c->h ? (long long)dy + st.uh : c->h;
    for (long long v = v0; v < v1l; v++) {
        int a, e;
        const int uv = int(v - dy);
        if (!extent(c, int(v), &a, &e) || st.ulo[uv] > st.uhi[uv]) continue;
        const long long ua = (long long)st.ulo[uv] + dx, ue = (long long)st.uhi[uv] + dx;
        if ((ua > a ? ua : a) >= (ue < e ? ue : e)) continue;
        if (b.lo == b.hi) b.lo = int(v);
        b.hi = int(v) + 1;
    }
    if (c->nbands < me__cover::NBANDS) c->band[c->nbands++] = b;
    return b;
}

/* Room for n items in the buffer *p of *cap items, doubling. */
template <class T> bool room(T **p, size_t *cap, size_t n) {
    if (n <= *cap) return true;
    size_t c = *cap ? *cap : 256;
    while (c < n)
        c *= 2;
    T *q = (T *)realloc(*p, c * sizeof(T));
    if (!q) return false;
    *p = q;
    *cap = c;
    return true;
}

bool later_room(size_t n) {
    return room(&st.later, &st.later_cap, n);
}

} // namespace

void me__cover_reset(void) {
    forget_tiles();
    free(st.later);
    free(st.cells);
    free(st.grid);
    st = cover_state{};
}

bool me__cover_room(size_t ncells, size_t ngrid, me__cell **cell, int **grid) {
    if (!room(&st.cells, &st.cells_cap, ncells) || !room(&st.grid, &st.grid_cap, ngrid))
        return false;
    *cell = st.cells;
    *grid = st.grid;
    return true;
}

const me__cover *me__cover_of(BITMAP *g) {
    if (!g || !have_index()) return NULL;
    /* Binary search of the sorted index. */
    size_t lo = 0, hi = size_t(st.count);
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (st.index[mid].g < g)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == size_t(st.count) || st.index[lo].g != g) return NULL;
    return cover_at(st.index[lo].index);
}

bool me__cover_link(me__cell *cell, int ncells, const int *grid, int nsteps, int ncols, int gx,
                    int gy, int sx, int sy, const me__later **later) {
    *later = st.later;
    for (int i = 0; i < ncells; i++)
        cell[i].later0 = cell[i].nlater = 0;
    if (ncells == 0) return true;
    if (!have_union()) return false;
    /* The reach of a cell: the largest tile drawn, with the stagger. */
    int mw = 0, mh = 0;
    for (int i = 0; i < ncells; i++) {
        if (cell[i].w > mw) mw = cell[i].w;
        if (cell[i].h > mh) mh = cell[i].h;
    }
    /* The grid offsets (steps, pass, columns) at which a later cell can
     * overlap a cell of pass q: a later step, the odd pass of the same step
     * after the even one, or further right in the same pass. Tiles many
     * gaps across reach too many cells to be worth linking: then nothing
     * is skipped, which is always right. */
    struct step {
        int dk, q2, dc;
    } off[2][32];
    int noff[2] = {0, 0};
    const long long ksteps = (mh + (long long)(sy < 0 ? -sy : sy)) / gy + 1;
    const long long kcols = (mw + (long long)(sx < 0 ? -sx : sx)) / gx + 1;
    for (int q = 0; q < 2; q++)
        for (long long dk = 0; dk <= ksteps; dk++)
            for (int q2 = dk == 0 ? q : 0; q2 < 2; q2++)
                for (long long dc = -kcols; dc <= kcols; dc++) {
                    if (dk == 0 && q2 == q && dc <= 0) continue;
                    const long long dx = dc * gx + (long long)(q2 - q) * sx;
                    const long long dy = dk * gy + (long long)(q2 - q) * sy;
                    if (dx >= mw || dx <= -mw || dy >= mh || dy <= -mh) continue;
                    if (noff[q] == 32) return true;
                    off[q][noff[q]++] = step{int(dk), q2, int(dc)};
                }
    if (noff[0] == 0 && noff[1] == 0) return true;
    size_t n = 0;
    for (int k = 0; k < nsteps; k++)
        for (int q = 0; q < 2; q++)
            for (int c = 0; c < ncols; c++) {
                const int i = grid[(k * 2 + q) * ncols + c] - 1;
                if (i < 0) continue;
                me__cell &e = cell[i];
                e.later0 = int(n);
                for (int t = 0; t < noff[q]; t++) {
                    const step &o = off[q][t];
                    if (k + o.dk >= nsteps || c + o.dc < 0 || c + o.dc >= ncols) continue;
                    const int j = grid[((k + o.dk) * 2 + o.q2) * ncols + (c + o.dc)] - 1;
                    if (j < 0) continue;
                    const me__cell &f = cell[j];
                    const long long dx = (long long)f.x - e.x, dy = (long long)f.y - e.y;
                    if (dx >= e.w || dx + f.w <= 0 || dy >= e.h || dy + f.h <= 0) continue;
                    const me__band b = band_of(e.cov, int(dx), int(dy));
                    const int lo = b.lo, hi = b.hi < e.h ? b.hi : e.h;
                    if (lo >= hi) continue;
                    if (!later_room(n + 1)) return false;
                    st.later[n++] = me__later{j, int(dx), int(dy), lo, hi};
                }
                e.nlater = int(n) - e.later0;
            }
    *later = st.later;
    return true;
}
