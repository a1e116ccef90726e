/* engine_bench.cpp - benchmarks of the engine's non-drawing work: loading
 * the large map, converting graphics into tile bitmaps, and resolving every
 * cell of a layer; each with its baseline, the bare memory work of the same
 * bytes. */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>

#include "bench.h"
#include "benchmaps.h"
#include "mapengine.h"
#include "module.h" /* me_gfxbytes: the tile benchmark resets the graphics */

/* ---------------------------------------------------------------- load */

/* The large map's decoded layer, the reference of the load baseline. */
static const mapwriter::Map &big() {
    static const mapwriter::Map m = benchmaps::load_map();
    return m;
}

const std::string &bench_load_file() {
    static std::string path;
    if (path.empty()) {
        path = benchmaps::temp_path("load1024.fmp");
        if (!mapwriter::write_file(big(), path)) path = "/nonexistent";
    }
    return path;
}

/* MapLoad of the file and the release of what it loaded. */
static void BM_load(benchmark::State &st) {
    const char *path = bench_load_file().c_str();
    for (auto _ : st) {
        if (MapLoad(path) != 0) {
            st.SkipWithError(maperrortext);
            break;
        }
        MapFreeMem();
    }
}
BENCHMARK(BM_load)->Unit(benchmark::kMillisecond);

/* The file read into a new buffer, the decoded layer copied into another,
 * both released. */
static void BM_load_floor(benchmark::State &st) {
    const char *path = bench_load_file().c_str();
    const std::vector<int16_t> &cells = big().layers[0];
    const size_t layer = cells.size() * sizeof(int16_t);
    for (auto _ : st) {
        FILE *f = fopen(path, "rb");
        if (!f) {
            st.SkipWithError("cannot open the load map");
            break;
        }
        fseek(f, 0, SEEK_END);
        const long size = ftell(f);
        fseek(f, 0, SEEK_SET);
        unsigned char *buf = (unsigned char *)malloc(size_t(size));
        const size_t got = fread(buf, 1, size_t(size), f);
        fclose(f);
        short *out = (short *)malloc(layer);
        memcpy(out, cells.data(), layer);
        benchmark::DoNotOptimize(got);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        free(out);
        free(buf);
    }
}
BENCHMARK(BM_load_floor)->Unit(benchmark::kMillisecond);

/* ----------------------------------------------------- tile conversion */

const long bench_tile_pixels = 4096L * 16 * 16;

/* MapRelocate of 4096 graphics of 16 x 16 at 16 bits on the 16-bit screen.
 * Before each call (not timed) the graphics, tiles and block records are put
 * back as the chunk walk leaves them: file layout, no tile bitmaps, graphic
 * block numbers. */
static void BM_relocate(benchmark::State &st) {
    static const mapwriter::Map m = benchmaps::tiles_map(4096);
    if (!benchmaps::decode(m)) {
        st.SkipWithError(maperrortext);
        return;
    }
    const size_t bytes = m.bgfx.size();
    for (auto _ : st) {
        unsigned char *raw = (unsigned char *)malloc(bytes);
        memcpy(raw, m.bgfx.data(), bytes);
        free(mapblockgfxpt);
        mapblockgfxpt = raw;
        me_gfxbytes = bytes;
        mapdepth = 16;
        if (abmTiles) { /* the walk leaves no tiles: MapFreeMem ran before it */
            for (int i = 0; abmTiles[i]; i++)
                destroy_bitmap(abmTiles[i]);
            free(abmTiles);
            abmTiles = NULL;
        }
        for (size_t i = 0; i < m.blocks.size(); i++) {
            mapblockstrpt[i].background = m.blocks[i].bg;
            mapblockstrpt[i].foreground = m.blocks[i].fg;
            mapblockstrpt[i].foreground2 = m.blocks[i].fg2;
            mapblockstrpt[i].foreground3 = m.blocks[i].fg3;
        }
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = MapRelocate();
        const auto t1 = std::chrono::steady_clock::now();
        if (rc != 0) {
            st.SkipWithError(maperrortext);
            break;
        }
        st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    MapFreeMem();
}
BENCHMARK(BM_relocate)->UseManualTime()->Unit(benchmark::kMillisecond);

/* memcpy of the same pixel bytes between two buffers. */
static void BM_relocate_floor(benchmark::State &st) {
    const size_t bytes = size_t(bench_tile_pixels) * 2;
    unsigned char *a = (unsigned char *)malloc(bytes), *b = (unsigned char *)malloc(bytes);
    memset(a, 0x5a, bytes);
    memset(b, 0, bytes);
    for (auto _ : st) {
        memcpy(b, a, bytes);
        benchmark::ClobberMemory();
    }
    free(a);
    free(b);
}
BENCHMARK(BM_relocate_floor)->Unit(benchmark::kMillisecond);

/* --------------------------------------------------------- cell lookup */

/* Every cell of the large map's layer through MapGetBlock, summing the
 * records' addresses; tables chooses the row tables or the multiplication. */
static void lookup(benchmark::State &st, bool tables) {
    if (MapLoad(bench_load_file().c_str()) != 0) {
        st.SkipWithError(maperrortext);
        return;
    }
    if (tables && MapGenerateYLookup() != 0) {
        st.SkipWithError("no memory for the row tables");
        return;
    }
    if (!tables) maparraypt = NULL;
    const int w = mapwidth, h = mapheight;
    for (auto _ : st) {
        uintptr_t acc = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                acc += uintptr_t(MapGetBlock(x, y));
        benchmark::DoNotOptimize(acc);
    }
    MapFreeMem();
}

static void BM_lookup_tables(benchmark::State &st) {
    lookup(st, true);
}
BENCHMARK(BM_lookup_tables)->Unit(benchmark::kMicrosecond);

static void BM_lookup_plain(benchmark::State &st) {
    lookup(st, false);
}
BENCHMARK(BM_lookup_plain)->Unit(benchmark::kMicrosecond);

/* The same cells through a map record, the checked lookup a program holding
 * several maps makes. */
static void BM_lookup_handle(benchmark::State &st) {
    MapData d;
    if (MapReadFile(bench_load_file().c_str(), &d) != 0) {
        st.SkipWithError(maperrortext);
        return;
    }
    const int w = d.width, h = d.height;
    for (auto _ : st) {
        uintptr_t acc = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                acc += uintptr_t(MapDataGetBlock(&d, 0, x, y));
        benchmark::DoNotOptimize(acc);
    }
    MapDataFree(&d);
}
BENCHMARK(BM_lookup_handle)->Unit(benchmark::kMicrosecond);

/* A plain sum over the same layer array. */
static void BM_lookup_floor(benchmark::State &st) {
    if (MapLoad(bench_load_file().c_str()) != 0) {
        st.SkipWithError(maperrortext);
        return;
    }
    const size_t cells = size_t(mapwidth) * size_t(mapheight);
    for (auto _ : st) {
        long acc = 0;
        for (size_t i = 0; i < cells; i++)
            acc += mappt[i];
        benchmark::DoNotOptimize(acc);
    }
    MapFreeMem();
}
BENCHMARK(BM_lookup_floor)->Unit(benchmark::kMicrosecond);
