/* main.cpp - the platform game: start-up, the frame loop (walk, jump and fall,
 * walls, the view following the player, drawing the frame) and shutdown. It
 * reads the map only through the engine's public interface. */
#include <allegro.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "mapengine.h"

/* The one player. Positions are map pixels; (x, y) is the sprite's top-left
 * corner and the sprite covers w x h pixels. */
struct PlayerState {
    int32_t x, y;         /* top-left corner of the sprite, map pixels */
    int32_t w, h;         /* size of the sprite, pixels (from frame 0) */
    int32_t frame;        /* index into player_image of the frame drawn */
    int32_t lastframe;    /* highest walk frame index */
    int32_t frametick;    /* ticks counted toward the next walk frame */
    int32_t frametickmax; /* the walk frame advances when frametick + 1 exceeds this */
};

#define JUMP_IDLE 1600 /* jump counter of a player standing on the ground */

#define VIEW_W 640 /* size of the window and the back buffer, pixels */
#define VIEW_H 480
#define COPY_W 639 /* what the map drawing and the copy to the screen cover */
#define COPY_H 479

PlayerState *player;     /* allocated at start-up, released at shutdown */
BITMAP *player_image[8]; /* frame 0 standing, 1 to 7 the walk cycle; facing right */
BITMAP *buffer;          /* the back buffer every frame is composed in */

static int jump = JUMP_IDLE; /* jump-and-fall counter: 1..30 rising, <= 0 falling */
static bool facing = false;  /* true: last walked right; the frames are mirrored when false */
static int camx, camy;       /* the view's offset into the map, pixels; set every frame */

/* grabframe: a new width x height bitmap holding the region of source at
 * (startx + (frame % columns) * width, starty + (frame / columns) * height).
 * The caller owns it. Null when the bitmap cannot be created. */
BITMAP *grabframe(BITMAP *source, int width, int height, int startx, int starty, int columns,
                  int frame) {
    BITMAP *bmp = create_bitmap(width, height);
    if (!bmp) return NULL;
    blit(source, bmp, startx + (frame % columns) * width, starty + (frame / columns) * height, 0, 0,
         width, height);
    return bmp;
}

/* collided: 1 when the block under map pixel (x, y) is solid (collision bit
 * 0), else 0. Pixels outside the map never reach a cell: left and right of
 * the map is solid at every height, so the player is stopped at the side
 * edges even above the map; below it is solid, so a fall lands on the bottom
 * edge; above it (between the sides) is empty, so a jump may leave the top. */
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
        while (collided(p->x + p->w / 2, p->y + p->h))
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

/* frame_update: the logic of one frame, reading each key where its test
 * stands: Esc first (returns false at once, nothing else happens), then the
 * arrows (right wins), the jump step (Space), the wall probe just under the
 * sprite on the side it faces, and the view. Returns true to go on. */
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

/* frame_draw: the map's background and first foreground at the view, then
 * the player: mirrored facing left, one pixel lower facing right. The buffer
 * is not cleared: the background paints what it covers. On a map smaller
 * than the view the drawing stops at the map's edge and the rest is cleared. */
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
        draw_sprite(buffer, img, player->x - camx, player->y - camy + 1);
    else
        draw_sprite_h_flip(buffer, img, player->x - camx, player->y - camy);
}

/* frame_present: waits for the retrace, the loop's only pacing, and copies
 * the frame to the window in one blit (never its last column and row). */
void frame_present(void) {
    vsync();
    acquire_screen();
    blit(buffer, screen, 0, 0, 0, 0, COPY_W, COPY_H);
    release_screen();
}

/* The player as it starts: at (80, 100), standing, sized by frame 0.
 * Null when it cannot be allocated. */
PlayerState *make_player(void) {
    PlayerState *p = (PlayerState *)malloc(sizeof *p);
    if (!p) return NULL;
    p->x = 80;
    p->y = 100;
    p->w = player_image[0]->w;
    p->h = player_image[0]->h;
    p->frame = 0;
    p->lastframe = 7;
    p->frametick = 0;
    p->frametickmax = 6;
    return p;
}

