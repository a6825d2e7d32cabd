#!/bin/bash
# The headless picture mode: no display, the picture on standard output.
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
work=$E2E_DIR
export HOME=$work
unset DISPLAY

# With an empty standard input the forced machine cannot start: the game's
# title with "Init Error" is written.
"$QUOX" -p gb </dev/null >"$work/out.ppm" 2>"$work/err" || fail "status $?"
[ "$(cat "$work/err")" = "standard input: empty file" ] || fail "standard error: $(cat "$work/err")"
[ "$(stat -c %s "$work/out.ppm")" -eq 230413 ] || fail "size $(stat -c %s "$work/out.ppm")"
[ "$(head -c 13 "$work/out.ppm")" = "$(printf 'P6\n320 240 5\n')" ] || fail "bad header"
python3 - "$work/out.ppm" <<'PY' || fail "bad pixels"
import sys
d = open(sys.argv[1], 'rb').read()[13:]
assert max(d) <= 5, "level above 5"
px = [d[i:i+3] for i in range(0, len(d), 3)]
# "Init Error" in white at (8, 8): its rows 8 to 15 hold white pixels.
white = sum(1 for y in range(8, 16) for x in range(8, 88) if px[y * 320 + x] == b'\x05\x05\x05')
assert white > 20, "no message"
# The title text is drawn too: "Press RUN Button" at view row 120.
lit = sum(1 for y in range(120, 128) for x in range(96, 224) if px[y * 320 + x] != b'\x00\x00\x00')
assert lit > 50, "no title"
PY
[ -e "$HOME/.quox" ] && fail "headless mode must not write into the save directory"

# A program name containing gbtoppm selects the mode as well.
ln -s "$QUOX" "$work/gbtoppm"
"$work/gbtoppm" </dev/null | cmp -s - "$work/out.ppm" || fail "gbtoppm differs"

# Images that are not images: the same title.
printf '' >"$work/empty.gb"
head -c 16 /dev/urandom >"$work/short.gb"
mkdir "$work/dir.gb"
for img in empty.gb short.gb dir.gb missing.gb; do
    "$QUOX" -p gb "$work/$img" >"$work/x.ppm" || fail "$img: status $?"
    [ "$(stat -c %s "$work/x.ppm")" -eq 230413 ] || fail "$img: size"
done
# An image named on the command line makes no save directory either.
[ -e "$HOME/.quox" ] && fail "headless mode must not make the save directory: $(find "$HOME/.quox")"
echo ok
