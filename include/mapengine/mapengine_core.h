/** @file
 * mapengine_core.h - the core of the tile-map engine for chunked FORM/FMAP map
 * files: maps read into records, looked up, animated and drawn into any pixel
 * buffer, with no graphics library behind it.
 *
 * The core reads a map file or an image of one in memory (header, colour map,
 * block records, animations, block graphics at 8, 15, 16, 24 or 32 bits, up
 * to eight layers in four encodings, either byte order) into a MapData
 * record and checks it as a whole; a record that was read can then be looked
 * up, animated and drawn without any further check. Each record is a handle:
 * a program holds as many maps as it likes and frees them in any order.
 *
 * Drawing: a MapRenderer converts a map's graphics once to the pixel format
 * of the caller's buffers (8-bit indexed, or 15, 16, 24 and 32 bits with
 * channel masks) and draws backgrounds, foregrounds, isometric rows and
 * parallax backdrops, clipped, into any buffer of that format. The Allegro 4
 * module (mapengine.h), the SDL 2 and Allegro 5 modules and the web viewer
 * stand on it.
 *
 * Depends on: the C and C++ standard libraries only. Usable from C (C99 or
 * later) and C++: the interface has C linkage.
 * Limits: 8 layers; map sizes are 16-bit signed values; one read allocates
 * at most 1 GiB unless the application sets another ceiling.
 * Threads: the calls on different records may run on different threads,
 * except the reads and the renderer's creation, which share the error
 * record below and the memory ceiling: make those on one thread at a time.
 *
 * Results: operations that can fail return 0 (or a pointer) on success and
 * -1 (or null) on failure, with the reason in maperror, maperrortext and
 * mapfault for reads. Nothing throws.
 */
#ifndef MAPENGINE_CORE_H
#define MAPENGINE_CORE_H

#include <stdint.h>

/* MAPENGINE_VERSION_MAJOR, _MINOR, _PATCH and MAPENGINE_VERSION_STRING, made
 * by the build from the version of the project. */
#include "mapengine_version.h"

/* The format itself: fixed sizes, the chunk types and the map types. */
#include "mapformat.h"

/* The few calls defined in the headers are inline in both languages: an
 * inline function of C linkage in C++, a static inline function in C, so
 * that no object file has to define them. */
#ifndef MAPENGINE_INLINE
#ifdef __cplusplus
#define MAPENGINE_INLINE inline
#else
#define MAPENGINE_INLINE static inline
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- codes */

/* Error codes left in maperror by reads, loads and decodes. 5 is not used. */
#define MAPERR_NONE 0     /**< no error */
#define MAPERR_NOMEMORY 1 /**< an allocation failed */
#define MAPERR_BADFILE 2  /**< not a FORM/FMAP map, or a chunk is short or malformed */
#define MAPERR_NOOPEN 3   /**< the map file could not be opened */
#define MAPERR_NOSCREEN 4 /**< there is no screen when the graphics are converted */
#define MAPERR_NOBITMAP 6 /**< a tile bitmap could not be created */
#define MAPERR_VERSION 7  /**< the header's version or map type is not supported */

/** Animation types, the values of MapAnimRecord.animtype. */
#define ANIMTYPE_OFF 0              /**< stands still */
#define ANIMTYPE_CYCLE 1            /**< forward, from the last frame back to the first */
#define ANIMTYPE_CYCLE_BACK 2       /**< backward, from the first frame back to the last */
#define ANIMTYPE_ONCE 3             /**< forward once, then back to the first frame and done */
#define ANIMTYPE_ONCE_HOLD 4        /**< forward once, holding the last frame */
#define ANIMTYPE_BOUNCE 5           /**< forward to the end, then backward (BOUNCE_RETURN) */
#define ANIMTYPE_REVBOUNCE 6        /**< backward to the start, then forward (REVBOUNCE_RETURN) */
#define ANIMTYPE_REVBOUNCE_RETURN 7 /**< the forward leg of a REVBOUNCE */
#define ANIMTYPE_BOUNCE_RETURN 8    /**< the backward leg of a BOUNCE */
#define ANIMTYPE_ONCE_DONE 9        /**< a ONCE that has run: stands on its first frame */
#define ANIMTYPE_END (-1)           /**< the end-marker record */

