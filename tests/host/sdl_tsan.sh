#!/bin/bash
# The SDL sound driver's tests and the machines playing with SDL sound
# (tests/host/sdl_play.cpp: a PC-Engine card, a Family Computer cartridge
# and a Super Famicom program playing music, with the stand-in library's
# audio thread rendering beside the main thread; the Super Famicom sound unit
# mixing on a second thread while its program rewrites a playing sample)
# under ThreadSanitizer. The whole program's libraries are
# built with -fsanitize=thread in a tree of their own beside the binary's
# build (kept there, so that later runs build only what changed); any report
# fails the test.
# Usage: sdl_tsan.sh /path/to/quox
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
e2e_need g++ cc cmake
SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "$(dirname "$QUOX")" && pwd)

echo 'int main() { return 0; }' >"$E2E_DIR/probe.cpp"
g++ -fsanitize=thread "$E2E_DIR/probe.cpp" -o "$E2E_DIR/probe" 2>/dev/null ||
    fail "g++ cannot build with -fsanitize=thread (the compiler's libtsan is missing)"

if grep -q "QUOX_SANITIZE:BOOL=ON" "$BUILD/CMakeCache.txt" 2>/dev/null; then
    # The ThreadSanitizer tree belongs to the plain build; one beside the
    # AddressSanitizer build would only repeat it.
    echo "SKIP: the build beside $QUOX is sanitized; the ThreadSanitizer run belongs to the plain build"
    exit 0
fi
[ -e "$BUILD/CMakeCache.txt" ] || fail "no CMake build beside $QUOX"
TSAN=$BUILD/tsan

cmake -S "$SRC" -B "$TSAN" -DQUOX_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$E2E_DIR/configure.log" 2>&1 ||
    fail "configuring the ThreadSanitizer tree failed: $(tail -20 "$E2E_DIR/configure.log")"
cmake --build "$TSAN" --target test_sdl_tsan -j4 >"$E2E_DIR/build.log" 2>&1 ||
    fail "building the tests with ThreadSanitizer failed: $(grep -m5 -A3 'error' "$E2E_DIR/build.log" | head -40)"

TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
    "$TSAN/tests/test_sdl_tsan" --gtest_filter='SdlSound.*:SdlPlay.*:SfcSoundThreads.*' >"$E2E_DIR/run.log" 2>&1
rc=$?
if [ $rc -ne 0 ] || grep -q "ThreadSanitizer" "$E2E_DIR/run.log"; then
    grep -v " is found$" "$E2E_DIR/run.log" | head -80
    fail "the sound tests under ThreadSanitizer ended with $rc"
fi
echo "PASS: $(grep -c '^\[       OK' "$E2E_DIR/run.log") SDL sound tests clean under ThreadSanitizer"
