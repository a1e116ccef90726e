/* mapengine.h - a tile-map engine for chunked FORM/FMAP map files, on Allegro 4.
 *
 * The engine reads one map at a time (header, colour map, block records,
 * animations, block graphics at 8, 15, 16, 24 or 32 bits, up to eight layers in
 * four encodings, either byte order), converts the graphics once to the
 * screen's depth as one bitmap per graphic block, resolves cells to block
 * records, looks blocks up by pixel on plain and staggered (isometric) maps,
 * and draws layers, isometric rows and parallax backdrops with clipping.
 *
 * Depends on: Allegro 4 (the 4.2 interface), the C and C++ standard libraries.
 * Usable from C (C99 or later) and C++: the interface has C linkage.
 * Limits: one map at a time; 8 layers; map sizes are 16-bit signed values; one
 * load allocates at most 1 GiB unless the application sets another ceiling.
 * Not thread-safe: everything runs on the caller's thread, one call at a time.
 *
 * Two levels: the core reads a map file or image into a MapData record of its
 * own (MapReadImage, MapReadFile) and needs no screen, so tools can read and
 * check maps without one; the module state below is the loaded map of a game,
 * installed from such a record by the load and decode calls, which then make
 * the tile bitmaps for the screen.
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

/* MAPENGINE_VERSION_MAJOR, _MINOR, _PATCH and MAPENGINE_VERSION_STRING, made
 * by the build from the version of the project. */
#include "mapengine_version.h"

/* The format itself: fixed sizes and the table of chunk types, with no
 * Allegro, so that programs which only write maps can share them. */
#include "mapformat.h"

/* MapGetBlock and MapResolveCell are inline in both languages: an inline function of C linkage in
 * C++, a static inline function in C, so that no object file has to define it. */
