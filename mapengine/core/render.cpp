/* render.cpp - the core's renderer: a map's graphics converted once to a
 * caller's pixel format, one tile per graphic block, and the drawing calls
 * that run the core's walks over them into any buffer of that format. */
#include "convert.h"
#include "draw.h"

#include <stdlib.h>
#include <string.h>

struct MapRenderer {
    const MapData *map;
    me_target target;
    MapPixelFormat format;
    int bpp;                      /* bytes a pixel */
    uint32_t key;                 /* the mask colour's pixel */
    long ntiles;                  /* graphic blocks */
    long stride;                  /* bytes from one tile row to the next */
    size_t tilebytes;             /* bytes from one tile to the next */
    unsigned char *store, *tiles; /* the allocation, and its first 64-byte boundary */
};

struct MapParallax {
    const MapRenderer *renderer;
    int w, h; /* the picture and its margin */
    long stride;
    unsigned char *pix;
};

/* ------------------------------------------------------------ colours */

/* An 8-bit target's index for a colour of a deeper map: the nearest colour
 * of the map's colour map (index 0, the mask colour, left out), or of a grey
 * ramp where it has none. */
static int nearest_index(const void *ctx, int r, int g, int b) {
    const unsigned char *cmap = (const unsigned char *)ctx;
    int best = 1;
    long bestd = -1;
    for (int i = 1; i < 256; i++) {
        const int cr = cmap ? cmap[3 * i] : i, cg = cmap ? cmap[3 * i + 1] : i,
                  cb = cmap ? cmap[3 * i + 2] : i;
        const long d = long(cr - r) * (cr - r) + long(cg - g) * (cg - g) + long(cb - b) * (cb - b);
        if (bestd < 0 || d < bestd) {
            bestd = d;
            best = i;
        }
    }
    return best;
}

/* ------------------------------------------------------------ renderer */

MapRenderer *MapRendererCreate(const MapData *map, const MapPixelFormat *format) {
    me_clear_error();
    if (!map || !format) {
        me_fail(MAPERR_BADFILE, -1, "no map or no pixel format given");
        return NULL;
    }
    me_target t;
    if (!me_target_of(*format, &t)) {
        me_fail(MAPERR_BADFILE, -1,
                "pixel format of %d bits with masks %#x, %#x, %#x: not one the renderer draws",
                format->bits, unsigned(format->rmask), unsigned(format->gmask),
                unsigned(format->bmask));
        return NULL;
    }
    t.index = nearest_index;
    t.ctx = map->cmap;
    const int bpp = me_bpp(format->bits);
    const long n = map->gfx && map->numblockgfx > 0 ? map->numblockgfx : 0;
    const long bw = map->blockwidth > 0 ? map->blockwidth : 0;
    const long bh = map->blockheight > 0 ? map->blockheight : 0;
    /* Rows of a cache line or more start on one, as the Allegro 4 module's
     * tile bitmaps do. */
    const long row = bw * bpp;
    const long stride = row >= 64 ? (row + 63) & ~63L : row;
    size_t npix = 0, tilebytes = 0, all = 0, conv = 0;
    if (!me_mul3(bw, bh, n, &npix) || !me_mul3(stride, bh, 1, &tilebytes) ||
        !me_mul3(long(tilebytes), n, 1, &all) || !me_mul3(long(npix), bpp, 1, &conv)) {
        me_fail(MAPERR_NOMEMORY, -1, "%ld graphic blocks of %ld x %ld pixels cannot be held", n, bw,
                bh);
        return NULL;
    }
    me_account_begin();
    MapRenderer *r = NULL;
    unsigned char *flat = NULL;
    /* The tiles, and the converted graphics as much again, must fit under
     * the ceiling before either is made. */
    if (!me_fits(all + 64 + conv) || !(r = (MapRenderer *)me_calloc(1, sizeof(MapRenderer))) ||
        !(r->store = (unsigned char *)me_malloc(all + 64)) ||
        !(flat = (unsigned char *)me_malloc(conv ? conv : 1))) {
        if (r) free(r->store);
        free(r);
        me_account_end();
        me_fail(MAPERR_NOMEMORY, -1, "no memory for %lu bytes of tiles", (unsigned long)all);
        return NULL;
    }
    me_account_end();
    r->map = map;
    r->target = t;
    r->format = *format;
    r->bpp = bpp;
    r->key = me_mask_pixel(t);
    r->ntiles = n;
    r->stride = stride;
    r->tilebytes = tilebytes;
    r->tiles = (unsigned char *)(((uintptr_t)r->store + 63) & ~uintptr_t(63));
    const int mapd = map->gfxdepth;
    me_convert_pixels(map->gfx, map->gfx ? size_t(map->gfxbytes) : 0, mapd, map->cmap, flat, t,
                      npix, false);
    for (long g = 0; g < n; g++)
        for (long y = 0; y < bh; y++)
            memcpy(r->tiles + size_t(g) * tilebytes + size_t(y) * size_t(stride),
                   flat + (size_t(g) * size_t(bh) + size_t(y)) * size_t(row), size_t(row));
    free(flat);
    return r;
}

