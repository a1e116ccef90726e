/* layer.cpp - layer chunks and map arrays (placeholder until the layer
 * decoders land: layer chunks are skipped). */
#include "internal.h"

int MapDecodeLayer(const unsigned char *, int) { return 0; }
int MapDecodeMAR(const unsigned char *, int) { return -1; }
int MapLoadMAR(const char *, int) { return -1; }
