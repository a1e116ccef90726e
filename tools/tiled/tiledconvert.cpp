/* tiledconvert.cpp - fmpconvert's work: the table of formats and the
 * direction it gives, the reads with their distinction between a file that
 * cannot be read (status 2) and one that is refused (status 1), the export's
 * files beside its output, and all-or-nothing output. */
#include "tiledconvert.h"

#include "cli.h"
#include "outfile.h"
#include "tiledscheme.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zlib.h>
#include <zstd.h>

#include <algorithm>

namespace tiled {

namespace {

/* The largest Tiled file (map or tileset) the import reads; the export
 * refuses to write a larger one. */
const size_t MAX_TILED_FILE = (size_t)64 << 20;

const Format formats[] = {
    {"fmp", true, nullptr, nullptr, nullptr, nullptr},
    {"tmx", false, "tsx", read_tmx, write_tmx, write_tsx},
    {"tmj", false, "tsj", read_tmj, write_tmj, write_tsj},
    {"json", false, "tsj", read_tmj, write_tmj, write_tsj},
};

/* Reads our map file path into d: the one input reader of the tools
 * (regular files only, at most the engine's memory ceiling), then the
 * engine's reader of map images. CLI_DONE, CLI_FAILED (the file cannot be
 * read) or CLI_REFUSED, with the reason in why. */
int read_record(const std::string &path, MapData &d, std::string &why) {
    memset(&d, 0, sizeof d);
    std::vector<unsigned char> bytes;
    if (!cli_read_input(path, MapSetMemoryLimit(-1), bytes, why)) {
        why = path + ": " + why;
        return CLI_FAILED;
    }
    int rc;
    if (bytes.size() >= 4 && memcmp(bytes.data(), "FORM", 4) == 0) {
        rc = MapReadImage(bytes.data(), (long)bytes.size(), &d);
    } else {
        /* A packed map file: the engine's file reader unpacks it as it reads. */
        std::vector<unsigned char>().swap(bytes);
        rc = MapReadFile(path.c_str(), &d);
    }
    if (rc != 0) {
        why = path + ": " + maperrortext;
        return maperror == MAPERR_NOOPEN ? CLI_FAILED : CLI_REFUSED;
    }
    return CLI_DONE;
}

/* Pieces of text, sent on to a sink in blocks of about a megabyte. */
struct Buffered {
    const TextSink &sink;
    std::string buf;
    bool ok = true;
    void put(const char *p, size_t n) {
        buf.append(p, n);
        if (buf.size() >= (1u << 20)) flush();
    }
    void put(const std::string &s) { put(s.data(), s.size()); }
    void flush() {
        if (ok && !buf.empty()) ok = sink(buf);
        buf.clear();
    }
};

/* A place in the writer's text that export_map left empty: the cells of a
 * tile layer (the text from..to inside its data), or the value of a group's
 * fmp.cells property (the placeholder there). */
struct Hole {
    size_t from, to;
    bool cells;
    size_t index; /* tile layer, or our layer */
};

/* The cells of tile layer i as the writer writes them in CSV, without
 * holding them: TMX text, or the lines of a JSON array indented by indent. */
void put_csv(Buffered &b, const MapData &d, const Export &ex, size_t i, bool json, size_t indent) {
    const ExportSource &src = ex.sources[i];
    const size_t n = (size_t)d.width * d.height, w = (size_t)d.width;
    const short *v = d.layers[src.layer];
    const long nanims = d.anims ? d.numanims : 0;
    if (json && n == 0) return b.put("[]", 2);
    b.put(json ? "[\n" : "\n");
    const std::string pad(indent + 1, ' ');
    char num[16];
    for (size_t c = 0; c < n; c++) {
        uint32_t g = v[c] >= 0 ? ex.block_gids[(size_t)v[c] * 4 + src.slot]
                               : ex.anim_gids[(size_t)(nanims + v[c]) * 4 + src.slot];
        if (json) b.put(pad);
        int k = snprintf(num, sizeof num, "%u", g);
        b.put(num, (size_t)k);
        if (c + 1 < n) b.put(",", 1);
        if (json || (c + 1) % w == 0) b.put("\n", 1);
    }
    if (json) {
        b.put(std::string(indent, ' '));
        b.put("]", 1);
    }
}

/* Base64 of bytes as they come, sent on in whole groups of three (the
 * rest waits for the next bytes or for finish). */
struct Base64Out {
    Buffered &b;
    std::vector<uint8_t> carry;
    void put(const uint8_t *p, size_t n) {
        carry.insert(carry.end(), p, p + n);
        if (carry.size() < (48u << 10)) return;
        size_t k = carry.size() / 3 * 3;
        b.put(base64_encode(carry.data(), k));
        carry.erase(carry.begin(), carry.begin() + (long)k);
    }
    void finish() {
        b.put(base64_encode(carry.data(), carry.size()));
        carry.clear();
    }
};

/* Bytes compressed as they come (compression "", "zlib" or "zstd", as
 * deflate_data compresses them whole) into a Base64Out. */
class Packer {
  public:
    Packer(Base64Out &out, const std::string &compression) : out_(out), how_(compression) {}
    ~Packer() {
        if (zlib_) deflateEnd(&z_);
        ZSTD_freeCCtx(zstd_);
    }
    /* Starts a stream of total bytes. */
    bool begin(size_t total, std::string &why) {
        if (how_ == "zlib") {
            memset(&z_, 0, sizeof z_);
            zlib_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8,
                                 Z_DEFAULT_STRATEGY) == Z_OK;
            if (!zlib_) why = "the compressor cannot start";
            return zlib_;
        }
        if (how_ == "zstd") {
            zstd_ = ZSTD_createCCtx();
            if (!zstd_ || ZSTD_isError(ZSTD_CCtx_setParameter(zstd_, ZSTD_c_compressionLevel, 3)) ||
                ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(zstd_, total))) {
                why = "the compressor cannot start";
                return false;
            }
            return true;
        }
        return how_.empty() || (why = "unknown compression \"" + how_ + "\"", false);
    }
    bool put(const uint8_t *p, size_t n, std::string &why) { return run(p, n, false, why); }
    bool finish(std::string &why) {
        if (!run(nullptr, 0, true, why)) return false;
        out_.finish();
        return true;
    }

