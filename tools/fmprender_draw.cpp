/* fmprender_draw.cpp - fmprender's drawing: the full view and the view rule,
 * one piece of the picture drawn through the engine's own calls (every layer
 * asked for, in order, each with its foreground passes), and the two ways of
 * averaging a scaled overview: from the looks of a plain map's cells, or
 * from the whole view drawn in tiles. */
#include "fmprender_draw.h"

#include "mapengine.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace fmprender {

static BITMAP *stand_in;

bool start_headless(int depth) {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return false;
    set_color_depth(depth);
    /* The engine only asks the screen for its depth; the size does not matter. */
    stand_in = create_bitmap_ex(depth, 16, 16);
    if (!stand_in) return false;
    screen = stand_in;
    return true;
}

void stop_headless() {
    if (stand_in) destroy_bitmap(stand_in);
    stand_in = nullptr;
    screen = nullptr;
}

/* ------------------------------------------------------------ the view */

/* Cells counted from an edge: how many steps of gap fit before limit. */
static long long steps(long long from, long long limit, long long gap) {
    return from < limit ? (limit - from + gap - 1) / gap : 0;
}

/* True when every cell that the drawing calls read for the view (X, Y, W,
 * H) lies inside the current layer. The arithmetic is the drawing's own:
 * divisions truncate toward zero, remainders take the dividend's sign. */
static bool cells_inside(long long X, long long Y, long long W, long long H) {
    const long long gx = mapblockgapx, gy = mapblockgapy, sx = mapblockstaggerx,
                    sy = mapblockstaggery;
    if (sx == 0 && sy == 0) {
        long long c0 = X / gx, r0 = Y / gy;
        long long nc = steps(-(X % gx), W, gx), nr = steps(-(Y % gy), H, gy);
        if (nc == 0 || nr == 0) return true;
        return c0 >= 0 && r0 >= 0 && c0 + nc <= mapwidth && r0 + nr <= mapheight;
    }
    const long long Xs = X - sx, Ys = Y - sy;
    const long long c0 = Xs / gx, r0 = 2 * (Ys / gy);
    const long long xs = -(Xs % gx) - gx, ys = -(Ys % gy) - gy;
    const long long n1 = steps(xs, W, gx), n2 = steps(xs + sx, W, gx), nsteps = steps(ys, H, gy);
    if (nsteps == 0 || (n1 == 0 && n2 == 0)) return true;
    long long ncols = std::max(n1, n2);
    long long lastrow = r0 + 2 * nsteps - (n2 > 0 ? 1 : 2);
    return c0 >= 0 && r0 >= 0 && c0 + ncols <= mapwidth && lastrow < mapheight;
}

