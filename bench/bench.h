/* bench.h - what the benchmark sources share with the table in main.cpp. */
#ifndef BENCH_BENCH_H
#define BENCH_BENCH_H

#include <string>

/* The large load map written to a temporary file (written on first use). */
const std::string &bench_load_file();

/* Pixels converted by the tile benchmark (4096 graphics of 16 x 16). */
extern const long bench_tile_pixels;

/* Memory of loading the large map, in bytes. */
struct MemoryUse {
    long peak;  /* growth of the peak resident set across MapLoad */
    long layer; /* the layer arrays: 2 bytes a cell */
    long gfx;   /* the converted graphics the engine keeps */
    long tiles; /* the tile bitmaps: pixels, line tables, BITMAP records */
    bool ok;
};

/* In a fresh process: loads path and prints its MemoryUse on stdout. The
 * body of "mapbench --memory-probe path"; returns the exit status. */
int memory_probe(const char *path);
/* Runs the probe in runs fresh processes of the program self and keeps the
 * median peak. */
MemoryUse measure_memory(const std::string &self, const std::string &path, int runs);

#endif
