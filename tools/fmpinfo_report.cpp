/* fmpinfo_report.cpp - builds fmpinfo's report: walks the container, loads
 * the map with the engine's own loader for the verdict, places a fault from
 * the engine's fault record, and copies what a valid map holds out of the
 * engine's state. */
#include "fmpinfo_report.h"

#include "mapengine.h"
#include "toolsupport.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <unordered_map>

namespace fmpreport {

/* ------------------------------------------------------ the engine's load */

/* The last chunk with tag, or -1. */
static int last_chunk(const fmpscan::Scan &s, const char *tag) {
    int found = -1;
    for (const fmpscan::Chunk &c : s.chunks)
        if (c.tag == tag) found = c.index;
    return found;
}

/* The number after word in text, or -1. Used only by engine_fault below. */
static long number_after(const std::string &text, const char *word) {
    size_t p = text.find(word);
    if (p == std::string::npos) return -1;
    p += strlen(word);
    if (p >= text.size() || text[p] < '0' || text[p] > '9') return -1;
    return strtol(text.c_str() + p, nullptr, 10);
}

/* The engine's record of where the last load failed.
 *
 * Until the engine's public header carries its fault record, the item a
 * whole-map check names (layer and cell, block record, animation record)
 * is recovered here from the account, and nowhere else: this function is
 * the one place that changes when the record arrives, and everything after
 * it reads the Fault only. */
static Fault engine_fault(const fmpscan::Scan &s) {
    Fault f;
    f.code = maperror;
    f.offset = maperroroffset;
    const std::string t = maperrortext;
    if (f.offset >= 12) f.chunk = fmpscan::chunk_at(s, f.offset, t);
    if (f.offset < 0) {
        for (int l = 0; l < 8 && f.layer < 0; l++) {
            if (s.layerchunk[l] < 0) continue;
            const fmpscan::Chunk &c = s.chunks[size_t(s.layerchunk[l])];
            if (t.find("\"" + c.tag + "\"") == std::string::npos) continue;
            f.layer = l;
            f.chunk = c.index;
            long x = number_after(t, "cell (");
            size_t comma = t.find(", ", t.find("cell ("));
            if (x >= 0 && comma != std::string::npos) {
                f.cellx = int(x);
                f.celly = int(strtol(t.c_str() + comma + 2, nullptr, 10));
            }
        }
        long k;
        if (f.chunk >= 0) {
        } else if (t.compare(0, 7, "header:") == 0) {
            f.chunk = last_chunk(s, "MPHD");
        } else if (t.compare(0, 9, "graphics:") == 0) {
            f.chunk = last_chunk(s, "BGFX");
        } else if ((k = number_after(t, "block record ")) >= 0 &&
                   t.find("the header declares") == std::string::npos) {
            f.blockrecord = int(k);
            f.chunk = last_chunk(s, "BKDT");
        } else if ((k = number_after(t, "animation frame ")) >= 0) {
            f.chunk = last_chunk(s, "ANDT");
            if (f.chunk >= 0 && k < s.andtframes)
                f.offset = long(s.chunks[size_t(f.chunk)].offset + 8 + 4 * k);
        } else if ((k = number_after(t, "animation record ")) >= 0) {
            f.animrecord = int(k);
            f.chunk = last_chunk(s, "ANDT");
        }
    }
    if (f.chunk >= 0) f.tag = s.chunks[size_t(f.chunk)].tag;
    return f;
}

/* ------------------------------------------------------------- the place */

/* Where the fault lies: the chunk it is in and its byte. A fault found by
 * the check of the whole map has no byte; the item it names gives the
 * chunk and, where the layout is fixed, the byte. */
static void place(Report &r) {
    Verdict &v = r.verdict;
    const Fault &f = v.fault;
    const fmpscan::Scan &s = r.scan;
    v.chunk = f.chunk;
    v.offset = f.offset;
    if (f.offset >= 0) {
        if (v.chunk < 0 && f.offset >= 12) v.chunk = fmpscan::chunk_at(s, f.offset, "");
        return;
    }
    long long byte = -1;
    if (f.layer >= 0 && f.layer < 8 && s.layerchunk[f.layer] >= 0) {
        const fmpscan::Chunk &c = s.chunks[size_t(s.layerchunk[f.layer])];
        v.chunk = c.index;
        /* Types 0 and 1 store one item per cell, so the cell has a byte. */
        if (f.cellx >= 0 && f.celly >= 0 && s.header.maptype <= 1 && f.cellx < s.header.width &&
            f.celly < s.header.height)
            byte = c.offset + 8 + 2LL * (f.celly * s.header.width + f.cellx);
    } else if (f.blockrecord >= 0) {
        if (v.chunk < 0) v.chunk = last_chunk(s, "BKDT");
        if (v.chunk >= 0 && s.header.blockstrsize > 0 && f.blockrecord < s.header.numblockstr)
            byte = s.chunks[size_t(v.chunk)].offset + 8 +
                   (long long)f.blockrecord * s.header.blockstrsize;
    } else if (f.animrecord >= 0) {
        if (v.chunk < 0) v.chunk = last_chunk(s, "ANDT");
        if (v.chunk >= 0 && s.andtframes >= 0 && f.animrecord < s.andtrecords)
            byte = s.chunks[size_t(v.chunk)].offset + 8 + 4 * s.andtframes +
                   16 * ((long long)f.animrecord + 1);
    }
    if (v.chunk < 0) return;
    v.offset = long(byte >= 0 ? byte : s.chunks[size_t(v.chunk)].offset);
    v.inferred = true;
}

/* Where the fault lies, in words: the container header, a chunk (its
 * header, its data, or just past its data), or a bare byte offset. */
static std::string fault_place(const Report &r) {
    const Verdict &v = r.verdict;
    if (v.offset < 0) return "";
    if (v.offset < 12) return tool_format("byte %ld, in the 12-byte container header", v.offset);
    if (v.chunk < 0) return tool_format("byte %ld", v.offset);
    const fmpscan::Chunk &c = r.scan.chunks[size_t(v.chunk)];
    std::string name = tool_format("chunk %d \"%s\"", c.index, fmpscan::printable(c.tag).c_str());
    long long into = v.offset - (c.offset + 8);
    if (v.offset == c.offset) return name + tool_format(" at byte %lld", c.offset);
    if (into < 0)
        return tool_format("byte %ld, in the header of ", v.offset) + name +
               tool_format(" (at byte %lld)", c.offset);
    if (into >= c.length)
        return tool_format("byte %ld, just past the %lld data bytes of ", v.offset, c.length) +
               name + tool_format(" (at byte %lld)", c.offset);
    return tool_format("byte %ld, %lld bytes into the %lld data bytes of ", v.offset, into,
                       c.length) +
           name + tool_format(" (at byte %lld)", c.offset);
}

/* ---------------------------------------------------- a valid map's data */

/* The block a cell resolves to now, or -1 when it cannot tell. */
static int resolve(int cell, long long frames) {
    if (cell >= 0) return cell;
    if (!mapanimstrpt) return -1;
    long records = long(mapanimstrendpt - mapanimstrpt) - 1;
    if (-cell > records) return -1;
    const MapAnimRecord *a = mapanimstrendpt + cell;
    if (a->animcurrent < 0 || a->animcurrent >= frames) return -1;
    return mapanimseqpt[a->animcurrent];
}

static void collect(Report &r, const Options &opt) {
    r.width = mapwidth;
    r.height = mapheight;
    r.maptype = maptype;
    r.animframes = r.scan.andtframes;
    const long n = long(mapwidth) * long(mapheight);
    for (int i = 0; i < 8; i++) {
        if (!mapmappt[i]) continue;
        LayerInfo l;
        l.layer = i;
        l.chunk = r.scan.layerchunk[i];
        if (l.chunk >= 0) l.stored = r.scan.chunks[size_t(l.chunk)].length;
        for (long k = 0; k < n; k++)
            l.cells[mapmappt[i][k]]++;
        r.layers.push_back(l);
    }
    if (opt.cells >= 0) {
        r.cellslayer = opt.cells;
        if (opt.cells < 8 && mapmappt[opt.cells])
            r.cells.assign(mapmappt[opt.cells], mapmappt[opt.cells] + n);
        else
            r.cellsproblem = tool_format("the map has no layer %d", opt.cells);
    }
    if (mapanimstrpt) {
        int records = int(mapanimstrendpt - mapanimstrpt) - 1;
        for (int k = 0; k < records; k++) {
            const MapAnimRecord *a = mapanimstrpt + 1 + k;
            AnimInfo ai;
            ai.ref = -(records - k);
            ai.record = k;
            ai.type = a->animtype;
            ai.delay = a->animdelay;
            ai.user = a->animuser;
            ai.start = a->animstart;
            ai.end = a->animend;
            ai.current = a->animcurrent;
            ai.inrange =
                a->animstart >= 0 && a->animstart <= a->animend && a->animend <= r.animframes;
            if (ai.inrange) {
                ai.nframes = a->animend - a->animstart;
                long long shown = opt.full
                                      ? ai.nframes
                                      : std::min<long long>(ai.nframes, (long long)frames_shown);
                for (long long f = 0; f < shown; f++)
                    ai.frames.push_back(mapanimseqpt[a->animstart + f]);
            }
            r.anims.push_back(ai);
        }
    }
    if (opt.blocks) {
        r.hasblocks = true;
        /* After the load the graphic fields hold tile bitmaps; their index
         * in abmTiles is the graphic number. */
        std::unordered_map<intptr_t, long> tile;
        for (long i = 0; abmTiles && abmTiles[i]; i++)
            tile[intptr_t(abmTiles[i])] = i;
        auto number = [&](intptr_t p) -> long {
            auto it = tile.find(p);
            return it == tile.end() ? 0 : it->second;
        };
        for (int k = 0; k < mapnumblockstr; k++) {
            const MapBlockRecord &b = mapblockstrpt[k];
            BlockInfo bi;
            bi.bg = number(b.background);
            bi.fg = b.foreground ? number(b.foreground) : 0;
            bi.fg2 = b.foreground2 ? number(b.foreground2) : 0;
            bi.fg3 = b.foreground3 ? number(b.foreground3) : 0;
            bi.userlong1 = b.userlong1;
            bi.userlong2 = b.userlong2;
            bi.usershort1 = b.usershort1;
            bi.usershort2 = b.usershort2;
            bi.userbyte1 = b.userbyte1;
            bi.userbyte2 = b.userbyte2;
            bi.userbyte3 = b.userbyte3;
            bi.flags = b.flags;
            r.blocks.push_back(bi);
        }
    }
}

/* What each animated cell value of the layers resolves to now, for the
 * histograms: kept with the report so that printing needs no engine. */
static void resolve_cells(Report &r, std::map<int, int> &now) {
    for (const LayerInfo &l : r.layers)
        for (const auto &kv : l.cells)
            if (kv.first < 0) now[kv.first] = resolve(kv.first, r.animframes);
}

/* ------------------------------------------------------------ the report */

static std::string diagnose(const Report &r) {
    const Verdict &v = r.verdict;
    std::string what = v.text.empty() ? tool_error_meaning(v.fault.code) : v.text;
    std::string where = fault_place(r);
    return tool_format("%s (%d)", tool_error_name(v.fault.code), v.fault.code) +
           (where.empty() ? "" : " at " + where) + ": " + what;
}

void build(const std::string &path, const unsigned char *data, long long size, const Options &opt,
           Report &r) {
    r = Report();
    r.path = path;
    fmpscan::scan(data, size, opt.screendepth, r.scan);
    int rc = tool_load_map(path, data, size);
    if (rc != 0 && maperror == MAPERR_NOOPEN) {
        unreadable(path, "the engine cannot open it", r);
        return;
    }
    r.verdict.valid = rc == 0;
    if (rc == 0) {
        collect(r, opt);
        resolve_cells(r, r.resolved);
        MapFreeMem();
        return;
    }
    r.verdict.text = maperrortext;
    r.verdict.fault = engine_fault(r.scan);
    place(r);
    /* A fault with a position in the file ended the chunk walk there: the
     * chunks after it were never decoded. */
    if (!r.verdict.inferred && r.verdict.chunk >= 0)
        for (fmpscan::Chunk &c : r.scan.chunks)
            if (c.index > r.verdict.chunk && c.status != "cut short" && c.status != "bad length") {
                c.status = "not reached";
                c.note = "the load stopped at the fault";
            }
    r.verdict.where = fault_place(r);
    r.verdict.diagnosis = diagnose(r);
    MapFreeMem();
}

void unreadable(const std::string &path, const std::string &why, Report &r) {
    r = Report();
    r.path = path;
    r.readable = false;
    r.problem = why;
}

int status(const Report &r) {
    if (!r.readable) return 2;
    return r.verdict.valid ? 0 : 1;
}

} // namespace fmpreport
