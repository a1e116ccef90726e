/* core.c - a consumer of the installed core, as C and as C++: the map's
 * first pixel drawn by the renderer into a 32-bit buffer, printed as
 * "r g b". Usage: core MAP.fmp */
#include "mapengine_core.h"

#include <stdint.h>
#include <stdio.h>

int main(int argc, char **argv) {
    MapData d;
    if (argc != 2 || MapReadFile(argv[1], &d) != 0) {
        fprintf(stderr, "core: %s\n", maperrortext);
        return 1;
    }
    MapPixelFormat f = {32, 0xff0000u, 0x00ff00u, 0x0000ffu};
    MapRenderer *r = MapRendererCreate(&d, &f);
    uint32_t px[16 * 16] = {0};
    MapBuffer b = {px, 16, 16, 16 * 4};
    if (!r) return 1;
    MapRenderBG(r, 0, &b, 0, 0, 0, 0, 16, 16);
    printf("%u %u %u\n", (unsigned)(px[0] >> 16 & 255), (unsigned)(px[0] >> 8 & 255),
           (unsigned)(px[0] & 255));
    MapRendererFree(r);
    MapDataFree(&d);
    return 0;
}
