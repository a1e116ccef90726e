/* tiledcodec.cpp - layer data of Tiled maps: CSV, base64, and the zlib, gzip
 * and zstd streams inside it, both ways. Decompression never produces more
 * than the layer needs, so a stream that inflates past it fails at once. */
#include "tiledmodel.h"

#include <stdio.h>
#include <string.h>

#include <zlib.h>
#include <zstd.h>

namespace tiled {

// Gives the 6-bit value of one base64 digit, or -1 for any other character. '=' and white space
// give -1 too, so base64_decode has to handle both before it calls this.
static int b64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Gathers four digits of 6 bits each in acc and emits them as three bytes: "TWFu" gives 19, 22, 5,
// 46, which is 0x4D616E, the bytes of "Man". Empty text succeeds with no bytes. On failure out
// keeps whatever was decoded so far, so callers must go by the result.
bool base64_decode(const std::string &text, std::vector<uint8_t> &out, std::string &why) {
    out.clear();
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int have = 0, pad = 0;
    for (unsigned char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '=') {
            pad++;
            continue;
        }
        int v = b64_value(c);
        // A digit after any '=' ends the decode here, so two padded texts joined together, such as
        // "QQ==QQ==", are refused and not read as one.
        if (v < 0 || pad) {
            why = pad ? "base64 data goes on after its padding" : "a character that is not base64";
            return false;
        }
        acc = acc << 6 | (uint32_t)v;
        if (++have == 4) {
            out.push_back((uint8_t)(acc >> 16));
            out.push_back((uint8_t)(acc >> 8));
            out.push_back((uint8_t)acc);
            have = 0;
            acc = 0;
        }
    }
    /* A final group of 2 or 3 characters holds 1 or 2 bytes; 1 is truncated. */
    if (have == 1 || (have == 0 && pad) || (have && pad && have + pad != 4)) {
        // Padding may be left out altogether but not be half there: "QQ" and "QQ==" both pass,
        // while "QQ=" fails because 2 + 1 is not 4. Padding after a whole group, as in "QUJD=",
        // fails as well.
        why = "the base64 data is truncated";
        return false;
    }
    // Two digits leave 12 bits in acc, of which the low 4 are dropped: "QQ" is 16 << 6 | 16 =
    // 1040, and 1040 >> 4 = 65. Three digits leave 18 bits, so the two bytes sit above bits 10 and
    // 2.
    if (have == 2) out.push_back((uint8_t)(acc >> 4));
    if (have == 3) {
        out.push_back((uint8_t)(acc >> 10));
        out.push_back((uint8_t)(acc >> 2));
    }
    return true;
}

std::string base64_encode(const uint8_t *data, size_t size) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    // Four characters for each group of three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
    s.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    // The test adds to i because size is unsigned: size - 3 would wrap round for inputs shorter
    // than three bytes.
    for (; i + 3 <= size; i += 3) {
        uint32_t v = (uint32_t)data[i] << 16 | (uint32_t)data[i + 1] << 8 | data[i + 2];
        s += digits[v >> 18];
        s += digits[(v >> 12) & 63];
        s += digits[(v >> 6) & 63];
        s += digits[v & 63];
    }
    // A lone byte is placed as the top of a 24-bit group, with zero bits below it. For 65 the two
    // digits are 65 >> 2 = 16 and (65 & 3) << 4 = 16, giving "QQ==".
    if (size - i == 1) {
        uint32_t v = (uint32_t)data[i] << 16;
        s += digits[v >> 18];
        s += digits[(v >> 12) & 63];
        s += "==";
    } else if (size - i == 2) {
        uint32_t v = (uint32_t)data[i] << 16 | (uint32_t)data[i + 1] << 8;
        s += digits[v >> 18];
        s += digits[(v >> 12) & 63];
        s += digits[(v >> 6) & 63];
        s += '=';
    }
    return s;
}

