#!/bin/bash
# A Super Famicom frame through the real X11 window driver under Xvfb, at 16
# and 24 bits of depth (16- and 32-bit pixels): the test program draws one
# of the golden pictures into the window, and runs the real program on a
# cartridge that plays another, reading each back from the server.
set -u
. "$(dirname "$0")/../support/e2e.bash"
e2e_start "$1"
TESTS=$(dirname "$QUOX")/tests/test_sfc
[ -x "$TESTS" ] || fail "no $TESTS"
for depth in 16 24; do
    e2e_xvfb 640x480x$depth
    out=$(QUOX_SFC_X11=1 "$TESTS" \
        --gtest_filter='SfcVideoTest.AFrameThroughTheX11Window:SfcMachinePictures.AProgramThroughTheX11Window' 2>&1)
    echo "$out" | grep -q "\[  PASSED  \] 2 tests" || fail "depth $depth: $out"
    echo "$out" | grep -q "SKIPPED" && fail "depth $depth: skipped"
    e2e_xvfb_stop
done
echo ok
