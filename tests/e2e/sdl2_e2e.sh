#!/usr/bin/env bash
# sdl2_e2e.sh - the SDL 2 examples in real windows (SDL's x11 driver) under
# a virtual X display: keys held by xdotool, screenshots compared with the
# same view drawn headless by the same program. Esc must end each with
# status 0. (The SDL 2 game is also played by game_e2e.sh, as ours is.)
#
# Usage: sdl2_e2e.sh SDL2_EXAMPLES_DIR ASSETS_DIR OUT_DIR
#   SDL2_EXAMPLES_DIR holds scroll, isometric and game and the maps of the
#   first two (build/examples/sdl2); ASSETS_DIR guy.bmp and sample.fmp.
# Exit status: 0 pass, 1 fail, 77 skipped (a needed program is missing).
set -uo pipefail

dir=$(realpath "${1:?SDL 2 examples folder}")
assets=$(realpath "${2:?assets folder}")
out=${3:?output folder}

log() { echo "sdl2_e2e: $*" >&2; }
fail() {
    log "FAIL: $*"
    for f in "$out"/example.err "$out"/xvfb.log; do
        [ -s "$f" ] && { log "--- $f"; tail -n 20 "$f" >&2; }
    done
    exit 1
}

for tool in Xvfb xdotool import compare convert timeout; do
    command -v "$tool" >/dev/null || { log "SKIP: $tool is not installed (scripts/deps e2e)"; exit 77; }
done

mkdir -p "$out"
rm -f "$out"/*.png "$out"/example.out "$out"/example.err "$out"/xvfb.log
tmp=$(mktemp -d /tmp/sdl2-e2e-XXXXXX)
xvfb_pid=
ex_pid=

# Every way out stops what this script started, by pid.
cleanup() {
    local p
    for p in "$ex_pid" "$xvfb_pid"; do
        if [ -n "$p" ] && kill -0 "$p" 2>/dev/null; then
            kill "$p" 2>/dev/null
            sleep 0.3
            kill -9 "$p" 2>/dev/null
        fi
    done
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# start_xvfb: a virtual display with its own random number (xvfb.sh).
. "$(dirname "$0")/xvfb.sh"

# Starts program $1 from folder $2 with SDL's x11 driver and waits for its
# 640x480 window, focused.
start_example() {
    name=$1
    local from=$2
    [ -x "$dir/$name" ] || fail "no program $dir/$name"
    (cd "$from" && exec env SDL_VIDEODRIVER=x11 "$dir/$name") >"$out/example.out" 2>"$out/example.err" &
    ex_pid=$!
    wid=
    local geom=
    for _ in $(seq 100); do
        wid=$(xdotool search --name "^$name\$" 2>/dev/null | head -n1)
        if [ -n "$wid" ]; then
            geom=$(xdotool getwindowgeometry "$wid" 2>/dev/null | sed -n 's/.*Geometry: //p')
            [ "$geom" = 640x480 ] && break
        fi
        kill -0 "$ex_pid" 2>/dev/null || fail "$name ended before opening its window"
        sleep 0.1
    done
    [ "$geom" = 640x480 ] || fail "$name: no 640x480 window within 10 s (got '$geom')"
    # Without a window manager nothing gives the window the focus.
    timeout 10 xdotool windowfocus --sync "$wid" || fail "cannot focus the $name window"
    sleep 0.5
}

# Esc ends the program with status 0 within 10 s.
stop_example() {
    xdotool keydown Escape
    sleep 0.25
    xdotool keyup Escape
    local n=0
    while kill -0 "$ex_pid" 2>/dev/null; do
        n=$((n + 1))
        [ $n -gt 100 ] && fail "$name did not end within 10 s of Esc"
        sleep 0.1
    done
    wait "$ex_pid"
    local rc=$?
    ex_pid=
    [ "$rc" = 0 ] || fail "$name ended with status $rc after Esc"
}

shot() { timeout 20 import -window "$wid" "$out/$1.png" || fail "cannot take screenshot $1"; }

# Number of pixels that differ between two images (in region WxH+X+Y of both
# when given), colours within fuzz% counting as equal.
ae() {
    local a=$1 b=$2 region=${3:-} fuzz=${4:-0}
    [ -n "$region" ] && a="${a}[$region]" b="${b}[$region]"
    timeout 30 compare -fuzz "$fuzz%" -metric AE "$a" "$b" null: 2>&1 >/dev/null | sed 's/[^0-9].*//'
}

