/* fmpscan.h - fmpinfo's own walk of a map file's container: the chunk list,
 * the header fields and what each data chunk holds, read with explicit bounds
 * so that any file, however broken, is described without reading past its
 * end. The engine's load gives the verdict; this walk gives the picture. */
#ifndef FMPSCAN_H
#define FMPSCAN_H

#include "mapengine.h"

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace fmpscan {

/* One chunk as the engine's walk meets it. */
struct Chunk {
    int index = 0;
    std::string tag;        /* the tag bytes the file holds (fewer than 4 when cut) */
    long long offset = 0;   /* of the tag, from the start of the file */
    long long length = 0;   /* declared data length, signed as the engine reads it */
    long long present = 0;  /* data bytes the file really holds, 0 .. length */
    bool headercut = false; /* the file ends inside the 8-byte chunk header */
    std::string status;     /* "decoded", "skipped", "ignored" or "cut short" */
    std::string note;       /* why, in words, or empty */
};

/* The header chunk's fields, read as the engine reads them. */
struct Header {
    bool present = false;
    int chunk = -1;       /* index of the (last) header chunk */
    int count = 0;        /* header chunks met */
    long long length = 0; /* its data length */
    int major = 0, minor = 0, orderflag = 0, maptype = 0;
    bool lsb = false;
    bool hasbase = false; /* the 24 bytes of the fixed fields are there */
    int width = 0, height = 0, blockwidth = 0, blockheight = 0, depth = 0;
    int blockstrsize = 0, numblockstr = 0, numblockgfx = 0;
    bool hasgaps = false;  /* length > 28: gaps and staggers stored */
    bool hasclick = false; /* length > 36: click mask stored */
    int gapx = 0, gapy = 0, staggerx = 0, staggery = 0, clickmask = 0;
};

/* Everything the walk learned. */
struct Scan {
    long long filesize = 0;
    bool containerok = false;     /* FORM, a length and FMAP are all there */
    std::string formtag, typetag; /* as found (may be short) */
    long long declared = -1;      /* L + 8, the container size its header declares; -1 unknown */
    std::string containerproblem; /* in words, when containerok is false */
    std::vector<Chunk> chunks;
    Header header;
    long long bkdtlength = -1;  /* data length of the last block data chunk, -1 none */
    long long bgfxlength = -1;  /* of the first full-depth graphics chunk, -1 none */
    long long agfxlength = -1;  /* of the last 8-bit graphics chunk, -1 none */
    long long andtframes = -1;  /* frames in the animation chunk's sequence, -1 unknown */
    long long andtrecords = -1; /* animation records after its end marker, -1 unknown */
    int layerchunk[MAPLAYERS] = {-1, -1, -1, -1, -1, -1, -1, -1}; /* chunk index per layer */
    std::vector<std::string> notes; /* container-level remarks, in words */
};

/* Walks the map file held in data (size bytes) the way the engine's load
 * does and fills out. screendepth is the depth the graphics would be converted for (it
 * decides whether an 8-bit graphics chunk is taken). Never fails: problems
 * are described in out. */
void scan(const unsigned char *data, long long size, int screendepth, Scan &out);

/* The index of the chunk whose bytes (header and data) hold offset, else of
 * the chunk whose data it is just past, or -1. */
int chunk_at(const Scan &s, long long offset);

/* A tag or other raw bytes made printable: letters, digits and punctuation as
 * they are, anything else as \xNN. */
std::string printable(const std::string &raw);

} // namespace fmpscan

#endif