  private:
    bool run(const uint8_t *p, size_t n, bool end, std::string &why) {
        if (how_.empty()) {
            out_.put(p, n);
            return true;
        }
        uint8_t buf[1 << 16];
        if (zlib_) {
            z_.next_in = const_cast<Bytef *>(p);
            z_.avail_in = (uInt)n;
            int r;
            do {
                z_.next_out = buf;
                z_.avail_out = sizeof buf;
                r = deflate(&z_, end ? Z_FINISH : Z_NO_FLUSH);
                if (r == Z_STREAM_ERROR) return (why = "the compressor failed", false);
                out_.put(buf, sizeof buf - z_.avail_out);
            } while (z_.avail_out == 0 || z_.avail_in > 0 || (end && r != Z_STREAM_END));
            return true;
        }
        ZSTD_inBuffer in = {p, n, 0};
        for (;;) {
            ZSTD_outBuffer o = {buf, sizeof buf, 0};
            size_t left = ZSTD_compressStream2(zstd_, &o, &in, end ? ZSTD_e_end : ZSTD_e_continue);
            if (ZSTD_isError(left)) return (why = ZSTD_getErrorName(left), false);
            out_.put(buf, o.pos);
            if (end ? left == 0 : in.pos == in.size && o.pos < o.size) return true;
        }
    }

    Base64Out &out_;
    std::string how_;
    z_stream z_;
    bool zlib_ = false;
    ZSTD_CCtx *zstd_ = nullptr;
};

/* The cells of tile layer i as base64 (of compression), without holding
 * them: as encode_cells encodes them, 4 bytes a cell, little-endian. */
