/* module_bench.cpp - see module_bench.h. */
#include "module_bench.h"

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace {

/* Medians by function name, as mapbench keeps them. */
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    explicit MedianReporter(bool colour) : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular) {}
    // Seconds per iteration. The key leaves out a benchmark's arguments, so runs of one function
    // with different arguments share an entry and the last one reported stays.
    std::map<std::string, double> median;
    void ReportRuns(const std::vector<Run> &runs) override {
        // The adjusted time is in the run's own unit, so dividing by units per second gives
        // seconds: 250 us / 1e6 = 0.00025. Benchmarks with different units can then be compared.
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                median[r.run_name.function_name] =
                    r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
};

// Matches by prefix, so "--benchmark_min_time=0.5" counts as given whatever its value.
bool given(int argc, char **argv, const char *prefix) {
    for (int i = 1; i < argc; i++)
        if (strncmp(argv[i], prefix, strlen(prefix)) == 0) return true;
    return false;
}

void print_row(const char *what, const char *m, const char *b, const char *ratio,
               const char *target, const char *result) {
    printf("%-42s %11s %11s %7s %16s  %s\n", what, m, b, ratio, target, result);
}

} // namespace

int module_bench_main(int argc, char **argv, const ModuleRow *rows, int n) {
    std::vector<char *> args(argv, argv + argc);
    // The defaults are writable arrays because the argument list holds char *, and static so that
    // the pointers outlive this call.
    static char reps_arg[] = "--benchmark_repetitions=7";
    static char min_arg[] = "--benchmark_min_time=0.1";
    static char agg_arg[] = "--benchmark_report_aggregates_only=true";
    static char mix_arg[] = "--benchmark_enable_random_interleaving=true";
    if (!given(argc, argv, "--benchmark_repetitions")) args.push_back(reps_arg);
    if (!given(argc, argv, "--benchmark_min_time")) args.push_back(min_arg);
    if (!given(argc, argv, "--benchmark_report_aggregates_only")) args.push_back(agg_arg);
    if (!given(argc, argv, "--benchmark_enable_random_interleaving")) args.push_back(mix_arg);
    int count = int(args.size());
    // The closing null is added after count is taken, as argv has it beyond argc.
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    // Initialize has taken out the flags it knows and lowered count; what remains besides the
    // program name is an error.
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    MedianReporter rep(isatty(STDOUT_FILENO) != 0);
    benchmark::RunSpecifiedBenchmarks(&rep);

    printf("\n");
    print_row("what", "measured", "baseline", "ratio", "target", "result");
    for (int i = 0; i < n; i++) {
        const ModuleRow &r = rows[i];
        auto m = rep.median.find(r.measured), b = rep.median.find(r.baseline);
        // A median is also missing when only one repetition was asked for, since the library then
        // computes no aggregates.
        if (m == rep.median.end() || b == rep.median.end()) {
            print_row(r.what, "-", "-", "-", "-", "SKIPPED: not run (filtered out?)");
            continue;
        }
        char ms[32], bs[32], rt[32], tg[32];
        snprintf(ms, sizeof ms, "%.1f us", m->second * 1e6);
        snprintf(bs, sizeof bs, "%.1f us", b->second * 1e6);
        const double ratio = m->second / b->second;
        snprintf(rt, sizeof rt, "%.2fx", ratio);
        snprintf(tg, sizeof tg, "<= %.1fx", r.target);
        // The unrounded ratio decides: 1.004 against 1.0 prints as 1.00x and is still a MISS.
        print_row(r.what, ms, bs, rt, tg, ratio <= r.target ? "PASS" : "MISS");
    }
    // A MISS or a skipped row leaves the exit status at 0.
    return 0;
}