/* Bits of MapBlockRecord.flags. */
#define MAPFLAG_COLLIDE0 0x01   /**< collision bit 0: solid in the game */
#define MAPFLAG_COLLIDE1 0x02   /**< collision bit 1 */
#define MAPFLAG_COLLIDE2 0x04   /**< collision bit 2 */
#define MAPFLAG_COLLIDE3 0x08   /**< collision bit 3 */
#define MAPFLAG_SEETHROUGH 0x10 /**< drawn masked by the BGT calls; parallax shows through */
#define MAPFLAG_STACK 0x20      /**< row drawing: the next block record stacks on this one */
#define MAPFLAG_LEFTHALF 0x40   /**< row drawing: draw the left half of each graphic */
#define MAPFLAG_RIGHTHALF 0x80  /**< row drawing: draw the right half of each graphic */

/** What MapDataGetCell gives for a cell outside the layer: no cell value is this. */
#define MAPCELL_NONE (-32769)

/* -------------------------------------------------------------- records */

/** One block structure. In a MapData record the four graphic fields hold
 * graphic block numbers; the Allegro 4 module's loaded map holds BITMAP
 * references (cast to intptr_t) there after graphics conversion. background
 * always names a graphic; a foreground of 0 means no graphic. */
typedef struct MapBlockRecord {
    intptr_t background;  /**< graphic of the background layer */
    intptr_t foreground;  /**< first foreground graphic, or 0 */
    intptr_t foreground2; /**< second foreground graphic, or 0 */
    intptr_t foreground3; /**< third foreground graphic, or 0 */
    int32_t userlong1;    /**< first user value; the engine only compares user values */
    int32_t userlong2;    /**< second user value */
    uint16_t usershort1;  /**< user value */
    uint16_t usershort2;  /**< user value */
    uint8_t userbyte1;    /**< user value */
    uint8_t userbyte2;    /**< user value */
    uint8_t userbyte3;    /**< user value */
    uint8_t flags;        /**< MAPFLAG_* bits, copied from the file unchanged */
} MapBlockRecord;

/** One animation structure: steps through a frame sequence from index
 * animstart to animend - 1. */
typedef struct MapAnimRecord {
    signed char animtype;    /**< ANIMTYPE_*; -1 marks the end-marker record */
    unsigned char animdelay; /**< ticks between frames, less one */
    signed char animcount;   /**< countdown to the next frame, signed 8-bit */
    unsigned char animuser;  /**< user value, not read by the engine */
    int32_t animcurrent;     /**< index into the frame sequence of the frame shown now */
    int32_t animstart;       /**< index of the first frame */
    int32_t animend;         /**< index one past the last frame */
} MapAnimRecord;

/** A map: the header's values, the colour map, the block records with graphic
 * block numbers, the animation records and frame sequence, the graphics at
 * the file's depth and the layers. Filled by MapReadImage or MapReadFile,
 * which own every buffer in it until MapDataFree; a record that was read is
 * valid (every cell resolves, every graphic number names a graphic block,
 * every animation range lies in the sequence), and the calls below keep it
 * so. A program may hold any number of records. */
typedef struct MapData {
    short width;        /**< layer width in cells */
    short height;       /**< layer height in cells */
    short blockwidth;   /**< graphic block width in pixels */
    short blockheight;  /**< graphic block height in pixels */
    short depth;        /**< the header's depth, bits per pixel */
    int gfxdepth;       /**< depth of gfx: the header's, or 8 for 8-bit graphics */
    short blockstrsize; /**< bytes of one block record in the file */
    short numblockstr;  /**< block records */
    short numblockgfx;  /**< graphic blocks */
    int blockgapx;      /**< horizontal distance between cells, pixels */
    int blockgapy;      /**< vertical distance between cells, pixels */
    int blockstaggerx;  /**< horizontal shift of odd rows, pixels; 0 on plain maps */
    int blockstaggery;  /**< vertical shift of odd rows, pixels; 0 on plain maps */
    int clickmask;      /**< graphic block of the click mask; 0 none */
    int islsb;          /**< 1: file fields little-endian; 0: big-endian */
    int type;           /**< layer encoding of the file, 0 to MAPMAXTYPE */
    unsigned char
        *cmap;      /**< colour map (r, g, b bytes), at least MAPCMAPBYTES, zero-padded; or null */
    long cmapbytes; /**< bytes of the colour map chunk's data */
    MapBlockRecord
        *blocks; /**< numblockstr records, graphic fields as graphic block numbers; or null */
    MapAnimRecord *anims;     /**< the end-marker record then the animation records; or null */
    long numanims;            /**< records in anims, the end marker included */
    int32_t *animseq;         /**< frame sequence: block record indices; or null */
    long animseqlen;          /**< values in animseq */
    unsigned char *gfx;       /**< graphics in the file's layout at gfxdepth; or null */
    long gfxbytes;            /**< bytes in gfx */
    short *layers[MAPLAYERS]; /**< width x height cells of each layer, or null */
    char novctext[MAPNOVCTEXTBYTES]; /**< the system-memory list text, zero-terminated */
} MapData;

