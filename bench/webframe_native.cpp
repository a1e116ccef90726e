/* webframe_native.cpp - the native side of the web viewer's benchmark: the
 * viewer's frame (web/view.h: the core's renderer into 640 x 480 canvas
 * pixels, made opaque) of a plain drawing map, timed on this machine. The
 * browser test times the same frame of the same map at the same offsets in
 * the page, built to WebAssembly, and prints the ratio.
 *
 * Usage: webframe_native --write-map OUT.fmp
 *            writes the map: benchmaps' drawing map of 64 x 48 cells of
 *            32 x 32 blocks, as the renderer's row of mapbench draws
 *        webframe_native MAP.fmp [--frames N] [--reps N]
 *            prints one line of JSON: the view offsets, the medians in
 *            microseconds a frame of the viewer's frame with the kernel set
 *            in use, of the same followed by one copy of the frame into
 *            another buffer (as a program hands its frame to the screen,
 *            which the page does with putImageData), with the plain set,
 *            and of the renderer's two passes alone, and the kernel set's
 *            name. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "benchmaps.h"
#include "kernels.h" /* the kernel set in use, and the plain one forced */
#include "view.h"

static const int W = 640, H = 480;

/* The median of reps timings of frames calls of f(i), microseconds a call. */
static double median_us(int frames, int reps, const std::function<void(int)> &f) {
    std::vector<double> t;
    for (int i = 0; i < frames; i++)
        f(i); /* warm up */
    for (int r = 0; r < reps; r++) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; i++)
            f(i);
        const std::chrono::duration<double, std::micro> d = std::chrono::steady_clock::now() - t0;
        t.push_back(d.count() / frames);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

static int usage() {
    fprintf(stderr, "usage: webframe_native --write-map OUT.fmp\n"
                    "       webframe_native MAP.fmp [--frames N] [--reps N]\n");
    return 2;
}

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "--write-map") == 0) {
        if (mapwriter::write_file(benchmaps::drawing_map(64, 48, 32, 32, false), argv[2])) return 0;
        fprintf(stderr, "webframe_native: cannot write %s\n", argv[2]);
        return 1;
    }
    if (argc < 2 || argv[1][0] == '-') return usage();
    int frames = 400, reps = 9;
    for (int i = 2; i + 1 < argc; i += 2) {
        const int n = atoi(argv[i + 1]);
        if (strcmp(argv[i], "--frames") == 0 && n > 0)
            frames = n;
        else if (strcmp(argv[i], "--reps") == 0 && n > 0)
            reps = n;
        else
            return usage();
    }
    if (argc % 2) return usage();

    FILE *f = fopen(argv[1], "rb");
    std::vector<unsigned char> img;
    if (f) {
        unsigned char b[65536];
        size_t n;
        while ((n = fread(b, 1, sizeof b, f)) > 0)
            img.insert(img.end(), b, b + n);
        fclose(f);
    }
    webview::Viewer v;
    std::string why;
    if (!f || webview::open(v, img.data(), long(img.size()), why) != webview::OPENED) {
        fprintf(stderr, "webframe_native: %s: %s\n", argv[1], f ? why.c_str() : "cannot read");
        return 1;
    }
    if (!webview::set_area(v, W, H) || v.w != W || v.h != H) {
        fprintf(stderr, "webframe_native: %s: no full %d x %d view\n", argv[1], W, H);
        return 1;
    }
    const auto offs = benchmaps::offsets(v.fullw, v.fullh, v.map.blockwidth, v.map.blockheight);
    auto frame = [&](int i) {
        webview::scroll_to(v, offs[size_t(i) % offs.size()].first,
                           offs[size_t(i) % offs.size()].second);
        webview::draw(v);
    };
    /* The renderer's two passes alone, as mapbench's renderer row draws. */
    const MapBuffer dest = {v.pixels, W, H, W * 4};
    auto passes = [&](int i) {
        const auto &o = offs[size_t(i) % offs.size()];
        MapRenderBG(v.renderer, v.layer, &dest, o.first, o.second, 0, 0, W, H);
        MapRenderFG(v.renderer, v.layer, &dest, o.first, o.second, 0, 0, W, H, 0);
    };
    std::vector<uint32_t> screen(size_t(W) * H);
    auto shown = [&](int i) {
        frame(i);
        memcpy(screen.data(), v.pixels, screen.size() * 4);
    };
    const std::string kernels = me_kern->name;
    const double frame_us = median_us(frames, reps, frame);
    const double shown_us = median_us(frames, reps, shown);
    const double passes_us = median_us(frames, reps, passes);
    me_kernels_force("plain");
    const double plain_us = median_us(frames, reps, frame);

    printf("{\"offsets\":[");
    for (size_t i = 0; i < offs.size(); i++)
        printf("%s[%d,%d]", i ? "," : "", offs[i].first, offs[i].second);
    printf("],\"view\":[%d,%d],\"frame_us\":%.3f,\"frame_copy_us\":%.3f,\"frame_plain_us\":%.3f,"
           "\"renderer_us\":%.3f,\"kernels\":\"%s\",\"frames\":%d,\"reps\":%d}\n",
           W, H, frame_us, shown_us, plain_us, passes_us, kernels.c_str(), frames, reps);
    webview::close(v);
    return 0;
}
