// gb/sgb.cpp - the Super Game Boy, not built yet: packets are taken and do
// nothing, there is no freeze, no attribute marking and no border.
#include "gb/sgb.h"

int sgb_init() { return 0; }
void sgb_reset() {}
int sgb_load_state() { return 0; }
int sgb_save_state() { return 0; }
void sgb_fini() {}

void sgb_command(const uint8_t*) {}
void sgb_set_palette_pair(int32_t, int32_t, const uint8_t*) {}
void sgb_clear_attributes() {}
void sgb_apply_attr_file(int32_t) {}

int sgb_freeze_tick() { return 0; }
void sgb_apply_attributes(uint8_t*) {}
int32_t sgb_draw_border(FrameTarget*) { return 0; }
