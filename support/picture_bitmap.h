/* picture_bitmap.h - a checked picture (picture.h) as the Allegro bitmap that
 * the engine's interface and the game need. Pixels below half opacity
 * become the mask colour: index 0 at 8 bits, makecol(255, 0, 255) deeper. */
#ifndef PICTURE_BITMAP_H
#define PICTURE_BITMAP_H

#include <allegro.h>

#include <string>

#include "picture.h"

/* A new memory bitmap of pic's size at depth 8, 15, 16, 24 or 32 (Allegro
 * must be started; an 8-bit bitmap takes its colours from the current
 * palette through makecol8). null with the reason in why. The caller
 * destroys it. */
BITMAP *picture_to_bitmap(const Picture &pic, int depth, std::string &why);

/* picture_read_file then picture_to_bitmap. */
BITMAP *picture_load_bitmap(const std::string &path, int depth, std::string &why,
                            const PictureLimits &lim = PictureLimits());

#endif
