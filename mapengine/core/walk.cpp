/* walk.cpp - the core's chunk walk: one table of chunk types and their
 * decoders, a chunk read from a file's stream or found in an image, the
 * account of every chunk met (MapLastRead), the record checked as a whole,
 * and the readers of map records, MapReadImage and MapReadFile. */
#include "internal.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* --------------------------------------------------------- chunk types */

/* The decoder of each row of mapchunktypes, row for row. */
static const me_decoder decoders[MAPCHUNKTYPES] = {
    me_decode_mphd,  me_decode_cmap,  me_decode_bkdt,  me_decode_andt,  me_decode_agfx,
    me_decode_bgfx,  me_decode_novc,  me_decode_layer, me_decode_layer, me_decode_layer,
    me_decode_layer, me_decode_layer, me_decode_layer, me_decode_layer, me_decode_layer,
};
static_assert(sizeof decoders / sizeof decoders[0] == MAPCHUNKTYPES, "one decoder a chunk type");

/* Rows of the table the walk treats on their own. */
enum {
    HEADER_TYPE = 0,
    CMAP_TYPE = 1,
    BKDT_TYPE = 2,
    ANDT_TYPE = 3,
    AGFX_TYPE = 4,
    BGFX_TYPE = 5,
    NOVC_TYPE = 6
};

/* The row of mapchunktypes for the tag at p, or -1: any other tag is
 * skipped. Tags compare with case. */
static int chunk_type(const unsigned char *p) {
    for (int i = 0; i < MAPCHUNKTYPES; i++)
        if (memcmp(p, mapchunktypes[i].tag, 4) == 0) return i;
    return -1;
}

/* ------------------------------------------------------- the account */

/* The account of the last read: its facts, and the chunk list, which keeps
 * the first LIST_MAX chunks (and counts the rest) so that a file of tiny
 * chunks cannot make it grow without bound. */
static MapReadInfo info;
static MapChunkInfo *list;
static long listcap;
static const long LIST_MAX = 1L << 16;

const MapReadInfo *MapLastRead(void) {
    info.chunks = list;
    return &info;
}

const char *MapChunkStatusName(int status) {
    static const char *const names[] = {"decoded",   "skipped",    "ignored",
                                        "cut short", "bad length", "not reached"};
    return status >= 0 && status <= MAPCHUNK_NOTREACHED ? names[status] : "?";
}

void me_survey_begin(long filesize) {
    memset(&info, 0, sizeof info);
    info.filesize = filesize;
    info.declared = -1;
    info.header.chunk = -1;
    info.bkdtlength = info.bgfxlength = info.agfxlength = -1;
    info.andtframes = info.andtrecords = -1;
    for (int &l : info.layerchunk)
        l = -1;
}

void me_survey_container(const unsigned char *head, int got) {
    info.formbytes = got < 4 ? got : 4;
    memcpy(info.formtag, head, size_t(info.formbytes));
    info.typebytes = got > 8 ? got - 8 : 0;
    memcpy(info.typetag, head + 8, size_t(info.typebytes));
    info.containerok = got >= MAPFORMHEADERBYTES && me_be32(head) == me_tag('F', 'O', 'R', 'M') &&
                       me_be32(head + 8) == me_tag('F', 'M', 'A', 'P');
    if (info.containerok) info.declared = long(int32_t(me_be32(head + 4))) + 8;
}

/* A new entry of the chunk list for the chunk at pos, or a scratch entry
 * when the list is full. */
static MapChunkInfo *survey_chunk(int index, long pos) {
    static MapChunkInfo scratch;
    MapChunkInfo *c = &scratch;
    if (info.numchunks < listcap || (listcap < LIST_MAX && [] {
            const long cap = listcap ? listcap * 2 : 64;
            MapChunkInfo *bigger = (MapChunkInfo *)realloc(list, size_t(cap) * sizeof *list);
            if (!bigger) return false;
            list = bigger;
            listcap = cap;
            return true;
        }()))
        c = &list[info.numchunks++];
    else
        info.morechunks++;
    memset(c, 0, sizeof *c);
    c->index = index;
    c->offset = pos;
    return c;
}

