/* tiledjson.cpp - TMJ maps and TSJ tilesets, read and written with
 * nlohmann/json. The same checks as the TMX reader; refusals name the file
 * and the path of the element ("layers[2] \"ground\""). Maps and tilesets of
 * Tiled before 1.2 are read too: properties as an object of values with
 * their types beside it ("propertytypes"), a tileset's tiles as an object
 * keyed by id, their properties in "tileproperties". */
#include "tiledmodel.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>

#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace tiled {

namespace {

/* Where an element lies in the document: a chain of steps on the stack,
 * made into words only when a message needs them, so that reading costs
 * nothing per element however long the names are. */
struct Path {
    // A borrowed link to the enclosing step, which usually lives in the calling method's frame. A
    // Path is therefore good only while its caller is still running, and must not be stored or
    // returned.
    const Path *up = nullptr;
    const char *key = nullptr; /* null: the document itself */
    // The place in the array. For the older tilesets keyed by id it holds the tile id instead, so
    // a message names the tile and not its place in the object.
    size_t index = 0;
    const std::string *name = nullptr; /* the element's name, or null */
    // Builds the words from the outermost step inwards by asking the parent first. The root has no
    // key and gives an empty text, which ends the recursion and adds no leading space. For the
    // first chunk of the third layer the result is: layers[2] "ground" chunks[0].
    std::string text() const {
        if (!key) return "";
        std::string s = up ? up->text() : "";
        if (!s.empty()) s += ' ';
        s += std::string(key) + "[" + std::to_string(index) + "]";
        if (name) s += " \"" + shown_name(*name) + "\"";
        return s;
    }
};
// The document itself, at which the chains of steps end. A message about it carries the file name
// and no place.
const Path TOP;

// Reads one document. The methods return false with the reason in why as soon as something is
// refused, and whatever was stored up to then stays in the output, so a caller must not use the
// output after false.
struct Reader {
    std::string name;
    // Running totals over the whole document, not per layer. The methods that add to them, and
    // those that call these, cannot be const, and a Reader used for a second document would start
    // with the totals of the first.
    long long cells = 0, objects = 0;

    // The result is false in each case, so a check can refuse and leave in one statement with
    // "return fail(...)". With an empty path the message is just the file name and the reason.
    bool fail(const Path &path, std::string &why, const std::string &what) const {
        std::string at = path.text();
        why = name + ": " + (at.empty() ? "" : at + ": ") + what;
        return false;
    }
    // The range is applied to a value that is there. A missing or null member gives def as it
    // stands, even where def lies outside lo..hi, so a caller for whom absence is an error has to
    // test for the member itself. The bounds must fit an int, as the result is cut to one at the
    // end.
    bool get_int(const json &o, const char *key, long long def, long long lo, long long hi,
                 int &out, const Path &path, std::string &why) const {
        auto it = o.find(key);
        if (it == o.end() || it->is_null()) {
            out = (int)def;
            return true;
        }
        // A float without a fraction counts as whole: 3.0 is taken as 3, while 2.5 and the string
        // "3" are refused.
        bool whole =
            it->is_number_integer() || (it->is_number_float() && isfinite(it->get<double>()) &&
                                        floor(it->get<double>()) == it->get<double>());
        if (!whole) return fail(path, why, std::string("\"") + key + "\" is not a whole number");
        /* Compared as what it is: a large unsigned value or a float far out
         * of range is reported as written, not cut to fit. */
        bool in;
        long long v = 0;
        // The order of the tests matters: nlohmann's is_number_integer is also true for unsigned
        // values, and its parser stores integers without a minus sign as unsigned. Asked the other
        // way round, a value above the range of long long would wrap to a negative one. Here 20
        // takes this branch and -5 the next.
        if (it->is_number_unsigned()) {
            unsigned long long u = it->get<unsigned long long>();
            in = hi >= 0 && u <= (unsigned long long)hi && (long long)u >= lo;
            v = in ? (long long)u : 0;
        } else if (it->is_number_integer()) {
            v = it->get<long long>();
            in = v >= lo && v <= hi;
        } else {
            // The comparison is made between doubles and the cast follows only when it passed,
            // because converting a double such as 1e30 to long long is undefined.
            double d = it->get<double>();
            in = d >= (double)lo && d <= (double)hi;
            v = in ? (long long)d : 0;
        }
        if (!in)
            return fail(path, why,
                        std::string("\"") + key + "\" is " + it->dump() + ", not in " +
                            std::to_string(lo) + ".." + std::to_string(hi));
        out = (int)v;
        return true;
    }
    // Anything beyond 1e9 in size is refused with the same message as a value that is no number,
    // which keeps the results small enough for later arithmetic. The caller gets def unchecked for
    // a missing or null member.
    bool get_double(const json &o, const char *key, double def, double &out, const Path &path,
                    std::string &why) const {
        auto it = o.find(key);
        if (it == o.end() || it->is_null()) {
            out = def;
            return true;
        }
        if (!it->is_number() || !isfinite(it->get<double>()) || fabs(it->get<double>()) > 1e9)
            return fail(path, why, std::string("\"") + key + "\" is not a number");
        out = it->get<double>();
        return true;
    }
    // Missing, null and "" all give an empty string and success. Since out is cleared first, a
    // default already in it is lost; a caller that wants to keep one reads into a separate string,
    // as read_tmj does for renderorder.
    bool get_string(const json &o, const char *key, std::string &out, const Path &path,
                    std::string &why) const {
        auto it = o.find(key);
        out.clear();
        if (it == o.end() || it->is_null()) return true;
        if (!it->is_string())
            return fail(path, why, std::string("\"") + key + "\" is not a string");
        out = it->get<std::string>();
        return true;
    }
    // Strict about the kind: 0, 1 and "true" are refused, not converted.
    bool get_bool(const json &o, const char *key, bool def, bool &out, const Path &path,
                  std::string &why) const {
        auto it = o.find(key);
        if (it == o.end() || it->is_null()) {
            out = def;
            return true;
        }
        if (!it->is_boolean())
            return fail(path, why, std::string("\"") + key + "\" is not true or false");
        out = it->get<bool>();
        return true;
    }
    /* An array member, or none; anything else is refused. */
    bool get_array(const json &o, const char *key, const json *&out, const Path &path,
                   std::string &why) const {
        auto it = o.find(key);
        // A null out together with a true result means there is no such member, so callers test
        // the pointer before using it. Otherwise it points into the parsed document and holds as
        // long as that document is neither changed nor destroyed.
        out = nullptr;
        if (it == o.end() || it->is_null()) return true;
        if (!it->is_array()) return fail(path, why, std::string("\"") + key + "\" is not an array");
        out = &*it;
        return true;
    }
    /* An object member, or none. */
    bool get_object(const json &o, const char *key, const json *&out, const Path &path,
                    std::string &why) const {
        auto it = o.find(key);
        out = nullptr;
        if (it == o.end() || it->is_null()) return true;
        if (!it->is_object())
            return fail(path, why, std::string("\"") + key + "\" is not an object");
        out = &*it;
        return true;
    }

