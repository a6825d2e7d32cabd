// sfc/sfc.h - the Super Famicom (machine kind 4): the entry points the framework calls.
#pragma once

#include <cstdint>

#include "app/mach.h"

int sfc_init();
void sfc_run();
void sfc_reset();
void sfc_fini();
int sfc_load_state();
int sfc_save_state();
int sfc_present_frame(FrameTarget* target);
int sfc_dsp_mix(SoundRequest* req);
void sfc_pad_input(const PadBlock* pads);
void sfc_pad_link_message(const uint8_t* bytes, int length);
int sfc_get_setting(int id);
void sfc_set_setting(int id, int value);
int sfc_apu_save_state();
