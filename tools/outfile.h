/* outfile.h - safe output: a temporary file beside the target, renamed over
 * it on commit; "-" is standard output. Stand-in until the shared one lands. */
#ifndef OUTFILE_H
#define OUTFILE_H

#include <stddef.h>
#include <stdio.h>

#include <string>

class OutFile {
  public:
    OutFile() = default;
    OutFile(const OutFile &) = delete;
    OutFile &operator=(const OutFile &) = delete;
    ~OutFile();
    bool open(const std::string &path, std::string &why);
    bool write(const void *p, size_t n);
    bool commit(std::string &why);

  private:
    FILE *f_ = nullptr;
    std::string path_, temp_;
    bool stdout_ = false, failed_ = false;
};

bool out_same_file(const std::string &a, const std::string &b);

#endif
