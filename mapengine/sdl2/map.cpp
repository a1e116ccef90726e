/* map.cpp - the SDL 2 module's handle: maps read into it from a file or
 * memory and released, the colour map as an SDL palette, the animation tick
 * and the cell under a pixel; the helpers the other sources share. */
#include "sdlmodule.h"

#include <stdarg.h>
#include <stdio.h>

#include <new>

int me_sdl_fail(const char *fmt, ...) {
    char msg[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    return SDL_SetError("%s", msg);
}

bool me_sdl_core_format(const SDL_PixelFormat *pf, MapPixelFormat *out) {
    if (!pf || SDL_ISPIXELFORMAT_FOURCC(pf->format)) return false;
    if (pf->BitsPerPixel == 8 && SDL_ISPIXELFORMAT_INDEXED(pf->format)) {
        *out = MapPixelFormat{8, 0, 0, 0};
        return true;
    }
    if (SDL_ISPIXELFORMAT_INDEXED(pf->format)) return false;
    /* SDL counts a 15-bit format's bits as 15 and stores it in 2 bytes, as
     * the core does; the core checks the masks. */
    *out = MapPixelFormat{pf->BitsPerPixel, pf->Rmask, pf->Gmask, pf->Bmask};
    return pf->BytesPerPixel == me_bpp(pf->BitsPerPixel);
}

bool me_sdl_layer(const MapData *m, int layer, me_layerview *v) {
    if (unsigned(layer) >= MAPLAYERS || !m->layers[layer] || !m->blocks) return false;
    *v = me_layerview{m->layers[layer], m->width,     m->height,      m->blockwidth,
                      m->blockheight,   m->blockgapx, m->blockgapy,   m->blockstaggerx,
                      m->blockstaggery, m->blocks,    m->numblockstr, m->anims + m->numanims,
                      m->animseq};
    return true;
}

/* ------------------------------------------------------------- loading */

/* A handle around a record just read, or null (the record freed) on no
 * memory. */
static MapSDL *handle_of(MapData &d) {
    MapSDL *m = new (std::nothrow) MapSDL();
    if (!m) {
        MapDataFree(&d);
        me_sdl_fail("no memory for the map's handle");
        return nullptr;
    }
    m->data = d;
    return m;
}

MapSDL *MapSDLLoad(const char *path) {
    MapData d;
    if (!path) {
        me_sdl_fail("no map file named");
        return nullptr;
    }
    if (MapReadFile(path, &d) != 0) {
        me_sdl_fail("map \"%s\": %s", path, maperrortext);
        return nullptr;
    }
    return handle_of(d);
}

MapSDL *MapSDLLoadImage(const unsigned char *image, long size) {
    MapData d;
    if (!image || size < 0) {
        me_sdl_fail("no map image given");
        return nullptr;
    }
    if (MapReadImage(image, size, &d) != 0) {
        me_sdl_fail("map image: %s", maperrortext);
        return nullptr;
    }
    return handle_of(d);
}

void MapSDLFree(MapSDL *map) {
    if (!map) return;
    MapSDLFreeTextures(map);
    MapSDLMakeSurfaces(map, 0); /* format 0: releases the surface tiles */
    MapDataFree(&map->data);
    delete map;
}

MapData *MapSDLData(MapSDL *map) {
    return map ? &map->data : nullptr;
}

int MapSDLSetPalette(const MapSDL *map, SDL_Palette *palette) {
    if (!map || !palette) return me_sdl_fail("no map or no palette given");
    if (!map->data.cmap) return me_sdl_fail("the map has no colour map");
    SDL_Color c[256];
    for (int i = 0; i < 256; i++)
        c[i] = SDL_Color{map->data.cmap[3 * i], map->data.cmap[3 * i + 1],
                         map->data.cmap[3 * i + 2], 255};
    const int n = palette->ncolors < 256 ? palette->ncolors : 256;
    return SDL_SetPaletteColors(palette, c, 0, n);
}

/* ------------------------------------------------- animation and lookup */

void MapSDLInitAnims(MapSDL *map) {
    if (map) MapDataInitAnims(&map->data);
}

void MapSDLUpdateAnims(MapSDL *map) {
    if (map) MapDataUpdateAnims(&map->data);
}

int MapSDLCellAt(const MapSDL *map, int layer, int x, int y, int *column, int *row) {
    /* Outside the map (by the core's rule) there is no cell; inside, the
     * column and row are the core's, click mask and all. */
    if (!map || !MapDataGetBlockInPixels(&map->data, layer, x, y)) return -1;
    if (column) *column = MapDataGetXOffset(&map->data, x, y);
    if (row) *row = MapDataGetYOffset(&map->data, x, y);
    return 0;
}
