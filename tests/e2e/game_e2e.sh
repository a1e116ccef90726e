#!/usr/bin/env bash
# game_e2e.sh - plays the real game in a virtual X display and checks what it
# shows, or checks that it refuses to start without its files.
#
# Usage: game_e2e.sh play|failures GAME ASSETS_DIR OUT_DIR
#        game_e2e.sh hostile GAME ASSETS_DIR OUT_DIR FMPBUILD ART_DIR
#   play      runs GAME from ASSETS_DIR ("guy.bmp", "sample.fmp"), walks right,
#             jumps, quits with Esc; screenshots are left in OUT_DIR.
#   failures  runs GAME without its sprite sheet, with a broken map and
#             without a display; each must end at once with status 1 and a
#             message naming what failed.
#   hostile   runs GAME on maps given by path and built here by FMPBUILD
#             (with the tileset in ART_DIR): a 1x1 map, a map 96 pixels
#             wide, a FIFO and a broken "guy.bmp" each end at once with
#             status 1 and their message, never a hang; on a map 160 pixels
#             high the player walks.
# Exit status: 0 pass, 1 fail, 77 skipped (a needed program is missing).
set -uo pipefail

mode=${1:?mode}
game=$(realpath "${2:?game}")
assets=${3:?assets folder}
out=${4:?output folder}
fmpbuild=${5:-}
art=${6:-}

log() { echo "game_e2e: $*" >&2; }
fail() {
    log "FAIL: $*"
    for f in "$out"/game.err "$out"/xvfb.log; do
        [ -s "$f" ] && { log "--- $f"; tail -n 20 "$f" >&2; }
    done
    exit 1
}

for tool in Xvfb xdotool import compare convert timeout; do
    command -v "$tool" >/dev/null || { log "SKIP: $tool is not installed (scripts/deps e2e)"; exit 77; }
done
[ -x "$game" ] || fail "no game binary at $game"

mkdir -p "$out"
rm -f "$out"/*.png "$out"/game.out "$out"/game.err "$out"/xvfb.log
tmp=$(mktemp -d /tmp/game-e2e-XXXXXX)
xvfb_pid=
game_pid=

# Every way out stops what this script started, by pid.
cleanup() {
    if [ -n "$game_pid" ] && kill -0 "$game_pid" 2>/dev/null; then
        kill "$game_pid" 2>/dev/null
        sleep 0.5
        kill -9 "$game_pid" 2>/dev/null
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

# The game, started from folder $1 with its output in the output folder,
# given the arguments in the array game_args; further arguments are options
# of env (such as -u DISPLAY). PATH is cut so that a start-up failure cannot
# open a blocking message box (the library then prints the message instead).
game_args=()
start_game() {
    local dir=$1
    shift
    (cd "$dir" && exec env "$@" PATH=/nonexistent "$game" "${game_args[@]}") \
        >"$out/game.out" 2>"$out/game.err" &
    game_pid=$!
}

# Waits up to $1 seconds for the game to end and leaves its exit status in
# game_rc; false when it is still running.
wait_game() {
    local n=0 limit=$(($1 * 10))
    while kill -0 "$game_pid" 2>/dev/null; do
        n=$((n + 1))
        [ $n -gt $limit ] && return 1
        sleep 0.1
    done
    wait "$game_pid"
    game_rc=$?
    game_pid=
}

# Number of pixels that differ between two images, optionally within a
# region WxH+X+Y of both.
ae() {
    local a=$1 b=$2 region=${3:-}
    if [ -n "$region" ]; then
        a="${a}[$region]"
        b="${b}[$region]"
    fi
    timeout 30 compare -metric AE "$a" "$b" null: 2>&1 >/dev/null | sed 's/[^0-9].*//'
}

# Bounding box WxH+X+Y of the pixels that differ between two images.
diffbox() {
    timeout 30 convert "$1" "$2" -compose difference -composite -colorspace gray \
        -threshold 0 -format '%@' info:
}

shot() {
    timeout 20 import -window "$wid" "$out/$1.png" || fail "cannot take screenshot $1"
}

# Takes screenshots until two in a row are the same (the player stands and the
# view is still), keeping the last as $1.png.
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
        kill -0 "$game_pid" 2>/dev/null || fail "the game ended early"
    done
}

# Holds key $1 for a moment: a tap could fall between two frames, and the
# game only sees keys held when it reads them.
press() {
    xdotool keydown "$1"
    sleep 0.25
    xdotool keyup "$1"
}

