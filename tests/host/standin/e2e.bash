# tests/host/standin/e2e.bash - helpers of the front ends' end-to-end scripts
# (sourced, never run on its own).

E2E_PIDS=()
E2E_TMUX=""

e2e_cleanup() {
    local p
    for p in "${E2E_PIDS[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${E2E_PIDS[@]}"; do wait "$p" 2>/dev/null; done
    [ -n "$E2E_TMUX" ] && tmux -L "$E2E_TMUX" kill-server 2>/dev/null
    [ -n "${E2E_DIR:-}" ] && rm -rf "$E2E_DIR"
}

# e2e_start QUOX: checks the binary, makes a work directory, sets the trap.
e2e_start() {
    QUOX=$1
    if [ ! -x "$QUOX" ]; then echo "no quox binary at '$QUOX'"; exit 1; fi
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

fail() { echo "FAIL: $*"; exit 1; }

# e2e_home NAME: a fresh home directory for one run of the program.
e2e_home() { mkdir -p "$E2E_DIR/$1"; echo "$E2E_DIR/$1"; }

# e2e_wait_for SECONDS COMMAND...: polls every 0.1 s until the command succeeds.
e2e_wait_for() {
    local n=$(( $1 * 10 )); shift
    while [ $n -gt 0 ]; do
        "$@" && return 0
        sleep 0.1
        n=$((n - 1))
    done
    return 1
}

# e2e_xvfb: starts Xvfb with 640x480 on a display it picks itself and
# exports DISPLAY.
e2e_xvfb() {
    local fifo="$E2E_DIR/displayfd" d=""
    Xvfb -displayfd 3 -noreset -br -nolisten tcp -screen 0 640x480x24 3>"$fifo" >"$E2E_DIR/xvfb.log" 2>&1 &
    E2E_PIDS+=($!)
    e2e_wait_for 10 test -s "$fifo" || fail "Xvfb did not start: $(cat "$E2E_DIR/xvfb.log")"
    d=$(head -n1 "$fifo")
    export DISPLAY=":$d"
    e2e_wait_for 10 xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb on :$d does not answer"
}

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

# e2e_tsan_libs: readies a ThreadSanitizer build against the libraries
# beside $QUOX: sets SRC (the source tree) and ARCHIVES (those libraries);
# fails when g++ cannot build with -fsanitize=thread, skips the whole script
# when that build is itself sanitized (AddressSanitizer cannot share a
# program with ThreadSanitizer; the plain build's pass makes the run).
e2e_tsan_libs() {
    e2e_need g++
    SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
    local libdir
    libdir=$(cd "$(dirname "$QUOX")" && pwd)
    echo 'int main() { return 0; }' >"$E2E_DIR/probe.cpp"
    g++ -fsanitize=thread "$E2E_DIR/probe.cpp" -o "$E2E_DIR/probe" 2>/dev/null ||
        fail "g++ cannot build with -fsanitize=thread (the compiler's libtsan is missing)"
    if grep -q "QUOX_SANITIZE:BOOL=ON" "$libdir/CMakeCache.txt" 2>/dev/null; then
        echo "SKIP: the build beside $QUOX is sanitized; the ThreadSanitizer run belongs to the plain build"
        exit 0
    fi
    [ -e "$libdir/libquox_app.a" ] || fail "no libraries of the program beside $QUOX"
    ARCHIVES=("$libdir"/libquox_*.a)
}
