/* fmpinfo.cpp - the map inspector: lists a map file's container and chunks,
 * its header, layers (cells per block) and animations, loads it with the
 * engine's own loader for the verdict, and explains a refusal in words.
 * Text for people, --json for scripts. */
#include "fmpscan.h"
#include "mapengine.h"
#include "toolsupport.h"

#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

static const char usage_text[] =
    "NAME\n"
    "    fmpinfo - inspect and validate a FORM/FMAP tile map file\n"
    "\n"
    "SYNOPSIS\n"
    "    fmpinfo [--json] FILE\n"
    "    fmpinfo --help\n"
    "\n"
    "DESCRIPTION\n"
    "    Reads FILE without opening a display and describes it: the container\n"
    "    and every chunk in it, the header values, the block records and\n"
    "    graphics it holds, each layer present with a count of its cells per\n"
    "    block, and the animations. It then loads the map with the engine's\n"
    "    own loader (graphics converted for a 16-bit screen) and gives the\n"
    "    verdict. A file the engine refuses gets a diagnosis: the error code,\n"
    "    the byte offset and the chunk where the fault lies, and what is\n"
    "    wrong, in words.\n"
    "\n"
    "OPTIONS\n"
    "    --json      Print the same report as one JSON object.\n"
    "    -h, --help  Print this text and exit.\n"
    "    --version   Print the version and exit.\n"
    "\n"
    "OUTPUT\n"
    "    file        the path and its size in bytes\n"
    "    container   FORM, its declared length, FMAP; remarks on a size that\n"
    "                differs from the file's\n"
    "    chunks      index, tag, offset of the tag, data length, and what the\n"
    "                loader does with it: decoded, skipped (a tag it does not\n"
    "                know), ignored (8-bit graphics on a deeper screen, a\n"
    "                second graphics chunk), cut short, bad length, or not\n"
    "                reached (after the fault that ended the load)\n"
    "    header      version, byte order, map type, sizes in cells and\n"
    "                pixels, depth, block record and graphic counts (declared,\n"
    "                and what the chunks hold), gaps, staggers, click mask\n"
    "    layers      for each layer present (valid maps): its chunk, stored\n"
    "                size, encoding, and cells per block index or animation\n"
    "                reference (negative cell values)\n"
    "    animations  for each record (valid maps): its cell reference, type,\n"
    "                delay, frame range and the blocks of its frames\n"
    "    verdict     valid, or invalid with the diagnosis\n"
    "    With --json the same fields appear under the keys file, size,\n"
    "    container, chunks, header, blocks, graphics, layers, animations and\n"
    "    verdict.\n"
    "\n"
    "EXIT STATUS\n"
    "    0   the map is valid: the engine loads it\n"
    "    1   the map is invalid: the engine refuses it (see the diagnosis)\n"
    "    2   the file is unreadable (it cannot be opened or is not a regular\n"
    "        file), or the command line is wrong\n"
    "\n"
    "EXAMPLES\n"
    "    fmpinfo build/assets/sample.fmp\n"
    "    fmpinfo --json level.fmp > level.json\n"
    "    fmpinfo level.fmp > /dev/null || echo \"level.fmp is broken\"\n";

/* ------------------------------------------------------------ the report */

struct LayerInfo {
    int layer = 0;
    int chunk = -1; /* index in the chunk list */
    long long stored = 0;
    std::map<int, long> cells; /* cell value -> number of cells */
};

struct AnimInfo {
    int ref = 0; /* the cell value that refers to it */
    int record = 0;
    int type = 0, delay = 0, user = 0;
    int start = 0, end = 0, current = 0;
    bool inrange = false; /* start..end lies inside the frame sequence */
    std::vector<int> frames;
};

struct Verdict {
    bool valid = false;
    int code = 0;
    std::string text; /* the engine's account */
    long offset = -1;
    int chunk = -1;
    std::string diagnosis; /* the whole sentence */
    bool inferred = false; /* the place was found from the account, not given */
};