void full_view(long long &W, long long &H) {
    long long lo = 0,
              hi = (long long)mapwidth * mapblockgapx + llabs(mapblockstaggerx) + mapblockgapx;
    while (lo < hi) {
        long long mid = (lo + hi + 1) / 2;
        if (cells_inside(0, 0, mid, 1))
            lo = mid;
        else
            hi = mid - 1;
    }
    W = lo;
    lo = 0;
    hi = (long long)mapheight * mapblockgapy + llabs(mapblockstaggery) + mapblockgapy;
    while (lo < hi) {
        long long mid = (lo + hi + 1) / 2;
        if (W > 0 && cells_inside(0, 0, W, mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    H = lo;
}

bool view_inside(long long x, long long y, long long w, long long h, long long fw, long long fh) {
    return x >= 0 && y >= 0 && w >= 1 && h >= 1 && w <= fw - x && h <= fh - y;
}

std::string layers_present() {
    std::string s;
    for (int i = 0; i < MAPLAYERS; i++)
        if (mapmappt[i]) s += (s.empty() ? "" : ", ") + std::to_string(i);
    return s.empty() ? "none" : s;
}

/* ------------------------------------------------------------ one piece */

/* The backgrounds and chosen foregrounds of the current layer, for the view
 * at map pixel (X, Y), into the top-left W x H of bmp. */
static void draw_layer(BITMAP *bmp, const Job &j, int X, int Y, int W, int H, bool backdrop) {
    if (mapblockstaggerx != 0 || mapblockstaggery != 0) {
        MapDrawBG(bmp, X, Y, 0, 0, W, H);
        if (j.fg < 0) return;
        /* Rows from the top of the view to the last one MapDrawRow draws;
         * rows below the view still matter: their pillars reach up into it. */
        long rows = long(mapheight) - 1 - 2 * ((long(Y) - mapblockstaggery) / mapblockgapy);
        for (long r = 0; r < rows; r++)
            MapDrawRow(bmp, X, Y, 0, 0, W, H, int(r), nullptr);
        return;
    }
    if (backdrop) {
        MapDrawParallax(bmp, j.parallax, X, Y, 0, 0, W, H);
        MapDrawBGT(bmp, X, Y, 0, 0, W, H);
    } else {
        MapDrawBG(bmp, X, Y, 0, 0, W, H);
    }
    if (j.fg == 3)
        for (int k = 0; k < 3; k++)
            MapDrawFG(bmp, X, Y, 0, 0, W, H, k);
    else if (j.fg >= 0)
        MapDrawFG(bmp, X, Y, 0, 0, W, H, j.fg);
}

struct Bitmaps {
    BITMAP *piece = nullptr; /* what the piece shows */
    BITMAP *layer = nullptr; /* one upper layer, composed onto piece by its mask */
    ~Bitmaps() {
        if (piece) destroy_bitmap(piece);
        if (layer) destroy_bitmap(layer);
    }
};

/* Draws the view at (X, Y) into the top-left W x H of b.piece: the first
 * layer as a game draws it, every later one over it with its mask-colour
 * pixels left out. The current layer is the same afterward. */
static void draw_piece(Bitmaps &b, const Job &j, int X, int Y, int W, int H) {
    int before = 0;
    for (int i = 0; i < MAPLAYERS; i++)
        if (mappt && mapmappt[i] == mappt) before = i;
    rectfill(b.piece, 0, 0, W - 1, H - 1, makecol_depth(j.depth, 0, 0, 0));
    bool first = true;
    for (int l = 0; l < MAPLAYERS; l++) {
        if (j.layer >= 0 ? l != j.layer : !mapmappt[l]) continue;
        MapChangeLayer(l);
        if (first) {
            draw_layer(b.piece, j, X, Y, W, H, j.parallax != nullptr);
            first = false;
            continue;
        }
        rectfill(b.layer, 0, 0, W - 1, H - 1, bitmap_mask_color(b.layer));
        draw_layer(b.layer, j, X, Y, W, H, false);
        masked_blit(b.layer, b.piece, 0, 0, 0, 0, W, H);
    }
    MapChangeLayer(before);
}

/* ----------------------------------------------------------- the pixels */

/* The colours of n pixels of row y of bmp from column x, as r, g, b in
 * rgb[0 .. 3n). At 8 bits a pixel is an index into the map's colour map,
 * read at its full 8 bits a channel. The depth is dispatched once a row. */
static void row_rgb(BITMAP *bmp, int depth, int x, int y, int n, int *rgb) {
    switch (depth) {
    case 8:
        for (int i = 0; i < n; i++, rgb += 3) {
            const int c = _getpixel(bmp, x + i, y);
            if (mapcmappt) {
                rgb[0] = mapcmappt[3 * c];
                rgb[1] = mapcmappt[3 * c + 1];
                rgb[2] = mapcmappt[3 * c + 2];
            } else {
                rgb[0] = getr8(c), rgb[1] = getg8(c), rgb[2] = getb8(c);
            }
        }
        break;
    case 15:
        for (int i = 0; i < n; i++, rgb += 3) {
            const int c = _getpixel15(bmp, x + i, y);
            rgb[0] = getr15(c), rgb[1] = getg15(c), rgb[2] = getb15(c);
        }
        break;
    case 16:
        for (int i = 0; i < n; i++, rgb += 3) {
            const int c = _getpixel16(bmp, x + i, y);
            rgb[0] = getr16(c), rgb[1] = getg16(c), rgb[2] = getb16(c);
        }
        break;
    case 24:
        for (int i = 0; i < n; i++, rgb += 3) {
            const int c = _getpixel24(bmp, x + i, y);
            rgb[0] = getr24(c), rgb[1] = getg24(c), rgb[2] = getb24(c);
        }
        break;
    default:
        for (int i = 0; i < n; i++, rgb += 3) {
            const int c = _getpixel32(bmp, x + i, y);
            rgb[0] = getr32(c), rgb[1] = getg32(c), rgb[2] = getb32(c);
        }
        break;
    }
}

/* One output pixel: the average of the sums s over count view pixels,
 * rounded to the nearest. */
static inline void put_average(unsigned char *px, const uint64_t *s, uint64_t count) {
    for (int c = 0; c < 3; c++)
        px[c] = (unsigned char)((s[c] + count / 2) / count);
}

/* ------------------------------------------------------------ the edges */

long long out_width(const Job &j) {
    if (j.size > 0) {
        const long long m = std::max(j.w, j.h);
        return m <= j.size ? j.w : std::max(1LL, j.w * j.size / m);
    }
    return (j.w + j.scale - 1) / j.scale;
}

long long out_height(const Job &j) {
    if (j.size > 0) {
        const long long m = std::max(j.w, j.h);
        return m <= j.size ? j.h : std::max(1LL, j.h * j.size / m);
    }
    return (j.h + j.scale - 1) / j.scale;
}

/* Where each output pixel begins along a side of n view pixels drawn as out
 * pixels: output pixel o covers view pixels [e[o], e[o + 1]), and e[out] is
 * n. With --scale, squares of scale pixels from the view's origin, the last
 * one cut at the edge; with --size, the n pixels spread evenly (o x n / out,
 * rounded down), so that every output pixel covers a whole number of view
 * pixels and each view pixel counts once. */
struct Edges {
    long long n, out, scale;
    bool fit;
    Edges(const Job &j, long long n_, long long out_)
        : n(n_), out(out_), scale(j.scale), fit(j.size > 0) {}
    long long operator[](long long o) const { return fit ? o * n / out : std::min(n, o * scale); }
    /* The most view pixels one output pixel covers. */
    long long widest() const { return fit ? (n + out - 1) / out : std::min(n, scale); }
};

/* ------------------------------------------------ drawn whole, in tiles */

/* The view drawn at full size through the engine, in tiles of whole output
 * pixels (at scale 1 one tile: the view). A tile is drawn from margin
 * pixels above and to the left of it (within the view), so that every
 * block reaching into it is drawn, in the same order, as by one call over
 * the whole view; its pixels are then averaged into the output pixels they
 * belong to. Any map; the work goes with the view's pixels. */
static bool draw_tiles(const Job &j, const Edges &ex, const Edges &ey, Picture &out,
                       std::string &why,
                       const std::function<void(long long, long long)> &progress) {
    const long long ow = ex.out, oh = ey.out;
    const bool scaled = ow < j.w || oh < j.h;
    const long long sw = ex.widest(), sh = ey.widest();            /* view pixels */
    const long long kx = scaled ? std::max(1LL, j.tile / sw) : ow; /* output pixels a tile */
    const long long ky = scaled ? std::max(1LL, j.tile / sh) : oh;
    const long long mx = scaled ? mapblockwidth + llabs(mapblockstaggerx) + mapblockgapx : 0;
    const long long my = scaled ? mapblockheight + llabs(mapblockstaggery) + mapblockgapy : 0;
    const long long pw = std::min(j.w, kx * sw + mx), ph = std::min(j.h, ky * sh + my);
    if (pw * ph > max_pixels) {
        why = "a piece of " + std::to_string(pw) + " x " + std::to_string(ph) +
              " pixels is over the limit of " + std::to_string(max_pixels);
        return false;
    }
    const bool upper = j.layer < 0; /* more layers may be composed */
    Bitmaps b;
    b.piece = create_bitmap_ex(j.depth, int(pw), int(ph));
    if (upper) b.layer = create_bitmap_ex(j.depth, int(pw), int(ph));
    if (!b.piece || (upper && !b.layer)) {
        why = "no memory for a " + std::to_string(pw) + " x " + std::to_string(ph) + " picture";
        return false;
    }

    if (!scaled) {
        /* One piece, its rows read in runs of at most 4096 pixels: nothing
         * kept grows with the view's width. */
        progress(0, 1);
        draw_piece(b, j, int(j.x), int(j.y), int(j.w), int(j.h));
        std::vector<int> rgb(size_t(std::min(j.w, 4096LL)) * 3);
        for (long long y = 0; y < j.h; y++)
            for (long long x = 0; x < j.w; x += 4096) {
                const int n = int(std::min(j.w - x, 4096LL));
                row_rgb(b.piece, j.depth, int(x), int(y), n, rgb.data());
                unsigned char *px = &out.rgba[(size_t(y) * size_t(ow) + size_t(x)) * 4];
                for (size_t i = 0; i < size_t(n); i++)
                    for (size_t c = 0; c < 3; c++)
                        px[i * 4 + c] = (unsigned char)rgb[i * 3 + c];
            }
        return true;
    }
    const long long across = (ow + kx - 1) / kx, down = (oh + ky - 1) / ky;
    std::vector<int> rgb(size_t(pw) * 3);
    std::vector<uint64_t> sum(size_t(std::min(kx, ow)) * 3);
    for (long long ty = 0; ty < down; ty++) {
        for (long long tx = 0; tx < across; tx++) {
            progress(ty * across + tx, across * down);
            const long long oa = tx * kx, ob = std::min(ow, oa + kx);
            const long long ya = ty * ky, yb = std::min(oh, ya + ky);
            const long long x0 = ex[oa], x1 = ex[ob]; /* view pixels */
            const long long y0 = ey[ya], y1 = ey[yb];
            const long long left = std::min(mx, x0), top = std::min(my, y0);
            draw_piece(b, j, int(j.x + x0 - left), int(j.y + y0 - top), int(x1 - x0 + left),
                       int(y1 - y0 + top));
            for (long long oy = ya; oy < yb; oy++) {
                std::fill(sum.begin(), sum.end(), 0);
                const long long py0 = ey[oy], py1 = ey[oy + 1];
                for (long long py = py0; py < py1; py++) {
                    row_rgb(b.piece, j.depth, int(left), int(top + py - y0), int(x1 - x0),
                            rgb.data());
                    const int *c = rgb.data();
                    for (long long ox = oa; ox < ob; ox++) {
                        uint64_t *q = &sum[size_t(ox - oa) * 3];
                        for (long long px = ex[ox]; px < ex[ox + 1]; px++, c += 3)
                            q[0] += uint64_t(c[0]), q[1] += uint64_t(c[1]), q[2] += uint64_t(c[2]);
                    }
                }
                unsigned char *row = &out.rgba[(size_t(oy) * size_t(ow) + size_t(oa)) * 4];
                for (long long ox = oa; ox < ob; ox++, row += 4)
                    put_average(row, &sum[size_t(ox - oa) * 3],
                                uint64_t(py1 - py0) * uint64_t(ex[ox + 1] - ex[ox]));
            }
        }
    }
    return true;
}

/* --------------------------------------------- from the looks of the cells */

/* On a plain map the gapx x gapy rectangle of a cell shows what the block
 * records drawn into it make of it: its own on each layer drawn, and those
 * of the cells above and to its left whose blocks reach into it (none when
 * blocks are no larger than the gaps); cells before the view's first column
 * or row are not drawn, as in one drawing of the view. Those records are
 * the cell's look. Each look is drawn once through the engine, as a piece
 * of the view, and its colours kept as a summed-area table, from which the
 * sum over any part of the cell takes four reads. An output pixel is the sum
 * over the parts of the cells it covers, so the work goes with the cells and
 * output pixels, not with the view's pixels, and the picture is the one
 * draw_tiles makes. */
class CellLooks {
  public:
    /* Whether the map can be drawn this way: plain, a cell's sums within
     * 32 bits, a look of at most 64 records and its piece within the limit. */
    static bool usable(const Job &j) {
        if (mapblockstaggerx != 0 || mapblockstaggery != 0) return false;
        const long long gx = mapblockgapx, gy = mapblockgapy;
        if (gx * gy > (1LL << 22)) return false; /* 255 x pixels must fit in 32 bits */
        const long long ni = reach(mapblockwidth, gx), nj = reach(mapblockheight, gy);
        return ni * nj * count_layers(j) <= 64 && ni * gx * nj * gy <= max_pixels;
    }

    CellLooks(const Job &j) : j_(j) {
        gx_ = mapblockgapx, gy_ = mapblockgapy;
        ni_ = reach(mapblockwidth, gx_), nj_ = reach(mapblockheight, gy_);
        c0_ = j.x / gx_, r0_ = j.y / gy_;
        for (int l = 0; l < MAPLAYERS; l++)
            if (j.layer >= 0 ? l == j.layer : mapmappt[l] != nullptr) layers_.push_back(l);
        klen_ = layers_.size() * size_t(ni_ * nj_);
        area_ = size_t(gx_ + 1) * size_t(gy_ + 1) * 3;
        key_.resize(klen_);
        rgb_.resize(size_t(gx_) * 3);
        scratch_.resize(area_);
        slots_.assign(64, -1);
    }

    /* The bitmaps a look is drawn into; false when there is no memory. */
    bool start(std::string &why) {
        const long long pw = ni_ * gx_, ph = nj_ * gy_;
        b_.piece = create_bitmap_ex(j_.depth, int(pw), int(ph));
        if (j_.layer < 0) b_.layer = create_bitmap_ex(j_.depth, int(pw), int(ph));
        if (b_.piece && (j_.layer >= 0 || b_.layer)) return true;
        why = "no memory for a " + std::to_string(pw) + " x " + std::to_string(ph) + " picture";
        return false;
    }

    /* The looks of layer row r from column c on, n of them, into ids: a
     * look's number, or -1 for one not kept (over the budget of bytes),
     * which table() draws again. */
    void row(long long r, long long c, long long n, std::vector<int32_t> &ids) {
        ids.resize(size_t(n));
        for (long long k = 0; k < n; k++, c++) {
            key_of(c, r);
            ids[size_t(k)] = find_or_add(c, r);
        }
    }

    /* The summed-area table of look id of cell (c, r). */
    const uint32_t *table(int32_t id, long long c, long long r) {
        if (id >= 0) return &tables_[size_t(id) * area_];
        draw(c, r, scratch_.data());
        return scratch_.data();
    }

    /* Adds to s the colours of the pixels [u0, u1) x [v0, v1) of a cell. */
    void add(const uint32_t *t, long long u0, long long u1, long long v0, long long v1,
             uint64_t *s) const {
        const size_t stride = size_t(gx_ + 1) * 3;
        const uint32_t *a = t + size_t(v0) * stride + size_t(u0) * 3;
        const uint32_t *b = t + size_t(v0) * stride + size_t(u1) * 3;
        const uint32_t *c = t + size_t(v1) * stride + size_t(u0) * 3;
        const uint32_t *d = t + size_t(v1) * stride + size_t(u1) * 3;
        /* Modular arithmetic: the true sum fits in 32 bits (usable()). */
        for (int k = 0; k < 3; k++)
            s[k] += uint32_t(d[k] - b[k] - c[k] + a[k]);
    }

    long long gx() const { return gx_; }
    long long gy() const { return gy_; }

  private:
    /* Cells along one side whose blocks of size reach into a cell. */
    static long long reach(long long size, long long gap) {
        return std::max(1LL, (size + gap - 1) / gap);
    }
    static long long count_layers(const Job &j) {
        if (j.layer >= 0) return 1;
        long long n = 0;
        for (int l = 0; l < MAPLAYERS; l++)
            n += mapmappt[l] != nullptr;
        return n;
    }

    /* The records of the look of cell (c, r) into key_. */
    void key_of(long long c, long long r) {
        size_t k = 0;
        for (int l : layers_) {
            const short *cells = mapmappt[l];
            for (long long dj = 0; dj < nj_; dj++)
                for (long long di = 0; di < ni_; di++) {
                    const long long cc = c - di, rr = r - dj;
                    key_[k++] =
                        cc < c0_ || rr < r0_
                            ? -1
                            : int32_t(MapResolveCell(cells[rr * mapwidth + cc]) - mapblockstrpt);
                }
        }
    }

    uint64_t hash() const {
        uint64_t h = 0x9e3779b97f4a7c15ull;
        for (int32_t v : key_)
            h = (h ^ uint32_t(v)) * 0xff51afd7ed558ccdull, h ^= h >> 29;
        return h;
    }

    /* The look of key_ (that of cell (c, r)): found, drawn and kept, or -1
     * when the budget is spent. */
    int32_t find_or_add(long long c, long long r) {
        const size_t mask = slots_.size() - 1;
        size_t i = size_t(hash()) & mask;
        for (; slots_[i] >= 0; i = (i + 1) & mask)
            if (std::equal(key_.begin(), key_.end(), &keys_[size_t(slots_[i]) * klen_]))
                return slots_[i];
        if ((tables_.size() + area_) * sizeof(uint32_t) > j_.look_bytes) return -1;
        const int32_t id = int32_t(keys_.size() / std::max<size_t>(klen_, 1));
        keys_.insert(keys_.end(), key_.begin(), key_.end());
        tables_.resize(tables_.size() + area_);
        draw(c, r, &tables_[size_t(id) * area_]);
        slots_[i] = id;
        if (size_t(id + 1) * 2 > slots_.size()) rehash();
        return id;
    }

    void rehash() {
        std::vector<int32_t> old;
        old.swap(slots_);
        slots_.assign(old.size() * 2, -1);
        const size_t mask = slots_.size() - 1;
        for (int32_t id : old) {
            if (id < 0) continue;
            std::copy(&keys_[size_t(id) * klen_], &keys_[size_t(id) * klen_] + klen_, key_.begin());
            size_t i = size_t(hash()) & mask;
            while (slots_[i] >= 0)
                i = (i + 1) & mask;
            slots_[i] = id;
        }
    }

    /* Draws the look of cell (c, r), with the cells that reach into it, and
     * makes the summed-area table t of its rectangle: t[(v (gx + 1) + u) x 3
     * + k] is channel k summed over the pixels left of u and above v. */
    void draw(long long c, long long r, uint32_t *t) {
        const long long xa = std::max(c0_, c - ni_ + 1), ya = std::max(r0_, r - nj_ + 1);
        draw_piece(b_, j_, int(xa * gx_), int(ya * gy_), int((c + 1 - xa) * gx_),
                   int((r + 1 - ya) * gy_));
        const int lx = int((c - xa) * gx_), ly = int((r - ya) * gy_);
        const size_t stride = size_t(gx_ + 1) * 3;
        std::fill(t, t + stride, 0u);
        for (long long v = 0; v < gy_; v++) {
            row_rgb(b_.piece, j_.depth, lx, ly + int(v), int(gx_), rgb_.data());
            uint32_t *above = t + size_t(v) * stride, *here = above + stride;
            uint32_t run[3] = {0, 0, 0};
            here[0] = here[1] = here[2] = 0;
            for (long long u = 0; u < gx_; u++)
                for (int k = 0; k < 3; k++) {
                    run[k] += uint32_t(rgb_[size_t(u) * 3 + size_t(k)]);
                    here[size_t(u + 1) * 3 + size_t(k)] =
                        above[size_t(u + 1) * 3 + size_t(k)] + run[k];
                }
        }
    }

    const Job &j_;
    Bitmaps b_;
    long long gx_, gy_, ni_, nj_;   /* gaps; cells across and down reaching into a cell */
    long long c0_, r0_;             /* the view's first column and layer row */
    std::vector<int> layers_;       /* the layers drawn, in order */
    size_t klen_, area_;            /* records in a look; entries of a table */
    std::vector<int32_t> key_;      /* the look being looked up */
    std::vector<int32_t> keys_;     /* klen_ records for each look kept */
    std::vector<uint32_t> tables_;  /* area_ entries for each look kept */
    std::vector<int32_t> slots_;    /* open addressing over keys_: a look, or -1 */
    std::vector<uint32_t> scratch_; /* the table of a look not kept */
    std::vector<int> rgb_;          /* one row of a look */
};

/* The overview from the looks, in strips of at most 4096 output columns so
 * that the sums of a row stay small however wide the picture. */
static bool draw_cells(const Job &j, const Edges &ex, const Edges &ey, Picture &out,
                       std::string &why,
                       const std::function<void(long long, long long)> &progress) {
    CellLooks looks(j);
    if (!looks.start(why)) return false;
    const long long ow = ex.out, oh = ey.out, gx = looks.gx(), gy = looks.gy();
    const long long strip = 4096, strips = (ow + strip - 1) / strip;
    std::vector<uint64_t> sum(size_t(std::min(ow, strip)) * 3);
    std::vector<int32_t> ids;
    for (long long k = 0; k < strips; k++) {
        const long long oa = k * strip, ob = std::min(ow, oa + strip);
        /* The columns of cells under the strip. */
        const long long ca = (j.x + ex[oa]) / gx, cb = (j.x + ex[ob] - 1) / gx;
        long long idrow = -1; /* the layer row whose looks ids holds */
        for (long long oy = 0; oy < oh; oy++) {
            progress(k * oh + oy, strips * oh);
            std::fill(sum.begin(), sum.end(), 0);
            const long long Y0 = j.y + ey[oy], Y1 = j.y + ey[oy + 1]; /* map pixels */
            for (long long r = Y0 / gy; r <= (Y1 - 1) / gy; r++) {
                if (r != idrow) looks.row(r, ca, cb - ca + 1, ids), idrow = r;
                const long long v0 = std::max(Y0, r * gy) - r * gy;
                const long long v1 = std::min(Y1, (r + 1) * gy) - r * gy;
                for (long long ox = oa; ox < ob; ox++) {
                    const long long X0 = j.x + ex[ox], X1 = j.x + ex[ox + 1];
                    uint64_t *s = &sum[size_t(ox - oa) * 3];
                    for (long long c = X0 / gx; c <= (X1 - 1) / gx; c++) {
                        const long long u0 = std::max(X0, c * gx) - c * gx;
                        const long long u1 = std::min(X1, (c + 1) * gx) - c * gx;
                        looks.add(looks.table(ids[size_t(c - ca)], c, r), u0, u1, v0, v1, s);
                    }
                }
            }
            unsigned char *row = &out.rgba[(size_t(oy) * size_t(ow) + size_t(oa)) * 4];
            const uint64_t n = uint64_t(Y1 - Y0);
            for (long long ox = oa; ox < ob; ox++, row += 4)
                put_average(row, &sum[size_t(ox - oa) * 3], n * uint64_t(ex[ox + 1] - ex[ox]));
        }
    }
    return true;
}

/* ------------------------------------------------------------- the job */

bool draw(const Job &j, Picture &out, std::string &why,
          const std::function<void(long long, long long)> &progress) {
    const long long ow = out_width(j), oh = out_height(j);
    out.width = int(ow);
    out.height = int(oh);
    out.rgba.assign(size_t(ow) * size_t(oh) * 4, 255);
    const Edges ex(j, j.w, ow), ey(j, j.h, oh);
    const bool scaled = ow < j.w || oh < j.h;
    if (scaled && CellLooks::usable(j)) return draw_cells(j, ex, ey, out, why, progress);
    return draw_tiles(j, ex, ey, out, why, progress);
}

} // namespace fmprender
