/* main.cpp - the platform game's program: the command line, start-up (the
 * library, the window, the player, the map, the back buffer), the frame loop
 * and shutdown. The frame logic itself is in frame.cpp. */
#include <allegro.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "frame.h"

static const char usage[] = "usage: game [MAP.fmp]\n"
                            "  Plays MAP.fmp (sample.fmp when none is given); the sprite sheet\n"
                            "  guy.bmp is read from the working folder.\n"
                            "  Keys: right and left arrows walk, Space jumps, Esc quits.\n";

/* The text broken into lines of at most 64 characters at spaces (a word
 * longer than that on a line of its own): the platform's message box sizes
 * itself to its lines and cuts one that is too long. */
static std::string boxed(const std::string &text) {
    const size_t width = 64;
    std::string out, line;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find(' ', i);
        if (j == std::string::npos) j = text.size();
        const std::string word = text.substr(i, j - i);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        i = j + 1;
    }
    return out + line + "\n";
}

/* A start-up failure: names what failed and why on stderr and, once the
 * library runs, in the platform's message box (after closing the window);
 * releases everything and returns the exit status 1. */
static int startup_failed(bool library_up, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
static int startup_failed(bool library_up, const char *fmt, ...) {
    char msg[768];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    fprintf(stderr, "game: %s\n", msg);
    release_all();
    if (library_up) {
        set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
        allegro_message("%s", boxed("game: " + std::string(msg)).c_str());
        allegro_exit();
    }
    return 1;
}

/* game_startup: library, timer, keyboard, 16-bit colour, the window, the
 * eight player frames, the player, the map at map_path, the back buffer, in
 * that order. 0 when all is ready; on a failure 1, after the failure is
 * reported and everything made so far released. */
static int game_startup(const char *map_path) {
    if (allegro_init() != 0)
        return startup_failed(false, "cannot start the Allegro library: %s",
                              allegro_error[0] ? allegro_error
                                               : "no system driver could start (no X display?)");
    install_timer();
    install_keyboard();
    set_color_depth(16);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, VIEW_W, VIEW_H, 0, 0) != 0)
        return startup_failed(true, "cannot open the 640x480 16-bit window: %s", allegro_error);

    std::string why;
    if (!load_player_frames("guy.bmp", get_color_depth(), why))
        return startup_failed(true, "%s", why.c_str());

    player = make_player();
    if (!player) return startup_failed(true, "out of memory: cannot allocate the player");

    if (!load_game_map(map_path, why)) return startup_failed(true, "%s", why.c_str());

    buffer = create_bitmap(VIEW_W, VIEW_H);
    if (!buffer) return startup_failed(true, "out of memory: cannot create the back buffer");
    clear_bitmap(buffer);

    reset_loop_state();
    return 0;
}

/* frame_present: waits for the retrace, the loop's only pacing, and copies
 * the frame to the window in one blit (never its last column and row). */
static void frame_present(void) {
    vsync();
    acquire_screen();
    blit(buffer, screen, 0, 0, 0, 0, COPY_W, COPY_H);
    release_screen();
}

/* game_loop: one frame per retrace until a frame begins with Esc held. */
static void game_loop(void) {
    while (frame_update()) {
        frame_draw();
        frame_present();
    }
}

/* game_shutdown: frames, player, buffer, map, then the library. */
static void game_shutdown(void) {
    release_all();
    allegro_exit();
}

int main(int argc, char **argv) {
    const char *map_path = "sample.fmp";
    if (argc > 1) {
        if (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
            fputs(usage, stdout);
            return 0;
        }
        /* Usage errors end with status 2, as the tools' do. A map whose
         * name starts with '-' is given as ./-name. */
        std::string bad;
        if (argc > 2)
            bad = "one map only, not several";
        else if (!argv[1][0])
            bad = "the map's name is empty";
        else if (argv[1][0] == '-')
            bad = std::string("unknown option ") + argv[1];
        if (!bad.empty()) {
            fprintf(stderr, "game: %s\n%s", bad.c_str(), usage);
            return 2;
        }
        map_path = argv[1];
    }
    if (game_startup(map_path) != 0) return 1;
    game_loop();
    game_shutdown();
    return 0;
}
END_OF_MAIN()
