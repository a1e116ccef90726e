#!/usr/bin/env bash
# fmpview_e2e.sh - runs the real map viewer in a virtual X display, drives it
# with keys and the mouse, and checks what its status bar says (--log) and
# the screenshots it saves; or checks that it refuses to start.
#
# Usage: fmpview_e2e.sh view|failures FMPVIEW FMPRENDER E2E_MAPS SAMPLE_FMP OUT_DIR
#   view      the sample level: its animations run, scrolling by keys and a
#             mouse drag, a pass toggled, a known cell hovered, a screenshot
#             (P) equal to fmprender's picture of the same view, Esc; then a
#             staggered map written by E2E_MAPS: cells under the mouse with
#             the click mask, layers switched, a screenshot, all layers at
#             once (A) and their screenshot equal to fmprender --layer all's,
#             Esc; and a map of
#             see-through blocks over a parallax picture, scrolled, its
#             screenshot equal to fmprender's with the same backdrop.
#   failures  no display, a missing map, a broken map, a missing parallax
#             picture: each ends at once with a message, status 2 for a file
#             that cannot be read and 1 for the rest.
# Exit status: 0 pass, 1 fail, 77 skipped (a needed program is missing).
set -uo pipefail

mode=${1:?mode}
viewer=$(realpath "${2:?fmpview}")
render=$(realpath "${3:?fmprender}")
mkmaps=$(realpath "${4:?e2e maps tool}")
sample=${5:?sample map}
out=${6:?output folder}

log() { echo "fmpview_e2e: $*" >&2; }
fail() {
    log "FAIL: $*"
    for f in "$out"/viewer.err "$out"/xvfb.log; do
        [ -s "$f" ] && { log "--- $f"; tail -n 20 "$f" >&2; }
    done
    exit 1
}

for tool in Xvfb xdotool import compare convert timeout; do
    command -v "$tool" >/dev/null || { log "SKIP: $tool is not installed (scripts/deps e2e)"; exit 77; }
done
[ -x "$viewer" ] || fail "no fmpview at $viewer"

mkdir -p "$out"
rm -f "$out"/*.png "$out"/viewer.err "$out"/viewer.out "$out"/xvfb.log
tmp=$(mktemp -d /tmp/fmpview-e2e-XXXXXX)
xvfb_pid=
viewer_pid=

# Every way out stops what this script started, by pid.
cleanup() {
    if [ -n "$viewer_pid" ] && kill -0 "$viewer_pid" 2>/dev/null; then
        kill "$viewer_pid" 2>/dev/null
        sleep 0.5
        kill -9 "$viewer_pid" 2>/dev/null
    fi
    if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
        kill "$xvfb_pid" 2>/dev/null
        sleep 0.2
        kill -9 "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# start_xvfb: a virtual display with its own random number (xvfb.sh).
. "$(dirname "$0")/xvfb.sh"

# The viewer with its arguments; env options (-u DISPLAY) before a "--".
# PATH is cut so that no message box can open.
start_viewer() {
    local envopts=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        envopts+=("$1")
        shift
    done
    [ "${1:-}" = -- ] && shift
    env "${envopts[@]}" PATH=/nonexistent "$viewer" "$@" >"$out/viewer.out" 2>"$out/viewer.err" &
    viewer_pid=$!
}

# Waits up to $1 seconds for the viewer to end; its status in viewer_rc.
wait_viewer() {
    local n=0 limit=$(($1 * 10))
    while kill -0 "$viewer_pid" 2>/dev/null; do
        n=$((n + 1))
        [ $n -gt $limit ] && return 1
        sleep 0.1
    done
    wait "$viewer_pid"
    viewer_rc=$?
    viewer_pid=
}

# Waits up to 10 s for a line of the log (the status bar) matching the
# extended pattern $1, among the lines after the first log_from; the last
# such line is left in logline.
log_from=0
wait_log() {
    local n=0
    while :; do
        logline=$(tail -n +"$((log_from + 1))" "$out/viewer.err" | grep -E -- "$1" | tail -n1)
        [ -n "$logline" ] && return 0
        n=$((n + 1))
        [ $n -gt 100 ] && fail "the status bar never showed /$1/"
        kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended early"
        sleep 0.1
    done
}

# The view's scroll position from the last view line of the log: sets vx, vy.
last_view() {
    local l
    l=$(grep -E -o ' view -?[0-9]+,-?[0-9]+ ' "$out/viewer.err" | tail -n1)
    IFS=', ' read -r _ vx vy <<<"${l# }"
}

ae() {
    timeout 30 compare -metric AE "$1" "$2" null: 2>&1 >/dev/null | sed 's/[^0-9].*//'
}

