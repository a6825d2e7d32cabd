#!/bin/bash
# The run-time libraries seen from the program: with a front end's library
# hidden (an empty file bound over it in a private mount namespace) or
# lacking a symbol (a stand-in of the first name on LD_LIBRARY_PATH), that
# front end's start fails and the program ends with status 255; with every
# optional library hidden, the X11 window still runs.
# Usage: sdl_loaders.sh /path/to/quox
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
e2e_need unshare mount cc readelf Xvfb xdotool
if ! unshare -m true 2>/dev/null; then
    echo "SKIP: no private mount namespace can be made here"
    exit 0
fi
e2e_xvfb
export HOME=$(e2e_home home)

SDL_NAMES="libSDL-1.1.so.0 libSDL-1.0.so.0 libSDL-1.2.so.0 libSDL.so.0 libSDL.so"
AA_NAMES="libaa.so.1 libaa.so"
GTK_NAMES="libXext.so.6 libXext.so libXpm.so.4 libXpm.so libglib-2.0.so.0 libgobject-2.0.so.0
           libgdk-x11-2.0.so.0 libgtk-x11-2.0.so.0"

# files NAME...: every file of these names in the library directories.
files() {
    local d n
    for d in /lib /usr/lib /lib64 /usr/lib64 /usr/local/lib /lib/*-linux-gnu /usr/lib/*-linux-gnu; do
        for n in "$@"; do [ -e "$d/$n" ] && readlink -f "$d/$n"; done
    done | sort -u
}

# hidden "FILES" COMMAND...: runs the command with the files emptied, for
# at most 20 seconds unless HIDE_WRAP says otherwise.
hidden() {
    local list=$1; shift
    ${HIDE_WRAP-timeout 20} unshare -m sh -c 'mount --make-rprivate / && for f in $0; do mount --bind /dev/null "$f" || exit 99; done && exec "$@"' \
        "$list" "$@"
}

# expect_fail NAME STATUS LINES COMMAND...: the command ends with STATUS and
# its standard error starts with LINES (a grep pattern over the joined text).
expect_fail() {
    local name=$1 want=$2 lines=$3; shift 3
    "$@" >"$E2E_DIR/$name.out" 2>"$E2E_DIR/$name.err" </dev/null
    local rc=$?
    [ $rc -eq "$want" ] || fail "$name: status $rc, not $want: $(cat "$E2E_DIR/$name.err")"
    tr '\n' '|' <"$E2E_DIR/$name.err" | grep -q "^$lines" || fail "$name: $(cat "$E2E_DIR/$name.err")"
}

# Only Xlib is linked; the others are opened at run time.
for n in $SDL_NAMES $AA_NAMES $GTK_NAMES; do
    readelf -d "$QUOX" 2>/dev/null | grep -q "NEEDED.*\[$n\]" && fail "$n is linked to the program: only Xlib may be"
done

sdl_files=$(files $SDL_NAMES)
aa_files=$(files $AA_NAMES)
[ -n "$sdl_files" ] || fail "libSDL is not installed"
[ -n "$aa_files" ] || fail "libaa is not installed"

missing_sdl="libSDL-1.1.so.0 is not found|libSDL-1.0.so.0 is not found|libSDL-1.2.so.0 is not found|libSDL.so.0 is not found|libSDL.so is not found|"
expect_fail sdl-video 255 "$missing_sdl" hidden "$sdl_files" "$QUOX" -v sdl -s off
expect_fail sdl-sound 255 "$missing_sdl" hidden "$sdl_files" "$QUOX" -v x -s sdl
expect_fail aalib 255 "libaa.so.1 is not found|libaa.so is not found|" \
    hidden "$aa_files" env -u DISPLAY "$QUOX" -s off

# A library of the first name that lacks the symbols: the loader stops there.
mkdir -p "$E2E_DIR/lib"
cc -shared -fPIC -Wl,-soname,libSDL-1.1.so.0 -o "$E2E_DIR/lib/libSDL-1.1.so.0" -x c /dev/null || fail "cc failed"
expect_fail sdl-symbol 255 "libSDL-1.1.so.0 is found|dlsym: [^|]*undefined symbol: SDL_Init|" \
    timeout 20 env LD_LIBRARY_PATH="$E2E_DIR/lib" "$QUOX" -v sdl -s sdl

# Without any of them the X11 window runs the game.
all=$(files $SDL_NAMES $AA_NAMES $GTK_NAMES)
HIDE_WRAP=exec hidden "$all" "$QUOX" -v x -s off >"$E2E_DIR/x11.out" 2>"$E2E_DIR/x11.err" &
pid=$!
E2E_PIDS+=($pid)
sleep 2
kill -0 $pid 2>/dev/null || fail "the X11 front end did not run without the optional libraries: $(cat "$E2E_DIR/x11.err")"
kill -TERM $pid
wait $pid
rc=$?
[ $rc -eq 0 ] || fail "the X11 front end ended with $rc after SIGTERM"

echo "PASS: missing libraries and symbols end the start; X11 runs without them"