    /* A property's value as text: strings as they are, booleans as
     * true/false, numbers and anything else (a class's members) as JSON. */
    static std::string value_text(const json &v) {
        // The kind of the value is lost here: true and "true" both become the text true. Telling
        // them apart afterwards is the work of the property's type, which the callers fill
        // separately. A number such as 12.5 becomes the text 12.5.
        if (v.is_null()) return "";
        if (v.is_string()) return v.get<std::string>();
        if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
        return v.dump();
    }

    /* Properties of Tiled before 1.2: an object of name -> value, and the
     * types in an object beside it (absent: the value's own kind). */
    bool old_properties(const json &values, const json *types, Properties &out, const Path &path,
                        std::string &why) const {
        // nlohmann keeps the members of an object sorted by key, so the properties arrive in the
        // order of their names and not in the order of the file.
        for (auto it = values.begin(); it != values.end(); ++it) {
            Property prop;
            prop.name = it.key();
            if (prop.name.empty()) return fail(path, why, "a property without a name");
            const json &v = it.value();
            prop.value = value_text(v);
            // The empty iterator is a placeholder for the case without types and is not looked at
            // then, as the next condition tests types first. A type given as a string wins over
            // the kind of the value; without one the kind decides, and a string value leaves
            // prop.type as Property set it.
            auto t = types ? types->find(prop.name) : json::const_iterator();
            if (types && t != types->end() && t->is_string())
                prop.type = t->get<std::string>();
            else if (v.is_boolean())
                prop.type = "bool";
            else if (v.is_number_integer())
                prop.type = "int";
            else if (v.is_number())
                prop.type = "float";
            out.push_back(prop);
        }
        return true;
    }

    // The shape decides the format: an object is the older form with its types beside it, an array
    // the newer one, whose entries carry their own type. Entries are appended to out, which is not
    // cleared, so tileset() can add the older tile properties to a tile that has some already.
    bool properties(const json &o, Properties &out, const Path &path, std::string &why) const {
        auto it = o.find("properties");
        if (it == o.end() || it->is_null()) return true;
        if (it->is_object()) {
            const json *types;
            if (!get_object(o, "propertytypes", types, path, why)) return false;
            return old_properties(*it, types, out, path, why);
        }
        if (!it->is_array()) return fail(path, why, "\"properties\" is not an array");
        const json &arr = *it;
        for (size_t i = 0; i < arr.size(); i++) {
            const json &p = arr[i];
            const Path at{&path, "properties", i, nullptr};
            if (!p.is_object()) return fail(at, why, "not an object");
            Property prop;
            if (!get_string(p, "name", prop.name, at, why)) return false;
            if (prop.name.empty()) return fail(at, why, "a property without a name");
            std::string type;
            if (!get_string(p, "type", type, at, why)) return false;
            // An entry without a type keeps the one that Property starts with.
            if (!type.empty()) prop.type = type;
            auto v = p.find("value");
            prop.value = v == p.end() ? "" : value_text(*v);
            out.push_back(std::move(prop));
        }
        return true;
    }

    /* One tile of a tileset; in Tiled before 1.2 its id is the key it is
     * filed under (given as id). */
    bool tile(const json &t, int id, Tile &tile, const Path &at, std::string &why) const {
        if (!t.is_object()) return fail(at, why, "not an object");
        // tileset() passes -1 for tiles in an array, which must then name their id themselves. An
        // id of 0 or more comes from the object key and has been checked by key_id.
        if (id >= 0) {
            tile.id = id;
        } else {
            if (!t.contains("id")) return fail(at, why, "a tile without an id");
            if (!get_int(t, "id", 0, 0, MAX_TILES - 1, tile.id, at, why)) return false;
        }
        // The same field goes by two names, depending on the Tiled release that wrote the file.
        // Where "class" is present it is used and "type" is not looked at.
        if (!get_string(t, t.contains("class") ? "class" : "type", tile.type, at, why))
            return false;
        if (!properties(t, tile.props, at, why)) return false;
        if (!get_string(t, "image", tile.image, at, why)) return false;
        if (!get_int(t, "imagewidth", 0, 0, 1 << 20, tile.imagewidth, at, why)) return false;
        if (!get_int(t, "imageheight", 0, 0, 1 << 20, tile.imageheight, at, why)) return false;
        const json *anim;
        if (!get_array(t, "animation", anim, at, why)) return false;
        if (anim) {
            // The length is checked before the first frame is stored. The frames' tile ids count
            // within the tileset, unlike the gids of the layers, and are held only to the general
            // range here: whether the tileset has such a tile is not looked at.
            if (anim->size() > 65536)
                return fail(at, why, "an animation of more than 65536 frames");
            for (size_t k = 0; k < anim->size(); k++) {
                const json &f = (*anim)[k];
                const Path fat{&at, "animation", k, nullptr};
                if (!f.is_object()) return fail(fat, why, "not an object");
                Frame fr;
                if (!get_int(f, "tileid", 0, 0, MAX_TILES - 1, fr.tileid, fat, why)) return false;
                if (!get_int(f, "duration", 0, 0, 1 << 24, fr.duration, fat, why)) return false;
                tile.animation.push_back(fr);
            }
        }
        return true;
    }

