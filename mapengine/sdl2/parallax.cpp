/* parallax.cpp - the SDL 2 module's parallax backdrops: a picture converted
 * to the format of the handle's tiles, made once for its textures (one
 * texture with the wrapped margin) and for its surface tiles (the core's
 * backdrop). Drawn by MapSDLDrawParallax and MapSDLBlitParallax. */
#include "sdlmodule.h"

#include <stdlib.h>

#include <new>

void MapSDLParallaxFree(MapSDLParallax *p) {
    if (!p) return;
    if (p->texture) SDL_DestroyTexture(p->texture);
    MapParallaxFree(p->core);
    if (p->pixels) SDL_FreeSurface(p->pixels);
    delete p;
}

/* The picture as a new surface of format whose pixels can be read, or
 * null. A picture of that format already is copied as it is (an 8-bit one
 * keeps its indices, whatever its palette). */
static SDL_Surface *converted(SDL_Surface *picture, Uint32 format) {
    if (picture->format->format != format) {
        SDL_Surface *c = SDL_ConvertSurfaceFormat(picture, format, 0);
        if (c && SDL_MUSTLOCK(c) && SDL_LockSurface(c) != 0) {
            SDL_FreeSurface(c);
            return nullptr;
        }
        return c;
    }
    SDL_Surface *c = SDL_CreateRGBSurfaceWithFormat(0, picture->w, picture->h,
                                                    picture->format->BitsPerPixel, format);
    if (!c) return nullptr;
    if (SDL_MUSTLOCK(picture) && SDL_LockSurface(picture) != 0) {
        SDL_FreeSurface(c);
        return nullptr;
    }
    const size_t row = size_t(picture->w) * picture->format->BytesPerPixel;
    for (int y = 0; y < picture->h; y++)
        memcpy((unsigned char *)c->pixels + long(y) * c->pitch,
               (const unsigned char *)picture->pixels + long(y) * picture->pitch, row);
    if (SDL_MUSTLOCK(picture)) SDL_UnlockSurface(picture);
    return c;
}

/* The backdrop texture: the picture, its first bh rows again below it, then
 * its first bw columns (over the full new height) again at its right, as
 * the core lays out its own backdrop. */
static bool make_texture(MapSDLParallax *p, const MapSDL *map, SDL_Surface *picture) {
    const me_sdl_textures &t = map->tex;
    SDL_Surface *pic = converted(picture, t.format);
    if (!pic) return false;
    const int bw = map->data.blockwidth, bh = map->data.blockheight;
    const int W = pic->w, H = pic->h, bpp = pic->format->BytesPerPixel;
    p->w = W + bw;
    p->h = H + bh;
    const size_t stride = size_t(p->w) * size_t(bpp), row = size_t(W) * size_t(bpp);
    unsigned char *pix = (unsigned char *)malloc(stride * size_t(p->h));
    if (!pix) {
        SDL_FreeSurface(pic);
        me_sdl_fail("no memory for the backdrop");
        return false;
    }
    for (int y = 0; y < p->h; y++) {
        unsigned char *d = pix + size_t(y) * stride;
        memcpy(d, (const unsigned char *)pic->pixels + long(y % H) * pic->pitch, row);
        memcpy(d + row, d, size_t(bw) * size_t(bpp));
    }
    if (SDL_MUSTLOCK(pic)) SDL_UnlockSurface(pic);
    SDL_FreeSurface(pic);
    p->texture = SDL_CreateTexture(t.renderer, t.format, SDL_TEXTUREACCESS_STATIC, p->w, p->h);
    const bool ok = p->texture && SDL_UpdateTexture(p->texture, nullptr, pix, int(stride)) == 0 &&
                    SDL_SetTextureBlendMode(p->texture, SDL_BLENDMODE_NONE) == 0 &&
                    SDL_SetTextureScaleMode(p->texture, SDL_ScaleModeNearest) == 0;
    free(pix);
    return ok;
}

/* The core's backdrop over the picture in the surface tiles' format. */
static bool make_core(MapSDLParallax *p, const MapSDL *map, SDL_Surface *picture) {
    p->pixels = converted(picture, map->surf.format);
    if (!p->pixels) return false;
    const MapBuffer src = {p->pixels->pixels, p->pixels->w, p->pixels->h, p->pixels->pitch};
    p->core = MapParallaxCreate(map->surf.renderer, &src);
    if (!p->core) {
        me_sdl_fail("no memory for the backdrop");
        return false;
    }
    return true;
}

MapSDLParallax *MapSDLParallaxCreate(MapSDL *map, SDL_Surface *picture) {
    if (!map || !picture) {
        me_sdl_fail("no map or no picture given");
        return nullptr;
    }
    if (!map->tex.renderer && !map->surf.renderer) {
        me_sdl_fail("the map holds no tiles to make a backdrop for");
        return nullptr;
    }
    const int bw = map->data.blockwidth, bh = map->data.blockheight;
    if (bw <= 0 || bh <= 0 || picture->w < bw || picture->h < bh) {
        me_sdl_fail("a backdrop of %dx%d pixels is smaller than one %dx%d block", picture->w,
                    picture->h, bw, bh);
        return nullptr;
    }
    MapSDLParallax *p = new (std::nothrow) MapSDLParallax();
    if (!p) {
        me_sdl_fail("no memory for the backdrop");
        return nullptr;
    }
    p->map = map;
    if ((map->tex.renderer && !make_texture(p, map, picture)) ||
        (map->surf.renderer && !make_core(p, map, picture))) {
        MapSDLParallaxFree(p);
        return nullptr;
    }
    p->texgen = p->texture ? map->texgen : 0;
    p->surfgen = p->core ? map->surfgen : 0;
    return p;
}