#ifdef __cplusplus
#define MAPENGINE_INLINE inline
extern "C" {
#else
#define MAPENGINE_INLINE static inline
#endif

/* ---------------------------------------------------------------- codes */

/* Error codes left in maperror by loads and decodes. 5 is not used. */
#define MAPERR_NONE 0     /* no error */
#define MAPERR_NOMEMORY 1 /* an allocation failed */
#define MAPERR_BADFILE 2  /* not a FORM/FMAP map, or a chunk is short or malformed */
#define MAPERR_NOOPEN 3   /* the map file could not be opened */
#define MAPERR_NOSCREEN 4 /* there is no screen when the graphics are converted */
#define MAPERR_NOBITMAP 6 /* a tile bitmap could not be created */
#define MAPERR_VERSION 7  /* the header's version or map type is not supported */

/* The format's fixed sizes (MAPLAYERS, MAPBLOCKRECORDBYTES, ...) and its
 * table of chunk types, mapchunktypes, are in mapformat.h, included above. */

/* Graphics placement modes kept in mapgfxinbitmaps. */
#define MAPGFX_NONE 0   /* no load has chosen a mode: the draw calls draw nothing */
#define MAPGFX_VIDEO 1  /* tiles in video memory, except those listed in mapnovctext */
#define MAPGFX_SYSTEM 2 /* every tile in system memory */

/* Animation types, the values of MapAnimRecord.animtype. */
#define ANIMTYPE_OFF 0
#define ANIMTYPE_CYCLE 1
#define ANIMTYPE_CYCLE_BACK 2
#define ANIMTYPE_ONCE 3
#define ANIMTYPE_ONCE_HOLD 4
#define ANIMTYPE_BOUNCE 5
#define ANIMTYPE_REVBOUNCE 6
#define ANIMTYPE_REVBOUNCE_RETURN 7
#define ANIMTYPE_BOUNCE_RETURN 8
#define ANIMTYPE_ONCE_DONE 9
#define ANIMTYPE_END (-1) /* the end-marker record */

/* Bits of MapBlockRecord.flags. */
#define MAPFLAG_COLLIDE0 0x01 /* collision bit 0: solid in the game */
#define MAPFLAG_COLLIDE1 0x02
#define MAPFLAG_COLLIDE2 0x04
#define MAPFLAG_COLLIDE3 0x08
#define MAPFLAG_SEETHROUGH 0x10 /* MapDrawBGT draws masked; parallax shows through */
#define MAPFLAG_STACK 0x20      /* MapDrawRow: the next block record stacks on this one */
#define MAPFLAG_LEFTHALF 0x40   /* MapDrawRow: draw the left half of each graphic */
#define MAPFLAG_RIGHTHALF 0x80  /* MapDrawRow: draw the right half of each graphic */

/* -------------------------------------------------------------- records */

/* One block structure. The four graphic fields hold graphic block numbers
 * after the block data chunk is decoded and BITMAP references (cast to
 * intptr_t) after graphics conversion: background always refers to a tile
 * bitmap; a foreground of 0 (null) means no graphic. */
typedef struct MapBlockRecord {
    intptr_t background;  /* graphic of the background layer */
    intptr_t foreground;  /* first foreground graphic, or 0 */
    intptr_t foreground2; /* second foreground graphic, or 0 */
    intptr_t foreground3; /* third foreground graphic, or 0 */
    int32_t userlong1;    /* user values: the engine only compares them */
    int32_t userlong2;
    uint16_t usershort1;
    uint16_t usershort2;
    uint8_t userbyte1;
    uint8_t userbyte2;
    uint8_t userbyte3;
    uint8_t flags; /* MAPFLAG_* bits, copied from the file unchanged */
} MapBlockRecord;

/* One animation structure: steps through mapanimseqpt[animstart .. animend-1]. */
typedef struct MapAnimRecord {
    signed char animtype;    /* ANIMTYPE_*; -1 marks the end-marker record */
    unsigned char animdelay; /* ticks between frames, less one */
    signed char animcount;   /* countdown to the next frame, signed 8-bit */
    unsigned char animuser;  /* user value, not read by the engine */
    int32_t animcurrent;     /* index into mapanimseqpt of the frame shown now */
    int32_t animstart;       /* index of the first frame */
    int32_t animend;         /* index one past the last frame */
} MapAnimRecord;

/* A map as the core reads it, without a screen: the header's values, the
 * colour map, the block records with graphic block numbers, the animation
 * records and frame sequence, the graphics at the file's depth and the layers.
 * Filled by MapReadImage or MapReadFile, which own every buffer in it until
 * MapDataFree; a record that was read is valid (every cell resolves, every
 * graphic number names a graphic block, every animation range lies in the
 * sequence). Sizes are those of the module state variables of the same names. */
typedef struct MapData {
    short width, height;              /* layer size in cells */
    short blockwidth, blockheight;    /* graphic block size in pixels */
    short depth;                      /* the header's depth, bits per pixel */
    int gfxdepth;                     /* depth of gfx: the header's, or 8 for 8-bit graphics */
    short blockstrsize;               /* bytes of one block record in the file */
    short numblockstr;                /* block records */
    short numblockgfx;                /* graphic blocks */
    int blockgapx, blockgapy;         /* distance between cells, pixels */
    int blockstaggerx, blockstaggery; /* shift of odd rows, pixels; 0 on plain maps */
    int clickmask;                    /* graphic block of the click mask; 0 none */
    int islsb;                        /* 1: file fields little-endian; 0: big-endian */
    int type;                         /* layer encoding of the file, 0 to MAPMAXTYPE */
    unsigned char
        *cmap;      /* colour map (r, g, b bytes), at least MAPCMAPBYTES, zero-padded; or null */
    long cmapbytes; /* bytes of the colour map chunk's data */
    MapBlockRecord
        *blocks; /* numblockstr records, graphic fields as graphic block numbers; or null */
    MapAnimRecord *anims;            /* the end-marker record then the animation records; or null */
    long numanims;                   /* records in anims, the end marker included */
    int32_t *animseq;                /* frame sequence: block record indices; or null */
    long animseqlen;                 /* values in animseq */
    unsigned char *gfx;              /* graphics in the file's layout at gfxdepth; or null */
    long gfxbytes;                   /* bytes in gfx */
    short *layers[MAPLAYERS];        /* width x height cells of each layer, or null */
    char novctext[MAPNOVCTEXTBYTES]; /* the system-memory list text, zero-terminated */
} MapData;

/* Where the last load or decode failed, as data: tools read this rather than
 * the words of maperrortext. A field that does not apply is -1 (tag ""). */
typedef struct MapFault {
    int code;    /* MAPERR_* of the fault, as maperror */
    int chunk;   /* index of the chunk in the file (0 = the first after the FORM header), or -1 */
    char tag[5]; /* that chunk's four-character tag, zero-terminated, or "" */
    long offset; /* byte offset of the fault in the file or image, or -1 (as maperroroffset) */
    int layer;   /* layer 0..7 the fault lies in, or -1 */
    int cellx, celly; /* the cell at fault, or -1 */
    int blockrecord;  /* the block record at fault, or -1 */
    int animrecord;   /* the animation record at fault, or -1 */
    int animframe;    /* the value of the frame sequence at fault, or -1 */
    long itemoffset;  /* byte offset in the file of the item at fault (a cell of map types 0
                         and 1, a block record, a frame, an animation record), or -1 */
} MapFault;

/* ---------------------------------------------------------- module state
 * All zero or null at program start. Header values are set by the header
 * chunk and survive MapFreeMem; pointers are owned by the engine, filled by a
 * load and released (set null) by MapFreeMem. */

extern short mapwidth;        /* layer width in cells; header chunk */
extern short mapheight;       /* layer height in cells; header chunk */
extern short mapblockwidth;   /* block (tile bitmap) width in pixels; header chunk */
extern short mapblockheight;  /* block height in pixels; header chunk */
extern short mapdepth;        /* bits per pixel of mapblockgfxpt: header depth while
                                 reading, mapaltdepth after the walk, screen depth after
                                 conversion */
extern int mapaltdepth;       /* depth as loaded: the header's, or 8 when AGFX was taken */
extern short mapblockstrsize; /* bytes of one block record in the file */
extern short mapnumblockstr;  /* number of block records */
extern short mapnumblockgfx;  /* number of graphic blocks */
extern int mapblockgapx;      /* horizontal distance between cells, pixels */
extern int mapblockgapy;      /* vertical distance between cell rows, pixels */
extern int mapblockstaggerx;  /* horizontal shift of odd rows, pixels; 0 on plain maps */
extern int mapblockstaggery;  /* vertical shift of odd rows, pixels; 0 on plain maps */
extern int mapclickmask;      /* graphic block number of the click mask; 0 none */
extern int mapislsb;          /* 1: file fields little-endian; 0: big-endian */
extern int maptype;           /* layer/offset encoding of the file, 0 to 3 */
extern int maperror;          /* MAPERR_* of the last load or decode */
extern char mapnovctext[MAPNOVCTEXTBYTES]; /* zero-terminated list of blocks kept out of
                                              video memory */
extern PALETTE mapcmap6bit;                /* the colour map in 6-bit components, for MapSetPal8 */
extern unsigned char *mapcmappt;           /* copy of the CMAP data (r, g, b bytes); engine-owned */
extern unsigned char *mapblockgfxpt;       /* block graphics at mapdepth; engine-owned */
extern MapBlockRecord *mapblockstrpt;      /* mapnumblockstr block records; engine-owned */
extern MapAnimRecord *mapanimstrpt;        /* first animation record (the end marker), or null */
extern MapAnimRecord *mapanimstrendpt;     /* one past the last record; meaningful only while
                                              mapanimstrpt is non-null; survives MapFreeMem */
extern int32_t *mapanimseqpt;              /* frame sequence: block record indices; engine-owned */
extern short *mapmappt[MAPLAYERS];         /* cell arrays of layers 0 to 7, or null; engine-owned */
extern short **mapmaparraypt[MAPLAYERS];   /* row tables of layers 0 to 7, or null; engine-owned */
extern short *mappt;                       /* cell array of the current layer (one of mapmappt) */
extern short **maparraypt;                 /* row table of the current layer, or null */
extern PACKFILE *mapfilept;                /* the map file while a file load reads it */
extern int mapblocksinvidmem;              /* tile bitmaps made in video memory */
extern int mapblocksinsysmem;              /* tile bitmaps made in system memory */
extern int mapgfxinbitmaps; /* MAPGFX_* placement mode; set by the load entry points */
extern BITMAP **abmTiles;   /* mapnumblockgfx tile bitmaps then a null entry, or null */

/* Readable account of the last refusal of a load or decode: what is wrong,
 * in words, and where. Empty after a load that succeeded. An addition of this
 * engine for tools; maperror stays the code to test. */
extern char maperrortext[160];
extern long maperroroffset; /* byte offset in the file or image of the failing chunk or
                               item, or -1 when the failure has no position */
extern MapFault mapfault;   /* where the last load or decode failed; all -1/"" after success */

/* ------------------------------------------------------- errors, limits */

const char *MapErrorName(int code);    /* "MAPERR_BADFILE"; "MAPERR_?" for an unknown code */
const char *MapErrorMeaning(int code); /* the code's meaning in a few words */
/* Sets the ceiling on the bytes one load or decode may allocate (chunk data,
 * decoded layers, converted graphics, tile bitmaps, counted as they are
 * asked for); 0 restores the default, MAPDEFAULTMEMORYLIMIT (1 GiB), and a
 * negative value changes nothing. A load that would pass it is refused with
 * MAPERR_NOMEMORY and an account that names the ceiling. Returns the ceiling
 * in force before the call. */
long MapSetMemoryLimit(long bytes);

/* ------------------------------------------------ map records, no screen
 * These read a map into a caller's MapData and touch neither the module
 * state nor the screen (maperror, maperrortext and mapfault do tell why a
 * read failed). Each returns 0 with *out filled, or -1 with *out empty and
 * the reason set: MAPERR_NOOPEN, MAPERR_BADFILE, MAPERR_NOMEMORY,
 * MAPERR_VERSION. The graphics are the full-depth ones ("BGFX"). *out is
 * overwritten, not freed: free an earlier record with MapDataFree first. */

/* A map image of size bytes; nothing at or past image + size is read. */
int MapReadImage(const unsigned char *image, long size, MapData *out);
/* A map file, packed or plain, as MapLoad opens it. */
int MapReadFile(const char *path, MapData *out);
/* Releases every buffer of a record and leaves it empty; safe on an empty one. */
void MapDataFree(MapData *data);

/* ---------------------------------------------------- state and release */

/* The block record that cell value v of a loaded map resolves to: v >= 0 a
 * block record, v < 0 an animation reference counted back from the end of
 * the animation records, through its current frame. Nothing is checked. */
MAPENGINE_INLINE MapBlockRecord *MapResolveCell(short v);
/* Address of the block record that cell (x, y) of the current layer resolves
 * to (animation references through their current frame). The cell must lie
 * inside a loaded map; nothing is checked. Defined here, after the state, so
 * that per-cell loops inline it. */
MAPENGINE_INLINE MapBlockRecord *MapGetBlock(int x, int y);
/* Stores the low 16 bits of value in cell (x, y) of the current layer. Not checked. */
void MapSetBlock(int x, int y, int value);
/* Makes layer 0..7 current. Returns layer, or -1 (bad number or no such layer). */
int MapChangeLayer(int layer);
/* Builds a row table for every layer present. 0, or -1 when a table cannot be
 * allocated (maperror untouched). */
int MapGenerateYLookup(void);
/* Releases every buffer and tile bitmap of the map. Safe at any time, twice. */
void MapFreeMem(void);

/* ------------------------------------------------ loading and chunk walk
 * Each returns 0, or -1 with maperror set: MAPERR_NOOPEN, MAPERR_BADFILE,
 * MAPERR_NOMEMORY, MAPERR_VERSION, MAPERR_NOSCREEN, MAPERR_NOBITMAP. A file
 * that cannot be opened or whose container header is wrong leaves the earlier
 * map loaded; every other failure leaves no map. */

int MapLoad(const char *name);     /* file, system-memory tiles */
int MapLoadVRAM(const char *name); /* file, video-memory tiles where possible */
int MapLoadABM(const char *name);  /* the same as MapLoad */
/* A complete map file held in memory, container header included, of size
 * bytes: nothing at or past image + size is read, however the image is cut
 * or its lengths lie. The earlier map is released first. */
int MapDecodeSized(const unsigned char *image, long size);
int MapDecodeSizedVRAM(const unsigned char *image, long size);
/* The same without a size: these trust the container's declared size (its
 * length field L, the image being L + 8 bytes) and read as far as it says, so
 * a buffer shorter than that is read past its end. Use MapDecodeSized for
 * images from outside. */
int MapDecode(const unsigned char *image);
int MapDecodeVRAM(const unsigned char *image);
int MapDecodeABM(const unsigned char *image);
int MapPreRealDecode(const unsigned char *image); /* leaves mapgfxinbitmaps */
int MapRealLoad(const char *name);
/* The chunk walk: file positioned at the first chunk, or null with chunks
 * pointing at the first chunk in memory; total is the container's size, L + 8.
 * In memory the chunks are trusted to hold total - 12 bytes, as MapDecode
 * trusts them. */
int MapRealDecode(PACKFILE *file, const unsigned char *chunks, long total);

/* --------------------------------------------------------- chunk decoders
 * Each takes a whole chunk: tag, big-endian length, data. 0, or -1 with
 * maperror set. The data must really be as long as the length says. */

int MapDecodeMPHD(const unsigned char *chunk); /* header; MAPERR_VERSION, MAPERR_BADFILE */
int MapDecodeCMAP(const unsigned char *chunk); /* colour map; MAPERR_NOMEMORY */
int MapDecodeBKDT(const unsigned char *chunk); /* block records; MAPERR_NOMEMORY, _BADFILE */
int MapDecodeAGFX(const unsigned char *chunk); /* 8-bit graphics, taken on 8-bit screens */
int MapDecodeBGFX(const unsigned char *chunk); /* graphics at the header's depth */
int MapDecodeNOVC(const unsigned char *chunk); /* the system-memory list text */
int MapDecodeNULL(const unsigned char *chunk); /* does nothing, returns 0 */

/* ---------------------------------------------------- layers, map arrays */

/* Decodes a layer chunk into layer 0..7; layer 0 becomes current.
 * MAPERR_NOMEMORY, MAPERR_BADFILE. */
int MapDecodeLayer(const unsigned char *chunk, int layer);
/* Installs a headerless little-endian layer image of 2 x mapwidth x mapheight
 * bytes into layer 0..7. -1 on a bad layer or allocation; maperror untouched. */
int MapDecodeMAR(const unsigned char *image, int layer);
int MapLoadMAR(const char *name, int layer);

/* ------------------------------------------------------------- animation */

int MapDecodeANDT(const unsigned char *chunk); /* MAPERR_NOMEMORY, MAPERR_BADFILE */
void MapInitAnims(void);                       /* every record to its initial state */
void MapUpdateAnims(void);                     /* one tick of every record */

/* ------------------------------------------------ graphics, tile bitmaps */

/* Converts the graphics to the screen's depth and makes the tile bitmaps.
 * MAPERR_NOSCREEN, MAPERR_NOMEMORY, MAPERR_NOBITMAP; the map is released on failure. */
int MapRelocate(void);
int MapRelocate2(void);                         /* the tile bitmaps from converted graphics */
void MapRestore(void);                          /* repaints the tiles, MAPGFX_VIDEO only */
void Mapconv8to6pal(const unsigned char *cmap); /* 768 bytes into mapcmap6bit */
void MapSetPal8(void);        /* set_palette(mapcmap6bit) on an 8-bit screen and map */
void MapCorrectColours(void); /* does nothing */

/* ------------------------------------------------ pixel lookup, search */

int MapGetXOffset(int x, int y); /* column under map pixel (x, y), clamped */
int MapGetYOffset(int x, int y); /* layer row under map pixel (x, y), clamped */
/* Block record under map pixel (x, y), or null outside the map. */
MapBlockRecord *MapGetBlockInPixels(int x, int y);
/* Stores the low 16 bits of value in the cell under (x, y); nothing outside. Returns 0. */
int MapSetBlockInPixels(int x, int y, int value);
/* First block record whose user field number which (1..7) equals value, or -1. */
int MapGetBlockID(int value, int which);

/* --------------------------------------------------------------- drawing
 * dest is drawn within the rectangle (x, y, w, h); scrollx and scrolly are the
 * view's offset into the map in pixels. The clip rectangle of dest is set
 * back exactly before each call returns. */

void MapDrawBG(BITMAP *dest, int scrollx, int scrolly, int x, int y, int w, int h);
void MapDrawBGT(BITMAP *dest, int scrollx, int scrolly, int x, int y, int w, int h);
/* layer 0: foreground, 1: foreground2, anything else: foreground3. */
void MapDrawFG(BITMAP *dest, int scrollx, int scrolly, int x, int y, int w, int h, int layer);

/* ------------------------------------------------------- isometric rows */

/* Draws layer row rowindex of the view with each cell's pillar of stacked
 * foregrounds; calls cellfunc(column, row, cellx, celly) before each cell. */
void MapDrawRow(BITMAP *dest, int scrollx, int scrolly, int x, int y, int w, int h, int rowindex,
                void (*cellfunc)(int, int, int, int));

/* -------------------------------------------------------------- parallax */

/* A copy of source with one block of wrapped margin right and below; memtype
 * 0 system, 1 video memory. Null on failure. The caller owns the result. */
BITMAP *MapMakeParallaxBitmap(BITMAP *source, int memtype);
/* Draws the backdrop at half speed behind see-through cells (plain maps only). */
void MapDrawParallax(BITMAP *dest, BITMAP *parallax, int scrollx, int scrolly, int x, int y, int w,
                     int h);

/* ------------------------------------------------------ inline definitions */

MAPENGINE_INLINE MapBlockRecord *MapResolveCell(short v) {
    if (v >= 0) return mapblockstrpt + v;
    /* An animation reference counts back from the end of the records. */
    return mapblockstrpt + mapanimseqpt[(mapanimstrendpt + v)->animcurrent];
}

MAPENGINE_INLINE MapBlockRecord *MapGetBlock(int x, int y) {
    /* The row table, when built, saves the multiplication. */
    return MapResolveCell(maparraypt ? maparraypt[y][x] : mappt[y * mapwidth + x]);
}

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* MAPENGINE_H */
