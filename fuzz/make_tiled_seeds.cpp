/* make_tiled_seeds.cpp - writes the seed corpus of the Tiled fuzz target
 * into the folder given: small TMX and TMJ maps of every orientation, data
 * encoding, infinite chunks, groups, flips, animations and properties, made
 * with the Tiled library's own writers. */
#include "tiledmodel.h"
#include "tiledscheme.h"

#include <stdio.h>

#include <string>

using namespace tiled;

// Opens in binary mode so that the bytes on disk are exactly those of text on every platform. The
// folder in path must exist already: when the file cannot be opened the function returns without a
// message, and the caller goes on to the next seed.
static void save(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// Gives the finite map that the seeds built in memory start from: one tileset, one tile layer and
// one group holding a second tile layer. Callers get their own copy and change only what their
// case is about, so sizes, gids and tileset must stay consistent with each other here.
static Map base(const std::string &orientation) {
    Map m;
    m.orientation = orientation;
    m.width = 4;
    m.height = 3;
    m.tilewidth = 16;
    m.tileheight = 16;
    if (orientation == "staggered") {
        m.staggeraxis = "y";
        m.staggerindex = "odd";
    }
    Tileset ts;
    ts.name = "t";
    ts.tilewidth = 16;
    ts.tileheight = 16;
    ts.image = "t.png";
    ts.imagewidth = 64;
    // The image size, tile count and columns must agree: 64 / 16 gives 4 columns and 4 rows, hence
    // 16 tiles.
    ts.imageheight = 64;
    ts.tilecount = 16;
    ts.columns = 4;
    ts.has_trans = true;
    ts.trans = 0xff00ff;
    Tile anim;
    // Tile ids count from 0 within the tileset, unlike the gids in the layers. Tile 1 shows tile 2
    // for 100 ms, then tile 3 for 250 ms, and is not a frame of its own animation.
    anim.id = 1;
    anim.animation = {{2, 100}, {3, 250}};
    anim.props = {{"solid", "bool", "true"}, {"userbyte1", "int", "7"}};
    ts.tiles.push_back(anim);
    m.tilesets.push_back(ts);
    Layer l;
    l.name = "ground";
    l.width = 4;
    l.height = 3;
    // Twelve gids, row by row, for 4 x 3 cells; 0 is an empty cell. The middle row puts each flip
    // flag on a different tile by setting a high bit above the tile number, and leaves 8 plain for
    // comparison.
    l.gids = {1, 2, 3, 0, 5 | GID_FLIP_H, 6 | GID_FLIP_D, 7 | GID_FLIP_V, 8, 0, 0, 2, 16};
    m.layers.push_back(l);
    Layer g;
    g.kind = Layer::GROUP;
    g.name = "group";
    // A copy of the ground layer, so both have the same cells; the changes below do not reach the
    // one already stored in the map.
    Layer top = l;
    top.name = "top";
    top.opacity = 0.5;
    g.children.push_back(top);
    m.layers.push_back(g);
    return m;
}

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    std::string dir = argv[1];
    std::string why, out;
    int n = 0;
    const char *encodings[][2] = {{"csv", ""},        {"base64", ""},     {"base64", "zlib"},
                                  {"base64", "gzip"}, {"base64", "zstd"}, {"", ""}};
    for (const char *orient : {"orthogonal", "staggered", "isometric"})
        for (auto &e : encodings) {
            Map m = base(orient);
            // The format is set per layer, so the layers inside the group need it as well. One
            // level of children is enough because base() nests no deeper.
            for (Layer &l : m.layers) {
                l.encoding = e[0];
                l.compression = e[1];
                for (Layer &c : l.children)
                    c.encoding = e[0], c.compression = e[1];
            }
            // The counter advances only once a writer has succeeded, so a map it rejects leaves no
            // gap in the numbers. TMX and TMJ files share the one sequence.
            if (write_tmx(m, out, why)) save(dir + "/seed" + std::to_string(n++) + ".tmx", out);
            if (e[0][0] && write_tmj(m, out, why))
                save(dir + "/seed" + std::to_string(n++) + ".tmj", out);
        }
    /* An infinite map of two chunks. */
    Map m = base("orthogonal");
    m.infinite = true;
    m.layers.resize(1);
    Layer &l = m.layers[0];
    Chunk a, b;
    a.x = -16, a.y = 0, a.width = 2, a.height = 2, a.gids = {1, 0, 0, 2};
    b.x = 16, b.y = 16, b.width = 2, b.height = 2, b.gids = {3, 4, 5, 6};
    l.chunks = {a, b};
    l.gids.clear();
    /* The writers keep finite layers; an infinite one is written by hand. */
    std::string tmx =
        "<?xml version=\"1.0\"?>\n<map version=\"1.8\" orientation=\"orthogonal\" width=\"4\" "
        "height=\"3\" tilewidth=\"16\" tileheight=\"16\" infinite=\"1\">\n"
        " <tileset firstgid=\"1\" name=\"t\" tilewidth=\"16\" tileheight=\"16\" tilecount=\"16\" "
        "columns=\"4\"><image source=\"t.png\" width=\"64\" height=\"64\"/></tileset>\n"
        " <layer name=\"l\" width=\"4\" height=\"3\"><data encoding=\"csv\">\n"
        "  <chunk x=\"-16\" y=\"0\" width=\"2\" height=\"2\">1,0,0,2</chunk>\n"
        "  <chunk x=\"16\" y=\"16\" width=\"2\" height=\"2\">3,4,5,6</chunk>\n"
        " </data></layer>\n</map>\n";
    // Chunk positions are in tiles. These two cover columns -16 to -15 and 16 to 17, rows 0 to 1
    // and 16 to 17, so the cells span 34 x 18 although the map declares 4 x 3.
    save(dir + "/seed" + std::to_string(n++) + ".tmx", tmx);

    /* A map as our export writes it: the header, block records, an
     * animation and the cells in properties. */
    Map e = base("orthogonal");
    e.layers.clear();
    e.tilesets[0].tiles.clear();
    e.tilesets[0].has_trans = true;
    std::vector<uint8_t> blocks(2 * 32, 0), cells, anims;
    // With 32 bytes to a record, these are bytes 0, 4 and 31 of the second record; the first stays
    // all zero.
    blocks[32] = 1, blocks[36] = 2, blocks[63] = 0x11;
    // Appends v low byte first whatever the host's byte order: 2 becomes 2, 0, 0, 0.
    auto put32 = [](std::vector<uint8_t> &b, uint32_t v) {
        for (int i = 0; i < 4; i++)
            b.push_back((uint8_t)(v >> (8 * i)));
    };
    // The leading 2 matches the two 16-byte groups that follow, each four single bytes and three
    // 32-bit values. With the three closing values the data is 4 + 32 + 12 = 48 bytes.
    put32(anims, 2);
    anims.insert(anims.end(), {255, 0, 0, 0}), put32(anims, 0), put32(anims, 0), put32(anims, 0);
    anims.insert(anims.end(), {1, 3, 3, 0}), put32(anims, 0), put32(anims, 0), put32(anims, 2);
    put32(anims, 2), put32(anims, 0), put32(anims, 1);
    // Two bytes a cell, low byte first. Every third cell is 0xffff, which is -1 as a signed 16-bit
    // number; the cells begin 0, 1, -1, 1, 0, -1.
    for (int c = 0; c < 12; c++)
        cells.push_back(c % 3 == 2 ? 0xff : (uint8_t)(c % 2)),
            cells.push_back(c % 3 == 2 ? 0xff : 0);
    // The byte vectors are packed into strings here, so they must be complete by this point.
    e.props = {{FMP_FORMAT, "string", "1"},
               {FMP_HEADER, "string", "1,1,16,32,2,4,0"},
               {FMP_BLOCKS, "string", pack_bytes(blocks)},
               {FMP_ANIMS, "string", pack_bytes(anims)}};
    Layer g;
    g.kind = Layer::GROUP;
    g.name = "layer 0";
    g.props = {{FMP_CELLS, "string", pack_bytes(cells)}};
    Layer bgl, fgl;
    bgl.name = "background", fgl.name = "foreground";
    bgl.width = fgl.width = 4, bgl.height = fgl.height = 3;
    // The foreground shows the same pattern as the packed cells: -1 becomes gid 2, 1 becomes gid 3
    // and 0 stays empty, so it begins 0, 3, 2, 3, 0, 2. Change both loops together.
    for (int c = 0; c < 12; c++) {
        bgl.gids.push_back(0);
        fgl.gids.push_back(c % 3 == 2 ? 2 : c % 2 ? 3 : 0);
    }
    // The group takes copies of both layers, so their gids have to be filled in first.
    g.children = {bgl, fgl};
    e.layers.push_back(g);
    if (write_tmx(e, out, why)) save(dir + "/seed" + std::to_string(n++) + ".tmx", out);
    if (write_tmj(e, out, why)) save(dir + "/seed" + std::to_string(n++) + ".tmj", out);

    /* Maps from the wild, written by hand as Tiled writes them: tile
     * objects on and off the grid, a background colour, external tilesets
     * named twice, tiles larger than the grid, and the JSON of Tiled 1.1. */
    save(dir + "/seed" + std::to_string(n++) + ".tmx",
         "<?xml version=\"1.0\"?>\n<map version=\"1.8\" orientation=\"orthogonal\" width=\"4\" "
         "height=\"3\" tilewidth=\"16\" tileheight=\"16\" backgroundcolor=\"#336699\">\n"
         " <tileset firstgid=\"1\" source=\"a.tsx\"/>\n <tileset firstgid=\"20\" "
         "source=\"./a.tsx\"/>\n <tileset firstgid=\"40\" source=\"b.tsj\"/>\n"
         " <tileset firstgid=\"60\" name=\"big\" tilewidth=\"32\" tileheight=\"48\" "
         "objectalignment=\"topleft\"><tileoffset x=\"-4\" y=\"6\"/><image "
         "source=\"t.png\"/></tileset>\n"
         " <layer name=\"l\" width=\"4\" height=\"3\"><data "
         "encoding=\"csv\">1,2,21,0,41,43,60,0,0,0,0,61</data></layer>\n"
         " <layer name=\"empty\" width=\"4\" height=\"3\"><data "
         "encoding=\"csv\">0,0,0,0,0,0,0,0,0,0,0,0</data></layer>\n"
         " <objectgroup name=\"o\" draworder=\"index\">\n"
         "  <object id=\"1\" gid=\"2\" x=\"16\" y=\"32\" width=\"16\" height=\"16\"/>\n"
         "  <object id=\"2\" gid=\"2147483651\" x=\"16\" y=\"32\" width=\"16\" height=\"16\"/>\n"
         "  <object id=\"3\" gid=\"60\" x=\"32\" y=\"0\" width=\"32\" height=\"48\"/>\n"
         "  <object id=\"4\" gid=\"3\" x=\"5\" y=\"7\" width=\"16\" height=\"16\" "
         "rotation=\"90\"/>\n"
         "  <object id=\"5\" template=\"t.tx\" x=\"0\" y=\"0\"/>\n"
         "  <object id=\"6\" x=\"1\" y=\"2\" width=\"3\" height=\"4\"/>\n"
         " </objectgroup>\n</map>\n");
    // Here tiles and properties are objects keyed by id or name, with the types in separate
    // objects, where later Tiled versions write arrays. Two tilesets name the same source, so gid
    // 31 is its tile 1 (31 - 30) and gid 52 its tile 2 (52 - 50).
    save(dir + "/seed" + std::to_string(n++) + ".tmj",
         "{\"version\":1.1,\"orientation\":\"orthogonal\",\"width\":3,\"height\":2,"
         "\"tilewidth\":16,\"tileheight\":16,\"infinite\":false,"
         "\"properties\":{\"title\":\"old\",\"n\":3},\"propertytypes\":{\"title\":\"string\"},"
         "\"tilesets\":[{\"firstgid\":1,\"name\":\"t\",\"tilewidth\":16,\"tileheight\":16,"
         "\"image\":\"t.png\",\"tiles\":{\"0\":{\"animation\":[{\"tileid\":1,\"duration\":100},"
         "{\"tileid\":2,\"duration\":200}]},\"3\":{\"type\":\"solid\"}},"
         "\"tileproperties\":{\"1\":{\"userbyte1\":7,\"seethrough\":true}},"
         "\"tilepropertytypes\":{\"1\":{\"userbyte1\":\"int\",\"seethrough\":\"bool\"}}},"
         "{\"firstgid\":30,\"source\":\"x.tsx\"},{\"firstgid\":50,\"source\":\"x.tsx\"}],"
         "\"layers\":[{\"name\":\"a\",\"type\":\"tilelayer\",\"width\":3,\"height\":2,"
         "\"data\":[1,2,4,31,52,2],\"properties\":{\"x\":1}},"
         "{\"name\":\"o\",\"type\":\"objectgroup\",\"objects\":[{\"id\":1,\"gid\":3,\"x\":16,"
         "\"y\":16,\"width\":16,\"height\":16},{\"id\":2,\"x\":1,\"y\":1}]}]}\n");
    // The cells lie outside the declared 4 x 3 on several sides: the hidden layer reaches column
    // -20, the visible one row -1, and the object starts at column 320 / 16 = 20. The map's extent
    // therefore depends on whether hidden layers and objects are counted.
    save(dir + "/seed" + std::to_string(n++) + ".tmx",
         "<map version=\"1.8\" orientation=\"orthogonal\" width=\"4\" height=\"3\" "
         "tilewidth=\"16\" tileheight=\"16\" infinite=\"1\"><tileset firstgid=\"1\" "
         "source=\"a.tsx\"/><layer name=\"h\" width=\"4\" height=\"3\" visible=\"0\"><data "
         "encoding=\"csv\"><chunk x=\"-20\" y=\"5\" width=\"2\" height=\"1\">1,2</chunk></data>"
         "</layer><layer name=\"v\" width=\"4\" height=\"3\"><data encoding=\"csv\"><chunk x=\"3\" "
         "y=\"-1\" width=\"1\" height=\"2\">2,0</chunk></data></layer><objectgroup name=\"o\">"
         "<object id=\"1\" gid=\"1\" x=\"320\" y=\"160\" width=\"16\" "
         "height=\"16\"/></objectgroup></map>\n");
    return 0;
}
