/* shot_compare.cpp - compares two pictures pixel for pixel (red, green and
 * blue), over the whole of both or over their top-left W x H.
 *
 * Usage: shot_compare A.png B.png [WxH]
 * Exit status: 0 the same, 1 they differ (the first pixel and the count
 * named), 2 a picture cannot be read or is smaller than the region. */
#include <stdio.h>

#include <string>

#include "picture.h"

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: shot_compare A.png B.png [WxH]\n");
        return 2;
    }
    Picture a, b;
    std::string why;
    if (!picture_read_file(argv[1], a, why) || !picture_read_file(argv[2], b, why)) {
        fprintf(stderr, "shot_compare: %s\n", why.c_str());
        return 2;
    }
    int w = a.width, h = a.height;
    if (argc == 4 && sscanf(argv[3], "%dx%d", &w, &h) != 2) return 2;
    if (argc == 3 && (a.width != b.width || a.height != b.height)) {
        fprintf(stderr, "shot_compare: %dx%d against %dx%d\n", a.width, a.height, b.width,
                b.height);
        return 1;
    }
    if (w > a.width || w > b.width || h > a.height || h > b.height) {
        fprintf(stderr, "shot_compare: a picture is smaller than %dx%d\n", w, h);
        return 2;
    }
    long differ = 0;
    int fx = -1, fy = -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const unsigned char *p = &a.rgba[(size_t(y) * a.width + x) * 4];
            const unsigned char *q = &b.rgba[(size_t(y) * b.width + x) * 4];
            if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) {
                if (differ++ == 0) {
                    fx = x;
                    fy = y;
                }
            }
        }
    if (differ) {
        const unsigned char *p = &a.rgba[(size_t(fy) * a.width + fx) * 4];
        const unsigned char *q = &b.rgba[(size_t(fy) * b.width + fx) * 4];
        fprintf(stderr,
                "shot_compare: %ld pixels differ, the first at (%d, %d): %d,%d,%d against "
                "%d,%d,%d\n",
                differ, fx, fy, p[0], p[1], p[2], q[0], q[1], q[2]);
        return 1;
    }
    return 0;
}
