/* fmpinfo_report.cpp - builds fmpinfo's report: reads the map with the
 * engine's core, takes the chunks from the walk's account and the verdict
 * from its result, places a fault from the engine's fault record, and copies
 * what a valid map holds out of the record the reader filled. */
#include "fmpinfo_report.h"

#include "toolsupport.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace fmpreport {

/* ---------------------------------------------------------------- the walk */

std::string printable(const std::string &raw) {
    std::string out;
    for (unsigned char c : raw) {
        if (c >= 0x21 && c <= 0x7e && c != '\\')
            out += char(c);
        else
            out += tool_format("\\x%02X", c);
    }
    return out;
}

void walk_of_account(const MapReadInfo &a, Walk &s) {
    s = Walk();
    s.filesize = a.filesize;
    s.formtag.assign((const char *)a.formtag, size_t(a.formbytes));
    s.typetag.assign((const char *)a.typetag, size_t(a.typebytes));
    const long long got = a.filesize < 12 ? a.filesize : 12; /* container header bytes there */
    if (got >= 4 && s.formtag != "FORM") {
        s.containerproblem = "the file does not start with the tag FORM (it starts with \"" +
                             printable(s.formtag) + "\")";
        return;
    }
    if (got < 12) {
        s.containerproblem = tool_format("the file holds only %lld bytes; a map starts with a "
                                         "12-byte container header (FORM, length, FMAP)",
                                         got < 0 ? 0LL : got);
        return;
    }
    if (!a.containerok) {
        s.containerproblem = "the container's type is \"" + printable(s.typetag) + "\", not FMAP";
        return;
    }
    s.containerok = true;
    s.declared = a.declared;
    if (s.declared <= 12)
        s.notes.push_back(
            tool_format("the container length %lld declares no chunks", s.declared - 8));
    else if (s.declared > s.filesize)
        s.notes.push_back(tool_format("the container declares %lld bytes but the file holds %lld",
                                      s.declared, s.filesize));
    else if (s.declared < s.filesize)
        s.notes.push_back(tool_format("%lld bytes after the container's declared end are not read",
                                      s.filesize - s.declared));
    for (long i = 0; i < a.numchunks; i++) {
        const MapChunkInfo &k = a.chunks[i];
        Chunk c;
        c.index = k.index;
        c.tag.assign((const char *)k.tag, size_t(k.tagbytes));
        c.offset = k.offset;
        c.length = k.declared;
        c.present = k.present;
        c.headercut = k.headercut != 0;
        c.status = MapChunkStatusName(k.status);
        c.note = k.note;
        s.chunks.push_back(c);
    }
    s.morechunks = a.morechunks;
    s.header = a.header;
    s.bkdtlength = a.bkdtlength;
    s.bgfxlength = a.bgfxlength;
    s.agfxlength = a.agfxlength;
    s.andtframes = a.andtframes;
    s.andtrecords = a.andtrecords;
    for (int l = 0; l < MAPLAYERS; l++)
        s.layerchunk[l] = a.layerchunk[l];
}

int chunk_at(const Walk &s, long long offset) {
    /* A byte just past a chunk's data (the data ended too soon) is also where
     * the next chunk starts: the chunk it lies inside wins, else the one it
     * follows. */
    int inside = -1, after = -1;
    for (const Chunk &c : s.chunks) {
        long long end = c.offset + 8 + std::max(0LL, c.length);
        if (offset >= c.offset && offset < end && inside < 0) inside = c.index;
        if (offset == end) after = c.index;
    }
    return inside >= 0 ? inside : after;
}

/* ------------------------------------------------------ the fault record */

/* The engine's record of where the last read failed. The tag is taken
 * from the walk, by the chunk's index, as the file holds it. */
static Fault engine_fault(const Walk &s) {
    Fault f;
    f.code = mapfault.code;
    f.chunk = mapfault.chunk >= 0 && size_t(mapfault.chunk) < s.chunks.size() ? mapfault.chunk : -1;
    if (f.chunk >= 0) f.tag = s.chunks[size_t(f.chunk)].tag;
    f.offset = mapfault.offset;
    f.layer = mapfault.layer;
    f.cellx = mapfault.cellx;
    f.celly = mapfault.celly;
    f.blockrecord = mapfault.blockrecord;
    f.animrecord = mapfault.animrecord;
    f.animframe = mapfault.animframe;
    f.itemoffset = mapfault.itemoffset;
    return f;
}

/* ------------------------------------------------------------- the place */

/* Where the fault lies: the chunk it is in and its byte. A fault found by
 * the check of the whole map has no byte; the item it names gives the
 * chunk and, where the layout is fixed, the byte. */
static void place(Report &r) {
    Verdict &v = r.verdict;
    const Fault &f = v.fault;
    const Walk &s = r.scan;
    v.chunk = f.chunk;
    v.offset = f.offset;
    if (f.offset >= 0) {
        if (v.chunk < 0 && f.offset >= 12) v.chunk = chunk_at(s, f.offset);
        return;
    }
    /* A fault of the map as a whole: the item it names has a place. */
    if (v.chunk < 0 && f.layer >= 0 && f.layer < MAPLAYERS) v.chunk = s.layerchunk[f.layer];
    if (v.chunk < 0 && f.itemoffset >= 12) v.chunk = chunk_at(s, f.itemoffset);
    if (v.chunk < 0) return;
    v.offset = f.itemoffset >= 0 ? f.itemoffset : long(s.chunks[size_t(v.chunk)].offset);
    v.inferred = true;
}

