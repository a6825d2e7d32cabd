// sfc/sfc.cpp - placeholder until this machine is built: its init fails, so its
// images show "Init Error" and the built-in game runs.
#include "sfc/sfc.h"

namespace {
int settings[128];  // values set before the machine exists survive a later init
}

int sfc_init() { return -1; }
void sfc_run() {}
void sfc_reset() {}
void sfc_fini() {}
int sfc_load_state() { return -1; }
int sfc_save_state() { return -1; }
int sfc_present_frame(FrameTarget*) { return -1; }
void sfc_pad_input(const PadBlock*) {}
void sfc_pad_link_message(const uint8_t*, int) {}
int sfc_get_setting(int id) { return (id >= 46 && id <= 72) ? settings[id] : 0; }
void sfc_set_setting(int id, int value) { if (id >= 46 && id <= 72) settings[id] = value; }
