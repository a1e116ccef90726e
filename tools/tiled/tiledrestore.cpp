/* tiledrestore.cpp - a map we exported comes back from its properties.
 * A map exported by fmpconvert carries our header, block records,
 * animations and cells in properties (tiledscheme.h). They are outside
 * input like every other byte: each is checked against the map it describes
 * and bounded before anything is made room for, and the map made of them
 * must be one our engine reads. Cells whose tiles still show what their
 * block record says keep it; a cell edited in Tiled takes the block record
 * that shows its new tiles (a new one made from the tiles' properties where
 * none does). What cannot be restored that way (a flipped or animated tile
 * put in, a layer added, the map resized) makes the general import rebuild
 * the map from its tiles, with one note that says why. */
#include "tiledimport_internal.h"

#include "mapengine_core.h"
#include "tiledscheme.h"

#include <stdio.h>
#include <string.h>

#include <array>
#include <map>
#include <unordered_map>

namespace tiled {
namespace import_detail {

namespace {

const long long MAX_RECORD_BYTES = 16 << 20; /* block records as stored (records x size) */

uint32_t get32(const std::vector<uint8_t> &b, size_t at) {
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 |
           (uint32_t)b[at + 3] << 24;
}

struct Restorer {
    const Map &m;
    const PictureReader &pics;
    ImportResult &res;
    Notes &notes;
    std::string why; /* why the map does not come back: then the general import */
    Restorer(const Map &map, const PictureReader &p, ImportResult &r, Notes &n)
        : m(map), pics(p), res(r), notes(n) {}

    bool no(const std::string &w) {
        why = w;
        return false;
    }
    bool prop(const Properties &ps, const char *name, std::string &out) {
        const Property *p = find_property(ps, name);
        if (!p) return false;
        out = p->value;
        return true;
    }
    bool unpack(const Properties &ps, const char *name, size_t max, std::vector<uint8_t> &out,
                bool need) {
        std::string text, reason;
        if (!prop(ps, name, text)) return need ? no(std::string("no ") + name) : true;
        if (!unpack_bytes(text, max, out, reason)) return no(std::string(name) + ": " + reason);
        return true;
    }

    int ngfx = 0, nstr = 0, strsize = 0;
    long numanims = 0; /* records with the end marker */
    const Tileset *ts = nullptr;
    /* Graphics (bg, fg, fg2, fg3) -> the first block record that shows them. */
    std::map<std::array<int32_t, 4>, int> record_of;
    /* Per animation record (numanims + value): each slot's graphics over its frames. */
    std::vector<std::array<std::set<int32_t>, 4>> anim_gfx;
    std::unordered_map<int, const Tile *> tiles; /* the tileset's tiles by id */
    long long edited = 0;

    /* Whether the tile after the graphics, the export's clear tile when it
     * has one, is an animation instead. */
    bool clear_is_animated() const {
        auto t = tiles.find(ngfx);
        return t != tiles.end() && !t->second->animation.empty();
    }
    /* The tile that shows graphic gid - 1 in a slot of an animated cell:
     * the graphic of one of its frames, or a tile of ours whose animation
     * shows only those. */
    bool anim_shows(const std::set<int32_t> &g, uint32_t gid) {
        if (gid & ~GID_MASK) return false;
        if (!gid) return g.count(0) != 0;
        if ((int)gid - 1 < ngfx) return g.count((int32_t)gid - 1) != 0;
        auto t = tiles.find((int)gid - 1);
        if (t == tiles.end() || t->second->animation.empty()) return false;
        /* The export's clear tile, right after the graphics, stands for a
         * frame that draws nothing: graphic 0 of a foreground. */
        for (const Frame &f : t->second->animation)
            if (!g.count(f.tileid == ngfx && !clear_is_animated() ? 0 : f.tileid)) return false;
        return true;
    }

