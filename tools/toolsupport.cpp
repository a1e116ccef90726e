/* toolsupport.cpp - headless Allegro start-up, the readable-file test and the
 * code names shared by fmpinfo and fmprender. */
#include "toolsupport.h"

#include <stdarg.h>
#include <stdio.h>

#include "mapengine.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

// Gives the command-line tools an Allegro session without a display, a file test, and text for
// numeric codes. stand_in keeps the bitmap that tool_start_headless also publishes as Allegro's
// global screen, until tool_stop_headless frees it and clears both pointers. The file test and the
// animation and map type names use none of that state.
static BITMAP *stand_in;

bool tool_start_headless(int depth) {
    // Handing over atexit lets Allegro register its own shutdown, so the failure return after the
    // bitmap step needs no cleanup.
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return false;
    set_color_depth(depth);
    /* The engine only asks the screen for its depth; the size does not matter. */
    stand_in = create_bitmap_ex(depth, 16, 16);
    if (!stand_in) return false;
    screen = stand_in;
    return true;
}

bool tool_start_system() {
    return install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
}

void tool_stop_headless() {
    // stand_in is null after tool_start_system or an earlier stop, so nothing is freed twice.
    if (stand_in) destroy_bitmap(stand_in);
    stand_in = nullptr;
    screen = nullptr;
}

int tool_load_map(const unsigned char *data, long long size) {
    return MapDecodeSized(data, long(size));
}

bool tool_readable_file(const std::string &path, std::string &why, long long *size) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file passes.
    if (stat(path.c_str(), &st) != 0) {
        why = strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        why = "is a directory";
        return false;
    }
    // Tested before fopen, because opening a FIFO for reading can block until a writer appears.
    if (!S_ISREG(st.st_mode)) {
        why = "is not a regular file";
        return false;
    }
    // Opening is the real permission test; nothing is read.
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        why = strerror(errno);
        return false;
    }
    fclose(f);
    // Written only on success, and callers may pass null.
    if (size) *size = (long long)st.st_size;
    return true;
}

const char *tool_error_name(int code) {
    return MapErrorName(code);
}

const char *tool_error_meaning(int code) {
    return MapErrorMeaning(code);
}

const char *tool_anim_name(int type) {
    switch (type) {
    case ANIMTYPE_OFF:
        return "ANIMTYPE_OFF";
    case ANIMTYPE_CYCLE:
        return "ANIMTYPE_CYCLE";
    case ANIMTYPE_CYCLE_BACK:
        return "ANIMTYPE_CYCLE_BACK";
    case ANIMTYPE_ONCE:
        return "ANIMTYPE_ONCE";
    case ANIMTYPE_ONCE_HOLD:
        return "ANIMTYPE_ONCE_HOLD";
    case ANIMTYPE_BOUNCE:
        return "ANIMTYPE_BOUNCE";
    case ANIMTYPE_REVBOUNCE:
        return "ANIMTYPE_REVBOUNCE";
    case ANIMTYPE_REVBOUNCE_RETURN:
        return "ANIMTYPE_REVBOUNCE_RETURN";
    case ANIMTYPE_BOUNCE_RETURN:
        return "ANIMTYPE_BOUNCE_RETURN";
    case ANIMTYPE_ONCE_DONE:
        return "ANIMTYPE_ONCE_DONE";
    case ANIMTYPE_END:
        return "ANIMTYPE_END";
    }
    return "ANIMTYPE_?";
}

const char *tool_maptype_meaning(int type) {
    switch (type) {
    case 0:
        return "byte offsets";
    case 1:
        return "plain cell values";
    case 2:
        return "run-length rows";
    case 3:
        return "run-length rows with back-references";
    }
    return "unknown map type";
}

std::string tool_format(const char *fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    // Longer output is cut: 2000 characters come back as the first 1023, since the terminator
    // takes the last byte.
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}