/* Releases, in shutdown order, whatever start-up made: the frames, the
 * player, the buffer, the map. Safe on a partial start-up. */
void release_all(void) {
    for (int i = 0; i < 8; i++) {
        if (player_image[i]) destroy_bitmap(player_image[i]);
        player_image[i] = NULL;
    }
    free(player);
    player = NULL;
    if (buffer) destroy_bitmap(buffer);
    buffer = NULL;
    MapFreeMem();
}

/* A start-up failure: names what failed and why on stderr and, once the
 * library runs, in the platform's message box (after closing the window);
 * releases everything and returns the exit status 1. */
static int startup_failed(bool library_up, const char *fmt, ...) {
    char msg[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    fprintf(stderr, "game: %s\n", msg);
    release_all();
    if (library_up) {
        set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
        allegro_message("game: %s\n", msg);
        allegro_exit();
    }
    return 1;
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

/* game_startup: library, timer, keyboard, 16-bit colour, the window, the
 * eight player frames, the player, the map, the back buffer, in that order.
 * 0 when all is ready; on a failure 1, after the failure is reported and
 * everything made so far released. */
int game_startup(void) {
    if (allegro_init() != 0)
        return startup_failed(false, "cannot start the Allegro library: %s",
                              allegro_error[0] ? allegro_error
                                               : "no system driver could start (no X display?)");
    install_timer();
    install_keyboard();
    set_color_depth(16);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, VIEW_W, VIEW_H, 0, 0) != 0)
        return startup_failed(true, "cannot open the 640x480 16-bit window: %s", allegro_error);

    BITMAP *temp = load_bitmap("guy.bmp", NULL);
    if (!temp)
        return startup_failed(true, "cannot load the sprite sheet \"guy.bmp\": %s",
                              exists("guy.bmp") ? "not a bitmap file the library can read"
                                                : "no such file in the working folder");
    /* Eight 50 x 64 frames in one row; a smaller sheet would leave parts of
     * them unpainted. */
    if (temp->w < 8 * 50 || temp->h < 64) {
        int w = temp->w, h = temp->h;
        destroy_bitmap(temp);
        return startup_failed(true,
                              "the sprite sheet \"guy.bmp\" is %dx%d, smaller than the 400x64 "
                              "its eight 50x64 frames need",
                              w, h);
    }
    for (int i = 0; i < 8; i++) {
        player_image[i] = grabframe(temp, 50, 64, 0, 0, 8, i);
        if (!player_image[i]) {
            destroy_bitmap(temp);
            return startup_failed(true, "out of memory: cannot create player frame %d", i);
        }
    }
    destroy_bitmap(temp);

    player = make_player();
    if (!player) return startup_failed(true, "out of memory: cannot allocate the player");

    if (MapLoad("sample.fmp") != 0) {
        char where[40] = "";
        if (maperroroffset >= 0) snprintf(where, sizeof where, ", at byte %ld", maperroroffset);
        return startup_failed(true, "cannot load the map \"sample.fmp\": %s (%s%s)",
                              map_error_meaning(maperror),
                              maperrortext[0] ? maperrortext : "no further detail", where);
    }
    /* The loop reads layer 0 and divides by the block size. */
    if (!mappt || mapblockwidth <= 0 || mapblockheight <= 0)
        return startup_failed(true, "the map \"sample.fmp\" has no layer to play on");

    buffer = create_bitmap(VIEW_W, VIEW_H);
    if (!buffer) return startup_failed(true, "out of memory: cannot create the back buffer");
    clear_bitmap(buffer);

    jump = JUMP_IDLE;
    facing = false;
    return 0;
}

/* game_loop: one frame per retrace until a frame begins with Esc held. */
void game_loop(void) {
    while (frame_update()) {
        frame_draw();
        frame_present();
    }
}

/* game_shutdown: frames, player, buffer, map, then the library. */
void game_shutdown(void) {
    release_all();
    allegro_exit();
}

/* The logic tests build this file without its entry point. */
#ifndef GAME_NO_MAIN
int main(void) {
    if (game_startup() != 0) return 1;
    game_loop();
    game_shutdown();
    return 0;
}
END_OF_MAIN()
#endif
