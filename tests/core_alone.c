/* core_alone.c - a C99 program on the engine's core alone: no Allegro
 * header is reachable from its include path (cmake/noallegro/allegro.h stops
 * the build if anything includes one). It reads the map named on its command
 * line twice, as two records, looks up and draws each into a buffer of its
 * own, and frees them in the order they were read. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mapengine_core.h"

static int fail(const char *what) {
    fprintf(stderr, "core_alone: %s: %s (%s)\n", what, maperrortext, MapErrorName(maperror));
    return 1;
}

int main(int argc, char **argv) {
    MapData a, b;
    static uint32_t pa[320 * 240], pb[320 * 240];
    const MapPixelFormat f = {32, 0xff0000u, 0x00ff00u, 0x0000ffu};
    MapBuffer ba = {pa, 320, 240, 320 * 4}, bb = {pb, 320, 240, 320 * 4};
    MapRenderer *ra, *rb;
    int y, x;
    if (argc != 2) return 2;
    if (MapReadFile(argv[1], &a) != 0) return fail("first read");
    if (MapReadFile(argv[1], &b) != 0) return fail("second read");
    ra = MapRendererCreate(&a, &f);
    rb = MapRendererCreate(&b, &f);
    if (!ra || !rb) return fail("renderer");
    /* One record edited: the other does not change. */
    if (MapDataSetCell(&b, 0, 0, 0, MapDataGetCell(&b, 0, 1, 0)) != 0) return fail("set");
    MapRenderBG(ra, 0, &ba, 0, 0, 0, 0, 320, 240);
    MapRenderBG(rb, 0, &bb, 0, 0, 0, 0, 320, 240);
    for (y = 0; y < a.height; y++)
        for (x = 0; x < a.width; x++)
            if (!MapDataGetBlock(&a, 0, x, y)) return fail("a cell inside the map");
    if (MapDataGetBlock(&a, 0, a.width, 0) || MapDataGetCell(&a, 0, -1, 0) != MAPCELL_NONE)
        return fail("a cell outside the map");
    MapDataUpdateAnims(&a);
    MapRendererFree(ra);
    MapDataFree(&a);
    MapRendererFree(rb);
    MapDataFree(&b);
    printf("core_alone: %dx%d cells, drawn twice\n", b.width, b.height);
    return memcmp(pa, pb, sizeof pa) == 0 && a.blockwidth * 2 > 320 ? 1 : 0;
}
