#!/bin/bash
# A Game Boy state saved and loaded in a real X11 window: the program counts
# the frames in which the first button (v) is held and shows the count as
# BGP over a tile of all four colour numbers, so every count between 0 and
# 255 is its own picture. s saves at one count; v moves the count on; l
# brings the saved picture back, and the program runs on from there.
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
e2e_need Xvfb xdotool import compare
e2e_xvfb 640x480x24
work=$E2E_DIR
pid=
export HOME=$(e2e_home home)
cd "$work"

head -c 32768 /dev/zero >count.gb
e2e_put count.gb '\x00\xc3\x50\x01' 0x100
# 0x150: tile 0 := rows of colour numbers 0 0 1 1 2 2 3 3 (planes 0x33, 0x0F).
e2e_put count.gb '\x21\x00\x80\x06\x08\x3e\x33\x22\x3e\x0f\x22\x05\x20\xf7' 0x150
# 0x15e: wait for LY 144; select the buttons; unless A is up, INC (0xC000).
e2e_put count.gb '\xf0\x44\xfe\x90\x20\xfa\x3e\x10\xe0\x00\xf0\x00\xcb\x47\x20\x04\x21\x00\xc0\x34' 0x15e
# 0x172: BGP := (0xC000); wait for LY to leave 144; again.
e2e_put count.gb '\xfa\x00\xc0\xe0\x47\xf0\x44\xfe\x90\x28\xfa\x18\xdf' 0x172

shot() { import -window "$win" "$1" 2>/dev/null; }
# still NAME: waits until three shots in a row, 0.2 s apart, are the same
# picture (the count stands) and keeps it as NAME.
still() {
    local i
    shot s0.png || return 1
    for i in $(seq 1 50); do
        sleep 0.2
        shot s1.png && e2e_same s0.png s1.png && sleep 0.2 && shot s2.png && e2e_same s1.png s2.png &&
            { mv s2.png "$1"; return 0; }
        shot s0.png
    done
    return 1
}
# advance FROM TO: holds v until the picture stands still at another count
# than in FROM, kept as TO.
advance() {
    local i
    for i in $(seq 1 10); do
        e2e_press v 0.3
        still "$2" || fail "the picture does not stand still"
        e2e_same "$1" "$2" || return 0
    done
    fail "v does not move the count on"
}

"$QUOX" -s off count.gb >"$work/out" 2>&1 &
pid=$!
E2E_PIDS+=($pid)
win=$(e2e_wait_window "Shooting Game")
[ -n "$win" ] || fail "no window"
e2e_wait_for 10 e2e_sized "$win" 160x144 || fail "window is not 160 x 144"
xdotool windowfocus --sync "$win" 2>/dev/null || true

still start.png || fail "the picture does not stand still"
advance start.png saved.png
e2e_press s
sta=$HOME/.quox/gb/count.sta
e2e_wait_for 10 test -s "$sta" || fail "s did not write $sta"
advance saved.png later.png
e2e_press l
back() { shot now.png && e2e_same now.png saved.png; }
e2e_wait_for 10 back || fail "l did not bring back the saved picture"
kill -0 $pid 2>/dev/null || fail "quox died after l"
advance saved.png after.png
head -c 36 "$sta" | grep -q "^QUOX GAMEBOY State File Version 0.27$" || fail "bad state header"

e2e_press q
e2e_status $pid
st=$?
[ $st -eq 0 ] || fail "q ended with status $st"
pid=
echo ok
