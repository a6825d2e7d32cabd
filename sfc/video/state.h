// sfc/video/state.h - the Super Famicom video's one state block, shared by
// its register file, line clock, DMA, compositor and frame output.
#pragma once

#include <cstdint>

#include "app/present.h"
#include "sfc/video/bus.h"

enum {
    SFC_LINE_ENTRIES = 300,     // per-line tables: lines 0-299 (0-261 used)
    SFC_LINE_FIRST = -1,        // a frame's lines run -1 to 261
    SFC_LINE_LAST = 261,
    SFC_COMPOSE_DONE = 500,     // next line to compose once the frame is finished
    SFC_OAM_BYTES = 65536,      // allocated; 0-543 used
    SFC_OAM_USED = 544,
    SFC_VRAM_BYTES = 65536,     // 32768 little-endian words
    SFC_TILES_2BPP = 4096,
    SFC_TILES_4BPP = 2048,
    SFC_TILES_8BPP = 1024,
    SFC_SCREEN_W = 800,         // SfcScreen: 800 x 400 u16
    SFC_SCREEN_H = 400,
    SFC_SCREEN_TOP = 64,        // picture line l is row l + 64
    SFC_SCREEN_LEFT = 128,      // picture column x is the pair at 128 + 2x
    SFC_LUT_ENTRIES = 32768,    // one host pixel per 15-bit colour
    SFC_MASK_BYTES = 288,       // window masks: byte 16 + c for columns -16..271
    SFC_MASK_MARGIN = 16,
    SFC_WINDOW_LAYERS = 6,      // BG1-BG4, sprites, colour window
    SFC_SEGMENTS = 6,
    SFC_CGRAM_ENTRIES = 257,    // 256 palette entries, then the fixed colour
    SFC_FIXED_COLOUR = 256,
};

struct SfcBgLines {                     // index 0-3 = BG1-BG4
    uint16_t screen_size[4];            // BGnSC bits 0-1: 32x32, 64x32, 32x64, 64x64 tiles
    uint16_t tilemap_base[4];           // word address (BGnSC & 0xFC) x 256
    uint16_t char_base[4];              // word address: the BG's nibble of BG12NBA/BG34NBA x 4096
    uint16_t line_hscroll[4][SFC_LINE_ENTRIES];   // the scroll in force on each line
    uint16_t line_vscroll[4][SFC_LINE_ENTRIES];
    uint16_t hscroll[4];                // what the scroll registers hold now
    uint16_t vscroll[4];
};

enum { SFC_M7_A, SFC_M7_B, SFC_M7_C, SFC_M7_D, SFC_M7_X, SFC_M7_Y, SFC_M7_VALUES };

struct SfcMode7Lines {                  // $211B-$2120: A, B, C, D, X, Y
    uint16_t line[SFC_M7_VALUES][SFC_LINE_ENTRIES];
    uint16_t current[SFC_M7_VALUES];
};

struct SfcWindowState {                 // layer 0-5, window 0 = W1, 1 = W2
    uint8_t enable[SFC_WINDOW_LAYERS][2];   // bit 1 of raw, refreshed per composition
    uint8_t raw[SFC_WINDOW_LAYERS][2];      // register field: bit 0 invert, bit 1 enable
    uint32_t w1_left, w2_left, w1_right, w2_right;   // 0-255
    uint8_t logic[SFC_WINDOW_LAYERS];       // 0 OR, 1 AND, 2 XOR, 3 XNOR
    uint32_t seg_flag[SFC_WINDOW_LAYERS][SFC_SEGMENTS];    // 1 outside the region
    uint32_t seg_start[SFC_WINDOW_LAYERS][SFC_SEGMENTS];   // first column; 256 past the end
    uint8_t outside_mask[SFC_WINDOW_LAYERS][SFC_MASK_BYTES];
    uint8_t inside_mask[SFC_WINDOW_LAYERS][SFC_MASK_BYTES];
    uint8_t mask_all_set[SFC_MASK_BYTES];   // 0xFF on columns 0-255, margins 0
    uint8_t mask_all_clear[SFC_MASK_BYTES];
};

struct SfcDmaChannel {                  // eight channels as parallel arrays
    uint8_t dmap[8];                    // $43x0
    uint8_t bbad[8];                    // $43x1
    uint32_t source[8];                 // A1B:A1T, 24 bits; left after the last byte of a DMA
    uint16_t count[8];                  // DAS, 0 = 65536; 0 after a general DMA
    uint16_t indirect[8];               // written with DAS: HDMA's data pointer
    uint32_t indirect_bank[8];          // DASB << 16
    uint32_t table[8];                  // A2A, 16 bits: HDMA's table pointer
    uint8_t line_counter[8];            // NLTR
};

