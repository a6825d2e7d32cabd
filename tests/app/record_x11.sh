#!/bin/bash
# A recording from the X11 window: o starts it, p ends it; "REC." shows at
# (8, 8) while it runs and is gone after; ~/.quox/vorna.wav is a valid WAV.
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
e2e_xvfb
work=$E2E_DIR
pid=
export HOME=$(e2e_home home)
cd "$work"

# count FILE COLOUR: pixels of that colour where the mark goes (32 x 8 at 8, 8).
count() {
    convert "$1" -crop 32x8+8+8 +repage -format %c histogram:info:- |
        awk -v c="$2" 'index($0, c) { n += $1 } END { print n + 0 }'
}
# le32 FILE OFFSET: the little-endian 32-bit word there.
le32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
text() { dd if="$1" bs=1 skip="$2" count="$3" 2>/dev/null; }

"$QUOX" -s off >"$work/out" 2>&1 &
pid=$!
E2E_PIDS+=($pid)
win=$(e2e_wait_window "Shooting Game")
[ -n "$win" ] || fail "no window named Shooting Game"
timeout 5 xdotool windowfocus --sync "$win" 2>/dev/null || true
sleep 0.5

timeout 10 import -window "$win" before.png
[ "$(count before.png '#F8F8F8')" -eq 0 ] || fail "white in the mark's place before recording"

# marked FILE: the mark's white stroke and red shade are there.
marked() { [ "$(count "$1" '#F8F8F8')" -ge 20 ] && [ "$(count "$1" '#F80000')" -ge 10 ]; }
unmarked() { [ "$(count "$1" '#F8F8F8')" -eq 0 ] && [ "$(count "$1" '#F80000')" -eq 0 ]; }

e2e_press o
wav=$HOME/.quox/vorna.wav
for _ in $(seq 1 50); do
    sleep 0.2
    kill -0 $pid 2>/dev/null || fail "quox ended while recording"
    timeout 10 import -window "$win" rec.png
    marked rec.png && break
done
marked rec.png || fail "no REC. mark while recording"

e2e_press p
for _ in $(seq 1 50); do [ -s "$wav" ] && break; sleep 0.2; done
[ -s "$wav" ] || fail "o, p did not write $wav"
for _ in $(seq 1 50); do
    kill -0 $pid 2>/dev/null || fail "quox ended after the recording"
    timeout 10 import -window "$win" after.png
    unmarked after.png && break
    sleep 0.2
done
unmarked after.png || fail "REC. mark still shown after p"

# Without sound no samples come: a header of 44 bytes with its sizes.
len=$(stat -c %s "$wav")
[ "$len" -ge 44 ] || fail "WAV of $len bytes"
[ "$(text "$wav" 0 4)" = RIFF ] || fail "no RIFF"
[ "$(text "$wav" 8 8)" = "WAVEfmt " ] || fail "no WAVEfmt"
[ "$(text "$wav" 36 4)" = data ] || fail "no data chunk"
[ "$(le32 "$wav" 4)" -eq $((len - 8)) ] || fail "RIFF size $(le32 "$wav" 4) for $len bytes"
[ "$(le32 "$wav" 40)" -eq $((len - 44)) ] || fail "data size $(le32 "$wav" 40) for $len bytes"
[ "$(le32 "$wav" 16)" -eq 16 ] || fail "fmt size"
[ "$(od -An -tu2 -j 20 -N4 "$wav" | tr -s ' ')" = " 1 2" ] || fail "not PCM stereo"
rate=$(le32 "$wav" 24)
[ "$(le32 "$wav" 28)" -eq $((rate * 4)) ] || fail "byte rate is not rate x 4"
[ "$(od -An -tu2 -j 32 -N4 "$wav" | tr -s ' ')" = " 4 16" ] || fail "not 16-bit frames of 4 bytes"

e2e_press q
timeout 10 tail --pid=$pid -f /dev/null || fail "q did not end the program"
wait $pid
st=$?
pid=
[ $st -eq 0 ] || fail "q ended with status $st"
echo ok
