#!/bin/bash
# The NROM demo in a real X11 window: the picture moves, s and l save and
# load a state, q quits, and battery RAM goes to ~/.quox/nes/<name>.sav only
# when the header has the battery bit, also over an empty .sav.
set -u
DATA=$(realpath "$(dirname "$0")/../data")
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
e2e_xvfb
work=$E2E_DIR
pid=
export HOME=$(e2e_home home)
cd "$work"
cp "$DATA/nrom_demo.nes" demo.nes
cp demo.nes nobat.nes
printf '\001' | dd of=nobat.nes bs=1 seek=6 conv=notrunc 2>/dev/null  # vertical mirroring, no battery

# run IMAGE: starts quox on it and waits for its window.
run() {
    "$QUOX" -s off "$1" >"$work/out" 2>&1 &
    pid=$!
    E2E_PIDS+=($pid)
    win=$(e2e_wait_window "Shooting Game")
    [ -n "$win" ] || fail "no window for $1"
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    sleep 0.7
}
# quit: q, and the program ends with status 0.
quit() {
    e2e_press q
    timeout 10 tail --pid=$pid -f /dev/null
    wait $pid
    st=$?
    pid=
    [ $st -eq 0 ] || fail "q ended with status $st"
}

run demo.nes
import -window "$win" a.png
[ "$(convert a.png -format '%w %h' info:)" = "256 224" ] || fail "window is not 256 x 224: $(convert a.png -format '%w %h' info:)"
[ "$(e2e_png_colours a.png)" -ge 8 ] || fail "the picture has only $(e2e_png_colours a.png) colours"
# The backdrop $02 is colour-cube level 0 0 3: blue 18 << 3 on this surface.
convert a.png -format %c histogram:info:- | grep -qi '#000090' || fail "no backdrop colour in the picture"
sleep 0.3
import -window "$win" b.png
e2e_same a.png b.png && fail "the picture does not move"

e2e_press s
sta=$HOME/.quox/nes/demo.sta
for _ in $(seq 1 50); do [ -s "$sta" ] && break; sleep 0.1; done
[ -s "$sta" ] || fail "s did not write $sta"
head -c 36 "$sta" | grep -q "^QUOX FAMICOM State File Version 0.27$" || fail "bad state header"
e2e_press l
sleep 0.3
kill -0 $pid 2>/dev/null || fail "quox died after l"
quit
[ "$(stat -c %s "$HOME/.quox/nes/demo.sav" 2>/dev/null)" = 8192 ] || fail "no 8 KB demo.sav at exit"
[ "$(od -An -tu1 -N1 "$HOME/.quox/nes/demo.sav" | tr -d ' ')" != 0 ] || fail "demo.sav lacks the frame count"

# An empty .sav (as `touch` leaves it) holds nothing to lose: it is written.
: >"$HOME/.quox/nes/demo.sav"
run demo.nes
quit
[ "$(stat -c %s "$HOME/.quox/nes/demo.sav")" = 8192 ] || fail "an empty demo.sav was not written"

run nobat.nes
quit
[ -e "$HOME/.quox/nes/nobat.sav" ] && fail "nobat.sav written without the battery bit"
echo ok
