#!/bin/bash
# The built-in game in a real X11 window: title, play, save, load, quit.
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
e2e_xvfb
work=$E2E_DIR
export HOME=$(e2e_home home)
cd "$work"

"$QUOX" -s off >"$work/out" 2>&1 &
pid=$!
E2E_PIDS+=($pid)
win=$(e2e_wait_window "Shooting Game")
[ -n "$win" ] || fail "no window named Shooting Game"
xdotool windowfocus --sync "$win" 2>/dev/null || true
sleep 0.5
xset q | grep -q "auto repeat:  off" || fail "auto-repeat should be off while running"

e2e_shot title.png
[ "$(e2e_png_colours title.png)" -gt 1 ] || fail "title screen is uniform"
sleep 0.3
e2e_shot title2.png
e2e_same title.png title2.png || fail "the title should stand still"

e2e_press x 0.3          # RUN starts a play
sleep 0.5
e2e_shot play.png
e2e_same title.png play.png && fail "the picture did not change after x"

e2e_press s
for _ in $(seq 1 50); do [ -s "$HOME/.quox/vorna.sta" ] && break; sleep 0.1; done
[ -s "$HOME/.quox/vorna.sta" ] || fail "s did not write ~/.quox/vorna.sta"
head -c 34 "$HOME/.quox/vorna.sta" | grep -q "^QUOX vorna State File Version 0.28$" || fail "bad state header"

e2e_press l
sleep 0.3
kill -0 $pid 2>/dev/null || fail "quox died after l"

e2e_press q
timeout 10 tail --pid=$pid -f /dev/null
wait $pid
st=$?
[ $st -eq 0 ] || fail "q ended with status $st"
xset q | grep -q "auto repeat:  on" || fail "auto-repeat not restored"

# SIGTERM ends the program cleanly as well.
"$QUOX" -s off >"$work/out2" 2>&1 &
pid=$!
E2E_PIDS+=($pid)
win=$(e2e_wait_window "Shooting Game")
[ -n "$win" ] || fail "second run has no window"
sleep 0.5
kill -TERM $pid
timeout 10 tail --pid=$pid -f /dev/null
wait $pid
st=$?
[ $st -eq 0 ] || fail "SIGTERM ended with status $st"
xset q | grep -q "auto repeat:  on" || fail "auto-repeat not restored after SIGTERM"
echo ok
