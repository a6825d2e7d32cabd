// pce/pce.h - the PC-Engine (machine kind 1): the entry points the framework calls.
#pragma once

#include <cstdint>

#include "app/mach.h"

int pce_init();
void pce_run();
void pce_reset();
void pce_fini();
int pce_load_state();
int pce_save_state();
int pce_video_frame_output(FrameTarget* target);
int pce_pad_set_input(const PadBlock* pads);
void pce_pad_link_message(const uint8_t* bytes, int length);
int pce_get_option(int id);
void pce_set_option(int id, int value);

// The PSG, also driven by the sound-log player.
int pce_psg_init();
void pce_psg_reset();
int pce_psg_load_state();
int pce_psg_save_state();
void pce_psg_write(uint32_t address, uint32_t value);
int pce_psg_mix(SoundRequest* req);
