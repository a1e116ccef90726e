/* tiledmodel.cpp - what both readers and writers of the Tiled model share:
 * lookups, paths, file reading, and the choice of reader by content. */
#include "tiledmodel.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <stdint.h>
#include <sys/mman.h>
#endif

namespace tiled {

/* Under AddressSanitizer every array comes from operator new, so that the
 * cells of big layers keep their guard zones too. */
#if defined(__SANITIZE_ADDRESS__)
#define TILED_CELLS_MAPPED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TILED_CELLS_MAPPED 0
#endif
#endif
#ifndef TILED_CELLS_MAPPED
#define TILED_CELLS_MAPPED 1
#endif

#if TILED_CELLS_MAPPED && defined(__linux__) && defined(MADV_HUGEPAGE)
static const size_t HUGE_PAGE = (size_t)2 << 20;

static size_t huge_round(size_t bytes) {
    return (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
}

void *cells_allocate(size_t bytes) {
    if (bytes < HUGE_PAGE) return ::operator new(bytes);
    const size_t len = huge_round(bytes);
    if (len < bytes || len + HUGE_PAGE < len) throw std::bad_alloc();
    /* Map a huge page more than needed and unmap what lies either side of
     * the aligned part: a huge page can only back an aligned 2 MiB. */
    void *m =
        mmap(nullptr, len + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t base = (uintptr_t)m, at = (base + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1);
    if (at > base) munmap(m, at - base);
    if (base + HUGE_PAGE > at) munmap((void *)(at + len), base + HUGE_PAGE - at);
    madvise((void *)at, len, MADV_HUGEPAGE); /* a hint: refused, the pages are small */
#ifdef MADV_POPULATE_WRITE
    /* The cells are all written next: fault them in at once, in one call
     * rather than one trap per page (a hint too; older kernels refuse it). */
    madvise((void *)at, bytes, MADV_POPULATE_WRITE);
#endif
    return (void *)at;
}

void cells_release(void *p, size_t bytes) {
    if (!p) return;
    if (bytes < HUGE_PAGE)
        ::operator delete(p);
    else
        munmap(p, huge_round(bytes));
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

FileReader file_reader(size_t max_bytes) {
    return [max_bytes](const std::string &path, std::string &bytes, std::string &why) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            why = errno == ENOENT ? "no such file" : strerror(errno);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            why = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
            return false;
        }
        if ((unsigned long long)st.st_size > max_bytes) {
            why = "larger than " + std::to_string(max_bytes >> 20) + " MiB";
            return false;
        }
        FILE *f = fopen(path.c_str(), "rb");
        if (!f) {
            why = strerror(errno);
            return false;
        }
        bytes.clear();
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
            bytes.append(buf, n);
            if (bytes.size() > max_bytes) break;
        }
        bool err = ferror(f) != 0;
        fclose(f);
        if (err) {
            why = "read error";
            return false;
        }
        if (bytes.size() > max_bytes) {
            why = "larger than " + std::to_string(max_bytes >> 20) + " MiB";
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

bool read_external_tileset(const FileReader &reader, const std::string &dir,
                           const std::string &where, Tileset &ts, std::string &why) {
    std::string path = join_path(dir, ts.source), bytes;
    if (!read_whole(reader, path, bytes, why)) {
        why = where + ": the tileset " + why;
        return false;
    }
    const int first = ts.firstgid;
    const std::string src = ts.source;
    if (!read_tileset_text(bytes, path, ts, why)) return false;
    ts.firstgid = first;
    ts.source = src;
    ts.dir = dir_of(path);
    return true;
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
