/* texture.cpp - the SDL 2 module's texture path: the map's graphics in
 * atlas pages of one renderer, made once from the core's tiles converted to
 * the target's format, and the drawing calls that run the core's walks with
 * one SDL_RenderCopy per tile, in the walks' order.
 *
 * Exactness: opaque tiles are copied (SDL_BLENDMODE_NONE) from pages in the
 * target's own format, so each pixel lands as the core converted it. Masked
 * tiles come from pages whose alpha is 0 on the mask colour and 255
 * elsewhere, blended (SDL_BLENDMODE_BLEND): a blend at those two alphas
 * keeps dest's pixel or takes the tile's. Their colours are each channel of
 * the target's pixel widened to 8 bits by repeating its bits, which the
 * narrowing back to the target keeps. Which pixels are the mask colour is
 * decided on the target's pixels, as the surfaces and the Allegro 4 module
 * decide it. Every copy is cut here to its tile (atlas neighbours never
 * show) and to the view rectangle, so nothing is scaled. */
#include "sdlmodule.h"

#include <memory>
#include <new>

/* The widest and highest page made, whatever the renderer allows beyond. */
static const int PAGE_MAX = 4096;

/* A channel of bits bits widened to 8 by repeating them (a 5-bit 0x1f
 * becomes 0xff, 0x10 becomes 0x84). */
static inline uint32_t widen(uint32_t v, int bits) {
    if (bits >= 8) return v >> (bits - 8);
    uint32_t r = 0;
    int have = 0;
    while (have < 8) {
        r = (r << bits) | v;
        have += bits;
    }
    return r >> (have - 8);
}

/* The lowest bit and width of a channel mask. */
static void mask_of(uint32_t m, int *low, int *bits) {
    *low = *bits = 0;
    if (!m) return;
    while (!(m >> *low & 1))
        ++*low;
    while (*low + *bits < 32 && (m >> (*low + *bits) & 1))
        ++*bits;
}

static void release_textures(me_sdl_textures &t) {
    for (SDL_Texture *p : t.opaque)
        SDL_DestroyTexture(p);
    if (!t.shared)
        for (SDL_Texture *p : t.masked)
            SDL_DestroyTexture(p);
    t = me_sdl_textures();
}

void MapSDLFreeTextures(MapSDL *map) {
    if (!map) return;
    release_textures(map->tex);
    map->texgen = 0;
}

/* A static texture of w x h pixels of format from pixels, with its blend
 * mode and nearest sampling; null with SDL's error. */
static SDL_Texture *page_texture(SDL_Renderer *r, Uint32 format, int w, int h, const void *pixels,
                                 int pitch, SDL_BlendMode blend) {
    SDL_Texture *t = SDL_CreateTexture(r, format, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!t) return nullptr;
    if (SDL_UpdateTexture(t, nullptr, pixels, pitch) != 0 ||
        SDL_SetTextureBlendMode(t, blend) != 0 ||
        SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest) != 0) {
        SDL_DestroyTexture(t);
        return nullptr;
    }
    return t;
}

