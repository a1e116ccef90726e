/* parallax.cpp - a backdrop that scrolls at half speed behind the map's
 * see-through blocks (MapMakeParallaxBitmap, MapDrawParallax, MapDrawBGT).
 *
 *   parallax [MAP]                              a 640x480 window; arrows scroll, Esc quits
 *   parallax --frames N --shot OUT.png [MAP]    N frames into a memory bitmap, the last saved
 *
 * MAP is parallax.fmp unless given. */
#include <allegro.h>
#include <errno.h>
#include <loadpng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mapengine.h"

const int VIEW_W = 640, VIEW_H = 480;
const int STEP = 4; /* pixels the view moves in a frame */

/* The backdrop: a sky that darkens upward, with pale round clouds. */
static BITMAP *make_backdrop(void) {
    BITMAP *pic = create_bitmap(192, 128);
    if (!pic) return NULL;
    for (int y = 0; y < pic->h; y++)
        for (int x = 0; x < pic->w; x++)
            putpixel(pic, x, y, makecol(40 + y / 2, 90 + y, 200));
    circlefill(pic, 40, 30, 14, makecol(235, 235, 245));
    circlefill(pic, 58, 34, 11, makecol(235, 235, 245));
    circlefill(pic, 140, 70, 16, makecol(225, 225, 240));
    return pic;
}

int main(int argc, char **argv) {
    const char *mapfile = "parallax.fmp", *shot = NULL;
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
        fprintf(stderr, "usage: parallax [--frames N --shot OUT.png] [MAP]\n");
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
            allegro_message("parallax: no 640x480 window: %s\n", allegro_error);
            return 1;
        }
    }
    if (MapLoad(mapfile) != 0) {
        allegro_message("parallax: %s: %s (code %d)\n", mapfile, maperrortext, maperror);
        return 1;
    }
    /* The parallax bitmap is the picture with a wrapped margin; ours to free. */
    BITMAP *picture = make_backdrop();
    BITMAP *backdrop = picture ? MapMakeParallaxBitmap(picture, 0) : NULL;
    if (!backdrop) {
        allegro_message("parallax: no memory for the backdrop\n");
        MapFreeMem();
        return 1;
    }

    BITMAP *buffer = create_bitmap(VIEW_W, VIEW_H);
    const int mapw = mapwidth * mapblockwidth, maph = mapheight * mapblockheight;
    const int maxx = mapw > VIEW_W ? mapw - VIEW_W : 0, maxy = maph > VIEW_H ? maph - VIEW_H : 0;
    const int w = mapw < VIEW_W ? mapw : VIEW_W, h = maph < VIEW_H ? maph : VIEW_H;
    int scrollx = 0, scrolly = 0;
    for (int frame = 0; headless ? frame < frames : !key[KEY_ESC]; frame++) {
        if (!headless) {
            if (key[KEY_LEFT]) scrollx -= STEP;
            if (key[KEY_RIGHT]) scrollx += STEP;
            if (key[KEY_UP]) scrolly -= STEP;
            if (key[KEY_DOWN]) scrolly += STEP;
        }
        scrollx = scrollx < 0 ? 0 : scrollx > maxx ? maxx : scrollx;
        scrolly = scrolly < 0 ? 0 : scrolly > maxy ? maxy : scrolly;

        clear_to_color(buffer, makecol(0, 0, 0));
        /* Backdrop first, then the blocks, the see-through ones masked. */
        MapDrawParallax(buffer, backdrop, scrollx, scrolly, 0, 0, w, h);
        MapDrawBGT(buffer, scrollx, scrolly, 0, 0, w, h);
        MapDrawFG(buffer, scrollx, scrolly, 0, 0, w, h, 0);
        if (!headless) {
            vsync();
            blit(buffer, screen, 0, 0, 0, 0, VIEW_W, VIEW_H);
            rest(15);
        }
    }

    int status = 0;
    if (headless && save_png(shot, buffer, NULL) != 0) {
        fprintf(stderr, "parallax: cannot write %s\n", shot);
        status = 1;
    }
    destroy_bitmap(buffer);
    destroy_bitmap(backdrop);
    destroy_bitmap(picture);
    MapFreeMem();
    return status;
}
END_OF_MAIN()
