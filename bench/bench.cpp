/* bench.cpp - how fast the engine loads and draws, each figure against a
 * baseline of the same work measured in the same run (a full-view blit,
 * reading the file, memcpy, a plain sum), ending with a table of ratios.
 * Maps are built with our map writer; Allegro runs headless with a 16-bit
 * memory bitmap as the screen. */
#include <benchmark/benchmark.h>

#include <allegro.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "mapengine.h"
#include "mapwriter.h"

/* ------------------------------------------------------------ fixtures */

namespace {

// view_a is the source and view_b the destination. Both stay null until main creates them, which
// it does after Allegro starts and before the benchmarks run.
BITMAP *view_a, *view_b; /* 640 x 480 16-bit memory bitmaps */
// Set by main before anything calls big_path. It stays empty in the process started with
// --measure-load-rss, which gets its path as an argument.
std::string bench_dir;

/* Graphics for drawing maps: 48 opaque backgrounds (diamond-masked on
 * staggered maps), then 16 foregrounds with mask-colour pixels: an object
 * (a disc over about half the tile) on a transparent ground, with a few
 * transparent holes in it. */
void fill_graphics(mapwriter::Map &m, bool diamond) {
    const int bw = m.blockwidth, bh = m.blockheight;
    m.depth = 16;
    m.bgfx.clear();
    for (int n = 0; n < 64; n++)
        for (int v = 0; v < bh; v++)
            for (int u = 0; u < bw; u++) {
                // The diamond test uses doubled distances from the centre, so it stays in integers
                // for even sizes. On a 64 x 32 tile the limit is 2048: pixel (0, 15) gives 63 * 32
                // + 1 * 64 = 2080 and is masked, while (1, 15) gives 2016 and is opaque.
                bool masked;
                if (n < 48)
                    masked = diamond && std::abs(2 * u - bw + 1) * bh + std::abs(2 * v - bh + 1) * bw >
                                            bw * bh;
                else
                {
                    // dv is scaled to the tile's width, so on a tile that is not square the disc
                    // becomes an ellipse that still fits.
                    const int du = 2 * u - bw + 1, dv = (2 * v - bh + 1) * bw / bh;
                    // With bw 32 the limit is 614, a doubled radius of about 24.8 and so a real
                    // one of 12.4 pixels. The modulo test punches the holes, about one pixel in
                    // 23, at places that shift with n.
                    masked = du * du + dv * dv > bw * bw * 6 / 10 || (u * 7 + v * 3 + n) % 23 == 0;
                }
                if (masked)
                    mapwriter::put_pixel(m.bgfx, 16, 255, 0, 255);
                else
                    mapwriter::put_pixel(m.bgfx, 16, (n * 37 + u * 5) & 255, (v * 9) & 255,
                                         (n * 11) & 255);
            }
}

/* A drawing map: every cell a background, one cell in four also a first
 * foreground (blocks 48..95 carry one). */
mapwriter::Map drawing_map(int w, int h, int bw, int bh, bool staggered) {
    mapwriter::Map m;
    m.width = short(w);
    m.height = short(h);
    m.blockwidth = short(bw);
    m.blockheight = short(bh);
    if (staggered) {
        m.staggerx = short(bw / 2);
        m.staggery = short(bh / 2);
    }
    // Has to follow the block size, which fill_graphics reads to lay out the pixels. It also sets
    // the depth.
    fill_graphics(m, staggered);
    for (int b = 0; b < 96; b++) {
        mapwriter::Block k;
        // Blocks 48..95 repeat the backgrounds of 0..47 and add a foreground: block 50 has
        // background 2 and foreground 48 + 2 = 50, a graphic from the foreground range.
        k.bg = b % 48;
        k.fg = b >= 48 ? 48 + b % 16 : 0;
        m.blocks.push_back(k);
    }
    m.layers[0].resize(size_t(w) * h);
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++) {
            // A hash of the position in place of a random generator, so each run draws the same
            // map. Unsigned wrap-around is intended. Cell (0, 0) hashes to 0, which picks block 0
            // and then passes the one-in-four test, giving block 48.
            unsigned hsh = unsigned(c * 7919 + r * 104729) * 2654435761u;
            int b = int((hsh >> 8) % 48);
            if ((hsh >> 24) % 4 == 0) b += 48;
            m.layers[0][size_t(r) * w + c] = int16_t(b);
        }
    return m;
}

