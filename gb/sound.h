// gb/sound.h - the Game Boy's sound unit as the machine sees it (its
// framework entries are in gb/gb.h): registers 0xFF10-0xFF3F and settings
// 38-42, the voice switches.
#pragma once

#include <cstdint>

void gb_sound_fini();
uint32_t gb_sound_read(uint32_t address);
int gb_sound_get_setting(int id);
void gb_sound_set_setting(int id, int value);
