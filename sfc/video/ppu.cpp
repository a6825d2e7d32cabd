// sfc/video/ppu.cpp - the picture unit's registers at $2100-$213F and the
// CPU-side registers at $4200-$4217: the OAM, VRAM and CGRAM ports, the
// latches, multiplier and divider, and the interrupt flags. Every write is
// kept in the register image, where the renderers read the plain registers.
#include "sfc/video/state.h"
#include "sfc/video/video.h"

namespace {

// A line's H position as software sees it: 340 at the start of the line
// down to 0 at its end; 0 once the line is past the vertical-blank line.
uint16_t h_position() {
    // The bus counter is taken as the cycles left in the line, hence the falling result: with half
    // of SFC_CYCLES_PER_LINE left, it is 170.
    const SfcVideo& v = sfc_video;
    if (v.line > v.last_visible + 1) return 0;
    // Without a counter callback a full line counts as left, so the result is 340. The 64-bit type
    // keeps the multiplication by 340 from overflowing.
    const int64_t left = sfc_bus.get_counter ? sfc_bus.get_counter() : SFC_CYCLES_PER_LINE;
    int64_t h = left * 340 / SFC_CYCLES_PER_LINE;
    if (h < 0) h = 0;
    if (h > 340) h = 340;
    return uint16_t(h);
}

// Composes the lines passed so far when a register they depend on changes.
void catch_up_if(bool changed) {
    // Must run before the caller changes any state: the lines up to the current one are composed
    // from the values still in place.
    if (changed) sfc_render_catch_up();
}

// Only meaningful before the new value is stored; sfc_ppu_write stores it in the register image at
// its very end for this reason.
bool differs(uint32_t address, uint8_t value) { return sfc_reg(address) != value; }

// VMAIN bits 2-3: the word address with its low bits aaaBBBccccc turned into
// aaacccccBBB, c being five, six or seven bits wide.
uint32_t vram_word(uint32_t a) {
    // r is the column width in words (32, 64 or 128), or 0 for no remap. With r = 32, address 33
    // (BBB = 1, ccccc = 1) gives 0 + 33 / 32 + 1 * 8 = 9.
    const uint32_t r = sfc_video.vram_remap;
    if (!r) return a & 0x7FFF;
    const uint32_t n = 8 * r;
    return ((a - a % n) + (a % n) / r + (a % r) * 8) & 0x7FFF;
}

void vram_step() {
    SfcVideo& v = sfc_video;
    v.vram_address = uint16_t((v.vram_address + v.vram_step) & 0x7FFF);
}

void vram_write(uint32_t half, uint8_t value) {
    SfcVideo& v = sfc_video;
    // Only the cell accessed is remapped; vram_address itself stays linear and is stepped as such.
    const uint32_t w = vram_word(v.vram_address);
    v.vram[2 * w + half] = value;
    // A 2bpp tile spans 8 words, a 4bpp tile 16 and an 8bpp tile 32, so one word belongs to one
    // tile of each depth: word 291 marks tiles 36, 18 and 9 as no longer decoded.
    v.valid_2bpp[w >> 3] = 0;
    v.valid_4bpp[w >> 4] = 0;
    v.valid_8bpp[w >> 5] = 0;
    // VMAIN bit 7 picks the half that advances the address: clear for the low byte, set for the
    // high byte. The other half leaves it alone, so both bytes can reach the same word.
    if (((v.vmain & 0x80) != 0) == (half == 1)) vram_step();
}

uint8_t vram_read(uint32_t half) {
    SfcVideo& v = sfc_video;
    // The first word after an address write comes from that address, later ones from one word
    // behind. With VMAIN 0x80 and the address set to 0x1000, successive words read are 0x1000,
    // 0x1000, 0x1001.
    const uint32_t w = v.vram_prefetch ? v.vram_address & 0x7FFFu : (vram_word(v.vram_address) - 1) & 0x7FFF;
    const uint8_t value = v.vram[2 * w + half];
    if (((v.vmain & 0x80) != 0) == (half == 1)) {
        vram_step();
        // Dropped only together with the step, so both halves of the first word are read from the
        // same place.
        v.vram_prefetch = 0;
    }
    return value;
}

uint32_t oam_index() {
    SfcVideo& v = sfc_video;
    // $2102 and $2103 can set addresses up to 0x3FE, past the bytes in use, so the address is
    // folded back before it indexes the table. Reads and writes share this address, and each moves
    // it on by one.
    if (v.oam_address >= SFC_OAM_USED) v.oam_address = uint16_t(v.oam_address % SFC_OAM_USED);
    const uint32_t i = v.oam_address;
    v.oam_address = uint16_t(i + 1 == SFC_OAM_USED ? 0 : i + 1);
    return i;
}

void oam_address_set(uint16_t address) {
    SfcVideo& v = sfc_video;
    v.oam_address = address;
    if (v.oam_priority) v.first_sprite = uint8_t((address >> 1) & 0x7F);
}

// Mode-7 product: A (signed 16 bits) times the high byte of B (signed).
void mode7_product() {
    const int32_t a = int16_t(sfc_video.m7.current[SFC_M7_A]);
    const int32_t b = int8_t(sfc_video.m7.current[SFC_M7_B] >> 8);
    // The product fits 24 signed bits; the mask keeps its two's complement. A = 0x0100 and B =
    // 0xFF00 give 256 * -1 = -256, stored as 00, FF, FF from $2134 up.
    const uint32_t p = uint32_t(a * b) & 0xFFFFFF;
    sfc_reg(0x2134) = uint8_t(p);
    sfc_reg(0x2135) = uint8_t(p >> 8);
    sfc_reg(0x2136) = uint8_t(p >> 16);
}

void multiply() {
    // The product goes to $4216-$4217, which divide() also uses for its remainder, so whichever
    // ran last owns those two registers.
    const uint32_t p = uint32_t(sfc_reg(0x4202)) * sfc_reg(0x4203);
    sfc_reg(0x4216) = uint8_t(p);
    sfc_reg(0x4217) = uint8_t(p >> 8);
}

void divide() {
    const uint32_t dividend = sfc_reg(0x4204) | uint32_t(sfc_reg(0x4205)) << 8;
    const uint32_t divisor = sfc_reg(0x4206);
    // Division by zero is a defined case: the quotient reads 0xFFFF and the remainder is the whole
    // dividend.
    if (!divisor) {
        sfc_reg(0x4214) = 0xFF;
        sfc_reg(0x4215) = 0xFF;
        sfc_reg(0x4216) = uint8_t(dividend);
        sfc_reg(0x4217) = uint8_t(dividend >> 8);
        return;
    }
    const uint32_t q = dividend / divisor, rem = dividend % divisor;
    sfc_reg(0x4214) = uint8_t(q);
    sfc_reg(0x4215) = uint8_t(q >> 8);
    sfc_reg(0x4216) = uint8_t(rem);
    // The remainder is below a divisor of at most 255, so its high byte is zero. 1000 / 7 leaves
    // 142 in $4214 and 6 in $4216.
    sfc_reg(0x4217) = 0;
}

// W12SEL, W34SEL, WOBJSEL: two layers' 2-bit fields for W1 and W2.
void window_select(int layer, uint8_t value) {
    // layer is the first of the pair: 0, 2 or 4. For 0xB2 the first layer gets 2 and 0, the second
    // 3 and 2. Only the raw fields are set here; sfc_render_lines takes the enables from bit 1 of
    // each.
    SfcWindowState& w = sfc_video.win;
    w.raw[layer][0] = value & 3;
    w.raw[layer][1] = (value >> 2) & 3;
    w.raw[layer + 1][0] = (value >> 4) & 3;
    w.raw[layer + 1][1] = value >> 6;
}

// The new byte enters at the top and the previous one moves down, so software writes low byte
// first: 0x34 then 0x12 gives 0x1234, whatever was there before.
uint16_t scroll_write(uint16_t old, uint8_t value) { return uint16_t(value << 8 | old >> 8); }

}  // namespace

