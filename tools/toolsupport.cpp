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

static BITMAP *stand_in;

bool tool_start_headless(int depth) {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return false;
    set_color_depth(depth);
    /* The engine only asks the screen for its depth; the size does not matter. */
    stand_in = create_bitmap_ex(depth, 16, 16);
    if (!stand_in) return false;
    screen = stand_in;
    return true;
}

void tool_stop_headless() {
    if (stand_in) destroy_bitmap(stand_in);
    stand_in = nullptr;
    screen = nullptr;
}

int tool_load_map(const std::string &path, const unsigned char *data, long long size) {
    if (path != "-") return MapLoad(path.c_str());
    /* Standard input has no name the loader can open: give it one. */
    const char *dir = getenv("TMPDIR");
    std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/fmptool-stdin-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    bool ok = fd >= 0;
    for (long long done = 0; ok && done < size;) {
        ssize_t k = write(fd, data + done, size_t(size - done));
        ok = k > 0;
        done += k > 0 ? k : 0;
    }
    if (fd >= 0 && close(fd) != 0) ok = false;
    int rc = ok ? MapLoad(name.data()) : -1;
    if (!ok) maperror = MAPERR_NOOPEN;
    if (fd >= 0) unlink(name.data());
    return rc;
}

bool tool_readable_file(const std::string &path, std::string &why, long long *size) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        why = strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        why = "is a directory";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "is not a regular file";
        return false;
    }
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        why = strerror(errno);
        return false;
    }
    fclose(f);
    if (size) *size = (long long)st.st_size;
    return true;
}

const char *tool_error_name(int code) {
    switch (code) {
    case MAPERR_NONE:
        return "MAPERR_NONE";
    case MAPERR_NOMEMORY:
        return "MAPERR_NOMEMORY";
    case MAPERR_BADFILE:
        return "MAPERR_BADFILE";
    case MAPERR_NOOPEN:
        return "MAPERR_NOOPEN";
    case MAPERR_NOSCREEN:
        return "MAPERR_NOSCREEN";
    case MAPERR_NOBITMAP:
        return "MAPERR_NOBITMAP";
    case MAPERR_VERSION:
        return "MAPERR_VERSION";
    }
    return "MAPERR_?";
}

const char *tool_error_meaning(int code) {
    switch (code) {
    case MAPERR_NONE:
        return "no error";
    case MAPERR_NOMEMORY:
        return "an allocation failed (the sizes the file declares are too large)";
    case MAPERR_BADFILE:
        return "not a FORM/FMAP map, or a chunk is short or malformed";
    case MAPERR_NOOPEN:
        return "the file could not be opened";
    case MAPERR_NOSCREEN:
        return "there was no screen to convert the graphics for";
    case MAPERR_NOBITMAP:
        return "a tile bitmap could not be created";
    case MAPERR_VERSION:
        return "the header's version or map type is not supported";
    }
    return "unknown error code";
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
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}
