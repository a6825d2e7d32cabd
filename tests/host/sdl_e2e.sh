#!/bin/bash
# The SDL front end end to end, under Xvfb: `quox -v sdl -s sdl` shows the
# built-in game on the full-screen surface, takes held keys through the key
# state (a held Left moves the ship for as long as it is held, which the
# game's replay log shows frame by frame), runs twice as many frames with
# left Shift held, ignores mouse button 3 without a dock tile, and plays its
# sound through SDL's audio thread into the disk driver's file.
# Usage: sdl_e2e.sh /path/to/quox
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
e2e_need Xvfb xdotool xwd od
e2e_xvfb

export SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=20

screen_drawn() { [ "$(e2e_colours)" -gt 1 ]; }

# One play: start at the title with x, hold Left (with left Shift when $2 is
# "ff") for a second, save the state with s, quit with q. Leaves the home in
# $RUN_HOME and the sample stream in $RUN_AUDIO.
play() {
    RUN_HOME=$(e2e_home "$1")
    RUN_AUDIO="$E2E_DIR/$1.raw"
    HOME=$RUN_HOME SDL_DISKAUDIOFILE=$RUN_AUDIO "$QUOX" -v sdl -s sdl >"$E2E_DIR/$1.out" 2>"$E2E_DIR/$1.err" &
    local pid=$!
    E2E_PIDS+=($pid)
    e2e_wait_for 10 screen_drawn || fail "the title never reached the screen ($1)"
    [ "$1" = plain ] && shot_colours=$(e2e_colours)
    local size0
    size0=$(stat -c %s "$RUN_AUDIO" 2>/dev/null || echo 0)
    xdotool keydown x; sleep 0.3; xdotool keyup x
    sleep 0.3
    [ "$2" = ff ] && xdotool keydown Shift_L
    xdotool keydown Left; sleep 1; xdotool keyup Left
    [ "$2" = ff ] && xdotool keyup Shift_L
    xdotool click 3  # no -D: the surface stays
    sleep 0.2
    xdotool keydown s; sleep 0.1; xdotool keyup s
    e2e_wait_for 5 test -s "$RUN_HOME/.quox/vorna.sta" || fail "s saved no state ($1)"
    [ "$(stat -c %s "$RUN_AUDIO")" -gt "$size0" ] || fail "the audio thread wrote nothing ($1)"
    xdotool keydown q; sleep 0.1; xdotool keyup q
    local waited=0
    while kill -0 $pid 2>/dev/null && [ $waited -lt 50 ]; do sleep 0.1; waited=$((waited + 1)); done
    kill -0 $pid 2>/dev/null && fail "q did not quit ($1)"
    wait $pid
    local rc=$?
    [ $rc -eq 0 ] || fail "quox ended with $rc ($1): $(cat "$E2E_DIR/$1.err")"
}

play plain plain
[ "$shot_colours" -gt 1 ] || fail "the screen is one colour"
grep -q "libSDL-1.2.so.0 is found" "$E2E_DIR/plain.err" || fail "SDL not found: $(cat "$E2E_DIR/plain.err")"
log=$(e2e_log "$RUN_HOME/.quox/vorna.sta")
echo "replay log: $log"
plain_left=$(e2e_longest L "$log")
[ "$plain_left" -ge 20 ] || fail "a held Left moved the ship for only $plain_left frames"
case "$log" in
*LLLLS*SSSSSSS*) ;;
*) fail "releasing Left did not stop the ship" ;;
esac

# The built-in game is silent: the stream is whole sample frames of zeros.
bytes=$(stat -c %s "$RUN_AUDIO")
[ $((bytes % 4)) -eq 0 ] || fail "the stream has $bytes bytes, not whole sample frames"
[ "$(tr -d '\000' <"$RUN_AUDIO" | wc -c)" -eq 0 ] || fail "the silent game made noise"

play ff ff
log=$(e2e_log "$RUN_HOME/.quox/vorna.sta")
echo "replay log with Shift: $log"
ff_left=$(e2e_longest L "$log")
# Half chunks per frame against the same audio clock: about twice the frames.
[ $((ff_left * 10)) -ge $((plain_left * 15)) ] || fail "fast-forward ran $ff_left frames against $plain_left"

# A refused audio device: "SDL_OpenAudio Error", and the game runs silently.
home=$(e2e_home refused)
HOME=$home SDL_AUDIODRIVER=no-such-driver "$QUOX" -v sdl -s sdl >"$E2E_DIR/refused.out" 2>"$E2E_DIR/refused.err" &
pid=$!
E2E_PIDS+=($pid)
sleep 0.5
e2e_wait_for 10 screen_drawn || fail "no picture with the audio device refused"
xdotool keydown q; sleep 0.1; xdotool keyup q
e2e_wait_for 5 eval '! kill -0 $pid 2>/dev/null' || fail "q did not quit (refused)"
wait $pid || fail "quox failed with the audio device refused: $(cat "$E2E_DIR/refused.err")"
grep -q "^SDL_OpenAudio Error$" "$E2E_DIR/refused.err" || fail "no SDL_OpenAudio Error: $(cat "$E2E_DIR/refused.err")"

echo "PASS: SDL video, keys, fast-forward and sound"
