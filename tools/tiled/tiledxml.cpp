/* tiledxml.cpp - TMX maps and TSX tilesets, read and written with pugixml.
 * The reader checks every number it keeps and every size before it
 * allocates; refusals name the file, the line and the element. */
#include "tiledmodel.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <unordered_set>

#include <pugixml.hpp>

namespace tiled {

namespace {

// Reads the elements of one document into the model. The methods return false with why set at the
// first refusal, and callers pass that straight up, so an output may be half filled after a
// failure. The running totals live here and not in the layers, so one Reader has to see a whole
// map for the limits on cells and tile objects to hold.
struct Reader {
    std::string name; /* file name for messages */
    // Borrowed from the string given to open_document, not copied: that string has to outlive the
    // Reader, or where() counts lines in freed memory.
    const char *text = nullptr;
    size_t size = 0;
    long long cells = 0;   /* cells of all layers so far */
    long long objects = 0; /* tile objects of all object layers so far */

    /* "FILE:LINE: <element name="...">": only made for a message, as it
     * counts the lines up to the element. */
    std::string where(const pugi::xml_node &n) const {
        long line = 1;
        ptrdiff_t off = n.offset_debug();
        for (ptrdiff_t i = 0; i < off && (size_t)i < size; i++)
            if (text[i] == '\n') line++;
        std::string s = name + ":" + std::to_string(line) + ": <" + n.name();
        if (n.attribute("name"))
            s += std::string(" name=\"") + shown_name(n.attribute("name").value()) + "\"";
        return s + ">";
    }
    // Returns false whatever happens, so a refusal can be written as one return statement.
    bool fail(const pugi::xml_node &n, std::string &why, const std::string &what) const {
        why = where(n) + ": " + what;
        return false;
    }
    /* An integer attribute within lo..hi; absent gives def. */
    bool get_int(const pugi::xml_node &n, const char *attr, long long def, long long lo,
                 long long hi, int &out, std::string &why) const {
        pugi::xml_attribute a = n.attribute(attr);
        if (!a) {
            // The default is not held against lo..hi. Callers rely on that: tilewidth is read with
            // default 0 and range 1 and up, so an absent one gets through here as 0 and needs a
            // check of its own.
            out = (int)def;
            return true;
        }
        const char *s = a.value();
        char *end;
        errno = 0;
        long long v = strtoll(s, &end, 10);
        // An empty value, trailing characters and overflow (errno) are refused along with values
        // out of range: "12" gives 12, while "12px" and "1.5" leave end short of the terminator.
        // As lo and hi have to lie within int, the cast below loses nothing.
        if (!*s || *end || errno || v < lo || v > hi)
            return fail(n, why,
                        std::string(attr) + "=\"" + shown_name(s) + "\" is not a whole number in " +
                            std::to_string(lo) + ".." + std::to_string(hi));
        out = (int)v;
        return true;
    }
    bool get_double(const pugi::xml_node &n, const char *attr, double def, double &out,
                    std::string &why) const {
        pugi::xml_attribute a = n.attribute(attr);
        if (!a) {
            out = def;
            return true;
        }
        const char *s = a.value();
        char *end;
        double v = strtod(s, &end);
        // strtod also takes "inf" and "nan" and turns 1e400 into infinity, so isfinite is needed
        // besides the check of end. The bound of 1e9 on either side is the same for every
        // attribute read this way.
        if (!*s || *end || !isfinite(v) || fabs(v) > 1e9)
            return fail(n, why, std::string(attr) + "=\"" + shown_name(s) + "\" is not a number");
        out = v;
        return true;
    }
    bool get_colour(const pugi::xml_node &n, const char *attr, bool &has, uint32_t &rgb,
                    std::string &why) const {
        pugi::xml_attribute a = n.attribute(attr);
        has = false;
        if (!a) return true;
        std::string s = a.value();
        if (!s.empty() && s[0] == '#') s = s.substr(1);
        // "#ff102030" loses the # and then its first two digits, which leaves "102030" and rgb
        // 0x102030. A value without # is taken too.
        if (s.size() == 8) s = s.substr(2); /* #aarrggbb: the colour only */
        char *end;
        unsigned long v = strtoul(s.c_str(), &end, 16);
        // The length is checked as well as end: strtoul would take "fff" without complaint, but
        // only six digits are a colour here. An attribute that is present but empty is refused,
        // while an absent one just leaves has false.
        if (s.size() != 6 || *end)
            return fail(n, why,
                        std::string(attr) + "=\"" + shown_name(a.value()) + "\" is not a colour");
        has = true;
        rgb = (uint32_t)v;
        return true;
    }

