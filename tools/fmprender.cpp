/* fmprender.cpp - the map renderer's command line: options, the map loaded
 * without a display, the picture drawn by fmprender_draw.h and written as a
 * PNG through OutFile, so that a failed write leaves nothing behind. */
#include "cli.h"
#include "fmpinfo_report.h"
#include "fmprender_draw.h"
#include "mapengine.h"
#include "outfile.h"
#include "picture.h"
#include "picture_bitmap.h"
#include "toolsupport.h"

#include <getopt.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

// Turns one command line into one PNG. main hands the arguments to parse, which fills an Options
// or ends the run with an exit status, and render then does the work in a fixed order: read the
// map, settle the colour depth, open the output, start Allegro, decode, choose layer and view,
// draw, encode, commit. The decoded map lives in the engine's global variables (mappt, mapmappt,
// mapblockgapx and the like), so render reads them only after MapDecodeSized has succeeded and
// before MapFreeMem. What to draw travels to fmprender::draw in a Job, and the pixels come back in
// a Picture that needs neither the map nor Allegro. Each refusal goes through fail, whose status
// tells a bad input from a failed file or command line.
static const char usage_text[] =
    "NAME\n"
    "    fmprender - render a FORM/FMAP tile map to a PNG picture\n"
    "\n"
    "SYNOPSIS\n"
    "    fmprender FILE -o OUT.png [--view X,Y,W,H] [--layer N|all]\n"
    "              [--fg 0|1|2|all|none] [--ticks N] [--parallax PIC]\n"
    "              [--depth 8|15|16|24|32] [--scale 1/N | --size N]\n"
    "              [--max-memory BYTES]\n"
    "    fmprender --help\n"
    "\n"
    "DESCRIPTION\n"
    "    Loads FILE (- for standard input) with the engine's own loader,\n"
    "    without a display, and draws it into a memory bitmap with the\n"
    "    engine's own drawing calls, which it writes as the PNG OUT.png. The\n"
    "    picture is what a game sees that draws the same layer with the same\n"
    "    calls at the same colour depth.\n"
    "\n"
    "    Plain maps: MapDrawBG draws the backgrounds of the layer, then\n"
    "    MapDrawFG the chosen foreground pass. Staggered (isometric) maps:\n"
    "    MapDrawBG draws the backgrounds, then MapDrawRow every layer row\n"
    "    from the top of the view down, with each cell's pillar of stacked\n"
    "    foregrounds. Pixels that no block covers stay black.\n"
    "\n"
    "    The full view of a map is the largest picture from its origin whose\n"
    "    cells all lie inside the layer: mapwidth x gapx by mapheight x gapy\n"
    "    pixels on a plain map; on a staggered map the half cells along the\n"
    "    edges are left out. By default the full view is drawn. A picture\n"
    "    holds at most 67108864 pixels (64 Mpixel); a larger map is drawn in\n"
    "    parts with --view or small with --scale or --size. When standard\n"
    "    error is a terminal, a progress line appears on it once the work\n"
    "    takes more than a second; it never goes into a file or a pipe.\n"
    "\n"
    "    The output is written to a temporary file beside OUT.png and renamed\n"
    "    over it only once the last byte is written: a failed write (a full\n"
    "    disk) leaves OUT.png as it was.\n"
    "\n"
    "OPTIONS\n"
    "    -o OUT.png       The picture to write (required): a name ending in\n"
    "                     .png (or with no extension), or - for standard\n"
    "                     output. It must not name FILE or PIC.\n"
    "    --view X,Y,W,H   Draw a W x H view whose top-left corner lies at map\n"
    "                     pixel X,Y (the scroll offsets of the drawing calls).\n"
    "                     The view must lie inside the full view: X and Y at\n"
    "                     least 0, W and H at least 1, X+W and Y+H at most\n"
    "                     the full view's width and height.\n"
    "    --layer N|all    Draw layer N (0 to 7), made current with\n"
    "                     MapChangeLayer, or every layer present, in order,\n"
    "                     each with its foreground pass: the first as a\n"
    "                     single layer is drawn, each later one over it with\n"
    "                     its pixels of the mask colour left out. Default:\n"
    "                     layer 0, or the lowest layer present.\n"
    "    --fg 0|1|2|all|none\n"
    "                     The foreground pass drawn after the backgrounds on a\n"
    "                     plain map: MapDrawFG with 0 (foreground), 1\n"
    "                     (foreground2), 2 (foreground3), all three in that\n"
    "                     order, or none. Default: 0, as the game draws. On a\n"
    "                     staggered map any value but none draws the rows.\n"
    "    --ticks N        Advance the animations N ticks (0 to 1000000000)\n"
    "                     before drawing: the state N calls of MapUpdateAnims\n"
    "                     leave, reached at once (MapAdvanceAnims), however\n"
    "                     large N is. Default: 0.\n"
    "    --parallax PIC   Make a parallax bitmap of the picture PIC, draw it\n"
    "                     with MapDrawParallax and the backgrounds over it with\n"
    "                     MapDrawBGT, so that it shows through the see-through\n"
    "                     blocks. PIC is a PNG, BMP, TGA or GIF (told by its\n"
    "                     content) of at least one block in each direction and\n"
    "                     at most 16384 pixels on a side and 64 Mpixel. Plain\n"
    "                     maps only; not with --scale or --size.\n"
    "    --depth D        The colour depth drawn at: 8, 15, 16, 24 or 32 bits.\n"
    "                     Default: the map's own depth, so that its colours\n"
    "                     come out exactly as stored (an 8-bit map through its\n"
    "                     colour map).\n"
    "    --scale 1/N      Draw an overview N times smaller on each side (N from\n"
    "                     1 to 4096): each square of N x N pixels of the full\n"
    "                     drawing (cut at the view's right and bottom edges)\n"
    "                     becomes their average. On a plain map it is made\n"
    "                     straight from the tiles: each distinct stack of\n"
    "                     blocks is drawn once and each output pixel summed\n"
    "                     from the cells it covers; a staggered map is drawn\n"
    "                     at full size in pieces. Either way a map of any size\n"
    "                     is pictured with bounded memory.\n"
    "    --size N         Fit the view in N x N pixels (N from 1 to 8192),\n"
    "                     keeping its proportions: the longer side becomes N\n"
    "                     pixels, the shorter one in proportion (rounded down),\n"
    "                     each output pixel the average of the pixels it\n"
    "                     covers, as with --scale. A view that fits already is\n"
    "                     drawn at full size. Not with --scale.\n"
    "    --max-memory BYTES\n"
    "                     The largest map file read (it is read whole), and\n"
    "                     the most the engine may allocate for it: a byte\n"
    "                     count with an optional K, M or G suffix. Default: 1G.\n"
    "    -h, --help       Print this text and exit.\n"
    "    --version        Print the version and exit.\n"
    "\n"
    "EXIT STATUS\n"
    "    0   the picture was written\n"
    "    1   the input was refused: the map is invalid, has no such layer or\n"
    "        is too small to draw, the view lies outside it, the picture\n"
    "        would be too large, or PIC is not a usable picture\n"
    "    2   a file cannot be read or written (FILE or PIC missing or not a\n"
    "        regular file, a full disk), or the command line is wrong\n"
    "\n"
    "EXAMPLES\n"
    "    fmprender build/assets/sample.fmp -o sample.png\n"
    "    fmprender level.fmp -o view.png --view 640,0,640,480 --fg none\n"
    "    fmprender level.fmp -o tick8.png --layer 1 --ticks 8\n"
    "    fmprender level.fmp -o all.png --layer all --fg all\n"
    "    fmprender level.fmp -o sky.png --parallax clouds.png\n"
    "    fmprender huge.fmp -o overview.png --scale 1/16\n"
    "    fmprender huge.fmp -o thumb.png --size 1024\n"
    "\n"
    "FILES\n"
    "    FILE, PIC       read, never written\n"
    "    OUT.png         written through a temporary file beside it, renamed\n"
    "                    over it once whole\n"
    "\n"
    "SEE ALSO\n"
    "    fmpinfo(1) says why a map is refused; fmpview(1) shows a map in a\n"
    "    window; fmpbuild(1), fmpconvert(1).\n";

