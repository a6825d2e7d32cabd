// fc/cart.cpp - the iNES cartridge and every memory buffer of the machine:
// internal RAM, PRG-ROM, CHR-ROM, CHR-RAM, the copy buffer in which 1 KB CHR
// banks are assembled, battery RAM and the trainer. It builds the CPU page
// table and the PPU pattern halves, offers the bank-switching primitives the
// mappers are written in, and keeps battery RAM in the ".sav" file.
#include "fc/cart.h"

#include <cstdint>
#include <cstring>

#include "app/audio.h"
#include "app/fio.h"
#include "app/section.h"
#include "app/util.h"
#include "fc/mapper.h"
#include "fc/ppu.h"

FcCpuPages fc_pages;
FcPatternHalves fc_halves;

namespace {

constexpr uint32_t kRamSize = 2048;
constexpr uint32_t kChrRamSize = 32768;
constexpr uint32_t kCopySize = 8192;
constexpr uint32_t kBatterySize = 8192;
constexpr uint32_t kTrainerSize = 8192;
constexpr uint32_t kPrgBank = 16384;
constexpr uint32_t kChrBank = 8192;

// PRG table: 0-255 the 16 KB PRG banks, then RAM, battery RAM, the trainer.
constexpr int kPrgEntries = 259;
constexpr int kPrgRam = 256, kPrgBattery = 257, kPrgTrainer = 258;
// CHR table: 0-255 the 8 KB CHR-ROM banks, 256-259 the CHR-RAM pages, the copy buffer.
constexpr int kChrEntries = 261;
constexpr int kChrRam = 256, kChrCopy = 260;

struct FcCart {
    uint8_t* ram;
    uint8_t* prg;
    uint8_t* chr_ram;
    uint8_t* chr_rom;
    uint8_t* copy;
    uint8_t* battery_ram;
    uint8_t* trainer;
    uint32_t prg_count;
    uint32_t chr_count;
    uint32_t battery;
    uint32_t mapper;
    uint8_t* prg_table[kPrgEntries];
    uint32_t prg_size[kPrgEntries];  // bytes behind each entry
    uint8_t* chr_table[kChrEntries];
    int32_t loaded;                  // fc_mem_init succeeded
    int32_t keep_sav;                // a ".sav" was there but not taken: never write over it
};

FcCart cart;

// Pages 0-11 show the RAM, 12-15 battery RAM, with the trainer at $7000.
void point_fixed_pages() {
    for (int n = 0; n < 12; n++) fc_pages.page[n] = cart.ram;
    for (int n = 0; n < 4; n++) fc_pages.page[12 + n] = cart.battery_ram + n * 2048;
    if (cart.trainer) fc_pages.page[14] = cart.trainer;
}

void clear_maps() {
    fc_pages = FcCpuPages{};
    fc_halves = FcPatternHalves{};
}

bool prg_exists(int bank) { return bank >= 0 && bank < kPrgEntries && cart.prg_table[bank]; }
bool chr_exists(int bank) { return bank >= 0 && bank < kChrEntries && cart.chr_table[bank]; }

}  // namespace

uint32_t fc_cart_mapper() { return cart.mapper; }
uint32_t fc_cart_prg_count() { return cart.prg_count; }
uint32_t fc_cart_chr_count() { return cart.chr_count; }

namespace {

bool inside(const uint8_t* p, const uint8_t* buffer, uint32_t size) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(buffer);
    return buffer && a >= b && a - b < size;
}

}  // namespace

// CHR-RAM takes the PPU's writes; CHR-ROM and the copy buffer assembled from
// it never change. Without CHR-ROM the copy buffer holds no ROM data and is
// written like RAM.
int fc_cart_half_writable(int half) {
    const uint8_t* p = fc_halves.half[half & 1];
    if (inside(p, cart.chr_ram, kChrRamSize)) return 1;
    return cart.chr_count == 0 && inside(p, cart.copy, kCopySize);
}

