/* frame.h - the game's frame on Allegro 4: the player and the loop state,
 * one frame's update (the rules of logic.h on the current map, with
 * Allegro's key array) and drawing, and the start-up steps that cut the
 * player's frames and check the map he plays on. Uses only the engine's
 * public header; main.cpp opens the window and runs the loop. */
#ifndef GAME_FRAME_H
#define GAME_FRAME_H

#include <allegro.h>
#include <stdint.h>

#include <string>

#include "logic.h"
#include "mapengine.h"

extern PlayerState *player;                 /* made by make_player, freed by release_all */
extern BITMAP *player_image[PLAYER_FRAMES]; /* the frames, facing right; owned by the game */
extern BITMAP *buffer;                      /* the back buffer every frame is composed in */

extern int jump;       /* jump-and-fall counter: JUMP_IDLE standing, 1..30 rising, <= 0 falling */
extern bool facing;    /* true: last walked right; the frames are mirrored when false */
extern int camx, camy; /* the view's offset into the map, pixels; set by every frame_update */

/* ------------------------------------------------------------- frames */

/* grabframe: a new width x height bitmap holding the region of source at
 * (startx + (frame % columns) * width, starty + (frame / columns) * height).
 * The caller owns it. Null when the bitmap cannot be created. */
BITMAP *grabframe(BITMAP *source, int width, int height, int startx, int starty, int columns,
                  int frame);

/* collided: 1 when the block under map pixel (x, y) is solid (collision bit
 * 0), else 0. No probe reads a cell outside the map: left and right of the
 * map is solid at every height, below it is solid, above it (between the
 * sides) is empty. */
int collided(int x, int y);

/* frame_update: the logic of one frame, reading each key of Allegro's key
 * array where its test stands: Esc first (returns false at once, nothing
 * else happens), then the arrows (right wins), the jump step (Space), the
 * wall probe just under the sprite on the side it faces, and the view.
 * Returns true to go on. Every loop in it ends, whatever the map. */
bool frame_update(void);

/* draw_player_sprite: what draw_sprite (mirrored: draw_sprite_h_flip) of
 * sprite at (x, y) draws into dest, the same pixels; for a 15/16-bit memory
 * sprite on a memory bitmap of its depth without a branch per pixel, else
 * through those calls. */
void draw_player_sprite(BITMAP *dest, BITMAP *sprite, int x, int y, bool mirrored);

/* frame_draw: the map's background and first foreground at the view into
 * buffer, then the player: mirrored facing left, one pixel lower facing
 * right. Parts of the buffer beyond a map smaller than the view are
 * cleared. */
void frame_draw(void);

/* ----------------------------------------------------------- start-up */

/* Reads the sprite sheet at path through the checked picture reader at
 * colour depth `depth` and cuts the PLAYER_FRAMES frames into player_image.
 * false with the reason in why (a sentence naming the file); then no frame
 * is left made. */
bool load_player_frames(const char *path, int depth, std::string &why);

/* The player as he starts: at (PLAYER_START_X, PLAYER_START_Y), standing,
 * sized by frame 0 (player_image[0] must exist). Null when it cannot be
 * allocated. */
PlayerState *make_player(void);

/* Loads the map at path (which must be a regular file: a FIFO or device is
 * refused before the engine opens it), checks that it has a layer to play
 * on and can hold the player, and keeps the player's start inside it.
 * player must exist. false with the reason in why (a sentence naming the
 * file); a map loaded but refused stays in the engine until release_all. */
bool load_game_map(const char *path, std::string &why);

/* Sets the loop state as a new game begins: standing, facing left. */
void reset_loop_state(void);

/* Releases, in shutdown order, whatever start-up made: the frames, the
 * player, the buffer, the map. Safe on a partial start-up and twice. */
void release_all(void);

#endif
