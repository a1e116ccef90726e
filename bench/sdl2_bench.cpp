/* sdl2_bench.cpp - the SDL 2 module's drawing: a full 640 x 480 view of the
 * plain 32x32 drawing map (backgrounds, then the first foreground) through
 * the surface path into a 32-bit surface, against one SDL_BlitSurface of a
 * 640 x 480 surface of that format; and through the texture path on SDL's
 * software renderer, against what a user writes without the module: one
 * SDL_RenderCopy per cell and pass from a texture of each graphic. A
 * program of its own (build/mapbench_sdl2): the SDL library in the process
 * moved the main suite's figures by several per cent. */
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "benchmaps.h"
#include "mapengine_sdl2.h"
#include "module_bench.h"

namespace {

const Uint32 FORMAT = SDL_PIXELFORMAT_RGB888; /* what an X11 window's surface is */

const mapwriter::Bytes &plain32_image() {
    static const mapwriter::Bytes img =
        mapwriter::write(benchmaps::drawing_map(64, 48, 32, 32, false));
    return img;
}

/* The drawing map as a handle, or null with the benchmark skipped. */
MapSDL *load(benchmark::State &st) {
    const mapwriter::Bytes &img = plain32_image();
    MapSDL *m = MapSDLLoadImage(img.data(), long(img.size()));
    if (!m) st.SkipWithError(SDL_GetError());
    return m;
}

std::vector<std::pair<int, int>> view_offsets(const MapSDL *m) {
    const MapData *d = MapSDLData(const_cast<MapSDL *>(m));
    return benchmaps::offsets(d->width * d->blockwidth, d->height * d->blockheight, d->blockwidth,
                              d->blockheight);
}

} // namespace

static void BM_sdl2_surface_view(benchmark::State &st) {
    MapSDL *m = load(st);
    if (!m) return;
    SDL_Surface *dest = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, FORMAT);
    if (MapSDLMakeSurfaces(m, FORMAT) != 0 || !dest) {
        st.SkipWithError(SDL_GetError());
        MapSDLFree(m);
        return;
    }
    const auto offs = view_offsets(m);
    size_t k = 0;
    for (auto _ : st) {
        const auto &o = offs[k++ % offs.size()];
        MapSDLBlitBG(m, dest, 0, o.first, o.second, 0, 0, 640, 480);
        MapSDLBlitFG(m, dest, 0, o.first, o.second, 0, 0, 640, 480, 0);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(dest);
    MapSDLFree(m);
}
BENCHMARK(BM_sdl2_surface_view);

static void BM_sdl2_surface_copy(benchmark::State &st) {
    SDL_Surface *src = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, FORMAT);
    SDL_Surface *dest = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, FORMAT);
    SDL_FillRect(src, nullptr, SDL_MapRGB(src->format, 30, 60, 90));
    for (auto _ : st) {
        SDL_BlitSurface(src, nullptr, dest, nullptr);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(src);
    SDL_FreeSurface(dest);
}
BENCHMARK(BM_sdl2_surface_copy);

static void BM_sdl2_texture_view(benchmark::State &st) {
    MapSDL *m = load(st);
    if (!m) return;
    SDL_Surface *target = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, FORMAT);
    SDL_Renderer *r = target ? SDL_CreateSoftwareRenderer(target) : nullptr;
    if (!r || MapSDLMakeTextures(m, r, FORMAT) != 0) {
        st.SkipWithError(SDL_GetError());
        MapSDLFree(m);
        return;
    }
    const auto offs = view_offsets(m);
    size_t k = 0;
    for (auto _ : st) {
        const auto &o = offs[k++ % offs.size()];
        MapSDLDrawBG(m, r, 0, o.first, o.second, 0, 0, 640, 480);
        MapSDLDrawFG(m, r, 0, o.first, o.second, 0, 0, 640, 480, 0);
        SDL_RenderFlush(r);
        benchmark::ClobberMemory();
    }
    MapSDLFree(m);
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(target);
}
BENCHMARK(BM_sdl2_texture_view);

/* The way a user draws a map with SDL: a texture made from each graphic
 * (the mask colour as its colour key), and for every cell of the view its
 * background's texture, then its foreground's, copied to the cell's place;
 * SDL cuts what lies outside the target. */
static void BM_sdl2_texture_naive(benchmark::State &st) {
    MapSDL *m = load(st);
    if (!m) return;
    SDL_Surface *target = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, FORMAT);
    SDL_Renderer *r = target ? SDL_CreateSoftwareRenderer(target) : nullptr;
    if (!r || MapSDLMakeSurfaces(m, FORMAT) != 0) {
        st.SkipWithError(SDL_GetError());
        MapSDLFree(m);
        return;
    }
    std::vector<SDL_Texture *> tex;
    for (int g = 0; MapSDLTileSurface(m, g); g++)
        tex.push_back(SDL_CreateTextureFromSurface(r, MapSDLTileSurface(m, g)));
    const MapData *d = MapSDLData(m);
    const int bw = d->blockwidth, bh = d->blockheight;
    const auto offs = view_offsets(m);
    size_t k = 0;
    for (auto _ : st) {
        const auto &o = offs[k++ % offs.size()];
        const int c0 = o.first / bw, r0 = o.second / bh;
        for (int pass = 0; pass < 2; pass++)
            for (int row = r0; row < d->height && (row - r0) * bh - o.second % bh < 480; row++)
                for (int col = c0; col < d->width && (col - c0) * bw - o.first % bw < 640; col++) {
                    const MapBlockRecord *b = MapDataGetBlock(d, 0, col, row);
                    const intptr_t g = pass == 0 ? b->background : b->foreground;
                    if (pass == 1 && g == 0) continue;
                    const SDL_Rect dst = {col * bw - o.first, row * bh - o.second, bw, bh};
                    SDL_RenderCopy(r, tex[size_t(g)], nullptr, &dst);
                }
        SDL_RenderFlush(r);
        benchmark::ClobberMemory();
    }
    for (SDL_Texture *t : tex)
        SDL_DestroyTexture(t);
    MapSDLFree(m);
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(target);
}
BENCHMARK(BM_sdl2_texture_naive);

int main(int argc, char **argv) {
    static const ModuleRow rows[] = {
        {"SDL 2 full view, surface path, 32-bit", "BM_sdl2_surface_view", "BM_sdl2_surface_copy",
         1.5},
        {"SDL 2 full view, textures vs one copy a cell", "BM_sdl2_texture_view",
         "BM_sdl2_texture_naive", 1.0},
    };
    return module_bench_main(argc, argv, rows, 2);
}