void MapRendererFree(MapRenderer *renderer) {
    if (!renderer) return;
    free(renderer->store);
    free(renderer);
}

uint32_t MapRendererMaskColour(const MapRenderer *renderer) {
    return renderer ? renderer->key : 0;
}

void *MapRendererTile(const MapRenderer *renderer, int g, long *pitch) {
    if (!renderer || g < 0 || g >= renderer->ntiles) return NULL;
    if (pitch) *pitch = renderer->stride;
    return renderer->tiles + size_t(g) * renderer->tilebytes;
}

/* The tile of graphic number g: every number below the count draws. */
static int renderer_tile(const void *ctx, intptr_t g, me_tile *t) {
    const MapRenderer *r = (const MapRenderer *)ctx;
    if (g < 0 || g >= r->ntiles) return 0;
    *t = me_tile{r->tiles + size_t(g) * r->tilebytes, r->stride, r->map->blockwidth,
                 r->map->blockheight};
    return 1;
}

/* ------------------------------------------------------------- drawing */

/* A layer of the renderer's map, or false when there is nothing to draw. */
static bool layer_of(const MapRenderer *r, int layer, me_layerview *v) {
    const MapData *m = r->map;
    if (unsigned(layer) >= MAPLAYERS || !m->layers[layer] || !m->blocks) return false;
    *v = me_layerview{m->layers[layer], m->width,     m->height,      m->blockwidth,
                      m->blockheight,   m->blockgapx, m->blockgapy,   m->blockstaggerx,
                      m->blockstaggery, m->blocks,    m->numblockstr, m->anims + m->numanims,
                      m->animseq};
    return true;
}

/* The buffer as a surface clipped to the rectangle (x, y, w, h), its rows
 * through lines: rows outside the clip are never reached. */
struct buffer_surface {
    enum { STACK_ROWS = 2048 };
    unsigned char *stack[STACK_ROWS];
    unsigned char **heap = NULL;
    me_surface s;
    bool some = false;
    buffer_surface(const MapRenderer *r, const MapBuffer *b, int x, int y, int w, int h) {
        s = me_surface{NULL, 0, 0, 0, 0, 0, 0, r->bpp, r->format.bits, r->key};
        if (!b || !b->pixels || b->width <= 0 || b->height <= 0) return;
        unsigned char **line = stack;
        if (b->height > STACK_ROWS) {
            heap = (unsigned char **)malloc(sizeof(unsigned char *) * size_t(b->height));
            if (!heap) return;
            line = heap;
        }
        for (int v = 0; v < b->height; v++)
            line[v] = (unsigned char *)b->pixels + (long)v * b->pitch;
        const me_rect vis = me_cut(b->width, b->height, x, y, w, h);
        some = me_some(vis);
        s = me_surface{line,        b->width,    b->height, int(vis.x1),    int(vis.y1),
                       int(vis.x2), int(vis.y2), r->bpp,    r->format.bits, r->key};
    }
    ~buffer_surface() { free(heap); }
};

static me_graphics graphics_of(const MapRenderer *r) {
    return me_graphics{renderer_tile, NULL, NULL, 0, r};
}

