/* anim.cpp - block animation (placeholder until the animation decoder lands:
 * the chunk is skipped). */
#include "internal.h"

int MapDecodeANDT(const unsigned char *) { return 0; }
void MapInitAnims(void) {}
void MapUpdateAnims(void) {}