bool load_map(const mapwriter::Map &m) {
    // The encoded bytes are released on return, so nothing may point into f after that.
    mapwriter::Bytes f = mapwriter::write(m);
    return MapDecode(f.data()) == 0;
}

/* Scroll offsets that are not multiples of any block size used here. */
const int scrolls[][2] = {{37, 53}, {101, 77}, {259, 141}, {333, 205}, {515, 389}, {3, 9}};

/* The 1024 x 1024 map of type 2 with 256 16 x 16 16-bit graphics, in runs of
 * 1 to 16 equal cells as a level has them. */
mapwriter::Map big_map(int ngfx) {
    // ngfx must be at least 1, because the block records are taken modulo it.
    mapwriter::Map m;
    m.maptype = 2;
    m.width = 1024;
    m.height = 1024;
    m.blockwidth = m.blockheight = 16;
    m.depth = 16;
    for (int n = 0; n < ngfx; n++)
        for (int p = 0; p < 256; p++)
            mapwriter::put_pixel(m.bgfx, 16, (n * 13 + p) & 255, (n * 7) & 255, p & 255);
    for (int b = 0; b < 256; b++) {
        mapwriter::Block k;
        k.bg = b % ngfx;
        // Every fifth block gets a foreground, except block 0, whose product is 0 and so means
        // none. Block 10 gets graphic 30; block 90 wraps from 270 to 14 when ngfx is 256.
        k.fg = (b % 5 == 0) ? (b * 3) % ngfx : 0;
        m.blocks.push_back(k);
    }
    m.layers[0].resize(1024 * 1024);
    unsigned s = 12345;
    // The inner loop advances i. Runs may cross row ends, since the layer is one array, and the
    // last run is cut at the end of the layer.
    for (size_t i = 0; i < m.layers[0].size();) {
        s = s * 1103515245u + 12345u;
        // Length and value come from different bits of s. The first step gives s = 3554416254,
        // hence a run of 13 cells of block 22.
        int run = 1 + int((s >> 16) % 16), v = int((s >> 8) % 256);
        for (int k = 0; k < run && i < m.layers[0].size(); k++) m.layers[0][i++] = int16_t(v);
    }
    return m;
}

std::string big_path() { return bench_dir + "/big.fmp"; }

/* -------------------------------------------------------------- drawing */

