#!/bin/bash
# The SDL front end end to end, under Xvfb: `quox -v sdl -s sdl` shows the
# built-in game on the full-screen surface, takes held keys through the key
# state (a held Left moves the ship for as long as it is held, which the
# game's replay log shows frame by frame), runs twice as many frames with
# left Shift held, ignores mouse button 3 without a dock tile, and plays its
# sound through SDL's audio thread into the disk driver's file. A key that
# acts once acts once per press however long it is held; closing the window
# quits, also while the sound device holds the program back; the quit
# signals end it with battery RAM written; and an X display that cannot be
# opened ends it with status 255 unless the user names another SDL driver.
# Usage: sdl_e2e.sh /path/to/quox
set -u
. "$(dirname "$0")/../support/e2e.bash"
. "$(dirname "$0")/counting_gb.bash"
e2e_start "$1"
e2e_need Xvfb xdotool xwd od cc
e2e_xvfb

export SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=20

screen_drawn() { [ "$(e2e_colours)" -gt 1 ]; }

# One play: start at the title with x, hold Left (with left Shift when $2 is
# "ff") for a second, save the state with s, quit with q. Leaves the home in
# $RUN_HOME and the sample stream in $RUN_AUDIO.
play() {
    RUN_HOME=$(e2e_home "$1")
    RUN_AUDIO="$E2E_DIR/$1.raw"
    HOME=$RUN_HOME SDL_DISKAUDIOFILE=$RUN_AUDIO "$QUOX" -v sdl -s sdl >"$E2E_DIR/$1.out" 2>"$E2E_DIR/$1.err" &
    local pid=$!
    E2E_PIDS+=($pid)
    e2e_wait_for 10 screen_drawn || fail "the title never reached the screen ($1)"
    [ "$1" = plain ] && shot_colours=$(e2e_colours)
    local size0
    size0=$(stat -c %s "$RUN_AUDIO" 2>/dev/null || echo 0)
    xdotool keydown x; sleep 0.3; xdotool keyup x
    sleep 0.3
    [ "$2" = ff ] && xdotool keydown Shift_L
    xdotool keydown Left; sleep 1; xdotool keyup Left
    [ "$2" = ff ] && xdotool keyup Shift_L
    xdotool click 3  # no -D: the surface stays
    sleep 0.2
    xdotool keydown s; sleep 0.1; xdotool keyup s
    e2e_wait_for 5 test -s "$RUN_HOME/.quox/vorna.sta" || fail "s saved no state ($1)"
    [ "$(stat -c %s "$RUN_AUDIO")" -gt "$size0" ] || fail "the audio thread wrote nothing ($1)"
    xdotool keydown q; sleep 0.1; xdotool keyup q
    local waited=0
    while kill -0 $pid 2>/dev/null && [ $waited -lt 50 ]; do sleep 0.1; waited=$((waited + 1)); done
    kill -0 $pid 2>/dev/null && fail "q did not quit ($1)"
    wait $pid
    local rc=$?
    [ $rc -eq 0 ] || fail "quox ended with $rc ($1): $(cat "$E2E_DIR/$1.err")"
}

play plain plain
[ "$shot_colours" -gt 1 ] || fail "the screen is one colour"
grep -q "libSDL-1.2.so.0 is found" "$E2E_DIR/plain.err" || fail "SDL not found: $(cat "$E2E_DIR/plain.err")"
log=$(e2e_log "$RUN_HOME/.quox/vorna.sta")
echo "replay log: $log"
plain_left=$(e2e_longest L "$log")
[ "$plain_left" -ge 20 ] || fail "a held Left moved the ship for only $plain_left frames"
case "$log" in
*LLLLS*SSSSSSS*) ;;
*) fail "releasing Left did not stop the ship" ;;
esac

# The built-in game is silent: the stream is whole sample frames of zeros.
bytes=$(stat -c %s "$RUN_AUDIO")
[ $((bytes % 4)) -eq 0 ] || fail "the stream has $bytes bytes, not whole sample frames"
[ "$(tr -d '\000' <"$RUN_AUDIO" | wc -c)" -eq 0 ] || fail "the silent game made noise"

play ff ff
log=$(e2e_log "$RUN_HOME/.quox/vorna.sta")
echo "replay log with Shift: $log"
ff_left=$(e2e_longest L "$log")
# Half chunks per frame against the same audio clock: about twice the frames.
[ $((ff_left * 10)) -ge $((plain_left * 15)) ] || fail "fast-forward ran $ff_left frames against $plain_left"

# A refused audio device: "SDL_OpenAudio Error", and the game runs silently.
home=$(e2e_home refused)
HOME=$home SDL_AUDIODRIVER=no-such-driver "$QUOX" -v sdl -s sdl >"$E2E_DIR/refused.out" 2>"$E2E_DIR/refused.err" &
pid=$!
E2E_PIDS+=($pid)
sleep 0.5
e2e_wait_for 10 screen_drawn || fail "no picture with the audio device refused"
xdotool keydown q; sleep 0.1; xdotool keyup q
e2e_wait_for 5 eval '! kill -0 $pid 2>/dev/null' || fail "q did not quit (refused)"
wait $pid || fail "quox failed with the audio device refused: $(cat "$E2E_DIR/refused.err")"
grep -q "^SDL_OpenAudio Error$" "$E2E_DIR/refused.err" || fail "no SDL_OpenAudio Error: $(cat "$E2E_DIR/refused.err")"

