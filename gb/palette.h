// gb/palette.h - the colour models' palette ports BCPS/BCPD and OCPS/OCPD
// and the colour slots: a palette entry keeps its slot until it gets another
// colour, which goes to a new slot, so lines drawn before a change keep
// their colours.
#pragma once

#include <cstdint>

// Reset: every entry i gets colour i mod 4 of the reset palette, then the
// slots as after a load.
void gb_palette_reset();
// Frame start: slots 0-63 := the palette entries, the map the identity.
void gb_color_slots_reset();
// After a state load: all 256 slots from the entries (i mod 64).
void gb_color_slots_load();

void gb_bcpd_write(uint32_t value);
void gb_ocpd_write(uint32_t value);
uint32_t gb_bcpd_read();
uint32_t gb_ocpd_read();

// Counts the changes of gb_color_slot_map, so that what is made from it can
// tell when to make it again.
uint32_t gb_color_slot_map_changes();
