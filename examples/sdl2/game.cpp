/* game.cpp - our platform game on SDL 2: the rules of game/logic.h (the
 * walk, the jump and the fall against the solid blocks, the walls, the view
 * that follows the player) on a map record, the map drawn from its
 * textures, the player from the sprite sheet guy.bmp.
 *
 *   game [MAP]      a 640x480 window; the arrows walk, Space jumps, Esc quits
 *   game --frames N --shot OUT.png [--keys SCRIPT] [MAP]
 *                   N frames without a window (SDL's software renderer into a
 *                   16-bit surface), the keys held as SCRIPT says, the last
 *                   frame saved
 *
 * MAP is sample.fmp unless given; guy.bmp is read from the working folder.
 * SCRIPT is a comma-separated list of KEYS*FRAMES, KEYS being any of R
 * (right), L (left) and J (jump) or - for none: "-*60,R*200,RJ*1,R*40"
 * holds nothing for 60 frames, then the right arrow for 200, then both the
 * right arrow and Space for one, then the right arrow for 40; frames past
 * its end have no key held. The game draws as the Allegro 4 game does at
 * 16 bits: the frames it shows are the same. */
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "logic.h"
#include "mapengine_sdl2.h"

/* ------------------------------------------------------------- keys */

/* The keys held in one frame. */
struct Held {
    bool right, left, jump, quit;
};

/* SCRIPT as one Held a frame; false on a malformed script. */
static bool parse_script(const char *s, std::vector<Held> &out) {
    while (*s) {
        Held h = {false, false, false, false};
        for (; *s && *s != '*'; s++) {
            if (*s == 'R')
                h.right = true;
            else if (*s == 'L')
                h.left = true;
            else if (*s == 'J')
                h.jump = true;
            else if (*s != '-')
                return false;
        }
        char *end;
        if (*s != '*') return false;
        const long n = strtol(s + 1, &end, 10);
        if (end == s + 1 || n < 0 || n > 1000000) return false;
        out.insert(out.end(), size_t(n), h);
        s = end;
        if (*s == ',')
            s++;
        else if (*s)
            return false;
    }
    return true;
}

static bool held_down(const void *ctx, GameKey k) {
    const Held *h = (const Held *)ctx;
    switch (k) {
    case GAME_KEY_QUIT:
        return h->quit;
    case GAME_KEY_LEFT:
        return h->left;
    case GAME_KEY_RIGHT:
        return h->right;
    default:
        return h->jump;
    }
}

/* ------------------------------------------------------------ drawing */

/* The player's frames facing right, and mirrored (frame i of the mirrored
 * sheet lies at its width less (i + 1) frames). */
struct Sprites {
    SDL_Texture *right = nullptr, *left = nullptr;
    int sheetw = 0;
};

/* The sheet in the game's 16 bits, the mask colour keyed out, as a texture;
 * the mirrored sheet too. */
static bool make_sprites(SDL_Renderer *ren, SDL_Surface *bmp, Sprites &s) {
    SDL_Surface *sheet = SDL_ConvertSurfaceFormat(bmp, SDL_PIXELFORMAT_RGB565, 0);
    if (!sheet) return false;
    SDL_Surface *mirror =
        SDL_CreateRGBSurfaceWithFormat(0, sheet->w, sheet->h, 16, SDL_PIXELFORMAT_RGB565);
    if (!mirror) {
        SDL_FreeSurface(sheet);
        return false;
    }
    for (int y = 0; y < sheet->h; y++) {
        const Uint16 *from = (const Uint16 *)((const Uint8 *)sheet->pixels + y * sheet->pitch);
        Uint16 *to = (Uint16 *)((Uint8 *)mirror->pixels + y * mirror->pitch);
        for (int x = 0; x < sheet->w; x++)
            to[x] = from[sheet->w - 1 - x];
    }
    const Uint32 key = SDL_MapRGB(sheet->format, 255, 0, 255);
    SDL_SetColorKey(sheet, SDL_TRUE, key);
    SDL_SetColorKey(mirror, SDL_TRUE, key);
    s.right = SDL_CreateTextureFromSurface(ren, sheet);
    s.left = SDL_CreateTextureFromSurface(ren, mirror);
    s.sheetw = sheet->w;
    SDL_FreeSurface(sheet);
    SDL_FreeSurface(mirror);
    return s.right && s.left;
}

/* One frame: the map's background and first foreground at the view, the
 * player over them, mirrored facing left, one pixel lower facing right;
 * black beyond a map smaller than the view. The view the game shows is
 * COPY_W x COPY_H: its last column and row stay black. */
static void draw_frame(SDL_Renderer *ren, MapSDL *map, const Sprites &s, const PlayerState &p,
                       const GameLoop &l) {
    const MapData *d = MapSDLData(map);
    const int mapw = d->width * d->blockwidth, maph = d->height * d->blockheight;
    const int w = mapw < COPY_W ? mapw : COPY_W, h = maph < COPY_H ? maph : COPY_H;
    SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);
    SDL_RenderClear(ren);
    MapSDLDrawBG(map, ren, 0, l.camx, l.camy, 0, 0, w, h);
    MapSDLDrawFG(map, ren, 0, l.camx, l.camy, 0, 0, w, h, 0);
    const SDL_Rect shown = {0, 0, COPY_W, COPY_H};
    SDL_RenderSetClipRect(ren, &shown);
    const int fx = l.facing ? p.frame * p.w : s.sheetw - (p.frame + 1) * p.w;
    const SDL_Rect src = {fx, 0, p.w, p.h};
    const SDL_Rect dst = {p.x - l.camx, p.y - l.camy + (l.facing ? 1 : 0), p.w, p.h};
    SDL_RenderCopy(ren, l.facing ? s.right : s.left, &src, &dst);
    SDL_RenderSetClipRect(ren, nullptr);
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

