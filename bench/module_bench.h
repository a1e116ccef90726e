/* module_bench.h - the main of the module benchmarks that run as programs of
 * their own (mapbench_sdl2, mapbench_allegro5): Google Benchmark with
 * mapbench's defaults (seven interleaved repetitions of 0.1 s, aggregates
 * only), then their rows of the table, in mapbench's columns. A module
 * whose library brings its own start-up and allocations is measured apart,
 * so that it cannot move the figures of the main suite. */
#ifndef BENCH_MODULE_BENCH_H
#define BENCH_MODULE_BENCH_H

/* One row: the medians of two benchmark functions and the most their ratio
 * may be. */
struct ModuleRow {
    const char *what;
    const char *measured;
    const char *baseline;
    double target;
};

/* Runs the benchmarks argv selects and prints rows[0..n); 2 on bad
 * arguments, else 0. */
int module_bench_main(int argc, char **argv, const ModuleRow *rows, int n);

#endif
