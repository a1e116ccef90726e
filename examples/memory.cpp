/* memory.cpp - a map decoded from memory: the program reads the file into a
 * buffer of its own (it could as well come from an archive or the network)
 * and hands the image and its size to MapDecodeSized.
 *
 *   memory [MAP]                              a 640x480 window; Esc quits
 *   memory --frames N --shot OUT.png [MAP]    N frames into a memory bitmap, the last saved
 *
 * MAP is memory.fmp unless given. */
#include <allegro.h>
#include <errno.h>
#include <loadpng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mapengine.h"

const int VIEW_W = 640, VIEW_H = 480;

/* The whole file in a malloc'd buffer, its size in *size; null on failure. */
static unsigned char *read_file(const char *name, long *size) {
    FILE *f = fopen(name, "rb");
    if (!f) return NULL;
    unsigned char *data = NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (*size = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
        data = (unsigned char *)malloc(*size > 0 ? size_t(*size) : 1);
        if (data && fread(data, 1, size_t(*size), f) != size_t(*size)) {
            free(data);
            data = NULL;
        }
    }
    fclose(f);
    return data;
}

int main(int argc, char **argv) {
    const char *mapfile = "memory.fmp", *shot = NULL;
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
        fprintf(stderr, "usage: memory [--frames N --shot OUT.png] [MAP]\n");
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
            allegro_message("memory: no 640x480 window: %s\n", allegro_error);
            return 1;
        }
    }

    long size = 0;
    unsigned char *image = read_file(mapfile, &size);
    if (!image) {
        allegro_message("memory: cannot read %s\n", mapfile);
        return 1;
    }
    /* The sized entry point reads nothing past image + size, however the
     * file is cut or its lengths lie. */
    const int loaded = MapDecodeSized(image, size);
    free(image); /* the engine keeps copies of what it needs */
    if (loaded != 0) {
        allegro_message("memory: %s: %s (code %d)\n", mapfile, maperrortext, maperror);
        return 1;
    }

    BITMAP *buffer = create_bitmap(VIEW_W, VIEW_H);
    const int mapw = mapwidth * mapblockwidth, maph = mapheight * mapblockheight;
    const int w = mapw < VIEW_W ? mapw : VIEW_W, h = maph < VIEW_H ? maph : VIEW_H;
    for (int frame = 0; headless ? frame < frames : !key[KEY_ESC]; frame++) {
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
        fprintf(stderr, "memory: cannot write %s\n", shot);
        status = 1;
    }
    destroy_bitmap(buffer);
    MapFreeMem();
    return status;
}
END_OF_MAIN()
