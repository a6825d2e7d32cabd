# Sourced by the end-to-end scripts: a private X server and helpers.
# start_xvfb [WxHxD]: starts Xvfb on a free display, exports DISPLAY.
start_xvfb() {
    geom=${1:-640x480x24}
    for n in $(seq 40 140); do
        [ -e /tmp/.X$n-lock ] && continue
        Xvfb :$n -noreset -nolisten tcp -screen 0 "$geom" >/dev/null 2>&1 &
        XVFB_PID=$!
        export DISPLAY=:$n
        for _ in $(seq 1 100); do
            if xset q >/dev/null 2>&1; then return 0; fi
            kill -0 $XVFB_PID 2>/dev/null || break
            sleep 0.1
        done
        kill $XVFB_PID 2>/dev/null
    done
    echo "cannot start Xvfb" >&2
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
