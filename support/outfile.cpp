/* outfile.cpp - temporary-file-and-rename output for the tools. */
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

OutFile::~OutFile() {
    discard();
}

bool OutFile::open(const std::string &path, std::string &why) {
    discard();
    path_ = path;
    error_ = 0;
    if (path == "-") {
        stdout_ = true;
        fd_ = STDOUT_FILENO;
        return true;
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            why = "is a directory";
            return false;
        }
        /* A device or FIFO: there is nothing to rename over; write it in
         * place and check every write. */
        fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd_ < 0) {
            why = strerror(errno);
            return false;
        }
        return true;
    }
    std::string tmpl = folder_of(path) + "/." + name_of(path) + ".XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    fd_ = mkstemp(buf.data());
    if (fd_ < 0) {
        why = strerror(errno);
        return false;
    }
    temp_ = buf.data();
    /* mkstemp makes the file private; give it the mode a plainly created
     * file would have, or the mode of the file it replaces. */
    mode_t mode;
    if (stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd_, mode);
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

bool OutFile::commit(std::string &why) {
    if (fd_ < 0) {
        why = "nothing is open to write";
        return false;
    }
    int err = error_;
    if (!err && !stdout_ && !temp_.empty() && fsync(fd_) != 0) err = errno;
    if (stdout_) {
        fd_ = -1;
        stdout_ = false;
    } else {
        if (close(fd_) != 0 && !err) err = errno;
        fd_ = -1;
    }
    if (!err && !temp_.empty() && rename(temp_.c_str(), path_.c_str()) != 0) err = errno;
    if (err) {
        why = strerror(err);
        discard();
        return false;
    }
    temp_.clear();
    return true;
}

void OutFile::discard() {
    if (fd_ >= 0 && !stdout_) close(fd_);
    fd_ = -1;
    stdout_ = false;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
}

bool outfile_commit_all(std::vector<OutFile *> files, std::string &why) {
    std::vector<OutFile *> done;
    for (size_t i = 0; i < files.size(); i++) {
        std::string err;
        if (!files[i]->commit(err)) {
            why = files[i]->path() + ": " + err;
            for (OutFile *d : done)
                unlink(d->path().c_str());
            for (size_t j = i + 1; j < files.size(); j++)
                files[j]->discard();
            return false;
        }
        done.push_back(files[i]);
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