bool put_packed_cells(Buffered &b, const MapData &d, const Export &ex, size_t i,
                      const std::string &compression, std::string &why) {
    const ExportSource &src = ex.sources[i];
    const size_t n = (size_t)d.width * d.height;
    const short *v = d.layers[src.layer];
    const long nanims = d.anims ? d.numanims : 0;
    Base64Out out{b, {}};
    Packer pack(out, compression);
    if (!pack.begin(n * 4, why)) return false;
    uint8_t raw[1 << 16];
    size_t k = 0;
    for (size_t c = 0; c < n; c++) {
        uint32_t g = v[c] >= 0 ? ex.block_gids[(size_t)v[c] * 4 + src.slot]
                               : ex.anim_gids[(size_t)(nanims + v[c]) * 4 + src.slot];
        raw[k] = (uint8_t)g, raw[k + 1] = (uint8_t)(g >> 8), raw[k + 2] = (uint8_t)(g >> 16),
        raw[k + 3] = (uint8_t)(g >> 24);
        if ((k += 4) == sizeof raw) {
            if (!pack.put(raw, k, why)) return false;
            k = 0;
        }
    }
    return pack.put(raw, k, why) && pack.finish(why);
}

/* The fmp.cells value of our layer k, without holding it: as pack_bytes
 * packs it, the byte count first, then the cell values, zlib-compressed,
 * all in base64. */
bool put_values(Buffered &b, const MapData &d, int k, std::string &why) {
    const size_t n = (size_t)d.width * d.height;
    const short *v = d.layers[k];
    Base64Out out{b, {}};
    const uint32_t bytes = (uint32_t)(n * 2);
    const uint8_t head[4] = {(uint8_t)bytes, (uint8_t)(bytes >> 8), (uint8_t)(bytes >> 16),
                             (uint8_t)(bytes >> 24)};
    out.put(head, 4);
    Packer pack(out, "zlib");
    if (!pack.begin(n * 2, why)) return false;
    uint8_t raw[1 << 16];
    size_t j = 0;
    for (size_t c = 0; c < n; c++) {
        raw[j] = (uint8_t)v[c], raw[j + 1] = (uint8_t)((uint16_t)v[c] >> 8);
        if ((j += 2) == sizeof raw) {
            if (!pack.put(raw, j, why)) return false;
            j = 0;
        }
    }
    return pack.put(raw, j, why) && pack.finish(why);
}

/* The places to fill in the text of a map whose tile layers have no cells
 * and whose groups' fmp.cells values are the placeholders tokens: false when
 * the text does not have them one to one (the caller then writes the whole
 * map instead). */
bool find_holes(const std::string &text, bool json, size_t layers,
                const std::vector<std::pair<int, std::string>> &tokens, std::vector<Hole> &out) {
    out.clear();
    /* Writers escape '<' and '"' in every value they write, so the start
     * of a data element or a "data" key cannot appear inside one. */
    const std::string key = json ? "\"data\":" : "<data";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        size_t from, to;
        if (json) {
            from = text.find_first_not_of(' ', at + key.size());
            if (from == std::string::npos) return false;
            char open = text[from], close = open == '[' ? ']' : '"';
            if (open != '[' && open != '"') return false;
            to = text.find(close, from + 1);
            if (to == std::string::npos) return false;
            to++;
        } else {
            if (at + key.size() >= text.size() || !strchr(" >/", text[at + key.size()])) continue;
            size_t gt = text.find('>', at);
            if (gt == std::string::npos) return false;
            if (text[gt - 1] == '/') {
                from = gt - 1, to = gt + 1; /* <data .../>: becomes <data ...>CELLS</data> */
            } else {
                from = gt + 1;
                to = text.find("</data>", from);
                if (to == std::string::npos) return false;
            }
        }
        out.push_back({from, to, true, out.size()});
    }
    if (out.size() != layers) return false;
    for (const auto &t : tokens) {
        size_t at = text.find(t.second);
        if (at == std::string::npos || text.find(t.second, at + 1) != std::string::npos)
            return false;
        out.push_back({at, at + t.second.size(), false, (size_t)t.first});
    }
    std::sort(out.begin(), out.end(), [](const Hole &a, const Hole &b) { return a.from < b.from; });
    for (size_t i = 1; i < out.size(); i++)
        if (out[i].from < out[i - 1].to) return false;
    return true;
}

