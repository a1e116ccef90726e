/* surface.cpp - the SDL 2 module's software path: the map's graphics
 * converted once by the core's renderer to a surface format, a colour-keyed
 * SDL_Surface over each converted tile, and the drawing calls that run the
 * core's renderer straight into a surface's pixels. */
#include "sdlmodule.h"

#include <limits.h>
#include <string.h>

#include <new>

static void release_surfaces(me_sdl_surfaces &s) {
    for (SDL_Surface *t : s.tiles)
        SDL_FreeSurface(t);
    s.tiles.clear();
    MapRendererFree(s.renderer);
    s.renderer = nullptr;
    if (s.pf) SDL_FreeFormat(s.pf);
    s.pf = nullptr;
    s.format = 0;
}

static int make_surfaces(MapSDL *map, Uint32 format) {
    me_sdl_surfaces &s = map->surf;
    SDL_PixelFormat *pf = SDL_AllocFormat(format);
    if (!pf) return -1;
    MapPixelFormat f;
    if (!me_sdl_core_format(pf, &f)) {
        SDL_FreeFormat(pf);
        return me_sdl_fail("surfaces of format %s cannot be drawn", SDL_GetPixelFormatName(format));
    }
    MapRenderer *r = MapRendererCreate(&map->data, &f);
    if (!r) {
        SDL_FreeFormat(pf);
        return me_sdl_fail("tiles for %s: %s", SDL_GetPixelFormatName(format), maperrortext);
    }
    s.renderer = r;
    s.pf = pf;
    s.format = format;
    const MapData &d = map->data;
    const int bw = d.blockwidth, bh = d.blockheight, bpp = pf->BytesPerPixel;
    const uint32_t key = MapRendererMaskColour(r);
    int n = 0;
    while (MapRendererTile(r, n, nullptr))
        n++;
    s.tiles.reserve(size_t(n));
    for (int g = 0; g < n; g++) {
        long pitch;
        unsigned char *pix = (unsigned char *)MapRendererTile(r, g, &pitch);
        if (!pix) break;
        /* On a format with alpha every pixel but the mask colour's is
         * opaque, so that the drawn map covers what it is drawn over when
         * the surface is blended later. */
        if (pf->Amask)
            for (int y = 0; y < bh; y++)
                for (int x = 0; x < bw; x++) {
                    unsigned char *p = pix + y * pitch + x * bpp;
                    const uint32_t v = me_sdl_get(p, bpp);
                    if (v != key) me_sdl_put(p, bpp, v | pf->Amask);
                }
        SDL_Surface *t =
            SDL_CreateRGBSurfaceWithFormatFrom(pix, bw, bh, pf->BitsPerPixel, int(pitch), format);
        if (!t) {
            release_surfaces(s);
            return -1;
        }
        s.tiles.push_back(t);
        SDL_SetColorKey(t, SDL_TRUE, key);
        if (t->format->palette && d.cmap) MapSDLSetPalette(map, t->format->palette);
    }
    map->surfgen = ++map->made;
    return 0;
}

int MapSDLMakeSurfaces(MapSDL *map, Uint32 format) {
    if (!map) return me_sdl_fail("no map given");
    release_surfaces(map->surf);
    map->surfgen = 0;
    if (format == SDL_PIXELFORMAT_UNKNOWN) return 0; /* only the release, for MapSDLFree */
    try {
        return make_surfaces(map, format);
    } catch (const std::bad_alloc &) {
        release_surfaces(map->surf);
        return me_sdl_fail("no memory for the tile surfaces");
    }
}

SDL_Surface *MapSDLTileSurface(const MapSDL *map, int g) {
    if (!map || g < 0 || size_t(g) >= map->surf.tiles.size()) return nullptr;
    return map->surf.tiles[size_t(g)];
}

/* ------------------------------------------------------------- drawing */

/* dest as the core's buffer, locked while it lives when it must be: its
 * clip rectangle as the buffer (so that the core's cut to the buffer is
 * the cut to the clip) and the view rectangle's corner moved with it. */
struct surface_target {
    SDL_Surface *dest;
    bool locked = false, ok = false;
    MapBuffer buf{};
    int ox = 0, oy = 0; /* the clip's corner in dest */
    int x = 0, y = 0;   /* the view's corner in buf */

