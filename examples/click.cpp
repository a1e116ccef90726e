/* click.cpp - clicking a cell to change it, on a staggered (isometric) map
 * whose click mask decides which diamond a pixel belongs to
 * (MapGetBlockInPixels, MapSetBlockInPixels). A click turns grass into
 * water and water into grass.
 *
 *   click [MAP]                                          a 640x480 window; mouse clicks, Esc quits
 *   click --frames N --shot OUT.png [--click X,Y] [MAP]  N frames into a memory bitmap, after
 *                                                        a click at window pixel (X, Y)
 *
 * MAP is click.fmp unless given. */
#include <allegro.h>
#include <errno.h>
#include <loadpng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mapengine.h"

const int VIEW_W = 640, VIEW_H = 480;
const int GRASS = 1, WATER = 2; /* block record indices in the example's map */

/* Swaps grass and water in the cell under window pixel (x, y). */
static void click_at(int x, int y, int scrollx, int scrolly) {
    MapBlockRecord *b = MapGetBlockInPixels(scrollx + x, scrolly + y);
    if (!b) return; /* outside the map */
    const int index = int(b - mapblockstrpt);
    if (index == GRASS || index == WATER)
        MapSetBlockInPixels(scrollx + x, scrolly + y, index == GRASS ? WATER : GRASS);
}

int main(int argc, char **argv) {
    const char *mapfile = "click.fmp", *shot = NULL;
    int frames = -1; /* -1: in a window until Esc */
    int clickx = -1, clicky = -1;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--shot") && i + 1 < argc)
            shot = argv[++i];
        else if (!strcmp(argv[i], "--click") && i + 1 < argc)
            sscanf(argv[++i], "%d,%d", &clickx, &clicky);
        else
            mapfile = argv[i];
    }
    const bool headless = frames >= 0;
    if (headless && !shot) {
        fprintf(stderr, "usage: click [--frames N --shot OUT.png [--click X,Y]] [MAP]\n");
        return 2;
    }
    if (headless) {
        /* No window: a memory bitmap stands in for the screen. */
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_color_depth(16);
        screen = create_bitmap(VIEW_W, VIEW_H);
    } else {
        allegro_init();
        install_keyboard();
        install_timer();
        install_mouse();
        set_color_depth(16);
        if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, VIEW_W, VIEW_H, 0, 0) != 0) {
            allegro_message("click: no 640x480 window: %s\n", allegro_error);
            return 1;
        }
    }
    if (MapLoad(mapfile) != 0) {
        allegro_message("click: %s: %s (code %d)\n", mapfile, maperrortext, maperror);
        return 1;
    }

    BITMAP *buffer = create_bitmap(VIEW_W, VIEW_H);
    const int scrollx = 0, scrolly = 0;
    if (headless && clickx >= 0) click_at(clickx, clicky, scrollx, scrolly);
    int held = 0; /* the button was down last frame: one change a click */
    for (int frame = 0; headless ? frame < frames : !key[KEY_ESC]; frame++) {
        if (!headless) {
            const int down = mouse_b & 1;
            if (down && !held) click_at(mouse_x, mouse_y, scrollx, scrolly);
            held = down;
        }
        clear_to_color(buffer, makecol(0, 0, 0));
        MapDrawBG(buffer, scrollx, scrolly, 0, 0, VIEW_W, VIEW_H);
        if (!headless) {
            /* A small cross as the pointer. */
            hline(buffer, mouse_x - 5, mouse_y, mouse_x + 5, makecol(255, 255, 255));
            vline(buffer, mouse_x, mouse_y - 5, mouse_y + 5, makecol(255, 255, 255));
            vsync();
            blit(buffer, screen, 0, 0, 0, 0, VIEW_W, VIEW_H);
            rest(15);
        }
    }

    int status = 0;
    if (headless && save_png(shot, buffer, NULL) != 0) {
        fprintf(stderr, "click: cannot write %s\n", shot);
        status = 1;
    }
    destroy_bitmap(buffer);
    MapFreeMem();
    return status;
}
END_OF_MAIN()
