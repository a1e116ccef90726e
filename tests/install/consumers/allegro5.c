/* allegro5.c - a consumer of the installed Allegro 5 module, as C and as
 * C++: the map's backgrounds drawn onto a 32-bit memory bitmap, the first
 * pixel printed as "r g b". Usage: allegro5 MAP.fmp */
#include <allegro5/allegro.h>
#include <stdio.h>

#include "mapengine_allegro5.h"

int main(int argc, char **argv) {
    if (argc != 2 || !al_init()) return 1;
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_XRGB_8888);
    ALLEGRO_BITMAP *bmp = al_create_bitmap(16, 16);
    MapA5 *map = MapA5Load(argv[1]);
    if (!bmp || !map) {
        fprintf(stderr, "allegro5: %s\n", maperrortext);
        return 1;
    }
    al_set_target_bitmap(bmp);
    if (MapA5MakeTiles(map, bmp) != 0 || MapA5DrawBG(map, 0, 0, 0, 0, 0, 16, 16) != 0) {
        fprintf(stderr, "allegro5: %s\n", maperrortext);
        return 1;
    }
    unsigned char r, g, b;
    al_unmap_rgb(al_get_pixel(bmp, 0, 0), &r, &g, &b);
    printf("%d %d %d\n", r, g, b);
    MapA5Free(map);
    al_destroy_bitmap(bmp);
    return 0;
}
