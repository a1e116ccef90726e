/* sdl2_game_shot.cpp - the Allegro 4 game's picture after a scripted run,
 * for the SDL 2 port's shot to be compared with: the game's own start-up
 * steps (its sprite sheet, its player, its map, from the working folder as
 * the game reads them), then N frames of its frame step and drawing
 * (frame_update, frame_draw) with Allegro's key array set as the script
 * says, and the back buffer saved.
 *
 * Usage: sdl2_game_shot FRAMES SCRIPT OUT.png [MAP]
 *   SCRIPT  as the port's --keys: comma-separated KEYS*FRAMES, KEYS any of
 *           R, L, J or - for none ("" for no keys at all)
 * Exit status: 0 written, 1 the game did not start or the file cannot be
 * written, 2 usage. */
#include <allegro.h>
#include <errno.h>
#include <loadpng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "frame.h"

/* The script as the keys of each frame: R, L, J bits. */
static bool parse(const char *s, std::vector<int> &out) {
    while (*s) {
        int keys = 0;
        for (; *s && *s != '*'; s++) {
            if (*s == 'R')
                keys |= 1;
            else if (*s == 'L')
                keys |= 2;
            else if (*s == 'J')
                keys |= 4;
            else if (*s != '-')
                return false;
        }
        if (*s != '*') return false;
        char *end;
        const long n = strtol(s + 1, &end, 10);
        if (end == s + 1 || n < 0 || n > 1000000) return false;
        out.insert(out.end(), size_t(n), keys);
        s = end;
        if (*s == ',')
            s++;
        else if (*s)
            return false;
    }
    return true;
}

int main(int argc, char **argv) {
    std::vector<int> script;
    if ((argc != 4 && argc != 5) || !parse(argv[2], script)) {
        fprintf(stderr, "usage: sdl2_game_shot FRAMES SCRIPT OUT.png [MAP]\n");
        return 2;
    }
    const int frames = atoi(argv[1]);
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(16);
    screen = create_bitmap(VIEW_W, VIEW_H);
    std::string why;
    if (!load_player_frames("guy.bmp", 16, why) || !(player = make_player()) ||
        !load_game_map(argc == 5 ? argv[4] : "sample.fmp", why)) {
        fprintf(stderr, "sdl2_game_shot: %s\n", why.c_str());
        return 1;
    }
    buffer = create_bitmap(VIEW_W, VIEW_H);
    clear_bitmap(buffer);
    reset_loop_state();
    for (int f = 0; f < frames; f++) {
        const int k = size_t(f) < script.size() ? script[size_t(f)] : 0;
        key[KEY_ESC] = 0;
        key[KEY_RIGHT] = (k & 1) != 0;
        key[KEY_LEFT] = (k & 2) != 0;
        key[KEY_SPACE] = (k & 4) != 0;
        if (!frame_update()) break;
        frame_draw();
    }
    const int rc = save_png(argv[3], buffer, NULL) == 0 ? 0 : 1;
    if (rc) fprintf(stderr, "sdl2_game_shot: cannot write %s\n", argv[3]);
    release_all();
    return rc;
}
