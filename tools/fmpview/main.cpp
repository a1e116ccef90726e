/* main.cpp - fmpview: opens the window, loads the map and runs the frame
 * loop of view.h (keys, mouse, time, compose, copy to the window); saves the
 * screenshots P asks for. Everything a frame decides is in the library. */
#include <allegro.h>
#include <getopt.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "cli.h"
#include "mapengine.h"
#include "outfile.h"
#include "picture.h"
#include "picture_bitmap.h"
#include "view.h"

// This is a printf format: its single %s takes the key list built by print_usage. A literal
// percent sign added to the text must be written as two.
static const char usage_text[] =
    "NAME\n"
    "    fmpview - look around a FORM/FMAP tile map in a window\n"
    "\n"
    "SYNOPSIS\n"
    "    fmpview MAP.fmp [--depth 8|15|16|24|32] [--size WxH] [--parallax PIC]\n"
    "            [--layer N|all] [--log]\n"
    "    fmpview --help\n"
    "\n"
    "DESCRIPTION\n"
    "    Opens a window, loads MAP.fmp with the engine's loader and shows it\n"
    "    with the engine's drawing calls: scroll over the whole map, watch its\n"
    "    animations, switch layers and foreground passes, show every layer\n"
    "    at once from the lowest up (as Tiled shows a map's layers), see which\n"
    "    block lies under the mouse, its flags and user values, and the\n"
    "    collision bits.\n"
    "    Staggered (isometric) maps are drawn row by row with their stacked\n"
    "    blocks. The status bar under the map shows the view, what is drawn,\n"
    "    the animation rate and the cell under the mouse (or the pinned one).\n"
    "    F1 or ? lists the keys in the window.\n"
    "\n"
    "OPTIONS\n"
    "    --depth D       Colour depth of the window: 8, 15, 16 (default), 24, 32.\n"
    "    --size WxH      Window size, 128 to 8192 on each side (default 640x480).\n"
    "    --parallax PIC  A backdrop picture (PNG, BMP, TGA or GIF, at least one\n"
    "                    block in size) shown through see-through blocks; turns\n"
    "                    see-through drawing on. Plain maps only.\n"
    "    --layer N|all   Show layer N (0 to 7) first, or every layer present,\n"
    "                    bottom to top (as the key A does).\n"
    "    --log           Write each change of the status bar to standard error.\n"
    "    -h, --help      Print this text and exit.\n"
    "    --version       Print the version and exit.\n"
    "\n"
    "KEYS\n"
    "%s"
    "\n"
    "EXIT STATUS\n"
    "    0   quit with Esc or Q\n"
    "    1   the viewer cannot start: no display, a map or parallax picture\n"
    "        that is refused, a layer the map does not have\n"
    "    2   a map or parallax picture that cannot be read (missing, not a\n"
    "        regular file), or a usage error\n"
    "\n"
    "FILES\n"
    "    MAP.fmp, PIC    read, never written\n"
    "    MAP-NNN.png     the screenshots the key P saves, beside the map (MAP\n"
    "                    its name without .fmp, NNN the first of 001 to 999\n"
    "                    not taken)\n"
    "\n"
    "EXAMPLES\n"
    "    fmpview build/assets/sample.fmp\n"
    "    fmpview build/assets/iso.fmp --layer all --size 1024x768\n"
    "    fmpview level.fmp --parallax clouds.png --depth 32\n"
    "\n"
    "SEE ALSO\n"
    "    fmprender(1) draws the same views to PNG pictures; fmpinfo(1),\n"
    "    fmpbuild(1), fmpconvert(1).\n";

static const char *const me = "fmpview";

// Filled by parse and read by start and main. The strings point into argv and are not copied,
// which works because argv outlives them.
struct Options {
    // Null until parse finds the operand. When parse returns 0 it is set, and start relies on
    // that.
    const char *map = nullptr;
    const char *parallax = nullptr;
    int depth = 16;
    int w = 640, h = 480;
    int layer = -1;   /* -1: the engine's current layer after the load */
    // Independent of layer: with "--layer 3 --layer all" both are set, so layer 3 becomes current
    // and all layers are shown.
    bool all = false; /* --layer all */
    bool log = false;
};

