/* tiledimport.cpp - a Tiled map into one of our maps. The steps, in order:
 * geometry (orthogonal, staggered, isometric turned staggered), the visible
 * tile layers flattened and placed on one grid, every tile a cell shows cut
 * from its tileset picture (flipped as the cell says) into a graphic block
 * placed where Tiled draws it, graphics converted to the map's depth and
 * made unique, and the cells of up to four Tiled layers combined into block
 * records and animations. */
#include "tiledimport.h"

#include "tiledscheme.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <numeric>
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

const int MAX_BLOCK_SIDE = 1024; /* pixels of one of our graphic blocks */
const long long MAX_GFX_BYTES = 128
                                << 20; /* all graphics at the map's depth, and twice that as RGBA */
// Bounds the shared frame sequence at 262144 entries. Multiplied by 1024 it also bounds the
// combined cycle of one cell, in ticks, before the frames are counted.
const long long MAX_SEQ = 1 << 18;     /* frames of all animations */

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

/* The block-record part that comes from tile properties. */
struct Props {
    uint8_t flags = 0;
    // Tells a value given as 0 from one not given at all. merge() needs the difference: an
    // explicit 0 in a lower layer wins over a 5 in a higher one.
    bool set[7] = {};
    long long v[7] = {}; /* userlong1, userlong2, usershort1, usershort2, userbyte1..3 */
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

// Carries the general import from build() through its stages. They share the fields below and
// depend on order: layout() sets the block size cut() uses, convert_graphics() sets the numbers
// combine() uses. An object serves for one build(), since the stages append to their vectors. The
// map, result and why are references and must outlive it.
struct Importer {
    const Map &m;
    std::string name;
    ImportOptions opt;
    PictureReader pics;
    ImportResult &res;
    std::string &why;
    // Keys of the notes already given, so that a condition met by thousands of tiles is reported
    // once.
    std::set<std::string> noted;

    bool staggered = false, isometric = false;
    // gx and gy are the grid step in pixels; sx and sy are the half-tile shift of staggered rows
    // and stay 0 on a plain map.
    int gx = 0, gy = 0, sx = 0, sy = 0;
    // A visible tile layer taken out of its groups. l points into the source map, and path is the
    // quoted chain of group names used in notes.
    struct Flat {
        const Layer *l;
        std::string path;
    };
    std::vector<Flat> flat;
    int W = 0, H = 0;
    /* The cells of each flat layer on our grid: the layer's own cells where
     * they fit as they stand, else a copy placed in owned. */
    std::vector<const Gids *> grids;
    // Pointers in grids refer to these elements, so the vector is reserved before filling and must
    // not reallocate afterwards.
    std::vector<Gids> owned;
    std::vector<int> order; /* tileset indices by firstgid */
    // Pictures by joined path, so that each is read once however many tiles use it. picture()
    // hands out pointers into this map; map nodes do not move when others are added.
    std::map<std::string, Picture> images;
    std::map<Visual, int> visual_gfx;       /* visual -> index in rgba */
    // Entry 0 is the blank graphic and stands for an empty slot; the visuals follow from 1 in set
    // order.
    std::vector<std::vector<uint8_t>> rgba; /* BW x BH each; 0: empty */
    // Several rgba entries may map to one number, because graphics that are identical at the map's
    // depth are merged.
    std::vector<int> gfx_number;            /* rgba index -> graphic block number */
    // Sx and Sy are the top-left corner of the common graphic block relative to a cell's corner,
    // so they are 0 or negative. BW and BH are its size, at least that of a cell.
    int Sx = 0, Sy = 0, BW = 0, BH = 0;
    bool use_bg = true;
    std::map<BlockKey, int> blocks;
    std::map<std::pair<int, std::vector<int32_t>>, int> anims; /* (delay, frames) -> index */

    Importer(const Map &map, const std::string &n, const ImportOptions &o, const PictureReader &p,
             ImportResult &r, std::string &w)
        : m(map), name(n), opt(o), pics(p), res(r), why(w) {}

    // Returns false so that a caller can set the reason and leave in one statement; the first
    // failure ends the import.
    bool fail(const std::string &what) {
        why = name + ": " + what;
        return false;
    }
    // The line given first for a key is the one kept. Keys that carry a path or a name repeat per
    // layer or tileset, and bare ones such as "conflict" appear once per import.
    void note(const std::string &key, const std::string &line) {
        if (noted.insert(key).second) res.notes.push_back(line);
    }

    /* ---------------------------------------------------------- geometry */
    bool geometry() {
        const std::string &o = m.orientation;
        if (o == "hexagonal")
            return fail("hexagonal maps are not converted: our maps hold square grids and "
                        "staggered rows, not hexagons");
        // An absent orientation counts as orthogonal.
        if (o == "orthogonal" || o.empty()) {
            gx = m.tilewidth;
            gy = m.tileheight;
        } else if (o == "staggered" || o == "isometric") {
            if (o == "staggered" && m.staggeraxis != "y")
                return fail(
                    "staggered maps with staggeraxis=\"" + m.staggeraxis +
                    "\" (shifted columns) are not converted: our staggered maps shift rows");
            // sx and sy are halves of the tile size. 64x32 gives 32 and 16, while a width of 65
            // would lose half a pixel on the shifted rows.
            if (m.tilewidth % 2 || m.tileheight % 2)
                return fail(o + " map with a tile size of " + std::to_string(m.tilewidth) + "x" +
                            std::to_string(m.tileheight) +
                            ": the half-tile shift of its rows is not a whole number of pixels");
            // Isometric maps take the staggered path from here on; isometric stays set so that
            // place() knows the cells still have to be rearranged.
            staggered = true;
            isometric = o == "isometric";
            gx = m.tilewidth;
            gy = m.tileheight;
            sx = gx / 2;
            sy = gy / 2;
        } else {
            return fail("unknown orientation \"" + o + "\"");
        }
        if (m.renderorder != "right-down" && !staggered)
            note("renderorder",
                 "render order " + m.renderorder +
                     ": drawn right-down, as our engine draws (differs only where tiles overlap)");
        return true;
    }

