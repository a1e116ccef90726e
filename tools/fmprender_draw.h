/* fmprender_draw.h - what fmprender draws, as a library over the loaded map:
 * the view rule, the drawing of one or every layer with its foreground
 * passes (or, on staggered maps, its rows), and the picture made of it at
 * full size or scaled down, with memory bounded whatever the map's size. */
#ifndef FMPRENDER_DRAW_H
#define FMPRENDER_DRAW_H

#include <allegro.h>

#include <stddef.h>

#include <functional>
#include <string>

#include "picture.h"

namespace fmprender {

/* Starts Allegro with no display and a depth-bit memory bitmap as `screen`,
 * so that a load converts the graphics for it; the library's colour depth is
 * set to match. false when Allegro cannot start (the reason is in
 * allegro_error). The one place the tools start Allegro. */
bool start_headless(int depth);
/* Destroys the stand-in screen. */
void stop_headless();

/* The largest picture drawn or written, in pixels. */
const long long max_pixels = 64LL << 20;

/* What to draw. */
struct Job {
    long long x = 0, y = 0, w = 0, h = 0;  /* the view, map pixels */
    int layer = 0;                         /* 0..7, or -1 for every layer in order */
    int fg = 0;                            /* 0, 1, 2; 3 all three; -1 none */
    BITMAP *parallax = nullptr;            /* a parallax bitmap (plain maps, one piece) */
    int scale = 1;                         /* draw 1/scale of the size */
    long long size = 0;                    /* >0: fit the view in size x size pixels instead */
    long long tile = 2048;                 /* side of one piece drawn at full size, pixels */
    size_t look_bytes = size_t(256) << 20; /* the most kept of the looks of cells */
    int depth = 16;                        /* the depth of the bitmaps drawn into */
};

/* The full view from the map's origin: the largest W, then H, whose cells
 * all lie inside the current layer (on a plain map exactly mapwidth x gapx
 * by mapheight x gapy). */
void full_view(long long &w, long long &h);

/* The one rule for --view: the view (x, y, w, h) lies inside the full view
 * of (fw, fh): 0 <= x, 0 <= y, w and h at least 1, x + w <= fw, y + h <= fh. */
bool view_inside(long long x, long long y, long long w, long long h, long long fw, long long fh);

/* The size of the picture a job gives: the view divided by scale, rounded
 * up; or with size, the view made just small enough to fit in size x size
 * pixels, its proportions kept (each side rounded down, at least 1), and
 * left as it is when it fits already. */
long long out_width(const Job &j);
long long out_height(const Job &j);

/* Draws the job into out (RGBA, out_width x out_height; pixels no block
 * covers stay black). Unscaled, the view is drawn in one piece. Scaled,
 * each output pixel is the average of the view pixels it covers (squares of
 * scale x scale cut at the view's edges, or with size the view's pixels
 * spread evenly), rounded to the nearest: on a plain map from the cells'
 * looks (each distinct stack of block records drawn once, at most
 * j.look_bytes of them kept, the rest drawn where they are met), on a
 * staggered one from the view drawn in tiles of j.tile pixels, each with a
 * margin above and to its left large enough for the blocks that reach into
 * it. Both give the picture of the full drawing averaged. progress(done,
 * total) is called between tiles or output rows. false with the reason in
 * why (no memory for a bitmap). */
bool draw(const Job &j, Picture &out, std::string &why,
          const std::function<void(long long, long long)> &progress);

/* The layers present, as "0, 2, 5", or "none". */
std::string layers_present();

} // namespace fmprender

#endif
