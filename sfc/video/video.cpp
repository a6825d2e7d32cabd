// sfc/video/video.cpp - the video's state block: buffers, reset, the state
// section and the settings.
#include <cstring>

#include "app/section.h"
#include "app/util.h"
#include "sfc/video/state.h"
#include "sfc/video/video.h"

SfcVideo sfc_video;

namespace {

constexpr const char* kTag = "SUPER FAMICOM Video";
constexpr size_t kScreenBytes = size_t(SFC_SCREEN_W) * SFC_SCREEN_H * 2;
constexpr size_t kLutBytes = size_t(SFC_LUT_ENTRIES) * 4;

// Everything derived from the saved fields or drawn from them: decoded
// tiles, screens and the host colour table start over.
void clear_derived(SfcVideo& v) {
    std::memset(v.tiles_2bpp, 0, size_t(SFC_TILES_2BPP) * 64);
    std::memset(v.tiles_4bpp, 0, size_t(SFC_TILES_4BPP) * 64);
    std::memset(v.tiles_8bpp, 0, size_t(SFC_TILES_8BPP) * 64);
    std::memset(v.valid_2bpp, 0, SFC_TILES_2BPP);
    std::memset(v.valid_4bpp, 0, SFC_TILES_4BPP);
    std::memset(v.valid_8bpp, 0, SFC_TILES_8BPP);
    std::memset(v.main_screen, 0, kScreenBytes);
    std::memset(v.sub_screen, 0, kScreenBytes);
    std::memset(v.sfc_frame_lut, 0, kLutBytes);
    v.present_cache = PresentFormat{};
}

// The per-line tables hold the current values on every line.
void fill_line_tables(SfcVideo& v) {
    for (int b = 0; b < 4; b++)
        for (int l = 0; l < SFC_LINE_ENTRIES; l++) {
            v.bg.line_hscroll[b][l] = v.bg.hscroll[b];
            v.bg.line_vscroll[b][l] = v.bg.vscroll[b];
        }
    for (int k = 0; k < SFC_M7_VALUES; k++)
        for (int l = 0; l < SFC_LINE_ENTRIES; l++) v.m7.line[k][l] = v.m7.current[k];
}

}  // namespace

void sfc_video_fill_masks() {
    SfcWindowState& w = sfc_video.win;
    std::memset(w.mask_all_set, 0, SFC_MASK_BYTES);
    std::memset(w.mask_all_set + SFC_MASK_MARGIN, 0xFF, 256);
    std::memset(w.mask_all_clear, 0, SFC_MASK_BYTES);
}

// A new machine's frame skip counts from its own first frame, whatever
// frame an earlier machine ended on: the skip counter, which a reset keeps,
// starts at 0.
int sfc_video_init() {
    SfcVideo& v = sfc_video;
    v.oam = v.vram = v.tiles_2bpp = v.tiles_4bpp = v.tiles_8bpp = nullptr;
    v.valid_2bpp = v.valid_4bpp = v.valid_8bpp = nullptr;
    v.main_screen = v.sub_screen = nullptr;
    v.sfc_frame_lut = nullptr;
    v.skip_counter = 0;
    if (!sfc_io_regs) return -1;
    if (!(v.oam = util_calloc_as<uint8_t>(SFC_OAM_BYTES))) return -1;
    if (!(v.vram = util_calloc_as<uint8_t>(SFC_VRAM_BYTES))) return -1;
    if (!(v.tiles_2bpp = util_calloc_as<uint8_t>(size_t(SFC_TILES_2BPP) * 64))) return -1;
    if (!(v.tiles_4bpp = util_calloc_as<uint8_t>(size_t(SFC_TILES_4BPP) * 64))) return -1;
    if (!(v.tiles_8bpp = util_calloc_as<uint8_t>(size_t(SFC_TILES_8BPP) * 64))) return -1;
    if (!(v.valid_2bpp = util_calloc_as<uint8_t>(SFC_TILES_2BPP))) return -1;
    if (!(v.valid_4bpp = util_calloc_as<uint8_t>(SFC_TILES_4BPP))) return -1;
    if (!(v.valid_8bpp = util_calloc_as<uint8_t>(SFC_TILES_8BPP))) return -1;
    if (!(v.main_screen = util_calloc_as<uint16_t>(kScreenBytes))) return -1;
    if (!(v.sub_screen = util_calloc_as<uint16_t>(kScreenBytes))) return -1;
    if (!(v.sfc_frame_lut = util_calloc_as<uint32_t>(kLutBytes))) return -1;
    sfc_video_reset();
    return 0;
}

