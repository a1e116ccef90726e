/* cli.h - what every command-line tool shares: one exit-status convention,
 * numbers parsed with their range checked before any arithmetic, and input
 * files read with a bound. */
#ifndef CLI_H
#define CLI_H

#include <stddef.h>
#include <stdio.h>

#include <string>
#include <vector>

/* Exit statuses of every tool. */
enum {
    CLI_DONE = 0,    /* done */
    CLI_REFUSED = 1, /* the input was refused (invalid, unsupported) */
    CLI_FAILED = 2   /* a file cannot be read or written, or a usage error */
};

/* s as a whole decimal number within [lo, hi]: no sign tricks, no trailing
 * text, no overflow. false otherwise (out untouched). */
bool cli_parse_int(const char *s, long long lo, long long hi, long long *out);

/* n numbers separated by sep ("3,4,10,10" or "640x480"), each within
 * [lo, hi]. */
bool cli_parse_list(const char *s, char sep, int n, long long lo, long long hi, long long *out);

/* A byte count with an optional K, M or G suffix (powers of 1024), within
 * [lo, hi]: "512M", "1G", "65536". */
bool cli_parse_bytes(const char *s, long long lo, long long hi, long long *out);

/* Opens a regular file for reading; a FIFO, device or folder is refused
 * (without blocking on a FIFO). null with the reason in why. */
FILE *cli_open_regular(const std::string &path, std::string &why);

/* Whether path may be handed to a reader that opens it itself (the
 * engine's MapLoad): true for a regular file, and for a name that does not
 * exist or cannot be read, which that reader reports in its own words;
 * false, with the reason in why, for a FIFO, device or folder, which would
 * block it or make no sense to it. */
bool cli_not_special(const std::string &path, std::string &why);

/* Reads a whole input: a regular file, or standard input for "-", at most
 * max_bytes (a larger input, or a FIFO or device given by name, is refused
 * with a reason rather than read without bound). false with the reason in
 * why ("No such file or directory", "not a regular file", "larger than the
 * limit of 268435456 bytes"). */
bool cli_read_input(const std::string &path, long long max_bytes, std::vector<unsigned char> &out,
                    std::string &why);

#endif
