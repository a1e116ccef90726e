/* outfile.h - how every tool writes a file so that nothing is lost: the bytes
 * go to a temporary file in the target's folder, and only after the last one
 * is written, flushed and closed without error is it renamed over the
 * target. A failure leaves the target as it was. "-" writes to standard
 * output; a target that exists and is not a regular file (/dev/null,
 * /dev/full, a FIFO) is written in place, every write checked. */
#ifndef OUTFILE_H
#define OUTFILE_H

#include <stddef.h>

#include <string>
#include <vector>

class OutFile {
  public:
    OutFile() = default;
    OutFile(const OutFile &) = delete;
    OutFile &operator=(const OutFile &) = delete;
    /* Removes the temporary file of a write that was never committed. */
    ~OutFile();

    /* Starts writing path. false with the system's reason in why. */
    bool open(const std::string &path, std::string &why);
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
    std::string path_;
    std::string temp_; /* empty when writing in place or to standard output */
    int fd_ = -1;
    bool stdout_ = false;
    int error_ = 0; /* errno of the first failed write */
};

/* Commits several files together: all are renamed into place, or, when one
 * fails, those already renamed are removed again and the rest discarded, so
 * that all the files appear or none. (Targets that existed before and were
 * replaced cannot be brought back; they are named in why.) */
bool outfile_commit_all(std::vector<OutFile *> files, std::string &why);

/* a and b name the same existing file (same device and inode). */
bool out_same_file(const std::string &a, const std::string &b);

/* The extension of path, lower-cased, without the dot ("png"), or "". */
std::string out_extension(const std::string &path);

#endif
