// gb/mem.cpp - the Game Boy's memory. Every byte lives in a 4 KB page; the
// page pool catalogues all of them (the state file names pages by their pool
// index) and the page table maps sixteen of them into the address space.
#include "gb/mem.h"

#include <vector>

#include "app/fio.h"
#include "app/section.h"
#include "app/util.h"
#include "gb/machine.h"
#include "gb/rtc.h"

GbPageTable gb_pages;
uint8_t* gb_high_page;

namespace {

enum Controller { kNone, kMbc1, kMbc2, kMbc3Clock, kMbc3, kMbc5, kMbc5Rumble };

struct CartType {
    uint8_t type;
    uint8_t controller;
    bool battery, clock;
};

// Header byte 0x147; any other value is refused.
constexpr CartType kCartTypes[] = {
    {0x00, kNone, false, false},      {0x08, kNone, false, false},       {0x09, kNone, true, false},
    {0x01, kMbc1, false, false},      {0x02, kMbc1, false, false},       {0x03, kMbc1, true, false},
    {0x05, kMbc2, false, false},      {0x06, kMbc2, true, false},        {0x0F, kMbc3Clock, true, true},
    {0x10, kMbc3Clock, true, true},   {0x11, kMbc3, false, false},       {0x12, kMbc3, false, false},
    {0x13, kMbc3, true, false},       {0x19, kMbc5, false, false},       {0x1A, kMbc5, false, false},
    {0x1B, kMbc5, true, false},       {0x1C, kMbc5Rumble, false, false}, {0x1D, kMbc5Rumble, false, false},
    {0x1E, kMbc5Rumble, true, false},
};

constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kRomBankSize = 16384;
constexpr uint32_t kRamBankSize = 8192;
constexpr uint32_t kVramBankSize = 8192;
constexpr uint32_t kWramSize = 40960;       // banks 0-7, then the 8 KB behind 0xE000
constexpr uint32_t kWramSaved = 32768;      // banks 0-7 go into the state file
constexpr uint32_t kHighPageOffset = 40448; // 0xFE00 within the page at 0xF000

// Pool layout: ROM bank k at 4k..4k+3, RAM bank k at 1024 + 2k and 1025 + 2k,
// clock register n at 1032 + n, VRAM bank k at 1536 + 2k and 1537 + 2k,
// work RAM page m (0-9) at 1540 + m. A clock cartridge has at most four RAM
// banks, so its clock entries never meet RAM banks.
constexpr int kPoolSize = 1550;
constexpr int kRamBase = 1024;
constexpr int kClockBase = 1032;
constexpr int kVramBase = 1536;
constexpr int kWramBase = 1540;
constexpr int kMaxRomBanks = kRamBase / 4;  // the pool's ROM entries hold 256 banks (4 MB)
constexpr int kClockRamBanks = 4;

struct GbMbcRegs {
    uint32_t mode;          // MBC1 banking mode: 0 ROM, 1 RAM
    uint32_t high;          // MBC1 0x00/0x20/0x40/0x60, MBC5 0x000/0x100
    uint32_t low;           // MBC1 five bits, MBC5 eight bits
    uint32_t svbk;          // SVBK AND 7
    uint32_t clock_select;  // 0: RAM at 0xA000; 8 + n: clock register n
};

struct GbCart {
    uint32_t model_setting = 6;  // bits 0-1 setting 31, bit 2 setting 32
    uint8_t* wram;
    uint32_t cart_type;
    int32_t rom_banks;
    int32_t ram_banks;       // at least 1
    int32_t has_battery;     // -1 when RAM is kept in ".sav"
    int32_t has_clock;       // -1 for a clock cartridge
    int32_t keep_sav;        // 1: a ".sav" is there but could not be taken; never written over
    int32_t controller;
    GbMbcRegs mbc;
    uint8_t* rom_bank_blocks[kMaxRomBanks];  // 16 KB each, plus 4 spare bytes
    uint8_t* ram_bank_blocks[256];
    uint8_t* vram_banks[2];
    uint8_t* pool[kPoolSize];
};

GbCart cart;

void free_blocks() {
    for (auto& p : cart.rom_bank_blocks) util_free(&p);
    for (auto& p : cart.ram_bank_blocks) util_free(&p);
    for (auto& p : cart.vram_banks) util_free(&p);
    util_free(&cart.wram);
    for (auto& p : cart.pool) p = nullptr;
    for (auto& p : gb_pages.page) p = nullptr;
    gb_high_page = nullptr;
}

uint8_t* add_block(uint8_t** slot, uint32_t size, int first_entry) {
    *slot = util_calloc_as<uint8_t>(size);
    if (*slot)
        for (uint32_t i = 0; i < size / kPageSize; i++) cart.pool[first_entry + int(i)] = *slot + i * kPageSize;
    return *slot;
}

int32_t rom_banks_of(uint32_t code) {
    if (code <= 8) return 2 << code;
    if (code == 0x52) return 72;
    if (code == 0x53) return 80;
    if (code == 0x54) return 96;
    return 2;
}

int32_t ram_banks_of(uint32_t code) {
    switch (code & 7) {
    case 3: return 4;
    case 4: return 16;
    case 5: return 32;
    default: return 1;
    }
}

int fail() {
    fio_close_host();
    return -1;
}

// A bank number of 0 computed by the controller becomes 1.
void select_rom_nonzero(uint32_t bank) { gb_select_rom_bank(int32_t(bank ? bank : 1)); }

// The lowest pool index of a mapped page (0 for none).
uint32_t pool_index(const uint8_t* page) {
    for (int i = 0; i < kPoolSize; i++)
        if (cart.pool[i] == page) return uint32_t(i);
    return 0;
}

// The clock register a pool entry holds, or -1.
int clock_entry(uint32_t e) {
    return (cart.has_clock && e >= uint32_t(kClockBase) && e < uint32_t(kClockBase + GB_RTC_REGS)) ? int(e) - kClockBase
                                                                                                    : -1;
}

// Whether the sixteen stored pool indexes map pages of the right kind for
// their slots, consistent with the clock selection.
bool pages_fit(const uint32_t* idx, uint32_t clock_select) {
    for (int s = 0; s < 16; s++)
        if (idx[s] >= uint32_t(kPoolSize) || !cart.pool[idx[s]]) return false;
    for (int s = 0; s < 4; s++)
        if (idx[s] != uint32_t(s)) return false;  // ROM bank 0
    if (idx[4] >= uint32_t(kRamBase) || idx[4] % 4 != 0) return false;  // one ROM bank, in order
    for (int s = 5; s < 8; s++)
        if (idx[s] != idx[4] + uint32_t(s - 4)) return false;
    if ((idx[8] != uint32_t(kVramBase) && idx[8] != uint32_t(kVramBase + 2)) || idx[9] != idx[8] + 1) return false;
    if (clock_select == 0) {
        if (idx[10] < uint32_t(kRamBase) || idx[10] >= uint32_t(kVramBase) || (idx[10] - kRamBase) % 2 != 0 ||
            idx[11] != idx[10] + 1 || clock_entry(idx[10]) >= 0 || clock_entry(idx[11]) >= 0)
            return false;
    } else {
        const int n = int(clock_select) - 8;
        if (!cart.has_clock || n < 0 || n >= GB_RTC_REGS) return false;
        if (idx[10] != uint32_t(kClockBase + n) || idx[11] != idx[10]) return false;
    }
    return idx[12] == uint32_t(kWramBase) && idx[13] >= uint32_t(kWramBase + 1) && idx[13] <= uint32_t(kWramBase + 7) &&
           idx[14] == uint32_t(kWramBase + 8) && idx[15] == uint32_t(kWramBase + 9);
}

// The controller registers reduced to the bits the controller has.
GbMbcRegs masked(GbMbcRegs m) {
    switch (cart.controller) {
    case kMbc1:
        m.mode &= 1;
        m.high &= 0x60;
        m.low &= 0x1F;
        break;
    case kMbc5:
    case kMbc5Rumble:
        m.mode = 0;
        m.high &= 0x100;
        m.low &= 0xFF;
        break;
    default: m.mode = m.high = m.low = 0; break;
    }
    m.svbk &= 7;
    return m;
}

}  // namespace

