/* load.cpp - the core's chunk walk (one table of chunk types, a chunk read
 * from a file or found in an image, the record checked as a whole), the
 * readers of map records, and the load and decode entry points that install
 * a record into the module state and then make its tile bitmaps. */
#include "internal.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* --------------------------------------------------------- chunk types */

/* The decoder of each row of mapchunktypes, row for row, and whether it
 * reads the data (null: always). */
static const struct {
    me_decoder decode;
    me_wants wants;
} decoders[MAPCHUNKTYPES] = {
    {me_decode_mphd, NULL},          {me_decode_cmap, NULL},
    {me_decode_bkdt, NULL},          {me_decode_andt, NULL},
    {me_decode_agfx, me_wants_agfx}, {me_decode_bgfx, me_wants_bgfx},
    {me_decode_novc, me_wants_novc}, {me_decode_layer, NULL},
    {me_decode_layer, NULL},         {me_decode_layer, NULL},
    {me_decode_layer, NULL},         {me_decode_layer, NULL},
    {me_decode_layer, NULL},         {me_decode_layer, NULL},
    {me_decode_layer, NULL},
};
static_assert(sizeof decoders / sizeof decoders[0] == MAPCHUNKTYPES, "one decoder a chunk type");

static const int HEADER_TYPE = 0; /* the row of "MPHD" */

/* The row of mapchunktypes for the tag at p, or -1: any other tag is
 * skipped. Tags compare with case. */
static int chunk_type(const unsigned char *p) {
    for (int i = 0; i < MAPCHUNKTYPES; i++)
        if (memcmp(p, mapchunktypes[i].tag, 4) == 0) return i;
    return -1;
}

/* ------------------------------------------------------ chunks of files */

/* A chunk larger than this is read in pieces into a growing buffer, so that a
 * length the data does not back up never makes the walk allocate more than
 * what really arrived (packed files do not tell their data size up front).
 * Skipped data is read and dropped in pieces of this size too. */
static const size_t READ_PIECE = size_t(1) << 20;

/* Reads the n data bytes of the chunk at `at` (tag text tag) from file into
 * a new buffer of at least max(n, MAPCMAPBYTES) bytes, zero after the data.
 * 0, or -1 with the fault set and nothing held. */
static int read_data(PACKFILE *file, long n, long at, long fileleft, const char *tag,
                     unsigned char **out) {
    *out = NULL;
    /* First allocation: the whole chunk when it is small or the file is
     * known to hold it, else one piece. */
    const size_t want = size_t(n);
    size_t cap = (want <= READ_PIECE || fileleft >= 0) ? want : READ_PIECE;
    if (cap < MAPCMAPBYTES) cap = MAPCMAPBYTES;
    unsigned char *buf = (unsigned char *)me_malloc(cap);
    if (!buf)
        return me_fail(MAPERR_NOMEMORY, at, "no memory for the %ld bytes of chunk \"%s\"", n, tag);
    size_t got = 0;
    for (;;) {
        const size_t part = (cap < want ? cap : want) - got;
        long r = part > 0 ? pack_fread(buf + got, long(part), file) : 0;
        if (r > 0) got += size_t(r);
        if (got < (cap < want ? cap : want)) {
            free(buf);
            return me_fail(MAPERR_BADFILE, at,
                           "chunk \"%s\" declares %ld data bytes but the file ends after %lu", tag,
                           n, (unsigned long)got);
        }
        if (got == want) break;
        /* Grow by doubling so that the copying stays linear in the size. */
        const size_t next = cap * 2 < want ? cap * 2 : want;
        unsigned char *bigger = (unsigned char *)me_malloc(next);
        if (!bigger) {
            free(buf);
            return me_fail(MAPERR_NOMEMORY, at, "no memory for the %ld bytes of chunk \"%s\"", n,
                           tag);
        }
        memcpy(bigger, buf, got);
        free(buf);
        buf = bigger;
        cap = next;
    }
    memset(buf + got, 0, cap - got);
    *out = buf;
    return 0;
}

