/* draw_bench.cpp - drawing benchmarks: a full view of each drawing map
 * (MapDrawBG then MapDrawFG layer 0), a frame of the game's work, and their
 * baseline, one blit of a whole 640 x 480 memory bitmap into another. */
#include <allegro.h>
#include <benchmark/benchmark.h>

#include "benchmaps.h"
#include "mapengine.h"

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

/* ----------------------------------------------------------- the game */

/* The player record and loop state of the game, reproduced for the frame. */
struct Player {
    int x, y, w, h, frame, lastframe, frametick, frametickmax;
};
static const int JUMP_IDLE = 1600;

/* As the game's: outside the map the sides and the bottom are solid, the
 * top is open, so no probe reads outside the layer. */
static int collided(int x, int y) {
    if (x < 0 || x / mapblockwidth >= mapwidth) return 1;
    if (y < 0) return 0;
    if (y / mapblockheight >= mapheight) return 1;
    return MapGetBlock(x / mapblockwidth, y / mapblockheight)->flags & MAPFLAG_COLLIDE0;
}

/* One frame of the game without the wait for the retrace and the copy to
 * the screen: walk (right held), the jump-and-fall counter with its ground
 * probes (Space held one frame in 90), the wall probe, the view, the map and
 * the player sprite. The walk starts again at the left before it reaches
 * the map's right edge, which the game itself does not do. */
static void game_frame(BITMAP *buffer, BITMAP **frames, Player &p, int &jump, bool &facing,
                       long n) {
    const int oldx = p.x;
    facing = true;
    p.x = oldx + 2;
    if (p.frametick + 1 > p.frametickmax) {
        p.frametick = 0;
        if (++p.frame > p.lastframe) p.frame = 1;
    } else {
        p.frametick++;
    }
    const bool space = n % 90 == 0;
    if (jump == JUMP_IDLE) {
        jump = collided(p.x + p.w / 2, p.y + p.h + 5) ? JUMP_IDLE : 0;
        if (space) jump = 30;
    } else {
        p.y -= jump / 3;
        jump--;
        if (jump < 0 && collided(p.x + p.w / 2, p.y + p.h)) {
            jump = JUMP_IDLE;
            while (collided(p.x + p.w / 2, p.y + p.h))
                p.y -= 2;
        }
    }
    if (collided(facing ? p.x + p.w : p.x, p.y + p.h)) p.x = oldx;
    int camx = p.x + p.w / 2 - 310, camy = p.y + p.h / 2 - 230;
    if (camx < 0) camx = 0;
    if (camx > mapwidth * mapblockwidth - 640) camx = mapwidth * mapblockwidth - 640;
    if (camy < 0) camy = 0;
    if (camy > mapheight * mapblockheight - 480) camy = mapheight * mapblockheight - 480;
    MapDrawBG(buffer, camx, camy, 0, 0, 639, 479);
    MapDrawFG(buffer, camx, camy, 0, 0, 639, 479, 0);
    if (facing)
        draw_sprite(buffer, frames[p.frame], p.x - camx, p.y - camy + 1);
    else
        draw_sprite_h_flip(buffer, frames[p.frame], p.x - camx, p.y - camy);
    if (p.x > mapwidth * mapblockwidth - 400) p.x = 80;
}

static void BM_game_frame(benchmark::State &st) {
    static const mapwriter::Map m = benchmaps::game_map();
    if (!decode(m)) {
        st.SkipWithError("the game map did not load");
        return;
    }
    BITMAP *buffer = create_bitmap_ex(16, 640, 480);
    /* Eight 50 x 64 frames: a figure on the mask colour. */
    BITMAP *frames[8];
    for (int i = 0; i < 8; i++) {
        frames[i] = create_bitmap_ex(16, 50, 64);
        clear_to_color(frames[i], makecol16(255, 0, 255));
        rectfill(frames[i], 12 + i, 4, 37 - i, 60, makecol16(40 + 20 * i, 120, 200));
        circlefill(frames[i], 25, 14, 10, makecol16(230, 190, 150));
    }
    Player p{80, 100, 50, 64, 0, 7, 0, 6};
    int jump = JUMP_IDLE;
    bool facing = false;
    long n = 0;
    for (auto _ : st) {
        game_frame(buffer, frames, p, jump, facing, n++);
        benchmark::ClobberMemory();
    }
    for (BITMAP *f : frames)
        destroy_bitmap(f);
    destroy_bitmap(buffer);
    MapFreeMem();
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
