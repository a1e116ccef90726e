/* fuzz_tiled.cpp - libFuzzer target over the Tiled readers and the import:
 * the input is a TMX or TMJ map (by its first character); a map that reads
 * is converted into one of ours with a fixed tileset picture standing in for
 * every picture it names, and written out. External tilesets are refused, so
 * nothing outside the input is read. */
#include "tiledimport.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

static Picture sheet; /* 64 x 64 pixels of every kind of alpha */

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    sheet.width = sheet.height = 64;
    sheet.rgba.resize(64 * 64 * 4);
    for (size_t i = 0; i < sheet.rgba.size(); i++)
        sheet.rgba[i] = (uint8_t)(i * 37 + i / 256);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text((const char *)data, size);
    tiled::FileReader none = [](const std::string &, std::string &, std::string &why) {
        why = "not read while fuzzing";
        return false;
    };
    tiled::Map map;
    std::string why;
    size_t i = 0;
    while (i < size && (text[i] == ' ' || text[i] == '\n'))
        i++;
    bool ok = i < size && text[i] == '{' ? tiled::read_tmj(text, "fuzz.tmj", "", none, map, why)
                                         : tiled::read_tmx(text, "fuzz.tmx", "", none, map, why);
    if (!ok) return 0;
    tiled::PictureReader pics = [](const std::string &, Picture &out, std::string &) {
        out = sheet;
        return true;
    };
    tiled::ImportOptions opt;
    opt.depth = size % 2 ? 8 : 16;
    opt.maptype = (int)(size % 4);
    opt.fold = size % 3 ? 4 : 1;
    tiled::ImportResult res;
    if (tiled::import_map(map, "fuzz", opt, pics, res, why)) mapwriter::write(res.map);
    /* The writers take whatever the readers accept. */
    std::string out;
    tiled::write_tmx(map, out, why);
    tiled::write_tmj(map, out, why);
    return 0;
}
