/* viewer_bench.cpp - a frame of fmpview on a full 640 x 480 window: the view
 * scrolled one step, time passed, the map composed with the collision tint,
 * and the status bar (the cell under the mouse looked up and its text
 * drawn). Measured against a frame of the game (draw_bench.cpp). */
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <string>

#include "benchmaps.h"
#include "mapengine.h"
#include "view.h"

static void BM_viewer_frame(benchmark::State &st) {
    static const mapwriter::Map m = benchmaps::game_map();
    if (!benchmaps::decode(m)) {
        st.SkipWithError("the game map did not load");
        return;
    }
    fmpview::View v;
    v.winw = 640;
    v.winh = 480;
    v.mapname = "bench.fmp";
    std::string why;
    if (!fmpview::view_attach(v, why)) {
        st.SkipWithError(why.c_str());
        MapFreeMem();
        return;
    }
    v.overlay = true;
    v.mouse.x = 300;
    v.mouse.y = 200;
    BITMAP *buffer = create_bitmap_ex(16, 640, 480);
    int dir = 1;
    for (auto _ : st) {
        /* Scroll right and back, and down a little, as a user looks around. */
        const int oldx = v.scrollx;
        fmpview::view_held(v, dir<0, dir> 0, false, (v.scrollx & 64) != 0, false);
        if (v.scrollx == oldx) dir = -dir;
        fmpview::view_time(v, 1.0 / 60);
        fmpview::view_compose(v, buffer);
        benchmark::ClobberMemory();
    }
    destroy_bitmap(buffer);
    fmpview::view_release(v);
    MapFreeMem();
}
BENCHMARK(BM_viewer_frame);
