/* fmpinfo_print.cpp - fmpinfo's report in its two forms: words for people
 * and JSON (nlohmann/json) for scripts, both read from the Report alone;
 * and a layer's cells as CSV. */
#include "fmpinfo_report.h"

#include "toolsupport.h"

#include <stdarg.h>

namespace fmpreport {

using json_t = nlohmann::ordered_json;

/* ------------------------------------------------------------------ words */

/* printf onto the end of out, without a length limit. */
static void add(std::string &out, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// Formats twice: the first vsnprintf only measures, the second writes straight into the grown
// string.
static void add(std::string &out, const char *fmt, ...) {
    va_list ap, again;
    va_start(ap, fmt);
    // The measuring pass uses up ap, so the writing pass needs its own copy, taken before that.
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    // A negative n is a formatting error and 0 is empty text; both leave out as it was.
    if (n > 0) {
        size_t at = out.size();
        // vsnprintf also writes a terminating NUL, so one byte more is made and then cut off.
        // Adding "ab" to 5 characters resizes to 8, writes at 5 to 7 and ends at 7.
        out.resize(at + size_t(n) + 1);
        vsnprintf(&out[at], size_t(n) + 1, fmt, again);
        out.resize(at + size_t(n));
    }
    va_end(again);
}

/* The flag bits of a block record as words: "collide0 seethrough", or "-". */
static std::string flag_words(int flags) {
    // The position in the table is the bit number, so the order must not change. Flags 17 has bits
    // 0 and 4 set and picks the first and fifth names. The JSON flagnames use the same table.
    static const char *const names[8] = {"collide0",   "collide1", "collide2", "collide3",
                                         "seethrough", "stack",    "lefthalf", "righthalf"};
    std::string s;
    for (int b = 0; b < 8; b++)
        if (flags & (1 << b)) s += (s.empty() ? "" : " ") + std::string(names[b]);
    return s.empty() ? "-" : s;
}

static void text_chunks(std::string &o, const Report &r) {
    const Walk &s = r.scan;
    add(o, "chunks: %zu\n", s.chunks.size());
    if (!s.chunks.empty())
        add(o, "  %3s  %-8s %10s %10s  %s\n", "#", "tag", "offset", "length", "status");
    for (const Chunk &c : s.chunks) {
        // printable escapes odd bytes, so a tag cannot break the line. A plain four-byte tag is 6
        // characters with its quotes; an escaped one may be wider than the column, which pads but
        // does not cut.
        std::string tag = "\"" + printable(c.tag) + "\"";
        add(o, "  %3d  %-8s %10lld ", c.index, tag.c_str(), c.offset);
        // When the file ends within the chunk's header there is no whole length to show.
        if (c.headercut)
            add(o, "%10s", "-");
        else
            add(o, "%10lld", c.length);
        add(o, "  %s", c.status.c_str());
        if (!c.note.empty()) add(o, ": %s", c.note.c_str());
        // verdict.chunk is compared with the chunk's index; -1, for no known chunk, marks no row.
        if (!r.verdict.valid && r.verdict.chunk == c.index) add(o, "  <- the fault");
        add(o, "\n");
    }
}

static void text_header(std::string &o, const Report &r) {
    const Walk &s = r.scan;
    const MapHeaderInfo &h = s.header;
    // Silent when the container itself is bad, since text has already said so.
    if (!h.present) {
        if (s.containerok) add(o, "header: none (no MPHD chunk)\n");
        return;
    }
    // The string made by tool_format lives until the end of this whole statement, so its c_str()
    // is still valid inside add.
    add(o, "header: chunk %d, %lld bytes%s\n", h.chunk, (long long)h.length,
        h.count > 1 ? tool_format(" (the last of %d header chunks)", h.count).c_str() : "");
    add(o, "  version        %d.%d\n", h.major, h.minor);
    add(o, "  byte order     %s (flag %d)\n", h.lsb ? "little-endian" : "big-endian", h.orderflag);
    add(o, "  map type       %d (%s)\n", h.maptype, tool_maptype_meaning(h.maptype));
    if (!h.hasbase) {
        add(o, "  (the chunk is too short for the fixed fields)\n");
        return;
    }
    add(o, "  map size       %d x %d cells\n", h.width, h.height);
    add(o, "  block size     %d x %d pixels\n", h.blockwidth, h.blockheight);
    add(o, "  depth          %d bits per pixel\n", h.depth);
    add(o, "  block records  %d of %d bytes", h.numblockstr, h.blockstrsize);
    // A negative length stands for no such chunk, and the size test prevents a division by zero.
    // The division drops a partial record: 100 bytes in records of 32 count as 3.
    if (s.bkdtlength >= 0 && h.blockstrsize > 0)
        add(o, " (the BKDT chunk holds %lld)", s.bkdtlength / h.blockstrsize);
    else if (s.bkdtlength < 0)
        add(o, " (no BKDT chunk)");
    add(o, "\n");
    // (depth + 1) / 8 gives the bytes of a pixel: 1 for 8 bits, 2 for both 15 and 16, 3 for 24, 4
    // for 32. A 32 x 32 block at 15 bits takes 2048 bytes. The cast comes first so that the
    // product is formed in long long. json repeats this formula, and the two must agree.
    long long gfxbytes = (long long)h.blockwidth * h.blockheight * ((h.depth + 1) / 8);
    add(o, "  graphics       %d blocks", h.numblockgfx);
    if (s.bgfxlength >= 0 && gfxbytes > 0)
        add(o, " (the BGFX chunk holds %lld)", s.bgfxlength / gfxbytes);
    else if (s.bgfxlength < 0)
        add(o, " (no BGFX chunk)");
    add(o, "\n");
    add(o, "  gaps           %d, %d pixels%s\n", h.gapx, h.gapy,
        h.hasgaps ? "" : " (not stored: the block size)");
    add(o, "  stagger        %d, %d pixels (%s)\n", h.staggerx, h.staggery,
        h.staggerx || h.staggery ? "staggered, isometric" : "plain");
    add(o, "  click mask     %d%s\n", h.clickmask, h.hasclick ? "" : " (not stored)");
}

static void text_contents(std::string &o, const Report &r) {
    // Signed, because negative cell values are added to it below. With 3 records, value -1 is
    // record 2 and value -3 is record 0, the same numbering collect gives the animations.
    const long records = long(r.anims.size());
    add(o, "layers: %zu\n", r.layers.size());
    for (const LayerInfo &l : r.layers) {
        add(o, "  layer %d", l.layer);
        if (l.chunk >= 0)
            add(o, " (chunk %d \"%s\", %lld bytes stored, %s)", l.chunk,
                printable(r.scan.chunks[size_t(l.chunk)].tag).c_str(), l.stored,
                tool_maptype_meaning(r.maptype));
        add(o, ": %d x %d cells, %zu distinct values\n", r.width, r.height, l.cells.size());
        for (const auto &kv : l.cells) {
            if (kv.first >= 0) {
                add(o, "    block %-6d %8ld\n", kv.first, kv.second);
                continue;
            }
            // -1 covers both a value without an entry and a record whose starting frame lies
            // outside the sequence; either way the "now block" part is left out.
            auto now = r.resolved.find(kv.first);
            int b = now == r.resolved.end() ? -1 : now->second;
            add(o, "    anim  %-6d %8ld  (record %ld", kv.first, kv.second, records + kv.first);
            if (b >= 0) add(o, ", now block %d", b);
            add(o, ")\n");
        }
    }
    add(o, "animations: %zu", r.anims.size());
    if (r.animframes >= 0) add(o, ", %lld frames in the sequence", r.animframes);
    add(o, "\n");
    // end is one past the last frame, hence the end - 1. A record with start and end both 5 prints
    // "5..4" and then "none".
    for (const AnimInfo &a : r.anims) {
        add(o, "  %-6d %-26s delay %-3d frames %d..%d", a.ref, tool_anim_name(a.type), a.delay,
            a.start, a.end - 1);
        // collect copies no frames for such a record, so there are no blocks to list.
        if (!a.inrange) {
            add(o, " (outside the sequence)\n");
            continue;
        }
        add(o, " (blocks");
        for (int b : a.frames)
            add(o, " %d", b);
        // frames may hold only the first part of the range while nframes is its full length: of 40
        // frames, 16 are listed by default, followed by "... 40 in all". With --full the two are
        // equal.
        if ((long long)a.frames.size() < a.nframes) add(o, " ... %lld in all", a.nframes);
        if (a.nframes == 0) add(o, " none");
        add(o, ")\n");
    }
    // hasblocks says that --blocks was given, so a map with no records still prints its count of
    // 0, only without the column heads.
    if (r.hasblocks) {
        add(o, "block records: %zu\n", r.blocks.size());
        if (!r.blocks.empty())
            add(o, "  %5s %5s %5s %5s %5s %11s %11s %6s %6s %4s %4s %4s  %s\n", "#", "bg", "fg",
                "fg2", "fg3", "userlong1", "userlong2", "ushrt1", "ushrt2", "ub1", "ub2", "ub3",
                "flags");
        for (size_t k = 0; k < r.blocks.size(); k++) {
            const BlockInfo &b = r.blocks[k];
            // The widths must match those of the heading above, or the columns drift apart.
            add(o, "  %5zu %5ld %5ld %5ld %5ld %11ld %11ld %6d %6d %4d %4d %4d  %s\n", k, b.bg,
                b.fg, b.fg2, b.fg3, b.userlong1, b.userlong2, b.usershort1, b.usershort2,
                b.userbyte1, b.userbyte2, b.userbyte3, flag_words(b.flags).c_str());
        }
    }
}

// Goes from the outside in: container, chunks, header, contents, verdict. An unreadable file
// leaves early, because its scan was never filled.
std::string text(const Report &r) {
    std::string o;
    const Walk &s = r.scan;
    if (!r.readable) {
        add(o, "file: %s\n", r.path.c_str());
        add(o, "verdict: unreadable: %s\n", r.problem.c_str());
        return o;
    }
    add(o, "file: %s (%lld bytes)\n", r.path.c_str(), s.filesize);
    // declared counts the 8 bytes of tag and length field as well, so the stored length is 8 less:
    // 108 bytes in all print as length 100.
    if (s.containerok)
        add(o, "container: FORM, length %lld (%lld bytes in all), type FMAP\n", s.declared - 8,
            s.declared);
    else
        add(o, "container: not a map: %s\n", s.containerproblem.c_str());
    for (const std::string &n : s.notes)
        add(o, "  note: %s\n", n.c_str());
    if (s.containerok) text_chunks(o, r);
    text_header(o, r);
    // Layers, animations and block records are collected only when the engine has accepted the
    // map, so a refused one goes straight to its diagnosis.
    if (r.verdict.valid) {
        text_contents(o, r);
        add(o, "verdict: valid\n");
        return o;
    }
    const Verdict &v = r.verdict;
    add(o, "verdict: invalid\n");
    add(o, "  error   %s (%d): %s\n", tool_error_name(v.fault.code), v.fault.code,
        tool_error_meaning(v.fault.code));
    add(o, "  where   %s%s\n",
        v.where.empty() ? "(the fault has no position in the file)" : v.where.c_str(),
        v.inferred
            ? " (the place of the item at fault: the check of the whole map gives no position)"
            : "");
    add(o, "  what    %s\n", v.text.empty() ? "(the engine gave no account)" : v.text.c_str());
    return o;
}

// Call this only when --cells was given and cellsproblem is empty: width and height are set even
// if the layer is absent, and the indexing would then run past the empty cells. Cells lie row
// after row, so in a map 10 wide, x 3 of row 2 is cell 23.
std::string cells_csv(const Report &r) {
    std::string o;
    // An estimate of three characters and a separator per cell; longer values just make the string
    // grow.
    o.reserve(r.cells.size() * 4);
    for (int y = 0; y < r.height; y++) {
        for (int x = 0; x < r.width; x++) {
            if (x) o += ',';
            o += std::to_string(r.cells[size_t(y) * size_t(r.width) + size_t(x)]);
        }
        o += '\n';
    }
    return o;
}

/* ------------------------------------------------------------------- JSON */

std::string utf8(const std::string &s) {
    // Valid sequences are copied unchanged and each stray byte becomes two, so the input's size is
    // only the least that out will need.
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = (unsigned char)s[i];
        /* The length a lead byte announces, and the range its second byte
         * must lie in (which rules out overlong forms and surrogates). */
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xbf;
        // Bytes 0x80 to 0xc1 and 0xf5 to 0xff match no branch and leave len at 0, which marks them
        // as invalid. The 0x8f limit after 0xf4 stops at U+10FFFF, the last code point.
        if (c < 0x80)
            len = 1;
        else if (c >= 0xc2 && c <= 0xdf)
            len = 2;
        else if (c >= 0xe0 && c <= 0xef)
            len = 3, lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
        else if (c >= 0xf0 && c <= 0xf4)
            len = 4, lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
        // The length test comes before the loop, so a sequence cut off by the end of the string is
        // rejected without reading beyond it.
        bool ok = len > 0 && i + len <= s.size();
        for (size_t k = 1; ok && k < len; k++) {
            unsigned char d = (unsigned char)s[i + k];
            ok = k == 1 ? d >= lo && d <= hi : (d & 0xc0) == 0x80;
        }
        if (ok) {
            out.append(s, i, len);
            i += len;
            continue;
        }
        /* Not UTF-8: the byte becomes the character of the same number
         * (U+0080..U+00FF), which JSON readers see as that byte's value. */
        out += char(0xc0 | (c >> 6));
        // ASCII bytes never get here, so two bytes are enough: 0xE9 becomes 0xC3 0xA9, which is
        // U+00E9.
        out += char(0x80 | (c & 0x3f));
        // Moves on by one byte only, so the bytes after a broken lead byte are judged afresh: in
        // 0xE9 0x41 the 'A' survives.
        i++;
    }
    return out;
}

// Text from the file or the command line must go through here, as it may hold any bytes.
static json_t str(const std::string &s) {
    return json_t(utf8(s));
}

// An absent number becomes null, so its key stays in the output. v is worked out before the call
// even when present is false, so a caller that divides must guard the division itself.
static json_t opt_num(bool present, long long v) {
    return present ? json_t(v) : json_t(nullptr);
}

static json_t json_header(const MapHeaderInfo &h) {
    if (!h.present) return nullptr;
    json_t j;
    j["chunk"] = h.chunk;
    j["length"] = h.length;
    j["major"] = h.major;
    j["minor"] = h.minor;
    j["orderflag"] = h.orderflag;
    j["lsb"] = h.lsb != 0;
    j["maptype"] = h.maptype;
    j["encoding"] = tool_maptype_meaning(h.maptype);
    j["complete"] = h.hasbase != 0;
    // A header chunk too short for the fixed fields leaves these keys out; "complete" tells a
    // reader which case it has.
    if (h.hasbase) {
        j["width"] = h.width;
        j["height"] = h.height;
        j["blockwidth"] = h.blockwidth;
        j["blockheight"] = h.blockheight;
        j["depth"] = h.depth;
        j["blockstrsize"] = h.blockstrsize;
        j["numblockstr"] = h.numblockstr;
        j["numblockgfx"] = h.numblockgfx;
        j["gapx"] = h.gapx;
        j["gapy"] = h.gapy;
        j["staggerx"] = h.staggerx;
        j["staggery"] = h.staggery;
        j["clickmask"] = h.clickmask;
        j["staggered"] = h.staggerx != 0 || h.staggery != 0;
    }
    return j;
}

static json_t json_fault(const Fault &f) {
    json_t j;
    j["code"] = f.code;
    j["chunk"] = opt_num(f.chunk >= 0, f.chunk);
    j["tag"] = f.chunk >= 0 ? str(f.tag) : json_t(nullptr);
    j["offset"] = opt_num(f.offset >= 0, f.offset);
    j["layer"] = opt_num(f.layer >= 0, f.layer);
    // The pair is x, then y, and is given only when both are known.
    j["cell"] = f.cellx >= 0 && f.celly >= 0 ? json_t::array({f.cellx, f.celly}) : json_t(nullptr);
    j["blockrecord"] = opt_num(f.blockrecord >= 0, f.blockrecord);
    j["animrecord"] = opt_num(f.animrecord >= 0, f.animrecord);
    j["animframe"] = opt_num(f.animframe >= 0, f.animframe);
    j["itemoffset"] = opt_num(f.itemoffset >= 0, f.itemoffset);
    return j;
}

json_t json(const Report &r) {
    const Walk &s = r.scan;
    const MapHeaderInfo &h = s.header;
    json_t j;
    j["file"] = str(r.path);
    // Only an unreadable file gets the "readable" key, and nothing beyond the problem follows it.
    if (!r.readable) {
        j["readable"] = false;
        j["problem"] = str(r.problem);
        return j;
    }
    j["size"] = s.filesize;

    // ordered_json keeps its members in a vector, so adding a key to j can move the earlier ones
    // and leave this reference dangling. Each section below therefore finishes with its reference
    // before the next key is added to j.
    json_t &c = j["container"];
    c["ok"] = s.containerok;
    if (s.containerok) {
        c["length"] = s.declared - 8;
        c["declared_size"] = s.declared;
    } else {
        c["problem"] = str(s.containerproblem);
    }
    c["notes"] = json_t::array();
    for (const std::string &n : s.notes)
        c["notes"].push_back(str(n));

    json_t &chunks = j["chunks"] = json_t::array();
    for (const Chunk &k : s.chunks) {
        json_t e;
        e["index"] = k.index;
        e["tag"] = str(k.tag);
        e["offset"] = k.offset;
        e["length"] = opt_num(!k.headercut, k.length);
        e["present"] = k.present;
        e["status"] = k.status;
        if (!k.note.empty()) e["note"] = str(k.note);
        e["fault"] = !r.verdict.valid && r.verdict.chunk == k.index;
        chunks.push_back(e);
    }

    j["header"] = json_header(h);
    j["blocks"]["declared"] = opt_num(h.hasbase, h.numblockstr);
    // The size is tested twice because the quotient is computed even when the first argument is
    // false.
    j["blocks"]["in_chunk"] = opt_num(s.bkdtlength >= 0 && h.blockstrsize > 0,
                                      h.blockstrsize > 0 ? s.bkdtlength / h.blockstrsize : 0);
    long long gfxbytes = (long long)h.blockwidth * h.blockheight * ((h.depth + 1) / 8);
    j["graphics"]["declared"] = opt_num(h.hasbase, h.numblockgfx);
    j["graphics"]["in_chunk"] =
        opt_num(s.bgfxlength >= 0 && gfxbytes > 0, gfxbytes > 0 ? s.bgfxlength / gfxbytes : 0);

    const long records = long(r.anims.size());
    json_t &layers = j["layers"] = json_t::array();
    for (const LayerInfo &l : r.layers) {
        json_t e;
        e["layer"] = l.layer;
        if (l.chunk >= 0) {
            e["chunk"] = l.chunk;
            e["tag"] = str(s.chunks[size_t(l.chunk)].tag);
        }
        e["stored"] = l.stored;
        e["maptype"] = r.maptype;
        e["encoding"] = tool_maptype_meaning(r.maptype);
        e["width"] = r.width;
        e["height"] = r.height;
        json_t &cells = e["cells"] = json_t::array();
        for (const auto &kv : l.cells) {
            json_t v;
            v["value"] = kv.first;
            v["count"] = kv.second;
            if (kv.first >= 0) {
                v["block"] = kv.first;
            } else {
                // The same count back from the end as in the words: with 3 records, -1 gives 2.
                v["anim"] = records + kv.first;
                auto now = r.resolved.find(kv.first);
                v["block"] = opt_num(now != r.resolved.end() && now->second >= 0,
                                     now != r.resolved.end() ? now->second : 0);
            }
            cells.push_back(v);
        }
        layers.push_back(e);
    }

    json_t &anims = j["animations"] = json_t::array();
    for (const AnimInfo &a : r.anims) {
        json_t e;
        e["ref"] = a.ref;
        e["record"] = a.record;
        e["type"] = a.type;
        e["typename"] = tool_anim_name(a.type);
        e["delay"] = a.delay;
        e["user"] = a.user;
        e["start"] = a.start;
        e["end"] = a.end;
        e["current"] = a.current;
        e["inrange"] = a.inrange;
        // This list may be shortened; frame_count and frames_cut let a script notice that. Unlike
        // the words, "end" above stays one past the last frame.
        e["frames"] = a.frames;
        e["frame_count"] = a.nframes;
        e["frames_cut"] = (long long)a.frames.size() < a.nframes;
        anims.push_back(e);
    }

    if (r.hasblocks) {
        json_t &blocks = j["block_records"] = json_t::array();
        // No index is written, so an entry's place in the array is its record number and none may
        // be skipped.
        for (const BlockInfo &b : r.blocks) {
            json_t e;
            e["bg"] = b.bg;
            e["fg"] = b.fg;
            e["fg2"] = b.fg2;
            e["fg3"] = b.fg3;
            e["userlong1"] = b.userlong1;
            e["userlong2"] = b.userlong2;
            e["usershort1"] = b.usershort1;
            e["usershort2"] = b.usershort2;
            e["userbyte1"] = b.userbyte1;
            e["userbyte2"] = b.userbyte2;
            e["userbyte3"] = b.userbyte3;
            e["flags"] = b.flags;
            e["flagnames"] = flag_words(b.flags);
            blocks.push_back(e);
        }
    }
    // collect sets cellslayer, so a refused map gets no "cells" key even when --cells was given.
    if (r.cellslayer >= 0) {
        json_t &e = j["cells"];
        e["layer"] = r.cellslayer;
        if (!r.cellsproblem.empty()) {
            e["problem"] = r.cellsproblem;
        } else {
            json_t rows = json_t::array();
            for (int y = 0; y < r.height; y++) {
                // Widened before multiplying, so that the offset of a late row is not computed in
                // int.
                auto row = r.cells.begin() + ptrdiff_t(y) * r.width;
                rows.push_back(std::vector<short>(row, row + r.width));
            }
            // Moved rather than copied, since rows holds every cell of the layer.
            e["rows"] = std::move(rows);
        }
    }

    json_t &v = j["verdict"];
    const Verdict &d = r.verdict;
    v["valid"] = d.valid;
    // The code and its name are written for a valid map too; the keys of the diagnosis follow only
    // for a refused one.
    v["error"] = d.fault.code;
    v["errorname"] = tool_error_name(d.fault.code);
    if (!d.valid) {
        v["meaning"] = tool_error_meaning(d.fault.code);
        v["message"] = str(d.text);
        v["offset"] = opt_num(d.offset >= 0, d.offset);
        v["inferred"] = d.inferred;
        v["chunk"] = opt_num(d.chunk >= 0, d.chunk);
        if (d.chunk >= 0) v["tag"] = str(s.chunks[size_t(d.chunk)].tag);
        // This is the engine's record as it came, whereas the offset and chunk above may have been
        // worked out by place, so the two can differ.
        v["fault"] = json_fault(d.fault);
        v["diagnosis"] = str(d.diagnosis);
    }
    return j;
}

// Indents by 2 and writes characters beyond ASCII as UTF-8 instead of escapes. With the replace
// handler an invalid byte would become U+FFFD, where the default handler throws.
std::string dump(const json_t &j) {
    /* Every string went through utf8(); the handler is the guard behind it. */
    return j.dump(2, ' ', false, json_t::error_handler_t::replace);
}

} // namespace fmpreport
