/* tiles.cpp - what the Allegro 5 module makes from a map's graphics for a
 * kind of target: the pixel formats the core's renderer draws, the renderer
 * of the software path with alpha where the format has it, and the atlas of
 * the bitmap path. */
#include "module.h"

#include <stdlib.h>
#include <string.h>

int a5_fail(int code, const char *what) {
    return me_fail(code, -1, "%s", what);
}

/* ------------------------------------------------------------ formats */

/* The formats with red, green and blue as runs of bits in a pixel value of
 * the host's byte order (which is how Allegro lays out these formats). */
static const a5_format formats[] = {
    {ALLEGRO_PIXEL_FORMAT_ARGB_8888, {32, 0xff0000, 0xff00, 0xff}, 0xff000000u},
    {ALLEGRO_PIXEL_FORMAT_XRGB_8888, {32, 0xff0000, 0xff00, 0xff}, 0},
    {ALLEGRO_PIXEL_FORMAT_RGBA_8888, {32, 0xff000000u, 0xff0000, 0xff00}, 0xff},
    {ALLEGRO_PIXEL_FORMAT_RGBX_8888, {32, 0xff000000u, 0xff0000, 0xff00}, 0},
    {ALLEGRO_PIXEL_FORMAT_ABGR_8888, {32, 0xff, 0xff00, 0xff0000}, 0xff000000u},
    {ALLEGRO_PIXEL_FORMAT_XBGR_8888, {32, 0xff, 0xff00, 0xff0000}, 0},
#ifdef ALLEGRO_LITTLE_ENDIAN
    /* Bytes R, G, B, A in memory: ABGR 8888 on a little-endian host. */
    {ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE, {32, 0xff, 0xff00, 0xff0000}, 0xff000000u},
#endif
    {ALLEGRO_PIXEL_FORMAT_RGB_888, {24, 0xff0000, 0xff00, 0xff}, 0},
    {ALLEGRO_PIXEL_FORMAT_BGR_888, {24, 0xff, 0xff00, 0xff0000}, 0},
    {ALLEGRO_PIXEL_FORMAT_RGB_565, {16, 0xf800, 0x07e0, 0x001f}, 0},
    {ALLEGRO_PIXEL_FORMAT_BGR_565, {16, 0x001f, 0x07e0, 0xf800}, 0},
    {ALLEGRO_PIXEL_FORMAT_RGB_555, {15, 0x7c00, 0x03e0, 0x001f}, 0},
    {ALLEGRO_PIXEL_FORMAT_BGR_555, {15, 0x001f, 0x03e0, 0x7c00}, 0},
    {ALLEGRO_PIXEL_FORMAT_ARGB_1555, {16, 0x7c00, 0x03e0, 0x001f}, 0x8000},
    {ALLEGRO_PIXEL_FORMAT_RGBA_5551, {16, 0xf800, 0x07c0, 0x003e}, 0x0001},
    {ALLEGRO_PIXEL_FORMAT_ARGB_4444, {16, 0x0f00, 0x00f0, 0x000f}, 0xf000},
    {ALLEGRO_PIXEL_FORMAT_RGBA_4444, {16, 0xf000, 0x0f00, 0x00f0}, 0x000f},
};

const a5_format *a5_format_of(int format) {
    for (const a5_format &f : formats)
        if (f.format == format) return &f;
    return NULL;
}

int a5_lock_format(int format) {
    return a5_format_of(format) ? format : ALLEGRO_PIXEL_FORMAT_ARGB_8888;
}

a5_kind a5_kind_of(ALLEGRO_BITMAP *b) {
    const bool video = !(al_get_bitmap_flags(b) & ALLEGRO_MEMORY_BITMAP);
    return a5_kind{al_get_bitmap_format(b), video, video ? al_get_current_display() : NULL};
}

/* Bits of a channel mask, and its lowest bit. */
static int width_of(uint32_t mask, int *low) {
    int n = 0, l = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        l++;
    }
    while (mask & 1) {
        mask >>= 1;
        n++;
    }
    *low = l;
    return n;
}

