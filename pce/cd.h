// pce/cd.h - the CD-ROM² interface at $1800 and its ADPCM voice.
#pragma once

#include <cstdint>

struct SoundRequest;

int pce_cd_init();
void pce_cd_reset();
void pce_cd_fini();
// Maps the CD RAM and opens the host drive (the program's drive reset).
void pce_cd_attach();
// Offset = address AND 0x3FF within $1800-$1BFF.
uint8_t pce_cd_read(uint32_t offset);
void pce_cd_write(uint32_t offset, uint32_t value);
// Every slice, before the video's line step.
void pce_cd_slice_step();
int pce_cd_get_option(int id);
void pce_cd_set_option(int id, int value);
int pce_cd_load_state();
int pce_cd_save_state();

// The sector stream behind the data port.
void pce_cd_start_read(uint32_t lba, uint32_t count);
void pce_cd_next_sector();
void pce_cd_data_advance();
uint8_t pce_cd_data_peek();

// Interrupt bits raised since the last call (0x04 half, 0x08 end, 0x20
// transfer done, 0x40 CD ready), then cleared; non-zero raises IRQ2.
int pce_adpcm_irq_step();
// Adds the ADPCM voice to a request the PSG has filled; 0.
int pce_adpcm_mix(SoundRequest* req);
