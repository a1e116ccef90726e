/* load.cpp - the load and decode entry points, the FORM/FMAP container test
 * and the chunk walk that hands each chunk to its decoder by tag, then checks
 * the map as a whole and starts the graphics conversion. */
#include "internal.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* A chunk larger than this is read in pieces into a growing buffer, so that a
 * length the data does not back up never makes the walk allocate more than
 * what really arrived (packed files do not tell their data size up front). */
static const size_t READ_PIECE = size_t(1) << 20;

/* The four tag bytes as printable text, for accounts of faults. */
static void tag_text(const unsigned char *p, char out[5]) {
    for (int i = 0; i < 4; i++)
        out[i] = (p[i] >= 0x20 && p[i] < 0x7f) ? char(p[i]) : '?';
    out[4] = 0;
}

/* Runs the decoder of chunk's tag; any other tag is skipped. Decoders report
 * through maperror. */
static void dispatch(const unsigned char *chunk) {
    switch (me__be32(chunk)) {
    case me__tag('M', 'P', 'H', 'D'):
        MapDecodeMPHD(chunk);
        break;
    case me__tag('C', 'M', 'A', 'P'):
        MapDecodeCMAP(chunk);
        break;
    case me__tag('B', 'K', 'D', 'T'):
        MapDecodeBKDT(chunk);
        break;
    case me__tag('A', 'N', 'D', 'T'):
        MapDecodeANDT(chunk);
        break;
    case me__tag('A', 'G', 'F', 'X'):
        MapDecodeAGFX(chunk);
        break;
    case me__tag('B', 'G', 'F', 'X'):
        MapDecodeBGFX(chunk);
        break;
    case me__tag('N', 'O', 'V', 'C'):
        MapDecodeNOVC(chunk);
        break;
    case me__tag('B', 'O', 'D', 'Y'):
        MapDecodeLayer(chunk, 0);
        break;
    case me__tag('L', 'Y', 'R', '1'):
        MapDecodeLayer(chunk, 1);
        break;
    case me__tag('L', 'Y', 'R', '2'):
        MapDecodeLayer(chunk, 2);
        break;
    case me__tag('L', 'Y', 'R', '3'):
        MapDecodeLayer(chunk, 3);
        break;
    case me__tag('L', 'Y', 'R', '4'):
        MapDecodeLayer(chunk, 4);
        break;
    case me__tag('L', 'Y', 'R', '5'):
        MapDecodeLayer(chunk, 5);
        break;
    case me__tag('L', 'Y', 'R', '6'):
        MapDecodeLayer(chunk, 6);
        break;
    case me__tag('L', 'Y', 'R', '7'):
        MapDecodeLayer(chunk, 7);
        break;
    default:
        break;
    }
}

/* Reads one chunk of the file whose 8 header bytes are in hdr and whose data
 * length is n into a new buffer of n + 8 bytes (*out). at is the chunk's
 * position in the file, fileleft the bytes known to follow its header, or -1
 * when the file does not tell (packed files). 0, or -1 with the code set and
 * nothing held. */
static int read_chunk(PACKFILE *file, const unsigned char hdr[8], long n, long at, long fileleft,
                      unsigned char **out) {
    char tag[5];
    tag_text(hdr, tag);
    *out = NULL;
    if (fileleft >= 0 && n > fileleft)
        return me__fail(MAPERR_BADFILE, at,
                        "chunk \"%s\" declares %ld data bytes but only %ld remain in the file", tag,
                        n, fileleft);
    /* First allocation: the whole chunk when it is small or the file is
     * known to hold it, else one piece. */
    size_t want = size_t(n);
    size_t cap = (want <= READ_PIECE || fileleft >= 0) ? want : READ_PIECE;
    unsigned char *buf = (unsigned char *)me__malloc(cap + 8);
    if (!buf)
        return me__fail(MAPERR_NOMEMORY, at, "no memory for the %ld bytes of chunk \"%s\"", n, tag);
    memcpy(buf, hdr, 8);
    size_t got = 0;
    for (;;) {
        long r = cap > got ? pack_fread(buf + 8 + got, long(cap - got), file) : 0;
        if (r > 0) got += size_t(r);
        if (got < cap) {
            free(buf);
            return me__fail(MAPERR_BADFILE, at,
                            "chunk \"%s\" declares %ld data bytes but the file ends after %lu", tag,
                            n, (unsigned long)got);
        }
        if (got == want) break;
        /* Grow by doubling so that the copying stays linear in the size. */
        size_t next = cap * 2 < want ? cap * 2 : want;
        unsigned char *bigger = (unsigned char *)me__malloc(next + 8);
        if (!bigger) {
            free(buf);
            return me__fail(MAPERR_NOMEMORY, at, "no memory for the %ld bytes of chunk \"%s\"", n,
                            tag);
        }
        memcpy(bigger, buf, got + 8);
        free(buf);
        buf = bigger;
        cap = next;
    }
    *out = buf;
    return 0;
}

/* The chunk walk behind MapRealDecode; filesize is the size of the open file
 * in bytes when it is known (a plain file), else -1. */