// ---------------------------------------------------------------------------
// Loading and freeing.

int gb_mem_init() {
    free_blocks();
    cart.cart_type = 0;
    cart.rom_banks = cart.ram_banks = 0;
    cart.has_battery = cart.has_clock = 0;
    cart.controller = kNone;
    cart.mbc = GbMbcRegs{};

    if (!fio_open_host(nullptr, 0)) return -1;
    uint8_t* rom0 = add_block(&cart.rom_bank_blocks[0], kRomBankSize + 4, 0);
    if (!rom0 || fio_read(rom0, kRomBankSize)) return fail();

    cart.cart_type = rom0[0x147];
    const CartType* type = nullptr;
    for (const CartType& t : kCartTypes)
        if (t.type == cart.cart_type) type = &t;
    if (!type) return fail();
    cart.rom_banks = rom_banks_of(rom0[0x148]);
    if (cart.rom_banks > kMaxRomBanks) return fail();  // 8 MB: its pages do not fit the pool
    cart.ram_banks = ram_banks_of(rom0[0x149]);
    if (type->clock && cart.ram_banks > kClockRamBanks) cart.ram_banks = kClockRamBanks;
    gb_core.model = cart.model_setting & 7;

    if (!add_block(&cart.vram_banks[0], kVramBankSize, kVramBase) ||
        !add_block(&cart.vram_banks[1], kVramBankSize, kVramBase + 2) || !add_block(&cart.wram, kWramSize, kWramBase))
        return fail();
    gb_high_page = cart.wram + kHighPageOffset;
    for (int k = 1; k < cart.rom_banks; k++) {
        uint8_t* b = add_block(&cart.rom_bank_blocks[k], kRomBankSize + 4, 4 * k);
        if (!b || fio_read(b, kRomBankSize)) return fail();  // shorter than the header says
    }
    for (int k = 0; k < cart.ram_banks; k++)
        if (!add_block(&cart.ram_bank_blocks[k], kRamBankSize, kRamBase + 2 * k)) return fail();
    fio_close_host();

    cart.controller = type->controller;
    cart.has_battery = type->battery ? -1 : 0;
    cart.has_clock = type->clock ? -1 : 0;

    // ".sav": the RAM banks in order, 8192 bytes each. A file that is there
    // but cannot be taken whole starts the RAM empty and is left as it is.
    cart.keep_sav = 0;
    if (cart.has_battery)
        cart.keep_sav = fio_read_battery(".sav", cart.ram_bank_blocks, uint32_t(cart.ram_banks), kRamBankSize) ? 1 : 0;
    if (cart.has_clock) {
        if (gb_rtc_init()) return -1;
        for (int n = 0; n < GB_RTC_REGS; n++) cart.pool[kClockBase + n] = gb_rtc_page(n);
    }
    gb_mem_reset();
    return 0;
}

