/* source.cpp - where a read's bytes come from: the core's own map files
 * (plain, or packed with the LZSS scheme of packed files: a 4-byte magic,
 * then flag bytes and literal or back-reference items over a 4 KB ring),
 * and the container headers of files and of images in memory. */
#include "internal.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <new>

/* ------------------------------------------------------- packed files */

/* The two magics of packed files, as the first four bytes read big-endian:
 * "slh!" packed, "slh." stored as it is after the magic. */
static const uint32_t PACKED_MAGIC = me_tag('s', 'l', 'h', '!');
static const uint32_t STORED_MAGIC = me_tag('s', 'l', 'h', '.');

/* The unpacker's state, kept between reads so that a chunk may end in the
 * middle of an item: a ring of the last N bytes written, the flag byte
 * whose bits say which items are literals, and the rest of a copy. */
struct me_unpack {
    enum { N = 4096, F = 18, THRESHOLD = 2 };
    unsigned char ring[N];
    unsigned flags = 0; /* the flag byte, shifted; bit 8 counts its eight items */
    int r = N - F;      /* where the next byte goes in the ring */
    int from = 0;       /* where the copy in progress reads from */
    int left = 0;       /* bytes of it still to come */
    bool ended = false;
    me_unpack() { memset(ring, 0, sizeof ring); }
};

struct me_file {
    FILE *f;
    bool packed;
    me_unpack *u; /* when packed */
    long given;   /* bytes the stream gave (or passed over) so far */
    me_stream stream;
};

/* One byte of the packed data, or -1 at its end. */
static inline int me_packed_byte(FILE *f) {
    const int c = getc(f);
    return c == EOF ? -1 : c;
}

/* Up to n unpacked bytes into buf; fewer only where the packed data ends. */
static long me_unpack_read(me_file *pf, unsigned char *buf, long n) {
    me_unpack &u = *pf->u;
    long got = 0;
    while (got < n) {
        if (u.left > 0) { /* the rest of a copy */
            const unsigned char c = u.ring[u.from];
            u.from = (u.from + 1) & (me_unpack::N - 1);
            u.ring[u.r] = c;
            u.r = (u.r + 1) & (me_unpack::N - 1);
            buf[got++] = c;
            u.left--;
            continue;
        }
        if (u.ended) break;
        if (((u.flags >>= 1) & 256) == 0) {
            const int c = me_packed_byte(pf->f);
            if (c < 0) {
                u.ended = true;
                break;
            }
            u.flags = unsigned(c) | 0xff00; /* the high byte counts the eight items */
        }
        if (u.flags & 1) { /* a literal byte */
            const int c = me_packed_byte(pf->f);
            if (c < 0) {
                u.ended = true;
                break;
            }
            u.ring[u.r] = (unsigned char)c;
            u.r = (u.r + 1) & (me_unpack::N - 1);
            buf[got++] = (unsigned char)c;
        } else { /* a copy of 3 to 18 bytes from the ring */
            const int i = me_packed_byte(pf->f);
            const int j = i < 0 ? -1 : me_packed_byte(pf->f);
            if (j < 0) {
                u.ended = true;
                break;
            }
            u.from = i | ((j & 0xf0) << 4);
            u.left = (j & 0x0f) + me_unpack::THRESHOLD + 1;
        }
    }
    return got;
}

static long me_file_read(void *ctx, unsigned char *buf, long n) {
    me_file *pf = (me_file *)ctx;
    if (n <= 0) return 0;
    const long got =
        pf->packed ? me_unpack_read(pf, buf, n) : long(fread(buf, 1, size_t(n), pf->f));
    pf->given += got;
    return got;
}

static int me_file_skip(void *ctx, long n) {
    me_file *pf = (me_file *)ctx;
    if (pf->packed) return -1; /* packed data is unpacked and dropped */
    if (fseek(pf->f, n, SEEK_CUR) != 0) return -1;
    pf->given += n;
    return 0;
}

long me_file_length(me_file *f) {
    const long limit = MapSetMemoryLimit(-1);
    static unsigned char sink[64 * 1024];
    for (;;) {
        const long r = me_file_read(f, sink, long(sizeof sink));
        if (r <= 0) return f->given;
        if (f->given > limit) return -1;
    }
}

me_file *me_file_open(const char *path, const me_stream **s, long *filesize) {
    *s = NULL;
    *filesize = -1;
    if (!path) return NULL;
    FILE *f = fopen(path, "rb");
    if (!f) return NULL;
    me_file *pf = (me_file *)calloc(1, sizeof(me_file));
    if (!pf) {
        fclose(f);
        return NULL;
    }
    pf->f = f;
    unsigned char magic[4];
    const size_t got = fread(magic, 1, 4, f);
    const uint32_t m = got == 4 ? me_be32(magic) : 0;
    if (m == PACKED_MAGIC) {
        pf->packed = true;
        pf->u = new (std::nothrow) me_unpack;
        if (!pf->u) {
            me_file_close(pf);
            return NULL;
        }
    } else if (m != STORED_MAGIC) {
        /* A plain file from its first byte, whose size tells how much the
         * chunks may declare. */
        rewind(f);
        struct stat st;
        if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            *filesize = long(st.st_size);
    }
    pf->stream = me_stream{me_file_read, me_file_skip, pf};
    *s = &pf->stream;
    return pf;
}

void me_file_close(me_file *f) {
    if (!f) return;
    if (f->f) fclose(f->f);
    delete f->u;
    free(f);
}

/* ---------------------------------------------------------- containers */

int me_file_container(const me_stream *s, const char *name, long filesize, me_source *src,
                      long *total) {
    /* The container header, one byte at a time: every byte must arrive. */
    unsigned char head[MAPFORMHEADERBYTES];
    int got = 0;
    while (got < MAPFORMHEADERBYTES && s->read(s->ctx, head + got, 1) == 1)
        got++;
    me_survey_container(head, got);
    if (got < MAPFORMHEADERBYTES)
        return me_fail(MAPERR_BADFILE, got,
                       "\"%s\" is too short for a map file: it ends after %d of the 12 header "
                       "bytes",
                       name, got);
    if (me_be32(head) != me_tag('F', 'O', 'R', 'M'))
        return me_fail(MAPERR_BADFILE, 0, "\"%s\" is not a map file: it does not start with FORM",
                       name);
    if (me_be32(head + 8) != me_tag('F', 'M', 'A', 'P'))
        return me_fail(MAPERR_BADFILE, 8, "\"%s\" is a FORM file but its type is not FMAP", name);
    *total = long(int32_t(me_be32(head + 4))) + 8;
    src->file = s;
    src->filesize = filesize;
    src->chunks = NULL;
    src->chunkbytes = 0;
    return 0;
}

int me_image_container(const unsigned char *image, size_t size, me_source *src, long *total) {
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

size_t me_trusted_size(const unsigned char *image) {
    if (!image) return 0;
    const long total = long(int32_t(me_be32(image + 4))) + 8;
    return total > MAPFORMHEADERBYTES ? size_t(total) : size_t(MAPFORMHEADERBYTES);
}
