#!/bin/bash
# The text-art front end end to end, in a tmux terminal without DISPLAY:
# the title is drawn as characters, x starts a play, a key without a release
# event is held for the -k time-out (or for ever without one), aalib's stdout
# driver writes whole text frames, and SDL sound alone plays without starting
# SDL video on the terminal. Escape quits at once; a terminal that goes away
# (its pane killed, a hang-up) ends the program with its battery RAM written.
# Keys come from the terminal whatever standard input is (a pipe, /dev/null,
# a file that a shell loop reads), which is never read; a second signal in a
# start-up that hangs leaves the terminal as it was; with no terminal at all
# the program cannot start.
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

# start_pane NAME COMMAND: a fresh tmux window of 100x40 runs the command.
start_pane() {
    [ -n "$E2E_TMUX" ] && tmux -L "$E2E_TMUX" kill-server 2>/dev/null
    E2E_TMUX="quox-e2e-$$-$1"
    tmux -L "$E2E_TMUX" new-session -d -x 100 -y 40 "$2" || fail "tmux did not start"
    RUN_NAME=$1
    QUOX_PID=""
}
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
    start_pane "$name" "$cmd"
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
# detached (the program runs in a session of its own, so that killing the
# pane hangs its terminal up without a signal).
battery_run() {
    local name=$1 how=$2 envs=()
    [ "$how" = detached ] && envs=(setsid)
    run "$name" "${envs[@]}" -- -s off "$bat"
    [ -n "$QUOX_PID" ] || fail "no program in the pane ($name)"
    e2e_wait_for 10 drawn || fail "nothing drawn ($name): $(cat "$E2E_DIR/$name.err")"
    case $how in
    pane | detached) tmux -L "$E2E_TMUX" kill-server ;;
    hup) kill -HUP "$QUOX_PID" ;;
    esac
    e2e_wait_for 10 gone || fail "the program runs on after its terminal went away ($how)"
    local n
    n=$(starts "$RUN_HOME/.quox/gb/bat.sav")
    [ "$n" = 1 ] || fail "battery RAM holds $n starts, not 1 ($how): $(cat "$E2E_DIR/$name.err")"
    QUOX_PID=""
}
battery_run killed pane
battery_run hangup hup
battery_run detached detached

# --- standard input is not the terminal: keys come from the terminal -------
# A pipe that holds "xs" and stays open, as { printf xs; sleep 30; } | quox:
# the title stays, q typed at the terminal quits, no state is saved, and the
# pipe still holds both bytes.
mkfifo "$E2E_DIR/in.fifo"
exec 3<>"$E2E_DIR/in.fifo"
printf xs >&3
RUN_IN=$E2E_DIR/in.fifo run pipein -- -s off
e2e_wait_for 10 drawn || fail "no title with standard input a pipe: $(cat "$E2E_DIR/pipein.err")"
quit
saved && fail "the bytes on standard input started a play and saved it"
left=""
read -r -t 2 -N 2 -u 3 left
[ "$left" = xs ] || fail "the program took bytes from the pipe on standard input (left: '$left')"
exec 3>&-

# /dev/null: the program runs on, x typed at the terminal starts a play,
# and q ends it.
RUN_IN=/dev/null run nullin -- -v aa -s off
e2e_wait_for 10 drawn || fail "no title with standard input /dev/null: $(cat "$E2E_DIR/nullin.err")"
title=$(pane)
keys x
changed() { [ "$(pane)" != "$title" ]; }
e2e_wait_for 5 changed || fail "x typed at the terminal did not start a play with standard input /dev/null"
ended && fail "with standard input /dev/null the program ended by itself"
quit

# A shell loop that reads a list of images from its standard input runs the
# program once per line, each ended by q at the terminal.
printf 'first\nsecond\n' >"$E2E_DIR/list"
RUN_HOME=$(e2e_home listloop)
start_pane listloop "cd $E2E_DIR; while read -r f; do echo \"\$f\" >>seen;
    env -u DISPLAY HOME=$RUN_HOME TERM=screen $QUOX -s off \"\$f\" 2>>listloop.err; done <list;
    echo \$? >listloop.rc; sleep 60"
seen() { [ "$(cat "$E2E_DIR/seen" 2>/dev/null)" = "$1" ]; }
e2e_wait_for 10 seen first || fail "the loop did not start"
e2e_wait_for 10 drawn || fail "nothing drawn for the first line: $(cat "$E2E_DIR/listloop.err")"
keys q
e2e_wait_for 10 seen "$(printf 'first\nsecond')" || fail "the loop never came to its second line (seen: $(cat "$E2E_DIR/seen"))"
e2e_wait_for 10 drawn || fail "nothing drawn for the second line"
keys q
e2e_wait_for 10 ended || fail "q did not end the second run"

# --- a second signal while the start-up hangs: the terminal is as it was ----
# The start is held after the text art's: SDL sound opens its disk file, a
# FIFO that nobody reads. Once the terminal is raw, two signals: the first
# posts the quit, the second ends the program by the default action.
mkfifo "$E2E_DIR/sound.fifo"
start_pane heldstart "cd $E2E_DIR; stty -g >modes.before; env -u DISPLAY HOME=$(e2e_home heldstart) TERM=screen
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$E2E_DIR/sound.fifo $QUOX -s sdl 2>heldstart.err;
    echo \$? >heldstart.rc; stty -g >modes.after; sleep 60"
tty=$(tmux -L "$E2E_TMUX" display -p '#{pane_tty}')
raw() { stty -a -F "$tty" 2>/dev/null | grep -q -- '-icanon'; }
e2e_wait_for 10 raw || fail "the text art did not put the terminal in raw mode"
e2e_wait_for 5 running || fail "no program in the pane (heldstart)"
kill -INT "$QUOX_PID"
kill -TERM "$QUOX_PID"
e2e_wait_for 10 test -s "$E2E_DIR/modes.after" || fail "the second signal did not end the held start-up"
[ "$(cat "$E2E_DIR/heldstart.rc")" -gt 128 ] || fail "the held start-up ended with $(cat "$E2E_DIR/heldstart.rc"), not by a signal"
[ "$(cat "$E2E_DIR/modes.after")" = "$(cat "$E2E_DIR/modes.before")" ] ||
    fail "the terminal was left as $(stty -a -F "$tty" | tr '\n' ' ')"
QUOX_PID=""

# --- no terminal at all: text art cannot start ------------------------------
setsid -w env -u DISPLAY HOME="$(e2e_home noterm)" TERM=screen "$QUOX" -v aa -s off \
    </dev/null >"$E2E_DIR/noterm.out" 2>"$E2E_DIR/noterm.err" &
pid=$!
E2E_PIDS+=($pid)
e2e_status $pid 10
st=$?
[ $st -eq 255 ] || fail "text art with no terminal ended with $st, not 255: $(cat "$E2E_DIR/noterm.err")"

echo "PASS: text art, keys, key time-out, stdout driver, SDL sound alone, Escape, a terminal that goes,"
echo "      keys from the terminal whatever standard input is, the terminal after a held start, no terminal"
