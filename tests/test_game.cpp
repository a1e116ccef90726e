/* The game's frame logic and drawing without a window: key states set by
 * hand, maps built with the writer and decoded by the engine, the frame
 * composed in the back buffer. */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "frame.h"
#include "mapwriter.h"
#include "support.h"

namespace {

const int BW = 16, BH = 16; /* block size of every test map, pixels */

/* A map from rows of text: '#' a solid block, '.' an empty one, 'w' an
 * empty block drawn like a solid one (to tell drawing from collision). */
mapwriter::Map level_map(const std::vector<std::string> &rows, int bw = BW, int bh = BH) {
    mapwriter::Map m;
    m.width = int16_t(rows[0].size());
    m.height = int16_t(rows.size());
    m.blockwidth = int16_t(bw);
    m.blockheight = int16_t(bh);
    m.depth = 16;
    const int colours[2][3] = {{0, 0, 255}, {160, 96, 32}}; /* sky, ground */
    for (const auto &c : colours)
        for (int i = 0; i < bw * bh; i++)
            mapwriter::put_pixel(m.bgfx, 16, c[0], c[1], c[2]);
    mapwriter::Block sky, ground, look;
    ground.bg = 1;
    ground.flags = MAPFLAG_COLLIDE0;
    look.bg = 1;
    m.blocks = {sky, ground, look};
    for (const auto &row : rows)
        for (char ch : row)
            m.layers[0].push_back(ch == '#' ? 1 : ch == 'w' ? 2 : 0);
    return m;
}
mapwriter::Bytes level(const std::vector<std::string> &rows) {
    return mapwriter::write(level_map(rows));
}

class Game : public ::testing::Test {
  protected:
    mapwriter::Bytes image; /* the decoded map's file image, kept while it is loaded */

    void SetUp() override {
        for (int i = 0; i < 8; i++) {
            player_image[i] = create_bitmap(50, 64);
            clear_to_color(player_image[i], bitmap_mask_color(player_image[i]));
        }
        player = make_player();
        buffer = create_bitmap(640, 480);
        jump = JUMP_IDLE;
        facing = false;
        release_keys();
    }
    void TearDown() override {
        release_keys();
        release_all();
    }

    static void release_keys() {
        key[KEY_ESC] = key[KEY_LEFT] = key[KEY_RIGHT] = key[KEY_SPACE] = 0;
    }

    void load(const std::vector<std::string> &rows) {
        image = level(rows);
        ASSERT_EQ(MapDecode(image.data()), 0) << maperrortext;
    }

