/* memory.cpp - peak resident memory of loading the large map, measured in
 * a fresh child process from the kernel's high-water mark (VmHWM) before
 * and after MapLoad, against the bytes the loaded map holds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "bench.h"
#include "benchmaps.h"
#include "mapengine.h"
#include "module.h" /* me_gfxbytes, me_bpp */

/* The process's peak resident set in bytes, or -1. */
static long high_water(void) {
    FILE *f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "VmHWM:", 6) == 0) kb = atol(line + 6);
    fclose(f);
    return kb < 0 ? -1 : kb * 1024;
}

int memory_probe(const char *path) {
    if (!benchmaps::start_headless()) return 2;
    const long before = high_water();
    if (MapLoad(path) != 0) return 3;
    const long after = high_water();
    long layer = 0, tiles = 0;
    for (int i = 0; i < 8; i++)
        if (mapmappt[i]) layer += 2L * mapwidth * mapheight;
    for (int i = 0; abmTiles && abmTiles[i]; i++) {
        const BITMAP *t = abmTiles[i];
        tiles += long(t->w) * t->h * me_bpp(bitmap_color_depth(abmTiles[i])) +
                 long(t->h) * long(sizeof(unsigned char *)) + long(sizeof(BITMAP));
    }
    printf("%ld %ld %ld %ld\n", after - before, layer, long(me_gfxbytes), tiles);
    MapFreeMem();
    return 0;
}

MemoryUse measure_memory(const std::string &self, const std::string &path, int runs) {
    MemoryUse use{0, 0, 0, 0, false};
    std::vector<long> peaks;
    const std::string cmd = "'" + self + "' --memory-probe '" + path + "'";
    for (int r = 0; r < runs; r++) {
        FILE *p = popen(cmd.c_str(), "r");
        if (!p) return use;
        MemoryUse one{0, 0, 0, 0, false};
        const int n = fscanf(p, "%ld %ld %ld %ld", &one.peak, &one.layer, &one.gfx, &one.tiles);
        if (pclose(p) != 0 || n != 4) return use;
        peaks.push_back(one.peak);
        use = one;
    }
    std::sort(peaks.begin(), peaks.end());
    use.peak = peaks[peaks.size() / 2];
    use.ok = true;
    return use;
}