// Must follow every change of vmain, since the VRAM port works from the derived step and remap.
// 0x81 gives step 32 without remap; 0x05 gives a remap of 32 and step 1.
void sfc_vram_decode_vmain(SfcVideo* v) {
    static constexpr uint8_t kStep[4] = {1, 32, 128, 128};
    static constexpr uint8_t kRemap[4] = {0, 32, 64, 128};
    v->vram_remap = kRemap[(v->vmain >> 2) & 3];
    v->vram_step = v->vram_remap ? 1 : kStep[v->vmain & 3];   // a remap forces single steps
}

void sfc_clear_irq_flag() { sfc_reg(0x4211) &= 0x7F; }

// Cases that break end in the store into the register image; those that return skip it. Catch-ups
// come before any change to decoded state, so lines already passed keep the old settings.
void sfc_ppu_write(uint16_t address, uint8_t value) {
    SfcVideo& v = sfc_video;
    switch (address) {
    case 0x2100: case 0x2105: case 0x2106: case 0x212C: case 0x212D:
    case 0x212E: case 0x212F: case 0x2130: case 0x2131:
        catch_up_if(differs(address, value));
        break;
    case 0x2101:   // OBSEL
        catch_up_if(differs(address, value));
        v.obj_base = uint16_t((value & 3) * 16384);
        v.obj_gap = uint16_t(((value >> 3) & 3) * 8192);
        v.obj_size = value >> 5;
        break;
    case 0x2102:   // OAMADDL
        // The register counts words while oam_address counts bytes, hence the doubling; bit 9, set
        // through $2103, is kept.
        oam_address_set(uint16_t((v.oam_address & 0x200) | value * 2));
        break;
    case 0x2103:   // OAMADDH
        v.oam_priority = value & 0x80;
        oam_address_set(uint16_t((v.oam_address & 0x1FE) | (value & 1) * 512));
        break;
    case 0x2104:   // OAMDATA
        v.oam[oam_index()] = value;
        break;
    case 0x2107: case 0x2108: case 0x2109: case 0x210A: {   // BGnSC
        catch_up_if(differs(address, value));
        const int b = address - 0x2107;
        v.bg.screen_size[b] = value & 3;
        v.bg.tilemap_base[b] = uint16_t((value & 0xFC) * 256);
        break;
    }
    case 0x210B: case 0x210C: {   // BG12NBA, BG34NBA
        catch_up_if(differs(address, value));
        const int b = (address - 0x210B) * 2;
        v.bg.char_base[b] = uint16_t((value & 0x0F) * 4096);
        v.bg.char_base[b + 1] = uint16_t((value >> 4) * 4096);
        break;
    }
    case 0x210D: case 0x210F: case 0x2111: case 0x2113: {   // BGnHOFS
        const int b = (address - 0x210D) / 2;
        v.bg.hscroll[b] = scroll_write(v.bg.hscroll[b], value);
        break;
    }
    case 0x210E: case 0x2110: case 0x2112: case 0x2114: {   // BGnVOFS
        const int b = (address - 0x210E) / 2;
        v.bg.vscroll[b] = scroll_write(v.bg.vscroll[b], value);
        break;
    }
    case 0x2115:
        v.vmain = value;
        sfc_vram_decode_vmain(&v);
        break;
    case 0x2116:
        v.vram_address = uint16_t((v.vram_address & 0x7F00) | value);
        // Setting either address half makes the next read start at the new address instead of one
        // word behind it.
        v.vram_prefetch = 1;
        break;
    case 0x2117:
        v.vram_address = uint16_t(((value << 8) & 0x7F00) | (v.vram_address & 0xFF));
        v.vram_prefetch = 1;
        break;
    case 0x2118: vram_write(0, value); break;
    case 0x2119: vram_write(1, value); break;
    case 0x211A:
        catch_up_if(differs(address, value));
        v.m7sel = value;
        break;
    case 0x211B: case 0x211C: case 0x211D: case 0x211E: case 0x211F: case 0x2120: {
        uint16_t& m = v.m7.current[address - 0x211B];
        m = scroll_write(m, value);
        // Only A and B enter the product, so writes to the other matrix registers leave
        // $2134-$2136 as they are.
        if (address <= 0x211C) mode7_product();
        break;
    }
    case 0x2121:
        v.cgram_address = value;
        // The next access, read or write, starts with the low byte again; both ports share this
        // flip and the address.
        v.cgram_flip = 0;
        break;
    case 0x2122: {
        uint16_t& e = v.sfc_cgram[v.cgram_address];
        // Compares just the byte about to be replaced, so rewriting the same colour forces no
        // composition.
        const uint8_t old = v.cgram_flip ? uint8_t(e >> 8) : uint8_t(e);
        catch_up_if(old != value);
        if (!v.cgram_flip) {
            e = uint16_t((e & 0xFF00) | value);
            v.cgram_flip = 1;
        } else {
            e = uint16_t((e & 0x00FF) | value << 8);
            v.cgram_flip = 0;
            // The address moves on after the high byte and wraps from 255 to 0.
            v.cgram_address = uint8_t(v.cgram_address + 1);
        }
        break;
    }
    case 0x2123: case 0x2124: case 0x2125:   // W12SEL, W34SEL, WOBJSEL
    case 0x2126: case 0x2127: case 0x2128: case 0x2129:
        if (differs(address, value)) {
            sfc_render_catch_up();
            // Cleared after the catch-up, which may itself rebuild the windows from the old
            // values; the next composition then rebuilds them from the new ones.
            v.windows_valid = 0;
        }
        switch (address) {
        case 0x2123: window_select(0, value); break;
        case 0x2124: window_select(2, value); break;
        case 0x2125: window_select(4, value); break;
        case 0x2126: v.win.w1_left = value; break;
        case 0x2127: v.win.w1_right = value; break;
        case 0x2128: v.win.w2_left = value; break;
        default: v.win.w2_right = value; break;
        }
        break;
    case 0x212A:   // WBGLOG
        catch_up_if(differs(address, value));
        // Two bits per BG, lowest first: 0xE4 gives 0, 1, 2, 3.
        for (int l = 0; l < 4; l++) v.win.logic[l] = (value >> (2 * l)) & 3;
        v.windows_valid = 0;
        break;
    case 0x212B:   // WOBJLOG
        catch_up_if(differs(address, value));
        v.win.logic[4] = value & 3;
        v.win.logic[5] = (value >> 2) & 3;
        v.windows_valid = 0;
        break;
    case 0x2132: {   // COLDATA
        // Bits 7, 6 and 5 select blue, green and red; unselected components keep their value, and
        // one write may set several. The result is built in a copy so that the catch-up still sees
        // the old colour.
        uint16_t c = v.sfc_cgram[SFC_FIXED_COLOUR];
        const uint16_t n = value & 31;
        if (value & 0x80) c = uint16_t((c & ~0x7C00) | n << 10);
        if (value & 0x40) c = uint16_t((c & ~0x03E0) | n << 5);
        if (value & 0x20) c = uint16_t((c & ~0x001F) | n);
        catch_up_if(c != v.sfc_cgram[SFC_FIXED_COLOUR]);
        v.sfc_cgram[SFC_FIXED_COLOUR] = c;
        break;
    }
    case 0x4200:   // NMITIMEN
        sfc_clear_irq_flag();
        break;
    case 0x4203:   // WRMPYB
        // Stored ahead of the common store below, because multiply() takes its operands from the
        // register image; the divisor at $4206 needs the same.
        sfc_reg(address) = value;
        multiply();
        break;
    case 0x4206:   // WRDIVB
        sfc_reg(address) = value;
        divide();
        break;
    case 0x4207: v.htime = uint16_t((v.htime & 0xFF00) | value); break;
    case 0x4208: v.htime = uint16_t((v.htime & 0x00FF) | value << 8); break;
    case 0x4209: v.vtime = uint16_t((v.vtime & 0xFF00) | value); break;
    case 0x420A: v.vtime = uint16_t((v.vtime & 0x00FF) | value << 8); break;
    case 0x420B:   // MDMAEN: each channel at once, channel 0 first; not stored
        // A transfer whose A-bus side reaches this register starts nothing:
        // the A bus cannot reach the DMA registers while a DMA runs.
        if (v.dma_running) return;
        v.dma_running = 1;
        for (int c = 0; c < 8; c++)
            if (value & (1 << c)) sfc_dma_run(c);
        v.dma_running = 0;
        return;
    case 0x420C: v.hdma_active = value; break;
    case 0x4210: sfc_reg(0x4210) &= 0x7F; return;   // RDNMI: not stored
    case 0x4211: sfc_clear_irq_flag(); return;       // TIMEUP: not stored
    default: break;
    }
    sfc_reg(address) = value;
}