void gb_mem_fini(int write_files) {
    if (write_files && cart.has_battery && !cart.keep_sav)
        fio_write_battery(".sav", cart.ram_bank_blocks, uint32_t(cart.ram_banks), kRamBankSize);
    gb_rtc_fini(write_files && cart.has_clock);
    cart.has_battery = cart.has_clock = 0;
    free_blocks();
}

// ---------------------------------------------------------------------------
// Reset: the model, the controller registers and the mapping.

void gb_mem_reset() {
    uint32_t model = cart.model_setting & 7;
    if ((model & GB_MODEL_COLOR) && !(gb_header_byte(0x143) & 0x80)) model &= ~GB_MODEL_COLOR;
    if ((cart.model_setting & GB_MODEL_SGB) && gb_header_byte(0x146) != 3) model &= ~GB_MODEL_SGB;
    gb_core.model = model;
    cart.mbc = GbMbcRegs{};
    if (!cart.wram) return;
    for (int i = 0; i < 4; i++) gb_pages.page[i] = cart.pool[i];
    gb_select_rom_bank(1);
    gb_pages.page[8] = cart.pool[kVramBase];
    gb_pages.page[9] = cart.pool[kVramBase + 1];
    gb_select_ram_bank(0);
    gb_pages.page[12] = cart.wram;
    gb_pages.page[13] = cart.wram + kPageSize;
    gb_pages.page[14] = cart.wram + 8 * kPageSize;
    gb_pages.page[15] = cart.wram + 9 * kPageSize;
}

// ---------------------------------------------------------------------------
// Bank switching.