    /* The block record a cell edited in Tiled takes: the first that shows
     * its four tiles, or a new one with the flags and user values of their
     * properties. false (and the reason in why) where the tiles are not
     * plain tiles of ours. */
    bool record_for(const uint32_t shown[4], int16_t &v) {
        std::array<int32_t, 4> g;
        for (int s = 0; s < 4; s++) {
            uint32_t gid = shown[s];
            if (gid & ~GID_MASK) return no("a cell edited in Tiled shows a flipped tile");
            if (gid > (uint32_t)ngfx) return no("a cell edited in Tiled shows an animated tile");
            g[s] = gid ? (int32_t)gid - 1 : 0;
        }
        auto it = record_of.find(g);
        if (it != record_of.end()) {
            v = (int16_t)it->second;
            return true;
        }
        if (res.map.blocks.size() >= 32767 ||
            (long long)(res.map.blocks.size() + 1) * strsize > MAX_RECORD_BYTES)
            return no("edits need more block records than the map can hold");
        Props p;
        for (int s = 0; s < 4; s++) {
            auto t = tiles.find(g[s]);
            if (!g[s] || t == tiles.end()) continue;
            std::string reason;
            if (!tile_props(
                    *t->second, "tile " + std::to_string(g[s]),
                    [&](const std::string &k, const std::string &l) { notes.add(k, l); }, p,
                    reason))
                return no(reason);
        }
        mapwriter::Block b;
        b.bg = g[0], b.fg = g[1], b.fg2 = g[2], b.fg3 = g[3];
        b.flags = p.flags;
        b.userlong1 = (int32_t)p.v[0], b.userlong2 = (int32_t)p.v[1];
        b.usershort1 = (uint16_t)p.v[2], b.usershort2 = (uint16_t)p.v[3];
        b.userbyte1 = (uint8_t)p.v[4], b.userbyte2 = (uint8_t)p.v[5], b.userbyte3 = (uint8_t)p.v[6];
        v = (int16_t)res.map.blocks.size();
        record_of[g] = v;
        res.map.blocks.push_back(b);
        return true;
    }

