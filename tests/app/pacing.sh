#!/bin/bash
# Real time without a sound device: with sound off the program sleeps until
# each frame is due, whether the frame skip is automatic or fixed (-f). A
# Game Boy clock cartridge counts 60 ended frames as a second, so its .tim,
# written at exit, tells how much emulated time the run took: about the
# wall time, never many times it.
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
e2e_need Xvfb xdotool
e2e_xvfb 640x480x24
work=$E2E_DIR
export HOME=$(e2e_home home)
cd "$work"

# MBC3 with clock and battery; at 0x150: JR $.
e2e_gb_image clock.gb '\x10' '\x18\xfe'

now_ms() { date +%s%3N; }
byte() { od -An -tu1 -j"$2" -N1 "$1" | tr -d ' '; }

# run OPTIONS...: about 3 s of the cartridge, ended by SIGTERM; sets wall and
# emulated: the wall time and the clock's emulated time, in milliseconds.
run() {
    rm -f "$HOME/.quox/gb/clock.tim"
    local start end pid win st tim
    start=$(now_ms)
    "$QUOX" -s off "$@" clock.gb >"$work/out" 2>&1 &
    pid=$!
    E2E_PIDS+=($pid)
    win=$(e2e_wait_window "Shooting Game")
    [ -n "$win" ] || fail "no window with $*"
    sleep 3   # the length of the run being measured
    kill -TERM $pid
    e2e_status $pid
    st=$?
    end=$(now_ms)
    [ $st -eq 0 ] || fail "$*: SIGTERM ended it with status $st"
    tim=$HOME/.quox/gb/clock.tim
    [ -s "$tim" ] || fail "$*: no clock file"
    wall=$((end - start))
    emulated=$((($(byte "$tim" 0) + 60 * $(byte "$tim" 1) + 3600 * $(byte "$tim" 2)) * 1000))
}

for opts in "-f 0" "-f 100" "-f 3" ""; do
    # shellcheck disable=SC2086
    run $opts
    echo "'$opts': ${wall} ms of wall time, ${emulated} ms of the cartridge's clock"
    # Whole seconds only, and 16 ms frames run a little ahead of 60 a second.
    [ "$emulated" -le $((wall * 5 / 4 + 2000)) ] || fail "'$opts': runs too fast"
    [ "$emulated" -ge 1000 ] || fail "'$opts': the clock did not run"
done
echo "PASS"
