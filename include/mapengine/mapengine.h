/** @file
 * mapengine.h - the tile-map engine for chunked FORM/FMAP map files on Allegro 4:
 * the interface of a game's loaded map, over the core (mapengine_core.h).
 *
 * The engine reads one map at a time (header, colour map, block records,
 * animations, block graphics at 8, 15, 16, 24 or 32 bits, up to eight layers in
 * four encodings, either byte order), converts the graphics once to the
 * screen's depth as one bitmap per graphic block, resolves cells to block
 * records, looks blocks up by pixel on plain and staggered (isometric) maps,
 * and draws layers, isometric rows and parallax backdrops with clipping.
 *
 * Depends on: Allegro 4 (the 4.2 interface), the engine's core, the C and C++
 * standard libraries.
 * Usable from C (C99 or later) and C++: the interface has C linkage.
 * Limits: one map at a time; 8 layers; map sizes are 16-bit signed values; one
 * load allocates at most 1 GiB unless the application sets another ceiling.
 * Not thread-safe: everything runs on the caller's thread, one call at a time.
 *
 * Two levels: the core (mapengine_core.h, included here) reads a map file or
 * image into a MapData record of its own (MapReadImage, MapReadFile) and
 * needs no screen, so tools can read and check maps without one, and a
 * program can hold several maps as records; the module state below is the
 * current map of a game, installed from such a record by the load and decode
 * calls, which then make the tile bitmaps for the screen. The calls on the
 * current map and the core's calls on records share one implementation of
 * each rule.
 *
 * Ownership: the engine owns every buffer and bitmap of the loaded map from
 * the load until MapFreeMem. Pointers it hands out (MapGetBlock's record, the
 * tile bitmaps in abmTiles) point into that state; never free them. A
 * parallax bitmap from MapMakeParallaxBitmap belongs to the caller.
 *
 * Results: operations that can fail return 0 on success and -1 on failure,
 * with the reason in maperror for loads and decodes. Nothing throws.
 */
#ifndef MAPENGINE_H
#define MAPENGINE_H

#include <allegro.h>
#include <stdint.h>

/* The core: the version, the format's facts, the error codes, animation
 * types and flag bits, the records MapBlockRecord, MapAnimRecord, MapData
 * and MapFault, maperror and the fault record, and the calls on records. */
#include "mapengine_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- modes */

/* Graphics placement modes kept in mapgfxinbitmaps. */
#define MAPGFX_NONE 0   /**< no load has chosen a mode: the draw calls draw nothing */
#define MAPGFX_VIDEO 1  /**< tiles in video memory, except those listed in mapnovctext */
#define MAPGFX_SYSTEM 2 /**< every tile in system memory */

/* ---------------------------------------------------------- module state
 * All zero or null at program start. Header values are set by the header
 * chunk and survive MapFreeMem; pointers are owned by the engine, filled by a
 * load and released (set null) by MapFreeMem. */

extern short mapwidth;        /**< layer width in cells; header chunk */
extern short mapheight;       /**< layer height in cells; header chunk */
extern short mapblockwidth;   /**< block (tile bitmap) width in pixels; header chunk */
extern short mapblockheight;  /**< block height in pixels; header chunk */
extern short mapdepth;        /**< bits per pixel of mapblockgfxpt: header depth while
                                 reading, mapaltdepth after the walk, screen depth after
                                 conversion */
extern int mapaltdepth;       /**< depth as loaded: the header's, or 8 when AGFX was taken */
extern short mapblockstrsize; /**< bytes of one block record in the file */
extern short mapnumblockstr;  /**< number of block records */
extern short mapnumblockgfx;  /**< number of graphic blocks */
extern int mapblockgapx;      /**< horizontal distance between cells, pixels */
extern int mapblockgapy;      /**< vertical distance between cell rows, pixels */
extern int mapblockstaggerx;  /**< horizontal shift of odd rows, pixels; 0 on plain maps */
extern int mapblockstaggery;  /**< vertical shift of odd rows, pixels; 0 on plain maps */
extern int mapclickmask;      /**< graphic block number of the click mask; 0 none */
extern int mapislsb;          /**< 1: file fields little-endian; 0: big-endian */
extern int maptype;           /**< layer/offset encoding of the file, 0 to 3 */
extern char mapnovctext[MAPNOVCTEXTBYTES]; /**< zero-terminated list of blocks kept out of
                                              video memory */
extern PALETTE mapcmap6bit;              /**< the colour map in 6-bit components, for MapSetPal8 */
extern unsigned char *mapcmappt;         /**< copy of the CMAP data (r, g, b bytes); engine-owned */
extern unsigned char *mapblockgfxpt;     /**< block graphics at mapdepth; engine-owned */
extern MapBlockRecord *mapblockstrpt;    /**< mapnumblockstr block records; engine-owned */
extern MapAnimRecord *mapanimstrpt;      /**< first animation record (the end marker), or null */
extern MapAnimRecord *mapanimstrendpt;   /**< one past the last record; meaningful only while
                                            mapanimstrpt is non-null; survives MapFreeMem */
