/* cli.h - what the command-line tools share: range-checked numbers and the
 * exit statuses. Stand-in until the shared one lands. */
#ifndef CLI_H
#define CLI_H

enum { CLI_DONE = 0, CLI_REFUSED = 1, CLI_FAILED = 2 };

bool cli_parse_int(const char *s, long long lo, long long hi, long long *out);

#endif
