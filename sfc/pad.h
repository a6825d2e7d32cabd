// sfc/pad.h - the Super Famicom pads: the serial ports $4016/$4017, the
// automatic-read registers $4218-$421F, the host's pads once per frame and
// two-player link play.
#pragma once

#include <cstdint>

#include "app/mach.h"

int sfc_pad_init();
void sfc_pad_reset();
void sfc_pad_fini();
uint8_t sfc_pad_read(uint16_t address);
void sfc_pad_write(uint16_t address, uint8_t value);
void sfc_pad_input(const PadBlock* pads);
void sfc_pad_link_message(const uint8_t* bytes, int length);
int sfc_pad_save_state();
int sfc_pad_load_state();

// The controller word the CPU sees for pad 1-4 (index 0-3).
uint32_t sfc_pad_word(int index);
