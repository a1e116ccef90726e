/* example_check.cpp - checks the picture an example saved with --frames N
 * --shot against what the engine draws for the same state: the example's
 * map loaded here, the same number of frames (animation ticks, walking
 * steps) and clicks applied, drawn by the engine's calls into a memory
 * bitmap and compared pixel by pixel with the saved picture.
 *
 * Usage: example_check NAME MAP SHOT.png FRAMES [COL,ROW]
 *   NAME   the example (scroll, isometric, parallax, animation, memory, click)
 *   COL,ROW  for click: the cell the example's --click was aimed at
 * Exit status: 0 the pictures are equal, 1 they differ, 2 usage or input. */
#include <allegro.h>
#include <errno.h>
#include <loadpng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "mapengine.h"

namespace {

const int VIEW_W = 640, VIEW_H = 480;

/* The plain examples: backgrounds and the first foreground over black, the
 * drawing stopped at the map's edge. */
void draw_plain(BITMAP *b) {
    const int w = std::min(VIEW_W, mapwidth * mapblockwidth);
    const int h = std::min(VIEW_H, mapheight * mapblockheight);
    MapDrawBG(b, 0, 0, 0, 0, w, h);
    MapDrawFG(b, 0, 0, 0, 0, w, h, 0);
}

/* isometric: the ball on column 5 of row 2 + k (k the walking step, six
 * frames a row, back and forth over rows 2 .. mapheight - 3), drawn after
 * its own row at the position MapDrawRow gives that cell. */
int ball_row, ball_x, ball_y, ball_seen;
void note(int column, int row, int x, int y) {
    if (column == 5 && row == ball_row) ball_seen = 1, ball_x = x, ball_y = y;
}
void draw_isometric(BITMAP *b, int frames) {
    const int span = mapheight - 5, k = (frames - 1) / 6 % (2 * span);
    ball_row = 2 + (k < span ? k : 2 * span - k);
    MapDrawBG(b, 0, 0, 0, 0, VIEW_W, VIEW_H);
    for (int r = 0; r < mapheight; r++) {
        ball_seen = 0;
        MapDrawRow(b, 0, 0, 0, 0, VIEW_W, VIEW_H, r, note);
        if (ball_seen) {
            const int cx = ball_x + mapblockwidth / 2, cy = ball_y + mapblockheight / 2 - 12;
            circlefill(b, cx, cy, 10, makecol(250, 230, 40));
            circle(b, cx, cy, 10, makecol(60, 40, 0));
        }
    }
}

/* parallax: the example's backdrop, the see-through blocks masked over it. */
bool draw_parallax(BITMAP *b) {
    BITMAP *pic = create_bitmap(192, 128);
    for (int y = 0; y < pic->h; y++)
        for (int x = 0; x < pic->w; x++)
            putpixel(pic, x, y, makecol(40 + y / 2, 90 + y, 200));
    circlefill(pic, 40, 30, 14, makecol(235, 235, 245));
    circlefill(pic, 58, 34, 11, makecol(235, 235, 245));
    circlefill(pic, 140, 70, 16, makecol(225, 225, 240));
    BITMAP *par = MapMakeParallaxBitmap(pic, 0);
    if (!par) return false;
    const int w = std::min(VIEW_W, mapwidth * mapblockwidth);
    const int h = std::min(VIEW_H, mapheight * mapblockheight);
    MapDrawParallax(b, par, 0, 0, 0, 0, w, h);
    MapDrawBGT(b, 0, 0, 0, 0, w, h);
    MapDrawFG(b, 0, 0, 0, 0, w, h, 0);
    destroy_bitmap(par);
    destroy_bitmap(pic);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: example_check NAME MAP SHOT.png FRAMES [COL,ROW]\n");
        return 2;
    }
    const std::string name = argv[1];
    const int frames = atoi(argv[4]);
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(16);
    screen = create_bitmap(VIEW_W, VIEW_H);
    BITMAP *shot = load_png(argv[3], nullptr);
    if (!shot) {
        fprintf(stderr, "example_check: cannot read %s\n", argv[3]);
        return 2;
    }
    if (MapLoad(argv[2]) != 0) {
        fprintf(stderr, "example_check: %s: %s\n", argv[2], maperrortext);
        return 2;
    }

    BITMAP *want = create_bitmap(VIEW_W, VIEW_H);
    clear_to_color(want, makecol(0, 0, 0));
    if (name == "scroll" || name == "memory") {
        draw_plain(want);
    } else if (name == "animation") {
        for (int t = 0; t < frames; t++)
            MapUpdateAnims();
        draw_plain(want);
    } else if (name == "isometric") {
        draw_isometric(want, frames);
    } else if (name == "parallax") {
        if (!draw_parallax(want)) return 2;
    } else if (name == "click") {
        int col = -1, row = -1;
        if (argc > 5 && sscanf(argv[5], "%d,%d", &col, &row) == 2) {
            /* Grass (block 1) and water (block 2) swap places. */
            const int v = mappt[row * mapwidth + col];
            MapSetBlock(col, row, v == 1 ? 2 : 1);
        }
        MapDrawBG(want, 0, 0, 0, 0, VIEW_W, VIEW_H);
    } else {
        fprintf(stderr, "example_check: no example called '%s'\n", argv[1]);
        return 2;
    }

    if (shot->w != VIEW_W || shot->h != VIEW_H) {
        fprintf(stderr, "example_check: %s is %dx%d, not %dx%d\n", argv[3], shot->w, shot->h,
                VIEW_W, VIEW_H);
        return 1;
    }
    long differ = 0;
    int fx = -1, fy = -1;
    const int sd = bitmap_color_depth(shot);
    for (int y = 0; y < VIEW_H; y++)
        for (int x = 0; x < VIEW_W; x++) {
            const int a = getpixel(shot, x, y), b = getpixel(want, x, y);
            if (getr_depth(sd, a) != getr(b) || getg_depth(sd, a) != getg(b) ||
                getb_depth(sd, a) != getb(b)) {
                if (differ++ == 0) fx = x, fy = y;
            }
        }
    if (differ) {
        fprintf(stderr,
                "example_check: %s: %ld pixels differ from the engine's drawing, the first at (%d, "
                "%d)\n",
                name.c_str(), differ, fx, fy);
        return 1;
    }
    printf("example_check: %s: %s equals the engine's drawing after %d frames\n", name.c_str(),
           argv[3], frames);
    MapFreeMem();
    return 0;
}