    /* A tile id written as an object key: a decimal number in range. */
    bool key_id(const std::string &key, int &id, const Path &path, std::string &why) const {
        char *end;
        errno = 0;
        // strtoll alone is too lenient. It gives 0 for an empty key, stops quietly at the letter
        // of "12a" and takes a leading sign or space, so each of these is tested for below. An
        // overflow shows in errno, which is why errno is cleared first.
        long long v = strtoll(key.c_str(), &end, 10);
        if (key.empty() || *end || errno || v < 0 || v >= MAX_TILES || key[0] == '+' ||
            key[0] == '-' || key[0] == ' ')
            return fail(path, why, "\"" + shown_name(key) + "\" is not a tile id");
        id = (int)v;
        return true;
    }

    // Reads the body of a tileset, whether it is a document of its own (read_tsj) or embedded in a
    // map (read_tmj). It leaves firstgid, source and dir alone, as these belong to the map's
    // reference and are set by the caller. The tiles are read before the older tile properties,
    // which are then merged into them.
    bool tileset(const json &ts, Tileset &out, const Path &path, std::string &why) const {
        if (!ts.is_object()) return fail(path, why, "a tileset is not an object");
        if (!get_string(ts, "name", out.name, path, why)) return false;
        // Absence has to be caught here, because get_int would answer it with the default 0 and no
        // error.
        if (!ts.contains("tilewidth") || !ts.contains("tileheight"))
            return fail(path, why, "a tileset needs tilewidth and tileheight");
        if (!get_int(ts, "tilewidth", 0, 1, MAX_TILE_SIDE, out.tilewidth, path, why)) return false;
        if (!get_int(ts, "tileheight", 0, 1, MAX_TILE_SIDE, out.tileheight, path, why))
            return false;
        if (!get_int(ts, "spacing", 0, 0, MAX_TILE_SIDE, out.spacing, path, why)) return false;
        if (!get_int(ts, "margin", 0, 0, MAX_TILE_SIDE, out.margin, path, why)) return false;
        if (!get_int(ts, "tilecount", 0, 0, MAX_TILES, out.tilecount, path, why)) return false;
        if (!get_int(ts, "columns", 0, 0, MAX_TILES, out.columns, path, why)) return false;
        if (!get_string(ts, "objectalignment", out.objectalignment, path, why)) return false;
        auto off = ts.find("tileoffset");
        if (off != ts.end() && !off->is_null()) {
            if (!off->is_object()) return fail(path, why, "\"tileoffset\" is not an object");
            if (!get_int(*off, "x", 0, -MAX_TILE_SIDE, MAX_TILE_SIDE, out.offsetx, path, why))
                return false;
            if (!get_int(*off, "y", 0, -MAX_TILE_SIDE, MAX_TILE_SIDE, out.offsety, path, why))
                return false;
        }
        if (!get_string(ts, "image", out.image, path, why)) return false;
        if (!get_int(ts, "imagewidth", 0, 0, 1 << 20, out.imagewidth, path, why)) return false;
        if (!get_int(ts, "imageheight", 0, 0, 1 << 20, out.imageheight, path, why)) return false;
        std::string trans;
        if (!get_string(ts, "transparentcolor", trans, path, why)) return false;
        // The colour may come with or without the leading #. Of eight digits the first two are the
        // alpha and are dropped: "#ff102030" becomes 102030, the same as "#102030". An empty or
        // missing string leaves the tileset without a transparent colour.
        if (!trans.empty()) {
            std::string s = trans[0] == '#' ? trans.substr(1) : trans;
            if (s.size() == 8) s = s.substr(2);
            char *end;
            unsigned long v = strtoul(s.c_str(), &end, 16);
            if (s.size() != 6 || *end)
                return fail(path, why, "\"transparentcolor\" is not a colour");
            out.has_trans = true;
            out.trans = (uint32_t)v;
        }
        if (!properties(ts, out.props, path, why)) return false;
        std::unordered_set<int> ids; /* a second tile of an id is refused */
        auto tiles = ts.find("tiles");
        // As in properties(), the shape of the member tells the format: an array carries the ids
        // within its elements, an object carries them as keys.
        if (tiles != ts.end() && tiles->is_array()) {
            for (size_t i = 0; i < tiles->size(); i++) {
                const Path at{&path, "tiles", i, nullptr};
                Tile t;
                if (!tile((*tiles)[i], -1, t, at, why)) return false;
                if (!ids.insert(t.id).second) return fail(at, why, "a second tile with this id");
                out.tiles.push_back(std::move(t));
            }
        } else if (tiles != ts.end() && tiles->is_object()) {
            /* Before 1.2: keyed by id. */
            for (auto it = tiles->begin(); it != tiles->end(); ++it) {
                int id;
                // There is no id yet to put in the path if the key is bad, so the index is a plain
                // 0. The message quotes the key itself.
                if (!key_id(it.key(), id, Path{&path, "tiles", 0, nullptr}, why)) return false;
                const Path at{&path, "tiles", (size_t)id, nullptr};
                Tile t;
                if (!tile(it.value(), id, t, at, why)) return false;
                // Distinct keys can still mean one id: "7" and "07" both give 7.
                if (!ids.insert(id).second) return fail(at, why, "a second tile with this id");
                out.tiles.push_back(std::move(t));
            }
        } else if (tiles != ts.end() && !tiles->is_null()) {
            return fail(path, why, "\"tiles\" is neither an array nor an object");
        }
        /* Before 1.2 the tiles' properties sit beside them, keyed by id. */
        const json *tprops, *ttypes;
        if (!get_object(ts, "tileproperties", tprops, path, why)) return false;
        if (!get_object(ts, "tilepropertytypes", ttypes, path, why)) return false;
        if (tprops) {
            // Maps a tile id to its place in out.tiles. Places are kept and not pointers, because
            // the push_back below may move the vector's elements.
            std::unordered_map<int, size_t> at_id;
            for (size_t i = 0; i < out.tiles.size(); i++)
                at_id[out.tiles[i].id] = i;
            for (auto it = tprops->begin(); it != tprops->end(); ++it) {
                int id;
                if (!key_id(it.key(), id, Path{&path, "tileproperties", 0, nullptr}, why))
                    return false;
                const Path at{&path, "tileproperties", (size_t)id, nullptr};
                if (!it.value().is_object()) return fail(at, why, "not an object");
                const json *types = nullptr;
                if (ttypes) {
                    auto t = ttypes->find(it.key());
                    if (t != ttypes->end() && t->is_object()) types = &*t;
                }
                // A tile may have properties without an entry under "tiles"; it is then created
                // here. With tiles 0 and 5 read, at_id holds 0 -> 0 and 5 -> 1, and properties for
                // tile 9 add it at place 2. The keys come sorted as text, "10" before "9", so
                // out.tiles need not be in the order of the ids.
                auto found = at_id.find(id);
                if (found == at_id.end()) {
                    Tile t;
                    t.id = id;
                    // The place is taken from the size before the push_back, so it is that of the
                    // tile about to be added. Swapping the two statements would make it one too
                    // high.
                    found = at_id.emplace(id, out.tiles.size()).first;
                    out.tiles.push_back(std::move(t));
                }
                if (!old_properties(it.value(), types, out.tiles[found->second].props, at, why))
                    return false;
            }
        }
        if ((long long)out.tiles.size() > MAX_TILES) return fail(path, why, "too many tiles");
        return true;
    }

