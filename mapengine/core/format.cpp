/* format.cpp - the format's two tables: its chunk types and its map types,
 * which the engine, the map writer and the tools all read. */
#include "mapformat.h"

const MapChunkType mapchunktypes[MAPCHUNKTYPES] = {
    {"MPHD", -1, 0}, {"CMAP", -1, 0}, {"BKDT", -1, 1}, {"ANDT", -1, 1}, {"AGFX", -1, 0},
    {"BGFX", -1, 0}, {"NOVC", -1, 0}, {"BODY", 0, 1},  {"LYR1", 1, 1},  {"LYR2", 2, 1},
    {"LYR3", 3, 1},  {"LYR4", 4, 1},  {"LYR5", 5, 1},  {"LYR6", 6, 1},  {"LYR7", 7, 1},
};

const MapTypeInfo maptypes[MAPMAXTYPE + 1] = {
    {0, "byte offsets", 1, 0, 0, 2, 0, 4},
    {1, "plain cell values", 0, 0, 0, 2, 0, 4},
    {2, "run-length rows", 0, 1, 0, 2, 32767, 4},
    {3, "run-length rows with back-references", 0, 1, 1, 2, 32767, 4},
};

const MapTypeInfo *MapTypeOf(int type) {
    return type >= 0 && type <= MAPMAXTYPE ? &maptypes[type] : 0;
}