// Declared apart from its definition because GCC takes an attribute in this position on a
// declaration only. With it the compiler checks the arguments, from the third on, against the
// format in the second.
static int fail(int status, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// Hands status back unchanged, so that a caller can report and leave in one statement, return
// fail(...). The program name and the newline are added here; messages come without them.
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
 * a second (FMPRENDER_PROGRESS_MS in the environment sets another delay);
 * quiet for quick renders, and never written but to a terminal: a
 * log or a pipe gets no carriage returns and no timings. */
struct Progress {
    // Set once, by the constructor, so the time that finish reports runs from the creation of the
    // Progress in render; reading the map file comes before that and is not counted.
    timespec start;
    bool tty = isatty(STDERR_FILENO) != 0;
    double after = 1.0; /* seconds of work before the line appears */
    // Once true, the delay no longer holds a step back, and finish ends the line even if it would
    // not have started one.
    bool shown = false;
    int lastpct = -1;
    std::string laststage;

    // The clock is the monotonic one, so a change of the system time during a render cannot bend
    // the delay or the reported seconds.
    Progress() {
        clock_gettime(CLOCK_MONOTONIC, &start);
        long long ms;
        // The value is in milliseconds, 0 to 1000000: 250 gives 0.25 s, and 0 shows the line from
        // the first step. A value that cli_parse_int refuses leaves the default of one second.
        if (const char *t = getenv("FMPRENDER_PROGRESS_MS")) /* for the tests */
            if (cli_parse_int(t, 0, 1000000, &ms)) after = double(ms) / 1000.0;
    }
    double elapsed() const {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond difference may be negative and the sum is still right: from 1.9 s to 3.1
        // s is 2 + (-0.8) = 1.2 s.
        return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
    }
    // Cheap enough to call often: without a terminal it returns at once, and with one it writes
    // only when the percentage or the stage differs from what stands there.
    void step(const char *stage, long long done, long long total) {
        if (!tty || (!shown && elapsed() < after)) return;
        // Whole percent, rounded down: 1 of 3 gives 33. A total of 0 counts as finished, which
        // also keeps the division from a zero divisor.
        int pct = total > 0 ? int(done * 100 / total) : 100;
        if (shown && pct == lastpct && laststage == stage) return;
        shown = true;
        lastpct = pct;
        laststage = stage;
        // The carriage return goes back to the start of the line, and the stage is padded to 12
        // columns so that a short name such as "writing" wipes out a longer one before it. With no
        // newline the stream may hold the text back, hence the fflush.
        fprintf(stderr, "\rfmprender: %-12s %3d%%", stage, pct);
        fflush(stderr);
    }
    // Ends the rewritten line with a newline. It also speaks when no step was shown but the whole
    // run passed the delay, as when the time went by inside the last stage.
    void finish(const std::string &what) {
        double t = elapsed();
        if (tty && (shown || t >= after))
            fprintf(stderr, "\rfmprender: %s in %.1f s%-10s\n", what.c_str(), t, "");
    }
};

/* ------------------------------------------------------- the command line */

/* The largest N of --scale 1/N, and of --size N (a square within the
 * picture limit). */
static const long long max_scale = 4096;
// 8192 x 8192 is 67108864, exactly the pixel limit the help text gives, and render refuses only
// what is above the limit. The help text repeats both this number and 4096, and the --scale
// message spells out 4096 too, so a change here has to be made there as well.
static const long long max_size = 8192;

// The defaults are what a run with only FILE and -o uses. parse checks each value's own range;
// whatever depends on the map, such as whether the layer exists or the view fits, is left to
// render.
struct Options {
    // Empty means not given: parse insists on map and out, while an empty parallax means that none
    // is drawn.
    std::string map, out, parallax;
    // Tells whether vx to vh were given; while it is false render takes the full view and does not
    // look at them.
    bool view = false;
    long long vx = 0, vy = 0, vw = 0, vh = 0;
    int layer = -2; /* -2: the default; -1: all */
    int fg = 0;     /* 0, 1, 2; 3 all; -1 none */
    long long ticks = 0;
    int depth = 0; /* 0: the map's own */
    int scale = 1;
    // Kept beside scale because --scale 1/1 leaves scale at 1, the same as the default, yet must
    // still clash with --size.
    bool scale_given = false;
    long long size = 0; /* --size; 0 when not given */
    // One number with two uses in render: the largest input cli_read_input accepts and the limit
    // passed to MapSetMemoryLimit.
    long long max_memory = 1LL << 30;
};

/* Fills o from the command line. -1 when the program should go on, else the
 * exit status (after --help, or a usage error with its message). */
static int parse(int argc, char **argv, Options &o) {
    // Codes for options that have no short letter. They start at 256, above any character code, so
    // they cannot collide with 'h', 'o', 'V' or the ':' and '?' that getopt_long itself returns.
    enum {
        OPT_VIEW = 256,
        OPT_LAYER,
        OPT_FG,
        OPT_TICKS,
        OPT_PARALLAX,
        OPT_DEPTH,
        OPT_SCALE,
        OPT_SIZE,
        OPT_MAXMEM
    };
    // The last entry, all null, ends the table for getopt_long. --output shares the code of -o;
    // 'V' is only a code for --version, since the short option string does not list it, so -V is
    // an unknown option.
    static const option longopts[] = {
        {"output", required_argument, nullptr, 'o'},
        {"view", required_argument, nullptr, OPT_VIEW},
        {"layer", required_argument, nullptr, OPT_LAYER},
        {"fg", required_argument, nullptr, OPT_FG},
        {"ticks", required_argument, nullptr, OPT_TICKS},
        {"parallax", required_argument, nullptr, OPT_PARALLAX},
        {"depth", required_argument, nullptr, OPT_DEPTH},
        {"scale", required_argument, nullptr, OPT_SCALE},
        {"size", required_argument, nullptr, OPT_SIZE},
        {"max-memory", required_argument, nullptr, OPT_MAXMEM},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    // Silences getopt's own messages so that errors come out once, in the form fail gives them.
    opterr = 0;
    int c;
    long long n, v[4];
    // The leading ':' in the option string makes a missing value come back as ':' and not '?',
    // which lets the two errors below have different words. An option given twice simply
    // overwrites its field, so the last one counts.
    while ((c = getopt_long(argc, argv, ":ho:", longopts, nullptr)) != -1) {
        switch (c) {
        case 'h':
            fputs(usage_text, stdout);
            return CLI_DONE;
        case 'V':
            printf("fmprender (fmapengine) %s\n", MAPENGINE_VERSION_STRING);
            return CLI_DONE;
        case 'o':
            o.out = optarg;
            break;
        case OPT_VIEW:
            // The bounds keep later sums such as X+W far inside a long long: at most 4294967294.
            // Negative X and Y pass here; they are judged in render, once the map's size is known.
            if (!cli_parse_list(optarg, ',', 4, -2147483647LL, 2147483647LL, v))
                return fail(CLI_FAILED,
                            "--view wants X,Y,W,H: four integers from -2147483647 to "
                            "2147483647, not '%s'",
                            optarg);
            if (v[2] < 1 || v[3] < 1)
                return fail(CLI_FAILED, "--view: width and height must be at least 1");
            o.view = true;
            o.vx = v[0], o.vy = v[1], o.vw = v[2], o.vh = v[3];
            break;
        case OPT_LAYER:
            if (!strcmp(optarg, "all"))
                o.layer = -1;
            else if (cli_parse_int(optarg, 0, 7, &n))
                o.layer = int(n);
            else
                return fail(CLI_FAILED, "--layer wants 0 to 7 or all, not '%s'", optarg);
            break;
        case OPT_FG:
            if (!strcmp(optarg, "none"))
                o.fg = -1;
            else if (!strcmp(optarg, "all"))
                o.fg = 3;
            else if (cli_parse_int(optarg, 0, 2, &n))
                o.fg = int(n);
            else
                return fail(CLI_FAILED, "--fg wants 0, 1, 2, all or none, not '%s'", optarg);
            break;
        case OPT_TICKS:
            if (!cli_parse_int(optarg, 0, 1000000000LL, &o.ticks))
                return fail(CLI_FAILED, "--ticks wants a count from 0 to 1000000000, not '%s'",
                            optarg);
            break;
        case OPT_PARALLAX:
            o.parallax = optarg;
            break;
        case OPT_DEPTH:
            // The range check rejects most wrong numbers and the list the rest: 12 lies between 8
            // and 32 but is no depth the tool draws at.
            if (!cli_parse_int(optarg, 8, 32, &n) ||
                (n != 8 && n != 15 && n != 16 && n != 24 && n != 32))
                return fail(CLI_FAILED, "--depth wants 8, 15, 16, 24 or 32, not '%s'", optarg);
            o.depth = int(n);
            break;
        case OPT_SCALE:
            // Only the part after "1/" is parsed as a number, so 1/16 stores 16 in scale, while a
            // bare 16 or 2/16 is refused by the prefix test.
            if (strncmp(optarg, "1/", 2) != 0 || !cli_parse_int(optarg + 2, 1, max_scale, &n))
                return fail(CLI_FAILED, "--scale wants 1/N with N from 1 to 4096, not '%s'",
                            optarg);
            o.scale = int(n);
            o.scale_given = true;
            break;
        case OPT_SIZE:
            if (!cli_parse_int(optarg, 1, max_size, &o.size))
                return fail(CLI_FAILED, "--size wants a side in pixels from 1 to %lld, not '%s'",
                            max_size, optarg);
            break;
        case OPT_MAXMEM:
            // The bounds are 65536 bytes (64K) and 1099511627776 bytes (1024G), the same as the
            // message states.
            if (!cli_parse_bytes(optarg, 1LL << 16, 1LL << 40, &o.max_memory))
                return fail(CLI_FAILED,
                            "--max-memory wants a byte count from 64K to 1024G, not '%s'", optarg);
            break;
        case ':':
            // A value can be missing only at the end of the command line, and getopt_long has then
            // already stepped past the option, so the element before optind is the option itself.
            return fail(CLI_FAILED, "%s needs a value (see fmprender --help)", argv[optind - 1]);
        default:
            return fail(CLI_FAILED, "unknown option '%s' (see fmprender --help)", argv[optind - 1]);
        }
    }
    // getopt_long moves operands behind the options, so FILE may stand before -o, as the synopsis
    // has it. Whatever is left after taking one operand is a second map, which is refused.
    if (optind < argc) o.map = argv[optind++];
    if (optind < argc) return fail(CLI_FAILED, "one map at a time (see fmprender --help)");
    if (o.map.empty() || o.out.empty())
        return fail(CLI_FAILED,
                    "usage: fmprender FILE -o OUT.png [options] (see fmprender --help)");
    // A name without an extension is accepted as it is; only a different extension is taken as a
    // wish for another format and refused.
    std::string ext = out_extension(o.out);
    if (o.out != "-" && !ext.empty() && ext != "png")
        return fail(CLI_FAILED, "%s: fmprender writes PNG pictures; the name ends in .%s, not .png",
                    o.out.c_str(), ext.c_str());
    // Checked before anything is opened, since the commit at the end would put the picture in the
    // input's place. Standard output is exempt, so "-" may be both FILE and OUT.
    if (o.out != "-" &&
        (out_same_file(o.out, o.map) || (!o.parallax.empty() && out_same_file(o.out, o.parallax))))
        return fail(CLI_FAILED, "%s: the output names an input file; it would be overwritten",
                    o.out.c_str());
    if (o.scale_given && o.size > 0)
        return fail(CLI_FAILED, "--scale and --size both set the picture's size; give one");
    // The test is scale > 1 and not scale_given, because 1/1 is the full-size drawing and goes
    // together with a parallax.
    if ((o.scale > 1 || o.size > 0) && !o.parallax.empty())
        return fail(CLI_FAILED, "--parallax cannot be drawn in tiles: it follows the scroll "
                                "position; leave out --scale and --size");
    return -1;
}

/* ----------------------------------------------------------- the render */

/* The map's own depth from its header as the core's walk reads it, or 16
 * when it has none we draw at. */
static int map_depth(const std::vector<unsigned char> &data) {
    MapData d;
    // The record is released only after success; the header comes from the walk's account and not
    // from d, so freeing d first does no harm.
    if (MapReadImage(data.data(), long(data.size()), &d) == 0) MapDataFree(&d);
    const MapHeaderInfo &h = MapLastRead()->header;
    const int depth = h.hasbase ? h.depth : 16;
    return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32 ? depth : 16;
}

/* The chunk at fault as the walk's account lists it, " (chunk N \"TAG\")",
 * or "" when the fault lies in no chunk. */
static std::string fault_chunk() {
    const MapReadInfo *a = MapLastRead();
    for (long i = 0; i < a->numchunks; i++)
        if (a->chunks[i].index == mapfault.chunk)
            return " (chunk " + std::to_string(mapfault.chunk) + " \"" +
                   fmpreport::printable(
                       std::string((const char *)a->chunks[i].tag, size_t(a->chunks[i].tagbytes))) +
                   "\")";
    return "";
}

// Does the whole job and returns the exit status. The checks are ordered by cost and by what they
// need: files first, then what the header and the decoded map tell, then the picture's size, and
// only then the drawing.
static int render(const Options &o) {
    std::vector<unsigned char> data;
    std::string why;
    if (!cli_read_input(o.map, o.max_memory, data, why))
        return fail(CLI_FAILED, "%s: %s", o.map.c_str(), why.c_str());
    // Settled before start_headless, and used unchanged for the Job and for loading the parallax
    // picture, so that all of them agree.
    const int depth = o.depth ? o.depth : map_depth(data);
    if (!o.parallax.empty()) {
        // Opened only to learn early that it can be read, then closed. A missing PIC thus ends
        // with the status for unreadable files, while a PIC whose content is unusable is refused
        // later, when it is decoded.
        FILE *f = cli_open_regular(o.parallax, why);
        if (!f) return fail(CLI_FAILED, "%s: %s", o.parallax.c_str(), why.c_str());
        fclose(f);
    }
    /* Opened first, so that an output that cannot be made fails before the
     * work; nothing reaches the target until commit. */
    OutFile out;
    if (!out.open(o.out, why)) return fail(CLI_FAILED, "%s: %s", o.out.c_str(), why.c_str());
    if (!fmprender::start_headless(depth))
        return fail(CLI_FAILED, "cannot start Allegro: %s", allegro_error);
    MapSetMemoryLimit(long(o.max_memory));

    Progress p;
    p.step("loading", 0, 1);
    if (MapDecodeSized(data.data(), long(data.size())) != 0) {
        // A map that cannot be opened counts as a failed file; each other engine error means the
        // content was refused and gets the other status.
        if (maperror == MAPERR_NOOPEN)
            return fail(CLI_FAILED, "%s: the engine cannot open it", o.map.c_str());
        return fail(CLI_REFUSED, "%s: not a valid map%s: %s (%s; fmpinfo tells more)",
                    o.map.c_str(), fault_chunk().c_str(),
                    maperrortext[0] ? maperrortext : tool_error_meaning(maperror),
                    tool_error_name(maperror));
    }
    // Swapping with an empty temporary gives the file's bytes back at once, where clear() would
    // keep the capacity, up to max_memory, through the whole drawing.
    std::vector<unsigned char>().swap(data);
    fmprender::Job j;
    j.depth = depth;
    j.fg = o.fg;
    j.scale = o.scale;
    j.size = o.size;
    j.layer = o.layer;
    if (o.layer >= 0) {
        // parse has already limited the number to 0 to 7, so a failure here means that the layer
        // is absent from this map.
        if (MapChangeLayer(o.layer) < 0)
            return fail(CLI_REFUSED, "the map has no layer %d (layers present: %s)", o.layer,
                        fmprender::layers_present().c_str());
    } else {
        // A null entry is an absent layer, so i ends as the lowest layer present, or as MAPLAYERS
        // when there is none. This runs for --layer all as well, which also needs at least one
        // layer.
        int i = 0;
        while (i < MAPLAYERS && !mapmappt[i])
            i++;
        if (i == MAPLAYERS)
            return fail(CLI_REFUSED, "%s: the map has no layers to draw", o.map.c_str());
        // By default the layer that decoding left current is kept, and the lowest one is chosen
        // only when none is. With only layers 2 and 5 present and no current layer, i is 2 and
        // layer 2 is made current.
        if (o.layer == -2 && !mappt) MapChangeLayer(i);
        if (o.layer == -2) {
            // Turns the current layer's pointer back into its number, so that the Job holds a real
            // layer and not the -2 that stands for the default; -1, all layers, is left as it is.
            for (i = 0; i < MAPLAYERS; i++)
                if (mapmappt[i] == mappt) j.layer = i;
        }
    }
    // Comes before full_view because the view is measured in these values; a gap of 0 or less
    // would leave nothing to measure.
    if (mapblockgapx <= 0 || mapblockgapy <= 0 || mapblockwidth <= 0 || mapblockheight <= 0)
        return fail(CLI_REFUSED, "%s: gaps %d,%d and block size %dx%d must be positive to draw",
                    o.map.c_str(), mapblockgapx, mapblockgapy, mapblockwidth, mapblockheight);
    const bool staggered = mapblockstaggerx != 0 || mapblockstaggery != 0;

    long long fw, fh;
    fmprender::full_view(fw, fh);
    // The full view starts at 0,0, so only the size is set here; a --view replaces all four values
    // below.
    j.w = fw, j.h = fh;
    if (o.view) {
        if (!fmprender::view_inside(o.vx, o.vy, o.vw, o.vh, fw, fh))
            return fail(CLI_REFUSED,
                        "the view %lld,%lld,%lld,%lld reaches outside the map, whose full view "
                        "is %lld x %lld pixels from 0,0",
                        o.vx, o.vy, o.vw, o.vh, fw, fh);
        j.x = o.vx, j.y = o.vy, j.w = o.vw, j.h = o.vh;
    }
    // Catches a map whose full view is empty, for instance a staggered one that is nothing but
    // edge half cells. A given view cannot trip it, since parse demands a width and height of at
    // least 1.
    if (j.w <= 0 || j.h <= 0)
        return fail(CLI_REFUSED, "%s: the map is too small to draw a whole cell", o.map.c_str());
    const long long ow = fmprender::out_width(j), oh = fmprender::out_height(j);
    if (ow * oh > fmprender::max_pixels) {
        /* The smallest scale that fits, when there is one. */
        long long n = j.scale;
        // Sizes are rounded up, as a cut square at the edge still makes a pixel. For a 20000 x
        // 20000 view, n = 2 gives 10000 x 10000, too many, and n = 3 gives 6667 x 6667 = 44448889,
        // which fits, so the hint says 1/3. If even 4096 is not enough, the hint stays empty.
        while (n <= max_scale && ((j.w + n - 1) / n) * ((j.h + n - 1) / n) > fmprender::max_pixels)
            n++;
        std::string hint =
            n <= max_scale ? " or draw it small with --scale 1/" + std::to_string(n) : "";
        return fail(CLI_REFUSED,
                    "%lld x %lld pixels is too large to draw at once (the limit is %lld pixels); "
                    "choose a part with --view%s",
                    ow, oh, fmprender::max_pixels, hint.c_str());
    }

    // Has to precede the drawing, which shows the animated blocks in whatever state they are then;
    // the default of 0 leaves them as loaded.
    MapAdvanceAnims(o.ticks);

    // Stays null without --parallax and also on a staggered map, where the option earns a warning
    // and the render goes on without it.
    BITMAP *par = nullptr;
    if (!o.parallax.empty()) {
        if (staggered) {
            fprintf(stderr,
                    "fmprender: --parallax: MapDrawParallax draws nothing on staggered maps\n");
        } else {
            BITMAP *pic = picture_load_bitmap(o.parallax, depth, why);
            if (!pic) return fail(CLI_REFUSED, "%s: %s", o.parallax.c_str(), why.c_str());
            // pic is destroyed on this path and again right after the parallax bitmap is made, so
            // from then on par is the only bitmap left to release.
            if (pic->w < mapblockwidth || pic->h < mapblockheight) {
                destroy_bitmap(pic);
                return fail(CLI_REFUSED,
                            "%s: the picture must be at least one block (%dx%d) in size",
                            o.parallax.c_str(), mapblockwidth, mapblockheight);
            }
            par = MapMakeParallaxBitmap(pic, 0);
            destroy_bitmap(pic);
            if (!par)
                return fail(CLI_REFUSED, "%s: cannot make a parallax bitmap of it",
                            o.parallax.c_str());
        }
    }
    // The Job only borrows the bitmap: render destroys it after draw has returned.
    j.parallax = par;
    /* Smaller tiles and fewer looks kept, for the tests. */
    if (const char *t = getenv("FMPRENDER_TILE")) {
        // A value outside 1 to 1048576 is ignored and the Job keeps its own tile size.
        long long n;
        if (cli_parse_int(t, 1, 1 << 20, &n)) j.tile = n;
    }
    if (const char *t = getenv("FMPRENDER_LOOK_BYTES")) {
        long long n;
        if (cli_parse_int(t, 0, 1LL << 40, &n)) j.look_bytes = size_t(n);
    }

    Picture pic;
    // The result is kept and not acted on at once, so that the release below runs after a failed
    // drawing too; why then holds the reason. The stage name depends only on whether there is a
    // parallax.
    bool drawn = fmprender::draw(j, pic, why, [&](long long done, long long total) {
        p.step(par ? "parallax" : "drawing", done, total);
    });
    // Released in the reverse of the order they were made in, with Allegro last. The picture is a
    // plain Picture by now and outlives them all.
    if (par) destroy_bitmap(par);
    MapFreeMem();
    fmprender::stop_headless();
    if (!drawn) return fail(CLI_FAILED, "%s", why.c_str());

    p.step("writing", 0, 1);
    std::vector<unsigned char> png;
    /* zlib's level 4, the first with lazy matching: on the repetitive
     * pictures of tile maps level 8 spent four times as long for files 5 %
     * smaller, and the encoding was most of an overview's time. */
    if (!picture_write_png(pic, png, 4)) return fail(CLI_FAILED, "cannot encode the picture");
    // The pixels are no longer needed once encoded, and giving them back here keeps them from
    // sitting in memory beside the PNG while it is written.
    std::vector<unsigned char>().swap(pic.rgba);
    // Nothing is checked after write; commit is the one place where render learns that the output
    // failed, and until it succeeds the target keeps its old content.
    out.write(png);
    if (!out.commit(why)) return fail(CLI_FAILED, "%s: %s", o.out.c_str(), why.c_str());
    // Comes after commit, so the line claims a written file only when it is in place. The size is
    // that of the picture after scaling, not of the view.
    p.finish("wrote " + o.out + " (" + std::to_string(ow) + " x " + std::to_string(oh) +
             " pixels)");
    return CLI_DONE;
}

// bad_alloc is caught before std::exception, its base, which would otherwise take it; its message
// is a fixed string that needs no formatting. An exception also unwinds render, destroying its
// OutFile, and both handlers fall through to the failure status.
int main(int argc, char **argv) {
    try {
        Options o;
        int rc = parse(argc, argv, o);
        // A negative value means go on; anything else, after --help as after a usage error, is
        // already the exit status.
        if (rc >= 0) return rc;
        return render(o);
    } catch (const std::bad_alloc &) {
        fputs("fmprender: out of memory\n", stderr);
    } catch (const std::exception &e) {
        fprintf(stderr, "fmprender: %s\n", e.what());
    }
    return CLI_FAILED;
}
