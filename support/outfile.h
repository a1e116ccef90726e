/* outfile.h - how every tool writes a file so that nothing is lost: the bytes
 * go to a temporary file in the target's folder, and only after the last one
 * is written, flushed, synced and closed without error is it renamed over
 * the target. A failure leaves the target as it was. "-" writes to standard
 * output; a named target that exists and is not a regular file (/dev/null,
 * /dev/full, a FIFO) is written in place, every write checked. A file the
 * tool writes beside the one it was asked for (a tileset, its picture) is
 * never written through a symbolic link or into a special file. */
#ifndef OUTFILE_H
#define OUTFILE_H

#include <stddef.h>
#include <sys/types.h>

#include <string>
#include <vector>

class OutFile {
  public:
    /* NAMED: the file the user named, as above. BESIDE: a file the tool
     * chose the name of; an existing symbolic link, FIFO, device or folder
     * there is refused, never opened. */
    enum Kind { NAMED, BESIDE };

    OutFile() = default;
    OutFile(const OutFile &) = delete;
    OutFile &operator=(const OutFile &) = delete;
    /* Removes the temporary file of a write that was never committed. */
    ~OutFile();

    /* Starts writing path. false with the system's reason in why. A
     * replaced file's mode is given to the new one. */
    bool open(const std::string &path, std::string &why, Kind kind = NAMED);
    /* Appends n bytes; false once any write has failed (the reason is kept
     * for commit). */
    bool write(const void *data, size_t n);
    bool write(const std::string &s) { return write(s.data(), s.size()); }
    bool write(const std::vector<unsigned char> &v) { return write(v.data(), v.size()); }
    /* Flushes, syncs and closes, then renames the temporary file over the
     * target. false with the reason ("No space left on device") when any
     * step, or any earlier write, failed; the target is then untouched. */
    bool commit(std::string &why);
    /* Gives up: removes the temporary file, leaves the target untouched. */
    void discard();

    const std::string &path() const { return path_; }

  private:
    friend bool outfile_commit_all(std::vector<OutFile *> files, std::string &why);
    /* The first phase of a commit: every byte written, synced and the file
     * closed. false with the reason; the temporary file stays for discard. */
    bool finish(std::string &why);
    /* Both phases for files; false with the file at fault in failed and the
     * reason (and any old target that could not be put back) in why. */
    static bool commit_files(const std::vector<OutFile *> &files, std::string &failed,
                             std::string &why);

    std::string path_;
    std::string temp_; /* empty when writing in place or to standard output */
    int fd_ = -1;
    bool stdout_ = false;
    int error_ = 0; /* errno of the first failed write */
};

/* Commits several files together, in two phases: first every file is
 * written, synced and closed; only then are they renamed into place, one
 * after the other, each target that existed kept under a hidden name until
 * the last rename is done. When any step fails, the targets already
 * replaced are put back as they were (or removed, where there was none) and
 * the rest discarded: all the files appear or none, and why names the file
 * and the reason. */
bool outfile_commit_all(std::vector<OutFile *> files, std::string &why);

/* Whether a tool may write a file it chose the name of at path: nothing is
 * there, or (with replace) a regular file. false with the reason in why:
 * "exists", "is a symbolic link", "is a directory", "not a regular file". */
bool out_may_write_beside(const std::string &path, bool replace, std::string &why);

/* a and b name the same existing file (same device and inode). */
bool out_same_file(const std::string &a, const std::string &b);

/* The extension of path, lower-cased, without the dot ("png"), or "". */
std::string out_extension(const std::string &path);

#endif
