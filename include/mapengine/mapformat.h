/** @file
 * mapformat.h - the facts of the FORM/FMAP map format that a program needs
 * whatever it does with a map: its fixed sizes, its one table of chunk types
 * and its one table of map types (layer encodings). Nothing but the C library
 * here, so that the map writer and every tool share them with the engine;
 * mapengine_core.h includes this header. Usable from C (C99 or later) and C++. */
#ifndef MAPFORMAT_H
#define MAPFORMAT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Fixed sizes of the format and of the engine. */
#define MAPLAYERS 8                      /**< layers 0..7: "BODY", then "LYR1" to "LYR7" */
#define MAPFORMHEADERBYTES 12            /**< "FORM", big-endian length L, "FMAP" */
#define MAPCHUNKHEADERBYTES 8            /**< tag, big-endian data length */
#define MAPBLOCKRECORDBYTES 32           /**< bytes of a block record the engine reads */
#define MAPANIMRECORDBYTES 16            /**< bytes of one animation record in the file */
#define MAPCMAPBYTES 768                 /**< 256 colours of red, green, blue */
#define MAPNOVCTEXTBYTES 70              /**< size of mapnovctext, its terminating zero included */
#define MAPMAXTYPE 3                     /**< map types (layer encodings) are 0 to 3 */
#define MAPDEFAULTMEMORYLIMIT (1L << 30) /**< bytes one load may allocate unless changed */

/** The chunk tags the engine reads, in one table: tag, the layer it fills
 * (0..7, or -1), and whether its decoding needs the header's values (so it
 * must come after "MPHD"). Any other tag is skipped. */
typedef struct MapChunkType {
    char tag[5];     /**< four characters, zero-terminated */
    int layer;       /**< layer 0..7 for "BODY" and "LYR1".."LYR7", else -1 */
    int needsheader; /**< 1: refused before the header chunk */
} MapChunkType;
#define MAPCHUNKTYPES 15                                /**< rows in mapchunktypes */
extern const MapChunkType mapchunktypes[MAPCHUNKTYPES]; /**< the table of chunk tags */

/** The map types, in one table: what the header's type byte (0..MAPMAXTYPE)
 * says about how the file stores cells, block graphics and animation frames.
 * The engine's decoders, the map writer and the tools all read it here. */
typedef struct MapTypeInfo {
    int type;            /**< the header's type byte */
    const char *meaning; /**< what the type stores, in a few words ("run-length rows") */
    int offsets;         /**< 1: cells, graphic fields and frames are byte offsets, not indices */
    int packed;      /**< 1: a layer is rows of items (literals and runs), not one item a cell */
    int copies;      /**< 1: the rows' items also copy cells decoded before */
    int itembytes;   /**< bytes of one stored cell value, and of an item's count */
    int maxitem;     /**< cells one item of a row may hold (its count is 16-bit); 0: flat */
    int minrowbytes; /**< the fewest data bytes a packed row takes (a count and a value) */
} MapTypeInfo;
extern const MapTypeInfo maptypes[MAPMAXTYPE + 1]; /**< the table, indexed by type */

/** The table's row of map type type, or null when the engine has no such type. */
const MapTypeInfo *MapTypeOf(int type);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* MAPFORMAT_H */
