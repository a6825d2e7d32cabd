// fc/ppu.h - the picture processor: registers, PPU memory and the line renderer.
#pragma once

#include <cstdint>

// The index buffer: 288 x 240, picture pixel (x, y) at y * 288 + 16 + x.
constexpr int FC_FB_PITCH = 288;
constexpr int FC_FB_LINES = 240;
constexpr int FC_FB_LEFT = 16;

// Register bits: $2000 PPUCTRL, $2001 PPUMASK, $2002 PPUSTATUS.
enum {
    FC_CTRL_NAMETABLE = 0x03,
    FC_CTRL_INCREMENT_32 = 0x04,   // $2007 steps 32 instead of 1
    FC_CTRL_SPRITE_HALF = 0x08,    // 8 x 8 sprite patterns from $1000
    FC_CTRL_BG_HALF = 0x10,        // background patterns from $1000
    FC_CTRL_TALL_SPRITES = 0x20,   // 8 x 16 sprites
    FC_CTRL_NMI = 0x80,            // NMI at the vertical blank
    FC_MASK_BG_LEFT = 0x02,        // background in the leftmost 8 columns
    FC_MASK_SPRITES_LEFT = 0x04,   // sprites in the leftmost 8 columns
    FC_MASK_BG = 0x08,             // background shown
    FC_MASK_SPRITES = 0x10,        // sprites shown
    FC_STATUS_SPRITE0 = 0x40,      // sprite 0 met an opaque pixel
    FC_STATUS_VBLANK = 0x80,
};

int fc_ppu_init();
void fc_ppu_reset();
void fc_ppu_fini();
void fc_ppu_set_mirroring(uint32_t value);
void fc_ppu_set_screens(uint32_t count);
void fc_ppu_set_window();
uint32_t fc_ppu_read_reg(uint32_t address);
void fc_ppu_write_reg(uint32_t address, uint32_t value);
uint32_t fc_ppu_mem_read(uint32_t address);
void fc_ppu_mem_write(uint32_t address, uint32_t value);
void fc_ppu_oam_dma(const uint8_t* source);
void fc_ppu_line(int32_t line);
int fc_ppu_frame_end();
void fc_ppu_catch_up();
void fc_ppu_draw_background(int first, int last);
void fc_ppu_draw_sprites(int first, int last);
void fc_ppu_mask_edges(int first, int last);
void fc_ppu_sprite0_test(int line);
int fc_ppu_save_state();
int fc_ppu_load_state();

// For the frame output.
struct FcWindow {
    int32_t top, left, width, height;
};
FcWindow fc_ppu_window();
const uint8_t* fc_ppu_frame_buffer();
const uint8_t* fc_ppu_palette();  // the 32 palette entries
int fc_ppu_count_frame();         // the frame-skip step: 1 when this frame is shown
uint32_t fc_ppu_mask_reg();       // $2001 as last written (mappers' line counters)
