/* outfile.cpp - temporary-file-and-rename output for the tools, and the
 * commit of several files together that puts every old target back when
 * any rename fails. */
#include "outfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

static std::string folder_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

static std::string name_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/* What an existing path that is not a regular file is, in words. */
static const char *not_regular(const struct stat &st) {
    return S_ISLNK(st.st_mode)   ? "is a symbolic link"
           : S_ISDIR(st.st_mode) ? "is a directory"
                                 : "not a regular file";
}

/* A new file with a unique hidden name beside path (".NAME.XXXXXX"), open
 * for writing; -1 with errno set. */
static int make_temp(const std::string &path, std::string &name) {
    std::string tmpl = folder_of(path) + "/." + name_of(path) + ".XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd >= 0) name = buf.data();
    return fd;
}

OutFile::~OutFile() {
    discard();
}

bool OutFile::open(const std::string &path, std::string &why, Kind kind) {
    discard();
    path_ = path;
    error_ = 0;
    if (path == "-" && kind == NAMED) {
        stdout_ = true;
        fd_ = STDOUT_FILENO;
        return true;
    }
    /* A file beside the output is looked at without following a link, and
     * anything there but a regular file is refused before it is opened: a
     * FIFO would block, a link to a device would be written. */
    struct stat st;
    const bool exists = (kind == BESIDE ? lstat(path.c_str(), &st) : stat(path.c_str(), &st)) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        if (kind == BESIDE || S_ISDIR(st.st_mode)) {
            why = not_regular(st);
            return false;
        }
        /* A named device or FIFO: there is nothing to rename over; write it
         * in place and check every write. */
        fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd_ < 0) {
            why = strerror(errno);
            return false;
        }
        return true;
    }
    fd_ = make_temp(path, temp_);
    if (fd_ < 0) {
        why = strerror(errno);
        return false;
    }
    /* mkstemp makes the file private; give it the mode a plainly created
     * file would have, or the mode of the file it replaces. */
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd_, mode) != 0) error_ = errno;
    return true;
}

bool OutFile::write(const void *data, size_t n) {
    if (fd_ < 0 || error_) return false;
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        ssize_t k = ::write(fd_, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        p += k;
        n -= size_t(k);
    }
    return true;
}

bool OutFile::finish(std::string &why) {
    if (fd_ < 0) {
        why = "nothing is open to write";
        return false;
    }
    int err = error_;
    if (!err && !temp_.empty() && fsync(fd_) != 0) err = errno;
    if (stdout_) {
        stdout_ = false;
    } else if (close(fd_) != 0 && !err) {
        err = errno;
    }
    fd_ = -1;
    if (err) {
        why = strerror(err);
        return false;
    }
    return true;
}

bool OutFile::commit(std::string &why) {
    std::string failed;
    return commit_files({this}, failed, why);
}

void OutFile::discard() {
    if (fd_ >= 0 && !stdout_) close(fd_);
    fd_ = -1;
    stdout_ = false;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
}

namespace {

/* One rename of a commit, and how to undo it. */
struct Step {
    OutFile *file;
    std::string old;   /* the target as it was, under a hidden name; empty: there was none */
    bool linked;       /* old is a second link (the target stayed in place) */
    bool done = false; /* the new file is in place */
};

/* Keeps the existing target of path under a new hidden name: a second
 * hard link, so that the target never disappears; where the file system
 * takes none, the target itself is renamed (and must be renamed back if
 * the new file cannot take its place). Nothing there: true with old empty. */
bool keep_old(const std::string &path, std::string &old, bool &linked, int &err) {
    old.clear();
    linked = false;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        err = errno;
        return false;
    }
    for (int attempt = 0; attempt < 16; attempt++) {
        std::string name;
        int fd = make_temp(path, name);
        if (fd < 0) {
            err = errno;
            return false;
        }
        close(fd);
        unlink(name.c_str());
        if (link(path.c_str(), name.c_str()) == 0) {
            old = name;
            linked = true;
            return true;
        }
        if (errno == EEXIST) continue; /* the name was taken in between */
        if (rename(path.c_str(), name.c_str()) != 0) {
            err = errno;
            return false;
        }
        old = name;
        return true;
    }
    err = EEXIST;
    return false;
}

} // namespace

bool OutFile::commit_files(const std::vector<OutFile *> &files, std::string &failed,
                           std::string &why) {
    /* Phase 1: every file whole on disk, or nothing renamed at all. */
    for (OutFile *f : files) {
        if (!f->finish(why)) {
            failed = f->path_;
            for (OutFile *g : files)
                g->discard();
            return false;
        }
    }
    /* Phase 2: the renames, each old target kept until the last is done. */
    std::vector<Step> steps;
    failed.clear();
    for (OutFile *f : files) {
        if (f->temp_.empty()) continue; /* written in place, or to standard output */
        Step s{f, "", false};
        int err = 0;
        if (!keep_old(f->path_, s.old, s.linked, err)) {
            failed = f->path_;
            why = strerror(err);
            break;
        }
        if (rename(f->temp_.c_str(), f->path_.c_str()) != 0) {
            failed = f->path_;
            why = strerror(errno);
            /* The target is still in place, or (renamed away for want of a
             * link) goes back at once. */
            if (s.linked)
                unlink(s.old.c_str());
            else if (!s.old.empty())
                rename(s.old.c_str(), f->path_.c_str());
            break;
        }
        f->temp_.clear();
        s.done = true;
        steps.push_back(s);
    }
    if (failed.empty()) {
        for (const Step &s : steps)
            if (!s.old.empty()) unlink(s.old.c_str());
        return true;
    }
    /* Undo, last first: each replaced target back, each new one removed. */
    std::string lost;
    for (size_t i = steps.size(); i-- > 0;) {
        const Step &s = steps[i];
        const std::string &path = s.file->path_;
        if (s.old.empty()) {
            unlink(path.c_str());
        } else if (rename(s.old.c_str(), path.c_str()) != 0) {
            lost += "; " + path + " could not be put back: its old contents are in " + s.old;
        }
    }
    for (OutFile *f : files)
        f->discard();
    why += lost;
    return false;
}

bool outfile_commit_all(std::vector<OutFile *> files, std::string &why) {
    std::string failed, reason;
    if (OutFile::commit_files(files, failed, reason)) return true;
    why = failed + ": " + reason;
    if (files.size() > 1 && reason.find("could not be put back") == std::string::npos)
        why += "; none of the files was replaced";
    return false;
}

bool out_may_write_beside(const std::string &path, bool replace, std::string &why) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return true;
    if (!S_ISREG(st.st_mode)) {
        why = not_regular(st);
        return false;
    }
    if (!replace) {
        why = "exists";
        return false;
    }
    return true;
}

bool out_same_file(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string out_extension(const std::string &path) {
    std::string name = name_of(path);
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return "";
    std::string ext = name.substr(dot + 1);
    for (char &c : ext)
        c = char(std::tolower((unsigned char)c));
    return ext;
}
