#!/bin/bash
# Images the program cannot run, in a real X11 window under Xvfb. An empty
# image named on the command line shows "Init Error" over the built-in game's
# title, then the message goes; standard error names the image and why. An
# image of no known kind (a Super Famicom dump named game.sfc) runs the game
# with one line on standard error saying which names and contents are known.
# Only the start with no image named is silent, also for an image named vorna.
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
e2e_need Xvfb xdotool import convert
e2e_xvfb
work=$E2E_DIR
export HOME=$(e2e_home home)
cd "$work"

# red FILE: pixels of the message's red shade where it goes (80 x 8 at 8, 8);
# the title has no red at all.
red() {
    convert "$1" -crop 80x8+8+8 +repage -format %c histogram:info:- |
        awk 'index($0, "#F80000") { n += $1 } END { print n + 0 }'
}
find_window() { win=$(xdotool search --name '^Shooting Game$' 2>/dev/null | head -n 1); [ -n "$win" ]; }
# shown / gone: what the window shows now.
shot() { timeout 10 import -window "$win" "$work/shot.png" 2>/dev/null; }
shown() { shot && [ "$(red "$work/shot.png")" -ge 50 ]; }
gone() { shot && [ "$(red "$work/shot.png")" -eq 0 ] && [ "$(convert "$work/shot.png" -format %k info:)" -gt 1 ]; }
# quit PID NAME: q in the window ends the program with status 0.
quit() {
    timeout 5 xdotool windowfocus --sync "$win" 2>/dev/null
    e2e_press q
    e2e_status "$1"
    local st=$?
    [ $st -eq 0 ] || fail "$2: q ended with status $st"
}

# ---- an empty image: "Init Error" from the first frames on, then erased ----
: >empty.gb
"$QUOX" -s off empty.gb >empty.out 2>empty.err &
pid=$!
E2E_PIDS+=($pid)
# The message lasts 100 drawn frames (more than a second and a half): the
# window is looked at from its first moments on.
e2e_wait_for 20 find_window || fail "no window named Shooting Game"
e2e_wait_for 20 shown || fail "the window never showed Init Error: $(cat empty.err)"
e2e_wait_for 20 gone || fail "Init Error stayed on screen"
quit $pid empty
[ "$(cat empty.err)" = "empty.gb: empty file" ] || fail "standard error: $(cat empty.err)"

# ---- an image of no known kind: the game, and one line on standard error ----
head -c 32768 /dev/zero | tr '\0' '\352' >game.sfc
"$QUOX" -s off game.sfc >sfc.out 2>sfc.err &
pid=$!
E2E_PIDS+=($pid)
e2e_wait_for 20 find_window || fail "no window for game.sfc"
e2e_wait_for 20 grep -q . sfc.err || fail "nothing on standard error for game.sfc"
quit $pid game.sfc
want="game.sfc: not an image of a known kind: names ending in .pce or .rom (PC-Engine), .nes (Family Computer),"
want+=" .gb or .gbc (Game Boy), .smc or .smd (Super Famicom), or an iNES or QUOX sound-log header"
[ "$(cat sfc.err)" = "$want" ] || fail "standard error for game.sfc: $(cat sfc.err)"
# ---- an image named vorna that is not there, and no image at all ----
mkdir -p games
for named in games/vorna vorna ""; do
    # shellcheck disable=SC2086
    "$QUOX" -s off $named >vorna.out 2>vorna.err &
    pid=$!
    E2E_PIDS+=($pid)
    e2e_wait_for 20 find_window || fail "no window for '$named'"
    if [ -n "$named" ]; then
        e2e_wait_for 20 shown || fail "'$named' never showed Init Error: $(cat vorna.err)"
    fi
    quit $pid "'$named'"
    if [ -n "$named" ]; then
        [ "$(cat vorna.err)" = "$named: cannot open" ] || fail "standard error for '$named': $(cat vorna.err)"
    else
        [ ! -s vorna.err ] || fail "standard error with no image: $(cat vorna.err)"
    fi
done
echo ok