/* Passes over the n data bytes of a chunk without keeping them: a seek where
 * the file's size is known to hold them, else read and dropped in pieces,
 * so that a packed file that ends early is still found out. 0, or -1. */
static int skip_data(PACKFILE *file, long n, long at, bool known, const char *tag) {
    long got = 0; /* bytes passed over */
    if (known) {
        /* pack_fseek takes an int: seek in steps that fit. */
        while (got < n) {
            const int step = n - got > 0x40000000L ? 0x40000000 : int(n - got);
            if (pack_fseek(file, step) != 0) break;
            got += step;
        }
    }
    static unsigned char sink[64 * 1024];
    while (got < n) {
        const long part = n - got < long(sizeof sink) ? n - got : long(sizeof sink);
        const long r = pack_fread(sink, part, file);
        if (r > 0) got += r;
        if (r < part)
            return me_fail(MAPERR_BADFILE, at,
                           "chunk \"%s\" declares %ld data bytes but the file ends after %lu", tag,
                           n, (unsigned long)got);
    }
    return 0;
}

/* ----------------------------------------------------------- the walk */

/* Position and framing of the walk: where the next chunk lies and how many
 * bytes the container declares from there. */
struct walk_state {
    long remaining; /* bytes the container declares after this point */
    long pos;       /* position of the next chunk in the file or image */
    int index;      /* its index, 0 for the first after the container header */
};

/* Reads the next chunk's 8 header bytes into hdr and its length into *n;
 * checks the length against what the container or the image holds (in
 * memory) or the file (there, only its sign yet). *got: the 8 bytes were
 * there. 0, or -1. */
static int chunk_header(const me_source &src, const walk_state &w,
                        unsigned char hdr[MAPCHUNKHEADERBYTES], long *n, bool *got) {
    char tag[5];
    if (src.file) {
        long r = pack_fread(hdr, MAPCHUNKHEADERBYTES, src.file);
        if (r != MAPCHUNKHEADERBYTES)
            return me_fail(MAPERR_BADFILE, w.pos,
                           "the file ends inside the header of the chunk at offset %ld (%ld of 8 "
                           "bytes)",
                           w.pos, r < 0 ? 0 : r);
        *got = true;
        *n = me_chunklen(hdr);
        me_tag_text(hdr, tag);
    } else {
        /* In memory every chunk must lie inside the container, and inside
         * the bytes the caller gave. */
        if (w.remaining < MAPCHUNKHEADERBYTES)
            return me_fail(MAPERR_BADFILE, w.pos,
                           "the chunk header at offset %ld does not fit in the container (%ld "
                           "bytes left)",
                           w.pos, w.remaining);
        const size_t rel = size_t(w.pos - MAPFORMHEADERBYTES);
        if (rel > src.chunkbytes || src.chunkbytes - rel < MAPCHUNKHEADERBYTES)
            return me_fail(MAPERR_BADFILE, w.pos,
                           "the image ends inside the header of the chunk at offset %ld (%lu of "
                           "8 bytes)",
                           w.pos, (unsigned long)(rel < src.chunkbytes ? src.chunkbytes - rel : 0));
        memcpy(hdr, src.chunks + rel, MAPCHUNKHEADERBYTES);
        *got = true;
        *n = me_chunklen(hdr);
        me_tag_text(hdr, tag);
        if (*n > w.remaining - MAPCHUNKHEADERBYTES)
            return me_fail(MAPERR_BADFILE, w.pos,
                           "chunk \"%s\" declares %ld data bytes but the container holds only %ld "
                           "more",
                           tag, *n, w.remaining - MAPCHUNKHEADERBYTES);
        if (*n > 0 && size_t(*n) > src.chunkbytes - rel - MAPCHUNKHEADERBYTES)
            return me_fail(MAPERR_BADFILE, w.pos,
                           "chunk \"%s\" declares %ld data bytes but the image holds only %lu "
                           "more",
                           tag, *n, (unsigned long)(src.chunkbytes - rel - MAPCHUNKHEADERBYTES));
    }
    if (*n < 0)
        return me_fail(MAPERR_BADFILE, w.pos, "chunk \"%s\" declares a negative length (%ld)", tag,
                       *n);
    return 0;
}