    /* Places the player standing with its feet 2 pixels above the top of
     * block row floor_row. */
    void stand(int x, int floor_row) {
        player->x = x;
        player->y = floor_row * BH - 2 - player->h;
        jump = JUMP_IDLE;
    }
};

/* 40 x 12 blocks with a floor in row 10; an open sky above. */
const std::vector<std::string> flat = {
    "........................................", "........................................",
    "........................................", "........................................",
    "........................................", "........................................",
    "........................................", "........................................",
    "........................................", "........................................",
    "########################################", "########################################",
};

TEST_F(Game, EscAtTheTopOfAFrameEndsItBeforeAnythingMoves) {
    load(flat);
    stand(100, 10);
    key[KEY_ESC] = key[KEY_RIGHT] = key[KEY_SPACE] = 1;
    PlayerState before = *player;
    EXPECT_FALSE(frame_update());
    EXPECT_EQ(player->x, before.x);
    EXPECT_EQ(player->y, before.y);
    EXPECT_EQ(player->frametick, before.frametick);
    EXPECT_EQ(jump, JUMP_IDLE);
    EXPECT_FALSE(facing);
}

TEST_F(Game, StartsAsTheSheetSaysAndRightWinsOverLeft) {
    EXPECT_EQ(player->x, 80);
    EXPECT_EQ(player->y, 100);
    EXPECT_EQ(player->w, 50);
    EXPECT_EQ(player->h, 64);
    EXPECT_EQ(player->lastframe, 7);
    EXPECT_EQ(player->frametickmax, 6);

    load(flat);
    stand(100, 10);
    key[KEY_RIGHT] = key[KEY_LEFT] = 1;
    ASSERT_TRUE(frame_update());
    EXPECT_EQ(player->x, 102);
    EXPECT_TRUE(facing);
    key[KEY_RIGHT] = 0;
    ASSERT_TRUE(frame_update());
    EXPECT_EQ(player->x, 100);
    EXPECT_FALSE(facing);
    key[KEY_LEFT] = 0; /* no key: the facing stays */
    ASSERT_TRUE(frame_update());
    EXPECT_EQ(player->x, 100);
    EXPECT_FALSE(facing);
}

TEST_F(Game, WalkFramesCycleOneToSevenAndReleaseKeepsTheTick) {
    load(flat);
    stand(20, 10);
    key[KEY_RIGHT] = 1;
    for (int n = 1; n <= 60; n++) {
        SCOPED_TRACE("walking frame " + std::to_string(n));
        ASSERT_TRUE(frame_update());
        int changes = n / 7; /* the frame advances on every seventh frame */
        EXPECT_EQ(player->frame, changes == 0 ? 0 : (changes - 1) % 7 + 1);
        EXPECT_EQ(player->frametick, n % 7);
    }
    key[KEY_RIGHT] = 0; /* 60 frames: tick 4 */
    ASSERT_TRUE(frame_update());
    EXPECT_EQ(player->frame, 0);
    EXPECT_EQ(player->frametick, 4);
    key[KEY_LEFT] = 1; /* walking on: two more ticks to the next frame */
    ASSERT_TRUE(frame_update());
    ASSERT_TRUE(frame_update());
    EXPECT_EQ(player->frame, 0);
    ASSERT_TRUE(frame_update());
    EXPECT_EQ(player->frame, 1); /* on from the standing pose: 0 -> 1 */
    EXPECT_EQ(player->frametick, 0);
}

TEST_F(Game, JumpRisesOneHundredFortyFiveThenHangsThenFalls) {
    load(flat);
    stand(100, 10);
    const int y0 = player->y;
    key[KEY_SPACE] = 1;
    ASSERT_TRUE(frame_update());
    EXPECT_EQ(player->y, y0); /* the frame Space is seen: nothing moves */
    EXPECT_EQ(jump, 30);
    key[KEY_SPACE] = 0;

    std::vector<int> rise;
    for (int n = 0; n < 28; n++) {
        int y = player->y;
        ASSERT_TRUE(frame_update());
        rise.push_back(y - player->y);
    }
    const std::vector<int> want = {10, 9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6, 5,
                                   5,  5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 1, 1, 1};
    EXPECT_EQ(rise, want);
    EXPECT_EQ(player->y, y0 - 145);

    for (int n = 0; n < 5; n++) {
        SCOPED_TRACE("still frame " + std::to_string(n));
        ASSERT_TRUE(frame_update());
        EXPECT_EQ(player->y, y0 - 145);
    }
    std::vector<int> fall;
    for (int n = 0; n < 6; n++) {
        int y = player->y;
        ASSERT_TRUE(frame_update());
        fall.push_back(player->y - y);
    }
    EXPECT_EQ(fall, (std::vector<int>{1, 1, 1, 2, 2, 2}));

    /* Down again onto the floor: standing, feet one or two pixels above it. */
    for (int n = 0; n < 100 && jump != JUMP_IDLE; n++)
        ASSERT_TRUE(frame_update());
    EXPECT_EQ(jump, JUMP_IDLE);
    int gap = 10 * BH - (player->y + player->h);
    EXPECT_TRUE(gap == 1 || gap == 2) << "gap " << gap;
    int y = player->y;
    ASSERT_TRUE(frame_update());
    EXPECT_EQ(jump, JUMP_IDLE);
    EXPECT_EQ(player->y, y);
}

TEST_F(Game, StandingProbeLooksFivePixelsUnderTheMiddleOfTheFeet) {
    load(flat); /* floor top at pixel row 160 */
    struct Row {
        int x, bottom, stays;
        const char *shows;
    } rows[] = {
        {80, 155, 1, "the probe at 160 finds the floor"},
        {80, 154, 0, "the probe at 159 is free: falling starts"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.shows);
        player->x = r.x;
        player->y = r.bottom - player->h;
        jump = JUMP_IDLE;
        ASSERT_TRUE(frame_update());
        EXPECT_EQ(jump, r.stays ? JUMP_IDLE : 0);
        EXPECT_EQ(player->y + player->h, r.bottom);
    }
}

TEST_F(Game, WalkingOffALedgeFallsAfterThreeStillFrames) {
    load({
        "..........",
        "..........",
        "..........",
        "..........",
        "..........",
        "..........",
        "###.......",
        "##########",
    });
    /* The middle of the feet on the ledge's last pixel column, 47. */
    stand(47 - 25, 6);
    const int y0 = player->y;
    ASSERT_TRUE(frame_update()); /* no key: still standing */
    EXPECT_EQ(jump, JUMP_IDLE);
    key[KEY_RIGHT] = 1;
    ASSERT_TRUE(frame_update()); /* the probe of the moved x finds no ground */
    key[KEY_RIGHT] = 0;
    EXPECT_EQ(jump, 0);
    EXPECT_EQ(player->y, y0);
    std::vector<int> ys;
    for (int n = 0; n < 9; n++) {
        ASSERT_TRUE(frame_update());
        ys.push_back(player->y - y0);
    }
    EXPECT_EQ(ys, (std::vector<int>{0, 0, 0, 1, 2, 3, 5, 7, 9}));
}

/* Each row lands a falling player whose feet are at `bottom` with counter
 * `counter` on the floor of row 10 (top edge at pixel 160). */
TEST_F(Game, LandingPushesUpInStepsOfTwo) {
    struct Row {
        int bottom, counter, y_after; /* y + h before and after the frame */
        bool lands;
        const char *shows;
    } rows[] = {
        {152, -30, 158, true, "10 pixels down to 162, pushed up 162 -> 160 -> 158"},
        {153, -30, 159, true, "to 163, pushed up twice to 159"},
        {158, -3, 159, false, "to 159: still free, no landing yet"},
        {159, -3, 158, true, "onto the top row 160, pushed up once"},
        {120, -150, 158, true, "50 down to 170, six steps of 2 up"},
    };
    load(flat);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.shows);
        player->x = 100;
        player->y = r.bottom - player->h;
        jump = r.counter;
        ASSERT_TRUE(frame_update());
        EXPECT_EQ(player->y + player->h, r.y_after);
        EXPECT_EQ(jump, r.lands ? JUMP_IDLE : r.counter - 1);
    }
}