    // Appends to out without clearing it, so the caller passes a fresh list. The order of the file
    // is kept, and a repeated name is kept twice.
    bool properties(const pugi::xml_node &parent, Properties &out, std::string &why) const {
        for (pugi::xml_node ps : parent.children("properties"))
            for (pugi::xml_node p : ps.children("property")) {
                Property prop;
                prop.name = p.attribute("name").value();
                if (p.attribute("type")) prop.type = p.attribute("type").value();
                // Tiled stores a string of several lines as the text of the element instead of a
                // value attribute, so the text is the fallback. An attribute that is present but
                // empty still counts as the value.
                prop.value = p.attribute("value") ? p.attribute("value").value() : p.text().get();
                if (prop.name.empty()) return fail(p, why, "a property without a name");
                if (out.size() > 100000) return fail(p, why, "too many properties");
                out.push_back(prop);
            }
        return true;
    }

    // has_trans and trans go together: both are given for a tileset's image, and both are null for
    // a single tile's image, whose trans attribute is then not looked at. Width and height are 0
    // when the file does not state them.
    bool image(const pugi::xml_node &img, std::string &src, int &w, int &h, bool *has_trans,
               uint32_t *trans, std::string &why) const {
        src = img.attribute("source").value();
        if (src.empty())
            return fail(img, why, "an image without a source (embedded image data is not read)");
        if (!get_int(img, "width", 0, 0, 1 << 20, w, why)) return false;
        if (!get_int(img, "height", 0, 0, 1 << 20, h, why)) return false;
        if (has_trans && !get_colour(img, "trans", *has_trans, *trans, why)) return false;
        return true;
    }

    // Serves the root of a TSX file as well as a tileset embedded in a map. It leaves firstgid,
    // source and dir alone, as those belong to the reference in the map and are set by read_tmx.
    bool tileset(const pugi::xml_node &ts, Tileset &out, std::string &why) const {
        out.name = ts.attribute("name").value();
        if (!get_int(ts, "tilewidth", 0, 1, MAX_TILE_SIDE, out.tilewidth, why)) return false;
        if (!get_int(ts, "tileheight", 0, 1, MAX_TILE_SIDE, out.tileheight, why)) return false;
        // Catches the absent attributes that get_int let through as 0. After this line both sides
        // are at least 1.
        if (!ts.attribute("tilewidth") || !ts.attribute("tileheight"))
            return fail(ts, why, "a tileset needs tilewidth and tileheight");
        if (!get_int(ts, "spacing", 0, 0, MAX_TILE_SIDE, out.spacing, why)) return false;
        if (!get_int(ts, "margin", 0, 0, MAX_TILE_SIDE, out.margin, why)) return false;
        if (!get_int(ts, "tilecount", 0, 0, MAX_TILES, out.tilecount, why)) return false;
        if (!get_int(ts, "columns", 0, 0, MAX_TILES, out.columns, why)) return false;
        out.objectalignment = ts.attribute("objectalignment").value();
        if (pugi::xml_node off = ts.child("tileoffset")) {
            if (!get_int(off, "x", 0, -MAX_TILE_SIDE, MAX_TILE_SIDE, out.offsetx, why))
                return false;
            if (!get_int(off, "y", 0, -MAX_TILE_SIDE, MAX_TILE_SIDE, out.offsety, why))
                return false;
        }
        // A tileset without an image of its own is fine: its tiles may each bring one, read in the
        // loop below.
        if (pugi::xml_node img = ts.child("image"))
            if (!image(img, out.image, out.imagewidth, out.imageheight, &out.has_trans, &out.trans,
                       why))
                return false;
        if (!properties(ts, out.props, why)) return false;
        std::unordered_set<int> ids; /* a second tile of an id is refused */
        for (pugi::xml_node t : ts.children("tile")) {
            Tile tile;
            if (!t.attribute("id")) return fail(t, why, "a tile without an id");
            // MAX_TILES - 1 is the highest id, as ids count from 0. The ids need not be
            // consecutive or sorted, so a tile's place in out.tiles is not its id.
            if (!get_int(t, "id", 0, 0, MAX_TILES - 1, tile.id, why)) return false;
            if (!ids.insert(tile.id).second) return fail(t, why, "a second tile with this id");
            // Tiled files use either name for this attribute. class wins when both are there, and
            // with neither the type is empty.
            tile.type =
                t.attribute("class") ? t.attribute("class").value() : t.attribute("type").value();
            if (!properties(t, tile.props, why)) return false;
            if (pugi::xml_node img = t.child("image"))
                if (!image(img, tile.image, tile.imagewidth, tile.imageheight, nullptr, nullptr,
                           why))
                    return false;
            if (pugi::xml_node anim = t.child("animation"))
                for (pugi::xml_node f : anim.children("frame")) {
                    Frame fr;
                    if (!get_int(f, "tileid", 0, 0, MAX_TILES - 1, fr.tileid, why)) return false;
                    if (!get_int(f, "duration", 0, 0, 1 << 24, fr.duration, why)) return false;
                    // Tested before the push, so exactly 65536 frames are accepted and the next
                    // one is refused.
                    if (tile.animation.size() >= 65536)
                        return fail(f, why, "an animation of more than 65536 frames");
                    tile.animation.push_back(fr);
                }
            if ((long long)out.tiles.size() >= MAX_TILES) return fail(t, why, "too many tiles");
            out.tiles.push_back(std::move(tile));
        }
        return true;
    }

