/* tiledconvert.h - whole-file conversion for fmpconvert: the direction by
 * the extensions, reading, converting, and writing every output file only
 * when all of it succeeded. */
#ifndef TILED_CONVERT_H
#define TILED_CONVERT_H

#include "tiledimport.h"

#include <string>
#include <vector>

namespace tiled {

struct ConvertOptions {
    ImportOptions import;
    std::string encoding = "zlib"; /* export: csv, base64, zlib or zstd */
    int tick_ms = 10;              /* export: milliseconds of one tick */
};

struct ConvertReport {
    std::vector<std::string> notes; /* what was not carried over exactly */
    std::string error;              /* why it failed */
};

/* Converts in to out. Returns CLI_DONE, CLI_REFUSED (the input cannot be
 * converted) or CLI_FAILED (a file cannot be read or written, or the
 * extensions name no direction). */
int convert_file(const std::string &in, const std::string &out, const ConvertOptions &opt,
                 ConvertReport &rep);

} // namespace tiled

#endif
