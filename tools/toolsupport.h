/* toolsupport.h - what the command-line map tools share besides support/:
 * printf into a string, and the names and meanings of the engine's codes. */
#ifndef TOOLSUPPORT_H
#define TOOLSUPPORT_H

#include <string>

/* printf into a std::string (at most 1023 characters). */
std::string tool_format(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* "MAPERR_BADFILE" and the like for a code of maperror; "MAPERR_?" otherwise. */
const char *tool_error_name(int code);
/* What a code means, in a few words. */
const char *tool_error_meaning(int code);
/* "ANIMTYPE_CYCLE" and the like for an animation type; "ANIMTYPE_?" otherwise. */
const char *tool_anim_name(int type);
/* What map type 0..3 stores, in a few words ("run-length rows"), from the
 * format's table of map types. */
const char *tool_maptype_meaning(int type);

#endif
