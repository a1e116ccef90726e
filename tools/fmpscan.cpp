/* fmpscan.cpp - fmpinfo's bounds-checked walk of a map file: container header,
 * chunk framing, header fields and the sizes of the data chunks. Every read
 * goes through read_at, which copies only what the image really holds. */
#include "fmpscan.h"
#include "mapengine.h"
#include "toolsupport.h"

#include <stdarg.h>
#include <string.h>

#include <algorithm>

namespace fmpscan {

/* The file as bytes in memory. */
struct Image {
    const unsigned char *data;
    long long size;
};

/* Copies up to n bytes at pos; returns how many the image holds there. */
static size_t read_at(const Image &f, long long pos, unsigned char *buf, size_t n) {
    if (pos < 0 || pos >= f.size) return 0;
    size_t k = size_t(std::min<long long>((long long)n, f.size - pos));
    memcpy(buf, f.data + pos, k);
    return k;
}

static uint32_t be32(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

/* A 16-bit field of chunk data in the header's byte order, sign-extended. */
static int get16(const unsigned char *p, bool lsb) {
    return int(int16_t(lsb ? uint16_t(p[0] | (p[1] << 8)) : uint16_t((p[0] << 8) | p[1])));
}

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

/* The header chunk's fields from its first bytes (at most 38 are read). */
static void read_header(const Image &f, const Chunk &c, Header &h) {
    unsigned char d[38] = {0};
    size_t k = read_at(f, c.offset + 8, d, size_t(std::min<long long>(c.present, 38)));
    h.present = true;
    h.chunk = c.index;
    h.count++;
    h.length = c.length;
    h.major = k > 0 ? d[0] : 0;
    h.minor = k > 1 ? d[1] : 0;
    h.orderflag = k > 2 ? d[2] : 0;
    h.lsb = h.orderflag == 1;
    h.maptype = k > 3 ? d[3] : 0;
    h.hasbase = k >= 24;
    if (h.hasbase) {
        h.width = get16(d + 4, h.lsb);
        h.height = get16(d + 6, h.lsb);
        h.blockwidth = get16(d + 12, h.lsb);
        h.blockheight = get16(d + 14, h.lsb);
        h.depth = get16(d + 16, h.lsb);
        h.blockstrsize = get16(d + 18, h.lsb);
        h.numblockstr = get16(d + 20, h.lsb);
        h.numblockgfx = get16(d + 22, h.lsb);
    }
    /* The optional fields count from a length above 28 (gaps, staggers) and
     * above 36 (click mask); a chunk that stops inside them has none. */
    h.hasgaps = c.length > 28 && k >= 36;
    h.hasclick = c.length > 36 && k >= 38;
    if (h.hasgaps) {
        h.gapx = get16(d + 28, h.lsb);
        h.gapy = get16(d + 30, h.lsb);
        h.staggerx = get16(d + 32, h.lsb);
        h.staggery = get16(d + 34, h.lsb);
    } else {
        h.gapx = h.blockwidth;
        h.gapy = h.blockheight;
        h.staggerx = h.staggery = 0;
    }
    h.clickmask = h.hasclick ? get16(d + 36, h.lsb) : 0;
}

/* Finds the animation chunk's end marker the way the decoder does: the first
 * of the bytes at n-16, n-32, ... that is 255. Reads backward in blocks. */
static void read_anim_sizes(const Image &f, const Chunk &c, Scan &s) {
    s.andtframes = s.andtrecords = -1;
    const long long n = c.length;
    const long long data = c.offset + 8;
    unsigned char buf[4096];
    long long off = n - 16;
    while (off >= 0) {
        /* One block ends just after off and reaches back as far as it holds. */
        long long lo = std::max<long long>(0, off - (long long)sizeof buf + 1);
        size_t want = size_t(off - lo + 1);
        if (read_at(f, data + lo, buf, want) != want) return;
        for (; off >= lo; off -= 16) {
            if (buf[off - lo] == 255) {
                s.andtframes = off / 4;
                s.andtrecords = (n - off) / 16 - 1;
                return;
            }
        }
    }
}

/* The layer a tag fills, from the engine's table of chunk tags, or -1. */
static int layer_of(const std::string &tag) {
    for (const MapChunkType &t : mapchunktypes)
        if (tag.size() == 4 && memcmp(tag.data(), t.tag, 4) == 0) return t.layer;
    return -1;
}

/* Says what the engine's walk does with a chunk that the file holds whole. */
static void classify(const Image &f, Chunk &c, Scan &s, int screendepth) {
    const std::string &t = c.tag;
    c.status = "decoded";
    if (t == "MPHD") {
        read_header(f, c, s.header);
        if (s.header.major > 1)
            c.note = tool_format("major version %d is not supported (0 and 1 are)", s.header.major);
        else if (s.header.maptype > 3)
            c.note = tool_format("map type %d is not supported (0 to 3 are)", s.header.maptype);
        else if (c.length < 24)
            c.note = tool_format("only %lld bytes: the fixed fields need 24", c.length);
        if (s.header.count > 1) c.note = "a second header chunk: its values replace the first's";
    } else if (t == "CMAP") {
        if (c.length < 768) c.note = tool_format("%lld colours, fewer than 256", c.length / 3);
    } else if (t == "BKDT") {
        s.bkdtlength = c.length;
    } else if (t == "ANDT") {
        read_anim_sizes(f, c, s);
        if (s.andtframes < 0) c.note = "no end-marker record (a 255 type byte) found";
    } else if (t == "AGFX") {
        if (screendepth > 8) {
            c.status = "ignored";
            c.note = "8-bit graphics are taken only on 8-bit screens";
        } else {
            s.agfxlength = c.length;
        }
    } else if (t == "BGFX") {
        if (s.bgfxlength >= 0 || (screendepth <= 8 && s.agfxlength >= 0)) {
            c.status = "ignored";
            c.note = "graphics were already taken";
        } else {
            s.bgfxlength = c.length;
        }
    } else if (t == "NOVC") {
        if (c.length >= 70) c.note = "70 bytes or more: the list stays empty";
    } else if (layer_of(t) >= 0) {
        s.layerchunk[layer_of(t)] = c.index;
    } else {
        c.status = "skipped";
        c.note = "not a tag the engine decodes";
    }
}

void scan(const unsigned char *data, long long size, int screendepth, Scan &s) {
    s = Scan();
    const Image f{data, size};
    s.filesize = size;
    unsigned char h[12];
    size_t got = read_at(f, 0, h, 12);
    s.formtag.assign((const char *)h, std::min<size_t>(got, 4));
    if (got > 8) s.typetag.assign((const char *)h + 8, got - 8);
    if (got >= 4 && memcmp(h, "FORM", 4) != 0) {
        s.containerproblem = "the file does not start with the tag FORM (it starts with \"" +
                             printable(s.formtag) + "\")";
        return;
    }
    if (got < 12) {
        s.containerproblem = tool_format("the file holds only %zu bytes; a map starts with a "
                                         "12-byte container header (FORM, length, FMAP)",
                                         got);
        return;
    }
    if (memcmp(h + 8, "FMAP", 4) != 0) {
        s.containerproblem = "the container's type is \"" + printable(s.typetag) + "\", not FMAP";
        return;
    }
    s.containerok = true;
    s.declared = (long long)int32_t(be32(h + 4)) + 8;
    if (s.declared <= 12)
        s.notes.push_back(
            tool_format("the container length %lld declares no chunks", s.declared - 8));
    else if (s.declared > size)
        s.notes.push_back(tool_format("the container declares %lld bytes but the file holds %lld",
                                      s.declared, size));
    else if (s.declared < size)
        s.notes.push_back(tool_format("%lld bytes after the container's declared end are not read",
                                      size - s.declared));

    long long pos = 12, remaining = s.declared - 12;
    while (remaining > 0) {
        Chunk c;
        c.index = int(s.chunks.size());
        c.offset = pos;
        unsigned char ch[8];
        size_t k = read_at(f, pos, ch, 8);
        c.tag.assign((const char *)ch, std::min<size_t>(k, 4));
        if (k < 8) {
            c.headercut = true;
            c.status = "cut short";
            c.note = tool_format("the file ends %zu bytes into this chunk's 8-byte header", k);
            s.chunks.push_back(c);
            break;
        }
        c.length = (long long)int32_t(be32(ch + 4));
        if (c.length < 0) {
            c.status = "bad length";
            c.note =
                tool_format("the declared length %lld is negative (its top bit is set)", c.length);
            s.chunks.push_back(c);
            break;
        }
        c.present = std::min(c.length, std::max(0LL, size - (pos + 8)));
        if (c.present < c.length) {
            c.status = "cut short";
            c.note = tool_format("declares %lld data bytes but the file holds only %lld", c.length,
                                 c.present);
            s.chunks.push_back(c);
            break;
        }
        classify(f, c, s, screendepth);
        if (pos + 8 + c.length > s.declared) {
            std::string past = tool_format("runs %lld bytes past the container's declared end "
                                           "(it is still read whole)",
                                           pos + 8 + c.length - s.declared);
            c.note = c.note.empty() ? past : c.note + "; " + past;
        }
        s.chunks.push_back(c);
        remaining -= 8 + c.length;
        pos += 8 + c.length;
    }
}

int chunk_at(const Scan &s, long long offset) {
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

} // namespace fmpscan
