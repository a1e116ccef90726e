/* tiledmodel.cpp - what both readers and writers of the Tiled model share:
 * lookups, paths, file reading, and the choice of reader by content. */
#include "tiledmodel.h"

#include "cli.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <stdint.h>
#include <sys/mman.h>
#endif

namespace tiled {

/* Under AddressSanitizer the arrays take the same path as in the program
 * that ships; what lies past the cells in the mapping, and one page more
 * kept mapped after it, is poisoned, so that a read or write past the end is
 * reported as it is for an array from operator new. */
#if defined(__SANITIZE_ADDRESS__)
#define TILED_CELLS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TILED_CELLS_ASAN 1
#endif
#endif
#ifdef TILED_CELLS_ASAN
#include <sanitizer/asan_interface.h>
static const size_t GUARD = 4096;
#else
static const size_t GUARD = 0;
#endif

#if defined(__linux__) && defined(MADV_HUGEPAGE)
static const size_t HUGE_PAGE = (size_t)2 << 20;

static size_t huge_round(size_t bytes) {
    return (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
}

void *cells_allocate(size_t bytes) {
    if (bytes < HUGE_PAGE) return ::operator new(bytes);
    const size_t len = huge_round(bytes);
    if (len < bytes || len + HUGE_PAGE + GUARD < len) throw std::bad_alloc();
    /* Map a huge page more than needed and unmap what lies either side of
     * the aligned part: a huge page can only back an aligned 2 MiB. */
    void *m = mmap(nullptr, len + HUGE_PAGE + GUARD, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t base = (uintptr_t)m, at = (base + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1);
    if (at > base) munmap(m, at - base);
    if (base + HUGE_PAGE > at) munmap((void *)(at + len + GUARD), base + HUGE_PAGE - at);
    madvise((void *)at, len, MADV_HUGEPAGE); /* a hint: refused, the pages are small */
#ifdef MADV_POPULATE_WRITE
    /* The cells are all written next: fault them in at once, in one call
     * rather than one trap per page (a hint too; older kernels refuse it). */
    madvise((void *)at, bytes, MADV_POPULATE_WRITE);
#endif
#ifdef TILED_CELLS_ASAN
    ASAN_POISON_MEMORY_REGION((void *)(at + bytes), len + GUARD - bytes);
#endif
    return (void *)at;
}

void cells_release(void *p, size_t bytes) {
    if (!p) return;
    if (bytes < HUGE_PAGE) {
        ::operator delete(p);
        return;
    }
#ifdef TILED_CELLS_ASAN
    /* The addresses may be mapped again for something else. */
    ASAN_UNPOISON_MEMORY_REGION(p, huge_round(bytes) + GUARD);
#endif
    munmap(p, huge_round(bytes) + GUARD);
}
#else
void *cells_allocate(size_t bytes) {
    return ::operator new(bytes);
}
void cells_release(void *p, size_t) {
    ::operator delete(p);
}
#endif

const Property *find_property(const Properties &props, const std::string &name) {
    for (const Property &p : props)
        if (p.name == name) return &p;
    return nullptr;
}

const Tile *Tileset::find_tile(int id) const {
    for (const Tile &t : tiles)
        if (t.id == id) return &t;
    return nullptr;
}

std::string shown_name(const std::string &name) {
    const size_t MAX = 64;
    if (name.size() <= MAX) return name;
    size_t cut = MAX;
    while (cut > 0 && ((unsigned char)name[cut] & 0xc0) == 0x80) /* inside a UTF-8 character */
        cut--;
    return name.substr(0, cut) + "...";
}

FileReader file_reader(size_t max_bytes) {
    return [max_bytes](const std::string &path, std::string &bytes, std::string &why) {
        /* "-" would be standard input to the tools; a file of that name is
         * read as one. */
        FILE *f = cli_open_regular(path == "-" ? "./-" : path, why);
        if (!f) return false;
        struct stat st;
        const std::string limit =
            "larger than the limit of " + std::to_string(max_bytes) + " bytes";
        if (fstat(fileno(f), &st) != 0 || (unsigned long long)st.st_size > max_bytes) {
            why = fstat(fileno(f), &st) != 0 ? strerror(errno) : limit;
            fclose(f);
            return false;
        }
        bytes.clear();
        bytes.reserve((size_t)st.st_size);
        /* In pieces up to the bound: a file may grow while it is read. */
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
            if (bytes.size() + n > max_bytes) {
                fclose(f);
                bytes.clear();
                why = limit;
                return false;
            }
            bytes.append(buf, n);
        }
        bool err = ferror(f) != 0;
        fclose(f);
        if (err) {
            why = "read error";
            return false;
        }
        return true;
    };
}

bool read_whole(const FileReader &reader, const std::string &path, std::string &bytes,
                std::string &why) {
    std::string reason;
    if (!reader || !reader(path, bytes, reason)) {
        why = path + ": " + (reason.empty() ? "cannot be read" : reason);
        return false;
    }
    return true;
}

bool read_tileset_text(const std::string &text, const std::string &name, Tileset &out,
                       std::string &why);

bool read_external_tileset(const FileReader &reader, const std::string &dir, TilesetFiles &files,
                           int index, Tileset &ts, std::string &why) {
    std::string path = join_path(dir, ts.source);
    const std::string key = file_key(path);
    auto seen = files.find(key);
    if (seen != files.end()) {
        ts.shares = seen->second;
        return true;
    }
    std::string bytes;
    if (!read_whole(reader, path, bytes, why)) {
        why = "the tileset " + why;
        return false;
    }
    const int first = ts.firstgid;
    const std::string src = ts.source;
    if (!read_tileset_text(bytes, path, ts, why)) return false;
    ts.firstgid = first;
    ts.source = src;
    ts.dir = dir_of(path);
    files.emplace(key, index);
    return true;
}

std::string file_key(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return "#" + std::to_string((unsigned long long)st.st_dev) + ":" +
               std::to_string((unsigned long long)st.st_ino);
    /* Lexically: "." parts and empty parts go; ".." is kept, as a symbolic
     * link before it would give it another meaning. */
    std::string out;
    size_t i = 0;
    if (!path.empty() && path[0] == '/') out = "/";
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (!part.empty() && part != ".") {
            if (!out.empty() && out.back() != '/') out += '/';
            out += part;
        }
        i = j + 1;
    }
    return out;
}

std::string dir_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string join_path(const std::string &dir, const std::string &name) {
    if (name.empty() || name[0] == '/' || dir.empty()) return name;
    return dir + name;
}

static bool starts_like(const std::string &text, char c) {
    size_t i = 0;
    /* A UTF-8 byte-order mark and white space may come first. */
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
    while (i < text.size() && strchr(" \t\r\n", text[i]))
        i++;
    return i < text.size() && text[i] == c;
}

bool read_map_file(const std::string &path, const FileReader &reader, Map &out, std::string &why) {
    std::string text;
    if (!read_whole(reader, path, text, why)) return false;
    if (starts_like(text, '<')) return read_tmx(text, path, dir_of(path), reader, out, why);
    if (starts_like(text, '{')) return read_tmj(text, path, dir_of(path), reader, out, why);
    why = path + ": neither a TMX (XML) nor a TMJ (JSON) map";
    return false;
}

/* Used by both readers for external tilesets: TSX or TSJ by content. */
bool read_tileset_text(const std::string &text, const std::string &name, Tileset &out,
                       std::string &why) {
    if (starts_like(text, '<')) return read_tsx(text, name, out, why);
    if (starts_like(text, '{')) return read_tsj(text, name, out, why);
    why = name + ": neither a TSX (XML) nor a TSJ (JSON) tileset";
    return false;
}

} // namespace tiled