int fc_mem_init() {
    // A failed load leaves no pointer into a buffer of this or an earlier cartridge.
    fc_mem_fini(0);
    cart = FcCart{};

    cart.ram = util_calloc_as<uint8_t>(kRamSize);
    cart.chr_ram = util_calloc_as<uint8_t>(kChrRamSize);
    cart.copy = util_calloc_as<uint8_t>(kCopySize);
    if (!cart.ram || !cart.chr_ram || !cart.copy) return -1;
    for (int k = 0; k < 4; k++) cart.chr_table[kChrRam + k] = cart.chr_ram + k * kChrBank;
    cart.chr_table[kChrCopy] = cart.copy;
    cart.prg_table[kPrgRam] = cart.ram;
    cart.prg_size[kPrgRam] = kRamSize;

    // iNES header:
    //   0  "NES" 0x1A
    //   4  PRG count (16 KB units)     5  CHR count (8 KB units, 0: CHR-RAM)
    //   6  bit 0 vertical mirroring, bit 1 battery, bit 2 trainer,
    //      bit 3 four screens, bits 4-7 mapper low nibble
    //   7  bits 4-7 mapper high nibble (not when the byte is 0x44, "D")
    //   8  8 bytes ignored
    // then the 512-byte trainer (bit 2), PRG count x 16 KB, CHR count x 8 KB.
    uint8_t h[16];
    if (!fio_open_host(nullptr, 0) || fio_read(h, 16) || h[0] != 'N' || h[1] != 'E' || h[2] != 'S' ||
        h[3] != 0x1A) {
        util_trace("Not an iNES image\n");
        return -1;
    }
    cart.battery = h[6] & 2;
    cart.mapper = h[6] >> 4;
    if (h[7] != 0x44) cart.mapper |= h[7] & 0xF0;
    cart.prg_count = h[4];
    cart.chr_count = h[5];
    if (cart.prg_count == 0) {
        util_trace("No PRG-ROM\n");
        return -1;
    }

    fc_ppu_set_screens((h[6] & 8) ? 4 : 2);
    fc_ppu_set_mirroring(h[6] & 1);

    cart.battery_ram = util_calloc_as<uint8_t>(kBatterySize);
    if (!cart.battery_ram) return -1;
    cart.prg_table[kPrgBattery] = cart.battery_ram;
    cart.prg_size[kPrgBattery] = kBatterySize;

    if (h[6] & 4) {
        cart.trainer = util_calloc_as<uint8_t>(kTrainerSize);
        if (!cart.trainer || fio_read(cart.trainer, 512)) return -1;
        cart.prg_table[kPrgTrainer] = cart.trainer;
        cart.prg_size[kPrgTrainer] = kTrainerSize;
    }

    cart.prg = util_calloc_as<uint8_t>(size_t(cart.prg_count) * kPrgBank);
    if (!cart.prg || fio_read(cart.prg, cart.prg_count * kPrgBank)) return -1;
    for (uint32_t k = 0; k < cart.prg_count; k++) {
        cart.prg_table[k] = cart.prg + size_t(k) * kPrgBank;
        cart.prg_size[k] = kPrgBank;
    }

    cart.chr_rom = util_calloc_as<uint8_t>(size_t(cart.chr_count) * kChrBank);
    if (!cart.chr_rom || (cart.chr_count && fio_read(cart.chr_rom, cart.chr_count * kChrBank))) return -1;
    for (uint32_t k = 0; k < cart.chr_count; k++) cart.chr_table[k] = cart.chr_rom + size_t(k) * kChrBank;
    fio_close_host();

    // Battery RAM from ".sav"; a file that is there but cannot be taken
    // whole leaves battery RAM empty and is never written over in this run.
    if (cart.battery) {
        uint8_t* blocks[] = {cart.battery_ram};
        cart.keep_sav = fio_read_battery(".sav", blocks, 1, kBatterySize) ? 1 : 0;
    }

    fc_pages.ram = cart.ram;
    point_fixed_pages();
    if (fc_mapper_init()) return -1;
    cart.loaded = 1;
    return 0;
}

int fc_mem_reset() {
    point_fixed_pages();
    return fc_mapper_init();
}

