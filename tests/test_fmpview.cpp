/* fmpview's frame logic without a window: maps built with the writer and
 * decoded by the engine, keys and the mouse fed by hand, frames composed
 * into memory bitmaps and compared with the engine's own drawing calls. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "drawfix.h"
#include "mapengine.h"
#include "support.h"
#include "view.h"

using namespace drawfix;
using fmpview::View;

namespace {

/* A plain map of w x h cells of 16 x 16 blocks (ids in every pixel).
 * Block records: 0 graphic 0; 1 graphic 1 with foreground 2, solid; 2
 * graphic 3 with foreground2 4 and user values; cell (c, r) holds block
 * (c + r) % 3, cell (2, 1) the animation 1 -> 2 (delay 0). Layer 1: block 2
 * everywhere. */
mapwriter::Map plain(int w, int h) {
    // Tests trace pixels back to graphics and cells, so a change to any record or cell below
    // shifts expected strings and pixels in many of them.
    mapwriter::Map m = plain_map(w, h, 16, 16);
    // The lambda picks the clear pixels: graphics 2 and 4 lose those where (u + v) % 3 is 0, the
    // rest stay solid. Pixel (3, 4) gives 7 % 3 = 1 and is therefore drawn.
    fill_gfx(m, 5, [](int n, int u, int v) { return (n == 2 || n == 4) && (u + v) % 3 == 0; });
    m.blocks.resize(3);
    m.blocks[1].bg = 1;
    m.blocks[1].fg = 2;
    m.blocks[1].flags = MAPFLAG_COLLIDE0;
    m.blocks[2].bg = 3;
    m.blocks[2].fg2 = 4;
    m.blocks[2].flags = MAPFLAG_SEETHROUGH | MAPFLAG_COLLIDE2;
    m.blocks[2].userlong1 = -7;
    m.blocks[2].userlong2 = 100000;
    m.blocks[2].usershort1 = 65535;
    m.blocks[2].userbyte3 = 200;
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++)
            m.layers[0][size_t(r) * w + c] = int16_t((c + r) % 3);
    m.has_anims = true;
    // The sequence holds block numbers, and start and end index into it with end one past the last
    // frame: 0 to 2 plays blocks 1 and 2.
    m.animseq = {1, 2};
    m.anims.resize(1);
    m.anims[0].type = ANIMTYPE_CYCLE;
    m.anims[0].start = m.anims[0].current = 0;
    m.anims[0].end = 2;
    // Comes after the fill loop because it replaces the value (2 + 1) % 3 = 0 put there. The cell
    // has to exist, so w must be at least 3 and h at least 2.
    m.layers[0][size_t(1) * w + 2] = -1;
    // With layers 0 and 1 filled and no other, the layer key test has both a layer to switch to
    // and absent ones to refuse.
    m.layers[1].assign(size_t(w) * h, 2);
    return m;
}

/* A staggered map of 14 x 60 cells: 64 x 32 blocks, gaps of the block size,
 * odd rows shifted by 32, 16; graphic 1 a diamond, the click mask; cell (c,
 * r) holds block r * 14 + c; blocks with the stack bit every seventh. */
mapwriter::Map staggered() {
    mapwriter::Map m = plain_map(14, 60, 64, 32);
    m.staggerx = 32;
    m.staggery = 16;
    m.clickmask = 1;
    // A pixel is clear outside the diamond around (32, 16). Corner pixel (2, 2) gives 30 * 16 + 14
    // * 32 = 928, above 512, so it is clear; the centre gives 0 and is solid. Graphics 1 and 2
    // both get this shape, while graphic 0 stays full.
    fill_gfx(m, 3, [](int n, int u, int v) {
        return n >= 1 && std::abs(u - 32) * 16 + std::abs(v - 16) * 32 > 32 * 16;
    });
    m.blocks.resize(14 * 60);
    // Each cell has a block of its own, so a block number alone proves which cell was found. The
    // cycles of 2, 5 and 7 mix graphics, foregrounds and stack bits in differing combinations.
    for (int i = 0; i < 14 * 60; i++) {
        m.blocks[i].bg = 1 + i % 2;
        m.blocks[i].fg = i % 5 == 0 ? 2 : 0;
        if (i % 7 == 0) m.blocks[i].flags = MAPFLAG_STACK;
        m.layers[0][i] = int16_t(i);
    }
    return m;
}

// Fixture for the tests that need a decoded map. The engine keeps the map in globals, so one map
// is loaded at a time and the view v reads from it.
class ViewTest : public ::testing::Test {
  protected:
    mapwriter::Bytes image;
    View v;

    // Lets go of the view while the map still exists, then frees the map and resets the engine's
    // global graphics mode for the next test. The clamp test has already freed its map by then, so
    // MapFreeMem() has to accept a repeated call.
    void TearDown() override {
        fmpview::view_release(v);
        MapFreeMem();
        mapgfxinbitmaps = MAPGFX_NONE;
    }

    /* Loads m and attaches a view of a window win_w x win_h. */
    void open(const mapwriter::Map &m, int win_w = 640, int win_h = 480) {
        // The encoded bytes live in the fixture and not in a local, so they outlast this call.
        // ASSERT macros return from the enclosing function, which is why the helper returns void.
        image = mapwriter::write(m);
        ASSERT_EQ(MapDecode(image.data()), 0) << maperrortext;
        // A fresh View drops zoom, pin and toggles left by an earlier open() in the same test.
        // Window size and map name are filled in before view_attach() is called.
        v = View();
        v.winw = win_w;
        v.winh = win_h;
        v.mapname = "maps/test.fmp";
        std::string why;
        ASSERT_TRUE(fmpview::view_attach(v, why)) << why;
    }

    // Goes through the clamp, so the resulting scroll can differ from the one asked for. The
    // limits depend on the view size, so set v.zoom before calling this.
    void scroll_to(int x, int y) {
        v.scrollx = x;
        v.scrolly = y;
        fmpview::view_clamp(v);
    }