/* Pixel (x, y) of a renderer tile, bpp bytes a pixel in the host's order. */
static inline uint32_t get_pixel(const unsigned char *row, int x, int bpp) {
    const unsigned char *p = row + x * bpp;
    switch (bpp) {
    case 2:
        return *(const uint16_t *)p;
    case 3:
#ifdef ALLEGRO_LITTLE_ENDIAN
        return uint32_t(p[0] | (p[1] << 8) | (p[2] << 16));
#else
        return uint32_t((p[0] << 16) | (p[1] << 8) | p[2]);
#endif
    default:
        return *(const uint32_t *)p;
    }
}
static inline void put_pixel(unsigned char *row, int x, int bpp, uint32_t v) {
    unsigned char *p = row + x * bpp;
    if (bpp == 2)
        *(uint16_t *)p = uint16_t(v);
    else if (bpp == 4)
        *(uint32_t *)p = v;
    /* 24 bits have no alpha: never written here. */
}

/* --------------------------------------------------------- the renderer */

/* Every tile pixel but the mask colour gets full alpha, so that what the
 * renderer writes into a target with alpha is opaque there. */
static void set_alpha(MapRenderer *r, const MapData &d, const a5_format &f) {
    const int bpp = me_bpp(f.pixel.bits);
    const uint32_t key = MapRendererMaskColour(r);
    for (int g = 0; g < d.numblockgfx; g++) {
        long pitch = 0;
        unsigned char *t = (unsigned char *)MapRendererTile(r, g, &pitch);
        if (!t) continue;
        for (int y = 0; y < d.blockheight; y++)
            for (int x = 0; x < d.blockwidth; x++) {
                const uint32_t v = get_pixel(t + y * pitch, x, bpp);
                if (v != key) put_pixel(t + y * pitch, x, bpp, v | f.amask);
            }
    }
}

/* The backdrops made for the old renderer go with it. */
static void drop_core_backdrops(MapA5 *m) {
    for (MapA5Parallax *p = m->backdrops; p; p = p->next) {
        MapParallaxFree(p->core);
        p->core = NULL;
        p->corefor = NULL;
    }
}

const MapRenderer *a5_renderer(MapA5 *m, int format) {
    if (m->renderer && m->rformat == format) return m->renderer;
    const a5_format *f = a5_format_of(format);
    if (!f) {
        a5_fail(MAPERR_NOBITMAP, "a pixel format the renderer does not draw");
        return NULL;
    }
    MapRenderer *r = MapRendererCreate(&m->data, &f->pixel);
    if (!r) return NULL;
    if (f->amask) set_alpha(r, m->data, *f);
    drop_core_backdrops(m);
    MapRendererFree(m->renderer);
    m->renderer = r;
    m->rformat = format;
    return r;
}

/* ------------------------------------------------------------ the atlas */

void a5_atlas_free(a5_atlas &a) {
    for (int i = 0; i < a.npages; i++)
        al_destroy_bitmap(a.pages[i]);
    free(a.pages);
    free(a.runs);
    free(a.first);
    a = a5_atlas();
}

ALLEGRO_BITMAP *a5_atlas_tile(const a5_atlas &a, long g, int bw, int bh, int *sx, int *sy) {
    const long page = g / a.perpage, i = g % a.perpage;
    *sx = int(i % a.cols) * bw;
    *sy = int(i / a.cols) * bh;
    return a.pages[page];
}

/* An n-bit channel value as 8 bits: the smallest v with v * (2^n - 1) / 255
 * >= c. Allegro's copy between formats keeps the top n bits of v, and its
 * blending truncates v / 255 * (2^n - 1): both give back c. */
static inline uint32_t widen(uint32_t c, int n) {
    if (n >= 8) return c;
    const uint32_t top = (1u << n) - 1;
    return (c * 255 + top - 1) / top;
}

/* Writes the tiles of renderer r (in format f, or ARGB 8888 values when f
 * is null) into the locked pages. */