TEST_F(Game, WallInTheFeetRowStopsTheWalkFacingEitherWay) {
    load({
        "....................",
        "....................",
        "....................",
        "..........w.........",
        "..........w.........",
        "......#...w....#....",
        "####################",
    });
    /* Feet row 5 (pixels 80..95); walls in columns 6 (96..111) and 15
     * (240..255); the 'w' in column 10 only looks solid. */
    struct Row {
        int x, right, x_after;
        const char *shows;
    } rows[] = {
        {240 - 50 - 2, 1, 240 - 50 - 2, "right: x + w reaches the wall, the step is undone"},
        {240 - 50 - 3, 1, 240 - 50 - 1, "right: x + w still left of the wall"},
        {112 + 1, 0, 112 + 1, "left: x reaches the wall's last column, undone"},
        {112 + 2, 0, 112, "left: x lands just right of the wall"},
        {160 - 50 - 1, 1, 160 - 50 + 1, "right: a look-alike block does not stop"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.shows);
        stand(r.x, 6);
        key[KEY_RIGHT] = r.right;
        key[KEY_LEFT] = !r.right;
        ASSERT_TRUE(frame_update());
        EXPECT_EQ(player->x, r.x_after);
    }
}

TEST_F(Game, ABlockAtHeadHeightAloneDoesNotStopTheWalk) {
    load({
        "..........",
        "..........",
        "....#.....",
        "..........",
        "..........",
        "##########",
    });
    stand(64 - 50 - 1, 5); /* feet row 4, the block in row 2 at columns 64..79 */
    key[KEY_RIGHT] = 1;
    ASSERT_TRUE(frame_update());
    EXPECT_EQ(player->x, 64 - 50 + 1);
}

