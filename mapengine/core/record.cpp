/* record.cpp - the calls a game makes on a map record (MapData): checked
 * cell and block lookup, setting a cell, the search by a user value, the
 * animation reset, tick and advance, and the record's release. */
#include "internal.h"

#include <stdlib.h>
#include <string.h>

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

int MapDataSetCell(MapData *map, int layer, int x, int y, int value) {
    short *c = const_cast<short *>(MapDataCellIn_(map, layer, x, y));
    if (!c || value < -32768 || value > 32767) return -1;
    if (!me_resolvable(value, me_block_count(map), me_anim_count(map))) return -1;
    *c = short(value);
    return 0;
}

int me_block_id(const MapBlockRecord *blocks, int n, int value, int which) {
    if (!blocks) return -1;
    for (int i = 0; i < n; i++) {
        const MapBlockRecord &b = blocks[i];
        /* Short and byte fields are zero-extended: a negative value can only
         * match the 32-bit fields. */
        long long field;
        switch (which) {
        case 1:
            field = b.userlong1;
            break;
        case 2:
            field = b.userlong2;
            break;
        case 3:
            field = b.usershort1;
            break;
        case 4:
            field = b.usershort2;
            break;
        case 5:
            field = b.userbyte1;
            break;
        case 6:
            field = b.userbyte2;
            break;
        case 7:
            field = b.userbyte3;
            break;
        default:
            return -1;
        }
        if (field == value) return i;
    }
    return -1;
}

int MapDataGetBlockID(const MapData *map, int value, int which) {
    return map ? me_block_id(map->blocks, map->numblockstr, value, which) : -1;
}

void MapDataInitAnims(MapData *map) {
    if (map && map->anims) me_init_anims(map->anims, map->anims + map->numanims);
}

void MapDataUpdateAnims(MapData *map) {
    if (map && map->anims) me_update_anims(map->anims, map->anims + map->numanims);
}

void MapDataAdvanceAnims(MapData *map, long long ticks) {
    if (map && map->anims) me_advance_anims(map->anims, map->anims + map->numanims, ticks);
}
