/* logic.cpp - the platform game's rules: walking, the jump-and-fall counter
 * against the solid blocks, walls and the view following the player. */
#include "logic.h"

#include <stdio.h>

static bool record_solid(const void *ctx, int col, int row) {
    const MapBlockRecord *b = MapDataGetBlock((const MapData *)ctx, 0, col, row);
    return b && (b->flags & MAPFLAG_COLLIDE0);
}

GameMap game_map_of(const MapData *map) {
    return GameMap{map->width, map->height, map->blockwidth, map->blockheight, record_solid, map};
}

int game_collided(const GameMap &m, int x, int y) {
    /* Pixel tests, not column tests: truncation would put x = -1 in column 0. */
    if (x < 0 || x / m.blockwidth >= m.cols) return 1;
    if (y < 0) return 0;
    if (y / m.blockheight >= m.rows) return 1;
    return m.solid(m.ctx, x / m.blockwidth, y / m.blockheight) ? 1 : 0;
}

PlayerState game_player(int w, int h) {
    return PlayerState{PLAYER_START_X, PLAYER_START_Y, w, h, 0, 7, 0, 6};
}

bool game_fits(const GameMap &m, PlayerState &p, char *why, int whylen) {
    /* The player must fit where he starts across the map: from his start
     * column to his right side, whose wall probe must find the map, and
     * (once moved up below) from the top to his feet. */
    const long long mapw = (long long)m.cols * m.blockwidth;
    const long long maph = (long long)m.rows * m.blockheight;
    const int need_w = PLAYER_START_X + p.w, need_h = p.h;
    if (mapw < need_w || maph < need_h) {
        snprintf(why, size_t(whylen),
                 "%lldx%lld pixels, too small to hold the %dx%d player starting %d pixels from "
                 "its left edge: it must be at least %dx%d",
                 mapw, maph, p.w, p.h, PLAYER_START_X, need_w, need_h);
        return false;
    }
    /* On a map too low for the start height, the point under the feet
     * would lie below the map, which is solid: the player would stand in
     * it and every wall probe would stop him. He starts at the top instead
     * and falls onto the ground. */
    if (maph <= (long long)p.y + p.h) p.y = 0;
    return true;
}

/* The walk animation: one tick toward the next walk frame; after
 * lastframe the cycle starts again at 1, the standing pose being 0. */
static void animate(PlayerState &p) {
    if (p.frametick + 1 > p.frametickmax) {
        p.frametick = 0;
        if (++p.frame > p.lastframe) p.frame = 1;
    } else {
        p.frametick++;
    }
}

/* The jump-and-fall counter, one step. Standing: probe just under the middle
 * of the feet and start falling when it is free; the jump key starts a jump.
 * Rising or falling: move by a third of the counter, then, once falling,
 * land on a solid block and climb out of it in steps of 2. No ceiling: a
 * rising player passes through blocks. */
static void jump_step(PlayerState &p, GameLoop &l, const GameMap &m, const GameInput &in) {
    if (l.jump == JUMP_IDLE) {
        l.jump = game_collided(m, p.x + p.w / 2, p.y + p.h + 5) ? JUMP_IDLE : 0;
        if (in.down(in.ctx, GAME_KEY_JUMP)) l.jump = 30;
        return;
    }
    p.y -= l.jump / 3;
    l.jump--;
    if (l.jump < 0 && game_collided(m, p.x + p.w / 2, p.y + p.h)) {
        l.jump = JUMP_IDLE;
        /* Above the map's top edge nothing is solid between its sides, so a
         * column inside the map is always free by then; a column beside the
         * map is solid at every height and would climb for ever. */
        while (p.y + p.h >= 0 && game_collided(m, p.x + p.w / 2, p.y + p.h))
            p.y -= 2;
    }
}

/* The view's offset on one axis: the player's centre at view position pos,
 * clamped to the map. A map no larger than the view shows from its start. */
static int view_offset(int centre, int pos, int mapsize, int viewsize) {
    if (mapsize <= viewsize) return 0;
    int off = centre - pos;
    if (off < 0) off = 0;
    if (off > mapsize - viewsize) off = mapsize - viewsize;
    return off;
}

bool game_update(PlayerState &p, GameLoop &l, const GameMap &m, const GameInput &in) {
    if (in.down(in.ctx, GAME_KEY_QUIT)) return false;

    int oldx = p.x;
    if (in.down(in.ctx, GAME_KEY_RIGHT)) {
        l.facing = true;
        p.x = oldx + 2;
        animate(p);
    } else if (in.down(in.ctx, GAME_KEY_LEFT)) {
        l.facing = false;
        p.x = oldx - 2;
        animate(p);
    } else {
        p.frame = 0;
    }

    jump_step(p, l, m, in);

    /* Only the block row just under the sprite stops the walk; the jump's
     * vertical step stays. */
    if (game_collided(m, l.facing ? p.x + p.w : p.x, p.y + p.h)) p.x = oldx;

    l.camx = view_offset(p.x + p.w / 2, 310, m.cols * m.blockwidth, VIEW_W);
    l.camy = view_offset(p.y + p.h / 2, 230, m.rows * m.blockheight, VIEW_H);
    return true;
}
