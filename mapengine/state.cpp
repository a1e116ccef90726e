/* state.cpp - the engine's module state, cell access, layer switching, row
 * tables and release; also the error and allocation helpers every other
 * source uses. */
#include "internal.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

short mapwidth, mapheight, mapblockwidth, mapblockheight, mapdepth;
int mapaltdepth;
short mapblockstrsize, mapnumblockstr, mapnumblockgfx;
int mapblockgapx, mapblockgapy, mapblockstaggerx, mapblockstaggery, mapclickmask;
int mapislsb, maptype, maperror;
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

char maperrortext[160];
long maperroroffset = -1;
MapFault mapfault = {MAPERR_NONE, -1, "", -1, -1, -1, -1, -1, -1, -1, -1};
size_t me_gfxbytes;
size_t me_animseqlen; /* values in mapanimseqpt */

/* ------------------------------------------------------------- errors */

static const struct {
    int code;
    const char *name, *meaning;
} error_table[] = {
    {MAPERR_NONE, "MAPERR_NONE", "no error"},
    {MAPERR_NOMEMORY, "MAPERR_NOMEMORY",
     "an allocation failed (the sizes the file declares are too large)"},
    {MAPERR_BADFILE, "MAPERR_BADFILE", "not a FORM/FMAP map, or a chunk is short or malformed"},
    {MAPERR_NOOPEN, "MAPERR_NOOPEN", "the file could not be opened"},
    {MAPERR_NOSCREEN, "MAPERR_NOSCREEN", "there was no screen to convert the graphics for"},
    {MAPERR_NOBITMAP, "MAPERR_NOBITMAP", "a tile bitmap could not be created"},
    {MAPERR_VERSION, "MAPERR_VERSION", "the header's version or map type is not supported"},
};

const char *MapErrorName(int code) {
    for (const auto &e : error_table)
        if (e.code == code) return e.name;
    return "MAPERR_?";
}

const char *MapErrorMeaning(int code) {
    for (const auto &e : error_table)
        if (e.code == code) return e.meaning;
    return "unknown error code";
}

void me_tag_text(const unsigned char *p, char out[5]) {
    for (int i = 0; i < 4; i++)
        out[i] = (p[i] >= 0x20 && p[i] < 0x7f) ? char(p[i]) : '?';
    out[4] = 0;
}

static void vfail(int code, const me_where &w, const char *fmt, va_list ap) {
    maperror = code;
    maperroroffset = w.offset;
    vsnprintf(maperrortext, sizeof maperrortext, fmt, ap);
    if (code == MAPERR_NOMEMORY && me_over_ceiling()) {
        const size_t used = strlen(maperrortext);
        snprintf(maperrortext + used, sizeof maperrortext - used,
                 "; past the ceiling of %ld bytes one load may allocate", MapSetMemoryLimit(-1));
    }
    mapfault.code = code;
    mapfault.chunk = -1;
    mapfault.tag[0] = 0;
    mapfault.offset = w.offset;
    mapfault.layer = w.layer;
    mapfault.cellx = w.cellx;
    mapfault.celly = w.celly;
    mapfault.blockrecord = w.blockrecord;
    mapfault.animrecord = w.animrecord;
    mapfault.animframe = w.animframe;
    mapfault.itemoffset = w.itemoffset;
}

int me_failw(int code, const me_where &w, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfail(code, w, fmt, ap);
    va_end(ap);
    return -1;
}

int me_fail(int code, long offset, const char *fmt, ...) {
    me_where w;
    w.offset = offset;
    va_list ap;
    va_start(ap, fmt);
    vfail(code, w, fmt, ap);
    va_end(ap);
    return -1;
}

void me_fault_chunk(int index, const unsigned char tag[4]) {
    if (mapfault.chunk >= 0 || index < 0) return;
    mapfault.chunk = index;
    if (tag)
        me_tag_text(tag, mapfault.tag);
    else
        mapfault.tag[0] = 0;
}