    // Has to run before the cells are read, since cells_of and the decoder size their output by
    // count. The total grows over all layers and chunks, so many layers that each pass the limit
    // for one can still be refused together.
    bool add_cells(const pugi::xml_node &n, long long count, std::string &why) {
        cells += count;
        if (count > MAX_LAYER_CELLS || cells > MAX_TOTAL_CELLS)
            return fail(n, why,
                        "more cells than this converter takes (" + std::to_string(MAX_LAYER_CELLS) +
                            " a layer)");
        return true;
    }

    /* The cells of a <data> or <chunk> element: count of them, exactly. */
    bool cells_of(const pugi::xml_node &n, const std::string &encoding,
                  const std::string &compression, size_t count, Gids &out, std::string &why) const {
        // No encoding means one <tile> child for each cell. Otherwise the text of the element
        // holds all cells, and decode_cells takes it apart.
        if (encoding.empty()) {
            if (!compression.empty()) return fail(n, why, "XML tiles cannot be compressed");
            out.clear();
            for (pugi::xml_node t : n.children("tile")) {
                // Refusing here, before the push, keeps out from growing past count however many
                // elements the file has. Too few are found after the loop.
                if (out.size() == count)
                    return fail(t, why,
                                "more <tile> elements than the " + std::to_string(count) +
                                    " cells of the layer");
                pugi::xml_attribute g = t.attribute("gid");
                // A <tile> without gid is an empty cell and stays 0; put_layers writes empty cells
                // the same way.
                unsigned long long v = 0;
                if (g) {
                    char *end;
                    errno = 0;
                    v = strtoull(g.value(), &end, 10);
                    // The minus sign needs its own test because strtoull negates instead of
                    // failing: "-18446744073709551615" would come out as 1. All 32 bits are
                    // allowed, as TMX keeps the flip flags in the top bits of a gid.
                    if (!*g.value() || *end || errno || v > 0xffffffffull || g.value()[0] == '-')
                        return fail(t, why,
                                    std::string("gid=\"") + shown_name(g.value()) +
                                        "\" is not a tile id");
                }
                out.push_back((uint32_t)v);
            }
            if (out.size() != count)
                return fail(n, why,
                            "holds " + std::to_string(out.size()) +
                                " <tile> elements, the layer has " + std::to_string(count));
            return true;
        }
        // decode_cells knows nothing of the file, so its reason is collected apart and fail() puts
        // the file, line and element in front.
        std::string reason;
        if (!decode_cells(n.text().get(), encoding, compression, count, out, reason))
            return fail(n, why, reason);
        return true;
    }