# Waits for the game's 640x480 window and gives it the focus; its id is left
# in wid.
await_window() {
    # The library makes its window at a default size and then sets the mode's.
    wid=
    local geom=
    for _ in $(seq 100); do
        wid=$(xdotool search --name '^game$' 2>/dev/null | head -n1)
        if [ -n "$wid" ]; then
            geom=$(xdotool getwindowgeometry "$wid" 2>/dev/null | sed -n 's/.*Geometry: //p')
            [ "$geom" = 640x480 ] && break
        fi
        kill -0 "$game_pid" 2>/dev/null || fail "the game ended before opening its window"
        sleep 0.1
    done
    [ -n "$wid" ] || fail "no game window within 10 s"
    [ "$geom" = 640x480 ] || fail "the window is $geom, not 640x480"
    # Without a window manager nothing gives the window the focus; the
    # library only updates its key states for the focused window.
    timeout 10 xdotool windowfocus --sync "$wid" || fail "cannot focus the game window"
}

play() {
    if [ ! -f "$assets/guy.bmp" ] || [ ! -f "$assets/sample.fmp" ]; then
        fail "no guy.bmp and sample.fmp in $assets (build the assets target)"
    fi
    start_xvfb
    start_game "$assets"

    await_window

    # The player falls onto the ground from its start position and stands.
    shot_when_still 01-standing

    # Walking right from the start: the view stays at the left edge, so only
    # the sprite's area changes.
    xdotool keydown Right
    sleep 0.7
    shot 02-walking
    local box w h x
    box=$(diffbox "$out/01-standing.png" "$out/02-walking.png")
    log "walking changed $box"
    IFS='x+' read -r w h x _ <<<"$box"
    [ "$w" -ge 60 ] || fail "the sprite did not move right (changed area $box)"
    [ "$h" -le 70 ] || fail "more than the sprite changed while walking from the start ($box)"
    [ "$x" -le 130 ] || fail "the change does not start at the sprite's start position ($box)"

    # Still walking: once the player's centre reaches the middle the view
    # scrolls, and the strip left of the sprite changes between two shots.
    local scrolled=
    shot 03-scroll-a
    for _ in $(seq 30); do
        sleep 0.3
        shot 04-scroll-b
        if [ "$(ae "$out/03-scroll-a.png" "$out/04-scroll-b.png" 60x480+0+0)" -gt 50 ]; then
            scrolled=yes
            break
        fi
        cp "$out/04-scroll-b.png" "$out/03-scroll-a.png"
    done
    [ -n "$scrolled" ] || fail "the view did not scroll while walking right"
    # A second more of scrolling, so that the pair shows it plainly.
    sleep 1
    shot 04-scroll-b
    xdotool keyup Right
    [ "$(ae "$out/03-scroll-a.png" "$out/04-scroll-b.png" 200x480+0+0)" -gt 1000 ] ||
        fail "the view stopped scrolling"

    # A jump: the sprite rises (or the view follows it up), then it lands and
    # the picture comes to rest again.
    shot_when_still 05-before-jump
    press space
    shot 06-in-the-air
    [ "$(ae "$out/05-before-jump.png" "$out/06-in-the-air.png")" -gt 200 ] ||
        fail "nothing moved after Space"
    log "the jump changed $(diffbox "$out/05-before-jump.png" "$out/06-in-the-air.png")"
    shot_when_still 07-landed

    # Esc ends the game with status 0.
    press Escape
    wait_game 10 || fail "the game did not end within 10 s of Esc"
    [ "$game_rc" = 0 ] || fail "the game ended with status $game_rc after Esc"
    log "PASS: screenshots in $out"
}

# Runs the game from folder $1 (env options after $2) and expects status 1
# within 20 s and a message on stderr matching the pattern $2.
refuses() {
    local dir=$1 want=$2
    shift 2
    start_game "$dir" "$@"
    wait_game 20 || fail "the game still runs from $dir (wanted a refusal: $want)"
    [ "$game_rc" = 1 ] || fail "status $game_rc, not 1 (wanted: $want)"
    grep -q -- "$want" "$out/game.err" || fail "no message matching '$want' on stderr"
    log "refused: $(head -n1 "$out/game.err")"
}

failures() {
    start_xvfb
    mkdir "$tmp/empty" "$tmp/badmap"
    refuses "$tmp/empty" 'sprite sheet "guy.bmp": no such file'
    if [ -f "$assets/guy.bmp" ]; then
        cp "$assets/guy.bmp" "$tmp/badmap/"
        printf 'FORM\0\0\0\4FMAX' >"$tmp/badmap/sample.fmp"
        refuses "$tmp/badmap" 'map "sample.fmp": not a valid map file'
        rm "$tmp/badmap/sample.fmp"
        refuses "$tmp/badmap" 'map "sample.fmp": the file cannot be opened'
    else
        log "no $assets/guy.bmp: the map refusals are not checked"
    fi
    refuses "$tmp/empty" 'cannot start the Allegro library' -u DISPLAY
    log "PASS"
}

