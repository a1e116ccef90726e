/* tiledimport.cpp - a Tiled map into one of our maps. The steps, in order:
 * geometry (orthogonal, staggered, isometric turned staggered), the visible
 * tile layers (and the tile objects on the grid) flattened and placed on one
 * grid as large as Tiled's picture, every tile a cell shows cut from its
 * tileset picture (flipped as the cell says) into a graphic block placed
 * where Tiled draws it, graphics converted to the map's depth and made
 * unique, and the cells of up to four Tiled layers combined into block
 * records and animations. A map we exported comes back from its properties
 * instead (tiledrestore.cpp) while they still describe it. */
#include "tiledimport.h"

#include "mapengine_core.h"
#include "tiledimport_internal.h"
#include "tiledscheme.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

namespace tiled {

// The returned lambda holds no state: it builds default PictureLimits for each call and forwards
// failure text through why. Importer and Restorer take a reader as a parameter, so pictures can
// also come from somewhere other than files.
PictureReader picture_reader() {
    return [](const std::string &path, Picture &out, std::string &why) {
        PictureLimits lim;
        return picture_read_file(path, out, why, lim);
    };
}

namespace {

using import_detail::MAX_GFX_BYTES;
using import_detail::Notes;
using import_detail::Props;

const int MAX_BLOCK_SIDE = 1024;                    /* pixels of one of our graphic blocks */
const long long MAX_SEQ = 1 << 18;                  /* frames of all animations */
const uint8_t FLAG_SEETHROUGH = MAPFLAG_SEETHROUGH; /* the block record's see-through bit */

/* A tile as a cell shows it: tileset, local id and the three flip bits. */
struct Visual {
    // ts indexes Map::tilesets directly, not the order sorted by firstgid; -1 means not resolved
    // yet. local counts from 0 within that tileset.
    int ts = -1, local = 0;
    uint32_t flips = 0;
    // A strict order over the three fields, as std::set and std::map need. It also fixes the order
    // in which graphics are cut and numbered, so the same map gives the same numbering on every
    // run.
    bool operator<(const Visual &o) const {
        return ts != o.ts ? ts < o.ts : local != o.local ? local < o.local : flips < o.flips;
    }
};

/* What one slot of a cell shows over time: frames of (visual, ticks). */
struct Shown {
    // Holds at least one entry once shown() has succeeded: info_of() takes an empty graphic list
    // to mean not worked out yet, and combine() reads frame 0 of a still tile.
    std::vector<Visual> frames;
    // When not empty it runs parallel to frames, has at least two entries, and each entry is 1 or
    // more.
    std::vector<long long> ticks; /* empty: not animated */
    const Tile *tile = nullptr;   /* the tile the cell holds, for its properties */
    int ts = -1;
};

// Identity of a block record, so that cells with equal graphics, flags and user values share one.
// An unset user value is stored as 0 by block_of() and so compares equal to an explicit 0.
struct BlockKey {
    int32_t g[4];
    uint8_t flags;
    long long v[7];
    bool operator<(const BlockKey &o) const {
        // Byte order of g, which on little-endian machines is not numeric order. The map needs no
        // more than a consistent order, and an int32_t array has no padding that could make equal
        // keys differ.
        int c = memcmp(g, o.g, sizeof g);
        if (c) return c < 0;
        if (flags != o.flags) return flags < o.flags;
        for (int i = 0; i < 7; i++)
            if (v[i] != o.v[i]) return v[i] < o.v[i];
        return false;
    }
};

/* A stack: the gids of the four slots of one of our cells. */
struct CellKey {
    uint32_t g[4];
};

/* splitmix64's finaliser: every bit moves every bit. */
uint64_t mix64(uint64_t x) {
    // Each step can be undone (a shift-xor, or a multiply by an odd number), so two different
    // values never mix to the same 64-bit result; collisions come only from masking it down to a
    // slot.
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

/* Distinct values of a few million cells: open addressing over a power of
 * two, so that the per-cell work is a multiply and a compare. */
struct FlatSet {
    // The size must stay a power of two, because insert() uses size - 1 as a mask, and at least
    // half the slots must stay empty, because probing ends on an empty one.
    std::vector<uint32_t> slot; /* 0: empty (cell value 0 is never stored) */
    size_t used = 0;
    FlatSet() : slot(1024, 0) {}
    // v must not be 0: a zero would be counted in used while its slot still looked empty.
    // collect_visuals() filters zeros out before calling.
    void insert(uint32_t v) {
        size_t mask = slot.size() - 1, i = (size_t)mix64(v) & mask;
        while (slot[i] && slot[i] != v)
            i = (i + 1) & mask;
        if (slot[i]) return;
        slot[i] = v;
        // With 1024 slots the 513th distinct value makes 1026 > 1024 and doubles the table to
        // 2048.
        if (++used * 2 > slot.size()) grow();
    }
    void grow() {
        std::vector<uint32_t> old(slot.size() * 2, 0);
        // After the swap slot is the new empty table and old holds the values. used restarts at 0
        // because insert() counts them again; at a quarter full the reinsertion cannot trigger
        // another grow().
        old.swap(slot);
        used = 0;
        for (uint32_t v : old)
            if (v) insert(v);
    }
};

/* An index over the distinct stacks of four gids: open addressing over a
 * power of two kept at most half full. A stack is held as two 64-bit words
 * (gids 0 and 1, gids 2 and 3), so that the per-cell work is two multiplies
 * for the hash and two compares of registers for a probe. */
struct StackIndex {
    // Emptiness is told by id and not by the words, because a = b = 0 is a real key: the stack of
    // a cell with no tile in any slot.
    struct Slot {
        uint64_t a, b;
        int32_t id; /* -1: empty */
    };
    std::vector<Slot> slot;
    // Must agree with the table size: slot.size() is 1 << (64 - shift). 1024 slots take 10 bits,
    // so shift starts at 54; put() lowers it by one when it doubles the table.
    unsigned shift = 64 - 10; /* the hash's top bits index slot */
    size_t used = 0;
    StackIndex() : slot(1024, Slot{0, 0, -1}) {}
    static uint64_t word(uint32_t lo, uint32_t hi) { return (uint64_t)lo | (uint64_t)hi << 32; }
    /* The slot of tab (mask + 1 slots, indexed by the hash's top 64 - shift
     * bits) that holds (a, b), or the empty one where it belongs. The top bits
     * of a product depend on every bit of what was multiplied. A scan keeps
     * tab, mask and shift in locals, which put() may change. */
    static Slot *seek_in(Slot *tab, size_t mask, unsigned shift, uint64_t a, uint64_t b) {
        // a is multiplied before b is mixed in, so swapping the two words gives a different hash
        // and stacks that merely exchange their halves do not pile up on one slot.
        size_t i = (size_t)((((a * 0x9e3779b97f4a7c15ull) ^ b) * 0xbf58476d1ce4e5b9ull) >> shift);
        // Linear probing, wrapping round by the mask. It ends because put() keeps half the slots
        // empty; both words must match, so a hash collision cannot return another stack's number.
        while (tab[i].id >= 0 && (tab[i].a != a || tab[i].b != b))
            i = (i + 1) & mask;
        return &tab[i];
    }
    // The pointer is good until a put() that grows the table, which moves the slots.
    Slot *seek(uint64_t a, uint64_t b) {
        return seek_in(slot.data(), slot.size() - 1, shift, a, b);
    }
    /* Puts (a, b) with id >= 0 into the empty slot at. */
    void put(Slot *at, uint64_t a, uint64_t b, int32_t id) {
        *at = Slot{a, b, id};
        // Up to half full nothing moves. The 513th stack in 1024 slots doubles the table, after
        // which at, and any copy of the table pointer, mask or shift held by a caller, is stale.
        if (++used * 2 <= slot.size()) return;
        std::vector<Slot> old(slot.size() * 2, Slot{0, 0, -1});
        old.swap(slot);
        // Must come before the loop below: seek() uses shift, and the doubled table is indexed by
        // one more bit. Entries keep their ids and used already counts them, so they are copied
        // straight into place.
        shift--;
        for (const Slot &e : old)
            if (e.id >= 0) *seek(e.a, e.b) = e;
    }
};

long long gcd_ll(long long a, long long b) {
    // With a = 0 the result is b: gcd_ll(0, 6) swaps once and returns 6. combine() relies on this
    // by starting its step at 0.
    while (b) {
        long long t = a % b;
        a = b;
        b = t;
    }
    return a;
}

/* A colour written as #rrggbb or #aarrggbb (the # optional). */
bool parse_colour(const std::string &text, uint32_t &rgb, int &alpha) {
    std::string s = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (s.size() != 6 && s.size() != 8) return false;
    for (char c : s)
        if (!isxdigit((unsigned char)c)) return false;
    unsigned long v = strtoul(s.c_str(), nullptr, 16);
    alpha = s.size() == 8 ? (int)(v >> 24) : 255;
    rgb = (uint32_t)(v & 0xffffff);
    return true;
}

/* Whole-number division rounding down, for cell positions left of 0. */
long long floor_div(long long a, long long b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

bool has_tiles(const Layer &l) {
    for (uint32_t g : l.gids)
        if (g) return true;
    for (const Chunk &c : l.chunks)
        for (uint32_t g : c.gids)
            if (g) return true;
    return false;
}

struct Importer {
    const Map &m;
    std::string name;
    ImportOptions opt;
    PictureReader pics;
    ImportResult &res;
    std::string &why;
    Notes &notes;
    bool ours = false; /* the map says it is one we exported: our properties are not noted */

    bool staggered = false, isometric = false;
    int gx = 0, gy = 0, sx = 0, sy = 0;
    struct Flat {
        const Layer *l;
        std::string path;
    };
    std::vector<Flat> flat;
    std::deque<Layer> made; /* tile layers made of object layers' tile objects */
    int serial = 0;         /* layers met by flatten, for the keys of their notes */
    int W = 0, H = 0;
    /* The cells of each flat layer on our grid: the layer's own cells where
     * they fit as they stand, else a copy placed in owned. */
    std::vector<const Gids *> grids;
    std::deque<Gids> owned;
    std::vector<int> order;      /* tileset indices by firstgid */
    std::vector<uint32_t> first; /* their firstgids, in that order */

    /* Pictures by file (file_key), decoded once each; while they hold more
     * than MAX_KEPT pixels, those not asked for last are let go. */
    static const long long MAX_KEPT = 1LL << 27;
    std::map<std::string, Picture> images;
    long long kept = 0;
    /* Per tileset (by index): its tile count once known (-1 before), and
     * an index of its tiles by id. */
    std::vector<int> counts;
    std::vector<std::unordered_map<int, const Tile *>> tile_index;
    std::vector<bool> indexed;

    std::map<Visual, int> visual_gfx;       /* visual -> index in rgba */
    std::map<Visual, int> visual_bg;        /* visual as a background on the map's colour */
    std::vector<std::vector<uint8_t>> rgba; /* BW x BH each; 0: empty */
    std::vector<int> gfx_number;            /* rgba index -> graphic block number */
    std::vector<bool> gfx_clear;            /* graphic block number -> has a clear pixel */
    int Sx = 0, Sy = 0, BW = 0, BH = 0;
    bool use_bg = true;
    bool has_bg = false; /* the map's backgroundcolor */
    uint32_t bg_rgb = 0;
    std::map<BlockKey, int> blocks;
    std::map<std::pair<int, std::vector<int32_t>>, int> anims; /* (delay, frames) -> index */

    Importer(const Map &map, const std::string &n, const ImportOptions &o, const PictureReader &p,
             ImportResult &r, std::string &w, Notes &ns)
        : m(map), name(n), opt(o), pics(p), res(r), why(w), notes(ns) {
        ours = find_property(m.props, FMP_FORMAT) != nullptr;
    }

    bool fail(const std::string &what) {
        why = name + ": " + what;
        return false;
    }
    void note(const std::string &key, const std::string &line) { notes.add(key, line); }

    /* ---------------------------------------------------------- geometry */
    bool geometry() {
        const std::string &o = m.orientation;
        if (o == "hexagonal")
            return fail("hexagonal maps are not converted: our maps hold square grids and "
                        "staggered rows, not hexagons");
        if (o == "orthogonal" || o.empty()) {
            gx = m.tilewidth;
            gy = m.tileheight;
        } else if (o == "staggered" || o == "isometric") {
            if (o == "staggered" && m.staggeraxis != "y")
                return fail(
                    "staggered maps with staggeraxis=\"" + shown_name(m.staggeraxis) +
                    "\" (shifted columns) are not converted: our staggered maps shift rows");
            if (m.tilewidth % 2 || m.tileheight % 2)
                return fail(o + " map with a tile size of " + std::to_string(m.tilewidth) + "x" +
                            std::to_string(m.tileheight) +
                            ": the half-tile shift of its rows is not a whole number of pixels");
            staggered = true;
            isometric = o == "isometric";
            gx = m.tilewidth;
            gy = m.tileheight;
            sx = gx / 2;
            sy = gy / 2;
        } else {
            return fail("unknown orientation \"" + shown_name(o) + "\"");
        }
        if (m.renderorder != "right-down" && !staggered)
            note("renderorder",
                 "render order " + shown_name(m.renderorder) +
                     ": drawn right-down, as our engine draws (differs only where tiles overlap)");
        if (!m.backgroundcolor.empty()) {
            int alpha;
            if (!parse_colour(m.backgroundcolor, bg_rgb, alpha)) {
                note("bgcolour", "background colour \"" + shown_name(m.backgroundcolor) +
                                     "\" is not a colour: left out");
            } else {
                has_bg = true;
                if (alpha != 255)
                    note("bgalpha", "the background colour's opacity is not carried over "
                                    "(drawn opaque)");
            }
        }
        return true;
    }

    /* ------------------------------------------------------------ layers */
    /* What a layer has that our layers do not: one note each. */
    void layer_notes(const Layer &l, const std::string &path, const std::string &key, double op,
                     double lx, double ly) {
        if (op != 1) {
            char buf[32];
            snprintf(buf, sizeof buf, "%g", op);
            note("opacity " + key,
                 "layer " + path + ": opacity " + buf + " not carried over (drawn opaque)");
        }
        if (!l.tint.empty())
            note("tint " + key,
                 "layer " + path + ": tint " + shown_name(l.tint) + " not carried over");
        if (lx != 0 || ly != 0) {
            char buf[64];
            snprintf(buf, sizeof buf, "%g,%g", lx, ly);
            note("offset " + key, "layer " + path + ": pixel offset " + buf + " not carried over");
        }
        if (l.parallaxx != 1 || l.parallaxy != 1)
            note("parallax " + key, "layer " + path + ": parallax factor not carried over");
        props_notes(l.props, "layer " + path, "lprop " + key);
    }
    void props_notes(const Properties &ps, const std::string &what, const std::string &key) {
        for (const Property &p : ps) {
            /* Our own bookkeeping on a map we exported is not lost if the
             * map is rebuilt: the one note of the rebuild says so. */
            if (ours && p.name.compare(0, 4, "fmp.") == 0) continue;
            note(key + " " + shown_name(p.name),
                 what + ": property \"" + shown_name(p.name) + "\" not carried over");
        }
    }

    bool flatten(const std::vector<Layer> &layers, const std::string &prefix, bool visible,
                 double opacity, double ox, double oy) {
        for (const Layer &l : layers) {
            std::string path = prefix + "\"" + shown_name(l.name) + "\"";
            std::string key = std::to_string(serial++);
            bool vis = visible && l.visible;
            double op = opacity * l.opacity;
            double lx = ox + l.offsetx, ly = oy + l.offsety;
            if (l.kind == Layer::GROUP) {
                if (!l.visible && visible)
                    note("hidden " + key,
                         "layer " + path + ": hidden, left out with what it holds");
                if (vis) props_notes(l.props, "layer " + path, "lprop " + key);
                if (!flatten(l.children, path + "/", vis, op, lx, ly)) return false;
                continue;
            }
            if (!vis) {
                if (visible) note("hidden " + key, "layer " + path + ": hidden, left out");
                continue;
            }
            if (l.kind == Layer::OBJECTS) {
                if (!objects(l, path, key, op, lx, ly)) return false;
                continue;
            }
            if (l.kind == Layer::IMAGE) {
                note("image " + key, "layer " + path + ": image layer left out");
                continue;
            }
            /* A layer without a tile draws nothing: it takes no place among
             * ours, and what it would not carry over is not lost. */
            if (!has_tiles(l)) continue;
            layer_notes(l, path, key, op, lx, ly);
            flat.push_back({&l, path});
        }
        return true;
    }

    /* The tile objects of an object layer that sit on the grid as a tile
     * layer's tiles do (unscaled, unturned, visible, their tile's corner on
     * a cell's) become tile layers of their own at the layer's place: one
     * for the first object of each cell, another for the second, and so on,
     * in the order Tiled draws them. The rest are reported. */
    bool objects(const Layer &l, const std::string &path, const std::string &key, double op,
                 double lx, double ly) {
        struct Placed {
            long long c, r;
            uint32_t gid;
            double y;
            size_t at;
        };
        std::vector<Placed> on;
        long long off = 0;
        const bool plain = !staggered;
        for (size_t i = 0; plain && i < l.tile_objects.size(); i++) {
            const TileObject &o = l.tile_objects[i];
            if (!o.visible) continue; /* drawn by nobody: not lost */
            if (o.templated || !o.gid || (o.gid & GID_FLIP_D) || fmod(o.rotation, 360) != 0) {
                off++;
                continue;
            }
            Visual v;
            if (!resolve(o.gid, v, "layer " + path + ": object " + std::to_string(o.id)))
                return false;
            const Picture *pic;
            int px, py, tw, th;
            if (!source(v, pic, px, py, tw, th)) return false;
            const int t = v.ts;
            double w = o.width > 0 ? o.width : tw, h = o.height > 0 ? o.height : th;
            double ax = 0, ay = 1; /* the anchor in the tile: bottom-left */
            const std::string &al = m.content(t).objectalignment;
            if (al == "topleft" || al == "top" || al == "topright") ay = 0;
            if (al == "left" || al == "center" || al == "right") ay = 0.5;
            if (al == "top" || al == "center" || al == "bottom") ax = 0.5;
            if (al == "topright" || al == "right" || al == "bottomright") ax = 1;
            double left = o.x - ax * w, top = o.y - ay * h;
            double c = left / gx, r = (top + h) / gy - 1;
            if (w != tw || h != th || c != floor(c) || r != floor(r) || fabs(c) > 1e8 ||
                fabs(r) > 1e8) {
                off++;
                continue;
            }
            on.push_back({(long long)c, (long long)r, o.gid, o.y, i});
        }
        if (!plain) off = (long long)l.tile_objects.size();
        long long others = (long long)l.objects - (long long)l.tile_objects.size();
        if (on.empty()) {
            const char *why_out =
                l.tile_objects.empty() ? ""
                : plain ? " (only tiles on the grid, unscaled and unturned, are carried over)"
                        : " (tiles are carried over from plain maps only)";
            note("objects " + key, "layer " + path + ": object layer (" +
                                       std::to_string(l.objects) + " objects) left out" + why_out);
            return true;
        }
        if (off + others > 0)
            note("objects " + key, "layer " + path + ": " + std::to_string(off + others) +
                                       " of its " + std::to_string(l.objects) +
                                       " objects left out (only tiles on the grid, unscaled and "
                                       "unturned, are carried over)");
        /* Tiled draws "topdown" layers by y, "index" ones as written. */
        if (l.draworder != "index")
            std::stable_sort(on.begin(), on.end(),
                             [](const Placed &a, const Placed &b) { return a.y < b.y; });
        /* Finite maps: objects outside the map are not drawn by Tiled either. */
        if (!m.infinite) {
            size_t k = 0;
            for (const Placed &p : on)
                if (p.c >= 0 && p.r >= 0 && p.c < m.width && p.r < m.height) on[k++] = p;
            if (k < on.size())
                note("objout " + key, "layer " + path + ": " + std::to_string(on.size() - k) +
                                          " tile objects outside the map left out");
            on.resize(k);
            if (on.empty()) return true;
        }
        /* The pass of each object: how many before it share its cell. */
        std::map<std::pair<long long, long long>, int> at_cell;
        std::vector<int> pass(on.size());
        int passes = 0;
        for (size_t i = 0; i < on.size(); i++) {
            pass[i] = at_cell[{on[i].c, on[i].r}]++;
            passes = std::max(passes, pass[i] + 1);
            if (flat.size() + (size_t)passes > 32)
                return fail("layer " + path +
                            ": its tile objects need more tile layers than 8 of ours hold");
        }
        layer_notes(l, path, key, op, lx, ly);
        /* The layers made count against the cells of all layers, as read
         * ones do, before any is made: on a finite map each is the map's size. */
        const long long cells = (long long)m.width * m.height;
        if (!m.infinite && (made_cells += passes * cells) + cells_read() > MAX_TOTAL_CELLS)
            return fail("layer " + path + ": its tile objects need " + std::to_string(passes) +
                        " layers of " + std::to_string(cells) +
                        " cells, more than this converter takes in all");
        for (int p = 0; p < passes; p++) {
            made.emplace_back();
            Layer &t = made.back();
            t.kind = Layer::TILES;
            t.name = l.name;
            if (!m.infinite) {
                t.width = m.width;
                t.height = m.height;
                t.gids.assign((size_t)m.width * m.height, 0);
                for (size_t i = 0; i < on.size(); i++)
                    if (pass[i] == p) t.gids[(size_t)(on[i].r * m.width + on[i].c)] = on[i].gid;
            } else {
                long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                bool any = false;
                for (size_t i = 0; i < on.size(); i++) {
                    if (pass[i] != p) continue;
                    if (!any) x0 = x1 = on[i].c, y0 = y1 = on[i].r, any = true;
                    x0 = std::min(x0, on[i].c), x1 = std::max(x1, on[i].c);
                    y0 = std::min(y0, on[i].r), y1 = std::max(y1, on[i].r);
                }
                long long w = x1 - x0 + 1, h = y1 - y0 + 1;
                if (w > MAX_SIDE || h > MAX_SIDE || w * h > MAX_LAYER_CELLS ||
                    fabs((double)x0) > (1 << 24) || fabs((double)y0) > (1 << 24))
                    return fail("layer " + path + ": its tile objects span " + std::to_string(w) +
                                "x" + std::to_string(h) + " cells, more than this converter takes");
                if ((made_cells += w * h) + cells_read() > MAX_TOTAL_CELLS)
                    return fail("layer " + path +
                                ": its tile objects need more cells than this "
                                "converter takes in all");
                Chunk ch;
                ch.x = (int)x0, ch.y = (int)y0, ch.width = (int)w, ch.height = (int)h;
                ch.gids.assign((size_t)(w * h), 0);
                for (size_t i = 0; i < on.size(); i++)
                    if (pass[i] == p)
                        ch.gids[(size_t)((on[i].r - y0) * w + on[i].c - x0)] = on[i].gid;
                t.chunks.push_back(std::move(ch));
            }
            flat.push_back({&t, path});
        }
        return true;
    }

    long long made_cells = 0; /* cells of the layers made of tile objects */
    /* Cells the readers read, every tile layer's. */
    long long read_cells = -1;
    long long cells_read() {
        if (read_cells >= 0) return read_cells;
        read_cells = 0;
        std::vector<const std::vector<Layer> *> todo = {&m.layers};
        while (!todo.empty()) {
            const std::vector<Layer> *ls = todo.back();
            todo.pop_back();
            for (const Layer &l : *ls) {
                read_cells += (long long)l.gids.size();
                for (const Chunk &c : l.chunks)
                    read_cells += (long long)c.gids.size();
                if (!l.children.empty()) todo.push_back(&l.children);
            }
        }
        return read_cells;
    }

    /* The cells that hold tiles in every tile layer, hidden ones too, for
     * the extent of an infinite map as Tiled pictures it. */
    static void extent(const Layer &l, bool &any, long long &x0, long long &y0, long long &x1,
                       long long &y1) {
        for (const Layer &c : l.children)
            extent(c, any, x0, y0, x1, y1);
        if (l.kind != Layer::TILES) return;
        for (const Chunk &c : l.chunks)
            for (int y = 0; y < c.height; y++)
                for (int x = 0; x < c.width; x++)
                    if (c.gids[(size_t)y * c.width + x]) {
                        long long cx = c.x + x, cy = c.y + y;
                        if (!any) x0 = x1 = cx, y0 = y1 = cy, any = true;
                        x0 = std::min(x0, cx), y0 = std::min(y0, cy);
                        x1 = std::max(x1, cx), y1 = std::max(y1, cy);
                    }
    }

    bool place() {
        long long x0 = 0, y0 = 0, x1 = m.width, y1 = m.height;
        if (m.infinite) {
            /* Tiled keeps an infinite map in chunks of 16 x 16 cells and
             * pictures every chunk that holds a tile, in any layer, hidden
             * ones too: the map is their bounding box. */
            bool any = false;
            long long a = 0, b = 0, c = 0, d = 0;
            for (const Layer &l : m.layers)
                extent(l, any, a, b, c, d);
            for (const Layer &l : made)
                extent(l, any, a, b, c, d);
            if (!any) {
                x0 = y0 = 0, x1 = y1 = 1;
            } else {
                x0 = floor_div(a, 16) * 16, y0 = floor_div(b, 16) * 16;
                x1 = (floor_div(c, 16) + 1) * 16, y1 = (floor_div(d, 16) + 1) * 16;
            }
        }
        long long w = x1 - x0, h = y1 - y0;
        if (w < 1 || h < 1) return fail("the map has no cells");
        const std::string size = (m.infinite ? "the map's tiles span " : "the map is ") +
                                 std::to_string(w) + "x" + std::to_string(h) + " cells";
        if (w > MAX_SIDE || h > MAX_SIDE)
            return fail(size + "; our maps hold at most " + std::to_string(MAX_SIDE) + " a side");
        if (w * h > MAX_LAYER_CELLS)
            return fail(size + ", " + std::to_string(w * h) +
                        " in all; this converter takes at most " + std::to_string(MAX_LAYER_CELLS) +
                        " cells a layer");
        if ((long long)flat.size() * w * h > MAX_TOTAL_CELLS)
            return fail(std::to_string(flat.size()) + " tile layers of " + std::to_string(w * h) +
                        " cells: more than the " + std::to_string(MAX_TOTAL_CELLS) +
                        " cells this converter takes in all");
        bool copy = m.infinite || isometric || (staggered && m.staggerindex == "even");
        for (const Flat &f : flat) {
            if (!copy) {
                grids.push_back(&f.l->gids);
                continue;
            }
            owned.emplace_back();
            Gids &g = owned.back();
            if (!m.infinite) {
                g = f.l->gids;
            } else {
                g.assign((size_t)(w * h), 0);
                for (const Chunk &c : f.l->chunks)
                    for (int y = 0; y < c.height; y++)
                        for (int x = 0; x < c.width; x++) {
                            uint32_t v = c.gids[(size_t)y * c.width + x];
                            if (!v) continue;
                            long long cx = c.x + x - x0, cy = c.y + y - y0;
                            if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
                            g[(size_t)(cy * w + cx)] = v;
                        }
            }
            grids.push_back(&g);
        }
        if (!isometric) {
            W = (int)w;
            H = (int)h;
            if (staggered && m.staggerindex == "even") {
                /* Tiled shifts the even rows; ours shift the odd ones. One empty
                 * row on top turns Tiled's even rows into our odd rows. */
                H++;
                if (H > MAX_SIDE) return fail("the map is too tall for our format");
                for (auto &g : owned)
                    g.insert(g.begin(), (size_t)W, 0u);
                note("staggerindex", "staggerindex even: one empty row added on top, so the "
                                     "picture lies " +
                                         std::to_string(sy) + " pixels lower than Tiled's");
                res.shifty += sy;
            }
            return true;
        }
        /* Isometric: Tiled draws cell (i, j) with its top-left corner at
         * x = (i - j + h - 1) * tw / 2, y = (i + j) * th / 2, row by row of
         * i + j, left to right: the rows of a staggered map, drawn in the
         * same order. Row r = i + j, column c = i - ceil(r / 2) + k / 2 with
         * k = h - 1 rounded up to even; on a map of even height that puts
         * every tile half a tile right of where Tiled draws it. */
        long long k = h % 2 ? h - 1 : h;
        long long rows = w + h - 1, cols = (w - 1) / 2 + k / 2 + 1;
        if (rows > MAX_SIDE || cols > MAX_SIDE || rows * cols > MAX_LAYER_CELLS)
            return fail("the isometric map becomes " + std::to_string(cols) + "x" +
                        std::to_string(rows) + " staggered cells, more than our format holds");
        W = (int)cols;
        H = (int)rows;
        std::deque<Gids> src;
        src.swap(owned);
        grids.clear();
        for (auto &s : src) {
            owned.emplace_back((size_t)W * H, 0);
            Gids &g = owned.back();
            for (long long j = 0; j < h; j++)
                for (long long i = 0; i < w; i++) {
                    long long r = i + j, c = i - (r + 1) / 2 + k / 2;
                    g[(size_t)(r * W + c)] = s[(size_t)(j * w + i)];
                }
            grids.push_back(&g);
            Gids().swap(s);
        }
        if (h % 2 == 0) res.shiftx += gx / 2;
        note("isometric", "isometric map: converted to staggered rows (" + std::to_string(W) + "x" +
                              std::to_string(H) + " cells, the diamond's corners empty)");
        return true;
    }

    /* Adds cols columns on the right and rows rows at the bottom of every
     * grid, empty. */
    bool grow(int cols, int rows) {
        long long w = (long long)W + cols, h = (long long)H + rows;
        if (w > MAX_SIDE || h > MAX_SIDE || w * h > MAX_LAYER_CELLS ||
            (long long)grids.size() * w * h > MAX_TOTAL_CELLS)
            return fail("the map with room for the tiles that reach beyond its cells would be " +
                        std::to_string(w) + "x" + std::to_string(h) +
                        " cells, more than this converter takes");
        std::deque<Gids> grown;
        for (size_t i = 0; i < grids.size(); i++) {
            grown.emplace_back((size_t)(w * h), 0);
            Gids &g = grown.back();
            const Gids &s = *grids[i];
            for (int y = 0; y < H; y++)
                memcpy(&g[(size_t)y * w], &s[(size_t)y * W], (size_t)W * sizeof(uint32_t));
            grids[i] = &g;
        }
        owned.swap(grown);
        W = (int)w;
        H = (int)h;
        return true;
    }

    /* ---------------------------------------------------------- tilesets */
    /* The tileset (by index) that tile id belongs to, or -1. */
    int tileset_of(uint32_t id) {
        auto it = std::upper_bound(first.begin(), first.end(), id);
        if (it == first.begin()) return -1;
        return order[(size_t)(it - first.begin()) - 1];
    }
    uint32_t first_of(int t) { return (uint32_t)m.tilesets[t].firstgid; }
    /* The tileset that holds t's contents. */
    int content_of(int t) {
        int s = m.tilesets[t].shares;
        return s >= 0 && (size_t)s < m.tilesets.size() ? s : t;
    }

    bool resolve(uint32_t gid, Visual &v, const std::string &where) {
        uint32_t id = gid & GID_MASK;
        if (gid & GID_ROT_HEX)
            note("hexrot", "the 120-degree rotation bit of hexagonal maps is ignored");
        int best = tileset_of(id);
        if (best < 0)
            return fail(where + ": tile id " + std::to_string(id) + " belongs to no tileset");
        v.ts = content_of(best);
        v.local = (int)(id - first_of(best));
        v.flips = gid & (GID_FLIP_H | GID_FLIP_V | GID_FLIP_D);
        int count;
        if (!tile_count(v.ts, count)) return false;
        if (v.local >= count)
            return fail(where + ": tile id " + std::to_string(id) + " is tile " +
                        std::to_string(v.local) + " of tileset \"" +
                        shown_name(m.tilesets[v.ts].name) + "\", which has " +
                        std::to_string(count));
        return true;
    }

    bool picture(const std::string &path, const Picture *&out) {
        const std::string key = file_key(path);
        auto it = images.find(key);
        if (it == images.end()) {
            Picture p;
            std::string reason;
            if (!pics(path, p, reason)) return fail("picture " + path + ": " + reason);
            long long px = (long long)p.width * p.height;
            if (kept + px > MAX_KEPT) {
                images.clear(); /* decoded again if asked for again */
                kept = 0;
            }
            kept += px;
            it = images.emplace(key, std::move(p)).first;
        }
        out = &it->second;
        return true;
    }

    const Tile *find_tile(int t, int id) {
        if (tile_index.size() < m.tilesets.size()) {
            tile_index.resize(m.tilesets.size());
            indexed.resize(m.tilesets.size());
        }
        if (!indexed[t]) {
            for (const Tile &tile : m.tilesets[t].tiles)
                tile_index[t].emplace(tile.id, &tile);
            indexed[t] = true;
        }
        auto it = tile_index[t].find(id);
        return it == tile_index[t].end() ? nullptr : it->second;
    }

    /* t is a tileset holding its own contents. */
    bool tile_count(int t, int &count) {
        if (counts.size() < m.tilesets.size()) counts.resize(m.tilesets.size(), -1);
        if (counts[t] >= 0) {
            count = counts[t];
            return true;
        }
        const Tileset &ts = m.tilesets[t];
        if (ts.image.empty()) {
            int top = 0;
            for (const Tile &tile : ts.tiles)
                if (!tile.image.empty()) top = std::max(top, tile.id + 1);
            count = counts[t] = top;
            return true;
        }
        const Picture *p;
        if (!picture(join_path(ts.dir, ts.image), p)) return false;
        int cols = (p->width - ts.margin + ts.spacing) / (ts.tilewidth + ts.spacing);
        int rows = (p->height - ts.margin + ts.spacing) / (ts.tileheight + ts.spacing);
        count = counts[t] = std::max(0, cols) * std::max(0, rows);
        return true;
    }

    /* The source picture and rectangle of a tile. */
    bool source(const Visual &v, const Picture *&p, int &x, int &y, int &w, int &h) {
        const Tileset &ts = m.tilesets[v.ts];
        if (ts.image.empty()) {
            const Tile *tile = find_tile(v.ts, v.local);
            if (!tile || tile->image.empty())
                return fail("tileset \"" + shown_name(ts.name) + "\": tile " +
                            std::to_string(v.local) + " has no picture");
            if (!picture(join_path(ts.dir, tile->image), p)) return false;
            x = y = 0;
            w = p->width;
            h = p->height;
        } else {
            if (!picture(join_path(ts.dir, ts.image), p)) return false;
            int cols = (p->width - ts.margin + ts.spacing) / (ts.tilewidth + ts.spacing);
            if (cols < 1)
                return fail("tileset \"" + shown_name(ts.name) +
                            "\": its picture is narrower than a tile");
            x = ts.margin + (v.local % cols) * (ts.tilewidth + ts.spacing);
            y = ts.margin + (v.local / cols) * (ts.tileheight + ts.spacing);
            w = ts.tilewidth;
            h = ts.tileheight;
        }
        if (w > MAX_BLOCK_SIDE || h > MAX_BLOCK_SIDE)
            return fail("tileset \"" + shown_name(ts.name) + "\": tile " + std::to_string(v.local) +
                        " is " + std::to_string(w) + "x" + std::to_string(h) +
                        " pixels, more than " + std::to_string(MAX_BLOCK_SIDE) + " a side");
        return true;
    }

    /* Where a tile's transformed picture lies relative to its cell's top-left
     * corner: Tiled aligns its bottom-left with the cell's bottom-left, then
     * moves it by the tileset's tileoffset. */
    bool placement(const Visual &v, int &px, int &py, int &tw, int &th) {
        const Picture *p;
        int x, y, w, h;
        if (!source(v, p, x, y, w, h)) return false;
        // The diagonal flip exchanges the axes, so a 16x32 tile takes up 32x16.
        tw = (v.flips & GID_FLIP_D) ? h : w;
        th = (v.flips & GID_FLIP_D) ? w : h;
        const Tileset &ts = m.tilesets[v.ts];
        px = ts.offsetx;
        // Bottom edges meet, so a tile taller than the cell starts above it: a 48-pixel tile on a
        // 32-pixel grid has py = -16.
        py = gy - th + ts.offsety;
        return true;
    }

    bool cut(const Visual &v, std::vector<uint8_t> &out) {
        const Picture *p;
        int x, y, w, h, px, py, tw, th;
        if (!placement(v, px, py, tw, th) || !source(v, p, x, y, w, h)) return false;
        const Tileset &ts = m.tilesets[v.ts];
        out.assign((size_t)BW * BH * 4, 0);
        bool fh = v.flips & GID_FLIP_H, fv = v.flips & GID_FLIP_V, fd = v.flips & GID_FLIP_D;
        for (int oy = 0; oy < th; oy++)
            for (int ox = 0; ox < tw; ox++) {
                /* Undo the flips in reverse: vertical, horizontal, then the
                 * anti-diagonal (x/y swap) that Tiled applies first. */
                int ux = fh ? tw - 1 - ox : ox, uy = fv ? th - 1 - oy : oy;
                int sxp = fd ? uy : ux, syp = fd ? ux : uy;
                int ix = x + sxp, iy = y + syp;
                int dx = px - Sx + ox, dy = py - Sy + oy;
                uint8_t *d = &out[((size_t)dy * BW + dx) * 4];
                if (ix < 0 || iy < 0 || ix >= p->width || iy >= p->height) continue; /* clear */
                const uint8_t *s = &p->rgba[((size_t)iy * p->width + ix) * 4];
                memcpy(d, s, 4);
                if (ts.has_trans && ((uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | s[2]) == ts.trans)
                    d[3] = 0;
            }
        return true;
    }

    /* What a gid shows over time. */
    bool shown(uint32_t gid, Shown &s, const std::string &where) {
        Visual v;
        if (!resolve(gid, v, where)) return false;
        const Tileset &ts = m.tilesets[v.ts];
        const std::string tsname = shown_name(ts.name), key = std::to_string(v.ts);
        s.ts = v.ts;
        s.tile = find_tile(v.ts, v.local);
        if (!s.tile || s.tile->animation.empty()) {
            s.frames.push_back(v);
            return true;
        }
        int count;
        if (!tile_count(v.ts, count)) return false;
        for (const Frame &f : s.tile->animation) {
            if (f.tileid >= count)
                return fail("tileset \"" + tsname + "\": the animation of tile " +
                            std::to_string(v.local) + " shows tile " + std::to_string(f.tileid) +
                            ", which it does not have");
            if (f.duration <= 0) {
                note("zero " + key,
                     "tileset \"" + tsname + "\": animation frames of no duration left out");
                continue;
            }
            long long t = (f.duration + opt.tick_ms / 2) / opt.tick_ms;
            if (t < 1) t = 1;
            if (t * opt.tick_ms != f.duration)
                note("tick " + key, "tileset \"" + tsname +
                                        "\": frame durations that are not a whole number of " +
                                        std::to_string(opt.tick_ms) + " ms ticks are rounded");
            Visual fv = v;
            fv.local = f.tileid;
            s.frames.push_back(fv);
            s.ticks.push_back(t);
        }
        if (s.frames.empty()) s.frames.push_back(v);
        if (s.ticks.size() <= 1) s.ticks.clear();
        return true;
    }

    /* ----------------------------------------------------------- props */
    bool props_of(const Shown &s, Props &out) {
        if (!s.tile) return true;
        const Tileset &ts = m.tilesets[s.ts];
        std::string at =
            "tileset \"" + shown_name(ts.name) + "\" tile " + std::to_string(s.tile->id);
        std::string reason;
        if (!tile_props(
                *s.tile, at, [&](const std::string &k, const std::string &l) { note(k, l); }, out,
                reason))
            return fail(reason);
        return true;
    }

    // combine() calls this from the lowest slot up. Flags add together over the layers, and a user
    // value stays as the first slot that sets it left it.
    void merge(Props &into, const Props &p) {
        into.flags |= p.flags;
        for (int i = 0; i < 7; i++) {
            if (!p.set[i]) continue;
            if (into.set[i] && into.v[i] != p.v[i])
                note("conflict",
                     "cells whose layers set one user value differently keep the lowest layer's");
            if (!into.set[i]) {
                into.set[i] = true;
                into.v[i] = p.v[i];
            }
        }
    }

    /* -------------------------------------------------------- graphics */
    /* The distinct stacks of each of our layers in the order they first
     * appear, and each cell's stack: its number is kept in the layer's own
     * cells (res.map.layers[k], read as unsigned) while there are at most
     * 65536 stacks, so that the cells are written once more, with their
     * values, and no other vector of the map's size is made; a layer of more
     * stacks moves to wide numbers. */
    struct LayerKeys {
        // Indexed by stack number; vals in build() runs parallel to it.
        std::vector<CellKey> keys;
        std::vector<int32_t> wide; /* W * H once there are more than 65536 stacks; else empty */
    };
    std::vector<LayerKeys> layer_keys;

    /* Where the numbering of one of our layers stands. */
    struct StackScan {
        // These point straight into the layers' cells, so the grids must not change while a scan
        // runs.
        const uint32_t *src[4] = {}; /* the Tiled layer of each slot, null for none */
        StackIndex index;
        /* The last cell's stack and its number. No stack's words have the
         * dropped bit (GID_ROT_HEX), so before the first cell none matches. */
        uint64_t last_a = GID_ROT_HEX, last_b = 0;
        int32_t last_id = -1;
    };

    /* Numbers the stacks of cells [from, n) into ids; stops at the first
     * cell that would make more than limit stacks, and returns the cell it
     * reached. */
    template <typename T>
    static size_t number(StackScan &st, std::vector<CellKey> &keys, size_t from, size_t n, T *ids,
                         size_t limit) {
        /* Cells are read in pieces, so that a slot without a Tiled layer reads
         * zeros rather than testing for its layer at every cell. Each piece's
         * stacks are made into words first, in a loop of its own: the
         * numbering loop then holds fewer values, and the first loop is
         * vectorised. */
        const size_t PIECE = 1024;
        // Stands in for a slot without a layer. It is as long as a piece, so the loops can index
        // it like the others.
        static const uint32_t zeros[PIECE] = {};
        // Clears the hexagonal rotation bit in both gids of a word, so that cells differing in
        // nothing but that bit share a stack.
        const uint64_t keep = ~((uint64_t)GID_ROT_HEX << 32 | GID_ROT_HEX);
        uint64_t last_a = st.last_a, last_b = st.last_b;
        int32_t last_id = st.last_id;
        StackIndex::Slot *tab = st.index.slot.data();
        size_t mask = st.index.slot.size() - 1;
        unsigned shift = st.index.shift;
        uint64_t wa[PIECE], wb[PIECE];
        size_t base = from;
        while (base < n) {
            const size_t len = std::min(PIECE, n - base);
            // Pointers to the current piece: index i here is cell base + i of the map.
            const uint32_t *p0 = st.src[0] ? st.src[0] + base : zeros;
            const uint32_t *p1 = st.src[1] ? st.src[1] + base : zeros;
            const uint32_t *p2 = st.src[2] ? st.src[2] + base : zeros;
            const uint32_t *p3 = st.src[3] ? st.src[3] + base : zeros;
            for (size_t i = 0; i < len; i++) {
                wa[i] = StackIndex::word(p0[i], p1[i]) & keep;
                wb[i] = StackIndex::word(p2[i], p3[i]) & keep;
            }
            T *out = ids + base;
            size_t i = 0;
            for (; i < len; i++) {
                const uint64_t a = wa[i], b = wb[i];
                /* Runs of like cells are common: the last answer first. */
                if (a != last_a || b != last_b) {
                    StackIndex::Slot *at = StackIndex::seek_in(tab, mask, shift, a, b);
                    if (at->id >= 0) {
                        last_id = at->id;
                    } else {
                        // Stops before anything is changed for this cell: last_a, last_b and
                        // last_id still describe the one before. The next call can start at the
                        // returned cell with the same StackScan and keys.
                        if (keys.size() == limit) break;
                        last_id = (int32_t)keys.size();
                        // The reverse of word(): the low half is the lower slot's gid.
                        keys.push_back(CellKey{
                            {(uint32_t)a, (uint32_t)(a >> 32), (uint32_t)b, (uint32_t)(b >> 32)}});
                        st.index.put(at, a, b, last_id);
                        // put() may have replaced the table, so the local copies have to be taken
                        // again before the next probe.
                        tab = st.index.slot.data();
                        mask = st.index.slot.size() - 1;
                        shift = st.index.shift;
                    }
                    last_a = a;
                    last_b = b;
                }
                // The caller's limit keeps the number within T: 65536 stacks run from 0 to 65535,
                // which just fits uint16_t.
                out[i] = (T)last_id;
            }
            base += i;
            if (i < len) break;
        }
        st.last_a = last_a;
        st.last_b = last_b;
        st.last_id = last_id;
        return base;
    }

    bool stacks(int per, int first_slot) {
        // Rounded up, and one at the least so that a map without visible tile layers still gets an
        // empty layer. Five Tiled layers make 2 of ours at four a layer.
        int ours = std::max(1, ((int)flat.size() + per - 1) / per);
        // Starts from nothing, so build() may call this a second time with another grouping.
        layer_keys.assign((size_t)ours, LayerKeys());
        if (ours > 8) return true; /* refused by the caller, with the count */
        const size_t n = (size_t)W * H;
        for (int k = 0; k < ours; k++) {
            LayerKeys &lk = layer_keys[k];
            std::vector<int16_t> &cells = res.map.layers[k];
            cells.resize(n);
            StackScan st;
            for (int s = 0; s < per; s++) {
                // Tiled layers fill the slots in order, lowest first. With per = 3 and first_slot
                // = 1, Tiled layer 4 goes to our layer 1, slot 2.
                size_t li = (size_t)k * per + s;
                if (li < grids.size()) st.src[first_slot + s] = grids[li]->data();
            }
            // The same storage seen as unsigned, so that stack numbers above 32767 fit until
            // build() replaces them with values.
            uint16_t *narrow = (uint16_t *)cells.data();
            size_t c = number(st, lk.keys, 0, n, narrow, 65536);
            if (c == n) continue;
            lk.wide.resize(n);
            // Too many stacks for 16 bits: the numbers written so far are widened and the scan
            // goes on at cell c without a limit, keeping its index and keys so that the numbering
            // is unbroken.
            for (size_t i = 0; i < c; i++)
                lk.wide[i] = narrow[i];
            number(st, lk.keys, c, n, lk.wide.data(), (size_t)-1);
        }
        return true;
    }

    // Goes over the distinct stacks and not the cells, then over the distinct gids, so each tile
    // is resolved and its properties are read once. Besides vis it fills info, which combine()
    // reads later.
    bool collect_visuals(std::set<Visual> &vis) {
        FlatSet set;
        for (const LayerKeys &lk : layer_keys)
            for (const CellKey &k : lk.keys)
                for (uint32_t v : k.g)
                    if (v) set.insert(v);
        std::vector<uint32_t> gids;
        for (uint32_t v : set.slot)
            if (v) gids.push_back(v);
        // The set's order depends on hashing. Sorting makes the order of notes, and which tile is
        // named in a failure, follow the ids.
        std::sort(gids.begin(), gids.end());
        for (uint32_t g : gids) {
            Info &in = info[g];
            if (!shown(g, in.s, "tile id " + std::to_string(g & GID_MASK))) return false;
            if (!props_of(in.s, in.p)) return false;
            for (const Visual &v : in.s.frames)
                vis.insert(v);
        }
        return true;
    }

    /* What each gid the layers hold shows and sets, worked out once. */
    struct Info {
        Shown s;
        Props p;
        std::vector<int> gfx;         /* graphic block of each frame, once graphics are made */
        std::vector<int> bggfx;       /* the same as a background on the map's colour */
        int track = -1, bgtrack = -1; /* its frames and their ticks as a number (interned) */
    };
    std::unordered_map<uint32_t, Info> info;
    std::map<std::pair<std::vector<int>, std::vector<long long>>, int> tracks;

    int track_of(const std::vector<int> &gfx, const std::vector<long long> &ticks) {
        auto k = std::make_pair(gfx, ticks);
        auto it = tracks.find(k);
        if (it != tracks.end()) return it->second;
        int id = (int)tracks.size();
        tracks.emplace(std::move(k), id);
        return id;
    }

    Info &info_of(uint32_t gid) {
        Info &in = info[gid];
        if (in.gfx.empty()) {
            for (const Visual &v : in.s.frames) {
                in.gfx.push_back(gfx_of(v));
                in.bggfx.push_back(fill_bg ? gfx_number[visual_bg[v]] : in.gfx.back());
            }
            in.track = track_of(in.gfx, in.s.ticks);
            in.bgtrack = track_of(in.bggfx, in.s.ticks);
        }
        return in;
    }

    bool layout(const std::set<Visual> &vis, int &addx, int &addy) {
        int minx = 0, miny = 0, maxx = gx, maxy = gy;
        for (const Visual &v : vis) {
            int px, py, tw, th;
            if (!placement(v, px, py, tw, th)) return false;
            minx = std::min(minx, px);
            miny = std::min(miny, py);
            maxx = std::max(maxx, px + tw);
            maxy = std::max(maxy, py + th);
        }
        Sx = minx;
        Sy = miny;
        BW = maxx - minx;
        BH = maxy - miny;
        if (BW > MAX_BLOCK_SIDE || BH > MAX_BLOCK_SIDE)
            return fail("the tiles and their offsets need graphic blocks of " + std::to_string(BW) +
                        "x" + std::to_string(BH) +
                        " pixels to be drawn where Tiled draws them; at most " +
                        std::to_string(MAX_BLOCK_SIDE) + " a side");
        if (Sx || Sy) {
            res.shiftx -= Sx;
            res.shifty -= Sy;
        }
        /* Our picture lies -Sx right and -Sy down of Tiled's, which ends at
         * the map's edges: the map grows right and down by as many cells as
         * that takes, so that no part of Tiled's picture falls outside it. */
        const int rowh = staggered ? gy / 2 : gy;
        addx = (-Sx + gx - 1) / gx;
        addy = (-Sy + rowh - 1) / rowh;
        if (BW != gx || BH != gy) {
            std::string grows = addx || addy ? "; the map grows by " + std::to_string(addx) +
                                                   " columns and " + std::to_string(addy) +
                                                   " rows to hold what they reach into"
                                             : "";
            note("oversize", "tiles reach beyond their cells: graphic blocks of " +
                                 std::to_string(BW) + "x" + std::to_string(BH) +
                                 " pixels on a grid of " + std::to_string(gx) + "x" +
                                 std::to_string(gy) + grows);
            if (!staggered) use_bg = false;
        }
        return true;
    }

    /* ------------------------------------------------------------ build */
    bool fill_bg = false; /* backgrounds drawn on the map's colour */

    bool build() {
        if (!geometry()) return false;
        for (size_t i = 0; i < m.tilesets.size(); i++)
            order.push_back((int)i);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return m.tilesets[a].firstgid < m.tilesets[b].firstgid;
        });
        for (int t : order)
            first.push_back(first_of(t));
        if (!flatten(m.layers, "", true, 1, 0, 0)) return false;
        props_notes(m.props, "map", "mprop");
        if (!place()) return false;
        res.tiled_layers = (int)flat.size();
        /* One pass over the cells finds the distinct stacks of four; the rest
         * of the work is per stack. Tiles beyond their cells on a plain map
         * leave the background out: then the stacks are of three. */
        int per = opt.fold == 1 ? 1 : 4, first_slot = 0;
        if (((int)flat.size() + per - 1) / per > 8 && per == 4)
            return fail(std::to_string(flat.size()) + " visible tile layers need " +
                        std::to_string(((int)flat.size() + per - 1) / per) + " of our layers at " +
                        std::to_string(per) + " a layer; a map holds 8");
        std::set<Visual> vis;
        int addx = 0, addy = 0;
        if (!stacks(per, first_slot) || !collect_visuals(vis) || !layout(vis, addx, addy))
            return false;
        if (!use_bg) {
            first_slot = 1;
            if (per == 4) per = 3;
            note("nobg",
                 "plain map with tiles beyond their cells: the background pass, which our engine "
                 "draws opaque, is left empty and the layers go to the foregrounds (" +
                     std::to_string(per) + " Tiled layers to one of ours)");
        }
        if (addx || addy) {
            if (!grow(addx, addy)) return false;
        }
        if (!use_bg || addx || addy) {
            if (!stacks(per, first_slot)) return false;
        }
        int ours = (int)layer_keys.size();
        if (ours > 8)
            return fail(std::to_string(flat.size()) + " visible tile layers need " +
                        std::to_string(ours) + " of our layers at " + std::to_string(per) +
                        " a layer; a map holds 8");
        /* The map's background colour under every background our engine
         * draws opaque: plain maps only, as the staggered ones draw theirs
         * masked. */
        if (has_bg && staggered)
            note("bgstagger", "background colour not carried over: a staggered map's backgrounds "
                              "are drawn masked (clear the screen to it before drawing)");
        fill_bg = has_bg && !staggered;
        /* Only our first layer's backgrounds: the layers above are drawn
         * over it masked. */
        std::set<Visual> bgvis;
        if (fill_bg && use_bg)
            for (const CellKey &k : layer_keys[0].keys)
                if (k.g[0])
                    for (const Visual &v : info[k.g[0]].s.frames)
                        bgvis.insert(v);

        /* Graphics: cut each visual, empty first. */
        if ((long long)(vis.size() + bgvis.size() + 1) * BW * BH * 4 > 2 * MAX_GFX_BYTES)
            return fail(std::to_string(vis.size()) + " distinct tiles of " + std::to_string(BW) +
                        "x" + std::to_string(BH) +
                        " pixels: more graphics than this converter takes");
        rgba.push_back(std::vector<uint8_t>((size_t)BW * BH * 4, 0));
        for (const Visual &v : vis) {
            std::vector<uint8_t> px;
            if (!cut(v, px)) return false;
            visual_gfx[v] = (int)rgba.size();
            rgba.push_back(std::move(px));
        }
        for (const Visual &v : vis) {
            if (!fill_bg) break;
            /* As a background: its clear pixels in the map's colour; a tile
             * that is clear all over is the empty block. */
            if (!bgvis.count(v)) {
                visual_bg[v] = visual_gfx[v];
                continue;
            }
            const std::vector<uint8_t> &src = rgba[(size_t)visual_gfx[v]];
            size_t clear = 0, n = (size_t)BW * BH;
            for (size_t p = 0; p < n; p++)
                clear += src[p * 4 + 3] < 128;
            if (clear == 0 || clear == n) {
                visual_bg[v] = clear ? 0 : visual_gfx[v];
                continue;
            }
            std::vector<uint8_t> px = src;
            for (size_t p = 0; p < n; p++)
                if (px[p * 4 + 3] < 128) {
                    px[p * 4] = (uint8_t)(bg_rgb >> 16);
                    px[p * 4 + 1] = (uint8_t)(bg_rgb >> 8);
                    px[p * 4 + 2] = (uint8_t)bg_rgb;
                    px[p * 4 + 3] = 255;
                }
            visual_bg[v] = (int)rgba.size();
            rgba.push_back(std::move(px));
        }
        if (!convert_graphics()) return false;

        /* Block 0: the empty cell. Its background is the empty block: see-
         * through, so that MapDrawBGT draws nothing there. */
        mapwriter::Block empty;
        empty.flags = FLAG_SEETHROUGH;
        res.map.blocks.push_back(empty);
        blocks[BlockKey{{0, 0, 0, 0}, FLAG_SEETHROUGH, {0, 0, 0, 0, 0, 0, 0}}] = 0;
        /* The value of every stack, layer after layer; an animation is kept
         * as -1 - its index until the count is known. */
        std::vector<std::vector<int16_t>> vals((size_t)ours);
        for (int k = 0; k < ours; k++) {
            const LayerKeys &lk = layer_keys[k];
            vals[k].resize(lk.keys.size());
            for (size_t i = 0; i < lk.keys.size(); i++) {
                int val;
                if (!combine(lk.keys[i], k, val)) return false;
                vals[k][i] = (int16_t)val;
            }
        }
        if (res.map.blocks.size() > 32767)
            return fail(std::to_string(res.map.blocks.size()) +
                        " distinct block records; our format holds 32767");
        /* Animation references count back from the end of the records. */
        int A = (int)res.map.anims.size();
        if (A > 32767)
            return fail(std::to_string(A) + " distinct animations; our format holds 32768");
        /* Each cell's stack number becomes its value, in one pass. */
        for (int k = 0; k < ours; k++) {
            std::vector<int16_t> &v = vals[k];
            if (A)
                for (int16_t &x : v)
                    if (x < 0) x = (int16_t)(-1 - x - A);
            std::vector<int16_t> &cells = res.map.layers[k];
            std::vector<int32_t> &wide = layer_keys[k].wide;
            if (wide.empty()) {
                for (int16_t &c : cells)
                    c = v[(uint16_t)c];
            } else {
                for (size_t c = 0; c < cells.size(); c++)
                    cells[c] = v[(size_t)wide[c]];
                std::vector<int32_t>().swap(wide);
            }
        }
        if (MapTypeOf(opt.maptype) && MapTypeOf(opt.maptype)->offsets) {
            /* Type 0 stores cells as byte offsets in 16 bits. */
            if ((long long)(res.map.blocks.size() - 1) * 32 > 32767 || (long long)A * 16 > 32768)
                return fail(
                    std::to_string(res.map.blocks.size()) + " block records and " +
                    std::to_string(A) +
                    " animations do not fit map type 0 (at most 1024 records and 2048 animations); "
                    "use --maptype 1, 2 or 3");
        }
        return assemble();
    }

    bool block_of(const int32_t g[4], const Props &p, int &index) {
        BlockKey key;
        memcpy(key.g, g, sizeof key.g);
        key.flags = p.flags;
        /* A background with clear pixels (the empty block among them) is
         * see-through: MapDrawBGT draws it masked, or not at all. */
        if (gfx_clear[(size_t)g[0]]) key.flags |= FLAG_SEETHROUGH;
        for (int i = 0; i < 7; i++)
            key.v[i] = p.set[i] ? p.v[i] : 0;
        auto it = blocks.find(key);
        if (it != blocks.end()) {
            index = it->second;
            return true;
        }
        if (res.map.blocks.size() >= 32767)
            return fail("more than 32767 distinct block records; our format holds 32767");
        mapwriter::Block b;
        b.bg = g[0];
        b.fg = g[1];
        b.fg2 = g[2];
        b.fg3 = g[3];
        b.flags = key.flags;
        b.userlong1 = (int32_t)key.v[0];
        b.userlong2 = (int32_t)key.v[1];
        b.usershort1 = (uint16_t)key.v[2];
        b.usershort2 = (uint16_t)key.v[3];
        b.userbyte1 = (uint8_t)key.v[4];
        b.userbyte2 = (uint8_t)key.v[5];
        b.userbyte3 = (uint8_t)key.v[6];
        index = (int)res.map.blocks.size();
        blocks[key] = index;
        res.map.blocks.push_back(b);
        return true;
    }

    // Needs a visual that build() has cut: operator[] would answer an unknown one with entry 0,
    // the blank graphic.
    int gfx_of(const Visual &v) { return gfx_number[visual_gfx[v]]; }

    /* The animations made so far, by the tracks of their four slots and the
     * properties: stacks that differ only in what comes to the same
     * graphics (flips of a symmetric tile, say) share one. */
    struct AnimKey {
        int t[4];
        Props p;
        bool operator<(const AnimKey &o) const {
            int c = memcmp(t, o.t, sizeof t);
            if (c) return c < 0;
            if (p.flags != o.p.flags) return p.flags < o.p.flags;
            for (int i = 0; i < 7; i++) {
                if (p.set[i] != o.p.set[i]) return p.set[i] < o.p.set[i];
                if (p.v[i] != o.p.v[i]) return p.v[i] < o.p.v[i];
            }
            return false;
        }
    };
    std::map<AnimKey, int> anim_of;
    long long sampled = 0; /* frames worked out for all animations */

    /* The cell value of four slots: a block index, or -1 - animation index. */
    bool combine(const CellKey &key, int layer, int &val) {
        const Shown *s[4] = {};
        const std::vector<int> *gfx[4] = {};
        Props props;
        bool animated = false;
        AnimKey ak;
        for (int i = 0; i < 4; i++) {
            ak.t[i] = -1;
            if (!key.g[i]) continue;
            Info &in = info_of(key.g[i]);
            s[i] = &in.s;
            const bool on_colour = i == 0 && layer == 0;
            gfx[i] = on_colour ? &in.bggfx : &in.gfx;
            ak.t[i] = on_colour ? in.bgtrack : in.track;
            merge(props, in.p);
            if (!in.s.ticks.empty()) animated = true;
        }
        auto frame_gfx = [&](int i, size_t f) { return key.g[i] ? (*gfx[i])[f] : 0; };
        if (!animated) {
            int32_t g[4] = {frame_gfx(0, 0), frame_gfx(1, 0), frame_gfx(2, 0), frame_gfx(3, 0)};
            return block_of(g, props, val);
        }
        ak.p = props;
        auto done = anim_of.find(ak);
        if (done != anim_of.end()) {
            val = done->second;
            return true;
        }
        /* One tick delay for the whole animation: the greatest common divisor
         * of the frame durations; the combined cycle is the least common
         * multiple of the slots' cycles, sampled at that step. */
        long long step = 0, cycle = 1;
        for (int i = 0; i < 4; i++) {
            if (!s[i] || s[i]->ticks.empty()) continue;
            long long total = 0;
            for (long long t : s[i]->ticks) {
                step = gcd_ll(step, t);
                total += t;
            }
            cycle = cycle / gcd_ll(cycle, total) * total;
            if (cycle > MAX_SEQ * 1024)
                return fail("the animations of one cell do not repeat within a bound");
        }
        long long frames = cycle / step;
        /* Our delay is at most 127 (a period of 128 ticks): a longer step shows
         * each frame several times. */
        long long per = step, rep = 1;
        while (per > 128) {
            long long d = 128;
            while (step % d)
                d--;
            per = d;
            rep = step / d;
        }
        if (frames * rep > 32768 || (long long)res.map.animseq.size() + frames * rep > MAX_SEQ)
            return fail("the animations of one cell need " + std::to_string(frames * rep) +
                        " frames; at most 32768");
        sampled += frames * rep;
        if (sampled > 16 * MAX_SEQ)
            return fail("the animations need more than " + std::to_string(16 * MAX_SEQ) +
                        " frames worked out; this converter takes no more");
        /* Each slot's frame at the sampled tick, followed frame by frame: the
         * step divides every duration, so a step moves one frame at most. */
        size_t idx[4] = {0, 0, 0, 0};
        long long into[4] = {0, 0, 0, 0}; /* ticks into the slot's frame */
        std::vector<int32_t> seq;
        seq.reserve((size_t)(frames * rep));
        for (long long f = 0; f < frames; f++) {
            int32_t g[4];
            for (int i = 0; i < 4; i++) {
                if (!key.g[i]) {
                    g[i] = 0;
                    continue;
                }
                const std::vector<long long> &ticks = s[i]->ticks;
                if (!ticks.empty()) {
                    while (into[i] >= ticks[idx[i]]) {
                        into[i] -= ticks[idx[i]];
                        idx[i] = idx[i] + 1 == ticks.size() ? 0 : idx[i] + 1;
                    }
                    into[i] += step;
                }
                g[i] = frame_gfx(i, idx[i]);
            }
            int b;
            if (!block_of(g, props, b)) return false;
            for (long long r = 0; r < rep; r++)
                seq.push_back(b);
        }
        int delay = (int)per - 1;
        auto k = std::make_pair(delay, std::move(seq));
        auto it = anims.find(k);
        if (it != anims.end()) {
            val = -1 - it->second;
            anim_of[ak] = val;
            return true;
        }
        mapwriter::Anim a;
        a.type = 1;
        a.delay = (uint8_t)delay;
        a.start = (int32_t)res.map.animseq.size();
        res.map.animseq.insert(res.map.animseq.end(), k.second.begin(), k.second.end());
        a.end = (int32_t)res.map.animseq.size();
        a.current = a.start;
        a.count = (int8_t)delay;
        int index = (int)res.map.anims.size();
        res.map.anims.push_back(a);
        anims.emplace(std::move(k), index);
        val = -1 - index;
        anim_of[ak] = val;
        return true;
    }

    /* RGBA graphics to the map's depth, identical ones made one. */
    std::vector<uint8_t> palette; /* 8-bit maps: r, g, b of indices 1.. */
    // Colours as 0xRRGGBB with their palette index. Index 0 is left for the mask, so entries start
    // at 1.
    std::map<uint32_t, int> colour_index;

    bool convert_graphics() {
        int depth = opt.depth;
        int bpp = depth == 8 ? 1 : depth <= 16 ? 2 : depth == 24 ? 3 : 4;
        long long one = (long long)BW * BH * bpp;
        if (one * (long long)rgba.size() > MAX_GFX_BYTES)
            return fail("the graphics need more than " + std::to_string(MAX_GFX_BYTES >> 20) +
                        " MiB");
        long long partial = 0, masky = 0;
        if (depth == 8) {
            auto add = [&](uint32_t c) {
                if (colour_index.count(c)) return true;
                if (colour_index.size() >= 255)
                    return fail("the tiles hold more than 255 colours, more than an 8-bit map "
                                "holds besides its mask; use --depth 15, 16, 24 or 32");
                int idx = (int)colour_index.size() + 1;
                colour_index[c] = idx;
                return true;
            };
            if (fill_bg && !add(bg_rgb)) return false;
            for (size_t i = 1; i < rgba.size(); i++)
                for (size_t p = 0; p < (size_t)BW * BH; p++) {
                    const uint8_t *s = &rgba[i][p * 4];
                    if (s[3] < 128) continue;
                    if (!add((uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | s[2])) return false;
                }
            res.map.has_cmap = true;
            res.map.cmap.assign(768, 0);
            res.map.cmap[0] = 255;
            res.map.cmap[2] = 255;
            for (auto &kv : colour_index) {
                res.map.cmap[kv.second * 3] = (uint8_t)(kv.first >> 16);
                res.map.cmap[kv.second * 3 + 1] = (uint8_t)(kv.first >> 8);
                res.map.cmap[kv.second * 3 + 2] = (uint8_t)kv.first;
            }
        }
        mapwriter::Bytes mask;
        mapwriter::put_pixel(mask, depth, 255, 0, 255);
        std::map<std::vector<uint8_t>, int> seen;
        gfx_number.assign(rgba.size(), 0);
        gfx_clear.clear();
        mapwriter::Bytes all;
        for (size_t i = 0; i < rgba.size(); i++) {
            mapwriter::Bytes out;
            out.reserve((size_t)one);
            bool clear = false;
            for (size_t p = 0; p < (size_t)BW * BH; p++) {
                const uint8_t *s = &rgba[i][p * 4];
                if (s[3] > 0 && s[3] < 255) partial++;
                if (s[3] < 128) {
                    clear = true;
                    if (depth == 8)
                        out.push_back(0);
                    else
                        out.insert(out.end(), mask.begin(), mask.end());
                    continue;
                }
                if (depth == 8) {
                    out.push_back(
                        (uint8_t)colour_index[(uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | s[2]]);
                    continue;
                }
                size_t at = out.size();
                mapwriter::put_pixel(out, depth, s[0], s[1], s[2]);
                if (memcmp(&out[at], mask.data(), mask.size()) == 0) masky++, clear = true;
            }
            auto it = seen.find(out);
            if (it != seen.end()) {
                gfx_number[i] = it->second;
                continue;
            }
            int n = (int)seen.size();
            if (n >= 32767)
                return fail("more than 32767 distinct graphics; our format holds 32767");
            seen.emplace(out, n);
            gfx_number[i] = n;
            gfx_clear.push_back(clear || n == 0);
            all.insert(all.end(), out.begin(), out.end());
        }
        /* The empty block, which only backgrounds show, in the map's
         * background colour: it is told from the tiles as the clear block,
         * so that a tile of that colour all over stays a tile. */
        if (fill_bg) {
            mapwriter::Bytes px;
            if (depth == 8)
                px.push_back((uint8_t)colour_index[bg_rgb]);
            else
                mapwriter::put_pixel(px, depth, (int)(bg_rgb >> 16), (int)(bg_rgb >> 8) & 255,
                                     (int)bg_rgb & 255);
            for (long long p = 0; p < (long long)BW * BH; p++)
                memcpy(&all[(size_t)p * px.size()], px.data(), px.size());
        }
        res.map.bgfx = std::move(all);
        res.partial_alpha = partial;
        if (partial)
            note("alpha", std::to_string(partial) +
                              " pixels of the tiles are partly transparent: those below half "
                              "opacity became the mask colour, the others opaque");
        if (masky)
            note("masky", std::to_string(masky) + " opaque pixels have the mask colour at depth " +
                              std::to_string(depth) + " and show as transparent");
        return true;
    }

    bool assemble() {
        mapwriter::Map &o = res.map;
        o.maptype = (uint8_t)opt.maptype;
        o.orderflag = opt.big_endian ? 0 : 1;
        o.width = (int16_t)W;
        o.height = (int16_t)H;
        o.blockwidth = (int16_t)BW;
        o.blockheight = (int16_t)BH;
        o.depth = (int16_t)opt.depth;
        o.blockstrsize = 32;
        o.gapx = (int16_t)gx;
        o.gapy = (int16_t)gy;
        o.staggerx = (int16_t)sx;
        o.staggery = (int16_t)sy;
        o.has_anims = !o.anims.empty();
        if (res.shiftx || res.shifty)
            note("shift", "the picture lies " + std::to_string(res.shiftx) + " pixels right and " +
                              std::to_string(res.shifty) + " pixels down of where Tiled draws it");
        std::string reason;
        if (!mapwriter::fits(o, reason)) return fail(reason);
        return true;
    }
};

} // namespace

namespace import_detail {

bool tile_props(const Tile &tile, const std::string &at,
                const std::function<void(const std::string &, const std::string &)> &note,
                Props &out, std::string &why) {
    static const char *flag_names[] = {"solid",    "collide0", "collide1",
                                       "collide2", "collide3", "seethrough"};
    static const uint8_t flag_bits[] = {0x01, 0x01, 0x02, 0x04, 0x08, 0x10};
    static const char *user_names[] = {"userlong1", "userlong2", "usershort1", "usershort2",
                                       "userbyte1", "userbyte2", "userbyte3"};
    static const long long lo[] = {-2147483648LL, -2147483648LL, 0, 0, 0, 0, 0};
    static const long long hi[] = {2147483647LL, 2147483647LL, 65535, 65535, 255, 255, 255};
    if (!tile.type.empty()) {
        bool known = false;
        for (int i = 0; i < 6; i++)
            if (tile.type == flag_names[i]) {
                out.flags |= flag_bits[i];
                known = true;
            }
        if (!known)
            note("class " + shown_name(tile.type),
                 at + ": class \"" + shown_name(tile.type) + "\" not carried over");
    }
    for (const Property &p : tile.props) {
        bool done = false;
        for (int i = 0; i < 6 && !done; i++)
            if (p.name == flag_names[i]) {
                done = true;
                if (p.value == "true" || p.value == "1")
                    out.flags |= flag_bits[i];
                else if (p.value != "false" && p.value != "0" && !p.value.empty()) {
                    why = at + ": property \"" + p.name + "\" is \"" + shown_name(p.value) +
                          "\", not true or false";
                    return false;
                }
            }
        for (int i = 0; i < 7 && !done; i++)
            if (p.name == user_names[i]) {
                done = true;
                const char *sv = p.value.c_str();
                char *end;
                errno = 0;
                long long v = strtoll(sv, &end, 10);
                if (!*sv || *end || errno || v < lo[i] || v > hi[i]) {
                    why = at + ": property \"" + p.name + "\" is \"" + shown_name(p.value) +
                          "\", not a whole number in " + std::to_string(lo[i]) + ".." +
                          std::to_string(hi[i]);
                    return false;
                }
                out.set[i] = true;
                out.v[i] = v;
            }
        if (!done)
            note("prop " + shown_name(p.name),
                 at + ": property \"" + shown_name(p.name) + "\" not carried over");
    }
    return true;
}

} // namespace import_detail

bool import_map(const Map &map, const std::string &name, const ImportOptions &opt,
                const PictureReader &pictures, ImportResult &result, std::string &why) {
    result = ImportResult();
    if (opt.tick_ms < 1) {
        why = "the tick must last 1 ms at least";
        return false;
    }
    try {
        Notes notes(result.notes);
        if (find_property(map.props, FMP_FORMAT)) {
            std::string reason;
            if (import_detail::restore_export(map, pictures, result, notes, reason)) {
                notes.finish();
                return true;
            }
            result = ImportResult();
            notes.said.clear();
            notes.more = 0;
            result.notes.push_back("a map we exported, but " + reason +
                                   ": rebuilt from its tiles (its block records and animations "
                                   "are not kept)");
        }
        Importer im(map, name, opt, pictures, result, why, notes);
        bool ok = im.build();
        notes.finish();
        return ok;
    } catch (const std::bad_alloc &) {
        why = name + ": more memory than this machine gives";
        return false;
    }
}

} // namespace tiled