    /* The objects of an object layer: counted, and those that show a tile
     * (or come from a template, which may) kept. */
    bool objects_of(const pugi::xml_node &l, Layer &out, std::string &why) {
        out.draworder = l.attribute("draworder").value();
        for (pugi::xml_node o : l.children("object")) {
            // Counts every object, also those not kept below, and stops at 1 << 30 so that the
            // counter cannot overflow.
            if (out.objects < (1 << 30)) out.objects++;
            pugi::xml_attribute g = o.attribute("gid");
            bool templated = o.attribute("template");
            if (!g && !templated) continue;
            // This is the Reader's total over all object layers, not out.objects. Only objects
            // with a gid or a template reach it, and exactly MAX_OBJECTS of them are allowed.
            if (++objects > MAX_OBJECTS)
                return fail(o, why,
                            "more than " + std::to_string(MAX_OBJECTS) +
                                " tile objects in the map");
            TileObject t;
            t.templated = templated;
            // An object with only a template keeps the gid that TileObject starts with. The
            // templated flag is what tells the two cases apart.
            if (g) {
                char *end;
                errno = 0;
                unsigned long long v = strtoull(g.value(), &end, 10);
                if (!*g.value() || *end || errno || v > 0xffffffffull || g.value()[0] == '-')
                    return fail(o, why,
                                std::string("gid=\"") + shown_name(g.value()) +
                                    "\" is not a tile id");
                t.gid = (uint32_t)v;
            }
            if (!get_int(o, "id", 0, 0, 1 << 30, t.id, why)) return false;
            // Attributes absent from the element read as 0, and visible as 1, for templated
            // objects too: the template itself is not opened here, so such values need not be the
            // ones it holds.
            if (!get_double(o, "x", 0, t.x, why) || !get_double(o, "y", 0, t.y, why) ||
                !get_double(o, "width", 0, t.width, why) ||
                !get_double(o, "height", 0, t.height, why) ||
                !get_double(o, "rotation", 0, t.rotation, why))
                return false;
            int vis;
            if (!get_int(o, "visible", 1, 0, 1, vis, why)) return false;
            t.visible = vis != 0;
            out.tile_objects.push_back(t);
        }
        return true;
    }

    bool layer(const pugi::xml_node &l, const Map &map, Layer &out, std::string &why) {
        std::string k = l.name();
        // Any other name falls through to GROUP. layers() lets only the four known names pass and
        // keeps groups to itself, so the three kinds before it are what arrives here.
        out.kind = k == "layer"         ? Layer::TILES
                   : k == "objectgroup" ? Layer::OBJECTS
                   : k == "imagelayer"  ? Layer::IMAGE
                                        : Layer::GROUP;
        if (!layer_common(l, out, why)) return false;
        if (out.kind == Layer::OBJECTS) return objects_of(l, out, why);
        if (out.kind == Layer::IMAGE) {
            // pugixml gives empty handles for a missing child or attribute, so an image layer
            // without an image ends with an empty string and is not refused.
            out.image = l.child("image").attribute("source").value();
            return true;
        }
        // Returns without setting why, so a group must not be sent here: the failure would carry
        // no message.
        if (out.kind == Layer::GROUP) return false; /* handled by the caller */
        // The map's size is the default, so the map's width and height have to be read before its
        // layers.
        if (!get_int(l, "width", map.width, 0, MAX_SIDE, out.width, why)) return false;
        if (!get_int(l, "height", map.height, 0, MAX_SIDE, out.height, why)) return false;
        pugi::xml_node d = l.child("data");
        if (!d) return fail(l, why, "a tile layer without <data>");
        // Both are kept in the layer, not only used for decoding, so that put_layers can write the
        // cells in the same form.
        out.encoding = d.attribute("encoding").value();
        out.compression = d.attribute("compression").value();
        if (!map.infinite) {
            // In a finite map every tile layer must cover the map exactly. In an infinite one the
            // size is not compared, and the cells come from the chunks.
            if (out.width != map.width || out.height != map.height)
                return fail(l, why,
                            "the layer is " + std::to_string(out.width) + "x" +
                                std::to_string(out.height) + " cells, the map " +
                                std::to_string(map.width) + "x" + std::to_string(map.height));
            // Widened before multiplying, so the product is not formed in int. The limit is tested
            // on n before it becomes a size_t for cells_of.
            long long n = (long long)out.width * out.height;
            if (!add_cells(l, n, why)) return false;
            return cells_of(d, out.encoding, out.compression, (size_t)n, out.gids, why);
        }
        // Chunks carry no encoding of their own: the one on <data> holds for all of them. A <data>
        // without chunks gives a layer without cells, which is accepted.
        for (pugi::xml_node c : d.children("chunk")) {
            Chunk ch;
            const long long far = 1 << 24; /* chunk positions, cells from the origin */
            // Positions may be negative, as an infinite map grows in every direction; the size
            // must be at least 1 each way. A chunk of 16x16 adds 256 cells to the totals.
            if (!get_int(c, "x", 0, -far, far, ch.x, why)) return false;
            if (!get_int(c, "y", 0, -far, far, ch.y, why)) return false;
            if (!get_int(c, "width", 0, 1, MAX_SIDE, ch.width, why)) return false;
            if (!get_int(c, "height", 0, 1, MAX_SIDE, ch.height, why)) return false;
            long long n = (long long)ch.width * ch.height;
            if (!add_cells(c, n, why)) return false;
            if (!cells_of(c, out.encoding, out.compression, (size_t)n, ch.gids, why)) return false;
            out.chunks.push_back(std::move(ch));
        }
        return true;
    }