# --- a cartridge that counts its starts, for the keys, quits and signals ---
bat=$E2E_DIR/bat.gb
counting_gb "$bat"

# Sends WM_DELETE_WINDOW, as a window manager's close does, to every window
# that takes it.
cat >"$E2E_DIR/wm_close.c" <<'CODE'
#include <X11/Xlib.h>
static Atom protocols, del;
static int sent;
static void close_all(Display* d, Window w) {
    Atom* list;
    int n;
    if (XGetWMProtocols(d, w, &list, &n)) {
        for (int i = 0; i < n; i++) {
            if (list[i] != del) continue;
            XEvent e = {0};
            e.xclient.type = ClientMessage;
            e.xclient.window = w;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = (long)del;
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, w, False, NoEventMask, &e);
            sent++;
        }
        XFree(list);
    }
    Window root, parent, *kids;
    unsigned nk;
    if (!XQueryTree(d, w, &root, &parent, &kids, &nk)) return;
    for (unsigned i = 0; i < nk; i++) close_all(d, kids[i]);
    if (kids) XFree(kids);
}
int main(void) {
    Display* d = XOpenDisplay(0);
    if (!d) return 2;
    protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    close_all(d, DefaultRootWindow(d));
    XCloseDisplay(d);
    return sent ? 0 : 1;
}
CODE
cc -o "$E2E_DIR/wm_close" "$E2E_DIR/wm_close.c" -lX11 || fail "the window closer does not build"

# start NAME ARGS...: quox -v sdl on the cartridge with a fresh home and every
# signal at its default, as from a terminal; waits for the picture.
start() {
    local name=$1; shift
    RUN_HOME=$(e2e_home "$name")
    HOME=$RUN_HOME SDL_DISKAUDIOFILE=/dev/null env --default-signal "$QUOX" -v sdl "$@" "$bat" \
        >"$E2E_DIR/$name.out" 2>"$E2E_DIR/$name.err" &
    pid=$!
    E2E_PIDS+=($pid)
    e2e_wait_for 10 screen_drawn || fail "no picture ($name): $(cat "$E2E_DIR/$name.err")"
}
# ends_saving NAME STARTS: the program ends with status 0 and its battery RAM
# holds that many starts.
ends_saving() {
    e2e_status $pid 10
    local rc=$?
    [ $rc -eq 0 ] || fail "$1 ended with status $rc: $(cat "$E2E_DIR/$1.err")"
    local n
    n=$(starts "$RUN_HOME/.quox/gb/bat.sav")
    [ "$n" = "$2" ] || fail "$1: battery RAM holds $n starts, not $2"
}

# One press of r, held for a second, resets once; a second press once more.
start reset -s off
xdotool keydown r; sleep 1; xdotool keyup r
sleep 0.2
e2e_press r 0.5
sleep 0.3
kill -TERM $pid
ends_saving reset 3

# The window closed: with the sound flowing, and with a device that takes a
# buffer a second, which keeps the program waiting for the sound queue.
for delay in 20 1000; do
    SDL_DISKAUDIODELAY=$delay start "close$delay" -s sdl
    "$E2E_DIR/wm_close" || fail "no window to close"
    ends_saving "close$delay" 1
done

# The quit signals, SDL's own handling of some of them notwithstanding.
for sig in TERM INT QUIT HUP; do
    start "sig$sig" -s sdl
    kill -$sig $pid
    ends_saving "sig$sig" 1
done

# --- an X display that cannot be opened --------------------------------------
# No other SDL video driver may step in: the start fails with status 255. A
# driver the user names is used. The display number is far above those that
# the servers of tests running beside this one pick.
n=65000
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
for display in ":$n" ""; do
    home=$(e2e_home nodisplay)
    DISPLAY=$display HOME=$home "$QUOX" -v sdl -s off >"$E2E_DIR/nodisplay.out" 2>"$E2E_DIR/nodisplay.err" &
    pid=$!
    E2E_PIDS+=($pid)
    e2e_status $pid 10
    rc=$?
    [ $rc -eq 255 ] || fail "-v sdl with DISPLAY='$display' ended with $rc, not 255: $(cat "$E2E_DIR/nodisplay.err")"
    grep -q "^SDL_Init: " "$E2E_DIR/nodisplay.err" || fail "no SDL_Init error: $(cat "$E2E_DIR/nodisplay.err")"
    [ -s "$E2E_DIR/nodisplay.out" ] && grep -q $'\e' "$E2E_DIR/nodisplay.out" && fail "a text driver drew on standard output"
done
home=$(e2e_home dummy)
DISPLAY=":$n" HOME=$home SDL_VIDEODRIVER=dummy SDL_DISKAUDIOFILE="$E2E_DIR/dummy.raw" \
    "$QUOX" -v sdl -s sdl >"$E2E_DIR/dummy.out" 2>"$E2E_DIR/dummy.err" &
pid=$!
E2E_PIDS+=($pid)
e2e_wait_for 10 test -s "$E2E_DIR/dummy.raw" || fail "the dummy driver did not run: $(cat "$E2E_DIR/dummy.err")"
kill -TERM $pid
e2e_status $pid 10 || fail "the dummy driver's run did not end with 0: $(cat "$E2E_DIR/dummy.err")"

echo "PASS: SDL video, keys, fast-forward and sound, keys that act once, the window closed, signals, no display"
