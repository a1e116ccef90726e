/* web_e2e_maps.cpp - writes the maps of the web viewer's browser test with
 * our map writer: the two maps of webmaps.h, and maps the page must refuse
 * with the core's fault or its own words.
 *
 * Usage: web_e2e_maps OUTDIR   (writes OUTDIR/anim.fmp, stagger.fmp, and
 *        cut.fmp: the animated map cut inside a chunk; version.fmp: a
 *        header of version 9.0; nolayer.fmp: a valid map with no layer;
 *        notamap.fmp: a line of text) */
#include <stdio.h>

#include <string>

#include "mapwriter.h"
#include "webmaps.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: web_e2e_maps OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    mapwriter::Bytes cut = mapwriter::write(webmaps::animated());
    cut.resize(cut.size() * 2 / 3);
    mapwriter::Map version = webmaps::animated();
    version.major = 9;
    mapwriter::Map nolayer = webmaps::animated();
    for (auto &l : nolayer.layers)
        l.clear();
    const std::string text = "this is not a map\n";
    const struct {
        const char *name;
        mapwriter::Bytes bytes;
    } files[] = {
        {"anim.fmp", mapwriter::write(webmaps::animated())},
        {"stagger.fmp", mapwriter::write(webmaps::staggered())},
        {"cut.fmp", cut},
        {"version.fmp", mapwriter::write(version)},
        {"nolayer.fmp", mapwriter::write(nolayer)},
        {"notamap.fmp", mapwriter::Bytes(text.begin(), text.end())},
    };
    for (const auto &f : files)
        if (!mapwriter::write_bytes(f.bytes, dir + "/" + f.name)) {
            fprintf(stderr, "web_e2e_maps: cannot write %s/%s\n", dir.c_str(), f.name);
            return 1;
        }
    return 0;
}