static int walk(PACKFILE *file, const unsigned char *chunks, long total, long filesize) {
    MapFreeMem();
    me__clear_error();
    me__headers = 0;
    long remaining = total - 12; /* bytes the container declares after "FMAP" */
    long pos = 12;               /* position of the next chunk in the file or image */
    while (remaining > 0) {
        const unsigned char *chunk;
        unsigned char *held = NULL;
        unsigned char hdr[8];
        char tag[5];
        long n;
        if (file) {
            long r = pack_fread(hdr, 8, file);
            if (r != 8) {
                me__fail(MAPERR_BADFILE, pos,
                         "the file ends inside the header of the chunk at offset %ld (%ld of 8 "
                         "bytes)",
                         pos, r < 0 ? 0 : r);
                MapFreeMem();
                return -1;
            }
            n = me__chunklen(hdr);
            tag_text(hdr, tag);
        } else {
            /* In memory the container's declared size is all the engine knows
             * of the image: every chunk must lie inside it. */
            if (remaining < 8) {
                me__fail(MAPERR_BADFILE, pos,
                         "the chunk header at offset %ld does not fit in the container (%ld "
                         "bytes left)",
                         pos, remaining);
                MapFreeMem();
                return -1;
            }
            n = me__chunklen(chunks + (pos - 12));
            tag_text(chunks + (pos - 12), tag);
            if (n > remaining - 8) {
                me__fail(MAPERR_BADFILE, pos,
                         "chunk \"%s\" declares %ld data bytes but the container holds only %ld "
                         "more",
                         tag, n, remaining - 8);
                MapFreeMem();
                return -1;
            }
        }
        if (n < 0) {
            me__fail(MAPERR_BADFILE, pos, "chunk \"%s\" declares a negative length (%ld)", tag, n);
            MapFreeMem();
            return -1;
        }
        if (file) {
            long left = -1;
            if (filesize >= 0) left = filesize - pos - 8 > 0 ? filesize - pos - 8 : 0;
            if (read_chunk(file, hdr, n, pos, left, &held) != 0) {
                MapFreeMem();
                return -1;
            }
            chunk = held;
        } else {
            chunk = chunks + (pos - 12);
        }
        me__chunkoffset = pos;
        /* A chunk out of order sets maperror and ends the walk below. */
        if (me__check_order(chunk) == 0) dispatch(chunk);
        me__chunkoffset = -1;
        free(held);
        remaining -= 8 + n;
        pos += 8 + n;
        if (maperror != MAPERR_NONE) {
            MapFreeMem();
            return -1;
        }
    }
    mapdepth = short(mapaltdepth);
    if (me__validate() != 0) {
        MapFreeMem();
        return -1;
    }
    return MapRelocate();
}

int MapRealDecode(PACKFILE *file, const unsigned char *chunks, long total) {
    return walk(file, chunks, total, -1);
}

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
    f = pack_fopen(name, "r");
    if (!f) return NULL;
    FILE *stream = fopen(name, "rb");
    if (!stream) return f;
    PACKFILE *s = pack_fopen_vtable(&stream_vtable, stream);
    if (!s) {
        fclose(stream);
        return f;
    }
    pack_fclose(f);
    return s;
}

int MapRealLoad(const char *name) {
    me__clear_error();
    if (!name) return me__fail(MAPERR_NOOPEN, -1, "no map file name given");
    bool plain;
    mapfilept = open_map(name, &plain);
    if (!mapfilept) return me__fail(MAPERR_NOOPEN, -1, "cannot open the map file \"%s\"", name);
    /* The container header, one byte at a time: every byte must arrive. */
    unsigned char head[12];
    int got = 0;
    while (got < 12 && pack_fread(head + got, 1, mapfilept) == 1)
        got++;
    int rc;
    if (got < 12) {
        rc = me__fail(MAPERR_BADFILE, got,
                      "\"%s\" is too short for a map file: it ends after %d of the 12 header "
                      "bytes",
                      name, got);
    } else if (me__be32(head) != me__tag('F', 'O', 'R', 'M')) {
        rc = me__fail(MAPERR_BADFILE, 0, "\"%s\" is not a map file: it does not start with FORM",
                      name);
    } else if (me__be32(head + 8) != me__tag('F', 'M', 'A', 'P')) {
        rc = me__fail(MAPERR_BADFILE, 8, "\"%s\" is a FORM file but its type is not FMAP", name);
    } else {
        long total = long(int32_t(me__be32(head + 4))) + 8;
        long filesize = -1;
        if (plain) {
            uint64_t sz = file_size_ex(name);
            if (sz > 0 && sz < (uint64_t(1) << 62)) filesize = long(sz);
        }
        rc = walk(mapfilept, NULL, total, filesize);
    }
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

int MapPreRealDecode(const unsigned char *image) {
    MapFreeMem();
    me__clear_error();
    if (!image) return me__fail(MAPERR_BADFILE, -1, "no map image given");
    if (me__be32(image) != me__tag('F', 'O', 'R', 'M'))
        return me__fail(MAPERR_BADFILE, 0, "the image is not a map: it does not start with FORM");
    long total = long(int32_t(me__be32(image + 4))) + 8;
    if (me__be32(image + 8) != me__tag('F', 'M', 'A', 'P'))
        return me__fail(MAPERR_BADFILE, 8, "the image is a FORM file but its type is not FMAP");
    return walk(NULL, image + 12, total, -1);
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