void sfc_video_fini() {
    SfcVideo& v = sfc_video;
    util_free(&v.oam);
    util_free(&v.vram);
    util_free(&v.tiles_2bpp);
    util_free(&v.tiles_4bpp);
    util_free(&v.tiles_8bpp);
    util_free(&v.valid_2bpp);
    util_free(&v.valid_4bpp);
    util_free(&v.valid_8bpp);
    util_free(&v.main_screen);
    util_free(&v.sub_screen);
    util_free(&v.sfc_frame_lut);
}

void sfc_video_reset() {
    SfcVideo& v = sfc_video;
    // Power-on values for everything but the settings, the skip counter, the
    // render pass and the buffers.
    SfcVideo fresh;
    std::memcpy(fresh.sfc_layer_on, v.sfc_layer_on, sizeof fresh.sfc_layer_on);
    fresh.sfc_show_mode = v.sfc_show_mode;
    fresh.sfc_mosaic_on = v.sfc_mosaic_on;
    fresh.skip_counter = v.skip_counter;
    fresh.sfc_render_pass = v.sfc_render_pass;
    fresh.oam = v.oam;
    fresh.vram = v.vram;
    fresh.tiles_2bpp = v.tiles_2bpp;
    fresh.tiles_4bpp = v.tiles_4bpp;
    fresh.tiles_8bpp = v.tiles_8bpp;
    fresh.valid_2bpp = v.valid_2bpp;
    fresh.valid_4bpp = v.valid_4bpp;
    fresh.valid_8bpp = v.valid_8bpp;
    fresh.main_screen = v.main_screen;
    fresh.sub_screen = v.sub_screen;
    fresh.sfc_frame_lut = v.sfc_frame_lut;
    v = fresh;
    sfc_video_fill_masks();
    if (!v.sfc_frame_lut) return;   // not (fully) allocated: nothing to clear
    std::memset(v.oam, 0, SFC_OAM_BYTES);
    std::memset(v.vram, 0, SFC_VRAM_BYTES);
    clear_derived(v);
}

