/* allegro5_bench.cpp - the Allegro 5 module's benchmark, a program of its
 * own (build/mapbench_allegro5) so that Allegro 5 never shares a process
 * with the Allegro 4 suite: a full 640 x 480 view through the software path
 * (MapA5RenderBG then MapA5RenderFG layer 0 into a locked 32-bit memory
 * bitmap), against one copy of a 640 x 480 memory bitmap of that format
 * into another, both measured in the same run; the table row as mapbench
 * prints its own. */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "mapengine_allegro5.h"
#include "mapwriter.h"
#include "module_bench.h"

namespace {

/* The renderer row's kind of map: 64 x 48 cells of 32 x 32 blocks at 16
 * bits, 16 opaque backgrounds, and one cell in four (by column + 2 x row)
 * a first foreground, a disc on the mask colour. */
mapwriter::Map drawing_map() {
    mapwriter::Map m;
    m.width = 64;
    m.height = 48;
    m.blockwidth = m.blockheight = 32;
    m.depth = 16;
    for (int g = 0; g < 20; g++)
        for (int v = 0; v < 32; v++)
            for (int u = 0; u < 32; u++) {
                const bool disc = (u - 16) * (u - 16) + (v - 16) * (v - 16) < 144;
                if (g >= 16 && !disc)
                    mapwriter::put_pixel(m.bgfx, 16, 255, 0, 255);
                else
                    mapwriter::put_pixel(m.bgfx, 16, (g * 37 + u * 3) & 255, (v * 7) & 255,
                                         (g * 11) & 255);
            }
    for (int b = 0; b < 32; b++) {
        mapwriter::Block k;
        k.bg = b % 16;
        k.fg = b >= 16 ? 16 + b % 4 : 0;
        m.blocks.push_back(k);
    }
    m.layers[0].resize(size_t(m.width) * m.height);
    for (int r = 0; r < m.height; r++)
        for (int c = 0; c < m.width; c++)
            m.layers[0][size_t(r) * m.width + c] =
                int16_t((c + 2 * r) % 4 == 0 ? 16 + (c * 5 + r) % 16 : (c * 3 + r * 7) % 16);
    return m;
}

ALLEGRO_BITMAP *target_bitmap() {
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_XRGB_8888);
    return al_create_bitmap(640, 480);
}

void BM_a5_render_view(benchmark::State &st) {
    const mapwriter::Bytes img = mapwriter::write(drawing_map());
    MapA5 *m = MapA5LoadMemory(img.data(), long(img.size()));
    ALLEGRO_BITMAP *t = target_bitmap();
    if (!m || !t) {
        st.SkipWithError("the map or the target could not be made");
        return;
    }
    al_set_target_bitmap(t);
    /* Offsets none a multiple of the block, as mapbench's views. */
    const int offs[][2] = {{5, 7},     {333, 101}, {1001, 517}, {77, 999},
                           {1290, 33}, {650, 620}, {13, 1000},  {1399, 1049}};
    size_t k = 0;
    for (auto _ : st) {
        const int *o = offs[k++ % 8];
        MapA5RenderBG(m, 0, o[0], o[1], 0, 0, 640, 480);
        MapA5RenderFG(m, 0, o[0], o[1], 0, 0, 640, 480, 0);
        benchmark::ClobberMemory();
    }
    al_destroy_bitmap(t);
    MapA5Free(m);
}
BENCHMARK(BM_a5_render_view);

/* The baseline: one copy of a whole 640 x 480 bitmap into another. */
void BM_a5_copy_full(benchmark::State &st) {
    ALLEGRO_BITMAP *src = target_bitmap(), *dst = target_bitmap();
    al_set_target_bitmap(src);
    al_clear_to_color(al_map_rgb(10, 20, 30));
    al_set_target_bitmap(dst);
    al_set_blender(ALLEGRO_ADD, ALLEGRO_ONE, ALLEGRO_ZERO);
    for (auto _ : st) {
        al_draw_bitmap(src, 0, 0, 0);
        benchmark::ClobberMemory();
    }
    al_set_blender(ALLEGRO_ADD, ALLEGRO_ONE, ALLEGRO_INVERSE_ALPHA);
    al_destroy_bitmap(src);
    al_destroy_bitmap(dst);
}
BENCHMARK(BM_a5_copy_full);

} // namespace

int main(int argc, char **argv) {
    if (!al_init()) {
        fprintf(stderr, "mapbench_allegro5: Allegro 5 did not start\n");
        return 2;
    }
    static const ModuleRow rows[] = {
        {"full view, Allegro 5 software path, 32-bit", "BM_a5_render_view", "BM_a5_copy_full", 1.5},
    };
    return module_bench_main(argc, argv, rows, 1);
}