static int make_textures(MapSDL *map, SDL_Renderer *renderer, Uint32 format) {
    if (format == SDL_PIXELFORMAT_UNKNOWN) {
        SDL_Window *win = SDL_RenderGetWindow(renderer);
        format = win ? SDL_GetWindowPixelFormat(win) : Uint32(SDL_PIXELFORMAT_UNKNOWN);
        if (format == SDL_PIXELFORMAT_UNKNOWN)
            return me_sdl_fail("the renderer has no window: name its target's pixel format");
    }
    const std::unique_ptr<SDL_PixelFormat, void (*)(SDL_PixelFormat *)> pf(SDL_AllocFormat(format),
                                                                           SDL_FreeFormat);
    if (!pf) return -1;
    MapPixelFormat f;
    if (!me_sdl_core_format(pf.get(), &f) || f.bits == 8)
        return me_sdl_fail("textures for a target of format %s cannot be made",
                           SDL_GetPixelFormatName(format));
    /* The core's tiles at the target's format, the source of every page. */
    const std::unique_ptr<MapRenderer, void (*)(MapRenderer *)> owner(
        MapRendererCreate(&map->data, &f), MapRendererFree);
    const MapRenderer *core = owner.get();
    if (!core) return me_sdl_fail("tiles for %s: %s", SDL_GetPixelFormatName(format), maperrortext);

    const MapData &d = map->data;
    const int bw = d.blockwidth, bh = d.blockheight, bpp = pf->BytesPerPixel;
    const uint32_t key = MapRendererMaskColour(core);
    const uint32_t amask = pf->Amask;
    int ch_low[3], ch_bits[3];
    mask_of(pf->Rmask, &ch_low[0], &ch_bits[0]);
    mask_of(pf->Gmask, &ch_low[1], &ch_bits[1]);
    mask_of(pf->Bmask, &ch_low[2], &ch_bits[2]);

    SDL_RendererInfo info;
    int maxw = PAGE_MAX, maxh = PAGE_MAX;
    if (SDL_GetRendererInfo(renderer, &info) == 0) {
        if (info.max_texture_width > 0 && info.max_texture_width < maxw)
            maxw = info.max_texture_width;
        if (info.max_texture_height > 0 && info.max_texture_height < maxh)
            maxh = info.max_texture_height;
    }
    long n = 0;
    while (MapRendererTile(core, int(n), nullptr))
        n++;
    int status = 0;
    me_sdl_textures &t = map->tex;
    t.renderer = renderer;
    t.format = format;
    t.shared = amask != 0;
    if (n > 0 && (bw > maxw || bh > maxh)) {
        status = me_sdl_fail("graphic blocks of %dx%d pixels do not fit in the renderer's "
                             "textures of %dx%d",
                             bw, bh, maxw, maxh);
        n = 0;
    }
    /* Pages of cols x rows blocks, filled row by row; the last one only as
     * high as its blocks need. */
    const long cols = n > 0 ? (n < maxw / bw ? n : maxw / bw) : 1;
    const long perpage = cols * (maxh / bh > 0 ? maxh / bh : 1);
    const long npages = n > 0 ? (n + perpage - 1) / perpage : 0;
    t.opaque.reserve(size_t(npages));
    t.masked.reserve(size_t(npages));
    t.places.reserve(size_t(n));
    std::vector<unsigned char> opix, mpix;
    for (long first = 0; first < n && status == 0; first += perpage) {
        const long count = n - first < perpage ? n - first : perpage;
        const int pw = int(cols * bw), ph = int((count + cols - 1) / cols * bh);
        const long opitch = long(pw) * bpp, mpitch = long(pw) * 4;
        opix.assign(size_t(opitch) * size_t(ph), 0);
        if (!t.shared) mpix.assign(size_t(mpitch) * size_t(ph), 0);
        const int page = int(t.opaque.size());
        for (long i = 0; i < count; i++) {
            const int px = int(i % cols * bw), py = int(i / cols * bh);
            t.places.push_back(me_sdl_place{page, px, py});
            long tpitch;
            const unsigned char *src =
                (const unsigned char *)MapRendererTile(core, int(first + i), &tpitch);
            for (int y = 0; y < bh; y++) {
                const unsigned char *s = src + y * tpitch;
                unsigned char *o = &opix[size_t(py + y) * size_t(opitch) + size_t(px) * bpp];
                if (t.shared) {
                    /* One page serves both: alpha 255 but on the mask colour. */
                    for (int x = 0; x < bw; x++) {
                        uint32_t v = me_sdl_get(s + x * bpp, bpp);
                        if (v != key) v |= amask;
                        me_sdl_put(o + x * bpp, bpp, v);
                    }
                    continue;
                }
                memcpy(o, s, size_t(bw) * bpp);
                uint32_t *m = (uint32_t *)&mpix[size_t(py + y) * size_t(mpitch) + size_t(px) * 4];
                for (int x = 0; x < bw; x++) {
                    const uint32_t v = me_sdl_get(s + x * bpp, bpp);
                    if (v == key) {
                        m[x] = 0;
                        continue;
                    }
                    uint32_t c[3];
                    for (int k = 0; k < 3; k++)
                        c[k] = widen((v >> ch_low[k]) & ((1u << ch_bits[k]) - 1), ch_bits[k]);
                    m[x] = 0xff000000u | c[0] << 16 | c[1] << 8 | c[2];
                }
            }
        }
        SDL_Texture *o =
            page_texture(renderer, format, pw, ph, opix.data(), int(opitch), SDL_BLENDMODE_NONE);
        if (!o) {
            status = -1;
            break;
        }
        t.opaque.push_back(o);
        if (t.shared) {
            t.masked.push_back(o);
            continue;
        }
        SDL_Texture *m = page_texture(renderer, SDL_PIXELFORMAT_ARGB8888, pw, ph, mpix.data(),
                                      int(mpitch), SDL_BLENDMODE_BLEND);
        if (!m) {
            status = -1;
            break;
        }
        t.masked.push_back(m);
    }
    if (status != 0) {
        MapSDLFreeTextures(map);
        return -1;
    }
    map->texgen = ++map->made;
    return 0;
}

