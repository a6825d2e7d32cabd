#!/bin/bash
# The SDL sound driver's tests once more under ThreadSanitizer: the driver,
# the loader and the tests are built with -fsanitize=thread and linked with
# the rest of the program's libraries from the build beside the binary.
# Usage: sdl_tsan.sh /path/to/quox
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
e2e_need g++ cc
SRC=$(cd "$(dirname "$0")/../.." && pwd)
LIBDIR=$(cd "$(dirname "$QUOX")" && pwd)

echo 'int main() { return 0; }' >"$E2E_DIR/probe.cpp"
g++ -fsanitize=thread "$E2E_DIR/probe.cpp" -o "$E2E_DIR/probe" 2>/dev/null ||
    fail "g++ cannot build with -fsanitize=thread (the compiler's libtsan is missing)"

if grep -q "QUOX_SANITIZE:BOOL=ON" "$LIBDIR/CMakeCache.txt" 2>/dev/null; then
    # Those libraries carry AddressSanitizer, which cannot share a program
    # with ThreadSanitizer; the plain build's pass makes this run.
    echo "SKIP: the build beside $QUOX is sanitized; the ThreadSanitizer run belongs to the plain build"
    exit 0
fi
[ -e "$LIBDIR/libquox_app.a" ] || fail "no libraries of the program beside $QUOX"
archives=("$LIBDIR"/libquox_*.a)

g++ -std=c++20 -O1 -g -fsanitize=thread -I"$SRC" -I"$SRC/tests" -I"$SRC/tests/host" \
    -DQUOX_TEST_DATA="\"$SRC/tests/data\"" -DQUOX_BINARY="\"$QUOX\"" \
    "$SRC/host/sdl.cpp" "$SRC/host/dl.cpp" "$SRC/tests/host/sdl_sound.cpp" "$SRC/tests/host/sdl_standin.cpp" \
    "$SRC/tests/support/testutil.cpp" -Wl,--start-group "${archives[@]}" -Wl,--end-group \
    -lgtest -lgtest_main -lX11 -ldl -lpthread -o "$E2E_DIR/sdl_sound_tsan" >"$E2E_DIR/build.log" 2>&1 ||
    fail "building the tests with ThreadSanitizer failed: $(tail -20 "$E2E_DIR/build.log")"

TSAN_OPTIONS="halt_on_error=1 exitcode=66" "$E2E_DIR/sdl_sound_tsan" --gtest_filter='SdlSound.*' >"$E2E_DIR/run.log" 2>&1
rc=$?
if [ $rc -ne 0 ] || grep -q "ThreadSanitizer" "$E2E_DIR/run.log"; then
    grep -v " is found$" "$E2E_DIR/run.log" | tail -60
    fail "the sound tests under ThreadSanitizer ended with $rc"
fi
echo "PASS: $(grep -c '^\[       OK' "$E2E_DIR/run.log") SDL sound tests clean under ThreadSanitizer"
