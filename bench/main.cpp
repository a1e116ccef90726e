/* main.cpp - the benchmark program: starts Allegro headless, runs every
 * benchmark (median of several repetitions), measures the memory of a load
 * in child processes, and prints the table of each measurement against its
 * baseline from the same run. "mapbench --memory-probe file" is the child. */
#include <benchmark/benchmark.h>
#include <limits.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "bench.h"
#include "benchmaps.h"
#include "kernels.h" /* the name of the kernel set in use */

/* The console output of Google Benchmark, keeping each benchmark's median
 * real time in seconds by function name. */
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    explicit MedianReporter(bool colour) : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular) {}
    std::map<std::string, double> median;
    std::map<std::string, std::string> error;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.error_occurred) error[r.run_name.function_name] = r.error_message;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                median[r.run_name.function_name] =
                    r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

/* One row of the table: a measurement, its baseline, and the target. */
struct Row {
    const char *what;
    const char *measured; /* benchmark function names */
    const char *baseline;
    double target; /* most measured / baseline; for the tile row least Mpixel/s */
    bool mpixels;  /* the target is a rate of the tile conversion */
};

static const Row rows[] = {
    {"full view, plain map, 32x32 blocks", "BM_view_plain32", "BM_blit_full", 1.5, false},
    {"full view, plain map, 16x16 blocks", "BM_view_plain16", "BM_blit_full", 2.5, false},
    {"full view, staggered map, 64x32 blocks", "BM_view_staggered64x32", "BM_blit_full", 2.5,
     false},
    {"full view, renderer into a 32-bit buffer", "BM_render_plain32", "BM_copy_full32", 1.5, false},
    {"a frame of the game", "BM_game_frame", "BM_blit_full", 1.5, false},
    {"a frame of fmpview (tint, status bar)", "BM_viewer_frame", "BM_game_frame", 2.0, false},
    {"load, 1024x1024 cells, type 2, 256 tiles", "BM_load", "BM_load_floor", 3.0, false},
    {"tile conversion, 4096 16x16 16-bit tiles", "BM_relocate", "BM_relocate_floor", 200.0, true},
    {"cell lookup, with row tables", "BM_lookup_tables", "BM_lookup_floor", 3.0, false},
    {"cell lookup, without row tables", "BM_lookup_plain", "BM_lookup_floor", 3.0, false},
    {"cell lookup, checked, on a map record", "BM_lookup_handle", "BM_lookup_floor", 3.0, false},
    {"Tiled import, 1024x1024, 4 zlib layers", "BM_tiled_convert", "BM_tiled_parse_floor", 2.0,
     false},
    {"overview 1/32, 1000x1000, vs tmxrasterizer", "BM_overview_scale32",
     "BM_tiled_overview_scale32", 1.0, false},
    {"overview --size 1024, vs tmxrasterizer", "BM_overview_size1024", "BM_tiled_overview_size1024",
     1.0, false},
};

static std::string seconds_text(double s) {
    char b[32];
    if (s < 1e-6)
        snprintf(b, sizeof b, "%.1f ns", s * 1e9);
    else if (s < 1e-3)
        snprintf(b, sizeof b, "%.1f us", s * 1e6);
    else
        snprintf(b, sizeof b, "%.2f ms", s * 1e3);
    return b;
}

static std::string bytes_text(long n) {
    char b[32];
    snprintf(b, sizeof b, "%.2f MiB", double(n) / (1024.0 * 1024.0));
    return b;
}

static void print_row(const char *what, const std::string &m, const std::string &b,
                      const std::string &ratio, const std::string &target,
                      const std::string &result) {
    printf("%-42s %11s %11s %7s %16s  %s\n", what, m.c_str(), b.c_str(), ratio.c_str(),
           target.c_str(), result.c_str());
}

/* Cores this process may run on, as nproc counts them. */
static int cores(void) {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return int(sysconf(_SC_NPROCESSORS_ONLN));
}

/* The processor's model name from /proc/cpuinfo, or "unknown". */
static std::string processor(void) {
    std::string model = "unknown";
    FILE *f = fopen("/proc/cpuinfo", "r");
    if (!f) return model;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "model name", 10) != 0) continue;
        const char *v = strchr(line, ':');
        if (!v) continue;
        for (v++; *v == ' ' || *v == '\t'; v++) {
        }
        model.assign(v, strcspn(v, "\n"));
        break;
    }
    fclose(f);
    return model;
}