TEST_F(Game, ProbesOutsideTheMapReadNoCell) {
    load({
        "....",
        "....",
        "#...",
    });
    struct Row {
        int x, y, solid;
        const char *shows;
    } rows[] = {
        {0, 32, 1, "inside: the solid block"},
        {16, 32, 0, "inside: its empty neighbour"},
        {15, 47, 1, "inside: the block's last pixel"},
        {-1, 10, 1, "left of the map"},
        {-15, 32, 1, "left, where truncation would give column 0"},
        {64, 10, 1, "right of the map"},
        {10, 48, 1, "below the map"},
        {10, -1, 0, "above the map"},
        {-5, -5, 1, "above and left: left wins"},
        {70, -5, 1, "above and right: the sides are solid at every height"},
        {30, -500, 0, "far above, between the sides"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.shows);
        EXPECT_EQ(collided(r.x, r.y), r.solid);
    }
}

TEST_F(Game, MapEdgesStopTheWalkAndCatchTheFall) {
    load({
        "..............................................",
        "..............................................",
        "..............................................",
        "..............................................",
        "..............................................",
        "..............................................",
        "..............................................",
        "..............................................",
    });
    const int mapw = 46 * BW;
    stand(0, 8); /* on the bottom edge: rows from the map's height on are solid */
    ASSERT_TRUE(frame_update());
    EXPECT_EQ(jump, JUMP_IDLE);
    key[KEY_LEFT] = 1;
    ASSERT_TRUE(frame_update());
    EXPECT_EQ(player->x, 0);
    key[KEY_LEFT] = 0;
    key[KEY_RIGHT] = 1;
    stand(mapw - 50 - 2, 8);
    ASSERT_TRUE(frame_update());
    EXPECT_EQ(player->x, mapw - 50 - 2);
    stand(mapw - 50 - 4, 8);
    ASSERT_TRUE(frame_update());
    EXPECT_EQ(player->x, mapw - 50 - 2);
    key[KEY_RIGHT] = 0;

    /* Falling from the top lands on the bottom edge. */
    player->y = 0;
    jump = 0;
    for (int n = 0; n < 200 && jump != JUMP_IDLE; n++)
        ASSERT_TRUE(frame_update());
    EXPECT_EQ(jump, JUMP_IDLE);
    int gap = 8 * BH - (player->y + player->h);
    EXPECT_TRUE(gap == 1 || gap == 2) << "gap " << gap;

    /* A jump leaves the map at the top and comes back down. */
    key[KEY_SPACE] = 1;
    ASSERT_TRUE(frame_update());
    key[KEY_SPACE] = 0;
    for (int n = 0; n < 28; n++)
        ASSERT_TRUE(frame_update());
    EXPECT_LT(player->y, 0);
    for (int n = 0; n < 200 && jump != JUMP_IDLE; n++)
        ASSERT_TRUE(frame_update());
    EXPECT_EQ(jump, JUMP_IDLE);
}

TEST_F(Game, ViewFollowsThePlayerAndClampsToTheMap) {
    std::vector<std::string> big(60, std::string(100, '.')); /* 1600 x 960 pixels */
    load(big);
    struct Row {
        int x, y, camx, camy;
        const char *shows;
    } rows[] = {
        {80, 100, 0, 0, "top left: both clamp at 0"},
        {500, 400, 500 + 25 - 310, 400 + 32 - 230, "middle: the centre at (310, 230)"},
        {1540, 890, 1600 - 640, 960 - 480, "bottom right: clamps at the map's far edges"},
        {285, 198, 0, 0, "centre exactly at (310, 230)"},
        {286, 199, 1, 1, "one pixel further"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.shows);
        player->x = r.x;
        player->y = r.y;
        jump = JUMP_IDLE;
        ASSERT_TRUE(frame_update());
        EXPECT_EQ(camx, r.camx);
        EXPECT_EQ(camy, r.camy);
    }
}

TEST_F(Game, AMapSmallerThanTheViewShowsFromZeroAndClearsTheRest) {
    std::vector<std::string> small(10, std::string(20, '.')); /* 320 x 160 pixels */
    small[9] = std::string(20, '#');
    load(small);
    stand(200, 9);
    ASSERT_TRUE(frame_update());
    EXPECT_EQ(camx, 0);
    EXPECT_EQ(camy, 0);

    clear_to_color(buffer, makecol(255, 255, 255));
    frame_draw();
    const int sky = makecol(0, 0, 255), black = makecol(0, 0, 0);
    EXPECT_EQ(getpixel(buffer, 319, 10), sky);
    EXPECT_EQ(getpixel(buffer, 320, 10), black);
    EXPECT_EQ(getpixel(buffer, 639, 479), black);
    EXPECT_EQ(getpixel(buffer, 10, 159), makecol(160, 96, 32));
    EXPECT_EQ(getpixel(buffer, 10, 160), black);
}

