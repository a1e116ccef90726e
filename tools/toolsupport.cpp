/* toolsupport.cpp - the code names and the string formatting shared by the
 * map tools. */
#include "toolsupport.h"

#include <stdarg.h>
#include <stdio.h>

#include "mapengine_core.h"

// Turns the engine's numeric codes into printable text and formats strings: error codes and map
// types are looked up through the engine, while animation types are matched here, so a new one
// needs its own case.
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
    // Any value without a case lands here, so callers get a printable literal, not null.
    return "ANIMTYPE_?";
}

const char *tool_maptype_meaning(int type) {
    const MapTypeInfo *t = MapTypeOf(type);
    return t ? t->meaning : "unknown map type";
}

std::string tool_format(const char *fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    // The size counts the closing zero: a 1500-character result keeps its first 1023.
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // Copies buf before it goes out of scope, stopping at the first zero byte, even one written by
    // %c.
    return buf;
}