/** Where the last read, load or decode failed, as data: tools read this
 * rather than the words of maperrortext. A field that does not apply is -1
 * (tag ""). */
typedef struct MapFault {
    int code;    /**< MAPERR_* of the fault, as maperror */
    int chunk;   /**< index of the chunk in the file (0 = the first after the FORM header), or -1 */
    char tag[5]; /**< that chunk's four-character tag, zero-terminated, or "" */
    long offset; /**< byte offset of the fault in the file or image, or -1 (as maperroroffset) */
    int layer;   /**< layer 0..7 the fault lies in, or -1 */
    int cellx;   /**< column of the cell at fault, or -1 */
    int celly;   /**< row of the cell at fault, or -1 */
    int blockrecord; /**< the block record at fault, or -1 */
    int animrecord;  /**< the animation record at fault, or -1 */
    int animframe;   /**< the value of the frame sequence at fault, or -1 */
    long itemoffset; /**< byte offset in the file of the item at fault (a cell of map types 0
                        and 1, a block record, a frame, an animation record), or -1 */
} MapFault;

/* --------------------------------------------------------------- errors */

extern int maperror; /**< MAPERR_* of the last read, load or decode */
/** Readable account of the last refusal: what is wrong, in words, and where.
 * Empty after a read that succeeded. maperror stays the code to test. */
extern char maperrortext[160];
extern long maperroroffset; /**< byte offset in the file or image of the failing chunk or
                               item, or -1 when the failure has no position */
extern MapFault mapfault;   /**< where the last read failed; all -1/"" after success */

const char *MapErrorName(int code);    /**< "MAPERR_BADFILE"; "MAPERR_?" for an unknown code */
const char *MapErrorMeaning(int code); /**< the code's meaning in a few words */
/** Sets the ceiling on the bytes one read, load or decode may allocate
 * (chunk data, decoded layers, converted graphics, tiles, counted as they
 * are asked for); 0 restores the default, MAPDEFAULTMEMORYLIMIT (1 GiB), and
 * a negative value changes nothing. A read that would pass it is refused
 * with MAPERR_NOMEMORY and an account that names the ceiling. Returns the
 * ceiling in force before the call. */
long MapSetMemoryLimit(long bytes);

/* --------------------------------------------------------- reading maps
 * These read a map into a caller's MapData. Each returns 0 with *out filled,
 * or -1 with *out empty and the reason in maperror, maperrortext and
 * mapfault: MAPERR_NOOPEN, MAPERR_BADFILE, MAPERR_NOMEMORY, MAPERR_VERSION.
 * The graphics are the full-depth ones ("BGFX"). *out is overwritten, not
 * freed: free an earlier record with MapDataFree first. */

/** A map image of size bytes; nothing at or past image + size is read. */
int MapReadImage(const unsigned char *image, long size, MapData *out);
/** A map file, plain or packed (a file whose first four bytes are "slh!" is
 * unpacked as it is read; "slh." is stored after those four bytes). */
int MapReadFile(const char *path, MapData *out);
/** Releases every buffer of a record and leaves it empty; safe on an empty one. */
void MapDataFree(MapData *data);

/* ------------------------------------------------------ the walk's record
 * Every read, load and decode also leaves an account of the file's framing:
 * each chunk it met, what it did with it and why, the header's fields as the
 * file states them (also where the map is refused), and the sizes of the
 * data chunks. It lasts until the next read. */

/* What a read did with a chunk (MapChunkInfo.status): */
#define MAPCHUNK_DECODED 0    /**< read by its decoder */
#define MAPCHUNK_SKIPPED 1    /**< a tag the engine does not decode */
#define MAPCHUNK_IGNORED 2    /**< a tag the engine knows whose data this read does not take */
#define MAPCHUNK_CUT 3        /**< the file ends inside it; the read ends there */
#define MAPCHUNK_BADLENGTH 4  /**< its length field is negative; the read ends there */
#define MAPCHUNK_NOTREACHED 5 /**< after the chunk at fault: framed, never decoded */

