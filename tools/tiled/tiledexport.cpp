/* tiledexport.cpp - one of our maps into a Tiled map, its tileset and the
 * tileset picture: plain maps as orthogonal, staggered ones as Tiled's
 * staggered rows, each of our layers a group of up to four tile layers,
 * animated blocks as tile animations, and everything Tiled cannot hold kept
 * in properties (tiledscheme.h) so that the import gives the same map. */
#include "cli.h"
#include "mapengine_core.h"
#include "outfile.h"
#include "tiledconvert.h"
#include "tiledscheme.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

namespace tiled {

namespace {

void put32(std::vector<uint8_t> &b, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b.push_back((uint8_t)(v >> (8 * i)));
}

/* The pixels of graphic g as the engine shows them on a deep screen. */
void graphic_rgba(const MapData &d, int g, std::vector<uint8_t> &out) {
    int bw = d.blockwidth, bh = d.blockheight;
    int bpp = d.gfxdepth == 8 ? 1 : d.gfxdepth <= 16 ? 2 : d.gfxdepth == 24 ? 3 : 4;
    const uint8_t *src = d.gfx + (size_t)g * bw * bh * bpp;
    out.assign((size_t)bw * bh * 4, 0);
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
        if (r == 255 && gr == 0 && b == 255) continue; /* the mask colour */
        uint8_t *o = &out[(size_t)i * 4];
        o[0] = (uint8_t)r, o[1] = (uint8_t)gr, o[2] = (uint8_t)b, o[3] = 255;
    }
}

/* The frames an animation record shows from its initial state, one a
 * period, until its state repeats: what Tiled's endless loop comes nearest
 * to. exact is false when the record stops (once, hold) instead of looping. */
void anim_frames(const MapData &d, const MapAnimRecord &rec, std::vector<int32_t> &blocks,
                 bool &exact) {
    MapAnimRecord a = rec;
    int t = a.animtype;
    if (t == 8) t = 5;
    if (t == 7) t = 6;
    if (t == 9) t = 3;
    int s = a.animstart, e = a.animend;
    int cur = (t == 2 || t == 6) && s != e ? e - 1 : s;
    exact = true;
    blocks.clear();
    blocks.push_back(d.animseq[cur]);
    if (t == 0 || s == e || t < 0 || t > 9) return;
    std::vector<std::pair<int, int>> seen = {{t, cur}};
    for (int step = 0; step < 4 * (e - s) + 8; step++) {
        switch (t) {
        case 1:
            cur = cur + 1 == e ? s : cur + 1;
            break;
        case 2:
            cur = cur == s ? e - 1 : cur - 1;
            break;
        case 3:
            if (cur + 1 == e)
                cur = s, t = 9;
            else
                cur++;
            break;
        case 4:
            if (cur != e - 1) cur++;
            break;
        case 5:
            if (cur + 1 == e) {
                t = 8;
                if (cur - 1 >= s) cur--;
            } else
                cur++;
            break;
        case 8:
            if (cur == s) {
                t = 5;
                if (s + 1 < e) cur = s + 1;
            } else
                cur--;
            break;
        case 6:
            if (cur == s) {
                t = 7;
                if (s + 1 < e) cur = s + 1;
            } else
                cur--;
            break;
        case 7:
            if (cur + 1 == e) {
                t = 6;
                if (cur - 1 >= s) cur--;
            } else
                cur++;
            break;
        default:
            break;
        }
        for (size_t i = 0; i < seen.size(); i++) {
            if (seen[i].first != t || seen[i].second != cur) continue;
            /* The states repeat from i on with period L. Tiled loops the whole
             * list: exact when the frames before i are those one period on
             * (a bounce's first frame is also its last); then one period is
             * the list. Otherwise the record stops (once, hold). */
            size_t L = seen.size() - i;
            bool periodic = true;
            for (size_t j = 0; j < i; j++)
                if (blocks[j] != blocks[j + L]) periodic = false;
            if (periodic) {
                blocks.resize(L);
            } else {
                exact = false;
            }
            return;
        }
        seen.push_back({t, cur});
        blocks.push_back(d.animseq[cur]);
    }
}

std::string base_name(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string strip_ext(const std::string &path) {
    size_t dot = path.rfind('.'), slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

int32_t slot_of(const MapBlockRecord &b, int s) {
    return (int32_t)(s == 0   ? b.background
                     : s == 1 ? b.foreground
                     : s == 2 ? b.foreground2
                              : b.foreground3);
}

} // namespace

int export_file(const std::string &in, const std::string &out, const ConvertOptions &opt,
                ConvertReport &rep) {
    /* The engine's file reader opens what it is given; a FIFO would block
     * it, so anything but a regular file is refused first. */
    struct stat st;
    if (stat(in.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        rep.error = in + ": " +
                    (stat(in.c_str(), &st) != 0 ? strerror(errno)
                     : S_ISDIR(st.st_mode)      ? "is a directory"
                                                : "not a regular file");
        return CLI_FAILED;
    }
    MapData d;
    memset(&d, 0, sizeof d);
    if (MapReadFile(in.c_str(), &d) != 0) {
        rep.error = in + ": " + maperrortext;
        return maperror == MAPERR_NOOPEN ? CLI_FAILED : CLI_REFUSED;
    }
    struct Free {
        MapData *d;
        ~Free() { MapDataFree(d); }
    } guard{&d};
    const bool json =
        out.size() >= 4 && (out.compare(out.size() - 4, 4, ".tmj") == 0 ||
                            (out.size() >= 5 && out.compare(out.size() - 5, 5, ".json") == 0));
    const std::string stem = strip_ext(out);
    const std::string ts_path = stem + (json ? ".tsj" : ".tsx"), png_path = stem + ".png";

    Map m;
    m.tiledversion = "1.8.2";
    m.width = d.width;
    m.height = d.height;
    if (d.blockgapx <= 0 || d.blockgapy <= 0) {
        rep.error = in + ": gaps of " + std::to_string(d.blockgapx) + "x" +
                    std::to_string(d.blockgapy) + " pixels: Tiled's cells need a positive size";
        return CLI_REFUSED;
    }
    m.tilewidth = d.blockgapx;
    m.tileheight = d.blockgapy;
    bool staggered = d.blockstaggerx || d.blockstaggery;
    if (staggered) {
        /* Tiled's staggered rows lie half a tile down and, every other row,
         * half a tile right: our pairs of rows gapy apart with the odd row
         * shifted by the stagger, when the stagger is exactly half the gaps. */
        if (d.blockgapx % 2 || d.blockgapy % 2 || d.blockstaggerx != d.blockgapx / 2 ||
            d.blockstaggery != d.blockgapy / 2) {
            rep.error = in + ": a staggered map with gaps " + std::to_string(d.blockgapx) + "x" +
                        std::to_string(d.blockgapy) + " and stagger " +
                        std::to_string(d.blockstaggerx) + "," + std::to_string(d.blockstaggery) +
                        ": Tiled's staggered rows need a stagger of half the gaps, in whole pixels";
            return CLI_REFUSED;
        }
        m.orientation = "staggered";
        m.staggeraxis = "y";
        m.staggerindex = "odd";
    }

    /* Tiles: graphic g is tile g; animated tiles follow. */
    Tileset ts;
    ts.firstgid = 1;
    ts.source = base_name(ts_path);
    ts.name = base_name(stem);
    ts.tilewidth = d.blockwidth;
    ts.tileheight = d.blockheight;
    ts.offsety = d.blockheight - d.blockgapy; /* our graphics hang down from the cell's top */
    ts.image = base_name(png_path);
    ts.has_trans = true;
    ts.trans = 0xff00ff;
    int ngfx = d.numblockgfx;
    int period_ms_of_delay[256];
    for (int i = 0; i < 256; i++) {
        int p = i <= 127 ? i + 1 : i == 128 ? 129 : 1; /* the counter is signed 8-bit */
        period_ms_of_delay[i] = p * opt.tick_ms;
    }
    std::map<std::vector<int32_t>, int> anim_tile; /* frames of graphics and duration -> tile id */
    std::vector<std::vector<int32_t>> anim_tile_frames;
    std::set<std::string> noted;
    auto note = [&](const std::string &k, const std::string &line) {
        if (noted.insert(k).second) rep.notes.push_back(line);
    };

    int group_id = 1;
    std::vector<Layer> groups;
    for (int k = 0; k < MAPLAYERS; k++) {
        if (!d.layers[k]) continue;
        Layer g;
        g.kind = Layer::GROUP;
        g.name = "layer " + std::to_string(k);
        g.id = group_id++;
        size_t n = (size_t)d.width * d.height;
        std::vector<uint8_t> raw;
        for (size_t c = 0; c < n; c++) {
            raw.push_back((uint8_t)d.layers[k][c]);
            raw.push_back((uint8_t)((uint16_t)d.layers[k][c] >> 8));
        }
        g.props.push_back({FMP_CELLS, "string", pack_bytes(raw)});
        static const char *names[] = {"background", "foreground", "foreground2", "foreground3"};
        for (int s = 0; s < 4; s++) {
            Layer l;
            l.name = names[s];
            l.width = d.width;
            l.height = d.height;
            l.encoding = opt.encoding == "csv" ? "csv" : "base64";
            l.compression = opt.encoding == "zlib" ? "zlib" : opt.encoding == "zstd" ? "zstd" : "";
            l.gids.assign(n, 0);
            bool any = false;
            for (size_t c = 0; c < n; c++) {
                short v = d.layers[k][c];
                int32_t gfx;
                if (v >= 0) {
                    gfx = slot_of(d.blocks[v], s);
                } else {
                    const MapAnimRecord &a = d.anims[d.numanims + v];
                    std::vector<int32_t> frames;
                    bool exact;
                    anim_frames(d, a, frames, exact);
                    std::vector<int32_t> gf;
                    bool same = true;
                    for (int32_t b : frames) {
                        gf.push_back(slot_of(d.blocks[b], s));
                        same = same && gf.back() == gf[0];
                    }
                    gfx = gf[0];
                    if (!same) {
                        if (!exact)
                            note("anim" + std::to_string(d.numanims + v),
                                 "animation " + std::to_string(d.numanims + v - 1) + " (type " +
                                     std::to_string(a.animtype) +
                                     ") stops in our engine; Tiled loops it (kept exactly for the "
                                     "way back)");
                        gf.push_back(period_ms_of_delay[a.animdelay]);
                        auto it = anim_tile.find(gf);
                        int id;
                        if (it == anim_tile.end()) {
                            id = ngfx + (int)anim_tile_frames.size();
                            anim_tile[gf] = id;
                            anim_tile_frames.push_back(gf);
                        } else {
                            id = it->second;
                        }
                        l.gids[c] = (uint32_t)(id + 1);
                        any = true;
                        continue;
                    }
                }
                if (gfx) {
                    l.gids[c] = (uint32_t)(gfx + 1);
                    any = true;
                }
            }
            if (any) {
                l.id = group_id++;
                g.children.push_back(std::move(l));
            }
        }
        groups.push_back(std::move(g));
    }
    m.layers = std::move(groups);
    m.nextlayerid = group_id;
    int total = ngfx + (int)anim_tile_frames.size();
    /* A graphic that is the background of block records that all agree on
     * their flags and user values shows them as tile properties, which Tiled
     * users see and which the import reads on a map edited there. */
    for (int gfx = 1; gfx < ngfx; gfx++) {
        const MapBlockRecord *first = nullptr;
        bool agree = true;
        for (int i = 0; i < d.numblockstr && agree; i++) {
            const MapBlockRecord &b = d.blocks[i];
            if (b.background != gfx) continue;
            if (!first) first = &b;
            agree = b.flags == first->flags && b.userlong1 == first->userlong1 &&
                    b.userlong2 == first->userlong2 && b.usershort1 == first->usershort1 &&
                    b.usershort2 == first->usershort2 && b.userbyte1 == first->userbyte1 &&
                    b.userbyte2 == first->userbyte2 && b.userbyte3 == first->userbyte3;
        }
        if (!first || !agree) continue;
        Tile t;
        t.id = gfx;
        static const char *bits[] = {"collide0", "collide1", "collide2", "collide3", "seethrough"};
        for (int k = 0; k < 5; k++)
            if (first->flags & (1 << k)) t.props.push_back({bits[k], "bool", "true"});
        const long long v[] = {first->userlong1,  first->userlong2, first->usershort1,
                               first->usershort2, first->userbyte1, first->userbyte2,
                               first->userbyte3};
        static const char *names[] = {"userlong1", "userlong2", "usershort1", "usershort2",
                                      "userbyte1", "userbyte2", "userbyte3"};
        for (int k = 0; k < 7; k++)
            if (v[k]) t.props.push_back({names[k], "int", std::to_string(v[k])});
        if (!t.props.empty()) ts.tiles.push_back(t);
    }
    for (size_t i = 0; i < anim_tile_frames.size(); i++) {
        Tile t;
        t.id = ngfx + (int)i;
        const std::vector<int32_t> &f = anim_tile_frames[i];
        int dur = f.back();
        for (size_t j = 0; j + 1 < f.size(); j++)
            t.animation.push_back({f[j], dur});
        ts.tiles.push_back(t);
    }

    /* The picture: every tile in a grid, the mask colour where nothing is. */
    int bw = d.blockwidth, bh = d.blockheight;
    int cols = 1;
    while ((long long)cols * cols < total)
        cols++;
    if ((long long)cols * bw > 16384) cols = std::max(1, 16384 / bw);
    int rows = (total + cols - 1) / cols;
    if ((long long)rows * bh > 16384 || (long long)cols * bw * rows * bh > (64LL << 20)) {
        rep.error = in + ": " + std::to_string(total) + " tiles of " + std::to_string(bw) + "x" +
                    std::to_string(bh) +
                    " pixels do not fit one tileset picture of 16384 pixels a side";
        return CLI_REFUSED;
    }
    ts.columns = cols;
    ts.tilecount = total;
    ts.imagewidth = cols * bw;
    ts.imageheight = rows * bh;
    Picture pic;
    pic.width = ts.imagewidth;
    pic.height = ts.imageheight;
    pic.rgba.assign((size_t)pic.width * pic.height * 4, 0);
    for (size_t i = 0; i < pic.rgba.size(); i += 4)
        pic.rgba[i] = 255, pic.rgba[i + 2] = 255, pic.rgba[i + 3] = 255;
    std::vector<uint8_t> px;
    for (int t = 0; t < total; t++) {
        int g = t < ngfx ? t : anim_tile_frames[t - ngfx][0];
        graphic_rgba(d, g, px);
        int x0 = (t % cols) * bw, y0 = (t / cols) * bh;
        for (int y = 0; y < bh; y++)
            for (int x = 0; x < bw; x++) {
                const uint8_t *s = &px[((size_t)y * bw + x) * 4];
                if (!s[3]) continue;
                memcpy(&pic.rgba[((size_t)(y0 + y) * pic.width + x0 + x) * 4], s, 4);
            }
    }

    /* What Tiled has no place for. */
    char header[160];
    snprintf(header, sizeof header, "%d,%d,%d,%d,%d,%d,%d", d.type, d.islsb, d.depth,
             d.blockstrsize, d.numblockstr, d.numblockgfx, d.clickmask);
    m.props.push_back({FMP_FORMAT, "string", "1"});
    m.props.push_back({FMP_HEADER, "string", header});
    if (d.cmap && d.cmapbytes > 0)
        m.props.push_back(
            {FMP_CMAP, "string", pack_bytes(std::vector<uint8_t>(d.cmap, d.cmap + d.cmapbytes))});
    if (d.gfxdepth == 8 && d.gfx)
        m.props.push_back(
            {FMP_GFX8, "string", pack_bytes(std::vector<uint8_t>(d.gfx, d.gfx + d.gfxbytes))});
    std::vector<uint8_t> blocks;
    for (int i = 0; i < d.numblockstr; i++) {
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
    if (d.novctext[0]) m.props.push_back({FMP_NOVC, "string", d.novctext});
    m.tilesets.push_back(ts);

    std::string map_text, ts_text, why;
    std::vector<unsigned char> png;
    bool ok = json ? write_tmj(m, map_text, why) && write_tsj(ts, ts_text, why)
                   : write_tmx(m, map_text, why) && write_tsx(ts, ts_text, why);
    if (!ok || !picture_write_png(pic, png)) {
        rep.error = in + ": cannot be written as a Tiled map (" + why + ")";
        return CLI_REFUSED;
    }
    OutFile fm, ft, fp;
    if (!fm.open(out, why) || !ft.open(ts_path, why) || !fp.open(png_path, why) ||
        !fm.write(map_text.data(), map_text.size()) || !ft.write(ts_text.data(), ts_text.size()) ||
        !fp.write(png.data(), png.size()) || !outfile_commit_all({&fm, &ft, &fp}, why)) {
        rep.error = out + ": cannot be written (" + why + ")";
        return CLI_FAILED;
    }
    return CLI_DONE;
}

} // namespace tiled