static void print_table(const MedianReporter &rep, const MemoryUse &mem, int reps) {
    printf("\nmapbench: medians of %d repetitions; cores (nproc): %d; processor: %s; "
           "drawing kernels: %s\n\n",
           reps, cores(), processor().c_str(), me_kern->name);
    print_row("what", "measured", "baseline", "ratio", "target", "result");
    for (const Row &r : rows) {
        auto m = rep.median.find(r.measured), b = rep.median.find(r.baseline);
        if (m == rep.median.end() || b == rep.median.end()) {
            auto e = rep.error.find(r.measured);
            std::string why = e != rep.error.end() ? e->second : "not run (filtered out?)";
            print_row(r.what, "-", "-", "-", "-", "SKIPPED: " + why);
            continue;
        }
        const double ratio = m->second / b->second;
        char rt[32], tg[32], res[64];
        snprintf(rt, sizeof rt, "%.2fx", ratio);
        if (r.mpixels) {
            const double rate = double(bench_tile_pixels) / m->second / 1e6;
            snprintf(tg, sizeof tg, ">= %.0f Mpixel/s", r.target);
            snprintf(res, sizeof res, "%s (%.0f Mpixel/s)", rate >= r.target ? "PASS" : "MISS",
                     rate);
        } else {
            snprintf(tg, sizeof tg, "<= %.1fx", r.target);
            snprintf(res, sizeof res, "%s", ratio <= r.target ? "PASS" : "MISS");
        }
        print_row(r.what, seconds_text(m->second), seconds_text(b->second), rt, tg, res);
    }
    const char *what = "memory, peak of loading the 1024x1024 map";
    if (!mem.ok) {
        print_row(what, "-", "-", "-", "-", "SKIPPED: the memory probe failed");
        return;
    }
    const long held = mem.layer + mem.gfx + mem.tiles;
    const double ratio = double(mem.peak) / double(held);
    char rt[32];
    snprintf(rt, sizeof rt, "%.2fx", ratio);
    print_row(what, bytes_text(mem.peak), bytes_text(held), rt, "<= 1.3x",
              ratio <= 1.3 ? "PASS" : "MISS");
    printf("\n  memory baseline: layer %s + graphics %s + tile bitmaps %s\n",
           bytes_text(mem.layer).c_str(), bytes_text(mem.gfx).c_str(),
           bytes_text(mem.tiles).c_str());
}

/* Whether any argument starts with prefix. */
static bool given(int argc, char **argv, const char *prefix) {
    for (int i = 1; i < argc; i++)
        if (strncmp(argv[i], prefix, strlen(prefix)) == 0) return true;
    return false;
}

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "--memory-probe") == 0) return memory_probe(argv[2]);
    if (!benchmaps::start_headless()) {
        fprintf(stderr, "mapbench: Allegro did not start\n");
        return 2;
    }
    /* Defaults: seven repetitions of at least 0.1 s each, aggregates shown,
     * and the repetitions of all benchmarks run in a random order among
     * each other. A shared machine runs faster and slower for whole seconds
     * at a time; interleaved, a measurement and its baseline see the same
     * mix of those spells, so their ratio does not depend on which ran in
     * which. */
    std::vector<char *> args(argv, argv + argc);
    static char reps_arg[] = "--benchmark_repetitions=7";
    static char min_arg[] = "--benchmark_min_time=0.1";
    static char agg_arg[] = "--benchmark_report_aggregates_only=true";
    static char mix_arg[] = "--benchmark_enable_random_interleaving=true";
    if (!given(argc, argv, "--benchmark_repetitions")) args.push_back(reps_arg);
    if (!given(argc, argv, "--benchmark_min_time")) args.push_back(min_arg);
    if (!given(argc, argv, "--benchmark_report_aggregates_only")) args.push_back(agg_arg);
    if (!given(argc, argv, "--benchmark_enable_random_interleaving")) args.push_back(mix_arg);
    int reps = 7;
    for (char *a : args)
        if (strncmp(a, "--benchmark_repetitions=", 24) == 0) reps = atoi(a + 24);
    int n = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;

    MedianReporter rep(isatty(STDOUT_FILENO) != 0);
    benchmark::RunSpecifiedBenchmarks(&rep);

    char self[PATH_MAX];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    MemoryUse mem{0, 0, 0, 0, false};
    if (len > 0) {
        self[len] = 0;
        mem = measure_memory(self, bench_load_file(), 5);
    }
    print_table(rep, mem, reps);
    benchmark::Shutdown();
    benchmaps::remove_temp();
    return 0;
}
