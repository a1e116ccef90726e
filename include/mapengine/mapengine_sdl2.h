/** @file
 * mapengine_sdl2.h - the tile-map engine's SDL 2 module: a map read into a
 * handle, its tiles made once for an SDL target, and every drawing pass of
 * the engine drawn through SDL.
 *
 * Two ways to draw, with the same pixels:
 * - Textures (MapSDLDraw*): the map's graphics in atlas textures of one
 *   SDL_Renderer, one SDL_RenderCopy per visible tile, in the order the
 *   engine draws them. On SDL's software renderer they draw exactly the
 *   pixels of the surface path below.
 * - Surfaces (MapSDLBlit*): the core's renderer (mapengine_core.h) drawing
 *   straight into the pixels of an SDL_Surface, through its format's masks.
 * Both draw what the Allegro 4 module's calls of the same names draw
 * (MapDrawBG, MapDrawBGT, MapDrawFG, MapDrawRow, MapDrawParallax) for the
 * same map, state and view: backgrounds opaque on plain maps and masked on
 * staggered ones, the mask colour (magenta, or index 0 at 8 bits) left out
 * of every masked tile, 8-bit maps through their colour map.
 *
 * Depends on: the core (mapengine::core) and SDL 2.0.12 or later. Usable
 * from C (C99 or later) and C++: the interface has C linkage.
 * Coordinates: map pixels for scrolls and lookups; target pixels (the
 * renderer's viewport, or the surface) for the view rectangle (x, y, w, h),
 * which is cut to the target. The target's own clip (SDL_RenderSetClipRect,
 * SDL_SetClipRect) still applies, as it does to any SDL drawing.
 * Threads: a handle is used by one thread at a time; the texture calls by
 * the thread of its renderer, as SDL asks.
 *
 * Results: calls that can fail return 0 (or a pointer) on success and -1
 * (or null) on failure with the reason in SDL_GetError(); a failed load
 * also leaves the core's account in maperror, maperrortext and mapfault.
 * Nothing throws.
 */
#ifndef MAPENGINE_SDL2_H
#define MAPENGINE_SDL2_H

#include <SDL.h>

#include "mapengine_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/** A map for SDL: its record (the core's MapData), and the tiles made for
 * at most one renderer and one surface format at a time. Made by
 * MapSDLLoad or MapSDLLoadImage, released by MapSDLFree. */
typedef struct MapSDL MapSDL;

/** A parallax backdrop made from a picture for the tiles a handle holds:
 * made by MapSDLParallaxCreate, released by MapSDLParallaxFree. */
typedef struct MapSDLParallax MapSDLParallax;

/* ------------------------------------------------------------- loading */

/** The map file at path (plain or packed), or the map image of size bytes
 * in memory (nothing at or past image + size is read; the image may be
 * freed after the call). Null on failure: the file cannot be opened, is no
 * map the engine reads, or memory ran out (MAPERR_* in maperror). The
 * handle holds no tiles yet. */
MapSDL *MapSDLLoad(const char *path);
/** The map image of size bytes in memory, as MapSDLLoad reads a file. */
MapSDL *MapSDLLoadImage(const unsigned char *image, long size);
/** Releases the handle with its record, tiles and textures; safe on null.
 * Its textures must go before their renderer: free the handle (or call
 * MapSDLFreeTextures) before SDL_DestroyRenderer. Backdrops made from the
 * handle must be freed first. */
void MapSDLFree(MapSDL *map);
/** The handle's record: header values, cells, block records, animations.
 * Every call of the core on a MapData works on it (MapDataGetBlock,
 * MapDataSetCell, MapDataGetBlockInPixels, ...); the tiles follow changes
 * of cells and animations, not of graphics. Owned by the handle. */
MapData *MapSDLData(MapSDL *map);

/* ------------------------------------------------------------ the tiles */

/** Atlas textures of the map's graphics for renderer, whose target has the
 * pixel format format (an SDL_PIXELFORMAT_* of 15 bits or more; 0: the
 * format of the renderer's window). Which pixels are the mask colour is
 * decided at that format, as a screen of that depth decides it. Replaces
 * the textures made before. -1 when the format cannot be drawn (indexed),
 * a graphic block is larger than the renderer's textures, or SDL fails;
 * the handle then holds no textures. */
int MapSDLMakeTextures(MapSDL *map, SDL_Renderer *renderer, Uint32 format);
/** Destroys the handle's textures (safe when there are none). */
void MapSDLFreeTextures(MapSDL *map);
/** Where graphic block g lies in the atlas: its texture and *src, or null
 * for a number the map has no graphic for or before MapSDLMakeTextures.
 * masked: the texture that leaves the mask colour out (alpha 0 there,
 * SDL_BLENDMODE_BLEND); else the one that copies every pixel
 * (SDL_BLENDMODE_NONE). On a target format with alpha both are one
 * texture, whose blend mode each drawing call sets as it needs. Owned by
 * the handle. */
SDL_Texture *MapSDLTileTexture(const MapSDL *map, int g, int masked, SDL_Rect *src);

/** The map's graphics converted once to the surface format format (an
 * SDL_PIXELFORMAT_*: indexed 8-bit, or 15 to 32 bits), for the MapSDLBlit
 * calls into surfaces of that format. On a format with an alpha channel
 * every pixel but the mask colour's is opaque. Replaces the tiles made
 * before. -1 on a format the core cannot draw or without memory. */
