# tests/support/e2e.bash - the harness of the end-to-end scripts (sourced,
# never run on its own): a work directory and the processes to end with it,
# a private X server, waiting for a condition, screenshots and the built-in
# game's replay log.
#
#   . "$(dirname "$0")/../support/e2e.bash"
#   e2e_start "$1"            # QUOX, E2E_DIR, the clean-up at exit
#   e2e_need Xvfb xdotool     # skip the script without these tools
#   e2e_xvfb 800x600x24       # DISPLAY
#   "$QUOX" ... & E2E_PIDS+=($!)

E2E_PIDS=()
E2E_TMUX=""
E2E_XVFB=""

# Only the listed processes that are still jobs of this shell are ended: a
# number whose process was waited for may belong to another by now.
e2e_cleanup() {
    local p live
    live=" $(jobs -p | tr '\n' ' ') "
    for p in "${E2E_PIDS[@]}"; do [[ $live == *" $p "* ]] && kill "$p" 2>/dev/null; done
    for p in "${E2E_PIDS[@]}"; do [[ $live == *" $p "* ]] && wait "$p" 2>/dev/null; done
    [ -n "$E2E_TMUX" ] && tmux -L "$E2E_TMUX" kill-server 2>/dev/null
    [ -n "${E2E_DIR:-}" ] && rm -rf "$E2E_DIR"
    return 0
}

fail() { echo "FAIL: $*" >&2; exit 1; }

# e2e_start QUOX: the binary (as an absolute path), a work directory, the trap.
e2e_start() {
    [ -x "${1:-}" ] || { echo "no quox binary at '${1:-}'" >&2; exit 1; }
    QUOX=$(realpath "$1")
    E2E_DIR=$(mktemp -d /tmp/quox-e2e-XXXXXX)
    trap e2e_cleanup EXIT
}

# e2e_need TOOL...: skips the whole script when a tool is absent.
e2e_need() {
    local t
    for t in "$@"; do
        if ! command -v "$t" >/dev/null 2>&1; then
            echo "SKIP: $t is not installed"
            exit 0
        fi
    done
}

# e2e_home NAME: a fresh home directory for one run of the program.
e2e_home() { mkdir -p "$E2E_DIR/$1"; echo "$E2E_DIR/$1"; }

# e2e_wait_for SECONDS COMMAND...: polls every 0.1 s until the command succeeds.
e2e_wait_for() {
    local n=$(($1 * 10))
    shift
    while [ $n -gt 0 ]; do
        "$@" && return 0
        sleep 0.1
        n=$((n - 1))
    done
    return 1
}

# e2e_ended PID: the process is gone.
e2e_ended() { ! kill -0 "$1" 2>/dev/null; }

# e2e_status PID [SECONDS]: waits for the process to end (10 s by default) and
# returns its exit status; 124 when it did not end in time.
e2e_status() {
    e2e_wait_for "${2:-10}" e2e_ended "$1" || return 124
    wait "$1"
}

# e2e_xvfb [WxHxD]: starts Xvfb (640x480x24 by default) on a display it picks
# itself, exports DISPLAY and waits until the server answers.
e2e_xvfb() {
    local fifo="$E2E_DIR/displayfd" d=""
    rm -f "$fifo"
    Xvfb -displayfd 3 -noreset -br -nolisten tcp -screen 0 "${1:-640x480x24}" 3>"$fifo" >"$E2E_DIR/xvfb.log" 2>&1 &
    E2E_XVFB=$!
    E2E_PIDS+=("$E2E_XVFB")
    e2e_wait_for 10 test -s "$fifo" || fail "Xvfb did not start: $(cat "$E2E_DIR/xvfb.log")"
    d=$(head -n1 "$fifo")
    export DISPLAY=":$d"
    e2e_wait_for 10 xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb on :$d does not answer"
}

# e2e_xvfb_stop: ends the server e2e_xvfb started (to start another).
e2e_xvfb_stop() {
    [ -n "$E2E_XVFB" ] || return 0
    kill "$E2E_XVFB" 2>/dev/null
    wait "$E2E_XVFB" 2>/dev/null
    E2E_XVFB=""
    return 0
}

# e2e_wait_window NAME: the id of the first window whose name matches.
e2e_wait_window() { timeout 20 xdotool search --sync --name "$1" 2>/dev/null | head -n 1; }

# e2e_sized WINDOW WxH: the window is that size now.
e2e_sized() { xdotool getwindowgeometry "$1" 2>/dev/null | grep -q "Geometry: $2\$"; }

# e2e_press KEY [SECONDS]: holds a key in the focused window.
e2e_press() { xdotool keydown "$1"; sleep "${2:-0.15}"; xdotool keyup "$1"; sleep 0.1; }

# e2e_put FILE BYTES OFFSET: writes the bytes (printf escapes) into the file
# at the offset, leaving the rest of it as it is.
e2e_put() { printf "$2" | dd of="$1" bs=1 seek=$(($3)) conv=notrunc 2>/dev/null; }

# e2e_gb_image FILE TYPE CODE: a 32 KB Game Boy image of cartridge type TYPE
# (printf escapes) with one RAM bank, whose code at 0x150 is CODE.
e2e_gb_image() {
    head -c 32768 /dev/zero >"$1"
    e2e_put "$1" '\x00\xc3\x50\x01' 0x100
    e2e_put "$1" "$2\\x00\\x02" 0x147
    e2e_put "$1" "$3" 0x150
}

# e2e_shot FILE: the whole screen as a picture; e2e_png_colours FILE: its
# number of distinct colours; e2e_same A B: the two pictures are identical.
e2e_shot() { import -window root "$1" 2>/dev/null; }
e2e_png_colours() { convert "$1" -format '%k' info:; }
e2e_same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = "0" ]; }

# e2e_colours: the number of distinct pixel values on the X screen.
e2e_colours() {
    local f="$E2E_DIR/shot.xwd"
    xwd -root -silent >"$f" || return 1
    local header ncolors
    header=$(od -An -tu4 --endian=big -N4 "$f" | tr -d ' ')
    ncolors=$(od -An -tu4 --endian=big -j76 -N4 "$f" | tr -d ' ')
    tail -c +$((header + ncolors * 12 + 1)) "$f" | od -An -v -tx4 -w4 | sort -u | wc -l
}

# e2e_log STATEFILE: the built-in game's replay log, one letter a frame:
# N unrecorded, L left, R right, S neither.
e2e_log() {
    local alphabet="0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+-"
    local body c v out="" i
    body=$(tail -c +35 "$1" | tr -d '\r\n')
    for ((i = 0; i < ${#body}; i++)); do
        c=${body:i:1}
        v=${alphabet%%"$c"*}
        v=${#v}
        out+="$(e2e_entry $((v & 3)))$(e2e_entry $(((v >> 2) & 3)))$(e2e_entry $(((v >> 4) & 3)))"
    done
    echo "$out"
}
e2e_entry() { case $1 in 0) echo -n N ;; 1) echo -n L ;; 2) echo -n R ;; 3) echo -n S ;; esac; }

# e2e_longest LETTER TEXT: the longest run of the letter in the text.
e2e_longest() {
    echo "$2" | grep -o "$1*" | awk '{ if (length($0) > m) m = length($0) } END { print m + 0 }'
}