void gb_select_rom_bank(int32_t bank) {
    if (cart.rom_banks <= 0 || bank < 0) return;
    uint8_t* b = cart.rom_bank_blocks[bank % cart.rom_banks];
    for (int i = 0; i < 4; i++) gb_pages.page[4 + i] = b + i * kPageSize;
}

void gb_select_ram_bank(int32_t bank) {
    if (cart.ram_banks <= 0 || bank < 0) return;
    uint8_t* b = cart.ram_bank_blocks[bank % cart.ram_banks];
    gb_pages.page[10] = b;
    gb_pages.page[11] = b + kPageSize;
    cart.mbc.clock_select = 0;
}

void gb_select_rtc_reg(int32_t reg) {
    if (!cart.has_clock || reg < 0 || reg >= GB_RTC_REGS) return;
    gb_pages.page[10] = gb_pages.page[11] = gb_rtc_page(reg);
    cart.mbc.clock_select = uint32_t(8 + reg);
}

void gb_select_vram_bank(int32_t bank) {
    if (!(gb_core.model & GB_MODEL_COLOR) || !cart.vram_banks[0]) return;
    const int k = bank & 1;
    gb_pages.page[8] = cart.pool[kVramBase + 2 * k];
    gb_pages.page[9] = cart.pool[kVramBase + 2 * k + 1];
}

void gb_select_wram_bank(int32_t bank) {
    if (!(gb_core.model & GB_MODEL_COLOR) || !cart.wram) return;
    gb_pages.page[13] = cart.wram + (bank & 7) * kPageSize;
}

uint32_t gb_svbk_read(uint32_t address) {
    (void)address;
    return cart.mbc.svbk;
}

// Bank 0 written to SVBK maps bank 1.
void gb_svbk_write(uint32_t address, uint32_t value) {
    (void)address;
    cart.mbc.svbk = value & 7;
    gb_select_wram_bank(int32_t(cart.mbc.svbk ? cart.mbc.svbk : 1));
}

// The bank controllers. RAM enable (0x0000-0x1FFF) and the clock latch
// (0x6000-0x7FFF of MBC3) are not modelled: cartridge RAM is always open and
// the clock always shows its running values.
void gb_mbc_write(uint32_t address, uint32_t value) {
    GbMbcRegs& m = cart.mbc;
    value &= 0xFF;
    switch (cart.controller) {
    case kMbc1:
        switch (address & 0xE000) {
        case 0x2000:
            m.low = value & 0x1F;
            if (m.mode) m.high = 0;
            select_rom_nonzero(m.low | m.high);
            break;
        case 0x4000:
            m.high = (value << 5) & 0x60;
            if (m.mode) gb_select_ram_bank(int32_t(value & 3));
            else select_rom_nonzero(m.high | m.low);
            break;
        case 0x6000: m.mode = value & 1; break;
        default: break;
        }
        break;
    case kMbc2:
        if ((address & 0xE000) == 0x2000 && (address & 0x100)) select_rom_nonzero(value & 0x0F);
        break;
    case kMbc3Clock:
    case kMbc3:
        if ((address & 0xE000) == 0x2000) {
            select_rom_nonzero(value & 0x7F);
        } else if ((address & 0xE000) == 0x4000) {
            if (cart.controller == kMbc3Clock && (value & 0x0F) > 7) gb_select_rtc_reg(int32_t(value & 7));
            else gb_select_ram_bank(int32_t(value & 3));
        }
        break;
    case kMbc5:
    case kMbc5Rumble:
        switch (address & 0xF000) {
        case 0x2000:
            m.low = value;
            gb_select_rom_bank(int32_t(m.high | m.low));
            break;
        case 0x3000:
            m.high = (value & 1) << 8;
            gb_select_rom_bank(int32_t(m.high | m.low));
            break;
        case 0x4000:
        case 0x5000:
            // Bit 3 of the rumble cartridges drives the motor.
            gb_select_ram_bank(int32_t(value & (cart.controller == kMbc5Rumble ? 7 : 0x0F)));
            break;
        default: break;
        }
        break;
    default: break;
    }
}

void gb_cart_ram_write(uint32_t address, uint32_t value) {
    if (cart.mbc.clock_select) gb_rtc_fill(int(cart.mbc.clock_select) - 8, uint8_t(value));
    else gb_pages.page[address >> 12][address & 0xFFF] = uint8_t(value);
}