/* zlib and gzip through one inflater: windowBits 15 for zlib, 31 for gzip. */
static bool inflate_z(const std::vector<uint8_t> &in, int wbits, size_t need, uint8_t *dst,
                      std::string &why) {
    z_stream z;
    // The zeroed allocator fields make zlib use its own default allocator.
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, wbits) != Z_OK) {
        why = "the inflater cannot start";
        return false;
    }
    z.next_in = const_cast<Bytef *>(in.data());
    // Neither this cast nor the one for need loses bits, since inflate_into has refused sizes
    // above 0xffffffff.
    z.avail_in = (uInt)in.size();
    z.next_out = dst;
    z.avail_out = (uInt)need;
    // All input and all the room are given at once, so Z_BUF_ERROR means one of them ran out.
    // avail_out tells which: 0 is a full layer, anything else is input that ended early.
    int r = inflate(&z, Z_FINISH);
    bool more = false;
    if (r == Z_BUF_ERROR && z.avail_out == 0) {
        /* The buffer is full: the stream must end here, holding nothing more. */
        uint8_t extra;
        // A stream of exactly need bytes may still have its end marker and checksum unread. This
        // call lets inflate reach them, and a byte landing in extra proves that the data goes on.
        // With need = 400, a 401st byte takes avail_out from 1 to 0.
        z.next_out = &extra;
        z.avail_out = 1;
        r = inflate(&z, Z_FINISH);
        more = z.avail_out == 0;
    }
    // Frees the inflater's state ahead of all the returns below. The counters read there, avail_in
    // and total_out, are fields of z itself and stay valid.
    inflateEnd(&z);
    if (more) {
        why = "the compressed data inflates past the size of the layer";
        return false;
    }
    if (r != Z_STREAM_END) {
        why = r == Z_DATA_ERROR ? "the compressed data is corrupt"
                                : "the compressed data is truncated";
        return false;
    }
    /* One stream and nothing after it: bytes past its end (garbage, or a
     * second stream) would be data no reader of the map sees. */
    if (z.avail_in != 0) {
        why = "the compressed data goes on after the end of its stream";
        return false;
    }
    if (z.total_out != need) {
        why = "the compressed data holds " + std::to_string(z.total_out) +
              " bytes, the layer needs " + std::to_string(need);
        return false;
    }
    return true;
}

static bool inflate_zstd(const std::vector<uint8_t> &in, size_t need, uint8_t *dst,
                         std::string &why) {
    ZSTD_DStream *d = ZSTD_createDStream();
    if (!d) {
        why = "the zstd decoder cannot start";
        return false;
    }
    ZSTD_initDStream(d);
    /* A window far beyond the layer would be an allocation the input chose. */
    ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, 27);
    /* One byte of room past the layer tells a stream that goes on. */
    uint8_t extra;
    ZSTD_inBuffer ib = {in.data(), in.size(), 0};
    ZSTD_outBuffer ob = {dst, need, 0};
    bool over = false;
    // Starts non-zero so that empty input still enters the loop, makes no progress, and is
    // reported as truncated.
    size_t r = 1;
    while (ib.pos < ib.size || r != 0) {
        size_t before_in = ib.pos, before_out = ob.pos;
        // Returns 0 once a frame is fully decoded and flushed, an error code, or otherwise a
        // non-zero hint that more is to come.
        r = ZSTD_decompressStream(d, &ob, &ib);
        if (ZSTD_isError(r)) {
            ZSTD_freeDStream(d);
            why = std::string("the zstd data is corrupt (") + ZSTD_getErrorName(r) + ")";
            return false;
        }
        // Once over is set, ob points at extra, so any output at all is a byte beyond the layer.
        if (over && ob.pos > 0) {
            ZSTD_freeDStream(d);
            why = "the compressed data inflates past the size of the layer";
            return false;
        }
        if (r == 0 && ib.pos == ib.size) break;
        if (r == 0) {
            /* One frame and nothing after it, as for zlib. */
            ZSTD_freeDStream(d);
            why = "the compressed data goes on after the end of its stream";
            return false;
        }
        if (!over && ob.pos == need && r != 0) {
            /* The layer is full but the frame is not done: room for one more byte. */
            over = true;
            // dst has no room left, but the decoder may still have to read the end of the frame.
            // The swap lets it do so without writing past dst.
            ob = {&extra, 1, 0};
            continue;
        }
        // The break leaves r non-zero, which the check after the loop turns into the truncation
        // error.
        if (ib.pos == before_in && ob.pos == before_out) break; /* no progress: truncated */
    }
    // ob has been counting in extra, where it stayed at 0. The swap happened only when dst was
    // full, so the true count is need.
    if (over) ob.pos = need;
    ZSTD_freeDStream(d);
    if (r != 0) {
        why = "the compressed data is truncated";
        return false;
    }
    if (ob.pos != need) {
        why = "the compressed data holds " + std::to_string(ob.pos) + " bytes, the layer needs " +
              std::to_string(need);
        return false;
    }
    return true;
}

// Picks the decoder by name; dst must have room for need bytes. An empty compression is unknown
// here, so callers deal with uncompressed data themselves.
static bool inflate_into(const std::string &compression, const std::vector<uint8_t> &in,
                         size_t need, uint8_t *dst, std::string &why) {
    // zlib counts its buffers in 32-bit fields, so larger sizes would be cut short by the casts in
    // inflate_z.
    if (in.size() > 0xffffffffu || need > 0xffffffffu) {
        why = "the compressed data is too large";
        return false;
    }
    if (compression == "zlib") return inflate_z(in, 15, need, dst, why);
    if (compression == "gzip") return inflate_z(in, 31, need, dst, why);
    if (compression == "zstd") return inflate_zstd(in, need, dst, why);
    why = "unknown compression \"" + compression + "\"";
    return false;
}