extern int32_t *mapanimseqpt;            /**< frame sequence: block record indices; engine-owned */
extern short *mapmappt[MAPLAYERS];       /**< cell arrays of layers 0 to 7, or null; engine-owned */
extern short **mapmaparraypt[MAPLAYERS]; /**< row tables of layers 0 to 7, or null; engine-owned */
extern short *mappt;                     /**< cell array of the current layer (one of mapmappt) */
extern short **maparraypt;               /**< row table of the current layer, or null */
extern PACKFILE *mapfilept;              /**< the map file while a file load reads it */
extern int mapblocksinvidmem;            /**< tile bitmaps made in video memory */
extern int mapblocksinsysmem;            /**< tile bitmaps made in system memory */
extern int mapgfxinbitmaps; /**< MAPGFX_* placement mode; set by the load entry points */
extern BITMAP **abmTiles;   /**< mapnumblockgfx tile bitmaps then a null entry, or null */

/* ---------------------------------------------------- state and release */

/** The block record that cell value v of the loaded map resolves to: v >= 0 a
 * block record, v < 0 an animation reference counted back from the end of
 * the animation records, through its current frame (MapResolveCellIn, the
 * rule MapDataResolveCell follows on a record). Nothing is checked. */
MAPENGINE_INLINE MapBlockRecord *MapResolveCell(short v);
/** Address of the block record that cell (x, y) of the current layer resolves
 * to (animation references through their current frame). The cell must lie
 * inside a loaded map; nothing is checked (MapDataGetBlock is the checked
 * lookup on a record). Defined here, after the state, so that per-cell loops
 * inline it. */
MAPENGINE_INLINE MapBlockRecord *MapGetBlock(int x, int y);
/** Stores the low 16 bits of value in cell (x, y) of the current layer. Not checked. */
void MapSetBlock(int x, int y, int value);
/** Makes layer 0..7 current. Returns layer, or -1 (bad number or no such layer). */
int MapChangeLayer(int layer);
/** Builds a row table for every layer present. 0, or -1 when a table cannot be
 * allocated (maperror untouched). */
int MapGenerateYLookup(void);
/** Releases every buffer and tile bitmap of the map. Safe at any time, twice. */
void MapFreeMem(void);

/* ------------------------------------------------ loading and chunk walk
 * Each returns 0, or -1 with maperror set: MAPERR_NOOPEN, MAPERR_BADFILE,
 * MAPERR_NOMEMORY, MAPERR_VERSION, MAPERR_NOSCREEN, MAPERR_NOBITMAP. A file
 * that cannot be opened or whose container header is wrong leaves the earlier
 * map loaded; every other failure leaves no map. */

int MapLoad(const char *name);     /**< file, system-memory tiles */
int MapLoadVRAM(const char *name); /**< file, video-memory tiles where possible */
int MapLoadABM(const char *name);  /**< the same as MapLoad */
/** A complete map file held in memory, container header included, of size
 * bytes: nothing at or past image + size is read, however the image is cut
 * or its lengths lie. The earlier map is released first. */
int MapDecodeSized(const unsigned char *image, long size);
/** MapDecodeSized with video-memory tiles where possible. */
int MapDecodeSizedVRAM(const unsigned char *image, long size);
/** The same without a size: these trust the container's declared size (its
 * length field L, the image being L + 8 bytes) and read as far as it says, so
 * a buffer shorter than that is read past its end. Use MapDecodeSized for
 * images from outside. */
int MapDecode(const unsigned char *image);
int MapDecodeVRAM(const unsigned char *image); /**< MapDecode, video-memory tiles where possible */
int MapDecodeABM(const unsigned char *image);  /**< the same as MapDecode */
int MapPreRealDecode(const unsigned char *image); /**< leaves mapgfxinbitmaps */
int MapRealLoad(const char *name);                /**< MapLoad that leaves mapgfxinbitmaps */
/** The chunk walk: file positioned at the first chunk, or null with chunks
 * pointing at the first chunk in memory; total is the container's size, L + 8.
 * In memory the chunks are trusted to hold total - 12 bytes, as MapDecode
 * trusts them. */
int MapRealDecode(PACKFILE *file, const unsigned char *chunks, long total);

/* --------------------------------------------------------- chunk decoders
 * Each takes a whole chunk: tag, big-endian length, data. 0, or -1 with
 * maperror set. The data must really be as long as the length says. */

int MapDecodeMPHD(const unsigned char *chunk); /**< header; MAPERR_VERSION, MAPERR_BADFILE */
int MapDecodeCMAP(const unsigned char *chunk); /**< colour map; MAPERR_NOMEMORY */
int MapDecodeBKDT(const unsigned char *chunk); /**< block records; MAPERR_NOMEMORY, _BADFILE */
int MapDecodeAGFX(const unsigned char *chunk); /**< 8-bit graphics, taken on 8-bit screens */
int MapDecodeBGFX(const unsigned char *chunk); /**< graphics at the header's depth */
int MapDecodeNOVC(const unsigned char *chunk); /**< the system-memory list text */
int MapDecodeNULL(const unsigned char *chunk); /**< does nothing, returns 0 */