/* Refuses a second header chunk, and a chunk that needs the header's values
 * before the header. Counts header chunks in o. */
static int check_order(int type, const unsigned char *hdr, long at, me_origin *o) {
    if (type == HEADER_TYPE) {
        if (o->headers++ > 0)
            return me_fail(MAPERR_BADFILE, at, "a second header chunk \"MPHD\"; a map has one");
        return 0;
    }
    if (type >= 0 && mapchunktypes[type].needsheader && o->headers == 0)
        return me_fail(MAPERR_BADFILE, at,
                       "chunk \"%c%c%c%c\" comes before the header chunk \"MPHD\" whose values it "
                       "needs",
                       hdr[0], hdr[1], hdr[2], hdr[3]);
    return 0;
}

/* Notes in o which chunk filled what, after chunk c (type, index, at) was
 * decoded, with the range of a layer's values; gfxbefore is the graphics d
 * held before it. */
static void note_origin(me_origin *o, int type, int index, long at, const MapData *d,
                        const unsigned char *gfxbefore, const me_chunk &c) {
    const char *tag = mapchunktypes[type].tag;
    const int layer = mapchunktypes[type].layer;
    if (layer >= 0) {
        o->layer[layer] = index;
        o->layerat[layer] = at;
        o->spanned[layer] = c.spanned;
        o->cellmin[layer] = c.cellmin;
        o->cellmax[layer] = c.cellmax;
    } else if (type == HEADER_TYPE) {
        o->header = index;
    } else if (strcmp(tag, "BKDT") == 0) {
        o->blocks = index;
        o->blocksat = at;
    } else if (strcmp(tag, "ANDT") == 0) {
        o->anims = index;
        o->animsat = at;
    } else if (d->gfx != gfxbefore) { /* a graphics chunk whose data was taken */
        o->gfx = index;
        o->gfxtag = tag;
    }
}

/* One chunk of the walk: its header, its data (found in the image, read
 * from the file, or passed over when its decoder does not read it), its
 * place in the order, its decoder. The fault, if any, names the chunk. */
static int walk_chunk(const me_source &src, walk_state &w, const me_options &opt, MapData *d,
                      me_origin *o) {
    unsigned char hdr[MAPCHUNKHEADERBYTES];
    long n = 0;
    bool gothdr = false;
    int rc = chunk_header(src, w, hdr, &n, &gothdr);
    const int type = rc == 0 ? chunk_type(hdr) : -1;
    unsigned char *held = NULL;
    me_chunk c;
    c.declared = int32_t(n);
    c.len = size_t(n > 0 ? n : 0);
    c.data = NULL;
    c.offset = w.pos;
    c.owned = NULL;
    c.spanned = false;
    c.cellmin = c.cellmax = 0;
    if (rc == 0 && src.file) {
        char tag[5];
        me_tag_text(hdr, tag);
        long left = -1;
        if (src.filesize >= 0)
            left = src.filesize - w.pos - MAPCHUNKHEADERBYTES > 0
                       ? src.filesize - w.pos - MAPCHUNKHEADERBYTES
                       : 0;
        const bool wanted =
            type >= 0 && (!decoders[type].wants || decoders[type].wants(d, c.len, opt));
        if (left >= 0 && n > left)
            rc = me_fail(MAPERR_BADFILE, w.pos,
                         "chunk \"%s\" declares %ld data bytes but only %ld remain in the file",
                         tag, n, left);
        else if (wanted)
            rc = read_data(src.file, n, w.pos, left, tag, &held);
        else
            rc = skip_data(src.file, n, w.pos, left >= 0, tag);
        c.data = held;
        c.owned = held;
    } else if (rc == 0) {
        c.data = src.chunks + (w.pos - MAPFORMHEADERBYTES) + MAPCHUNKHEADERBYTES;
    }
    if (rc == 0) rc = check_order(type, hdr, w.pos, o);
    if (rc == 0 && type >= 0) {
        const unsigned char *gfxbefore = d->gfx;
        rc = decoders[type].decode(d, c, mapchunktypes[type].layer, opt);
        if (rc == 0) note_origin(o, type, w.index, w.pos, d, gfxbefore, c);
    }
    free(c.owned); /* the data a decoder did not take */
    if (rc != 0) me_fault_chunk(w.index, gothdr ? hdr : NULL);
    w.remaining -= MAPCHUNKHEADERBYTES + n;
    w.pos += MAPCHUNKHEADERBYTES + n;
    w.index++;
    return rc;
}

