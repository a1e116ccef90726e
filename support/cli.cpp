/* cli.cpp - range-checked numbers and bounded input for the tools. */
#include "cli.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

// Turns command-line text into checked numbers and reads whole inputs under a byte cap. The list
// and byte-count parsers cut their text up and pass each piece to cli_parse_int, so its rules on
// signs, stray text and overflow hold for them too. On the input side, cli_read_input and
// cli_not_special go through cli_open_regular, which tests the type of the descriptor it has
// opened. Failures come back as false or null.
bool cli_parse_int(const char *s, long long lo, long long hi, long long *out) {
    if (!s || !*s) return false;
    const char *p = s;
    bool neg = false;
    if (*p == '-' || *p == '+') neg = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    /* Digit by digit against the bound, so no value overflows on the way. */
    unsigned long long v = 0;
    const unsigned long long cap = neg ? 0x8000000000000000ULL : 0x7fffffffffffffffULL;
    for (; *p >= '0' && *p <= '9'; p++) {
        unsigned d = unsigned(*p - '0');
        // Passing this test means v * 10 + d cannot exceed cap. With the positive cap and v at
        // 922337203685477580, a next digit of 7 passes, but 8 lowers the quotient to
        // 922337203685477579 and is refused.
        if (v > (cap - d) / 10) return false;
        v = v * 10 + d;
    }
    if (*p) return false;
    long long r =
        neg ? (v == 0x8000000000000000ULL ? (long long)(-0x7fffffffffffffffLL - 1) : -(long long)v)
            : (long long)v;
    if (r < lo || r > hi) return false;
    *out = r;
    return true;
}

bool cli_parse_list(const char *s, char sep, int n, long long lo, long long hi, long long *out) {
    if (!s) return false;
    std::string all(s);
    size_t start = 0;
    for (int i = 0; i < n; i++) {
        // The last piece takes all the remaining text, so a surplus separator lands inside it and
        // is refused below: "1,2,3" with n = 2 leaves "2,3". Numbers parsed before a failure stay
        // in out.
        size_t end = i + 1 < n ? all.find(sep, start) : all.size();
        if (end == std::string::npos) return false;
        std::string part = all.substr(start, end - start);
        if (part.find(sep) != std::string::npos) return false;
        if (!cli_parse_int(part.c_str(), lo, hi, &out[i])) return false;
        start = end + 1;
    }
    return true;
}

bool cli_parse_bytes(const char *s, long long lo, long long hi, long long *out) {
    if (!s || !*s) return false;
    std::string t(s);
    int shift = 0;
    char last = t.back();
    if (last == 'K' || last == 'k') shift = 10;
    if (last == 'M' || last == 'm') shift = 20;
    if (last == 'G' || last == 'g') shift = 30;
    if (shift) t.pop_back();
    long long v;
    // Shifting the upper bound down first keeps the later left shift from overflowing: "8G" is
    // refused because the bound there is 8589934591 >> 0 only after the 30-bit shift, one short of
    // 8 * 2^30 bytes. A lone "K" leaves empty text, which is refused too.
    if (!cli_parse_int(t.c_str(), 0, 0x7fffffffffffffffLL >> shift, &v)) return false;
    v <<= shift;
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

FILE *cli_open_regular(const std::string &path, std::string &why) {
    /* Opened without blocking, so that a FIFO with no writer cannot hold us
     * in open(); anything but a regular file is then refused. */
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = fstat(fd, &st) != 0   ? strerror(errno)
              : S_ISDIR(st.st_mode) ? "is a directory"
                                    : "not a regular file";
        close(fd);
        return nullptr;
    }
    // Only the open had to be non-blocking; later reads get the ordinary mode back.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *f = fdopen(fd, "rb");
    if (!f) {
        why = strerror(errno);
        close(fd);
    }
    return f;
}

bool cli_not_special(const std::string &path, std::string &why) {
    FILE *f = cli_open_regular(path, why);
    if (f) {
        fclose(f);
        return true;
    }
    struct stat st;
    // A regular file that could not be opened still gives true, with why already filled in.
    return !(stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode));
}

bool cli_read_input(const std::string &path, long long max_bytes, std::vector<unsigned char> &out,
                    std::string &why) {
    out.clear();
    const bool stdin_ = path == "-";
    FILE *f = stdin_ ? stdin : cli_open_regular(path, why);
    if (!f) return false;
    // A null pointer never calls its deleter, so standard input stays open.
    std::unique_ptr<FILE, int (*)(FILE *)> closer(stdin_ ? nullptr : f, fclose);
    if (!stdin_) {
        struct stat st;
        if (fstat(fileno(f), &st) != 0) {
            why = strerror(errno);
            return false;
        }
        if (st.st_size > max_bytes) {
            why = "larger than the limit of " + std::to_string(max_bytes) + " bytes";
            return false;
        }
        out.reserve(size_t(st.st_size));
    }
    /* Read in pieces up to the cap: standard input has no size to trust,
     * and a file may grow while it is read. */
    unsigned char buf[65536];
    for (;;) {
        size_t k = fread(buf, 1, sizeof buf, f);
        if (k == 0) break;
        // Checked before the append, so out never grows past max_bytes; an input of exactly that
        // size passes.
        if ((long long)(out.size() + k) > max_bytes) {
            why = "larger than the limit of " + std::to_string(max_bytes) + " bytes";
            out.clear();
            return false;
        }
        out.insert(out.end(), buf, buf + k);
    }
    // fread returns 0 both at the end and on an error, and only ferror tells them apart.
    if (ferror(f)) {
        why = strerror(errno);
        out.clear();
        return false;
    }
    return true;
}
