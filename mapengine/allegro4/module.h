/* module.h - helpers shared between the Allegro 4 module's sources: the
 * module state as a record of the core and back, the tile bitmaps, and
 * the module's targets for the core's drawing walks. Private to the module;
 * the core's private header comes with it. */
#ifndef MAPENGINE_ALLEGRO4_MODULE_H
#define MAPENGINE_ALLEGRO4_MODULE_H

#include "draw.h"
#include "internal.h"
#include "mapengine.h"

#include <stddef.h>

/* ------------------------------------------------------ tile bitmaps
 * Every bitmap the module makes for a map counts against the ceiling of
 * the load under way, as every allocation of the core does. */

BITMAP *me_create_bitmap(int w, int h);
/* A memory bitmap for a tile, whose rows start on a 64-byte boundary (a
 * cache line) where they are 64 bytes or more and the library lays them
 * out one after the other. */
BITMAP *me_create_tile_bitmap(int w, int h);
BITMAP *me_create_video_bitmap(int w, int h);

/* ------------------------------------------------- records and state */

/* Values in mapanimseqpt, set with it. */
extern size_t me_animseqlen;

/* Bytes held in mapblockgfxpt: set wherever mapblockgfxpt is set, 0 while it
 * is null. The graphics conversion reads no further, whatever the header's
 * block count says. */
extern size_t me_gfxbytes;

/* The module state as a record: header values and the buffers, lent. */
void me_data_of_state(MapData *d);
/* Puts d's header values into the module state. */
void me_state_header_of(const MapData *d);
/* Puts all of d into the module state (header values, list text, buffers,
 * which the state takes); the layers' row tables are untouched. */
void me_state_of(const MapData *d);

/* Runs a core decoder on the module state for a whole chunk in memory,
 * under an account of its own, and puts the record back. */
int me_on_state(me_decoder decode, const unsigned char *chunk, int layer, const me_options &o);

/* What the module reads besides the bytes: the 8-bit graphics on a screen
 * of 8 bits or less. */
me_options me_screen_options(void);

/* The graphics step: converts the installed graphics to the screen's depth
 * and makes the tile bitmaps, placed as placement (MAPGFX_*) says. 0, or -1
 * with the fault set and the map released. */
int me_make_tiles(int placement);

/* Cell value to block record: the header's one rule, on the module state. */
inline MapBlockRecord *me_resolve(short v) {
    return MapResolveCell(v);
}

/* ------------------------------------------------------ drawing helpers */

/* A bitmap's clip rectangle (cl, ct inclusive; cr, cb exclusive) and clip
 * state, noted before a drawing call clips dest to its own rectangle. */
struct me_clip {
    int cl, ct, cr, cb, on;
};
inline me_clip me_clip_note(BITMAP *b) {
    return me_clip{b->cl, b->ct, b->cr, b->cb, get_clip_state(b)};
}
/* Sets the noted clip back exactly, the state included. */
inline void me_clip_restore(BITMAP *b, const me_clip &c) {
    set_clip_rect(b, c.cl, c.ct, c.cr - 1, c.cb - 1);
    set_clip_state(b, c.on);
}

/* Clips b to the rectangle (x, y, w, h) cut to b's own area. A rectangle
 * that misses b gives an empty clip (nothing can be drawn) and false.
 * Unlike set_clip, a 1 x 1 rectangle at the origin clips to that pixel
 * instead of switching clipping off. */
inline bool me_clip_to(BITMAP *b, int x, int y, int w, int h) {
    const me_rect r = me_cut(b->w, b->h, x, y, w, h);
    const bool some = me_some(r);
    if (some)
        set_clip_rect(b, int(r.x1), int(r.y1), int(r.x2 - 1), int(r.y2 - 1));
    else
        set_clip_rect(b, 0, 0, -1, -1); /* cl = cr = 0: an empty clip */
    set_clip_state(b, 1);
    return some;
}

/* A memory bitmap whose pixels the core may write directly, through its
 * line table: its size, its clip as it is now, its depth and mask colour.
 * False for a bitmap the library alone can draw on. */
bool me_surface_of(BITMAP *b, me_surface *s);
/* The tile of bitmap g for drawing onto dest directly: 1, or -1 when only
 * the library can copy it (another depth, not a plain memory bitmap, rows
 * not evenly spaced, or dest itself), 0 for null. */
int me_bitmap_tile(BITMAP *g, BITMAP *dest, me_tile *t);
/* The core's graphics for the module's records (BITMAP references) drawn
 * onto dest, whose surface s is. */
struct me_bitmap_graphics {
    BITMAP *dest;
    me_graphics g;
};
void me_bitmap_graphics_of(BITMAP *dest, me_bitmap_graphics *out);
/* The current layer of the module state, for the core's walks. */
me_layerview me_state_layer(void);

#endif /* MAPENGINE_ALLEGRO4_MODULE_H */
