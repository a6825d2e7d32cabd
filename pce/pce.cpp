// pce/pce.cpp - placeholder until this machine is built: its init fails, so its
// images show "Init Error" and the built-in game runs.
#include "pce/pce.h"

#include <cstring>

namespace {
int settings[128];  // values set before the machine exists survive a later init
}

int pce_init() { return -1; }
void pce_run() {}
void pce_reset() {}
void pce_fini() {}
int pce_load_state() { return -1; }
int pce_save_state() { return -1; }
int pce_video_frame_output(FrameTarget*) { return -1; }
int pce_pad_set_input(const PadBlock*) { return 0; }
void pce_pad_link_message(const uint8_t*, int) {}
int pce_get_option(int id) { return (id >= 7 && id <= 18) ? settings[id] : 0; }
void pce_set_option(int id, int value) { if (id >= 7 && id <= 18) settings[id] = value; }
int pce_psg_init() { return -1; }
void pce_psg_reset() {}
int pce_psg_load_state() { return -1; }
int pce_psg_save_state() { return -1; }
void pce_psg_write(uint32_t, uint32_t) {}
int pce_psg_mix(SoundRequest* r) { std::memset(r->buffer, 0, size_t(r->frames) * 4); return 0; }
