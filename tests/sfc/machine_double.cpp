// tests/sfc/machine_double.cpp - the 65816's counter as the sound CPU's
// catch-up reads it: units left in the current scanline.
#include "sfc/machine_double.h"

namespace {
int32_t counter = 0;
}

int32_t sfc_cpu_get_counter() { return counter; }
void machine_double_set_counter(int32_t units_left) { counter = units_left; }
