/* game_a4_shot.cpp - the Allegro 4 game's picture of a scripted run, for
 * the Allegro 5 port's shot to be compared with: the game's own frame code
 * (game/frame.h: start-up checks, frame_update with Allegro's key array,
 * frame_draw into its back buffer) run headless at 32 bits, the keys held
 * as the port's --keys script says, frame after frame.
 *
 * Usage: game_a4_shot FRAMES KEYS SHOT.png [MAP]   (in the folder of guy.bmp)
 *   KEYS as the port's --keys: "HELD:FRAMES,...", HELD of l, r, j or "-".
 * Exit status: 0 written, 1 the game refused its files, 2 usage. */
#include <allegro.h>
#include <errno.h>
#include <loadpng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "frame.h"

int main(int argc, char **argv) {
    if (argc != 4 && argc != 5) {
        fprintf(stderr, "usage: game_a4_shot FRAMES KEYS SHOT.png [MAP]\n");
        return 2;
    }
    const int frames = atoi(argv[1]);
    /* The script, one entry a frame: bit 0 left, 1 right, 2 jump. */
    std::vector<int> held;
    for (const char *p = argv[2]; *p;) {
        int bits = 0;
        for (; *p && *p != ':'; p++)
            bits |= *p == 'l' ? 1 : *p == 'r' ? 2 : *p == 'j' ? 4 : 0;
        if (*p != ':') return 2;
        const int n = atoi(++p);
        held.insert(held.end(), size_t(n), bits);
        while (*p && *p != ',')
            p++;
        if (*p) p++;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 2;
    set_color_depth(32);
    screen = create_bitmap(VIEW_W, VIEW_H);
    std::string why;
    if (!load_player_frames("guy.bmp", 32, why) || !(player = make_player()) ||
        !load_game_map(argc == 5 ? argv[4] : "sample.fmp", why)) {
        fprintf(stderr, "game_a4_shot: %s\n", why.c_str());
        return 1;
    }
    buffer = create_bitmap(VIEW_W, VIEW_H);
    clear_bitmap(buffer);
    reset_loop_state();
    for (int f = 0; f < frames; f++) {
        const int bits = size_t(f) < held.size() ? held[size_t(f)] : 0;
        key[KEY_LEFT] = bits & 1;
        key[KEY_RIGHT] = (bits >> 1) & 1;
        key[KEY_SPACE] = (bits >> 2) & 1;
        if (!frame_update()) break;
        frame_draw();
    }
    const int rc = save_png(argv[3], buffer, NULL) == 0 ? 0 : 1;
    release_all();
    return rc;
}