/* The tile layers of a map in the order the writers meet them. */
void tile_layers(std::vector<Layer> &layers, std::vector<Layer *> &out) {
    for (Layer &l : layers) {
        if (l.kind == Layer::TILES) out.push_back(&l);
        if (l.kind == Layer::GROUP) tile_layers(l.children, out);
    }
}

/* The fmp.cells property of group g, or null. */
Property *cells_property(Layer &g) {
    for (Property &p : g.props)
        if (p.name == FMP_CELLS) return &p;
    return nullptr;
}

/* A name Tiled's formats hold and every reader gives back as it is: valid
 * UTF-8 kept, any other byte as the character of the same value, control
 * characters "_". */
std::string portable_name(const std::string &name) {
    std::string out;
    const unsigned char *p = (const unsigned char *)name.data(), *end = p + name.size();
    while (p < end) {
        unsigned c = *p;
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && p + len <= end;
        for (int k = 1; ok && k < len; k++)
            ok = (p[k] & 0xc0) == 0x80;
        if (ok && len > 1) {
            /* Overlong forms, surrogates and values past U+10FFFF are not UTF-8. */
            unsigned v = len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
            for (int k = 1; k < len; k++)
                v = v << 6 | (p[k] & 0x3f);
            ok = v >= (len == 2   ? 0x80u
                       : len == 3 ? 0x800u
                                  : 0x10000u) &&
                 v <= 0x10ffff && (v < 0xd800 || v > 0xdfff) && v != 0xfffe && v != 0xffff;
        }
        if (!ok) {
            out += (char)(0xc0 | c >> 6);
            out += (char)(0x80 | (c & 0x3f));
            p++;
        } else if (len == 1) {
            out += c < 0x20 || c == 0x7f ? '_' : (char)c;
            p++;
        } else {
            out.append((const char *)p, (size_t)len);
            p += len;
        }
    }
    return out;
}

