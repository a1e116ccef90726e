/* game.cpp - our platform game on Allegro 5: the rules of game/logic.h
 * (walking, jumping and falling, walls, the view that follows the player)
 * on a map held by the Allegro 5 module, the player drawn from the sprite
 * sheet guy.bmp of the working folder.
 *
 *   game [MAP]                                        a 640x480 window; arrows walk,
 *                                                     Space jumps, Esc quits
 *   game --frames N --shot OUT.png [--keys KEYS] [MAP]  N frames into a memory bitmap
 *
 * MAP is sample.fmp unless given. Headless, KEYS says what is held in
 * each frame: steps "HELD:FRAMES" apart by commas, HELD made of l (left),
 * r (right) and j (jump), or "-" for nothing; after the last step nothing
 * is held. "-:40,r:200,rj:1,r:60" stands for 40 frames, walks right for
 * 200, jumps, walks on for 60. */
#include <allegro5/allegro.h>
#include <allegro5/allegro_image.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "logic.h"
#include "mapengine_allegro5.h"

/* ------------------------------------------------------------- keys */

/* What is held in one frame. */
struct Held {
    bool left, right, jump, quit;
};

static bool held_key(const void *ctx, GameKey k) {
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

/* The frames of a --keys script; false on a step it cannot read. */
static bool parse_keys(const char *text, std::vector<Held> &frames) {
    std::string s = text;
    size_t at = 0;
    while (at < s.size()) {
        size_t end = s.find(',', at);
        if (end == std::string::npos) end = s.size();
        const std::string step = s.substr(at, end - at);
        const size_t colon = step.find(':');
        if (colon == std::string::npos) return false;
        Held h = {false, false, false, false};
        for (char c : step.substr(0, colon)) {
            if (c == 'l')
                h.left = true;
            else if (c == 'r')
                h.right = true;
            else if (c == 'j')
                h.jump = true;
            else if (c != '-')
                return false;
        }
        const int n = atoi(step.c_str() + colon + 1);
        if (n < 0 || n > 1000000) return false;
        frames.insert(frames.end(), size_t(n), h);
        at = end + 1;
    }
    return true;
}

/* ------------------------------------------------------------- the map */

static bool cell_solid(const void *ctx, int col, int row) {
    const MapBlockRecord *b = MapDataGetBlock((const MapData *)ctx, 0, col, row);
    return b && (b->flags & MAPFLAG_COLLIDE0);
}

/* One frame's picture: the map's background and first foreground at the
 * view (what the window shows of it: COPY_W x COPY_H, black beyond a small
 * map), then the player, mirrored facing left, one pixel lower facing
 * right. */
static bool draw_frame(MapA5 *map, ALLEGRO_BITMAP *sheet, const PlayerState &p, const GameLoop &l) {
    const MapData *d = MapA5Data(map);
    const int mapw = d->width * d->blockwidth, maph = d->height * d->blockheight;
    const int w = mapw < COPY_W ? mapw : COPY_W, h = maph < COPY_H ? maph : COPY_H;
    al_clear_to_color(al_map_rgb(0, 0, 0));
    if (MapA5DrawBG(map, 0, l.camx, l.camy, 0, 0, w, h) != 0 ||
        MapA5DrawFG(map, 0, l.camx, l.camy, 0, 0, w, h, 0) != 0)
        return false;
    al_draw_bitmap_region(sheet, float(p.frame * PLAYER_FRAME_W), 0, PLAYER_FRAME_W, PLAYER_FRAME_H,
                          float(p.x - l.camx), float(p.y - l.camy + (l.facing ? 1 : 0)),
                          l.facing ? 0 : ALLEGRO_FLIP_HORIZONTAL);
    return true;
}

static int fail(const char *fmt, const char *a, const char *b = "") {
    fprintf(stderr, "game: ");
    fprintf(stderr, fmt, a, b);
    fprintf(stderr, "\n");
    return 1;
}

int main(int argc, char **argv) {
    const char *mapfile = "sample.fmp", *shot = NULL, *keys = "";
    int frames = -1; /* -1: in a window until Esc */
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--shot") && i + 1 < argc)
            shot = argv[++i];
        else if (!strcmp(argv[i], "--keys") && i + 1 < argc)
            keys = argv[++i];
        else
            mapfile = argv[i];
    }
    const bool headless = frames >= 0;
    std::vector<Held> script;
    if ((headless && !shot) || !parse_keys(keys, script)) {
        fprintf(stderr, "usage: game [--frames N --shot OUT.png [--keys KEYS]] [MAP]\n");
        return 2;
    }
    if (!al_init() || !al_init_image_addon()) return fail("cannot start Allegro%s", "");

    ALLEGRO_DISPLAY *display = NULL;
    ALLEGRO_TIMER *timer = NULL;
    ALLEGRO_EVENT_QUEUE *queue = NULL;
    ALLEGRO_BITMAP *target;
    if (headless) {
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
        al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_XRGB_8888);
        target = al_create_bitmap(VIEW_W, VIEW_H);
    } else {
        al_install_keyboard();
        al_set_new_window_title("game");
        display = al_create_display(VIEW_W, VIEW_H);
        if (!display) return fail("cannot open the 640x480 window%s", "");
        target = al_get_backbuffer(display);
        timer = al_create_timer(1.0 / 60);
        queue = al_create_event_queue();
        al_register_event_source(queue, al_get_timer_event_source(timer));
        al_register_event_source(queue, al_get_display_event_source(display));
        al_start_timer(timer);
    }

    /* The sprite sheet: eight frames side by side, magenta transparent;
     * made like the target (video bitmaps for a window). */
    al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_ANY_WITH_ALPHA);
    ALLEGRO_BITMAP *sheet = al_load_bitmap("guy.bmp");
    if (!sheet) return fail("cannot load the sprite sheet \"%s\"", "guy.bmp");
    if (al_get_bitmap_width(sheet) < PLAYER_FRAMES * PLAYER_FRAME_W ||
        al_get_bitmap_height(sheet) < PLAYER_FRAME_H)
        return fail("the sprite sheet \"%s\" is too small for its frames", "guy.bmp");
    al_convert_mask_to_alpha(sheet, al_map_rgb(255, 0, 255));

    MapA5 *map = MapA5Load(mapfile);
    if (!map) return fail("cannot load the map \"%s\": %s", mapfile, maperrortext);
    const MapData *d = MapA5Data(map);
    if (!d->layers[0] || d->blockwidth <= 0 || d->blockheight <= 0)
        return fail("the map \"%s\" has no layer to play on%s", mapfile);
    const GameMap gm = {d->width, d->height, d->blockwidth, d->blockheight, cell_solid, d};
    PlayerState player = game_player(PLAYER_FRAME_W, PLAYER_FRAME_H);
    char why[200];
    if (!game_fits(gm, player, why, sizeof why)) return fail("the map \"%s\" is %s", mapfile, why);

    GameLoop loop;
    for (int frame = 0; !headless || frame < frames; frame++) {
        Held held = {false, false, false, false};
        if (headless) {
            if (size_t(frame) < script.size()) held = script[size_t(frame)];
        } else {
            ALLEGRO_EVENT ev;
            al_wait_for_event(queue, &ev);
            if (ev.type == ALLEGRO_EVENT_DISPLAY_CLOSE) break;
            if (ev.type != ALLEGRO_EVENT_TIMER) continue;
            ALLEGRO_KEYBOARD_STATE ks;
            al_get_keyboard_state(&ks);
            held = Held{al_key_down(&ks, ALLEGRO_KEY_LEFT), al_key_down(&ks, ALLEGRO_KEY_RIGHT),
                        al_key_down(&ks, ALLEGRO_KEY_SPACE), al_key_down(&ks, ALLEGRO_KEY_ESCAPE)};
        }
        if (!game_update(player, loop, gm, GameInput{held_key, &held})) break;
        al_set_target_bitmap(target);
        if (!draw_frame(map, sheet, player, loop))
            return fail("cannot draw the map: %s%s", maperrortext);
        if (!headless) al_flip_display();
    }

    int status = 0;
    if (headless && !al_save_bitmap(shot, target)) status = fail("cannot write %s%s", shot);
    MapA5Free(map);
    al_destroy_bitmap(sheet);
    if (headless) al_destroy_bitmap(target);
    if (display) al_destroy_display(display);
    return status;
}
