/** @file
 * mapwriter.h - writes FORM/FMAP map files from in-memory structures.
 *
 * The fixture builder of the tests, the asset builder, the fuzzer's seed
 * corpus and the map tools all use it. Values are given as the engine holds
 * them after loading (block indices, graphic block numbers, sequence indices);
 * the writer turns them into the stored form of the chosen map type (byte
 * offsets for type 0, compressed layers for types 2 and 3) and byte order.
 * Nothing here needs Allegro.
 */
#ifndef MAPWRITER_H
#define MAPWRITER_H

#include <stdint.h>

#include <string>
#include <vector>

namespace mapwriter {

/** Bytes of a file, a chunk or a chunk's data. */
typedef std::vector<uint8_t> Bytes;

/** A block record as the engine holds it after loading, before conversion. */
struct Block {
    int32_t bg = 0;          /**< graphic block of the background */
    int32_t fg = 0;          /**< first foreground graphic, 0 none */
    int32_t fg2 = 0;         /**< second foreground graphic, 0 none */
    int32_t fg3 = 0;         /**< third foreground graphic, 0 none */
    int32_t userlong1 = 0;   /**< user value */
    int32_t userlong2 = 0;   /**< user value */
    uint16_t usershort1 = 0; /**< user value */
    uint16_t usershort2 = 0; /**< user value */
    uint8_t userbyte1 = 0;   /**< user value */
    uint8_t userbyte2 = 0;   /**< user value */
    uint8_t userbyte3 = 0;   /**< user value */
    uint8_t flags = 0;       /**< MAPFLAG_* bits */
};

/** An animation record; current, start and end are indices into the frame
 * sequence. count and current are stored as given (the loader replaces them). */
struct Anim {
    int8_t type = 1;     /**< ANIMTYPE_* */
    uint8_t delay = 0;   /**< ticks between frames, less one */
    int8_t count = 0;    /**< countdown to the next frame */
    uint8_t user = 0;    /**< user value */
    int32_t current = 0; /**< index of the frame shown now */
    int32_t start = 0;   /**< index of the first frame */
    int32_t end = 0;     /**< index one past the last frame */
};

/** Choices of the type 2 and 3 layer encoders, so that a map can carry every
 * item kind: a count-0 item before the first item of every row, and a cap on
 * the cells of one item (longer stretches become several items). */
struct LayerOptions {
    bool zero_counts = false; /**< a count-0 item starts every row */
    int maxitem = 32767;      /**< 1 .. 32767 */
};

/** A raw chunk written as it stands. */
struct Chunk {
    std::string tag; /**< four characters */
    Bytes data;      /**< the chunk's data */
};

/** A whole map file as the writer lays it out: the header's fields, the
 * chunks to write and the layers. */
struct Map {
    uint8_t major = 1;        /**< header version, major */
    uint8_t minor = 0;        /**< header version, minor */
    uint8_t orderflag = 0;    /**< byte 2 of MPHD: 1 little-endian, anything else big-endian */
    uint8_t maptype = 1;      /**< 0..3 (the writer encodes 0..3; other values are written as is) */
    int16_t width = 1;        /**< cells across: a map has one at least */
    int16_t height = 1;       /**< cells down: a map has one at least */
    int16_t blockwidth = 16;  /**< graphic block width, pixels */
    int16_t blockheight = 16; /**< graphic block height, pixels */
    int16_t depth = 16;       /**< bits per pixel of bgfx */
    int16_t blockstrsize = 32; /**< bytes per block record, at least 32 to hold one */
    int numblockgfx = -1;      /**< stored count; -1: bgfx size / one block's bytes */
    int numblockstr = -1;      /**< stored count; -1: blocks.size() */
    int16_t gapx = 0;          /**< horizontal gap; 0: the block width */
    int16_t gapy = 0;          /**< vertical gap; 0: the block height */
    int16_t staggerx = 0;      /**< horizontal stagger of odd rows */
    int16_t staggery = 0;      /**< vertical stagger of odd rows */
    int16_t clickmask = 0;     /**< graphic block of the click mask */
    int mphdlen = 38;          /**< 24, 36 or 38 (other lengths: padded or cut) */

