// pce/vdc.cpp - the HuC6270 video display controller as the CPU sees it:
// register select, 64K words of VRAM behind the data port, the status byte,
// the VRAM-to-VRAM DMA, the display geometry, and the video state section.
#include <algorithm>
#include <cstring>

#include "app/section.h"
#include "app/util.h"
#include "pce/video.h"

PceVideo pce_vid;

namespace {

constexpr uint32_t kVramWords = 0x10000;
constexpr uint32_t kSpriteEntryBytes = 7;
constexpr uint32_t kSpriteLineBytes = PCE_SPRITES_PER_LINE * kSpriteEntryBytes + 4;

// A VRAM word written: the background tile and the sprite pattern it is in
// are decoded again before they are drawn.
void mark_tile(uint32_t addr) {
    pce_vid.tile_valid[(addr & 0xFFFF) >> 4] = 0;
    pce_vid.pattern_valid[(addr & 0xFFFF) >> 6] = 0;
}

// Register writes to the low byte (port 2).
void write_low(uint32_t sel, uint32_t value) {
    PceVideo& v = pce_vid;
    if (sel != VDC_VWR) pce_vdc_catch_up();
    switch (sel) {
    case VDC_VWR: v.write_latch = uint16_t(value); break;
    case 3: case 4: break;
    case VDC_BYR:
        v.regs[VDC_BYR] = uint16_t((v.regs[VDC_BYR] & 0xFF00) | value);
        v.byr_copy = v.regs[VDC_BYR];
        break;
    case VDC_MWR: {
        static constexpr uint32_t kWidths[4] = {32, 64, 128, 128};
        v.map_width = kWidths[(value >> 4) & 3];
        v.map_height = (value & 0x40) ? 512 : 256;
        break;
    }
    case VDC_HSR: case VDC_HDR: case VDC_VPR: case VDC_VDW: case VDC_VCR:
        v.regs[sel] = uint16_t((v.regs[sel] & 0xFF00) | value);
        pce_vdc_update_geometry();
        break;
    default:
        if (sel < 20) v.regs[sel] = uint16_t((v.regs[sel] & 0xFF00) | value);
        break;
    }
}

// Register writes to the high byte (port 3); a VRAM word is written here.
void write_high(uint32_t sel, uint32_t value) {
    PceVideo& v = pce_vid;
    pce_vdc_catch_up();
    switch (sel) {
    case VDC_VWR: {
        // The low byte of the word is the one latched by the last port 2 write.
        uint16_t word = uint16_t((v.write_latch & 0xFF) | value << 8);
        v.write_latch = word;
        uint16_t addr = v.regs[VDC_MAWR];
        if (v.vram[addr] != word) v.vram_changes++;
        v.vram[addr] = word;
        mark_tile(addr);
        v.regs[VDC_MAWR] = uint16_t(addr + v.increment);
        break;
    }
    case 3: case 4: case VDC_HSR: case VDC_HDR: break;
    case VDC_CR: {
        static constexpr uint16_t kSteps[4] = {1, 32, 64, 128};
        v.increment = kSteps[(value >> 3) & 3];
        break;
    }
    case VDC_BYR:
        v.regs[VDC_BYR] = uint16_t((v.regs[VDC_BYR] & 0xFF) | value << 8);
        v.byr_copy = v.regs[VDC_BYR];
        break;
    case VDC_VPR: v.vds_field = value; break;
    case VDC_VDW:
        v.regs[sel] = uint16_t((v.regs[sel] & 0xFF) | value << 8);
        pce_vdc_update_geometry();
        break;
    case VDC_LENR:
        v.regs[sel] = uint16_t((v.regs[sel] & 0xFF) | value << 8);
        // The copy is done at once, but the controller needs a line for
        // every 4096 words: while a whole 64K-word transfer is still owed,
        // a new start is ignored, so that no program can copy more in a
        // frame than the controller could.
        if (v.dma_countdown < int32_t(kVramWords)) pce_vdc_dma_vram();
        break;
    case VDC_SATB:
        v.regs[sel] = uint16_t((v.regs[sel] & 0xFF) | value << 8);
        v.vdc_status &= ~PCE_VDC_SATB_DONE;
        v.satb_pending = 1;
        break;
    default:
        if (sel < 20) v.regs[sel] = uint16_t((v.regs[sel] & 0xFF) | value << 8);
        break;
    }
}

}  // namespace

uint8_t pce_vdc_read(uint32_t reg) {
    PceVideo& v = pce_vid;
    switch (reg & 3) {
    case 0: {
        pce_vdc_catch_up();
        uint8_t st = v.vdc_status;
        v.vdc_status = 0;
        return st;
    }
    case 1:
        pce_vdc_catch_up();
        v.vdc_status = 0;
        return 0;
    case 2: return v.vdc_select == VDC_VWR ? uint8_t(v.vram[v.regs[VDC_MARR]]) : 0;
    default:
        if (v.vdc_select != VDC_VWR) return 0;
        {
            uint8_t hi = uint8_t(v.vram[v.regs[VDC_MARR]] >> 8);
            v.regs[VDC_MARR] = uint16_t(v.regs[VDC_MARR] + v.increment);
            return hi;
        }
    }
}