    /* ------------------------------------------------------------ layers */
    void flatten(const std::vector<Layer> &layers, const std::string &prefix, bool visible,
                 double opacity, double ox, double oy) {
        // Depth first and in list order, with a group's children where the group stood, so flat
        // keeps the drawing order that the slots rely on.
        for (const Layer &l : layers) {
            std::string path = prefix + "\"" + l.name + "\"";
            bool vis = visible && l.visible;
            // Opacity multiplies and offsets add down the groups: a layer at 0.5 inside a group at
            // 0.5 is reported as 0.25.
            double op = opacity * l.opacity;
            double lx = ox + l.offsetx, ly = oy + l.offsety;
            if (l.kind == Layer::GROUP) {
                // Reported at the outermost hidden group. The recursion below passes vis = false,
                // which silences the notes for what lies inside it.
                if (!l.visible && visible)
                    note("hidden " + path,
                         "layer " + path + ": hidden, left out with what it holds");
                flatten(l.children, path + "/", vis, op, lx, ly);
                continue;
            }
            if (!vis) {
                if (visible) note("hidden " + path, "layer " + path + ": hidden, left out");
                continue;
            }
            if (l.kind == Layer::OBJECTS) {
                note("objects " + path, "layer " + path + ": object layer (" +
                                            std::to_string(l.objects) + " objects) left out");
                continue;
            }
            if (l.kind == Layer::IMAGE) {
                note("image " + path, "layer " + path + ": image layer left out");
                continue;
            }
            // From here on the layer is kept and its tiles are imported; these notes tell what is
            // lost from its look.
            if (op != 1) {
                char buf[32];
                snprintf(buf, sizeof buf, "%g", op);
                note("opacity " + path,
                     "layer " + path + ": opacity " + buf + " not carried over (drawn opaque)");
            }
            if (!l.tint.empty())
                note("tint " + path, "layer " + path + ": tint " + l.tint + " not carried over");
            if (lx != 0 || ly != 0) {
                char buf[64];
                snprintf(buf, sizeof buf, "%g,%g", lx, ly);
                note("offset " + path,
                     "layer " + path + ": pixel offset " + buf + " not carried over");
            }
            if (l.parallaxx != 1 || l.parallaxy != 1)
                note("parallax " + path, "layer " + path + ": parallax factor not carried over");
            for (const Property &p : l.props)
                note("lprop " + path + p.name,
                     "layer " + path + ": property \"" + p.name + "\" not carried over");
            flat.push_back({&l, path});
        }
    }

