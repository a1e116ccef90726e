# xvfb.sh - sourced by the end-to-end scripts: start_xvfb starts a virtual X
# display for the program under test. The caller provides $tmp (a private
# folder), $out (where xvfb.log goes) and the functions log and fail; it gets
# DISPLAY exported and xvfb_pid set, and stops the server by that pid.
#
# The display number is drawn at random from a high range rather than left to
# -displayfd: Xvfb makes no lock files here, so two servers choosing the
# lowest free number at once would take the same one, and the second would
# unlink the first's socket. -displayfd still tells when the server is ready.
# -noreset: without it the server resets whenever its last client leaves (an
# xdotool query, or a program that quit), and a program connecting meanwhile
# fails or crashes in Allegro's start-up.
start_xvfb() {
    local try d n
    for try in $(seq 20); do
        d=$(((RANDOM % 800) + 100))
        [ -e "/tmp/.X11-unix/X$d" ] && continue
        : >"$tmp/display"
        Xvfb ":$d" -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$tmp/display" \
            2>"$out/xvfb.log" &
        xvfb_pid=$!
        n=0
        until [ -s "$tmp/display" ] && grep -q '^[0-9]' "$tmp/display"; do
            kill -0 "$xvfb_pid" 2>/dev/null || break
            n=$((n + 1))
            [ $n -gt 100 ] && fail "Xvfb gave no display number within 10 s"
            sleep 0.1
        done
        if kill -0 "$xvfb_pid" 2>/dev/null; then
            export DISPLAY=":$d"
            log "Xvfb on $DISPLAY"
            return 0
        fi
        xvfb_pid=
    done
    fail "Xvfb did not start on any of 20 displays"
}