// Declared apart from the definition to carry the format attribute, with which GCC checks the
// arguments against fmt: parameter 2 is the format, the values start at 3.
static int fail(int status, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// Hands status back unchanged, so that a caller can report and leave in one statement, "return
// fail(...)".
static int fail(int status, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fprintf(stderr, "%s: ", me);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    return status;
}

// The key rows come from view_key_table, so a key added to that table appears in the help without
// a change here.
static void print_usage() {
    std::string keys;
    int n;
    const fmpview::KeyHelp *k = fmpview::view_key_table(n);
    for (int i = 0; i < n; i++) {
        char b[128];
        // The key column is padded to 14 characters so that the descriptions line up. A row longer
        // than b is cut by snprintf, and would lose its newline.
        snprintf(b, sizeof b, "    %-14s %s\n", k[i].keys, k[i].what);
        keys += b;
    }
    printf(usage_text, keys.c_str());
}

/* 0 to go on, else the exit status (help printed: -1 becomes 0). */
static int parse(int argc, char **argv, Options &o) {
    // The letters are just the values the switch below sees. The short option string holds h
    // alone, so "-d" is not accepted for --depth. The zero entry ends the table.
    static const option longopts[] = {{"depth", required_argument, nullptr, 'd'},
                                      {"size", required_argument, nullptr, 's'},
                                      {"parallax", required_argument, nullptr, 'p'},
                                      {"layer", required_argument, nullptr, 'l'},
                                      {"log", no_argument, nullptr, 'g'},
                                      {"help", no_argument, nullptr, 'h'},
                                      {nullptr, 0, nullptr, 0}};
    // Silences getopt's own messages; the default case prints one in the style of fail instead.
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, "h", longopts, nullptr)) != -1) {
        long long v[2];
        switch (c) {
        case 'd':
            // The range check comes first and the list second: 20 lies within 8 to 32 but is still
            // refused. v is read only once cli_parse_int has succeeded.
            if (!cli_parse_int(optarg, 8, 32, v) ||
                (v[0] != 8 && v[0] != 15 && v[0] != 16 && v[0] != 24 && v[0] != 32))
                return fail(CLI_FAILED, "--depth wants 8, 15, 16, 24 or 32, not '%s'", optarg);
            o.depth = int(v[0]);
            break;
        case 's':
            // Two numbers joined by x: "800x600" leaves 800 in v[0] and 600 in v[1].
            if (!cli_parse_list(optarg, 'x', 2, 128, 8192, v))
                return fail(CLI_FAILED, "--size wants WxH, each 128 to 8192, not '%s'", optarg);
            o.w = int(v[0]);
            o.h = int(v[1]);
            break;
        case 'p':
            o.parallax = optarg;
            break;
        case 'l':
            // The word is tried before the number, since "all" would fail cli_parse_int. The
            // numbers are the same 0 to 7 that view_key takes from the digit keys.
            if (!strcmp(optarg, "all"))
                o.all = true;
            else if (!cli_parse_int(optarg, 0, 7, v))
                return fail(CLI_FAILED, "--layer wants 0 to 7 or all, not '%s'", optarg);
            else
                o.layer = int(v[0]);
            break;
        case 'g':
            o.log = true;
            break;
        case 'h':
            print_usage();
            return -1;
        default:
            // getopt sets optopt when it knows the option but its value is missing, and also for
            // an unknown short letter, hence the double wording. For an unknown long name it is 0.
            if (optopt)
                return fail(CLI_FAILED, "option '%s' needs a value or is unknown (see %s --help)",
                            argv[optind - 1], me);
            return fail(CLI_FAILED, "unknown option '%s' (see %s --help)", argv[optind - 1], me);
        }
    }
    // getopt_long has moved the operands behind the options by now, so the map may stand before or
    // after them. With optind at argc there is none.
    if (optind >= argc)
        return fail(CLI_FAILED, "usage: %s MAP.fmp [options] (see %s --help)", me, me);
    if (argc - optind > 1) return fail(CLI_FAILED, "one map at a time (see %s --help)", me);
    o.map = argv[optind];
    return 0;
}