    // Calls itself for groups. depth is passed by value and falls back on return, while count is
    // one counter shared by the whole tree, so the limit on layers covers nested ones and the
    // groups themselves. The order of the file is kept.
    bool layers(const pugi::xml_node &parent, const Map &map, std::vector<Layer> &out, int depth,
                int &count, std::string &why) {
        for (pugi::xml_node l : parent.children()) {
            std::string k = l.name();
            // Other children, such as <properties> and <tileset>, share the parent with the layers
            // and are skipped, not refused.
            if (k != "layer" && k != "objectgroup" && k != "imagelayer" && k != "group") continue;
            if (++count > MAX_LAYERS)
                return fail(l, why, "more than " + std::to_string(MAX_LAYERS) + " layers");
            Layer lay;
            if (k == "group") {
                // Layers directly in the map are at depth 0, so MAX_DEPTH groups can sit inside
                // one another. This also bounds the recursion here and in put_layers for any map
                // that was read.
                if (depth >= MAX_DEPTH) return fail(l, why, "groups nested too deep");
                lay.kind = Layer::GROUP;
                if (!layer_common(l, lay, why)) return false;
                if (!layers(l, map, lay.children, depth + 1, count, why)) return false;
            } else if (!layer(l, map, lay, why)) {
                return false;
            }
            out.push_back(std::move(lay));
        }
        return true;
    }

    /* The attributes and properties every kind of layer has, groups included. */
    bool layer_common(const pugi::xml_node &l, Layer &out, std::string &why) const {
        // The defaults here (visible 1, opacity 1, offsets 0) are the values at which put_layers
        // leaves an attribute out. Change one side only, and layers read back differently.
        out.name = l.attribute("name").value();
        if (!get_int(l, "id", 0, 0, 1 << 30, out.id, why)) return false;
        int vis;
        if (!get_int(l, "visible", 1, 0, 1, vis, why)) return false;
        out.visible = vis != 0;
        if (!get_double(l, "opacity", 1, out.opacity, why)) return false;
        out.tint = l.attribute("tintcolor").value();
        if (!get_double(l, "offsetx", 0, out.offsetx, why)) return false;
        if (!get_double(l, "offsety", 0, out.offsety, why)) return false;
        if (!get_double(l, "parallaxx", 1, out.parallaxx, why)) return false;
        if (!get_double(l, "parallaxy", 1, out.parallaxy, why)) return false;
        return properties(l, out.props, why);
    }
};

// Loads text into doc and then checks its nesting. doc holds its own copy of the data, but a
// Reader set up afterwards still points into text.
bool parse(const std::string &text, const std::string &name, pugi::xml_document &doc,
           std::string &why) {
    pugi::xml_parse_result r =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r) {
        long line = 1;
        for (ptrdiff_t i = 0; i < r.offset && (size_t)i < text.size(); i++)
            if (text[i] == '\n') line++;
        why = name + ":" + std::to_string(line) + ": not well-formed XML (" + r.description() + ")";
        return false;
    }
    /* Nothing of ours walks elements recursively but groups, which have
     * their own bound; elements nested deeper than any map needs are refused
     * all the same, as they are in JSON. The walk is a loop. */
    int depth = 0;
    pugi::xml_node n = doc.first_child();
    while (n) {
        // Down first: depth counts the steps below the top-level nodes. In <a><b/></a>, a is at 0
        // and b at 1. Text is a node as well, so the text inside an element counts as one more
        // level.
        if (n.first_child()) {
            n = n.first_child();
            if (++depth > MAX_NESTING) {
                // Made only for the message, as the caller's Reader is not set up until parsing
                // has succeeded.
                Reader rd;
                rd.name = name;
                rd.text = text.data();
                rd.size = text.size();
                return rd.fail(
                    n, why, "elements nested more than " + std::to_string(MAX_NESTING) + " deep");
            }
            continue;
        }
        // Climbs until a node has a next sibling. After the last node the climb passes the
        // document itself: in <a><b/></a> it goes from b to a (0), to the document (-1) and to
        // null (-2), and the test of depth below ends the walk.
        while (n && !n.next_sibling()) {
            n = n.parent();
            depth--;
        }
        if (n) n = n.next_sibling();
        if (depth < 0 || (n && n == doc)) break;
    }
    return true;
}

} // namespace