    bool place() {
        // The box of cells to import, with x1 and y1 exclusive. A finite map keeps its full size
        // even if its borders are empty.
        long long x0 = 0, y0 = 0, x1 = m.width, y1 = m.height;
        if (m.infinite) {
            /* The bounding box of the chunks that hold tiles. */
            bool any = false;
            for (const Flat &f : flat)
                for (const Chunk &c : f.l->chunks)
                    for (int y = 0; y < c.height; y++)
                        for (int x = 0; x < c.width; x++)
                            if (c.gids[(size_t)y * c.width + x]) {
                                long long cx = c.x + x, cy = c.y + y;
                                // The first tile seeds the box, since chunk coordinates may be
                                // negative and starting from 0 would stretch it to the origin. One
                                // tile at column -13 gives x0 = -13 and x1 = -12, a width of 1.
                                if (!any) {
                                    x0 = x1 = cx;
                                    y0 = y1 = cy;
                                    any = true;
                                }
                                x0 = std::min(x0, cx);
                                y0 = std::min(y0, cy);
                                x1 = std::max(x1, cx + 1);
                                y1 = std::max(y1, cy + 1);
                            }
            // An infinite map without a single tile becomes one empty cell rather than an error.
            if (!any) x0 = y0 = 0, x1 = y1 = 1;
        }
        // Kept in long long so that the limits are tested on the true size, before anything is
        // narrowed to int or used to allocate.
        long long w = x1 - x0, h = y1 - y0;
        if (w < 1 || h < 1) return fail("the map has no cells");
        if (w > MAX_SIDE || h > MAX_SIDE || w * h > MAX_LAYER_CELLS)
            return fail("the map's tiles span " + std::to_string(w) + "x" + std::to_string(h) +
                        " cells; our maps hold at most " + std::to_string(MAX_SIDE) + " a side");
        // Copies are made where cells have to move: chunks into one grid, diamonds into rows, or
        // an extra row on top. Other maps are read in place, which saves a second set of cells.
        bool copy = m.infinite || isometric || (staggered && m.staggerindex == "even");
        // Pointers to owned.back() are taken in the loop, so the vector must not reallocate while
        // it fills.
        owned.reserve(flat.size());
        for (const Flat &f : flat) {
            if (!copy) {
                grids.push_back(&f.l->gids);
                continue;
            }
            Gids g;
            if (!m.infinite) {
                g = f.l->gids;
            } else {
                g.assign((size_t)(w * h), 0);
                for (const Chunk &c : f.l->chunks)
                    for (int y = 0; y < c.height; y++)
                        for (int x = 0; x < c.width; x++) {
                            uint32_t v = c.gids[(size_t)y * c.width + x];
                            // More than a shortcut: the box covers just the cells with tiles, so
                            // an empty cell of a chunk may lie outside it and would index beyond
                            // g.
                            if (!v) continue;
                            long long cx = c.x + x - x0, cy = c.y + y - y0;
                            g[(size_t)(cy * w + cx)] = v;
                        }
            }
            owned.push_back(std::move(g));
            grids.push_back(&owned.back());
        }
        if (!isometric) {
            W = (int)w;
            H = (int)h;
            if (staggered && m.staggerindex == "even") {
                /* Tiled shifts the even rows; ours shift the odd ones. One empty
                 * row on top turns Tiled's even rows into our odd rows. */
                H++;
                if (H > MAX_SIDE) return fail("the map is too tall for our format");
                // Every grid is in owned here, because an even stagger index forces the copy. The
                // insertion changes the inside of each vector and leaves the addresses held by
                // grids valid.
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
        // For w = 3, h = 2: k = 2, so there are 4 rows and 2/2 + 1 + 1 = 3 columns. Cell (0, 1)
        // goes to row 1, column 0 and cell (2, 0) to row 2, column 2, the two ends of the range.
        long long rows = w + h - 1, cols = (w - 1) / 2 + k / 2 + 1;
        if (rows > MAX_SIDE || cols > MAX_SIDE || rows * cols > MAX_LAYER_CELLS)
            return fail("the isometric map becomes " + std::to_string(cols) + "x" +
                        std::to_string(rows) + " staggered cells, more than our format holds");
        W = (int)cols;
        H = (int)rows;
        std::vector<Gids> src;
        // The unconverted grids move to src and owned starts again empty. The pointers in grids
        // still name the old ones, hence the clear below.
        src.swap(owned);
        owned.reserve(src.size()); /* grids point into it: no reallocation */
        grids.clear();
        for (auto &s : src) {
            Gids g((size_t)W * H, 0);
            for (long long j = 0; j < h; j++)
                for (long long i = 0; i < w; i++) {
                    // (r + 1) / 2 is r / 2 rounded up. Different (i, j) land on different cells,
                    // so nothing is overwritten, and cells that get no tile stay 0.
                    long long r = i + j, c = i - (r + 1) / 2 + k / 2;
                    g[(size_t)(r * W + c)] = s[(size_t)(j * w + i)];
                }
            owned.push_back(std::move(g));
            grids.push_back(&owned.back());
        }
        if (h % 2 == 0) res.shiftx += gx / 2;
        note("isometric", "isometric map: converted to staggered rows (" + std::to_string(W) + "x" +
                              std::to_string(H) + " cells, the diamond's corners empty)");
        return true;
    }

    /* ---------------------------------------------------------- tilesets */
    bool resolve(uint32_t gid, Visual &v, const std::string &where) {
        // The top bits of a gid are flags, so they come off before the id is compared with any
        // firstgid.
        uint32_t id = gid & GID_MASK;
        if (gid & GID_ROT_HEX)
            note("hexrot", "the 120-degree rotation bit of hexagonal maps is ignored");
        int best = -1;
        // order runs by ascending firstgid, so the last one not above id owns it. With firstgids 1
        // and 101, id 130 is local tile 29 of the second tileset. build() must have filled order
        // first.
        for (int t : order)
            if ((uint32_t)m.tilesets[t].firstgid <= id) best = t;
        if (best < 0)
            return fail(where + ": tile id " + std::to_string(id) + " belongs to no tileset");
        const Tileset &ts = m.tilesets[best];
        v.ts = best;
        v.local = (int)(id - (uint32_t)ts.firstgid);
        // Flips stay part of the visual, so a mirrored tile gets a graphic of its own.
        v.flips = gid & (GID_FLIP_H | GID_FLIP_V | GID_FLIP_D);
        int count;
        // May read the tileset's picture, so a missing or unreadable file shows up here as a
        // failure of the first gid that uses it.
        if (!tile_count(best, count)) return false;
        if (v.local >= count)
            return fail(where + ": tile id " + std::to_string(id) + " is tile " +
                        std::to_string(v.local) + " of tileset \"" + ts.name + "\", which has " +
                        std::to_string(count));
        return true;
    }

    // The pointer handed out stays valid while the Importer lives. A failed read is not
    // remembered, as it ends the import.
    bool picture(const std::string &path, const Picture *&out) {
        auto it = images.find(path);
        if (it == images.end()) {
            Picture p;
            std::string reason;
            if (!pics(path, p, reason)) return fail("picture " + path + ": " + reason);
            it = images.emplace(path, std::move(p)).first;
        }
        out = &it->second;
        return true;
    }

    bool tile_count(int t, int &count) {
        const Tileset &ts = m.tilesets[t];
        // A tileset without a picture of its own has one per tile. The count is then the highest
        // id with a picture plus one: ids 0, 1 and 7 give 8. Gaps pass this count and are refused
        // in source().
        if (ts.image.empty()) {
            int top = 0;
            for (const Tile &tile : ts.tiles)
                if (!tile.image.empty()) top = std::max(top, tile.id + 1);
            count = top;
            return true;
        }
        const Picture *p;
        if (!picture(join_path(ts.dir, ts.image), p)) return false;
        // The last column has no spacing after it, so one spacing is added before dividing. A
        // picture 66 wide with margin 1, spacing 1 and 32-pixel tiles gives 66 / 33 = 2 columns.
        int cols = (p->width - ts.margin + ts.spacing) / (ts.tilewidth + ts.spacing);
        int rows = (p->height - ts.margin + ts.spacing) / (ts.tileheight + ts.spacing);
        // Both factors are held at 0 or above, since two negative ones would multiply to a
        // positive count.
        count = std::max(0, cols) * std::max(0, rows);
        return true;
    }

    /* The source picture and rectangle of a tile. */
    bool source(const Visual &v, const Picture *&p, int &x, int &y, int &w, int &h) {
        const Tileset &ts = m.tilesets[v.ts];
        if (ts.image.empty()) {
            const Tile *tile = ts.find_tile(v.local);
            // Catches the gaps in the ids of a tileset made of single pictures.
            if (!tile || tile->image.empty())
                return fail("tileset \"" + ts.name + "\": tile " + std::to_string(v.local) +
                            " has no picture");
            if (!picture(join_path(ts.dir, tile->image), p)) return false;
            x = y = 0;
            w = p->width;
            h = p->height;
        } else {
            if (!picture(join_path(ts.dir, ts.image), p)) return false;
            int cols = (p->width - ts.margin + ts.spacing) / (ts.tilewidth + ts.spacing);
            // Also protects the division and remainder by cols below.
            if (cols < 1)
                return fail("tileset \"" + ts.name + "\": its picture is narrower than a tile");
            // Tiles run left to right, then down. With 2 columns, margin 1, spacing 1 and 32-pixel
            // tiles, tile 5 starts at x = 1 + 1 * 33 = 34 and y = 1 + 2 * 33 = 67.
            x = ts.margin + (v.local % cols) * (ts.tilewidth + ts.spacing);
            y = ts.margin + (v.local / cols) * (ts.tileheight + ts.spacing);
            w = ts.tilewidth;
            h = ts.tileheight;
        }
        if (w > MAX_BLOCK_SIDE || h > MAX_BLOCK_SIDE)
            return fail("tileset \"" + ts.name + "\": tile " + std::to_string(v.local) + " is " +
                        std::to_string(w) + "x" + std::to_string(h) + " pixels, more than " +
                        std::to_string(MAX_BLOCK_SIDE) + " a side");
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

    // Draws one visual into a clear block of the common size. layout() must have run over the same
    // visuals: its box encloses every placement, which keeps the writes below inside out.
    bool cut(const Visual &v, std::vector<uint8_t> &out) {
        const Picture *p;
        int x, y, w, h, px, py, tw, th;
        if (!source(v, p, x, y, w, h) || !placement(v, px, py, tw, th)) return false;
        const Tileset &ts = m.tilesets[v.ts];
        out.assign((size_t)BW * BH * 4, 0);
        bool fh = v.flips & GID_FLIP_H, fv = v.flips & GID_FLIP_V, fd = v.flips & GID_FLIP_D;
        for (int oy = 0; oy < th; oy++)
            for (int ox = 0; ox < tw; ox++) {
                /* Undo the flips in reverse: vertical, horizontal, then the
                 * anti-diagonal (x/y swap) that Tiled applies first. */
                int ux = fh ? tw - 1 - ox : ox, uy = fv ? th - 1 - oy : oy;
                // With only the diagonal flip on a 16x32 tile, the output is 32x16 and its pixel
                // (20, 3) is read from source pixel (3, 20).
                int sxp = fd ? uy : ux, syp = fd ? ux : uy;
                int ix = x + sxp, iy = y + syp;
                // From cell coordinates to block coordinates. Sx and Sy are 0 or negative, so a
                // tile at py = -16 in a block with Sy = -16 starts at row 0.
                int dx = px - Sx + ox, dy = py - Sy + oy;
                uint8_t *d = &out[((size_t)dy * BW + dx) * 4];
                // A tile rectangle may reach past the edge of its picture; those pixels keep the
                // transparent zeros set above.
                if (ix < 0 || iy < 0 || ix >= p->width || iy >= p->height) continue; /* clear */
                const uint8_t *s = &p->rgba[((size_t)iy * p->width + ix) * 4];
                memcpy(d, s, 4);
                // The tileset's transparent colour loses its alpha and nothing else, which is
                // enough: convert_graphics() turns alpha below 128 into the mask.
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
        // The tile entry is that of the gid in the cell, so an animated cell takes its properties
        // from this tile and not from the frames it shows.
        s.ts = v.ts;
        s.tile = ts.find_tile(v.local);
        if (!s.tile || s.tile->animation.empty()) {
            s.frames.push_back(v);
            return true;
        }
        int count;
        if (!tile_count(v.ts, count)) return false;
        for (const Frame &f : s.tile->animation) {
            if (f.tileid >= count)
                return fail("tileset \"" + ts.name + "\": the animation of tile " +
                            std::to_string(v.local) + " shows tile " + std::to_string(f.tileid) +
                            ", which it does not have");
            if (f.duration <= 0) {
                note("zero " + ts.name,
                     "tileset \"" + ts.name + "\": animation frames of no duration left out");
                continue;
            }
            // Rounded to the nearest tick, with 1 as the least. At 16 ms a tick, 100 ms gives (100
            // + 8) / 16 = 6 ticks, which is 96 ms, and so the note.
            long long t = (f.duration + opt.tick_ms / 2) / opt.tick_ms;
            if (t < 1) t = 1;
            if (t * opt.tick_ms != f.duration)
                note("tick " + ts.name, "tileset \"" + ts.name +
                                            "\": frame durations that are not a whole number of " +
                                            std::to_string(opt.tick_ms) + " ms ticks are rounded");
            // Copied from the cell's visual so that the frames take over its tileset and flips.
            Visual fv = v;
            fv.local = f.tileid;
            s.frames.push_back(fv);
            s.ticks.push_back(t);
        }
        // If all frames had no duration, the tile is shown as itself.
        if (s.frames.empty()) s.frames.push_back(v);
        // One remaining frame is a still picture. Without ticks combine() treats it as such and
        // makes no animation for it, while the frame itself stays in frames.
        if (s.ticks.size() <= 1) s.ticks.clear();
        return true;
    }

    /* ----------------------------------------------------------- props */
    bool props_of(const Shown &s, Props &out) {
        // A tile without an entry in its tileset has nothing set, so out keeps its defaults.
        if (!s.tile) return true;
        const Tileset &ts = m.tilesets[s.ts];
        std::string at = "tileset \"" + ts.name + "\" tile " + std::to_string(s.tile->id);
        static const char *flag_names[] = {"solid",    "collide0", "collide1",
                                           "collide2", "collide3", "seethrough"};
        // Runs parallel to flag_names. "solid" and "collide0" set the same bit, and the class of a
        // tile goes through the same table as its properties.
        static const uint8_t flag_bits[] = {0x01, 0x01, 0x02, 0x04, 0x08, 0x10};
        static const char *user_names[] = {"userlong1", "userlong2", "usershort1", "usershort2",
                                           "userbyte1", "userbyte2", "userbyte3"};
        // lo and hi run parallel to user_names and are the ranges of the record fields, so the
        // casts in block_of() lose nothing.
        static const long long lo[] = {-2147483648LL, -2147483648LL, 0, 0, 0, 0, 0};
        static const long long hi[] = {2147483647LL, 2147483647LL, 65535, 65535, 255, 255, 255};
        if (!s.tile->type.empty()) {
            bool known = false;
            for (int i = 0; i < 6; i++)
                if (s.tile->type == flag_names[i]) {
                    out.flags |= flag_bits[i];
                    known = true;
                }
            if (!known)
                note("class " + s.tile->type,
                     at + ": class \"" + s.tile->type + "\" not carried over");
        }
        for (const Property &p : s.tile->props) {
            bool done = false;
            for (int i = 0; i < 6 && !done; i++)
                if (p.name == flag_names[i]) {
                    done = true;
                    // True sets the bit. False, 0 and an empty value are accepted but clear
                    // nothing, so a flag already set by the tile's class stays.
                    if (p.value == "true" || p.value == "1")
                        out.flags |= flag_bits[i];
                    else if (p.value != "false" && p.value != "0" && !p.value.empty())
                        return fail(at + ": property \"" + p.name + "\" is \"" + p.value +
                                    "\", not true or false");
                }
            for (int i = 0; i < 7 && !done; i++)
                if (p.name == user_names[i]) {
                    done = true;
                    const char *sv = p.value.c_str();
                    char *end;
                    errno = 0;
                    long long v = strtoll(sv, &end, 10);
                    // The whole text must be one number: an empty text, trailing characters as in
                    // "12px", a value too large for strtoll and one out of range are each refused.
                    if (!*sv || *end || errno || v < lo[i] || v > hi[i])
                        return fail(at + ": property \"" + p.name + "\" is \"" + p.value +
                                    "\", not a whole number in " + std::to_string(lo[i]) + ".." +
                                    std::to_string(hi[i]));
                    out.set[i] = true;
                    out.v[i] = v;
                }
            if (!done)
                note("prop " + p.name, at + ": property \"" + p.name + "\" not carried over");
        }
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
        std::vector<int> gfx; /* graphic block of each frame, once graphics are made */
    };
    // References to its elements stay valid when it rehashes; combine() holds pointers into up to
    // four entries at once.
    std::unordered_map<uint32_t, Info> info;

    Info &info_of(uint32_t gid) {
        Info &in = info[gid];
        // Filled on first use, because the graphic numbers do not exist before convert_graphics().
        // The entry itself must already be there from collect_visuals(); a new one would have no
        // frames.
        if (in.gfx.empty())
            for (const Visual &v : in.s.frames)
                in.gfx.push_back(gfx_of(v));
        return in;
    }

    bool layout(const std::set<Visual> &vis) {
        // Starts from the cell itself, so a block is never smaller than the grid step. A 32x48
        // tile on a 32x32 grid gives Sy = -16 and BH = 48.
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
            // Sx and Sy are 0 or negative, so this adds to the shift: with Sy = -16 the picture
            // ends up 16 pixels lower.
            res.shiftx -= Sx;
            res.shifty -= Sy;
        }
        if (BW != gx || BH != gy) {
            note("oversize", "tiles reach beyond their cells: graphic blocks of " +
                                 std::to_string(BW) + "x" + std::to_string(BH) +
                                 " pixels on a grid of " + std::to_string(gx) + "x" +
                                 std::to_string(gy));
            if (!staggered) use_bg = false;
        }
        return true;
    }

    /* ------------------------------------------------------------ build */
    bool build() {
        if (!geometry()) return false;
        flatten(m.layers, "", true, 1, 0, 0);
        for (const Property &p : m.props)
            note("mprop " + p.name, "map property \"" + p.name + "\" not carried over");
        if (!place()) return false;
        res.tiled_layers = (int)flat.size();
        // tilesets stays as it is, since Visual::ts indexes it; what gets sorted is a list of
        // indices.
        for (size_t i = 0; i < m.tilesets.size(); i++)
            order.push_back((int)i);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return m.tilesets[a].firstgid < m.tilesets[b].firstgid;
        });
        /* One pass over the cells finds the distinct stacks of four; the rest
         * of the work is per stack. Tiles beyond their cells on a plain map
         * leave the background out: then the stacks are of three. */
        int per = opt.fold == 1 ? 1 : 4, first_slot = 0;
        std::set<Visual> vis;
        // Each step feeds the next: stacks give the gids, gids give the visuals, visuals give the
        // block size. layout() may also turn use_bg off.
        if (!stacks(per, first_slot) || !collect_visuals(vis) || !layout(vis)) return false;
        if (!use_bg) {
            first_slot = 1;
            if (per == 4) {
                per = 3;
                // Regrouping changes which gids stand together but not which gids there are, so
                // info and vis from the first pass still hold.
                if (!stacks(per, first_slot)) return false;
            }
            note("nobg",
                 "plain map with tiles beyond their cells: the background pass, which our engine "
                 "draws opaque, is left empty and the layers go to the foregrounds (" +
                     std::to_string(per) + " Tiled layers to one of ours)");
        }
        int ours = (int)layer_keys.size();
        // Tested before the stacks are used: with more than 8 layers stacks() returns without
        // numbering any cell.
        if (ours > 8)
            return fail(std::to_string(flat.size()) + " visible tile layers need " +
                        std::to_string(ours) + " of our layers at " + std::to_string(per) +
                        " a layer; a map holds 8");

        /* Graphics: cut each visual, empty first. */
        if ((long long)(vis.size() + 1) * BW * BH * 4 > 2 * MAX_GFX_BYTES)
            return fail(std::to_string(vis.size()) + " distinct tiles of " + std::to_string(BW) +
                        "x" + std::to_string(BH) +
                        " pixels: more graphics than this converter takes");
        // The empty graphic goes first so that it gets number 0, the number combine() gives a slot
        // without a tile.
        rgba.push_back(std::vector<uint8_t>((size_t)BW * BH * 4, 0));
        for (const Visual &v : vis) {
            std::vector<uint8_t> px;
            if (!cut(v, px)) return false;
            // Taken before the push, so it is the index the graphic is about to get.
            visual_gfx[v] = (int)rgba.size();
            rgba.push_back(std::move(px));
        }
        // Has to come before the first combine(), which needs final graphic numbers to recognise
        // equal records.
        if (!convert_graphics()) return false;

        res.map.blocks.push_back(mapwriter::Block()); /* block 0: the empty cell */
        // Registered under the all-zero key, so that an empty stack, or one whose tiles are fully
        // transparent and set nothing, finds record 0 and adds none.
        blocks[BlockKey{{0, 0, 0, 0}, 0, {0, 0, 0, 0, 0, 0, 0}}] = 0;
        /* The value of every stack, layer after layer; an animation is kept
         * as -1 - its index until the count is known. */
        std::vector<std::vector<int16_t>> vals((size_t)ours);
        for (int k = 0; k < ours; k++) {
            const LayerKeys &lk = layer_keys[k];
            vals[k].resize(lk.keys.size());
            for (size_t i = 0; i < lk.keys.size(); i++) {
                int val;
                if (!combine(lk.keys[i], k, 0, val)) return false;
                // Record indices fit, because block_of() stops at 32767 records. Animation indices
                // too large for 16 bits do not get further than the count check below.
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
                // Read back as unsigned, the way number() wrote it: stack 40000 is a negative
                // int16_t.
                for (int16_t &c : cells)
                    c = v[(uint16_t)c];
            } else {
                for (size_t c = 0; c < cells.size(); c++)
                    cells[c] = v[(size_t)wide[c]];
                // Swapping with an empty vector gives the memory back at once, which clear() would
                // not.
                std::vector<int32_t>().swap(wide);
            }
        }
        // Record 1023 lies at offset 1023 * 32 = 32736; record 1024 would be at 32768, one more
        // than a signed 16-bit cell can hold. On the negative side 2048 animations of 16 bytes
        // reach exactly -32768.
        if (opt.maptype == 0) {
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

    // Finds the record with these graphics and properties or appends it. Animation frames and
    // still cells share the records.
    bool block_of(const int32_t g[4], const Props &p, int &index) {
        BlockKey key;
        memcpy(key.g, g, sizeof key.g);
        key.flags = p.flags;
        for (int i = 0; i < 7; i++)
            key.v[i] = p.set[i] ? p.v[i] : 0;
        // Looked up before the limit is tested, so a full table still serves combinations it
        // already has.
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

    /* The cell value of four slots: a block index, or -1 - animation index. */
    bool combine(const CellKey &key, int layer, size_t cell, int &val) {
        (void)layer;
        (void)cell;
        const Shown *s[4] = {};
        const std::vector<int> *gfx[4] = {};
        Props props;
        bool animated = false;
        // From the lowest slot up, the order merge() relies on. An empty slot keeps null pointers
        // and is tested for below before they are used.
        for (int i = 0; i < 4; i++) {
            if (!key.g[i]) continue;
            Info &in = info_of(key.g[i]);
            s[i] = &in.s;
            gfx[i] = &in.gfx;
            merge(props, in.p);
            if (!in.s.ticks.empty()) animated = true;
        }
        // An empty slot shows graphic 0. f must be within the frames of slot i.
        auto frame_gfx = [&](int i, size_t f) { return key.g[i] ? (*gfx[i])[f] : 0; };
        if (!animated) {
            int32_t g[4] = {frame_gfx(0, 0), frame_gfx(1, 0), frame_gfx(2, 0), frame_gfx(3, 0)};
            return block_of(g, props, val);
        }
        /* One tick delay for the whole animation: the greatest common divisor
         * of the frame durations; the combined cycle is the least common
         * multiple of the slots' cycles, sampled at that step. */
        long long step = 0, cycle = 1;
        for (int i = 0; i < 4; i++) {
            // Still slots take no part in the timing and show their one frame throughout.
            if (!s[i] || s[i]->ticks.empty()) continue;
            long long total = 0;
            for (long long t : s[i]->ticks) {
                step = gcd_ll(step, t);
                total += t;
            }
            // Dividing before multiplying keeps the numbers small. Ticks 6,6 and 4,4 give totals
            // 12 and 8, a cycle of 24 and a step of 2, so 12 frames below.
            cycle = cycle / gcd_ll(cycle, total) * total;
            if (cycle > MAX_SEQ * 1024)
                return fail("the animations of one cell do not repeat within a bound");
        }
        // Divides evenly: step divides every tick count, hence every slot's total and their common
        // multiple.
        long long frames = cycle / step;
        /* Our delay is at most 127 (a period of 128 ticks): a longer step shows
         * each frame several times. */
        long long per = step, rep = 1;
        while (per > 128) {
            // The largest divisor of step up to 128, so frames times delay still adds up exactly.
            // A step of 300 becomes 100 ticks shown 3 times; a prime step above 128 ends at 1 tick
            // repeated step times.
            long long d = 128;
            while (step % d)
                d--;
            per = d;
            rep = step / d;
        }
        // Tested before seq is built, so a long cycle costs no memory.
        if (frames * rep > 32768 || (long long)res.map.animseq.size() + frames * rep > MAX_SEQ)
            return fail("the animations of one cell need " + std::to_string(frames * rep) +
                        " frames; at most 32768");
        std::vector<int32_t> seq;
        for (long long f = 0; f < frames; f++) {
            long long t = f * step;
            int32_t g[4];
            for (int i = 0; i < 4; i++) {
                if (!key.g[i]) {
                    g[i] = 0;
                    continue;
                }
                size_t idx = 0;
                if (!s[i]->ticks.empty()) {
                    long long total = 0;
                    for (long long d : s[i]->ticks)
                        total += d;
                    // Each slot repeats by its own total inside the common cycle. With ticks 4,4
                    // and t = 14, at is 6 and the walk below stops at frame 1; at is less than the
                    // total, so idx stays in range.
                    long long at = t % total;
                    while (at >= s[i]->ticks[idx])
                        at -= s[i]->ticks[idx++];
                }
                g[i] = frame_gfx(i, idx);
            }
            int b;
            // Every frame gets the same properties, so flags and user values do not change while
            // the animation runs.
            if (!block_of(g, props, b)) return false;
            for (long long r = 0; r < rep; r++)
                seq.push_back(b);
        }
        // The stored delay is one less than the period: 0 for one tick, 127 for 128.
        int delay = (int)per - 1;
        auto k = std::make_pair(delay, seq);
        // Animations are equal when both delay and record sequence are. Stacks of different gids
        // can share one if they end up showing the same records.
        auto it = anims.find(k);
        if (it != anims.end()) {
            val = -1 - it->second;
            return true;
        }
        mapwriter::Anim a;
        a.type = 1;
        a.delay = (uint8_t)delay;
        // start and end count entries of the shared animseq, with end one past the last frame.
        a.start = (int32_t)res.map.animseq.size();
        res.map.animseq.insert(res.map.animseq.end(), seq.begin(), seq.end());
        a.end = (int32_t)res.map.animseq.size();
        a.current = a.start;
        a.count = (int8_t)delay;
        int index = (int)res.map.anims.size();
        res.map.anims.push_back(a);
        anims[k] = index;
        val = -1 - index;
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
        // Counted before identical graphics are merged, so it is an upper bound of what will be
        // stored.
        if (one * (long long)rgba.size() > MAX_GFX_BYTES)
            return fail("the graphics need more than " + std::to_string(MAX_GFX_BYTES >> 20) +
                        " MiB");
        long long partial = 0, masky = 0;
        if (depth == 8) {
            // First pass, for 8-bit maps: the palette is settled in order of first appearance
            // before any pixel is converted. Graphic 0 is blank and adds no colour.
            for (size_t i = 1; i < rgba.size(); i++)
                for (size_t p = 0; p < (size_t)BW * BH; p++) {
                    const uint8_t *s = &rgba[i][p * 4];
                    // The same threshold as in the conversion below. If the two differed, a pixel
                    // could be looked up that has no palette entry.
                    if (s[3] < 128) continue;
                    uint32_t c = (uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | s[2];
                    if (colour_index.count(c)) continue;
                    if (colour_index.size() >= 255)
                        return fail("the tiles hold more than 255 colours, more than an 8-bit map "
                                    "holds besides "
                                    "its mask; use --depth 15, 16, 24 or 32");
                    int idx = (int)colour_index.size() + 1;
                    colour_index[c] = idx;
                }
            res.map.has_cmap = true;
            res.map.cmap.assign(768, 0);
            // Palette entry 0 is set to 255, 0, 255, the mask colour; unused entries stay black.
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
        mapwriter::Bytes all;
        for (size_t i = 0; i < rgba.size(); i++) {
            mapwriter::Bytes out;
            out.reserve((size_t)one);
            for (size_t p = 0; p < (size_t)BW * BH; p++) {
                const uint8_t *s = &rgba[i][p * 4];
                // Counted for each visual before merging, so a tile used both plain and flipped
                // counts twice.
                if (s[3] > 0 && s[3] < 255) partial++;
                if (s[3] < 128) {
                    if (depth == 8)
                        out.push_back(0);
                    else
                        out.insert(out.end(), mask.begin(), mask.end());
                    continue;
                }
                if (depth == 8) {
                    // The first pass has entered every colour that gets here, so the lookup finds
                    // an index of 1 or more and adds nothing.
                    out.push_back(
                        (uint8_t)colour_index[(uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | s[2]]);
                    continue;
                }
                size_t at = out.size();
                mapwriter::put_pixel(out, depth, s[0], s[1], s[2]);
                // Compares converted bytes, not the original colours, so a colour that falls
                // together with the mask at this depth is counted too.
                if (memcmp(&out[at], mask.data(), mask.size()) == 0) masky++;
            }
            // Merged after conversion: tiles that differ only in what the depth or the mask drops
            // become one graphic. Graphic 0 is converted first, so fully transparent tiles get
            // number 0.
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
            // Appended in the order of numbering, so graphic n starts at n * one bytes.
            all.insert(all.end(), out.begin(), out.end());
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

    // Fills in the header fields once everything they depend on is settled. The cells, records,
    // sequences and graphics are already in res.map by now.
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
        // The grid step, which differs from the block size when tiles reach beyond their cells.
        o.gapx = (int16_t)gx;
        o.gapy = (int16_t)gy;
        o.staggerx = (int16_t)sx;
        o.staggery = (int16_t)sy;
        o.has_anims = !o.anims.empty();
        // place() and layout() both add to these, so the note is given here, where the sum is
        // final.
        if (res.shiftx || res.shifty)
            note("shift", "the picture lies " + std::to_string(res.shiftx) + " pixels right and " +
                              std::to_string(res.shifty) + " pixels down of where Tiled draws it");
        return true;
    }
};

} // namespace

/* ------------------------------------------------- maps we exported
 * A map exported by fmpconvert carries our header, block records,
 * animations and cells in properties (tiledscheme.h). When its tile layers
 * still show what those cells say, the map comes back exactly as it was;
 * once it has been edited in Tiled, the general import rebuilds it. */
namespace {

// Little-endian whatever the machine. It does no range check: callers make sure that at + 4 bytes
// are there.
uint32_t get32(const std::vector<uint8_t> &b, size_t at) {
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 |
           (uint32_t)b[at + 3] << 24;
}

// Rebuilds the map from the stored properties, provided that the visible tiles still agree with
// them. run() writes into res.map as it goes, so after a false return the result is partly filled
// and import_map() throws it away.
struct Restorer {
    const Map &m;
    const PictureReader &pics;
    ImportResult &res;
    std::string why; /* why the map does not come back exactly: then the general import */

    bool no(const std::string &w) {
        why = w;
        return false;
    }
    // Leaves out untouched when the property is missing.
    bool prop(const Properties &ps, const char *name, std::string &out) {
        const Property *p = find_property(ps, name);
        if (!p) return false;
        out = p->value;
        return true;
    }
    // max bounds the unpacked size. A missing property fails only if need is set; otherwise out
    // stays empty, and callers test for that.
    bool unpack(const Properties &ps, const char *name, size_t max, std::vector<uint8_t> &out,
                bool need) {
        std::string text, reason;
        if (!prop(ps, name, text)) return need ? no(std::string("no ") + name) : true;
        if (!unpack_bytes(text, max, out, reason)) return no(std::string(name) + ": " + reason);
        return true;
    }

    bool run() {
        mapwriter::Map &o = res.map;
        std::string h;
        prop(m.props, FMP_HEADER, h);
        int type, lsb, depth, strsize, nstr, ngfx, click;
        char tail;
        // Exactly 7 conversions means seven numbers with nothing after them, since any further
        // character would be read into tail and make 8. A missing header leaves h empty and fails
        // here too.
        if (sscanf(h.c_str(), "%d,%d,%d,%d,%d,%d,%d%c", &type, &lsb, &depth, &strsize, &nstr, &ngfx,
                   &click, &tail) != 7 ||
            type < 0 || type > 3 || (lsb != 0 && lsb != 1) ||
            (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) ||
            strsize < 32 || strsize > 32767 || nstr < 1 || nstr > 32767 || ngfx < 1 ||
            ngfx > 32767 || click < 0 || click >= ngfx)
            return no("fmp.header is not ours");
        // With a single tileset starting at gid 1, graphic g is shown by gid g + 1; the comparison
        // of the layers below rests on that.
        if (m.infinite || m.tilesets.size() != 1 || m.tilesets[0].firstgid != 1 ||
            m.tilesets[0].image.empty())
            return no("the tilesets are not the one we wrote");
        const Tileset &ts = m.tilesets[0];
        int bw = ts.tilewidth, bh = ts.tileheight;
        if (m.width < 1 || m.height < 1) return no("no cells");
        bool stag = m.orientation == "staggered";
        if (!stag && m.orientation != "orthogonal") return no("not our orientation");
        if (stag && (m.staggeraxis != "y" || m.staggerindex != "odd")) return no("not our stagger");
        // This offset puts a block's top edge on its cell's top edge. Blocks 48 high on rows of 32
        // need an offset of 16, which cancels the -16 of aligning at the bottom.
        if (ts.offsetx != 0 || ts.offsety != bh - m.tileheight || ts.margin || ts.spacing)
            return no("the tile offset is not ours");
        o.maptype = (uint8_t)type;
        o.orderflag = lsb ? 1 : 0;
        o.width = (int16_t)m.width;
        o.height = (int16_t)m.height;
        o.blockwidth = (int16_t)bw;
        o.blockheight = (int16_t)bh;
        o.depth = (int16_t)depth;
        o.blockstrsize = (int16_t)strsize;
        o.numblockgfx = ngfx;
        o.numblockstr = nstr;
        o.gapx = (int16_t)m.tilewidth;
        o.gapy = (int16_t)m.tileheight;
        o.staggerx = (int16_t)(stag ? m.tilewidth / 2 : 0);
        o.staggery = (int16_t)(stag ? m.tileheight / 2 : 0);
        o.clickmask = (int16_t)click;

        std::vector<uint8_t> cmap, gfx8, blocks, anims;
        if (!unpack(m.props, FMP_CMAP, 1 << 20, cmap, false)) return false;
        // The palette index of each pixel, graphic after graphic. It may be missing; the indices
        // are then found from the colours.
        if (!unpack(m.props, FMP_GFX8, (size_t)ngfx * bw * bh, gfx8, false)) return false;
        if (!unpack(m.props, FMP_BLOCKS, (size_t)nstr * 32, blocks, true)) return false;
        // The exact size is what keeps the fixed offsets of the loop below in range.
        if (blocks.size() != (size_t)nstr * 32) return no("fmp.blocks has the wrong size");
        if (!cmap.empty()) {
            o.has_cmap = true;
            o.cmap = cmap;
        }
        for (int i = 0; i < nstr; i++) {
            size_t at = (size_t)i * 32;
            mapwriter::Block b;
            int32_t g[4];
            for (int k = 0; k < 4; k++) {
                g[k] = (int32_t)get32(blocks, at + 4 * k);
                // Graphics are checked here once, so the layers and the picture can use them
                // without another test.
                if (g[k] < 0 || g[k] >= ngfx)
                    return no("a block record names a graphic the map lacks");
            }
            b.bg = g[0], b.fg = g[1], b.fg2 = g[2], b.fg3 = g[3];
            b.userlong1 = (int32_t)get32(blocks, at + 16);
            b.userlong2 = (int32_t)get32(blocks, at + 20);
            b.usershort1 = (uint16_t)(blocks[at + 24] | blocks[at + 25] << 8);
            b.usershort2 = (uint16_t)(blocks[at + 26] | blocks[at + 27] << 8);
            b.userbyte1 = blocks[at + 28], b.userbyte2 = blocks[at + 29],
            b.userbyte3 = blocks[at + 30];
            b.flags = blocks[at + 31];
            o.blocks.push_back(b);
        }
        long numanims = 0;
        if (!unpack(m.props, FMP_ANIMS, 1 << 24, anims, false)) return false;
        if (!anims.empty()) {
            if (anims.size() < 8) return no("fmp.anims is short");
            numanims = (long)get32(anims, 0);
            // Tested before the frame count is read, as it lies behind the records: a count of 4
            // bytes, 16 bytes for each record, then the number of frames and the frames.
            if (numanims < 1 || numanims > 32769 || anims.size() < 8 + 16 * (size_t)numanims)
                return no("fmp.anims is short");
            size_t at = 4 + 16 * (size_t)numanims;
            size_t F = get32(anims, at);
            // For 3 records and 4 frames: at = 4 + 48 = 52 and the size must be 52 + 4 + 16 = 72.
            if (anims.size() != at + 4 + 4 * F) return no("fmp.anims has the wrong size");
            for (size_t i = 0; i < F; i++) {
                int32_t v = (int32_t)get32(anims, at + 4 + 4 * i);
                if (v < 0 || v >= nstr)
                    return no("an animation frame names a block record the map lacks");
                o.animseq.push_back(v);
            }
            // Record 0 is counted in numanims but passed over, so o.anims ends up with numanims -
            // 1 entries.
            for (long i = 1; i < numanims; i++) {
                size_t r = 4 + 16 * (size_t)i;
                mapwriter::Anim a;
                a.type = (int8_t)anims[r];
                a.delay = anims[r + 1];
                a.count = (int8_t)anims[r + 2];
                a.user = anims[r + 3];
                a.current = (int32_t)get32(anims, r + 4);
                a.start = (int32_t)get32(anims, r + 8);
                a.end = (int32_t)get32(anims, r + 12);
                // start and end count frames and may equal F, so an empty range at the end of the
                // sequence is accepted.
                if (a.start < 0 || a.end < a.start || (size_t)a.end > F || a.current < 0 ||
                    (size_t)a.current > F)
                    return no("an animation's frames lie outside the sequence");
                o.anims.push_back(a);
            }
            o.has_anims = true;
        }
        std::string novc;
        if (prop(m.props, FMP_NOVC, novc)) {
            // Cut to 69 characters.
            o.has_novc = true;
            o.novc = novc.substr(0, 69);
        }

        /* Layers: each group "layer N" with its cells, which its tile layers must still show. */
        size_t n = (size_t)m.width * m.height;
        for (const Layer &g : m.layers) {
            int k = -1;
            char extra;
            // One conversion means the name ends after the number: "layer 3x" gives two. A number
            // seen twice is refused because its cells are already filled.
            if (g.kind != Layer::GROUP || sscanf(g.name.c_str(), "layer %d%c", &k, &extra) != 1 ||
                k < 0 || k > 7 || !res.map.layers[k].empty())
                return no("layer \"" + g.name + "\" is not one we wrote");
            std::vector<uint8_t> raw;
            if (!unpack(g.props, FMP_CELLS, n * 2, raw, true)) return false;
            if (raw.size() != n * 2) return no("fmp.cells has the wrong size");
            std::vector<int16_t> cells(n);
            for (size_t c = 0; c < n; c++) {
                cells[c] = (int16_t)(raw[2 * c] | raw[2 * c + 1] << 8);
                // A negative cell counts back from the end of the animations, so with numanims = 3
                // the values -1 and -2 are valid and -3 is not.
                if (cells[c] >= nstr || (cells[c] < 0 && -(long)cells[c] > numanims - 1))
                    return no("a cell names a block record the map lacks");
            }
            static const char *names[] = {"background", "foreground", "foreground2", "foreground3"};
            const Gids *shown[4] = {};
            for (const Layer &l : g.children) {
                int s = -1;
                for (int i = 0; i < 4; i++)
                    if (l.name == names[i]) s = i;
                // Refuses an unknown name, a second layer of the same name and a layer of another
                // size, so the comparison below can index every layer with c.
                if (l.kind != Layer::TILES || s < 0 || shown[s] || l.gids.size() != n)
                    return no("layer \"" + g.name + "\" holds a layer we did not write");
                shown[s] = &l.gids;
            }
            for (size_t c = 0; c < n; c++) {
                if (cells[c] < 0) continue; /* animated: the frames are in fmp.anims */
                const mapwriter::Block &b = o.blocks[(size_t)cells[c]];
                int32_t want[4] = {b.bg, b.fg, b.fg2, b.fg3};
                for (int s = 0; s < 4; s++) {
                    // A slot without a tile layer counts as empty, which agrees only with records
                    // that have graphic 0 there.
                    uint32_t gid = shown[s] ? (*shown[s])[c] : 0;
                    // The whole gid is compared, flags included, so a tile merely flipped in the
                    // editor counts as changed too. Graphic 0 is expected as an empty cell,
                    // graphic 5 as gid 6.
                    if (gid != (want[s] ? (uint32_t)want[s] + 1 : 0u))
                        return no("the tiles of layer \"" + g.name + "\" were changed");
                }
            }
            res.map.layers[k] = std::move(cells);
        }

        /* Graphics from the tileset picture. */
        Picture pic;
        std::string reason;
        if (!pics(join_path(ts.dir, ts.image), pic, reason)) return no("picture: " + reason);
        int cols = bw > 0 ? pic.width / bw : 0;
        // Rows needed, rounded up: 10 graphics in 4 columns take 3 rows. The test keeps the reads
        // of pic.rgba below inside the picture.
        if (cols < 1 || (long long)((ngfx + cols - 1) / cols) * bh > pic.height)
            return no("the picture is too small");
        // The search below reads up to cmap[767].
        if (depth == 8 && cmap.size() < 768) return no("an 8-bit map without its colour map");
        int bpp = depth == 8 ? 1 : depth <= 16 ? 2 : depth == 24 ? 3 : 4;
        mapwriter::Bytes mask;
        mapwriter::put_pixel(mask, depth, 255, 0, 255);
        o.bgfx.reserve((size_t)ngfx * bw * bh * bpp);
        for (int gi = 0; gi < ngfx; gi++) {
            int x0 = (gi % cols) * bw, y0 = (gi / cols) * bh;
            for (int y = 0; y < bh; y++)
                for (int x = 0; x < bw; x++) {
                    const uint8_t *p = &pic.rgba[((size_t)(y0 + y) * pic.width + x0 + x) * 4];
                    // Mask pixels are known by low alpha or by the mask colour itself, so both
                    // ways of showing them in the picture are understood.
                    bool clear = p[3] < 128 ||
                                 ((uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]) == 0xff00ff;
                    if (depth != 8) {
                        if (clear)
                            o.bgfx.insert(o.bgfx.end(), mask.begin(), mask.end());
                        else
                            mapwriter::put_pixel(o.bgfx, depth, p[0], p[1], p[2]);
                        continue;
                    }
                    // Index of the pixel in gfx8, which holds bw * bh bytes for each graphic
                    // without gaps, unlike the picture with its columns.
                    size_t at = ((size_t)gi * bh + y) * bw + x;
                    int idx = gfx8.size() > at ? gfx8[at] : -1;
                    // Index 0 matches mask pixels alone; the others match an opaque pixel of the
                    // very same colour.
                    auto is = [&](int i) {
                        return i == 0 ? clear
                                      : !clear && cmap[3 * i] == p[0] && cmap[3 * i + 1] == p[1] &&
                                            cmap[3 * i + 2] == p[2];
                    };
                    // The stored index is kept while it still fits the picture, because a palette
                    // may hold one colour twice and the search would return the lower index. The
                    // search serves pixels whose stored index is missing or no longer fits.
                    if (idx < 0 || !is(idx)) {
                        idx = -1;
                        for (int i = 0; i < 256 && idx < 0; i++)
                            if (is(i)) idx = i;
                        if (idx < 0) return no("a colour of the picture is not in the colour map");
                    }
                    o.bgfx.push_back((uint8_t)idx);
                }
        }
        return true;
    }
};

} // namespace

bool import_map(const Map &map, const std::string &name, const ImportOptions &opt,
                const PictureReader &pictures, ImportResult &result, std::string &why) {
    // Cleared first, so nothing from an earlier import is left; Restorer also counts on empty
    // layers to notice a repeated number.
    result = ImportResult();
    // shown() divides by tick_ms.
    if (opt.tick_ms < 1) {
        why = "the tick must last 1 ms at least";
        return false;
    }
    if (find_property(map.props, FMP_FORMAT)) {
        Restorer r{map, pictures, result, ""};
        // On success the options play no part: type, byte order and depth come from the stored
        // header.
        if (r.run()) return true;
        std::string reason = r.why;
        // Drops whatever the restorer had filled in before it gave up. The note is added
        // afterwards so that it survives, and stands first in the list.
        result = ImportResult();
        result.notes.push_back("a map we exported, but " + reason + ": rebuilt from its tiles");
    }
    Importer im(map, name, opt, pictures, result, why);
    return im.build();
}

} // namespace tiled