int me_walk(const me_source &src, long total, const me_options &opt, MapData *d, me_origin *o) {
    walk_state w = {total - MAPFORMHEADERBYTES, MAPFORMHEADERBYTES, 0};
    while (w.remaining > 0)
        if (walk_chunk(src, w, opt, d, o) != 0) return -1;
    return 0;
}

int me_read(const me_source &src, long total, const me_options &opt, MapData *d) {
    me_origin o;
    int rc = me_walk(src, total, opt, d, &o);
    if (rc == 0) rc = me_validate(d, o);
    if (rc != 0) me_data_release(d);
    return rc;
}

/* ------------------------------------------------- containers, sources */

/* A plain file read through the C library's stream. The library's own plain
 * packfile hands pack_fread its data one byte at a time, which made reading
 * the chunks the larger part of loading a big map; the stream copies whole
 * blocks. It only ever reads. */
static int stream_fclose(void *f) {
    return fclose((FILE *)f);
}
static int stream_getc(void *f) {
    return fgetc((FILE *)f);
}
static int stream_ungetc(int c, void *f) {
    return ungetc(c, (FILE *)f);
}
static long stream_fread(void *p, long n, void *f) {
    return n > 0 ? long(fread(p, 1, size_t(n), (FILE *)f)) : 0;
}
static int stream_putc(int, void *) {
    return EOF;
}
static long stream_fwrite(const void *, long, void *) {
    return 0;
}
static int stream_fseek(void *f, int offset) {
    return fseek((FILE *)f, offset, SEEK_CUR);
}
static int stream_feof(void *f) {
    return feof((FILE *)f);
}
static int stream_ferror(void *f) {
    return ferror((FILE *)f);
}
static PACKFILE_VTABLE stream_vtable = {stream_fclose, stream_getc, stream_ungetc,
                                        stream_fread,  stream_putc, stream_fwrite,
                                        stream_fseek,  stream_feof, stream_ferror};

/* Opens name, packed mode first; *plain tells which mode succeeded. A file
 * that opens in plain mode is then read through a stream of the same file
 * where the C library can open one (names the library resolves otherwise,
 * such as objects inside a datafile, keep the library's packfile). */
static PACKFILE *open_map(const char *name, bool *plain) {
    *plain = false;
    PACKFILE *f = pack_fopen(name, "rp");
    if (f) return f;
    *plain = true;
    FILE *stream = fopen(name, "rb");
    if (stream) {
        PACKFILE *s = pack_fopen_vtable(&stream_vtable, stream);
        if (s) return s;
        fclose(stream);
    }
    return pack_fopen(name, "r");
}

/* Opens the map file name and reads its container header: the source of
 * its chunks and the container's size in *total. 0, or -1 with the fault
 * set and nothing open. */
