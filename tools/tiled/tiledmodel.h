/* tiledmodel.h - the Tiled editor's map model as both directions of
 * fmpconvert use it: a map, its tilesets (embedded or external), its layers
 * (tile layers with their cells already decoded, groups, and what we only
 * report: object and image layers), and the readers and writers of TMX/TSX
 * (XML) and TMJ/TSJ (JSON). Nothing here needs Allegro.
 *
 * Every reader treats its input as hostile: sizes are checked against the
 * map before anything is allocated, decompressed layer data is bounded by
 * what the layer needs, and a refusal says which file, element or line and
 * what is wrong. */
#ifndef TILED_MODEL_H
#define TILED_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace tiled {

/* Storage of the cells of layers and chunks. A layer of a big map is
 * megabytes written once, right after they are allocated, so most of the
 * cost of reading it can be the kernel's page faults, one per 4 KiB: arrays
 * of 2 MiB and more are mapped on their own, aligned to 2 MiB, and the kernel
 * is asked to back them with huge pages where it can (one fault per 2 MiB)
 * and to fault them in at once. Smaller arrays, and systems without that,
 * use operator new. Under AddressSanitizer the arrays take the same path,
 * what lies past their cells poisoned. */
void *cells_allocate(size_t bytes);
void cells_release(void *p, size_t bytes);
template <typename T> struct CellAllocator {
    typedef T value_type;
    CellAllocator() = default;
    template <typename U> CellAllocator(const CellAllocator<U> &) {}
    T *allocate(size_t n) {
        if (n > (size_t)-1 / sizeof(T)) throw std::bad_alloc();
        return static_cast<T *>(cells_allocate(n * sizeof(T)));
    }
    void deallocate(T *p, size_t n) { cells_release(p, n * sizeof(T)); }
    /* resize(n) leaves the new cells unset, for the decoders that write
     * every cell straight after; Gids(n, 0) and assign(n, 0) fill. */
    template <typename U> void construct(U *p) { ::new ((void *)p) U; }
    template <typename U, typename... A> void construct(U *p, A &&...a) {
        ::new ((void *)p) U(std::forward<A>(a)...);
    }
    template <typename U> bool operator==(const CellAllocator<U> &) const { return true; }
    template <typename U> bool operator!=(const CellAllocator<U> &) const { return false; }
};
typedef std::vector<uint32_t, CellAllocator<uint32_t>> Gids;

/* The flag bits of a global tile id and the mask of the id itself. */
const uint32_t GID_FLIP_H = 0x80000000u;
const uint32_t GID_FLIP_V = 0x40000000u;
const uint32_t GID_FLIP_D = 0x20000000u; /* anti-diagonal: x/y swapped, applied first */
const uint32_t GID_ROT_HEX = 0x10000000u;
const uint32_t GID_MASK = 0x0fffffffu;

/* Bounds of what the readers accept, so that no input allocates without
 * bound: a map or chunk of more cells, or a side longer, is refused. */
const long long MAX_SIDE = 32767;            /* cells along a side: our maps are 16-bit */
const long long MAX_LAYER_CELLS = 1LL << 24; /* cells of one layer */
const long long MAX_TOTAL_CELLS = 1LL << 26; /* cells of all layers together */
const int MAX_LAYERS = 1024;                 /* layers, groups included */
const int MAX_TILE_SIDE = 4096;              /* pixels of a tile or cell side */
const long long MAX_TILES = 1LL << 20;       /* tiles a tileset declares */
const int MAX_DEPTH = 64;                    /* nesting of groups */
const int MAX_NESTING = 256;             /* nesting of XML elements or JSON arrays and objects */
const long long MAX_OBJECTS = 1LL << 20; /* tile objects of all object layers */

/* A name as messages and notes show it: at most 64 bytes of it (cut on a
 * character boundary, "..." marking the cut), so that a long name cannot make
 * every message about it long. */
std::string shown_name(const std::string &name);

struct Property {
    std::string name;
    std::string type = "string"; /* string, int, float, bool, color, file, object, class */
    std::string value;           /* as written: "true"/"false" for bool */
};
typedef std::vector<Property> Properties;
const Property *find_property(const Properties &props, const std::string &name);

struct Frame {
    int tileid = 0;   /* local id in the tileset */
    int duration = 0; /* milliseconds */
};