    surface_target(const MapSDL *map, SDL_Surface *d, int vx, int vy) : dest(d) {
        if (!map || !d) {
            me_sdl_fail("no map or no surface given");
            return;
        }
        if (!map->surf.renderer || d->format->format != map->surf.format) {
            me_sdl_fail("the map has no tiles for surfaces of format %s (MapSDLMakeSurfaces)",
                        SDL_GetPixelFormatName(d->format->format));
            return;
        }
        const SDL_Rect c = d->clip_rect;
        const long long lx = (long long)vx - c.x, ly = (long long)vy - c.y;
        if (lx < INT_MIN || ly < INT_MIN) {
            me_sdl_fail("view rectangle out of range");
            return;
        }
        if (SDL_MUSTLOCK(d)) {
            if (SDL_LockSurface(d) != 0) return;
            locked = true;
        }
        ox = c.x;
        oy = c.y;
        x = int(lx);
        y = int(ly);
        buf = MapBuffer{(unsigned char *)d->pixels + (long)c.y * d->pitch +
                            (long)c.x * d->format->BytesPerPixel,
                        c.w, c.h, d->pitch};
        ok = true;
    }
    ~surface_target() {
        if (locked) SDL_UnlockSurface(dest);
    }
};

/* The three layer passes, by the call they stand for. */
enum blit_pass { BLIT_BG, BLIT_BGT, BLIT_FG };

static int blit_layer(const MapSDL *map, SDL_Surface *dest, int layer, int scrollx, int scrolly,
                      int x, int y, int w, int h, blit_pass what, int pass) {
    surface_target t(map, dest, x, y);
    if (!t.ok) return -1;
    const MapRenderer *r = map->surf.renderer;
    switch (what) {
    case BLIT_BG:
        MapRenderBG(r, layer, &t.buf, scrollx, scrolly, t.x, t.y, w, h);
        break;
    case BLIT_BGT:
        MapRenderBGT(r, layer, &t.buf, scrollx, scrolly, t.x, t.y, w, h);
        break;
    default:
        MapRenderFG(r, layer, &t.buf, scrollx, scrolly, t.x, t.y, w, h, pass);
    }
    return 0;
}

int MapSDLBlitBG(const MapSDL *map, SDL_Surface *dest, int layer, int scrollx, int scrolly, int x,
                 int y, int w, int h) {
    return blit_layer(map, dest, layer, scrollx, scrolly, x, y, w, h, BLIT_BG, 0);
}

int MapSDLBlitBGT(const MapSDL *map, SDL_Surface *dest, int layer, int scrollx, int scrolly, int x,
                  int y, int w, int h) {
    return blit_layer(map, dest, layer, scrollx, scrolly, x, y, w, h, BLIT_BGT, 0);
}

int MapSDLBlitFG(const MapSDL *map, SDL_Surface *dest, int layer, int scrollx, int scrolly, int x,
                 int y, int w, int h, int pass) {
    return blit_layer(map, dest, layer, scrollx, scrolly, x, y, w, h, BLIT_FG, pass);
}

/* The caller's cell function, told the cell's corner in dest rather than in
 * the clip's buffer. */
struct row_user {
    void (*cellfunc)(void *, int, int, int, int);
    void *user;
    int ox, oy;
};
static void row_cell(void *u, int column, int row, int cellx, int celly) {
    const row_user *r = (const row_user *)u;
    r->cellfunc(r->user, column, row, int((long long)cellx + r->ox), int((long long)celly + r->oy));
}

int MapSDLBlitRow(const MapSDL *map, SDL_Surface *dest, int layer, int scrollx, int scrolly, int x,
                  int y, int w, int h, int rowindex,
                  void (*cellfunc)(void *user, int column, int row, int cellx, int celly),
                  void *user) {
    surface_target t(map, dest, x, y);
    if (!t.ok) return -1;
    row_user u = {cellfunc, user, t.ox, t.oy};
    MapRenderRow(map->surf.renderer, layer, &t.buf, scrollx, scrolly, t.x, t.y, w, h, rowindex,
                 cellfunc ? row_cell : nullptr, &u);
    return 0;
}

int MapSDLBlitParallax(const MapSDL *map, SDL_Surface *dest, int layer,
                       const MapSDLParallax *parallax, int scrollx, int scrolly, int x, int y,
                       int w, int h) {
    if (!parallax || parallax->map != map || !parallax->core || !map ||
        parallax->surfgen != map->surfgen)
        return me_sdl_fail("the backdrop was not made for this map's surface tiles");
    surface_target t(map, dest, x, y);
    if (!t.ok) return -1;
    MapRenderParallax(map->surf.renderer, layer, parallax->core, &t.buf, scrollx, scrolly, t.x, t.y,
                      w, h);
    return 0;
}
