/* handle.cpp - the Allegro 5 module's handle: a map read from a file or
 * from memory, its release with everything made for it, its animation tick
 * and the pixel lookups on it. */
#include "module.h"

#include <new>

/* A handle holding the record d (taken over: freed on failure too). */
static MapA5 *adopt(MapData &d) {
    MapA5 *m = new (std::nothrow) MapA5;
    if (!m) {
        MapDataFree(&d);
        a5_fail(MAPERR_NOMEMORY, "no memory for the map's handle");
        return NULL;
    }
    m->data = d;
    return m;
}

MapA5 *MapA5Load(const char *path) {
    MapData d;
    if (MapReadFile(path, &d) != 0) return NULL;
    return adopt(d);
}

MapA5 *MapA5LoadMemory(const unsigned char *image, long size) {
    MapData d;
    if (MapReadImage(image, size, &d) != 0) return NULL;
    return adopt(d);
}

void MapA5Free(MapA5 *m) {
    if (!m) return;
    while (m->backdrops)
        MapA5FreeParallax(m->backdrops);
    a5_atlas_free(m->atlas);
    MapRendererFree(m->renderer);
    MapDataFree(&m->data);
    delete m;
}

MapData *MapA5Data(MapA5 *m) {
    return m ? &m->data : NULL;
}

int MapA5MakeTiles(MapA5 *m, ALLEGRO_BITMAP *target) {
    me_clear_error();
    if (!m) return a5_fail(MAPERR_BADFILE, "no map given");
    return a5_atlas_for(m, target);
}

void MapA5InitAnims(MapA5 *m) {
    if (m) MapDataInitAnims(&m->data);
}

void MapA5UpdateAnims(MapA5 *m) {
    if (m) MapDataUpdateAnims(&m->data);
}

int MapA5CellAt(const MapA5 *m, int mapx, int mapy, int *column, int *row) {
    if (!m) return -1;
    const MapData &d = m->data;
    /* The map's pixels, as the core's lookups count them. */
    if (d.blockgapx <= 0 || d.blockgapy <= 0 || d.width <= 0 || d.height <= 0) return -1;
    if (mapx < 0 || mapy < 0 || (long long)mapx >= (long long)d.width * d.blockwidth ||
        (long long)mapy >= (long long)d.height * d.blockheight)
        return -1;
    if (column) *column = MapDataGetXOffset(&d, mapx, mapy);
    if (row) *row = MapDataGetYOffset(&d, mapx, mapy);
    return 0;
}

MapBlockRecord *MapA5BlockAt(const MapA5 *m, int layer, int mapx, int mapy) {
    return m ? MapDataGetBlockInPixels(&m->data, layer, mapx, mapy) : NULL;
}
