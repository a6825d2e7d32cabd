// gb/gb.h - the Game Boy (machine kind 3): the entry points the framework calls.
#pragma once

#include <cstdint>

#include "app/mach.h"

int gb_init();
void gb_run();
void gb_reset();
void gb_fini();
int gb_load_state();
int gb_save_state();
int gb_present(FrameTarget* target);
void gb_set_pads(const PadBlock* pads);
void gb_link_receive(const uint8_t* bytes, int length);
int gb_get_setting(int id);
void gb_set_setting(int id, int value);

// The sound unit, also driven by the sound-log player.
int gb_sound_init();
void gb_sound_reset();
int gb_sound_load_state();
int gb_sound_save_state();
void gb_sound_write(uint32_t address, uint32_t value);
void gb_sound_frame();
int gb_sound_mix(SoundRequest* req);
