/* scroll.c - scrolling a plain map with the arrow keys, in C99, on SDL 2.
 *
 *   scroll [MAP]                              a 640x480 window; arrows scroll, Esc quits
 *   scroll --frames N --shot OUT.png [MAP]    N frames drawn without a window, the last saved
 *
 * MAP is scroll.fmp unless given. Each frame clears the target, keeps the
 * view inside the map, and draws the background and the first foreground
 * from the map's textures. Without a window the same calls draw with SDL's
 * software renderer into a 16-bit surface, as the Allegro 4 example draws
 * into a 16-bit memory bitmap, and the picture is the same. */
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "mapengine_sdl2.h"

#define VIEW_W 640
#define VIEW_H 480
#define STEP 4 /* pixels the view moves in a frame */

static int clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

/* Writes the 16-bit (RGB565) target as a PNG, each channel widened to 8
 * bits by repeating its top bits, as Allegro's save_png writes a 16-bit
 * bitmap; 0 on success. */
static int save_png(SDL_Surface *s, const char *path) {
    unsigned char *rgb = malloc((size_t)s->w * (size_t)s->h * 3);
    if (!rgb) return -1;
    unsigned char *q = rgb;
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->w; x++, q += 3) {
            const Uint16 p = ((const Uint16 *)((const Uint8 *)s->pixels + y * s->pitch))[x];
            const int r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            q[0] = (unsigned char)(r << 3 | r >> 2);
            q[1] = (unsigned char)(g << 2 | g >> 4);
            q[2] = (unsigned char)(b << 3 | b >> 2);
        }
    const int ok = stbi_write_png(path, s->w, s->h, 3, rgb, s->w * 3);
    free(rgb);
    return ok ? 0 : -1;
}

int main(int argc, char **argv) {
    const char *mapfile = "scroll.fmp", *shot = NULL;
    int frames = -1; /* -1: in a window until Esc */
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--shot") && i + 1 < argc)
            shot = argv[++i];
        else
            mapfile = argv[i];
    }
    const int headless = frames >= 0;
    if (headless && !shot) {
        fprintf(stderr, "usage: scroll [--frames N --shot OUT.png] [MAP]\n");
        return 2;
    }
    if (SDL_Init(headless ? 0 : SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "scroll: SDL: %s\n", SDL_GetError());
        return 1;
    }

    SDL_Window *window = NULL;
    SDL_Surface *target = NULL; /* without a window: what the renderer draws into */
    SDL_Renderer *renderer;
    Uint32 format = 0; /* the target's format; 0: the window's */
    if (headless) {
        format = SDL_PIXELFORMAT_RGB565;
        target = SDL_CreateRGBSurfaceWithFormat(0, VIEW_W, VIEW_H, 16, format);
        renderer = target ? SDL_CreateSoftwareRenderer(target) : NULL;
    } else {
        window = SDL_CreateWindow("scroll", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, VIEW_W,
                                  VIEW_H, 0);
        renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : NULL;
    }
    if (!renderer) {
        fprintf(stderr, "scroll: no 640x480 target: %s\n", SDL_GetError());
        return 1;
    }
    MapSDL *map = MapSDLLoad(mapfile);
    if (!map || MapSDLMakeTextures(map, renderer, format) != 0) {
        fprintf(stderr, "scroll: %s\n", SDL_GetError());
        return 1;
    }

    const MapData *d = MapSDLData(map);
    const int mapw = d->width * d->blockwidth, maph = d->height * d->blockheight;
    const int w = mapw < VIEW_W ? mapw : VIEW_W, h = maph < VIEW_H ? maph : VIEW_H;
    /* The largest scroll that keeps the view on the map; 0 on a small map. */
    const int maxx = mapw > VIEW_W ? mapw - VIEW_W : 0, maxy = maph > VIEW_H ? maph - VIEW_H : 0;
    int scrollx = 0, scrolly = 0, quit = 0;
    for (int frame = 0; headless ? frame < frames : !quit; frame++) {
        if (!headless) {
            SDL_Event e;
            while (SDL_PollEvent(&e))
                if (e.type == SDL_QUIT) quit = 1;
            const Uint8 *key = SDL_GetKeyboardState(NULL); /* read once a frame */
            if (key[SDL_SCANCODE_ESCAPE]) quit = 1;
            if (key[SDL_SCANCODE_LEFT]) scrollx -= STEP;
            if (key[SDL_SCANCODE_RIGHT]) scrollx += STEP;
            if (key[SDL_SCANCODE_UP]) scrolly -= STEP;
            if (key[SDL_SCANCODE_DOWN]) scrolly += STEP;
        }
        scrollx = clamp(scrollx, 0, maxx);
        scrolly = clamp(scrolly, 0, maxy);

        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        MapSDLDrawBG(map, renderer, 0, scrollx, scrolly, 0, 0, w, h);
        MapSDLDrawFG(map, renderer, 0, scrollx, scrolly, 0, 0, w, h, 0);
        SDL_RenderPresent(renderer);
        if (!headless) SDL_Delay(15);
    }

    int status = 0;
    if (headless && save_png(target, shot) != 0) {
        fprintf(stderr, "scroll: cannot write %s\n", shot);
        status = 1;
    }
    MapSDLFree(map); /* its textures go before their renderer */
    SDL_DestroyRenderer(renderer);
    if (target) SDL_FreeSurface(target);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}
