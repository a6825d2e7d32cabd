#!/bin/bash
# Two copies of the program in link play, started from the command line on
# the pads card (which paints the picture after port 0: red while button I
# is held, blue otherwise). `-P` waits for its peer before any window
# opens, `-H 127.0.0.1 -P` connects (and, with -d, has the double-size
# window that tells the two apart); the server offers player 2, both reset
# and play from one queue: the server's button I turns both pictures red,
# the client's own button I turns neither (it is player 2, and without the
# multi-tap the card sees only player 1). When the client quits, the server
# ends link play with a message, goes back to its own pad and runs on.
set -u
DATA=$(realpath "$(dirname "$0")/../data")
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
e2e_xvfb 1024x768x24
work=$E2E_DIR
export HOME=$(e2e_home home)
cd "$work"
cp "$DATA/pce_pads.pce" pads.pce

# in_use PORT: a socket of this machine listens on the port or uses it.
in_use() { grep -qiE "^ *[0-9]+: [0-9A-F]{8}:$(printf '%04X' "$1") " /proc/net/tcp; }
windows() { xdotool search --name "Shooting Game" 2>/dev/null; }
# window_of WxH: the program's window of that size.
window_of() {
    local w
    for w in $(windows); do
        xdotool getwindowgeometry "$w" 2>/dev/null | grep -q "Geometry: $1\$" && { echo "$w"; return 0; }
    done
    return 1
}
# colour WIN X Y: red, blue or other.
colour() {
    import -window "$1" shot.png 2>/dev/null || { echo none; return; }
    set -- $(convert shot.png -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:)
    if [ "$1" -gt 200 ] && [ "$2" -lt 40 ] && [ "$3" -lt 40 ]; then echo red
    elif [ "$1" -lt 40 ] && [ "$2" -lt 40 ] && [ "$3" -gt 200 ]; then echo blue
    else echo "other($1,$2,$3)"; fi
}
# both COLOUR: waits up to two seconds for both pictures to show it.
both() {
    for _ in $(seq 1 20); do
        [ "$(colour "$swin" 10 10)" = "$1" ] && [ "$(colour "$cwin" 20 20)" = "$1" ] && return 0
        sleep 0.1
    done
    fail "$2: server $(colour "$swin" 10 10), client $(colour "$cwin" 20 20), expected $1"
}
hold() {  # hold WIN KEY: presses a key in a window and keeps it down
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool keydown "$2"
}
ends_with_zero() {
    timeout 10 tail --pid="$1" -f /dev/null
    wait "$1"
}

port=
for _ in $(seq 1 50); do
    p=$((20000 + RANDOM % 20000))
    in_use "$p" || { port=$p; break; }
done
[ -n "$port" ] || fail "no free port"

"$QUOX" -s off -P "$port" pads.pce >server.out 2>&1 &
spid=$!
E2E_PIDS+=($spid)
for _ in $(seq 1 100); do in_use "$port" && break; sleep 0.1; done
in_use "$port" || fail "the server does not listen on $port"
sleep 0.5
[ -z "$(windows)" ] || fail "a window opened before the peer connected"

"$QUOX" -s off -d -H 127.0.0.1 -P "$port" pads.pce >client.out 2>&1 &
cpid=$!
E2E_PIDS+=($cpid)
swin=
cwin=
for _ in $(seq 1 100); do
    swin=$(window_of 256x224) && cwin=$(window_of 512x448) && break
    sleep 0.1
done
[ -n "$swin" ] && [ -n "$cwin" ] || fail "windows: $(windows | wc -l) ($(cat server.out) / $(cat client.out))"
grep -qx "tcp server connection established" server.out || fail "server: $(cat server.out)"
grep -qx "tcp client connection established" client.out || fail "client: $(cat client.out)"
# Side by side: a grab of one window must not show the other on top of it.
xdotool windowmove "$cwin" 300 0
sleep 0.5
both blue "at the start"

hold "$swin" v
both red "button I on the server"
xdotool keyup v
both blue "button I released on the server"

hold "$cwin" v
sleep 1
both blue "button I on the client (player 2)"
xdotool keyup v

# The client quits: the server drops it, ends link play and plays alone.
kill -TERM $cpid
ends_with_zero $cpid || fail "the client ended with status $?"
cpid=
sleep 1
kill -0 $spid 2>/dev/null || fail "the server ended with its peer: $(cat server.out)"
grep -q "link play ended" server.out || fail "no end of link play: $(cat server.out)"
hold "$swin" v
for _ in $(seq 1 20); do [ "$(colour "$swin" 10 10)" = red ] && break; sleep 0.1; done
[ "$(colour "$swin" 10 10)" = red ] || fail "the server's own pad after the link: $(colour "$swin" 10 10)"
xdotool keyup v
kill -TERM $spid
ends_with_zero $spid || fail "the server ended with status $?"
spid=
echo ok