# Holds key $1 for $2 seconds: the programs read the keys once a frame.
hold() {
    xdotool keydown "$1"
    sleep "$2"
    xdotool keyup "$1"
}

# Takes screenshots until two in a row are the same, keeping the last as $1.png.
shot_when_still() {
    local n=0
    shot "$1"
    while :; do
        sleep 0.3
        cp "$out/$1.png" "$tmp/prev.png"
        shot "$1"
        [ "$(ae "$tmp/prev.png" "$out/$1.png")" = 0 ] && return 0
        n=$((n + 1))
        [ $n -gt 40 ] && fail "the picture did not come to rest for $1"
    done
}

# Screenshot $1 shows what the program draws headless after $2 frames from
# folder $3 (further arguments its own), within region $4 when not empty
# (the display converts the window's colours, hence a small fuzz).
same_as_headless() {
    local picture=$1 frames=$2 from=$3 region=$4
    shift 4
    (cd "$from" && "$dir/$name" --frames "$frames" --shot "$tmp/$name-headless.png" "$@") ||
        fail "$name: the headless run failed"
    local d
    d=$(ae "$out/$picture.png" "$tmp/$name-headless.png" "$region" 3)
    [ "$d" -lt 200 ] || fail "$name: $picture differs from the headless picture in $d pixels"
}

start_xvfb

# scroll: the view starts at the top left as headless; Right and Down move it.
start_example scroll "$dir"
shot scroll-start
same_as_headless scroll-start 3 "$dir" ""
hold Right 0.6
hold Down 0.6
shot scroll-moved
[ "$(ae "$out/scroll-start.png" "$out/scroll-moved.png")" -gt 10000 ] || fail "scroll: the arrows did not scroll"
hold Left 3
hold Up 3
shot scroll-back
same_as_headless scroll-back 3 "$dir" ""
stop_example
log "scroll: shows the headless view, scrolls with the arrows and back"

# isometric: the ball walks by itself along its column; away from it the
# window shows the headless view; Right scrolls.
start_example isometric "$dir"
shot isometric-a
sleep 1
shot isometric-b
[ "$(ae "$out/isometric-a.png" "$out/isometric-b.png")" -gt 50 ] || fail "isometric: the ball did not move"
same_as_headless isometric-b 45 "$dir" 200x480+440+0
hold Right 0.6
shot isometric-scrolled
[ "$(ae "$out/isometric-b.png" "$out/isometric-scrolled.png")" -gt 10000 ] || fail "isometric: Right did not scroll"
stop_example
log "isometric: the ball walks, the view is the headless one and scrolls"

# game: the player falls onto the ground and stands as headless; Right walks
# him and scrolls the view, Space makes him jump and land.
start_example game "$assets"
shot_when_still game-standing
same_as_headless game-standing 150 "$assets" ""
xdotool keydown Right
sleep 3
shot game-walked
xdotool keyup Right
[ "$(ae "$out/game-standing.png" "$out/game-walked.png" 60x480+0+0)" -gt 50 ] ||
    fail "game: the view did not scroll while walking right"
shot_when_still game-before-jump
hold space 0.25
shot game-in-the-air
[ "$(ae "$out/game-before-jump.png" "$out/game-in-the-air.png")" -gt 200 ] || fail "game: nothing moved after Space"
shot_when_still game-landed
stop_example
log "game: stands as headless, walks, scrolls and jumps"

log "PASS: screenshots in $out"