/* A tile that carries anything beyond its place in the tileset picture. */
struct Tile {
    int id = 0;
    std::string type; /* "class" from 1.9 on; "type" in 1.8 */
    Properties props;
    std::string image; /* image-collection tilesets: the tile's own picture */
    int imagewidth = 0, imageheight = 0;
    std::vector<Frame> animation;
};

struct Tileset {
    int firstgid = 1;
    std::string source; /* external tileset: the file name as written in the map */
    /* A map that names one external file several times holds its contents
     * once: a later reference keeps only firstgid and source, with the index
     * of the first reference here (Map::content finds the contents); -1 for
     * every tileset that holds its own. */
    int shares = -1;
    std::string dir; /* folder that relative image paths start from */
    std::string name;
    int tilewidth = 0, tileheight = 0;
    int spacing = 0, margin = 0;
    int tilecount = 0, columns = 0;
    int offsetx = 0, offsety = 0; /* tileoffset */
    std::string image;            /* the tileset picture, or empty for a collection */
    int imagewidth = 0, imageheight = 0;
    bool has_trans = false;
    uint32_t trans = 0; /* 0xRRGGBB */
    std::vector<Tile> tiles;
    Properties props;
    std::string objectalignment;         /* as written; empty: unspecified */
    const Tile *find_tile(int id) const; /* a linear search: index tiles for many lookups */
};

/* A rectangle of cells of an infinite map's layer. */
struct Chunk {
    int x = 0, y = 0, width = 0, height = 0; /* cells */
    Gids gids;
};

/* An object that shows a tile (it has a gid); other objects are only counted. */
struct TileObject {
    int id = 0;
    uint32_t gid = 0;             /* with its flip bits */
    double x = 0, y = 0;          /* pixels: the anchor, the bottom-left corner unless the
                                     tileset's objectalignment says otherwise */
    double width = 0, height = 0; /* pixels; 0: not given (the tile's own size) */
    double rotation = 0;          /* degrees clockwise */
    bool visible = true;
    bool templated = false; /* made from a template file, which is not read */
};

struct Layer {
    enum Kind { TILES, OBJECTS, IMAGE, GROUP };
    Kind kind = TILES;
    int id = 0;
    std::string name;
    bool visible = true;
    double opacity = 1.0;
    std::string tint; /* "#aarrggbb" or "#rrggbb"; empty: none */
    double offsetx = 0, offsety = 0;
    double parallaxx = 1, parallaxy = 1;
    Properties props;
    /* tile layers */
    int width = 0, height = 0; /* cells */
    Gids gids;                 /* finite maps: width * height, row after row */
    std::vector<Chunk> chunks; /* infinite maps */
    /* how a writer stores the data: "" (XML tiles, TMX only), "csv", "base64",
     * with compression "", "zlib", "gzip" or "zstd"; readers record what they read */
    std::string encoding = "csv", compression;
    /* object layers: how many objects, and those that show tiles in the
     * order they are written, with the order Tiled draws them in ("topdown",
     * the default, or "index") */
    int objects = 0;
    std::vector<TileObject> tile_objects;
    std::string draworder;
    /* image layers */
    std::string image;
    /* groups */
    std::vector<Layer> children;
};

struct Map {
    std::string version = "1.8", tiledversion;
    std::string orientation = "orthogonal"; /* orthogonal, isometric, staggered, hexagonal */
    std::string renderorder = "right-down";
    int width = 0, height = 0;         /* cells (finite maps) */
    int tilewidth = 0, tileheight = 0; /* grid, pixels */
    int hexsidelength = 0;
    std::string staggeraxis, staggerindex; /* "x"/"y", "odd"/"even"; empty: none */
    bool infinite = false;
    std::string backgroundcolor;
    int nextlayerid = 1, nextobjectid = 1;
    Properties props;
    std::vector<Tileset> tilesets;
    std::vector<Layer> layers;
    /* The contents of tilesets[i]: itself, or the tileset it shares them with. */
    const Tileset &content(size_t i) const {
        const Tileset &t = tilesets[i];
        return t.shares >= 0 && (size_t)t.shares < tilesets.size() ? tilesets[(size_t)t.shares] : t;
    }
};

/* Reads a named file into bytes; false with the reason. The readers use it for
 * external tilesets; the fuzzer passes one that refuses everything. */
