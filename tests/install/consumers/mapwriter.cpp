/* mapwriter.cpp - a consumer of the installed map writer (C++17): writes
 * the one-cell map the other consumers draw (its only block a background
 * of graphic 1, solid (200, 100, 50) at 32 bits) and reads it back with the
 * core. Usage: mapwriter OUT.fmp */
#include "mapwriter.h"

#include "mapengine_core.h"

#include <stdio.h>

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    mapwriter::Map m;
    m.depth = 32;
    for (int g = 0; g < 2; g++)
        for (int p = 0; p < 16 * 16; p++)
            mapwriter::put_pixel(m.bgfx, 32, g ? 200 : 0, g ? 100 : 0, g ? 50 : 0);
    m.blocks.resize(1);
    m.blocks[0].bg = 1;
    m.layers[0] = {0};
    if (!mapwriter::write_file(m, argv[1])) return 1;
    MapData d;
    if (MapReadFile(argv[1], &d) != 0) {
        fprintf(stderr, "mapwriter: %s\n", maperrortext);
        return 1;
    }
    printf("%dx%d\n", d.width, d.height);
    MapDataFree(&d);
    return 0;
}
