/* animation.cpp - animated blocks: water that cycles through its frames and
 * lamps that bounce through theirs, one MapUpdateAnims tick a frame.
 *
 *   animation [MAP]                              a 640x480 window; Esc quits
 *   animation --frames N --shot OUT.png [MAP]    N frames into a memory bitmap, the last saved
 *
 * MAP is animation.fmp unless given. The last frame shows the map after N
 * ticks. */
#include <allegro.h>
#include <errno.h>
#include <loadpng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mapengine.h"

const int VIEW_W = 640, VIEW_H = 480;

int main(int argc, char **argv) {
    const char *mapfile = "animation.fmp", *shot = NULL;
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
        fprintf(stderr, "usage: animation [--frames N --shot OUT.png] [MAP]\n");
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
        set_color_depth(16);
        if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, VIEW_W, VIEW_H, 0, 0) != 0) {
            allegro_message("animation: no 640x480 window: %s\n", allegro_error);
            return 1;
        }
    }
    if (MapLoad(mapfile) != 0) {
        allegro_message("animation: %s: %s (code %d)\n", mapfile, maperrortext, maperror);
        return 1;
    }

    BITMAP *buffer = create_bitmap(VIEW_W, VIEW_H);
    const int mapw = mapwidth * mapblockwidth, maph = mapheight * mapblockheight;
    const int w = mapw < VIEW_W ? mapw : VIEW_W, h = maph < VIEW_H ? maph : VIEW_H;
    for (int frame = 0; headless ? frame < frames : !key[KEY_ESC]; frame++) {
        /* One tick a frame: each record counts down its delay and then
         * moves to its next frame; the cells that refer to it follow. */
        MapUpdateAnims();
        clear_to_color(buffer, makecol(0, 0, 0));
        MapDrawBG(buffer, 0, 0, 0, 0, w, h);
        MapDrawFG(buffer, 0, 0, 0, 0, w, h, 0);
        if (!headless) {
            vsync();
            blit(buffer, screen, 0, 0, 0, 0, VIEW_W, VIEW_H);
            rest(15);
        }
    }

    int status = 0;
    if (headless && save_png(shot, buffer, NULL) != 0) {
        fprintf(stderr, "animation: cannot write %s\n", shot);
        status = 1;
    }
    destroy_bitmap(buffer);
    MapFreeMem();
    return status;
}
END_OF_MAIN()