/* Parses text, the XML of file name, into doc, and sets rd to read it. */
static bool open_document(const std::string &text, const std::string &name, pugi::xml_document &doc,
                          Reader &rd, std::string &why) {
    // The Reader is filled only after success; its counters keep what they had, so each document
    // gets a new one.
    if (!parse(text, name, doc, why)) return false;
    rd.name = name;
    rd.text = text.data();
    rd.size = text.size();
    return true;
}

// Does not reset out, and properties and tiles are appended, so the caller passes an empty
// Tileset. Whatever it has set besides, such as firstgid, stays.
bool read_tsx(const std::string &text, const std::string &name, Tileset &out, std::string &why) {
    pugi::xml_document doc;
    Reader rd;
    if (!open_document(text, name, doc, rd, why)) return false;
    pugi::xml_node ts = doc.child("tileset");
    if (!ts) {
        why = name + ": not a TSX tileset (no <tileset> element)";
        return false;
    }
    return rd.tileset(ts, out, why);
}

// The order matters: the map's own attributes come first because layer() needs width, height and
// infinite. Children are looked up by name, so where tilesets stand among the layers in the file
// makes no difference.
bool read_tmx(const std::string &text, const std::string &name, const std::string &dir,
              const FileReader &reader, Map &out, std::string &why) {
    pugi::xml_document doc;
    Reader rd;
    if (!open_document(text, name, doc, rd, why)) return false;
    pugi::xml_node m = doc.child("map");
    if (!m) {
        why = name + ": not a TMX map (no <map> element)";
        return false;
    }
    // Clears what an earlier read left. A text that does not parse or has no <map> returns before
    // this, with out unchanged.
    out = Map();
    out.version = m.attribute("version").value();
    out.tiledversion = m.attribute("tiledversion").value();
    out.orientation = m.attribute("orientation").value();
    // Unlike the strings around it, renderorder keeps the value a new Map has when the file leaves
    // it out.
    if (m.attribute("renderorder")) out.renderorder = m.attribute("renderorder").value();
    int inf;
    if (!rd.get_int(m, "infinite", 0, 0, 1, inf, why)) return false;
    out.infinite = inf != 0;
    if (!rd.get_int(m, "width", 0, 0, MAX_SIDE, out.width, why)) return false;
    if (!rd.get_int(m, "height", 0, 0, MAX_SIDE, out.height, why)) return false;
    if (!rd.get_int(m, "tilewidth", 0, 1, MAX_TILE_SIDE, out.tilewidth, why)) return false;
    if (!rd.get_int(m, "tileheight", 0, 1, MAX_TILE_SIDE, out.tileheight, why)) return false;
    if (!m.attribute("tilewidth") || !m.attribute("tileheight"))
        return rd.fail(m, why, "a map needs tilewidth and tileheight");
    if (!rd.get_int(m, "hexsidelength", 0, 0, MAX_TILE_SIDE, out.hexsidelength, why)) return false;
    out.staggeraxis = m.attribute("staggeraxis").value();
    out.staggerindex = m.attribute("staggerindex").value();
    out.backgroundcolor = m.attribute("backgroundcolor").value();
    if (!rd.get_int(m, "nextlayerid", 1, 0, 1 << 30, out.nextlayerid, why)) return false;
    if (!rd.get_int(m, "nextobjectid", 1, 0, 1 << 30, out.nextobjectid, why)) return false;
    if (!rd.properties(m, out.props, why)) return false;
    // One object for the whole map, handed to every call of read_external_tileset below.
    TilesetFiles files;
    for (pugi::xml_node t : m.children("tileset")) {
        Tileset ts;
        // Starts at 1 because gid 0 is the empty cell, and ends at GID_MASK. The default 1 is no
        // fallback: an absent firstgid passes here and is refused on its own below.
        if (!rd.get_int(t, "firstgid", 1, 1, GID_MASK, ts.firstgid, why)) return false;
        if (!t.attribute("firstgid")) return rd.fail(t, why, "a tileset without firstgid");
        if (out.tilesets.size() >= 4096) return rd.fail(t, why, "too many tilesets");
        ts.source = t.attribute("source").value();
        if (!ts.source.empty()) {
            if (!read_external_tileset(reader, dir, files, (int)out.tilesets.size(), ts, why)) {
                // Only messages that start with these 12 characters get the place of the <tileset>
                // element put in front; others go out as they came. Rewording those messages in
                // read_external_tileset therefore changes what the user sees, and the 12 must
                // match the prefix.
                if (why.compare(0, 12, "the tileset ") == 0) why = rd.where(t) + ": " + why;
                return false;
            }
        } else {
            // An embedded tileset takes the map's own directory. For an external one, dir is
            // passed to read_external_tileset instead.
            ts.dir = dir;
            if (!rd.tileset(t, ts, why)) return false;
        }
        out.tilesets.push_back(std::move(ts));
    }
    // Counts layers at all depths; layers() raises it through the reference.
    int count = 0;
    return rd.layers(m, out, out.layers, 0, count, why);
}

