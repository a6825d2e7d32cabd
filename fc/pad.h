// fc/pad.h - the two controller ports.
#pragma once

#include <cstdint>

int fc_pad_init();
void fc_pad_reset();
void fc_pad_fini();
uint32_t fc_pad_read(uint32_t address);
void fc_pad_write(uint32_t address, uint32_t value);
int fc_pad_save_state();
int fc_pad_load_state();
