/* isometric.cpp - a staggered (isometric) map drawn row by row with
 * MapSDLDrawRow on SDL 2, and a ball that walks up and down a column
 * between the rows, hidden by the crates of the rows in front of it.
 *
 *   isometric [MAP]                              a 640x480 window; arrows scroll, Esc quits
 *   isometric --frames N --shot OUT.png [MAP]    N frames drawn without a window, the last saved
 *
 * MAP is isometric.fmp unless given. Without a window the frames are drawn
 * with SDL's software renderer into a 16-bit surface; the picture is the
 * one the Allegro 4 example of this name saves. */
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "mapengine_sdl2.h"

const int VIEW_W = 640, VIEW_H = 480;
const int STEP = 4;       /* pixels the view moves in a frame */
const int WALK_COL = 5;   /* the column the ball walks along */
const int ROW_FRAMES = 6; /* frames the ball spends on a row */

/* Where the ball stands: its layer row, and the cell's place in the target
 * once the row drawing has passed it. */
struct Ball {
    int row, seen, x, y;
};

/* MapSDLDrawRow calls this before each cell it draws: it notes where the
 * ball's cell lands. */
static void note_cell(void *user, int column, int row, int cellx, int celly) {
    Ball *b = (Ball *)user;
    if (column == WALK_COL && row == b->row) {
        b->seen = 1;
        b->x = cellx;
        b->y = celly;
    }
}

/* The ball's row after frame frames: rows 2 to height - 3 and back. */
static int walk_row(int frame, int height) {
    const int span = height - 5, k = frame / ROW_FRAMES % (2 * span);
    return 2 + (k < span ? k : 2 * span - k);
}

/* A disc of radius r around (x, y) with a ring around it one pixel wide,
 * stepped out the midpoint way: for each step down one side of an octant,
 * the spans (disc) or points (ring) of all eight octants. */
static void span(SDL_Renderer *ren, int x1, int x2, int y) {
    const SDL_Rect r = {x1, y, x2 - x1 + 1, 1};
    SDL_RenderFillRect(ren, &r);
}

static void draw_ball(SDL_Renderer *ren, int x, int y, int r) {
    SDL_SetRenderDrawColor(ren, 250, 230, 40, 255);
    int cx = 0, cy = r, df = 1 - r, de = 3, dse = -2 * r + 5;
    do {
        span(ren, x - cy, x + cy, y - cx);
        if (cx) span(ren, x - cy, x + cy, y + cx);
        if (df < 0) {
            df += de;
            de += 2;
            dse += 2;
        } else {
            if (cx != cy) {
                span(ren, x - cx, x + cx, y - cy);
                if (cy) span(ren, x - cx, x + cx, y + cy);
            }
            df += dse;
            de += 2;
            dse += 4;
            cy--;
        }
        cx++;
    } while (cx <= cy);

    SDL_SetRenderDrawColor(ren, 60, 40, 0, 255);
    cx = 0, cy = r, df = 1 - r, de = 3, dse = -2 * r + 5;
    do {
        const SDL_Point p[8] = {{x + cx, y + cy}, {x - cx, y + cy}, {x + cx, y - cy},
                                {x - cx, y - cy}, {x + cy, y + cx}, {x + cy, y - cx},
                                {x - cy, y + cx}, {x - cy, y - cx}};
        SDL_RenderDrawPoints(ren, p, 8);
        if (df < 0) {
            df += de;
            de += 2;
            dse += 2;
        } else {
            df += dse;
            de += 2;
            dse += 4;
            cy--;
        }
        cx++;
    } while (cx <= cy);
}

static void draw_frame(MapSDL *map, SDL_Renderer *ren, int scrollx, int scrolly, int frame) {
    const MapData *d = MapSDLData(map);
    SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);
    SDL_RenderClear(ren);
    MapSDLDrawBG(map, ren, 0, scrollx, scrolly, 0, 0, VIEW_W, VIEW_H); /* the diamonds */
    Ball ball = {walk_row(frame, d->height), 0, 0, 0};
    /* Rows from the back to the front; the ball is drawn right after its own
     * row, so that every later row's crates cover it. */
    for (int r = 0; r < d->height; r++) {
        MapSDLDrawRow(map, ren, 0, scrollx, scrolly, 0, 0, VIEW_W, VIEW_H, r, note_cell, &ball);
        if (ball.seen == 1) {
            draw_ball(ren, ball.x + d->blockwidth / 2, ball.y + d->blockheight / 2 - 12, 10);
            ball.seen = 2;
        }
    }
}

