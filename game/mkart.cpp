/* mkart.cpp - draws the game's pictures by code: the player's sprite sheet
 * (eight 50 x 64 frames: standing, then a walk cycle facing right) and the
 * tileset of the sample level (32 x 32 blocks). Runs without a display.
 */
#include <allegro.h>
#include <loadpng.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

/* ------------------------------------------------------------ helpers */

static const int DEPTH = 24; /* both pictures are drawn and saved at 24 bits */

static int rgb(int r, int g, int b) {
    return makecol_depth(DEPTH, r, g, b);
}
static int mask_colour() {
    return rgb(255, 0, 255);
}

static int clamp255(double v) {
    return v < 0 ? 0 : v > 255 ? 255 : int(v + 0.5);
}

/* Scales a colour by f (1 keeps it, below 1 darkens, above 1 lightens). */
static int shade(int r, int g, int b, double f) {
    return rgb(clamp255(r * f), clamp255(g * f), clamp255(b * f));
}

/* A small deterministic noise source, so the pictures are the same on every build. */
static unsigned int noise_state = 12345;
static void noise_seed(unsigned int s) {
    noise_state = s * 2654435761u + 1;
}
static double noise() { /* 0 .. 1 */
    noise_state = noise_state * 1103515245u + 12345u;
    return ((noise_state >> 8) & 0xffff) / 65535.0;
}

/* 4 x 4 ordered-dither thresholds, 0 .. 15. */
static const int bayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

/* A colour component v (0..255, fractional) rounded to the levels a 16-bit
 * map keeps (bits levels: 32 or 64) with ordered dithering at pixel (x, y),
 * returned as the 8-bit value that maps back to that level exactly. */
static int dither(double v, int bits, int x, int y) {
    int levels = (1 << bits) - 1;
    double t = (bayer4[y & 3][x & 3] + 0.5) / 16.0;
    int q = int(v / 255.0 * levels + t);
    if (q > levels) q = levels;
    if (q < 0) q = 0;
    return bits == 5 ? (q << 3) | (q >> 2) : (q << 2) | (q >> 4);
}

static int dithered(double r, double g, double b, int x, int y) {
    return rgb(dither(r, 5, x, y), dither(g, 6, x, y), dither(b, 5, x, y));
}

/* A thick line: discs of radius r along (x1, y1) - (x2, y2). */
static void capsule(BITMAP *bmp, double x1, double y1, double x2, double y2, int r, int col) {
    double dx = x2 - x1, dy = y2 - y1;
    int steps = int(sqrt(dx * dx + dy * dy)) * 2 + 1;
    for (int i = 0; i <= steps; i++) {
        double t = double(i) / steps;
        circlefill(bmp, int(x1 + dx * t + 0.5), int(y1 + dy * t + 0.5), r, col);
    }
}

/* ------------------------------------------------------- sprite sheet */

static const int FRAME_W = 50, FRAME_H = 64, FRAMES = 8;

struct Limb {
    double hx, hy; /* joint the limb hangs from */
    double a1, a2; /* angles from straight down, radians, positive toward the front */
    double l1, l2; /* segment lengths */
};

static void limb_points(const Limb &l, double *mx, double *my, double *ex, double *ey) {
    *mx = l.hx + l.l1 * sin(l.a1);
    *my = l.hy + l.l1 * cos(l.a1);
    *ex = *mx + l.l2 * sin(l.a2);
    *ey = *my + l.l2 * cos(l.a2);
}

/* Draws one limb: outline first, then the fill, then a shoe or a hand. */
static void draw_limb(BITMAP *bmp, const Limb &l, int r, int fill, int end_fill, bool shoe) {
    int outline = rgb(25, 20, 30);
    double mx, my, ex, ey;
    limb_points(l, &mx, &my, &ex, &ey);
    capsule(bmp, l.hx, l.hy, mx, my, r + 1, outline);
    capsule(bmp, mx, my, ex, ey, r + 1, outline);
    if (shoe) {
        ellipsefill(bmp, int(ex + 3), int(ey), 6, 3, outline);
        capsule(bmp, l.hx, l.hy, mx, my, r, fill);
        capsule(bmp, mx, my, ex, ey, r, fill);
        ellipsefill(bmp, int(ex + 3), int(ey), 5, 2, end_fill);
    } else {
        circlefill(bmp, int(ex), int(ey), r + 2, outline);
        capsule(bmp, l.hx, l.hy, mx, my, r, fill);
        capsule(bmp, mx, my, ex, ey, r, fill);
        circlefill(bmp, int(ex), int(ey), r + 1, end_fill);
    }
}