/** One chunk a read met: where it lies, its declared and present lengths,
 * and what the read did with it. */
typedef struct MapChunkInfo {
    int index;            /**< 0 for the first chunk after the container header */
    unsigned char tag[4]; /**< the tag bytes the file holds */
    int tagbytes;         /**< how many of them it holds: 4 unless it ends inside the tag */
    long offset;          /**< of the tag, from the start of the file or image */
    long declared;        /**< the length field as a signed value; 0 when not there */
    long present;         /**< data bytes the file really holds, 0 .. declared */
    int headercut;        /**< 1: the file ends inside the chunk's 8-byte header */
    int status;           /**< MAPCHUNK_* */
    char note[160];       /**< why, in words, or "" */
} MapChunkInfo;

/** The last header chunk's fields as the file states them, read as the
 * header decoder reads them. */
typedef struct MapHeaderInfo {
    int present;      /**< a header chunk was met */
    int chunk;        /**< index of the last one, -1 none */
    int count;        /**< header chunks met */
    long length;      /**< its data length */
    int major;        /**< version, major */
    int minor;        /**< version, minor */
    int orderflag;    /**< byte order flag: 1 little-endian, 0 big-endian */
    int maptype;      /**< layer encoding */
    int lsb;          /**< orderflag == 1 */
    int hasbase;      /**< the 24 bytes of the fixed fields are there */
    int width;        /**< layer width in cells */
    int height;       /**< layer height in cells */
    int blockwidth;   /**< graphic block width, pixels */
    int blockheight;  /**< graphic block height, pixels */
    int depth;        /**< bits per pixel */
    int blockstrsize; /**< bytes of one block record */
    int numblockstr;  /**< block records */
    int numblockgfx;  /**< graphic blocks */
    int hasgaps;      /**< gaps and staggers are stored (length above 28) */
    int hasclick;     /**< the click mask is stored (length above 36) */
    int gapx;         /**< horizontal gap; the block width when not stored */
    int gapy;         /**< vertical gap; the block height when not stored */
    int staggerx;     /**< horizontal stagger; 0 when not stored */
    int staggery;     /**< vertical stagger; 0 when not stored */
    int clickmask;    /**< click mask graphic; 0 when not stored */
} MapHeaderInfo;

/** The account of one read: the container, each chunk and the header. */
typedef struct MapReadInfo {
    long filesize;              /**< bytes of the file or image as read (a packed file: unpacked) */
    int containerok;            /**< FORM, a length and FMAP are all there */
    unsigned char formtag[4];   /**< the first four bytes as found */
    int formbytes;              /**< how many of them there are */
    unsigned char typetag[4];   /**< bytes 8..11 as found */
    int typebytes;              /**< how many of them there are */
    long declared;              /**< L + 8, the size the container declares; -1 unknown */
    const MapChunkInfo *chunks; /**< the chunks met, in file order */
    long numchunks;             /**< entries in chunks */
    long morechunks;            /**< chunks met but not listed (past the list's size) */
    MapHeaderInfo header;       /**< the header's fields as stated */
    long bkdtlength;            /**< data bytes of the last block data chunk; -1 none */
    long bgfxlength;            /**< of the full-depth graphics chunk taken; -1 none */
    long agfxlength;            /**< of the 8-bit graphics chunk taken; -1 none */
    long andtframes;            /**< frames in the animation chunk's sequence; -1 unknown */
    long andtrecords;           /**< animation records after its end marker; -1 unknown */
    int layerchunk[MAPLAYERS];  /**< index of the chunk of each layer; -1 none */
} MapReadInfo;

/** The account of the last read, load or decode; never null. */
const MapReadInfo *MapLastRead(void);
/** "decoded", "skipped", "ignored", "cut short", "bad length", "not reached". */
const char *MapChunkStatusName(int status);

/* ----------------------------------------------------- cells and blocks
 * The calls a game makes on a map. Those that take a layer (0..7) and a
 * cell check both: a cell outside the layer, or a layer the map does not
 * have, gives the defined result named, never a read out of bounds. */

