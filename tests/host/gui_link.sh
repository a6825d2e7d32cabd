#!/bin/bash
# The GTK front end's link menu for real, under Xvfb, against a scripted peer
# (gui_link_peer.py) with a Family Computer image running:
# - a client that cannot connect says so in the window's title as well as on
#   standard output;
# - a peer that goes silent in link play ends it with "no pad data from the
#   peer";
# - Close during link play ends it with "the link was closed", and nothing
#   about the peer.
# Usage: gui_link.sh /path/to/quox
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
DATA=$(cd "$(dirname "$0")/../data" && pwd)
e2e_need Xvfb xdotool xprop python3
e2e_xvfb 800x600x24

# The peer holds its port bound, refusing connections, until its first command.
mkfifo "$E2E_DIR/commands"
python3 "$(dirname "$0")/gui_link_peer.py" "$E2E_DIR/peer" <"$E2E_DIR/commands" &
E2E_PIDS+=($!)
exec 5>"$E2E_DIR/commands"
e2e_wait_for 10 grep -q '^port ' "$E2E_DIR/peer" 2>/dev/null || fail "the peer did not start"
port=$(sed -n 's/^port //p' "$E2E_DIR/peer")

HOME_DIR=$(e2e_home home)
OUT=$E2E_DIR/out
HOME=$HOME_DIR LANG=C "$QUOX" -v gtk -s off -H 127.0.0.1 -P "$port" "$DATA/nrom_demo.nes" >"$OUT" 2>"$E2E_DIR/err" &
PID=$!
E2E_PIDS+=($PID)
WIN=$(e2e_wait_window '^Shooting Game$')
[ -n "$WIN" ] || fail "no window: $(cat "$E2E_DIR/err")"

title() { xprop -id "$WIN" WM_NAME | sed -n 's/^WM_NAME([A-Z_]*) = "\(.*\)"$/\1/p'; }
title_is() { [ "$(title)" = "$1" ]; }
count() { grep -c -x "$1" "$2"; }
has() { [ "$(count "$1" "$2")" -ge "$3" ]; }
focused() { [ "$(xdotool getwindowfocus)" = "$WIN" ]; }
# communication KEY: File / Communication / the item of that mnemonic
# (c Client, l Close); "c" first selects Capture Screen, again Communication.
communication() {
    xdotool windowfocus "$WIN"
    e2e_wait_for 5 focused || fail "the window takes no focus"
    xdotool key alt+f c c Right "$1"
}

# ---- a client that cannot connect ----
communication c
refused="Shooting Game - cannot connect to 127.0.0.1:$port: Connection refused"
e2e_wait_for 10 title_is "$refused" || fail "title after a refused connection: '$(title)'"
[ "$(count 'Error : connecting client stream socket' "$OUT")" = 1 ] || fail "standard output: $(cat "$OUT")"

# ---- a silent peer ----
echo "silent 30" >&5
communication c
e2e_wait_for 10 has 'tcp client connection established' "$OUT" 1 || fail "no connection: $(cat "$OUT")"
e2e_wait_for 10 title_is "Shooting Game" || fail "title once connected: '$(title)'"
e2e_wait_for 10 has linked "$E2E_DIR/peer" 1 || fail "link play did not start"
e2e_wait_for 30 has 'link play ended: no pad data from the peer' "$OUT" 1 || fail "a silent peer: $(cat "$OUT")"
communication l
e2e_wait_for 10 has closed "$E2E_DIR/peer" 1 || fail "Close left the connection open"

# ---- Close during link play ----
echo "echo" >&5
communication c
e2e_wait_for 10 has 'tcp client connection established' "$OUT" 2 || fail "no second connection: $(cat "$OUT")"
e2e_wait_for 10 has linked "$E2E_DIR/peer" 2 || fail "link play did not start again"
communication l
e2e_wait_for 10 has closed "$E2E_DIR/peer" 2 || fail "Close left the second connection open"
e2e_wait_for 10 has 'link play ended: the link was closed' "$OUT" 1 || fail "the Close logged: $(cat "$OUT")"
# Frames run on after the Close (a state is saved): none blames the peer.
xdotool key s
e2e_wait_for 10 test -s "$HOME_DIR/.quox/nes/nrom_demo.sta" || fail "no state saved after Close"
[ "$(count 'link play ended: no pad data from the peer' "$OUT")" = 1 ] ||
    fail "a local Close was logged as a silent peer: $(cat "$OUT")"

xdotool key q
e2e_status "$PID" || fail "quox ended with $?: $(cat "$E2E_DIR/err")"
echo "PASS: GTK link title and log"
