// pce/pad.h - the joypad port at $1000.
#pragma once

#include <cstdint>

// Clears the pad state but keeps both settings, so options set earlier survive.
int pce_pad_init();
void pce_pad_reset();
void pce_pad_fini();
uint8_t pce_pad_read();
void pce_pad_write(uint32_t value);
int pce_pad_get_option(int id);
// Ignores ids other than the two pad settings.
void pce_pad_set_option(int id, int value);
int pce_pad_load_state();
int pce_pad_save_state();