/* A frame whose only painted pixel is its top-left corner shows where and
 * how the sprite is drawn. */
TEST_F(Game, SpriteIsMirroredFacingLeftAndOnePixelLowerFacingRight) {
    std::vector<std::string> big(60, std::string(100, '.'));
    load(big);
    const int red = makecol(255, 0, 0), sky = makecol(0, 0, 255);
    for (int i = 0; i < 8; i++)
        putpixel(player_image[i], 0, 0, red);
    player->x = 500;
    player->y = 400;
    ASSERT_TRUE(frame_update());
    ASSERT_FALSE(facing);
    frame_draw();
    EXPECT_EQ(getpixel(buffer, 310 + 24, 230 - 32), red); /* mirrored: corner goes right */
    EXPECT_EQ(getpixel(buffer, 310 - 25, 230 - 32), sky);

    key[KEY_RIGHT] = 1;
    ASSERT_TRUE(frame_update());
    ASSERT_TRUE(facing);
    frame_draw();
    EXPECT_EQ(getpixel(buffer, 310 - 25, 230 - 32 + 1), red);
    EXPECT_EQ(getpixel(buffer, 310 - 25, 230 - 32), sky);
    EXPECT_EQ(getpixel(buffer, 310 + 24, 230 - 32), sky);
}

/* The game's sprite drawing gives the library's pixels, mirrored or not, at
 * 15 and 16 bits (and through the library at 32), wholly inside the buffer,
 * cut by each edge, wholly outside, and inside a clip rectangle. The sprite
 * is a scatter of mask-colour pixels, 50 wide: six steps of eight and two. */
TEST(PlayerSprite, SamePixelsAsTheLibrarysSpriteCalls) {
    const int positions[][2] = {{100, 80},  {-20, 30},  {610, 40}, {200, -30}, {300, 450},
                                {-49, -63}, {639, 479}, {-50, 0},  {640, 10}};
    for (int depth : {16, 15, 32}) {
        BITMAP *sprite = create_bitmap_ex(depth, 50, 64);
        BITMAP *ours = create_bitmap_ex(depth, 640, 480), *lib = create_bitmap_ex(depth, 640, 480);
        ASSERT_TRUE(sprite && ours && lib);
        unsigned seed = 7;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 50; x++) {
                seed = seed * 1103515245u + 12345u;
                putpixel(sprite, x, y,
                         (seed >> 16) % 3 == 0
                             ? bitmap_mask_color(sprite)
                             : makecol_depth(depth, x * 5, y * 4, int(seed >> 24)));
            }
        for (bool clipped : {false, true})
            for (bool mirrored : {false, true})
                for (const auto &at : positions) {
                    SCOPED_TRACE(std::to_string(depth) + " bits at " + std::to_string(at[0]) +
                                 ", " + std::to_string(at[1]) + (mirrored ? " mirrored" : "") +
                                 (clipped ? " clipped" : ""));
                    for (BITMAP *b : {ours, lib}) {
                        for (int y = 0; y < 480; y++)
                            for (int x = 0; x < 640; x++)
                                putpixel(b, x, y, makecol_depth(depth, x, y, x ^ y));
                        if (clipped)
                            set_clip_rect(b, 90, 35, 400, 300);
                        else
                            set_clip_rect(b, 0, 0, 639, 479);
                    }
                    draw_player_sprite(ours, sprite, at[0], at[1], mirrored);
                    if (mirrored)
                        draw_sprite_h_flip(lib, sprite, at[0], at[1]);
                    else
                        draw_sprite(lib, sprite, at[0], at[1]);
                    int bad = 0;
                    for (int y = 0; y < 480; y++)
                        for (int x = 0; x < 640; x++)
                            bad += getpixel(ours, x, y) != getpixel(lib, x, y);
                    EXPECT_EQ(bad, 0);
                }
        destroy_bitmap(sprite);
        destroy_bitmap(ours);
        destroy_bitmap(lib);
    }
}

/* The sheet's pixel values number its positions, so every cut can be
 * checked pixel by pixel against its expected corner. */
