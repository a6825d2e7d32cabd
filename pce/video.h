// pce/video.h - the HuC6260 colour encoder and HuC6270 display controller:
// shared state of the register units (vce.cpp, vdc.cpp) and the renderer.
#pragma once

#include <cstdint>

#include "app/mach.h"

enum {
    PCE_LINES = 400,          // line buffer lines, indexed by the controller's line
    PCE_LINE_PIXELS = 1024,   // line buffer columns
    PCE_SPRITES_PER_LINE = 64,
    PCE_TILES = 4096,
    PCE_PATTERNS = 1024,      // sprite patterns of 64 words (16 x 16 pixels)
    PCE_FIRST_LINE = 63,      // first display line
    PCE_LEFT_EDGE = 32,       // column of the picture's left edge with x_offset 0
};

// Line buffer pixel: bits 0-8 palette colour, bit 9 opaque background,
// bit 10 opaque sprite.
enum { PCE_PX_BG = 0x200, PCE_PX_SPRITE = 0x400 };

// VDC status bits.
enum {
    PCE_VDC_RASTER = 0x04,
    PCE_VDC_SATB_DONE = 0x08,
    PCE_VDC_DMA_DONE = 0x10,
    PCE_VDC_VBLANK = 0x20,
};

// VDC control (CR) and DMA control (DCR) bits.
enum {
    PCE_CR_RASTER_IRQ = 0x0004,   // IRQ1 at the line RCR names
    PCE_CR_VBLANK_IRQ = 0x0008,   // IRQ1 at the vertical blank
    PCE_CR_SPRITES = 0x0040,      // sprites shown
    PCE_CR_BG = 0x0080,           // background shown
    PCE_DCR_SATB_IRQ = 0x0001,    // IRQ1 when the sprite table transfer is done
    PCE_DCR_DMA_IRQ = 0x0002,     // IRQ1 when a VRAM transfer is done
    PCE_DCR_SRC_DOWN = 0x0004,    // VRAM transfer source counts down
    PCE_DCR_DST_DOWN = 0x0008,    // VRAM transfer destination counts down
    PCE_DCR_SATB_REPEAT = 0x0010, // the sprite table transfer every frame
};

// VDC registers.
enum {
    VDC_MAWR = 0, VDC_MARR = 1, VDC_VWR = 2, VDC_CR = 5, VDC_RCR = 6, VDC_BXR = 7,
    VDC_BYR = 8, VDC_MWR = 9, VDC_HSR = 10, VDC_HDR = 11, VDC_VPR = 12, VDC_VDW = 13,
    VDC_VCR = 14, VDC_DCR = 15, VDC_SOUR = 16, VDC_DESR = 17, VDC_LENR = 18, VDC_SATB = 19,
};

// One sprite row on one line.
struct PceSpriteEntry {
    uint16_t addr;     // VRAM word address of plane 0 of this row
    uint16_t x;        // line buffer column of the leftmost pixel
    uint8_t flip;      // x-flip
    uint8_t palette;   // palette number x 16
    uint8_t front;     // 1: in front of the background
};

struct PceSpriteLine {
    PceSpriteEntry e[PCE_SPRITES_PER_LINE];
    uint32_t count;
};

// What a rendered line of the buffer was drawn from; a line whose key is the
// same again is left as it is. The counts are those of PceVideo; the fields
// a line does not depend on (the background's with the background off) are 0.
struct PceLineKey {
    uint32_t layers;            // CR bits 6 and 7
    uint32_t map_y;             // the line's pixel row in the map
    uint32_t scroll_x;          // BXR
    uint32_t map_width, map_height;
    uint32_t x_offset, width;
    uint32_t vram_changes, palette_changes, lists_built;
    bool operator==(const PceLineKey&) const = default;
};

struct PceVideo {
    uint32_t line, next_line;   // current line; first line not yet rendered
    uint32_t half_line;         // toggles every slice
    uint32_t frame_counter;     // frames since the last drawn one
    uint16_t write_latch;
    uint16_t increment;
    uint32_t map_width;         // tiles: 32, 64, 128
    uint32_t map_height;        // pixels: 256, 512
    uint32_t x_offset, top_crop, width, height;
    uint32_t vds_field, vcr_field;
    uint32_t satb_pending;
    int32_t dma_countdown;
    uint16_t* vram;             // 65536 words
    uint8_t* tile_cache;        // 4096 tiles x 64 pixels, colours 0..15
    uint8_t* tile_valid;        // 4096 flags
    uint8_t* pattern_cache;     // 1024 sprite patterns x 16 rows x 16 pixels, colours 0..15
    uint8_t* pattern_valid;     // 1024 flags
    uint16_t* line_buffer;      // 400 x 1024 pixels
    PceSpriteLine* sprites;     // 400 lines
    uint16_t palette[512];      // 9-bit colours: green 6-8, red 3-5, blue 0-2
    uint8_t vce_control;
    uint16_t vce_address;
    uint8_t vdc_select;
    uint8_t vdc_status;
    uint16_t byr_copy;
    uint16_t regs[32];
    // Counts of changes to what lines are drawn from (a change of VRAM, of
    // the palette, new sprite lists; each starts at 1), the key of every
    // buffer line, and what the sprite lists were last built from.
    uint32_t vram_changes, palette_changes, lists_built;
    PceLineKey* line_keys;      // 400 lines
    uint32_t lists_vram, lists_satb, lists_width;   // lists_vram 0: build them anew
};

extern PceVideo pce_vid;

int pce_video_init();
void pce_video_reset();
void pce_video_fini();
int pce_video_load_state();
int pce_video_save_state();

uint8_t pce_vce_read(uint32_t reg);
void pce_vce_write(uint32_t reg, uint32_t value);
uint8_t pce_vdc_read(uint32_t reg);
void pce_vdc_write(uint32_t reg, uint32_t value);
void pce_vdc_dma_vram();
void pce_vdc_update_geometry();

// Renderer.
int pce_vdc_line_step();
void pce_vdc_catch_up();
void pce_vdc_clear_lines(uint32_t first, uint32_t last);
void pce_vdc_draw_bg(uint32_t first, uint32_t last);
void pce_vdc_draw_sprites(uint32_t first, uint32_t last);
void pce_vdc_decode_tile(uint32_t tile);
void pce_vdc_build_sprite_lists();
// Every rendered line is drawn again, and the sprite lists built again (after
// the video state was replaced).
void pce_vdc_forget_lines();
// For the tests: the plain code in place of the byte shuffles (SSSE3) of
// the background and sprite passes, which draw the same pixels.
void pce_vdc_allow_shuffles(bool allow);
