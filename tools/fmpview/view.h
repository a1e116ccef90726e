/* view.h - the frame logic of fmpview, the map viewer, without a window: the
 * view's scroll position and its clamps, zoom, the mouse (drag, hover, pin),
 * the key presses, animation time, the cell under the mouse and the status
 * line, and the composition of one frame into a bitmap. The program's main
 * opens the window and feeds this library; the tests feed it by hand.
 *
 * Built only on the engine's public interface: the map is the engine's
 * loaded map, and the view reads it through mapengine.h alone.
 *
 * Units: "window pixels" are pixels of the window (and of the back buffer);
 * "view pixels" are pixels of the composed view before it is scaled by the
 * zoom; "map pixels" are the drawing calls' scroll coordinates. */
#ifndef FMPVIEW_VIEW_H
#define FMPVIEW_VIEW_H

#include <allegro.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace fmpview {

const int ZOOM_MAX = 3;     /* zoom 1x, 2x, 3x */
const int STATUS_LINES = 3; /* text lines of the status bar under the view */
const int TPS_MIN = 1;      /* animation ticks per second, least and most */
const int TPS_MAX = 240;
const int TPS_DEFAULT = 30;
const int SCROLL_STEP = 4;      /* map pixels an arrow scrolls per frame, at zoom 1 */
const int SCROLL_FAST = 4;      /* factor of Shift */
const int MAX_TICKS_FRAME = 30; /* animation ticks run at most in one frame */

/* What the mouse does this frame, as the main loop reads it. */
struct Mouse {
    int x = -1, y = -1; /* window pixels; outside the window: -1 */
    bool left = false;  /* left button held */
    bool right = false; /* right button held */
};

/* The cell under a point of the map, as the engine's lookup answers. */
struct CellInfo {
    bool inside = false;       /* false: the point is off the map (nothing else is set) */
    int mapx = 0, mapy = 0;    /* the point, map pixels */
    int col = 0, row = 0;      /* MapGetXOffset, MapGetYOffset */
    int value = 0;             /* the cell value in the current layer */
    int block = 0;             /* index of the block record it resolves to */
    int gfx[4] = {0, 0, 0, 0}; /* graphic numbers: background, foreground 1..3; -1 none */
    int flags = 0;
    long user[7] = {0, 0, 0, 0, 0, 0, 0}; /* userlong1, 2, usershort1, 2, userbyte1..3 */
};

/* One line of the help overlay. */
struct KeyHelp {
    const char *keys;
    const char *what;
};

/* The whole viewer state. Fields are set by view_attach and changed by the
 * view_* calls; main reads them, the tests set them directly. */
struct View {
    /* set before view_attach */
    int winw = 640, winh = 480; /* window, window pixels */
    std::string mapname;        /* shown in the status line; the screenshot goes beside it */
    BITMAP *parallax = nullptr; /* from MapMakeParallaxBitmap, owned by the caller */

    /* the map, from view_attach */
    bool staggered = false;
    int fullw = 0, fullh = 0; /* drawable extent from the map's origin, map pixels */
    int maxlift = 0;          /* highest a pillar of MapDrawRow reaches above its cell, pixels */
    std::unordered_map<const BITMAP *, int> gfxnumber; /* tile bitmap -> graphic number */

    /* what is shown */
    int zoom = 1;
    int scrollx = 0, scrolly = 0;      /* top-left of the view, map pixels; kept clamped */
    int layer = 0;                     /* current layer (MapChangeLayer) */
    bool alllayers = false;            /* A: every layer present, bottom to top */
    bool bg = true;                    /* B: backgrounds */
    bool fg[3] = {true, false, false}; /* F, G, H: foreground passes 0, 1, 2 */
    bool seethrough = false;           /* T: MapDrawBGT (and the parallax under it) */
    bool overlay = false;              /* C: collision tint */
    bool grid = false;                 /* Tab */
    bool help = false;                 /* F1, ? */

    /* animation */
    bool paused = false;
    int tps = TPS_DEFAULT; /* ticks per second */
    double tickdebt = 0;   /* ticks owed, fractions carried to the next frame */
    long ticks = 0;        /* ticks since the load or the last R */

