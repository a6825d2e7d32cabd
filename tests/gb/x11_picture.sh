#!/bin/bash
# A colour cartridge's picture in a real X11 window at 16 and 24 bits per
# pixel, at normal size, double size (-d) and double size with scan lines
# (-d -m): four bands of background colour from palette 0, written through
# BCPD with auto-increment: red (lines 0-39), green (40-79), blue (80-111)
# and white (112-143).
set -u
QUOX=$(realpath "$1")
. "$(dirname "$0")/../support/xvfb.sh"
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; stop_xvfb; rm -rf "$work"' EXIT
cd "$work"

put() { printf "$2" | dd of="$1" bs=1 seek=$(($3)) conv=notrunc 2>/dev/null; }
head -c 32768 /dev/zero >bands.gbc
put bands.gbc '\x00\xc3\x50\x01' 0x100
put bands.gbc '\x80' 0x143
# BCPS := 0x80; eight bytes from 0x200 to BCPD; 48 bytes of tiles 1-3 from
# 0x210 to 0x8010; map rows 0-4 tile 1, rows 5-9 tile 2, rows 10-13 tile 3.
put bands.gbc '\x3e\x80\xe0\x68\x21\x00\x02\x06\x08\x2a\xe0\x69\x05\x20\xfa' 0x150
put bands.gbc '\x21\x10\x02\x11\x10\x80\x06\x30\x2a\x12\x13\x05\x20\xfa' 0x15f
put bands.gbc '\x21\x00\x98\x3e\x01\x06\xa0\x22\x05\x20\xfc\x3e\x02\x06\xa0\x22\x05\x20\xfc' 0x16d
put bands.gbc '\x3e\x03\x06\x80\x22\x05\x20\xfc\x18\xfe' 0x180
put bands.gbc '\xff\x7f\x1f\x00\xe0\x03\x00\x7c' 0x200
put bands.gbc '\xff\x00\xff\x00\xff\x00\xff\x00\xff\x00\xff\x00\xff\x00\xff\x00' 0x210
put bands.gbc '\x00\xff\x00\xff\x00\xff\x00\xff\x00\xff\x00\xff\x00\xff\x00\xff' 0x220
put bands.gbc '\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff' 0x230

# rgb X Y: the shot's pixel as "R G B" (0-255).
rgb() { convert shot.png -format "%[fx:int(255*p{$1,$2}.r)] %[fx:int(255*p{$1,$2}.g)] %[fx:int(255*p{$1,$2}.b)]" info:; }
# is COLOUR X Y: within a margin.
is() {
    set -- "$1" $(rgb "$2" "$3")
    case $1 in
    white) [ "$2" -gt 200 ] && [ "$3" -gt 200 ] && [ "$4" -gt 200 ] ;;
    black) [ "$2" -lt 40 ] && [ "$3" -lt 40 ] && [ "$4" -lt 40 ] ;;
    red) [ "$2" -gt 200 ] && [ "$3" -lt 40 ] && [ "$4" -lt 40 ] ;;
    green) [ "$2" -lt 40 ] && [ "$3" -gt 200 ] && [ "$4" -lt 40 ] ;;
    blue) [ "$2" -lt 40 ] && [ "$3" -lt 40 ] && [ "$4" -gt 200 ] ;;
    esac
}

# run SCALE OPTIONS...: starts quox, waits until the window has the size of
# the picture at SCALE and shows its last band, then checks the bands.
run() {
    scale=$1
    shift
    "$QUOX" -s off "$@" bands.gbc >"$work/out" 2>&1 &
    pid=$!
    win=$(wait_window "Shooting Game")
    [ -n "$win" ] || fail "no window ($*)"
    w=$((160 * scale)) h=$((144 * scale))
    for _ in $(seq 1 100); do
        import -window "$win" shot.png 2>/dev/null &&
            [ "$(convert shot.png -format '%w %h' info:)" = "$w $h" ] &&
            is white $((80 * scale)) $((130 * scale)) && is blue $((80 * scale)) $((95 * scale)) && break
        sleep 0.1
    done
    [ "$(convert shot.png -format '%w %h' info:)" = "$w $h" ] || fail "$*: window is not $w x $h"
    for band in "red 20" "green 60" "blue 95" "white 130" "red 0" "white 143"; do
        set -- $band
        for x in 0 80 159; do
            is "$1" $((x * scale)) $(($2 * scale)) || fail "depth $depth x$scale: ($x, $2) is $(rgb $((x * scale)) $(($2 * scale))), not $1"
        done
    done
    kill -TERM $pid
    timeout 10 tail --pid=$pid -f /dev/null
    wait $pid
    st=$?
    pid=
    [ $st -eq 0 ] || fail "SIGTERM ended it with status $st"
}

for depth in 16 24; do
    start_xvfb 640x480x$depth || fail "no X server at depth $depth"
    export HOME=$work/home$depth
    mkdir -p "$HOME"
    run 1
    run 2 -d
    # Both rows of a doubled pixel are drawn.
    is red 41 41 && is blue 3 191 || fail "depth $depth -d: lower rows of the pairs are $(rgb 41 41), $(rgb 3 191)"
    run 2 -d -m
    # Scan lines: the second row of each pair is left as the window began.
    for y in 41 121 191 287; do
        is black 100 $y || fail "depth $depth -d -m: row $y is $(rgb 100 $y), not left black"
    done
    stop_xvfb
done
echo ok