uint8_t sfc_ppu_read(uint16_t address) {
    SfcVideo& v = sfc_video;
    switch (address) {
    case 0x2137: {   // SLHV: latch the counters
        // The latches hold the position of this moment; resetting both flips makes the next reads
        // of $213C and $213D return low bytes first.
        v.v_latch = uint16_t(v.line + 1);
        v.h_latch = h_position();
        v.h_flip = 0;
        v.v_flip = 0;
        sfc_clear_irq_flag();
        return 0;
    }
    case 0x2138: return v.oam[oam_index()];
    case 0x2139: return vram_read(0);
    case 0x213A: return vram_read(1);
    case 0x213B: {
        const uint16_t e = v.sfc_cgram[v.cgram_address];
        if (!v.cgram_flip) {
            v.cgram_flip = 1;
            return uint8_t(e);
        }
        v.cgram_flip = 0;
        v.cgram_address = uint8_t(v.cgram_address + 1);
        return uint8_t(e >> 8);
    }
    case 0x213C:
        // Toggled before use, so the first read after a latch gives the low byte and the second
        // bit 8: 300 reads as 0x2C, then 1.
        v.h_flip ^= 1;
        return v.h_flip ? uint8_t(v.h_latch) : uint8_t((v.h_latch >> 8) & 1);
    case 0x213D:
        v.v_flip ^= 1;
        return v.v_flip ? uint8_t(v.v_latch) : uint8_t((v.v_latch >> 8) & 1);
    case 0x213F: return uint8_t(sfc_reg(address) | (sfc_bus.is_pal ? 0x10 : 0));
    case 0x4210: {
        // The flag is returned as it was and then cleared, so a second read finds bit 7 clear
        // unless it was set again.
        const uint8_t value = sfc_reg(address);
        sfc_reg(address) = value & 0x7F;
        return value;
    }
    case 0x4211: {
        const uint8_t value = sfc_reg(address);
        sfc_clear_irq_flag();
        return value;
    }
    case 0x4200: case 0x4212: {   // HVBJOY (and NMITIMEN reads the same)
        // Bits 7, 6 and 0 of the stored value are dropped; bits 7 and 6 are worked out from the
        // current position. In vertical blank bit 7 is returned alone, otherwise bit 6 is set
        // while the H position is above 255.
        const uint8_t value = sfc_reg(0x4212) & 0x3E;
        if (v.line >= v.last_visible + 1 && v.line <= 259) return value | 0x80;
        return h_position() > 255 ? value | 0x40 : value;
    }
    case 0x420B: return 0;
    case 0x420C: return v.hdma_active;
    // Also serves the multiplier, divider and mode-7 results, which were placed in the register
    // image when their operands were written.
    default: return sfc_reg(address);
    }
}