static void fill_pages(const a5_atlas &a, const MapData &d, const MapRenderer *r,
                       const a5_format &f, ALLEGRO_LOCKED_REGION **locks) {
    int low[3], n[3];
    const uint32_t masks[3] = {f.pixel.rmask, f.pixel.gmask, f.pixel.bmask};
    for (int c = 0; c < 3; c++)
        n[c] = width_of(masks[c], &low[c]);
    const int bpp = me_bpp(f.pixel.bits);
    const uint32_t key = MapRendererMaskColour(r);
    const int bw = d.blockwidth, bh = d.blockheight;
    for (long g = 0; g < d.numblockgfx; g++) {
        long pitch = 0;
        const unsigned char *t = (const unsigned char *)MapRendererTile(r, int(g), &pitch);
        if (!t) continue;
        int sx, sy;
        a5_atlas_tile(a, g, bw, bh, &sx, &sy);
        const ALLEGRO_LOCKED_REGION *l = locks[g / a.perpage];
        for (int y = 0; y < bh; y++) {
            uint32_t *out = (uint32_t *)((unsigned char *)l->data + (long)(sy + y) * l->pitch) + sx;
            const unsigned char *row = t + y * pitch;
            for (int x = 0; x < bw; x++) {
                const uint32_t v = get_pixel(row, x, bpp) & ~f.amask;
                uint32_t argb = v == key ? 0 : 0xff000000u;
                for (int c = 0; c < 3; c++)
                    argb |= widen((v & masks[c]) >> low[c], n[c]) << (16 - 8 * c);
                out[x] = argb;
            }
        }
    }
}

/* The opaque rectangles of every tile: each row's runs of pixels other than
 * the mask colour, a run merged into the one above it when both cover the
 * same columns. False on no memory. */
static bool make_runs(a5_atlas &a, const MapData &d, const MapRenderer *r, const a5_format &f) {
    const int bpp = me_bpp(f.pixel.bits), bw = d.blockwidth, bh = d.blockheight;
    const uint32_t key = MapRendererMaskColour(r);
    const long n = d.numblockgfx;
    long cap = 0, used = 0;
    if (!(a.first = (long *)calloc(size_t(n) + 1, sizeof(long)))) return false;
    for (long g = 0; g < n; g++) {
        a.first[g] = used;
        long pitch = 0;
        const unsigned char *t = (const unsigned char *)MapRendererTile(r, int(g), &pitch);
        for (int y = 0; t && y < bh; y++) {
            const unsigned char *row = t + y * pitch;
            for (int x = 0; x < bw;) {
                while (x < bw && (get_pixel(row, x, bpp) & ~f.amask) == key)
                    x++;
                const int x0 = x;
                while (x < bw && (get_pixel(row, x, bpp) & ~f.amask) != key)
                    x++;
                if (x == x0) break;
                /* A run of this tile ending on the row above at the same columns grows. */
                long k = used - 1;
                while (k >= a.first[g] && !(a.runs[k].x == x0 && a.runs[k].w == x - x0 &&
                                            a.runs[k].y + a.runs[k].h == y))
                    k--;
                if (k >= a.first[g]) {
                    a.runs[k].h++;
                    continue;
                }
                if (used == cap) {
                    cap = cap ? 2 * cap : 256;
                    a5_run *more = (a5_run *)realloc(a.runs, size_t(cap) * sizeof(a5_run));
                    if (!more) return false;
                    a.runs = more;
                }
                a.runs[used++] = a5_run{x0, y, x - x0, 1};
            }
        }
    }
    a.first[n] = used;
    return true;
}