    bool run() {
        mapwriter::Map &o = res.map;
        std::string h;
        prop(m.props, FMP_HEADER, h);
        int type, lsb, depth, click;
        char tail;
        if (sscanf(h.c_str(), "%d,%d,%d,%d,%d,%d,%d%c", &type, &lsb, &depth, &strsize, &nstr, &ngfx,
                   &click, &tail) != 7 ||
            !MapTypeOf(type) || (lsb != 0 && lsb != 1) ||
            (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) ||
            strsize < 32 || strsize > 32767 || nstr < 1 || nstr > 32767 || ngfx < 1 ||
            ngfx > 32767 || click < 0 || click >= ngfx)
            return no("fmp.header is not ours");
        if ((long long)nstr * strsize > MAX_RECORD_BYTES)
            return no("fmp.header: " + std::to_string(nstr) + " block records of " +
                      std::to_string(strsize) + " bytes, more than this converter takes");
        if (m.infinite || m.tilesets.size() != 1 || m.tilesets[0].firstgid != 1 ||
            m.content(0).image.empty())
            return no("the tilesets are not the one we wrote");
        ts = &m.content(0);
        int bw = ts->tilewidth, bh = ts->tileheight;
        int bpp = depth == 8 ? 1 : depth <= 16 ? 2 : depth == 24 ? 3 : 4;
        if ((long long)ngfx * bw * bh * bpp > MAX_GFX_BYTES)
            return no("fmp.header: " + std::to_string(ngfx) + " graphics of " + std::to_string(bw) +
                      "x" + std::to_string(bh) + " pixels, more than this converter takes");
        if (m.width < 1 || m.height < 1) return no("no cells");
        const size_t n = (size_t)m.width * m.height;
        if ((long long)n > MAX_LAYER_CELLS) return no("more cells than this converter takes");
        bool stag = m.orientation == "staggered";
        if (!stag && m.orientation != "orthogonal") return no("not our orientation");
        if (stag && (m.staggeraxis != "y" || m.staggerindex != "odd")) return no("not our stagger");
        if (ts->offsetx != 0 || ts->offsety != bh - m.tileheight || ts->margin || ts->spacing)
            return no("the tile offset is not ours");
        for (const Tile &t : ts->tiles)
            tiles.emplace(t.id, &t);
        o.maptype = (uint8_t)type;
        o.orderflag = lsb ? 1 : 0;
        o.width = (int16_t)m.width;
        o.height = (int16_t)m.height;
        o.blockwidth = (int16_t)bw;
        o.blockheight = (int16_t)bh;
        o.depth = (int16_t)depth;
        o.blockstrsize = (int16_t)strsize;
        o.numblockgfx = ngfx;
        o.gapx = (int16_t)m.tilewidth;
        o.gapy = (int16_t)m.tileheight;
        o.staggerx = (int16_t)(stag ? m.tilewidth / 2 : 0);
        o.staggery = (int16_t)(stag ? m.tileheight / 2 : 0);
        o.clickmask = (int16_t)click;

        std::vector<uint8_t> cmap, gfx8, blocks, anims;
        if (!unpack(m.props, FMP_CMAP, 1 << 20, cmap, false)) return false;
        if (!unpack(m.props, FMP_GFX8, (size_t)ngfx * bw * bh, gfx8, false)) return false;
        if (!gfx8.empty() && gfx8.size() != (size_t)ngfx * bw * bh)
            return no("fmp.gfx8 has the wrong size");
        if (!unpack(m.props, FMP_BLOCKS, (size_t)nstr * 32, blocks, true)) return false;
        if (blocks.size() != (size_t)nstr * 32) return no("fmp.blocks has the wrong size");
        if (!cmap.empty()) {
            o.has_cmap = true;
            o.cmap = cmap;
        }
        for (int i = 0; i < nstr; i++) {
            size_t at = (size_t)i * 32;
            mapwriter::Block b;
            std::array<int32_t, 4> g;
            for (int k = 0; k < 4; k++) {
                g[k] = (int32_t)get32(blocks, at + 4 * k);
                if (g[k] < 0 || g[k] >= ngfx)
                    return no("a block record names a graphic the map lacks");
            }
            record_of.emplace(g, i);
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
        if (!unpack(m.props, FMP_ANIMS, 1 << 24, anims, false)) return false;
        if (!anims.empty()) {
            if (anims.size() < 8) return no("fmp.anims is short");
            numanims = (long)get32(anims, 0);
            if (numanims < 1 || numanims > 32769 || anims.size() < 8 + 16 * (size_t)numanims)
                return no("fmp.anims is short");
            size_t at = 4 + 16 * (size_t)numanims;
            size_t F = get32(anims, at);
            if (F > (anims.size() - at - 4) / 4 || anims.size() != at + 4 + 4 * F)
                return no("fmp.anims has the wrong size");
            for (size_t i = 0; i < F; i++) {
                int32_t v = (int32_t)get32(anims, at + 4 + 4 * i);
                if (v < 0 || v >= nstr)
                    return no("an animation frame names a block record the map lacks");
                o.animseq.push_back(v);
            }
            anim_gfx.resize((size_t)numanims);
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
                if (a.start < 0 || a.end < a.start || (size_t)a.end > F || a.current < 0 ||
                    (size_t)a.current > F)
                    return no("an animation's frames lie outside the sequence");
                /* An empty range stands on its first frame, which the
                 * loader makes the current one. */
                for (int32_t f = a.start; f < std::max(a.end, a.start + 1) && (size_t)f < F; f++) {
                    const mapwriter::Block &b = o.blocks[(size_t)o.animseq[(size_t)f]];
                    const int32_t g[4] = {b.bg, b.fg, b.fg2, b.fg3};
                    for (int s = 0; s < 4; s++)
                        anim_gfx[(size_t)i][s].insert(g[s]);
                }
                o.anims.push_back(a);
            }
            o.has_anims = true;
        }
        std::string novc;
        std::vector<uint8_t> novc_bytes;
        if (!unpack(m.props, FMP_NOVC_BYTES, 69, novc_bytes, false)) return false;
        if (!novc_bytes.empty()) {
            /* Text of other bytes than printable ASCII, packed; a zero ends it
             * as it ends the text in the file. */
            novc.assign(novc_bytes.begin(), novc_bytes.end());
            o.has_novc = true;
            o.novc = novc.substr(0, novc.find('\0'));
        } else if (prop(m.props, FMP_NOVC, novc)) {
            o.has_novc = true;
            o.novc = novc.substr(0, 69);
        }

        /* Layers: each group "layer N" with its cells, which its tile layers
         * show; cells whose tiles were changed in Tiled take the record of
         * their new tiles. */
        static const char *names[] = {"background", "foreground", "foreground2", "foreground3"};
        for (const Layer &g : m.layers) {
            int k = -1;
            char extra;
            if (g.kind != Layer::GROUP || sscanf(g.name.c_str(), "layer %d%c", &k, &extra) != 1 ||
                k < 0 || k > 7 || !res.map.layers[k].empty())
                return no("layer \"" + shown_name(g.name) + "\" is not one we wrote");
            const Gids *shown[4] = {};
            for (const Layer &l : g.children) {
                int s = -1;
                for (int i = 0; i < 4; i++)
                    if (l.name == names[i]) s = i;
                if (l.kind != Layer::TILES || s < 0 || shown[s] || l.gids.size() != n || !l.visible)
                    return no("layer \"" + shown_name(g.name) +
                              "\" holds a layer we did not write");
                shown[s] = &l.gids;
            }
            std::vector<uint8_t> raw;
            if (!unpack(g.props, FMP_CELLS, n * 2, raw, true)) return false;
            if (raw.size() != n * 2) return no("fmp.cells has the wrong size");
            std::vector<int16_t> cells(n);
            for (size_t c = 0; c < n; c++) {
                int16_t v = (int16_t)(raw[2 * c] | raw[2 * c + 1] << 8);
                if (v >= nstr || (v < 0 && -(long)v > numanims - 1))
                    return no("a cell names a block record the map lacks");
                uint32_t now[4];
                for (int s = 0; s < 4; s++)
                    now[s] = shown[s] ? (*shown[s])[c] : 0;
                bool same = true;
                if (v >= 0) {
                    const mapwriter::Block &b = o.blocks[(size_t)v];
                    const int32_t want[4] = {b.bg, b.fg, b.fg2, b.fg3};
                    /* Graphic 0 shows as no tile, or in a plain map's
                     * background as tile 0 (which the engine draws there). */
                    for (int s = 0; s < 4; s++)
                        same = same && (now[s] == (want[s] ? (uint32_t)want[s] + 1 : 0u) ||
                                        (!want[s] && !s && !stag && now[s] == 1));
                } else {
                    for (int s = 0; s < 4; s++)
                        same = same && anim_shows(anim_gfx[(size_t)(numanims + v)][s], now[s]);
                }
                if (!same) {
                    if (!record_for(now, v)) return false;
                    edited++;
                }
                cells[c] = v;
            }
            res.map.layers[k] = std::move(cells);
        }
        o.numblockstr = (int)o.blocks.size();

        /* Graphics from the tileset picture. */
        Picture pic;
        std::string reason;
        if (!pics(join_path(ts->dir, ts->image), pic, reason)) return no("picture: " + reason);
        int cols = bw > 0 ? pic.width / bw : 0;
        if (cols < 1 || (long long)((ngfx + cols - 1) / cols) * bh > pic.height)
            return no("the picture is too small");
        if (depth == 8 && cmap.size() < 768) return no("an 8-bit map without its colour map");
        /* 8-bit maps: the first index of each colour, for pixels whose
         * index the colour map no longer gives. */
        std::unordered_map<uint32_t, int> index_of;
        if (depth == 8)
            for (int i = 255; i >= 1; i--)
                index_of[(uint32_t)cmap[3 * i] << 16 | (uint32_t)cmap[3 * i + 1] << 8 |
                         cmap[3 * i + 2]] = i;
        mapwriter::Bytes mask;
        mapwriter::put_pixel(mask, depth, 255, 0, 255);
        o.bgfx.reserve((size_t)ngfx * bw * bh * bpp);
        for (int gi = 0; gi < ngfx; gi++) {
            int x0 = (gi % cols) * bw, y0 = (gi / cols) * bh;
            for (int y = 0; y < bh; y++)
                for (int x = 0; x < bw; x++) {
                    const uint8_t *p = &pic.rgba[((size_t)(y0 + y) * pic.width + x0 + x) * 4];
                    const uint32_t rgb = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
                    bool clear = p[3] < 128 || rgb == 0xff00ff;
                    if (depth != 8) {
                        if (clear)
                            o.bgfx.insert(o.bgfx.end(), mask.begin(), mask.end());
                        else
                            mapwriter::put_pixel(o.bgfx, depth, p[0], p[1], p[2]);
                        continue;
                    }
                    size_t at = ((size_t)gi * bh + y) * bw + x;
                    int idx = gfx8.size() > at ? gfx8[at] : -1;
                    bool fits = idx == 0 ? clear
                                : idx > 0
                                    ? !clear && cmap[3 * idx] == p[0] &&
                                          cmap[3 * idx + 1] == p[1] && cmap[3 * idx + 2] == p[2]
                                    : false;
                    if (!fits) {
                        auto it = index_of.find(rgb);
                        idx = clear ? 0 : it != index_of.end() ? it->second : -1;
                        if (idx < 0) return no("a colour of the picture is not in the colour map");
                    }
                    o.bgfx.push_back((uint8_t)idx);
                }
        }
        /* What was made of our properties must be a map our engine reads,
         * stored as its type can store it. */
        if (!mapwriter::fits(o, reason)) return no(reason);
        mapwriter::Bytes bytes = mapwriter::write(o);
        MapData d;
        memset(&d, 0, sizeof d);
        if (MapReadImage(bytes.data(), (long)bytes.size(), &d) != 0)
            return no(std::string("our engine refuses what they describe (") + maperrortext + ")");
        MapDataFree(&d);
        return true;
    }
};

} // namespace

bool restore_export(const Map &m, const PictureReader &pics, ImportResult &res, Notes &notes,
                    std::string &why_not) {
    Restorer r(m, pics, res, notes);
    if (r.run()) return true;
    why_not = r.why;
    return false;
}

} // namespace import_detail
} // namespace tiled
