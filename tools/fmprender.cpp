/* fmprender.cpp - renders a map to a PNG without a display, through the
 * engine's own drawing calls: a layer's backgrounds, a foreground pass (or,
 * on staggered maps, the pillars of MapDrawRow), optionally a parallax
 * backdrop, after any number of animation ticks. */
#include "mapengine.h"
#include "toolsupport.h"

#include <errno.h>
#include <loadpng.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>

static const char usage_text[] =
    "NAME\n"
    "    fmprender - render a FORM/FMAP tile map to a PNG picture\n"
    "\n"
    "SYNOPSIS\n"
    "    fmprender FILE -o OUT.png [--view X,Y,W,H] [--layer N]\n"
    "              [--fg 0|1|2|all|none] [--ticks N] [--parallax PIC]\n"
    "    fmprender --help\n"
    "\n"
    "DESCRIPTION\n"
    "    Loads FILE with the engine's own loader, without a display, and draws\n"
    "    it into a 16-bit memory bitmap with the engine's own drawing calls,\n"
    "    which it saves as OUT.png. The picture is what a game sees that\n"
    "    draws the same layer with the same calls.\n"
    "\n"
    "    Plain maps: MapDrawBG draws the backgrounds of the layer, then\n"
    "    MapDrawFG the chosen foreground pass. Staggered (isometric) maps:\n"
    "    MapDrawBG draws the backgrounds, then MapDrawRow every layer row\n"
    "    from the top of the view down, with each cell's pillar of stacked\n"
    "    foregrounds. Pixels that no block covers stay black.\n"
    "\n"
    "    By default the whole layer is drawn: mapwidth x gapx by mapheight x\n"
    "    gapy pixels on a plain map; on a staggered map the largest view from\n"
    "    the map's origin whose cells all lie inside the layer (the half\n"
    "    cells along the edges are left out). A progress line appears on\n"
    "    standard error when the work takes more than a second.\n"
    "\n"
    "OPTIONS\n"
    "    -o OUT.png       The picture to write (required).\n"
    "    --view X,Y,W,H   Draw a W x H view whose top-left corner lies at map\n"
    "                     pixel X,Y (the scroll offsets of the drawing calls).\n"
    "                     The view must lie inside the map's full view.\n"
    "    --layer N        Draw layer N (0 to 7), made current with\n"
    "                     MapChangeLayer. Default: layer 0, or the lowest\n"
    "                     layer present when the map has no layer 0.\n"
    "    --fg 0|1|2|all|none\n"
    "                     The foreground pass drawn after the backgrounds on a\n"
    "                     plain map: MapDrawFG with 0 (foreground), 1\n"
    "                     (foreground2), 2 (foreground3), all three in that\n"
    "                     order, or none. Default: 0, as the game draws. On a\n"
    "                     staggered map any value but none draws the rows.\n"
    "    --ticks N        Advance the animations N times (MapUpdateAnims)\n"
    "                     before drawing. Default: 0, the initial frames.\n"
    "    --parallax PIC   Make a parallax bitmap of the picture PIC (PNG, BMP,\n"
    "                     PCX or TGA; at least one block in each direction),\n"
    "                     draw it with MapDrawParallax and the backgrounds over\n"
    "                     it with MapDrawBGT, so that it shows through the\n"
    "                     see-through blocks. Plain maps only.\n"
    "    -h, --help       Print this text and exit.\n"
    "    --version        Print the version and exit.\n"
    "\n"
    "EXIT STATUS\n"
    "    0   the picture was written\n"
    "    1   the map is invalid, an argument is wrong (a layer the map does\n"
    "        not have, a view outside the map, an unusable picture), or the\n"
    "        picture cannot be written\n"
    "    2   FILE or PIC is unreadable (cannot be opened, not a regular file)\n"
    "\n"
    "EXAMPLES\n"
    "    fmprender build/assets/sample.fmp -o sample.png\n"
    "    fmprender level.fmp -o view.png --view 640,0,640,480 --fg none\n"
    "    fmprender level.fmp -o tick8.png --layer 1 --ticks 8\n"
    "    fmprender level.fmp -o sky.png --parallax clouds.png\n";

/* Largest picture drawn in one go, in pixels (128 MB at 16 bits). */
static const long long max_pixels = 64LL * 1024 * 1024;

