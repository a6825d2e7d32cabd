// sfc/video/video.h - the Super Famicom video as the machine calls it: its
// lifecycle, its state section, the register and DMA-register ports, the two
// per-line hooks, its settings and frame output.
//
// Stand-in until the picture unit lands (see placeholder.cpp).
#pragma once

#include <cstdint>

#include "app/mach.h"

int sfc_video_init();
void sfc_video_reset();
void sfc_video_fini();
int sfc_video_load_state();
int sfc_video_save_state();

// $2100-$213F and $4200-$4217.
uint8_t sfc_ppu_read(uint16_t address);
void sfc_ppu_write(uint16_t address, uint8_t value);
// $4300-$437F.
uint8_t sfc_dma_reg_read(uint16_t address);
void sfc_dma_reg_write(uint16_t address, uint8_t value);

// Once per scanline: -1 when the line raised the H/V timer IRQ.
int sfc_video_line();
// Once per scanline after sfc_video_line: -1 when the NMI is due.
int sfc_video_vblank();

// Settings 46-59.
int sfc_video_get_setting(int id);
void sfc_video_set_setting(int id, int value);

int sfc_present_frame(FrameTarget* target);