struct SfcVideo {
    // Settings: kept over resets and state loads.
    uint32_t sfc_show_mode = 0;         // 46: BG mode as a status text
    uint32_t sfc_mosaic_on = 1;         // 47
    uint32_t sfc_layer_on[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};   // 48-59

    // Frame and line.
    int32_t top_line = 1;               // first composed line that frame output shows
    int32_t left_column = 0;
    int32_t width = 256;
    int32_t height = 222;               // last visible line - 2
    uint32_t hires = 0;                 // a line of this frame was composed in mode 5 or 6
    int32_t line = 0;                   // -1 to 261
    int32_t next_line = 0;              // first line not yet composed; SFC_COMPOSE_DONE after the picture
    uint32_t skip_counter = 0;          // frames presented since the last drawn one
    int32_t last_visible = 224;         // 224, or 239 with SETINI bit 2 at line -1

    // Sprites and the OAM port.
    uint16_t obj_base = 0;              // VRAM byte offset of sprite tiles 0-255
    uint16_t obj_gap = 0;               // added for tiles 256-511
    uint8_t obj_size = 0;               // OBSEL >> 5
    uint16_t oam_address = 0;           // byte address, 0-543
    uint8_t oam_priority = 0;           // OAMADDH bit 7, 0 or 0x80
    uint8_t first_sprite = 0;           // 0-127

    // VRAM port.
    uint8_t vmain = 0;
    uint8_t vram_step = 1;              // words: 1, 32 or 128
    uint8_t vram_remap = 0;             // 0, 32, 64 or 128
    uint16_t vram_address = 0;          // word address, 15 bits
    uint8_t vram_prefetch = 0;          // 1 after the address was set

    // CGRAM port, windows, latches and timers.
    uint8_t cgram_address = 0;
    uint8_t cgram_flip = 0;             // 0 before the low byte, 1 before the high byte
    uint32_t windows_valid = 0;         // 0: masks to be rebuilt before the next composition
    uint8_t m7sel = 0;
    uint16_t h_latch = 0;
    uint8_t h_flip = 0;
    uint16_t v_latch = 0;
    uint8_t v_flip = 0;
    uint16_t htime = 0;
    uint16_t vtime = 0;
    uint8_t hdma_active = 0;            // bit n: channel n runs HDMA this frame
    uint32_t dma_running = 0;           // 1 while a $420B write moves its blocks

    // Buffers, allocated by sfc_video_init.
    uint8_t* oam = nullptr;             // SFC_OAM_BYTES
    uint8_t* vram = nullptr;            // SFC_VRAM_BYTES
    uint8_t* tiles_2bpp = nullptr;      // 4096 decoded tiles of 64 bytes
    uint8_t* tiles_4bpp = nullptr;      // 2048
    uint8_t* tiles_8bpp = nullptr;      // 1024
    uint8_t* valid_2bpp = nullptr;      // one flag per tile, 0 = decode again
    uint8_t* valid_4bpp = nullptr;
    uint8_t* valid_8bpp = nullptr;
    uint16_t* main_screen = nullptr;    // SfcScreen, the picture shown
    uint16_t* sub_screen = nullptr;     // SfcScreen, colour math's second operand
    uint32_t* sfc_frame_lut = nullptr;  // 15-bit colour -> host pixel
    uint32_t sfc_render_pass = 0;       // 1 sub screen, 2 main screen

    SfcBgLines bg{};
    SfcMode7Lines m7{};
    SfcWindowState win{};
    SfcDmaChannel dma{};
    uint16_t sfc_cgram[SFC_CGRAM_ENTRIES] = {};        // BGR555 as written; 256 the fixed colour
    uint16_t sfc_host_palette[SFC_CGRAM_ENTRIES] = {}; // scaled by the brightness
    PresentFormat present_cache{};      // host format of sfc_frame_lut; bpp 0 = rebuild
    char status_text[16] = {};          // lives until the framework has drawn it
};

extern SfcVideo sfc_video;

inline uint8_t& sfc_reg(uint32_t address) { return sfc_io_regs[address & 0x7FFF]; }

// Inside the video.
void sfc_clear_irq_flag();              // $4211 bit 7
void sfc_vram_decode_vmain(SfcVideo* v);   // VRAM step and remap from VMAIN
void sfc_render_lines(int32_t first, int32_t last);
void sfc_render_catch_up();
void sfc_dma_run(int32_t channel);
void sfc_hdma_line(int32_t channel);
void sfc_video_fill_masks();            // mask_all_set / mask_all_clear
