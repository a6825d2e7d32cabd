// tests/sfc/machine_double.h - a stand-in for the 65816's cycle counter, for
// the tests that place the 65816 at a given point of a scanline. Everything
// else runs with the counter at 0, where the 65816 stands when it is not running.
#pragma once

#include <cstdint>

void machine_double_set_counter(int32_t units_left);