void BM_FullViewBlit(benchmark::State &st) {
    for (auto _ : st) {
        blit(view_a, view_b, 0, 0, 0, 0, 640, 480);
        // Makes the compiler treat memory as read here, so it can't drop the pixel writes as
        // unused.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FullViewBlit)->Unit(benchmark::kMicrosecond);

// Shared body of the three map views. Decoding happens before the timed loop, so only drawing is
// measured.
void draw_views(benchmark::State &st, const mapwriter::Map &m) {
    if (!load_map(m)) {
        st.SkipWithError("map did not load");
        return;
    }
    size_t i = 0;
    for (auto _ : st) {
        // Cycles through the six offsets, so the figure is an average over different alignments;
        // the eighth pass (i = 7) uses {101, 77}.
        const int *s = scrolls[i++ % (sizeof scrolls / sizeof *scrolls)];
        // The background must go first: the foreground's transparent pixels let it show through.
        MapDrawBG(view_b, s[0], s[1], 0, 0, 640, 480);
        MapDrawFG(view_b, s[0], s[1], 0, 0, 640, 480, 0);
        benchmark::ClobberMemory();
    }
    MapFreeMem();
}

// The three maps all cover 2048 x 1536 pixels, here 64 * 32 by 48 * 32. The farthest view ends at
// 515 + 640 = 1155 and 389 + 480 = 869, so no view reaches past the map's edge.
void BM_DrawPlain32(benchmark::State &st) { draw_views(st, drawing_map(64, 48, 32, 32, false)); }
BENCHMARK(BM_DrawPlain32)->Unit(benchmark::kMicrosecond);

void BM_DrawPlain16(benchmark::State &st) { draw_views(st, drawing_map(128, 96, 16, 16, false)); }
BENCHMARK(BM_DrawPlain16)->Unit(benchmark::kMicrosecond);

void BM_DrawStaggered64x32(benchmark::State &st) {
    // Odd rows are interleaved at half a block's height, so 96 rows are needed for a height of
    // 1536.
    draw_views(st, drawing_map(32, 96, 64, 32, true));
}
BENCHMARK(BM_DrawStaggered64x32)->Unit(benchmark::kMicrosecond);

/* ----------------------------------------------------------- game frame */

void BM_GameFrame(benchmark::State &st) {
    // When set-up fails the run is marked as an error, Capture leaves it out and the table shows
    // n/a for its ratio.
    if (!bench_game_setup()) {
        st.SkipWithError("the game's frame is not available");
        return;
    }
    for (auto _ : st) {
        bench_game_frame();
        benchmark::ClobberMemory();
    }
    bench_game_teardown();
}
BENCHMARK(BM_GameFrame)->Unit(benchmark::kMicrosecond);

/* -------------------------------------------------------------- loading */

void BM_ReadFileAndCopyLayer(benchmark::State &st) {
    // Two bytes for each of the 1024 x 1024 cells. Both buffers are made outside the loop, so only
    // the copy is timed, not their allocation.
    std::vector<unsigned char> layer_src(1024 * 1024 * 2, 1), layer_dst(1024 * 1024 * 2);
    for (auto _ : st) {
        FILE *f = fopen(big_path().c_str(), "rb");
        fseek(f, 0, SEEK_END);
        long n = ftell(f);
        fseek(f, 0, SEEK_SET);
        // Allocated and freed in each pass, so the baseline includes the cost of a fresh file
        // buffer.
        unsigned char *buf = (unsigned char *)malloc(size_t(n));
        size_t got = fread(buf, 1, size_t(n), f);
        fclose(f);
        benchmark::DoNotOptimize(got);
        memcpy(layer_dst.data(), layer_src.data(), layer_src.size());
        benchmark::DoNotOptimize(buf);
        benchmark::ClobberMemory();
        free(buf);
    }
}
BENCHMARK(BM_ReadFileAndCopyLayer)->Unit(benchmark::kMicrosecond);

void BM_MapLoad(benchmark::State &st) {
    for (auto _ : st) {
        if (MapLoad(big_path().c_str()) != 0) {
            // SkipWithError does not leave a range-based loop by itself, hence the break.
            st.SkipWithError("MapLoad failed");
            break;
        }
    }
    MapFreeMem();
}
BENCHMARK(BM_MapLoad)->Unit(benchmark::kMicrosecond);

/* ------------------------------------------------------ tile conversion */

const int RELOC_GFX = 4096;

void BM_MemcpyTilePixels(benchmark::State &st) {
    std::vector<unsigned char> a(size_t(RELOC_GFX) * 256 * 2, 3), b(a.size());
    for (auto _ : st) {
        memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
    // The library multiplies this by the iterations and divides by the time, so the stored value
    // is pixels per second despite the counter's name; print_table divides by 1e6. A pass of 1 ms
    // over 1,048,576 pixels shows as about 1049 Mpixel/s.
    st.counters["Mpixel/s"] =
        benchmark::Counter(double(RELOC_GFX) * 256, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MemcpyTilePixels)->Unit(benchmark::kMicrosecond);

void BM_MapRelocate(benchmark::State &st) {
    mapwriter::Map m;
    // One cell is enough, as the work measured here depends on the graphics and not on the layer.
    m.width = m.height = 1;
    m.blockwidth = m.blockheight = 16;
    m.depth = 16;
    for (int n = 0; n < RELOC_GFX; n++)
        for (int p = 0; p < 256; p++)
            mapwriter::put_pixel(m.bgfx, 16, (n + p) & 255, (n >> 4) & 255, p & 255);
    m.blocks.resize(4);
    // The chunks are encoded once, before the loop, and decoded again in every pass.
    const mapwriter::Bytes mphd = mapwriter::chunk("MPHD", mapwriter::mphd_data(m));
    const mapwriter::Bytes bkdt = mapwriter::chunk("BKDT", mapwriter::bkdt_data(m));
    const mapwriter::Bytes bgfx = mapwriter::chunk("BGFX", m.bgfx);
    mapgfxinbitmaps = MAPGFX_SYSTEM;
    for (auto _ : st) {
        // MapRelocate changes the graphics it works on, so each pass needs freshly decoded ones.
        // Releasing the old map and decoding stay outside the timing.
        st.PauseTiming();
        MapFreeMem();
        // A nonzero result stops the chain, so no later chunk is decoded after a failed one.
        if (MapDecodeMPHD(mphd.data()) || MapDecodeBKDT(bkdt.data()) ||
            MapDecodeBGFX(bgfx.data())) {
            st.SkipWithError("chunks did not decode");
            break;
        }
        mapdepth = short(mapaltdepth); /* as the chunk walk leaves it */
        st.ResumeTiming();
        if (MapRelocate() != 0) {
            st.SkipWithError("MapRelocate failed");
            break;
        }
    }
    st.counters["Mpixel/s"] =
        benchmark::Counter(double(RELOC_GFX) * 256, benchmark::Counter::kIsIterationInvariantRate);
    MapFreeMem();
}
BENCHMARK(BM_MapRelocate)->Unit(benchmark::kMicrosecond);

/* ---------------------------------------------------------- cell lookup */

void BM_SumLayer(benchmark::State &st) {
    if (MapLoad(big_path().c_str()) != 0) {
        st.SkipWithError("MapLoad failed");
        return;
    }
    for (auto _ : st) {
        // The map is written with cells of 0 to 255, so the sum stays within 255 * 1,048,576 =
        // 267,386,880 and fits even a 32-bit long.
        long sum = 0;
        const short *p = mappt;
        for (int i = 0; i < 1024 * 1024; i++) sum += p[i];
        benchmark::DoNotOptimize(sum);
    }
    MapFreeMem();
}
BENCHMARK(BM_SumLayer)->Unit(benchmark::kMicrosecond);

void lookup(benchmark::State &st, bool tables) {
    // The row tables are built only when asked for, and only after the load has succeeded. They
    // are made before the loop, so their cost is not in the lookup figure.
    if (MapLoad(big_path().c_str()) != 0 || (tables && MapGenerateYLookup() != 0)) {
        st.SkipWithError("MapLoad failed");
        return;
    }
    for (auto _ : st) {
        // Adding up the addresses only gives each result a use. The unsigned sum may wrap without
        // harm.
        uintptr_t sum = 0;
        // Goes row by row, the same order in memory as BM_SumLayer, so the ratio shows the cost of
        // the lookup and not of a different access pattern.
        for (int y = 0; y < 1024; y++)
            for (int x = 0; x < 1024; x++) sum += uintptr_t(MapGetBlock(x, y));
        benchmark::DoNotOptimize(sum);
    }
    MapFreeMem();
}
void BM_GetBlock(benchmark::State &st) { lookup(st, false); }
BENCHMARK(BM_GetBlock)->Unit(benchmark::kMicrosecond);
void BM_GetBlockRowTables(benchmark::State &st) { lookup(st, true); }
BENCHMARK(BM_GetBlockRowTables)->Unit(benchmark::kMicrosecond);

/* --------------------------------------------------------------- memory */

long status_kb(const char *field) {
    FILE *f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long v = -1;
    size_t n = strlen(field);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0) v = atol(line + n + 1);
    fclose(f);
    return v;
}

/* Run in a fresh process (the bench re-executes itself): the growth of the
 * peak resident set over a MapLoad of the big map, in bytes, on stdout. */
int measure_load_rss(const char *path) {
    FILE *c = fopen("/proc/self/clear_refs", "w"); /* resets the peak to the current set */
    long before = status_kb("VmRSS:");
    if (c) {
        // The text is buffered and reaches the kernel at fclose, so the file must be closed before
        // VmHWM is read.
        fputs("5", c);
        fclose(c);
    }
    long hwm0 = status_kb("VmHWM:");
    // Nothing is printed on failure, which peak_load_bytes turns into -1.
    if (MapLoad(path) != 0) return 1;
    long hwm = status_kb("VmHWM:");
    // Subtracts the larger starting figure, so an old peak that was not reset is not counted as
    // growth. From 9000 KiB to a peak of 15000 gives 6000 * 1024 = 6,144,000 bytes; had an old
    // peak of 12000 remained, only 3000 KiB would count.
    printf("%ld\n", (hwm - (hwm0 > before ? hwm0 : before)) * 1024);
    return 0;
}

double peak_load_bytes() {
    std::string cmd = "/proc/self/exe --measure-load-rss " + big_path();
    char exe[4096];
    // The link is resolved here because popen runs a shell, in which /proc/self/exe would name the
    // shell. readlink adds no terminator, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return -1;
    exe[n] = 0;
    cmd = std::string(exe) + " --measure-load-rss " + big_path();
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    long v = -1;
    if (fscanf(p, "%ld", &v) != 1) v = -1;
    pclose(p);
    return double(v);
}

/* ---------------------------------------------------------------- table */

struct Capture : public benchmark::ConsoleReporter {
    std::map<std::string, double> us;       /* real time per iteration, microseconds */
    std::map<std::string, double> counters; /* name/counter -> value */
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            // Leaving failed runs out of the maps is what makes print_table treat them as missing.
            if (r.error_occurred) continue;
            // The time comes in the benchmark's own unit. It is microseconds only because every
            // benchmark here is registered with kMicrosecond; one with another unit would spoil
            // its ratios. If a name is reported again, the last value stays.
            us[r.benchmark_name()] = r.GetAdjustedRealTime();
            for (auto &c : r.counters) counters[r.benchmark_name() + "/" + c.first] = c.second;
        }
        // Passes the runs on, so the usual console output still appears above the table.
        ConsoleReporter::ReportRuns(runs);
    }
};

void print_table(Capture &c, double peak, double held) {
    // -1 stands for a benchmark that failed or was filtered out. The count test also keeps the
    // lookup from adding an empty entry.
    auto t = [&](const char *n) { return c.us.count(n) ? c.us[n] : -1.0; };
    // Below 1 means faster than the baseline: 90 us against 60 us gives 1.5, shown as 1.50x.
    auto ratio = [&](const char *a, const char *b) {
        return t(a) > 0 && t(b) > 0 ? t(a) / t(b) : -1.0;
    };
    auto cell = [](double v) {
        char s[32];
        if (v < 0)
            snprintf(s, sizeof s, "n/a");
        else
            snprintf(s, sizeof s, "%.2fx", v);
        return std::string(s);
    };
    // Compares the unrounded ratio, so 1.504 prints as 1.50x and still misses a target of 1.5.
    auto verdict = [](double v, double target) {
        return v < 0 ? "n/a" : v <= target ? "meets" : "misses";
    };
    printf("\nCores: %u\n\n", std::thread::hardware_concurrency());
    printf("| what | measured | baseline | ratio | target | |\n|---|---|---|---|---|---|\n");
    struct Row {
        const char *what, *a, *b;
        double target;
    } rows[] = {
        {"full view, plain map, 32x32 blocks", "BM_DrawPlain32", "BM_FullViewBlit", 1.5},
        {"full view, plain map, 16x16 blocks", "BM_DrawPlain16", "BM_FullViewBlit", 2.5},
        {"full view, staggered map, 64x32 blocks", "BM_DrawStaggered64x32", "BM_FullViewBlit",
         3.0},
        {"a frame of the game", "BM_GameFrame", "BM_FullViewBlit", 2.5},
        {"load, 1024x1024, type 2, 256 16x16 16-bit graphics", "BM_MapLoad",
         "BM_ReadFileAndCopyLayer", 3.0},
        {"cell lookup, MapGetBlock without row tables", "BM_GetBlock", "BM_SumLayer", 3.0},
        {"cell lookup, MapGetBlock with row tables", "BM_GetBlockRowTables", "BM_SumLayer", 3.0},
    };
    for (const Row &r : rows) {
        double v = ratio(r.a, r.b);
        printf("| %s | %.1f us | %.1f us | %s | <= %.1fx | %s |\n", r.what, t(r.a), t(r.b),
               cell(v).c_str(), r.target, verdict(v, r.target));
    }
    double mpx = c.counters.count("BM_MapRelocate/Mpixel/s")
                     ? c.counters["BM_MapRelocate/Mpixel/s"] / 1e6
                     : -1;
    double mcp = c.counters.count("BM_MemcpyTilePixels/Mpixel/s")
                     ? c.counters["BM_MemcpyTilePixels/Mpixel/s"] / 1e6
                     : -1;
    // This target is a minimum rate, so the test is written out here; verdict treats smaller as
    // better. The ratio column still compares times, MapRelocate over memcpy.
    printf("| tile conversion, MapRelocate of 4096 16x16 16-bit graphics | %.0f Mpixel/s | memcpy "
           "%.0f Mpixel/s | %s | >= 200 Mpixel/s | %s |\n",
           mpx, mcp, cell(ratio("BM_MapRelocate", "BM_MemcpyTilePixels")).c_str(),
           mpx < 0 ? "n/a" : mpx >= 200 ? "meets" : "misses");
    // peak is -1 when the child process failed and held is 0 when the map did not load; both lead
    // to n/a.
    double mr = peak > 0 && held > 0 ? peak / held : -1;
    printf("| memory, peak resident growth of loading the 1024x1024 map | %.0f KiB | %.0f KiB "
           "held | %s | <= 1.3x | %s |\n",
           peak / 1024, held / 1024, cell(mr).c_str(), verdict(mr, 1.3));
}

} // namespace