TEST(GrabFrame, CutsTheRegionOfTheFrameNumber) {
    BITMAP *sheet = create_bitmap_ex(16, 400, 128);
    ASSERT_NE(sheet, nullptr);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 400; x++)
            _putpixel16(sheet, x, y, y * 400 + x);
    struct Row {
        int w, h, startx, starty, columns, frame, left, top;
        const char *shows;
    } rows[] = {
        {50, 64, 0, 0, 8, 0, 0, 0, "frame 0"},
        {50, 64, 0, 0, 8, 3, 150, 0, "frame 3"},
        {50, 64, 0, 0, 8, 7, 350, 0, "frame 7, the last of the first row"},
        {50, 64, 0, 0, 8, 9, 50, 64, "frame 9: column 1 of the second row"},
        {50, 64, 10, 20, 8, 1, 60, 20, "start (10, 20) shifts every cut"},
        {20, 30, 0, 0, 3, 4, 20, 30, "another grid: 3 columns of 20 x 30"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.shows);
        BITMAP *f = grabframe(sheet, r.w, r.h, r.startx, r.starty, r.columns, r.frame);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->w, r.w);
        EXPECT_EQ(f->h, r.h);
        int bad = 0;
        for (int y = 0; y < r.h; y++)
            for (int x = 0; x < r.w; x++)
                bad += _getpixel16(f, x, y) != (r.top + y) * 400 + r.left + x;
        EXPECT_EQ(bad, 0);
        destroy_bitmap(f);
    }
    destroy_bitmap(sheet);
}

/* ------------------------------------------------ start-up and hostile maps */

/* A watchdog for tests of faults that used to hang: the process ends with
 * a message instead of blocking the suite. */
void on_alarm(int) {
    static const char msg[] = "test_game: a frame or a start-up step did not end\n";
    (void)!write(2, msg, sizeof msg - 1);
    _exit(1);
}
struct Watchdog {
    explicit Watchdog(unsigned seconds) {
        signal(SIGALRM, on_alarm);
        alarm(seconds);
    }
    ~Watchdog() { alarm(0); }
};

/* w x h cells, the bottom `solid` rows solid, the rest empty. */
std::vector<std::string> ground(int w, int h, int solid) {
    std::vector<std::string> rows(size_t(h), std::string(size_t(w), '.'));
    for (int r = h - solid; r < h; r++)
        rows[size_t(r)] = std::string(size_t(w), '#');
    return rows;
}

/* On a map too small for the player, where he starts with the middle of
 * his feet beside the map (whose sides are solid at every height), a jump
 * lands at once and the climb out of the "ground" used to go on for ever:
 * now it stops above the top edge. The start-up refuses such maps; the
 * frame logic must still end on them. */
TEST_F(Game, EveryFrameEndsOnMapsTooSmallForThePlayer) {
    struct Row {
        int w, h, bw, bh, solid;
        const char *shows;
    } rows[] = {
        {1, 1, 32, 32, 1, "a 1x1 map of one solid 32x32 block"},
        {3, 10, 32, 32, 2, "96 pixels wide: the middle of the feet (105) beside the map"},
        {1, 1, 16, 16, 0, "one empty 16x16 block"},
    };
    Watchdog dog(60);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.shows);
        image = mapwriter::write(level_map(ground(r.w, r.h, r.solid), r.bw, r.bh));
        ASSERT_EQ(MapDecode(image.data()), 0) << maperrortext;
        player->x = 80;
        player->y = 100;
        jump = JUMP_IDLE;
        key[KEY_SPACE] = 1;
        ASSERT_TRUE(frame_update());
        EXPECT_EQ(jump, 30);
        key[KEY_SPACE] = 0;
        for (int n = 0; n < 100; n++) {
            ASSERT_TRUE(frame_update());
            frame_draw();
        }
        /* Landed beside the map, climbed to just above its top edge. */
        EXPECT_EQ(jump, JUMP_IDLE);
        EXPECT_GE(player->y + player->h, -2);
        EXPECT_LE(player->y + player->h, -1);
        key[KEY_ESC] = 1;
        EXPECT_FALSE(frame_update());
        key[KEY_ESC] = 0;
    }
}

