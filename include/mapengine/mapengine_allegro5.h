/** @file
 * mapengine_allegro5.h - the tile-map engine's maps in Allegro 5 programs:
 * a map read into a handle and drawn onto any ALLEGRO_BITMAP, with the pixels
 * the Allegro 4 module draws for the same state and view.
 *
 * A MapA5 holds one map (its MapData record, read from a file or from memory)
 * and the tiles made from its graphics for the kind of target it is drawn on.
 * Two ways to draw, with the same calls' arguments and the same pixels:
 *   - MapA5Draw*: the tiles as ALLEGRO_BITMAPs in an atlas, drawn region by
 *     region with al_draw_bitmap_region while drawing is held; video bitmaps
 *     on a display, memory bitmaps on a memory target;
 *   - MapA5Render*: the core's renderer (mapengine_core.h) writing straight
 *     into the target's locked pixels, in the lock's own pixel format.
 * Every call draws onto Allegro's target bitmap (al_set_target_bitmap), as
 * Allegro's own drawing calls do. Cells, animations and the view may change
 * between calls; the tiles are made once for a kind of target (its pixel
 * format, memory or video, its display) and made anew when a call meets a
 * target of another kind.
 *
 * Transparency as on the Allegro 4 path: the mask colour (magenta, or index 0
 * of an 8-bit map) is transparent where a pass draws masked; 8-bit maps show
 * through their colour map. A pass that draws opaque (the backgrounds of a
 * plain map) copies mask-colour pixels as they are: magenta, with alpha 0 on
 * a target that has alpha; every other pixel a map draws has full alpha.
 *
 * Coordinates are the target's pixels: each call draws with the identity
 * transform and no blending of its own beyond the mask, and gives back the
 * caller's transform, blender and clipping rectangle as they were. The
 * rectangle (x, y, w, h) of a call, cut to the target, is its clip, as on
 * the Allegro 4 path; the caller's clipping rectangle does not narrow it.
 * Masked passes blend with alpha 0 or 1 (ALPHA, INVERSE_ALPHA), exact on
 * targets of 8 bits a channel; on narrower ones (15- and 16-bit formats),
 * where Allegro's blending would round the pixels left alone, each tile is
 * copied as the rectangles of its pixels that are not the mask colour.
 *
 * Depends on: Allegro 5.2 (allegro5/allegro.h), the engine's core, the C and
 * C++ standard libraries. Usable from C (C99 or later) and C++: the
 * interface has C linkage.
 * Threads: a MapA5 is used on one thread at a time, the thread whose target
 * bitmap it draws onto.
 *
 * Results: calls that can fail return 0 (or a pointer) on success and -1 (or
 * null) on failure, with the reason in maperror and maperrortext
 * (mapengine_core.h): MAPERR_NOOPEN, MAPERR_BADFILE, MAPERR_NOMEMORY and
 * MAPERR_VERSION from the reads, MAPERR_NOSCREEN when there is no target
 * bitmap, MAPERR_NOBITMAP when Allegro cannot make or lock a bitmap.
 */
#ifndef MAPENGINE_ALLEGRO5_H
#define MAPENGINE_ALLEGRO5_H

#include <allegro5/allegro.h>

#include "mapengine_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/** A map held for Allegro 5: its record and its tiles. Made by MapA5Load or
 * MapA5LoadMemory, freed by MapA5Free, which releases every bitmap made. */
typedef struct MapA5 MapA5;
/** A backdrop for MapA5DrawParallax and MapA5RenderParallax, made from a
 * picture of the caller's; it belongs to the MapA5 it was made for. */
typedef struct MapA5Parallax MapA5Parallax;

/* ------------------------------------------------------------ the handle */

/** Reads the map file at path (plain or packed) into a new handle. Null on
 * failure: MAPERR_NOOPEN, MAPERR_BADFILE, MAPERR_NOMEMORY, MAPERR_VERSION. */
MapA5 *MapA5Load(const char *path);
/** Reads a map image of size bytes held in memory; nothing at or past
 * image + size is read, and the image may be freed once this returns. */
MapA5 *MapA5LoadMemory(const unsigned char *image, long size);
/** Releases the map, its tiles and its backdrops. Safe on null. Bitmaps of a
 * display must be freed before the display is destroyed. */
void MapA5Free(MapA5 *map);
/** The map's record: its size (width, height, blockwidth, ...), its layers
 * and block records, for the core's calls (MapDataGetBlock, MapDataSetCell,
 * ...). Owned by the handle; cells and animations may be changed through
 * it between drawing calls. */
MapData *MapA5Data(MapA5 *map);
/** Makes the tiles for the target bitmap now rather than at the first
 * drawing call (which otherwise makes them), so that a failure shows at
 * start-up: 0, or -1 with MAPERR_NOSCREEN (target null), MAPERR_NOMEMORY
 * or MAPERR_NOBITMAP. */
int MapA5MakeTiles(MapA5 *map, ALLEGRO_BITMAP *target);