std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string stem_of(const std::string &path) {
    std::string name = path.substr(folder_of(path).size());
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

int import_file(const std::string &in, const std::string &out, const Format &fmt,
                const ConvertOptions &opt, ConvertReport &rep) {
    /* Reads that fail at the file level make the status 2, not 1. */
    bool unreadable = false;
    FileReader files = file_reader(MAX_TILED_FILE);
    FileReader reader = [&](const std::string &path, std::string &bytes, std::string &why) {
        if (files(path, bytes, why)) return true;
        unreadable = true;
        return false;
    };
    PictureReader pictures = [&](const std::string &path, Picture &pic, std::string &why) {
        /* A picture that cannot be read at all (missing, not a regular
         * file) is status 2; one that reads but is refused is 1. */
        const PictureLimits lim;
        std::vector<unsigned char> bytes;
        if (!cli_read_input(path, lim.max_file_bytes, bytes, why)) {
            unreadable = true;
            return false;
        }
        return picture_read_memory(bytes.data(), bytes.size(), pic, why, lim);
    };
    Map map;
    std::string text;
    if (!read_whole(reader, in, text, rep.error) ||
        !fmt.read(text, in, dir_of(in), reader, map, rep.error))
        return unreadable ? CLI_FAILED : CLI_REFUSED;
    std::string().swap(text);
    ImportResult res;
    if (!import_map(map, in, opt.import, pictures, res, rep.error)) {
        rep.notes = res.notes;
        return unreadable ? CLI_FAILED : CLI_REFUSED;
    }
    rep.notes = res.notes;
    mapwriter::Bytes bytes = mapwriter::write(res.map);
    OutFile f;
    std::string why;
    if (!f.open(out, why)) {
        rep.error = out + ": cannot be written (" + why + ")";
        return CLI_FAILED;
    }
    /* A failed write is kept and reported by commit, with its reason. */
    f.write(bytes.data(), bytes.size());
    if (!f.commit(why)) {
        rep.error = out + ": cannot be written (" + why + ")";
        return CLI_FAILED;
    }
    return CLI_DONE;
}

int export_file(const std::string &in, const std::string &out, const Format &fmt,
                const ConvertOptions &opt, ConvertReport &rep) {
    const std::string ts_path = export_side_path(out, fmt.tileset_extension),
                      png_path = export_side_path(out, "png");
    /* The tileset and its picture go beside the map under names the user
     * did not give: an existing file there is replaced only when asked, and
     * never one that is not a regular file. */
    struct Side {
        const std::string &path;
        const char *what;
    } sides[] = {{ts_path, "its tileset"}, {png_path, "the tileset picture"}};
    for (const Side &s : sides) {
        std::string why;
        if (out_same_file(s.path, in) || out_same_file(s.path, out)) {
            rep.error =
                s.path + ": is the input or output file; the export writes " + s.what + " there";
            return CLI_FAILED;
        }
        if (out_may_write_beside(s.path, opt.force, why)) continue;
        rep.error = why == "exists" ? s.path + ": exists; the export writes " + s.what +
                                          " there. Give --force to replace it, or another -o name"
                                    : s.path + ": " + why + "; the export writes " + s.what +
                                          " there, and never through a link or into a special file";
        return CLI_FAILED;
    }

    MapData d;
    int st = read_record(in, d, rep.error);
    if (st != CLI_DONE) return st;
    struct Free {
        MapData *d;
        ~Free() { MapDataFree(d); }
    } guard{&d};
    ExportOptions eo;
    eo.encoding = opt.encoding;
    eo.tick_ms = opt.tick_ms;
    eo.name = stem_of(ts_path);
    eo.tileset_file = ts_path.substr(folder_of(ts_path).size());
    eo.picture_file = png_path.substr(folder_of(png_path).size());
    eo.cells = false;
    Export ex;
    std::string why;
    if (!export_map(d, eo, ex, why)) {
        rep.error = in + ": " + why;
        return CLI_REFUSED;
    }
    rep.notes = ex.notes;
    std::string ts_text;
    std::vector<unsigned char> png;
    if (!fmt.write_tileset(ex.tileset, ts_text, why) || !picture_write_png(ex.picture, png)) {
        rep.error = in + ": cannot be written as a Tiled map (" + why + ")";
        return CLI_REFUSED;
    }
    Picture().rgba.swap(ex.picture.rgba);

    OutFile fm, ft, fp;
    struct Open {
        OutFile &f;
        const std::string &path;
        OutFile::Kind kind;
    } opens[] = {
        {fm, out, OutFile::NAMED}, {ft, ts_path, OutFile::BESIDE}, {fp, png_path, OutFile::BESIDE}};
    for (const Open &o : opens)
        if (!o.f.open(o.path, why, o.kind)) {
            rep.error = o.path + ": cannot be written (" + why + ")";
            return CLI_FAILED;
        }
    /* Failed writes are kept and reported by the commit, with the reason. */
    const size_t ts_bytes = ts_text.size();
    ft.write(ts_text);
    fp.write(png);
    std::string().swap(ts_text);
    std::vector<unsigned char>().swap(png);
    size_t written = 0;
    auto sink = [&](const std::string &s) {
        written += s.size();
        return fm.write(s);
    };
    if (!write_export_map(d, ex, fmt, sink, why) && !why.empty()) {
        rep.error = in + ": cannot be written as a Tiled map (" + why + ")";
        return CLI_REFUSED;
    }
    if (written > MAX_TILED_FILE || ts_bytes > MAX_TILED_FILE) {
        rep.error = in + ": the Tiled " + (written > MAX_TILED_FILE ? "map" : "tileset") +
                    " would be " + std::to_string(std::max(written, ts_bytes)) +
                    " bytes, more than the " + std::to_string(MAX_TILED_FILE) +
                    " the import reads back" +
                    (opt.encoding == "csv" || opt.encoding == "base64"
                         ? " (--encoding zlib or zstd writes less)"
                         : "");
        return CLI_REFUSED;
    }
    /* The picture first, the map last: all three appear or none, and a map
     * naming a missing tileset is the worst half-done state. */
    if (!outfile_commit_all({&fp, &ft, &fm}, why)) {
        rep.error = "cannot write " + why;
        return CLI_FAILED;
    }
    return CLI_DONE;
}

} // namespace