static int open_container(const char *name, me_source *src, long *total) {
    if (!name) return me_fail(MAPERR_NOOPEN, -1, "no map file name given");
    bool plain;
    PACKFILE *f = open_map(name, &plain);
    if (!f) return me_fail(MAPERR_NOOPEN, -1, "cannot open the map file \"%s\"", name);
    /* The container header, one byte at a time: every byte must arrive. */
    unsigned char head[MAPFORMHEADERBYTES];
    int got = 0;
    while (got < MAPFORMHEADERBYTES && pack_fread(head + got, 1, f) == 1)
        got++;
    int rc = 0;
    if (got < MAPFORMHEADERBYTES)
        rc = me_fail(MAPERR_BADFILE, got,
                     "\"%s\" is too short for a map file: it ends after %d of the 12 header "
                     "bytes",
                     name, got);
    else if (me_be32(head) != me_tag('F', 'O', 'R', 'M'))
        rc = me_fail(MAPERR_BADFILE, 0, "\"%s\" is not a map file: it does not start with FORM",
                     name);
    else if (me_be32(head + 8) != me_tag('F', 'M', 'A', 'P'))
        rc = me_fail(MAPERR_BADFILE, 8, "\"%s\" is a FORM file but its type is not FMAP", name);
    if (rc != 0) {
        pack_fclose(f);
        return -1;
    }
    *total = long(int32_t(me_be32(head + 4))) + 8;
    src->file = f;
    src->filesize = -1;
    src->chunks = NULL;
    src->chunkbytes = 0;
    if (plain) {
        uint64_t sz = file_size_ex(name);
        if (sz > 0 && sz < (uint64_t(1) << 62)) src->filesize = long(sz);
    }
    return 0;
}

/* The container header of an image of size bytes: the source of its chunks
 * and the container's size in *total. 0, or -1 with the fault set. */
static int image_container(const unsigned char *image, size_t size, me_source *src, long *total) {
    if (!image) return me_fail(MAPERR_BADFILE, -1, "no map image given");
    if (size < MAPFORMHEADERBYTES)
        return me_fail(MAPERR_BADFILE, long(size),
                       "the image is too short for a map: it ends after %lu of the 12 header "
                       "bytes",
                       (unsigned long)size);
    if (me_be32(image) != me_tag('F', 'O', 'R', 'M'))
        return me_fail(MAPERR_BADFILE, 0, "the image is not a map: it does not start with FORM");
    *total = long(int32_t(me_be32(image + 4))) + 8;
    if (me_be32(image + 8) != me_tag('F', 'M', 'A', 'P'))
        return me_fail(MAPERR_BADFILE, 8, "the image is a FORM file but its type is not FMAP");
    src->file = NULL;
    src->filesize = -1;
    src->chunks = image + MAPFORMHEADERBYTES;
    src->chunkbytes = size - MAPFORMHEADERBYTES;
    return 0;
}

/* The size an image without one is trusted to have: what its container
 * declares, and the container header at least. */
static size_t trusted_size(const unsigned char *image) {
    if (!image) return 0;
    const long total = long(int32_t(me_be32(image + 4))) + 8;
    return total > MAPFORMHEADERBYTES ? size_t(total) : size_t(MAPFORMHEADERBYTES);
}

/* ------------------------------------------------------- map records */

int MapReadImage(const unsigned char *image, long size, MapData *out) {
    me_clear_error();
    if (!out) return me_fail(MAPERR_BADFILE, -1, "no record given to read the map into");
    memset(out, 0, sizeof *out);
    me_source src;
    long total = 0;
    if (image_container(image, size > 0 ? size_t(size) : 0, &src, &total) != 0) return -1;
    const me_options o = {false};
    me_account_begin();
    const int rc = me_read(src, total, o, out);
    me_account_end();
    return rc;
}