/* ------------------------------------------------------------ the window */

static volatile int frames_due; /* counted up by the timer, 60 a second */
// Allegro calls this asynchronously to the frame loop, so it does no more than bump a volatile
// counter that run waits on.
static void frame_timer() {
    frames_due++;
}
// Marks the end of the handler for the LOCK_FUNCTION call in run, on platforms where interrupt
// code must be locked in memory.
END_OF_STATIC_FUNCTION(frame_timer)

/* Button presses counted as they happen: a click shorter than a frame
 * would otherwise never be seen held. */
static volatile int left_presses, right_presses;
// Runs as Allegro's mouse callback, outside the frame loop. It counts presses alone; run combines
// them with the button state it polls and sets them back to 0.
static void mouse_event(int flags) {
    if (flags & MOUSE_FLAG_LEFT_DOWN) left_presses++;
    if (flags & MOUSE_FLAG_RIGHT_DOWN) right_presses++;
}
END_OF_STATIC_FUNCTION(mouse_event)

static volatile int close_asked;
// Just leaves a flag. The loop in run tests it before each frame, so closing the window ends
// through the same clean-up and status as Esc.
static void close_button() {
    close_asked = 1;
}

// The monotonic clock does not jump when the system time is set. Its zero point is arbitrary, so
// only differences between two calls mean anything.
static double seconds_now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

/* The window's picture as a PNG beside the map, by a temporary file renamed
 * into place. The note says where it went, or why not. */
static void save_screenshot(fmpview::View &v, BITMAP *frame) {
    // An empty name means that 001 to 999 are all taken; nothing is written then.
    const std::string name = fmpview::view_screenshot_name(v.mapname);
    if (name.empty()) {
        fmpview::view_note(v, "no free screenshot name beside the map");
        return;
    }
    // getpixel returns a colour packed in the bitmap's own format, so it must be unpacked with
    // that depth. At depth 8 the value is an index, looked up in the current palette.
    const int depth = bitmap_color_depth(frame);
    Picture pic;
    pic.width = frame->w;
    pic.height = frame->h;
    // Four bytes a pixel, multiplied as size_t. The largest window, 8192 by 8192, needs 268435456
    // bytes.
    pic.rgba.resize(size_t(pic.width) * size_t(pic.height) * 4);
    unsigned char *p = pic.rgba.data();
    // Rows from the top, pixels from the left, with p moving on by four each time: the order must
    // match the layout of pic.rgba. Alpha is fixed at 255, so the picture is opaque.
    for (int y = 0; y < frame->h; y++)
        for (int x = 0; x < frame->w; x++) {
            const int c = getpixel(frame, x, y);
            *p++ = (unsigned char)getr_depth(depth, c);
            *p++ = (unsigned char)getg_depth(depth, c);
            *p++ = (unsigned char)getb_depth(depth, c);
            *p++ = 255;
        }
    std::vector<unsigned char> png;
    std::string why;
    OutFile out;
    // Each step runs only if the one before it succeeded. A success returns early, so the note at
    // the end is reached by failures alone, with the reason in why.
    if (!picture_write_png(pic, png)) {
        why = "cannot encode the picture";
    } else if (out.open(name, why)) {
        out.write(png);
        if (out.commit(why)) {
            fmpview::view_note(v, "saved " + name);
            return;
        }
    }
    fmpview::view_note(v, "cannot save " + name + ": " + why);
}

/* The layers present, as "0, 2, 5". */
static std::string layers_present() {
    std::string s;
    // A null entry in mapmappt means that the map lacks that layer. The separator goes before
    // every number but the first.
    for (int i = 0; i < MAPLAYERS; i++)
        if (mapmappt[i]) s += (s.empty() ? "" : ", ") + std::to_string(i);
    return s.empty() ? "none" : s;
}

