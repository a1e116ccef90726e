/* render_bench.cpp - overviews of a 1000 x 1000-cell map: fmprender at 1/32
 * and fitted in 1024 x 1024, each against Tiled's tmxrasterizer drawing the
 * same map (exported once with fmpconvert) at the same scale. Both are whole
 * programs run as a user runs them: start, load, draw, write the PNG. */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "benchmaps.h"

extern char **environ;

/* Runs argv[0] (looked up in PATH) with its output thrown away; its exit
 * status, or -1 when it could not be started or did not exit. */
static int run(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int e = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (e != 0) return -1;
    int st = 0;
    if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
}

/* The map, written on first use, and its export for Tiled (the TMX, its
 * tileset and the tileset's picture), all removed at the end of the run. */
struct OverviewFiles {
    std::string fmp, tmx, why;
};

static const OverviewFiles &overview_files() {
    static OverviewFiles f;
    if (!f.fmp.empty()) return f;
    f.fmp = benchmaps::temp_path("overview.fmp");
    f.tmx = benchmaps::temp_path("overview.tmx");
    benchmaps::temp_path("overview.tsx");
    benchmaps::temp_path("overview.png");
    if (!mapwriter::write_bytes(mapwriter::write(benchmaps::overview_map()), f.fmp))
        f.why = "cannot write " + f.fmp;
    else if (run({FMPCONVERT_EXE, "--quiet", f.fmp, "-o", f.tmx}) != 0)
        f.why = "fmpconvert cannot export " + f.fmp;
    /* Tiled's programs draw without a display this way. */
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return f;
}

/* One program run per iteration; the options follow the input and -o. */
static void overview(benchmark::State &st, bool tiled, const std::vector<std::string> &opts) {
    const OverviewFiles &f = overview_files();
    if (!f.why.empty()) {
        st.SkipWithError(f.why.c_str());
        return;
    }
    static const std::string out = benchmaps::temp_path("overview-out.png");
    std::vector<std::string> args;
    if (tiled)
        args = {"tmxrasterizer"};
    else
        args = {FMPRENDER_EXE, f.fmp, "-o", out};
    args.insert(args.end(), opts.begin(), opts.end());
    if (tiled) args.insert(args.end(), {f.tmx, out});
    for (auto _ : st) {
        if (run(args) != 0) {
            st.SkipWithError(tiled ? "tmxrasterizer failed or is not installed (scripts/deps e2e)"
                                   : "fmprender failed");
            break;
        }
    }
}

static void BM_overview_scale32(benchmark::State &st) {
    overview(st, false, {"--scale", "1/32"});
}
static void BM_tiled_overview_scale32(benchmark::State &st) {
    overview(st, true, {"-s", "0.03125"});
}
static void BM_overview_size1024(benchmark::State &st) {
    overview(st, false, {"--size", "1024"});
}
static void BM_tiled_overview_size1024(benchmark::State &st) {
    overview(st, true, {"--size", "1024"});
}
/* Real time: the work is in a child process, which the CPU clock of this
 * one does not see. */
BENCHMARK(BM_overview_scale32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_tiled_overview_scale32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_overview_size1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_tiled_overview_size1024)->Unit(benchmark::kMillisecond)->UseRealTime();