void fc_mem_fini(int save_battery) {
    if (save_battery && cart.loaded && cart.battery && !cart.keep_sav) {
        const uint8_t* blocks[] = {cart.battery_ram};
        fio_write_battery(".sav", blocks, 1, kBatterySize);
    }
    cart.loaded = 0;
    clear_maps();
    util_free(&cart.ram);
    util_free(&cart.prg);
    util_free(&cart.chr_ram);
    util_free(&cart.chr_rom);
    util_free(&cart.copy);
    util_free(&cart.battery_ram);
    util_free(&cart.trainer);
    for (auto& p : cart.prg_table) p = nullptr;
    for (auto& p : cart.chr_table) p = nullptr;
}

uint32_t fc_mem_read(uint32_t address) {
    address &= 0xFFFF;
    const uint8_t* p = fc_pages.page[address >> 11];
    if (!cart.prg || !p) return 0;
    return p[address & 0x7FF];
}

// ---------------------------------------------------------------------------
// Bank switching. The PRG pages are taken under the audio lock: the DMC
// reads its sample through them while the audio thread renders.

int fc_map_prg_8k(int slot, int bank) {
    if (bank < 0 || !prg_exists(bank / 2) || bank / 2 >= int(cart.prg_count)) return -1;
    uint8_t* base = cart.prg + size_t(bank) * 8192;
    int first = 16 + 4 * (slot & 3);
    AudioLock lock;
    for (int k = 0; k < 4; k++) fc_pages.page[first + k] = base + k * 2048;
    return 0;
}

int fc_map_prg_16k(int slot, int bank) {
    if (!prg_exists(bank) || bank >= int(cart.prg_count)) return -1;
    uint8_t* base = cart.prg_table[bank];
    int first = 16 + 8 * (slot & 1);
    AudioLock lock;
    for (int k = 0; k < 8; k++) fc_pages.page[first + k] = base + k * 2048;
    return 0;
}

int fc_map_prg_32k(int bank) {
    if (bank < 0 || 2 * bank + 1 >= int(cart.prg_count) || !prg_exists(2 * bank) || !prg_exists(2 * bank + 1))
        return -1;
    uint8_t* base = cart.prg_table[2 * bank];
    AudioLock lock;
    for (int k = 0; k < 16; k++) fc_pages.page[16 + k] = base + k * 2048;
    return 0;
}

int fc_map_chr_1k(int slot, int bank) {
    fc_ppu_catch_up();
    slot &= 7;
    fc_halves.half[slot / 4] = cart.copy + (slot / 4) * 4096;
    if (bank < 0 || bank / 8 >= int(cart.chr_count) || !chr_exists(bank / 8)) return -1;
    util_memcpy(cart.copy + slot * 1024, cart.chr_rom + size_t(bank) * 1024, 1024);
    return 0;
}

int fc_map_chr_4k(int half, int bank) {
    fc_ppu_catch_up();
    half &= 1;
    if (bank >= 0 && bank / 2 < int(cart.chr_count) && chr_exists(bank / 2)) {
        fc_halves.half[half] = cart.chr_rom + size_t(bank) * 4096;
        return 0;
    }
    fc_halves.half[half] = cart.chr_ram + half * 4096;
    return -1;
}

int fc_map_chr_8k(int bank) {
    fc_ppu_catch_up();
    if (bank >= 0 && bank < int(cart.chr_count) && chr_exists(bank)) {
        fc_halves.half[0] = cart.chr_table[bank];
        fc_halves.half[1] = cart.chr_table[bank] + 4096;
        return 0;
    }
    fc_halves.half[0] = cart.chr_ram;
    fc_halves.half[1] = cart.chr_ram + 4096;
    return -1;
}

int fc_map_chr_ram_4k(int half, int page) {
    fc_ppu_catch_up();
    fc_halves.half[half & 1] = cart.chr_ram + (page & 7) * 4096;
    return 0;
}

int fc_map_chr_ram_8k(int page) {
    fc_ppu_catch_up();
    fc_halves.half[0] = cart.chr_ram + (page & 3) * 8192;
    fc_halves.half[1] = fc_halves.half[0] + 4096;
    return 0;
}

int fc_map_mirroring(uint32_t value) {
    fc_ppu_catch_up();
    fc_ppu_set_mirroring(value);
    return 0;
}

int fc_map_screens(uint32_t count) {
    fc_ppu_catch_up();
    fc_ppu_set_screens(count);
    return 0;
}

