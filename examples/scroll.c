/* scroll.c - scrolling a plain map with the arrow keys, in C99.
 *
 *   scroll [MAP]                              a 640x480 window; arrows scroll, Esc quits
 *   scroll --frames N --shot OUT.png [MAP]    N frames into a memory bitmap, the last saved
 *
 * MAP is scroll.fmp unless given. Each frame clears the buffer, keeps the
 * view inside the map, and draws the background and the first foreground. */
#include <allegro.h>
#include <errno.h>
#include <loadpng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mapengine.h"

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

    if (headless) {
        /* No window: a memory bitmap stands in for the screen, whose depth
         * the load converts the graphics to. */
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_color_depth(16);
        screen = create_bitmap(VIEW_W, VIEW_H);
    } else {
        allegro_init();
        install_keyboard();
        install_timer();
        set_color_depth(16);
        if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, VIEW_W, VIEW_H, 0, 0) != 0) {
            allegro_message("scroll: no 640x480 window: %s\n", allegro_error);
            return 1;
        }
    }
    if (MapLoad(mapfile) != 0) {
        allegro_message("scroll: %s: %s (code %d)\n", mapfile, maperrortext, maperror);
        return 1;
    }

    BITMAP *buffer = create_bitmap(VIEW_W, VIEW_H);
    const int mapw = mapwidth * mapblockwidth, maph = mapheight * mapblockheight;
    /* The largest scroll that keeps the view on the map; 0 on a small map. */
    const int maxx = mapw > VIEW_W ? mapw - VIEW_W : 0, maxy = maph > VIEW_H ? maph - VIEW_H : 0;
    int scrollx = 0, scrolly = 0;
    for (int frame = 0; headless ? frame < frames : !key[KEY_ESC]; frame++) {
        if (!headless) {
            if (key[KEY_LEFT]) scrollx -= STEP;
            if (key[KEY_RIGHT]) scrollx += STEP;
            if (key[KEY_UP]) scrolly -= STEP;
            if (key[KEY_DOWN]) scrolly += STEP;
        }
        scrollx = clamp(scrollx, 0, maxx);
        scrolly = clamp(scrolly, 0, maxy);

        clear_to_color(buffer, makecol(0, 0, 0));
        MapDrawBG(buffer, scrollx, scrolly, 0, 0, mapw < VIEW_W ? mapw : VIEW_W,
                  maph < VIEW_H ? maph : VIEW_H);
        MapDrawFG(buffer, scrollx, scrolly, 0, 0, mapw < VIEW_W ? mapw : VIEW_W,
                  maph < VIEW_H ? maph : VIEW_H, 0);
        if (!headless) {
            vsync();
            blit(buffer, screen, 0, 0, 0, 0, VIEW_W, VIEW_H);
            rest(15);
        }
    }

    int status = 0;
    if (headless && save_png(shot, buffer, NULL) != 0) {
        fprintf(stderr, "scroll: cannot write %s\n", shot);
        status = 1;
    }
    destroy_bitmap(buffer);
    MapFreeMem();
    return status;
}
END_OF_MAIN()