/* Draws the figure of one frame into bmp at (ox, 0). Frame 0 stands; frames
 * 1..7 are evenly spaced phases of one walk cycle. The lowest foot always
 * touches row 62, so the body bobs with the stride. */
static void draw_guy(BITMAP *bmp, int ox, int frame) {
    const double PI = 3.14159265358979;
    double phase = frame == 0 ? 0 : 2 * PI * (frame - 1) / 7.0;
    double swing = frame == 0 ? 0 : 0.5;
    double s = sin(phase), c = cos(phase);

    /* legs: thigh and shin angles; the leg swinging forward bends its knee */
    double hipx = ox + 24, hipy = 40;
    Limb front = {hipx + 3, hipy, swing * s, 0, 11, 11};
    Limb back = {hipx - 3, hipy, -swing * s, 0, 11, 11};
    front.a2 = front.a1 - (frame ? 0.9 * (c > 0 ? c : 0) : 0);
    back.a2 = back.a1 - (frame ? 0.9 * (c < 0 ? -c : 0) : 0);
    if (frame == 0) {
        front.a1 = front.a2 = 0.10;
        back.a1 = back.a2 = -0.10;
    }
    double mx, my, fy, by, ex;
    limb_points(front, &mx, &my, &ex, &fy);
    limb_points(back, &mx, &my, &ex, &by);
    double lift = 62 - 2 - (fy > by ? fy : by); /* shoe half-height below the foot point */
    front.hy += lift;
    back.hy += lift;
    double top = lift; /* everything above the hips moves with them */

    /* arms swing against the legs */
    double shx = ox + 24, shy = 27 + top;
    Limb farm = {shx + 3, shy, -0.8 * swing * s, 0, 9, 8};
    Limb barm = {shx - 3, shy, 0.8 * swing * s, 0, 9, 8};
    farm.a2 = farm.a1 + 0.5;
    barm.a2 = barm.a1 + 0.5;
    if (frame == 0) {
        farm.a1 = 0.12;
        farm.a2 = 0.25;
        barm.a1 = -0.05;
        barm.a2 = 0.1;
    }

    int outline = rgb(25, 20, 30);
    int skin = rgb(250, 200, 155), skin_dark = rgb(215, 160, 120);
    int shirt = rgb(40, 110, 215), shirt_dark = rgb(30, 80, 165);
    int trousers = rgb(70, 60, 140), trousers_dark = rgb(50, 42, 105);
    int shoe = rgb(120, 60, 25), cap = rgb(215, 40, 35), cap_dark = rgb(160, 25, 25);

    /* far side first: back arm and back leg in darker shades */
    draw_limb(bmp, barm, 3, shirt_dark, skin_dark, false);
    draw_limb(bmp, back, 4, trousers_dark, shade(120, 60, 25, 0.75), true);

    /* body: rounded torso with a belt */
    int bx = ox + 24, by0 = int(24 + top), by1 = int(42 + top);
    ellipsefill(bmp, bx, (by0 + by1) / 2, 11, (by1 - by0) / 2 + 1, outline);
    ellipsefill(bmp, bx, (by0 + by1) / 2, 10, (by1 - by0) / 2, shirt);
    rectfill(bmp, bx - 9, by1 - 5, bx + 9, by1 - 3, rgb(60, 40, 30));
    rectfill(bmp, bx + 1, by1 - 5, bx + 3, by1 - 3, rgb(230, 200, 60)); /* buckle */
    line(bmp, bx + 6, by0 + 4, bx + 7, by1 - 7,
         shade(40, 110, 215, 1.3)); /* light from the front */

    draw_limb(bmp, front, 4, trousers, shoe, true);

    /* head with a cap whose peak points forward */
    int hx = ox + 25, hy = int(14 + top);
    circlefill(bmp, hx, hy, 10, outline);
    circlefill(bmp, hx, hy, 9, skin);
    circlefill(bmp, hx + 8, hy + 2, 2, skin_dark);                     /* nose */
    rectfill(bmp, hx + 2, hy - 2, hx + 5, hy + 1, rgb(255, 255, 255)); /* eye */
    rectfill(bmp, hx + 4, hy - 1, hx + 5, hy + 1, outline);
    line(bmp, hx + 2, hy + 5, hx + 5, hy + 5, skin_dark); /* mouth */
    /* cap: a half disc on top and a peak */
    for (int y = -10; y <= -2; y++)
        for (int x = -10; x <= 10; x++)
            if (x * x + (y + 1) * (y + 1) <= 90)
                putpixel(bmp, hx + x, hy + y, x < -6 ? cap_dark : cap);
    hline(bmp, hx - 9, hy - 2, hx + 13, outline);
    hline(bmp, hx + 4, hy - 3, hx + 13, cap_dark);
    circlefill(bmp, hx - 6, hy + 1, 2, rgb(90, 55, 30)); /* hair behind the ear */

    draw_limb(bmp, farm, 3, shirt, skin, false);
}

