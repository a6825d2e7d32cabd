#!/bin/bash
# The sound unit's threaded test once more under ThreadSanitizer: the sound
# unit, the audio lock and the tests are built with -fsanitize=thread and
# linked with the rest of the program's libraries from the build beside the
# binary.
# Usage: sound_tsan.sh /path/to/quox
set -u
. "$(dirname "$0")/../host/standin/e2e.bash"
e2e_start "$1"
e2e_tsan_libs
tests=("$SRC/tests/sfc/sound_thread_test.cpp" "$SRC/tests/sfc/sound_unit.cpp")

g++ -std=c++20 -O1 -g -fsanitize=thread -I"$SRC" -I"$SRC/tests" \
    -DQUOX_TEST_DATA="\"$SRC/tests/data\"" -DQUOX_BINARY="\"$QUOX\"" \
    "$SRC/sfc/spc.cpp" "$SRC/sfc/dsp.cpp" "$SRC/sfc/apu.cpp" "$SRC/app/audio.cpp" "${tests[@]}" \
    "$SRC/tests/support/testutil.cpp" -Wl,--start-group "${ARCHIVES[@]}" -Wl,--end-group \
    -lgtest -lgtest_main -lX11 -ldl -lpthread -o "$E2E_DIR/sound_tsan" >"$E2E_DIR/build.log" 2>&1 ||
    fail "building the test with ThreadSanitizer failed: $(tail -20 "$E2E_DIR/build.log")"

TSAN_OPTIONS="halt_on_error=1 exitcode=66" "$E2E_DIR/sound_tsan" --gtest_filter='SfcSoundThreads.*' >"$E2E_DIR/run.log" 2>&1
rc=$?
if [ $rc -ne 0 ] || grep -q "ThreadSanitizer" "$E2E_DIR/run.log"; then
    tail -60 "$E2E_DIR/run.log"
    fail "the threaded sound test under ThreadSanitizer ended with $rc"
fi
echo "PASS: $(grep -c '^\[       OK' "$E2E_DIR/run.log") threaded sound test clean under ThreadSanitizer"
