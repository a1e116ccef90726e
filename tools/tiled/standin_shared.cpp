/* standin_shared.cpp - stand-ins for the shared tool pieces (picture.h,
 * outfile.h, cli.h) until they are on main. */
#include "cli.h"
#include "outfile.h"
#include "picture.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

// Decodes pictures with stb_image, encodes PNGs, writes output files and parses integers for the
// tools. Reading a file gathers its bytes and hands them to the memory decoder, which checks the
// header's dimensions before decoding. An OutFile is opened, written, then committed: the data
// sits in a temporary file until commit renames it, and the destructor discards whatever was not
// committed.
bool picture_read_memory(const unsigned char *data, size_t size, Picture &out, std::string &why,
                         const PictureLimits &lim) {
    int w, h, n;
    if (size > 0x7fffffff || !stbi_info_from_memory(data, (int)size, &w, &h, &n)) {
        why = "not a picture in a known format";
        return false;
    }
    // Both tests matter: with the default limits 16384x16384 passes on each side, but its
    // 268435456 pixels exceed 67108864. The product is taken in long long because it can overflow
    // int.
    if (w <= 0 || h <= 0 || w > lim.max_side || h > lim.max_side ||
        (long long)w * h > lim.max_pixels) {
        why = "the picture is too large";
        return false;
    }
    // The final 4 forces RGBA output whatever channel count the file has, which the size in the
    // copy below relies on.
    unsigned char *p = stbi_load_from_memory(data, (int)size, &w, &h, &n, 4);
    if (!p) {
        why = stbi_failure_reason() ? stbi_failure_reason() : "cannot decode";
        return false;
    }
    out.width = w;
    out.height = h;
    out.rgba.assign(p, p + (size_t)w * h * 4);
    stbi_image_free(p);
    return true;
}

bool picture_read_file(const std::string &path, Picture &out, std::string &why,
                       const PictureLimits &lim) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        why = strerror(errno);
        return false;
    }
    std::vector<unsigned char> b;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        b.insert(b.end(), buf, buf + n);
        if (b.size() > (size_t)1 << 30) break;
    }
    fclose(f);
    return picture_read_memory(b.data(), b.size(), out, why, lim);
}

// Called by stb with successive pieces of the PNG, so it appends; the caller clears the vector
// first.
static void png_sink(void *ctx, void *data, int size) {
    auto *v = (std::vector<unsigned char> *)ctx;
    v->insert(v->end(), (unsigned char *)data, (unsigned char *)data + size);
}

bool picture_write_png(const Picture &pic, std::vector<unsigned char> &png) {
    png.clear();
    return stbi_write_png_to_func(png_sink, &png, pic.width, pic.height, 4, pic.rgba.data(),
                                  pic.width * 4) != 0;
}

OutFile::~OutFile() {
    // commit sets f_ to null, so this cleanup runs only for an abandoned file. Standard output is
    // never closed here.
    if (f_ && !stdout_) {
        fclose(f_);
        unlink(temp_.c_str());
    }
}

bool OutFile::open(const std::string &path, std::string &why) {
    path_ = path;
    if (path == "-") {
        stdout_ = true;
        f_ = stdout;
        return true;
    }
    // Placed beside the target because rename cannot cross filesystems.
    temp_ = path + ".tmpXXXXXX";
    std::vector<char> t(temp_.begin(), temp_.end());
    t.push_back(0);
    int fd = mkstemp(t.data());
    if (fd < 0) {
        why = strerror(errno);
        return false;
    }
    temp_ = t.data();
    f_ = fdopen(fd, "wb");
    return f_ != nullptr;
}

bool OutFile::write(const void *p, size_t n) {
    // A failure sticks: later writes return false and commit will not rename.
    if (!f_ || fwrite(p, 1, n, f_) != n) failed_ = true;
    return !failed_;
}

bool OutFile::commit(std::string &why) {
    if (!f_) return false;
    if (stdout_) return fflush(f_) == 0;
    // Data reaches the disk before the rename, so a crash should not leave the final name on
    // incomplete contents.
    bool ok = !failed_ && fflush(f_) == 0 && fsync(fileno(f_)) == 0;
    // fclose stands first so that it runs even when ok is already false.
    ok = (fclose(f_) == 0) && ok;
    f_ = nullptr;
    if (!ok || rename(temp_.c_str(), path_.c_str()) != 0) {
        why = strerror(errno);
        unlink(temp_.c_str());
        return false;
    }
    // mkstemp creates the file readable by its owner only.
    chmod(path_.c_str(), 0644);
    return true;
}

bool out_same_file(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    // Device and inode together identify a file, so links and different spellings of a path match.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool cli_parse_int(const char *s, long long lo, long long hi, long long *out) {
    if (!s || !*s) return false;
    // strtoll signals overflow through errno and does not clear it on success.
    errno = 0;
    char *end;
    long long v = strtoll(s, &end, 10);
    // A nonzero *end means trailing text, so "12x" is refused.
    if (errno || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}