static BITMAP *make_guy() {
    BITMAP *sheet = create_bitmap_ex(DEPTH, FRAME_W * FRAMES, FRAME_H);
    if (!sheet) return nullptr;
    clear_to_color(sheet, mask_colour());
    for (int f = 0; f < FRAMES; f++) {
        set_clip_rect(sheet, f * FRAME_W, 0, f * FRAME_W + FRAME_W - 1, FRAME_H - 1);
        draw_guy(sheet, f * FRAME_W, f);
    }
    set_clip_rect(sheet, 0, 0, sheet->w - 1, sheet->h - 1);
    return sheet;
}

/* ------------------------------------------------------------ tileset
 * The tiles, numbered row by row in an 8-column picture; the sample level's
 * [tiles] section names the same numbers. Tile 0 is the empty block. */

enum Tile {
    T_EMPTY = 0,
    T_SKY0 = 1,     /* 1..10: sky bands of map rows 0..9, darkest at the top */
    T_HORIZON = 11, /* the flat colour below the bands */
    T_CLOUD2 = 12,  /* 12..14: cloud left, middle, right on band 2 */
    T_CLOUD4 = 15,  /* 15..17: on band 4 */
    T_CLOUD7 = 18,  /* 18..20: on band 7 */
    T_MOUNTAIN = 21,
    T_SLOPE_UP = 22,
    T_SLOPE_DOWN = 23,
    T_PEAK_LEFT = 24,
    T_PEAK_RIGHT = 25,
    T_GRASS = 26,
    T_GRASS2 = 27,
    T_GRASS_LEFT = 28,
    T_GRASS_RIGHT = 29,
    T_DIRT = 30,
    T_DIRT2 = 31,
    T_DIRT_LEFT = 32,
    T_DIRT_RIGHT = 33,
    T_BRICK = 34,
    T_STONE = 35,
    T_TUFT = 36, /* 36..40: foreground decorations, mask colour around them */
    T_FLOWERS = 37,
    T_BUSH_LEFT = 38,
    T_BUSH_RIGHT = 39,
    T_FENCE = 40,
    T_COIN = 41,  /* 41..44: coin turning, foreground */
    T_WATER = 45, /* 45..48: water surface, moving waves */
    T_WATER_DEEP = 49,
    T_TORCH = 50, /* 50..53: stone with a flickering torch */
    T_COUNT = 54
};

static const int TILE = 32, TILE_COLS = 8;

static int tile_x(int t) {
    return (t % TILE_COLS) * TILE;
}
static int tile_y(int t) {
    return (t / TILE_COLS) * TILE;
}

/* Sky colour at map pixel row y: deep blue at the top to the horizon's pale blue at row 320. */
static void sky_colour(double y, double *r, double *g, double *b) {
    double t = y / 320.0;
    if (t > 1) t = 1;
    t = t * t * 0.35 + t * 0.65;
    *r = 45 + (165 - 45) * t;
    *g = 95 + (210 - 95) * t;
    *b = 185 + (245 - 185) * t;
}

static void draw_sky(BITMAP *bmp, int t, int band) {
    for (int y = 0; y < TILE; y++)
        for (int x = 0; x < TILE; x++) {
            double r, g, b;
            sky_colour(band * TILE + y, &r, &g, &b);
            putpixel(bmp, tile_x(t) + x, tile_y(t) + y, dithered(r, g, b, x, band * TILE + y));
        }
}