    // Called with the size a layer or chunk claims, before cells_of reserves memory or decodes
    // anything for it. The total matters as much as the single size: many chunks, each within the
    // limit, would otherwise add up without bound.
    bool add_cells(long long count, const Path &path, std::string &why) {
        cells += count;
        if (count > MAX_LAYER_CELLS || cells > MAX_TOTAL_CELLS)
            return fail(path, why,
                        "more cells than this converter takes (" + std::to_string(MAX_LAYER_CELLS) +
                            " a layer)");
        return true;
    }

    // Reads exactly count cells from either form of "data", or refuses. The encoding and
    // compression are parameters and not read from o, because o may be a chunk, and chunks go by
    // what their layer says.
    bool cells_of(const json &o, const std::string &encoding, const std::string &compression,
                  size_t count, Gids &out, const Path &path, std::string &why) const {
        auto d = o.find("data");
        if (d == o.end()) return fail(path, why, "a tile layer without \"data\"");
        if (d->is_array()) {
            // An array is plain numbers, so a layer that names a compression, or an encoding other
            // than csv, contradicts itself and is refused.
            if (!compression.empty() || (!encoding.empty() && encoding != "csv"))
                return fail(path, why,
                            "\"data\" is an array but the layer says it is " +
                                shown_name(encoding));
            if (d->size() != count)
                return fail(path, why,
                            "\"data\" holds " + std::to_string(d->size()) +
                                " cells, the layer has " + std::to_string(count));
            out.resize(count);
            for (size_t i = 0; i < count; i++) {
                const json &v = (*d)[i];
                // The sign is tested before the value is read as unsigned, where -1 would turn
                // into a huge number. All 32 bits are let through, as Tiled keeps the flip flags
                // in the top ones: 2147483649 is 0x80000001, tile 1 flipped horizontally.
                if (!v.is_number_integer() ||
                    (v.is_number_integer() && !v.is_number_unsigned() && v.get<long long>() < 0) ||
                    v.get<unsigned long long>() > 0xffffffffull)
                    return fail(path, why, "\"data\"[" + std::to_string(i) + "] is not a tile id");
                out[i] = (uint32_t)v.get<unsigned long long>();
            }
            return true;
        }
        if (!d->is_string()) return fail(path, why, "\"data\" is neither an array nor a string");
        if (encoding != "base64")
            return fail(path, why, "\"data\" is a string but the encoding is not base64");
        // decode_cells knows nothing of the file or the layer, so its reason is collected apart
        // and fail puts the name and place before it.
        std::string reason;
        if (!decode_cells(d->get<std::string>(), encoding, compression, count, out, reason))
            return fail(path, why, reason);
        return true;
    }

