/* tiledexport.cpp - one of our maps into a Tiled map, its tileset and the
 * tileset picture. */
#include "tiledconvert.h"

#include "cli.h"

namespace tiled {

int export_file(const std::string &in, const std::string &out, const ConvertOptions &opt,
                ConvertReport &rep) {
    (void)in;
    (void)out;
    (void)opt;
    rep.error = "the export to Tiled is not built yet";
    return CLI_FAILED;
}

} // namespace tiled