/* A cloud three tiles wide over sky band band, cut into tiles t, t+1, t+2. */
static void draw_cloud(BITMAP *bmp, int t, int band, unsigned seed) {
    BITMAP *c = create_bitmap_ex(DEPTH, 3 * TILE, TILE);
    for (int y = 0; y < TILE; y++)
        for (int x = 0; x < 3 * TILE; x++) {
            double r, g, b;
            sky_colour(band * TILE + y, &r, &g, &b);
            putpixel(c, x, y, dithered(r, g, b, x, band * TILE + y));
        }
    noise_seed(seed);
    /* puffs: a row of discs with a flat bottom, shadowed below, lit on top */
    struct Puff {
        int x, y, r;
    } puffs[] = {{14, 22, 8}, {28, 17, 11}, {44, 13, 13}, {60, 16, 12}, {74, 19, 10}, {84, 23, 7}};
    for (const Puff &p : puffs)
        circlefill(c, p.x, p.y, p.r + 1, rgb(175, 190, 215));
    for (const Puff &p : puffs)
        circlefill(c, p.x, p.y + 1, p.r, rgb(205, 215, 232));
    for (const Puff &p : puffs)
        circlefill(c, p.x - 1, p.y - 1, p.r - 2, rgb(248, 250, 255));
    /* flat base: cut everything below row 27 back to sky, then a soft grey base line */
    for (int y = 28; y < TILE; y++)
        for (int x = 0; x < 3 * TILE; x++) {
            double r, g, b;
            sky_colour(band * TILE + y, &r, &g, &b);
            putpixel(c, x, y, dithered(r, g, b, x, band * TILE + y));
        }
    for (int x = 8; x < 90; x++)
        if (getpixel(c, x, 26) == rgb(205, 215, 232) || getpixel(c, x, 26) == rgb(248, 250, 255))
            putpixel(c, x, 27, rgb(185, 198, 222));
    for (int i = 0; i < 3; i++)
        blit(c, bmp, i * TILE, 0, tile_x(t + i), tile_y(t + i), TILE, TILE);
    destroy_bitmap(c);
}

static const int MR = 120, MG = 130, MB = 180; /* distant mountains */

/* Mountain rock: one flat colour with a little grain, a lit rim along a
 * slope rising to the right and a shadowed rim along one falling. */
static void mountain_pixel(BITMAP *bmp, int t, int x, int y, double f) {
    f += (noise() - 0.5) * 0.05;
    putpixel(bmp, tile_x(t) + x, tile_y(t) + y, shade(MR, MG, MB, f));
}

/* kind: 0 body, 1 slope rising to the right, 2 slope falling, 3/4 the same with snow. */
static void draw_mountain(BITMAP *bmp, int t, int kind) {
    double hr, hg, hb;
    sky_colour(320, &hr, &hg, &hb);
    noise_seed(t);
    bool up = kind == 1 || kind == 3, down = kind == 2 || kind == 4;
    for (int y = 0; y < TILE; y++)
        for (int x = 0; x < TILE; x++) {
            int edge = up     ? y - (TILE - 1 - x)
                       : down ? y - x
                              : 99; /* pixels below the silhouette */
            if (edge < 0) {
                putpixel(bmp, tile_x(t) + x, tile_y(t) + y, dithered(hr, hg, hb, x, y));
                continue;
            }
            bool snow = (kind == 3 || kind == 4) &&
                        edge < 12 - ((x * 7 + 3) % 5) - (kind == 3 ? x / 6 : (TILE - x) / 6);
            double f = 1.0;
            if (edge < 3) f = up ? 1.15 : 0.85;
            if (snow)
                putpixel(bmp, tile_x(t) + x, tile_y(t) + y,
                         kind == 3 ? rgb(245, 248, 255) : rgb(210, 220, 240));
            else
                mountain_pixel(bmp, t, x, y, f);
        }
}