/* ------------------------------------------------------------- writing */

namespace {

// Returns early so that no empty <properties> element is written. pugixml copies the strings, so
// the temporary pointers are fine.
void put_properties(pugi::xml_node parent, const Properties &props) {
    if (props.empty()) return;
    pugi::xml_node ps = parent.append_child("properties");
    for (const Property &p : props) {
        pugi::xml_node e = ps.append_child("property");
        e.append_attribute("name") = p.name.c_str();
        // string is what TMX assumes without a type. The value goes out as an attribute even if it
        // was read from the element's text; properties() takes both forms.
        if (p.type != "string") e.append_attribute("type") = p.type.c_str();
        e.append_attribute("value") = p.value.c_str();
    }
}

void put_image(pugi::xml_node parent, const std::string &src, int w, int h, bool has_trans,
               uint32_t trans) {
    pugi::xml_node img = parent.append_child("image");
    img.append_attribute("source") = src.c_str();
    if (has_trans) {
        char buf[8];
        // Six digits and the terminator fit into the 8 bytes only because of the mask: 0xff102030
        // is written as "102030", while all 32 bits could need eight digits. The # is left out,
        // which get_colour accepts.
        snprintf(buf, sizeof buf, "%06x", trans & 0xffffff);
        img.append_attribute("trans") = buf;
    }
    // 0 stands for a size that is not known. Left out, it reads back as 0.
    if (w) img.append_attribute("width") = w;
    if (h) img.append_attribute("height") = h;
}

// Fills an element its caller has made and given its own attributes: version in a TSX file,
// firstgid in a map. Optional values are left out at 0 or empty, which is what Reader::tileset
// gives for them when absent.
void put_tileset(pugi::xml_node ts, const Tileset &t) {
    ts.append_attribute("name") = t.name.c_str();
    ts.append_attribute("tilewidth") = t.tilewidth;
    ts.append_attribute("tileheight") = t.tileheight;
    if (t.spacing) ts.append_attribute("spacing") = t.spacing;
    if (t.margin) ts.append_attribute("margin") = t.margin;
    ts.append_attribute("tilecount") = t.tilecount;
    ts.append_attribute("columns") = t.columns;
    if (!t.objectalignment.empty())
        ts.append_attribute("objectalignment") = t.objectalignment.c_str();
    if (t.offsetx || t.offsety) {
        pugi::xml_node o = ts.append_child("tileoffset");
        o.append_attribute("x") = t.offsetx;
        o.append_attribute("y") = t.offsety;
    }
    put_properties(ts, t.props);
    if (!t.image.empty()) put_image(ts, t.image, t.imagewidth, t.imageheight, t.has_trans, t.trans);
    for (const Tile &tile : t.tiles) {
        pugi::xml_node e = ts.append_child("tile");
        e.append_attribute("id") = tile.id;
        // Written as type, even when it was read from class; the reader takes either.
        if (!tile.type.empty()) e.append_attribute("type") = tile.type.c_str();
        put_properties(e, tile.props);
        // A tile's image goes out without a transparent colour, matching the reader, which keeps
        // none for single tiles.
        if (!tile.image.empty())
            put_image(e, tile.image, tile.imagewidth, tile.imageheight, false, 0);
        if (!tile.animation.empty()) {
            pugi::xml_node a = e.append_child("animation");
            for (const Frame &f : tile.animation) {
                pugi::xml_node fe = a.append_child("frame");
                fe.append_attribute("tileid") = f.tileid;
                fe.append_attribute("duration") = f.duration;
            }
        }
    }
}

// Writes the layers in the order of the list, groups by recursion. It stops at the first layer
// whose cells cannot be encoded, with the tree half built.
bool put_layers(pugi::xml_node parent, const std::vector<Layer> &layers, std::string &why) {
    for (const Layer &l : layers) {
        const char *tag = l.kind == Layer::TILES     ? "layer"
                          : l.kind == Layer::GROUP   ? "group"
                          : l.kind == Layer::OBJECTS ? "objectgroup"
                                                     : "imagelayer";
        pugi::xml_node e = parent.append_child(tag);
        // 0 means no id, and an absent id reads back as 0.
        if (l.id) e.append_attribute("id") = l.id;
        e.append_attribute("name") = l.name.c_str();
        if (l.kind == Layer::TILES) {
            e.append_attribute("width") = l.width;
            e.append_attribute("height") = l.height;
        }
        if (!l.visible) e.append_attribute("visible") = 0;
        if (l.opacity != 1) e.append_attribute("opacity") = l.opacity;
        if (!l.tint.empty()) e.append_attribute("tintcolor") = l.tint.c_str();
        if (l.offsetx) e.append_attribute("offsetx") = l.offsetx;
        if (l.offsety) e.append_attribute("offsety") = l.offsety;
        put_properties(e, l.props);
        if (l.kind == Layer::GROUP) {
            if (!put_layers(e, l.children, why)) return false;
            continue;
        }
        // Only tile layers go on to <data>. Object and image layers end here, with the shared
        // attributes and their properties.
        if (l.kind != Layer::TILES) continue;
        pugi::xml_node d = e.append_child("data");
        if (!l.encoding.empty()) d.append_attribute("encoding") = l.encoding.c_str();
        if (!l.compression.empty()) d.append_attribute("compression") = l.compression.c_str();
        if (l.encoding.empty()) {
            for (uint32_t g : l.gids) {
                pugi::xml_node t = d.append_child("tile");
                // An empty cell still needs its <tile> element, as the reader counts them against
                // width x height; only the gid is left out.
                if (g) t.append_attribute("gid") = g;
            }
            continue;
        }
        std::string text;
        if (!encode_cells(l.gids, l.width, l.encoding, l.compression, text, why)) return false;
        // Puts the base64 text on a line of its own. The reader does not trim the element's text,
        // so decode_cells is handed these line breaks and spaces too.
        if (l.encoding == "base64") text = "\n   " + text + "\n  ";
        d.text().set(text.c_str());
    }
    return true;
}

// Collects what pugixml writes. It hands over the document in several pieces, so write() appends.
// The string is not owned, and out has to be set before the first call.
struct StringWriter : pugi::xml_writer {
    std::string *out;
    void write(const void *data, size_t size) override { out->append((const char *)data, size); }
};

void save(const pugi::xml_document &doc, std::string &out) {
    StringWriter w;
    w.out = &out;
    // Needed because the writer only appends: without it a reused string would keep its old text
    // in front of the document.
    out.clear();
    doc.save(w, " ", pugi::format_default, pugi::encoding_utf8);
}

} // namespace