bool inflate_exact(const std::string &compression, const std::vector<uint8_t> &in, size_t need,
                   std::vector<uint8_t> &out, std::string &why) {
    // The room is made before anything is checked, so the caller has to bound need first, as
    // unpack_bytes does. After a failure out still has need bytes, with unusable contents.
    out.resize(need);
    return inflate_into(compression, in, need, out.data(), why);
}

bool deflate_data(const std::string &compression, const std::vector<uint8_t> &in,
                  std::vector<uint8_t> &out, std::string &why) {
    if (compression == "zstd") {
        // The bound is the worst case for this input size, so a single call is enough; out is then
        // cut to the n bytes really written.
        out.resize(ZSTD_compressBound(in.size()));
        size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
        if (ZSTD_isError(n)) {
            why = ZSTD_getErrorName(n);
            return false;
        }
        out.resize(n);
        return true;
    }
    if (compression != "zlib" && compression != "gzip") {
        why = "unknown compression \"" + compression + "\"";
        return false;
    }
    z_stream z;
    memset(&z, 0, sizeof z);
    // windowBits 31 is 15 plus the 16 that asks zlib for a gzip wrapper, matching what
    // inflate_into passes when reading.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, compression == "gzip" ? 31 : 15, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        why = "the compressor cannot start";
        return false;
    }
    // deflateBound depends on the settings given to deflateInit2, so it has to come after it. With
    // that much room one Z_FINISH call can complete the stream, and any result but Z_STREAM_END is
    // a failure.
    out.resize(deflateBound(&z, (uLong)in.size()) + 32);
    z.next_in = const_cast<Bytef *>(in.data());
    z.avail_in = (uInt)in.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    int r = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (r != Z_STREAM_END) {
        why = "the compressor failed";
        return false;
    }
    return true;
}

// On success cells holds exactly count values. On failure it may be empty or partly filled, so it
// must not be used.
bool decode_cells(const std::string &text, const std::string &encoding,
                  const std::string &compression, size_t count, Gids &cells, std::string &why) {
    cells.clear();
    if (encoding == "csv") {
        if (!compression.empty()) {
            why = "CSV data cannot be compressed";
            return false;
        }
        const char *p = text.c_str(), *end = p + text.size();
        while (p < end) {
            while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
                p++;
            if (p == end) break;
            // Each value must start with a digit, which refuses signs and also empty fields: in
            // "1,,2" the second comma is met here.
            if (*p < '0' || *p > '9') {
                why = "CSV data holds something that is not a tile id";
                return false;
            }
            unsigned long long v = 0;
            while (p < end && *p >= '0' && *p <= '9') {
                v = v * 10 + (unsigned)(*p - '0');
                // Tested after every digit, so v cannot overflow its 64 bits however long the
                // number is. 4294967295 passes and 4294967296 does not.
                if (v > 0xffffffffull) {
                    why = "a tile id in the CSV data is out of range";
                    return false;
                }
                p++;
            }
            // Tested before the push, so overlong text cannot grow cells past count.
            if (cells.size() == count) {
                why = "the CSV data holds more than the " + std::to_string(count) +
                      " cells of the layer";
                return false;
            }
            cells.push_back((uint32_t)v);
            while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
                p++;
            if (p < end) {
                if (*p != ',') {
                    why = "CSV data holds something that is not a tile id";
                    return false;
                }
                // A comma after the last value is accepted: for "1,2,\n" the next round skips the
                // line break, finds the end and stops with two cells. Values parted by white space
                // alone, as in "1 2", are refused above.
                p++;
            }
        }
        if (cells.size() != count) {
            why = "the CSV data holds " + std::to_string(cells.size()) + " cells, the layer has " +
                  std::to_string(count);
            return false;
        }
        return true;
    }
    if (encoding != "base64") {
        why = "unknown encoding \"" + encoding + "\"";
        return false;
    }
    /* Base64 text longer than the cells could need even uncompressed is not
     * worth decoding; compressed text is shorter still. */
    if (text.size() / 4 > count * 4 + 1024 * 1024) {
        // For 100 cells the limit is 400 + 1048576 groups of four characters, white space
        // included.
        why = "the base64 data is far longer than the layer needs";
        return false;
    }
    std::vector<uint8_t> raw;
    if (!base64_decode(text, raw, why)) return false;
    // Only uncompressed data can be measured here; for compressed data the decoders check the
    // inflated size against count * 4.
    if (compression.empty() && raw.size() != count * 4) {
        why = "the base64 data holds " + std::to_string(raw.size()) + " bytes, the layer needs " +
              std::to_string(count * 4);
        return false;
    }
    /* Cells are stored little-endian, 4 bytes each: on a little-endian
     * machine the stream inflates straight into them. */
    const uint32_t one = 1;
    // Looks at the first byte in memory of the value 1, which is 1 only when the low byte is
    // stored first.
    bool little = *(const uint8_t *)&one == 1;
    // The copy and the inflaters write through a bare pointer, so the cells must exist beforehand.
    cells.resize(count);
    if (little) {
        if (compression.empty()) {
            memcpy(cells.data(), raw.data(), count * 4);
            return true;
        }
        return inflate_into(compression, raw, count * 4, (uint8_t *)cells.data(), why);
    }
    std::vector<uint8_t> bytes;
    if (!compression.empty() && !inflate_exact(compression, raw, count * 4, bytes, why))
        return false;
    const uint8_t *b = compression.empty() ? raw.data() : bytes.data();
    for (size_t i = 0; i < count; i++)
        cells[i] = (uint32_t)b[4 * i] | (uint32_t)b[4 * i + 1] << 8 | (uint32_t)b[4 * i + 2] << 16 |
                   (uint32_t)b[4 * i + 3] << 24;
    return true;
}

