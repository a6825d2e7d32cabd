// gb/gb.cpp - placeholder until this machine is built: its init fails, so its
// images show "Init Error" and the built-in game runs.
#include "gb/gb.h"

#include <cstring>

namespace {
int settings[128];  // values set before the machine exists survive a later init
}

int gb_init() { return -1; }
void gb_run() {}
void gb_reset() {}
void gb_fini() {}
int gb_load_state() { return -1; }
int gb_save_state() { return -1; }
int gb_present(FrameTarget*) { return -1; }
void gb_set_pads(const PadBlock*) {}
void gb_link_receive(const uint8_t*, int) {}
int gb_get_setting(int id) { return (id >= 31 && id <= 43 && id != 37) ? settings[id] : 0; }
void gb_set_setting(int id, int value) { if (id >= 31 && id <= 43 && id != 37) settings[id] = value; }
int gb_sound_init() { return -1; }
void gb_sound_reset() {}
int gb_sound_load_state() { return -1; }
int gb_sound_save_state() { return -1; }
void gb_sound_write(uint32_t, uint32_t) {}
void gb_sound_frame() {}
int gb_sound_mix(SoundRequest* r) { std::memset(r->buffer, 0, size_t(r->frames) * 4); return 0; }