    bool has_cmap = false; /**< a colour map chunk is written */
    Bytes cmap;            /**< r, g, b bytes; usually 768 */

    std::vector<Block> blocks; /**< BKDT, written when non-empty or has_bkdt */
    bool has_bkdt = true;      /**< a block data chunk is written even when blocks is empty */

    Bytes bgfx;              /**< file layout at depth; written when non-empty */
    Bytes agfx;              /**< 8-bit graphics; written when non-empty */
    bool agfx_first = false; /**< the 8-bit graphics chunk comes before the full-depth one */

    bool has_novc = false; /**< a system-memory list chunk is written */
    std::string novc;      /**< written with its terminating zero */

    bool has_anims = false;       /**< ANDT written when true */
    std::vector<int32_t> animseq; /**< block indices */
    std::vector<Anim> anims;      /**< animation records, the end marker not included */

    std::vector<int16_t>
        layers[8]; /**< width * height cells of layers 0..7 (MAPLAYERS); empty: absent */

    std::vector<Chunk> before; /**< raw chunks written before MPHD */
    std::vector<Chunk> after;  /**< raw chunks written after everything else */

    LayerOptions encoding; /**< how types 2 and 3 compress the layers */

    /** Whether the fields are written little-endian. */
    bool lsb() const { return orderflag == 1; }
};

/** Whether m's map type stores byte offsets (type 0), as the format's table
 * of map types says. */
bool stores_offsets(const Map &m);

/** File-layout pixel at depth 8 (r is the index), 15, 16, 24 or 32. */
void put_pixel(Bytes &out, int depth, int r, int g, int b);

/** Chunk data of each kind, in the map's type and byte order. */
Bytes mphd_data(const Map &m); /**< the header chunk */
Bytes bkdt_data(const Map &m); /**< the block data chunk */
Bytes andt_data(const Map &m); /**< the animation chunk */
/** Layer chunk data. Type 0 stores v * blockstrsize (v >= 0) and v * 16
 * (v < 0) in 16 bits: cells beyond what that holds are not representable.
 * Type 2 writes runs of three or more equal cells and literals; type 3
 * copies from the previous cell, the one before it or the row above
 * (overlapping copies included) where three or more cells match, and
 * literals elsewhere. */
Bytes layer_data(const Map &m, int layer);
/** Appends layer_data(m, layer) to out. */
void append_layer_data(Bytes &out, const Map &m, int layer);

/** A chunk: tag, big-endian length (n, or the given length when >= 0), data. */
Bytes chunk(const std::string &tag, const Bytes &data, long declared = -1);
/** FORM, L, FMAP and the chunks; L = 4 + size of chunks unless given. */
Bytes container(const Bytes &chunks, long declared_L = -1);

/** Checks that every value of m can be stored as its map type and the
 * format's fields hold it: cell values and animation references in type 0's
 * 16-bit byte offsets (block v * blockstrsize, animation v * 16), graphic
 * byte offsets in 32 bits, counts and sizes in their 16-bit header fields,
 * every chunk within the 32-bit length. true, or false with a sentence in
 * why that names the value and the map type to use instead. write() itself
 * writes whatever it is given (the tests build broken maps on purpose). */
bool fits(const Map &m, std::string &why);

/** The whole map file. */
Bytes write(const Map &m);
/** Writes write(m) to path; false on an I/O error. */
bool write_file(const Map &m, const std::string &path);
/** Writes b to path; false on an I/O error. */
bool write_bytes(const Bytes &b, const std::string &path);

/** Stored 16-bit items of a layer chunk, for tests that build one by hand;
 * put16 is inline, as the layer encoders write one or more a cell. */
inline void put16(Bytes &out, bool lsb, int v) {
    const uint16_t u = uint16_t(v);
    out.push_back(uint8_t(lsb ? u : u >> 8));
    out.push_back(uint8_t(lsb ? u >> 8 : u));
}
/** A stored 32-bit field in the map's byte order. */
void put32(Bytes &out, bool lsb, int32_t v);

} // namespace mapwriter

#endif
