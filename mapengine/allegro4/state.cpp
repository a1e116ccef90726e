/* state.cpp - the Allegro 4 module's state (the current map of a game),
 * cell access, layer switching, row tables and release; the state as a
 * record of the core and back; the tile bitmaps, counted as the core counts
 * its allocations. */
#include "module.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

short mapwidth, mapheight, mapblockwidth, mapblockheight, mapdepth;
int mapaltdepth;
short mapblockstrsize, mapnumblockstr, mapnumblockgfx;
int mapblockgapx, mapblockgapy, mapblockstaggerx, mapblockstaggery, mapclickmask;
int mapislsb, maptype;
char mapnovctext[MAPNOVCTEXTBYTES];
PALETTE mapcmap6bit;
unsigned char *mapcmappt;
unsigned char *mapblockgfxpt;
MapBlockRecord *mapblockstrpt;
MapAnimRecord *mapanimstrpt;
MapAnimRecord *mapanimstrendpt;
int32_t *mapanimseqpt;
short *mapmappt[MAPLAYERS];
short **mapmaparraypt[MAPLAYERS];
short *mappt;
short **maparraypt;
PACKFILE *mapfilept;
int mapblocksinvidmem, mapblocksinsysmem;
int mapgfxinbitmaps;
BITMAP **abmTiles;

size_t me_gfxbytes;
size_t me_animseqlen; /* values in mapanimseqpt */

/* ------------------------------------------------------- tile bitmaps */

/* A tile bitmap counts its pixels at the current colour depth. */
static size_t bitmap_bytes(int w, int h) {
    const size_t bpp = size_t((get_color_depth() + 7) / 8);
    return (w > 0 && h > 0) ? size_t(w) * size_t(h) * bpp : 0;
}
BITMAP *me_create_bitmap(int w, int h) {
    return me_refused(bitmap_bytes(w, h)) ? NULL : create_bitmap(w, h);
}
/* A tile whose rows are 64 bytes or more is made one row higher than
 * asked, its line table pointed at the first 64-byte boundary of its
 * pixels and its height cut back; the library frees its memory with it as
 * ever. The library reaches a memory bitmap's pixels through the line
 * table alone (a sub-bitmap's rows point into its parent's the same way),
 * so the bitmap draws as any other. A tile row then spans no more cache
 * lines than its bytes need: a 64-byte row one, not two. Shorter rows are
 * left as they come: the row they would add costs more, in memory and in
 * making the tiles, than they were measured to gain. So is a bitmap whose
 * rows do not lie one after the other. */
BITMAP *me_create_tile_bitmap(int w, int h) {
    const size_t row = size_t(w > 0 ? w : 0) * size_t((get_color_depth() + 7) / 8);
    if (row < 64 || h <= 0) return me_create_bitmap(w, h);
    BITMAP *b = me_create_bitmap(w, h + 1);
    if (!b) return NULL;
    bool lined_up = is_memory_bitmap(b) && !is_sub_bitmap(b);
    for (int y = 1; lined_up && y <= h; y++)
        lined_up = b->line[y] == b->line[0] + size_t(y) * row;
    if (lined_up) {
        unsigned char *const p = (unsigned char *)(((uintptr_t)b->line[0] + 63) & ~uintptr_t(63));
        for (int y = 0; y < h; y++)
            b->line[y] = p + size_t(y) * row;
    }
    b->h = h;
    set_clip_rect(b, 0, 0, w - 1, h - 1);
    return b;
}
/* Without a graphics driver (no display, or none set yet) there is no video
 * memory: the library would dereference the missing driver. */
BITMAP *me_create_video_bitmap(int w, int h) {
    if (me_refused(bitmap_bytes(w, h)) || !gfx_driver) return NULL;
    return create_video_bitmap(w, h);
}

/* ------------------------------------------------- records and state */

void me_data_of_state(MapData *d) {
    memset(d, 0, sizeof *d);
    d->width = mapwidth;
    d->height = mapheight;
    d->blockwidth = mapblockwidth;
    d->blockheight = mapblockheight;
    d->depth = mapdepth;
    d->gfxdepth = mapaltdepth;
    d->blockstrsize = mapblockstrsize;
    d->numblockstr = mapnumblockstr;
    d->numblockgfx = mapnumblockgfx;
    d->blockgapx = mapblockgapx;
    d->blockgapy = mapblockgapy;
    d->blockstaggerx = mapblockstaggerx;
    d->blockstaggery = mapblockstaggery;
    d->clickmask = mapclickmask;
    d->islsb = mapislsb;
    d->type = maptype;
    d->cmap = mapcmappt;
    d->blocks = mapblockstrpt;
    d->anims = mapanimstrpt;
    d->numanims = mapanimstrpt ? long(mapanimstrendpt - mapanimstrpt) : 0;
    d->animseq = mapanimseqpt;
    d->animseqlen = mapanimseqpt ? long(me_animseqlen) : 0;
    d->gfx = mapblockgfxpt;
    d->gfxbytes = mapblockgfxpt ? long(me_gfxbytes) : 0;
    for (int l = 0; l < MAPLAYERS; l++)
        d->layers[l] = mapmappt[l];
    memcpy(d->novctext, mapnovctext, sizeof mapnovctext);
}

