/* sdlmodule.h - what the SDL 2 module's sources share: the handle's record
 * with its two kinds of tiles, and the failure helper. Private to the
 * module; the core's private headers come with it. */
#ifndef MAPENGINE_SDL2_MODULE_H
#define MAPENGINE_SDL2_MODULE_H

#include "draw.h"
#include "internal.h"
#include "mapengine_sdl2.h"

#include <string.h>

#include <vector>

/* One graphic block's place in the atlas: its page and its top-left corner
 * there, pixels. */
struct me_sdl_place {
    int page, x, y;
};

/* The textures of one renderer. Every page holds the same places: the
 * opaque pages copy each pixel, the masked ones leave the mask colour out.
 * Where the target format has an alpha channel one set of pages serves both
 * (its mask colour has alpha 0, drawn with the blend mode the pass needs). */
struct me_sdl_textures {
    SDL_Renderer *renderer = nullptr;
    Uint32 format = 0;                 /* the target's pixel format */
    std::vector<SDL_Texture *> opaque; /* pages in format, SDL_BLENDMODE_NONE */
    std::vector<SDL_Texture *> masked; /* pages with alpha, SDL_BLENDMODE_BLEND; or opaque's */
    std::vector<me_sdl_place> places;  /* one a graphic block */
    bool shared = false;               /* masked holds opaque's pages */
};

/* The surface tiles: the core's renderer for one format and a surface over
 * each of its tiles. */
struct me_sdl_surfaces {
    MapRenderer *renderer = nullptr;
    Uint32 format = 0;
    SDL_PixelFormat *pf = nullptr;    /* format, allocated */
    std::vector<SDL_Surface *> tiles; /* over the renderer's pixels */
};

struct MapSDL {
    MapData data;
    me_sdl_textures tex;
    me_sdl_surfaces surf;
    /* Counts the tiles made, so that a backdrop knows the tiles it was made
     * for: each make of textures or surfaces takes the next number of made
     * (0 while there are none). */
    unsigned long made = 0, texgen = 0, surfgen = 0;
};

struct MapSDLParallax {
    const MapSDL *map;
    unsigned long texgen, surfgen; /* the tiles it was made for; 0: none */
    SDL_Texture *texture;          /* the backdrop with its margin, opaque; or null */
    int w, h;                      /* its size: the picture and one block */
    MapParallax *core;             /* for the surfaces; or null */
    SDL_Surface *pixels;           /* the picture in the surfaces' format, which core copied */
};

/* Reads and writes one pixel of bpp (1 to 4) bytes in the host's order. */
inline uint32_t me_sdl_get(const unsigned char *p, int bpp) {
    switch (bpp) {
    case 1:
        return p[0];
    case 2: {
        uint16_t v;
        memcpy(&v, p, 2);
        return v;
    }
    case 3:
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    default: {
        uint32_t v;
        memcpy(&v, p, 4);
        return v;
    }
    }
}
inline void me_sdl_put(unsigned char *p, int bpp, uint32_t v) {
    switch (bpp) {
    case 1:
        p[0] = (unsigned char)v;
        return;
    case 2: {
        const uint16_t w = uint16_t(v);
        memcpy(p, &w, 2);
        return;
    }
    case 3:
        p[0] = (unsigned char)v;
        p[1] = (unsigned char)(v >> 8);
        p[2] = (unsigned char)(v >> 16);
        return;
    default:
        memcpy(p, &v, 4);
    }
}

/* SDL_SetError's -1, for one-line failures. */
int me_sdl_fail(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* The core's format of an SDL pixel format: false for one the core cannot
 * draw (FOURCC formats, 1- and 4-bit indices, channels wider than 8 bits). */
bool me_sdl_core_format(const SDL_PixelFormat *pf, MapPixelFormat *out);

/* The layer of the handle's map as the core's walks see it; false when it
 * has no such layer (or no block records). */
bool me_sdl_layer(const MapData *m, int layer, me_layerview *v);

#endif /* MAPENGINE_SDL2_MODULE_H */
