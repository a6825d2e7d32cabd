// pce/vdc.cpp - the HuC6270 video display controller as the CPU sees it:
// register select, 64K words of VRAM behind the data port, the status byte,
// the VRAM-to-VRAM DMA, the display geometry, and the video state section.
#include <algorithm>
#include <cstring>

#include "app/fio.h"
#include "app/util.h"
#include "pce/video.h"

PceVideo pce_vid;

namespace {

constexpr uint32_t kVramWords = 0x10000;
constexpr uint32_t kSpriteEntryBytes = 7;
constexpr uint32_t kSpriteLineBytes = PCE_SPRITES_PER_LINE * kSpriteEntryBytes + 4;
constexpr uint32_t kSpriteListBytes = PCE_LINES * kSpriteLineBytes;

void put_u16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

uint16_t get_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void mark_tile(uint32_t addr) { pce_vid.tile_valid[(addr & 0xFFFF) >> 4] = 0; }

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
        pce_vdc_dma_vram();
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
// wrapping in the 16-bit word space; the completion flag is set at once.
void pce_vdc_dma_vram() {
    PceVideo& v = pce_vid;
    uint32_t count = uint32_t(v.regs[VDC_LENR]) + 1;
    uint32_t dcr = v.regs[VDC_DCR];
    uint16_t src = v.regs[VDC_SOUR], dst = v.regs[VDC_DESR];
    int src_step = (dcr & PCE_DCR_SRC_DOWN) ? -1 : 1, dst_step = (dcr & PCE_DCR_DST_DOWN) ? -1 : 1;
    for (uint32_t k = 0; k < count; k++) {
        v.vram[dst] = v.vram[src];
        mark_tile(dst);
        src = uint16_t(src + src_step);
        dst = uint16_t(dst + dst_step);
    }
    v.regs[VDC_SOUR] = uint16_t(v.regs[VDC_SOUR] + count);
    v.regs[VDC_DESR] = uint16_t(v.regs[VDC_DESR] + count);
    v.dma_countdown = int32_t(count);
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
    if (!v.vram || !v.tile_cache || !v.tile_valid || !v.line_buffer || !v.sprites) return -1;
    std::memset(v.tile_valid, 1, PCE_TILES);
    v.line = 0;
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
    PceVideo& v = pce_vid;
    if (fio_write_tag("PC-Engine Video")) return -1;
    const uint32_t head[8] = {v.map_width, v.map_height, v.x_offset, v.top_crop,
                              v.width, v.height, v.vds_field, v.vcr_field};
    for (uint32_t f : head)
        if (fio_write_u32(f)) return -1;
    uint8_t* buf = util_calloc_as<uint8_t>(kSpriteListBytes);
    if (!buf) return -1;
    int rc = 0;
    for (uint32_t i = 0; i < kVramWords; i += 4096) {
        for (uint32_t k = 0; k < 4096; k++) put_u16(buf + 2 * k, v.vram[i + k]);
        if (fio_write(buf, 8192)) rc = -1;
    }
    uint8_t* p = buf;
    for (uint32_t l = 0; l < PCE_LINES; l++) {
        const PceSpriteLine& sl = v.sprites[l];
        for (const PceSpriteEntry& e : sl.e) {
            put_u16(p, e.addr);
            put_u16(p + 2, e.x);
            p[4] = e.flip;
            p[5] = e.palette;
            p[6] = e.front;
            p += kSpriteEntryBytes;
        }
        put_u16(p, sl.count);
        put_u16(p + 2, sl.count >> 16);
        p += 4;
    }
    if (rc == 0 && fio_write(buf, kSpriteListBytes)) rc = -1;
    util_free(&buf);
    if (rc) return -1;
    for (uint16_t c : v.palette)
        if (fio_write_u16(c)) return -1;
    if (fio_write_u8(v.vce_control) || fio_write_u16(v.vce_address) || fio_write_u8(v.vdc_select) ||
        fio_write_u8(v.vdc_status))
        return -1;
    for (uint16_t r : v.regs)
        if (fio_write_u16(r)) return -1;
    return 0;
}

// Everything is read and checked before the video takes it: a map size or a
// geometry the controller cannot have, or a sprite list entry that would
// leave the line buffer, refuses the section.
int pce_video_load_state() {
    if (fio_expect_tag("PC-Engine Video")) return -1;
    uint32_t head[8];
    for (uint32_t& f : head) f = fio_read_u32();
    const uint32_t map_width = head[0], map_height = head[1], top_crop = head[3], width = head[4],
                   height = head[5];
    uint8_t* vram = util_calloc_as<uint8_t>(kVramWords * 2);
    uint8_t* lists = util_calloc_as<uint8_t>(kSpriteListBytes);
    uint8_t tail[1024 + 5 + 64];
    int rc = -1;
    bool ok = vram && lists && !fio_read(vram, kVramWords * 2) && !fio_read(lists, kSpriteListBytes) &&
              !fio_read(tail, sizeof tail);
    ok = ok && (map_width == 32 || map_width == 64 || map_width == 128) &&
         (map_height == 256 || map_height == 512) && width >= 32 && width <= 512 && height >= 32 &&
         height <= 240 && top_crop <= 240 - height;
    for (uint32_t l = 0; ok && l < PCE_LINES; l++) {
        const uint8_t* p = lists + l * kSpriteLineBytes;
        uint32_t count = get_u16(p + PCE_SPRITES_PER_LINE * kSpriteEntryBytes) |
                         uint32_t(get_u16(p + PCE_SPRITES_PER_LINE * kSpriteEntryBytes + 2)) << 16;
        if (count > PCE_SPRITES_PER_LINE) ok = false;
        for (uint32_t i = 0; ok && i < PCE_SPRITES_PER_LINE; i++)
            if (get_u16(p + i * kSpriteEntryBytes + 2) > PCE_LINE_PIXELS - 16) ok = false;
    }
    if (ok) {
        PceVideo& v = pce_vid;
        v.line = 0;
        v.next_line = 64;
        v.map_width = map_width;
        v.map_height = map_height;
        v.x_offset = 0;
        v.top_crop = top_crop;
        v.width = width;
        v.height = height;
        v.vds_field = head[6];
        v.vcr_field = head[7];
        for (uint32_t i = 0; i < kVramWords; i++) v.vram[i] = get_u16(vram + 2 * i);
        for (uint32_t l = 0; l < PCE_LINES; l++) {
            const uint8_t* p = lists + l * kSpriteLineBytes;
            PceSpriteLine& sl = v.sprites[l];
            for (PceSpriteEntry& e : sl.e) {
                e.addr = get_u16(p);
                e.x = get_u16(p + 2);
                e.flip = p[4] ? 1 : 0;
                e.palette = p[5] & 0xF0;
                e.front = p[6] ? 1 : 0;
                p += kSpriteEntryBytes;
            }
            sl.count = get_u16(p);
        }
        for (uint32_t i = 0; i < 512; i++) v.palette[i] = get_u16(tail + 2 * i) & 0x1FF;
        const uint8_t* t = tail + 1024;
        v.vce_control = t[0];
        v.vce_address = get_u16(t + 1) & 0x1FF;
        v.vdc_select = t[3] & 31;
        v.vdc_status = t[4];
        for (uint32_t i = 0; i < 32; i++) v.regs[i] = get_u16(t + 5 + 2 * i);
        std::memset(v.tile_valid, 0, PCE_TILES);
        rc = 0;
    }
    util_free(&vram);
    util_free(&lists);
    return rc;
}
