#!/bin/bash
# The GTK front end for real, under Xvfb: `quox -v gtk` opens "Shooting
# Game" at the picture's size under its menu bar (1x and 2x), shows the same
# picture as the X11 window, takes held keys from the keyboard (the built-in
# game's replay log shows them), saves slot 1 with F1 and loads it with F6,
# and F10 loads slot 5 (GTK's own use of F10 is given back); the file
# selector opens another image; Help opens "Help"; q and SIGTERM end the
# program; the Japanese menus start as well.
# Usage: gui_window.sh /path/to/quox
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
DATA=$(cd "$(dirname "$0")/../data" && pwd)
e2e_need Xvfb xdotool xprop xwininfo import compare identify convert
e2e_xvfb 800x600x24

# geometry WINDOW: "x y width height border" of the window's inside.
geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} /Border width/ {b=$3} END {print x, y, w, h, b}'
}

# start NAME ARGS...: runs quox with a fresh home; sets PID, HOME_DIR, WIN.
start() {
    local name=$1
    shift
    HOME_DIR=$(e2e_home "$name")
    HOME=$HOME_DIR "$QUOX" "$@" >"$E2E_DIR/$name.out" 2>"$E2E_DIR/$name.err" &
    PID=$!
    E2E_PIDS+=($PID)
    WIN=$(e2e_wait_window '^Shooting Game$')
    [ -n "$WIN" ] || fail "no window ($name): $(cat "$E2E_DIR/$name.err")"
    e2e_wait_for 10 e2e_drawn || fail "nothing drawn ($name)"
    xdotool windowfocus "$WIN"
    sleep 0.2
}

# finish NAME: waits for the program to end; it must end with status 0.
finish() {
    e2e_wait_for 5 eval '! kill -0 $PID 2>/dev/null' || fail "quox did not end ($1)"
    wait "$PID"
    local rc=$?
    [ $rc -eq 0 ] || fail "quox ended with $rc ($1): $(cat "$E2E_DIR/$1.err")"
}

key() { xdotool key "$1"; sleep 0.3; }
e2e_drawn() { [ "$(e2e_colours)" -gt 2 ]; }
hold() { xdotool keydown "$1"; sleep "$2"; xdotool keyup "$1"; sleep 0.2; }

# sized WINDOW WIDTH HEIGHT-TEST: waits until the window's inside is WIDTH
# wide, the test (an arithmetic expression of h) holds and two looks 0.1 s
# apart agree, then leaves it in x, y, w, h and b. GTK lays a window out over
# several steps after it is mapped, so a size read at once can be a passing one.
sized() {
    local win=$1 want_w=$2 test=$3 g last=""
    sized_now() {
        g=$(geometry "$win")
        read -r x y w h b <<<"$g"
        [ "$g" = "$last" ] && [ "$w" -eq "$want_w" ] && (( $test )) && return 0
        last=$g
        return 1
    }
    e2e_wait_for 10 sized_now
}

# ---- 1x: title, size, picture, keys, slots ----
LANG=C start plain -v gtk -s off
[ "$(xprop -id "$WIN" WM_NAME)" = 'WM_NAME(STRING) = "Shooting Game"' ] || fail "title: $(xprop -id "$WIN" WM_NAME)"
sized "$WIN" 320 'h - 240 > 10 && h - 240 < 60' ||
    fail "the 320 x 240 game gives a window of ${w}x$h: no width of 320 and a menu bar over 240 lines"
menu=$((h - 240))
import -window root -crop "320x240+$x+$((y + menu))" "$E2E_DIR/gtk1.png"
[ "$(identify -format %k "$E2E_DIR/gtk1.png")" -gt 1 ] || fail "the picture is one colour"

