/* draw_bench.cpp - drawing benchmarks: a full view of each drawing map
 * (MapDrawBG then MapDrawFG layer 0), a frame of the game's work, and their
 * baseline, one blit of a whole 640 x 480 memory bitmap into another. */
#include <allegro.h>
#include <benchmark/benchmark.h>

#include "benchmaps.h"
#include "frame.h"
#include "mapengine.h"

#include <string.h>

#include <vector>

using benchmaps::decode;

/* Scroll through the map's offsets, drawing a full 640 x 480 view each time. */
static void full_view(benchmark::State &st, const mapwriter::Map &m, int mh) {
    if (!decode(m)) {
        st.SkipWithError("the drawing map did not load");
        return;
    }
    BITMAP *dest = create_bitmap_ex(16, 640, 480);
    const auto offs = benchmaps::offsets(m.width * m.blockwidth, mh, m.blockwidth, m.blockheight);
    size_t k = 0;
    for (auto _ : st) {
        const auto &o = offs[k++ % offs.size()];
        MapDrawBG(dest, o.first, o.second, 0, 0, 640, 480);
        MapDrawFG(dest, o.first, o.second, 0, 0, 640, 480, 0);
        benchmark::ClobberMemory();
    }
    destroy_bitmap(dest);
    MapFreeMem();
}

static void BM_view_plain32(benchmark::State &st) {
    static const mapwriter::Map m = benchmaps::drawing_map(64, 48, 32, 32, false);
    full_view(st, m, 48 * 32);
}
BENCHMARK(BM_view_plain32);

static void BM_view_plain16(benchmark::State &st) {
    static const mapwriter::Map m = benchmaps::drawing_map(128, 96, 16, 16, false);
    full_view(st, m, 96 * 16);
}
BENCHMARK(BM_view_plain16);

/* Two layer rows per 32 pixels of height. */
static void BM_view_staggered64x32(benchmark::State &st) {
    static const mapwriter::Map m = benchmaps::drawing_map(32, 96, 64, 32, true);
    full_view(st, m, 48 * 32);
}
BENCHMARK(BM_view_staggered64x32);

/* The same full views through the core's renderer into a caller's 640 x 480
 * 32-bit buffer. */
static void BM_render_plain32(benchmark::State &st) {
    static const mapwriter::Map m = benchmaps::drawing_map(64, 48, 32, 32, false);
    const mapwriter::Bytes img = mapwriter::write(m);
    MapData d;
    if (MapReadImage(img.data(), long(img.size()), &d) != 0) {
        st.SkipWithError(maperrortext);
        return;
    }
    const MapPixelFormat f = {32, 0xff0000, 0x00ff00, 0x0000ff};
    MapRenderer *r = MapRendererCreate(&d, &f);
    std::vector<uint32_t> pixels(640 * 480);
    const MapBuffer dest = {pixels.data(), 640, 480, 640 * 4};
    const auto offs =
        benchmaps::offsets(m.width * m.blockwidth, 48 * 32, m.blockwidth, m.blockheight);
    size_t k = 0;
    for (auto _ : st) {
        const auto &o = offs[k++ % offs.size()];
        MapRenderBG(r, 0, &dest, o.first, o.second, 0, 0, 640, 480);
        MapRenderFG(r, 0, &dest, o.first, o.second, 0, 0, 640, 480, 0);
        benchmark::ClobberMemory();
    }
    MapRendererFree(r);
    MapDataFree(&d);
}
BENCHMARK(BM_render_plain32);

/* ----------------------------------------------------------- the game */

/* One frame of the game as the game runs it (its frame library), without
 * the wait for the retrace and the copy to the screen: the right arrow held,
 * Space held one frame in 90. The walk starts again at the left before it
 * reaches the map's right edge, which the game itself does not do. */
static void BM_game_frame(benchmark::State &st) {
    static const mapwriter::Map m = benchmaps::game_map();
    if (!decode(m)) {
        st.SkipWithError("the game map did not load");
        return;
    }
    buffer = create_bitmap_ex(16, 640, 480);
    /* Eight 50 x 64 frames: a figure on the mask colour. */
    for (int i = 0; i < 8; i++) {
        player_image[i] = create_bitmap_ex(16, 50, 64);
        clear_to_color(player_image[i], makecol16(255, 0, 255));
        rectfill(player_image[i], 12 + i, 4, 37 - i, 60, makecol16(40 + 20 * i, 120, 200));
        circlefill(player_image[i], 25, 14, 10, makecol16(230, 190, 150));
    }
    player = make_player();
    reset_loop_state();
    key[KEY_ESC] = key[KEY_LEFT] = 0;
    key[KEY_RIGHT] = 1;
    long n = 0;
    for (auto _ : st) {
        key[KEY_SPACE] = n++ % 90 == 0;
        frame_update();
        frame_draw();
        if (player->x > mapwidth * mapblockwidth - 400) player->x = 80;
        benchmark::ClobberMemory();
    }
    key[KEY_RIGHT] = key[KEY_SPACE] = 0;
    release_all(); /* the frames, the player, the buffer and the map */
}
BENCHMARK(BM_game_frame);

/* ------------------------------------------------------- the baseline */

static void BM_blit_full(benchmark::State &st) {
    BITMAP *src = create_bitmap_ex(16, 640, 480), *dest = create_bitmap_ex(16, 640, 480);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            putpixel(src, x, y, makecol16(x, y, x ^ y));
    for (auto _ : st) {
        blit(src, dest, 0, 0, 0, 0, 640, 480);
        benchmark::ClobberMemory();
    }
    destroy_bitmap(src);
    destroy_bitmap(dest);
}
BENCHMARK(BM_blit_full);

/* One copy of a 640 x 480 32-bit buffer into another. */
static void BM_copy_full32(benchmark::State &st) {
    std::vector<uint32_t> src(640 * 480), dest(640 * 480);
    for (size_t i = 0; i < src.size(); i++)
        src[i] = uint32_t(i * 2654435761u);
    for (auto _ : st) {
        memcpy(dest.data(), src.data(), src.size() * 4);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_copy_full32);