/* Start-up with hand-made frames and the player, maps written to files. */
class Startup : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 8; i++)
            player_image[i] = create_bitmap(50, 64);
        player = make_player();
        reset_loop_state();
        key[KEY_ESC] = key[KEY_LEFT] = key[KEY_RIGHT] = key[KEY_SPACE] = 0;
    }
    void TearDown() override {
        key[KEY_ESC] = key[KEY_LEFT] = key[KEY_RIGHT] = key[KEY_SPACE] = 0;
        release_all();
    }
    static std::string map_file(const std::string &name, const std::vector<std::string> &rows,
                                int bw, int bh) {
        std::string path = test_temp_path(name);
        EXPECT_TRUE(mapwriter::write_file(level_map(rows, bw, bh), path));
        return path;
    }
};

/* The player is 50 x 64 and starts 80 pixels from the left edge: the map
 * must be at least 130 wide (his right side, where the wall probe looks
 * when he walks right) and 64 high. */
TEST_F(Startup, MapsThatCannotHoldThePlayerAreRefusedWithTheirSizes) {
    struct Row {
        int w, h, bw, bh;
        const char *refusal; /* a part of the message, or null: accepted */
    } rows[] = {
        {1, 1, 32, 32, "is 32x32 pixels, too small to hold the 50x64 player"},
        {3, 10, 32, 32, "is 96x320 pixels"},
        {3, 8, 43, 8,
         "is 129x64 pixels, too small to hold the 50x64 player starting 80 "
         "pixels from its left edge: it must be at least 130x64"},
        {10, 7, 13, 9, "is 130x63 pixels"},
        {10, 8, 13, 8, nullptr},
        {120, 24, 32, 32, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.w * r.bw) + "x" + std::to_string(r.h * r.bh));
        std::string path = map_file("small.fmp", ground(r.w, r.h, 1), r.bw, r.bh), why;
        bool ok = load_game_map(path.c_str(), why);
        if (!r.refusal) {
            EXPECT_TRUE(ok) << why;
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(why.find("the map \"" + path + "\" " + r.refusal), std::string::npos) << why;
    }
}

/* From (80, 100) the point under the feet is at 164: on a map no taller,
 * it would lie below the map, which is solid, and every wall probe would
 * stop the player. He starts at the top instead, falls onto the ground and
 * walks. */
TEST_F(Startup, OnALowMapThePlayerStartsAtTheTopAndCanWalk) {
    struct Row {
        int h, bh, solid, y; /* rows of bh pixels, the bottom `solid` of them ground */
    } rows[] = {
        {5, 32, 1, 0},   /* 160 high, as found: ground from 128 */
        {4, 41, 1, 0},   /* 164: the feet would touch the bottom edge */
        {5, 33, 0, 100}, /* 165: the feet inside, over the bottom edge */
        {24, 32, 1, 100},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("map " + std::to_string(r.h * r.bh) + " pixels high");
        player->x = 80;
        player->y = 100;
        std::string path = map_file("low.fmp", ground(10, r.h, r.solid), 32, r.bh), why;
        ASSERT_TRUE(load_game_map(path.c_str(), why)) << why;
        EXPECT_EQ(player->x, 80);
        EXPECT_EQ(player->y, r.y);
        reset_loop_state();
        for (int n = 0; n < 100; n++)
            ASSERT_TRUE(frame_update());
        EXPECT_EQ(jump, JUMP_IDLE);
        int gap = (r.h - r.solid) * r.bh - (player->y + player->h);
        EXPECT_TRUE(gap == 1 || gap == 2) << "standing " << gap << " pixels above the ground";
        key[KEY_RIGHT] = 1;
        for (int n = 0; n < 10; n++)
            ASSERT_TRUE(frame_update());
        key[KEY_RIGHT] = 0;
        EXPECT_EQ(player->x, 100);
    }
}

/* The engine opens the map itself, and open() on a FIFO without a writer
 * never returns: anything but a regular file is refused before that. A
 * missing file still gets the engine's own refusal. */
TEST_F(Startup, AMapThatIsNoRegularFileIsRefusedWithoutBlocking) {
    std::string fifo = test_temp_path("map.fifo"), dir = test_temp_path("map.dir");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    struct Row {
        std::string path;
        const char *refusal;
    } rows[] = {
        {fifo, ": not a regular file (a map is read from a regular file only)"},
        {dir, ": is a directory"},
        {test_temp_path("missing.fmp"), ": the file cannot be opened (missing or unreadable)"},
    };
    Watchdog dog(20);
    for (const Row &r : rows) {
        std::string why;
        EXPECT_FALSE(load_game_map(r.path.c_str(), why)) << r.path;
        EXPECT_NE(why.find("cannot load the map \"" + r.path + "\"" + r.refusal), std::string::npos)
            << why;
    }
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}