struct Report {
    std::string path;
    fmpscan::Scan scan;
    std::vector<LayerInfo> layers;
    std::vector<AnimInfo> anims;
    long long animframes = -1;
    Verdict verdict;
};

/* The block a cell resolves to, or -1 when the engine state cannot tell
 * (animation reference without records, frame outside the sequence). */
static int resolve(int cell, const Report &r) {
    if (cell >= 0) return cell;
    if (!mapanimstrpt) return -1;
    long records = long(mapanimstrendpt - mapanimstrpt) - 1;
    if (-cell > records) return -1;
    const MapAnimRecord *a = mapanimstrendpt + cell;
    if (a->animcurrent < 0 || a->animcurrent >= r.animframes) return -1;
    return mapanimseqpt[a->animcurrent];
}

/* Layers and animations as the engine holds them after a successful load. */
static void collect_loaded(Report &r) {
    r.animframes = r.scan.andtframes;
    for (int i = 0; i < 8; i++) {
        if (!mapmappt[i]) continue;
        LayerInfo l;
        l.layer = i;
        l.chunk = r.scan.layerchunk[i];
        if (l.chunk >= 0) l.stored = r.scan.chunks[size_t(l.chunk)].length;
        long n = long(mapwidth) * long(mapheight);
        for (long k = 0; k < n; k++)
            l.cells[mapmappt[i][k]]++;
        r.layers.push_back(l);
    }
    if (!mapanimstrpt) return;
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
        ai.inrange = a->animstart >= 0 && a->animstart <= a->animend && a->animend <= r.animframes;
        if (ai.inrange)
            for (int f = a->animstart; f < a->animend; f++)
                ai.frames.push_back(mapanimseqpt[f]);
        r.anims.push_back(ai);
    }
}

/* The number after word in text ("block record 3" gives 3), or -1. */
static long number_after(const std::string &text, const char *word) {
    size_t p = text.find(word);
    if (p == std::string::npos) return -1;
    p += strlen(word);
    if (p >= text.size() || !isdigit((unsigned char)text[p])) return -1;
    return strtol(text.c_str() + p, nullptr, 10);
}

/* The last chunk with tag, or -1. */
static int last_chunk(const fmpscan::Scan &s, const char *tag) {
    int found = -1;
    for (const fmpscan::Chunk &c : s.chunks)
        if (c.tag == tag) found = c.index;
    return found;
}

/* Faults found when the decoded map is checked as a whole carry no byte
 * offset; their account names what is wrong (a layer and cell, a block
 * record, an animation record or frame, the header, the graphics). From
 * that name and the chunk listing, finds the chunk and, where the layout
 * is fixed, the byte. Leaves the verdict as it is when nothing matches. */