/* Appends words to a chunk's note, after "; " when it has one. */
static void note(MapChunkInfo *c, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
static void note(MapChunkInfo *c, const char *fmt, ...) {
    char words[160];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(words, sizeof words, fmt, ap);
    va_end(ap);
    const size_t used = strlen(c->note);
    snprintf(c->note + used, sizeof c->note - used, "%s%s", used ? "; " : "", words);
}

/* The account's facts of a chunk of type whose data (the first got bytes
 * of its len) lies at data: the header's fields, the sizes of the data
 * chunks, what is taken and what is not, and why in words. *gfx_taken is
 * the walk's note that graphics were taken. */
static void survey_classify(MapChunkInfo *c, int type, const unsigned char *data, size_t got,
                            const me_options &opt, bool *gfx_taken) {
    const long len = c->declared;
    c->status = MAPCHUNK_DECODED;
    switch (type) {
    case HEADER_TYPE: {
        MapHeaderInfo &h = info.header;
        me_header_fields(data, got, len, &h);
        h.present = 1;
        h.chunk = c->index;
        h.count++;
        h.length = len;
        if (h.major > 1)
            note(c, "major version %d is not supported (0 and 1 are)", h.major);
        else if (h.maptype > MAPMAXTYPE)
            note(c, "map type %d is not supported (0 to %d are)", h.maptype, MAPMAXTYPE);
        else if (len < 24)
            note(c, "only %ld bytes: the fixed fields need 24", len);
        if (h.count > 1) {
            c->note[0] = 0;
            note(c, "a second header chunk: its values replace the first's");
        }
        return;
    }
    case CMAP_TYPE:
        if (len < MAPCMAPBYTES) note(c, "%ld colours, fewer than 256", len / 3);
        return;
    case BKDT_TYPE:
        info.bkdtlength = len;
        return;
    case ANDT_TYPE: {
        info.andtframes = info.andtrecords = -1;
        const long m = data && long(got) == len ? me_andt_marker(data, len) : -1;
        if (m >= 0) {
            info.andtframes = m / 4;
            info.andtrecords = (len - m) / MAPANIMRECORDBYTES - 1;
        } else {
            note(c, "no end-marker record (a 255 type byte) found");
        }
        return;
    }
    case AGFX_TYPE:
        if (!me_takes_agfx(opt)) {
            c->status = MAPCHUNK_IGNORED;
            note(c, "8-bit graphics are taken only on 8-bit screens");
        } else {
            info.agfxlength = len;
            *gfx_taken = true;
        }
        return;
    case BGFX_TYPE:
        if (!me_takes_bgfx(*gfx_taken)) {
            c->status = MAPCHUNK_IGNORED;
            note(c, "graphics were already taken");
        } else {
            info.bgfxlength = len;
            *gfx_taken = true;
        }
        return;
    case NOVC_TYPE:
        if (len > ME_LIST_TEXT_MAX)
            note(c, "%d bytes or more: the list stays empty", MAPNOVCTEXTBYTES);
        return;
    default:
        if (type >= 0) {
            info.layerchunk[mapchunktypes[type].layer] = c->index;
            return;
        }
        c->status = MAPCHUNK_SKIPPED;
        note(c, "not a tag the engine decodes");
    }
}

/* Whether the walk reads a chunk's data: the chunks it decodes, and the
 * header and animation chunks, whose fields the account tells, also when
 * they are not decoded. */
static bool survey_reads(int type) {
    return type == HEADER_TYPE || type == ANDT_TYPE;
}

/* ------------------------------------------------------ chunks of files */

/* A chunk larger than this is read in pieces into a growing buffer, so that a
 * length the data does not back up never makes the walk allocate more than
 * what really arrived (packed files do not tell their data size up front).
 * Skipped data is read and dropped in pieces of this size too. */
static const size_t READ_PIECE = size_t(1) << 20;

/* Reads the n data bytes of the chunk at `at` (tag text tag) from file into
 * a new buffer of at least max(n, MAPCMAPBYTES) bytes, zero after the data.
 * *got: the bytes that arrived. 0, or -1 with the fault set and nothing held. */
static int read_data(const me_stream *file, long n, long at, long fileleft, const char *tag,
                     unsigned char **out, long *got_out) {
    *out = NULL;
    *got_out = 0;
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
        long r = part > 0 ? file->read(file->ctx, buf + got, long(part)) : 0;
        if (r > 0) got += size_t(r);
        *got_out = long(got);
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
 * so that a packed file that ends early is still found out. *got: the
 * bytes passed over. 0, or -1. */
static int skip_data(const me_stream *file, long n, long at, bool known, const char *tag,
                     long *got_out) {
    long got = 0; /* bytes passed over */
    if (known && file->skip) {
        /* Seek in steps that fit an int, as any stream's seek takes. */
        while (got < n) {
            const long step = n - got > 0x40000000L ? 0x40000000L : n - got;
            if (file->skip(file->ctx, step) != 0) break;
            got += step;
        }
    }
    static unsigned char sink[64 * 1024];
    while (got < n) {
        const long part = n - got < long(sizeof sink) ? n - got : long(sizeof sink);
        const long r = file->read(file->ctx, sink, part);
        if (r > 0) got += r;
        if (r < part) {
            *got_out = got;
            return me_fail(MAPERR_BADFILE, at,
                           "chunk \"%s\" declares %ld data bytes but the file ends after %lu", tag,
                           n, (unsigned long)got);
        }
    }
    *got_out = got;
    return 0;
}

/* ----------------------------------------------------------- the walk */

/* Position and framing of the walk: where the next chunk lies and how many
 * bytes the container declares from there; after a fault the walk goes on
 * framing the chunks for the account, decoding none. */
struct walk_state {
    long remaining; /* bytes the container declares after this point */
    long pos;       /* position of the next chunk in the file or image */
    int index;      /* its index, 0 for the first after the container header */
    bool failed;    /* a fault was met: the rest is framed only */
    bool ended;     /* the file ended or framing broke down: no chunk follows */
    bool gfx_taken; /* a graphics chunk was taken */
};

/* Reads the next chunk's 8 header bytes into hdr and its length into *n;
 * checks the length against what the container or the image holds (in
 * memory) or the file (there, only its sign yet). 0, or -1. The account's
 * entry c learns what the file holds of the chunk. */
static int chunk_header(const me_source &src, walk_state &w, unsigned char hdr[MAPCHUNKHEADERBYTES],
                        long *n, MapChunkInfo *c) {
    char tag[5];
    long have; /* header bytes the file or image holds */
    if (src.file) {
        long r = src.file->read(src.file->ctx, hdr, MAPCHUNKHEADERBYTES);
        have = r < 0 ? 0 : r;
    } else {
        const size_t rel = size_t(w.pos - MAPFORMHEADERBYTES);
        have = rel < src.chunkbytes ? long(src.chunkbytes - rel) : 0;
        if (have > MAPCHUNKHEADERBYTES) have = MAPCHUNKHEADERBYTES;
        if (have > 0) memcpy(hdr, src.chunks + rel, size_t(have));
    }
    c->tagbytes = int(have < 4 ? have : 4);
    memcpy(c->tag, hdr, size_t(c->tagbytes));
    if (have < MAPCHUNKHEADERBYTES) {
        c->headercut = 1;
        c->status = MAPCHUNK_CUT;
        note(c, "the file ends %ld bytes into this chunk's 8-byte header", have);
        w.ended = true;
    } else {
        c->declared = me_chunklen(hdr);
        if (c->declared < 0) {
            c->status = MAPCHUNK_BADLENGTH;
            note(c, "the declared length %ld is negative (its top bit is set)", c->declared);
            w.ended = true;
        }
    }
    if (src.file) {
        if (have != MAPCHUNKHEADERBYTES)
            return me_fail(MAPERR_BADFILE, w.pos,
                           "the file ends inside the header of the chunk at offset %ld (%ld of 8 "
                           "bytes)",
                           w.pos, have);
        *n = me_chunklen(hdr);
        me_tag_text(hdr, tag);
    } else {
        /* What the image holds of the chunk, for the account. */
        const size_t rel = size_t(w.pos - MAPFORMHEADERBYTES);
        if (have == MAPCHUNKHEADERBYTES) {
            const long declared = me_chunklen(hdr);
            const size_t avail = src.chunkbytes - rel - MAPCHUNKHEADERBYTES;
            if (declared >= 0 && size_t(declared) > avail) {
                c->status = MAPCHUNK_CUT;
                c->present = long(avail);
                note(c, "declares %ld data bytes but the file holds only %ld", declared,
                     c->present);
                w.ended = true;
            }
        }
        /* In memory every chunk must lie inside the container, and inside
         * the bytes the caller gave. */
        if (w.remaining < MAPCHUNKHEADERBYTES)
            return me_fail(MAPERR_BADFILE, w.pos,
                           "the chunk header at offset %ld does not fit in the container (%ld "
                           "bytes left)",
                           w.pos, w.remaining);
        if (have < MAPCHUNKHEADERBYTES)
            return me_fail(MAPERR_BADFILE, w.pos,
                           "the image ends inside the header of the chunk at offset %ld (%ld of "
                           "8 bytes)",
                           w.pos, have);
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
    } else if (type == BKDT_TYPE) {
        o->blocks = index;
        o->blocksat = at;
    } else if (type == ANDT_TYPE) {
        o->anims = index;
        o->animsat = at;
    } else if (d->gfx != gfxbefore) { /* a graphics chunk whose data was taken */
        o->gfx = index;
        o->gfxtag = tag;
    }
}

/* Whether the walk hands a chunk of type to its decoder: a known tag whose
 * data this read takes. */
static bool decodes(int type, const me_options &opt, bool gfx_taken) {
    switch (type) {
    case -1:
        return false;
    case AGFX_TYPE:
        return me_takes_agfx(opt);
    case BGFX_TYPE:
        return me_takes_bgfx(gfx_taken);
    default:
        return true;
    }
}
/* Whether its decoder reads the data of such a chunk of len bytes: a list
 * text too long to keep is decoded without its data (it empties the list). */
static bool reads(int type, size_t len, const me_options &opt, bool gfx_taken) {
    return decodes(type, opt, gfx_taken) && !(type == NOVC_TYPE && len > size_t(ME_LIST_TEXT_MAX));
}

/* The fault record, kept while the walk frames the chunks after a fault:
 * nothing it meets then may change it. */
struct saved_fault {
    int code = 0;
    char text[sizeof maperrortext] = {0};
    long offset = -1;
    MapFault fault = MapFault();
    void save() {
        code = maperror;
        memcpy(text, maperrortext, sizeof text);
        offset = maperroroffset;
        fault = mapfault;
    }
    void restore() const {
        maperror = code;
        memcpy(maperrortext, text, sizeof text);
        maperroroffset = offset;
        mapfault = fault;
    }
};

/* One chunk of the walk: its header, its data (found in the image, read
 * from the file, or passed over when its decoder does not read it), its
 * place in the order, its decoder, its entry in the account. The fault, if
 * any, names the chunk. After a fault (w.failed) the chunk is framed and
 * accounted for only. */
static int walk_chunk(const me_source &src, walk_state &w, const me_options &opt, MapData *d,
                      me_origin *o) {
    saved_fault kept;
    if (w.failed) kept.save();
    MapChunkInfo *ci = survey_chunk(w.index, w.pos);
    unsigned char hdr[MAPCHUNKHEADERBYTES];
    long n = 0;
    int rc = chunk_header(src, w, hdr, &n, ci);
    const bool gothdr = !ci->headercut;
    const int type = gothdr ? chunk_type(hdr) : -1;
    const long datapos = w.pos + MAPCHUNKHEADERBYTES;
    unsigned char *held = NULL;
    me_chunk c;
    c.declared = int32_t(n);
    c.len = size_t(n > 0 ? n : 0);
    c.data = NULL;
    c.offset = w.pos;
    c.owned = NULL;
    c.spanned = false;
    c.cellmin = c.cellmax = 0;
    const bool framed = rc == 0 || (gothdr && ci->status != MAPCHUNK_CUT && ci->declared >= 0);
    if (framed) {
        if (src.file) {
            char tag[5];
            me_tag_text(hdr, tag);
            long left = -1;
            if (src.filesize >= 0) left = src.filesize - datapos > 0 ? src.filesize - datapos : 0;
            const bool wanted =
                survey_reads(type) || (!w.failed && reads(type, c.len, opt, w.gfx_taken));
            long got = 0;
            int drc;
            if (left >= 0 && n > left) {
                drc = me_fail(MAPERR_BADFILE, w.pos,
                              "chunk \"%s\" declares %ld data bytes but only %ld remain in the "
                              "file",
                              tag, n, left);
                got = left;
            } else if (wanted) {
                drc = read_data(src.file, n, w.pos, left, tag, &held, &got);
            } else {
                drc = skip_data(src.file, n, w.pos, left >= 0, tag, &got);
            }
            ci->present = got;
            if (drc != 0 && got < n && maperror == MAPERR_BADFILE) {
                ci->status = MAPCHUNK_CUT;
                note(ci, "declares %ld data bytes but the file holds only %ld", n, got);
                w.ended = true;
            }
            if (rc == 0) rc = drc;
            c.data = held;
            c.owned = held;
        } else {
            ci->present = ci->declared;
            c.data = src.chunks + (w.pos - MAPFORMHEADERBYTES) + MAPCHUNKHEADERBYTES;
        }
    }
    if (framed && ci->status != MAPCHUNK_CUT) {
        survey_classify(ci, type, c.data, c.data ? c.len : 0, opt, &w.gfx_taken);
        if (info.declared >= 0 && datapos + ci->declared > info.declared)
            note(ci, "runs %ld bytes past the container's declared end%s",
                 datapos + ci->declared - info.declared,
                 src.file ? " (it is still read whole)" : "");
    }
    if (!w.failed) {
        if (rc == 0) rc = check_order(type, hdr, w.pos, o);
        if (rc == 0 && decodes(type, opt, d->gfx != NULL)) {
            const unsigned char *gfxbefore = d->gfx;
            rc = decoders[type](d, c, mapchunktypes[type].layer, opt);
            if (rc == 0) note_origin(o, type, w.index, w.pos, d, gfxbefore, c);
        }
        if (rc != 0) me_fault_chunk(w.index, gothdr ? hdr : NULL);
    } else if (ci->status != MAPCHUNK_CUT && ci->status != MAPCHUNK_BADLENGTH) {
        ci->status = MAPCHUNK_NOTREACHED;
        ci->note[0] = 0;
        note(ci, "the load stopped at the fault");
    }
    free(c.owned); /* the data a decoder did not take */
    if (w.failed) kept.restore();
    w.remaining -= MAPCHUNKHEADERBYTES + n;
    w.pos += MAPCHUNKHEADERBYTES + n;
    w.index++;
    return rc;
}

int me_walk(const me_source &src, long total, const me_options &opt, MapData *d, me_origin *o) {
    walk_state w = {total - MAPFORMHEADERBYTES, MAPFORMHEADERBYTES, 0, false, false, false};
    int rc = 0;
    while (w.remaining > 0 && !w.ended)
        if (walk_chunk(src, w, opt, d, o) != 0 && !w.failed) {
            rc = -1;
            w.failed = true;
        }
    return rc;
}

int me_read(const me_source &src, long total, const me_options &opt, MapData *d) {
    me_origin o;
    int rc = me_walk(src, total, opt, d, &o);
    if (rc == 0) rc = me_validate(d, o);
    if (rc != 0) me_data_release(d);
    return rc;
}

/* ------------------------------------------------------- map records */

int MapReadImage(const unsigned char *image, long size, MapData *out) {
    me_clear_error();
    me_survey_begin(size > 0 ? size : 0);
    if (!out) return me_fail(MAPERR_BADFILE, -1, "no record given to read the map into");
    memset(out, 0, sizeof *out);
    me_source src;
    long total = 0;
    if (image && size > 0)
        me_survey_container(image, size < MAPFORMHEADERBYTES ? int(size) : MAPFORMHEADERBYTES);
    if (me_image_container(image, size > 0 ? size_t(size) : 0, &src, &total) != 0) return -1;
    const me_options o = {false};
    me_account_begin();
    const int rc = me_read(src, total, o, out);
    me_account_end();
    return rc;
}

int MapReadFile(const char *path, MapData *out) {
    me_clear_error();
    me_survey_begin(-1);
    if (!out) return me_fail(MAPERR_BADFILE, -1, "no record given to read the map into");
    memset(out, 0, sizeof *out);
    if (!path) return me_fail(MAPERR_NOOPEN, -1, "no map file name given");
    const me_stream *s;
    long filesize;
    me_file *f = me_file_open(path, &s, &filesize);
    if (!f) return me_fail(MAPERR_NOOPEN, -1, "cannot open the map file \"%s\"", path);
    info.filesize = filesize;
    me_source src;
    long total = 0;
    int rc = me_file_container(s, path, filesize, &src, &total);
    if (rc == 0) {
        const me_options o = {false};
        me_account_begin();
        rc = me_read(src, total, o, out);
        me_account_end();
    }
    if (filesize < 0) info.filesize = me_file_length(f);
    me_file_close(f);
    return rc;
}