int MapReadFile(const char *path, MapData *out) {
    me_clear_error();
    if (!out) return me_fail(MAPERR_BADFILE, -1, "no record given to read the map into");
    memset(out, 0, sizeof *out);
    me_source src;
    long total = 0;
    if (open_container(path, &src, &total) != 0) return -1;
    const me_options o = {false};
    me_account_begin();
    const int rc = me_read(src, total, o, out);
    me_account_end();
    pack_fclose(src.file);
    return rc;
}

/* ------------------------------------------------------ module loads */

/* Loads the chunks of src into the module state: releases the earlier map,
 * walks into a record that starts from the state's header values, checks
 * it, installs it, and makes the tile bitmaps, placed as placement says.
 * One way out: on any failure the record is released, the header values it
 * read are kept (as the header chunk sets them), and nothing else is left. */
static int load_into_state(const me_source &src, long total, int placement) {
    MapFreeMem();
    me_clear_error();
    MapData d;
    me_data_of_state(&d);
    me_origin o;
    const me_options opt = {screen && bitmap_color_depth(screen) <= 8};
    me_account_begin();
    int rc = me_walk(src, total, opt, &d, &o);
    if (rc == 0) {
        d.depth = short(d.gfxdepth); /* the graphics are now read at their own depth */
        rc = me_validate(&d, o);
    }
    if (rc == 0) {
        me_state_of(&d);
        mappt = mapmappt[0];
        if (d.cmap) Mapconv8to6pal(d.cmap);
        rc = me_make_tiles(placement);
    } else {
        me_state_header_of(&d);
        if (d.cmap) Mapconv8to6pal(d.cmap);
        me_data_release(&d);
    }
    me_account_end();
    return rc;
}

int MapRealDecode(PACKFILE *file, const unsigned char *chunks, long total) {
    me_source src = {file, -1, chunks, 0};
    /* Chunks in memory without a size: the container's is trusted. */
    if (!file) src.chunkbytes = total > MAPFORMHEADERBYTES ? size_t(total - MAPFORMHEADERBYTES) : 0;
    return load_into_state(src, total, mapgfxinbitmaps);
}

int MapRealLoad(const char *name) {
    me_clear_error();
    me_source src;
    long total = 0;
    if (open_container(name, &src, &total) != 0) return -1;
    mapfilept = src.file;
    const int rc = load_into_state(src, total, mapgfxinbitmaps);
    pack_fclose(mapfilept);
    mapfilept = NULL;
    return rc;
}

int MapLoad(const char *name) {
    mapgfxinbitmaps = MAPGFX_SYSTEM;
    return MapRealLoad(name);
}

int MapLoadVRAM(const char *name) {
    mapgfxinbitmaps = MAPGFX_VIDEO;
    return MapRealLoad(name);
}

int MapLoadABM(const char *name) {
    return MapLoad(name);
}

/* An image of size bytes into the module state. */
static int decode_sized(const unsigned char *image, size_t size) {
    MapFreeMem();
    me_clear_error();
    me_source src;
    long total = 0;
    if (image_container(image, size, &src, &total) != 0) return -1;
    return load_into_state(src, total, mapgfxinbitmaps);
}

int MapPreRealDecode(const unsigned char *image) {
    return decode_sized(image, trusted_size(image));
}

int MapDecodeSized(const unsigned char *image, long size) {
    mapgfxinbitmaps = MAPGFX_SYSTEM;
    return decode_sized(image, size > 0 ? size_t(size) : 0);
}

int MapDecodeSizedVRAM(const unsigned char *image, long size) {
    mapgfxinbitmaps = MAPGFX_VIDEO;
    return decode_sized(image, size > 0 ? size_t(size) : 0);
}

int MapDecode(const unsigned char *image) {
    mapgfxinbitmaps = MAPGFX_SYSTEM;
    return MapPreRealDecode(image);
}

int MapDecodeVRAM(const unsigned char *image) {
    mapgfxinbitmaps = MAPGFX_VIDEO;
    return MapPreRealDecode(image);
}

int MapDecodeABM(const unsigned char *image) {
    return MapDecode(image);
}
