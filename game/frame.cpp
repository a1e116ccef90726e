/* frame.cpp - the game's frame on Allegro 4: the rules (logic.cpp) on the
 * current map with Allegro's key array, the frame composed in the back
 * buffer, and the start-up steps that cut the player's frames and check the
 * map. The map is read only through the engine's public interface. */
#include "frame.h"

#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cli.h"
#include "picture_bitmap.h"

PlayerState *player;
BITMAP *player_image[PLAYER_FRAMES];
BITMAP *buffer;

int jump = JUMP_IDLE;
bool facing = false;
int camx, camy;

BITMAP *grabframe(BITMAP *source, int width, int height, int startx, int starty, int columns,
                  int frame) {
    BITMAP *bmp = create_bitmap(width, height);
    if (!bmp) return NULL;
    blit(source, bmp, startx + (frame % columns) * width, starty + (frame / columns) * height, 0, 0,
         width, height);
    return bmp;
}

/* The current map as the rules see it. */
static bool state_solid(const void *, int col, int row) {
    return MapGetBlock(col, row)->flags & MAPFLAG_COLLIDE0;
}
static GameMap state_map(void) {
    return GameMap{mapwidth, mapheight, mapblockwidth, mapblockheight, state_solid, nullptr};
}

int collided(int x, int y) {
    return game_collided(state_map(), x, y);
}

/* Allegro's key array, read where each test of the rules stands. */
static bool key_down(const void *, GameKey k) {
    switch (k) {
    case GAME_KEY_QUIT:
        return key[KEY_ESC];
    case GAME_KEY_LEFT:
        return key[KEY_LEFT];
    case GAME_KEY_RIGHT:
        return key[KEY_RIGHT];
    default:
        return key[KEY_SPACE];
    }
}

bool frame_update(void) {
    GameLoop l;
    l.jump = jump;
    l.facing = facing;
    l.camx = camx;
    l.camy = camy;
    const bool go_on = game_update(*player, l, state_map(), GameInput{key_down, nullptr});
    jump = l.jump;
    facing = l.facing;
    camx = l.camx;
    camy = l.camy;
    return go_on;
}

/* Masked rows of 16-bit pixels: dest keeps its pixel where the source is
 * key. Eight pixels a step with SSE2 (every x86-64), mirrored rows reversed
 * in the register; the rest one by one, as a select rather than a branch. */
#if defined(__SSE2__)
static inline void masked8(uint16_t *d, __m128i v, __m128i k) {
    const __m128i t = _mm_cmpeq_epi16(v, k);
    const __m128i o = _mm_loadu_si128((const __m128i *)d);
    _mm_storeu_si128((__m128i *)d, _mm_or_si128(_mm_and_si128(t, o), _mm_andnot_si128(t, v)));
}

/* The eight pixels ending at s, in reverse order. */
static inline __m128i reversed8(const uint16_t *s) {
    __m128i v = _mm_loadu_si128((const __m128i *)(s - 7));
    v = _mm_shufflelo_epi16(v, 0x1b);
    v = _mm_shufflehi_epi16(v, 0x1b);
    return _mm_shuffle_epi32(v, 0x4e);
}
#endif

/* d[i] from s[i], or mirrored from s[-i] (the source row read right to left). */
template <bool MIRRORED>
static void masked_row(uint16_t *d, const uint16_t *s, int n, uint16_t key) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i k = _mm_set1_epi16(short(key));
    for (; i + 8 <= n; i += 8)
        masked8(d + i, MIRRORED ? reversed8(s - i) : _mm_loadu_si128((const __m128i *)(s + i)), k);
#endif
    for (; i < n; i++) {
        const uint16_t c = MIRRORED ? s[-i] : s[i];
        d[i] = c != key ? c : d[i];
    }
}

void draw_player_sprite(BITMAP *dest, BITMAP *sprite, int x, int y, bool mirrored) {
    const int depth = bitmap_color_depth(sprite);
    if ((depth != 15 && depth != 16) || bitmap_color_depth(dest) != depth ||
        !is_memory_bitmap(dest) || !is_memory_bitmap(sprite)) {
        if (mirrored)
            draw_sprite_h_flip(dest, sprite, x, y);
        else
            draw_sprite(dest, sprite, x, y);
        return;
    }
    /* The library's clipping: to dest's clip rectangle when clipping is on.
     * With it off the library writes wherever it is told; here the
     * bitmap's edges still hold. */
    long x0 = x, y0 = y, x1 = (long)x + sprite->w, y1 = (long)y + sprite->h;
    const int cl = dest->clip ? dest->cl : 0, ct = dest->clip ? dest->ct : 0;
    const int cr = dest->clip ? dest->cr : dest->w, cb = dest->clip ? dest->cb : dest->h;
    if (x0 < cl) x0 = cl;
    if (y0 < ct) y0 = ct;
    if (x1 > cr) x1 = cr;
    if (y1 > cb) y1 = cb;
    if (x0 >= x1 || y0 >= y1) return;
    const uint16_t key = uint16_t(bitmap_mask_color(sprite));
    const int n = int(x1 - x0),
              u = int(x0 - x); /* u: the first dest column's offset in the sprite */
    for (long row = y0; row < y1; row++) {
        uint16_t *d = (uint16_t *)dest->line[row] + x0;
        const uint16_t *s = (const uint16_t *)sprite->line[row - y];
        if (mirrored)
            masked_row<true>(d, s + (sprite->w - 1 - u), n, key);
        else
            masked_row<false>(d, s + u, n, key);
    }
}

