#!/bin/bash
# The dock tile for real, under Xvfb: `-D dock` shows the 64 by 64 tile
# "quox" with the picture's thumbnail inside its shaped frame; its quit
# button ends the program and its back button opens the window (the tile
# then shows the logo); `-D win` starts in the window, mouse button 3 moves
# the picture into the tile and the back button brings it back, for the X11
# window and for the GTK one (Minimize); a WindowMaker atom left without a
# WindowMaker does not end the program; without libXpm or libXext, -D dock
# fails at start and -D win runs without the tile.
# Usage: dock_tile.sh /path/to/quox
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
e2e_need Xvfb xdotool xprop xwininfo xsetroot import identify
e2e_xvfb 800x600x24
xsetroot -solid white

# pixel X Y: the screen's colour there, as #RRGGBB.
pixel() { import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1; }
# inside WINDOW: "x y" of its inside on the screen.
inside() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Border width/ {b=$3}
        END {print x + b, y + b}'
}
mapped() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
unmapped() { ! mapped "$1"; }
gone() { ! xwininfo -id "$1" >/dev/null 2>&1; }
ended() { ! kill -0 "$PID" 2>/dev/null; }

# run NAME ARGS...: quox in the background with a fresh home; sets PID.
run() {
    local name=$1
    shift
    HOME=$(e2e_home "$name") "$QUOX" -s off "$@" >"$E2E_DIR/$name.out" 2>"$E2E_DIR/$name.err" &
    PID=$!
    E2E_PIDS+=($PID)
}
# finish NAME STATUS: the program ends with that status.
finish() {
    e2e_wait_for 5 ended || fail "quox did not end ($1)"
    wait "$PID"
    local rc=$?
    [ $rc -eq "$2" ] || fail "quox ended with $rc, not $2 ($1): $(cat "$E2E_DIR/$1.err")"
}
click() { xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"; sleep 0.4; }
# thumbnail TILE: the number of colours in the thumbnail area.
thumbnail() {
    read -r tx ty <<<"$(inside "$1")"
    import -window root -crop "60x48+$((tx + 2))+$((ty + 10))" "$E2E_DIR/thumb.png"
    identify -format %k "$E2E_DIR/thumb.png"
}
picture_in_tile() { [ "$(thumbnail "$TILE")" -gt 1 ]; }

# ---- -D dock ----
run dock -D dock
TILE=$(e2e_wait_window '^quox$')
[ -n "$TILE" ] || fail "no tile: $(cat "$E2E_DIR/dock.err")"
xwininfo -id "$TILE" | grep -q "Width: 64" || fail "the tile is not 64 wide"
xwininfo -id "$TILE" | grep -q "Height: 64" || fail "the tile is not 64 high"
xprop -id "$TILE" WM_CLASS | grep -q '"quox", "quox"' || fail "class: $(xprop -id "$TILE" WM_CLASS)"
xprop -id "$TILE" WM_HINTS | grep -q "Normal" || fail "without WindowMaker the tile is not a normal window"
e2e_wait_for 5 picture_in_tile || fail "no thumbnail in the tile"
read -r tx ty <<<"$(inside "$TILE")"
[ "$(pixel "$tx" "$ty")" = "#FFFFFF" ] || fail "the frame's corner is not transparent: $(pixel "$tx" "$ty")"
[ "$(pixel $((tx + 2)) $((ty + 6)))" = "#000000" ] || fail "the frame's top line is not black"
import -window root -crop "64x64+$tx+$ty" "$E2E_DIR/tile.png"
click "$TILE" 30 8
click "$TILE" 58 11
kill -0 $PID || fail "a click beside the buttons ended the program"
click "$TILE" 58 8
finish dock 0

# Back to the window and into the tile again.
run back -D dock
TILE=$(e2e_wait_window '^quox$')
[ -n "$TILE" ] || fail "no tile (back)"
xdotool windowmove "$TILE" 400 300
sleep 0.3
e2e_wait_for 5 picture_in_tile || fail "no thumbnail (back)"
click "$TILE" 53 8
WIN=$(e2e_wait_window '^Shooting Game$')
[ -n "$WIN" ] || fail "the back button opened no window"
read -r tx ty <<<"$(inside "$TILE")"
logo=$(pixel $((tx + 32)) $((ty + 32)))
[ "$logo" != "#000000" ] && [ "$logo" != "#FFFFFF" ] || fail "the tile shows no logo: $logo"
[ "$(pixel "$((tx + 2))" "$((ty + 6))")" = "#FFFFFF" ] || fail "the logo keeps the frame's shape"
click "$WIN" 100 100 3
e2e_wait_for 5 gone "$WIN" || fail "mouse button 3 left the window open"
e2e_wait_for 5 picture_in_tile || fail "no thumbnail after button 3"
click "$TILE" 58 8
finish back 0

# ---- -D win: the X11 window and the GTK one ----
run win -D win
WIN=$(e2e_wait_window '^Shooting Game$')
TILE=$(e2e_wait_window '^quox$')
[ -n "$WIN" ] && [ -n "$TILE" ] || fail "-D win: window $WIN, tile $TILE"
xdotool windowmove "$TILE" 400 300
sleep 0.3
click "$WIN" 100 100 3
e2e_wait_for 5 gone "$WIN" || fail "-D win: button 3 left the window open"
e2e_wait_for 5 picture_in_tile || fail "-D win: no thumbnail"
click "$TILE" 53 8
WIN=$(e2e_wait_window '^Shooting Game$')
[ -n "$WIN" ] || fail "-D win: no window after the back button"
xdotool mousemove --window "$WIN" 50 50
sleep 0.2
xdotool key q
finish win 0

LANG=C run gtk -D win -v gtk
WIN=$(e2e_wait_window '^Shooting Game$')
TILE=$(e2e_wait_window '^quox$')
[ -n "$WIN" ] && [ -n "$TILE" ] || fail "-D win -v gtk: window $WIN, tile $TILE"
xdotool windowmove "$TILE" 400 300
sleep 0.5
xdotool windowfocus "$WIN"
sleep 0.2
xdotool key alt+f
sleep 0.3
xdotool key m              # File / Minimize
e2e_wait_for 5 unmapped "$WIN" || fail "Minimize left the GTK window on the screen"
e2e_wait_for 5 picture_in_tile || fail "Minimize: no thumbnail"
click "$TILE" 53 8
e2e_wait_for 5 mapped "$WIN" || fail "the back button did not bring the GTK window back"
sleep 0.3
xdotool windowfocus "$WIN"
sleep 0.2
xdotool key q
finish gtk 0

# ---- without libXpm or libXext ----
libfiles() {
    local d n
    for d in /lib /usr/lib /lib64 /usr/lib64 /usr/local/lib /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu \
        /lib/aarch64-linux-gnu /usr/lib/aarch64-linux-gnu; do
        for n in "$@"; do [ -e "$d/$n" ] && readlink -f "$d/$n"; done
    done | sort -u
}
# without LIB NAME... -- ARGS: runs quox ARGS with the library's files hidden
# (a private mount namespace) or, where that is not allowed, with a stand-in
# of that soname that lacks the library's functions.
without() {
    local soname=$1
    shift
    local names=()
    while [ "$1" != "--" ]; do names+=("$1"); shift; done
    shift
    if unshare -rm true 2>/dev/null; then
        local binds=""
        for f in $(libfiles "${names[@]}"); do binds="$binds mount --bind /dev/null '$f' &&"; done
        unshare -rm sh -c "$binds exec \"\$0\" \"\$@\"" "$QUOX" "$@"
    else
        e2e_need cc
        mkdir -p "$E2E_DIR/standin"
        echo 'int standin_nothing;' >"$E2E_DIR/standin/empty.c"
        cc -shared -fPIC -Wl,-soname,"$soname" -o "$E2E_DIR/standin/$soname" "$E2E_DIR/standin/empty.c" ||
            fail "cannot build a stand-in $soname"
        LD_LIBRARY_PATH="$E2E_DIR/standin" "$QUOX" "$@"
    fi
}

for lib in xpm xext; do
    case $lib in
    xpm) so=libXpm.so.4 names=(libXpm.so.4 libXpm.so) ;;
    xext) so=libXext.so.6 names=(libXext.so.6 libXext.so) ;;
    esac
    HOME=$(e2e_home "no$lib-dock") without $so "${names[@]}" -- -s off -D dock \
        >"$E2E_DIR/no$lib-dock.out" 2>"$E2E_DIR/no$lib-dock.err"
    rc=$?
    [ $rc -eq 255 ] || fail "-D dock without $so ended with $rc: $(cat "$E2E_DIR/no$lib-dock.err")"
    grep -q "$so is not found\|dlsym: " "$E2E_DIR/no$lib-dock.err" || fail "no word of the missing $so"

    HOME=$(e2e_home "no$lib-win") without $so "${names[@]}" -- -s off -D win \
        >"$E2E_DIR/no$lib-win.out" 2>"$E2E_DIR/no$lib-win.err" &
    PID=$!
    E2E_PIDS+=($PID)
    WIN=$(e2e_wait_window '^Shooting Game$')
    [ -n "$WIN" ] || fail "-D win without $so: no window: $(cat "$E2E_DIR/no$lib-win.err")"
    [ -z "$(xdotool search --name '^quox$' 2>/dev/null)" ] || fail "a tile without $so"
    click "$WIN" 100 100 3
    xwininfo -id "$WIN" >/dev/null 2>&1 || fail "button 3 without a tile closed the window"
    xdotool mousemove --window "$WIN" 50 50
    sleep 0.2
    xdotool key q
    e2e_wait_for 5 ended || fail "q did not quit (-D win without $so)"
    wait $PID || fail "-D win without $so failed: $(cat "$E2E_DIR/no$lib-win.err")"
done

# ---- a WindowMaker atom without a WindowMaker (last: the atom stays) ----
xprop -root -f _WINDOWMAKER_WM_FUNCTION 32c -set _WINDOWMAKER_WM_FUNCTION 0
run stale -D dock
TILE=$(e2e_wait_window '^quox$')
[ -n "$TILE" ] || fail "no tile (stale atom)"
# xprop names state 0 (withdrawn) "Don't Care".
xprop -id "$TILE" WM_HINTS | grep -q "Withdrawn\|Don't Care" || fail "with the atom the tile does not start withdrawn"
for _ in 1 2 3; do
    xdotool mousemove --window "$TILE" 30 30
    sleep 0.2
    xdotool mousemove 500 500
    sleep 0.2
done
kill -0 $PID 2>/dev/null || fail "the pointer entering the tile ended the program: $(cat "$E2E_DIR/stale.err")"
click "$TILE" 58 8
finish stale 0

echo "PASS: dock tile, its buttons, both ways between window and tile, missing libraries"
