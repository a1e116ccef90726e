/* mapformat.h - the facts of the FORM/FMAP map format that a program needs
 * without the engine: its fixed sizes and its one table of chunk types. No
 * Allegro here, so that the map writer and other tools that only make map
 * files can share them with the engine; mapengine.h includes this header.
 * Usable from C (C99 or later) and C++. */
#ifndef MAPFORMAT_H
#define MAPFORMAT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Fixed sizes of the format and of the engine. */
#define MAPLAYERS 8                      /* layers 0..7: "BODY", then "LYR1" to "LYR7" */
#define MAPFORMHEADERBYTES 12            /* "FORM", big-endian length L, "FMAP" */
#define MAPCHUNKHEADERBYTES 8            /* tag, big-endian data length */
#define MAPBLOCKRECORDBYTES 32           /* bytes of a block record the engine reads */
#define MAPANIMRECORDBYTES 16            /* bytes of one animation record in the file */
#define MAPCMAPBYTES 768                 /* 256 colours of red, green, blue */
#define MAPNOVCTEXTBYTES 70              /* size of mapnovctext, its terminating zero included */
#define MAPMAXTYPE 3                     /* map types (layer encodings) are 0 to 3 */
#define MAPDEFAULTMEMORYLIMIT (1L << 30) /* bytes one load may allocate unless changed */

/* The chunk tags the engine reads, in one table: tag, the layer it fills
 * (0..7, or -1), and whether its decoding needs the header's values (so it
 * must come after "MPHD"). Any other tag is skipped. */
typedef struct MapChunkType {
    char tag[5];     /* four characters, zero-terminated */
    int layer;       /* layer 0..7 for "BODY" and "LYR1".."LYR7", else -1 */
    int needsheader; /* 1: refused before the header chunk */
} MapChunkType;
#define MAPCHUNKTYPES 15
extern const MapChunkType mapchunktypes[MAPCHUNKTYPES];

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* MAPFORMAT_H */
