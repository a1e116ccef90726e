/* fuzz_tiled.cpp - libFuzzer target over the Tiled readers and the import:
 * the input is a TMX or TMJ map (by its first character); a map that reads
 * is converted into one of ours with a fixed tileset picture standing in for
 * every picture it names, and written out. An external tileset named *.tsx
 * or *.tsj is a fixed small one of each kind (so that tilesets named several
 * times are reached); any other is refused, and nothing outside the input
 * is read. */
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
    tiled::FileReader files = [](const std::string &path, std::string &bytes, std::string &why) {
        auto ends = [&](const char *e) {
            return path.size() >= 4 && path.compare(path.size() - 4, 4, e) == 0;
        };
        if (ends(".tsx")) {
            bytes = "<tileset name=\"x\" tilewidth=\"16\" tileheight=\"16\"><image "
                    "source=\"t.png\"/><tile id=\"1\" type=\"solid\"><animation><frame "
                    "tileid=\"2\" duration=\"30\"/><frame tileid=\"3\" "
                    "duration=\"20\"/></animation></tile></tileset>";
            return true;
        }
        if (ends(".tsj")) {
            bytes = "{\"name\":\"j\",\"tilewidth\":32,\"tileheight\":8,\"image\":\"t.png\","
                    "\"tiles\":{\"0\":{\"type\":\"seethrough\"}},\"tileproperties\":{\"2\":{"
                    "\"userbyte1\":9}}}";
            return true;
        }
        why = "not read while fuzzing";
        return false;
    };
    tiled::Map map;
    std::string why;
    size_t i = 0;
    while (i < size && (text[i] == ' ' || text[i] == '\n'))
        i++;
    bool ok = i < size && text[i] == '{' ? tiled::read_tmj(text, "fuzz.tmj", "", files, map, why)
                                         : tiled::read_tmx(text, "fuzz.tmx", "", files, map, why);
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
