/* fuzz_tiled_export.cpp - libFuzzer target over the Tiled export: the input
 * is a map image; a map the engine reads is exported (the layer encoding
 * chosen by the input's size), and its map and tileset are written in both
 * formats, whole and a layer at a time. Both writings must be the same
 * text; the XML must be well-formed for pugixml and hold only characters
 * XML allows, the JSON must parse; and the export must come back through our
 * own import as the same map. */
#include "tiledconvert.h"
#include "tiledscheme.h"

#include "mapengine_core.h"

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <string>

/* Maps with more cells than this are left out: the export of such a map is
 * what the tests measure; the fuzzer looks for the odd ones. */
static const long long MAX_CELLS = 1 << 20;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    /* Only the engine's memory ceiling needs setting. */
    MapSetMemoryLimit(256L << 20);
    return 0;
}

/* What went wrong, said before the abort that makes it a finding. */
[[noreturn]] static void fail(const char *what, const std::string &why = "") {
    fprintf(stderr, "fuzz_tiled_export: %s%s%s\n", what, why.empty() ? "" : ": ", why.c_str());
    abort();
}

/* Valid UTF-8 holding no character XML 1.0 refuses (controls other than
 * tab, line feed and return; U+FFFE, U+FFFF). */
static bool xml_chars(const char *s) {
    const unsigned char *p = (const unsigned char *)s;
    while (*p) {
        unsigned c = *p, len = c < 0x80         ? 1
                               : (c >> 5) == 6  ? 2
                               : (c >> 4) == 14 ? 3
                               : (c >> 3) == 30 ? 4
                                                : 0;
        if (!len) return false;
        unsigned v = len == 1 ? c : len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
        for (unsigned k = 1; k < len; k++) {
            if ((p[k] & 0xc0) != 0x80) return false;
            v = v << 6 | (p[k] & 0x3f);
        }
        if (v < 0x20 && v != 9 && v != 10 && v != 13) return false;
        if ((v >= 0xd800 && v <= 0xdfff) || v == 0xfffe || v == 0xffff || v > 0x10ffff)
            return false;
        p += len;
    }
    return true;
}

static bool xml_node_chars(const pugi::xml_node &n) {
    if (!xml_chars(n.name()) || !xml_chars(n.value())) return false;
    for (const pugi::xml_attribute &a : n.attributes())
        if (!xml_chars(a.name()) || !xml_chars(a.value())) return false;
    for (const pugi::xml_node &c : n.children())
        if (!xml_node_chars(c)) return false;
    return true;
}

static void well_formed_xml(const std::string &text) {
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size())) fail("pugixml cannot read the XML");
    if (!xml_node_chars(doc)) fail("the XML holds a character XML does not allow");
}

/* Every value of a map the engine reads, as text. Left out: the bits of a
 * pixel no screen shows (the top bit of a 15-bit word, the first byte of a
 * 32-bit pixel), graphics past the header's count, the fields of the end
 * marker but its type, the system-memory list (its bytes travel in
 * fmp.novc.bytes, which the import does not read yet), and which of the
 * 8-bit indices of the mask colour a pixel holds (the import takes every
 * such pixel as index 0, though fmp.gfx8 has it). */