/* Dirt with pebbles; edge -1/1 darkens the left/right side next to a pit. */
static void draw_dirt(BITMAP *bmp, int t, unsigned seed, int edge) {
    noise_seed(seed);
    for (int y = 0; y < TILE; y++)
        for (int x = 0; x < TILE; x++) {
            double n = noise();
            double f = 0.9 + n * 0.2 + (((x / 4 + y / 3 + (x * y) % 3) % 7) == 0 ? -0.08 : 0);
            int side = edge < 0 ? x : edge > 0 ? TILE - 1 - x : 99;
            if (side < 4) f *= 0.6 + side * 0.08;
            putpixel(bmp, tile_x(t) + x, tile_y(t) + y, shade(140, 90, 50, f));
        }
    for (int i = 0; i < 5; i++) { /* pebbles */
        int px = 4 + int(noise() * 24), py = 4 + int(noise() * 24);
        int r = 1 + int(noise() * 2);
        if ((edge < 0 && px < 7) || (edge > 0 && px > 24)) continue;
        circlefill(bmp, tile_x(t) + px, tile_y(t) + py, r + 1, rgb(95, 60, 35));
        circlefill(bmp, tile_x(t) + px, tile_y(t) + py, r, rgb(170, 150, 125));
        putpixel(bmp, tile_x(t) + px - 1, tile_y(t) + py - 1, rgb(210, 195, 175));
    }
}

/* Dirt with a grass top; the blades' lower edge repeats every tile so grass joins up. */
static void draw_grass(BITMAP *bmp, int t, unsigned seed, int edge) {
    draw_dirt(bmp, t, seed, edge);
    for (int x = 0; x < TILE; x++) {
        int depth =
            7 + int(3 * sin(x * 3.14159 / 8) * sin(x * 3.14159 / 16)) + (x % 3 == 0 ? 2 : 0);
        int side = edge < 0 ? x : edge > 0 ? TILE - 1 - x : 99;
        if (side < 5) depth += 5 - side; /* grass curls over the edge */
        for (int y = 0; y < depth; y++) {
            double f =
                1.0 - y * 0.035 + (y == 0 ? 0.15 : 0) + ((x * 5 + y * 3) % 7 == 0 ? 0.12 : 0);
            putpixel(bmp, tile_x(t) + x, tile_y(t) + y, shade(70, 170, 50, f));
        }
        putpixel(bmp, tile_x(t) + x, tile_y(t) + depth, rgb(50, 95, 30));
    }
}

static void draw_brick(BITMAP *bmp, int t) {
    int x0 = tile_x(t), y0 = tile_y(t);
    rectfill(bmp, x0, y0, x0 + TILE - 1, y0 + TILE - 1, rgb(90, 70, 60)); /* mortar */
    noise_seed(77);
    for (int row = 0; row < 4; row++) {
        int off = row % 2 ? 8 : 0;
        for (int col = -1; col < 3; col++) {
            int bx = col * 16 + off, by = row * 8;
            double f = 0.9 + noise() * 0.2;
            for (int y = by; y < by + 7; y++)
                for (int x = bx; x < bx + 15; x++) {
                    if (x < 0 || x >= TILE) continue;
                    double g = f;
                    if (y == by || x == bx) g *= 1.25;
                    if (y == by + 6 || x == bx + 14) g *= 0.7;
                    g += (noise() - 0.5) * 0.08;
                    putpixel(bmp, x0 + x, y0 + y, shade(180, 75, 50, g));
                }
        }
    }
}

static void draw_stone(BITMAP *bmp, int t) {
    int x0 = tile_x(t), y0 = tile_y(t);
    noise_seed(99);
    for (int y = 0; y < TILE; y++)
        for (int x = 0; x < TILE; x++) {
            double f = 0.95 + (noise() - 0.5) * 0.12;
            if (x < 2 || y < 2) f = 1.3;
            if (x > TILE - 3 || y > TILE - 3) f = 0.55;
            putpixel(bmp, x0 + x, y0 + y, shade(150, 150, 160, f));
        }
    /* two cracks */
    line(bmp, x0 + 8, y0 + 6, x0 + 12, y0 + 13, rgb(95, 95, 105));
    line(bmp, x0 + 12, y0 + 13, x0 + 10, y0 + 18, rgb(95, 95, 105));
    line(bmp, x0 + 22, y0 + 20, x0 + 26, y0 + 24, rgb(95, 95, 105));
}

static void clear_tile(BITMAP *bmp, int t) {
    rectfill(bmp, tile_x(t), tile_y(t), tile_x(t) + TILE - 1, tile_y(t) + TILE - 1, mask_colour());
}