// ---------------------------------------------------------------------------
// "FAMICOM Memory" section, after its tag (little-endian):
//   2048 bytes RAM, 32768 bytes CHR-RAM, 8192 bytes copy buffer, 8192 bytes battery RAM
//   32 x u32  CPU page indexes: i names PRG table entry i / 8 at offset (i mod 8) x 2 KB
//             (0-2047 PRG banks, 2048 RAM, 2056-2059 battery RAM, 2064-2067 trainer);
//             0 when no entry matches
//   2 x u32   pattern half indexes: j names CHR table entry j / 2 at offset (j mod 2) x 4 KB
//             (0-511 CHR-ROM, 512-519 CHR-RAM, 520-521 copy buffer); 0 when none matches
//   the mapper's words (u32 each)
namespace {

constexpr char kMemTag[] = "FAMICOM Memory";
constexpr uint32_t kBlocks = kRamSize + kChrRamSize + kCopySize + kBatterySize;

// The smallest index i for which the pointer is table entry i / blocks at
// offset (i mod blocks) x size; 0 when none matches.
template <size_t N>
uint32_t block_index(const uint8_t* ptr, uint8_t* const (&table)[N], uint32_t blocks, uint32_t size) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    for (uint32_t i = 0; i < N * blocks; i++) {
        const uint8_t* base = table[i / blocks];
        if (base && p == reinterpret_cast<uintptr_t>(base) + (i % blocks) * size) return i;
    }
    return 0;
}

// The page an index names, or null when the saver cannot have written it:
// an entry that does not exist, or a 2 KB block beyond the entry's buffer.
uint8_t* page_at(uint32_t i) {
    if (i >= kPrgEntries * 8) return nullptr;
    uint8_t* base = cart.prg_table[i / 8];
    if (!base || (i % 8 + 1) * 2048 > cart.prg_size[i / 8]) return nullptr;
    return base + (i % 8) * 2048;
}

uint8_t* half_at(uint32_t j) {
    if (j >= kChrEntries * 2 || !cart.chr_table[j / 2]) return nullptr;
    return cart.chr_table[j / 2] + (j % 2) * 4096;
}

}  // namespace

int fc_mem_save_state() {
    SectionWriter w;
    section_begin(&w, kMemTag);
    section_bytes(&w, cart.ram, kRamSize);
    section_bytes(&w, cart.chr_ram, kChrRamSize);
    section_bytes(&w, cart.copy, kCopySize);
    section_bytes(&w, cart.battery_ram, kBatterySize);
    for (auto* p : fc_pages.page) section_u32(&w, block_index(p, cart.prg_table, 8, 2048));
    for (auto* h : fc_halves.half) section_u32(&w, block_index(h, cart.chr_table, 2, 4096));
    if (fc_mapper_save_state(&w)) return -1;
    return section_end(&w);
}

// The buffers and indexes are read into a copy; the mapper reads its words
// last and commits them only when the whole section is there, and then the
// memory takes the copy.
int fc_mem_load_state() {
    SectionReader r;
    if (section_begin(&r, kMemTag)) return -1;
    uint8_t* block = util_calloc_as<uint8_t>(kBlocks);
    if (!block) return -1;
    uint8_t* const ram = block;
    uint8_t* const chr_ram = ram + kRamSize;
    uint8_t* const copy = chr_ram + kChrRamSize;
    uint8_t* const battery = copy + kCopySize;
    section_bytes(&r, block, kBlocks);
    uint32_t pages[32], halves[2];
    section_u32s(&r, pages, 32);
    section_u32s(&r, halves, 2);
    if (fc_mapper_load_state(&r)) {
        util_free(&block);
        return -1;
    }
    std::memcpy(cart.ram, ram, kRamSize);
    std::memcpy(cart.chr_ram, chr_ram, kChrRamSize);
    std::memcpy(cart.copy, copy, kCopySize);
    std::memcpy(cart.battery_ram, battery, kBatterySize);
    // An index the saver cannot have written leaves its page or half as it is.
    for (int i = 0; i < 32; i++) {
        if (uint8_t* p = page_at(pages[i])) fc_pages.page[i] = p;
    }
    for (int j = 0; j < 2; j++) {
        if (uint8_t* h = half_at(halves[j])) fc_halves.half[j] = h;
    }
    util_free(&block);
    return 0;
}