static void place_from_account(Report &r) {
    Verdict &v = r.verdict;
    const fmpscan::Scan &s = r.scan;
    const std::string &t = v.text;
    int chunk = -1;
    long long byte = -1;
    for (int l = 0; l < 8 && chunk < 0; l++) {
        if (s.layerchunk[l] < 0) continue;
        const fmpscan::Chunk &c = s.chunks[size_t(s.layerchunk[l])];
        if (t.find("\"" + c.tag + "\"") == std::string::npos) continue;
        chunk = c.index;
        long x = number_after(t, "cell ("), y = -1;
        size_t comma = t.find(", ", t.find("cell ("));
        if (x >= 0 && comma != std::string::npos) y = strtol(t.c_str() + comma + 2, nullptr, 10);
        /* Types 0 and 1 store one item per cell, so the cell has a byte. */
        if (x >= 0 && y >= 0 && s.header.maptype <= 1 && x < s.header.width && y < s.header.height)
            byte = c.offset + 8 + 2LL * (y * s.header.width + x);
    }
    long k;
    if (chunk < 0 && t.compare(0, 7, "header:") == 0) {
        chunk = last_chunk(s, "MPHD");
    } else if (chunk < 0 && t.compare(0, 9, "graphics:") == 0) {
        chunk = last_chunk(s, "BGFX");
    } else if (chunk < 0 && (k = number_after(t, "block record ")) >= 0 &&
               t.find("the header declares") == std::string::npos) {
        chunk = last_chunk(s, "BKDT");
        if (chunk >= 0 && s.header.blockstrsize > 0 && k < s.header.numblockstr)
            byte = s.chunks[size_t(chunk)].offset + 8 + k * s.header.blockstrsize;
    } else if (chunk < 0 && (k = number_after(t, "animation frame ")) >= 0) {
        chunk = last_chunk(s, "ANDT");
        if (chunk >= 0 && k < s.andtframes) byte = s.chunks[size_t(chunk)].offset + 8 + 4 * k;
    } else if (chunk < 0 && (k = number_after(t, "animation record ")) >= 0) {
        chunk = last_chunk(s, "ANDT");
        if (chunk >= 0 && s.andtframes >= 0 && k < s.andtrecords)
            byte = s.chunks[size_t(chunk)].offset + 8 + 4 * s.andtframes + 16 * (k + 1);
    }
    if (chunk < 0) return;
    v.chunk = chunk;
    v.offset = long(byte >= 0 ? byte : s.chunks[size_t(chunk)].offset);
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

/* The diagnosis as one sentence: the code, where, and what is wrong. */
static std::string diagnose(const Report &r) {
    const Verdict &v = r.verdict;
    std::string what = v.text.empty() ? tool_error_meaning(v.code) : v.text;
    std::string place = fault_place(r);
    return tool_format("%s (%d)", tool_error_name(v.code), v.code) +
           (place.empty() ? "" : " at " + place) + ": " + what;
}

/* ----------------------------------------------------------- text output */

static void print_text(const Report &r) {
    const fmpscan::Scan &s = r.scan;
    const fmpscan::Header &h = s.header;
    printf("file: %s (%lld bytes)\n", r.path.c_str(), s.filesize);
    if (s.containerok)
        printf("container: FORM, length %lld (%lld bytes in all), type FMAP\n", s.declared - 8,
               s.declared);
    else
        printf("container: not a map: %s\n", s.containerproblem.c_str());
    for (const std::string &n : s.notes)
        printf("  note: %s\n", n.c_str());

    if (s.containerok) {
        printf("chunks: %zu\n", s.chunks.size());
        if (!s.chunks.empty())
            printf("  %3s  %-8s %10s %10s  %s\n", "#", "tag", "offset", "length", "status");
        for (const fmpscan::Chunk &c : s.chunks) {
            std::string tag = "\"" + fmpscan::printable(c.tag) + "\"";
            printf("  %3d  %-8s %10lld ", c.index, tag.c_str(), c.offset);
            if (c.headercut)
                printf("%10s", "-");
            else
                printf("%10lld", c.length);
            printf("  %s", c.status.c_str());
            if (!c.note.empty()) printf(": %s", c.note.c_str());
            if (!r.verdict.valid && r.verdict.chunk == c.index) printf("  <- the fault");
            printf("\n");
        }
    }

    if (h.present) {
        printf("header: chunk %d, %lld bytes%s\n", h.chunk, h.length,
               h.count > 1 ? tool_format(" (the last of %d header chunks)", h.count).c_str() : "");
        printf("  version        %d.%d\n", h.major, h.minor);
        printf("  byte order     %s (flag %d)\n", h.lsb ? "little-endian" : "big-endian",
               h.orderflag);
        printf("  map type       %d (%s)\n", h.maptype, tool_maptype_meaning(h.maptype));
        if (h.hasbase) {
            printf("  map size       %d x %d cells\n", h.width, h.height);
            printf("  block size     %d x %d pixels\n", h.blockwidth, h.blockheight);
            printf("  depth          %d bits per pixel\n", h.depth);
            printf("  block records  %d of %d bytes", h.numblockstr, h.blockstrsize);
            if (s.bkdtlength >= 0 && h.blockstrsize > 0)
                printf(" (the BKDT chunk holds %lld)", s.bkdtlength / h.blockstrsize);
            else if (s.bkdtlength < 0)
                printf(" (no BKDT chunk)");
            printf("\n");
            long long gfxbytes = (long long)h.blockwidth * h.blockheight * ((h.depth + 1) / 8);
            printf("  graphics       %d blocks", h.numblockgfx);
            if (s.bgfxlength >= 0 && gfxbytes > 0)
                printf(" (the BGFX chunk holds %lld)", s.bgfxlength / gfxbytes);
            else if (s.bgfxlength < 0)
                printf(" (no BGFX chunk)");
            printf("\n");
            printf("  gaps           %d, %d pixels%s\n", h.gapx, h.gapy,
                   h.hasgaps ? "" : " (not stored: the block size)");
            printf("  stagger        %d, %d pixels (%s)\n", h.staggerx, h.staggery,
                   h.staggerx || h.staggery ? "staggered, isometric" : "plain");
            printf("  click mask     %d%s\n", h.clickmask, h.hasclick ? "" : " (not stored)");
        } else {
            printf("  (the chunk is too short for the fixed fields)\n");
        }
    } else if (s.containerok) {
        printf("header: none (no MPHD chunk)\n");
    }

    if (r.verdict.valid) {
        printf("layers: %zu\n", r.layers.size());
        for (const LayerInfo &l : r.layers) {
            printf("  layer %d", l.layer);
            if (l.chunk >= 0)
                printf(" (chunk %d \"%s\", %lld bytes stored, %s)", l.chunk,
                       fmpscan::printable(r.scan.chunks[size_t(l.chunk)].tag).c_str(), l.stored,
                       tool_maptype_meaning(maptype));
            printf(": %d x %d cells, %zu distinct values\n", mapwidth, mapheight, l.cells.size());
            for (const auto &kv : l.cells) {
                if (kv.first >= 0) {
                    printf("    block %-6d %8ld\n", kv.first, kv.second);
                } else {
                    int b = resolve(kv.first, r);
                    printf("    anim  %-6d %8ld  (record %ld", kv.first, kv.second,
                           long(mapanimstrendpt - mapanimstrpt) - 1 + kv.first);
                    if (b >= 0) printf(", now block %d", b);
                    printf(")\n");
                }
            }
        }
        printf("animations: %zu", r.anims.size());
        if (r.animframes >= 0) printf(", %lld frames in the sequence", r.animframes);
        printf("\n");
        for (const AnimInfo &a : r.anims) {
            printf("  %-6d %-26s delay %-3d frames %d..%d", a.ref, tool_anim_name(a.type), a.delay,
                   a.start, a.end - 1);
            if (!a.inrange) {
                printf(" (outside the sequence)\n");
                continue;
            }
            printf(" (blocks");
            size_t shown = 0;
            for (int b : a.frames) {
                if (shown++ == 16) break;
                printf(" %d", b);
            }
            if (a.frames.size() > 16) printf(" ... %zu in all", a.frames.size());
            if (a.frames.empty()) printf(" none");
            printf(")\n");
        }
    }

    if (r.verdict.valid) {
        printf("verdict: valid\n");
    } else {
        const Verdict &v = r.verdict;
        std::string place = fault_place(r);
        printf("verdict: invalid\n");
        printf("  error   %s (%d): %s\n", tool_error_name(v.code), v.code,
               tool_error_meaning(v.code));
        printf("  where   %s%s\n",
               place.empty() ? "(the fault has no position in the file)" : place.c_str(),
               v.inferred ? " (found from the account: the check of the whole map gives no "
                            "position)"
                          : "");
        printf("  what    %s\n", v.text.empty() ? "(the engine gave no account)" : v.text.c_str());
    }
}

/* ----------------------------------------------------------- JSON output */

/* Appends s as a JSON string: quotes, backslashes and control characters
 * escaped; valid UTF-8 passes through, any other byte becomes \u00XX. */
static void json_string(std::string &out, const std::string &s) {
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = (unsigned char)s[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            i++;
            continue;
        }
        if (c < 0x20 || c == 0x7f) {
            out += tool_format("\\u%04x", c);
            i++;
            continue;
        }
        if (c < 0x80) {
            out += char(c);
            i++;
            continue;
        }
        /* A UTF-8 sequence: lead byte, then 1 to 3 continuation bytes. */
        size_t len = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c <= 0xdf ? 2 : 0;
        bool ok = len > 0 && i + len <= s.size();
        for (size_t k = 1; ok && k < len; k++)
            ok = ((unsigned char)s[i + k] & 0xc0) == 0x80;
        if (ok && len == 3) {
            unsigned char c1 = (unsigned char)s[i + 1];
            ok = !(c == 0xe0 && c1 < 0xa0) && !(c == 0xed && c1 >= 0xa0); /* overlong, surrogate */
        }
        if (ok && len == 4) {
            unsigned char c1 = (unsigned char)s[i + 1];
            ok = !(c == 0xf0 && c1 < 0x90) && !(c == 0xf4 && c1 >= 0x90);
        }
        if (!ok) {
            out += tool_format("\\u%04x", c);
            i++;
            continue;
        }
        out.append(s, i, len);
        i += len;
    }
    out += '"';
}