    // The members that all kinds of layers share, groups included. Missing ones get the values
    // that change nothing: visible, opacity 1, no offset, parallax 1. The opacity is not held to
    // 0..1 here.
    bool layer_attrs(const json &l, Layer &out, const Path &path, std::string &why) const {
        if (!get_int(l, "id", 0, 0, 1 << 30, out.id, path, why)) return false;
        if (!get_bool(l, "visible", true, out.visible, path, why)) return false;
        if (!get_double(l, "opacity", 1, out.opacity, path, why)) return false;
        if (!get_string(l, "tintcolor", out.tint, path, why)) return false;
        if (!get_double(l, "offsetx", 0, out.offsetx, path, why)) return false;
        if (!get_double(l, "offsety", 0, out.offsety, path, why)) return false;
        if (!get_double(l, "parallaxx", 1, out.parallaxx, path, why)) return false;
        if (!get_double(l, "parallaxy", 1, out.parallaxy, path, why)) return false;
        return properties(l, out.props, path, why);
    }

    /* The objects of an object layer: counted, and those that show a tile
     * (or come from a template, which may) kept. */
    bool objects_of(const json &l, Layer &lay, const Path &path, std::string &why) {
        const json *objs;
        if (!get_array(l, "objects", objs, path, why)) return false;
        if (!get_string(l, "draworder", lay.draworder, path, why)) return false;
        if (!objs) return true;
        // Two different counts: lay.objects is the number of all objects in this layer, while the
        // Reader's own total below counts only those kept, over the whole map. A layer of ten
        // objects with three showing tiles has lay.objects 10 and three entries in tile_objects.
        // The cap makes the cast to int fit.
        lay.objects = (int)std::min<size_t>(objs->size(), 1 << 30);
        for (size_t i = 0; i < objs->size(); i++) {
            const json &o = (*objs)[i];
            const Path at{&path, "objects", i, nullptr};
            if (!o.is_object()) return fail(at, why, "not an object");
            bool templated = o.contains("template");
            auto g = o.find("gid");
            // Shapes, points and texts end here, so their other members are not checked. A
            // templated object passes even without a gid, because its tile may be given in the
            // template.
            if ((g == o.end() || g->is_null()) && !templated) continue;
            if (++objects > MAX_OBJECTS)
                return fail(at, why,
                            "more than " + std::to_string(MAX_OBJECTS) +
                                " tile objects in the map");
            TileObject t;
            t.templated = templated;
            if (g != o.end() && !g->is_null()) {
                // Integers without a minus sign are stored as unsigned by the parser, so this one
                // test refuses negative numbers, fractions and strings together. As in the layer
                // data, the upper bits may hold flip flags.
                if (!g->is_number_unsigned() || g->get<unsigned long long>() > 0xffffffffull)
                    return fail(at, why, "\"gid\" is not a tile id");
                t.gid = (uint32_t)g->get<unsigned long long>();
            }
            if (!get_int(o, "id", 0, 0, 1 << 30, t.id, at, why)) return false;
            if (!get_double(o, "x", 0, t.x, at, why) || !get_double(o, "y", 0, t.y, at, why) ||
                !get_double(o, "width", 0, t.width, at, why) ||
                !get_double(o, "height", 0, t.height, at, why) ||
                !get_double(o, "rotation", 0, t.rotation, at, why) ||
                !get_bool(o, "visible", true, t.visible, at, why))
                return false;
            lay.tile_objects.push_back(t);
        }
        return true;
    }

    // Needs a map whose width, height and infinite are already read: they give the defaults, the
    // size to compare with and the choice between one block of data and chunks. The encoding and
    // compression are stored in the layer first, since cells_of is given them for the data and for
    // each chunk.
    bool tile_layer(const json &l, const Map &map, Layer &lay, const Path &path, std::string &why) {
        if (!get_string(l, "encoding", lay.encoding, path, why)) return false;
        if (!get_string(l, "compression", lay.compression, path, why)) return false;
        if (!get_int(l, "width", map.width, 0, MAX_SIDE, lay.width, path, why)) return false;
        if (!get_int(l, "height", map.height, 0, MAX_SIDE, lay.height, path, why)) return false;
        if (!map.infinite) {
            if (lay.width != map.width || lay.height != map.height)
                return fail(path, why,
                            "the layer is " + std::to_string(lay.width) + "x" +
                                std::to_string(lay.height) + " cells, the map " +
                                std::to_string(map.width) + "x" + std::to_string(map.height));
            // Widened before the multiplication, so the product is not formed in int. The same
            // number goes to the limit check and then to cells_of as the exact count of cells
            // expected.
            long long n = (long long)lay.width * lay.height;
            if (!add_cells(n, path, why)) return false;
            return cells_of(l, lay.encoding, lay.compression, (size_t)n, lay.gids, path, why);
        }
        const json *chunks;
        // In an infinite map the cells come from the chunks alone: lay.gids stays empty, and the
        // layer's own size is stored without being compared with the map's. A layer without chunks
        // is accepted as an empty one.
        if (!get_array(l, "chunks", chunks, path, why)) return false;
        if (!chunks) return true;
        for (size_t k = 0; k < chunks->size(); k++) {
            const json &c = (*chunks)[k];
            const Path at{&path, "chunks", k, nullptr};
            if (!c.is_object()) return fail(at, why, "not an object");
            Chunk ch;
            const long long far = 1 << 24;
            // Chunks may lie left of or above the origin, so negative positions are valid. The
            // bound of 1 << 24 leaves ample room in an int for adding a chunk's width or height to
            // its position.
            if (!get_int(c, "x", 0, -far, far, ch.x, at, why)) return false;
            if (!get_int(c, "y", 0, -far, far, ch.y, at, why)) return false;
            if (!get_int(c, "width", 0, 1, MAX_SIDE, ch.width, at, why)) return false;
            if (!get_int(c, "height", 0, 1, MAX_SIDE, ch.height, at, why)) return false;
            long long n = (long long)ch.width * ch.height;
            if (!add_cells(n, at, why)) return false;
            if (!cells_of(c, lay.encoding, lay.compression, (size_t)n, ch.gids, at, why))
                return false;
            lay.chunks.push_back(std::move(ch));
        }
        return true;
    }

