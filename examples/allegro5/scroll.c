/* scroll.c - scrolling a plain map with the arrow keys, in C99, on Allegro 5.
 *
 *   scroll [MAP]                              a 640x480 window; arrows scroll, Esc quits
 *   scroll --frames N --shot OUT.png [MAP]    N frames into a memory bitmap, the last saved
 *
 * MAP is scroll.fmp unless given. Each frame clears the target, keeps the
 * view inside the map, and draws the background and the first foreground:
 * in a window onto the display's backbuffer from video bitmaps, headless
 * onto a 32-bit memory bitmap, the same pixels the Allegro 4 example draws. */
#include <allegro5/allegro.h>
#include <allegro5/allegro_image.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mapengine_allegro5.h"

#define VIEW_W 640
#define VIEW_H 480
#define STEP 4 /* pixels the view moves in a frame */

static int clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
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
    if (!al_init() || !al_init_image_addon()) {
        fprintf(stderr, "scroll: cannot start Allegro\n");
        return 1;
    }

    ALLEGRO_DISPLAY *display = NULL;
    ALLEGRO_TIMER *timer = NULL;
    ALLEGRO_EVENT_QUEUE *queue = NULL;
    ALLEGRO_BITMAP *target;
    if (headless) {
        /* No window: a memory bitmap is the target. */
        al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
        al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_XRGB_8888);
        target = al_create_bitmap(VIEW_W, VIEW_H);
    } else {
        al_install_keyboard();
        al_set_new_window_title("scroll");
        display = al_create_display(VIEW_W, VIEW_H);
        if (!display) {
            fprintf(stderr, "scroll: no 640x480 window\n");
            return 1;
        }
        target = al_get_backbuffer(display);
        timer = al_create_timer(1.0 / 60);
        queue = al_create_event_queue();
        al_register_event_source(queue, al_get_timer_event_source(timer));
        al_register_event_source(queue, al_get_display_event_source(display));
        al_start_timer(timer);
    }
    MapA5 *map = MapA5Load(mapfile);
    if (!map) {
        fprintf(stderr, "scroll: %s: %s (code %d)\n", mapfile, maperrortext, maperror);
        return 1;
    }

    const MapData *d = MapA5Data(map);
    const int mapw = d->width * d->blockwidth, maph = d->height * d->blockheight;
    const int w = mapw < VIEW_W ? mapw : VIEW_W, h = maph < VIEW_H ? maph : VIEW_H;
    /* The largest scroll that keeps the view on the map; 0 on a small map. */
    const int maxx = mapw > VIEW_W ? mapw - VIEW_W : 0, maxy = maph > VIEW_H ? maph - VIEW_H : 0;
    int scrollx = 0, scrolly = 0, quit = 0;
    for (int frame = 0; headless ? frame < frames : !quit; frame++) {
        if (!headless) {
            /* One frame a timer tick; the keys as they are held now. */
            ALLEGRO_EVENT ev;
            al_wait_for_event(queue, &ev);
            if (ev.type == ALLEGRO_EVENT_DISPLAY_CLOSE) break;
            if (ev.type != ALLEGRO_EVENT_TIMER) continue;
            ALLEGRO_KEYBOARD_STATE keys;
            al_get_keyboard_state(&keys);
            quit = al_key_down(&keys, ALLEGRO_KEY_ESCAPE);
            if (al_key_down(&keys, ALLEGRO_KEY_LEFT)) scrollx -= STEP;
            if (al_key_down(&keys, ALLEGRO_KEY_RIGHT)) scrollx += STEP;
            if (al_key_down(&keys, ALLEGRO_KEY_UP)) scrolly -= STEP;
            if (al_key_down(&keys, ALLEGRO_KEY_DOWN)) scrolly += STEP;
        }
        scrollx = clamp(scrollx, 0, maxx);
        scrolly = clamp(scrolly, 0, maxy);

        al_set_target_bitmap(target);
        al_clear_to_color(al_map_rgb(0, 0, 0));
        if (MapA5DrawBG(map, 0, scrollx, scrolly, 0, 0, w, h) != 0 ||
            MapA5DrawFG(map, 0, scrollx, scrolly, 0, 0, w, h, 0) != 0) {
            fprintf(stderr, "scroll: cannot draw: %s\n", maperrortext);
            return 1;
        }
        if (!headless) al_flip_display();
    }

    int status = 0;
    if (headless && !al_save_bitmap(shot, target)) {
        fprintf(stderr, "scroll: cannot write %s\n", shot);
        status = 1;
    }
    MapA5Free(map); /* its bitmaps before the display goes */
    if (headless) al_destroy_bitmap(target);
    if (display) al_destroy_display(display);
    return status;
}