    /* mouse */
    Mouse mouse;
    bool dragging = false;      /* left button went down over the view */
    bool dragmoved = false;     /* ... and moved more than a click may */
    int dragmx = 0, dragmy = 0; /* where it went down, window pixels */
    int dragsx = 0, dragsy = 0; /* the scroll position then */
    bool pinned = false;
    int pinx = 0, piny = 0; /* pinned point, map pixels */

    /* requests and notes for main */
    bool quit = false;
    bool screenshot = false; /* P: main saves the frame, then calls view_note */
    std::string note;        /* a passing message in the status line */
    double notetime = 0;     /* seconds it stays */

    BITMAP *work = nullptr;      /* the composed view when zoomed; owned, view_release frees it */
    BITMAP *layerwork = nullptr; /* an upper layer before it is laid over the ones below (all
                                    layers); owned, view_release frees it */
    BITMAP *statusbar = nullptr; /* the status bar as last drawn; owned, view_release frees it */
    std::vector<std::string> statusdrawn; /* the lines it shows */
};

/* Reads the loaded map (the engine's current layer) into v: staggering,
 * extent, the tile numbers, the tallest pillar; then clamps the view. false
 * with the reason in why when the map cannot be viewed (no current layer,
 * gaps or block size not positive, no whole cell to draw). */
bool view_attach(View &v, std::string &why);
/* Frees what the view owns (the zoom and status bar bitmaps). */
void view_release(View &v);

/* The part of the window the map is drawn in: all but the status bar. */
void view_area(const View &v, int &w, int &h);
/* Height of the status bar, window pixels. */
int view_status_height();
/* The composed view: the area divided by the zoom, rounded up; view pixels. */
void view_size(const View &v, int &w, int &h);
/* Where the map is drawn in the composed view: offset (nonzero when the map
 * is smaller than the view and centred) and size, view pixels. */
void view_drawn(const View &v, int &x, int &y, int &w, int &h);
/* True when every cell that the drawing calls read for a W x H view at map
 * pixel (X, Y) lies inside the current layer, by the drawing's own
 * arithmetic. The viewer never draws a view that fails this. */
bool view_inside(long X, long Y, long W, long H);
/* Brings the scroll position back inside the map (0 when it is smaller). */
void view_clamp(View &v);
/* Sets the zoom (1..ZOOM_MAX), keeping the map pixel at the view's centre. */
void view_set_zoom(View &v, int zoom);

/* One frame of held keys: the arrows scroll, Shift faster. */
void view_held(View &v, bool left, bool right, bool up, bool down, bool shift);
/* One key press (Allegro scancode and character); see view_key_table. */
void view_key(View &v, int scancode, int ascii);
/* The mouse this frame: drag scrolls, a click pins, the right button unpins. */
void view_mouse(View &v, const Mouse &m);
/* Time passing: runs the animation ticks due at v.tps in seconds (at most
 * MAX_TICKS_FRAME; the rest is dropped) and ages the note. Returns the ticks run. */
int view_time(View &v, double seconds);
/* A passing message in the status line. */
void view_note(View &v, const std::string &text);

/* The map point under window pixel (wx, wy): false outside the drawn map. */
bool view_map_point(const View &v, int wx, int wy, int &mapx, int &mapy);
/* The cell under map pixel (mapx, mapy) of the current layer. */
CellInfo view_cell(const View &v, int mapx, int mapy);
/* The lines of the status bar: the view, the cell (pinned, else under the
 * mouse), its block record. */
std::vector<std::string> view_status(const View &v);
/* Flags in words ("solid seethrough"), "none" for 0. */
std::string view_flag_words(int flags);
/* The keys, for the help overlay; n receives their count. */
const KeyHelp *view_key_table(int &n);

/* Composes the whole frame into dest (winw x winh, a memory bitmap): the map
 * as the toggles say (the current layer, or with alllayers every layer
 * present from 0 up, each later one over the ones below with its pixels of
 * the mask colour left out, as fmprender --layer all draws them), the
 * collision tint, the grid, the pinned cell (of the current layer), the zoom,
 * the status bar, the help overlay. */
void view_compose(View &v, BITMAP *dest);

/* The first free name "STEM-NNN.png" beside the map (NNN from 001): the
 * screenshot's file. Empty when all 999 are taken. */
std::string view_screenshot_name(const std::string &mapname);

} // namespace fmpview

#endif