/* Writes the 16-bit (RGB565) target as a PNG, each channel widened to 8
 * bits by repeating its top bits, as Allegro's save_png writes a 16-bit
 * bitmap; 0 on success. */
static int save_png(SDL_Surface *s, const char *path) {
    unsigned char *rgb = (unsigned char *)malloc((size_t)s->w * (size_t)s->h * 3);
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
    const char *mapfile = "isometric.fmp", *shot = NULL;
    int frames = -1; /* -1: in a window until Esc */
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--shot") && i + 1 < argc)
            shot = argv[++i];
        else
            mapfile = argv[i];
    }
    const bool headless = frames >= 0;
    if (headless && !shot) {
        fprintf(stderr, "usage: isometric [--frames N --shot OUT.png] [MAP]\n");
        return 2;
    }
    if (SDL_Init(headless ? 0 : SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "isometric: SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window *window = NULL;
    SDL_Surface *target = NULL; /* without a window: what the renderer draws into */
    SDL_Renderer *ren;
    Uint32 format = 0; /* the target's format; 0: the window's */
    if (headless) {
        format = SDL_PIXELFORMAT_RGB565;
        target = SDL_CreateRGBSurfaceWithFormat(0, VIEW_W, VIEW_H, 16, format);
        ren = target ? SDL_CreateSoftwareRenderer(target) : NULL;
    } else {
        window = SDL_CreateWindow("isometric", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  VIEW_W, VIEW_H, 0);
        ren = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : NULL;
    }
    if (!ren) {
        fprintf(stderr, "isometric: no 640x480 target: %s\n", SDL_GetError());
        return 1;
    }
    MapSDL *map = MapSDLLoad(mapfile);
    if (!map || MapSDLMakeTextures(map, ren, format) != 0) {
        fprintf(stderr, "isometric: %s\n", SDL_GetError());
        return 1;
    }
    const MapData *d = MapSDLData(map);
    if (d->blockstaggerx == 0 && d->blockstaggery == 0) {
        fprintf(stderr, "isometric: %s is not a staggered map\n", mapfile);
        return 1;
    }

    /* The map's extent: half-shifted rows, blockgapy apart in pairs. */
    const int mapw = d->width * d->blockgapx, maph = d->height / 2 * d->blockgapy;
    const int maxx = mapw > VIEW_W ? mapw - VIEW_W : 0, maxy = maph > VIEW_H ? maph - VIEW_H : 0;
    int scrollx = 0, scrolly = 0;
    bool quit = false;
    for (int frame = 0; headless ? frame < frames : !quit; frame++) {
        if (!headless) {
            SDL_Event e;
            while (SDL_PollEvent(&e))
                if (e.type == SDL_QUIT) quit = true;
            const Uint8 *key = SDL_GetKeyboardState(NULL); /* read once a frame */
            if (key[SDL_SCANCODE_ESCAPE]) quit = true;
            if (key[SDL_SCANCODE_LEFT]) scrollx -= STEP;
            if (key[SDL_SCANCODE_RIGHT]) scrollx += STEP;
            if (key[SDL_SCANCODE_UP]) scrolly -= STEP;
            if (key[SDL_SCANCODE_DOWN]) scrolly += STEP;
        }
        scrollx = scrollx < 0 ? 0 : scrollx > maxx ? maxx : scrollx;
        scrolly = scrolly < 0 ? 0 : scrolly > maxy ? maxy : scrolly;
        draw_frame(map, ren, scrollx, scrolly, frame);
        SDL_RenderPresent(ren);
        if (!headless) SDL_Delay(15);
    }

    int status = 0;
    if (headless && save_png(target, shot) != 0) {
        fprintf(stderr, "isometric: cannot write %s\n", shot);
        status = 1;
    }
    MapSDLFree(map); /* its textures go before their renderer */
    SDL_DestroyRenderer(ren);
    if (target) SDL_FreeSurface(target);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}