int main(int argc, char **argv) {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 2;
    set_color_depth(16);
    screen = create_bitmap_ex(16, 640, 480);
    // Has to come before the maps are built and the benchmarks run: their memory would raise the
    // starting resident set and hide part of the load's growth.
    if (argc == 3 && strcmp(argv[1], "--measure-load-rss") == 0) return measure_load_rss(argv[2]);

    // mkdtemp writes the final name into this array, so it can't be a pointer to a string literal.
    char tmpl[] = "/tmp/mapbench-XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    bench_dir = tmpl;
    view_a = create_bitmap_ex(16, 640, 480);
    view_b = create_bitmap_ex(16, 640, 480);
    clear_to_color(view_a, makecol16(10, 200, 30));
    if (!mapwriter::write_file(big_map(256), big_path())) return 2;

    // Takes the library's own options out of argc and argv.
    benchmark::Initialize(&argc, argv);
    Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);

    /* What the loaded big map holds: its layer, its graphics, its tiles' pixels. */
    double held = 0;
    // Loaded again because the benchmarks release their maps, and read before MapFreeMem while the
    // map's sizes still hold.
    if (MapLoad(big_path().c_str()) == 0) {
        // Two bytes a cell, then two bytes a pixel counted twice, for the graphics and for the
        // tiles. With 256 graphics that is 2,097,152 + 262,144 = 2,359,296 bytes, or 2304 KiB.
        held = 2.0 * mapwidth * mapheight +
               2.0 * 2 * double(mapnumblockgfx) * mapblockwidth * mapblockheight;
        MapFreeMem();
    }
    // The child process reads the big map from disk, so the file may only be removed after this
    // call.
    print_table(capture, peak_load_bytes(), held);
    unlink(big_path().c_str());
    // rmdir removes only an empty folder, so the file has to go first.
    rmdir(bench_dir.c_str());
    benchmark::Shutdown();
    return 0;
}
