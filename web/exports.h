/* exports.h - the web viewer's interface to the page: plain C calls on one
 * viewer (view.h) that the WebAssembly module exports, with what a page
 * reads as text (a refusal, the map's facts, a cell) given as JSON. The
 * strings returned stay valid until the next call that returns one. */
#ifndef WEBVIEW_EXPORTS_H
#define WEBVIEW_EXPORTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the map image of size bytes (the caller keeps and frees it): 0 when
 * it is shown, -1 when it is refused (wv_refusal tells why). */
int wv_open(const unsigned char *image, long size);
/* Frees the map shown. */
void wv_close(void);
/* Why the last wv_open refused its map:
 * {"by": "core" or "viewer", "code", "name", "meaning", "text", "chunk",
 *  "tag", "offset", "layer", "cellx", "celly", "blockrecord", "animrecord",
 *  "animframe", "itemoffset"}; the fault's fields are the core's mapfault
 * (-1 where one does not apply), code, name and meaning those of maperror
 * (MapErrorName, MapErrorMeaning) and text maperrortext, or the viewer's
 * own words. "{}" when it did not refuse. */
const char *wv_refusal(void);
/* The map shown: {"width", "height", "blockwidth", "blockheight", "gapx",
 * "gapy", "staggerx", "staggery", "clickmask", "depth", "type", "blocks",
 * "graphics", "anims", "layers": [...], "staggered", "fullw", "fullh"};
 * "{}" without one. */
const char *wv_info(void);

/* Shows layer: 0, or -1 for a layer the map has not. */
int wv_set_layer(int layer);
int wv_layer(void);
/* The passes (bits of view.h's PASS_*). */
void wv_set_passes(unsigned passes);
unsigned wv_passes(void);
/* The frame for a display area of w x h view pixels, cut to the map: 0, or
 * -1 without a map or memory. wv_view_w and wv_view_h give its size. */
int wv_set_area(int w, int h);
int wv_view_w(void);
int wv_view_h(void);
/* Scrolls to map pixel (x, y), brought inside the map. */
void wv_scroll_to(int x, int y);
int wv_scroll_x(void);
int wv_scroll_y(void);
/* Runs n animation ticks; wv_ticks gives their count since the map was read. */
void wv_tick(int n);
double wv_ticks(void);

/* Draws the frame; its pixels (red, green, blue, alpha bytes, rows
 * wv_view_w pixels apart), or null without a map. */
uint32_t *wv_draw(void);
/* The cell under view pixel (vx, vy): {"inside": false}, or {"inside": true,
 * "mapx", "mapy", "col", "row", "value", "block", "gfx": [bg, fg, fg2, fg3]
 * (-1 none), "flags", "flagwords", "user": [userlong1, userlong2,
 * usershort1, usershort2, userbyte1, userbyte2, userbyte3]}. */
const char *wv_cell(int vx, int vy);

/* The module alone: the core's kernel set the frames are drawn with, the
 * plain one when plain is not 0, else the one chosen at start-up; its name
 * ("simd128" where the module is built with WebAssembly's vectors). For
 * tests. */
const char *wv_kernels(int plain);

#ifdef __cplusplus
}
#endif

#endif
