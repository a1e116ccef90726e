/* sdl2_shots_equal.cpp - whether two pictures show the same colours pixel
 * for pixel: the shot of an SDL 2 example against the shot of the Allegro 4
 * example (or the Allegro 4 game's picture) of the same name and state.
 *
 * Usage: sdl2_shots_equal A.png B.png [WxH]
 *   WxH  compare only that rectangle at the top left of both
 * Exit status: 0 equal, 1 they differ (the count and the first pixel on
 * stderr), 2 a picture cannot be read or the usage is wrong. */
#include <stdio.h>

#include <string>

#include "picture.h"

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: sdl2_shots_equal A.png B.png [WxH]\n");
        return 2;
    }
    Picture a, b;
    std::string why;
    for (int i = 0; i < 2; i++)
        if (!picture_read_file(argv[1 + i], i ? b : a, why)) {
            fprintf(stderr, "sdl2_shots_equal: %s: %s\n", argv[1 + i], why.c_str());
            return 2;
        }
    int w = a.width, h = a.height;
    if (argc == 4 && sscanf(argv[3], "%dx%d", &w, &h) != 2) {
        fprintf(stderr, "sdl2_shots_equal: '%s' is no WxH\n", argv[3]);
        return 2;
    }
    if (a.width < w || a.height < h || b.width < w || b.height < h ||
        (argc == 3 && (a.width != b.width || a.height != b.height))) {
        fprintf(stderr, "sdl2_shots_equal: %s is %dx%d, %s %dx%d\n", argv[1], a.width, a.height,
                argv[2], b.width, b.height);
        return 1;
    }
    long differ = 0;
    int fx = -1, fy = -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const unsigned char *p = &a.rgba[(size_t(y) * a.width + x) * 4];
            const unsigned char *q = &b.rgba[(size_t(y) * b.width + x) * 4];
            if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) {
                if (differ++ == 0) fx = x, fy = y;
            }
        }
    if (differ) {
        const unsigned char *p = &a.rgba[(size_t(fy) * a.width + fx) * 4];
        const unsigned char *q = &b.rgba[(size_t(fy) * b.width + fx) * 4];
        fprintf(stderr,
                "sdl2_shots_equal: %ld pixels differ, the first at (%d, %d): %d,%d,%d against "
                "%d,%d,%d\n",
                differ, fx, fy, p[0], p[1], p[2], q[0], q[1], q[2]);
        return 1;
    }
    return 0;
}
