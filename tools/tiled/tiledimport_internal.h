/* tiledimport_internal.h - what the two ways of the import share: the
 * general one (tiledimport.cpp, a map from its tiles) and the restore of a
 * map we exported (tiledrestore.cpp, from our own properties). Not for use
 * outside the import. */
#ifndef TILED_IMPORT_INTERNAL_H
#define TILED_IMPORT_INTERNAL_H

#include "tiledimport.h"

#include <stdint.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tiled {
namespace import_detail {

/* All graphics at the map's depth (and twice that as RGBA while they are
 * made). */
const long long MAX_GFX_BYTES = 128 << 20;

/* The block-record part that comes from tile properties. */
struct Props {
    uint8_t flags = 0;
    bool set[7] = {};
    long long v[7] = {}; /* userlong1, userlong2, usershort1, usershort2, userbyte1..3 */
};

/* Notes, at most MAX_NOTES of them: the rest are counted, so that a map of
 * many things left out cannot make the list (or the set of what was said)
 * grow with the square of its size. Keys are short: a kind and a layer's
 * number, not its path. */
const size_t MAX_NOTES = 100;

struct Notes {
    std::vector<std::string> &lines;
    std::set<std::string> said;
    long long more = 0;
    explicit Notes(std::vector<std::string> &l) : lines(l) {}
    void add(const std::string &key, const std::string &line) {
        if (!said.insert(key).second) return;
        if (lines.size() < MAX_NOTES)
            lines.push_back(line);
        else
            more++;
    }
    void finish() {
        if (more) lines.push_back(std::to_string(more) + " more notes not shown");
        more = 0;
    }
};

/* The block-record part a tile's properties and class set: flags and user
 * values by name; other names are noted through note. false with the reason
 * for a value out of range. */
bool tile_props(const Tile &tile, const std::string &at,
                const std::function<void(const std::string &, const std::string &)> &note,
                Props &out, std::string &why);

/* Restores a map we exported from its properties (tiledscheme.h) into
 * res.map, cells edited in Tiled given the block records of their tiles.
 * false, with why the map does not come back that way in why_not, where the
 * general import is to rebuild it. */
bool restore_export(const Map &m, const PictureReader &pics, ImportResult &res, Notes &notes,
                    std::string &why_not);

} // namespace import_detail
} // namespace tiled

#endif
