// sfc/cpu_placeholder.cpp - the 65816's cycle counter until the 65816 is
// built: the sound CPU's catch-up reads it. Nothing runs the sound unit yet,
// since this machine's init still fails.
#include <cstdint>

int32_t sfc_cpu_get_counter() { return 0; }
