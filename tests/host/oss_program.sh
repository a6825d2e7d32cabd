#!/bin/bash
# The OSS driver in the running program, with the stand-in /dev/dsp preloaded:
# without a device the program says so once and runs silently; with one it
# writes a frame of samples per emulated frame, the device's pace holds the
# emulation back, and a recording made meanwhile holds the same samples' rate.
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
FAKE=$(dirname "$QUOX")/tests/libquox_devfake.so
[ -f "$FAKE" ] || fail "no $FAKE"
e2e_xvfb
work=$E2E_DIR
pid=
export HOME=$(e2e_home home)
cd "$work"
# The sanitizer build's runtime would refuse a library loaded before it.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0

le32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
field() { awk -v k="$2" '$1 == k { print $2 }' "$1"; }
quit() {
    e2e_press q
    timeout 10 tail --pid=$pid -f /dev/null || fail "$1: q did not end the program"
    wait $pid
    st=$?
    pid=
    [ $st -eq 0 ] || fail "$1: q ended with status $st"
}

# No device.
DEVFAKE_LOG=$work/log0 LD_PRELOAD=$FAKE "$QUOX" >out0 2>err0 &
pid=$!
E2E_PIDS+=($pid)
win=$(e2e_wait_window "Shooting Game")
[ -n "$win" ] || fail "no window without a device"
timeout 5 xdotool windowfocus --sync "$win" 2>/dev/null || true
sleep 0.5
quit "no device"
[ "$(grep -c '^/dev/dsp: No such file or directory$' err0)" -eq 1 ] || fail "no device: $(cat err0)"
[ "$(field log0 writes)" -eq 0 ] || fail "no device, yet samples were written"

# A device that plays half as fast as 22050 Hz stereo asks (44100 bytes a
# second): the blocking write lets the emulation run only as fast as that.
start=$(date +%s.%N)
DEVFAKE_DSP=1 DEVFAKE_DSP_PLAY=44100 DEVFAKE_LOG=$work/log1 LD_PRELOAD=$FAKE "$QUOX" >out1 2>err1 &
pid=$!
E2E_PIDS+=($pid)
win=$(e2e_wait_window "Shooting Game")
[ -n "$win" ] || fail "no window with a device"
timeout 5 xdotool windowfocus --sync "$win" 2>/dev/null || true
sleep 0.5
e2e_press o
sleep 2
e2e_press p
wav=$HOME/.quox/vorna.wav
for _ in $(seq 1 50); do [ -s "$wav" ] && break; sleep 0.2; done
quit "device"
elapsed=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
grep -qE 'dsp|SNDCTL|AFMT' err1 && fail "device errors: $(cat err1)"

writes=$(field log1 writes)
[ "$writes" -ge 10 ] || fail "only $writes writes"
[ "$(grep -c '^size ' log1)" -eq 1 ] && grep -q '^size 1472$' log1 || fail "frames other than 1472 bytes: $(grep '^size' log1)"
grep -q '^ioctl 8004500b ' log1 || fail "no format query"
grep -q '^ioctl c0045005 16 ' log1 || fail "no 16-bit format"
grep -q '^ioctl c0045003 1 ' log1 || fail "no stereo"
grep -q '^ioctl c0045002 22050 22050$' log1 || fail "no speed of 22050"
grep -q '^ioctl c004500a 1048586 ' log1 || fail "no 16 fragments of 1 KiB"
[ "$(field log1 closes)" -eq 1 ] || fail "device not closed at the end"
limit=$(awk -v e="$elapsed" 'BEGIN { print int((16384 + e * 44100) / 1472) + 2 }')
[ "$writes" -le "$limit" ] || fail "$writes writes in $elapsed s: faster than the device plays (at most $limit)"

[ "$(le32 "$wav" 24)" -eq 22050 ] || fail "recording rate $(le32 "$wav" 24)"
[ "$(le32 "$wav" 28)" -eq 88200 ] || fail "recording byte rate $(le32 "$wav" 28)"
data=$(le32 "$wav" 40)
[ "$data" -gt 0 ] && [ $((data % 1472)) -eq 0 ] || fail "recording of $data bytes"
[ "$(stat -c %s "$wav")" -eq $((data + 44)) ] || fail "recording size"
echo "ok: $writes frames in $elapsed s (at most $limit)"
