#!/usr/bin/env bash
# examples_e2e.sh - runs every example in a real window under a virtual X
# display, sends it keys or clicks with xdotool, and checks what it shows;
# Esc must end each with status 0.
#
# Usage: examples_e2e.sh EXAMPLES_DIR OUT_DIR
#   EXAMPLES_DIR holds the example programs and their maps (build/examples).
# Exit status: 0 pass, 1 fail, 77 skipped (a needed program is missing).
set -uo pipefail

dir=$(realpath "${1:?examples folder}")
out=${2:?output folder}

log() { echo "examples_e2e: $*" >&2; }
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
tmp=$(mktemp -d /tmp/examples-e2e-XXXXXX)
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

# Starts example $1 from its folder (its map is NAME.fmp there) and waits for
# its 640x480 window, focused. PATH is cut so that a failure cannot open a
# blocking message box.
start_example() {
    name=$1
    [ -x "$dir/$name" ] || fail "no example $dir/$name"
    (cd "$dir" && exec env PATH=/nonexistent "./$name") >"$out/example.out" 2>"$out/example.err" &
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

# Holds key $1 for $2 seconds: the examples read the keys once a frame.
hold() {
    xdotool keydown "$1"
    sleep "$2"
    xdotool keyup "$1"
}

# The window at rest shows what the example draws headless (the window's
# colours pass through the display's conversion, hence a small fuzz).
same_as_headless() {
    local frames=$1
    shift
    "$dir/$name" --frames "$frames" --shot "$tmp/$name-headless.png" "$@" "$dir/$name.fmp" ||
        fail "$name: the headless run failed"
    local d
    d=$(ae "$out/$name-start.png" "$tmp/$name-headless.png" "" 3)
    [ "$d" -lt 200 ] || fail "$name: the window differs from the headless picture in $d pixels"
}

start_xvfb

# scroll: the view starts at the top left as headless; Right and Down move it.
start_example scroll
shot scroll-start
same_as_headless 3
hold Right 0.6
hold Down 0.6
shot scroll-moved
[ "$(ae "$out/scroll-start.png" "$out/scroll-moved.png")" -gt 10000 ] || fail "scroll: the arrows did not scroll"
stop_example
log "scroll: scrolls with the arrows"

# isometric: the ball walks by itself; Right scrolls the view.
start_example isometric
shot isometric-a
sleep 1
shot isometric-b
[ "$(ae "$out/isometric-a.png" "$out/isometric-b.png")" -gt 50 ] || fail "isometric: the ball did not move"
hold Right 0.6
shot isometric-scrolled
[ "$(ae "$out/isometric-b.png" "$out/isometric-scrolled.png")" -gt 10000 ] || fail "isometric: Right did not scroll"
stop_example
log "isometric: the ball walks, the view scrolls"

# parallax: Right scrolls the map and, slower, the backdrop.
start_example parallax
shot parallax-start
same_as_headless 3
hold Right 0.6
shot parallax-moved
[ "$(ae "$out/parallax-start.png" "$out/parallax-moved.png")" -gt 10000 ] || fail "parallax: Right did not scroll"
stop_example
log "parallax: scrolls over its backdrop"

# animation: the blocks change by themselves.
start_example animation
shot animation-a
sleep 0.4
shot animation-b
[ "$(ae "$out/animation-a.png" "$out/animation-b.png")" -gt 1000 ] || fail "animation: nothing moved"
stop_example
log "animation: the blocks animate"

# memory: the map decoded from memory shows as headless.
start_example memory
shot memory-start
same_as_headless 3
stop_example
log "memory: the map from memory shows"

# click: a click in the middle of cell (3, 5)'s diamond changes that diamond
# and nothing far from it.
start_example click
xdotool mousemove --window "$wid" 600 460
sleep 0.3
shot click-before
xdotool mousemove --window "$wid" 224 80
sleep 0.3
xdotool mousedown 1
sleep 0.25
xdotool mouseup 1
xdotool mousemove --window "$wid" 600 460
sleep 0.5
shot click-after
[ "$(ae "$out/click-before.png" "$out/click-after.png" 40x16+204+72)" -gt 400 ] ||
    fail "click: the clicked diamond did not change"
[ "$(ae "$out/click-before.png" "$out/click-after.png" 640x40+0+200)" = 0 ] ||
    fail "click: cells far from the click changed"
stop_example
log "click: a click changes the cell under it"

log "PASS: screenshots in $out"