int MapSDLMakeTextures(MapSDL *map, SDL_Renderer *renderer, Uint32 format) {
    if (!map || !renderer) return me_sdl_fail("no map or no renderer given");
    MapSDLFreeTextures(map);
    try {
        return make_textures(map, renderer, format);
    } catch (const std::bad_alloc &) {
        MapSDLFreeTextures(map);
        return me_sdl_fail("no memory for the atlas");
    }
}

SDL_Texture *MapSDLTileTexture(const MapSDL *map, int g, int masked, SDL_Rect *src) {
    if (!map || g < 0 || size_t(g) >= map->tex.places.size()) return nullptr;
    const me_sdl_place &p = map->tex.places[size_t(g)];
    if (src) *src = SDL_Rect{p.x, p.y, map->data.blockwidth, map->data.blockheight};
    return masked ? map->tex.masked[size_t(p.page)] : map->tex.opaque[size_t(p.page)];
}

/* ------------------------------------------------------------- drawing */

/* One drawing call's target: the renderer, the view rectangle cut to its
 * viewport (as the core's surface, without pixels), and whether a copy
 * failed. */
struct texture_target {
    const MapSDL *map;
    SDL_Renderer *r;
    me_surface s;
    bool ok = false, failed = false;

    texture_target(const MapSDL *m, SDL_Renderer *rend, int x, int y, int w, int h)
        : map(m), r(rend) {
        s = me_surface{nullptr, 0, 0, 0, 0, 0, 0, 4, 32, 0};
        if (!m || !rend) {
            me_sdl_fail("no map or no renderer given");
            return;
        }
        if (m->tex.renderer != rend) {
            me_sdl_fail("the map has no textures for this renderer (MapSDLMakeTextures)");
            return;
        }
        SDL_Rect vp;
        SDL_RenderGetViewport(rend, &vp);
        const me_rect vis = me_cut(vp.w, vp.h, x, y, w, h);
        /* 32 bits, so that the layer walk never gathers passes in pairs:
         * every tile goes through copy, one after the other. */
        s = me_surface{nullptr,     vp.w,        vp.h, int(vis.x1), int(vis.y1),
                       int(vis.x2), int(vis.y2), 4,    32,          0};
        ok = true;
    }

    /* Copies w x h pixels from (sx, sy) of a source of sw x sh pixels at
     * (ox, oy) of texture t to (dx, dy), cut as a blit cuts: the source
     * rectangle to the source, the destination to the view. */
    void copy(SDL_Texture *t, int ox, int oy, int sw, int sh, int sx, int sy, int dx, int dy, int w,
              int h) {
        if (sx < 0) {
            w += sx;
            dx -= sx;
            sx = 0;
        }
        if (sy < 0) {
            h += sy;
            dy -= sy;
            sy = 0;
        }
        if (w > sw - sx) w = sw - sx;
        if (h > sh - sy) h = sh - sy;
        if (dx < s.cl) {
            w -= s.cl - dx;
            sx += s.cl - dx;
            dx = s.cl;
        }
        if (dy < s.ct) {
            h -= s.ct - dy;
            sy += s.ct - dy;
            dy = s.ct;
        }
        if (w > s.cr - dx) w = s.cr - dx;
        if (h > s.cb - dy) h = s.cb - dy;
        if (w <= 0 || h <= 0) return;
        const SDL_Rect src = {ox + sx, oy + sy, w, h}, dst = {dx, dy, w, h};
        if (SDL_RenderCopy(r, t, &src, &dst) != 0) failed = true;
    }
};

/* Graphics for the walks: every graphic number the map has is drawn by
 * copy, none straight into pixels. */
static int tex_tile(const void *ctx, intptr_t g, me_tile *) {
    const texture_target *t = (const texture_target *)ctx;
    return g >= 0 && size_t(g) < t->map->tex.places.size() ? -1 : 0;
}

