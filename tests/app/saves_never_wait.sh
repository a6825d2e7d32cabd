#!/bin/bash
# A save never waits for what is at its temporary name. Two copies of one
# image that record at once both play on, and each ends at once on SIGTERM
# with its files written. A FIFO at the state file's temporary name and
# another process that holds the battery file's for the whole run stop
# neither a save nor the end of the program.
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
e2e_need Xvfb xdotool python3
e2e_xvfb 640x480x24
work=$E2E_DIR
export HOME=$(e2e_home home)
dir=$HOME/.quox/gb
cd "$work"

# MBC1 with battery; at 0x150: LD A,(0xA000); INC A; LD (0xA000),A; JR $.
e2e_gb_image bat.gb '\x03' '\xfa\x00\xa0\x3c\xea\x00\xa0\x18\xfe'

# A program stuck in a save takes no SIGTERM: it is killed, the test fails.
stuck() {
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    fail "$2"
}

windows() { xdotool search --name "Shooting Game" 2>/dev/null | sort; }

# start NAME: runs the program on bat.gb; pid and win are its own.
new_window() { win=$(comm -13 <(echo "$1") <(windows) | head -n 1); [ -n "$win" ]; }
start() {
    local before
    before=$(windows)
    "$QUOX" -s off bat.gb >"$work/$1.out" 2>&1 &
    pid=$!
    E2E_PIDS+=($pid)
    e2e_wait_for 20 new_window "$before" || fail "$1: no window"
}

# key WINDOW KEY: the key pressed in that window.
key() {
    timeout 5 xdotool windowfocus --sync "$1" 2>/dev/null || true
    e2e_press "$2"
}

# stop PID NAME: SIGTERM ends the program at once, with status 0.
stop() {
    kill -TERM "$1"
    e2e_status "$1" 10
    local st=$?
    [ $st -eq 124 ] && stuck "$1" "$2: still running 10 s after SIGTERM"
    [ $st -eq 0 ] || fail "$2: status $st after SIGTERM ($(cat "$work/$2.out"))"
}

own_names() { ls -A "$dir" | grep '\.quox-tmp\.' || true; }
has_own_name() { [ -n "$(own_names)" ]; }
# wav_ok FILE: a whole WAV file, its sizes written.
wav_ok() {
    local len
    len=$(stat -c %s "$1") || return 1
    [ "$(head -c 4 "$1")" = RIFF ] && [ "$(od -An -tu4 -j 40 -N4 "$1" | tr -d ' ')" = $((len - 44)) ]
}

# Two copies record to bat.wav: the first holds bat.wav.quox-tmp for the
# whole recording, the second records through a name of its own.
start first
first=$pid first_win=$win
key "$first_win" o
e2e_wait_for 10 test -e "$dir/bat.wav.quox-tmp" || fail "the first copy did not start recording"
start second
second=$pid second_win=$win
key "$second_win" o
e2e_wait_for 10 has_own_name || stuck "$second" "the second copy did not start recording"
stop "$second" second
wav_ok "$dir/bat.wav" || fail "the second copy's recording is not written"
[ -s "$dir/bat.sav" ] || fail "the second copy's battery file is not written"
[ -z "$(own_names)" ] || fail "the second copy left $(own_names)"
e2e_ended "$first" && fail "the first copy ended"
key "$first_win" p
e2e_wait_for 10 test ! -e "$dir/bat.wav.quox-tmp" || stuck "$first" "the first copy did not end its recording"
wav_ok "$dir/bat.wav" || fail "the first copy's recording is not written"
stop "$first" first
[ "$(ls -A "$dir" | tr '\n' ' ')" = "bat.sav bat.wav " ] || fail "left beside the files: $(ls -A "$dir")"

# Another process holds the battery file's temporary name for the whole run,
# and the state file's is a FIFO.
rm -f "$dir/bat.sav" "$dir/bat.wav"
python3 -c '
import fcntl, sys, time
f = open(sys.argv[1], "w")
f.write("held by another")
f.flush()
fcntl.flock(f, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
time.sleep(600)
' "$dir/bat.sav.quox-tmp" "$work/locked" &
E2E_PIDS+=($!)
e2e_wait_for 10 test -e "$work/locked" || fail "no lock on bat.sav.quox-tmp"
mkfifo "$dir/bat.sta.quox-tmp"
start third
key "$win" s
e2e_wait_for 10 test -s "$dir/bat.sta" || stuck "$pid" "s did not save the state beside a FIFO"
stop "$pid" third
[ "$(stat -c %s "$dir/bat.sav")" -eq 8192 ] || fail "the battery file is not written beside the held name"
[ "$(cat "$dir/bat.sav.quox-tmp")" = "held by another" ] || fail "the held file was changed"
[ -p "$dir/bat.sta.quox-tmp" ] || fail "the FIFO was changed"
[ -z "$(own_names)" ] || fail "left beside the files: $(own_names)"
echo "PASS"