/* Start-up after the options: the parallax picture (read before a window
 * opens), the library, the window, the map, the layer, the backdrop. A
 * failure prints why and returns its exit status (2 for a file that cannot
 * be read, else 1); v is ready on 0. */
static int start(const Options &o, fmpview::View &v, Picture &backdrop) {
    /* The engine opens the file itself, and open() on a FIFO with no writer
     * blocks for ever: anything but a regular file is refused first. */
    std::string special;
    if (!cli_not_special(o.map, special))
        return fail(CLI_FAILED,
                    "cannot load the map \"%s\": %s (a map is read from a regular "
                    "file only)",
                    o.map, special.c_str());
    std::string why;
    /* A file that cannot be read at all exits 2, as every tool does; one
     * that is read but refused, 1. */
    if (o.parallax && !picture_read_file(o.parallax, backdrop, why)) {
        // picture_read_file does not tell the two cases apart, so the file is opened once more
        // just to choose the status: if it opens, its contents were refused (1), otherwise it
        // could not be read (2).
        std::string unread;
        FILE *f = cli_open_regular(o.parallax, unread);
        if (f) fclose(f);
        return fail(f ? CLI_REFUSED : CLI_FAILED, "cannot read the parallax picture \"%s\": %s",
                    o.parallax, why.c_str());
    }

    if (allegro_init() != 0)
        return fail(CLI_REFUSED, "cannot start the Allegro library: %s",
                    allegro_error[0] ? allegro_error : "no system driver (no X display?)");
    // run needs the timer for its frame clock and the keyboard for its keys. The mouse is left to
    // run, which can do without one.
    install_timer();
    install_keyboard();
    // Must come before set_gfx_mode, which opens the window in this depth, and before main creates
    // the back buffer, which takes the same depth.
    set_color_depth(o.depth);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, o.w, o.h, 0, 0) != 0)
        return fail(CLI_REFUSED, "cannot open a %dx%d %d-bit window: %s", o.w, o.h, o.depth,
                    allegro_error[0] ? allegro_error : "no display");
    set_window_title((std::string("fmpview - ") + o.map).c_str());
    set_close_button_callback(close_button);

    /* An 8-bit window: deeper graphics are converted to the nearest colours
     * of the palette current at the load, so give it an even spread of
     * colours first (and a lookup table, so that the nearest one is found
     * fast). */
    static PALETTE pal;
    // Static because rgb_map keeps pointing at it after start has returned.
    static RGB_MAP rgbtable;
    if (o.depth == 8) {
        generate_332_palette(pal);
        set_palette(pal);
        create_rgb_table(&rgbtable, pal, nullptr);
        rgb_map = &rgbtable;
    }
    if (MapLoad(o.map) != 0) {
        char where[48] = "";
        // A negative offset means there is no position to report, and where stays empty. An offset
        // of 120 adds ", at byte 120" to the message.
        if (maperroroffset >= 0) snprintf(where, sizeof where, ", at byte %ld", maperroroffset);
        // A file that could not be opened exits with the status for unreadable files, every other
        // load error with the one for refused files.
        return fail(maperror == MAPERR_NOOPEN ? CLI_FAILED : CLI_REFUSED,
                    "cannot load the map \"%s\": %s (%s%s)", o.map,
                    maperrortext[0] ? maperrortext : MapErrorMeaning(maperror),
                    MapErrorName(maperror), where);
    }
    /* 8-bit graphics stay indices of the map's own colour map. */
    if (o.depth == 8 && mapaltdepth == 8 && mapcmappt) {
        // The palette changes here, so the lookup table must be rebuilt to match it. rgb_map
        // already points at rgbtable, so filling it again is enough.
        MapSetPal8();
        create_rgb_table(&rgbtable, mapcmap6bit, nullptr);
    }
    // Skipped at -1, which leaves the layer MapLoad made current.
    if (o.layer >= 0 && MapChangeLayer(o.layer) < 0)
        return fail(CLI_REFUSED, "the map \"%s\" has no layer %d (layers present: %s)", o.map,
                    o.layer, layers_present().c_str());
    if (!mappt) {
        /* No layer 0: the lowest present. */
        for (int i = 0; i < MAPLAYERS && !mappt; i++)
            if (mapmappt[i]) MapChangeLayer(i);
    }

    // The window size must be set before view_attach, which ends by clamping the scroll position
    // to it.
    v.winw = o.w;
    v.winh = o.h;
    v.mapname = o.map;
    if (!fmpview::view_attach(v, why))
        return fail(CLI_REFUSED, "cannot show the map \"%s\": %s", o.map, why.c_str());
    v.alllayers = o.all;

    // Comes after the load and view_attach because it needs the map's block size and v.staggered.
    // On a staggered map the option costs a message, not the start.
    if (o.parallax) {
        if (v.staggered) {
            fprintf(stderr, "%s: --parallax: the engine draws no backdrop on staggered maps\n", me);
        } else if (backdrop.width < mapblockwidth || backdrop.height < mapblockheight) {
            return fail(CLI_REFUSED,
                        "the parallax picture \"%s\" is %dx%d, smaller than one %dx%d block",
                        o.parallax, backdrop.width, backdrop.height, mapblockwidth, mapblockheight);
        } else {
            // The picture is first converted to the window's depth. That bitmap is a stepping
            // stone, freed once MapMakeParallaxBitmap has built its own; main frees the result.
            BITMAP *pic = picture_to_bitmap(backdrop, o.depth, why);
            if (!pic)
                return fail(CLI_REFUSED, "cannot use the parallax picture \"%s\": %s", o.parallax,
                            why.c_str());
            v.parallax = MapMakeParallaxBitmap(pic, 0);
            destroy_bitmap(pic);
            if (!v.parallax)
                return fail(CLI_REFUSED, "out of memory for the parallax bitmap of \"%s\"",
                            o.parallax);
            // The backdrop shows through see-through blocks, so that way of drawing is switched on
            // with it. The key T can still turn it off.
            v.seethrough = true;
        }
    }
    // Frees the decoded pixels; from here on the backdrop lives in v.parallax.
    backdrop = Picture();
    return 0;
}