static void draw_tuft(BITMAP *bmp, int t) {
    clear_tile(bmp, t);
    int x0 = tile_x(t), y0 = tile_y(t);
    int blades[][3] = {{4, 12, -3}, {8, 18, -1}, {11, 14, 2}, {15, 22, 0},
                       {18, 16, 3}, {22, 20, 1}, {25, 13, 4}, {28, 10, -2}};
    for (auto &b : blades) {
        line(bmp, x0 + b[0], y0 + 31, x0 + b[0] + b[2], y0 + 31 - b[1], rgb(40, 120, 35));
        line(bmp, x0 + b[0] + 1, y0 + 31, x0 + b[0] + 1 + b[2], y0 + 31 - b[1] + 2,
             rgb(95, 190, 60));
    }
}

static void draw_flowers(BITMAP *bmp, int t) {
    draw_tuft(bmp, t);
    int x0 = tile_x(t), y0 = tile_y(t);
    int heads[][4] = {{7, 14, 250, 80}, {17, 8, 255, 220}, {26, 16, 240, 240}};
    for (auto &h : heads) {
        line(bmp, x0 + h[0], y0 + 31, x0 + h[0], y0 + h[1], rgb(40, 120, 35));
        int col = h[2] == 250   ? rgb(230, 60, 80)
                  : h[2] == 255 ? rgb(250, 220, 50)
                                : rgb(240, 240, 255);
        circlefill(bmp, x0 + h[0], y0 + h[1], 3, col);
        putpixel(bmp, x0 + h[0], y0 + h[1], rgb(250, 180, 40));
    }
}

/* A bush two tiles wide, cut into t (left) and t + 1 (right). */
static void draw_bush(BITMAP *bmp, int t) {
    BITMAP *b = create_bitmap_ex(DEPTH, 2 * TILE, TILE);
    clear_to_color(b, mask_colour());
    struct Ball {
        int x, y, r;
    } balls[] = {{12, 24, 10}, {24, 16, 13}, {40, 15, 13}, {52, 23, 10}, {32, 22, 12}};
    for (const Ball &p : balls)
        circlefill(b, p.x, p.y, p.r + 1, rgb(25, 70, 25));
    for (const Ball &p : balls)
        circlefill(b, p.x, p.y, p.r, rgb(45, 125, 40));
    for (const Ball &p : balls)
        circlefill(b, p.x - 3, p.y - 3, p.r / 2, rgb(80, 170, 60));
    noise_seed(5);
    for (int i = 0; i < 40; i++) { /* leaf speckles */
        int x = int(noise() * 64), y = int(noise() * 32);
        if (getpixel(b, x, y) != mask_colour()) putpixel(b, x, y, rgb(110, 195, 80));
    }
    for (int x = 0; x < 2 * TILE; x++) /* the ground line stays free: the bush sits on it */
        putpixel(b, x, TILE - 1,
                 getpixel(b, x, TILE - 2) == mask_colour() ? mask_colour() : rgb(25, 70, 25));
    blit(b, bmp, 0, 0, tile_x(t), tile_y(t), TILE, TILE);
    blit(b, bmp, TILE, 0, tile_x(t + 1), tile_y(t + 1), TILE, TILE);
    destroy_bitmap(b);
}

static void draw_fence(BITMAP *bmp, int t) {
    clear_tile(bmp, t);
    int x0 = tile_x(t), y0 = tile_y(t);
    int wood = rgb(185, 130, 70), dark = rgb(110, 70, 35), light = rgb(220, 175, 110);
    for (int rail = 0; rail < 2; rail++) {
        int y = 12 + rail * 10;
        rectfill(bmp, x0, y0 + y, x0 + TILE - 1, y0 + y + 3, wood);
        hline(bmp, x0, y0 + y, x0 + TILE - 1, light);
        hline(bmp, x0, y0 + y + 3, x0 + TILE - 1, dark);
    }
    for (int p = 0; p < 2; p++) {
        int x = 6 + p * 16;
        rectfill(bmp, x0 + x - 1, y0 + 5, x0 + x + 4, y0 + 31, dark);
        rectfill(bmp, x0 + x, y0 + 6, x0 + x + 3, y0 + 31, wood);
        vline(bmp, x0 + x, y0 + 6, y0 + 31, light);
        triangle(bmp, x0 + x - 1, y0 + 5, x0 + x + 4, y0 + 5, x0 + x + 1, y0 + 2, dark);
    }
}

