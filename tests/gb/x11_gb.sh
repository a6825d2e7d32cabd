#!/bin/bash
# Game Boy cartridges in a real X11 window, each run ended by SIGTERM: the
# window is 160 x 144, battery RAM goes to ~/.quox/gb/<name>.sav at exit only
# for battery types and is read by the next run (the program counts its
# runs in 0xA000), and a clock cartridge keeps its clock in <name>.tim. An
# empty .sav or .tim is written, a longer .tim is left alone (standard error
# says so), a .sav that is a link keeps pointing at its target, which gets
# the save, and a save that cannot be written is named on standard error.
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
e2e_need Xvfb xdotool
e2e_xvfb 640x480x24
work=$E2E_DIR
pid=
export HOME=$(e2e_home home)
cd "$work"

# image NAME TYPE: 32 KB, header type TYPE with one RAM bank; at 0x150:
# LD A,(0xA000); INC A; LD (0xA000),A; JR $.
image() { e2e_gb_image "$1" "$2" '\xfa\x00\xa0\x3c\xea\x00\xa0\x18\xfe'; }
image bat.gb '\x03'     # MBC1 with battery
image plain.gb '\x01'   # MBC1 without battery
image clock.gb '\x10'   # MBC3 with clock and battery


# run IMAGE: the window comes up at 256 x 256 and takes the machine's size
# at its first frame, by which time the program has counted its run;
# SIGTERM then ends the program with status 0. Its output goes to
# $work/out; with `limit` set, no file it writes grows past that many KB.
run() {
    (
        if [ -n "${limit:-}" ]; then
            trap '' XFSZ
            ulimit -f "$limit"
        fi
        exec "$QUOX" -s off "$1"
    ) >"$work/out" 2>&1 &
    pid=$!
    E2E_PIDS+=($pid)
    win=$(e2e_wait_window "Shooting Game")
    [ -n "$win" ] || fail "no window for $1"
    e2e_wait_for 5 e2e_sized "$win" 160x144 || fail "$1: window is not 160 x 144"
    kill -TERM $pid
    e2e_status $pid
    st=$?
    pid=
    [ $st -eq 0 ] || fail "$1: SIGTERM ended it with status $st"
}
first_byte() { od -An -tu1 -N1 "$1" | tr -d ' '; }

run bat.gb
sav=$HOME/.quox/gb/bat.sav
[ "$(stat -c %s "$sav" 2>/dev/null)" = 8192 ] || fail "no 8 KB bat.sav at exit"
[ "$(first_byte "$sav")" = 1 ] || fail "bat.sav holds $(first_byte "$sav") runs, not 1"
run bat.gb
[ "$(first_byte "$sav")" = 2 ] || fail "the second run did not read bat.sav: $(first_byte "$sav")"

run plain.gb
[ -e "$HOME/.quox/gb/plain.sav" ] && fail "plain.sav written without a battery"

run clock.gb
tim=$HOME/.quox/gb/clock.tim
[ "$(stat -c %s "$tim" 2>/dev/null)" = 5 ] || fail "no 5-byte clock.tim at exit"
[ "$(first_byte "$HOME/.quox/gb/clock.sav")" = 1 ] || fail "no clock.sav at exit"

# An empty battery or clock file (as `touch` leaves it) holds nothing to
# lose: the run starts from zero and writes the file whole.
: >"$sav"
: >"$tim"
run bat.gb
[ "$(stat -c %s "$sav")" = 8192 ] && [ "$(first_byte "$sav")" = 1 ] || fail "an empty bat.sav was not written"
run clock.gb
[ "$(stat -c %s "$tim")" = 5 ] || fail "an empty clock.tim was not written"
# A clock file longer than the clock is not taken and never written over,
# and standard error says so.
printf '\001\002\003\004\005\006' >"$tim"
cp "$tim" "$work/tim.before"
run clock.gb
cmp -s "$tim" "$work/tim.before" || fail "a 6-byte clock.tim was written over"
grep -qx "$tim: longer than 5 bytes; left as it is, nothing is saved to it" "$work/out" ||
    fail "no line for the clock file left alone: $(cat "$work/out")"

# A save that cannot be written (here a file-size limit, as on a full disk)
# is named on standard error; the file that was there stays.
limit=4 run bat.gb
grep -qx "$sav: File too large" "$work/out" || fail "no line for the lost save: $(cat "$work/out")"
[ "$(stat -c %s "$sav")" = 8192 ] && [ "$(first_byte "$sav")" = 1 ] || fail "the lost save changed bat.sav"
# So is one whose folder is not there: HOME names no folder.
HOME=$work/nohome run bat.gb
grep -qx "$work/nohome/.quox/gb/bat.sav: No such file or directory" "$work/out" ||
    fail "no line for a save without its folder: $(cat "$work/out")"

# A bat.sav that is a link into another folder (relative to its own): the
# run reads the target, and the save goes there; the link stays.
mkdir "$work/sync"
mv "$sav" "$work/sync/bat.sav"
ln -s ../../../sync/bat.sav "$sav"
run bat.gb
[ -L "$sav" ] || fail "the link bat.sav was replaced"
[ "$(first_byte "$work/sync/bat.sav")" = 2 ] || fail "the link's target holds $(first_byte "$work/sync/bat.sav"), not 2"
ls "$work/sync" "$HOME/.quox/gb" | grep -q '\.sav\.' && fail "a temporary file was left: $(ls "$work/sync" "$HOME/.quox/gb")"
echo ok