# A level of w x h blocks of 32x32 (sky above, the bottom `solid` rows of
# brick) built by fmpbuild into $tmp/NAME.fmp.
build_map() {
    local name=$1 w=$2 h=$3 solid=$4 r
    {
        printf '[map]\ntileset = sample-tiles.png\nblocksize = 32x32\ntype = 1\n'
        printf 'byteorder = little\ndepth = 16\n[legend]\n. bg=1\n# bg=34 solid\n[layer 0]\n'
        for r in $(seq "$h"); do
            if [ "$r" -gt $((h - solid)) ]; then printf '%*s\n' "$w" '' | tr ' ' '#'; else printf '%*s\n' "$w" '' | tr ' ' '.'; fi
        done
    } >"$tmp/$name.level"
    "$fmpbuild" "$tmp/$name.level" -T "$art" -o "$tmp/$name.fmp" >"$out/fmpbuild.log" 2>&1 ||
        fail "fmpbuild could not build $name: $(cat "$out/fmpbuild.log")"
}

# A 400x64 8-bit BMP compressed as RLE8 whose runs of 255 go on far past the
# picture: the library's own BMP loader corrupted its heap on it.
broken_sheet() {
    {
        printf 'BM\x36\x24\0\0\0\0\0\0\x36\x04\0\0'                      # 14-byte file header
        printf '\x28\0\0\0\x90\x01\0\0\x40\0\0\0\x01\0\x08\0\x01\0\0\0' # 400x64, 8 bits, RLE8
        printf '\0\x20\0\0\x13\x0b\0\0\x13\x0b\0\0\0\x01\0\0\0\0\0\0'
        head -c 1024 /dev/zero
        for _ in $(seq 4096); do printf '\xff\x01'; done
    } >"$1"
}

hostile() {
    [ -x "$fmpbuild" ] || fail "no fmpbuild at '$fmpbuild'"
    [ -f "$art/sample-tiles.png" ] || fail "no sample-tiles.png in '$art' (build the assets target)"
    [ -f "$assets/guy.bmp" ] && [ -f "$assets/sample.fmp" ] || fail "no guy.bmp and sample.fmp in $assets"
    start_xvfb
    mkdir "$tmp/play" "$tmp/sheet"
    cp "$assets/guy.bmp" "$tmp/play/"
    build_map tiny 1 1 1
    build_map narrow 3 10 2
    build_map low 10 5 1

    game_args=("$tmp/tiny.fmp")
    refuses "$tmp/play" "the map \"$tmp/tiny.fmp\" is 32x32 pixels, too small to hold the 50x64 player"
    game_args=("$tmp/narrow.fmp")
    refuses "$tmp/play" "the map \"$tmp/narrow.fmp\" is 96x320 pixels, too small to hold the 50x64 player"
    mkfifo "$tmp/play/map.fifo"
    game_args=(map.fifo)
    refuses "$tmp/play" 'the map "map.fifo": not a regular file'
    cp "$assets/sample.fmp" "$tmp/sheet/"
    broken_sheet "$tmp/sheet/guy.bmp"
    game_args=()
    refuses "$tmp/sheet" 'cannot load the sprite sheet "guy.bmp": '

    # Usage errors: status 2, before anything starts.
    game_args=(a.fmp b.fmp)
    start_game "$tmp/play"
    wait_game 20 || fail "the game still runs with two maps given"
    [ "$game_rc" = 2 ] || fail "status $game_rc with two maps given, not 2"

    # The map given by path, 160 pixels high: the player starts inside it,
    # falls onto the ground and walks; the window shows the map at its
    # top-left corner.
    game_args=("$tmp/low.fmp")
    start_game "$tmp/play"
    await_window
    shot_when_still 11-low-standing
    xdotool keydown Right
    sleep 0.7
    shot 12-low-walking
    xdotool keyup Right
    local box w
    box=$(diffbox "$out/11-low-standing.png" "$out/12-low-walking.png")
    log "walking on the low map changed $box"
    IFS='x+' read -r w _ <<<"$box"
    [ "$w" -ge 60 ] || fail "the player did not walk on the low map (changed area $box)"
    press Escape
    wait_game 10 || fail "the game did not end within 10 s of Esc"
    [ "$game_rc" = 0 ] || fail "the game ended with status $game_rc after Esc"
    log "PASS: screenshots in $out"
}

case "$mode" in
play) play ;;
failures) failures ;;
hostile) hostile ;;
*) fail "unknown mode $mode" ;;
esac