    // Calls itself for groups. depth is that of this list, 0 for the map's own, while count is
    // shared by reference through all levels, so the limit on layers covers the whole tree: a
    // group with two layers in it counts as three.
    bool layers(const json &parent, const Map &map, std::vector<Layer> &out, int depth, int &count,
                const Path &up, std::string &why) {
        const json *arr;
        if (!get_array(parent, "layers", arr, up, why)) return false;
        if (!arr) return true;
        for (size_t i = 0; i < arr->size(); i++) {
            const json &l = (*arr)[i];
            Path path{&up, "layers", i, nullptr};
            if (!l.is_object()) return fail(path, why, "not an object");
            Layer lay;
            if (!get_string(l, "name", lay.name, path, why)) return false;
            // Set as soon as the name is known, so that later messages about this layer and what
            // lies in it can show it. It points into lay, which holds until lay is moved into out
            // at the end of the round, when path is no longer used.
            path.name = &lay.name;
            if (++count > MAX_LAYERS)
                return fail(path, why, "more than " + std::to_string(MAX_LAYERS) + " layers");
            std::string type;
            if (!get_string(l, "type", type, path, why)) return false;
            if (!layer_attrs(l, lay, path, why)) return false;
            if (type == "group") {
                // Checked before going down, so the recursion is bounded. A group at depth
                // MAX_DEPTH is refused, while other kinds of layers may still lie there.
                if (depth >= MAX_DEPTH) return fail(path, why, "groups nested too deep");
                lay.kind = Layer::GROUP;
                if (!layers(l, map, lay.children, depth + 1, count, path, why)) return false;
            } else if (type == "objectgroup") {
                lay.kind = Layer::OBJECTS;
                if (!objects_of(l, lay, path, why)) return false;
            } else if (type == "imagelayer") {
                lay.kind = Layer::IMAGE;
                if (!get_string(l, "image", lay.image, path, why)) return false;
            } else if (type == "tilelayer") {
                lay.kind = Layer::TILES;
                if (!tile_layer(l, map, lay, path, why)) return false;
            } else {
                return fail(path, why, "unknown layer type \"" + shown_name(type) + "\"");
            }
            out.push_back(std::move(lay));
        }
        return true;
    }
};

/* The deepest nesting of arrays and objects in a JSON text, found before it
 * is parsed: everything that reads, copies or prints a JSON value does it
 * recursively, so a document nested deeper than any map needs is refused
 * before it is built. false with the line of the first bracket too deep. */
bool nesting_within(const std::string &text, const std::string &name, std::string &why) {
    // Only counts brackets and does not check that they match, which is left to the parser. Being
    // a plain loop, it needs no more stack for a deeply nested text than for a flat one.
    int depth = 0;
    bool in_string = false;
    long line = 1;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\n') line++;
        // Brackets within strings do not nest anything: {"a": "[[["} is one deep. The character
        // after a backslash is skipped, as an escaped quote would otherwise seem to end the string
        // and throw off the count for the rest.
        if (in_string) {
            if (c == '\\')
                i++; /* the escaped character (never a newline in valid JSON) */
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Raised before it is compared, so a text of exactly MAX_NESTING levels still passes.
            if (++depth > MAX_NESTING) {
                why = name + ":" + std::to_string(line) + ": arrays and objects nested more than " +
                      std::to_string(MAX_NESTING) + " deep";
                return false;
            }
        } else if (c == ']' || c == '}') {
            depth--;
        }
    }
    return true;
}

// The nesting check has to come before json::parse. What follows a success is an object at the
// top, which the readers rely on when they look up members by name.
bool parse(const std::string &text, const std::string &name, json &doc, std::string &why) {
    if (!nesting_within(text, name, why)) return false;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error &e) {
        long line = 1;
        for (size_t i = 0; i + 1 < e.byte && i < text.size(); i++)
            if (text[i] == '\n') line++;
        why = name + ":" + std::to_string(line) + ": not well-formed JSON";
        return false;
    } catch (const std::exception &e) {
        why = name + ": not well-formed JSON";
        return false;
    }
    // A text such as [1] is valid JSON, yet has no members to look up.
    if (!doc.is_object()) {
        why = name + ": the JSON document is not an object";
        return false;
    }
    return true;
}

} // namespace

// Fills out as it finds it, without resetting it first: fields that tileset() does not read, such
// as firstgid, keep what the caller put there, and tiles and properties are appended. Running out
// of memory is passed on as an exception, while other exceptions become a message.
bool read_tsj(const std::string &text, const std::string &name, Tileset &out, std::string &why) {
    json doc;
    if (!parse(text, name, doc, why)) return false;
    Reader rd;
    rd.name = name;
    try {
        return rd.tileset(doc, out, TOP, why);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        why = name + ": unexpected JSON content (" + e.what() + ")";
        return false;
    }
}

