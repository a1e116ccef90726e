/* internal.h - helpers shared between the core's sources and the engine's
 * modules (the Allegro 4 module, the renderers); not part of the interface.
 * Everything here is named me_ (ME_ for constants) so that it cannot be
 * mistaken for an engine call. No graphics library is reachable from here. */
#ifndef MAPENGINE_CORE_INTERNAL_H
#define MAPENGINE_CORE_INTERNAL_H

#include "mapengine_core.h"

#include <stddef.h>
#include <stdint.h>

/* Four-character tags as numbers, built with unsigned shifts. */
constexpr uint32_t me_tag(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
           (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}

inline uint32_t me_be32(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

/* Length field of a whole chunk (offset 4, big-endian), as a signed value. */
inline int32_t me_chunklen(const unsigned char *chunk) {
    return int32_t(me_be32(chunk + 4));
}

/* A bounds-checked reader over chunk data. Reads past the end yield 0 and
 * set bad; callers test bad once after a group of reads. Multi-byte getters
 * follow the file order chosen by lsb. */
struct me_cursor {
    const unsigned char *p;
    size_t len;
    size_t pos;
    bool lsb;
    bool bad;
};

inline me_cursor me_cursor_of(const unsigned char *data, size_t len, bool lsb) {
    return me_cursor{data, len, 0, lsb, false};
}
inline bool me_has(const me_cursor &c, size_t n) {
    return !c.bad && n <= c.len - c.pos;
}
inline uint8_t me_get8(me_cursor &c) {
    if (!me_has(c, 1)) {
        c.bad = true;
        return 0;
    }
    return c.p[c.pos++];
}
inline uint16_t me_get16(me_cursor &c) {
    if (!me_has(c, 2)) {
        c.bad = true;
        return 0;
    }
    const unsigned char *q = c.p + c.pos;
    c.pos += 2;
    return c.lsb ? uint16_t(q[0] | (q[1] << 8)) : uint16_t((q[0] << 8) | q[1]);
}
inline uint32_t me_get32(me_cursor &c) {
    if (!me_has(c, 4)) {
        c.bad = true;
        return 0;
    }
    const unsigned char *q = c.p + c.pos;
    c.pos += 4;
    return c.lsb ? (uint32_t(q[0]) | (uint32_t(q[1]) << 8) | (uint32_t(q[2]) << 16) |
                    (uint32_t(q[3]) << 24))
                 : me_be32(q);
}
inline void me_skip(me_cursor &c, size_t n) {
    if (!me_has(c, n)) {
        c.bad = true;
        c.pos = c.len;
        return;
    }
    c.pos += n;
}

/* a * b * c as a size, or false when a factor is negative or the product
 * does not fit in 31 bits (no map buffer is ever that large). */
inline bool me_mul3(long a, long b, long c, size_t *out) {
    if (a < 0 || b < 0 || c < 0) return false;
    const unsigned long long lim = 0x7fffffffULL;
    unsigned long long r = (unsigned long long)a * (unsigned long long)b;
    if (r > lim) return false;
    r *= (unsigned long long)c;
    if (r > lim) return false;
    *out = size_t(r);
    return true;
}

/* Bytes per pixel of a depth: (depth + 1) / 8. */
inline int me_bpp(int depth) {
    return (depth + 1) / 8;
}

/* ------------------------------------------------------------- faults */

/* Where a fault lies, beside its code and words: what fills mapfault. */
struct me_where {
    long offset = -1; /* byte in the file or image, as maperroroffset */
    int layer = -1, cellx = -1, celly = -1;
    int blockrecord = -1, animrecord = -1, animframe = -1;
    long itemoffset = -1;
};

/* Sets maperror, mapfault and the readable account (printf-style) and
 * returns -1. The chunk of mapfault is left for the chunk walk to name. */
int me_failw(int code, const me_where &w, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
/* The same with only a byte offset (or -1). */
int me_fail(int code, long offset, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
/* Names chunk index (with its tag, or "" for null) in mapfault, when no
 * chunk is named yet. */
void me_fault_chunk(int index, const unsigned char tag[4]);
/* Clears maperror, mapfault and the readable account. */
void me_clear_error(void);
/* The four tag bytes as printable text ('?' for any other byte). */
void me_tag_text(const unsigned char *p, char out[5]);

/* --------------------------------------------------------- allocation
 * Every allocation of the engine goes through these, and every tile bitmap
 * of a module through me_refused: they count against the ceiling of the
 * read under way (MapSetMemoryLimit), and a test can install a hook that
 * refuses any one of them. */

void *me_malloc(size_t n);
void *me_calloc(size_t n, size_t size);
/* Whether a request for bytes is refused: because it would take the open
 * account (or, outside one, the request alone) past the ceiling, or by the
 * test hook. When not, the bytes are counted. For what a module allocates
 * its own way (tile bitmaps). */
bool me_refused(size_t bytes);
/* Starts the account of one read, load or decode: from here its
 * allocations are summed and refused past the ceiling. Nested calls count
 * into the outer one; each begin has its end. */
void me_account_begin(void);
void me_account_end(void);
/* Whether the last refusal was the ceiling's (then accounts say so). */
bool me_over_ceiling(void);
/* Whether bytes more would stay under the ceiling of the open account; when
 * not, the refusal counts as the ceiling's. */
bool me_fits(size_t bytes);
/* Tests only: hook(bytes) is asked about every allocation the ceiling lets
 * pass (a tile bitmap counts its pixels) and refuses it by returning false;
 * null removes it. */
void me_set_alloc_hook(bool (*hook)(size_t bytes));
/* Tests only: every block me_malloc hands out is filled with byte (0 to
 * 255) first, so that a decoder that leaves a cell unwritten shows it;
 * -1 leaves new blocks as malloc gives them. */
void me_set_alloc_poison(int byte);

/* ------------------------------------------------- processor features */

/* The instruction sets the engine's wide code paths are written for, from
 * least to most capable; then WebAssembly's 128-bit vectors, which no x86
 * processor has (nor a WebAssembly machine any of the others). */
enum me_isa { ME_ISA_PLAIN, ME_ISA_SSE2, ME_ISA_AVX2, ME_ISA_SIMD128 };
/* Whether this processor runs isa. */
bool me_cpu_runs(me_isa isa);
/* The set the drawing kernels and the layer decoder use: the most capable
 * one the processor runs, unless the environment variable MAPENGINE_KERNELS
 * names another it runs ("plain", "sse2", "avx2" or "simd128"). Chosen once. */
me_isa me_isa_in_use(void);
/* Makes the named set the one in use: 0, or -1 (nothing changes) when the
 * name is unknown or the processor does not run it. Null goes back to the
 * choice made at start-up. For tests; kernels.h's me_kernels_force calls it. */
int me_isa_force(const char *name);
/* "plain", "sse2", "avx2" or "simd128". */
const char *me_isa_name(me_isa isa);

/* ------------------------------------------------------------ the read */

/* One chunk handed to a decoder. */
struct me_chunk {
    int32_t declared;          /* the length field, which may be negative */
    size_t len;                /* data bytes: declared, or 0 when negative */
    const unsigned char *data; /* the data, or null when the walk did not read it */
    long offset;               /* position of the chunk's tag in the file or image; -1 when a
                                  decoder is called on its own */
    unsigned char *owned;      /* data read from a file into a buffer of at least
                                  max(len, MAPCMAPBYTES) bytes, zero after len: a decoder that
                                  keeps the data whole takes it (and sets this null) */
    bool spanned;              /* set by a layer decoder: every value it wrote lies in */
    short cellmin, cellmax;    /* cellmin .. cellmax */
};
/* A whole chunk in memory (tag, length, data) as a decoder's chunk. */
me_chunk me_chunk_of(const unsigned char *chunk);

/* What a read takes besides the bytes. */
struct me_options {
    bool take8bit; /* the 8-bit graphics ("AGFX") replace the full-depth ones */
};

/* A decoder of one chunk type into d: 0, or -1 with the fault set. layer is
 * the table's layer of the tag. Each replaces what it fills. */
typedef int (*me_decoder)(MapData *d, me_chunk &c, int layer, const me_options &o);

int me_decode_mphd(MapData *d, me_chunk &c, int layer, const me_options &o);
int me_decode_cmap(MapData *d, me_chunk &c, int layer, const me_options &o);
int me_decode_bkdt(MapData *d, me_chunk &c, int layer, const me_options &o);
int me_decode_andt(MapData *d, me_chunk &c, int layer, const me_options &o);
int me_decode_agfx(MapData *d, me_chunk &c, int layer, const me_options &o);
int me_decode_bgfx(MapData *d, me_chunk &c, int layer, const me_options &o);
int me_decode_novc(MapData *d, me_chunk &c, int layer, const me_options &o);
int me_decode_layer(MapData *d, me_chunk &c, int layer, const me_options &o);

/* The rules of taking a graphics chunk, for the walk and the module's
 * decoders alike: 8-bit graphics are taken only when the options ask for
 * them; full-depth graphics only while no graphics were taken. */
inline bool me_takes_agfx(const me_options &o) {
    return o.take8bit;
}
inline bool me_takes_bgfx(bool gfx_taken) {
    return !gfx_taken;
}
/* A list text longer than this leaves the list empty; so does a negative length. */
const int32_t ME_LIST_TEXT_MAX = MAPNOVCTEXTBYTES - 1;

/* The header's fields from its first n data bytes (of length declared), as
 * the header decoder reads them: the fixed fields when n >= 24, gaps and
 * staggers when length > 28 and n >= 36, the click mask when length > 36
 * and n >= 38. count and chunk are left to the caller. */
void me_header_fields(const unsigned char *p, size_t n, long length, MapHeaderInfo *h);
/* Where the end-marker record of an animation chunk of n data bytes lies
 * (the first, from the back, whose type byte is 255), or -1. */
long me_andt_marker(const unsigned char *data, long n);

/* Every animation record of first .. end to its initial state, and one
 * tick of each: the rules of MapInitAnims and MapUpdateAnims, on any
 * record's array (the end marker first). */
void me_init_anims(MapAnimRecord *first, MapAnimRecord *end);
void me_update_anims(MapAnimRecord *first, MapAnimRecord *end);
/* ticks ticks of me_update_anims in time independent of ticks. */
void me_advance_anims(MapAnimRecord *first, MapAnimRecord *end, long long ticks);

/* Chunks of the walk that filled the parts of a record, for faults found
 * when the record is checked as a whole: index and offset of each, -1 none. */
struct me_origin {
    int header = -1, blocks = -1, anims = -1, gfx = -1;
    int layer[MAPLAYERS] = {-1, -1, -1, -1, -1, -1, -1, -1};
    long blocksat = -1, animsat = -1;
    const char *gfxtag = ""; /* "BGFX" or "AGFX": the graphics taken */
    long layerat[MAPLAYERS] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int headers = 0; /* header chunks met */
    /* The range of each layer's cell values, where its decoder noted it. */
    bool spanned[MAPLAYERS] = {false, false, false, false, false, false, false, false};
    short cellmin[MAPLAYERS] = {0, 0, 0, 0, 0, 0, 0, 0};
    short cellmax[MAPLAYERS] = {0, 0, 0, 0, 0, 0, 0, 0};
};

/* A byte stream the walk reads a file through: read gives up to n bytes
 * (fewer only where the data ends or fails), skip passes over n bytes (0, or
 * -1 when it cannot: the walk then reads and drops them). The core's own
 * files (source.cpp) and the Allegro 4 module's packfiles are such streams. */
struct me_stream {
    long (*read)(void *ctx, unsigned char *buf, long n);
    int (*skip)(void *ctx, long n);
    void *ctx;
};

/* Where the chunks come from: a file's stream at its first chunk, or the
 * chunks of an image in memory. */
struct me_source {
    const me_stream *file;       /* the stream, or null */
    long filesize;               /* bytes of the file when known, else -1 */
    const unsigned char *chunks; /* the image's first chunk (after the container header) */
    size_t chunkbytes;           /* bytes from chunks on that may be read */
};

/* The container header of the file behind stream s, named name in the
 * account: its source and the container's size in *total. 0, or -1 with
 * the fault set. filesize is the file's size when known, else -1. */
int me_file_container(const me_stream *s, const char *name, long filesize, me_source *src,
                      long *total);
/* The container header of an image of size bytes: the source of its chunks
 * and the container's size in *total. 0, or -1 with the fault set. */
int me_image_container(const unsigned char *image, size_t size, me_source *src, long *total);
/* The size an image without one is trusted to have: what its container
 * declares, and the container header at least. */
size_t me_trusted_size(const unsigned char *image);
/* Opens the map file path for the core's reader: a plain file, or one packed
 * as "slh!" (unpacked as it is read) or stored as "slh.". The file with *s
 * its stream and *filesize its size (-1 unless plain), or null when it does
 * not open. */
struct me_file;
me_file *me_file_open(const char *path, const me_stream **s, long *filesize);
/* Bytes the stream of f gives in all: those read so far and the rest, read
 * and counted (at most as many as the memory ceiling; -1 past it). */
long me_file_length(me_file *f);
void me_file_close(me_file *f);

/* The account of a read starts: the list of the last read is emptied, and
 * the file's size (when known, else -1) noted. */
void me_survey_begin(long filesize);
/* The container header's first got bytes (up to 12), for the account. */
void me_survey_container(const unsigned char *head, int got);

/* The chunk walk of the core: reads the chunks after the container header
 * into d (whose header values it starts from; its buffers must be null),
 * total being the container's size L + 8, and notes in o which chunk filled
 * what; every chunk it meets goes into the account of MapLastRead. 0, or -1
 * with the fault set; d's buffers are left for the caller to release
 * either way. */
int me_walk(const me_source &src, long total, const me_options &opt, MapData *d, me_origin *o);
/* me_walk then me_validate: 0 with d filled, or -1 with the fault set and
 * d's buffers released. */
int me_read(const me_source &src, long total, const me_options &opt, MapData *d);

/* Checks a record as a whole (cells, animations, graphic numbers, sizes)
 * after the walk. 0, or -1 with MAPERR_BADFILE and the fault set. */
int me_validate(const MapData *d, const me_origin &o);

/* Rules checked where they belong, each in one place: 0, or -1 with the
 * fault set (at: byte offset for the account, or -1). */
int me_rule_recordsize(long recsize, const char *what, const me_where &at);
int me_rule_type0_recordsize(const MapData *d, const char *tag, const me_where &at);

/* Block records and animation records a cell of d may name. */
long me_block_count(const MapData *d);
long me_anim_count(const MapData *d);
/* Whether a cell value names a block record (of nblocks) or an animation
 * record (of nanims after the end marker). */
inline bool me_resolvable(long v, long nblocks, long nanims) {
    return v >= 0 ? v < nblocks : -v <= nanims;
}

/* Cells of one layer of width x height, or 0 when that holds none (a zero
 * or negative size, or one too large for a buffer). */
size_t me_layer_cells(long width, long height);

/* Releases every buffer of d, leaving its header values. */
void me_data_release(MapData *d);
/* First of the n block records whose user field number which (1..7)
 * equals value, or -1: the rule of MapGetBlockID and MapDataGetBlockID. */
int me_block_id(const MapBlockRecord *blocks, int n, int value, int which);

/* The type byte of the animation end-marker record in the file. */
#define ME_END_MARKER_BYTE 255

/* Rows of mapchunktypes: the layers' come last, in layer order. */
#define ME_FIRST_LAYER_TYPE (MAPCHUNKTYPES - MAPLAYERS)
/* Tag of the chunk that fills layer 0..7. */
inline const char *me_layer_tag(int layer) {
    return mapchunktypes[ME_FIRST_LAYER_TYPE + layer].tag;
}

/* ------------------------------------------------------- pixel lookup */

/* What the pixel lookup needs of a map: its cell grid, and how to tell a
 * transparent pixel of the click mask. */
struct me_grid {
    int width, height; /* cells */
    int blockwidth, blockheight;
    int gapx, gapy, staggerx, staggery;
    int clickmask; /* graphic block number of the click mask, 0 none */
    /* Whether pixel (px, py) of the click mask is transparent, for
     * 0 <= px < blockwidth, 0 <= py < blockheight. */
    bool (*transparent)(const void *ctx, int px, int py);
    const void *ctx;
};
/* Whether the lookup has the sizes it divides by and clamps to. */
bool me_lookup_ready(const me_grid &g);
/* Column and layer row under map pixel (x, y), clamped into the layer: the
 * rules of MapGetXOffset and MapGetYOffset. g must be ready. */
long long me_pixel_column(const me_grid &g, long long x, long long y);
long long me_pixel_row(const me_grid &g, long long x, long long y);
/* Whether map pixel (x, y) lies in the area pixel lookups accept: width x
 * block width by height x block height from the origin. */
bool me_pixel_inside(const me_grid &g, long long x, long long y);

#endif /* MAPENGINE_CORE_INTERNAL_H */
