/* isometric.cpp - a staggered (isometric) map drawn row by row with
 * MapA5DrawRow on Allegro 5, and a ball that walks up and down a column
 * between the rows, hidden by the crates of the rows in front of it.
 *
 *   isometric [MAP]                              a 640x480 window; arrows scroll, Esc quits
 *   isometric --frames N --shot OUT.png [MAP]    N frames into a memory bitmap, the last saved
 *
 * MAP is isometric.fmp unless given. Headless, the target is a 32-bit
 * memory bitmap and the picture is the Allegro 4 example's. */
#include <allegro5/allegro.h>
#include <allegro5/allegro_image.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mapengine_allegro5.h"

const int VIEW_W = 640, VIEW_H = 480;
const int STEP = 4;       /* pixels the view moves in a frame */
const int WALK_COL = 5;   /* the column the ball walks along */
const int ROW_FRAMES = 6; /* frames the ball spends on a row */

/* Where the ball stands: the map cell, and the cell's place in the target
 * once the row drawing has passed it. */
struct Ball {
    int row, seen, x, y;
};

/* MapA5DrawRow calls this before each cell it draws: it notes where the
 * ball's cell lands. */
static void note_cell(void *user, int column, int row, int cellx, int celly) {
    Ball *b = (Ball *)user;
    if (column == WALK_COL && row == b->row) {
        b->seen = 1;
        b->x = cellx;
        b->y = celly;
    }
}

/* The ball's row after frame frames: rows 2 to height - 3 and back. */
static int walk_row(int height, int frame) {
    const int span = height - 5, k = frame / ROW_FRAMES % (2 * span);
    return 2 + (k < span ? k : 2 * span - k);
}

/* The ball: a filled circle with a rim, drawn span by span and pixel by
 * pixel the way Allegro 4's circlefill and circle step round a circle, so
 * that both examples draw the same ball. Pixels outside the target are
 * left out. */
static void span(ALLEGRO_BITMAP *t, int x1, int x2, int y, ALLEGRO_COLOR c) {
    if (y < 0 || y >= al_get_bitmap_height(t)) return;
    for (int x = x1 < 0 ? 0 : x1; x <= x2 && x < al_get_bitmap_width(t); x++)
        al_put_pixel(x, y, c);
}
static void disc(ALLEGRO_BITMAP *t, int x, int y, int r, ALLEGRO_COLOR c) {
    int cx = 0, cy = r, df = 1 - r, d_e = 3, d_se = -2 * r + 5;
    do {
        span(t, x - cy, x + cy, y - cx, c);
        if (cx) span(t, x - cy, x + cy, y + cx, c);
        if (df < 0) {
            df += d_e;
            d_e += 2;
            d_se += 2;
        } else {
            if (cx != cy) {
                span(t, x - cx, x + cx, y - cy, c);
                if (cy) span(t, x - cx, x + cx, y + cy, c);
            }
            df += d_se;
            d_e += 2;
            d_se += 4;
            cy--;
        }
        cx++;
    } while (cx <= cy);
}
static void ring(ALLEGRO_BITMAP *t, int x, int y, int r, ALLEGRO_COLOR c) {
    int cx = 0, cy = r, df = 1 - r, d_e = 3, d_se = -2 * r + 5;
    do {
        span(t, x + cx, x + cx, y + cy, c);
        if (cx) span(t, x - cx, x - cx, y + cy, c);
        if (cy) span(t, x + cx, x + cx, y - cy, c);
        if (cx && cy) span(t, x - cx, x - cx, y - cy, c);
        if (cx != cy) {
            span(t, x + cy, x + cy, y + cx, c);
            if (cx) span(t, x + cy, x + cy, y - cx, c);
            if (cy) span(t, x - cy, x - cy, y + cx, c);
            if (cx && cy) span(t, x - cy, x - cy, y - cx, c);
        }
        if (df < 0) {
            df += d_e;
            d_e += 2;
            d_se += 2;
        } else {
            df += d_se;
            d_e += 2;
            d_se += 4;
            cy--;
        }
        cx++;
    } while (cx <= cy);
}

