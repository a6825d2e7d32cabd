#!/bin/bash
# A HuCard that plays a tone, heard end to end: `quox -v sdl -s sdl` under
# Xvfb with SDL's disk audio driver writes the sound of the card's square on
# channel 0 (period 0x0FE, 444 Hz) to a file, not silence and at its pitch.
set -u
DATA=$(realpath "$(dirname "$0")/../data")
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
e2e_xvfb
work=$E2E_DIR
pid=
export HOME=$(e2e_home home)
cd "$work"
cp "$DATA/pce_tone.pce" tone.pce

audio=$work/audio.raw
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$audio SDL_DISKAUDIODELAY=20 \
    "$QUOX" -v sdl -s sdl tone.pce >out 2>err &
pid=$!
E2E_PIDS+=($pid)
# Two seconds of 22050 Hz stereo, four bytes a sample frame.
for _ in $(seq 1 150); do
    [ "$(stat -c %s "$audio" 2>/dev/null || echo 0)" -ge 176400 ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
done
kill -0 $pid 2>/dev/null || fail "the program ended early: $(cat err)"
kill -TERM $pid
timeout 10 tail --pid=$pid -f /dev/null
wait $pid
st=$?
pid=
[ $st -eq 0 ] || fail "SIGTERM ended with status $st: $(cat err)"
grep -q "libSDL-1.2.so.0 is found" err || fail "SDL not found: $(cat err)"
bytes=$(stat -c %s "$audio")
[ "$bytes" -ge 176400 ] || fail "only $bytes bytes of sound"
[ $((bytes % 4)) -eq 0 ] || fail "$bytes bytes are not whole sample frames"

# Left samples: their count, rising zero crossings and peak.
read -r frames edges peak < <(od -An -v -td2 -w4 "$audio" |
    awk '{ if (NR > 1 && prev < 0 && $1 >= 0) e++; prev = $1; if ($1 > m) m = $1 } END { print NR, e + 0, m + 0 }')
[ "$peak" -gt 2000 ] || fail "the tone is silent or faint (peak $peak)"
hz=$((edges * 22050 / frames))
[ "$hz" -ge 420 ] && [ "$hz" -le 470 ] || fail "heard $hz Hz, expected about 444"
echo "ok: $frames sample frames, $hz Hz, peak $peak"
