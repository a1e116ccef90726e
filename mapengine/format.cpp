/* format.cpp - the one table of the format's chunk types, compiled into the
 * engine and into the map writer alike (it needs nothing but mapformat.h). */
#include "mapformat.h"

const MapChunkType mapchunktypes[MAPCHUNKTYPES] = {
    {"MPHD", -1, 0}, {"CMAP", -1, 0}, {"BKDT", -1, 1}, {"ANDT", -1, 1}, {"AGFX", -1, 0},
    {"BGFX", -1, 0}, {"NOVC", -1, 0}, {"BODY", 0, 1},  {"LYR1", 1, 1},  {"LYR2", 2, 1},
    {"LYR3", 3, 1},  {"LYR4", 4, 1},  {"LYR5", 5, 1},  {"LYR6", 6, 1},  {"LYR7", 7, 1},
};