static void draw_ball(ALLEGRO_BITMAP *t, int cx, int cy) {
    /* The colours the Allegro 4 example's makecol(250, 230, 40) and
     * makecol(60, 40, 0) give on its 16-bit screen. */
    const ALLEGRO_COLOR yellow = al_map_rgb(255, 231, 41), brown = al_map_rgb(57, 40, 0);
    /* al_put_pixel writes into a locked region: lock the ball's square. */
    int x0 = cx - 10, y0 = cy - 10, x1 = cx + 11, y1 = cy + 11;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > al_get_bitmap_width(t)) x1 = al_get_bitmap_width(t);
    if (y1 > al_get_bitmap_height(t)) y1 = al_get_bitmap_height(t);
    if (x0 >= x1 || y0 >= y1) return;
    if (!al_lock_bitmap_region(t, x0, y0, x1 - x0, y1 - y0, ALLEGRO_PIXEL_FORMAT_ANY,
                               ALLEGRO_LOCK_READWRITE))
        return;
    disc(t, cx, cy, 10, yellow);
    ring(t, cx, cy, 10, brown);
    al_unlock_bitmap(t);
}

static bool draw_frame(MapA5 *map, ALLEGRO_BITMAP *t, int scrollx, int scrolly, int frame) {
    const MapData *d = MapA5Data(map);
    al_set_target_bitmap(t);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    if (MapA5DrawBG(map, 0, scrollx, scrolly, 0, 0, VIEW_W, VIEW_H) != 0) return false;
    Ball ball = {walk_row(d->height, frame), 0, 0, 0};
    /* Rows from the back to the front; the ball is drawn right after its own
     * row, so that every later row's crates cover it. */
    for (int r = 0; r < d->height; r++) {
        if (MapA5DrawRow(map, 0, scrollx, scrolly, 0, 0, VIEW_W, VIEW_H, r, note_cell, &ball) != 0)
            return false;
        if (ball.seen == 1) {
            draw_ball(t, ball.x + d->blockwidth / 2, ball.y + d->blockheight / 2 - 12);
            ball.seen = 2;
        }
    }
    return true;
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
    if (!al_init() || !al_init_image_addon()) {
        fprintf(stderr, "isometric: cannot start Allegro\n");
        return 1;
    }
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
        al_set_new_window_title("isometric");
        display = al_create_display(VIEW_W, VIEW_H);
        if (!display) {
            fprintf(stderr, "isometric: no 640x480 window\n");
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
        fprintf(stderr, "isometric: %s: %s (code %d)\n", mapfile, maperrortext, maperror);
        return 1;
    }
    const MapData *d = MapA5Data(map);
    if (d->blockstaggerx == 0 && d->blockstaggery == 0) {
        fprintf(stderr, "isometric: %s is not a staggered map\n", mapfile);
        MapA5Free(map);
        return 1;
    }

    /* The map's extent: half-shifted rows, blockgapy apart in pairs. */
    const int mapw = d->width * d->blockgapx, maph = d->height / 2 * d->blockgapy;
    const int maxx = mapw > VIEW_W ? mapw - VIEW_W : 0, maxy = maph > VIEW_H ? maph - VIEW_H : 0;
    int scrollx = 0, scrolly = 0;
    bool quit = false;
    for (int frame = 0; headless ? frame < frames : !quit; frame++) {
        if (!headless) {
            ALLEGRO_EVENT ev;
            al_wait_for_event(queue, &ev);
            if (ev.type == ALLEGRO_EVENT_DISPLAY_CLOSE) break;
            if (ev.type != ALLEGRO_EVENT_TIMER) {
                frame--;
                continue;
            }
            ALLEGRO_KEYBOARD_STATE keys;
            al_get_keyboard_state(&keys);
            quit = al_key_down(&keys, ALLEGRO_KEY_ESCAPE);
            if (al_key_down(&keys, ALLEGRO_KEY_LEFT)) scrollx -= STEP;
            if (al_key_down(&keys, ALLEGRO_KEY_RIGHT)) scrollx += STEP;
            if (al_key_down(&keys, ALLEGRO_KEY_UP)) scrolly -= STEP;
            if (al_key_down(&keys, ALLEGRO_KEY_DOWN)) scrolly += STEP;
        }
        scrollx = scrollx < 0 ? 0 : scrollx > maxx ? maxx : scrollx;
        scrolly = scrolly < 0 ? 0 : scrolly > maxy ? maxy : scrolly;
        if (!draw_frame(map, target, scrollx, scrolly, frame)) {
            fprintf(stderr, "isometric: cannot draw: %s\n", maperrortext);
            return 1;
        }
        if (!headless) al_flip_display();
    }

    int status = 0;
    if (headless && !al_save_bitmap(shot, target)) {
        fprintf(stderr, "isometric: cannot write %s\n", shot);
        status = 1;
    }
    MapA5Free(map);
    if (headless) al_destroy_bitmap(target);
    if (display) al_destroy_display(display);
    return status;
}
