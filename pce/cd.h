// pce/cd.h - the CD-ROM interface at $1800 and its ADPCM voice.
#pragma once

#include <cstdint>

int pce_cd_init();
void pce_cd_reset();
void pce_cd_fini();
uint8_t pce_cd_read(uint32_t offset);
void pce_cd_write(uint32_t offset, uint32_t value);
void pce_cd_slice_step();
int pce_adpcm_irq_step();
int pce_cd_get_option(int id);
void pce_cd_set_option(int id, int value);
int pce_cd_load_state();
int pce_cd_save_state();
