/* fault.cpp - the error record every read, load and decode leaves: the code
 * in maperror, the words in maperrortext, the place in mapfault; and the
 * names and meanings of the codes. */
#include "internal.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Keeps the last error in globals: a code, a formatted sentence and a position record. Both
// failure calls funnel into vfail, which overwrites all of it, so a later failure replaces an
// earlier one. The chunk is filled in afterwards by a separate call, so it has to come after the
// failure it describes.
int maperror;
char maperrortext[160];
long maperroroffset = -1;
MapFault mapfault = {MAPERR_NONE, -1, "", -1, -1, -1, -1, -1, -1, -1, -1};

static const struct {
    int code;
    const char *name, *meaning;
} error_table[] = {
    {MAPERR_NONE, "MAPERR_NONE", "no error"},
    {MAPERR_NOMEMORY, "MAPERR_NOMEMORY",
     "an allocation failed (the sizes the file declares are too large)"},
    {MAPERR_BADFILE, "MAPERR_BADFILE", "not a FORM/FMAP map, or a chunk is short or malformed"},
    {MAPERR_NOOPEN, "MAPERR_NOOPEN", "the file could not be opened"},
    {MAPERR_NOSCREEN, "MAPERR_NOSCREEN", "there was no screen to convert the graphics for"},
    {MAPERR_NOBITMAP, "MAPERR_NOBITMAP", "a tile bitmap could not be created"},
    {MAPERR_VERSION, "MAPERR_VERSION", "the header's version or map type is not supported"},
};

const char *MapErrorName(int code) {
    for (const auto &e : error_table)
        if (e.code == code) return e.name;
    // An unlisted code still yields a string, never null, so the result can be printed directly.
    return "MAPERR_?";
}

const char *MapErrorMeaning(int code) {
    for (const auto &e : error_table)
        if (e.code == code) return e.meaning;
    return "unknown error code";
}

// Writes five bytes, the last a terminator; bytes 'B', 'G', 1, 'X' come out as "BG?X".
void me_tag_text(const unsigned char *p, char out[5]) {
    for (int i = 0; i < 4; i++)
        out[i] = (p[i] >= 0x20 && p[i] < 0x7f) ? char(p[i]) : '?';
    out[4] = 0;
}

static void vfail(int code, const me_where &w, const char *fmt, va_list ap) {
    maperror = code;
    maperroroffset = w.offset;
    vsnprintf(maperrortext, sizeof maperrortext, fmt, ap);
    if (code == MAPERR_NOMEMORY && me_over_ceiling()) {
        // vsnprintf has terminated the text, so used is at most 159 and at least one byte remains;
        // a long account cuts this suffix short.
        const size_t used = strlen(maperrortext);
        snprintf(maperrortext + used, sizeof maperrortext - used,
                 "; past the ceiling of %ld bytes one load may allocate", MapSetMemoryLimit(-1));
    }
    mapfault.code = code;
    // Back to -1, or me_fault_chunk would keep the chunk of an earlier failure.
    mapfault.chunk = -1;
    mapfault.tag[0] = 0;
    mapfault.offset = w.offset;
    mapfault.layer = w.layer;
    mapfault.cellx = w.cellx;
    mapfault.celly = w.celly;
    mapfault.blockrecord = w.blockrecord;
    mapfault.animrecord = w.animrecord;
    mapfault.animframe = w.animframe;
    mapfault.itemoffset = w.itemoffset;
}

// The result is always -1, so a caller can report and return in one statement.
int me_failw(int code, const me_where &w, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfail(code, w, fmt, ap);
    va_end(ap);
    return -1;
}

int me_fail(int code, long offset, const char *fmt, ...) {
    // Every position but offset keeps me_where's default of -1.
    me_where w;
    w.offset = offset;
    va_list ap;
    va_start(ap, fmt);
    vfail(code, w, fmt, ap);
    va_end(ap);
    return -1;
}

void me_fault_chunk(int index, const unsigned char tag[4]) {
    // The first chunk named stays until the next failure or clear; a negative index names nothing.
    if (mapfault.chunk >= 0 || index < 0) return;
    mapfault.chunk = index;
    if (tag)
        me_tag_text(tag, mapfault.tag);
    else
        mapfault.tag[0] = 0;
}

void me_clear_error(void) {
    maperror = MAPERR_NONE;
    maperrortext[0] = 0;
    maperroroffset = -1;
    // Default-built, so its offset is -1.
    me_where none;
    mapfault.code = MAPERR_NONE;
    mapfault.chunk = -1;
    mapfault.tag[0] = 0;
    mapfault.offset = none.offset;
    mapfault.layer = mapfault.cellx = mapfault.celly = -1;
    mapfault.blockrecord = mapfault.animrecord = mapfault.animframe = -1;
    mapfault.itemoffset = -1;
}