hold x 0.3                # start a play
hold Left 1
key F1                    # slot 1
e2e_wait_for 5 test -s "$HOME_DIR/.quox/vorna.st1" || fail "F1 saved no slot 1"
hold Right 1
key F6                    # back to slot 1: the play restarts from its log
key s
e2e_wait_for 5 test -s "$HOME_DIR/.quox/vorna.sta" || fail "s saved no state"
slot=$(e2e_log "$HOME_DIR/.quox/vorna.st1")
state=$(e2e_log "$HOME_DIR/.quox/vorna.sta")
echo "slot 1: $slot"
echo "after F6: $state"
[ "$(e2e_longest L "$slot")" -ge 20 ] || fail "a held Left did not reach the machine"
[ "$(e2e_longest R "$state")" -lt 5 ] || fail "F6 did not load slot 1 (the Right moves stayed)"
[ "$(e2e_longest L "$state")" -ge "$(e2e_longest L "$slot")" ] || fail "F6 lost slot 1's moves"

key F5
e2e_wait_for 5 test -s "$HOME_DIR/.quox/vorna.st5" || fail "F5 saved no slot 5"
cp "$HOME_DIR/.quox/vorna.st5" "$E2E_DIR/st5"
hold Right 1
rm -f "$HOME_DIR/.quox/vorna.sta"
key F10                   # slot 5, not the menu bar
key s
e2e_wait_for 5 test -s "$HOME_DIR/.quox/vorna.sta" || fail "no state after F10"
[ "$(e2e_longest R "$(e2e_log "$HOME_DIR/.quox/vorna.sta")")" -lt 5 ] || fail "F10 did not load slot 5"

# Another image through the file selector (File / Open): a directory is
# refused, the Family Computer image runs at its own size.
key alt+f
key o
FS=$(e2e_wait_window '^File selection$')
[ -n "$FS" ] || fail "Open shows no file selector"
xdotool windowfocus "$FS"
sleep 0.3
xdotool type --delay 10 "$DATA/"
key Return
grep -q "cannot open $DATA/" "$E2E_DIR/plain.err" || fail "a directory was not refused"
xdotool type --delay 10 "nrom_demo.nes"
key Return
e2e_wait_for 5 test -d "$HOME_DIR/.quox/nes" || fail "the selector opened no image"
e2e_wait_for 5 eval '[ "$(geometry "$WIN" | cut -d" " -f3)" = 256 ]' || fail "the window did not take the image's width"
xdotool windowfocus "$WIN"
sleep 0.2

key alt+h                 # Help menu, Help item
key h
[ -n "$(e2e_wait_window '^Help$')" ] || fail "Help shows no dialog"
xdotool windowfocus "$WIN"
sleep 0.2
key q
finish plain

# The same picture as the X11 window's.
start x11 -v x -s off
sized "$WIN" 320 'h == 240' || fail "the X11 window is ${w}x$h"
import -window root -crop "320x240+$((x + b))+$((y + b))" "$E2E_DIR/x11.png"
key q
finish x11
[ "$(compare -metric AE "$E2E_DIR/gtk1.png" "$E2E_DIR/x11.png" null: 2>&1)" = 0 ] ||
    fail "the GTK and X11 pictures differ"

# ---- 2x: window and picture double ----
LANG=C start double -v gtk -s off -d
sized "$WIN" 640 "h == 480 + $menu" || fail "-d gives a window of ${w}x$h, not 640x$((480 + menu))"
import -window root -crop "640x480+$x+$((y + menu))" "$E2E_DIR/gtk2.png"
convert "$E2E_DIR/gtk1.png" -scale 200% "$E2E_DIR/gtk1x2.png"
[ "$(compare -metric AE "$E2E_DIR/gtk2.png" "$E2E_DIR/gtk1x2.png" null: 2>&1)" = 0 ] ||
    fail "the 2x picture is not the 1x picture doubled"
kill -TERM $PID
finish double

# ---- Japanese menus ----
LANG=ja_JP.UTF-8 start japanese -v gtk -s off
sized "$WIN" 320 'h > 240' || fail "the Japanese window is ${w}x$h"
key q
finish japanese

echo "PASS: GTK window, picture, keys, slots, help"
