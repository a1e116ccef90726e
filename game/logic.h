/* logic.h - the platform game's rules, on any target: the walk, the
 * jump-and-fall counter against the solid blocks, the wall probe and the
 * view that follows the player, for a map the program reaches its own way
 * (the Allegro 4 game through its current map, the SDL 2 and Allegro 5
 * games through a map record) and keys it reads its own way. No graphics
 * library here: frame.h draws with Allegro 4, the ports with theirs. */
#ifndef GAME_LOGIC_H
#define GAME_LOGIC_H

#include <stdint.h>

#include "mapengine_core.h"

/* The one player. Positions are map pixels; (x, y) is the sprite's top-left
 * corner and the sprite covers w x h pixels. */
struct PlayerState {
    int32_t x, y;         /* top-left corner of the sprite, map pixels */
    int32_t w, h;         /* size of the sprite, pixels (from frame 0) */
    int32_t frame;        /* index of the frame drawn: 0 standing, 1..lastframe walking */
    int32_t lastframe;    /* highest walk frame index */
    int32_t frametick;    /* ticks counted toward the next walk frame */
    int32_t frametickmax; /* the walk frame advances when frametick + 1 exceeds this */
};

#define JUMP_IDLE 1600 /* jump counter of a player standing on the ground */

#define VIEW_W 640 /* size of the window and the back buffer, pixels */
#define VIEW_H 480
#define COPY_W 639 /* what the map drawing and the copy to the screen cover */
#define COPY_H 479

#define PLAYER_FRAMES 8   /* frames on the sheet: 0 standing, 1 to 7 walking */
#define PLAYER_FRAME_W 50 /* size of one frame on the sheet, pixels */
#define PLAYER_FRAME_H 64
#define PLAYER_START_X 80 /* where the player starts, map pixels */
#define PLAYER_START_Y 100

/* What the rules need of the map: its size and which of its cells are
 * solid (collision bit 0 of the block the cell shows). */
struct GameMap {
    int cols, rows;              /* cells */
    int blockwidth, blockheight; /* pixels */
    /* Whether cell (col, row), inside the map, is solid. */
    bool (*solid)(const void *ctx, int col, int row);
    const void *ctx;
};

/* The keys of the game, asked for where each test of a frame stands, so
 * that a program whose key state changes in the background (Allegro 4's key
 * array) reads it as the rules meet each key. */
enum GameKey { GAME_KEY_QUIT, GAME_KEY_LEFT, GAME_KEY_RIGHT, GAME_KEY_JUMP };
struct GameInput {
    bool (*down)(const void *ctx, GameKey k);
    const void *ctx;
};

/* The loop's state besides the player. */
struct GameLoop {
    int jump = JUMP_IDLE;   /* JUMP_IDLE standing, 1..30 rising, <= 0 falling */
    bool facing = false;    /* true: last walked right; the frames are mirrored when false */
    int camx = 0, camy = 0; /* the view's offset into the map, pixels */
};

/* The map of layer 0 of a record, as the rules see it. */
GameMap game_map_of(const MapData *map);

/* 1 when the block under map pixel (x, y) is solid, else 0. No probe reads
 * a cell outside the map: left and right of the map is solid at every
 * height, below it is solid, above it (between the sides) is empty. */
int game_collided(const GameMap &m, int x, int y);

/* The player as he starts: at (PLAYER_START_X, PLAYER_START_Y), standing,
 * w x h pixels. */
PlayerState game_player(int w, int h);

/* The checks a map must pass to be played on (the player must fit where he
 * starts) and the start kept inside a map too low for it: false with the
 * reason, a sentence after "the map ... is", in why (at most whylen bytes). */
bool game_fits(const GameMap &m, PlayerState &p, char *why, int whylen);

/* One frame's rules: Quit first (false at once, nothing else happens), then
 * the arrows (right wins), the jump step (jump), the wall probe just under
 * the sprite on the side it faces, and the view. True to go on. Every loop
 * in it ends, whatever the map. */
bool game_update(PlayerState &p, GameLoop &l, const GameMap &m, const GameInput &in);

#endif