static int fail(int status, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
static int fail(int status, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fputs("fmprender: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    return status;
}

/* ------------------------------------------------------------- progress */

/* One line on stderr, rewritten in place, once the work has taken more than
 * a second; quiet for quick renders. */
struct Progress {
    timespec start;
    bool shown = false;
    int lastpct = -1;
    std::string laststage;

    Progress() { clock_gettime(CLOCK_MONOTONIC, &start); }
    double elapsed() const {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
    }
    void step(const char *stage, long long done, long long total) {
        if (!shown && elapsed() < 1.0) return;
        int pct = total > 0 ? int(done * 100 / total) : 100;
        if (shown && pct == lastpct && laststage == stage) return;
        shown = true;
        lastpct = pct;
        laststage = stage;
        fprintf(stderr, "\rfmprender: %-12s %3d%%", stage, pct);
        fflush(stderr);
    }
    void finish(const std::string &what) {
        double t = elapsed();
        if (shown || t >= 1.0)
            fprintf(stderr, "\rfmprender: %s in %.1f s%-10s\n", what.c_str(), t, "");
    }
};

/* ---------------------------------------------------------- view checks */

/* Cells counted from an edge: how many steps of gap fit before limit. */
static long steps(long from, long limit, long gap) {
    return from < limit ? (limit - from + gap - 1) / gap : 0;
}

/* True when every cell that the drawing calls read for the view (X, Y, W,
 * H) lies inside the current layer. The arithmetic is the drawing's own:
 * divisions truncate toward zero, remainders take the dividend's sign. */
static bool view_inside(long X, long Y, long W, long H) {
    const long gx = mapblockgapx, gy = mapblockgapy, sx = mapblockstaggerx, sy = mapblockstaggery;
    if (sx == 0 && sy == 0) {
        long c0 = X / gx, r0 = Y / gy;
        long nc = steps(-(X % gx), W, gx), nr = steps(-(Y % gy), H, gy);
        if (nc == 0 || nr == 0) return true;
        return c0 >= 0 && r0 >= 0 && c0 + nc <= mapwidth && r0 + nr <= mapheight;
    }
    const long Xs = X - sx, Ys = Y - sy;
    const long c0 = Xs / gx, r0 = 2 * (Ys / gy);
    const long xs = -(Xs % gx) - gx, ys = -(Ys % gy) - gy;
    const long n1 = steps(xs, W, gx), n2 = steps(xs + sx, W, gx), nsteps = steps(ys, H, gy);
    if (nsteps == 0 || (n1 == 0 && n2 == 0)) return true;
    long ncols = std::max(n1, n2);
    long lastrow = r0 + 2 * nsteps - (n2 > 0 ? 1 : 2);
    return c0 >= 0 && r0 >= 0 && c0 + ncols <= mapwidth && lastrow < mapheight;
}

/* The full view from the map's origin: the largest W, then H, whose cells all
 * lie inside the layer (on a plain map exactly mapwidth*gapx by
 * mapheight*gapy). */
static void full_view(long &W, long &H) {
    long lo = 0, hi = long(mapwidth) * mapblockgapx + labs(mapblockstaggerx) + mapblockgapx;
    while (lo < hi) {
        long mid = (lo + hi + 1) / 2;
        if (view_inside(0, 0, mid, 1))
            lo = mid;
        else
            hi = mid - 1;
    }
    W = lo;
    lo = 0;
    hi = long(mapheight) * mapblockgapy + labs(mapblockstaggery) + mapblockgapy;
    while (lo < hi) {
        long mid = (lo + hi + 1) / 2;
        if (W > 0 && view_inside(0, 0, W, mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    H = lo;
}

/* ----------------------------------------------------------- the render */

struct Options {
    const char *map = nullptr, *out = nullptr, *parallax = nullptr;
    bool view = false;
    long vx = 0, vy = 0, vw = 0, vh = 0;
    int layer = -1; /* -1: the default */
    int fg = 0;     /* 0, 1, 2; 3 all; -1 none */
    long ticks = 0;
};

static bool parse_long(const char *s, long &v) {
    char *end;
    errno = 0;
    v = strtol(s, &end, 10);
    return *s && !*end && errno == 0;
}

/* Returns 0 on success, else the exit status after printing why. */
static int parse(int argc, char **argv, Options &o, bool &help) {
    help = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            help = true;
            return 0;
        } else if (!strcmp(a, "-o") || !strcmp(a, "--output")) {
            if (!(o.out = value(a))) return fail(1, "%s needs a file name", a);
        } else if (!strcmp(a, "--view")) {
            const char *v = value(a);
            char tail;
            if (!v || sscanf(v, "%ld,%ld,%ld,%ld%c", &o.vx, &o.vy, &o.vw, &o.vh, &tail) != 4)
                return fail(1, "--view wants X,Y,W,H (four integers)");
            if (o.vw <= 0 || o.vh <= 0) return fail(1, "--view: width and height must be positive");
            o.view = true;
        } else if (!strcmp(a, "--layer")) {
            const char *v = value(a);
            long n;
            if (!v || !parse_long(v, n) || n < 0 || n > 7) return fail(1, "--layer wants 0 to 7");
            o.layer = int(n);
        } else if (!strcmp(a, "--fg")) {
            const char *v = value(a);
            if (!v) return fail(1, "--fg wants 0, 1, 2, all or none");
            if (!strcmp(v, "none"))
                o.fg = -1;
            else if (!strcmp(v, "all"))
                o.fg = 3;
            else if (!strcmp(v, "0") || !strcmp(v, "1") || !strcmp(v, "2"))
                o.fg = v[0] - '0';
            else
                return fail(1, "--fg wants 0, 1, 2, all or none, not '%s'", v);
        } else if (!strcmp(a, "--ticks")) {
            const char *v = value(a);
            if (!v || !parse_long(v, o.ticks) || o.ticks < 0 || o.ticks > 1000000000L)
                return fail(1, "--ticks wants a count from 0 to 1000000000");
        } else if (!strcmp(a, "--parallax")) {
            if (!(o.parallax = value(a))) return fail(1, "--parallax needs a picture");
        } else if (a[0] == '-' && a[1]) {
            return fail(1, "unknown option '%s' (see fmprender --help)", a);
        } else {
            if (o.map) return fail(1, "one map at a time (see fmprender --help)");
            o.map = a;
        }
    }
    if (!o.map || !o.out)
        return fail(1, "usage: fmprender FILE -o OUT.png [options] (see fmprender --help)");
    return 0;
}

/* Draws the backgrounds and the chosen foregrounds of the current layer. */
static void draw_map(BITMAP *bmp, const Options &o, long X, long Y, long W, long H,
                     BITMAP *parallax, Progress &p) {
    const bool staggered = mapblockstaggerx != 0 || mapblockstaggery != 0;
    if (staggered) {
        p.step("backgrounds", 0, 1);
        MapDrawBG(bmp, int(X), int(Y), 0, 0, int(W), int(H));
        if (o.fg < 0) return;
        /* Rows from the top of the view to the last one MapDrawRow draws;
         * rows below the view still matter: their pillars reach up into it. */
        long rows = long(mapheight) - 1 - 2 * ((Y - mapblockstaggery) / mapblockgapy);
        for (long r = 0; r < rows; r++) {
            p.step("rows", r, rows);
            MapDrawRow(bmp, int(X), int(Y), 0, 0, int(W), int(H), int(r), nullptr);
        }
        return;
    }
    /* A plain map is drawn in horizontal bands, for the progress line. A
     * band begins at the cell row under its top edge, so the bands equal one
     * call when no block reaches into the row below it; otherwise one call
     * does the whole view. A backdrop is always one call: its offset follows
     * the scroll position at half speed, which a band would shift. */
    long band = H;
    if (!parallax && mapblockheight <= mapblockgapy) band = std::max<long>(256, mapblockgapy);
    int passes[4], npasses = 0;
    if (o.fg == 3)
        passes[npasses++] = 0, passes[npasses++] = 1, passes[npasses++] = 2;
    else if (o.fg >= 0)
        passes[npasses++] = o.fg;
    long long total = (H + band - 1) / band, done = 0;
    for (long by = 0; by < H; by += band, done++) {
        p.step(parallax ? "parallax" : "drawing", done, total);
        int bh = int(std::min(band, H - by));
        if (parallax) {
            MapDrawParallax(bmp, parallax, int(X), int(Y + by), 0, int(by), int(W), bh);
            MapDrawBGT(bmp, int(X), int(Y + by), 0, int(by), int(W), bh);
        } else {
            MapDrawBG(bmp, int(X), int(Y + by), 0, int(by), int(W), bh);
        }
        for (int k = 0; k < npasses; k++)
            MapDrawFG(bmp, int(X), int(Y + by), 0, int(by), int(W), bh, passes[k]);
    }
}

/* The layers present, as "0, 2, 5", for messages. */
static std::string layers_present() {
    std::string s;
    for (int i = 0; i < 8; i++)
        if (mapmappt[i]) s += (s.empty() ? "" : ", ") + std::to_string(i);
    return s.empty() ? "none" : s;
}

static int render(const Options &o) {
    std::string why;
    if (!tool_readable_file(o.map, why, nullptr)) return fail(2, "%s: %s", o.map, why.c_str());
    if (o.parallax && !tool_readable_file(o.parallax, why, nullptr))
        return fail(2, "%s: %s", o.parallax, why.c_str());
    if (!tool_start_headless(16)) return fail(2, "cannot start Allegro: %s", allegro_error);
    register_png_file_type();
    _png_screen_gamma = 0.0; /* pixels as stored, no gamma correction */

    Progress p;
    p.step("loading", 0, 1);
    if (MapLoad(o.map) != 0) {
        if (maperror == MAPERR_NOOPEN) return fail(2, "%s: the engine cannot open it", o.map);
        return fail(1, "%s: not a valid map: %s (%s; fmpinfo tells more)", o.map,
                    maperrortext[0] ? maperrortext : tool_error_meaning(maperror),
                    tool_error_name(maperror));
    }
    if (o.layer >= 0) {
        if (MapChangeLayer(o.layer) < 0)
            return fail(1, "the map has no layer %d (layers present: %s)", o.layer,
                        layers_present().c_str());
    } else if (!mappt) {
        int i = 0;
        while (i < 8 && !mapmappt[i])
            i++;
        if (i == 8) return fail(1, "%s: the map has no layers to draw", o.map);
        MapChangeLayer(i);
    }
    if (mapblockgapx <= 0 || mapblockgapy <= 0 || mapblockwidth <= 0 || mapblockheight <= 0)
        return fail(1, "%s: gaps %d,%d and block size %dx%d must be positive to draw", o.map,
                    mapblockgapx, mapblockgapy, mapblockwidth, mapblockheight);
    const bool staggered = mapblockstaggerx != 0 || mapblockstaggery != 0;

    long fw, fh;
    full_view(fw, fh);
    long X = 0, Y = 0, W = fw, H = fh;
    if (o.view) {
        X = o.vx, Y = o.vy, W = o.vw, H = o.vh;
        if (!view_inside(X, Y, W, H))
            return fail(1,
                        "the view %ld,%ld,%ld,%ld reaches outside the map, whose full view "
                        "is %ld x %ld pixels from 0,0",
                        X, Y, W, H, fw, fh);
    }
    if (W <= 0 || H <= 0) return fail(1, "%s: the map is too small to draw a whole cell", o.map);
    if ((long long)W * H > max_pixels)
        return fail(1, "%ld x %ld pixels is too large to draw at once; choose a part with --view",
                    W, H);

    for (long t = 0; t < o.ticks; t++) {
        if ((t & 1023) == 0) p.step("ticks", t, o.ticks);
        MapUpdateAnims();
    }

    BITMAP *par = nullptr;
    if (o.parallax) {
        if (staggered) {
            fprintf(stderr,
                    "fmprender: --parallax: MapDrawParallax draws nothing on staggered maps\n");
        } else {
            BITMAP *pic = load_bitmap(o.parallax, nullptr);
            if (!pic) return fail(1, "%s: not a picture Allegro can read", o.parallax);
            if (pic->w < mapblockwidth || pic->h < mapblockheight) {
                destroy_bitmap(pic);
                return fail(1, "%s: the picture must be at least one block (%dx%d) in size",
                            o.parallax, mapblockwidth, mapblockheight);
            }
            par = MapMakeParallaxBitmap(pic, 0);
            destroy_bitmap(pic);
            if (!par) return fail(1, "%s: cannot make a parallax bitmap of it", o.parallax);
        }
    }

    BITMAP *bmp = create_bitmap(int(W), int(H));
    if (!bmp) return fail(1, "no memory for a %ld x %ld picture", W, H);
    clear_to_color(bmp, makecol(0, 0, 0));
    draw_map(bmp, o, X, Y, W, H, par, p);
    if (par) destroy_bitmap(par);

    p.step("writing", 0, 1);
    _png_compression_level = 6; /* the default, best compression, is slow for big maps */
    int saved = save_png(o.out, bmp, nullptr);
    destroy_bitmap(bmp);
    MapFreeMem();
    tool_stop_headless();
    if (saved != 0) return fail(1, "%s: cannot write the picture", o.out);
    p.finish("wrote " + std::string(o.out) + " (" + std::to_string(W) + " x " + std::to_string(H) +
             " pixels)");
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 2 && !strcmp(argv[1], "--version")) {
        printf("fmprender (fmapengine) %s\n", MAPENGINE_VERSION_STRING);
        return 0;
    }
    Options o;
    bool help;
    int rc = parse(argc, argv, o, help);
    if (rc) return rc;
    if (help) {
        fputs(usage_text, stdout);
        return 0;
    }
    return render(o);
}
