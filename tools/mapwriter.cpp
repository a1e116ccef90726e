/* mapwriter.cpp - the container, the header and data chunks, and the whole
 * file. Layer and animation chunk data are in mapwriter_layers.cpp. */
#include "mapwriter.h"

#include "mapformat.h"

#include <stdio.h>

namespace mapwriter {

// Four bytes, low byte first when lsb is set, else high byte first: 0x01020304 gives 04 03 02 01
// or 01 02 03 04. The shifts work on the unsigned copy, so a negative v comes out as its two's
// complement pattern.
void put32(Bytes &out, bool lsb, int32_t v) {
    uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; i++) {
        int shift = lsb ? 8 * i : 8 * (3 - i);
        out.push_back(uint8_t(u >> shift));
    }
}

// Chunk and container lengths go through here: they are big-endian whatever byte order the map's
// own fields use.
static void put32be(Bytes &out, uint32_t v) {
    put32(out, false, int32_t(v));
}

/* Overwrites the four bytes at out[at] with v, big-endian: a length known
 * only once what it counts is written. */
static void set32be(Bytes &out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// Appends one pixel. At depth 8 r alone is stored and g and b are ignored; an unlisted depth
// appends nothing. The 15 and 16 bit words are written high byte first, with no regard to the
// map's byte order.
void put_pixel(Bytes &out, int depth, int r, int g, int b) {
    switch (depth) {
    case 8:
        out.push_back(uint8_t(r));
        break;
    case 15: {
        // Five bits a channel, the low bits cut off: 255, 128, 0 becomes 31, 16, 0, the word
        // 0x7E00.
        uint16_t w = uint16_t(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        out.push_back(uint8_t(w >> 8));
        out.push_back(uint8_t(w));
        break;
    }
    case 16: {
        // Green keeps six bits here, so 255, 128, 0 becomes 31, 32, 0, the word 0xFC00.
        uint16_t w = uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        out.push_back(uint8_t(w >> 8));
        out.push_back(uint8_t(w));
        break;
    }
    case 24:
        out.push_back(uint8_t(r));
        out.push_back(uint8_t(g));
        out.push_back(uint8_t(b));
        break;
    case 32:
        out.push_back(0);
        out.push_back(uint8_t(r));
        out.push_back(uint8_t(g));
        out.push_back(uint8_t(b));
        break;
    }
}

// The + 1 makes depth 15 count as two bytes a pixel and changes no other depth put_pixel knows: 8,
// 16, 24 and 32 still give 1, 2, 3 and 4.
static int gfx_block_bytes(const Map &m) {
    return m.blockwidth * m.blockheight * ((m.depth + 1) / 8);
}

// A count of zero or more set in the map wins over the real one; a negative one means count the
// whole blocks in bgfx, a partial block at the end left out.
static int stored_numblockgfx(const Map &m) {
    if (m.numblockgfx >= 0) return m.numblockgfx;
    int per = gfx_block_bytes(m);
    return per > 0 ? int(m.bgfx.size() / size_t(per)) : 0;
}

Bytes mphd_data(const Map &m) {
    const bool lsb = m.lsb();
    Bytes d;
    d.push_back(m.major);
    d.push_back(m.minor);
    d.push_back(m.orderflag);
    d.push_back(m.maptype);
    put16(d, lsb, m.width);
    put16(d, lsb, m.height);
    put32(d, lsb, 0);
    put16(d, lsb, m.blockwidth);
    put16(d, lsb, m.blockheight);
    put16(d, lsb, m.depth);
    put16(d, lsb, m.blockstrsize);
    put16(d, lsb, m.numblockstr >= 0 ? m.numblockstr : int(m.blocks.size()));
    put16(d, lsb, stored_numblockgfx(m));
    put32(d, lsb, 0);
    // A gap of 0 stands for the block's own size, so the header never gets a zero gap unless the
    // block size is zero too.
    put16(d, lsb, m.gapx ? m.gapx : m.blockwidth);
    put16(d, lsb, m.gapy ? m.gapy : m.blockheight);
    put16(d, lsb, m.staggerx);
    put16(d, lsb, m.staggery);
    put16(d, lsb, m.clickmask);
    // Cuts the header short or pads it with zeros to exactly mphdlen bytes. The fields above are
    // therefore written in full first, and their order fixes which of them a short header still
    // holds.
    d.resize(size_t(m.mphdlen > 0 ? m.mphdlen : 0), 0);
    return d;
}

// False for a type MapTypeOf does not know, which is then written with plain numbers.
bool stores_offsets(const Map &m) {
    const MapTypeInfo *t = MapTypeOf(m.maptype);
    return t && t->offsets;
}

Bytes bkdt_data(const Map &m) {
    const bool lsb = m.lsb();
    /* Type 0 stores graphics as byte offsets into the graphics chunk. */
    const int32_t scale = stores_offsets(m) ? gfx_block_bytes(m) : 1;
    Bytes d;
    for (const Block &b : m.blocks) {
        // Padding is measured from the record's own start: with a blockstrsize of 40 each record
        // gets 8 filler bytes after its 32.
        size_t start = d.size();
        // With 16x16 blocks at depth 8, graphic 3 is stored as 3 * 256 = 768 when the type uses
        // offsets, else as 3. The product is made in 32 bits; fits() tests the same product in a
        // wider type.
        put32(d, lsb, b.bg * scale);
        put32(d, lsb, b.fg * scale);
        put32(d, lsb, b.fg2 * scale);
        put32(d, lsb, b.fg3 * scale);
        put32(d, lsb, b.userlong1);
        put32(d, lsb, b.userlong2);
        put16(d, lsb, b.usershort1);
        put16(d, lsb, b.usershort2);
        d.push_back(b.userbyte1);
        d.push_back(b.userbyte2);
        d.push_back(b.userbyte3);
        d.push_back(b.flags);
        /* Records longer than 32 bytes carry padding the engine skips. */
        if (m.blockstrsize > 32) d.resize(start + size_t(m.blockstrsize), 0xEE);
    }
    return d;
}

// Tells whether the map's numbers fit the fields they are stored in; why is set only on a refusal.
// write() and write_file() do not call this, so a caller has to ask before writing.
bool fits(const Map &m, std::string &why) {
    auto fail = [&](const std::string &s) {
        why = s;
        return false;
    };
    const std::string type = "map type " + std::to_string(int(m.maptype));
    if (m.width < 1 || m.height < 1)
        return fail("a map is 1 to 32767 cells on a side, not " + std::to_string(m.width) + "x" +
                    std::to_string(m.height));
    if (m.blocks.size() > 32767)
        return fail(std::to_string(m.blocks.size()) +
                    " block records are more than the header's count holds (32767)");
    const long long per = (long long)gfx_block_bytes(m);
    const long long ngfx = per > 0 ? (long long)m.bgfx.size() / per : 0;
    // Only a derived count is tested, since a numblockgfx of zero or more is what the header gets
    // instead.
    if (m.numblockgfx < 0 && ngfx > 32767)
        return fail(std::to_string(ngfx) +
                    " graphic blocks are more than the header's count holds (32767)");
    if (m.anims.size() > 0x7fffffffULL / 16 || m.animseq.size() > 0x7fffffffULL / 8)
        return fail("the animations are too many to store");
    // Four bytes for each sequence entry and 16 for each animation record, plus one record more.
    const long long andt =
        4LL * (long long)m.animseq.size() + 16LL * ((long long)m.anims.size() + 1);
    if (m.has_anims && andt > 0x7fffffffLL) return fail("the animations are too many to store");
    // Leaves 1 MiB under the 32-bit length limit for the rest of the file.
    if (m.bgfx.size() > 0xfff00000ULL) return fail("the graphics are too large for a map file");
    if (stores_offsets(m)) {
        const std::string instead = "; use map type 1, 2 or 3, which store block and animation "
                                    "numbers instead of byte offsets";
        /* Cells: 16-bit byte offsets, of block records forward and of
         * 16-byte animation records back from the end. */
        for (int l = 0; l < 8; l++) {
            const std::vector<int16_t> &cells = m.layers[l];
            for (size_t i = 0; i < cells.size(); i++) {
                const long long v = cells[i];
                // With 32-byte records block 1023 lies at 32736 and passes, while block 1024 at
                // 32768 is refused. Backwards, cell -2048 gives -32768 and passes, -2049 does not.
                const long long off = v >= 0 ? v * m.blockstrsize : v * 16;
                if (off >= -32768 && off <= 32767) continue;
                const size_t w = size_t(m.width > 0 ? m.width : 1);
                // Cells run row by row: index 25 in a map 10 wide is cell (5, 2).
                const std::string at = "cell (" + std::to_string(i % w) + ", " +
                                       std::to_string(i / w) + ") of layer " + std::to_string(l);
                if (v >= 0)
                    return fail(type + " stores a cell as a 16-bit byte offset: block " +
                                std::to_string(v) + " in " + at + " lies at byte " +
                                std::to_string(off) + " of the block records, beyond 32767" +
                                instead);
                return fail(type + " stores a cell as a 16-bit byte offset: animation " +
                            std::to_string(v + (long long)m.anims.size()) + " of " +
                            std::to_string(m.anims.size()) + " in " + at + " lies " +
                            std::to_string(-off) +
                            " bytes back from the end of the animations, beyond 32768 (at "
                            "most 2048 animations)" +
                            instead);
            }
        }
        /* Graphics: 32-bit byte offsets into the graphics chunk. */
        for (size_t k = 0; k < m.blocks.size(); k++) {
            const Block &b = m.blocks[k];
            for (int32_t g : {b.bg, b.fg, b.fg2, b.fg3})
                if ((long long)g * per > 0x7fffffffLL || (long long)g * per < -0x80000000LL)
                    return fail(type + " stores graphics as 32-bit byte offsets: graphic " +
                                std::to_string(g) + " of block record " + std::to_string(k) +
                                " lies beyond them" + instead);
        }
        // Frames are block numbers here and are scaled by the record size, not by the graphic
        // size.
        for (int32_t v : m.animseq)
            if ((long long)v * m.blockstrsize > 0x7fffffffLL ||
                (long long)v * m.blockstrsize < -0x80000000LL)
                return fail(type + " stores animation frames as 32-bit byte offsets: block " +
                            std::to_string(v) + " lies beyond them" + instead);
    }
    return true;
}

/* Appends chunk tag with data to out; declared as in chunk(). */
static void add_chunk(Bytes &out, const std::string &tag, const Bytes &data, long declared = -1) {
    // A tag shorter than four characters is filled with spaces, a longer one is cut.
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(i < int(tag.size()) ? tag[size_t(i)] : ' '));
    // A declared length of zero or more is written as it is, even when it differs from the data's
    // size. The data follows whole either way, without a pad byte.
    put32be(out, uint32_t(declared >= 0 ? declared : long(data.size())));
    out.insert(out.end(), data.begin(), data.end());
}

Bytes chunk(const std::string &tag, const Bytes &data, long declared) {
    Bytes c;
    add_chunk(c, tag, data, declared);
    return c;
}

Bytes container(const Bytes &chunks, long declared_L) {
    Bytes f = {'F', 'O', 'R', 'M'};
    // The length covers the FMAP tag as well as the chunks, hence the 4: 100 bytes of chunks give
    // 104.
    put32be(f, uint32_t(declared_L >= 0 ? declared_L : long(chunks.size() + 4)));
    f.push_back('F');
    f.push_back('M');
    f.push_back('A');
    f.push_back('P');
    f.insert(f.end(), chunks.begin(), chunks.end());
    return f;
}

/* The container as container(chunk(...) + ...) makes it, written in one
 * buffer: the FORM length is filled in at the end. */
Bytes write(const Map &m) {
    Bytes f = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'F', 'M', 'A', 'P'};
    /* Room for the whole file, so that the large chunks are copied once:
     * every chunk's 8-byte head, the records and the raw chunks included. */
    size_t size = 256 + m.cmap.size() + m.bgfx.size() + m.agfx.size() + m.novc.size();
    for (const std::vector<int16_t> &l : m.layers)
        size += 8 + 2 * l.size();
    size += m.blocks.size() * size_t(m.blockstrsize > 32 ? m.blockstrsize : 32);
    size += 4 * m.animseq.size() + 16 * (m.anims.size() + 1);
    for (const std::vector<Chunk> *raw : {&m.before, &m.after})
        for (const Chunk &c : *raw)
            size += 8 + c.data.size();
    f.reserve(size);
    for (const Chunk &c : m.before)
        add_chunk(f, c.tag, c.data);
    add_chunk(f, "MPHD", mphd_data(m));
    // The has_ flags decide here, so a flagged chunk is written even when its data is empty; the
    // graphics chunks below go by their data instead.
    if (m.has_cmap) add_chunk(f, "CMAP", m.cmap);
    if (m.has_bkdt) add_chunk(f, "BKDT", bkdt_data(m));
    if (m.has_anims) add_chunk(f, "ANDT", andt_data(m));
    if (m.agfx_first && !m.agfx.empty()) add_chunk(f, "AGFX", m.agfx);
    if (!m.bgfx.empty()) add_chunk(f, "BGFX", m.bgfx);
    if (!m.agfx_first && !m.agfx.empty()) add_chunk(f, "AGFX", m.agfx);
    if (m.has_novc) {
        Bytes t(m.novc.begin(), m.novc.end());
        // The closing zero byte is part of the data and counted in the chunk's length.
        t.push_back(0);
        add_chunk(f, "NOVC", t);
    }
    // The table's order is the order of the layer chunks in the file. Entries with a negative
    // layer are not layers, and an empty layer gets no chunk.
    for (const MapChunkType &t : mapchunktypes) {
        if (t.layer < 0 || m.layers[t.layer].empty()) continue;
        /* The layer's data goes straight into the file; its length after. */
        const size_t at = f.size();
        // Writes the 8-byte head with length 0. The place is kept as an index because appending
        // may move the buffer.
        add_chunk(f, t.tag, Bytes());
        append_layer_data(f, m, t.layer);
        // The length sits 4 bytes into the head, and the head itself is not counted: a chunk begun
        // at 100 that ends at 308 holds 200 bytes.
        set32be(f, at + 4, uint32_t(f.size() - at - 8));
    }
    for (const Chunk &c : m.after)
        add_chunk(f, c.tag, c.data);
    // Last, once nothing more is appended: everything after the FORM tag and its length field.
    set32be(f, 4, uint32_t(f.size() - 8));
    return f;
}

bool write_bytes(const Bytes &b, const std::string &path) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    /* fwrite must not be handed the null data of an empty vector. */
    bool ok = b.empty() || fwrite(b.data(), 1, b.size(), f) == b.size();
    // fclose comes first so that the file is closed even after a short write, and because buffered
    // bytes may fail only then. A file left incomplete is not removed.
    return fclose(f) == 0 && ok;
}

bool write_file(const Map &m, const std::string &path) {
    return write_bytes(write(m), path);
}

} // namespace mapwriter