/* ---------------------------------------------------- layers, map arrays */

/** Decodes a layer chunk into layer 0..7; layer 0 becomes current.
 * MAPERR_NOMEMORY, MAPERR_BADFILE. */
int MapDecodeLayer(const unsigned char *chunk, int layer);
/** Installs a headerless little-endian layer image of 2 x mapwidth x mapheight
 * bytes into layer 0..7. -1 on a bad layer or allocation; maperror untouched. */
int MapDecodeMAR(const unsigned char *image, int layer);
int MapLoadMAR(const char *name, int layer); /**< MapDecodeMAR of a file's bytes */

/* ------------------------------------------------------------- animation */

int MapDecodeANDT(const unsigned char *chunk); /**< MAPERR_NOMEMORY, MAPERR_BADFILE */
void MapInitAnims(void);                       /**< every record to its initial state */
void MapUpdateAnims(void);                     /**< one tick of every record */
/** The state ticks ticks (0 or more) of MapUpdateAnims from now, reached in
 * time that does not grow with ticks. */
void MapAdvanceAnims(long long ticks);

/* ------------------------------------------------ graphics, tile bitmaps */

/** Converts the graphics to the screen's depth and makes the tile bitmaps.
 * MAPERR_NOSCREEN, MAPERR_NOMEMORY, MAPERR_NOBITMAP; the map is released on failure. */
int MapRelocate(void);
int MapRelocate2(void);                         /**< the tile bitmaps from converted graphics */
void MapRestore(void);                          /**< repaints the tiles, MAPGFX_VIDEO only */
void Mapconv8to6pal(const unsigned char *cmap); /**< 768 bytes into mapcmap6bit */
void MapSetPal8(void);        /**< set_palette(mapcmap6bit) on an 8-bit screen and map */
void MapCorrectColours(void); /**< does nothing */

/* ------------------------------------------------ pixel lookup, search */

int MapGetXOffset(int x, int y); /**< column under map pixel (x, y), clamped */
int MapGetYOffset(int x, int y); /**< layer row under map pixel (x, y), clamped */
/** Block record under map pixel (x, y), or null outside the map. */
MapBlockRecord *MapGetBlockInPixels(int x, int y);
/** Stores the low 16 bits of value in the cell under (x, y); nothing outside. Returns 0. */
int MapSetBlockInPixels(int x, int y, int value);
/** First block record whose user field number which (1..7) equals value, or -1. */
int MapGetBlockID(int value, int which);

/* --------------------------------------------------------------- drawing
 * dest is drawn within the rectangle (x, y, w, h); scrollx and scrolly are the
 * view's offset into the map in pixels. The clip rectangle of dest is set
 * back exactly before each call returns. */

/** The backgrounds of the current layer (masked on a staggered map). */
void MapDrawBG(BITMAP *dest, int scrollx, int scrolly, int x, int y, int w, int h);
/** The backgrounds, masked where a block record has MAPFLAG_SEETHROUGH (everywhere
 * on a staggered map). */
void MapDrawBGT(BITMAP *dest, int scrollx, int scrolly, int x, int y, int w, int h);
/** layer 0: foreground, 1: foreground2, anything else: foreground3. */
void MapDrawFG(BITMAP *dest, int scrollx, int scrolly, int x, int y, int w, int h, int layer);

/* ------------------------------------------------------- isometric rows */

/** Draws layer row rowindex of the view with each cell's pillar of stacked
 * foregrounds; calls cellfunc(column, row, cellx, celly) before each cell. */
void MapDrawRow(BITMAP *dest, int scrollx, int scrolly, int x, int y, int w, int h, int rowindex,
                void (*cellfunc)(int, int, int, int));

/* -------------------------------------------------------------- parallax */

/** A copy of source with one block of wrapped margin right and below; memtype
 * 0 system, 1 video memory. Null on failure. The caller owns the result. */
BITMAP *MapMakeParallaxBitmap(BITMAP *source, int memtype);
/** Draws the backdrop at half speed behind see-through cells (plain maps only). */
void MapDrawParallax(BITMAP *dest, BITMAP *parallax, int scrollx, int scrolly, int x, int y, int w,
                     int h);

/* ------------------------------------------------------ inline definitions */

MAPENGINE_INLINE MapBlockRecord *MapResolveCell(short v) {
    return MapResolveCellIn(mapblockstrpt, mapanimstrendpt, mapanimseqpt, v);
}

MAPENGINE_INLINE MapBlockRecord *MapGetBlock(int x, int y) {
    /** The row table, when built, saves the multiplication. */
    return MapResolveCell(maparraypt ? maparraypt[y][x] : mappt[y * mapwidth + x]);
}

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* MAPENGINE_H */