// "SUPER FAMICOM Video" section, little-endian, 131978 bytes:
//   0      tag "SUPER FAMICOM Video" (19 bytes, no terminator)
//   19     u32 line (-1 to 261)             23  u32 last visible line
//   27     u16 OBJ name base                29  u16 OBJ gap
//   31     u8  OBJ size                     32  u16 OAM address
//   34     u8  OAM priority flag            35  u8  first sprite
//   36     BG1-BG4, 10 bytes each: u16 screen size, u16 tilemap base,
//          u16 character base, u16 H scroll, u16 V scroll (current values)
//   76     u8 VMAIN, u8 VRAM step, u8 VRAM remap, u16 VRAM address, u8 prefetch flag
//   82     u16 mode-7 A, B, C, D, X, Y (current values)
//   94     u8 CGRAM address, u8 CGRAM flip-flop
//   96     u16 x 257: CGRAM, then the fixed colour
//   610    12 window records of 11 bytes, layer 0 W1, layer 0 W2, ... layer 5 W2:
//          u8 enable, u8 raw, u32 left and u32 right of that window, u8 logic of the layer
//   742    u8 M7SEL, u16 H latch, u8 H flip-flop, u16 V latch, u8 V flip-flop,
//          u16 HTIME, u16 VTIME
//   753    8 DMA channels of 19 bytes: u8 DMAP, u8 BBAD, u32 source address,
//          u16 byte count, u16 indirect address, u32 indirect bank (<< 16),
//          u32 table address, u8 line counter
//   905    u8 HDMA active set
//   906    OAM (65536 bytes)
//   66442  VRAM (65536 bytes)
int sfc_video_save_state() {
    const SfcVideo& v = sfc_video;
    SectionWriter w;
    if (section_begin(&w, kTag)) return -1;
    section_u32(&w, uint32_t(v.line));
    section_u32(&w, uint32_t(v.last_visible));
    section_u16(&w, v.obj_base);
    section_u16(&w, v.obj_gap);
    section_u8(&w, v.obj_size);
    section_u16(&w, v.oam_address);
    section_u8(&w, v.oam_priority);
    section_u8(&w, v.first_sprite);
    for (int b = 0; b < 4; b++) {
        section_u16(&w, v.bg.screen_size[b]);
        section_u16(&w, v.bg.tilemap_base[b]);
        section_u16(&w, v.bg.char_base[b]);
        section_u16(&w, v.bg.hscroll[b]);
        section_u16(&w, v.bg.vscroll[b]);
    }
    section_u8(&w, v.vmain);
    section_u8(&w, v.vram_step);
    section_u8(&w, v.vram_remap);
    section_u16(&w, v.vram_address);
    section_u8(&w, v.vram_prefetch);
    section_u16s(&w, v.m7.current, SFC_M7_VALUES);
    section_u8(&w, v.cgram_address);
    section_u8(&w, v.cgram_flip);
    section_u16s(&w, v.sfc_cgram, SFC_CGRAM_ENTRIES);
    for (int l = 0; l < SFC_WINDOW_LAYERS; l++)
        for (int n = 0; n < 2; n++) {
            section_u8(&w, v.win.enable[l][n]);
            section_u8(&w, v.win.raw[l][n]);
            section_u32(&w, n ? v.win.w2_left : v.win.w1_left);
            section_u32(&w, n ? v.win.w2_right : v.win.w1_right);
            section_u8(&w, v.win.logic[l]);
        }
    section_u8(&w, v.m7sel);
    section_u16(&w, v.h_latch);
    section_u8(&w, v.h_flip);
    section_u16(&w, v.v_latch);
    section_u8(&w, v.v_flip);
    section_u16(&w, v.htime);
    section_u16(&w, v.vtime);
    for (int c = 0; c < 8; c++) {
        section_u8(&w, v.dma.dmap[c]);
        section_u8(&w, v.dma.bbad[c]);
        section_u32(&w, v.dma.source[c]);
        section_u16(&w, v.dma.count[c]);
        section_u16(&w, v.dma.indirect[c]);
        section_u32(&w, v.dma.indirect_bank[c]);
        section_u32(&w, v.dma.table[c]);
        section_u8(&w, v.dma.line_counter[c]);
    }
    section_u8(&w, v.hdma_active);
    section_bytes(&w, v.oam, SFC_OAM_BYTES);
    section_bytes(&w, v.vram, SFC_VRAM_BYTES);
    return section_end(&w);
}

