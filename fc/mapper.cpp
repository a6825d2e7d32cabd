// fc/mapper.cpp - the cartridge's bank-switching hardware. Each mapper has an
// init that sets its power-on banks, its state words, a register write and,
// where it has them, a low-range read and write and a per-line IRQ step; the
// dispatchers below switch on the mapper number. All bank changes go through
// the primitives of the cartridge.
//
// Bank masks are in the units of the primitive that takes them: with P 16 KB
// PRG banks and K 8 KB CHR banks, 2P - 1 for 8 KB PRG banks, 2K - 1 for 4 KB
// CHR banks, 8K - 1 for 1 KB CHR banks. Without CHR-ROM (K = 0) a mask is all
// ones and the CHR primitive falls back to CHR-RAM.
#include "fc/mapper.h"

#include <cstdint>

#include "app/section.h"
#include "app/util.h"
#include "fc/cart.h"
#include "fc/machine.h"
#include "fc/ppu.h"

namespace {

// Mapper 1: the serial register and the PRG/CHR modes.
struct Mmc1 {
    uint32_t prg_slot;     // 16 KB slot the PRG register switches (0 $8000, 1 $C000)
    uint32_t mode_32k;     // 1: 32 KB PRG banks
    uint32_t chr_4k;       // 1: two 4 KB CHR banks
    uint32_t shift;        // serial register
    uint32_t count;        // bits shifted in so far, 0-4
    uint32_t prg_bank;     // 4 bits
    uint32_t block0;       // PRG block bit from CHR register 0 (0 or 0x10)
    uint32_t block1;       // PRG block bit from CHR register 1 (0 or 0x20)
};

// Mapper 4: bank select, R6 and the scan-line counter.
struct Mmc3 {
    uint32_t select;
    uint32_t r6;
    uint32_t latch;
    uint32_t enable;
    int32_t counter;       // counts on below 0 until rewritten
};

// Mappers 6, 16 and 19: an enable and a counter.
struct IrqCounter {
    uint32_t enable;
    int32_t counter;
};

// Mappers 21/25, 22 and 23: one design with three address decodings.
struct Vrc {
    uint32_t control;      // bit 1 counting, bit 2 set by r = 3 while bit 0 is set
    uint32_t counter;      // 8 bits
    uint32_t latch;        // not saved
    uint32_t prg_mode;     // not saved
    uint32_t bank_8000;    // not saved
    uint8_t chr[8];        // one per 1 KB slot, assembled from nibbles; not saved
};

// The register words of every mapper, side by side; the state words of each
// are listed beside its save function.
struct FcMapperRegs {
    Mmc1 m1;
    Mmc3 m4;
    IrqCounter m6;
    IrqCounter m16;
    IrqCounter m19;
    Vrc vrc;
};

FcMapperRegs regs;

// Page memory of $6000-$7FFF (battery RAM or the trainer).
uint8_t& low_page_byte(uint32_t address) { return fc_pages.page[(address >> 11) & 31][address & 0x7FF]; }

int prg16_mask() { return int(fc_cart_prg_count()) - 1; }
int prg8_mask() { return 2 * int(fc_cart_prg_count()) - 1; }
int chr8_mask() { return int(fc_cart_chr_count()) - 1; }
int chr4_mask() { return 2 * int(fc_cart_chr_count()) - 1; }
int chr1_mask() { return 8 * int(fc_cart_chr_count()) - 1; }
int last_prg16() { return int(fc_cart_prg_count()) - 1; }

// Bank 0 at $8000, the last 16 KB bank at $C000.
void map_first_and_last() {
    fc_map_prg_16k(0, 0);
    fc_map_prg_16k(1, last_prg16());
}

// An 8 KB bank in slot 0 or, with bit 1 of `mode`, slot 2; the second-last
// 8 KB bank in the other (mappers 4 and 21-25).
void map_swappable_8k(uint32_t mode, uint32_t bank) {
    fc_map_prg_8k(int(mode & 2), int(bank) & prg8_mask());
    fc_map_prg_8k(int(~mode & 2), prg8_mask() - 1);
}

// A counter that only ever goes down stops short of wrapping round.
constexpr int32_t kCounterFloor = -0x40000000;

// State words: u32 values at the end of the memory section. A mapper's load
// reads them into the copy `s` of the registers, which the dispatcher
// commits once the whole section has been read.

// ---------------------------------------------------------------------------
// Mapper 0: 16 or 32 KB of PRG, no registers. A 16 KB image shows bank 0 twice.

int fc_mapper0_init() {
    fc_map_prg_16k(0, 0);
    fc_map_prg_16k(1, 0);
    fc_map_prg_16k(1, 1);
    return 0;
}
void fc_mapper0_write(uint32_t, uint32_t) {}

// ---------------------------------------------------------------------------
// Mapper 1: five serial writes load one of four registers, chosen by address
// bits 13-14 of the fifth. CHR register 0 (and 1 in 4 KB mode) also carry the
// PRG block bits of the large boards.

int fc_mapper1_init() {
    regs.m1 = Mmc1{};
    map_first_and_last();
    return 0;
}

void mmc1_map_prg() {
    const Mmc1& m = regs.m1;
    const int bank = int(m.block0 | m.block1 | m.prg_bank);
    if (m.mode_32k) fc_map_prg_32k(bank >> 1);
    else fc_map_prg_16k(int(m.prg_slot), bank);
}

// After a CHR register: the last bank of the block at $C000 (in 16 KB mode),
// then the PRG register's bank.
void mmc1_prg_update() {
    const Mmc1& m = regs.m1;
    if (!m.mode_32k) fc_map_prg_16k(1, int(m.block0 | m.block1 | 0x0F));
    mmc1_map_prg();
}

void fc_mapper1_write(uint32_t address, uint32_t value) {
    Mmc1& m = regs.m1;
    if (value & 0x80) {
        m.shift = 0;
        m.count = 0;
        return;
    }
    m.shift |= (value & 1) << m.count;
    if (++m.count < 5) return;
    const uint32_t v = m.shift;
    m.shift = 0;
    m.count = 0;
    const uint32_t p = fc_cart_prg_count();
    switch ((address >> 13) & 3) {
    case 0:  // control
        fc_map_mirroring(~v & 1);
        fc_map_screens((v & 2) ? 2 : 1);
        m.prg_slot = (~v >> 2) & 1;
        m.mode_32k = (~v >> 3) & 1;
        m.chr_4k = (v >> 4) & 1;
        break;
    case 1:  // CHR register 0
        m.block0 = v & 0x10 & (p - 1);
        if (p == 64) m.block1 = 2 * m.block0;
        fc_map_chr_4k(0, int(v) & chr4_mask());
        if (!m.chr_4k) fc_map_chr_4k(1, int(v + 1) & chr4_mask());
        mmc1_prg_update();
        break;
    case 2:  // CHR register 1
        if (m.chr_4k) {
            m.block1 = (2 * v) & 0x20 & (p - 1);
            fc_map_chr_4k(1, int(v) & chr4_mask());
        }
        mmc1_prg_update();
        break;
    case 3:  // PRG register
        m.prg_bank = v & 0x0F & (p - 1);
        mmc1_map_prg();
        break;
    }
}

// Words: PRG slot, 32 KB mode, CHR 4 KB mode, shift register, shift count,
// PRG bank, block bit 0, block bit 1.
void fc_mapper1_save_state(SectionWriter* out) {
    const Mmc1& m = regs.m1;
    const uint32_t w[8] = {m.prg_slot, m.mode_32k, m.chr_4k, m.shift, m.count, m.prg_bank, m.block0, m.block1};
    section_u32s(out, w, 8);
}

void fc_mapper1_load_state(SectionReader* in, FcMapperRegs& s) {
    uint32_t w[8];
    section_u32s(in, w, 8);
    const uint32_t p = fc_cart_prg_count();
    Mmc1 m;
    m.prg_slot = w[0] & 1;
    m.mode_32k = w[1] & 1;
    m.chr_4k = w[2] & 1;
    // The count is a shift: a partial value has at most four bits.
    m.count = w[4] <= 4 ? w[4] : 0;
    m.shift = w[3] & ((1u << m.count) - 1);
    m.prg_bank = w[5] & 0x0F & (p - 1);
    m.block0 = w[6] & 0x10 & (p - 1);
    m.block1 = w[7] & 0x20 & (p - 1);
    s.m1 = m;
}

// ---------------------------------------------------------------------------
// Mapper 2: 16 KB at $8000 switched, the last bank fixed at $C000.

int fc_mapper2_init() {
    map_first_and_last();
    return 0;
}
void fc_mapper2_write(uint32_t, uint32_t value) { fc_map_prg_16k(0, int(value) & prg16_mask()); }

// ---------------------------------------------------------------------------
// Mapper 3: 8 KB CHR switched; PRG as mapper 0.

int fc_mapper3_init() { return fc_mapper0_init(); }
void fc_mapper3_write(uint32_t, uint32_t value) { fc_map_chr_8k(int(value) & chr8_mask()); }

// ---------------------------------------------------------------------------
// Mapper 4: eight bank registers behind a select register, and a counter of
// rendered lines.

int fc_mapper4_init() {
    regs.m4 = Mmc3{};
    map_first_and_last();
    return 0;
}

// R6 at $8000 or $C000 (bank select bit 6), the second-last 8 KB bank in the other.
void mmc3_prg_update() { map_swappable_8k(regs.m4.select >> 5, regs.m4.r6); }

void fc_mapper4_write(uint32_t address, uint32_t value) {
    Mmc3& m = regs.m4;
    switch (address & 0xE001) {
    case 0x8000:
        m.select = value;
        mmc3_prg_update();
        break;
    case 0x8001: {
        const int c = (m.select & 0x80) ? 4 : 0;
        const int mask = chr1_mask();
        const int v = int(value);
        switch (m.select & 7) {
        case 0:
            fc_map_chr_1k(c, v & 0xFE & mask);
            fc_map_chr_1k(c ^ 1, (v | 1) & mask);
            break;
        case 1:
            fc_map_chr_1k(c ^ 2, v & 0xFE & mask);
            fc_map_chr_1k(c ^ 3, (v | 1) & mask);
            break;
        case 2: case 3: case 4: case 5:
            fc_map_chr_1k(c ^ int(4 + (m.select & 7) - 2), v & mask);
            break;
        case 6:
            m.r6 = value;
            mmc3_prg_update();
            break;
        case 7: fc_map_prg_8k(1, v & prg8_mask()); break;
        }
        break;
    }
    case 0xA000: fc_map_mirroring(~value & 1); break;
    case 0xC000: m.counter = int32_t(value); break;
    case 0xC001: m.latch = value; break;
    case 0xE000:
        m.enable = 0;
        m.counter = int32_t(m.latch);
        break;
    case 0xE001: m.enable = 1; break;
    default: break;
    }
}

// Counts the lines 0-239 that are rendered; the IRQ comes as the counter
// goes from 1 to 0.
int fc_mapper4_irq() {
    Mmc3& m = regs.m4;
    const int32_t line = fc_current_line();
    if (!m.enable || line < FC_FIRST_LINE || line > FC_LAST_DRAWN_LINE ||
        !(fc_ppu_mask_reg() & (FC_MASK_BG | FC_MASK_SPRITES)))
        return 0;
    if (m.counter > kCounterFloor) m.counter--;
    return m.counter == 0;
}

// Words: bank select, R6, IRQ latch, IRQ enable, IRQ counter.
void fc_mapper4_save_state(SectionWriter* out) {
    const Mmc3& m = regs.m4;
    const uint32_t w[5] = {m.select, m.r6, m.latch, m.enable, uint32_t(m.counter)};
    section_u32s(out, w, 5);
}

void fc_mapper4_load_state(SectionReader* in, FcMapperRegs& s) {
    uint32_t w[5];
    section_u32s(in, w, 5);
    Mmc3 m;
    m.select = w[0] & 0xFF;
    m.r6 = w[1] & 0xFF & uint32_t(prg8_mask());
    m.latch = w[2] & 0xFF;
    m.enable = w[3] ? 1 : 0;
    const int32_t counter = int32_t(w[4]);
    m.counter = counter > 0xFF ? 0xFF : counter < kCounterFloor ? kCounterFloor : counter;
    s.m4 = m;
}

// ---------------------------------------------------------------------------
// Mapper 6: one register at $8000-$FFFF for PRG and the CHR-RAM page, the
// screen layout and a cycle counter in the low range.

int fc_mapper6_init() {
    regs.m6 = IrqCounter{};
    fc_map_prg_16k(0, 0);
    fc_map_prg_16k(1, 7);
    return 0;
}

void fc_mapper6_write(uint32_t address, uint32_t value) {
    if (address >= 0x8000) {
        fc_map_prg_16k(0, int(value >> 2) & 0x0F);
        fc_map_chr_ram_8k(int(value & 3));
        return;
    }
    if (address >= 0x6000) {
        low_page_byte(address) = uint8_t(value);
        return;
    }
    IrqCounter& m = regs.m6;
    switch (address & 0xFFF) {
    case 0x2FE: fc_map_screens((value & 0x10) ? 2 : 1); break;
    case 0x2FF: fc_map_mirroring((value & 0x10) ? 0 : 1); break;
    case 0x501: m.enable = 0; break;
    case 0x502: m.counter = int32_t(value); break;
    case 0x503:
        m.counter = int32_t((uint32_t(m.counter) | value << 8) & 0xFFFF);
        m.enable = 1;
        break;
    default: break;
    }
}

// Counts CPU cycles up; the IRQ comes as it passes 0xFFFF, and it then stays 0.
int fc_mapper6_irq() {
    IrqCounter& m = regs.m6;
    if (!m.enable || m.counter == 0) return 0;
    m.counter += 113;
    if (m.counter <= 0xFFFF) return 0;
    m.counter = 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Mapper 9: an 8 KB PRG bank at $8000 and two 4 KB CHR halves; the CHR latches
// of the hardware are not modelled.

int fc_mapper9_init() {
    const int last = prg8_mask();
    fc_map_prg_8k(0, 0);
    fc_map_prg_8k(1, last - 2);
    fc_map_prg_8k(2, last - 1);
    fc_map_prg_8k(3, last);
    return 0;
}

void fc_mapper9_write(uint32_t address, uint32_t value) {
    switch (address & 0xF000) {
    case 0xA000: fc_map_prg_8k(0, int(value) & prg8_mask()); break;
    case 0xB000: case 0xC000: fc_map_chr_4k(0, int(value) & chr4_mask()); break;
    case 0xD000: case 0xE000: fc_map_chr_4k(1, int(value) & chr4_mask()); break;
    case 0xF000: fc_map_mirroring(~value & 1); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Mapper 16: sixteen registers repeated through $6000-$FFFF, with a counter
// of CPU cycles down.

int fc_mapper16_init() {
    regs.m16 = IrqCounter{};
    map_first_and_last();
    return 0;
}

uint32_t fc_mapper16_read(uint32_t) { return 0; }

void fc_mapper16_write(uint32_t address, uint32_t value) {
    if (address < 0x6000) return;
    IrqCounter& m = regs.m16;
    const uint32_t n = address & 0x0F;
    switch (n) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
        fc_map_chr_1k(int(n), int(value) & chr1_mask());
        break;
    case 8: fc_map_prg_16k(0, int(value) & prg16_mask()); break;
    case 9:
        fc_map_screens((value & 2) ? 1 : 2);
        fc_map_mirroring(~value & 1);
        break;
    case 0xA: m.enable = value & 1; break;
    case 0xB: m.counter = int32_t(value); break;
    case 0xC: m.counter = int32_t(value << 8 | uint32_t(m.counter)) - 112; break;
    default: break;
    }
}

// The IRQ is asked for on every line on which the counter is below 0.
int fc_mapper16_irq() {
    IrqCounter& m = regs.m16;
    if (!m.enable) return 0;
    if (m.counter > kCounterFloor) m.counter -= 113;
    return m.counter < 0;
}

// ---------------------------------------------------------------------------
// Mapper 19: 1 KB CHR and 8 KB PRG banks, and a 15-bit cycle counter in the
// low range that can be read back.

int fc_mapper19_init() {
    regs.m19 = IrqCounter{};
    map_first_and_last();
    return 0;
}

uint32_t fc_mapper19_read(uint32_t address) {
    const IrqCounter& m = regs.m19;
    if (address >= 0x6000 && address < 0x8000) return low_page_byte(address);
    switch (address & 0xF800) {
    case 0x5000: return uint32_t(m.counter) & 0xFF;
    case 0x5800: return ((uint32_t(m.counter) >> 8) & 0x7F) | m.enable;
    default: return 0;
    }
}

void fc_mapper19_write(uint32_t address, uint32_t value) {
    IrqCounter& m = regs.m19;
    if (address >= 0x6000 && address < 0x8000) {
        low_page_byte(address) = uint8_t(value);
        return;
    }
    if (address >= 0x8000 && address < 0xC000) {
        fc_map_chr_1k(int(address >> 11) & 7, int(value) & chr1_mask());
        return;
    }
    switch (address & 0xF800) {
    case 0x5000: m.counter = int32_t((uint32_t(m.counter) & 0x7F00) | value); break;
    case 0x5800:
        m.enable = value & 0x80;
        m.counter = int32_t((uint32_t(m.counter) & 0xFF) | ((value << 8) & 0x7F00));
        break;
    case 0xE000: case 0xE800: case 0xF000:
        fc_map_prg_8k(int(address >> 11) & 3, int(value) & prg8_mask());
        break;
    default: break;
    }
}

// Counts on every line, enabled or not, and stops at 0x7FFF; the IRQ is asked
// for while it stands there and the enable is set.
int fc_mapper19_irq() {
    IrqCounter& m = regs.m19;
    m.counter += 113;
    if (m.counter > 0x7FFF) m.counter = 0x7FFF;
    return m.enable && m.counter == 0x7FFF;
}

// ---------------------------------------------------------------------------
// Mappers 21/25, 22 and 23: three members of one design. Each derives a
// register index r (0-3) from its own address lines; the registers behind
// it are the same.

// 21/25: address bits 6-7 when set, then bit 1 gives 1, bits 2 and 0 add 2.
uint32_t vrc4_index(uint32_t address) {
    uint32_t r = 0;
    if (address & 0xC0) r = (address >> 6) & 3;
    if (address & 2) r = 1;
    if (address & 4) r |= 2;
    if (address & 1) r |= 2;
    return r;
}

// 22: bit 1 gives 1, bit 0 adds 2.
uint32_t vrc2_index(uint32_t address) {
    uint32_t r = (address & 2) ? 1 : 0;
    if (address & 1) r |= 2;
    return r;
}

// 23: bits 0-1, or bits 2-3 when either is set.
uint32_t vrc23_index(uint32_t address) {
    uint32_t r = address & 3;
    if (address & 0x0C) r = (address >> 2) & 3;
    return r;
}

int vrc_init() {
    regs.vrc = Vrc{};
    map_first_and_last();
    return 0;
}

// The $8000 bank in slot 0 or 2 (PRG mode bit 1), the second-last 8 KB bank in the other.
void vrc_map_prg() { map_swappable_8k(regs.vrc.prg_mode, regs.vrc.bank_8000); }

// `chr_shift` 1 for mapper 22, whose CHR banks count in 2 KB steps of the bytes.
void vrc_write(uint32_t r, uint32_t address, uint32_t value, int chr_shift) {
    Vrc& m = regs.vrc;
    switch (address & 0xF000) {
    case 0x8000:
        m.bank_8000 = value;
        vrc_map_prg();
        break;
    case 0x9000:
        if (r == 0) {
            fc_map_screens((value & 2) ? 1 : 2);
            fc_map_mirroring(~value & 1);
        } else if (r == 2) {
            m.prg_mode = value;
            vrc_map_prg();
        }
        break;
    case 0xA000: fc_map_prg_8k(1, int(value) & prg8_mask()); break;
    case 0xB000: case 0xC000: case 0xD000: case 0xE000: {
        const uint32_t i = 2 * ((address >> 12) - 11) + (r >= 2 ? 1 : 0);
        uint8_t& b = m.chr[i];
        b = (r & 1) ? uint8_t((b & 0x0F) | value << 4) : uint8_t((b & 0xF0) | (value & 0x0F));
        fc_map_chr_1k(int(i), (int(b) >> chr_shift) & chr1_mask());
        break;
    }
    case 0xF000:
        switch (r) {
        case 0:
            m.latch = (m.latch & 0xF0) | (value & 0x0F);
            m.counter = m.latch;
            break;
        case 1:
            m.latch = (m.latch & 0x0F) | (value & 0x0F) << 4;
            m.counter = m.latch;
            break;
        case 2: m.control = value & 3; break;
        case 3: m.control = (m.control & 1) ? m.control | 4 : m.control & 3; break;
        }
        break;
    default: break;
    }
}

// While control bit 1 is set the counter steps once per line; the IRQ comes
// as it reaches 0xFF, and it is not reloaded.
int vrc_irq() {
    Vrc& m = regs.vrc;
    if (!(m.control & 2)) return 0;
    m.counter = (m.counter + 1) & 0xFF;
    return m.counter == 0xFF;
}

// Words of 21/25 and 23: IRQ control, IRQ counter.
void vrc_save_state(SectionWriter* out) {
    const uint32_t w[2] = {regs.vrc.control, regs.vrc.counter};
    section_u32s(out, w, 2);
}

void vrc_load_state(SectionReader* in, FcMapperRegs& s) {
    uint32_t w[2];
    section_u32s(in, w, 2);
    s.vrc.control = w[0] & 7;
    s.vrc.counter = w[1] & 0xFF;
}

int fc_mapper_vrc4_init() { return vrc_init(); }
void fc_mapper_vrc4_write(uint32_t address, uint32_t value) { vrc_write(vrc4_index(address), address, value, 0); }
int fc_mapper_vrc4_irq() { return vrc_irq(); }

// Mapper 22 keeps its counter but saves no words.
int fc_mapper22_init() { return vrc_init(); }
void fc_mapper22_write(uint32_t address, uint32_t value) { vrc_write(vrc2_index(address), address, value, 1); }
int fc_mapper22_irq() { return vrc_irq(); }

int fc_mapper23_init() { return vrc_init(); }
void fc_mapper23_write(uint32_t address, uint32_t value) { vrc_write(vrc23_index(address), address, value, 0); }
int fc_mapper23_irq() { return vrc_irq(); }

// ---------------------------------------------------------------------------
// Mapper 34: 32 KB PRG from any write at $8000 up or at $7FFD, 4 KB CHR
// halves at $7FFE and $7FFF.

int fc_mapper34_init() {
    fc_map_prg_32k(0);
    return 0;
}

void fc_mapper34_write(uint32_t address, uint32_t value) {
    if (address >= 0x8000 || address == 0x7FFD) fc_map_prg_32k(int(value) & prg16_mask());
    else if (address == 0x7FFE) fc_map_chr_4k(0, int(value) & chr4_mask());
    else if (address == 0x7FFF) fc_map_chr_4k(1, int(value) & chr4_mask());
    else if (address >= 0x6000) low_page_byte(address) = uint8_t(value);
}

// Words of the mappers with an enable and a counter: enable, counter.
void counter_save_state(SectionWriter* out, const IrqCounter& m) {
    const uint32_t w[2] = {m.enable, uint32_t(m.counter)};
    section_u32s(out, w, 2);
}

void fc_mapper6_load_state(SectionReader* in, FcMapperRegs& s) {
    uint32_t w[2];
    section_u32s(in, w, 2);
    s.m6.enable = w[0] ? 1 : 0;
    s.m6.counter = int32_t(w[1] & 0xFFFF);
}

void fc_mapper16_load_state(SectionReader* in, FcMapperRegs& s) {
    uint32_t w[2];
    section_u32s(in, w, 2);
    s.m16.enable = w[0] & 1;
    const int32_t counter = int32_t(w[1]);
    s.m16.counter = counter > 0xFFFF ? 0xFFFF : counter < kCounterFloor ? kCounterFloor : counter;
}

void fc_mapper19_load_state(SectionReader* in, FcMapperRegs& s) {
    uint32_t w[2];
    section_u32s(in, w, 2);
    s.m19.enable = w[0] & 0x80;
    s.m19.counter = int32_t(w[1] & 0x7FFF);
}

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch by mapper number.

int fc_mapper_init() {
    regs = FcMapperRegs{};
    // Both pattern halves at CHR-ROM bank 0, or at CHR-RAM page 0 without CHR-ROM.
    fc_map_chr_8k(0);
    int rc;
    switch (fc_cart_mapper()) {
    case 0: rc = fc_mapper0_init(); break;
    case 1: rc = fc_mapper1_init(); break;
    case 2: rc = fc_mapper2_init(); break;
    case 3: rc = fc_mapper3_init(); break;
    case 4: rc = fc_mapper4_init(); break;
    case 6: rc = fc_mapper6_init(); break;
    case 9: rc = fc_mapper9_init(); break;
    case 16: rc = fc_mapper16_init(); break;
    case 19: rc = fc_mapper19_init(); break;
    case 21: case 25: rc = fc_mapper_vrc4_init(); break;
    case 22: rc = fc_mapper22_init(); break;
    case 23: rc = fc_mapper23_init(); break;
    case 34: rc = fc_mapper34_init(); break;
    default:
        util_trace("This mapper type is not supported\n");
        return -1;
    }
    if (rc) return rc;
    // A mapper whose power-on banks the image does not have leaves CPU pages
    // with nothing behind them: the cartridge cannot run.
    for (int n = 16; n < 32; n++) {
        if (!fc_pages.page[n]) {
            util_trace("PRG bank missing\n");
            return -1;
        }
    }
    return 0;
}

// Mappers 0, 2, 3, 9, 22 and 34 have no words (22 keeps its counter unsaved).
int fc_mapper_save_state(SectionWriter* w) {
    switch (fc_cart_mapper()) {
    case 0: case 2: case 3: case 9: case 22: case 34: break;
    case 1: fc_mapper1_save_state(w); break;
    case 4: fc_mapper4_save_state(w); break;
    case 6: counter_save_state(w, regs.m6); break;
    case 16: counter_save_state(w, regs.m16); break;
    case 19: counter_save_state(w, regs.m19); break;
    case 21: case 23: case 25: vrc_save_state(w); break;
    default: return -1;
    }
    return 0;
}

int fc_mapper_load_state(SectionReader* r) {
    FcMapperRegs s = regs;
    switch (fc_cart_mapper()) {
    case 0: case 2: case 3: case 9: case 22: case 34: break;
    case 1: fc_mapper1_load_state(r, s); break;
    case 4: fc_mapper4_load_state(r, s); break;
    case 6: fc_mapper6_load_state(r, s); break;
    case 16: fc_mapper16_load_state(r, s); break;
    case 19: fc_mapper19_load_state(r, s); break;
    case 21: case 23: case 25: vrc_load_state(r, s); break;
    default: return -1;
    }
    if (section_end(r)) return -1;
    regs = s;
    return 0;
}

uint32_t fc_mapper_read(uint32_t address) {
    switch (fc_cart_mapper()) {
    case 16: return fc_mapper16_read(address);
    case 19: return fc_mapper19_read(address);
    default: return address > 0x5FFF ? low_page_byte(address) : 0;
    }
}

void fc_mapper_write_low(uint32_t address, uint32_t value) {
    switch (fc_cart_mapper()) {
    case 6: fc_mapper6_write(address, value); break;
    case 16: fc_mapper16_write(address, value); break;
    case 19: fc_mapper19_write(address, value); break;
    case 34: fc_mapper34_write(address, value); break;
    default:
        if (address > 0x5FFF) low_page_byte(address) = uint8_t(value);
        break;
    }
}

void fc_mapper_write(uint32_t address, uint32_t value) {
    value &= 0xFF;
    switch (fc_cart_mapper()) {
    case 0: fc_mapper0_write(address, value); break;
    case 1: fc_mapper1_write(address, value); break;
    case 2: fc_mapper2_write(address, value); break;
    case 3: fc_mapper3_write(address, value); break;
    case 4: fc_mapper4_write(address, value); break;
    case 6: fc_mapper6_write(address, value); break;
    case 9: fc_mapper9_write(address, value); break;
    case 16: fc_mapper16_write(address, value); break;
    case 19: fc_mapper19_write(address, value); break;
    case 21: case 25: fc_mapper_vrc4_write(address, value); break;
    case 22: fc_mapper22_write(address, value); break;
    case 23: fc_mapper23_write(address, value); break;
    case 34: fc_mapper34_write(address, value); break;
    default: break;
    }
}

int fc_mapper_poll_irq() {
    switch (fc_cart_mapper()) {
    case 4: return fc_mapper4_irq();
    case 6: return fc_mapper6_irq();
    case 16: return fc_mapper16_irq();
    case 19: return fc_mapper19_irq();
    case 21: case 25: return fc_mapper_vrc4_irq();
    case 22: return fc_mapper22_irq();
    case 23: return fc_mapper23_irq();
    default: return 0;
    }
}
