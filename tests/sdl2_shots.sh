#!/usr/bin/env bash
# sdl2_shots.sh - the SDL 2 examples drawn headless (SDL's software
# renderer, the texture path) against the Allegro 4 examples of the same
# names with the same options, pixel for pixel: scroll and isometric on
# their own maps and on the built assets at several frame counts, and the
# SDL 2 game after scripted runs against the Allegro 4 game's picture of
# the same state (sdl2_game_shot), on the part of the view the game shows.
#
# Usage: sdl2_shots.sh BUILD_DIR
# Exit status: 0 pass, 1 fail.
set -uo pipefail

build=$(realpath "${1:?build folder}")
ex=$build/examples
sdl=$build/examples/sdl2
assets=$build/assets
equal=$build/sdl2_shots_equal
tmp=$(mktemp -d /tmp/sdl2-shots-XXXXXX)
trap 'rm -rf "$tmp"' EXIT

log() { echo "sdl2_shots: $*" >&2; }
fail() {
    log "FAIL: $*"
    exit 1
}

# same NAME FRAMES [MAP]: both examples NAME, headless, from their folders.
same() {
    local name=$1 frames=$2 map=${3:-} a b
    a=$tmp/allegro4-$name-$frames.png b=$tmp/sdl2-$name-$frames.png
    (cd "$ex" && ./"$name" --frames "$frames" --shot "$a" ${map:+"$map"}) ||
        fail "the Allegro 4 $name failed"
    (cd "$sdl" && ./"$name" --frames "$frames" --shot "$b" ${map:+"$map"}) ||
        fail "the SDL 2 $name failed"
    "$equal" "$a" "$b" || fail "$name, $frames frames${map:+, $map}: the shots differ"
    log "$name, $frames frames${map:+ on $(basename "$map")}: the same picture"
}

same scroll 3
same scroll 1 "$assets/sample.fmp"
same isometric 45
same isometric 200
same isometric 30 "$assets/iso.fmp"

# game FRAMES SCRIPT: the port and the Allegro 4 game after the same keys,
# on the 639x479 the game shows.
game() {
    local frames=$1 script=$2 a b
    a=$tmp/allegro4-game.png b=$tmp/sdl2-game.png
    (cd "$assets" && "$build/sdl2_game_shot" "$frames" "$script" "$a") ||
        fail "the Allegro 4 game's picture failed"
    (cd "$assets" && "$sdl/game" --frames "$frames" --shot "$b" --keys "$script") ||
        fail "the SDL 2 game failed"
    "$equal" "$a" "$b" 639x479 || fail "game, $frames frames of '$script': the pictures differ"
    log "game, $frames frames of '$script': the same picture"
}

game 90 ""                              # falls onto the ground and stands
game 520 "R*420,RJ*1,R*12"              # walks right, the view scrolls, in the air
game 700 "R*420,RJ*1,R*100,L*150,-*20"  # lands, walks back left facing left
log "PASS"
