#!/bin/bash
# The text-art front end end to end, in a tmux terminal without DISPLAY:
# the title is drawn as characters, x starts a play, a key without a release
# event is held for the -k time-out (or for ever without one), aalib's stdout
# driver writes whole text frames, and SDL sound alone plays without starting
# SDL video on the terminal. Escape quits at once; a terminal that goes away
# (its pane killed, a hang-up, the end of standard input) ends the program
# with its battery RAM written.
# Usage: ascii_e2e.sh /path/to/quox
set -u
. "$(dirname "$0")/../support/e2e.bash"
. "$(dirname "$0")/counting_gb.bash"
e2e_start "$1"
e2e_need tmux od pgrep
unset DISPLAY

# A program left behind by a failed check (a pane killed under it) is ended
# with the rest, when that number is still this program's.
QUOX_PID=""
end_left_behind() {
    [ -n "$QUOX_PID" ] && tr '\0' ' ' <"/proc/$QUOX_PID/cmdline" 2>/dev/null | grep -q "^$QUOX " &&
        kill -KILL "$QUOX_PID" 2>/dev/null
    e2e_cleanup
}
trap end_left_behind EXIT

# run NAME ENV... -- ARGS...: starts quox in a fresh tmux window of 100x40
# with its own home; its exit status goes to $E2E_DIR/NAME.rc.
run() {
    local name=$1; shift
    local envs=()
    while [ "$1" != "--" ]; do envs+=("$1"); shift; done
    shift
    RUN_HOME=$(e2e_home "$name")
    local cmd
    cmd="env -u DISPLAY HOME=$RUN_HOME TERM=screen ${envs[*]} $QUOX $* 2>$E2E_DIR/$name.err"
    cmd+=" >${RUN_OUT:-/dev/tty}"
    [ -n "${RUN_IN:-}" ] && cmd+=" <$RUN_IN"
    cmd+="; echo \$? >$E2E_DIR/$name.rc; sleep 60"
    [ -n "$E2E_TMUX" ] && tmux -L "$E2E_TMUX" kill-server 2>/dev/null
    E2E_TMUX="quox-e2e-$$-$name"
    tmux -L "$E2E_TMUX" new-session -d -x 100 -y 40 "$cmd" || fail "tmux did not start"
    RUN_NAME=$name
    QUOX_PID=""
    e2e_wait_for 5 running || ended || fail "the program did not start ($name)"
}
# running: the program runs in the pane; its number goes to QUOX_PID.
running() {
    QUOX_PID=$(pgrep -P "$(tmux -L "$E2E_TMUX" display -p '#{pane_pid}' 2>/dev/null)" 2>/dev/null | head -n 1)
    [ -n "$QUOX_PID" ]
}
keys() { tmux -L "$E2E_TMUX" send-keys "$@"; }
pane() { tmux -L "$E2E_TMUX" capture-pane -p; }
drawn() { [ "$(pane | tr -d ' \n' | wc -c)" -gt 40 ]; }
ended() { test -s "$E2E_DIR/$RUN_NAME.rc"; }
saved() { test -s "$RUN_HOME/.quox/vorna.sta"; }

# quit: q, then the program must end with status 0.
quit() {
    keys q
    e2e_wait_for 5 ended || fail "q did not quit ($RUN_NAME)"
    [ "$(cat "$E2E_DIR/$RUN_NAME.rc")" = 0 ] || fail "$RUN_NAME ended with $(cat "$E2E_DIR/$RUN_NAME.rc"): $(cat "$E2E_DIR/$RUN_NAME.err")"
}

# left_press NAME ARGS...: starts a play with x (checking that the title
# was drawn and the screen changed), presses Left once, saves the state a
# second later and quits; the replay log is left in $LOG.
left_press() {
    local name=$1; shift
    run "$name" -- "$@"
    e2e_wait_for 10 drawn || fail "no title on the terminal ($name): $(cat "$E2E_DIR/$name.err")"
    grep -q "libaa.so.1 is found" "$E2E_DIR/$name.err" || fail "aalib not found"
    local title
    title=$(pane)
    keys x
    sleep 0.5
    [ "$(pane)" != "$title" ] || fail "x did not start a play ($name)"
    keys Left
    sleep 1
    keys s
    e2e_wait_for 5 saved || fail "s saved no state ($name)"
    quit
    LOG=$(e2e_log "$RUN_HOME/.quox/vorna.sta")
    echo "replay log of $name: $LOG"
}

# --- the title, a play, and the key time-out: held for the press and 5 more frames
left_press timeout -s off -k 5
[ "$(e2e_longest L "$LOG")" -eq 6 ] || fail "one Left press with -k 5 held $(e2e_longest L "$LOG") frames, not 6"