void me_clear_error(void) {
    maperror = MAPERR_NONE;
    maperrortext[0] = 0;
    maperroroffset = -1;
    me_where none;
    mapfault.code = MAPERR_NONE;
    mapfault.chunk = -1;
    mapfault.tag[0] = 0;
    mapfault.offset = none.offset;
    mapfault.layer = mapfault.cellx = mapfault.celly = -1;
    mapfault.blockrecord = mapfault.animrecord = mapfault.animframe = -1;
    mapfault.itemoffset = -1;
}

/* --------------------------------------------------------- allocation */

static long ceiling = MAPDEFAULTMEMORYLIMIT;
static int accounts;         /* accounts open: nested begins count into the outer one */
static size_t spent;         /* bytes allocated under the open account */
static bool ceiling_refused; /* the last refusal was the ceiling's */
static bool (*alloc_hook)(size_t);

long MapSetMemoryLimit(long bytes) {
    const long was = ceiling;
    if (bytes == 0)
        ceiling = MAPDEFAULTMEMORYLIMIT;
    else if (bytes > 0)
        ceiling = bytes;
    return was;
}

void me_account_begin(void) {
    if (accounts++ == 0) spent = 0;
}
void me_account_end(void) {
    if (accounts > 0) accounts--;
}
bool me_over_ceiling(void) {
    return ceiling_refused;
}
bool me_fits(size_t bytes) {
    const size_t limit = size_t(ceiling), before = accounts ? spent : 0;
    ceiling_refused = bytes > limit || before > limit - bytes;
    return !ceiling_refused;
}
void me_set_alloc_hook(bool (*hook)(size_t)) {
    alloc_hook = hook;
}

/* Whether an allocation of bytes is refused: because it would take the open
 * account (or, outside one, the allocation alone) past the ceiling, or by the
 * test hook, which sees only what the ceiling lets pass. */
static bool refused(size_t bytes) {
    ceiling_refused = false;
    const size_t limit = size_t(ceiling), before = accounts ? spent : 0;
    if (bytes > limit || before > limit - bytes) {
        ceiling_refused = true;
        return true;
    }
    if (alloc_hook && !alloc_hook(bytes)) return true;
    if (accounts) spent += bytes;
    return false;
}

void *me_malloc(size_t n) {
    return refused(n) ? NULL : malloc(n ? n : 1);
}
void *me_calloc(size_t n, size_t size) {
    /* n * size cannot wrap: every caller's product was checked or is small. */
    return refused(n * size) ? NULL : calloc(n ? n : 1, size ? size : 1);
}
/* A tile bitmap counts its pixels at the current colour depth. */
static size_t bitmap_bytes(int w, int h) {
    const size_t bpp = size_t((get_color_depth() + 7) / 8);
    return (w > 0 && h > 0) ? size_t(w) * size_t(h) * bpp : 0;
}
BITMAP *me_create_bitmap(int w, int h) {
    return refused(bitmap_bytes(w, h)) ? NULL : create_bitmap(w, h);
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
    if (refused(bitmap_bytes(w, h)) || !gfx_driver) return NULL;
    return create_video_bitmap(w, h);
}

/* ------------------------------------------------- records and state */

void me_data_release(MapData *d) {
    free(d->cmap);
    free(d->blocks);
    free(d->anims);
    free(d->animseq);
    free(d->gfx);
    for (int l = 0; l < MAPLAYERS; l++) {
        free(d->layers[l]);
        d->layers[l] = NULL;
    }
    d->cmap = NULL;
    d->cmapbytes = 0;
    d->blocks = NULL;
    d->anims = NULL;
    d->numanims = 0;
    d->animseq = NULL;
    d->animseqlen = 0;
    d->gfx = NULL;
    d->gfxbytes = 0;
}

void MapDataFree(MapData *data) {
    if (!data) return;
    me_data_release(data);
    memset(data, 0, sizeof *data);
}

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
 * is one, which saves the multiplication. */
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