/* A small writer of indented JSON: objects and arrays nest, commas and
 * indentation follow from the nesting. */
struct Json {
    std::string out;
    std::vector<bool> first; /* per open container: nothing written yet */

    void indent() { out += '\n' + std::string(first.size() * 2, ' '); }
    void item() { /* before a member or element */
        if (!first.empty()) {
            if (!first.back()) out += ',';
            first.back() = false;
            indent();
        }
    }
    void key(const char *k) {
        item();
        json_string(out, k);
        out += ": ";
    }
    void open(const char *k, char c) {
        if (k)
            key(k);
        else
            item();
        out += c;
        first.push_back(true);
    }
    void close(char c) {
        bool empty = first.back();
        first.pop_back();
        if (!empty) indent();
        out += c;
    }
    void str(const char *k, const std::string &v) {
        key(k);
        json_string(out, v);
    }
    void num(const char *k, long long v) {
        key(k);
        out += tool_format("%lld", v);
    }
    void boolean(const char *k, bool v) {
        key(k);
        out += v ? "true" : "false";
    }
    void null(const char *k) {
        key(k);
        out += "null";
    }
    void element(long long v) {
        item();
        out += tool_format("%lld", v);
    }
};

static void print_json(const Report &r) {
    const fmpscan::Scan &s = r.scan;
    const fmpscan::Header &h = s.header;
    Json j;
    j.open(nullptr, '{');
    j.str("file", r.path);
    j.num("size", s.filesize);

    j.open("container", '{');
    j.boolean("ok", s.containerok);
    if (s.containerok) {
        j.num("length", s.declared - 8);
        j.num("declared_size", s.declared);
    } else {
        j.str("problem", s.containerproblem);
    }
    j.open("notes", '[');
    for (const std::string &n : s.notes) {
        j.item();
        json_string(j.out, n);
    }
    j.close(']');
    j.close('}');

    j.open("chunks", '[');
    for (const fmpscan::Chunk &c : s.chunks) {
        j.open(nullptr, '{');
        j.num("index", c.index);
        j.str("tag", c.tag);
        j.num("offset", c.offset);
        if (c.headercut)
            j.null("length");
        else
            j.num("length", c.length);
        j.num("present", c.present);
        j.str("status", c.status);
        if (!c.note.empty()) j.str("note", c.note);
        j.boolean("fault", !r.verdict.valid && r.verdict.chunk == c.index);
        j.close('}');
    }
    j.close(']');

    if (!h.present) {
        j.null("header");
    } else {
        j.open("header", '{');
        j.num("chunk", h.chunk);
        j.num("length", h.length);
        j.num("major", h.major);
        j.num("minor", h.minor);
        j.num("orderflag", h.orderflag);
        j.boolean("lsb", h.lsb);
        j.num("maptype", h.maptype);
        j.str("encoding", tool_maptype_meaning(h.maptype));
        j.boolean("complete", h.hasbase);
        if (h.hasbase) {
            j.num("width", h.width);
            j.num("height", h.height);
            j.num("blockwidth", h.blockwidth);
            j.num("blockheight", h.blockheight);
            j.num("depth", h.depth);
            j.num("blockstrsize", h.blockstrsize);
            j.num("numblockstr", h.numblockstr);
            j.num("numblockgfx", h.numblockgfx);
            j.num("gapx", h.gapx);
            j.num("gapy", h.gapy);
            j.num("staggerx", h.staggerx);
            j.num("staggery", h.staggery);
            j.num("clickmask", h.clickmask);
            j.boolean("staggered", h.staggerx != 0 || h.staggery != 0);
        }
        j.close('}');
    }

    j.open("blocks", '{');
    if (h.hasbase)
        j.num("declared", h.numblockstr);
    else
        j.null("declared");
    if (s.bkdtlength >= 0 && h.blockstrsize > 0)
        j.num("in_chunk", s.bkdtlength / h.blockstrsize);
    else
        j.null("in_chunk");
    j.close('}');
    j.open("graphics", '{');
    long long gfxbytes = (long long)h.blockwidth * h.blockheight * ((h.depth + 1) / 8);
    if (h.hasbase)
        j.num("declared", h.numblockgfx);
    else
        j.null("declared");
    if (s.bgfxlength >= 0 && gfxbytes > 0)
        j.num("in_chunk", s.bgfxlength / gfxbytes);
    else
        j.null("in_chunk");
    j.close('}');

    j.open("layers", '[');
    for (const LayerInfo &l : r.layers) {
        j.open(nullptr, '{');
        j.num("layer", l.layer);
        if (l.chunk >= 0) {
            j.num("chunk", l.chunk);
            j.str("tag", r.scan.chunks[size_t(l.chunk)].tag);
        }
        j.num("stored", l.stored);
        j.num("maptype", maptype);
        j.str("encoding", tool_maptype_meaning(maptype));
        j.num("width", mapwidth);
        j.num("height", mapheight);
        j.open("cells", '[');
        for (const auto &kv : l.cells) {
            j.open(nullptr, '{');
            j.num("value", kv.first);
            j.num("count", kv.second);
            if (kv.first >= 0) {
                j.num("block", kv.first);
            } else {
                j.num("anim", long(mapanimstrendpt - mapanimstrpt) - 1 + kv.first);
                int b = resolve(kv.first, r);
                if (b >= 0)
                    j.num("block", b);
                else
                    j.null("block");
            }
            j.close('}');
        }
        j.close(']');
        j.close('}');
    }
    j.close(']');

    j.open("animations", '[');
    for (const AnimInfo &a : r.anims) {
        j.open(nullptr, '{');
        j.num("ref", a.ref);
        j.num("record", a.record);
        j.num("type", a.type);
        j.str("typename", tool_anim_name(a.type));
        j.num("delay", a.delay);
        j.num("user", a.user);
        j.num("start", a.start);
        j.num("end", a.end);
        j.num("current", a.current);
        j.boolean("inrange", a.inrange);
        j.open("frames", '[');
        for (int b : a.frames)
            j.element(b);
        j.close(']');
        j.close('}');
    }
    j.close(']');

    j.open("verdict", '{');
    j.boolean("valid", r.verdict.valid);
    j.num("error", r.verdict.code);
    j.str("errorname", tool_error_name(r.verdict.code));
    if (!r.verdict.valid) {
        j.str("meaning", tool_error_meaning(r.verdict.code));
        j.str("message", r.verdict.text);
        if (r.verdict.offset >= 0)
            j.num("offset", r.verdict.offset);
        else
            j.null("offset");
        j.boolean("inferred", r.verdict.inferred);
        if (r.verdict.chunk >= 0) {
            j.num("chunk", r.verdict.chunk);
            j.str("tag", r.scan.chunks[size_t(r.verdict.chunk)].tag);
        } else {
            j.null("chunk");
        }
        j.str("diagnosis", r.verdict.diagnosis);
    }
    j.close('}');
    j.close('}');
    printf("%s\n", j.out.c_str());
}