void pce_vdc_write(uint32_t reg, uint32_t value) {
    value &= 0xFF;
    switch (reg & 3) {
    case 0: pce_vid.vdc_select = uint8_t(value & 31); break;
    case 2: write_low(pce_vid.vdc_select, value); break;
    case 3: write_high(pce_vid.vdc_select, value); break;
    default: break;
    }
}

// VRAM-to-VRAM DMA: LENR + 1 words, both addresses stepping up or down and
// wrapping in the 16-bit word space; the completion flag is set at once, the
// interrupt comes when the countdown (which adds up the words still owed by
// earlier transfers) runs out.
void pce_vdc_dma_vram() {
    PceVideo& v = pce_vid;
    uint32_t count = uint32_t(v.regs[VDC_LENR]) + 1;
    uint32_t dcr = v.regs[VDC_DCR];
    uint16_t src = v.regs[VDC_SOUR], dst = v.regs[VDC_DESR];
    int src_step = (dcr & PCE_DCR_SRC_DOWN) ? -1 : 1, dst_step = (dcr & PCE_DCR_DST_DOWN) ? -1 : 1;
    bool changed = false;
    for (uint32_t k = 0; k < count; k++) {
        changed |= v.vram[dst] != v.vram[src];
        v.vram[dst] = v.vram[src];
        mark_tile(dst);
        src = uint16_t(src + src_step);
        dst = uint16_t(dst + dst_step);
    }
    if (changed) v.vram_changes++;
    v.regs[VDC_SOUR] = uint16_t(v.regs[VDC_SOUR] + count);
    v.regs[VDC_DESR] = uint16_t(v.regs[VDC_DESR] + count);
    v.dma_countdown += int32_t(count);
    v.vdc_status |= PCE_VDC_DMA_DONE;
}

void pce_vdc_update_geometry() {
    PceVideo& v = pce_vid;
    v.x_offset = 0;
    v.top_crop = 0;
    v.width = std::clamp<uint32_t>((v.regs[VDC_HDR] & 0x7F) * 8 + 8, 32, 512);
    v.height = std::clamp<uint32_t>((v.regs[VDC_VDW] & 0x1FF) + 1, 32, 240);
    v.vds_field = uint32_t((v.regs[VDC_VPR] >> 8) - 1);
    v.vcr_field = uint32_t((v.regs[VDC_VCR] & 0xFF) - 1);
    if (v.height >= 225) {
        v.top_crop = (v.height - 224) / 2;
        v.height = 224;
    }
}

// ---------------------------------------------------------------------------

int pce_video_init() {
    pce_video_fini();
    PceVideo& v = pce_vid;
    v.vram = util_calloc_as<uint16_t>(kVramWords * 2);
    v.tile_cache = util_calloc_as<uint8_t>(PCE_TILES * 64);
    v.tile_valid = util_calloc_as<uint8_t>(8192);
    v.line_buffer = util_calloc_as<uint16_t>(PCE_LINES * PCE_LINE_PIXELS * 2);
    v.sprites = util_calloc_as<PceSpriteLine>(PCE_LINES * sizeof(PceSpriteLine));
    v.line_keys = util_calloc_as<PceLineKey>(PCE_LINES * sizeof(PceLineKey));
    v.pattern_cache = util_calloc_as<uint8_t>(PCE_PATTERNS * 256);
    v.pattern_valid = util_calloc_as<uint8_t>(PCE_PATTERNS);
    if (!v.vram || !v.tile_cache || !v.tile_valid || !v.line_buffer || !v.sprites || !v.line_keys ||
        !v.pattern_cache || !v.pattern_valid)
        return -1;
    std::memset(v.pattern_valid, 1, PCE_PATTERNS);
    // Counts from 1: no line has been drawn yet (its key counts 0).
    v.vram_changes = v.palette_changes = v.lists_built = 1;
    v.lists_vram = 0;
    std::memset(v.tile_valid, 1, PCE_TILES);
    v.line = 0;
    v.half_line = 0;
    v.frame_counter = 0;
    v.next_line = 64;
    v.write_latch = 0;
    v.increment = 1;
    v.map_width = 64;
    v.map_height = 256;
    v.x_offset = 32;
    v.top_crop = 0;
    v.width = 256;
    v.height = 240;
    v.vds_field = v.vcr_field = 0;
    v.satb_pending = 0;
    v.dma_countdown = 0;
    std::memset(v.palette, 0, sizeof v.palette);
    v.vce_control = 0;
    v.vce_address = 0;
    v.vdc_select = 0;
    v.vdc_status = 0;
    v.byr_copy = 0;
    std::memset(v.regs, 0, sizeof v.regs);
    return 0;
}

void pce_video_reset() {}

void pce_video_fini() {
    PceVideo& v = pce_vid;
    util_free(&v.pattern_valid);
    util_free(&v.pattern_cache);
    util_free(&v.line_keys);
    util_free(&v.sprites);
    util_free(&v.line_buffer);
    util_free(&v.tile_valid);
    util_free(&v.tile_cache);
    util_free(&v.vram);
}