/* The frame loop, 60 frames a second at most: keys, mouse, time, compose,
 * screenshot, copy to the window, log. */
static void run(fmpview::View &v, bool log, BITMAP *buffer) {
    // A missing mouse is no error: the viewer then runs on the keyboard, and every mouse step
    // below is skipped.
    const bool have_mouse = install_mouse() >= 0;
    if (have_mouse) {
        // The counters and the handler are locked before mouse_callback is set, as the handler may
        // run from that moment on.
        LOCK_VARIABLE(left_presses);
        LOCK_VARIABLE(right_presses);
        LOCK_FUNCTION(mouse_event);
        mouse_callback = mouse_event;
        enable_hardware_cursor();
        select_mouse_cursor(MOUSE_CURSOR_ARROW);
        show_mouse(screen);
    }
    LOCK_VARIABLE(frames_due);
    LOCK_FUNCTION(frame_timer);
    install_int_ex(frame_timer, BPS_TO_TIMER(60));

    // The status lines as last logged. Empty at first, so the first frame logs them all.
    std::vector<std::string> shown;
    double last = seconds_now();
    while (!v.quit && !close_asked) {
        // Sleeps a millisecond at a time until the timer has ticked, instead of spinning on the
        // processor.
        while (frames_due == 0)
            rest(1);
        // Set to 0, not counted down: frames missed during a slow one are dropped. Animations keep
        // their pace anyway, since view_time gets the real time passed.
        frames_due = 0;
        if (keyboard_needs_poll()) poll_keyboard();
        while (keypressed()) {
            // readkey packs the scancode in the high byte and the character in the low one;
            // view_key wants both.
            const int k = readkey();
            fmpview::view_key(v, k >> 8, k & 0xff);
        }
        // The arrows are read as held keys, once a frame, so scrolling does not depend on the
        // keyboard's repeat rate.
        fmpview::view_held(v, key[KEY_LEFT], key[KEY_RIGHT], key[KEY_UP], key[KEY_DOWN],
                           (key_shifts & KB_SHIFT_FLAG) != 0);
        if (have_mouse) {
            if (mouse_needs_poll()) poll_mouse();
            fmpview::Mouse m;
            m.x = mouse_x;
            m.y = mouse_y;
            m.left = (mouse_b & 1) != 0;
            m.right = (mouse_b & 2) != 0;
            // Taken and cleared once a frame, so each count covers the presses since the last
            // look.
            const int lp = left_presses, rp = right_presses;
            left_presses = right_presses = 0;
            /* A press and release between two frames: the press first. */
            if ((lp && !m.left && !v.mouse.left) || (rp && !m.right && !v.mouse.right)) {
                // Adds the frame that was missed, with the button down at the present position.
                // The call after it then delivers the release, so view_mouse sees a whole click
                // and can pin a cell.
                fmpview::Mouse down = m;
                down.left = down.left || (lp && !v.mouse.left);
                down.right = down.right || (rp && !v.mouse.right);
                fmpview::view_mouse(v, down);
            }
            fmpview::view_mouse(v, m);
        }
        const double now = seconds_now();
        // Input comes before this and composing after it, so the frame shows both the latest
        // scroll position and the latest tick.
        fmpview::view_time(v, now - last);
        last = now;

        fmpview::view_compose(v, buffer);
        // view_key merely raises the flag; the picture is saved here, once the frame is complete.
        // The mouse pointer is drawn on the screen, not in buffer, so it is not in the picture.
        if (v.screenshot) {
            v.screenshot = false;
            save_screenshot(v, buffer);
        }
        // The pointer is taken off the screen for the copy, or a software pointer would be
        // overdrawn and leave marks.
        scare_mouse();
        acquire_screen();
        blit(buffer, screen, 0, 0, 0, 0, buffer->w, buffer->h);
        release_screen();
        unscare_mouse();

        if (log) {
            // Lines are compared one by one with the last frame's, so a still view logs nothing
            // and a moving mouse logs just the line that changed.
            const std::vector<std::string> lines = fmpview::view_status(v);
            for (size_t i = 0; i < lines.size(); i++)
                if (i >= shown.size() || shown[i] != lines[i])
                    fprintf(stderr, "%s\n", lines[i].c_str());
            fflush(stderr);
            shown = lines;
        }
    }
    // The timer and the mouse callback are detached before main frees bitmaps and shuts Allegro
    // down.
    remove_int(frame_timer);
    if (have_mouse) {
        show_mouse(nullptr);
        mouse_callback = nullptr;
    }
}