/* ------------------------------------------------------------ the game */

int main(int argc, char **argv) {
    const char *mapfile = "sample.fmp", *shot = nullptr, *script = "";
    int frames = -1; /* -1: in a window until Esc */
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--shot") && i + 1 < argc)
            shot = argv[++i];
        else if (!strcmp(argv[i], "--keys") && i + 1 < argc)
            script = argv[++i];
        else
            mapfile = argv[i];
    }
    const bool headless = frames >= 0;
    std::vector<Held> keys;
    if ((headless && !shot) || !parse_script(script, keys)) {
        fprintf(stderr, "usage: game [--frames N --shot OUT.png [--keys SCRIPT]] [MAP]\n");
        return 2;
    }
    /* The map is read from a regular file only: opening a FIFO would wait. */
    struct stat st;
    if (stat(mapfile, &st) == 0 && !S_ISREG(st.st_mode)) {
        fprintf(stderr, "game: the map \"%s\": not a regular file\n", mapfile);
        return 1;
    }
    if (SDL_Init(headless ? 0 : SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "game: SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window *window = nullptr;
    SDL_Surface *target = nullptr; /* without a window: what the renderer draws into */
    SDL_Renderer *ren;
    Uint32 format = 0; /* the target's format; 0: the window's */
    if (headless) {
        format = SDL_PIXELFORMAT_RGB565;
        target = SDL_CreateRGBSurfaceWithFormat(0, VIEW_W, VIEW_H, 16, format);
        ren = target ? SDL_CreateSoftwareRenderer(target) : nullptr;
    } else {
        window = SDL_CreateWindow("game", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, VIEW_W,
                                  VIEW_H, 0);
        ren = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
    }
    if (!ren) {
        fprintf(stderr, "game: no 640x480 target: %s\n", SDL_GetError());
        return 1;
    }

    SDL_Surface *bmp = SDL_LoadBMP("guy.bmp");
    Sprites sprites;
    if (!bmp || bmp->w < PLAYER_FRAMES * PLAYER_FRAME_W || bmp->h < PLAYER_FRAME_H ||
        !make_sprites(ren, bmp, sprites)) {
        fprintf(stderr, "game: cannot use the sprite sheet \"guy.bmp\": %s\n",
                bmp ? "too small or not convertible" : SDL_GetError());
        return 1;
    }
    SDL_FreeSurface(bmp);
    MapSDL *map = MapSDLLoad(mapfile);
    if (!map || MapSDLMakeTextures(map, ren, format) != 0) {
        fprintf(stderr, "game: cannot load the map \"%s\": %s\n", mapfile, SDL_GetError());
        return 1;
    }
    const MapData *d = MapSDLData(map);
    if (!d->layers[0] || d->blockwidth <= 0 || d->blockheight <= 0) {
        fprintf(stderr, "game: the map \"%s\" has no layer to play on\n", mapfile);
        return 1;
    }
    const GameMap gm = game_map_of(d); /* layer 0 as the rules see it */
    PlayerState player = game_player(PLAYER_FRAME_W, PLAYER_FRAME_H);
    char why[200];
    if (!game_fits(gm, player, why, sizeof why)) {
        fprintf(stderr, "game: the map \"%s\" is %s\n", mapfile, why);
        return 1;
    }

    GameLoop loop;
    Held held = {false, false, false, false};
    const GameInput input = {held_down, &held};
    for (int frame = 0; !headless || frame < frames; frame++) {
        if (headless) {
            held = size_t(frame) < keys.size() ? keys[size_t(frame)]
                                               : Held{false, false, false, false};
        } else {
            SDL_Event e;
            bool closed = false;
            while (SDL_PollEvent(&e))
                if (e.type == SDL_QUIT) closed = true;
            const Uint8 *k = SDL_GetKeyboardState(nullptr); /* read once a frame */
            held = Held{k[SDL_SCANCODE_RIGHT] != 0, k[SDL_SCANCODE_LEFT] != 0,
                        k[SDL_SCANCODE_SPACE] != 0, closed || k[SDL_SCANCODE_ESCAPE] != 0};
        }
        if (!game_update(player, loop, gm, input)) break;
        draw_frame(ren, map, sprites, player, loop);
        SDL_RenderPresent(ren);
        if (!headless) SDL_Delay(15);
    }

    int status = 0;
    if (headless && save_png(target, shot) != 0) {
        fprintf(stderr, "game: cannot write %s\n", shot);
        status = 1;
    }
    MapSDLFree(map); /* its textures go before their renderer */
    SDL_DestroyTexture(sprites.right);
    SDL_DestroyTexture(sprites.left);
    SDL_DestroyRenderer(ren);
    if (target) SDL_FreeSurface(target);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}
