/* module.h - what the Allegro 5 module's sources share: the handle, the
 * pixel formats the core's renderer draws, the tile sets made for a kind of
 * target. Private to the module. */
#ifndef MAPENGINE_ALLEGRO5_MODULE_H
#define MAPENGINE_ALLEGRO5_MODULE_H

#include "mapengine_allegro5.h"

#include "internal.h"

/* The module is on Allegro 5 alone: Allegro 4's header must not be reached. */
#ifdef ALLEGRO_H
#error "the Allegro 5 module reached Allegro 4's allegro.h"
#endif

#include <stdint.h>

/* An Allegro pixel format as the core's renderer sees it: its MapPixelFormat
 * and the bits of its alpha channel (0: none). */
struct a5_format {
    int format; /* ALLEGRO_PIXEL_FORMAT_* */
    MapPixelFormat pixel;
    uint32_t amask;
};

/* The entry of an Allegro pixel format the renderer draws, or null. */
const a5_format *a5_format_of(int format);
/* The format the software path locks a bitmap of format in: its own when
 * the renderer draws it, else ARGB 8888. */
int a5_lock_format(int format);

/* A rectangle of a tile's pixels that are not the mask colour. */
struct a5_run {
    int x, y, w, h;
};

/* The atlas: every graphic block as a region of a page bitmap, ARGB 8888
 * channel values chosen so that Allegro's copy into the target's format
 * (which drops low bits) gives back the target's own value; alpha 0 where
 * the mask colour is. On a target whose channels have fewer than 8 bits,
 * Allegro's blending rounds dest's pixels even where the source has alpha
 * 0, so masked tiles are copied there as the rectangles of their opaque
 * pixels instead (runs). */
struct a5_atlas {
    int format = -1;              /* target format it was made for; -1 none */
    bool video = false;           /* pages are video bitmaps */
    ALLEGRO_DISPLAY *display = 0; /* of the video pages */
    ALLEGRO_BITMAP **pages = 0;   /* npages bitmaps */
    int npages = 0;
    int cols = 1, perpage = 1; /* tiles across a page, tiles on a page */
    bool narrow = false;       /* the target has a channel of fewer than 8 bits */
    a5_run *runs = 0;          /* narrow: the opaque rectangles of every tile, */
    long *first = 0;           /* tile g's from runs[first[g]] to runs[first[g + 1]] */
};

/* A backdrop: the caller's picture (a memory copy), and what was made from
 * it for the present atlas and renderer. */
struct MapA5Parallax {
    MapA5 *map;
    ALLEGRO_BITMAP *picture;      /* memory bitmap, the source's own format */
    ALLEGRO_BITMAP *backdrop = 0; /* picture plus margin, for the atlas's kind */
    int bformat = -1;             /* its kind: target format, video, display */
    bool bvideo = false;
    ALLEGRO_DISPLAY *bdisplay = 0;
    MapParallax *core = 0; /* for the renderer below */
    const MapRenderer *corefor = 0;
    MapA5Parallax *next; /* the handle's list */
};

struct MapA5 {
    MapData data;
    MapRenderer *renderer = 0; /* the software path's, for rformat */
    int rformat = -1;          /* ALLEGRO_PIXEL_FORMAT_* of the renderer's pixels */
    a5_atlas atlas;
    MapA5Parallax *backdrops = 0; /* every backdrop made for this map */
};

/* Fails with code: sets maperror and maperrortext, returns -1. */
int a5_fail(int code, const char *what);

/* The renderer for pixels of Allegro format (one a5_format_of knows): the
 * one held when it matches, else a new one (the old one and the backdrops
 * made for it freed). Null with maperror on failure. */
const MapRenderer *a5_renderer(MapA5 *m, int format);
/* The atlas for drawing onto target: 0, or -1 with maperror. */
int a5_atlas_for(MapA5 *m, ALLEGRO_BITMAP *target);
/* Page and corner of graphic block g in the atlas. */
ALLEGRO_BITMAP *a5_atlas_tile(const a5_atlas &a, long g, int bw, int bh, int *sx, int *sy);
/* Releases the atlas's pages. */
void a5_atlas_free(a5_atlas &a);

/* The kind of target a bitmap is: its format, video or memory, its display. */
struct a5_kind {
    int format;
    bool video;
    ALLEGRO_DISPLAY *display;
};
a5_kind a5_kind_of(ALLEGRO_BITMAP *b);

#endif /* MAPENGINE_ALLEGRO5_MODULE_H */