int a5_atlas_for(MapA5 *m, ALLEGRO_BITMAP *target) {
    if (!target) return a5_fail(MAPERR_NOSCREEN, "no target bitmap to draw onto");
    const a5_kind k = a5_kind_of(target);
    a5_atlas &a = m->atlas;
    if (a.format == k.format && a.video == k.video && a.display == k.display) return 0;
    a5_atlas_free(a);

    /* The target's own pixels from the core's conversion; a format the
     * renderer does not draw takes those of ARGB 8888. */
    const a5_format *f = a5_format_of(k.format);
    if (!f) f = a5_format_of(ALLEGRO_PIXEL_FORMAT_ARGB_8888);
    const MapRenderer *r = a5_renderer(m, f->format);
    if (!r) return -1;

    const MapData &d = m->data;
    const int bw = d.blockwidth, bh = d.blockheight;
    const long n = d.gfx && d.numblockgfx > 0 && bw > 0 && bh > 0 ? d.numblockgfx : 0;
    int side = 4096;
    if (k.video && k.display) {
        const int most = al_get_display_option(k.display, ALLEGRO_MAX_BITMAP_SIZE);
        if (most > 0 && most < side) side = most;
    }
    if (n > 0 && (bw > side || bh > side))
        return a5_fail(MAPERR_NOBITMAP, "the map's blocks are larger than a bitmap can be");
    a5_atlas fresh;
    fresh.cols = n > 0 ? side / bw : 1;
    fresh.perpage = n > 0 ? fresh.cols * (side / bh) : 1;
    fresh.npages = int((n + fresh.perpage - 1) / fresh.perpage);
    int lowbits;
    fresh.narrow = width_of(f->pixel.rmask, &lowbits) < 8 ||
                   width_of(f->pixel.gmask, &lowbits) < 8 || width_of(f->pixel.bmask, &lowbits) < 8;
    fresh.pages = (ALLEGRO_BITMAP **)calloc(size_t(fresh.npages) + 1, sizeof(ALLEGRO_BITMAP *));
    ALLEGRO_LOCKED_REGION **locks =
        (ALLEGRO_LOCKED_REGION **)calloc(size_t(fresh.npages) + 1, sizeof(ALLEGRO_LOCKED_REGION *));
    if (!fresh.pages || !locks) {
        free(fresh.pages);
        free(locks);
        return a5_fail(MAPERR_NOMEMORY, "no memory for the atlas");
    }

    ALLEGRO_STATE state;
    al_store_state(&state, ALLEGRO_STATE_NEW_BITMAP_PARAMETERS);
    al_set_new_bitmap_flags(k.video ? ALLEGRO_VIDEO_BITMAP : ALLEGRO_MEMORY_BITMAP);
    al_set_new_bitmap_format(k.video ? ALLEGRO_PIXEL_FORMAT_ANY_32_WITH_ALPHA
                                     : ALLEGRO_PIXEL_FORMAT_ARGB_8888);
    bool ok = true;
    for (int p = 0; p < fresh.npages && ok; p++) {
        const long here = n - long(p) * fresh.perpage < fresh.perpage ? n - long(p) * fresh.perpage
                                                                      : fresh.perpage;
        const int w = int(here < fresh.cols ? here : fresh.cols) * bw;
        const int h = int((here + fresh.cols - 1) / fresh.cols) * bh;
        fresh.pages[p] = al_create_bitmap(w, h);
        ok = fresh.pages[p] &&
             (locks[p] = al_lock_bitmap(fresh.pages[p], ALLEGRO_PIXEL_FORMAT_ARGB_8888,
                                        ALLEGRO_LOCK_WRITEONLY)) != NULL;
        if (ok)
            for (int y = 0; y < h; y++)
                memset((unsigned char *)locks[p]->data + (long)y * locks[p]->pitch, 0,
                       size_t(w) * 4);
    }
    al_restore_state(&state);
    if (ok) fill_pages(fresh, d, r, *f, locks);
    if (ok && fresh.narrow && !make_runs(fresh, d, r, *f)) {
        for (int p = 0; p < fresh.npages; p++)
            if (locks[p]) al_unlock_bitmap(fresh.pages[p]);
        free(locks);
        a5_atlas_free(fresh);
        return a5_fail(MAPERR_NOMEMORY, "no memory for the tiles' runs");
    }
    for (int p = 0; p < fresh.npages; p++)
        if (locks[p]) al_unlock_bitmap(fresh.pages[p]);
    free(locks);
    if (!ok) {
        a5_atlas_free(fresh);
        return a5_fail(MAPERR_NOBITMAP, "Allegro could not make or lock an atlas page");
    }
    fresh.format = k.format;
    fresh.video = k.video;
    fresh.display = k.display;
    a = fresh;
    return 0;
}
