#!/usr/bin/env bash
# allegro5_e2e.sh - runs the Allegro 5 examples in real windows under a
# virtual X display (Allegro 5's X display, OpenGL through Xvfb's GLX and
# Mesa's software renderer), holds keys with xdotool and checks what they
# show against the same views drawn headless; the game port walks, jumps and
# scrolls as ours does. Esc must end each with status 0.
#
# Usage: allegro5_e2e.sh EXAMPLES_DIR ASSETS_DIR OUT_DIR
#   EXAMPLES_DIR  build/examples (the maps; the programs in allegro5/)
#   ASSETS_DIR    build/assets (guy.bmp, sample.fmp for the game)
# Exit status: 0 pass, 1 fail, 77 skipped (a needed program is missing).
set -uo pipefail

dir=$(realpath "${1:?examples folder}")
assets=$(realpath "${2:?assets folder}")
out=${3:?output folder}

log() { echo "allegro5_e2e: $*" >&2; }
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
tmp=$(mktemp -d /tmp/allegro5-e2e-XXXXXX)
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

# Starts Allegro 5 example $1 from folder $2 and waits for its 640x480
# window, focused.
start_example() {
    name=$1
    local from=$2
    [ -x "$dir/allegro5/$name" ] || fail "no example $dir/allegro5/$name"
    (cd "$from" && exec env PATH=/nonexistent "$dir/allegro5/$name") \
        >"$out/example.out" 2>"$out/example.err" &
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

# Esc ends the example with status 0 within 10 s.
stop_example() {
    hold Escape 0.25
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
# when given).
ae() {
    local a=$1 b=$2 region=${3:-}
    [ -n "$region" ] && a="${a}[$region]" b="${b}[$region]"
    timeout 30 compare -metric AE "$a" "$b" null: 2>&1 >/dev/null | sed 's/[^0-9].*//'
}

# Bounding box WxH+X+Y of the pixels that differ between two images.
diffbox() {
    timeout 30 convert "$1" "$2" -compose difference -composite -colorspace gray \
        -threshold 0 -format '%@' info:
}

# Holds key $1 for $2 seconds: the examples read the keys once a frame.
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
        kill -0 "$ex_pid" 2>/dev/null || fail "$name ended early"
    done
}

# Screenshot $1 equals the headless picture $2 (in region $3), pixel for pixel.
same_as() {
    local d
    d=$(ae "$out/$1.png" "$2" "${3:-}")
    [ "$d" = 0 ] || fail "$name: the window differs from the headless picture in $d pixels"
}

start_xvfb

# scroll: the view starts at the top left as headless; Right and Down move it.
start_example scroll "$dir"
shot scroll-start
(cd "$dir" && "$dir/allegro5/scroll" --frames 3 --shot "$tmp/scroll-headless.png") ||
    fail "scroll: the headless run failed"
same_as scroll-start "$tmp/scroll-headless.png"
hold Right 0.6
hold Down 0.6
shot scroll-moved
[ "$(ae "$out/scroll-start.png" "$out/scroll-moved.png")" -gt 10000 ] || fail "scroll: the arrows did not scroll"
stop_example
log "scroll: shows the headless picture, scrolls with the arrows"

# isometric: the ball walks by itself; away from its column the window shows
# what headless shows; Right scrolls the view.
start_example isometric "$dir"
shot isometric-a
sleep 1
shot isometric-b
[ "$(ae "$out/isometric-a.png" "$out/isometric-b.png")" -gt 50 ] || fail "isometric: the ball did not move"
(cd "$dir" && "$dir/allegro5/isometric" --frames 1 --shot "$tmp/isometric-headless.png") ||
    fail "isometric: the headless run failed"
same_as isometric-b "$tmp/isometric-headless.png" 300x480+0+0
hold Right 0.6
shot isometric-scrolled
[ "$(ae "$out/isometric-b.png" "$out/isometric-scrolled.png")" -gt 10000 ] || fail "isometric: Right did not scroll"
stop_example
log "isometric: the ball walks, the view scrolls"

# The game: the player falls onto the ground and stands as headless; walking
# right moves the sprite from its start, then the view scrolls; Space jumps.
start_example game "$assets"
shot_when_still game-01-standing
(cd "$assets" && "$dir/allegro5/game" --frames 150 --shot "$tmp/game-headless.png") ||
    fail "game: the headless run failed"
same_as game-01-standing "$tmp/game-headless.png" 639x479+0+0
xdotool keydown Right
sleep 0.7
shot game-02-walking
box=$(diffbox "$out/game-01-standing.png" "$out/game-02-walking.png")
log "walking changed $box"
IFS='x+' read -r w h x _ <<<"$box"
[ "$w" -ge 60 ] || fail "game: the sprite did not move right (changed area $box)"
[ "$h" -le 70 ] || fail "game: more than the sprite changed while walking from the start ($box)"
[ "$x" -le 130 ] || fail "game: the change does not start at the sprite's start position ($box)"
scrolled=
shot game-03-scroll-a
for _ in $(seq 30); do
    sleep 0.3
    shot game-04-scroll-b
    if [ "$(ae "$out/game-03-scroll-a.png" "$out/game-04-scroll-b.png" 60x480+0+0)" -gt 50 ]; then
        scrolled=yes
        break
    fi
    cp "$out/game-04-scroll-b.png" "$out/game-03-scroll-a.png"
done
xdotool keyup Right
[ -n "$scrolled" ] || fail "game: the view did not scroll while walking right"
shot_when_still game-05-before-jump
hold space 0.25
shot game-06-in-the-air
[ "$(ae "$out/game-05-before-jump.png" "$out/game-06-in-the-air.png")" -gt 200 ] ||
    fail "game: nothing moved after Space"
log "the jump changed $(diffbox "$out/game-05-before-jump.png" "$out/game-06-in-the-air.png")"
shot_when_still game-07-landed
stop_example
log "game: stands as headless, walks, scrolls, jumps"

log "PASS: screenshots in $out"