static void render_layer(const MapRenderer *r, int layer, const MapBuffer *dest, int scrollx,
                         int scrolly, int x, int y, int w, int h, me_what what) {
    me_layerview v;
    if (!r || !layer_of(r, layer, &v)) return;
    buffer_surface b(r, dest, x, y, w, h);
    if (!b.some) return;
    me_draw_layer(v, b.s, graphics_of(r), scrollx, scrolly, x, y, w, h, what);
}

void MapRenderBG(const MapRenderer *r, int layer, const MapBuffer *dest, int scrollx, int scrolly,
                 int x, int y, int w, int h) {
    render_layer(r, layer, dest, scrollx, scrolly, x, y, w, h, ME_BG);
}

void MapRenderBGT(const MapRenderer *r, int layer, const MapBuffer *dest, int scrollx, int scrolly,
                  int x, int y, int w, int h) {
    /* Staggered maps draw their backgrounds masked anyway. */
    const bool staggered = r && (r->map->blockstaggerx != 0 || r->map->blockstaggery != 0);
    render_layer(r, layer, dest, scrollx, scrolly, x, y, w, h, staggered ? ME_BG : ME_BGT);
}

void MapRenderFG(const MapRenderer *r, int layer, const MapBuffer *dest, int scrollx, int scrolly,
                 int x, int y, int w, int h, int pass) {
    render_layer(r, layer, dest, scrollx, scrolly, x, y, w, h,
                 pass == 0   ? ME_FG0
                 : pass == 1 ? ME_FG1
                             : ME_FG2);
}

void MapRenderRow(const MapRenderer *r, int layer, const MapBuffer *dest, int scrollx, int scrolly,
                  int x, int y, int w, int h, int rowindex,
                  void (*cellfunc)(void *user, int column, int row, int cellx, int celly),
                  void *user) {
    me_layerview v;
    if (!r || !layer_of(r, layer, &v)) return;
    buffer_surface b(r, dest, x, y, w, h);
    if (!b.s.line) return;
    me_draw_row(v, b.s, graphics_of(r), scrollx, scrolly, x, y, w, h, rowindex, cellfunc, user);
}

/* ------------------------------------------------------------ parallax */

MapParallax *MapParallaxCreate(const MapRenderer *r, const MapBuffer *source) {
    if (!r || !source || !source->pixels) return NULL;
    const int bw = r->map->blockwidth, bh = r->map->blockheight;
    const int W = source->width, H = source->height;
    if (bw <= 0 || bh <= 0 || W < bw || H < bh) return NULL;
    size_t bytes;
    const long stride = long(W + bw) * r->bpp;
    if (!me_mul3(stride, H + bh, 1, &bytes)) return NULL;
    MapParallax *p = (MapParallax *)calloc(1, sizeof(MapParallax));
    if (!p || !(p->pix = (unsigned char *)malloc(bytes))) {
        free(p);
        return NULL;
    }
    p->renderer = r;
    p->w = W + bw;
    p->h = H + bh;
    p->stride = stride;
    /* The picture, its first bh rows again below it, then its first bw
     * columns (over the full new height) again at its right. */
    const size_t row = size_t(W) * size_t(r->bpp), margin = size_t(bw) * size_t(r->bpp);
    for (int y = 0; y < H + bh; y++) {
        unsigned char *d = p->pix + size_t(y) * size_t(stride);
        const unsigned char *s =
            (const unsigned char *)source->pixels + long(y % H) * source->pitch;
        memcpy(d, s, row);
        memcpy(d + row, d, margin);
    }
    return p;
}

void MapParallaxFree(MapParallax *parallax) {
    if (!parallax) return;
    free(parallax->pix);
    free(parallax);
}

void MapRenderParallax(const MapRenderer *r, int layer, const MapParallax *parallax,
                       const MapBuffer *dest, int scrollx, int scrolly, int x, int y, int w,
                       int h) {
    me_layerview v;
    if (!r || !parallax || parallax->renderer != r || !layer_of(r, layer, &v)) return;
    buffer_surface b(r, dest, x, y, w, h);
    if (!b.some) return;
    const me_tile t{parallax->pix, parallax->stride, parallax->w, parallax->h};
    me_draw_parallax(v, b.s, &t, parallax->w, parallax->h, NULL, NULL, scrollx, scrolly, x, y, w,
                     h);
}
