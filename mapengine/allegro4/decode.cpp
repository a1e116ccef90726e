/* decode.cpp - the module's chunk decoders: the core's decoders of the
 * header and data chunks, of the animation chunk and of the layers, run on
 * the module state. */
#include "module.h"

#include <stdlib.h>

static const me_options plain_options = {false};

int MapDecodeMPHD(const unsigned char *chunk) {
    return me_on_state(me_decode_mphd, chunk, -1, plain_options);
}

/* The palette follows the new colour map, as it does after a load. */
int MapDecodeCMAP(const unsigned char *chunk) {
    if (me_on_state(me_decode_cmap, chunk, -1, plain_options) != 0) return -1;
    Mapconv8to6pal(mapcmappt);
    return 0;
}

int MapDecodeBKDT(const unsigned char *chunk) {
    return me_on_state(me_decode_bkdt, chunk, -1, plain_options);
}

/* The 8-bit graphics are taken on a screen of 8 bits or less; with no
 * screen at all, or a deeper one, the chunk is ignored. */
int MapDecodeAGFX(const unsigned char *chunk) {
    return me_on_state(me_decode_agfx, chunk, -1, me_screen_options());
}

int MapDecodeBGFX(const unsigned char *chunk) {
    return me_on_state(me_decode_bgfx, chunk, -1, plain_options);
}

int MapDecodeNOVC(const unsigned char *chunk) {
    return me_on_state(me_decode_novc, chunk, -1, plain_options);
}

/* MapDecodeNULL:
 *  Does nothing; returns 0. */
int MapDecodeNULL(const unsigned char *) {
    return 0;
}

int MapDecodeANDT(const unsigned char *chunk) {
    return me_on_state(me_decode_andt, chunk, -1, plain_options);
}

/* MapInitAnims, MapUpdateAnims, MapAdvanceAnims:
 *  The core's reset, tick and advance on the loaded map's records. */
void MapInitAnims(void) {
    me_init_anims(mapanimstrpt, mapanimstrendpt);
}

void MapUpdateAnims(void) {
    me_update_anims(mapanimstrpt, mapanimstrendpt);
}

void MapAdvanceAnims(long long ticks) {
    me_advance_anims(mapanimstrpt, mapanimstrendpt, ticks);
}

/* MapDecodeLayer:
 *  The layer decoder on the module state. The layer's row table goes with
 *  its old array; layer 0, and a layer that was current, becomes the
 *  current layer (none when the decoding failed). */
int MapDecodeLayer(const unsigned char *chunk, int layer) {
    if (unsigned(layer) >= MAPLAYERS)
        return me_fail(MAPERR_BADFILE, -1, "layer %d is not 0 to 7", layer);
    const bool wascurrent = mappt && mappt == mapmappt[layer];
    if (mapmaparraypt[layer]) {
        if (maparraypt == mapmaparraypt[layer]) maparraypt = NULL;
        free(mapmaparraypt[layer]);
        mapmaparraypt[layer] = NULL;
    }
    if (wascurrent) mappt = NULL;
    const int rc = me_on_state(me_decode_layer, chunk, layer, plain_options);
    if (rc == 0 && (layer == 0 || wascurrent)) mappt = mapmappt[layer];
    return rc;
}