typedef std::function<bool(const std::string &path, std::string &bytes, std::string &why)>
    FileReader;
/* A FileReader over the file system through the tools' input reader
 * (cli_open_regular): a folder, FIFO or device is refused without blocking,
 * and so is a file over max_bytes. */
FileReader file_reader(size_t max_bytes = 64u << 20);
/* Reads path whole through reader; false with "PATH: reason". */
bool read_whole(const FileReader &reader, const std::string &path, std::string &bytes,
                std::string &why);

/* The external tilesets a map has read so far: file_key of the file -> the
 * index of the tileset in the map that holds its contents. */
typedef std::map<std::string, int> TilesetFiles;

/* Reads the external tileset that ts.source names (relative to dir) into ts,
 * keeping its firstgid and source, and sets ts.dir to the tileset's folder;
 * index is the place ts will take among the map's tilesets. A file the map
 * has named before (under any spelling of its path) is not read again: ts
 * then only shares the contents of that tileset (Tileset::shares). A file
 * that cannot be read fails with "the tileset PATH: reason", which the caller
 * prefixes with where the map names it. */
bool read_external_tileset(const FileReader &reader, const std::string &dir, TilesetFiles &files,
                           int index, Tileset &ts, std::string &why);

/* Folder part of a path ("" or ending in '/'), and a path joined to a folder
 * unless it is absolute. */
std::string dir_of(const std::string &path);
std::string join_path(const std::string &dir, const std::string &name);
/* What tells one file from another: its device and inode where the file
 * exists, else its path with "." parts and doubled slashes taken out, so
 * that "./a.png", ".//a.png" and "a.png" are one file. */
std::string file_key(const std::string &path);

/* Readers. name is the file name used in messages and dir the folder that
 * external tileset and image paths are relative to. They return false with a
 * message in why that begins with name. */
bool read_tmx(const std::string &text, const std::string &name, const std::string &dir,
              const FileReader &reader, Map &out, std::string &why);
bool read_tmj(const std::string &text, const std::string &name, const std::string &dir,
              const FileReader &reader, Map &out, std::string &why);
/* Tilesets alone (external files); firstgid and source are left to the caller. */
bool read_tsx(const std::string &text, const std::string &name, Tileset &out, std::string &why);
bool read_tsj(const std::string &text, const std::string &name, Tileset &out, std::string &why);
/* The map file at path, TMX or TMJ by content (a '<' or a '{' first). */
bool read_map_file(const std::string &path, const FileReader &reader, Map &out, std::string &why);

/* Writers. A tileset with a non-empty source is written as a reference to
 * that external file; its own contents then go to write_tsx/write_tsj. */
bool write_tmx(const Map &map, std::string &out, std::string &why);
bool write_tmj(const Map &map, std::string &out, std::string &why);
bool write_tsx(const Tileset &ts, std::string &out, std::string &why);
bool write_tsj(const Tileset &ts, std::string &out, std::string &why);

/* Layer data codecs. decode_cells turns the text of a layer's data (csv, or
 * base64 with an optional compression) into exactly count cells, refusing
 * anything else; a compressed stream is never inflated past what the cells
 * need. encode_cells is the reverse. */
bool decode_cells(const std::string &text, const std::string &encoding,
                  const std::string &compression, size_t count, Gids &cells, std::string &why);
bool encode_cells(const uint32_t *cells, size_t count, int width, const std::string &encoding,
                  const std::string &compression, std::string &out, std::string &why);
template <typename Cells>
bool encode_cells(const Cells &cells, int width, const std::string &encoding,
                  const std::string &compression, std::string &out, std::string &why) {
    return encode_cells(cells.data(), cells.size(), width, encoding, compression, out, why);
}
bool base64_decode(const std::string &text, std::vector<uint8_t> &out, std::string &why);
std::string base64_encode(const uint8_t *data, size_t size);
/* Inflates a zlib, gzip or zstd stream into exactly need bytes. */
bool inflate_exact(const std::string &compression, const std::vector<uint8_t> &in, size_t need,
                   std::vector<uint8_t> &out, std::string &why);
bool deflate_data(const std::string &compression, const std::vector<uint8_t> &in,
                  std::vector<uint8_t> &out, std::string &why);

} // namespace tiled

#endif
