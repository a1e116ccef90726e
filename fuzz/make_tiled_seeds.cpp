/* make_tiled_seeds.cpp - writes the seed corpus of the Tiled fuzz target
 * into the folder given: small TMX and TMJ maps of every orientation, data
 * encoding, infinite chunks, groups, flips, animations and properties, made
 * with the Tiled library's own writers. */
#include "tiledmodel.h"

#include <stdio.h>

#include <string>

using namespace tiled;

// Builds one small map per orientation, saves it through the library's writers in each data
// encoding, and adds one infinite map from literal text. base supplies the content, main sets the
// encoding on the layers, and save puts the text on disk. The folder must already exist, since
// nothing here creates it.
static void save(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// The sizes must agree: a 64 x 64 picture of 16-pixel tiles gives 4 columns and 16 tiles, and 4 x
// 3 cells need 12 gids.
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
    ts.imageheight = 64;
    ts.tilecount = 16;
    ts.columns = 4;
    ts.has_trans = true;
    ts.trans = 0xff00ff;
    Tile anim;
    anim.id = 1;
    anim.animation = {{2, 100}, {3, 250}};
    anim.props = {{"solid", "bool", "true"}, {"userbyte1", "int", "7"}};
    ts.tiles.push_back(anim);
    m.tilesets.push_back(ts);
    Layer l;
    l.name = "ground";
    l.width = 4;
    l.height = 3;
    // A flip is a high bit joined to the tile number in the same value, and 0 is an empty cell.
    l.gids = {1, 2, 3, 0, 5 | GID_FLIP_H, 6 | GID_FLIP_D, 7 | GID_FLIP_V, 8, 0, 0, 2, 16};
    m.layers.push_back(l);
    Layer g;
    g.kind = Layer::GROUP;
    g.name = "group";
    Layer top = l;
    top.name = "top";
    top.opacity = 0.5;
    // The group is filled before it is added to the map, because push_back stores a copy.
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
            // The layer inside the group carries its own encoding, so the children are set too;
            // base nests no deeper than this.
            for (Layer &l : m.layers) {
                l.encoding = e[0];
                l.compression = e[1];
                for (Layer &c : l.children)
                    c.encoding = e[0], c.compression = e[1];
            }
            // n moves on only when a writer succeeds, so the numbers have no gaps, and both
            // formats share it: seed0.tmx is followed by seed1.tmj.
            if (write_tmx(m, out, why)) save(dir + "/seed" + std::to_string(n++) + ".tmx", out);
            // An entry with an empty encoding name is written as TMX only.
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
    // Both chunks lie outside the stated 4 x 3 size, one of them at a negative x.
    save(dir + "/seed" + std::to_string(n++) + ".tmx", tmx);
    return 0;
}
