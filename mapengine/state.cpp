/* state.cpp - the engine's module state, cell access, layer switching, row
 * tables and release; also the error and allocation helpers every other
 * source uses. */
#include "internal.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

short mapwidth, mapheight, mapblockwidth, mapblockheight, mapdepth;
int mapaltdepth;
short mapblockstrsize, mapnumblockstr, mapnumblockgfx;
int mapblockgapx, mapblockgapy, mapblockstaggerx, mapblockstaggery, mapclickmask;
int mapislsb, maptype, maperror;
char mapnovctext[70];
PALETTE mapcmap6bit;
unsigned char *mapcmappt;
unsigned char *mapblockgfxpt;
MapBlockRecord *mapblockstrpt;
MapAnimRecord *mapanimstrpt;
MapAnimRecord *mapanimstrendpt;
int32_t *mapanimseqpt;
short *mapmappt[8];
short **mapmaparraypt[8];
short *mappt;
short **maparraypt;
PACKFILE *mapfilept;
int mapblocksinvidmem, mapblocksinsysmem;
int mapgfxinbitmaps;
BITMAP **abmTiles;

char maperrortext[160];
long maperroroffset = -1;
long me__chunkoffset = -1;
size_t me__gfxbytes;

int me__fail(int code, long offset, const char *fmt, ...) {
    maperror = code;
    maperroroffset = offset;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(maperrortext, sizeof maperrortext, fmt, ap);
    va_end(ap);
    return -1;
}

void me__clear_error(void) {
    maperror = MAPERR_NONE;
    maperrortext[0] = 0;
    maperroroffset = -1;
}

#ifdef MAPENGINE_ALLOC_HOOKS
long me__alloc_fail_at;
long me__alloc_count;
static bool me__alloc_refused(void) {
    ++me__alloc_count;
    return me__alloc_fail_at != 0 && me__alloc_count == me__alloc_fail_at;
}
#else
static inline bool me__alloc_refused(void) {
    return false;
}
#endif

void *me__malloc(size_t n) {
    return me__alloc_refused() ? NULL : malloc(n ? n : 1);
}
void *me__calloc(size_t n, size_t size) {
    return me__alloc_refused() ? NULL : calloc(n ? n : 1, size ? size : 1);
}
BITMAP *me__create_bitmap(int w, int h) {
    return me__alloc_refused() ? NULL : create_bitmap(w, h);
}
/* Without a graphics driver (no display, or none set yet) there is no video
 * memory: the library would dereference the missing driver. */
BITMAP *me__create_video_bitmap(int w, int h) {
    if (me__alloc_refused() || !gfx_driver) return NULL;
    return create_video_bitmap(w, h);
}

/* The cell at (x, y) of the current layer: through the row table when there
 * is one, which saves the multiplication. */
static inline short *me__cell(int x, int y) {
    if (maparraypt) return maparraypt[y] + x;
    return mappt + y * mapwidth + x;
}

void MapSetBlock(int x, int y, int value) {
    *me__cell(x, y) = short(value);
}

int MapChangeLayer(int layer) {
    if (unsigned(layer) > 7) return -1;
    if (!mapmappt[layer]) return -1;
    mappt = mapmappt[layer];
    maparraypt = mapmaparraypt[layer];
    return layer;
}

int MapGenerateYLookup(void) {
    for (int i = 0; i < 8; i++) {
        if (mapmaparraypt[i]) {
            if (maparraypt == mapmaparraypt[i]) maparraypt = NULL;
            free(mapmaparraypt[i]);
            mapmaparraypt[i] = NULL;
        }
        if (!mapmappt[i]) continue;
        short **table =
            (short **)me__malloc(sizeof(short *) * size_t(mapheight > 0 ? mapheight : 0));
        if (!table) return -1;
        mapmaparraypt[i] = table;
        for (int y = 0; y < mapheight; y++)
            table[y] = mapmappt[i] + y * mapwidth;
        if (mapmappt[i] == mappt) maparraypt = table;
    }
    return 0;
}

void MapFreeMem(void) {
    for (int i = 0; i < 8; i++) {
        free(mapmappt[i]);
        mapmappt[i] = NULL;
    }
    mappt = NULL;
    for (int i = 0; i < 8; i++) {
        free(mapmaparraypt[i]);
        mapmaparraypt[i] = NULL;
    }
    maparraypt = NULL;
    free(mapcmappt);
    mapcmappt = NULL;
    free(mapblockgfxpt);
    mapblockgfxpt = NULL;
    me__gfxbytes = 0;
    free(mapblockstrpt);
    mapblockstrpt = NULL;
    free(mapanimseqpt);
    mapanimseqpt = NULL;
    free(mapanimstrpt);
    mapanimstrpt = NULL;
    if (abmTiles) {
        for (int i = 0; abmTiles[i]; i++)
            destroy_bitmap(abmTiles[i]);
        free(abmTiles);
        abmTiles = NULL;
    }
    mapnovctext[0] = 0;
    mapblocksinvidmem = 0;
    mapblocksinsysmem = 0;
}