    // Builds a snapshot of the mouse with the buttons as they are held. view_mouse() has to find
    // presses and releases by comparing successive snapshots, so tests feed them in order.
    fmpview::Mouse at(int x, int y, bool left = false, bool right = false) {
        fmpview::Mouse m;
        m.x = x;
        m.y = y;
        m.left = left;
        m.right = right;
        return m;
    }
};

// Height of the map area in window pixels, for the default 480 high window of open(). It is also
// the y of the status bar's first row.
int area_h() {
    return 480 - fmpview::view_status_height();
}

} // namespace

/* ------------------------------------------------------ clamps and zoom */

TEST_F(ViewTest, ClampsKeepTheViewOnTheMapAndCentreASmallerMap) {
    struct Row {
        const char *what;
        int cols, rows, zoom, askx, asky, wantx, wanty, offx, offy;
    };
    const int ah = area_h();
    // With 16 pixel blocks, 60 x 40 cells make 960 x 640. At zoom 3 the view is 640 / 3 rounded up
    // to 214 wide, so the last scroll is 960 - 214 = 746. A map of 40 columns is exactly 640 wide,
    // which leaves no scroll and no margin.
    const Row rows[] = {
        {"left and above the map", 60, 40, 1, -50, -50, 0, 0, 0, 0},
        {"past the right and bottom edge", 60, 40, 1, 10000, 10000, 960 - 640, 640 - ah, 0, 0},
        {"inside stays", 60, 40, 1, 100, 50, 100, 50, 0, 0},
        {"zoom 2: a view of half the window", 60, 40, 2, 10000, 10000, 960 - 320, 640 - ah / 2, 0,
         0},
        {"zoom 3 rounds the view up", 60, 40, 3, 10000, 10000, 960 - 214, 640 - (ah + 2) / 3, 0, 0},
        {"smaller map: centred, no scroll", 10, 5, 1, 30, 30, 0, 0, (640 - 160) / 2, (ah - 80) / 2},
        {"as wide as the view: no scroll across", 40, 60, 1, 30, 30, 0, 30, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        open(plain(r.cols, r.rows));
        // Assigned directly, since view_set_zoom() would also move the scroll to keep the centre.
        // It precedes scroll_to() because the clamp needs the zoomed view size.
        v.zoom = r.zoom;
        scroll_to(r.askx, r.asky);
        EXPECT_EQ(v.scrollx, r.wantx);
        EXPECT_EQ(v.scrolly, r.wanty);
        int x, y, w, h;
        fmpview::view_drawn(v, x, y, w, h);
        EXPECT_EQ(x, r.offx);
        EXPECT_EQ(y, r.offy);
        EXPECT_TRUE(fmpview::view_inside(v.scrollx, v.scrolly, w, h));
        // The next row decodes another map into the same engine globals, so this one is freed
        // first.
        MapFreeMem();
    }
}

TEST_F(ViewTest, ArrowsShiftAndEdgeKeysMoveTheView) {
    open(plain(100, 100)); /* 1600 x 1600 */
    const int maxx = 1600 - 640, maxy = 1600 - area_h();
    scroll_to(100, 100);
    // The flags are left, right, up, down and fast: this call moves right and down by one step,
    // the next one left and up at the fast rate.
    fmpview::view_held(v, false, true, false, true, false);
    EXPECT_EQ(v.scrollx, 100 + fmpview::SCROLL_STEP);
    EXPECT_EQ(v.scrolly, 100 + fmpview::SCROLL_STEP);
    fmpview::view_held(v, true, false, true, false, true);
    // The expected value has no clamp in it, so it holds while SCROLL_STEP * (SCROLL_FAST - 1) is
    // at most the starting 100.
    EXPECT_EQ(v.scrollx, 100 + fmpview::SCROLL_STEP - fmpview::SCROLL_STEP * fmpview::SCROLL_FAST);
    fmpview::view_held(v, true, true, false, false, false); /* both: no move */
    EXPECT_EQ(v.scrollx, 100 + fmpview::SCROLL_STEP - fmpview::SCROLL_STEP * fmpview::SCROLL_FAST);

    fmpview::view_key(v, KEY_END, 0);
    EXPECT_EQ(v.scrollx, maxx);
    // view_held() has to clamp by itself: a fast step right at the far edge leaves the scroll
    // where End put it.
    fmpview::view_held(v, false, true, false, false, true); /* held at the edge */
    EXPECT_EQ(v.scrollx, maxx);
    fmpview::view_key(v, KEY_PGDN, 0);
    EXPECT_EQ(v.scrolly, maxy);
    // Home and End act across, Page Up and Page Down along the height. The vertical scroll must
    // still be at the bottom after Home.
    fmpview::view_key(v, KEY_HOME, 0);
    EXPECT_EQ(v.scrollx, 0);
    EXPECT_EQ(v.scrolly, maxy);
    fmpview::view_key(v, KEY_PGUP, 0);
    EXPECT_EQ(v.scrolly, 0);
}

TEST_F(ViewTest, ZoomScalesTheViewAroundItsCentre) {
    open(plain(100, 100));
    const int ah = area_h();
    scroll_to(400, 400);
    // The map point in the middle of the window. It must stay there: 400 + 320 = 720 across, and
    // at zoom 2 the view is 320 wide, so the scroll becomes 720 - 160 = 560.
    const int cx = 400 + 320, cy = 400 + ah / 2;
    fmpview::view_key(v, KEY_Z, 'z');
    EXPECT_EQ(v.zoom, 2);
    int w, h;
    fmpview::view_size(v, w, h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, ah / 2);
    EXPECT_EQ(v.scrollx, cx - 160);
    EXPECT_EQ(v.scrolly, cy - h / 2);
    fmpview::view_key(v, KEY_Z, 'z');
    EXPECT_EQ(v.zoom, 3);
    fmpview::view_size(v, w, h);
    EXPECT_EQ(w, 214);
    // The key cycles 1, 2, 3 and back to 1.
    fmpview::view_key(v, KEY_Z, 'z');
    EXPECT_EQ(v.zoom, 1);

    /* Zooming out near the far edge clamps. */
    fmpview::view_set_zoom(v, 3);
    // At zoom 3 End gives 1600 - 214 = 1386 with the centre at 1493. Zoom 1 around that centre
    // would ask for 1493 - 320 = 1173, past the limit of 960, so the clamp has to win over the
    // centre.
    fmpview::view_key(v, KEY_END, 0);
    fmpview::view_set_zoom(v, 1);
    EXPECT_EQ(v.scrollx, 1600 - 640);
}

TEST_F(ViewTest, WindowPixelsMapThroughZoomAndCentring) {
    int x, y;
    open(plain(100, 100));
    v.zoom = 2;
    scroll_to(100, 50);
    // Window pixels are divided by the zoom, rounding down, and then added to the scroll: 21 / 2 +
    // 100 = 110 and 41 / 2 + 50 = 70.
    ASSERT_TRUE(fmpview::view_map_point(v, 21, 41, x, y));
    EXPECT_EQ(x, 110);
    EXPECT_EQ(y, 70);
    EXPECT_FALSE(fmpview::view_map_point(v, 10, area_h(), x, y)) << "the status bar";
    EXPECT_FALSE(fmpview::view_map_point(v, -1, 10, x, y));

    MapFreeMem();
    open(plain(10, 5)); /* 160 x 80, centred at (240, 184) */
    // The map spans 160 of 640 columns from x = 240, so 239 is the last margin column. A point
    // there has no map position and the call returns false.
    EXPECT_FALSE(fmpview::view_map_point(v, 239, 200, x, y)) << "the cleared margin";
    ASSERT_TRUE(fmpview::view_map_point(v, 240 + 17, (area_h() - 80) / 2 + 3, x, y));
    EXPECT_EQ(x, 17);
    EXPECT_EQ(y, 3);
}

/* ----------------------------------------------------------------- mouse */

TEST_F(ViewTest, DragScrollsClickPinsRightClickUnpins) {
    open(plain(100, 100));
    scroll_to(200, 200);
    // A snapshot with no button down comes first, so that the next one reads as a press at (100,
    // 100).
    fmpview::view_mouse(v, at(100, 100));
    fmpview::view_mouse(v, at(100, 100, true));
    // The map follows the mouse, so moving 40 left and 20 up adds 40 and 20 to the scroll: 200
    // becomes 240 and 220.
    fmpview::view_mouse(v, at(60, 80, true));
    EXPECT_EQ(v.scrollx, 240);
    EXPECT_EQ(v.scrolly, 220);
    // Measured from the press point and the scroll held at that time: 200 - (300 - 100) = 0 on
    // both axes.
    fmpview::view_mouse(v, at(300, 300, true)); /* past the start: from the press point */
    EXPECT_EQ(v.scrollx, 0);
    EXPECT_EQ(v.scrolly, 0);
    fmpview::view_mouse(v, at(300, 300));
    EXPECT_FALSE(v.pinned) << "a drag is no click";

    /* Zoomed: the map follows the mouse at half the window's pixels, to
     * where the button is released even when the last move came with it. */
    v.zoom = 2;
    scroll_to(200, 200);
    fmpview::view_mouse(v, at(100, 100, true));
    fmpview::view_mouse(v, at(80, 90, true));
    // The release snapshot carries a further move that must count: (100 - 60) / 2 = 20 and (100 -
    // 80) / 2 = 10 on top of 200, where the move before it had reached 210 and 205.
    fmpview::view_mouse(v, at(60, 80));
    EXPECT_EQ(v.scrollx, 220);
    EXPECT_EQ(v.scrolly, 210);
    EXPECT_FALSE(v.dragging);

    /* A click, even with a pixel or two of wobble, pins the point pressed. */
    v.zoom = 1;
    scroll_to(0, 0);
    // The pin takes the press point (40, 20) and not the release point (42, 21). At zoom 1 and
    // scroll 0 window and map coordinates agree, and 40 / 16, 20 / 16 is cell 2,1.
    fmpview::view_mouse(v, at(40, 20, true));
    fmpview::view_mouse(v, at(42, 21, true));
    fmpview::view_mouse(v, at(42, 21));
    ASSERT_TRUE(v.pinned);
    EXPECT_EQ(v.pinx, 40);
    EXPECT_EQ(v.piny, 20);
    EXPECT_EQ(v.scrollx, 0);
    fmpview::view_mouse(v, at(300, 300)); /* the pinned cell stays in the status */
    // rfind(text, 0) == 0 tests for a prefix, so the block details after the cell stay out of this
    // check.
    EXPECT_EQ(fmpview::view_status(v)[2].rfind("pinned cell 2,1 ", 0), 0u)
        << fmpview::view_status(v)[2];
    fmpview::view_mouse(v, at(300, 300, false, true));
    EXPECT_FALSE(v.pinned);

    /* A press on the status bar neither drags nor pins. */
    fmpview::view_mouse(v, at(10, area_h() + 5, true));
    // The button is still down when the mouse enters the map area. Where the press began decides,
    // so this must not turn into a drag, nor the release into a pin.
    fmpview::view_mouse(v, at(50, area_h() - 50, true));
    fmpview::view_mouse(v, at(50, area_h() - 50));
    EXPECT_FALSE(v.pinned);
    EXPECT_EQ(v.scrollx, 0);
}

/* ------------------------------------------------------ cell and status */

TEST_F(ViewTest, StatusNamesTheCellUnderTheMouseAndItsBlock) {
    open(plain(60, 40));
    // Shifts the view by one cell, so a lookup that forgot the scroll would name the wrong column:
    // window x 5 is map x 21 in cell 1, and x 20 is map x 36 in cell 2.
    scroll_to(16, 0);
    struct Row {
        const char *what;
        int wx, wy;
        const char *want;
    };
    // The gfx list gives the background and then the foregrounds, with a dash for a foreground
    // left unset. In the user list -7 and 100000 are the two longs, 65535 is usershort1 and 200 is
    // userbyte3; they show that signed and unsigned fields print as such.
    const Row rows[] = {
        {"block 2: graphics, flags in words, user values", 5, 5,
         "cell 1,0 value 1 block 1 gfx 1,2,-,- flags solid user 0,0,0,0,0,0,0"},
        {"block 3 with signed and unsigned user values", 20, 5,
         "cell 2,0 value 2 block 2 gfx 3,-,4,- flags collide2,seethrough user "
         "-7,100000,65535,0,0,0,200"},
        {"an animation: its current frame's block", 20, 20,
         "cell 2,1 value -1 block 1 gfx 1,2,-,- flags solid user 0,0,0,0,0,0,0"},
        {"off the view", 20, area_h() + 3, "cell: none under the mouse"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        v.mouse = at(r.wx, r.wy);
        EXPECT_EQ(fmpview::view_status(v)[2], r.want);
    }
    /* One tick on: the animation shows its second frame. */
    v.mouse = at(20, 20);
    // The animation has delay 0, so a single tick moves it from block 1 to block 2. The step key
    // works here without a pause.
    fmpview::view_key(v, KEY_STOP, '.');
    EXPECT_EQ(fmpview::view_status(v)[2].substr(0, 30), "cell 2,1 value -1 block 2 gfx ");
}

TEST_F(ViewTest, StaggeredCellHonoursTheClickMask) {
    open(staggered());
    ASSERT_TRUE(v.staggered);
    /* Scroll 0: cell (c, 2p) is drawn from view (-32 + 64c, -16 + 32p), odd
     * rows 32, 16 further on. */
    struct Row {
        const char *what;
        int wx, wy, col, row;
    };
    // Cell (3, 6) starts at (-32 + 64 * 3, -16 + 32 * 3) = (160, 80). Its corner point (162, 82)
    // is clear in the mask, and in cell (2, 5), which starts at (128, 64), it is pixel (34, 18),
    // close to the centre. Cell (3, 7) starts at (192, 96) and has point (221, 109) at (29, 13) in
    // the same way.
    const Row rows[] = {
        {"centre of cell (3, 6)", 160 + 32, 80 + 16, 3, 6},
        {"its transparent top-left corner: cell (2, 5)", 160 + 2, 80 + 2, 2, 5},
        {"its transparent bottom-right corner: cell (3, 7)", 160 + 61, 80 + 29, 3, 7},
        {"centre of odd cell (3, 7)", 192 + 32, 96 + 16, 3, 7},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        v.mouse = at(r.wx, r.wy);
        int x, y;
        // view_cell() takes map coordinates, so the window point is converted first, as the status
        // line has to do for the mouse.
        ASSERT_TRUE(fmpview::view_map_point(v, r.wx, r.wy, x, y));
        const fmpview::CellInfo c = fmpview::view_cell(v, x, y);
        ASSERT_TRUE(c.inside);
        EXPECT_EQ(c.col, r.col);
        EXPECT_EQ(c.row, r.row);
        EXPECT_EQ(c.block, r.row * 14 + r.col);
        char want[64];
        // The space at the end closes the block number, so that 87 cannot pass for the start of a
        // longer one.
        snprintf(want, sizeof want, "cell %d,%d value %d block %d ", r.col, r.row,
                 r.row * 14 + r.col, r.row * 14 + r.col);
        EXPECT_EQ(fmpview::view_status(v)[2].rfind(want, 0), 0u) << fmpview::view_status(v)[2];
    }
}

TEST_F(ViewTest, LayerKeysSwitchOnlyToLayersPresent) {
    open(plain(60, 40));
    v.mouse = at(5, 5);
    fmpview::view_key(v, KEY_1, '1');
    EXPECT_EQ(v.layer, 1);
    // The key must move the engine's current layer pointer along with v.layer, since the drawing
    // calls and the cell lookup read the engine's globals.
    EXPECT_EQ(mappt, mapmappt[1]);
    EXPECT_EQ(fmpview::view_status(v)[2].rfind("cell 0,0 value 2 block 2", 0), 0u);
    EXPECT_NE(fmpview::view_status(v)[0].find("layer 1"), std::string::npos);
    // An absent layer leaves both the view and the engine on layer 1, and the refusal appears in
    // the first status line with the layers that can be chosen.
    fmpview::view_key(v, KEY_5, '5');
    EXPECT_EQ(v.layer, 1);
    EXPECT_EQ(mappt, mapmappt[1]);
    EXPECT_NE(fmpview::view_status(v)[0].find("no layer 5 (layers: 0, 1)"), std::string::npos);
    fmpview::view_key(v, KEY_0, '0');
    EXPECT_EQ(v.layer, 0);
    EXPECT_EQ(mappt, mapmappt[0]);
}

TEST_F(ViewTest, ToggleKeysAndTheDrawLine) {
    open(plain(60, 40));
    EXPECT_EQ(fmpview::view_status(v)[1], "draw bg fg1  anim 30 ticks/s");
    // One press each from the defaults, where the background and first foreground are on: B and F
    // switch those off, and the other five switch their settings on.
    const struct {
        int scancode, ascii;
    } keys[] = {{KEY_B, 'b'}, {KEY_F, 'f'}, {KEY_G, 'g'}, {KEY_H, 'h'},
                {KEY_T, 't'}, {KEY_C, 'c'}, {KEY_TAB, 9}};
    for (const auto &k : keys)
        fmpview::view_key(v, k.scancode, k.ascii);
    EXPECT_FALSE(v.bg);
    EXPECT_FALSE(v.fg[0]);
    EXPECT_TRUE(v.fg[1] && v.fg[2] && v.seethrough && v.overlay && v.grid);
    EXPECT_EQ(fmpview::view_status(v)[1],
              "draw fg2 fg3 seethrough collision grid  anim 30 ticks/s");
    fmpview::view_key(v, KEY_G, 'g');
    fmpview::view_key(v, KEY_H, 'h');
    // See-through, collision and grid are still on. With background and all foregrounds off the
    // line must say nothing is drawn, and whatever follows those 12 characters is left open.
    EXPECT_EQ(fmpview::view_status(v)[1].substr(0, 12), "draw nothing");

    fmpview::view_key(v, KEY_F1, 0);
    EXPECT_TRUE(v.help);
    fmpview::view_key(v, KEY_SLASH, '?');
    EXPECT_FALSE(v.help);
    fmpview::view_key(v, KEY_P, 'p');
    EXPECT_TRUE(v.screenshot);
    EXPECT_FALSE(v.quit);
    fmpview::view_key(v, KEY_Q, 'q');
    EXPECT_TRUE(v.quit);
    // Lowered by hand, so that the Escape key is seen to raise it again.
    v.quit = false;
    fmpview::view_key(v, KEY_ESC, 27);
    EXPECT_TRUE(v.quit);
}

TEST_F(ViewTest, AnimationTimeTicksPausesStepsAndRestarts) {
    open(plain(60, 40));
    // Cell value -1 stands for the last animation record, the one just before the end pointer.
    MapAnimRecord *anim = mapanimstrendpt - 1;
    EXPECT_EQ(fmpview::view_time(v, 0.1), 3);  /* 30 ticks a second */
    // At 30 ticks a second 0.05 s is 1.5 ticks: one is returned and the half kept, so the next
    // 0.05 s gives 0.5 + 1.5 = 2. Together with the first 3 that makes 6.
    EXPECT_EQ(fmpview::view_time(v, 0.05), 1); /* 1.5: the half is carried */
    EXPECT_EQ(fmpview::view_time(v, 0.05), 2);
    EXPECT_EQ(v.ticks, 6);
    // 60 s would be 1800 ticks. The excess over the cap is dropped and not saved up, which the
    // next call shows: 0.01 s is 0.3 of a tick and returns 0.
    EXPECT_EQ(fmpview::view_time(v, 60.0), fmpview::MAX_TICKS_FRAME) << "a stall is not caught up";
    EXPECT_EQ(fmpview::view_time(v, 0.01), 0);

    fmpview::view_key(v, KEY_SPACE, ' ');
    EXPECT_EQ(fmpview::view_time(v, 1.0), 0);
    const long at_pause = v.ticks;
    EXPECT_EQ(fmpview::view_status(v)[1],
              "draw bg fg1  anim paused at tick " + std::to_string(at_pause));
    const int frame = anim->animcurrent;
    // Stepping while paused counts a tick and advances the engine's animation. With two frames and
    // no delay, one tick is sure to change the current frame.
    fmpview::view_key(v, KEY_STOP, '.');
    EXPECT_EQ(v.ticks, at_pause + 1);
    EXPECT_NE(anim->animcurrent, frame);

    fmpview::view_key(v, KEY_R, 'r');
    EXPECT_EQ(v.ticks, 0);
    EXPECT_EQ(anim->animcurrent, anim->animstart);

    // Ends the pause first, since the paused status line shows the tick reached and not the rate.
    fmpview::view_key(v, KEY_SPACE, ' ');
    // Ten presses have to reach the limit from the default 30, and further ones must stay on it.
    // Down again the rate stops at 1 and not 0.
    for (int i = 0; i < 10; i++)
        fmpview::view_key(v, KEY_EQUALS, '+');
    EXPECT_EQ(v.tps, fmpview::TPS_MAX);
    for (int i = 0; i < 10; i++)
        fmpview::view_key(v, KEY_MINUS, '-');
    EXPECT_EQ(v.tps, fmpview::TPS_MIN);
    EXPECT_EQ(fmpview::view_status(v)[1], "draw bg fg1  anim 1 ticks/s");
}

TEST_F(ViewTest, NotesShowForThreeSeconds) {
    open(plain(60, 40));
    fmpview::view_note(v, "saved maps/test-001.png");
    // The name is shown without its directory, and the note is appended after the zoom.
    EXPECT_EQ(fmpview::view_status(v)[0], "test.fmp  layer 0  view 0,0 640x" +
                                              std::to_string(area_h()) +
                                              "  zoom 1x  saved maps/test-001.png");
    // The note's age comes from the seconds passed in, not from a clock: 2.9 keeps it, and 2.9 +
    // 0.2 = 3.1 is past its three seconds.
    fmpview::view_time(v, 2.9);
    EXPECT_FALSE(v.note.empty());
    fmpview::view_time(v, 0.2);
    EXPECT_TRUE(v.note.empty());
}

TEST(ViewFlags, WordsForEveryBit) {
    EXPECT_EQ(fmpview::view_flag_words(0), "none");
    // Words follow the bits from the lowest up, joined by commas. So 0x21, which is 0x20 + 0x01,
    // reads solid and then stack.
    EXPECT_EQ(fmpview::view_flag_words(0xFF),
              "solid,collide1,collide2,collide3,seethrough,stack,lefthalf,righthalf");
    EXPECT_EQ(fmpview::view_flag_words(0x21), "solid,stack");
}

TEST(ViewScreenshot, FirstFreeNameBesideTheMap) {
    const std::string map = test_temp_path("level.v2.fmp");
    // Cuts the four characters of the extension. The dot in level.v2 has to survive, so just the
    // last extension may be removed from the name.
    const std::string stem = map.substr(0, map.size() - 4);
    EXPECT_EQ(fmpview::view_screenshot_name(map), stem + "-001.png");
    // An empty file is enough to occupy the first number and push the answer on to 002.
    FILE *f = fopen((stem + "-001.png").c_str(), "w");
    ASSERT_TRUE(f);
    fclose(f);
    EXPECT_EQ(fmpview::view_screenshot_name(map), stem + "-002.png");
    unlink((stem + "-001.png").c_str());
    EXPECT_EQ(fmpview::view_screenshot_name("noext"), "noext-001.png");
}

TEST_F(ViewTest, AttachRefusesAMapWithoutALayer) {
    mapwriter::Map m = plain(4, 4);
    // Empties all layers before writing. open() is not used here because it asserts that
    // view_attach() succeeds; decoding still has to work, so that the refusal comes from the view.
    for (auto &l : m.layers)
        l.clear();
    image = mapwriter::write(m);
    ASSERT_EQ(MapDecode(image.data()), 0) << maperrortext;
    std::string why;
    EXPECT_FALSE(fmpview::view_attach(v, why));
    EXPECT_EQ(why, "the map has no current layer to show");
}

/* ------------------------------------------------------------- drawing */

namespace {

/* Pixels of the window's map area that differ between a and b. */
long differ(BITMAP *a, BITMAP *b, int w, int h) {
    // Each comparison adds 0 or 1. Callers pass the map area's size, which keeps the status bar
    // out, as the engine's reference picture has none.
    long n = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            n += getpixel(a, x, y) != getpixel(b, x, y);
    return n;
}

} // namespace

TEST_F(ViewTest, FrameIsTheEngineDrawingAsTheTogglesSay) {
    open(plain(60, 40));
    // 37 and 21 are no multiples of 16 (2 * 16 + 5 and 16 + 5), so cells are cut at the left and
    // top edges too.
    scroll_to(37, 21);
    const int w = 640, h = area_h();
    BITMAP *frame = fresh(640, 480), *ref = fresh(640, 480);

    fmpview::view_compose(v, frame);
    MapDrawBG(ref, 37, 21, 0, 0, w, h);
    // The last argument picks the foreground pass counting from 0, like the index of v.fg: 0 draws
    // the first, 1 the second.
    MapDrawFG(ref, 37, 21, 0, 0, w, h, 0);
    EXPECT_EQ(differ(frame, ref, w, h), 0) << "backgrounds and the first foreground";

    /* No backgrounds, the second foreground pass: black under it. */
    v.bg = false;
    v.fg[0] = false;
    v.fg[1] = true;
    fmpview::view_compose(v, frame);
    // The foreground pass leaves clear pixels untouched, so the old picture must go first. The
    // frame still holds the previous composition as well, which means view_compose() has to clear
    // it too.
    clear_to_color(ref, makecol16(0, 0, 0));
    MapDrawFG(ref, 37, 21, 0, 0, w, h, 1);
    EXPECT_EQ(differ(frame, ref, w, h), 0) << "foreground2 alone";

    /* See-through drawing over a backdrop, as fmprender --parallax draws. */
    BITMAP *pic = create_bitmap_ex(16, 100, 70);
    for (int y = 0; y < 70; y++)
        for (int x = 0; x < 100; x++)
            putpixel(pic, x, y, makecol16(x * 2, y * 3, 77));
    v.parallax = MapMakeParallaxBitmap(pic, 0);
    ASSERT_TRUE(v.parallax);
    v.bg = v.seethrough = true;
    v.fg[1] = false;
    fmpview::view_compose(v, frame);
    clear_to_color(ref, makecol16(0, 0, 0));
    // The backdrop goes down before the blocks, because MapDrawBGT leaves clear pixels open for it
    // to show through.
    MapDrawParallax(ref, v.parallax, 37, 21, 0, 0, w, h);
    MapDrawBGT(ref, 37, 21, 0, 0, w, h);
    EXPECT_EQ(differ(frame, ref, w, h), 0) << "parallax and MapDrawBGT";
    destroy_bitmap(v.parallax);
    // The test owns this bitmap. The pointer is cleared so that neither the next composition nor
    // view_release() in TearDown() meets a destroyed bitmap.
    v.parallax = nullptr;
    destroy_bitmap(pic);

    /* Zoom 2: every window pixel is the view pixel at half its position. */
    v.seethrough = false;
    v.fg[0] = true;
    fmpview::view_set_zoom(v, 2);
    fmpview::view_compose(v, frame);
    clear_to_color(ref, makecol16(0, 0, 0));
    // view_set_zoom() moved the scroll to keep the centre, so the reference reads it from the
    // view. Rounding the height up covers the last window row when h is odd.
    MapDrawBG(ref, v.scrollx, v.scrolly, 0, 0, 320, (h + 1) / 2);
    MapDrawFG(ref, v.scrollx, v.scrolly, 0, 0, 320, (h + 1) / 2, 0);
    long bad = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            bad += getpixel(frame, x, y) != getpixel(ref, x / 2, y / 2);
    EXPECT_EQ(bad, 0) << "zoom 2";

    destroy_bitmap(frame);
    destroy_bitmap(ref);
}

namespace {

/* Every layer present over the view (x, y) of ref's size, as fmprender
 * --layer all draws them: the lowest as the game draws it, each later one
 * drawn on the mask colour and laid over the ones below by masked_blit.
 * draw(b, x, y, w, h) draws the current layer. */
template <typename F> void all_layers(BITMAP *ref, int x, int y, int w, int h, F draw) {
    BITMAP *t = create_bitmap_ex(16, w, h);
    bool lowest = true;
    for (int l = 0; l < MAPLAYERS; l++) {
        if (!mapmappt[l]) continue;
        // Changes the engine's global current layer and leaves it on the last one present. Callers
        // must switch back before they compose again.
        MapChangeLayer(l);
        if (lowest) {
            clear_to_color(ref, makecol16(0, 0, 0));
            draw(ref, x, y, w, h);
            lowest = false;
            continue;
        }
        // Refilled for each layer with the mask colour, which masked_blit skips, so pixels the
        // layer does not draw keep what lies below.
        clear_to_color(t, bitmap_mask_color(t));
        draw(t, x, y, w, h);
        masked_blit(t, ref, 0, 0, 0, 0, w, h);
    }
    destroy_bitmap(t);
}

} // namespace

TEST_F(ViewTest, AllLayersKeyDrawsEveryLayerBottomToTop) {
    /* Layers 0, 1 and 3: the upper two of masked graphics, so that each
     * shows the ones below where it is clear. */
    mapwriter::Map m = plain(60, 40);
    m.blocks.resize(5);
    m.blocks[3].bg = 2;
    m.blocks[3].fg = 4;
    m.blocks[4].bg = 4;
    // Odd cells get block 3, whose graphics 2 and 4 are clear at the same pixels as graphic 4 on
    // layer 3, so layer 0 shows there. Even cells get block 2 with a solid background that hides
    // layer 0. Layer 2 stays empty and must be skipped.
    for (size_t i = 0; i < m.layers[1].size(); i++)
        m.layers[1][i] = int16_t(i % 2 ? 3 : 2);
    m.layers[3].assign(m.layers[0].size(), 4);
    open(m);
    scroll_to(37, 21);
    // Selects a layer that is neither the lowest nor the highest, so a composition that left the
    // engine on its first or last layer would be noticed.
    fmpview::view_key(v, KEY_1, '1');
    const int w = 640, h = area_h();
    BITMAP *frame = fresh(640, 480), *ref = fresh(640, 480), *one = fresh(640, 480);
    // Layer 1 by itself, kept for two uses: the all-layers frame must differ from it, and the
    // frame after the second press of A must equal it.
    fmpview::view_compose(v, one);

    fmpview::view_key(v, KEY_A, 'a');
    EXPECT_TRUE(v.alllayers);
    EXPECT_EQ(fmpview::view_status(v)[1], "draw all-layers bg fg1  anim 30 ticks/s");
    EXPECT_NE(fmpview::view_status(v)[0].find("layer 1  view 37,21 "), std::string::npos);
    fmpview::view_compose(v, frame);
    EXPECT_EQ(mappt, mapmappt[1]) << "the current layer stays";
    all_layers(ref, 37, 21, w, h, [](BITMAP *b, int x, int y, int bw, int bh) {
        MapDrawBG(b, x, y, 0, 0, bw, bh);
        MapDrawFG(b, x, y, 0, 0, bw, bh, 0);
    });
    // all_layers() ended on layer 3; the view expects the engine on its own layer 1.
    MapChangeLayer(1);
    EXPECT_EQ(differ(frame, ref, w, h), 0) << "layers 0, 1, 3 in order";
    EXPECT_GT(differ(frame, one, w, h), 0) << "not the current layer alone";

    /* Zoomed, the composed view of every layer is scaled. */
    fmpview::view_set_zoom(v, 2);
    fmpview::view_compose(v, frame);
    all_layers(ref, v.scrollx, v.scrolly, 320, (h + 1) / 2,
               [](BITMAP *b, int x, int y, int bw, int bh) {
                   MapDrawBG(b, x, y, 0, 0, bw, bh);
                   MapDrawFG(b, x, y, 0, 0, bw, bh, 0);
               });
    MapChangeLayer(1);
    long bad = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            bad += getpixel(frame, x, y) != getpixel(ref, x / 2, y / 2);
    EXPECT_EQ(bad, 0) << "zoom 2";

    /* A again: the current layer alone. */
    fmpview::view_set_zoom(v, 1);
    // The zoom changes moved the scroll, so it is set again to the position at which the picture
    // of layer 1 was taken.
    scroll_to(37, 21);
    fmpview::view_key(v, KEY_A, 'a');
    EXPECT_FALSE(v.alllayers);
    EXPECT_NE(fmpview::view_status(v)[0].find("layer 1 alone"), std::string::npos);
    fmpview::view_compose(v, frame);
    EXPECT_EQ(differ(frame, one, w, h), 0);
    destroy_bitmap(frame);
    destroy_bitmap(ref);
    destroy_bitmap(one);
}

TEST_F(ViewTest, AllLayersOfAStaggeredMapAreRowsOverRows) {
    /* Layer 1: the masked diamond graphic 2 on every third cell, empty
     * (graphic 0, which masked drawing leaves out) elsewhere. */
    mapwriter::Map m = staggered();
    // The staggered map uses records 0 to 839, so the new one lands at 14 * 60 = 840, the value
    // given to the empty cells below.
    m.blocks.push_back(mapwriter::Block()); /* record 840: graphic 0 */
    m.layers[1].resize(m.layers[0].size());
    for (size_t i = 0; i < m.layers[1].size(); i++)
        m.layers[1][i] = int16_t(i % 3 == 0 ? 5 : 14 * 60);
    open(m);
    scroll_to(50, 70);
    v.alllayers = true;
    const int w = 640, h = area_h();
    BITMAP *frame = fresh(640, 480), *ref = fresh(640, 480);
    fmpview::view_compose(v, frame);
    // Within a layer the backgrounds come first and then the rows from top to bottom. A whole
    // layer is finished before the next is laid over it, so rows of different layers do not
    // interleave.
    all_layers(ref, v.scrollx, v.scrolly, w, h, [](BITMAP *b, int x, int y, int bw, int bh) {
        MapDrawBG(b, x, y, 0, 0, bw, bh);
        for (int r = 0; r < mapheight; r++)
            MapDrawRow(b, x, y, 0, 0, bw, bh, r, nullptr);
    });
    MapChangeLayer(0);
    EXPECT_EQ(differ(frame, ref, w, h), 0);
    destroy_bitmap(frame);
    destroy_bitmap(ref);
}

TEST_F(ViewTest, SmallerMapIsCentredOnBlack) {
    open(plain(10, 5));
    BITMAP *frame = fresh(640, 480);
    fmpview::view_compose(v, frame);
    // The map is 160 x 80, so its columns run from 240 to 399, and ox + 160 is the first black
    // column to its right.
    const int ox = 240, oy = (area_h() - 80) / 2;
    EXPECT_EQ(getpixel(frame, ox - 1, oy + 5), makecol16(0, 0, 0));
    EXPECT_EQ(getpixel(frame, ox + 5, oy - 1), makecol16(0, 0, 0));
    EXPECT_EQ(getpixel(frame, ox + 160, oy + 5), makecol16(0, 0, 0));
    EXPECT_EQ(id_at(frame, ox + 3, oy + 4), gid(0, 3, 4)) << "cell (0, 0) at the offset";
    // Block 1 has graphic 2 over graphic 1. Pixel (3, 4) is solid in graphic 2, as 7 % 3 is not 0,
    // so the foreground's id must be on top; at a clear pixel graphic 1 would show.
    EXPECT_EQ(id_at(frame, ox + 16 + 3, oy + 4), gid(2, 3, 4)) << "cell (1, 0): block 1's fg";
    destroy_bitmap(frame);
}

TEST_F(ViewTest, StaggeredFrameIsBackgroundsThenEveryRowThatReachesIn) {
    open(staggered());
    scroll_to(50, 70);
    // Confirms that the clamp left the scroll alone, so that the picture starts inside the map and
    // cuts through cells at its edges.
    ASSERT_EQ(v.scrollx, 50) << "the map is wider than the view";
    ASSERT_EQ(v.scrolly, 70);
    const int w = 640, h = area_h();
    BITMAP *frame = fresh(640, 480), *ref = fresh(640, 480);
    fmpview::view_compose(v, frame);
    clear_to_color(ref, makecol16(0, 0, 0));
    MapDrawBG(ref, v.scrollx, v.scrolly, 0, 0, w, h);
    /* Every row down to the map's end, as fmprender draws them. */
    for (int r = 0; r < mapheight; r++)
        MapDrawRow(ref, v.scrollx, v.scrolly, 0, 0, w, h, r, nullptr);
    EXPECT_EQ(differ(frame, ref, w, h), 0);
    destroy_bitmap(frame);
    destroy_bitmap(ref);
}

TEST_F(ViewTest, OverlayTintsCollisionCellsGridAndPinMarkTheirCells) {
    open(plain(60, 40));
    BITMAP *plainf = fresh(640, 480), *frame = fresh(640, 480);
    fmpview::view_compose(v, plainf);
    v.overlay = true;
    fmpview::view_compose(v, frame);
    /* Cell (0, 0) is block 0 (no bits): untouched. Cell (1, 0) is solid:
     * half its colour, half red. Cell (2, 0) has collision bit 2: blue. */
    EXPECT_EQ(getpixel(frame, 3, 3), getpixel(plainf, 3, 3));
    // Compares against the frame without the overlay, so the check holds for whatever colour the
    // graphic has here. The tolerance of 8 allows for 16-bit colour, where red and blue have 5
    // bits and thus steps of about 8.
    const int before = getpixel(plainf, 16 + 3, 3), after = getpixel(frame, 16 + 3, 3);
    EXPECT_NEAR(getr16(after), (getr16(before) + 255) / 2, 8);
    EXPECT_NEAR(getg16(after), (getg16(before) + 40) / 2, 8);
    const int b2 = getpixel(plainf, 32 + 3, 3), a2 = getpixel(frame, 32 + 3, 3);
    EXPECT_NEAR(getb16(a2), (getb16(b2) + 255) / 2, 8);

    v.overlay = false;
    v.grid = true;
    fmpview::view_compose(v, frame);
    // Scroll is 0 and zoom 1, so frame and map coordinates agree: x = 16 starts column 1 and y =
    // 16 starts row 1, while (20, 7) lies inside a cell and must keep its colour.
    EXPECT_EQ(getpixel(frame, 16, 7), makecol16(200, 200, 200)) << "a cell's left edge";
    EXPECT_EQ(getpixel(frame, 20, 16), makecol16(200, 200, 200)) << "a cell's top edge";
    EXPECT_EQ(getpixel(frame, 20, 7), getpixel(plainf, 20, 7));

    v.grid = false;
    v.pinned = true;
    v.pinx = 40;
    v.piny = 40; /* cell (2, 2) */
    fmpview::view_compose(v, frame);
    // Cell (2, 2) covers pixels 32 to 47 both ways. The outline lies within the cell, on its first
    // and last pixels, and the inside is left as drawn.
    EXPECT_EQ(getpixel(frame, 32, 40), makecol16(255, 255, 255));
    EXPECT_EQ(getpixel(frame, 47, 47), makecol16(255, 255, 255));
    EXPECT_EQ(getpixel(frame, 40, 40), getpixel(plainf, 40, 40));
    destroy_bitmap(plainf);
    destroy_bitmap(frame);
}

TEST_F(ViewTest, StatusBarIsRedrawnWhenItsLinesChange) {
    open(plain(60, 40));
    const int top = area_h();
    // Collects the pixels from the bar's first row to the bottom of the window, so two states of
    // the bar can be compared as a whole.
    auto bar = [&](BITMAP *b) {
        std::vector<int> px;
        for (int y = top; y < 480; y++)
            for (int x = 0; x < 640; x++)
                px.push_back(getpixel(b, x, y));
        return px;
    };
    BITMAP *frame = fresh(640, 480);
    fmpview::view_compose(v, frame);
    const std::vector<int> first = bar(frame);
    fmpview::view_key(v, KEY_B, 'b'); /* the draw line changes */
    fmpview::view_compose(v, frame);
    const std::vector<int> changed = bar(frame);
    EXPECT_NE(changed, first);
    // Wipes the bar from the bitmap although its lines stay the same. The next composition must
    // put it back and may not rely on what the frame held.
    clear_to_color(frame, 0);
    fmpview::view_compose(v, frame); /* unchanged lines: the same bar again */
    EXPECT_EQ(bar(frame), changed);
    // A second press restores the original draw line, and the bar must return to its first pixels
    // and not keep the changed ones.
    fmpview::view_key(v, KEY_B, 'b');
    fmpview::view_compose(v, frame);
    EXPECT_EQ(bar(frame), first);
    destroy_bitmap(frame);
}
