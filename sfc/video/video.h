// sfc/video/video.h - the Super Famicom picture unit as the machine and the
// Super Game Boy see it: lifecycle and state section, the registers at
// $2100-$213F and $4200-$4217, the DMA channel registers at $4300-$437F, the
// per-line clock, settings 46-59 and frame output.
#pragma once

#include <cstdint>

#include "app/mach.h"
#include "app/present.h"
#include "sfc/video/bus.h"

// Lifecycle. sfc_io_regs must exist before sfc_video_init; init fails (-1)
// at the first buffer it cannot allocate (or without a register image), and
// sfc_video_fini then frees what was taken.
int sfc_video_init();
void sfc_video_reset();
void sfc_video_fini();

// The "SUPER FAMICOM Video" section at the data layer's position: 0, or -1
// (a wrong tag, a short or damaged section: nothing is changed).
int sfc_video_load_state();
int sfc_video_save_state();

// Registers: $2100-$213F and $4200-$4217 (PPU and CPU side), $4300-$437F
// (DMA channels). A write to $420B runs general DMA through sfc_bus.
uint8_t sfc_ppu_read(uint16_t address);
void sfc_ppu_write(uint16_t address, uint8_t value);
uint8_t sfc_dma_reg_read(uint16_t address);
void sfc_dma_reg_write(uint16_t address, uint8_t value);

// The per-line clock, once a line in this order: -1 from sfc_video_line
// raises the timer IRQ, -1 from sfc_video_vblank the NMI.
int32_t sfc_video_line();
int32_t sfc_video_vblank();

// Settings 46 (show the BG mode), 47 (mosaic), 48-59 (layer switches); other
// ids read 0 and are ignored.
uint32_t sfc_video_get_setting(int32_t id);
void sfc_video_set_setting(int32_t id, uint32_t value);

// Composes the whole picture at once (lines 0-224), whatever the frame skip:
// the Super Game Boy's border, drawn on every frame it presents.
void sfc_render_frame();

// Frame output into a front end's surface: -1 when the frame skip leaves
// this frame out, else 0. The framework's entry follows the frame-skip
// setting; the Super Game Boy passes its own skip (-1: every call is drawn)
// and leaves the setting alone, may name a room rectangle (`hole`) that it
// draws over itself, which is then left as it is, and may keep the
// converted frame for the next call (`kept`, see present_rows_kept).
int sfc_present_frame(FrameTarget* target);
int sfc_present_frame_skip(FrameTarget* target, int32_t skip, const PresentArea* hole = nullptr,
                           PresentKept* kept = nullptr);
