// fc/fc.cpp - placeholder until this machine is built: its init fails, so its
// images show "Init Error" and the built-in game runs.
#include "fc/fc.h"

#include <cstring>

namespace {
int settings[128];  // values set before the machine exists survive a later init
}

int fc_init() { return -1; }
void fc_run() {}
void fc_reset() {}
void fc_fini() {}
int fc_load_state() { return -1; }
int fc_save_state() { return -1; }
int fc_present_frame(FrameTarget*) { return -1; }
void fc_pad_frame(const PadBlock*) {}
void fc_link_receive(const uint8_t*, int) {}
int fc_get_setting(int id) { return (id >= 21 && id <= 28) ? settings[id] : 0; }
void fc_set_setting(int id, int value) { if (id >= 21 && id <= 28) settings[id] = value; }
int fc_apu_init() { return -1; }
void fc_apu_reset() {}
int fc_apu_load_state() { return -1; }
int fc_apu_save_state() { return -1; }
void fc_apu_write(uint32_t, uint32_t) {}
void fc_apu_frame_step() {}
int fc_apu_render(SoundRequest* r) { std::memset(r->buffer, 0, size_t(r->frames) * 4); return 0; }
