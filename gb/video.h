// gb/video.h - the Game Boy's LCD controller: its registers, object memory,
// palette stores and line buffers, the line and mode timing per tick, object
// DMA and the colour models' VRAM transfers, and the lazy drawing of lines.
#pragma once

#include <cstdint>

// The line buffers: the 160 x 144 screen with margins of 16 columns and 16
// rows on every side; screen pixel (x, y) is byte (y + 16) * 288 + x + 16.
// Renderers write rows 16-159 and may spill into the side margins.
constexpr int32_t GB_LINE_BUFFER_WIDTH = 288;
constexpr int32_t GB_LINE_BUFFER_HEIGHT = 176;
constexpr int32_t GB_LINE_BUFFER_SIZE = GB_LINE_BUFFER_WIDTH * GB_LINE_BUFFER_HEIGHT;
constexpr int32_t GB_LINE_BUFFER_MARGIN = 16;

inline uint8_t* gb_line_pixel(uint8_t* buffer, int32_t x, int32_t y) {
    return buffer + (y + GB_LINE_BUFFER_MARGIN) * GB_LINE_BUFFER_WIDTH + x + GB_LINE_BUFFER_MARGIN;
}

struct GbVideo {
    uint8_t* line_buffer;       // the frame being drawn (monochrome pixel codes or colour slots)
    uint8_t* attr_buffer;       // colour mode: per-pixel priority flags
    int32_t target_line;        // last line that may be drawn now (-1 at a frame's start)
    int32_t next_line;          // first line not drawn yet
    int32_t line_tick;          // 0-11
    int32_t window_line_base;   // the window row drawn on line y is y - window_line_base
    int32_t hblank_dma_active;  // an HBlank VRAM transfer is pending
    int32_t color_slots_used;   // next colour slot to hand out, 64-255
    uint32_t frame_counter;     // frames since the last presented frame
};

extern GbVideo gb_video;

// GbLcdRegs: the register image of 0xFF40-0xFF7F; byte n is address 0xFF40 + n.
extern uint8_t gb_lcd_regs[64];
enum : uint32_t {
    GB_LCDC = 0x00, GB_STAT = 0x01, GB_SCY = 0x02, GB_SCX = 0x03, GB_LY = 0x04, GB_LYC = 0x05,
    GB_DMA = 0x06, GB_BGP = 0x07, GB_OBP0 = 0x08, GB_OBP1 = 0x09, GB_WY = 0x0A, GB_WX = 0x0B,
    GB_VBK = 0x0F, GB_HDMA1 = 0x11, GB_HDMA2 = 0x12, GB_HDMA3 = 0x13, GB_HDMA4 = 0x14, GB_HDMA5 = 0x15,
    GB_BCPS = 0x28, GB_BCPD = 0x29, GB_OCPS = 0x2A, GB_OCPD = 0x2B,
};

// Object attribute memory: 40 entries of four bytes (Y + 16, X + 8, tile,
// attributes); bytes 160-255 exist only in the state section.
extern uint8_t gb_oam[256];

// Palette stores: four monochrome (and Super Game Boy) palettes of four
// 15-bit colours, lightest first; the colour models' palette memory (entries
// 0-31 background, 32-63 objects), the frame's 256 colour slots and the slot
// each palette entry uses now.
extern uint16_t gb_mono_palettes[4][4];
extern uint16_t gb_color_palettes[64];
extern uint16_t gb_color_table[256];
extern uint32_t gb_color_slot_map[64];

constexpr uint16_t GB_DMG_PALETTE[4] = {0x4BF8, 0x326F, 0x1987, 0x0000};
constexpr uint16_t GB_POCKET_PALETTE[4] = {0x7FFF, 0x4E73, 0x294A, 0x0000};

int gb_video_init();
void gb_video_reset();
int gb_video_load_state();
int gb_video_save_state();
void gb_video_fini();

// 0xFE00-0xFEFF, 0xFF40-0xFF4C, 0xFF4E-0xFF55 and 0xFF57-0xFF6F.
uint32_t gb_video_read(uint32_t address);
void gb_video_write(uint32_t address, uint32_t value);

// Tick sources: -1 (or nonzero) to request the LCD-status (VBlank) interrupt.
int gb_lcd_tick();
uint32_t gb_vblank_tick();
// Both at one tick end, the line timing first, each setting its IF bit.
void gb_lcd_act();
// The line timing brought up to now and planned anew.
void gb_lcd_reschedule();

void gb_render_catch_up();
void gb_lcd_restart();
void gb_hdma_general();
void gb_hdma_hblank();

// Super Game Boy services: palette 0-3 from four little-endian colours,
// palette 4-7 colour 0 of palette - 4 from one; and the 20 x 13 background
// tiles at the top left of the screen (4160 bytes), unchanged while the LCD
// or the background is off.
void gb_set_palette(int32_t palette, const uint8_t* bytes);
void gb_vram_snapshot(uint8_t* dst);
