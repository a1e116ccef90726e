/* sdl2.c - a consumer of the installed SDL 2 module, as C and as C++: the
 * map's backgrounds drawn into an ARGB8888 surface, the first pixel printed
 * as "r g b". Usage: sdl2 MAP.fmp */
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <stdio.h>

#include "mapengine_sdl2.h"

int main(int argc, char **argv) {
    MapSDL *map = argc == 2 ? MapSDLLoad(argv[1]) : NULL;
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!map || !s || MapSDLMakeSurfaces(map, SDL_PIXELFORMAT_ARGB8888) != 0 ||
        MapSDLBlitBG(map, s, 0, 0, 0, 0, 0, 16, 16) != 0) {
        fprintf(stderr, "sdl2: %s\n", maperrortext);
        return 1;
    }
    Uint8 r, g, b;
    SDL_GetRGB(*(const Uint32 *)s->pixels, s->format, &r, &g, &b);
    printf("%d %d %d\n", r, g, b);
    SDL_FreeSurface(s);
    MapSDLFree(map);
    return 0;
}