static void draw_coin(BITMAP *bmp, int t, int frame) {
    clear_tile(bmp, t);
    int cx = tile_x(t) + 16, cy = tile_y(t) + 16;
    int widths[] = {9, 6, 2, 6};
    int w = widths[frame];
    ellipsefill(bmp, cx, cy, w + 1, 11, rgb(120, 80, 10));
    ellipsefill(bmp, cx, cy, w, 10, rgb(245, 195, 40));
    if (w > 3) {
        ellipsefill(bmp, cx, cy, w - 3, 7, rgb(220, 160, 25));
        vline(bmp, cx, cy - 4, cy + 4, rgb(250, 230, 120));
    }
    putpixel(bmp, cx - w / 2, cy - 6, rgb(255, 250, 210));
}

static void draw_water(BITMAP *bmp, int t, int frame, bool surface) {
    int x0 = tile_x(t), y0 = tile_y(t);
    for (int y = 0; y < TILE; y++)
        for (int x = 0; x < TILE; x++) {
            double f = 1.0 - y * 0.008;
            int wave = surface ? int(2.5 + 2.5 * sin((x + frame * 8) * 3.14159 / 16)) : -1;
            int r = 40, g = 110, b = 200;
            if (surface && y < wave) {
                r = 150;
                g = 200;
                b = 240;
            } /* the air over a trough */
            else if (surface && y <= wave + 1) {
                r = 215;
                g = 240;
                b = 255;
                f = 1;
            } /* foam */
            else if (((x + y * 2 + frame * 8 + (surface ? 0 : 5)) % 32) < 3 && (y % 8) == 4)
                f = 1.25; /* glints */
            putpixel(bmp, x0 + x, y0 + y, shade(r, g, b, f));
        }
}

static void draw_torch(BITMAP *bmp, int t, int frame) {
    blit(bmp, bmp, tile_x(T_STONE), tile_y(T_STONE), tile_x(t), tile_y(t), TILE, TILE);
    int cx = tile_x(t) + 16, y0 = tile_y(t);
    /* glow on the stone, then the bracket and the flame */
    double reach = 11 + frame % 2 * 2; /* the glow breathes with the flame */
    for (int y = 0; y < TILE; y++)
        for (int x = 0; x < TILE; x++) {
            double d = sqrt(double((x - 16) * (x - 16) + (y - 10) * (y - 10)));
            if (d >= reach) continue;
            int c = getpixel(bmp, tile_x(t) + x, y0 + y);
            double k = 1 - d / reach;
            putpixel(bmp, tile_x(t) + x, y0 + y,
                     rgb(clamp255(getr_depth(DEPTH, c) * (1 + 0.45 * k)),
                         clamp255(getg_depth(DEPTH, c) * (1 + 0.30 * k)),
                         clamp255(getb_depth(DEPTH, c) * (1 + 0.05 * k))));
        }
    rectfill(bmp, cx - 2, y0 + 16, cx + 2, y0 + 28, rgb(90, 55, 25));
    rectfill(bmp, cx - 4, y0 + 15, cx + 4, y0 + 17, rgb(60, 60, 70));
    int sway[] = {0, 2, -1, 1}, height[] = {11, 13, 10, 12};
    int fx = cx + sway[frame], h = height[frame];
    triangle(bmp, cx - 4, y0 + 15, cx + 4, y0 + 15, fx, y0 + 15 - h, rgb(230, 80, 20));
    triangle(bmp, cx - 2, y0 + 15, cx + 2, y0 + 15, fx, y0 + 17 - h, rgb(250, 190, 40));
    putpixel(bmp, fx, y0 + 13, rgb(255, 250, 200));
}