uint8_t* gb_vram_bank(int bank) { return cart.vram_banks[bank & 1]; }

uint32_t gb_header_byte(uint32_t address) {
    return (cart.rom_bank_blocks[0] && address < kRomBankSize) ? cart.rom_bank_blocks[0][address] : 0;
}

// ---------------------------------------------------------------------------
// Settings 31 (model) and 32 (Super Game Boy border) take effect at the next
// reset; 33-36 are the clock.

int gb_mem_get_setting(int id) {
    if (id == 31) return int(cart.model_setting & 3);
    if (id == 32) return int((cart.model_setting & 4) >> 2);
    return gb_rtc_get_setting(id);
}

void gb_mem_set_setting(int id, int value) {
    if (id == 31) cart.model_setting = (cart.model_setting & 0xFC) | (uint32_t(value) & 3);
    else if (id == 32) cart.model_setting = (cart.model_setting & 0xFB) | (value ? 4 : 0);
    else gb_rtc_set_setting(id, value);
}

// ---------------------------------------------------------------------------
// "GAMEBOY Memory" section (little-endian, no sizes: read with the RAM banks
// and clock of the loaded cartridge):
//   tag "GAMEBOY Memory" (14 bytes, no terminator)
//   ram_banks x 8192 bytes   the RAM banks in order
//   2 x 8192 bytes           VRAM banks 0 and 1
//   32768 bytes              work RAM banks 0-7
//   16 x u32                 the pool index of each mapped page, 0x0000 first
//   5 x u32                  mode, high, low, svbk, clock_select
//   5 x u8                   only for a clock cartridge: the clock registers

namespace {
constexpr char kMemTag[] = "GAMEBOY Memory";
}  // namespace

int gb_mem_save_state() {
    SectionWriter w;
    if (section_begin(&w, kMemTag)) return -1;
    for (int k = 0; k < cart.ram_banks; k++) section_bytes(&w, cart.ram_bank_blocks[k], kRamBankSize);
    for (uint8_t* v : cart.vram_banks) section_bytes(&w, v, kVramBankSize);
    section_bytes(&w, cart.wram, kWramSaved);
    for (uint8_t* p : gb_pages.page) section_u32(&w, pool_index(p));
    const GbMbcRegs& m = cart.mbc;
    for (uint32_t v : {m.mode, m.high, m.low, m.svbk, m.clock_select}) section_u32(&w, v);
    if (cart.has_clock)
        for (int n = 0; n < GB_RTC_REGS; n++) section_u8(&w, gb_rtc_get(n));
    return section_end(&w);
}

int gb_mem_load_state() {
    SectionReader r;
    if (section_begin(&r, kMemTag)) return -1;
    if (!cart.wram) return -1;
    const size_t ram_bytes = size_t(cart.ram_banks) * kRamBankSize;
    std::vector<uint8_t> data(ram_bytes + 2 * kVramBankSize + kWramSaved);
    section_bytes(&r, data.data(), uint32_t(data.size()));
    uint32_t idx[16];
    for (uint32_t& i : idx) section_u32(&r, &i);
    GbMbcRegs m;
    section_u32(&r, &m.mode);
    section_u32(&r, &m.high);
    section_u32(&r, &m.low);
    section_u32(&r, &m.svbk);
    section_u32(&r, &m.clock_select);
    uint8_t clock[GB_RTC_REGS] = {};
    if (cart.has_clock) section_bytes(&r, clock, GB_RTC_REGS);
    if (section_end(&r)) return -1;
    if (!pages_fit(idx, m.clock_select)) return -1;

    const uint8_t* p = data.data();
    for (int k = 0; k < cart.ram_banks; k++, p += kRamBankSize) util_memcpy(cart.ram_bank_blocks[k], p, kRamBankSize);
    for (uint8_t* v : cart.vram_banks) {
        util_memcpy(v, p, kVramBankSize);
        p += kVramBankSize;
    }
    util_memcpy(cart.wram, p, kWramSaved);
    for (int s = 0; s < 16; s++) gb_pages.page[s] = cart.pool[idx[s]];
    cart.mbc = masked(m);
    if (cart.has_clock)
        for (int n = 0; n < GB_RTC_REGS; n++) gb_rtc_fill(n, clock[n]);
    return 0;
}
