/* frame.cpp - the game's frame logic: walking, the jump-and-fall counter
 * against the solid blocks, walls, the view following the player, the frame
 * composed in the back buffer; and the start-up steps that cut the player's
 * frames and check the map. The map is read only through the engine's
 * public interface. */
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

int collided(int x, int y) {
    /* Pixel tests, not column tests: truncation would put x = -1 in column 0. */
    if (x < 0 || x / mapblockwidth >= mapwidth) return 1;
    if (y < 0) return 0;
    if (y / mapblockheight >= mapheight) return 1;
    return MapGetBlock(x / mapblockwidth, y / mapblockheight)->flags & MAPFLAG_COLLIDE0 ? 1 : 0;
}

/* The walk animation: one tick toward the next walk frame; after
 * lastframe the cycle starts again at 1, the standing pose being 0. */
static void animate(void) {
    if (player->frametick + 1 > player->frametickmax) {
        player->frametick = 0;
        if (++player->frame > player->lastframe) player->frame = 1;
    } else {
        player->frametick++;
    }
}

/* The jump-and-fall counter, one step. Standing: probe just under the middle
 * of the feet and start falling when it is free; Space starts a jump. Rising
 * or falling: move by a third of the counter, then, once falling, land on a
 * solid block and climb out of it in steps of 2. No ceiling: a rising player
 * passes through blocks. */
static void jump_step(void) {
    PlayerState *p = player;
    if (jump == JUMP_IDLE) {
        jump = collided(p->x + p->w / 2, p->y + p->h + 5) ? JUMP_IDLE : 0;
        if (key[KEY_SPACE]) jump = 30;
        return;
    }
    p->y -= jump / 3;
    jump--;
    if (jump < 0 && collided(p->x + p->w / 2, p->y + p->h)) {
        jump = JUMP_IDLE;
        /* Above the map's top edge nothing is solid between its sides, so a
         * column inside the map is always free by then; a column beside the
         * map is solid at every height and would climb for ever. */
        while (p->y + p->h >= 0 && collided(p->x + p->w / 2, p->y + p->h))
            p->y -= 2;
    }
}

/* The view's offset on one axis: the player's centre at view position pos,
 * clamped to the map. A map no larger than the view shows from its start. */
static int view_offset(int centre, int pos, int mapsize, int viewsize) {
    if (mapsize <= viewsize) return 0;
    int off = centre - pos;
    if (off < 0) off = 0;
    if (off > mapsize - viewsize) off = mapsize - viewsize;
    return off;
}

bool frame_update(void) {
    if (key[KEY_ESC]) return false;

    PlayerState *p = player;
    int oldx = p->x;
    if (key[KEY_RIGHT]) {
        facing = true;
        p->x = oldx + 2;
        animate();
    } else if (key[KEY_LEFT]) {
        facing = false;
        p->x = oldx - 2;
        animate();
    } else {
        p->frame = 0;
    }

    jump_step();

    /* Only the block row just under the sprite stops the walk; the jump's
     * vertical step stays. */
    if (collided(facing ? p->x + p->w : p->x, p->y + p->h)) p->x = oldx;

    camx = view_offset(p->x + p->w / 2, 310, mapwidth * mapblockwidth, VIEW_W);
    camy = view_offset(p->y + p->h / 2, 230, mapheight * mapblockheight, VIEW_H);
    return true;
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
    p->x = PLAYER_START_X;
    p->y = PLAYER_START_Y;
    p->w = player_image[0]->w;
    p->h = player_image[0]->h;
    p->frame = 0;
    p->lastframe = 7;
    p->frametick = 0;
    p->frametickmax = 6;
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
    FILE *f = cli_open_regular(path, reason);
    struct stat st;
    if (f)
        fclose(f);
    else if (stat(path, &st) == 0 && !S_ISREG(st.st_mode))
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

    /* The player must fit where he starts across the map: from his start
     * column to his right side, whose wall probe must find the map, and
     * (once moved up below) from the top to his feet. */
    const long long mapw = (long long)mapwidth * mapblockwidth;
    const long long maph = (long long)mapheight * mapblockheight;
    const int need_w = PLAYER_START_X + player->w, need_h = player->h;
    if (mapw < need_w || maph < need_h)
        return fail(why,
                    "the map \"%s\" is %lldx%lld pixels, too small to hold the %dx%d player "
                    "starting %d pixels from its left edge: it must be at least %dx%d",
                    path, mapw, maph, player->w, player->h, PLAYER_START_X, need_w, need_h);

    /* On a map too low for the start height, the point under the feet
     * would lie below the map, which is solid: the player would stand in
     * it and every wall probe would stop him. He starts at the top instead
     * and falls onto the ground. */
    if (maph <= (long long)player->y + player->h) player->y = 0;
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