/* Where the fault lies, in words: the container header, a chunk (its
 * header, its data, or just past its data), or a bare byte offset. */
static std::string fault_place(const Report &r) {
    const Verdict &v = r.verdict;
    if (v.offset < 0) return "";
    if (v.offset < 12) return tool_format("byte %ld, in the 12-byte container header", v.offset);
    if (v.chunk < 0) return tool_format("byte %ld", v.offset);
    const Chunk &c = r.scan.chunks[size_t(v.chunk)];
    std::string name = tool_format("chunk %d \"%s\"", c.index, printable(c.tag).c_str());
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

/* An animation record as a load starts it (MapInitAnims): the start type
 * of a leg type, the first frame, or the last for the backward types. */
static MapAnimRecord started(MapAnimRecord a) {
    if (a.animtype == ANIMTYPE_BOUNCE_RETURN)
        a.animtype = ANIMTYPE_BOUNCE;
    else if (a.animtype == ANIMTYPE_REVBOUNCE_RETURN)
        a.animtype = ANIMTYPE_REVBOUNCE;
    else if (a.animtype == ANIMTYPE_ONCE_DONE)
        a.animtype = ANIMTYPE_ONCE;
    a.animcurrent = a.animstart;
    if ((a.animtype == ANIMTYPE_CYCLE_BACK || a.animtype == ANIMTYPE_REVBOUNCE) &&
        a.animstart != a.animend)
        a.animcurrent = int32_t(uint32_t(a.animend) - 1u);
    return a;
}

static void collect(Report &r, const MapData &d, const Options &opt) {
    r.width = d.width;
    r.height = d.height;
    r.maptype = d.type;
    r.animframes = d.animseqlen;
    const long n = long(d.width) * long(d.height);
    for (int i = 0; i < MAPLAYERS; i++) {
        if (!d.layers[i]) continue;
        LayerInfo l;
        l.layer = i;
        l.chunk = r.scan.layerchunk[i];
        if (l.chunk >= 0) l.stored = r.scan.chunks[size_t(l.chunk)].length;
        for (long k = 0; k < n; k++)
            l.cells[d.layers[i][k]]++;
        r.layers.push_back(l);
    }
    if (opt.cells >= 0) {
        r.cellslayer = opt.cells;
        if (opt.cells < MAPLAYERS && d.layers[opt.cells])
            r.cells.assign(d.layers[opt.cells], d.layers[opt.cells] + n);
        else
            r.cellsproblem = tool_format("the map has no layer %d", opt.cells);
    }
    /* anims[0] is the end marker; records count back from the end. */
    const long records = d.anims && d.numanims > 0 ? d.numanims - 1 : 0;
    for (long k = 0; k < records; k++) {
        const MapAnimRecord a = started(d.anims[1 + k]);
        AnimInfo ai;
        ai.ref = int(-(records - k));
        ai.record = int(k);
        ai.type = a.animtype;
        ai.delay = a.animdelay;
        ai.user = a.animuser;
        ai.start = a.animstart;
        ai.end = a.animend;
        ai.current = a.animcurrent;
        ai.inrange = a.animstart >= 0 && a.animstart <= a.animend && a.animend <= d.animseqlen;
        if (ai.inrange) {
            ai.nframes = a.animend - a.animstart;
            long long shown =
                opt.full ? ai.nframes : std::min<long long>(ai.nframes, (long long)frames_shown);
            for (long long f = 0; f < shown; f++)
                ai.frames.push_back(d.animseq[a.animstart + f]);
        }
        r.anims.push_back(ai);
    }
    /* What each animated cell value shows at the start, for the histograms. */
    for (const LayerInfo &l : r.layers)
        for (const auto &kv : l.cells) {
            if (kv.first >= 0) continue;
            int now = -1;
            if (-long(kv.first) <= records) {
                const MapAnimRecord a = started(d.anims[d.numanims + kv.first]);
                if (a.animcurrent >= 0 && a.animcurrent < d.animseqlen)
                    now = d.animseq[a.animcurrent];
            }
            r.resolved[kv.first] = now;
        }
    if (opt.blocks) {
        r.hasblocks = true;
        for (int k = 0; k < d.numblockstr && d.blocks; k++) {
            const MapBlockRecord &b = d.blocks[k];
            BlockInfo bi;
            bi.bg = long(b.background);
            bi.fg = long(b.foreground);
            bi.fg2 = long(b.foreground2);
            bi.fg3 = long(b.foreground3);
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
    /* A named file is read by the engine's file reader, whose account
     * speaks of the file; standard input as the image it is. */
    MapData d;
    int rc = path == "-" ? MapReadImage(data, long(size), &d) : MapReadFile(path.c_str(), &d);
    if (rc != 0 && mapfault.code == MAPERR_NOOPEN) {
        unreadable(path, "the engine cannot open it", r);
        return;
    }
    walk_of_account(*MapLastRead(), r.scan);
    r.verdict.valid = rc == 0;
    if (rc == 0) {
        collect(r, d, opt);
        MapDataFree(&d);
        return;
    }
    r.verdict.text = maperrortext;
    r.verdict.fault = engine_fault(r.scan);
    place(r);
    r.verdict.where = fault_place(r);
    r.verdict.diagnosis = diagnose(r);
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