int MapSDLMakeSurfaces(MapSDL *map, Uint32 format);
/** Graphic block g as a surface of that format, its colour key the mask
 * colour, or null for a number the map has no graphic for or before
 * MapSDLMakeSurfaces. Its pixels are the tiles the MapSDLBlit calls draw
 * from; owned by the handle. */
SDL_Surface *MapSDLTileSurface(const MapSDL *map, int g);
/** Sets the 256 colours of palette from the map's colour map (the colours
 * of an 8-bit surface whose pixels are the map's indices). -1 without a
 * colour map or palette. */
int MapSDLSetPalette(const MapSDL *map, SDL_Palette *palette);

/* ------------------------------------------------------ drawing: textures
 * Layer (0..7) of the map drawn with renderer, which must be the one of
 * MapSDLMakeTextures, within the rectangle (x, y, w, h) of its viewport;
 * scrollx and scrolly are the view's offset into the map, pixels. A layer
 * the map does not have draws nothing. The renderer's draw blend mode,
 * colour and clip are left as they were. */

/** Backgrounds: opaque on plain maps, masked on staggered ones. */
int MapSDLDrawBG(MapSDL *map, SDL_Renderer *renderer, int layer, int scrollx, int scrolly, int x,
                 int y, int w, int h);
/** Backgrounds, masked where the block has the see-through bit. */
int MapSDLDrawBGT(MapSDL *map, SDL_Renderer *renderer, int layer, int scrollx, int scrolly, int x,
                  int y, int w, int h);
/** Foregrounds, masked. pass 0: foreground, 1: foreground2, else foreground3. */
int MapSDLDrawFG(MapSDL *map, SDL_Renderer *renderer, int layer, int scrollx, int scrolly, int x,
                 int y, int w, int h, int pass);
/** Layer row rowindex of the view (counted from the first row the view
 * shows) with each cell's pillar of stacked foregrounds; calls
 * cellfunc(user, column, row, cellx, celly), when not null, before each
 * cell, with the cell's top-left corner in target pixels. What cellfunc
 * draws with the renderer lands between the cells. */
int MapSDLDrawRow(MapSDL *map, SDL_Renderer *renderer, int layer, int scrollx, int scrolly, int x,
                  int y, int w, int h, int rowindex,
                  void (*cellfunc)(void *user, int column, int row, int cellx, int celly),
                  void *user);
/** The backdrop at half speed behind the see-through cells of layer (plain
 * maps only), from parallax made for these textures. */
int MapSDLDrawParallax(MapSDL *map, SDL_Renderer *renderer, int layer,
                       const MapSDLParallax *parallax, int scrollx, int scrolly, int x, int y,
                       int w, int h);

/* ------------------------------------------------------ drawing: surfaces
 * The same passes drawn into dest, a surface of the format of
 * MapSDLMakeSurfaces (locked and unlocked here when it must be), within
 * the rectangle (x, y, w, h) cut to it. -1 on a surface of another format. */

/** The backgrounds, as MapSDLDrawBG draws them. */
int MapSDLBlitBG(const MapSDL *map, SDL_Surface *dest, int layer, int scrollx, int scrolly, int x,
                 int y, int w, int h);
/** The backgrounds masked where see-through, as MapSDLDrawBGT. */
int MapSDLBlitBGT(const MapSDL *map, SDL_Surface *dest, int layer, int scrollx, int scrolly, int x,
                  int y, int w, int h);
/** Foreground pass (0, 1, or anything else: the third), as MapSDLDrawFG. */
int MapSDLBlitFG(const MapSDL *map, SDL_Surface *dest, int layer, int scrollx, int scrolly, int x,
                 int y, int w, int h, int pass);
/** dest is locked for the call only where SDL_MUSTLOCK says it must be (an
 * RLE surface); cellfunc may then write its pixels but not blit to it. */
int MapSDLBlitRow(const MapSDL *map, SDL_Surface *dest, int layer, int scrollx, int scrolly, int x,
                  int y, int w, int h, int rowindex,
                  void (*cellfunc)(void *user, int column, int row, int cellx, int celly),
                  void *user);
/** The backdrop behind the see-through cells, as MapSDLDrawParallax. */
int MapSDLBlitParallax(const MapSDL *map, SDL_Surface *dest, int layer,
                       const MapSDLParallax *parallax, int scrollx, int scrolly, int x, int y,
                       int w, int h);

/* ------------------------------------------------------------ parallax */

/** A backdrop from picture (any surface SDL converts; at least one block in
 * each direction), repeated across the map, with one block of wrapped
 * margin right and below as MapMakeParallaxBitmap makes it. It is made for
 * the textures and the surface tiles the handle holds now, and draws with
 * those only: make it again after MapSDLMakeTextures or
 * MapSDLMakeSurfaces. Null when the handle holds no tiles, the picture is
 * too small, or on no memory. */
MapSDLParallax *MapSDLParallaxCreate(MapSDL *map, SDL_Surface *picture);
void MapSDLParallaxFree(MapSDLParallax *parallax); /**< safe on null */

/* ------------------------------------------------- animation and lookup */

void MapSDLInitAnims(MapSDL *map);   /**< every animation to its initial state */
void MapSDLUpdateAnims(MapSDL *map); /**< one tick of every animation */
/** The cell of layer under map pixel (x, y), the view's scroll plus a
 * pixel of the view (a mouse click), on plain and staggered maps alike
 * (the click mask decides between diamonds): 0 with *column and *row set,
 * or -1 outside the map or without the layer. */
int MapSDLCellAt(const MapSDL *map, int layer, int x, int y, int *column, int *row);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* MAPENGINE_SDL2_H */