# --- without a time-out a key stays down until aalib reports its release --
left_press hold -s off
[ "$(e2e_longest L "$LOG")" -ge 30 ] || fail "without -k the Left press ended after $(e2e_longest L "$LOG") frames"

# --- aalib's stdout driver: whole text frames on standard output -----------
RUN_OUT="$E2E_DIR/stdout.txt" run stdout "AAOPTS='-driver stdout -width 60 -height 20'" -- -s off
e2e_wait_for 10 test -s "$E2E_DIR/stdout.txt" || fail "the stdout driver wrote nothing"
sleep 0.5
quit
# Frames are 20 lines of 60 characters, separated by form feeds.
frames=$(tr -cd '\f' <"$E2E_DIR/stdout.txt" | wc -c)
[ "$frames" -ge 5 ] || fail "only $frames frames written"
awk -v RS='\f' 'NR == 3 { n = split($0, l, "\n"); rows = 0; art = 0
        for (i = 1; i <= n; i++) if (length(l[i]) == 60) { rows++; if (l[i] ~ /[^ ]/) art++ }
        exit !(rows == 20 && art > 0) }' "$E2E_DIR/stdout.txt" || fail "a frame is not 20 lines of 60 characters with art"

# --- SDL sound under the text front end: no SDL video is started -----------
run sdlsound SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=20 "SDL_DISKAUDIOFILE=$E2E_DIR/sound.raw" -- -s sdl
e2e_wait_for 10 drawn || fail "no title with SDL sound: $(cat "$E2E_DIR/sdlsound.err")"
e2e_wait_for 5 test -s "$E2E_DIR/sound.raw" || fail "SDL sound wrote nothing: $(cat "$E2E_DIR/sdlsound.err")"
quit
grep -q "SDL_Init" "$E2E_DIR/sdlsound.err" && fail "SDL sound started SDL video: $(cat "$E2E_DIR/sdlsound.err")"

# --- Escape quits, as q does --------------------------------------------------
run escape -- -s off
e2e_wait_for 10 drawn || fail "no title on the terminal (escape): $(cat "$E2E_DIR/escape.err")"
keys Escape
e2e_wait_for 5 ended || fail "Escape did not quit"
[ "$(cat "$E2E_DIR/escape.rc")" = 0 ] || fail "Escape ended it with $(cat "$E2E_DIR/escape.rc")"

# --- the terminal goes away: the program ends and writes its battery RAM ----
bat=$E2E_DIR/bat.gb
counting_gb "$bat"
gone() { ! kill -0 "$QUOX_PID" 2>/dev/null; }
# battery_run NAME HOW: runs the cartridge until it is drawn, makes its
# terminal go away as HOW says, and checks that it ended and saved. HOW:
# pane (the pane is killed: a hang-up and SIGHUP), hup (SIGHUP alone), eof
# (standard input is /dev/null), detached (the program runs in a session of
# its own, so that killing the pane hangs its terminal up without a signal).
battery_run() {
    local name=$1 how=$2 envs=()
    [ "$how" = eof ] && RUN_IN=/dev/null
    [ "$how" = detached ] && envs=(setsid)
    run "$name" "${envs[@]}" -- -s off "$bat"
    RUN_IN=""
    [ -n "$QUOX_PID" ] || [ "$how" = eof ] || fail "no program in the pane ($name)"
    [ "$how" = eof ] || e2e_wait_for 10 drawn || fail "nothing drawn ($name): $(cat "$E2E_DIR/$name.err")"
    case $how in
    pane | detached) tmux -L "$E2E_TMUX" kill-server ;;
    hup) kill -HUP "$QUOX_PID" ;;
    esac
    if [ "$how" = eof ]; then
        e2e_wait_for 10 ended || fail "the end of standard input did not end it"
        [ "$(cat "$E2E_DIR/$name.rc")" = 0 ] || fail "the end of input ended it with $(cat "$E2E_DIR/$name.rc")"
    else
        e2e_wait_for 10 gone || fail "the program runs on after its terminal went away ($how)"
    fi
    local n
    n=$(starts "$RUN_HOME/.quox/gb/bat.sav")
    [ "$n" = 1 ] || fail "battery RAM holds $n starts, not 1 ($how): $(cat "$E2E_DIR/$name.err")"
    QUOX_PID=""
}
battery_run killed pane
battery_run hangup hup
battery_run endinput eof
battery_run detached detached

echo "PASS: text art, keys, key time-out, stdout driver, SDL sound alone, Escape, a terminal that goes"
