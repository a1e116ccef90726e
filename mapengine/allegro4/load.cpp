/* load.cpp - the module's load and decode entry points: a map file opened
 * through the library's packed files, or an image in memory, walked by the
 * core into a record that starts from the state's header values, checked,
 * installed into the module state, and then its tile bitmaps made. */
#include "module.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* ----------------------------------------------------------- map files */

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

/* A packed file as the core's stream: reads, and seeks forward. */
static long packfile_read(void *ctx, unsigned char *buf, long n) {
    return pack_fread(buf, n, (PACKFILE *)ctx);
}
static int packfile_skip(void *ctx, long n) {
    return pack_fseek((PACKFILE *)ctx, int(n));
}

/* Opens the map file name and reads its container header: the file in
 * *out, its stream in *s, the source of its chunks and the container's size
 * in *total. 0, or -1 with the fault set and nothing open. */
static int open_container(const char *name, PACKFILE **out, me_stream *s, me_source *src,
                          long *total) {
    me_survey_begin(-1);
    if (!name) return me_fail(MAPERR_NOOPEN, -1, "no map file name given");
    bool plain;
    PACKFILE *f = open_map(name, &plain);
    if (!f) return me_fail(MAPERR_NOOPEN, -1, "cannot open the map file \"%s\"", name);
    long filesize = -1;
    if (plain) {
        uint64_t sz = file_size_ex(name);
        if (sz > 0 && sz < (uint64_t(1) << 62)) filesize = long(sz);
    }
    *s = me_stream{packfile_read, packfile_skip, f};
    if (me_file_container(s, name, filesize, src, total) != 0) {
        pack_fclose(f);
        return -1;
    }
    *out = f;
    return 0;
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
    const me_options opt = me_screen_options();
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
    me_stream s = {packfile_read, packfile_skip, file};
    me_source src = {file ? &s : NULL, -1, chunks, 0};
    /* Chunks in memory without a size: the container's is trusted. */
    if (!file) src.chunkbytes = total > MAPFORMHEADERBYTES ? size_t(total - MAPFORMHEADERBYTES) : 0;
    me_survey_begin(file ? -1 : total);
    return load_into_state(src, total, mapgfxinbitmaps);
}

int MapRealLoad(const char *name) {
    me_clear_error();
    me_stream s;
    me_source src;
    long total = 0;
    PACKFILE *f = NULL;
    if (open_container(name, &f, &s, &src, &total) != 0) return -1;
    mapfilept = f;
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
    me_survey_begin(long(size));
    if (image && size > 0)
        me_survey_container(image, size < MAPFORMHEADERBYTES ? int(size) : MAPFORMHEADERBYTES);
    me_source src;
    long total = 0;
    if (me_image_container(image, size, &src, &total) != 0) return -1;
    return load_into_state(src, total, mapgfxinbitmaps);
}

int MapPreRealDecode(const unsigned char *image) {
    return decode_sized(image, me_trusted_size(image));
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