void frame_draw(void) {
    int mapw = mapwidth * mapblockwidth, maph = mapheight * mapblockheight;
    int w = COPY_W, h = COPY_H;
    if (mapw < w) {
        w = mapw;
        rectfill(buffer, mapw, 0, VIEW_W - 1, VIEW_H - 1, 0);
    }
    if (maph < h) {
        h = maph;
        rectfill(buffer, 0, maph, VIEW_W - 1, VIEW_H - 1, 0);
    }
    MapDrawBG(buffer, camx, camy, 0, 0, w, h);
    MapDrawFG(buffer, camx, camy, 0, 0, w, h, 0);

    BITMAP *img = player_image[player->frame];
    if (facing)
        draw_player_sprite(buffer, img, player->x - camx, player->y - camy + 1, false);
    else
        draw_player_sprite(buffer, img, player->x - camx, player->y - camy, true);
}

/* ----------------------------------------------------------- start-up */

/* A sentence into why, printf-style. */
static bool fail(std::string &why, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static bool fail(std::string &why, const char *fmt, ...) {
    char msg[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    why = msg;
    return false;
}

static void destroy_frames(void) {
    for (int i = 0; i < PLAYER_FRAMES; i++) {
        if (player_image[i]) destroy_bitmap(player_image[i]);
        player_image[i] = NULL;
    }
}

bool load_player_frames(const char *path, int depth, std::string &why) {
    struct stat st;
    if (stat(path, &st) != 0 && errno == ENOENT)
        return fail(why, "cannot load the sprite sheet \"%s\": no such file in the working folder",
                    path);
    std::string reason;
    BITMAP *sheet = picture_load_bitmap(path, depth, reason);
    if (!sheet) return fail(why, "cannot load the sprite sheet \"%s\": %s", path, reason.c_str());
    /* The frames lie in one row; a smaller sheet would leave parts of them
     * unpainted. */
    const int need_w = PLAYER_FRAMES * PLAYER_FRAME_W, need_h = PLAYER_FRAME_H;
    if (sheet->w < need_w || sheet->h < need_h) {
        int w = sheet->w, h = sheet->h;
        destroy_bitmap(sheet);
        return fail(why,
                    "the sprite sheet \"%s\" is %dx%d, smaller than the %dx%d its %d %dx%d "
                    "frames need",
                    path, w, h, need_w, need_h, PLAYER_FRAMES, PLAYER_FRAME_W, PLAYER_FRAME_H);
    }
    for (int i = 0; i < PLAYER_FRAMES; i++) {
        player_image[i] = grabframe(sheet, PLAYER_FRAME_W, PLAYER_FRAME_H, 0, 0, PLAYER_FRAMES, i);
        if (!player_image[i]) {
            destroy_bitmap(sheet);
            destroy_frames();
            return fail(why, "out of memory: cannot create player frame %d", i);
        }
    }
    destroy_bitmap(sheet);
    return true;
}

PlayerState *make_player(void) {
    PlayerState *p = (PlayerState *)malloc(sizeof *p);
    if (!p) return NULL;
    *p = game_player(player_image[0]->w, player_image[0]->h);
    return p;
}

/* What a map load's error code means, for the start-up message. */
static const char *map_error_meaning(int code) {
    switch (code) {
    case MAPERR_NOMEMORY:
        return "out of memory";
    case MAPERR_BADFILE:
        return "not a valid map file";
    case MAPERR_NOOPEN:
        return "the file cannot be opened (missing or unreadable)";
    case MAPERR_NOSCREEN:
        return "there is no screen to convert the graphics to";
    case MAPERR_NOBITMAP:
        return "a tile bitmap could not be created";
    case MAPERR_VERSION:
        return "the map's version or type is not supported";
    default:
        return "unknown error";
    }
}

bool load_game_map(const char *path, std::string &why) {
    /* The engine opens the file itself, and open() on a FIFO with no writer
     * blocks for ever: anything but a regular file is refused first. A file
     * that is missing or unreadable is left to the engine, which says so. */
    std::string reason;
    if (!cli_not_special(path, reason))
        return fail(why, "cannot load the map \"%s\": %s (a map is read from a regular file only)",
                    path, reason.c_str());

    if (MapLoad(path) != 0) {
        char where[40] = "";
        if (maperroroffset >= 0) snprintf(where, sizeof where, ", at byte %ld", maperroroffset);
        return fail(why, "cannot load the map \"%s\": %s (%s%s)", path, map_error_meaning(maperror),
                    maperrortext[0] ? maperrortext : "no further detail", where);
    }
    /* The loop reads layer 0 and divides by the block size. */
    if (!mappt || mapblockwidth <= 0 || mapblockheight <= 0)
        return fail(why, "the map \"%s\" has no layer to play on", path);

    char fits[200];
    if (!game_fits(state_map(), *player, fits, sizeof fits))
        return fail(why, "the map \"%s\" is %s", path, fits);
    return true;
}

void reset_loop_state(void) {
    jump = JUMP_IDLE;
    facing = false;
}

void release_all(void) {
    destroy_frames();
    free(player);
    player = NULL;
    if (buffer) destroy_bitmap(buffer);
    buffer = NULL;
    MapFreeMem();
}