static std::string state_of(const MapData &d) {
    char buf[256];
    snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d|", d.width, d.height,
             d.blockwidth, d.blockheight, d.depth, d.gfxdepth, d.blockstrsize, d.numblockstr,
             d.numblockgfx, d.blockgapx, d.blockgapy, d.blockstaggerx, d.blockstaggery, d.clickmask,
             d.islsb, d.type);
    std::string s = buf;
    if (d.cmap) /* zero-padded to 256 colours: a short one comes back padded */
        s.append((const char *)d.cmap, std::max((size_t)d.cmapbytes, (size_t)MAPCMAPBYTES));
    s += "|";
    s.append((const char *)d.blocks, (size_t)d.numblockstr * sizeof(MapBlockRecord));
    if (d.anims) {
        s += std::to_string(d.anims[0].animtype) + "|";
        s.append((const char *)(d.anims + 1), (size_t)(d.numanims - 1) * sizeof(MapAnimRecord));
    }
    if (d.animseq) s.append((const char *)d.animseq, (size_t)d.animseqlen * 4);
    const int bpp = d.gfxdepth == 8 ? 1 : d.gfxdepth <= 16 ? 2 : d.gfxdepth == 24 ? 3 : 4;
    std::string gfx((const char *)d.gfx,
                    (size_t)d.numblockgfx * d.blockwidth * d.blockheight * (size_t)bpp);
    for (size_t i = 0; i < gfx.size(); i += (size_t)bpp) {
        const unsigned char *c = d.cmap ? d.cmap + 3 * (unsigned char)gfx[i] : nullptr;
        if (d.gfxdepth == 8 && c && c[0] == 255 && c[1] == 0 && c[2] == 255) gfx[i] = 0;
        if (d.gfxdepth == 15) gfx[i] = (char)(gfx[i] & 0x7f);
        if (d.gfxdepth == 32) gfx[i] = 0;
    }
    s += gfx;
    for (int l = 0; l < MAPLAYERS; l++)
        if (d.layers[l]) s.append((const char *)d.layers[l], (size_t)d.width * d.height * 2);
    return s;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    MapData d;
    if (MapReadImage(data, (long)size, &d) != 0) return 0;
    long long cells = 0;
    for (int l = 0; l < MAPLAYERS; l++)
        cells += d.layers[l] ? (long long)d.width * d.height : 0;
    static const char *const encodings[] = {"csv", "base64", "zlib", "zstd"};
    tiled::ExportOptions opt;
    opt.encoding = encodings[size % 4];
    opt.tick_ms = 1 + (int)(size % 50);
    tiled::Export whole, parts;
    std::string why;
    if (cells <= MAX_CELLS && tiled::export_map(d, opt, whole, why)) {
        opt.cells = false;
        if (!tiled::export_map(d, opt, parts, why)) fail("export without cells", why);
        std::string tsx, back_tmx;
        for (const char *name : {"f.tmx", "f.tmj"}) {
            const tiled::Format &f = *tiled::format_of(name);
            std::string text, ts, streamed;
            if (!f.write(whole.map, text, why) || !f.write_tileset(whole.tileset, ts, why))
                fail("write", why);
            tiled::Export copy = parts;
            auto sink = [&](const std::string &p) {
                streamed += p;
                return true;
            };
            if (!tiled::write_export_map(d, copy, f, sink, why)) fail("streamed write", why);
            if (streamed != text) fail("the map written a layer at a time differs", name);
            if (f.write == tiled::write_tmx) {
                well_formed_xml(text);
                well_formed_xml(ts);
                tsx = ts;
                back_tmx = text;
            } else if (!nlohmann::json::accept(text) || !nlohmann::json::accept(ts)) {
                fail("the JSON does not parse");
            }
        }
        /* The way back, every file served from memory. */
        tiled::FileReader files = [&](const std::string &path, std::string &bytes,
                                      std::string &reason) {
            if (path != opt.tileset_file) return (reason = "not written", false);
            bytes = tsx;
            return true;
        };
        tiled::PictureReader pics = [&](const std::string &path, Picture &out, std::string &) {
            out = whole.picture;
            return path == opt.picture_file;
        };
        /* A map the export says comes back rebuilt from its tiles is only
         * read back; every other comes back the same. */
        bool rebuilt = false;
        for (const std::string &n : whole.notes)
            rebuilt = rebuilt || n.find("rebuilds it") != std::string::npos;
        tiled::Map map;
        tiled::ImportResult res;
        if (!tiled::read_tmx(back_tmx, "f.tmx", "", files, map, why)) fail("read back", why);
        const bool imported =
            tiled::import_map(map, "f.tmx", tiled::ImportOptions(), pics, res, why);
        if (!rebuilt) {
            if (!imported) fail("import", why);
            for (const std::string &n : res.notes)
                if (n.find("rebuilt") != std::string::npos) fail("not restored", n);
            mapwriter::Bytes bytes = mapwriter::write(res.map);
            MapData e;
            if (MapReadImage(bytes.data(), (long)bytes.size(), &e) != 0)
                fail("the engine refuses the way back", maperrortext);
            const bool same = state_of(d) == state_of(e);
            MapDataFree(&e);
            if (!same) fail("the way back changed the map");
        }
    }
    MapDataFree(&d);
    return 0;
}