/** The cell resolution rule on a map's arrays: v >= 0 names block record v;
 * v < 0 an animation record counted back from animend (one past the last
 * record), whose current frame names the block record. Nothing is checked:
 * a valid record's cells always resolve. */
MAPENGINE_INLINE MapBlockRecord *MapResolveCellIn(MapBlockRecord *blocks,
                                                  const MapAnimRecord *animend,
                                                  const int32_t *animseq, short v) {
    if (v >= 0) return blocks + v;
    return blocks + animseq[(animend + v)->animcurrent];
}

/** The block record cell value v of map resolves to (v as a valid map's cell). */
MAPENGINE_INLINE MapBlockRecord *MapDataResolveCell(const MapData *map, short v) {
    return MapResolveCellIn(map->blocks, map->anims + map->numanims, map->animseq, v);
}
/** The value of cell (x, y) of layer, or MAPCELL_NONE outside it. */
MAPENGINE_INLINE int MapDataGetCell(const MapData *map, int layer, int x, int y);
/** Stores value in cell (x, y) of layer. 0, or -1 with nothing changed when
 * the cell lies outside the layer or value would not resolve (a block record
 * or animation record the map does not have). */
int MapDataSetCell(MapData *map, int layer, int x, int y, int value);
/** The block record cell (x, y) of layer resolves to (animated cells through
 * their current frame), or null outside the layer. Points into map. Inline,
 * so that per-cell loops keep it cheap. */
MAPENGINE_INLINE MapBlockRecord *MapDataGetBlock(const MapData *map, int layer, int x, int y);
/** First block record whose user field number which (1..7) equals value, or -1. */
int MapDataGetBlockID(const MapData *map, int value, int which);

/* ------------------------------------------------------------ animation */

void MapDataInitAnims(MapData *map);   /**< every animation record to its initial state */
void MapDataUpdateAnims(MapData *map); /**< one tick of every animation record */
/** The state ticks ticks (0 or more) after the present one, reached in time
 * that does not grow with ticks: each record's state repeats. */
void MapDataAdvanceAnims(MapData *map, long long ticks);

/* --------------------------------------------------------- pixel lookup
 * From map pixels (x, y: the view's scroll offset plus a pixel of the view)
 * to cells, on plain and staggered maps. On a staggered map with a click
 * mask, the mask's transparent pixels (index 0, or magenta, in the file's
 * graphics) send a pixel to the neighbouring cell. */

int MapDataGetXOffset(const MapData *map, int x, int y); /**< column under the pixel, clamped */
int MapDataGetYOffset(const MapData *map, int x, int y); /**< layer row under the pixel, clamped */
/** Block record under the pixel in layer, or null outside the map. */
MapBlockRecord *MapDataGetBlockInPixels(const MapData *map, int layer, int x, int y);
/** Stores value in the cell under the pixel: 0, or -1 outside the map or for
 * a value that would not resolve. */
int MapDataSetBlockInPixels(MapData *map, int layer, int x, int y, int value);

/* ------------------------------------------------------------- drawing
 * A renderer holds one map's graphics converted to one pixel format, made
 * once, and draws that map into any buffer of the format. The map must
 * outlive its renderer; its cells and animations may change between calls.
 *
 * A pixel is its value in (bits + 7) / 8 bytes of the host's byte order;
 * rows follow each other pitch bytes apart. Transparency: the mask colour
 * is index 0 at 8 bits and magenta (the masks' full red and blue) above;
 * graphics of another depth are converted so that theirs becomes this one. */

/** The layout of a pixel in a caller's buffer. */
typedef struct MapPixelFormat {
    int bits;       /**< 8 (indices into the map's colour map), 15, 16, 24 or 32 */
    uint32_t rmask; /**< the bits of red in a pixel value; unused at 8 */
    uint32_t gmask; /**< the bits of green in a pixel value; unused at 8 */
    uint32_t bmask; /**< the bits of blue in a pixel value; unused at 8 */
} MapPixelFormat;

/** A caller's pixels: width x height pixels, row y at pixels + y * pitch. */
typedef struct MapBuffer {
    void *pixels; /**< the first pixel of the first row */
    int width;    /**< pixels in a row */
    int height;   /**< rows */
    long pitch;   /**< bytes from one row to the next */
} MapBuffer;

