/* allegro4.c - a consumer of the installed Allegro 4 module, as C and as
 * C++: the map loaded for a 32-bit memory screen, its backgrounds drawn, the
 * first pixel printed as "r g b". Usage: allegro4 MAP.fmp */
#include <allegro.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "mapengine.h"

int main(int argc, char **argv) {
    if (argc != 2 || install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
    set_color_depth(32);
    screen = create_bitmap(16, 16);
    if (!screen || MapLoad(argv[1]) != 0) {
        fprintf(stderr, "allegro4: %s\n", maperrortext);
        return 1;
    }
    MapDrawBG(screen, 0, 0, 0, 0, 16, 16);
    const int c = getpixel(screen, 0, 0);
    printf("%d %d %d\n", getr(c), getg(c), getb(c));
    MapFreeMem();
    return 0;
}
END_OF_MAIN()