/* ------------------------------------------------------------- animation */

void MapA5InitAnims(MapA5 *map);   /**< every animation to its initial state */
void MapA5UpdateAnims(MapA5 *map); /**< one tick of every animation */

/* --------------------------------------------------------- pixel lookup
 * Map pixels (mapx, mapy) are the view's scroll offset plus a pixel of the
 * view, for instance scrollx + mouse x - view x. On a staggered map with a
 * click mask, the mask decides which diamond a pixel belongs to. */

/** The cell under map pixel (mapx, mapy): 0 with *column and *row set, or -1
 * when the pixel lies outside the map (both left as they were). */
int MapA5CellAt(const MapA5 *map, int mapx, int mapy, int *column, int *row);
/** The block record under map pixel (mapx, mapy) in layer, or null outside
 * the map or for a layer it does not have. Points into the handle. */
MapBlockRecord *MapA5BlockAt(const MapA5 *map, int layer, int mapx, int mapy);

/* ------------------------------------------------- drawing with bitmaps
 * Each draws layer (0..7) onto the target within the rectangle (x, y, w,
 * h) cut to the target; scrollx and scrolly are the view's offset into the
 * map in pixels. A layer the map does not have draws nothing. 0, or -1 when
 * there is no target or its tiles cannot be made (maperror says which). */

/** The backgrounds: opaque on plain maps, masked on staggered ones. */
int MapA5DrawBG(MapA5 *map, int layer, int scrollx, int scrolly, int x, int y, int w, int h);
/** The backgrounds, masked where the block is see-through. */
int MapA5DrawBGT(MapA5 *map, int layer, int scrollx, int scrolly, int x, int y, int w, int h);
/** pass 0: foreground, 1: foreground2, anything else: foreground3; masked. */
int MapA5DrawFG(MapA5 *map, int layer, int scrollx, int scrolly, int x, int y, int w, int h,
                int pass);
/** Layer row rowindex of the view with each cell's pillar of stacked
 * foregrounds; calls cellfunc(user, column, row, cellx, celly), when not
 * null, before each cell, with (cellx, celly) the cell's top-left corner in
 * the target. cellfunc may draw onto the target (with the caller's own
 * transform and blender, clipped to the call's rectangle); a clipping
 * rectangle it sets holds for the rest of the row. */
int MapA5DrawRow(MapA5 *map, int layer, int scrollx, int scrolly, int x, int y, int w, int h,
                 int rowindex,
                 void (*cellfunc)(void *user, int column, int row, int cellx, int celly),
                 void *user);

/* ------------------------------------------------------------- parallax */

/** A backdrop of source's pixels with one block of wrapped margin right and
 * below, as the Allegro 4 module's MapMakeParallaxBitmap makes it. source
 * is copied: the caller may destroy it afterwards. Null when source is
 * smaller than one block (MAPERR_BADFILE) or cannot be copied. */
MapA5Parallax *MapA5MakeParallax(MapA5 *map, ALLEGRO_BITMAP *source);
void MapA5FreeParallax(MapA5Parallax *parallax); /**< safe on null */
/** The backdrop at half speed behind the see-through cells of layer (plain
 * maps only), opaque. */
int MapA5DrawParallax(MapA5 *map, int layer, MapA5Parallax *parallax, int scrollx, int scrolly,
                      int x, int y, int w, int h);

/* ---------------------------------------------------- the software path
 * The same calls through the core's renderer: the rectangle cut to the
 * target is locked (ALLEGRO_LOCK_READWRITE, in the target's own format when
 * the renderer draws it, else as ARGB 8888, which Allegro converts) and
 * drawn into. The target must not be locked already. MapA5RenderRow's
 * cellfunc runs while the target is locked: it may note where cells land,
 * not draw. 0, or -1 with maperror: MAPERR_NOSCREEN, MAPERR_NOMEMORY,
 * MAPERR_NOBITMAP (the lock failed). */

/** MapA5DrawBG through the renderer. */
int MapA5RenderBG(MapA5 *map, int layer, int scrollx, int scrolly, int x, int y, int w, int h);
/** MapA5DrawBGT through the renderer. */
int MapA5RenderBGT(MapA5 *map, int layer, int scrollx, int scrolly, int x, int y, int w, int h);
/** MapA5DrawFG through the renderer. */
int MapA5RenderFG(MapA5 *map, int layer, int scrollx, int scrolly, int x, int y, int w, int h,
                  int pass);
/** MapA5DrawRow through the renderer (cellfunc while locked). */
int MapA5RenderRow(MapA5 *map, int layer, int scrollx, int scrolly, int x, int y, int w, int h,
                   int rowindex,
                   void (*cellfunc)(void *user, int column, int row, int cellx, int celly),
                   void *user);
/** MapA5DrawParallax through the renderer. */
int MapA5RenderParallax(MapA5 *map, int layer, MapA5Parallax *parallax, int scrollx, int scrolly,
                        int x, int y, int w, int h);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* MAPENGINE_ALLEGRO5_H */