int sfc_video_load_state() {
    SectionReader r;
    if (section_begin(&r, kTag)) return -1;
    if (!sfc_video.sfc_frame_lut) return -1;
    uint8_t* oam = util_calloc_as<uint8_t>(SFC_OAM_BYTES);
    uint8_t* vram = util_calloc_as<uint8_t>(SFC_VRAM_BYTES);
    if (!oam || !vram) {
        util_free(&oam);
        util_free(&vram);
        return -1;
    }
    SfcVideo s = sfc_video;   // the copy the section is read into
    s.line = int32_t(section_read_u32(&r));
    section_u32(&r, &s.last_visible);
    section_u16(&r, &s.obj_base);
    section_u16(&r, &s.obj_gap);
    section_u8(&r, &s.obj_size);
    section_u16(&r, &s.oam_address);
    section_u8(&r, &s.oam_priority);
    section_u8(&r, &s.first_sprite);
    for (int b = 0; b < 4; b++) {
        section_u16(&r, &s.bg.screen_size[b]);
        section_u16(&r, &s.bg.tilemap_base[b]);
        section_u16(&r, &s.bg.char_base[b]);
        section_u16(&r, &s.bg.hscroll[b]);
        section_u16(&r, &s.bg.vscroll[b]);
    }
    section_u8(&r, &s.vmain);
    section_u8(&r, &s.vram_step);
    section_u8(&r, &s.vram_remap);
    section_u16(&r, &s.vram_address);
    section_u8(&r, &s.vram_prefetch);
    section_u16s(&r, s.m7.current, SFC_M7_VALUES);
    section_u8(&r, &s.cgram_address);
    section_u8(&r, &s.cgram_flip);
    section_u16s(&r, s.sfc_cgram, SFC_CGRAM_ENTRIES);
    for (int l = 0; l < SFC_WINDOW_LAYERS; l++)
        for (int n = 0; n < 2; n++) {
            section_u8(&r, &s.win.enable[l][n]);
            section_u8(&r, &s.win.raw[l][n]);
            section_u32(&r, n ? &s.win.w2_left : &s.win.w1_left);
            section_u32(&r, n ? &s.win.w2_right : &s.win.w1_right);
            section_u8(&r, &s.win.logic[l]);
        }
    section_u8(&r, &s.m7sel);
    section_u16(&r, &s.h_latch);
    section_u8(&r, &s.h_flip);
    section_u16(&r, &s.v_latch);
    section_u8(&r, &s.v_flip);
    section_u16(&r, &s.htime);
    section_u16(&r, &s.vtime);
    for (int c = 0; c < 8; c++) {
        section_u8(&r, &s.dma.dmap[c]);
        section_u8(&r, &s.dma.bbad[c]);
        section_u32(&r, &s.dma.source[c]);
        section_u16(&r, &s.dma.count[c]);
        section_u16(&r, &s.dma.indirect[c]);
        section_u32(&r, &s.dma.indirect_bank[c]);
        section_u32(&r, &s.dma.table[c]);
        section_u8(&r, &s.dma.line_counter[c]);
    }
    section_u8(&r, &s.hdma_active);
    section_bytes(&r, oam, SFC_OAM_BYTES);
    section_bytes(&r, vram, SFC_VRAM_BYTES);
    if (section_end(&r)) {
        util_free(&oam);
        util_free(&vram);
        return -1;
    }

    // Every field into the range register writes give it, before anything
    // indexes a buffer with it or derives a size from it.
    if (s.line < SFC_LINE_FIRST || s.line > SFC_LINE_LAST + 1) s.line = 0;
    if (s.last_visible != 239) s.last_visible = 224;
    s.obj_base &= 0xC000;
    s.obj_gap &= 0x6000;
    s.obj_size &= 7;
    s.oam_priority &= 0x80;
    s.first_sprite &= 0x7F;
    for (int b = 0; b < 4; b++) {
        s.bg.screen_size[b] &= 3;
        s.bg.tilemap_base[b] &= 0xFC00;
        s.bg.char_base[b] &= 0xF000;
    }
    sfc_vram_decode_vmain(&s);   // step and remap follow VMAIN
    s.vram_address &= 0x7FFF;
    s.vram_prefetch &= 1;
    s.cgram_flip &= 1;
    for (int l = 0; l < SFC_WINDOW_LAYERS; l++) {
        for (int n = 0; n < 2; n++) {
            s.win.raw[l][n] &= 3;
            s.win.enable[l][n] &= 2;
        }
        s.win.logic[l] &= 3;
    }
    s.win.w1_left &= 0xFF;
    s.win.w1_right &= 0xFF;
    s.win.w2_left &= 0xFF;
    s.win.w2_right &= 0xFF;
    if (s.h_latch > 340) s.h_latch = 340;
    s.v_latch &= 0x1FF;
    s.h_flip &= 1;
    s.v_flip &= 1;
    for (int c = 0; c < 8; c++) {
        s.dma.source[c] &= 0xFFFFFF;
        s.dma.indirect_bank[c] &= 0xFF0000;
        s.dma.table[c] &= 0xFFFF;
    }

    s.top_line = 1;
    s.left_column = 0;
    s.width = 256;
    s.hires = 0;
    s.height = s.last_visible - 2;
    s.next_line = SFC_COMPOSE_DONE;
    fill_line_tables(s);
    std::memcpy(s.sfc_host_palette, s.sfc_cgram, sizeof s.sfc_host_palette);
    s.windows_valid = 0;

    sfc_video = s;
    sfc_video_fill_masks();
    std::memcpy(sfc_video.oam, oam, SFC_OAM_BYTES);
    std::memcpy(sfc_video.vram, vram, SFC_VRAM_BYTES);
    util_free(&oam);
    util_free(&vram);
    clear_derived(sfc_video);
    return 0;
}

uint32_t sfc_video_get_setting(int32_t id) {
    const SfcVideo& v = sfc_video;
    if (id == 46) return v.sfc_show_mode;
    if (id == 47) return v.sfc_mosaic_on;
    if (id >= 48 && id <= 59) return v.sfc_layer_on[id - 48];
    return 0;
}

void sfc_video_set_setting(int32_t id, uint32_t value) {
    SfcVideo& v = sfc_video;
    if (id == 46) v.sfc_show_mode = value;
    else if (id == 47) v.sfc_mosaic_on = value;
    else if (id >= 48 && id <= 59) v.sfc_layer_on[id - 48] = value;
}