/** One map's graphics converted to one pixel format (opaque). */
typedef struct MapRenderer MapRenderer;
/** A parallax backdrop made from a caller's picture for one renderer (opaque). */
typedef struct MapParallax MapParallax;

/** The map's graphics converted to format, one tile per graphic block. Null
 * when format is not one of those above (MAPERR_BADFILE) or memory runs out
 * (MAPERR_NOMEMORY), the reason in maperror and maperrortext. At 8 bits a
 * map of more bits takes the nearest colours of its colour map. */
MapRenderer *MapRendererCreate(const MapData *map, const MapPixelFormat *format);
void MapRendererFree(MapRenderer *renderer); /**< safe on null */
/** The pixel value of the mask colour of the renderer's format. */
uint32_t MapRendererMaskColour(const MapRenderer *renderer);
/** The converted pixels of graphic block g (blockwidth x blockheight, rows
 * *pitch bytes apart), or null for a number the map has no graphic for.
 * Owned by the renderer; a program may draw into them. */
void *MapRendererTile(const MapRenderer *renderer, int g, long *pitch);

/** The drawing calls draw layer (0..7) of the renderer's map into dest,
 * within the rectangle (x, y, w, h) cut to dest; scrollx and scrolly are the
 * view's offset into the map in pixels. A layer the map does not have draws
 * nothing. They draw what the Allegro 4 module's calls of the same names
 * draw (MapDrawBG, MapDrawBGT, MapDrawFG, MapDrawRow, MapDrawParallax). */
void MapRenderBG(const MapRenderer *renderer, int layer, const MapBuffer *dest, int scrollx,
                 int scrolly, int x, int y, int w, int h);
/** The backgrounds, masked where a block record has MAPFLAG_SEETHROUGH (on a
 * staggered map, masked everywhere, as MapRenderBG draws them there). */
void MapRenderBGT(const MapRenderer *renderer, int layer, const MapBuffer *dest, int scrollx,
                  int scrolly, int x, int y, int w, int h);
/** pass 0: foreground, 1: foreground2, anything else: foreground3. */
void MapRenderFG(const MapRenderer *renderer, int layer, const MapBuffer *dest, int scrollx,
                 int scrolly, int x, int y, int w, int h, int pass);
/** Layer row rowindex of the view with each cell's pillar of stacked
 * foregrounds; calls cellfunc(user, column, row, cellx, celly), when not
 * null, before each cell. */
void MapRenderRow(const MapRenderer *renderer, int layer, const MapBuffer *dest, int scrollx,
                  int scrolly, int x, int y, int w, int h, int rowindex,
                  void (*cellfunc)(void *user, int column, int row, int cellx, int celly),
                  void *user);
/** A backdrop made from source (pixels in the renderer's format) with one
 * block of wrapped margin right and below, as MapMakeParallaxBitmap makes
 * it. Null when source is smaller than one block, or on no memory. */
MapParallax *MapParallaxCreate(const MapRenderer *renderer, const MapBuffer *source);
void MapParallaxFree(MapParallax *parallax); /**< safe on null */
/** Draws the backdrop at half speed behind the see-through cells of layer
 * (plain maps only). */
void MapRenderParallax(const MapRenderer *renderer, int layer, const MapParallax *parallax,
                       const MapBuffer *dest, int scrollx, int scrolly, int x, int y, int w, int h);

/* ------------------------------------------------------ inline definitions */

/** The cell (x, y) of layer of map, or null outside it or without the layer.
 * Not part of the interface: the calls above stand on it. */
MAPENGINE_INLINE const short *MapDataCellIn_(const MapData *map, int layer, int x, int y) {
    const short *cells;
    if (!map || (unsigned)layer >= MAPLAYERS || !(cells = map->layers[layer])) return 0;
    if ((unsigned)x >= (unsigned)map->width || (unsigned)y >= (unsigned)map->height) return 0;
    return cells + (long)y * map->width + x;
}

MAPENGINE_INLINE int MapDataGetCell(const MapData *map, int layer, int x, int y) {
    const short *c = MapDataCellIn_(map, layer, x, y);
    return c ? *c : MAPCELL_NONE;
}

MAPENGINE_INLINE MapBlockRecord *MapDataGetBlock(const MapData *map, int layer, int x, int y) {
    const short *c = MapDataCellIn_(map, layer, x, y);
    return c && map->blocks ? MapDataResolveCell(map, *c) : 0;
}

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* MAPENGINE_CORE_H */
