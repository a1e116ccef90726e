/* tiledexport.cpp - a MapData record into a Tiled map, its tileset and the
 * tileset picture (tiledexport.h): the geometry and its limits, the tiles
 * each cell shows in each of its four graphic slots, animation records as
 * tile animations, and the properties that keep the rest for the way back.
 * Every step is linear in the map and in what it writes. */
#include "tiledexport.h"

#include "tiledscheme.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <tuple>

namespace tiled {

namespace {

/* The most frames one tile animation may have (what the readers take) and
 * the most all the animations of a tileset may have together. */
const size_t MAX_TILE_FRAMES = 65536;
const size_t MAX_FRAMES = (size_t)1 << 20;
/* The longest frame the readers take, in milliseconds. */
const long long MAX_FRAME_MS = 1 << 24;
/* Notes of one kind past this many are counted, not listed. */
const int MAX_NOTES = 16;

/* A graphic slot that draws nothing. */
const int32_t NOTHING = -1;

// Low byte first; the packed block and animation records are built with this.
void put32(std::vector<uint8_t> &b, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b.push_back((uint8_t)(v >> (8 * i)));
}

// The order of the slots is shared with the layer names in export_file and with the packed block
// records, so all three must change together.
int32_t slot_of(const MapBlockRecord &b, int s) {
    return (int32_t)(s == 0   ? b.background
                     : s == 1 ? b.foreground
                     : s == 2 ? b.foreground2
                              : b.foreground3);
}

/* The pixels of graphic g as the engine shows them on a deep screen, clear
 * where the mask colour is. */
void graphic_rgba(const MapData &d, int g, std::vector<uint8_t> &out) {
    int bw = d.blockwidth, bh = d.blockheight;
    int bpp = d.gfxdepth == 8 ? 1 : d.gfxdepth <= 16 ? 2 : d.gfxdepth == 24 ? 3 : 4;
    const uint8_t *src = d.gfx + (size_t)g * bw * bh * bpp;
    out.assign((size_t)bw * bh * 4, 0);
    // Widens 5 or 6 bits to 8 by repeating the top bits at the bottom, so the largest value
    // becomes 255 and not 248: 31 gives 248 | 7 = 255, 16 gives 128 | 4 = 132. The mask test below
    // depends on that.
    auto e5 = [](int v) { return (v << 3) | (v >> 2); };
    auto e6 = [](int v) { return (v << 2) | (v >> 4); };
    for (int i = 0; i < bw * bh; i++) {
        const uint8_t *p = src + (size_t)i * bpp;
        int r, gr, b;
        if (d.gfxdepth == 8) {
            if (p[0] == 0) continue; /* index 0: the mask */
            if (d.cmap) {
                r = d.cmap[3 * p[0]], gr = d.cmap[3 * p[0] + 1], b = d.cmap[3 * p[0] + 2];
            } else {
                r = gr = b = p[0];
            }
        } else if (d.gfxdepth == 15 || d.gfxdepth == 16) {
            // The 16 bits are read high byte first, whatever the machine.
            unsigned w = (unsigned)p[0] << 8 | p[1];
            if (d.gfxdepth == 15)
                r = e5((w >> 10) & 31), gr = e5((w >> 5) & 31), b = e5(w & 31);
            else
                r = e5((w >> 11) & 31), gr = e6((w >> 5) & 63), b = e5(w & 31);
        } else if (d.gfxdepth == 24) {
            r = p[0], gr = p[1], b = p[2];
        } else {
            r = p[1], gr = p[2], b = p[3];
        }
        // Tested after widening, so one test serves every depth: the 16-bit 0xF81F has become 255,
        // 0, 255 by now. In 8-bit graphics a palette entry of this colour is clear as well.
        if (r == 255 && gr == 0 && b == 255) continue; /* the mask colour */
        uint8_t *o = &out[(size_t)i * 4];
        o[0] = (uint8_t)r, o[1] = (uint8_t)gr, o[2] = (uint8_t)b, o[3] = 255;
    }
}

/* Ticks a frame lasts when the counter starts at c: the tick counts it down
 * as a signed 8-bit number and moves on when it would go below 0, so 0..127
 * last c + 1 ticks, -128 (a delay of 128) 129 and the other negative ones 1. */
int ticks_of(signed char c) {
    return c >= 0 ? c + 1 : c == -128 ? 129 : 1;
}

/* The frame move of MapUpdateAnims (anim.cpp) on a copy of a record's
 * state, for a range s < e that lies in the sequence. */
void move(int &t, int32_t &cur, int32_t s, int32_t e) {
    switch (t) {
    case ANIMTYPE_CYCLE:
        cur = cur + 1 == e ? s : cur + 1;
        break;
    case ANIMTYPE_CYCLE_BACK:
        cur = cur == s ? e - 1 : cur - 1;
        break;
    case ANIMTYPE_ONCE:
        if (cur + 1 == e)
            cur = s, t = ANIMTYPE_ONCE_DONE;
        else
            cur++;
        break;
    case ANIMTYPE_ONCE_HOLD:
        if (cur != e - 1) cur++;
        break;
    case ANIMTYPE_BOUNCE:
    case ANIMTYPE_REVBOUNCE_RETURN:
        if (cur + 1 == e) {
            t = t == ANIMTYPE_BOUNCE ? ANIMTYPE_BOUNCE_RETURN : ANIMTYPE_REVBOUNCE;
            if (cur - 1 >= s) cur--;
        } else {
            cur++;
        }
        break;
    case ANIMTYPE_BOUNCE_RETURN:
    case ANIMTYPE_REVBOUNCE:
        if (cur == s) {
            t = t == ANIMTYPE_BOUNCE_RETURN ? ANIMTYPE_BOUNCE : ANIMTYPE_REVBOUNCE_RETURN;
            if (s + 1 < e) cur = s + 1;
        } else {
            cur--;
        }
        break;
    default:
        break;
    }
}

/* What an animation record shows over time, from its present state: the
 * positions in the frame sequence and how many ticks each lasts, up to the
 * point where the state repeats (one period of a loop). Tiled loops the
 * list: loops is false when the record stops instead (once, hold), cut when
 * the list was cut at limit frames. */
struct Timeline {
    std::vector<int32_t> pos;
    std::vector<int> ticks;
    bool loops = true, cut = false;
};

/* Which states a walk has met: a stamp per (leg, position) of the sequence,
 * so that each walk costs the frames it visits, not the length of its range. */
struct Seen {
    std::vector<uint32_t> stamp, index;
    uint32_t walk = 0;
};

void timeline(const MapData &d, const MapAnimRecord &r, size_t limit, Seen &seen, Timeline &out) {
    out = Timeline();
    int t = r.animtype;
    const int32_t s = r.animstart, e = r.animend;
    int32_t cur = r.animcurrent >= s && r.animcurrent < e ? r.animcurrent : s;
    const int period = ticks_of((signed char)r.animdelay), first = ticks_of(r.animcount);
    const bool moves = t >= ANIMTYPE_CYCLE && t <= ANIMTYPE_BOUNCE_RETURN && s < e;
    if (!moves || limit < 2) {
        out.pos.push_back(cur);
        out.ticks.push_back(period);
        out.cut = moves;
        out.loops = !moves;
        return;
    }
    const size_t seq = (size_t)d.animseqlen;
    if (seen.stamp.size() < 2 * seq) {
        seen.stamp.assign(2 * seq, 0);
        seen.index.assign(2 * seq, 0);
    }
    const uint32_t walk = ++seen.walk;
    for (;;) {
        /* The return legs and the finished once are the second leg. */
        const bool back = t == ANIMTYPE_REVBOUNCE_RETURN || t == ANIMTYPE_BOUNCE_RETURN ||
                          t == ANIMTYPE_ONCE_DONE;
        const size_t at = (back ? seq : 0) + (size_t)cur;
        if (seen.stamp[at] == walk) {
            /* The states repeat from frame i on, every L frames. Tiled loops
             * the whole list: exact when the frames before i are those one
             * period on (a bounce's first frame is also its last), and the
             * first frame, which lasts its counter's ticks, is no longer
             * than the others (its rest is then shown at the end). */
            const size_t i = seen.index[at], L = out.pos.size() - i;
            bool periodic = true;
            for (size_t j = 0; j < i && periodic; j++)
                periodic = d.animseq[out.pos[j]] == d.animseq[out.pos[j + L]];
            if (periodic) {
                out.pos.resize(L);
                out.ticks.resize(L);
            }
            out.loops = periodic && first <= period;
            if (out.loops && first < period) {
                out.ticks[0] = first;
                out.pos.push_back(out.pos[0]);
                out.ticks.push_back(period - first);
            }
            return;
        }
        if (out.pos.size() == limit) {
            out.cut = true;
            out.loops = false;
            return;
        }
        seen.stamp[at] = walk;
        seen.index[at] = (uint32_t)out.pos.size();
        out.pos.push_back(cur);
        out.ticks.push_back(out.pos.size() == 1 ? first : period);
        move(t, cur, s, e);
    }
}

/* Notes, each kind listed up to MAX_NOTES times and then counted. */
struct Notes {
    std::vector<std::string> &out;
    std::map<std::string, int> count;
    void add(const std::string &kind, const std::string &line) {
        if (++count[kind] <= MAX_NOTES) out.push_back(line);
    }
    void close(const std::string &kind, const std::string &what) {
        int n = count[kind];
        if (n > MAX_NOTES)
            out.push_back("... and " + std::to_string(n - MAX_NOTES) + " more " + what);
    }
};

/* The system-memory list text travels as text when it is printable ASCII,
 * which every reader keeps as it is; any other byte has no safe place in
 * XML (01 none at all), so then the bytes go packed. */
bool printable(const char *text) {
    for (const char *p = text; *p; p++)
        if (*p < 0x20 || *p > 0x7e) return false;
    return true;
}

} // namespace

bool export_map(const MapData &d, const ExportOptions &opt, Export &out, std::string &why) {
    out = Export();
    const int bw = d.blockwidth, bh = d.blockheight;
    const bool staggered = d.blockstaggerx || d.blockstaggery;
    auto num = [](long long v) { return std::to_string(v); };
    if (d.blockgapx <= 0 || d.blockgapy <= 0) {
        why = "gaps of " + num(d.blockgapx) + "x" + num(d.blockgapy) +
              " pixels: Tiled's cells need a positive size";
        return false;
    }
    /* Tiled's staggered rows lie half a tile down and, every other row, half
     * a tile right: our pairs of rows gapy apart with the odd row shifted by
     * the stagger, when the stagger is exactly half the gaps. */
    if (staggered && (d.blockgapx % 2 || d.blockgapy % 2 || d.blockstaggerx != d.blockgapx / 2 ||
                      d.blockstaggery != d.blockgapy / 2)) {
        why = "a staggered map with gaps " + num(d.blockgapx) + "x" + num(d.blockgapy) +
              " and stagger " + num(d.blockstaggerx) + "," + num(d.blockstaggery) +
              ": Tiled's staggered rows need a stagger of half the gaps, in whole pixels";
        return false;
    }
    if (bw < 1 || bh < 1 || bw > MAX_TILE_SIDE || bh > MAX_TILE_SIDE ||
        d.blockgapx > MAX_TILE_SIDE || d.blockgapy > MAX_TILE_SIDE) {
        why = "blocks of " + num(bw) + "x" + num(bh) + " pixels with gaps of " + num(d.blockgapx) +
              "x" + num(d.blockgapy) + ": Tiled tiles and cells of 1 to " + num(MAX_TILE_SIDE) +
              " pixels a side are what the import takes back";
        return false;
    }
    if (!d.blocks || d.numblockstr < 1 || !d.gfx || d.numblockgfx < 1) {
        why = "a map without block records or graphics";
        return false;
    }
    /* The engine draws graphics of any other depth black; neither the
     * picture nor the import has a place for them. */
    if (d.gfxdepth != 8 && d.gfxdepth != 15 && d.gfxdepth != 16 && d.gfxdepth != 24 &&
        d.gfxdepth != 32) {
        why = "graphics of depth " + num(d.gfxdepth) +
              ": a tileset picture holds those of depth 8, 15, 16, 24 or 32";
        return false;
    }
    const int ngfx = d.numblockgfx, nblocks = d.numblockstr;
    const long nanims = d.anims ? d.numanims : 0;
    const size_t n = (size_t)d.width * d.height;
    Notes notes{out.notes, {}};

    /* Tiles: graphic g is tile g; a clear tile where an animation frame
     * draws nothing, if any does; one tile for each distinct animation of
     * each slot. */
    Map &m = out.map;
    Tileset &ts = out.tileset;
    out.block_gids.resize((size_t)nblocks * 4);
    for (int i = 0; i < nblocks; i++)
        for (int s = 0; s < 4; s++) {
            int32_t g = slot_of(d.blocks[i], s);
            /* A plain map's background draws graphic 0 too, opaque, as
             * every background; elsewhere graphic 0 draws nothing. */
            const bool drawn = g > 0 || (g == 0 && s == 0 && !staggered);
            out.block_gids[(size_t)i * 4 + s] = drawn && g < ngfx ? (uint32_t)g + 1 : 0;
        }

    /* The animation records the cells use, each walked once: records alike
     * share one walk, and the walks together stop at MAX_FRAMES. */
    std::vector<char> used((size_t)nanims, 0);
    for (int k = 0; k < MAPLAYERS; k++)
        if (d.layers[k])
            for (size_t c = 0; c < n; c++)
                if (d.layers[k][c] < 0 && nanims + d.layers[k][c] > 0)
                    used[(size_t)(nanims + d.layers[k][c])] = 1;
    out.anim_gids.assign((size_t)nanims * 4, 0);
    std::vector<int> anim_slot((size_t)nanims * 4, -1); /* its animation tile, or -1: static */
    std::vector<Timeline> lines;
    std::map<std::tuple<int, int, int, int, int, int>, size_t> line_of;
    std::map<std::vector<int32_t>, int> anim_tile; /* (tile, ms) pairs -> animation tile */
    std::vector<std::vector<Frame>> anim_frames;
    std::vector<int32_t> anim_first; /* the graphic each animation tile shows first */
    bool blank = false;
    size_t budget = MAX_FRAMES;
    Seen seen;
    for (long a = 1; a < nanims; a++) {
        if (!used[(size_t)a]) continue;
        const MapAnimRecord &r = d.anims[a];
        auto key = std::make_tuple((int)r.animtype, (int)r.animdelay, (int)r.animcount,
                                   (int)r.animcurrent, (int)r.animstart, (int)r.animend);
        auto it = line_of.find(key);
        if (it == line_of.end()) {
            lines.emplace_back();
            timeline(d, r, std::min(budget, MAX_TILE_FRAMES), seen, lines.back());
            budget -= std::min(budget, lines.back().pos.size());
            it = line_of.emplace(key, lines.size() - 1).first;
            const Timeline &l = lines.back();
            const std::string name = "animation " + num(a - 1) + " (type " + num(r.animtype) + ")";
            if (l.cut)
                notes.add("cut", name +
                                     " needs more frames than Tiled is given; Tiled loops its "
                                     "first " +
                                     num((long long)l.pos.size()) +
                                     " (kept exactly for the way back)");
            else if (!l.loops)
                notes.add("stop", name + " stops in our engine; Tiled loops it (kept exactly "
                                         "for the way back)");
        }
        const Timeline &l = lines[it->second];
        for (int s = 0; s < 4; s++) {
            /* What each frame draws in this slot: a plain map's background
             * draws graphic 0 too, opaque; masked drawing draws nothing for
             * it. Frames alike in a row are one frame, as long as the
             * readers take. */
            std::vector<int32_t> frames; /* graphic, milliseconds, ... */
            for (size_t f = 0; f < l.pos.size(); f++) {
                int32_t g = slot_of(d.blocks[d.animseq[l.pos[f]]], s);
                if (g < 0 || g >= ngfx || (g == 0 && (s > 0 || staggered))) g = NOTHING;
                const int ms = l.ticks[f] * opt.tick_ms;
                if (!frames.empty() && frames[frames.size() - 2] == g &&
                    (long long)frames.back() + ms <= MAX_FRAME_MS)
                    frames.back() += ms;
                else
                    frames.push_back(g), frames.push_back(ms);
            }
            if (frames.size() == 2) {
                out.anim_gids[(size_t)a * 4 + s] =
                    frames[0] == NOTHING ? 0 : (uint32_t)frames[0] + 1;
                continue;
            }
            auto t = anim_tile.find(frames);
            if (t == anim_tile.end()) {
                std::vector<Frame> fr;
                for (size_t f = 0; f < frames.size(); f += 2) {
                    blank = blank || frames[f] == NOTHING;
                    fr.push_back({frames[f], frames[f + 1]});
                }
                t = anim_tile.emplace(frames, (int)anim_frames.size()).first;
                anim_frames.push_back(std::move(fr));
                anim_first.push_back(frames[0]);
            }
            anim_slot[(size_t)a * 4 + s] = t->second;
        }
    }
    notes.close("cut", "animations cut short");
    notes.close("stop", "animations that stop");
    /* Tile ids: the graphics, the clear tile, the animations. */
    const int blank_id = blank ? ngfx : -1, first_anim = ngfx + (blank ? 1 : 0);
    for (auto &fr : anim_frames)
        for (Frame &f : fr)
            if (f.tileid == NOTHING) f.tileid = blank_id;
    for (size_t i = 0; i < anim_slot.size(); i++)
        if (anim_slot[i] >= 0) out.anim_gids[i] = (uint32_t)(first_anim + anim_slot[i]) + 1;
    const long long total = (long long)first_anim + (long long)anim_frames.size();

    /* Which of the four tile layers of each of our layers show anything. */
    std::vector<ExportSource> sources;
    long long tiled_cells = 0;
    int layer_count = 0;
    for (int k = 0; k < MAPLAYERS; k++) {
        if (!d.layers[k]) continue;
        layer_count++;
        bool any[4] = {false, false, false, false};
        for (size_t c = 0; c < n && !(any[0] && any[1] && any[2] && any[3]); c++) {
            short v = d.layers[k][c];
            const uint32_t *g =
                v >= 0 ? &out.block_gids[(size_t)v * 4] : &out.anim_gids[(size_t)(nanims + v) * 4];
            for (int s = 0; s < 4; s++)
                any[s] = any[s] || g[s] != 0;
        }
        for (int s = 0; s < 4; s++)
            if (any[s]) {
                sources.push_back({k, s});
                tiled_cells += (long long)n;
                layer_count++;
            }
    }
    /* The import takes no map of more cells than a layer may hold, tile
     * layers or none. */
    if ((long long)n > MAX_LAYER_CELLS) {
        why = "layers of " + num(d.width) + "x" + num(d.height) +
              " cells: Tiled layers of more "
              "than " +
              num(MAX_LAYER_CELLS) + " cells do not come back through the import";
        return false;
    }
    if (tiled_cells > MAX_TOTAL_CELLS || layer_count > MAX_LAYERS) {
        why = num((long long)sources.size()) + " Tiled layers of " + num((long long)n) +
              " cells: more than the " + num(MAX_TOTAL_CELLS) + " cells (and " + num(MAX_LAYERS) +
              " layers) that come back through the import";
        return false;
    }
    if (total > MAX_TILES) {
        why = num(total) + " tiles: more than the " + num(MAX_TILES) + " a tileset may have";
        return false;
    }

    /* The picture's grid: as square as it can be, within the picture limits. */
    const PictureLimits plim;
    long long cols = 1;
    while (cols * cols < total)
        cols++;
    if (cols * bw > plim.max_side) cols = std::max(1LL, plim.max_side / bw);
    const long long rows = (total + cols - 1) / cols;
    if (cols * bw > plim.max_side || rows * bh > plim.max_side ||
        cols * bw * rows * bh > plim.max_pixels) {
        why = num(total) + " tiles of " + num(bw) + "x" + num(bh) +
              " pixels do not fit one tileset picture of " + num(plim.max_side) +
              " pixels a side and " + num(plim.max_pixels) + " pixels";
        return false;
    }

    m.tiledversion = "1.8.2";
    m.width = d.width;
    m.height = d.height;
    m.tilewidth = d.blockgapx;
    m.tileheight = d.blockgapy;
    if (staggered) {
        m.orientation = "staggered";
        m.staggeraxis = "y";
        m.staggerindex = "odd";
    }

    /* The layers: a group for each of ours, its tile layers in the order
     * our drawing calls draw them. On a staggered map MapDrawRow stacks a
     * cell's foregrounds, each one block height above the one before: the
     * layer offsets place them there. */
    static const char *names[] = {"background", "foreground", "foreground2", "foreground3"};
    int id = 1;
    bool stacks = false, last_row = false;
    size_t next = 0;
    for (int k = 0; k < MAPLAYERS; k++) {
        if (!d.layers[k]) continue;
        Layer g;
        g.kind = Layer::GROUP;
        g.name = "layer " + num(k);
        g.id = id++;
        g.props.push_back({FMP_CELLS, "string", opt.cells ? export_values(d, k) : ""});
        for (; next < sources.size() && sources[next].layer == k; next++) {
            const int s = sources[next].slot;
            Layer l;
            l.id = id++;
            l.name = names[s];
            l.width = d.width;
            l.height = d.height;
            l.encoding = opt.encoding == "csv" ? "csv" : "base64";
            l.compression = opt.encoding == "zlib" ? "zlib" : opt.encoding == "zstd" ? "zstd" : "";
            if (staggered && s > 1) l.offsety = -(double)(s - 1) * bh;
            out.sources.push_back(sources[next]);
            if (opt.cells) export_cells(d, out, out.sources.size() - 1, l.gids);
            g.children.push_back(std::move(l));
        }
        if (staggered) {
            /* What Tiled's layers cannot show of MapDrawRow's pillars: the
             * records stacked on a cell's own (the stack bit), the half
             * graphics, and the last row, whose pillars it never draws. */
            for (size_t c = 0; c < n; c++) {
                short v = d.layers[k][c];
                int32_t b = v;
                if (v < 0) {
                    const MapAnimRecord &a = d.anims[nanims + v];
                    b = d.animseq[a.animcurrent >= 0 && a.animcurrent < d.animseqlen ? a.animcurrent
                                                                                     : a.animstart];
                }
                const MapBlockRecord &r = d.blocks[b];
                stacks = stacks || (r.flags & MAPFLAG_STACK && b + 1 < nblocks) ||
                         (r.flags & (MAPFLAG_LEFTHALF | MAPFLAG_RIGHTHALF) &&
                          (r.foreground || r.foreground2 || r.foreground3));
                last_row = last_row || (c / (size_t)d.width == (size_t)d.height - 1 &&
                                        (r.foreground || r.foreground2 || r.foreground3));
            }
        }
        m.layers.push_back(std::move(g));
    }
    m.nextlayerid = id;
    if (stacks)
        out.notes.push_back("block records stacked on others (the stack bit) and half graphics "
                            "(the half bits) are drawn by MapDrawRow only: Tiled shows each "
                            "cell's own graphics, whole (kept exactly for the way back)");
    if (last_row)
        out.notes.push_back("MapDrawRow never draws the foregrounds of a staggered map's last "
                            "row; Tiled does");

    ts.firstgid = 1;
    ts.source = opt.tileset_file;
    ts.name = opt.name;
    ts.tilewidth = bw;
    ts.tileheight = bh;
    ts.offsety = bh - d.blockgapy; /* our graphics hang down from the cell's top */
    ts.image = opt.picture_file;
    ts.has_trans = true;
    ts.trans = 0xff00ff;
    ts.columns = (int)cols;
    ts.tilecount = (int)total;
    ts.imagewidth = (int)(cols * bw);
    ts.imageheight = (int)(rows * bh);

    /* A graphic that is the background of block records that all agree on
     * their flags and user values shows them as tile properties, which Tiled
     * users see and which the import reads on a map edited there. */
    std::vector<int> owner((size_t)ngfx, -1); /* a record with that background, or -2: disagree */
    for (int i = 0; i < nblocks; i++) {
        const MapBlockRecord &b = d.blocks[i];
        if (b.background <= 0 || b.background >= ngfx) continue;
        int &o = owner[(size_t)b.background];
        if (o == -1) {
            o = i;
            continue;
        }
        if (o < 0) continue;
        const MapBlockRecord &f = d.blocks[o];
        if (b.flags != f.flags || b.userlong1 != f.userlong1 || b.userlong2 != f.userlong2 ||
            b.usershort1 != f.usershort1 || b.usershort2 != f.usershort2 ||
            b.userbyte1 != f.userbyte1 || b.userbyte2 != f.userbyte2 || b.userbyte3 != f.userbyte3)
            o = -2;
    }
    for (int gfx = 1; gfx < ngfx; gfx++) {
        if (owner[(size_t)gfx] < 0) continue;
        const MapBlockRecord &first = d.blocks[owner[(size_t)gfx]];
        Tile t;
        t.id = gfx;
        static const char *bits[] = {"collide0", "collide1", "collide2", "collide3", "seethrough"};
        for (int k = 0; k < 5; k++)
            if (first.flags & (1 << k)) t.props.push_back({bits[k], "bool", "true"});
        const long long v[] = {first.userlong1, first.userlong2, first.usershort1, first.usershort2,
                               first.userbyte1, first.userbyte2, first.userbyte3};
        static const char *vnames[] = {"userlong1", "userlong2", "usershort1", "usershort2",
                                       "userbyte1", "userbyte2", "userbyte3"};
        for (int k = 0; k < 7; k++)
            if (v[k]) t.props.push_back({vnames[k], "int", num(v[k])});
        if (!t.props.empty()) ts.tiles.push_back(std::move(t));
    }
    for (size_t i = 0; i < anim_frames.size(); i++) {
        Tile t;
        t.id = first_anim + (int)i;
        t.animation = std::move(anim_frames[i]);
        ts.tiles.push_back(std::move(t));
    }

    /* The picture: every tile in the grid, the mask colour where nothing
     * is; an animation's tile shows its first frame. */
    Picture &pic = out.picture;
    pic.width = ts.imagewidth;
    pic.height = ts.imageheight;
    pic.rgba.assign((size_t)pic.width * pic.height * 4, 0);
    for (size_t i = 0; i < pic.rgba.size(); i += 4)
        pic.rgba[i] = 255, pic.rgba[i + 2] = 255, pic.rgba[i + 3] = 255;
    std::vector<uint8_t> px;
    for (long long t = 0; t < total; t++) {
        int g = t < ngfx ? (int)t : t < first_anim ? NOTHING : anim_first[(size_t)(t - first_anim)];
        if (g == NOTHING) continue;
        graphic_rgba(d, g, px);
        const long long x0 = (t % cols) * bw, y0 = (t / cols) * bh;
        for (int y = 0; y < bh; y++)
            for (int x = 0; x < bw; x++) {
                const uint8_t *s = &px[((size_t)y * bw + x) * 4];
                if (s[3]) memcpy(&pic.rgba[((size_t)(y0 + y) * pic.width + x0 + x) * 4], s, 4);
            }
    }

    /* What Tiled has no place for. */
    char header[160];
    snprintf(header, sizeof header, "%d,%d,%d,%d,%d,%d,%d", d.type, d.islsb, d.depth,
             d.blockstrsize, d.numblockstr, d.numblockgfx, d.clickmask);
    m.props.push_back({FMP_FORMAT, "string", "1"});
    m.props.push_back({FMP_HEADER, "string", header});
    if (d.gfxdepth == 8 && !d.cmap)
        out.notes.push_back("an 8-bit map without a colour map (its graphics grey): the import "
                            "rebuilds it from its tiles");
    if (d.cmap) {
        /* A short (even empty) colour map as the engine holds it,
         * zero-padded to 256 colours: what the import takes back. */
        const size_t bytes = std::max((size_t)d.cmapbytes, (size_t)MAPCMAPBYTES);
        m.props.push_back(
            {FMP_CMAP, "string", pack_bytes(std::vector<uint8_t>(d.cmap, d.cmap + bytes))});
    }
    if (d.gfxdepth == 8 && d.gfx) {
        /* The graphics the header counts; a graphics chunk may hold more. */
        const size_t bytes = std::min((size_t)d.gfxbytes, (size_t)ngfx * bw * bh);
        m.props.push_back(
            {FMP_GFX8, "string", pack_bytes(std::vector<uint8_t>(d.gfx, d.gfx + bytes))});
    }
    std::vector<uint8_t> blocks;
    blocks.reserve((size_t)nblocks * 32);
    for (int i = 0; i < nblocks; i++) {
        const MapBlockRecord &b = d.blocks[i];
        for (int s = 0; s < 4; s++)
            put32(blocks, (uint32_t)slot_of(b, s));
        put32(blocks, (uint32_t)b.userlong1);
        put32(blocks, (uint32_t)b.userlong2);
        blocks.push_back((uint8_t)b.usershort1), blocks.push_back((uint8_t)(b.usershort1 >> 8));
        blocks.push_back((uint8_t)b.usershort2), blocks.push_back((uint8_t)(b.usershort2 >> 8));
        blocks.push_back(b.userbyte1), blocks.push_back(b.userbyte2), blocks.push_back(b.userbyte3);
        blocks.push_back(b.flags);
    }
    m.props.push_back({FMP_BLOCKS, "string", pack_bytes(blocks)});
    if (d.anims) {
        std::vector<uint8_t> a;
        put32(a, (uint32_t)d.numanims);
        for (long i = 0; i < d.numanims; i++) {
            const MapAnimRecord &r = d.anims[i];
            a.push_back((uint8_t)r.animtype), a.push_back(r.animdelay),
                a.push_back((uint8_t)r.animcount);
            a.push_back(r.animuser);
            put32(a, (uint32_t)r.animcurrent), put32(a, (uint32_t)r.animstart),
                put32(a, (uint32_t)r.animend);
        }
        put32(a, (uint32_t)d.animseqlen);
        for (long i = 0; i < d.animseqlen; i++)
            put32(a, (uint32_t)d.animseq[i]);
        m.props.push_back({FMP_ANIMS, "string", pack_bytes(a)});
    }
    if (d.novctext[0]) {
        if (printable(d.novctext))
            m.props.push_back({FMP_NOVC, "string", d.novctext});
        else
            m.props.push_back(
                {FMP_NOVC_BYTES, "string",
                 pack_bytes(std::vector<uint8_t>(d.novctext, d.novctext + strlen(d.novctext)))});
    }
    m.tilesets.push_back(ts);
    m.tilesets.back().tiles.clear(); /* the map names the file; its contents are ts */
    return true;
}

void export_cells(const MapData &d, const Export &e, size_t i, Gids &cells) {
    const ExportSource &src = e.sources[i];
    const size_t n = (size_t)d.width * d.height;
    const short *v = d.layers[src.layer];
    const long nanims = d.anims ? d.numanims : 0;
    cells.resize(n);
    for (size_t c = 0; c < n; c++)
        cells[c] = v[c] >= 0 ? e.block_gids[(size_t)v[c] * 4 + src.slot]
                             : e.anim_gids[(size_t)(nanims + v[c]) * 4 + src.slot];
}

std::string export_values(const MapData &d, int k) {
    const size_t n = (size_t)d.width * d.height;
    std::vector<uint8_t> raw(n * 2);
    for (size_t c = 0; c < n; c++) {
        raw[2 * c] = (uint8_t)d.layers[k][c];
        raw[2 * c + 1] = (uint8_t)((uint16_t)d.layers[k][c] >> 8);
    }
    return pack_bytes(raw);
}

} // namespace tiled
