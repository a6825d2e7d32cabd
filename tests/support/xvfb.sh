# Sourced by the end-to-end scripts: a private X server and helpers.
# start_xvfb [WxHxD]: starts Xvfb on a free display, exports DISPLAY.
start_xvfb() {
    geom=${1:-640x480x24}
    dfile=$(mktemp)
    # The server picks a free display itself and writes its number.
    Xvfb -displayfd 9 -noreset -nolisten tcp -screen 0 "$geom" 9>"$dfile" >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 1 100); do
        [ -s "$dfile" ] && break
        kill -0 $XVFB_PID 2>/dev/null || break
        sleep 0.1
    done
    n=$(head -n 1 "$dfile")
    rm -f "$dfile"
    [ -n "$n" ] || { echo "cannot start Xvfb" >&2; return 1; }
    export DISPLAY=:$n
    for _ in $(seq 1 50); do
        xset q >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "Xvfb :$n does not answer" >&2
    return 1
}
stop_xvfb() { [ -n "${XVFB_PID:-}" ] && kill $XVFB_PID 2>/dev/null; wait $XVFB_PID 2>/dev/null; true; }

# shot FILE: the whole screen as PNG.
shot() { import -window root "$1" 2>/dev/null; }
# colours FILE: number of distinct colours.
colours() { convert "$1" -format '%k' info:; }
# same A B: exit 0 when two screenshots are identical.
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = "0" ]; }
# wait_window NAME: window id of the first window with that name.
wait_window() { timeout 20 xdotool search --sync --name "$1" 2>/dev/null | head -n 1; }
# press KEY [SECONDS]: holds a key in the focused window.
press() { xdotool keydown "$1"; sleep "${2:-0.15}"; xdotool keyup "$1"; sleep 0.1; }
fail() { echo "FAIL: $*" >&2; exit 1; }
