/* tiled_bench.cpp - the Tiled import of a 1024 x 1024 map of four zlib
 * layers and 256 tiles, file to map-file bytes, against its floor: parsing
 * the same TMX with pugixml and inflating its layers, nothing else. */
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "benchmaps.h"
#include "tiledimport.h"

/* The map and its tileset, written to the temporary folder on first use. */
static const std::string &tiled_map_file() {
    static std::string path;
    if (!path.empty()) return path;
    const int n = 1024;
    Picture sheet;
    sheet.width = sheet.height = 256;
    sheet.rgba.resize((size_t)256 * 256 * 4);
    for (size_t i = 0; i < sheet.rgba.size(); i++)
        sheet.rgba[i] = (uint8_t)(i % 4 == 3 ? 255 : i * 7 / 3);
    std::vector<unsigned char> png;
    picture_write_png(sheet, png);
    /* Both files are registered, so that the run's end removes them and
     * their folder. */
    FILE *f = fopen(benchmaps::temp_path("tiled-bench.png").c_str(), "wb");
    if (f) {
        fwrite(png.data(), 1, png.size(), f);
        fclose(f);
    }
    std::string tmx =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.8\" "
        "orientation=\"orthogonal\" "
        "renderorder=\"right-down\" width=\"1024\" height=\"1024\" tilewidth=\"16\" "
        "tileheight=\"16\" "
        "infinite=\"0\">\n <tileset firstgid=\"1\" name=\"t\" tilewidth=\"16\" tileheight=\"16\" "
        "tilecount=\"256\" columns=\"16\"><image source=\"tiled-bench.png\" width=\"256\" "
        "height=\"256\"/></tileset>\n";
    for (int l = 0; l < 4; l++) {
        /* Each cell takes one of 2048 values of (31x + 17y) mod 2048, some
         * layers empty in places: the import finds 233 distinct stacks of
         * gids in them. */
        std::vector<uint32_t> g((size_t)n * n);
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) {
                unsigned i = (unsigned)(x * 31 + y * 17) % 2048;
                unsigned v = (i * (l * 2 + 3) + (unsigned)l * 11) % 300;
                g[(size_t)y * n + x] = v < 256 && (l == 0 || v % (l + 1) == 0) ? v + 1 : 0;
            }
        std::string text, why;
        tiled::encode_cells(g, n, "base64", "zlib", text, why);
        tmx += " <layer name=\"l" + std::to_string(l) +
               "\" width=\"1024\" height=\"1024\">\n  <data encoding=\"base64\" "
               "compression=\"zlib\">" +
               text + "</data>\n </layer>\n";
    }
    tmx += "</map>\n";
    path = benchmaps::temp_path("tiled-bench.tmx");
    f = fopen(path.c_str(), "wb");
    if (!f) return path = "/nonexistent";
    fwrite(tmx.data(), 1, tmx.size(), f);
    fclose(f);
    return path;
}

/* The whole import: read the file, convert, encode the map file. */
static void BM_tiled_convert(benchmark::State &st) {
    const std::string &path = tiled_map_file();
    for (auto _ : st) {
        tiled::Map map;
        std::string why;
        tiled::ImportResult res;
        if (!tiled::read_map_file(path, tiled::file_reader(), map, why) ||
            !tiled::import_map(map, path, tiled::ImportOptions(), tiled::picture_reader(), res,
                               why)) {
            st.SkipWithError(why.c_str());
            break;
        }
        mapwriter::Bytes out = mapwriter::write(res.map);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_tiled_convert)->Unit(benchmark::kMillisecond);

/* The floor: the file read, parsed by pugixml, and each layer's text
 * base64-decoded and inflated. */
static void BM_tiled_parse_floor(benchmark::State &st) {
    const std::string &path = tiled_map_file();
    for (auto _ : st) {
        std::string text, why;
        if (!tiled::read_whole(tiled::file_reader(), path, text, why)) {
            st.SkipWithError(why.c_str());
            break;
        }
        pugi::xml_document doc;
        doc.load_buffer(text.data(), text.size());
        for (pugi::xml_node l : doc.child("map").children("layer")) {
            std::vector<uint8_t> raw, cells;
            tiled::base64_decode(l.child("data").text().get(), raw, why);
            tiled::inflate_exact("zlib", raw, (size_t)1024 * 1024 * 4, cells, why);
            benchmark::DoNotOptimize(cells.data());
        }
    }
}
BENCHMARK(BM_tiled_parse_floor)->Unit(benchmark::kMillisecond);
