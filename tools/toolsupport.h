/* toolsupport.h - what the command-line map tools share: Allegro started
 * without a display (a memory bitmap as the screen, so that a load can convert
 * graphics), the test that a path names a readable file, and the names of the
 * engine's error codes. */
#ifndef TOOLSUPPORT_H
#define TOOLSUPPORT_H

#include <string>

/* Starts Allegro with no display and a depth-bit memory bitmap as `screen`;
 * the library's colour depth is set to match. false when Allegro cannot
 * start (the reason is in allegro_error). */
bool tool_start_headless(int depth);
/* Starts Allegro with no display and no screen, for the engine's file
 * reader (packfiles) alone. false when it cannot start. */
bool tool_start_system();
/* Destroys the stand-in screen. */
void tool_stop_headless();

/* Loads the map file held in data (size bytes) into the engine's module
 * state with the engine's own loader (system-memory tiles for the stand-in
 * screen), reading nothing past data + size: 0, or -1 with maperror. */
int tool_load_map(const unsigned char *data, long long size);

/* Checks that path names a regular file that can be opened for reading.
 * true, or false with the reason in why ("no such file", "is a directory").
 * size receives the file's length in bytes. */
bool tool_readable_file(const std::string &path, std::string &why, long long *size);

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
/* What map type 0..3 stores, in a few words ("run-length rows"). */
const char *tool_maptype_meaning(int type);

#endif
