/* tiledexport.h - one of our maps, as the engine reads it into a MapData
 * record, as a Tiled map (tiledmodel.h), its tileset and the tileset
 * picture. Nothing here reads or writes a file or needs Allegro: the caller
 * reads the record and writes what comes out (tiledconvert.h does both for
 * fmpconvert).
 *
 * Plain maps become orthogonal ones and staggered ones Tiled's staggered
 * rows; each of our layers becomes a group of up to four tile layers
 * (background, foreground, foreground2, foreground3), animated blocks tile
 * animations, and everything Tiled has no place for goes into properties
 * (tiledscheme.h), so that the import gives the same map back. */
#ifndef TILED_EXPORT_H
#define TILED_EXPORT_H

#include "mapengine_core.h"
#include "picture.h"
#include "tiledmodel.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace tiled {

struct ExportOptions {
    std::string encoding = "zlib";        /* layer data: csv, base64, zlib or zstd */
    int tick_ms = 10;                     /* milliseconds of one animation tick, 1 at least */
    std::string name = "map";             /* the tileset's name */
    std::string tileset_file = "map.tsx"; /* how the map names its tileset's file */
    std::string picture_file = "map.png"; /* how the tileset names its picture's file */
    /* false: the tile layers' cells and the groups' fmp.cells values are left
     * empty, for export_cells and export_values to make one at a time. */
    bool cells = true;
};

/* Where the cells of a tile layer come from: our layer and graphic slot
 * (0 background, 1..3 the foregrounds). */
struct ExportSource {
    int layer = 0, slot = 0;
};

struct Export {
    Map map;                        /* the map; its one tileset is the external file tileset_file */
    Tileset tileset;                /* that tileset's contents */
    Picture picture;                /* the tileset picture: every tile in a grid */
    std::vector<std::string> notes; /* what Tiled does not show as our engine does */
    /* Every tile layer of map, in the order writers meet them (group by
     * group), and the layer and slot its cells show. */
    std::vector<ExportSource> sources;
    /* The global tile id of each graphic slot of each block record (4 a
     * record) and of each animation record (4 a record, as in d.anims). */
    std::vector<uint32_t> block_gids, anim_gids;
};

/* The Tiled map, tileset and picture of d, a record MapReadFile or
 * MapReadImage filled. false with the reason in why when Tiled, or our
 * import of what Tiled reads, cannot hold the map: a stagger other than half
 * the gaps, tiles or gaps over MAX_TILE_SIDE pixels, more cells, layers or
 * tiles than tiledmodel.h's limits, a tileset picture over the picture
 * limits (picture.h). Animations are shown in Tiled from the frame each
 * record shows now; one that stops, or that needs more frames than Tiled's
 * readers take, is noted. */
bool export_map(const MapData &d, const ExportOptions &opt, Export &out, std::string &why);

/* The cells of tile layer e.sources[i] of an export of d, replacing cells. */
void export_cells(const MapData &d, const Export &e, size_t i, Gids &cells);

/* The fmp.cells value of our layer k of d (its cell values, packed). */
std::string export_values(const MapData &d, int k);

} // namespace tiled

#endif