bool encode_cells(const uint32_t *cells, size_t count, int width, const std::string &encoding,
                  const std::string &compression, std::string &out, std::string &why) {
    out.clear();
    if (encoding == "csv") {
        out += "\n";
        char buf[16];
        for (size_t i = 0; i < count; i++) {
            snprintf(buf, sizeof buf, "%u", cells[i]);
            out += buf;
            // The comma comes before the row's line break and is left off after the last cell: 1,
            // 2, 3, 4 at width 2 becomes "\n1,2,\n3,4\n". A width of 0 or less puts all cells on
            // one line.
            if (i + 1 < count) out += ',';
            if (width > 0 && (i + 1) % (size_t)width == 0) out += '\n';
        }
        return true;
    }
    if (encoding != "base64") {
        why = "unknown encoding \"" + encoding + "\"";
        return false;
    }
    std::vector<uint8_t> raw(count * 4), packed;
    for (size_t i = 0; i < count; i++) {
        // Shifts fix the byte order whatever the machine: 0x01020304 is stored as 04 03 02 01, the
        // order decode_cells expects.
        raw[4 * i] = (uint8_t)cells[i];
        raw[4 * i + 1] = (uint8_t)(cells[i] >> 8);
        raw[4 * i + 2] = (uint8_t)(cells[i] >> 16);
        raw[4 * i + 3] = (uint8_t)(cells[i] >> 24);
    }
    if (!compression.empty()) {
        if (!deflate_data(compression, raw, packed, why)) return false;
        out = base64_encode(packed.data(), packed.size());
    } else {
        out = base64_encode(raw.data(), raw.size());
    }
    return true;
}

} // namespace tiled

#include "tiledscheme.h"

namespace tiled {

// The inverse of unpack_bytes. A failure returns an empty string, which no success can, since the
// length alone already encodes to text. For 300 bytes the length is stored as 2C 01 00 00.
std::string pack_bytes(const std::vector<uint8_t> &raw) {
    /* A 4-byte length first, so that the inflate is bounded by it. */
    uint32_t n = (uint32_t)raw.size();
    std::vector<uint8_t> out(4), packed;
    for (int i = 0; i < 4; i++)
        out[i] = (uint8_t)(n >> (8 * i));
    std::string why;
    if (!deflate_data("zlib", raw, packed, why)) return "";
    out.insert(out.end(), packed.begin(), packed.end());
    return base64_encode(out.data(), out.size());
}

bool unpack_bytes(const std::string &text, size_t max, std::vector<uint8_t> &raw,
                  std::string &why) {
    std::vector<uint8_t> b;
    if (!base64_decode(text, b, why)) return false;
    // The subtractions of 4 from b.size() below rely on this check, as they would wrap round
    // otherwise.
    if (b.size() < 4) {
        why = "too short";
        return false;
    }
    size_t n = (size_t)b[0] | (size_t)b[1] << 8 | (size_t)b[2] << 16 | (size_t)b[3] << 24;
    if (n > max) {
        why = "says it holds " + std::to_string(n) + " bytes, more than the " +
              std::to_string(max) + " the map has room for";
        return false;
    }
    /* Deflate packs at most 1032 bytes into one, so a length beyond that of
     * the data present is a claim to refuse before the room is made. */
    if (n > (b.size() - 4) * 1032 + 64) {
        // With 10 compressed bytes present the largest length let through is 10 * 1032 + 64 =
        // 10384.
        why = "says it holds " + std::to_string(n) + " bytes, more than its " +
              std::to_string(b.size() - 4) + " compressed bytes can";
        return false;
    }
    std::vector<uint8_t> z(b.begin() + 4, b.end());
    // The stream must inflate to exactly n bytes, so a stored length that is too small is refused
    // just like one that is too large.
    return inflate_exact("zlib", z, n, raw, why);
}

} // namespace tiled