/* A BMP of w x h 8-bit pixels, RLE8-compressed, whose runs of 255 go on far
 * past the picture: such a sheet corrupted the heap of the library's own
 * BMP loader. */
std::vector<unsigned char> rle8_overrun_bmp(int w, int h) {
    std::vector<unsigned char> b;
    auto put = [&b](unsigned v, int bytes) {
        for (int i = 0; i < bytes; i++)
            b.push_back((v >> (8 * i)) & 0xff);
    };
    std::vector<unsigned char> runs;
    for (int i = 0; i < 4000; i++)
        runs.insert(runs.end(), {0xff, 0x01});
    const unsigned off = 14 + 40 + 256 * 4;
    b = {'B', 'M'};
    put(off + unsigned(runs.size()), 4);
    put(0, 4);
    put(off, 4);
    put(40, 4);
    put(unsigned(w), 4);
    put(unsigned(h), 4);
    put(1, 2);
    put(8, 2);
    put(1, 4); /* BI_RLE8 */
    put(unsigned(runs.size()), 4);
    put(2835, 4);
    put(2835, 4);
    put(256, 4);
    put(0, 4);
    for (int i = 0; i < 256; i++)
        put(unsigned(i * 0x010101), 4);
    b.insert(b.end(), runs.begin(), runs.end());
    return b;
}

/* A 24-bit sheet saved by the library: a pattern by position, with the
 * mask colour in a corner of each frame. */
std::string sheet_file(const std::string &name, int w, int h) {
    BITMAP *sheet = create_bitmap_ex(24, w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            putpixel(sheet, x, y,
                     x % 50 < 5 && y < 5 ? makecol24(255, 0, 255)
                                         : makecol24(x * 255 / w, y * 4, (x ^ y) & 0xff));
    std::string path = test_temp_path(name);
    EXPECT_EQ(save_bitmap(path.c_str(), sheet, NULL), 0);
    destroy_bitmap(sheet);
    return path;
}

TEST(SpriteSheet, ReadThroughTheCheckedReaderAsTheLibraryReadsIt) {
    std::string path = sheet_file("guy.bmp", 400, 64), why;
    ASSERT_TRUE(load_player_frames(path.c_str(), 16, why)) << why;
    BITMAP *ref = load_bitmap(path.c_str(), NULL); /* at the colour depth of 16 */
    ASSERT_NE(ref, nullptr);
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_NE(player_image[i], nullptr);
        BITMAP *want = grabframe(ref, 50, 64, 0, 0, 8, i);
        EXPECT_EQ(bitmap_color_depth(player_image[i]), 16);
        int bad = 0;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 50; x++)
                bad += getpixel(player_image[i], x, y) != getpixel(want, x, y);
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(getpixel(player_image[i], 0, 0), bitmap_mask_color(player_image[i]));
        destroy_bitmap(want);
    }
    destroy_bitmap(ref);
    release_all();
}

TEST(SpriteSheet, ABrokenOrSmallSheetIsRefusedAndLeavesNoFrame) {
    std::string broken = test_temp_path("broken.bmp");
    ASSERT_TRUE(mapwriter::write_bytes(rle8_overrun_bmp(400, 64), broken));
    struct Row {
        std::string path;
        std::string refusal;
    } rows[] = {
        {broken, "cannot load the sprite sheet \"" + broken + "\": "},
        {sheet_file("small.bmp", 300, 64),
         "\" is 300x64, smaller than the 400x64 its 8 50x64 frames need"},
        {sheet_file("low.bmp", 400, 63), "\" is 400x63, smaller than the 400x64"},
        {test_temp_path("none.bmp"), "\": no such file in the working folder"},
    };
    Watchdog dog(20);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path);
        std::string why;
        EXPECT_FALSE(load_player_frames(r.path.c_str(), 16, why));
        EXPECT_NE(why.find(r.refusal), std::string::npos) << why;
        for (BITMAP *f : player_image)
            EXPECT_EQ(f, nullptr);
    }
}

} // namespace
