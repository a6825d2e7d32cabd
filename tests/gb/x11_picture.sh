#!/bin/bash
# A colour cartridge's picture in a real X11 window at 16 and 24 bits per
# pixel, at normal size, double size (-d) and double size with scan lines
# (-d -m): four bands of background colour from palette 0, written through
# BCPD with auto-increment: red (lines 0-39), green (40-79), blue (80-111)
# and white (112-143).
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
e2e_need Xvfb xdotool import convert compare
work=$E2E_DIR
pid=
cd "$work"

head -c 32768 /dev/zero >bands.gbc
e2e_put bands.gbc '\x00\xc3\x50\x01' 0x100
e2e_put bands.gbc '\x80' 0x143
# BCPS := 0x80; eight bytes from 0x200 to BCPD; 48 bytes of tiles 1-3 from
# 0x210 to 0x8010; map rows 0-4 tile 1, rows 5-9 tile 2, rows 10-13 tile 3.
e2e_put bands.gbc '\x3e\x80\xe0\x68\x21\x00\x02\x06\x08\x2a\xe0\x69\x05\x20\xfa' 0x150
e2e_put bands.gbc '\x21\x10\x02\x11\x10\x80\x06\x30\x2a\x12\x13\x05\x20\xfa' 0x15f
e2e_put bands.gbc '\x21\x00\x98\x3e\x01\x06\xa0\x22\x05\x20\xfc\x3e\x02\x06\xa0\x22\x05\x20\xfc' 0x16d
e2e_put bands.gbc '\x3e\x03\x06\x80\x22\x05\x20\xfc\x18\xfe' 0x180
e2e_put bands.gbc '\xff\x7f\x1f\x00\xe0\x03\x00\x7c' 0x200
e2e_put bands.gbc '\xff\x00\xff\x00\xff\x00\xff\x00\xff\x00\xff\x00\xff\x00\xff\x00' 0x210
e2e_put bands.gbc '\x00\xff\x00\xff\x00\xff\x00\xff\x00\xff\x00\xff\x00\xff\x00\xff' 0x220
e2e_put bands.gbc '\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff' 0x230

# The expected pictures: the bands at normal and double size.
convert -size 160x40 xc:'rgb(248,0,0)' -size 160x40 xc:'rgb(0,248,0)' -size 160x32 xc:'rgb(0,0,248)' \
    -size 160x32 xc:'rgb(248,248,248)' -append bands1.png
convert bands1.png -filter point -resize 200% bands2.png
# differ SHOT EXPECTED: the number of pixels that differ by more than the
# rounding of a 16-bit surface.
differ() { compare -metric AE -fuzz 4% "$1" "$2" null: 2>&1; }
# rows SHOT even|odd: the shot with each pair of rows made of its first
# (even) or second (odd) row.
rows() {
    if [ "$2" = even ]; then convert "$1" -fx 'j % 2 ? p[0,-1] : u' "$1.$2.png"
    else convert "$1" -fx 'j % 2 ? u : p[0,1]' "$1.$2.png"; fi
    echo "$1.$2.png"
}

# shown: a shot of the window (its rows as $which asks) is $want; the
# number of pixels that differ in $off.
shown() {
    import -window "$win" shot.png 2>/dev/null || return 1
    got=shot.png
    [ "$which" = all ] || got=$(rows shot.png "$which")
    off=$(differ "$got" "$want") && [ "$off" = 0 ]
}

# run EXPECTED ROWS OPTIONS...: starts quox and waits until its window
# shows the expected picture (with ROWS "even", in the first row of each
# pair), then ends it by SIGTERM.
run() {
    want=$1 which=$2
    shift 2
    "$QUOX" -s off "$@" bands.gbc >"$work/out" 2>&1 &
    pid=$!
    E2E_PIDS+=($pid)
    win=$(e2e_wait_window "Shooting Game")
    [ -n "$win" ] || fail "no window ($*)"
    off=
    e2e_wait_for 10 shown
    [ "$off" = 0 ] || fail "depth $depth $*: $off pixels differ from $want (window $(convert shot.png -format '%w x %h' info:))"
    kill -TERM $pid
    e2e_status $pid
    st=$?
    pid=
    [ $st -eq 0 ] || fail "SIGTERM ended it with status $st"
}

for depth in 16 24; do
    e2e_xvfb 640x480x$depth
    export HOME=$work/home$depth
    mkdir -p "$HOME"
    run bands1.png all
    run bands2.png all -d
    run bands2.png even -d -m
    # Scan lines: the second row of each pair is never drawn, so none of it
    # shows the picture.
    n=$(differ "$(rows shot.png odd)" bands2.png)
    [ "$n" = $((320 * 288)) ] || fail "depth $depth -d -m: $((320 * 288 - n)) pixels of the second rows drawn"
    e2e_xvfb_stop
done
echo ok
