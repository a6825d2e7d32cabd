// fc/fc.h - the Family Computer (machine kind 2): the entry points the framework calls.
#pragma once

#include <cstdint>

#include "app/mach.h"

int fc_init();
void fc_run();
void fc_reset();
void fc_fini();
int fc_load_state();
int fc_save_state();
int fc_present_frame(FrameTarget* target);
void fc_pad_frame(const PadBlock* pads);
void fc_link_receive(const uint8_t* bytes, int length);
int fc_get_setting(int id);
void fc_set_setting(int id, int value);

// The APU, also driven by the sound-log player.
int fc_apu_init();
void fc_apu_reset();
int fc_apu_load_state();
int fc_apu_save_state();
void fc_apu_write(uint32_t address, uint32_t value);
void fc_apu_frame_step();
int fc_apu_render(SoundRequest* req);
