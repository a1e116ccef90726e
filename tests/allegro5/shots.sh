#!/usr/bin/env bash
# shots.sh - the Allegro 5 examples' shots against the Allegro 4 pictures of
# the same state, pixel for pixel: scroll and isometric against the Allegro 4
# examples of those names (same maps, same frames), the game port after a
# scripted run against the Allegro 4 game's frame code after the same run.
#
# Usage: shots.sh EXAMPLES_DIR ASSETS_DIR BUILD_DIR OUT_DIR
#   EXAMPLES_DIR  build/examples (the Allegro 4 examples, their maps, allegro5/)
#   ASSETS_DIR    build/assets (guy.bmp, sample.fmp)
#   BUILD_DIR     where shot_compare and game_a4_shot are
# Exit status: 0 all equal, 1 a pair differs or a program failed.
set -uo pipefail

ex=$(realpath "${1:?examples folder}")
assets=$(realpath "${2:?assets folder}")
bin=$(realpath "${3:?build folder}")
out=${4:?output folder}
mkdir -p "$out"
out=$(realpath "$out")
rm -f "$out"/*.png
fails=0

log() { echo "allegro5 shots: $*" >&2; }
same() { # NAME A.png B.png [WxH]
    if "$bin/shot_compare" "$2" "$3" ${4:+"$4"}; then
        log "$1: the same pixels"
    else
        log "FAIL: $1: the pictures differ"
        fails=$((fails + 1))
    fi
}

# The examples that share a name, headless, on their own maps.
run_pair() { # NAME FRAMES
    local name=$1 n=$2
    (cd "$ex" && "./$name" --frames "$n" --shot "$out/$name-$n-allegro4.png" "$name.fmp") &&
        (cd "$ex" && "./allegro5/$name" --frames "$n" --shot "$out/$name-$n-allegro5.png" "$name.fmp") ||
        { log "FAIL: $name --frames $n did not run"; fails=$((fails + 1)); return; }
    same "$name after $n frames" "$out/$name-$n-allegro4.png" "$out/$name-$n-allegro5.png"
}
run_pair scroll 3
for n in 1 40 333; do run_pair isometric "$n"; done

# The game: standing, walking right until the view scrolls and jumping,
# and back left with a jump; the window shows 639x479 of the frame.
scripts=("-:100" "-:40,r:300,rj:1,r:60" "-:30,r:600,rj:1,r:100,l:150,lj:2,-:80")
for i in "${!scripts[@]}"; do
    k=${scripts[$i]}
    (cd "$assets" && "$bin/game_a4_shot" 900 "$k" "$out/game-$i-allegro4.png" sample.fmp) &&
        (cd "$assets" && "$ex/allegro5/game" --frames 900 --keys "$k" --shot "$out/game-$i-allegro5.png" sample.fmp) ||
        { log "FAIL: the game's run '$k' did not run"; fails=$((fails + 1)); continue; }
    same "game after '$k'" "$out/game-$i-allegro4.png" "$out/game-$i-allegro5.png" 639x479
done
# The scripts moved the player and the view: the runs' pictures differ.
for i in 1 2; do
    if "$bin/shot_compare" "$out/game-0-allegro5.png" "$out/game-$i-allegro5.png" 639x479 2>/dev/null; then
        log "FAIL: the game's run ${scripts[$i]} shows what standing shows"
        fails=$((fails + 1))
    fi
done

[ "$fails" = 0 ] || exit 1
log "PASS: pictures in $out"
