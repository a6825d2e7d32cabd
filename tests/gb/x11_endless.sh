#!/bin/bash
# Programs that never end a frame in a real X11 window: one writes LY over
# and over, one switches the LCD off and on. The window still takes the
# machine's size and shows the picture as it stands (nothing drawn: colour
# 0 of the monochrome palette, not black), and q ends the program.
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
e2e_need Xvfb xdotool import convert
e2e_xvfb 640x480x24
work=$E2E_DIR
export HOME=$(e2e_home home)
cd "$work"

# Without a controller.
e2e_gb_image ly.gb '\x00' '\xe0\x44\x18\xfc'                            # LDH (LY),A; JR
e2e_gb_image lcd.gb '\x00' '\x3e\x11\xe0\x40\x3e\x91\xe0\x40\x18\xf6'    # LCDC := 0x11, 0x91; JR

for name in ly lcd; do
    "$QUOX" -s off $name.gb >"$work/out" 2>&1 &
    pid=$!
    E2E_PIDS+=($pid)
    win=$(e2e_wait_window "Shooting Game")
    [ -n "$win" ] || fail "$name: no window"
    e2e_wait_for 10 e2e_sized "$win" 160x144 || fail "$name: the window never took the machine's size"
    lit() {
        import -window "$win" "$work/shot.png" 2>/dev/null &&
            [ "$(convert "$work/shot.png" -format '%k %[pixel:p{80,72}]' info:)" != "1 srgb(0,0,0)" ] &&
            [ "$(convert "$work/shot.png" -format '%k' info:)" = 1 ]
    }
    e2e_wait_for 10 lit || fail "$name: the picture is not one colour other than black"
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    e2e_press q
    e2e_status $pid
    st=$?
    [ $st -eq 0 ] || fail "$name: q ended it with status $st"
done
echo ok