// Reads the map's own members first, then the tilesets, then the layers. The layers need the size
// and the infinite flag to be in out already, so that part of the order is fixed.
bool read_tmj(const std::string &text, const std::string &name, const std::string &dir,
              const FileReader &reader, Map &out, std::string &why) {
    json doc;
    if (!parse(text, name, doc, why)) return false;
    Reader rd;
    rd.name = name;
    // Reset only once the text has parsed, so a malformed file leaves out untouched. A refusal
    // further on leaves it partly filled.
    out = Map();
    try {
        std::string s;
        /* Before 1.6 the version was written as a number. */
        if (doc.contains("version") && doc["version"].is_number())
            out.version = doc["version"].dump();
        else if (!rd.get_string(doc, "version", out.version, TOP, why))
            return false;
        if (!rd.get_string(doc, "tiledversion", out.tiledversion, TOP, why)) return false;
        if (!rd.get_string(doc, "orientation", out.orientation, TOP, why)) return false;
        // Read through s because get_string empties its target, and a map without a renderorder
        // should keep the one that Map starts with.
        if (!rd.get_string(doc, "renderorder", s, TOP, why)) return false;
        if (!s.empty()) out.renderorder = s;
        if (!rd.get_bool(doc, "infinite", false, out.infinite, TOP, why)) return false;
        if (!rd.get_int(doc, "width", 0, 0, MAX_SIDE, out.width, TOP, why)) return false;
        if (!rd.get_int(doc, "height", 0, 0, MAX_SIDE, out.height, TOP, why)) return false;
        if (!doc.contains("tilewidth") || !doc.contains("tileheight"))
            return rd.fail(TOP, why, "a map needs tilewidth and tileheight");
        if (!rd.get_int(doc, "tilewidth", 0, 1, MAX_TILE_SIDE, out.tilewidth, TOP, why))
            return false;
        if (!rd.get_int(doc, "tileheight", 0, 1, MAX_TILE_SIDE, out.tileheight, TOP, why))
            return false;
        if (!rd.get_int(doc, "hexsidelength", 0, 0, MAX_TILE_SIDE, out.hexsidelength, TOP, why))
            return false;
        if (!rd.get_string(doc, "staggeraxis", out.staggeraxis, TOP, why)) return false;
        if (!rd.get_string(doc, "staggerindex", out.staggerindex, TOP, why)) return false;
        if (!rd.get_string(doc, "backgroundcolor", out.backgroundcolor, TOP, why)) return false;
        if (!rd.get_int(doc, "nextlayerid", 1, 0, 1 << 30, out.nextlayerid, TOP, why)) return false;
        if (!rd.get_int(doc, "nextobjectid", 1, 0, 1 << 30, out.nextobjectid, TOP, why))
            return false;
        if (!rd.properties(doc, out.props, TOP, why)) return false;
        const json *tilesets;
        if (!rd.get_array(doc, "tilesets", tilesets, TOP, why)) return false;
        if (tilesets) {
            if (tilesets->size() > 4096) return rd.fail(TOP, why, "too many tilesets");
            TilesetFiles files;
            for (size_t i = 0; i < tilesets->size(); i++) {
                const json &t = (*tilesets)[i];
                const Path at{&TOP, "tilesets", i, nullptr};
                if (!t.is_object()) return rd.fail(at, why, "not an object");
                Tileset ts;
                if (!t.contains("firstgid")) return rd.fail(at, why, "a tileset without firstgid");
                // Starts at 1 because a gid of 0 stands for an empty cell. The upper bound keeps
                // the number clear of the flag bits. Whether the ranges of two tilesets overlap is
                // not looked at here.
                if (!rd.get_int(t, "firstgid", 1, 1, GID_MASK, ts.firstgid, at, why)) return false;
                if (!rd.get_string(t, "source", ts.source, at, why)) return false;
                if (!ts.source.empty()) {
                    if (!read_external_tileset(reader, dir, files, (int)out.tilesets.size(), ts,
                                               why)) {
                        // The 12 characters are the length of "the tileset ". A reason that starts
                        // this way does not yet say which map and which entry it is about, so both
                        // are put before it; other reasons pass unchanged. Rewording such messages
                        // in read_external_tileset means changing this test too.
                        if (why.compare(0, 12, "the tileset ") == 0)
                            why = name + ": " + at.text() + ": " + why;
                        return false;
                    }
                } else {
                    // An embedded tileset has no file of its own, so it gets the directory of the
                    // map.
                    ts.dir = dir;
                    if (!rd.tileset(t, ts, at, why)) return false;
                }
                out.tilesets.push_back(std::move(ts));
            }
        }
        // One counter for the whole tree of layers, raised by layers() at every level.
        int count = 0;
        return rd.layers(doc, out, out.layers, 0, count, TOP, why);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        /* Only a fault of ours could get here: every access above is checked. */
        why = name + ": unexpected JSON content (" + e.what() + ")";
        return false;
    }
}

/* ------------------------------------------------------------- writing */