shot() {
    timeout 20 import -window "$wid" "$out/$1.png" || fail "cannot take screenshot $1"
}

# Holds key $1 for $2 seconds: keys held are read once a frame.
hold() {
    xdotool keydown "$1"
    sleep "${2:-0.25}"
    xdotool keyup "$1"
}

# Finds the viewer's 640x480 window and gives it the focus (no window
# manager does): wid.
find_window() {
    wid=
    local geom=
    for _ in $(seq 100); do
        wid=$(xdotool search --name '^fmpview' 2>/dev/null | head -n1)
        if [ -n "$wid" ]; then
            geom=$(xdotool getwindowgeometry "$wid" 2>/dev/null | sed -n 's/.*Geometry: //p')
            [ "$geom" = 640x480 ] && break
        fi
        kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended before opening its window"
        sleep 0.1
    done
    [ -n "$wid" ] || fail "no fmpview window within 10 s"
    [ "$geom" = 640x480 ] || fail "the window is $geom, not 640x480"
    timeout 10 xdotool windowfocus --sync "$wid" || fail "cannot focus the viewer's window"
}

# Saves a screenshot with P after stepping the paused animations to tick $1
# from their start, and checks that its map area (640x448) is fmprender's
# picture of the same view at the same tick (further fmprender options
# after $2). $2 names the copy kept.
screenshot_matches() {
    local ticks=$1 name=$2 saved
    shift 2
    xdotool key r
    for _ in $(seq "$ticks"); do
        xdotool key period
    done
    wait_log "anim paused at tick $ticks\$"
    last_view
    rm -f "$tmp"/maps/*-[0-9][0-9][0-9].png
    # Only a note that comes after the key says where this screenshot went.
    log_from=$(wc -l <"$out/viewer.err")
    xdotool key p
    wait_log ' saved .*\.png'
    log_from=0
    saved=${logline##* saved }
    [ -f "$saved" ] || fail "the screenshot $saved is not there"
    case "$saved" in "$tmp"/maps/*) ;; *) fail "the screenshot $saved is not beside the map" ;; esac
    cp "$saved" "$out/$name.png"
    "$render" "$map" -o "$out/$name-fmprender.png" --view "$vx,$vy,640,448" --ticks "$ticks" "$@" ||
        fail "fmprender could not draw the view $vx,$vy"
    local d
    d=$(ae "$out/$name.png[640x448+0+0]" "$out/$name-fmprender.png")
    [ "$d" = 0 ] || fail "the screenshot of view $vx,$vy differs from fmprender's in $d pixels"
    log "screenshot at $vx,$vy tick $ticks equals fmprender's"
}

quit_with_esc() {
    xdotool key Escape
    wait_viewer 10 || fail "the viewer did not end within 10 s of Esc"
    [ "$viewer_rc" = 0 ] || fail "the viewer ended with status $viewer_rc after Esc"
}

view_sample() {
    [ -f "$sample" ] || fail "no sample map at $sample (build the assets target)"
    map=$tmp/maps/sample.fmp
    cp "$sample" "$map"
    start_viewer -- "$map" --log
    find_window
    wait_log '^sample\.fmp  layer 0  view 0,0 640x448  zoom 1x'

    # To the bottom edge: a torch burns in column 0, rows 11 and 16.
    xdotool key Next
    wait_log ' view 0,320 '
    # Shots until the torches' column changes: a bouncing animation can show
    # the same frame again at any distance, so no one pair of times is sure.
    sleep 0.3
    shot 01-torch-a
    local moved=
    for _ in $(seq 20); do
        sleep 0.15
        shot 02-torch-b
        if [ "$(ae "$out/01-torch-a.png[32x256+0+0]" "$out/02-torch-b.png[32x256+0+0]")" -gt 0 ]; then
            moved=yes
            break
        fi
    done
    [ -n "$moved" ] || fail "the torches do not animate"

    # Right arrow held: the view scrolls right.
    hold Right 0.5
    sleep 0.2
    last_view
    [ "$vx" -gt 0 ] && [ "$vy" = 320 ] || fail "the right arrow left the view at $vx,$vy"
    local x0=$vx
    # A drag 100 left and 60 down moves the view 100 right and 60 up.
    xdotool mousemove --window "$wid" 300 200
    sleep 0.2
    xdotool mousedown 1
    sleep 0.2
    xdotool mousemove --window "$wid" 250 230
    sleep 0.2
    xdotool mousemove --window "$wid" 200 260
    sleep 0.2
    xdotool mouseup 1
    wait_log " view $((x0 + 100)),260 "
    # A frame must see the button up before the mouse moves on, or the move
    # would still drag.
    sleep 0.3
    log "scrolled by keys to $x0,320 and dragged to $((x0 + 100)),260"

    # Hover a ground cell: row 21 is solid ground everywhere.
    local hx=16 hy=$((21 * 32 - 260 + 5)) col
    col=$(((x0 + 100 + hx) / 32))
    xdotool mousemove --window "$wid" "$hx" "$hy"
    wait_log "^cell $col,21 value [0-9]+ block [0-9]+ gfx [0-9]+,-,-,- flags solid user "
    log "hovered: $logline"

    # The background pass off and on again.
    xdotool key b
    wait_log '^draw fg1  anim 30 ticks/s$'
    sleep 0.2
    shot 03-no-background
    xdotool key b
    wait_log '^draw bg fg1  anim 30 ticks/s$'

    # Paused, restarted and stepped: the screenshot is fmprender's picture.
    xdotool mousemove --window "$wid" 700 700
    xdotool key space
    wait_log 'anim paused at tick'
    screenshot_matches 9 04-sample
    quit_with_esc
}

view_staggered() {
    map=$tmp/maps/stagger.fmp
    "$mkmaps" "$tmp/maps" || fail "the e2e maps could not be written"
    start_viewer -- "$map" --log
    find_window
    wait_log '^stagger\.fmp  layer 0  view 0,0 '
    # At scroll 0 cell (c, 2p) is drawn from (-32 + 64c, -16 + 32p), odd rows
    # 32, 16 further on; the click mask is the block's diamond.
    xdotool mousemove --window "$wid" 192 96
    wait_log '^cell 3,6 value 2 block 2 gfx 4,-,-,- flags solid,collide2 user 4242,0,0,0,0,0,7$'
    xdotool mousemove --window "$wid" 162 82
    wait_log '^cell 2,5 value 0 block 0 '
    xdotool mousemove --window "$wid" 221 109
    wait_log '^cell 3,7 value 0 block 0 '
    log "the click mask decides the cells under the mouse"
    # A click pins the cell; the status keeps it while the mouse moves on.
    xdotool mousemove --window "$wid" 192 96
    sleep 0.2
    xdotool click 1
    wait_log '^pinned cell 3,6 value 2 block 2 '
    xdotool mousemove --window "$wid" 400 300
    sleep 0.3
    grep -E '^(pinned )?cell' "$out/viewer.err" | tail -n1 | grep -q '^pinned cell 3,6 ' ||
        fail "the status left the pinned cell"
    xdotool click 3
    wait_log '^cell [0-9]+,[0-9]+ value' # unpinned: the cell under the mouse again
    log "a click pins a cell, a right click unpins it"

    xdotool key 1
    wait_log 'layer 1  view'
    xdotool mousemove --window "$wid" 224 112
    wait_log '^cell 3,7 value 1 block 1 gfx 3,-,-,- flags solid '
    xdotool key 5
    wait_log 'no layer 5 \(layers: 0, 1\)'
    xdotool key 0
    wait_log 'layer 0  view .*  layer 0$'
    log "layers switched"

    xdotool mousemove --window "$wid" 700 700
    xdotool key space
    wait_log 'anim paused at tick'
    screenshot_matches 0 05-staggered
    # Every layer, bottom to top, as fmprender --layer all draws them.
    xdotool key a
    wait_log '^draw all-layers bg fg1  anim paused'
    screenshot_matches 0 06-staggered-all-layers --layer all
    quit_with_esc
}

view_parallax() {
    map=$tmp/maps/seethrough.fmp
    local pic=$tmp/sky.png
    timeout 30 convert -size 200x150 gradient:navy-orange -depth 8 "PNG24:$pic" ||
        fail "cannot make the parallax picture"
    start_viewer -- "$map" --parallax "$pic" --log
    find_window
    wait_log '^draw bg fg1 seethrough  anim 30 ticks/s$'
    # Scrolled right and down by odd amounts: the backdrop moves at half speed.
    hold Right 0.3
    wait_log ' view [1-9][0-9]*,0 '
    last_view
    local x0=$vx
    xdotool mousemove --window "$wid" 300 300
    sleep 0.2
    xdotool mousedown 1
    sleep 0.2
    xdotool mousemove --window "$wid" 263 283
    sleep 0.2
    xdotool mouseup 1
    wait_log " view $((x0 + 37)),17 "
    sleep 0.3
    xdotool mousemove --window "$wid" 700 700
    xdotool key space
    wait_log 'anim paused at tick'
    screenshot_matches 0 07-parallax --parallax "$pic"
    quit_with_esc
}

view() {
    mkdir -p "$tmp/maps"
    start_xvfb
    view_sample
    view_staggered
    view_parallax
    log "PASS: screenshots in $out"
}

# Runs the viewer (env options, --, arguments) and expects the status $1
# within 20 s and a message on stderr matching the pattern $2.
refuses() {
    local status=$1 want=$2
    shift 2
    start_viewer "$@"
    wait_viewer 20 || fail "the viewer still runs (wanted a refusal: $want)"
    [ "$viewer_rc" = "$status" ] || fail "status $viewer_rc, not $status (wanted: $want)"
    grep -q -E -- "$want" "$out/viewer.err" || fail "no message matching '$want' on stderr"
    log "refused: $(head -n1 "$out/viewer.err")"
}

failures() {
    start_xvfb
    [ -f "$sample" ] || fail "no sample map at $sample (build the assets target)"
    printf 'FORM\0\0\0\4FMAX' >"$tmp/broken.fmp"
    refuses 1 'cannot start the Allegro library' -u DISPLAY -- "$sample"
    refuses 2 "cannot load the map \"$tmp/none.fmp\": cannot open.*\\(MAPERR_NOOPEN\\)" \
        -- "$tmp/none.fmp"
    mkfifo "$tmp/fifo.fmp"
    refuses 2 "cannot load the map \"$tmp/fifo.fmp\": not a regular file" -- "$tmp/fifo.fmp"
    refuses 1 "cannot load the map \"$tmp/broken.fmp\": .*type is not FMAP \\(MAPERR_BADFILE, at byte 8\\)" \
        -- "$tmp/broken.fmp"
    refuses 2 "cannot read the parallax picture \"$tmp/none.png\": No such file" \
        -- "$sample" --parallax "$tmp/none.png"
    refuses 1 "has no layer 3 \\(layers present: 0\\)" -- "$sample" --layer 3
    log "PASS"
}

case "$mode" in
view) view ;;
failures) failures ;;
*) fail "unknown mode $mode" ;;
esac