static void tex_copy(const void *ctx, intptr_t g, bool masked, int sx, int sy, int dx, int dy,
                     int w, int h) {
    texture_target *t = (texture_target *)ctx;
    const me_sdl_textures &x = t->map->tex;
    const me_sdl_place &p = x.places[size_t(g)];
    SDL_Texture *page = masked ? x.masked[size_t(p.page)] : x.opaque[size_t(p.page)];
    /* A shared page carries the pass's blend mode with it. */
    if (x.shared) SDL_SetTextureBlendMode(page, masked ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    t->copy(page, p.x, p.y, t->map->data.blockwidth, t->map->data.blockheight, sx, sy, dx, dy, w,
            h);
}

static me_graphics graphics_of(texture_target &t) {
    return me_graphics{tex_tile, tex_copy, nullptr, 0, &t};
}

static int draw_layer(MapSDL *map, SDL_Renderer *r, int layer, int scrollx, int scrolly, int x,
                      int y, int w, int h, me_what what) {
    texture_target t(map, r, x, y, w, h);
    if (!t.ok) return -1;
    me_layerview v;
    if (!me_sdl_layer(&map->data, layer, &v) || !me_some(me_rect{t.s.cl, t.s.ct, t.s.cr, t.s.cb}))
        return 0;
    me_draw_layer(v, t.s, graphics_of(t), scrollx, scrolly, x, y, w, h, what);
    return t.failed ? -1 : 0;
}

int MapSDLDrawBG(MapSDL *map, SDL_Renderer *renderer, int layer, int scrollx, int scrolly, int x,
                 int y, int w, int h) {
    return draw_layer(map, renderer, layer, scrollx, scrolly, x, y, w, h, ME_BG);
}

int MapSDLDrawBGT(MapSDL *map, SDL_Renderer *renderer, int layer, int scrollx, int scrolly, int x,
                  int y, int w, int h) {
    /* Staggered maps draw their backgrounds masked anyway. */
    const bool staggered = map && (map->data.blockstaggerx != 0 || map->data.blockstaggery != 0);
    return draw_layer(map, renderer, layer, scrollx, scrolly, x, y, w, h,
                      staggered ? ME_BG : ME_BGT);
}

int MapSDLDrawFG(MapSDL *map, SDL_Renderer *renderer, int layer, int scrollx, int scrolly, int x,
                 int y, int w, int h, int pass) {
    return draw_layer(map, renderer, layer, scrollx, scrolly, x, y, w, h,
                      pass == 0   ? ME_FG0
                      : pass == 1 ? ME_FG1
                                  : ME_FG2);
}

int MapSDLDrawRow(MapSDL *map, SDL_Renderer *renderer, int layer, int scrollx, int scrolly, int x,
                  int y, int w, int h, int rowindex,
                  void (*cellfunc)(void *user, int column, int row, int cellx, int celly),
                  void *user) {
    texture_target t(map, renderer, x, y, w, h);
    if (!t.ok) return -1;
    me_layerview v;
    if (!me_sdl_layer(&map->data, layer, &v)) return 0;
    me_draw_row(v, t.s, graphics_of(t), scrollx, scrolly, x, y, w, h, rowindex, cellfunc, user);
    return t.failed ? -1 : 0;
}

/* The backdrop's copies: opaque, from its one texture. */
struct parallax_copy {
    texture_target *t;
    const MapSDLParallax *p;
};
static void backdrop_copy(const void *ctx, int sx, int sy, int dx, int dy, int w, int h) {
    const parallax_copy *c = (const parallax_copy *)ctx;
    c->t->copy(c->p->texture, 0, 0, c->p->w, c->p->h, sx, sy, dx, dy, w, h);
}

int MapSDLDrawParallax(MapSDL *map, SDL_Renderer *renderer, int layer,
                       const MapSDLParallax *parallax, int scrollx, int scrolly, int x, int y,
                       int w, int h) {
    if (!parallax || !map || parallax->map != map || !parallax->texture ||
        parallax->texgen != map->texgen)
        return me_sdl_fail("the backdrop was not made for this map's textures");
    texture_target t(map, renderer, x, y, w, h);
    if (!t.ok) return -1;
    me_layerview v;
    if (!me_sdl_layer(&map->data, layer, &v)) return 0;
    parallax_copy c = {&t, parallax};
    me_draw_parallax(v, t.s, nullptr, parallax->w, parallax->h, backdrop_copy, &c, scrollx, scrolly,
                     x, y, w, h);
    return t.failed ? -1 : 0;
}