static BITMAP *make_tiles() {
    int rows = (T_COUNT + TILE_COLS - 1) / TILE_COLS;
    BITMAP *bmp = create_bitmap_ex(DEPTH, TILE_COLS * TILE, rows * TILE);
    if (!bmp) return nullptr;
    clear_to_color(bmp, mask_colour());
    for (int band = 0; band < 10; band++)
        draw_sky(bmp, T_SKY0 + band, band);
    draw_sky(bmp, T_HORIZON, 10);
    draw_cloud(bmp, T_CLOUD2, 2, 1);
    draw_cloud(bmp, T_CLOUD4, 4, 2);
    draw_cloud(bmp, T_CLOUD7, 7, 3);
    draw_mountain(bmp, T_MOUNTAIN, 0);
    draw_mountain(bmp, T_SLOPE_UP, 1);
    draw_mountain(bmp, T_SLOPE_DOWN, 2);
    draw_mountain(bmp, T_PEAK_LEFT, 3);
    draw_mountain(bmp, T_PEAK_RIGHT, 4);
    draw_grass(bmp, T_GRASS, 11, 0);
    draw_grass(bmp, T_GRASS2, 12, 0);
    draw_grass(bmp, T_GRASS_LEFT, 13, -1);
    draw_grass(bmp, T_GRASS_RIGHT, 14, 1);
    draw_dirt(bmp, T_DIRT, 21, 0);
    draw_dirt(bmp, T_DIRT2, 22, 0);
    draw_dirt(bmp, T_DIRT_LEFT, 23, -1);
    draw_dirt(bmp, T_DIRT_RIGHT, 24, 1);
    draw_brick(bmp, T_BRICK);
    draw_stone(bmp, T_STONE);
    draw_tuft(bmp, T_TUFT);
    draw_flowers(bmp, T_FLOWERS);
    draw_bush(bmp, T_BUSH_LEFT);
    draw_fence(bmp, T_FENCE);
    for (int f = 0; f < 4; f++)
        draw_coin(bmp, T_COIN + f, f);
    for (int f = 0; f < 4; f++)
        draw_water(bmp, T_WATER + f, f, true);
    draw_water(bmp, T_WATER_DEEP, 0, false);
    for (int f = 0; f < 4; f++)
        draw_torch(bmp, T_TORCH + f, f);
    return bmp;
}

/* ------------------------------------------------------------- command */

static const char *usage =
    "NAME\n"
    "    mkart - draw the game's sprite sheet and the sample level's tileset\n"
    "\n"
    "SYNOPSIS\n"
    "    mkart --guy SHEET.bmp --tiles TILES.png\n"
    "    mkart --help\n"
    "\n"
    "DESCRIPTION\n"
    "    Draws, by code and without a display, the player's sprite sheet (eight\n"
    "    50x64 frames in one row: frame 0 standing, 1-7 a walk cycle facing\n"
    "    right) and the tileset of the sample level (32x32 blocks, 8 to a row).\n"
    "    Everything that is not drawn is the mask colour (255, 0, 255). The\n"
    "    format of each file follows its extension (.bmp, .png, .pcx, .tga).\n"
    "\n"
    "EXIT STATUS\n"
    "    0 written, 1 bad arguments, 2 a file could not be written.\n";

static bool save(const std::string &path, BITMAP *bmp) {
    if (!bmp) {
        fprintf(stderr, "mkart: out of memory drawing '%s'\n", path.c_str());
        return false;
    }
    if (save_bitmap(path.c_str(), bmp, nullptr) != 0) {
        fprintf(stderr, "mkart: cannot write '%s'\n", path.c_str());
        return false;
    }
    return true;
}

int main(int argc, char **argv) {
    std::string guy, tiles;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            fputs(usage, stdout);
            return 0;
        } else if (a == "--guy" && i + 1 < argc) {
            guy = argv[++i];
        } else if (a == "--tiles" && i + 1 < argc) {
            tiles = argv[++i];
        } else {
            fprintf(stderr, "mkart: unexpected argument '%s' (see mkart --help)\n", a.c_str());
            return 1;
        }
    }
    if (guy.empty() && tiles.empty()) {
        fprintf(stderr, "mkart: nothing to draw (see mkart --help)\n");
        return 1;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "mkart: cannot start Allegro\n");
        return 2;
    }
    register_png_file_type();
    set_color_depth(DEPTH);
    int rc = 0;
    if (!guy.empty()) {
        BITMAP *b = make_guy();
        if (!save(guy, b)) rc = 2;
        if (b) destroy_bitmap(b);
    }
    if (!tiles.empty()) {
        BITMAP *b = make_tiles();
        if (!save(tiles, b)) rc = 2;
        if (b) destroy_bitmap(b);
    }
    return rc;
}
END_OF_MAIN()
