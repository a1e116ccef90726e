/* layer.cpp - map arrays: headerless little-endian layer images installed
 * into a layer of the loaded map from memory or from a file. */
#include "module.h"

#include <stdlib.h>

/* Cell i of a little-endian map array image. */
static short me_array_value(const unsigned char *image, size_t i) {
    return short(int16_t(image[2 * i] | (image[2 * i + 1] << 8)));
}

/* Whether the image holds byte offsets: no cell has any of its four low
 * bits set. Offsets are of 32-byte block records (v >= 0) and of 16-byte
 * animation records (v < 0), truncating toward zero. */
static bool me_array_offsets(const unsigned char *image, size_t cells) {
    for (size_t i = 0; i < cells; i++)
        if (me_array_value(image, i) & 15) return false;
    return true;
}

static short me_array_cell(const unsigned char *image, size_t i, bool offsets) {
    const int v = me_array_value(image, i);
    if (!offsets) return short(v);
    return short(v >= 0 ? v / MAPBLOCKRECORDBYTES : v / MAPANIMRECORDBYTES);
}

/* Installs a map array image of cells cells into layer, allocating the layer
 * when it has none. Refused (-1, nothing changed) when a cell, once
 * converted, names a block record or animation record the map does not have,
 * or when the layer cannot be allocated. */
static int me_install_array(const unsigned char *image, size_t cells, int layer) {
    const bool offsets = me_array_offsets(image, cells);
    MapData d;
    me_data_of_state(&d);
    const long nblocks = me_block_count(&d), nanims = me_anim_count(&d);
    for (size_t i = 0; i < cells; i++)
        if (!me_resolvable(me_array_cell(image, i, offsets), nblocks, nanims)) return -1;
    short *cellpt = mapmappt[layer];
    if (!cellpt) cellpt = (short *)me_malloc(cells * sizeof(short));
    if (!cellpt) return -1;
    for (size_t i = 0; i < cells; i++)
        cellpt[i] = me_array_cell(image, i, offsets);
    mapmappt[layer] = cellpt;
    return 0;
}

/* MapDecodeMAR:
 *  Installs a map array of 2 x mapwidth x mapheight little-endian bytes held
 *  in memory into layer 0..7, overwriting an existing layer in place. Never
 *  changes mappt, maparraypt or the row tables, never sets maperror. Returns
 *  0, or -1 (bad layer, no image, no cells, a cell the map cannot resolve, no
 *  memory) with nothing changed. */
int MapDecodeMAR(const unsigned char *image, int layer) {
    if (unsigned(layer) >= MAPLAYERS) return -1;
    const size_t cells = me_layer_cells(mapwidth, mapheight);
    if (!image || cells == 0) return -1;
    return me_install_array(image, cells, layer);
}

/* MapLoadMAR:
 *  As MapDecodeMAR, from the file name (packed-file mode first, then plain).
 *  The file is read whole before the layer is touched. Returns -1 with
 *  nothing changed when the layer is bad, the file opens in neither mode,
 *  holds fewer bytes than the layer or a cell the map cannot resolve, or
 *  memory runs out. */
int MapLoadMAR(const char *name, int layer) {
    if (unsigned(layer) >= MAPLAYERS) return -1;
    const size_t cells = me_layer_cells(mapwidth, mapheight);
    if (!name || cells == 0) return -1;
    PACKFILE *f = pack_fopen(name, "rp");
    if (!f) f = pack_fopen(name, "r");
    if (!f) return -1;
    unsigned char *image = (unsigned char *)me_malloc(cells * 2);
    if (!image) {
        pack_fclose(f);
        return -1;
    }
    const long got = pack_fread(image, long(cells * 2), f);
    pack_fclose(f);
    const int rc = got < long(cells * 2) ? -1 : me_install_array(image, cells, layer);
    free(image);
    return rc;
}
