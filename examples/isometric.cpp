/* isometric.cpp - a staggered (isometric) map drawn row by row with
 * MapDrawRow, and a ball that walks up and down a column between the rows,
 * hidden by the crates of the rows in front of it.
 *
 *   isometric [MAP]                              a 640x480 window; arrows scroll, Esc quits
 *   isometric --frames N --shot OUT.png [MAP]    N frames into a memory bitmap, the last saved
 *
 * MAP is isometric.fmp unless given. */
#include <allegro.h>
#include <errno.h>
#include <loadpng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mapengine.h"

const int VIEW_W = 640, VIEW_H = 480;
const int STEP = 4;       /* pixels the view moves in a frame */
const int WALK_COL = 5;   /* the column the ball walks along */
const int ROW_FRAMES = 6; /* frames the ball spends on a row */

/* Where the ball stands: the map cell, and the cell's place in the buffer
 * once the row drawing has passed it. */
static int ball_row, ball_seen, ball_x, ball_y;

/* MapDrawRow calls this before each cell it draws: it notes where the
 * ball's cell lands. */
static void note_cell(int column, int row, int cellx, int celly) {
    if (column == WALK_COL && row == ball_row) {
        ball_seen = 1;
        ball_x = cellx;
        ball_y = celly;
    }
}

/* The ball's row after frame frames: rows 2 to mapheight - 3 and back. */
static int walk_row(int frame) {
    const int span = mapheight - 5, k = frame / ROW_FRAMES % (2 * span);
    return 2 + (k < span ? k : 2 * span - k);
}

static void draw_frame(BITMAP *buffer, int scrollx, int scrolly, int frame) {
    clear_to_color(buffer, makecol(0, 0, 0));
    MapDrawBG(buffer, scrollx, scrolly, 0, 0, VIEW_W, VIEW_H); /* the diamonds */
    ball_row = walk_row(frame);
    ball_seen = 0;
    /* Rows from the back to the front; the ball is drawn right after its own
     * row, so that every later row's crates cover it. */
    for (int r = 0; r < mapheight; r++) {
        MapDrawRow(buffer, scrollx, scrolly, 0, 0, VIEW_W, VIEW_H, r, note_cell);
        if (ball_seen == 1) {
            const int cx = ball_x + mapblockwidth / 2, cy = ball_y + mapblockheight / 2;
            circlefill(buffer, cx, cy - 12, 10, makecol(250, 230, 40));
            circle(buffer, cx, cy - 12, 10, makecol(60, 40, 0));
            ball_seen = 2;
        }
    }
}

int main(int argc, char **argv) {
    const char *mapfile = "isometric.fmp", *shot = NULL;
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
        fprintf(stderr, "usage: isometric [--frames N --shot OUT.png] [MAP]\n");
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
            allegro_message("isometric: no 640x480 window: %s\n", allegro_error);
            return 1;
        }
    }
    if (MapLoad(mapfile) != 0) {
        allegro_message("isometric: %s: %s (code %d)\n", mapfile, maperrortext, maperror);
        return 1;
    }
    if (mapblockstaggerx == 0 && mapblockstaggery == 0) {
        allegro_message("isometric: %s is not a staggered map\n", mapfile);
        MapFreeMem();
        return 1;
    }

    BITMAP *buffer = create_bitmap(VIEW_W, VIEW_H);
    /* The map's extent: half-shifted rows, mapblockgapy apart in pairs. */
    const int mapw = mapwidth * mapblockgapx, maph = mapheight / 2 * mapblockgapy;
    const int maxx = mapw > VIEW_W ? mapw - VIEW_W : 0, maxy = maph > VIEW_H ? maph - VIEW_H : 0;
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
        draw_frame(buffer, scrollx, scrolly, frame);
        if (!headless) {
            vsync();
            blit(buffer, screen, 0, 0, 0, 0, VIEW_W, VIEW_H);
            rest(15);
        }
    }

    int status = 0;
    if (headless && save_png(shot, buffer, NULL) != 0) {
        fprintf(stderr, "isometric: cannot write %s\n", shot);
        status = 1;
    }
    destroy_bitmap(buffer);
    MapFreeMem();
    return status;
}
END_OF_MAIN()