// "PC-Engine Video" section, little-endian:
//   tag "PC-Engine Video" (15 bytes, no terminator)
//   u32 map_width, map_height, x_offset, top_crop, width, height, vds_field, vcr_field
//   u16 vram[65536]
//   sprite lists, for each of 400 lines:
//     64 x {u16 pattern row address, u16 x, u8 x-flip, u8 palette x 16, u8 priority}
//     u32 entry count
//   u16 palette[512]
//   u8 vce_control, u16 vce_address, u8 vdc_select, u8 vdc_status
//   u16 regs[32]
int pce_video_save_state() {
    const PceVideo& v = pce_vid;
    SectionWriter w;
    section_begin(&w, "PC-Engine Video");
    const uint32_t head[8] = {v.map_width, v.map_height, v.x_offset, v.top_crop,
                              v.width, v.height, v.vds_field, v.vcr_field};
    section_u32s(&w, head, 8);
    section_u16s(&w, v.vram, kVramWords);
    for (uint32_t l = 0; l < PCE_LINES; l++) {
        const PceSpriteLine& sl = v.sprites[l];
        uint8_t line[kSpriteLineBytes];
        uint8_t* p = line;
        for (const PceSpriteEntry& e : sl.e) {
            le_put_u16(p, e.addr);
            le_put_u16(p + 2, e.x);
            p[4] = e.flip;
            p[5] = e.palette;
            p[6] = e.front;
            p += kSpriteEntryBytes;
        }
        le_put_u32(p, sl.count);
        section_bytes(&w, line, kSpriteLineBytes);
    }
    section_u16s(&w, v.palette, 512);
    section_u8(&w, v.vce_control);
    section_u16(&w, v.vce_address);
    section_u8(&w, v.vdc_select);
    section_u8(&w, v.vdc_status);
    section_u16s(&w, v.regs, 32);
    return section_end(&w);
}

// Everything is read and checked before the video takes it: a map size or a
// geometry the controller cannot have, or a sprite list entry that would
// leave the line buffer, refuses the section.
int pce_video_load_state() {
    SectionReader r;
    if (section_begin(&r, "PC-Engine Video")) return -1;
    PceVideo n = pce_vid;
    section_u32(&r, &n.map_width);
    section_u32(&r, &n.map_height);
    section_skip(&r, 4);   // the picture offset is taken anew
    section_u32(&r, &n.top_crop);
    section_u32(&r, &n.width);
    section_u32(&r, &n.height);
    section_u32(&r, &n.vds_field);
    section_u32(&r, &n.vcr_field);
    uint16_t* vram = util_calloc_as<uint16_t>(kVramWords * 2);
    PceSpriteLine* lists = util_calloc_as<PceSpriteLine>(PCE_LINES * sizeof(PceSpriteLine));
    bool ok = vram && lists;
    if (ok) {
        section_u16s(&r, vram, kVramWords);
        for (uint32_t l = 0; l < PCE_LINES; l++) {
            uint8_t line[kSpriteLineBytes];
            section_bytes(&r, line, kSpriteLineBytes);
            const uint8_t* p = line;
            PceSpriteLine& sl = lists[l];
            for (PceSpriteEntry& e : sl.e) {
                e.addr = uint16_t(le_u16(p));
                e.x = uint16_t(le_u16(p + 2));
                e.flip = p[4] ? 1 : 0;
                e.palette = p[5] & 0xF0;
                e.front = p[6] ? 1 : 0;
                if (e.x > PCE_LINE_PIXELS - 16) ok = false;   // a column past the line buffer
                p += kSpriteEntryBytes;
            }
            sl.count = le_u32(p);
            if (sl.count > PCE_SPRITES_PER_LINE) ok = false;
        }
        section_u16s(&r, n.palette, 512);
        section_u8(&r, &n.vce_control);
        section_u16(&r, &n.vce_address);
        section_u8(&r, &n.vdc_select);
        section_u8(&r, &n.vdc_status);
        section_u16s(&r, n.regs, 32);
    }
    ok = ok && section_end(&r) == 0 && (n.map_width == 32 || n.map_width == 64 || n.map_width == 128) &&
         (n.map_height == 256 || n.map_height == 512) && n.width >= 32 && n.width <= 512 && n.height >= 32 &&
         n.height <= 240 && n.top_crop <= 240 - n.height;
    if (ok) {
        n.line = 0;
        n.next_line = 64;
        n.x_offset = 0;
        for (uint16_t& c : n.palette) c &= 0x1FF;
        n.vce_address &= 0x1FF;
        n.vdc_select &= 31;
        std::memcpy(n.vram, vram, kVramWords * 2);
        std::memcpy(n.sprites, lists, PCE_LINES * sizeof(PceSpriteLine));
        std::memset(n.tile_valid, 0, PCE_TILES);
        std::memset(n.pattern_valid, 0, PCE_PATTERNS);
        pce_vid = n;
        pce_vdc_forget_lines();   // the lists and the picture come from the file
    }
    util_free(&vram);
    util_free(&lists);
    return ok ? 0 : -1;
}
