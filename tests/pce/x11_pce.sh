#!/bin/bash
# A HuCard in a real X11 window at 16 and 32 bits per pixel: the picture and
# its colours; backup RAM written to ~/.quox/pce/<name>.sav when the program
# ends by SIGTERM, and read by the next run; an empty .sav is written too.
set -u
DATA=$(realpath "$(dirname "$0")/../data")
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
work=$E2E_DIR
pid=
cd "$work"
cp "$DATA/pce_backup.pce" backup.pce

# run: starts quox on backup.pce and waits for its window.
run() {
    "$QUOX" -s off backup.pce >"$work/out" 2>&1 &
    pid=$!
    E2E_PIDS+=($pid)
    win=$(e2e_wait_window "Shooting Game")
    [ -n "$win" ] || fail "no window"
    sleep 0.8
}
# term: SIGTERM, and the program ends with status 0.
term() {
    kill -TERM $pid
    timeout 10 tail --pid=$pid -f /dev/null
    wait $pid
    st=$?
    pid=
    [ $st -eq 0 ] || fail "SIGTERM ended with status $st"
}
# rgb X Y: the window's pixel as "R G B" (0-255).
rgb() { convert shot.png -format "%[fx:int(255*p{$1,$2}.r)] %[fx:int(255*p{$1,$2}.g)] %[fx:int(255*p{$1,$2}.b)]" info:; }
# is COLOUR X Y: white, red, green or blue within a margin.
is() {
    set -- "$1" $(rgb "$2" "$3")
    case $1 in
    white) [ "$2" -gt 200 ] && [ "$3" -gt 200 ] && [ "$4" -gt 200 ] ;;
    red) [ "$2" -gt 200 ] && [ "$3" -lt 40 ] && [ "$4" -lt 40 ] ;;
    green) [ "$2" -lt 40 ] && [ "$3" -gt 200 ] && [ "$4" -lt 40 ] ;;
    blue) [ "$2" -lt 40 ] && [ "$3" -lt 40 ] && [ "$4" -gt 200 ] ;;
    esac
}

for depth in 16 24; do
    e2e_xvfb 640x480x$depth
    export HOME=$(e2e_home home$depth)
    sav=$HOME/.quox/pce/backup.sav

    run
    import -window "$win" shot.png
    [ "$(convert shot.png -format '%w %h' info:)" = "256 224" ] || fail "depth $depth: window is $(convert shot.png -format '%w %h' info:)"
    [ "$(e2e_png_colours shot.png)" -eq 2 ] || fail "depth $depth: $(e2e_png_colours shot.png) colours"
    is white 10 100 || fail "depth $depth: left half is $(rgb 10 100), not white"
    is red 200 100 || fail "depth $depth: first run shows $(rgb 200 100), not red"
    term
    [ -f "$sav" ] || fail "depth $depth: no $sav"
    [ "$(stat -c %s "$sav")" -eq 8192 ] || fail "depth $depth: $sav is not 8192 bytes"
    [ "$(od -An -tu1 -N1 "$sav" | tr -d ' ')" = 1 ] || fail "depth $depth: count in $sav is not 1"

    run
    import -window "$win" shot.png
    is green 200 100 || fail "depth $depth: second run shows $(rgb 200 100), not green"
    term
    [ "$(od -An -tu1 -N1 "$sav" | tr -d ' ')" = 2 ] || fail "depth $depth: count in $sav is not 2"

    # An empty .sav (as `touch` leaves it) holds nothing to lose: the count
    # starts again and the file is written whole.
    : >"$sav"
    run
    term
    [ "$(stat -c %s "$sav")" -eq 8192 ] && [ "$(od -An -tu1 -N1 "$sav" | tr -d ' ')" = 1 ] ||
        fail "depth $depth: an empty $sav was not written"
    e2e_xvfb_stop
done
echo ok
