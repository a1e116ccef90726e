/* tiledconvert.cpp - fmpconvert's work: the direction, the reads with their
 * distinction between a file that cannot be read (status 2) and one that is
 * refused (status 1), and all-or-nothing output. */
#include "tiledconvert.h"

#include "cli.h"
#include "outfile.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace tiled {

int export_file(const std::string &in, const std::string &out, const ConvertOptions &opt,
                ConvertReport &rep);

static std::string extension(const std::string &path) {
    size_t dot = path.rfind('.'), slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string e = path.substr(dot + 1);
    for (char &c : e)
        c = (char)tolower((unsigned char)c);
    return e;
}

static int import_file(const std::string &in, const std::string &out, const ConvertOptions &opt,
                       ConvertReport &rep) {
    /* Reads that fail at the file level make the status 2, not 1. */
    bool unreadable = false;
    FileReader files = file_reader();
    FileReader reader = [&](const std::string &path, std::string &bytes, std::string &why) {
        if (files(path, bytes, why)) return true;
        unreadable = true;
        return false;
    };
    PictureReader pictures = [&](const std::string &path, Picture &pic, std::string &why) {
        /* A picture that cannot be read at all (missing, not a regular
         * file) is status 2; one that reads but is refused is 1. Looked at
         * with stat, so that a FIFO is never opened. */
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), R_OK)) {
            unreadable = true;
            why = stat(path.c_str(), &st) != 0 ? strerror(errno)
                  : S_ISDIR(st.st_mode)        ? "is a directory"
                  : !S_ISREG(st.st_mode)       ? "not a regular file"
                                               : strerror(EACCES);
            return false;
        }
        return picture_read_file(path, pic, why);
    };
    Map map;
    if (!read_map_file(in, reader, map, rep.error)) return unreadable ? CLI_FAILED : CLI_REFUSED;
    ImportResult res;
    if (!import_map(map, in, opt.import, pictures, res, rep.error)) {
        rep.notes = res.notes;
        return unreadable ? CLI_FAILED : CLI_REFUSED;
    }
    rep.notes = res.notes;
    mapwriter::Bytes bytes = mapwriter::write(res.map);
    OutFile f;
    std::string why;
    if (!f.open(out, why) || !f.write(bytes.data(), bytes.size()) || !f.commit(why)) {
        rep.error = out + ": cannot be written" + (why.empty() ? "" : " (" + why + ")");
        return CLI_FAILED;
    }
    return CLI_DONE;
}

int convert_file(const std::string &in, const std::string &out, const ConvertOptions &opt,
                 ConvertReport &rep) {
    std::string ei = extension(in), eo = extension(out == "-" ? std::string(".fmp") : out);
    if (out != "-" && out_same_file(in, out)) {
        rep.error = out + ": is the input file";
        return CLI_FAILED;
    }
    if ((ei == "tmx" || ei == "tmj" || ei == "json") && eo == "fmp")
        return import_file(in, out, opt, rep);
    if (ei == "fmp" && (eo == "tmx" || eo == "tmj" || eo == "json") && out != "-")
        return export_file(in, out, opt, rep);
    rep.error = "cannot tell the direction from the file names: give IN.tmx or IN.tmj and "
                "-o OUT.fmp, or IN.fmp and -o OUT.tmx or OUT.tmj";
    return CLI_FAILED;
}

} // namespace tiled
