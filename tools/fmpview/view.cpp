/* view.cpp - fmpview's frame logic: the map's extent, scroll clamps, zoom,
 * keys, the mouse, animation time, the cell under a point and the status
 * lines. Nothing here opens a window; compose.cpp draws. */
#include "view.h"

#include "mapengine.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

namespace fmpview {

/* ------------------------------------------------------------ the extent */

/* Cells counted from an edge: how many steps of gap fit before limit. */
static long steps(long from, long limit, long gap) {
    // The division rounds up, so a cell that is partly visible counts. From -5 to limit 64 with
    // gap 32 it gives (69 + 31) / 32 = 3: cells starting at -5, 27 and 59.
    return from < limit ? (limit - from + gap - 1) / gap : 0;
}

// Tells whether a view of W by H pixels at X, Y touches only cells the layer has. It works out the
// first cell and the number of steps, then compares them with the map's size. The gaps must be
// positive, which view_attach checks before calling.
bool view_inside(long X, long Y, long W, long H) {
    const long gx = mapblockgapx, gy = mapblockgapy, sx = mapblockstaggerx, sy = mapblockstaggery;
    if (sx == 0 && sy == 0) {
        // With X = 40, W = 100 and gap 32 the first column is 1 and starts at -8. Four steps fit,
        // so columns 1 to 4 are touched and the map must be at least 5 wide.
        const long c0 = X / gx, r0 = Y / gy;
        const long nc = steps(-(X % gx), W, gx), nr = steps(-(Y % gy), H, gy);
        // A view without area touches no cell and so counts as inside.
        if (nc == 0 || nr == 0) return true;
        return c0 >= 0 && r0 >= 0 && c0 + nc <= mapwidth && r0 + nr <= mapheight;
    }
    // Rows come in pairs, the odd one shifted by the stagger, hence the factor 2 in r0. C++
    // division rounds towards zero: X = 0, sx = 32, gx = 64 gives Xs = -32, column 0 and a start
    // xs of 32 - 64 = -32.
    const long Xs = X - sx, Ys = Y - sy;
    const long c0 = Xs / gx, r0 = 2 * (Ys / gy);
    const long xs = -(Xs % gx) - gx, ys = -(Ys % gy) - gy;
    // n1 counts the cells across an even row, n2 those across the odd row shifted by sx; nsteps
    // counts pairs of rows, not rows.
    const long n1 = steps(xs, W, gx), n2 = steps(xs + sx, W, gx), nsteps = steps(ys, H, gy);
    if (nsteps == 0 || (n1 == 0 && n2 == 0)) return true;
    const long ncols = std::max(n1, n2);
    // The last row touched is the odd one of the last pair, or the even one if no shifted cell is
    // in view. With r0 = 0 and 3 pairs that is row 5 or row 4.
    const long lastrow = r0 + 2 * nsteps - (n2 > 0 ? 1 : 2);
    return c0 >= 0 && r0 >= 0 && c0 + ncols <= mapwidth && lastrow < mapheight;
}

/* The largest view from the map's origin, width first, whose cells all lie
 * inside the layer: on a plain map mapwidth x gapx by mapheight x gapy; on a
 * staggered map the half cells along the edges are left out. */
static void full_extent(int &w, int &h) {
    // A binary search for the largest width that view_inside accepts, with a height of 1. hi
    // starts a gap beyond the cells: 10 columns of 32 without stagger start at 352 and end at 320.
    long lo = 0, hi = long(mapwidth) * mapblockgapx + labs(mapblockstaggerx) + mapblockgapx;
    while (lo < hi) {
        // Rounded up, so that lo = mid makes progress when the two are one apart; rounded down,
        // the loop would not end.
        const long mid = (lo + hi + 1) / 2;
        if (view_inside(0, 0, mid, 1))
            lo = mid;
        else
            hi = mid - 1;
    }
    const long W = lo;
    lo = 0;
    hi = long(mapheight) * mapblockgapy + labs(mapblockstaggery) + mapblockgapy;
    while (lo < hi) {
        const long mid = (lo + hi + 1) / 2;
        // The height is searched with the width already found, so the two hold together. A width
        // of 0 rejects every height and leaves 0, which view_attach refuses.
        if (W > 0 && view_inside(0, 0, W, mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    // Capped at 2^30 so that the sums and differences made with these values stay within int.
    w = int(std::min<long>(W, 1L << 30));
    h = int(std::min<long>(lo, 1L << 30));
}

// Prepares v for the map and layer that are current in the engine; the caller sets winw and winh
// first. On false, why holds the reason.
bool view_attach(View &v, std::string &why) {
    if (!mappt || !mapblockstrpt || !abmTiles) {
        why = "the map has no current layer to show";
        return false;
    }
    // The gaps are divisors in view_inside, so this check has to come before full_extent.
    if (mapblockgapx <= 0 || mapblockgapy <= 0 || mapblockwidth <= 0 || mapblockheight <= 0) {
        char b[128];
        snprintf(b, sizeof b, "gaps %d,%d and block size %dx%d must be positive to draw",
                 mapblockgapx, mapblockgapy, mapblockwidth, mapblockheight);
        why = b;
        return false;
    }
    v.staggered = mapblockstaggerx != 0 || mapblockstaggery != 0;
    full_extent(v.fullw, v.fullh);
    if (v.fullw <= 0 || v.fullh <= 0) {
        why = "the map is too small to draw a whole cell";
        return false;
    }
    // The engine keeps the current layer as a pointer, so its number is found by comparing that
    // with the table of layers.
    for (int l = 0; l < MAPLAYERS; l++)
        if (mapmappt[l] == mappt) v.layer = l;

    v.gfxnumber.clear();
    // The list of graphics ends with a null pointer. The map goes from a bitmap to its number, the
    // way round gfx_of needs for the status bar.
    for (int i = 0; abmTiles[i]; i++)
        v.gfxnumber.emplace(abmTiles[i], i);

    /* The longest chain of stack bits, walked from the last record back so
     * that it costs one pass; a pillar of k records reaches (4k - 2) block
     * heights above its cell. */
    long chain = 0, longest = 0;
    // If records 4 and 5 have the stack bit and 6 does not, the chain grows to 1 at 6, 2 at 5 and
    // 3 at 4. With blocks 16 high, maxlift is then (4 * 3 - 2) * 16 = 160. A stack bit on the last
    // record has no follower and counts as 1.
    for (int i = mapnumblockstr - 1; i >= 0; i--) {
        chain = (mapblockstrpt[i].flags & MAPFLAG_STACK) && i + 1 < mapnumblockstr ? chain + 1 : 1;
        longest = std::max(longest, chain);
    }
    v.maxlift = int(std::min<long>((4 * longest - 2) * mapblockheight, 1L << 30));
    view_clamp(v);
    return true;
}

// Frees the bitmaps the view holds for its drawing and nulls the pointers, so a second call finds
// nothing to free. v.parallax is left alone: main frees that one.
void view_release(View &v) {
    if (v.work) destroy_bitmap(v.work);
    v.work = nullptr;
    if (v.layerwork) destroy_bitmap(v.layerwork);
    v.layerwork = nullptr;
    if (v.statusbar) destroy_bitmap(v.statusbar);
    v.statusbar = nullptr;
    v.statusdrawn.clear();
}

/* ------------------------------------------------------ sizes and clamps */

int view_status_height() {
    // Ten pixels a line and two more. view_area takes this off the window's height, so the map and
    // the bar do not overlap.
    return STATUS_LINES * 10 + 2;
}

void view_area(const View &v, int &w, int &h) {
    // At least 1 by 1, even if the window is no taller than the status bar, so that later sizes
    // are not zero or negative.
    w = std::max(v.winw, 1);
    h = std::max(v.winh - view_status_height(), 1);
}

void view_size(const View &v, int &w, int &h) {
    int aw, ah;
    view_area(v, aw, ah);
    // Rounded up so that the area is covered to its edge: 640 pixels at zoom 3 need 214 map
    // pixels, though the last one is partly cut off.
    w = (aw + v.zoom - 1) / v.zoom;
    h = (ah + v.zoom - 1) / v.zoom;
}

// Works in map pixels, before zoom. A map smaller than the view is centred: 320 wide in a view of
// 640 gives x = 160 and w = 320. view_map_point takes the same margins off again.
void view_drawn(const View &v, int &x, int &y, int &w, int &h) {
    int cw, ch;
    view_size(v, cw, ch);
    w = std::min(cw, v.fullw);
    h = std::min(ch, v.fullh);
    x = (cw - w) / 2;
    y = (ch - h) / 2;
}

/* One axis: a map no larger than the view shows from its start (centred);
 * otherwise the view stays inside it. */
static int clamp_axis(int pos, int full, int size) {
    // With full = 1000 and size = 640 the position may run from 0 to 360.
    if (full <= size) return 0;
    return std::max(0, std::min(pos, full - size));
}

// Must follow each change to the scroll position, zoom or window size; the other methods may then
// put in rough values, such as fullw for the End key.
void view_clamp(View &v) {
    int cw, ch;
    view_size(v, cw, ch);
    v.scrollx = clamp_axis(v.scrollx, v.fullw, cw);
    v.scrolly = clamp_axis(v.scrolly, v.fullh, ch);
}

// Keeps the centre of the view in place. At 640 wide, scroll 100 and zoom 1, the centre is 420; at
// zoom 2 the view is 320 wide, so the scroll becomes 420 - 160 = 260.
void view_set_zoom(View &v, int zoom) {
    zoom = std::max(1, std::min(zoom, ZOOM_MAX));
    int cw, ch;
    view_size(v, cw, ch);
    const long cx = long(v.scrollx) + cw / 2, cy = long(v.scrolly) + ch / 2;
    v.zoom = zoom;
    view_size(v, cw, ch);
    v.scrollx = int(std::max<long>(cx - cw / 2, 0));
    v.scrolly = int(std::max<long>(cy - ch / 2, 0));
    view_clamp(v);
}

/* ----------------------------------------------------------------- input */

void view_held(View &v, bool left, bool right, bool up, bool down, bool shift) {
    // Called once a frame, so this is the speed per frame in map pixels. Opposite keys held
    // together cancel out.
    const int step = SCROLL_STEP * (shift ? SCROLL_FAST : 1);
    /* Long arithmetic: a scroll position near the limit must not wrap. */
    long x = v.scrollx, y = v.scrolly;
    if (left) x -= step;
    if (right) x += step;
    if (up) y -= step;
    if (down) y += step;
    v.scrollx = int(std::max<long>(std::min<long>(x, 1L << 30), -(1L << 30)));
    v.scrolly = int(std::max<long>(std::min<long>(y, 1L << 30), -(1L << 30)));
    view_clamp(v);
}

// Replaces the note before it and shows for three seconds; view_time counts them down and clears
// the text, also while the animations are paused.
void view_note(View &v, const std::string &text) {
    v.note = text;
    v.notetime = 3.0;
}

/* The layers present, as "0, 2, 5". */
static std::string layers_present() {
    std::string s;
    for (int i = 0; i < MAPLAYERS; i++)
        if (mapmappt[i]) s += (s.empty() ? "" : ", ") + std::to_string(i);
    return s.empty() ? "none" : s;
}

static void choose_layer(View &v, int n) {
    // v.layer changes only after the engine has accepted the layer, so the number shown matches
    // the layer drawn. On a refusal the old layer stays, and the note lists the ones there are.
    if (MapChangeLayer(n) < 0) {
        view_note(v, "no layer " + std::to_string(n) + " (layers: " + layers_present() + ")");
        return;
    }
    v.layer = n;
    view_note(v, "layer " + std::to_string(n));
}

static void set_tps(View &v, int tps) {
    // The note gives the rate after clamping, so at a limit the user sees that it no longer
    // changes.
    v.tps = std::max(TPS_MIN, std::min(tps, TPS_MAX));
    view_note(v, std::to_string(v.tps) + " ticks/s");
}

// Text for the help; view_key does not read it. A key added or moved there needs its row changed
// here.
static const KeyHelp key_table[] = {
    {"Arrows", "scroll (with Shift: fast)"},
    {"Mouse drag", "scroll"},
    {"Click", "pin the cell under the mouse"},
    {"Right click", "unpin"},
    {"Home End", "to the left or right edge"},
    {"PgUp PgDn", "to the top or bottom edge"},
    {"0 - 7", "show that layer"},
    {"A", "all layers, bottom to top, or one"},
    {"B", "backgrounds on or off"},
    {"F G H", "foreground pass 1, 2, 3 on or off"},
    {"T", "see-through drawing (parallax shows)"},
    {"C", "collision overlay"},
    {"Tab", "grid"},
    {"Z", "zoom 1x, 2x, 3x"},
    {"Space", "pause or run the animations"},
    {".", "one animation tick"},
    {"+ -", "more or fewer ticks per second"},
    {"R", "restart the animations"},
    {"P", "save a PNG beside the map"},
    {"F1 ?", "this help"},
    {"Esc Q", "quit"},
};

const KeyHelp *view_key_table(int &n) {
    // Counted from the array itself, so a new row needs no other change.
    n = int(sizeof key_table / sizeof key_table[0]);
    return key_table;
}

// Keys known by scancode are handled in the switch and return. The rest fall through to the tests
// by character, so one key press has one effect.
void view_key(View &v, int scancode, int ascii) {
    int cw, ch;
    view_size(v, cw, ch);
    switch (scancode) {
    case KEY_ESC:
    case KEY_Q:
        v.quit = true;
        return;
    case KEY_F1:
        v.help = !v.help;
        return;
    case KEY_TAB:
        v.grid = !v.grid;
        return;
    case KEY_HOME:
        v.scrollx = 0;
        view_clamp(v);
        return;
    case KEY_END:
        // Deliberately past the end: view_clamp brings it back to fullw minus the view's width, or
        // to 0 on a map that fits.
        v.scrollx = v.fullw;
        view_clamp(v);
        return;
    case KEY_PGUP:
        v.scrolly = 0;
        view_clamp(v);
        return;
    case KEY_PGDN:
        v.scrolly = v.fullh;
        view_clamp(v);
        return;
    case KEY_A:
        v.alllayers = !v.alllayers;
        view_note(v, v.alllayers ? "all layers" : "layer " + std::to_string(v.layer) + " alone");
        return;
    case KEY_B:
        v.bg = !v.bg;
        return;
    case KEY_F:
        v.fg[0] = !v.fg[0];
        return;
    case KEY_G:
        v.fg[1] = !v.fg[1];
        return;
    case KEY_H:
        v.fg[2] = !v.fg[2];
        return;
    case KEY_T:
        v.seethrough = !v.seethrough;
        return;
    case KEY_C:
        v.overlay = !v.overlay;
        return;
    case KEY_Z:
        // Goes round: with a maximum of 3, zoom 1 becomes 2, 2 becomes 3, and 3 % 3 + 1 is 1
        // again.
        view_set_zoom(v, v.zoom % ZOOM_MAX + 1);
        return;
    case KEY_R:
        // The tick count and the unspent fraction of a tick go back with the animations, so the
        // next tick is a full step after the restart.
        MapInitAnims();
        v.ticks = 0;
        v.tickdebt = 0;
        view_note(v, "animations restarted");
        return;
    case KEY_P:
        v.screenshot = true;
        return;
    case KEY_SPACE:
        v.paused = !v.paused;
        // Drops the fraction of a tick saved up. Time spent in the pause is not made up for
        // either, as view_time adds none while paused.
        v.tickdebt = 0;
        return;
    default:
        break;
    }
    /* By character: the digits of either keyboard block, and keys whose
     * character depends on the layout (? + - .). */
    if (ascii >= '0' && ascii <= '7') {
        choose_layer(v, ascii - '0');
    } else if (ascii == '?') {
        v.help = !v.help;
    } else if (ascii == '.') {
        // Steps the engine directly, paused or not, and counts the tick itself because view_time
        // does not see it.
        MapUpdateAnims();
        v.ticks++;
    } else if (ascii == '+' || ascii == '=') {
        set_tps(v, v.tps * 2);
    } else if (ascii == '-') {
        set_tps(v, v.tps / 2);
    }
}

/* A press and release closer than this, window pixels, is a click. */
static const int CLICK_SLOP = 2;

// Expects the whole mouse state once a frame and finds presses and releases by comparing it with
// v.mouse, the state before.
void view_mouse(View &v, const Mouse &m) {
    int aw, ah;
    view_area(v, aw, ah);
    const bool over = m.x >= 0 && m.y >= 0 && m.x < aw && m.y < ah;
    // A drag must begin over the map, not on the status bar, but once begun it goes on wherever
    // the mouse moves.
    if (m.left && !v.mouse.left && over) {
        v.dragging = true;
        v.dragmoved = false;
        v.dragmx = m.x;
        v.dragmy = m.y;
        v.dragsx = v.scrollx;
        v.dragsy = v.scrolly;
    }
    if (v.dragging) {
        /* Also on the frame of the release: its position is where the drag
         * ended, though the last move and the release came in one frame. */
        const int dx = m.x - v.dragmx, dy = m.y - v.dragmy;
        // Once set, it stays set until the next press: a drag that returns to its start is still a
        // drag and pins nothing.
        if (abs(dx) > CLICK_SLOP || abs(dy) > CLICK_SLOP) v.dragmoved = true;
        if (v.dragmoved) {
            /* Grab and drag: the map follows the mouse. */
            v.scrollx = v.dragsx - dx / v.zoom;
            // Reckoned from the press, not from the last frame, so the rounding of the division
            // does not add up. At zoom 2, 40 pixels upwards move the view 20 map pixels down.
            v.scrolly = v.dragsy - dy / v.zoom;
            view_clamp(v);
        }
    }
    if (v.dragging && !m.left) {
        v.dragging = false;
        int x, y;
        // The point of the press is pinned, not that of the release. It is kept in map pixels, so
        // the pin stays on its cell when the view scrolls or zooms.
        if (!v.dragmoved && view_map_point(v, v.dragmx, v.dragmy, x, y) &&
            view_cell(v, x, y).inside) {
            v.pinned = true;
            v.pinx = x;
            v.piny = y;
        }
    }
    if (m.right && !v.mouse.right) v.pinned = false;
    // Must come last, since the tests above compare m with the old state. run reads it too, to
    // tell a new press from a held button.
    v.mouse = m;
}

int view_time(View &v, double seconds) {
    if (seconds < 0) seconds = 0;
    if (v.notetime > 0) {
        v.notetime -= seconds;
        if (v.notetime <= 0) v.note.clear();
    }
    if (v.paused) return 0;
    // Time adds up to fractions of a tick. At 30 ticks a second a frame of 1/60 s adds 0.5, so
    // every second frame runs a tick.
    v.tickdebt += seconds * v.tps;
    int n;
    if (v.tickdebt >= MAX_TICKS_FRAME) {
        /* Behind (a stalled window): run a frame's worth, drop the rest. */
        n = MAX_TICKS_FRAME;
        v.tickdebt = 0;
    } else {
        n = int(v.tickdebt);
        // Keeps the fraction for the next frame; without it, rates below the frame rate would not
        // advance at all.
        v.tickdebt -= n;
    }
    for (int i = 0; i < n; i++)
        MapUpdateAnims();
    v.ticks += n;
    return n;
}

/* ------------------------------------------------------- cell and status */

bool view_map_point(const View &v, int wx, int wy, int &mapx, int &mapy) {
    int aw, ah;
    view_area(v, aw, ah);
    if (wx < 0 || wy < 0 || wx >= aw || wy >= ah) return false;
    int dx, dy, dw, dh;
    view_drawn(v, dx, dy, dw, dh);
    // At zoom 2 with a left margin of 10, window x 100 is 50 - 10 = 40 map pixels into the part
    // drawn. Points in the margins are refused next; mapx and mapy are set only on success.
    const int px = wx / v.zoom - dx, py = wy / v.zoom - dy;
    if (px < 0 || py < 0 || px >= dw || py >= dh) return false;
    mapx = v.scrollx + px;
    mapy = v.scrolly + py;
    return true;
}

static int gfx_of(const View &v, intptr_t ref) {
    // -1 stands both for no graphic and for a bitmap missing from the table; gfx_text shows either
    // as "-".
    if (!ref) return -1;
    auto it = v.gfxnumber.find(reinterpret_cast<const BITMAP *>(ref));
    return it == v.gfxnumber.end() ? -1 : it->second;
}

CellInfo view_cell(const View &v, int mapx, int mapy) {
    CellInfo c;
    const MapBlockRecord *rec = MapGetBlockInPixels(mapx, mapy);
    // Outside the map the default CellInfo goes back, and callers test inside before they use the
    // rest.
    if (!rec) return c;
    c.inside = true;
    c.mapx = mapx;
    c.mapy = mapy;
    c.col = MapGetXOffset(mapx, mapy);
    c.row = MapGetYOffset(mapx, mapy);
    // The layer is stored row by row, and the index is worked out in long. This is the number as
    // stored; block, below, is the index of the record the engine returned for the point.
    c.value = mappt[long(c.row) * mapwidth + c.col];
    c.block = int(rec - mapblockstrpt);
    c.gfx[0] = gfx_of(v, rec->background);
    c.gfx[1] = gfx_of(v, rec->foreground);
    c.gfx[2] = gfx_of(v, rec->foreground2);
    c.gfx[3] = gfx_of(v, rec->foreground3);
    c.flags = rec->flags;
    const long user[7] = {rec->userlong1, rec->userlong2, rec->usershort1, rec->usershort2,
                          rec->userbyte1, rec->userbyte2, rec->userbyte3};
    std::copy(user, user + 7, c.user);
    return c;
}

std::string view_flag_words(int flags) {
    static const char *const words[8] = {"solid",      "collide1", "collide2", "collide3",
                                         "seethrough", "stack",    "lefthalf", "righthalf"};
    std::string s;
    // Bit 0 is the first word: flags of 0x21 have bits 0 and 5 set and give "solid,stack". Higher
    // bits are ignored.
    for (int i = 0; i < 8; i++)
        if (flags & (1 << i)) s += (s.empty() ? "" : ",") + std::string(words[i]);
    return s.empty() ? "none" : s;
}

static std::string gfx_text(int n) {
    return n < 0 ? "-" : std::to_string(n);
}

// Builds the lines anew on each call and changes nothing in v, so run can call it just to log and
// compare.
std::vector<std::string> view_status(const View &v) {
    std::vector<std::string> lines;
    int cw, ch;
    view_size(v, cw, ch);
    char b[256];
    const size_t slash = v.mapname.find_last_of('/');
    const std::string base = slash == std::string::npos ? v.mapname : v.mapname.substr(slash + 1);
    snprintf(b, sizeof b, "%s  layer %d  view %d,%d %dx%d  zoom %dx", base.c_str(), v.layer,
             v.scrollx, v.scrolly, std::min(cw, v.fullw), std::min(ch, v.fullh), v.zoom);
    // Copied into the vector before b is used again for the next line.
    lines.push_back(v.note.empty() ? b : std::string(b) + "  " + v.note);

    std::string draw;
    if (v.alllayers) draw += " all-layers";
    if (v.bg) draw += " bg";
    for (int k = 0; k < 3; k++)
        if (v.fg[k]) draw += " fg" + std::to_string(k + 1);
    // Tested before see-through, collision and grid are added, so "nothing" means that no layer
    // pass is on, even with the grid showing.
    if (draw.empty()) draw = " nothing";
    if (v.seethrough) draw += " seethrough";
    if (v.overlay) draw += " collision";
    if (v.grid) draw += " grid";
    // The tick number is shown only in a pause. While running it would change the line at every
    // tick, and --log would write each change.
    if (v.paused)
        snprintf(b, sizeof b, "  anim paused at tick %ld", v.ticks);
    else
        snprintf(b, sizeof b, "  anim %d ticks/s", v.tps);
    lines.push_back("draw" + draw + b);

    int x = 0, y = 0;
    // A pinned cell takes precedence over the mouse; without a pin, the point under the mouse is
    // used if it lies on the map.
    bool have = v.pinned;
    if (have) {
        x = v.pinx;
        y = v.piny;
    } else {
        have = view_map_point(v, v.mouse.x, v.mouse.y, x, y);
    }
    const CellInfo c = have ? view_cell(v, x, y) : CellInfo();
    if (!c.inside) {
        lines.push_back("cell: none under the mouse");
    } else {
        snprintf(b, sizeof b,
                 "%scell %d,%d value %d block %d gfx %s,%s,%s,%s flags %s user "
                 "%ld,%ld,%ld,%ld,%ld,%ld,%ld",
                 v.pinned ? "pinned " : "", c.col, c.row, c.value, c.block,
                 gfx_text(c.gfx[0]).c_str(), gfx_text(c.gfx[1]).c_str(), gfx_text(c.gfx[2]).c_str(),
                 gfx_text(c.gfx[3]).c_str(), view_flag_words(c.flags).c_str(), c.user[0], c.user[1],
                 c.user[2], c.user[3], c.user[4], c.user[5], c.user[6]);
        lines.push_back(b);
    }
    return lines;
}

/* ------------------------------------------------------------ screenshot */

std::string view_screenshot_name(const std::string &mapname) {
    std::string stem = mapname;
    const size_t slash = stem.find_last_of('/');
    const size_t dot = stem.find_last_of('.');
    // A dot counts only in the file name, not in a folder: "maps/level.fmp" becomes "maps/level",
    // while "maps.d/level" stays whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.erase(dot);
    for (int n = 1; n <= 999; n++) {
        char b[16];
        snprintf(b, sizeof b, "-%03d.png", n);
        const std::string name = stem + b;
        struct stat st;
        // lstat does not follow links, so a link that leads nowhere still counts as a name taken.
        if (lstat(name.c_str(), &st) != 0) return name;
    }
    return "";
}

} // namespace fmpview