void me_state_header_of(const MapData *d) {
    mapwidth = d->width;
    mapheight = d->height;
    mapblockwidth = d->blockwidth;
    mapblockheight = d->blockheight;
    mapdepth = d->depth;
    mapaltdepth = d->gfxdepth;
    mapblockstrsize = d->blockstrsize;
    mapnumblockstr = d->numblockstr;
    mapnumblockgfx = d->numblockgfx;
    mapblockgapx = d->blockgapx;
    mapblockgapy = d->blockgapy;
    mapblockstaggerx = d->blockstaggerx;
    mapblockstaggery = d->blockstaggery;
    mapclickmask = d->clickmask;
    mapislsb = d->islsb;
    maptype = d->type;
}

void me_state_of(const MapData *d) {
    me_state_header_of(d);
    memcpy(mapnovctext, d->novctext, sizeof mapnovctext);
    mapcmappt = d->cmap;
    mapblockstrpt = d->blocks;
    mapanimstrpt = d->anims;
    /* The end pointer outlives its records, as MapFreeMem leaves it. */
    if (d->anims) mapanimstrendpt = d->anims + d->numanims;
    mapanimseqpt = d->animseq;
    me_animseqlen = d->animseq ? size_t(d->animseqlen) : 0;
    mapblockgfxpt = d->gfx;
    me_gfxbytes = d->gfx ? size_t(d->gfxbytes) : 0;
    for (int l = 0; l < MAPLAYERS; l++) {
        if (mapmappt[l] != d->layers[l] && mappt == mapmappt[l]) mappt = NULL;
        mapmappt[l] = d->layers[l];
    }
}

/* The cell at (x, y) of the current layer: through the row table when there
 * is one, which saves the multiplication. Not checked, as MapSetBlock never
 * was: MapDataSetCell is the checked call on a record. */
static inline short *me_cell(int x, int y) {
    if (maparraypt) return maparraypt[y] + x;
    return mappt + y * mapwidth + x;
}

void MapSetBlock(int x, int y, int value) {
    *me_cell(x, y) = short(value);
}

int MapChangeLayer(int layer) {
    if (unsigned(layer) >= MAPLAYERS) return -1;
    if (!mapmappt[layer]) return -1;
    mappt = mapmappt[layer];
    maparraypt = mapmaparraypt[layer];
    return layer;
}

int MapGenerateYLookup(void) {
    for (int i = 0; i < MAPLAYERS; i++) {
        if (mapmaparraypt[i]) {
            if (maparraypt == mapmaparraypt[i]) maparraypt = NULL;
            free(mapmaparraypt[i]);
            mapmaparraypt[i] = NULL;
        }
        if (!mapmappt[i]) continue;
        short **table =
            (short **)me_malloc(sizeof(short *) * size_t(mapheight > 0 ? mapheight : 0));
        if (!table) return -1;
        mapmaparraypt[i] = table;
        for (int y = 0; y < mapheight; y++)
            table[y] = mapmappt[i] + y * mapwidth;
        if (mapmappt[i] == mappt) maparraypt = table;
    }
    return 0;
}

void MapFreeMem(void) {
    for (int i = 0; i < MAPLAYERS; i++) {
        free(mapmappt[i]);
        mapmappt[i] = NULL;
    }
    mappt = NULL;
    for (int i = 0; i < MAPLAYERS; i++) {
        free(mapmaparraypt[i]);
        mapmaparraypt[i] = NULL;
    }
    maparraypt = NULL;
    free(mapcmappt);
    mapcmappt = NULL;
    free(mapblockgfxpt);
    mapblockgfxpt = NULL;
    me_gfxbytes = 0;
    free(mapblockstrpt);
    mapblockstrpt = NULL;
    free(mapanimseqpt);
    mapanimseqpt = NULL;
    free(mapanimstrpt);
    mapanimstrpt = NULL;
    me_animseqlen = 0;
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

int me_on_state(me_decoder decode, const unsigned char *chunk, int layer, const me_options &o) {
    MapData d;
    me_data_of_state(&d);
    me_chunk c = me_chunk_of(chunk);
    me_account_begin();
    const int rc = decode(&d, c, layer, o);
    me_account_end();
    me_state_of(&d);
    return rc;
}

me_options me_screen_options(void) {
    return me_options{screen && bitmap_color_depth(screen) <= 8};
}