namespace {

// The way back from value_text: a property is held as text, and its type decides the JSON kind. An
// int "12" is written as 12 and a bool is true only for the exact text true. Text that is no
// number gives 0 for int and float, and the remaining types are written as strings.
json properties_json(const Properties &props) {
    json arr = json::array();
    for (const Property &p : props) {
        json o;
        o["name"] = p.name;
        o["type"] = p.type;
        if (p.type == "bool")
            o["value"] = p.value == "true";
        else if (p.type == "int")
            o["value"] = strtoll(p.value.c_str(), nullptr, 10);
        else if (p.type == "float")
            o["value"] = strtod(p.value.c_str(), nullptr);
        else
            o["value"] = p.value;
        arr.push_back(o);
    }
    return arr;
}

// The part shared by a tileset file and a tileset embedded in a map. firstgid is left out because
// only a map has it, and write_tmj adds it. Members that are empty or zero and optional are
// omitted, as the reader gives the same values for missing ones.
json tileset_json(const Tileset &t) {
    json o;
    o["name"] = t.name;
    o["tilewidth"] = t.tilewidth;
    o["tileheight"] = t.tileheight;
    o["spacing"] = t.spacing;
    o["margin"] = t.margin;
    o["tilecount"] = t.tilecount;
    o["columns"] = t.columns;
    if (!t.objectalignment.empty()) o["objectalignment"] = t.objectalignment;
    // nlohmann turns a braced list of pairs whose first parts are strings into an object, here
    // {"x": ..., "y": ...}, not into an array of arrays.
    if (t.offsetx || t.offsety) o["tileoffset"] = {{"x", t.offsetx}, {"y", t.offsety}};
    if (!t.image.empty()) {
        o["image"] = t.image;
        o["imagewidth"] = t.imagewidth;
        o["imageheight"] = t.imageheight;
    }
    if (t.has_trans) {
        // Six digits and the closing zero need 7 bytes. The mask holds the number to six digits
        // and the format keeps leading zeros, so 0x00ff00 becomes 00ff00 and passes the reader's
        // check for exactly six.
        char buf[8];
        snprintf(buf, sizeof buf, "%06x", t.trans & 0xffffff);
        o["transparentcolor"] = std::string("#") + buf;
    }
    if (!t.props.empty()) o["properties"] = properties_json(t.props);
    if (!t.tiles.empty()) {
        json tiles = json::array();
        for (const Tile &tile : t.tiles) {
            json e;
            e["id"] = tile.id;
            if (!tile.type.empty()) e["type"] = tile.type;
            if (!tile.props.empty()) e["properties"] = properties_json(tile.props);
            if (!tile.image.empty()) {
                e["image"] = tile.image;
                e["imagewidth"] = tile.imagewidth;
                e["imageheight"] = tile.imageheight;
            }
            if (!tile.animation.empty()) {
                json a = json::array();
                for (const Frame &f : tile.animation)
                    a.push_back({{"tileid", f.tileid}, {"duration", f.duration}});
                e["animation"] = a;
            }
            tiles.push_back(e);
        }
        o["tiles"] = tiles;
    }
    return o;
}

// Calls itself for the children of a group. The one thing that can fail is encode_cells, whose
// reason is passed up through the levels; arr is then incomplete and the caller drops it.
bool layers_json(const std::vector<Layer> &layers, json &arr, std::string &why) {
    arr = json::array();
    for (const Layer &l : layers) {
        json o;
        o["id"] = l.id;
        o["name"] = l.name;
        o["visible"] = l.visible;
        o["opacity"] = l.opacity;
        o["x"] = 0;
        o["y"] = 0;
        if (!l.tint.empty()) o["tintcolor"] = l.tint;
        if (l.offsetx) o["offsetx"] = l.offsetx;
        if (l.offsety) o["offsety"] = l.offsety;
        if (!l.props.empty()) o["properties"] = properties_json(l.props);
        if (l.kind == Layer::GROUP) {
            o["type"] = "group";
            json kids;
            if (!layers_json(l.children, kids, why)) return false;
            o["layers"] = kids;
        } else if (l.kind == Layer::TILES) {
            o["type"] = "tilelayer";
            o["width"] = l.width;
            o["height"] = l.height;
            if (l.encoding == "base64") {
                std::string text;
                if (!encode_cells(l.gids, l.width, l.encoding, l.compression, text, why))
                    return false;
                o["encoding"] = "base64";
                if (!l.compression.empty()) o["compression"] = l.compression;
                o["data"] = text;
            } else {
                // Any encoding other than base64 is written as a plain array of numbers and
                // without an "encoding" member, a pair that cells_of accepts.
                o["data"] = l.gids;
            }
        } else if (l.kind == Layer::OBJECTS) {
            o["type"] = "objectgroup";
            o["objects"] = json::array();
        } else {
            o["type"] = "imagelayer";
            o["image"] = l.image;
        }
        arr.push_back(o);
    }
    return true;
}

} // namespace

bool write_tsj(const Tileset &ts, std::string &out, std::string &why) {
    (void)why;
    // The type and version below are added here and not in tileset_json, since they belong to a
    // tileset that is a document of its own. Nothing in this function sets why.
    json o = tileset_json(ts);
    o["type"] = "tileset";
    o["version"] = "1.8";
    // The replace handler matters: with the default one, dump throws on a name that is not valid
    // UTF-8, and nothing here catches it. The bad bytes become U+FFFD instead. Other characters
    // beyond ASCII are written as they are, and the indent is one space.
    out = o.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
    return true;
}

// out is assigned only at the very end, so a failure in the layers leaves it as it was. The
// members appear sorted by name in the text, whatever the order of the assignments here.
bool write_tmj(const Map &map, std::string &out, std::string &why) {
    json o;
    o["type"] = "map";
    o["version"] = map.version;
    if (!map.tiledversion.empty()) o["tiledversion"] = map.tiledversion;
    o["orientation"] = map.orientation;
    o["renderorder"] = map.renderorder;
    o["width"] = map.width;
    o["height"] = map.height;
    o["tilewidth"] = map.tilewidth;
    o["tileheight"] = map.tileheight;
    o["infinite"] = map.infinite;
    if (!map.staggeraxis.empty()) o["staggeraxis"] = map.staggeraxis;
    if (!map.staggerindex.empty()) o["staggerindex"] = map.staggerindex;
    o["nextlayerid"] = map.nextlayerid;
    o["nextobjectid"] = map.nextobjectid;
    o["compressionlevel"] = -1;
    if (!map.props.empty()) o["properties"] = properties_json(map.props);
    json ts = json::array();
    for (const Tileset &t : map.tilesets) {
        json e;
        // A tileset with a source stays a reference: just its path and firstgid go into the map,
        // and writing its content is up to the caller through write_tsj. firstgid has to be set
        // after this choice, because the other branch replaces e as a whole.
        if (!t.source.empty())
            e["source"] = t.source;
        else
            e = tileset_json(t);
        e["firstgid"] = t.firstgid;
        ts.push_back(e);
    }
    o["tilesets"] = ts;
    json layers;
    if (!layers_json(map.layers, layers, why)) return false;
    o["layers"] = layers;
    out = o.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
    return true;
}

} // namespace tiled
