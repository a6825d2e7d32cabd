// sfc/apu.h - the Super Famicom sound unit as the machine calls it: its
// lifecycle and state section, the four ports at $2140-$217F, the per-line
// step, the mixer and the sound settings.
#pragma once

#include <cstdint>

#include "app/mach.h"

int sfc_apu_init();
void sfc_apu_reset();
void sfc_apu_fini();
int sfc_apu_save_state();
int sfc_apu_load_state();

// The 65816's side of the ports; every address of $2140-$217F reaches port
// (address AND 3).
uint8_t sfc_apu_port_read(uint16_t address);
void sfc_apu_port_write(uint16_t address, uint8_t value);

// The sound CPU brought up to the 65816's position in the scanline; returns
// minus the units it consumed.
int32_t spc_catch_up();

// One scanline of the whole sound unit.
void sfc_apu_line();

// One frame of samples into the request; 0.
int sfc_dsp_mix(SoundRequest* req);

// Settings 61-72.
int sfc_sound_get_setting(int id);
void sfc_sound_set_setting(int id, int value);
