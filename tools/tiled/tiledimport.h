/* tiledimport.h - conversion of a Tiled map (tiledmodel.h) into one of our
 * map files (mapwriter.h): geometry, tilesets cut into graphic blocks, the
 * layers folded into our layers of four graphics, animations, and tile
 * properties onto block flags and user values. */
#ifndef TILED_IMPORT_H
#define TILED_IMPORT_H

#include "mapwriter.h"
#include "picture.h"
#include "tiledmodel.h"

#include <functional>
#include <string>
#include <vector>

namespace tiled {

struct ImportOptions {
    int depth = 16;  /* 8, 15, 16, 24 or 32 */
    int maptype = 1; /* 0..3 */
    bool big_endian = false;
    int tick_ms = 10; /* milliseconds of one animation tick */
    int fold = 4;     /* Tiled layers in one of ours: 4 or 1 */
};

/* Reads a tileset picture; the default goes through picture_read_file. */
typedef std::function<bool(const std::string &path, Picture &out, std::string &why)> PictureReader;
PictureReader picture_reader();

struct ImportResult {
    mapwriter::Map map;
    /* One line for each thing not carried over exactly, in the order found. */
    std::vector<std::string> notes;
    long long partial_alpha = 0; /* pixels neither fully opaque nor fully clear */
    int shiftx = 0, shifty = 0;  /* our picture lies this far right and down of Tiled's */
    int tiled_layers = 0;        /* visible tile layers converted */
};

/* Converts map (read from the file named name) into result.map. false with
 * the reason in why (beginning with name) when the map cannot be converted
 * exactly enough: hexagonal, more layers, blocks or graphics than our format
 * holds, a tile id no tileset has, a property value out of range, an
 * unreadable picture. */
bool import_map(const Map &map, const std::string &name, const ImportOptions &opt,
                const PictureReader &pictures, ImportResult &result, std::string &why);

} // namespace tiled

#endif