const Format *format_of(const std::string &path) {
    const std::string e = out_extension(path);
    for (const Format &f : formats)
        if (e == f.extension) return &f;
    return nullptr;
}

std::string export_side_path(const std::string &out, const std::string &ext) {
    return folder_of(out) + portable_name(stem_of(out)) + "." + ext;
}

bool write_export_map(const MapData &d, Export &ex, const Format &fmt, const TextSink &sink,
                      std::string &why) {
    const bool json = fmt.write == write_tmj;
    std::vector<Layer *> layers;
    tile_layers(ex.map.layers, layers);
    /* Each group's fmp.cells value a placeholder: characters every writer
     * copies as they are, and a name no other text of the map holds (that
     * is checked). */
    std::vector<std::pair<int, std::string>> tokens;
    for (Layer &g : ex.map.layers) {
        Property *p = g.kind == Layer::GROUP ? cells_property(g) : nullptr;
        int k;
        if (!p || sscanf(g.name.c_str(), "layer %d", &k) != 1 || k < 0 || k >= MAPLAYERS ||
            !d.layers[k])
            continue;
        tokens.push_back({k, "@fmp.cells." + std::to_string(k) + "@"});
        p->value = tokens.back().second;
    }
    std::string text;
    std::vector<Hole> holes;
    if (!fmt.write(ex.map, text, why)) return false;
    Buffered b{sink, "", true};
    if (layers.size() != ex.sources.size() ||
        !find_holes(text, json, ex.sources.size(), tokens, holes)) {
        /* Not the text expected: the whole map instead, every cell held. */
        for (size_t i = 0; i < layers.size() && i < ex.sources.size(); i++)
            export_cells(d, ex, i, layers[i]->gids);
        for (Layer &g : ex.map.layers)
            for (const auto &t : tokens)
                if (Property *p = cells_property(g))
                    if (p->value == t.second) p->value = export_values(d, t.first);
        if (!fmt.write(ex.map, text, why)) return false;
        b.put(text);
        b.flush();
        why.clear();
        return b.ok;
    }
    size_t at = 0;
    for (const Hole &h : holes) {
        b.put(text.data() + at, h.from - at);
        at = h.to;
        if (!h.cells) {
            if (!put_values(b, d, (int)h.index, why)) return false;
            continue;
        }
        const Layer &l = *layers[h.index];
        const bool closed = !json && text.compare(h.from, 2, "/>") == 0;
        if (closed) b.put(">", 1);
        if (l.encoding == "csv") {
            size_t line = text.rfind('\n', h.from);
            line = line == std::string::npos ? 0 : line + 1;
            size_t indent = text.find_first_not_of(' ', line) - line;
            put_csv(b, d, ex, h.index, json, indent);
        } else {
            /* As the writers lay base64 out. */
            b.put(json ? "\"" : "\n   ");
            if (!put_packed_cells(b, d, ex, h.index, l.compression, why)) return false;
            b.put(json ? "\"" : "\n  ");
        }
        if (closed) b.put("</data>");
    }
    b.put(text.data() + at, text.size() - at);
    b.flush();
    why.clear();
    return b.ok;
}

int convert_file(const std::string &in, const std::string &out, const ConvertOptions &opt,
                 ConvertReport &rep) {
    const Format *from = format_of(in), *to = format_of(out == "-" ? std::string("-.fmp") : out);
    if (out != "-" && out_same_file(in, out)) {
        rep.error = out + ": is the input file";
        return CLI_FAILED;
    }
    if (from && to && !from->ours && to->ours) return import_file(in, out, *from, opt, rep);
    if (from && to && from->ours && !to->ours && out != "-")
        return export_file(in, out, *to, opt, rep);
    rep.error = "cannot tell the direction from the file names: give IN.tmx or IN.tmj and "
                "-o OUT.fmp, or IN.fmp and -o OUT.tmx or OUT.tmj";
    return CLI_FAILED;
}

} // namespace tiled