// Has nothing that can fail: it returns true in every case and leaves why untouched.
bool write_tsx(const Tileset &ts, std::string &out, std::string &why) {
    (void)why;
    pugi::xml_document doc;
    // Added by hand so that the encoding is stated. As the document then has a declaration,
    // pugixml does not add one of its own when saving.
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node e = doc.append_child("tileset");
    e.append_attribute("version") = "1.8";
    put_tileset(e, ts);
    save(doc, out);
    return true;
}

// Builds the whole tree first and saves it last, so when a layer cannot be encoded, out still
// holds what it had before.
bool write_tmx(const Map &map, std::string &out, std::string &why) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node m = doc.append_child("map");
    m.append_attribute("version") = map.version.c_str();
    if (!map.tiledversion.empty()) m.append_attribute("tiledversion") = map.tiledversion.c_str();
    m.append_attribute("orientation") = map.orientation.c_str();
    m.append_attribute("renderorder") = map.renderorder.c_str();
    m.append_attribute("width") = map.width;
    m.append_attribute("height") = map.height;
    m.append_attribute("tilewidth") = map.tilewidth;
    m.append_attribute("tileheight") = map.tileheight;
    m.append_attribute("infinite") = map.infinite ? 1 : 0;
    if (!map.staggeraxis.empty()) m.append_attribute("staggeraxis") = map.staggeraxis.c_str();
    if (!map.staggerindex.empty()) m.append_attribute("staggerindex") = map.staggerindex.c_str();
    m.append_attribute("nextlayerid") = map.nextlayerid;
    m.append_attribute("nextobjectid") = map.nextobjectid;
    put_properties(m, map.props);
    for (const Tileset &t : map.tilesets) {
        pugi::xml_node e = m.append_child("tileset");
        e.append_attribute("firstgid") = t.firstgid;
        // A tileset with a source is written as a reference only: firstgid and source. Its
        // contents do not go into the map and have to be in the file named there, which write_tsx
        // can produce.
        if (!t.source.empty())
            e.append_attribute("source") = t.source.c_str();
        else
            put_tileset(e, t);
    }
    if (!put_layers(m, map.layers, why)) return false;
    save(doc, out);
    return true;
}

} // namespace tiled