/* ------------------------------------------------------------------ main */

int main(int argc, char **argv) {
    if (argc == 2 && !strcmp(argv[1], "--version")) {
        printf("fmpinfo (fmapengine) %s\n", MAPENGINE_VERSION_STRING);
        return 0;
    }
    bool json = false;
    const char *path = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
            fputs(usage_text, stdout);
            return 0;
        } else if (!strcmp(argv[i], "--json")) {
            json = true;
        } else if (argv[i][0] == '-' && argv[i][1] && strcmp(argv[i], "--") != 0) {
            fprintf(stderr, "fmpinfo: unknown option '%s' (see fmpinfo --help)\n", argv[i]);
            return 2;
        } else {
            if (!strcmp(argv[i], "--") && i + 1 < argc) i++;
            if (path) {
                fprintf(stderr, "fmpinfo: one map file at a time (see fmpinfo --help)\n");
                return 2;
            }
            path = argv[i];
        }
    }
    if (!path) {
        fprintf(stderr, "usage: fmpinfo [--json] FILE (see fmpinfo --help)\n");
        return 2;
    }

    Report r;
    r.path = path;
    std::string why;
    long long size = 0;
    if (!tool_readable_file(path, why, &size)) {
        if (json) {
            Json j;
            j.open(nullptr, '{');
            j.str("file", r.path);
            j.boolean("readable", false);
            j.str("problem", why);
            j.close('}');
            printf("%s\n", j.out.c_str());
        }
        fprintf(stderr, "fmpinfo: %s: %s\n", path, why.c_str());
        return 2;
    }
    if (!tool_start_headless(16)) {
        fprintf(stderr, "fmpinfo: cannot start Allegro: %s\n", allegro_error);
        return 2;
    }

    FILE *f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "fmpinfo: %s: %s\n", path, strerror(errno));
        return 2;
    }
    fmpscan::scan(f, size, bitmap_color_depth(screen), r.scan);
    fclose(f);

    int rc = MapLoad(path);
    if (rc != 0 && maperror == MAPERR_NOOPEN) {
        fprintf(stderr, "fmpinfo: %s: the engine cannot open it\n", path);
        return 2;
    }
    r.verdict.valid = rc == 0;
    r.verdict.code = maperror;
    if (rc == 0) {
        collect_loaded(r);
    } else {
        r.verdict.text = maperrortext;
        r.verdict.offset = maperroroffset;
        r.verdict.chunk = r.verdict.offset >= 12
                              ? fmpscan::chunk_at(r.scan, r.verdict.offset, r.verdict.text)
                              : -1;
        if (r.verdict.offset < 0) place_from_account(r);
        /* A fault with a position in the file ended the chunk walk there:
         * the chunks after it were never decoded. */
        if (!r.verdict.inferred && r.verdict.chunk >= 0)
            for (fmpscan::Chunk &c : r.scan.chunks)
                if (c.index > r.verdict.chunk && c.status != "cut short" &&
                    c.status != "bad length") {
                    c.status = "not reached";
                    c.note = "the load stopped at the fault";
                }
        r.verdict.diagnosis = diagnose(r);
    }

    if (json)
        print_json(r);
    else
        print_text(r);
    MapFreeMem();
    tool_stop_headless();
    return r.verdict.valid ? 0 : 1;
}