int main(int argc, char **argv) {
    // Answered before parse, which has no such option, and only when it is the sole argument. No
    // window or map is needed.
    if (argc == 2 && !strcmp(argv[1], "--version")) {
        printf("fmpview (fmapengine) %s\n", MAPENGINE_VERSION_STRING);
        return 0;
    }
    Options o;
    const int rc = parse(argc, argv, o);
    // parse returns -1 once the help is printed, which becomes CLI_DONE; a positive value is
    // already an exit status.
    if (rc) return rc < 0 ? CLI_DONE : rc;

    fmpview::View v;
    Picture backdrop;
    int status = start(o, v, backdrop);
    BITMAP *buffer = nullptr;
    if (status == 0) {
        // Created after start because a bitmap takes the depth set there; the frame is composed in
        // it and copied to the window whole.
        buffer = create_bitmap(o.w, o.h);
        if (!buffer)
            status = fail(CLI_REFUSED, "out of memory for the %dx%d back buffer", o.w, o.h);
    }
    if (status == 0) {
        clear_bitmap(buffer);
        run(v, o.log, buffer);
    }
    // Failures in start and a normal quit both come through here. view_release does not free
    // v.parallax, so it is freed here, and all bitmaps go before allegro_exit.
    if (buffer) destroy_bitmap(buffer);
    if (v.parallax) destroy_bitmap(v.parallax);
    fmpview::view_release(v);
    MapFreeMem();
    allegro_exit();
    return status;
}
// Allegro needs this after main on platforms where it supplies the real entry point.
END_OF_MAIN()
