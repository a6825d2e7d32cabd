// sfc/mem.cpp - the Super Famicom cartridge and memory map: loads the image
// (dropping a copier header), decides LoROM, HiROM or interleaved HiROM from
// the image header, owns ROM, work RAM, SRAM and the register image, builds
// the 2048-page map, keeps the ".sav" battery file in step with SRAM and
// writes the memory section of the state file.
#include "sfc/mem.h"

#include "app/fio.h"
#include "app/section.h"
#include "app/util.h"
#include "sfc/video/bus.h"

uint8_t sfc_page_type[SFC_PAGES];
uint8_t* sfc_page_ptr[SFC_PAGES];

namespace {

constexpr uint32_t kPage = 8192;
constexpr uint32_t kRegsSize = 32768;
constexpr uint32_t kWramSize = 131072;
constexpr uint32_t kSramBuffer = 524288;
constexpr uint32_t kRomSize = 8388608;
constexpr uint32_t kMaxSram = 65536;
constexpr uint32_t kCopierHeader = 512;

struct SfcMemory {
    uint8_t* regs;    // the register image, also sfc_io_regs
    uint8_t* rom;     // the image without its copier header; zero past its end
    uint8_t* wram;
    uint8_t* sram;
    uint32_t is_pal;
    uint32_t map_type;
    uint32_t rom_banks;        // 8 KB banks
    uint32_t sram_size;        // bytes
    uint32_t interleave_offset;
    uint32_t loaded;           // the cartridge and its battery file were read: fini may write the file
    uint32_t keep_sav;         // a battery file that could not be taken whole: never written over
};

SfcMemory mem;

void set_page(uint32_t page, uint8_t type, uint8_t* ptr) {
    sfc_page_type[page & (SFC_PAGES - 1)] = type;
    sfc_page_ptr[page & (SFC_PAGES - 1)] = ptr;
}

// A ROM page at a byte offset of the image; offsets past the buffer (not
// produced by the maps) show its first page.
void rom_page(uint32_t page, uint32_t offset) {
    if (offset > kRomSize - kPage) offset = 0;
    set_page(page, SFC_PAGE_ROM, mem.rom + offset);
}

// SRAM pages repeat every n pages, n = the SRAM size in whole pages (1 without SRAM).
uint32_t sram_pages() {
    const uint32_t n = (mem.sram_size + kPage - 1) / kPage;
    return n ? n : 1;
}

uint32_t ceil_log2(uint32_t v) {
    uint32_t n = 0;
    while ((uint32_t(1) << n) < v) n++;
    return n;
}

// How much a header candidate at `base` (0x7FC0 or 0xFFC0) looks like one:
// a map-mode byte of the $20-$3F family (a HiROM one for the HiROM place),
// a checksum and complement that add up to $FFFF, a reset vector in ROM.
int header_score(uint32_t base, bool hirom) {
    const uint8_t* h = mem.rom + base;
    int score = 0;
    const uint8_t mode = h[0x15];
    if ((mode & 0xE0) == 0x20 && (!hirom || (mode & 1))) score++;
    if (le_u16(h + 0x1C) + le_u16(h + 0x1E) == 0xFFFF) score += 2;
    if (le_u16(h + 0x3C) >= 0x8000) score++;
    return score;
}

// The map type and the SRAM size code of the loaded image.
void detect_map(uint32_t* type, uint32_t* sram_code) {
    const uint8_t* rom = mem.rom;
    const uint32_t k = 3 + ceil_log2(mem.rom_banks);
    if (rom[0xFFD7] == k) {
        *type = SFC_MAP_HIROM;
        *sram_code = rom[0xFFD8];
        return;
    }
    if (rom[0x7FD7] == k) {
        const uint32_t mode = rom[0x7FD5] & 7;
        *type = (mode == 1 || mode == 5) ? SFC_MAP_HIROM_INTERLEAVED : SFC_MAP_LOROM;
        *sram_code = rom[0x7FD8];
        return;
    }
    // The size byte matches neither place (an overdump, a trimmed or padded
    // image): the better-looking header decides.
    const int lo = header_score(0x7FC0, false);
    const int hi = header_score(0xFFC0, true);
    if (hi > lo) {
        *type = SFC_MAP_HIROM;
        *sram_code = rom[0xFFD8];
    } else if (lo > hi) {
        const uint32_t mode = rom[0x7FD5] & 7;
        *type = (mode == 1 || mode == 5) ? SFC_MAP_HIROM_INTERLEAVED : SFC_MAP_LOROM;
        *sram_code = rom[0x7FD8];
    } else {
        *type = SFC_MAP_FORCED_LOROM;
        *sram_code = rom[0x7FD8];
    }
}

uint8_t bus_peek(uint32_t address) {
    const uint32_t page = (address >> 13) & (SFC_PAGES - 1);
    if (sfc_page_type[page] == SFC_PAGE_IO) return sfc_io_read(uint16_t(address));
    return sfc_page_ptr[page][address & 0x1FFF];
}

void release() {
    if (sfc_io_regs == mem.regs) sfc_io_regs = nullptr;
    util_free(&mem.regs);
    util_free(&mem.rom);
    util_free(&mem.wram);
    util_free(&mem.sram);
    for (uint32_t p = 0; p < SFC_PAGES; p++) set_page(p, SFC_PAGE_ROM, nullptr);
}

int fail_init() {
    fio_close_host();
    return -1;
}

}  // namespace

int sfc_mem_init() {
    release();
    mem = SfcMemory{};
    uint32_t size = fio_open_host(nullptr, 0);
    if (size == 0) return fail_init();
    // A copier header makes the size 512 bytes past a multiple of 8 KB.
    if (size % kPage == kCopierHeader) {
        uint8_t header[kCopierHeader];
        if (fio_read(header, kCopierHeader)) return fail_init();
        size -= kCopierHeader;
    }
    if (size == 0) return fail_init();
    if (size > kRomSize) {
        util_trace("ROM of %u bytes: only the first %u are loaded\n", size, kRomSize);
        size = kRomSize;
    }
    mem.rom_banks = (size + kPage - 1) / kPage;
    mem.regs = util_calloc_as<uint8_t>(kRegsSize);
    if (!mem.regs) return fail_init();
    mem.wram = util_calloc_as<uint8_t>(kWramSize);
    if (!mem.wram) return fail_init();
    mem.sram = util_calloc_as<uint8_t>(kSramBuffer);
    if (!mem.sram) return fail_init();
    mem.rom = util_calloc_as<uint8_t>(kRomSize);
    if (!mem.rom) return fail_init();
    if (fio_read(mem.rom, size)) return fail_init();
    fio_close_host();

    uint32_t sram_code = 0;
    detect_map(&mem.map_type, &sram_code);
    uint32_t sram = uint32_t(1024) << (sram_code & 31);   // shifts of 22 and more give 0
    if (sram == 1024) sram = 0;
    if (sram > kMaxSram) sram = kMaxSram;
    mem.sram_size = sram;
    // ".sav": the SRAM. A file that is there but cannot be taken whole
    // starts the SRAM empty and is left as it is.
    if (mem.sram_size) {
        uint8_t* blocks[] = {mem.sram};
        mem.keep_sav = fio_read_battery(".sav", blocks, 1, mem.sram_size) ? 1 : 0;
    }
    mem.loaded = 1;

    switch (mem.map_type) {
    case SFC_MAP_HIROM: sfc_map_hirom(); break;
    case SFC_MAP_HIROM_INTERLEAVED: sfc_map_hirom_interleaved(); break;
    default: sfc_map_lorom(); break;
    }
    sfc_io_regs = mem.regs;
    mem.is_pal = bus_peek(0x00FFD9) >= 2 ? 1 : 0;
    sfc_mem_reset();
    return 0;
}

void sfc_map_common() {
    for (uint32_t half = 0; half < 0x100; half += 0x80) {
        for (uint32_t bank = half; bank < half + 0x40; bank++) {
            set_page(bank * 8, SFC_PAGE_RAM, mem.wram);
            for (uint32_t p = 1; p < 4; p++) set_page(bank * 8 + p, SFC_PAGE_IO, mem.regs + p * kPage);
        }
    }
    const uint32_t n = sram_pages();
    for (uint32_t page = 0x380; page < 0x3C0; page++)
        set_page(page, SFC_PAGE_RAM, mem.sram + ((page - 0x380) % n) * kPage);
    for (uint32_t page = 0x3F0; page < 0x400; page++) set_page(page, SFC_PAGE_RAM, mem.wram + (page - 0x3F0) * kPage);
}

// LoROM: banks $00-$3F show 32 KB of ROM each at $8000-$FFFF; banks $40-$7F
// show the ROM from 2 MB on, each 32 KB in both halves; the upper half of
// the bus repeats the lower one.
void sfc_map_lorom() {
    for (uint32_t bank = 0; bank < 0x100; bank++) {
        const uint32_t b = bank & 0x7F;
        for (uint32_t p = 0; p < 8; p++) {
            if (b < 0x40) {
                if (p >= 4) rom_page(bank * 8 + p, b * 0x8000 + (p - 4) * kPage);
                else rom_page(bank * 8 + p, 0);   // replaced by the shared pages
            } else {
                rom_page(bank * 8 + p, 0x200000 + (b - 0x40) * 0x8000 + (p & 3) * kPage);
            }
        }
    }
    sfc_map_common();
}

namespace {

// The HiROM layout with each page's ROM offset computed by `offset_of` from
// its logical page number (bank x 8 + page, banks $40-$7F and $00-$3F from 0,
// banks $C0-$FF from `upper_base`).
template <typename F>
void map_hirom_with(uint32_t upper_base, F offset_of) {
    for (uint32_t bank = 0; bank < 0x100; bank++) {
        const uint32_t b = bank & 0x3F;
        for (uint32_t p = 0; p < 8; p++) {
            const uint32_t page = bank * 8 + p;
            if (bank < 0x40 || (bank >= 0x80 && bank < 0xC0)) {
                if (p >= 4) rom_page(page, offset_of(b * 8 + p));
                else rom_page(page, 0);   // replaced by the shared pages
            } else if (bank < 0x80) {
                rom_page(page, offset_of(b * 8 + p));
            } else {
                rom_page(page, offset_of(upper_base + b * 8 + p));
            }
        }
    }
    sfc_map_common();
    const uint32_t n = sram_pages();
    for (uint32_t bank = 0x30; bank < 0x40; bank++) {
        uint8_t* page = mem.sram + ((bank - 0x30) % n) * kPage;
        set_page(bank * 8 + 3, SFC_PAGE_RAM, page);
        set_page((bank + 0x80) * 8 + 3, SFC_PAGE_RAM, page);
    }
}

}  // namespace

// HiROM: 64 KB banks; banks $00-$3F and $80-$BF show the upper 32 KB of each;
// banks $C0-$FF show the ROM from 4 MB on when it is larger than 4 MB.
void sfc_map_hirom() {
    const uint32_t upper = mem.rom_banks > 512 ? 512 : 0;
    map_hirom_with(upper, [](uint32_t logical) { return logical * kPage; });
}

void sfc_map_hirom_interleaved() {
    mem.interleave_offset = mem.rom_banks > 512 ? 256 : 0;
    map_hirom_with(mem.interleave_offset, [](uint32_t logical) { return sfc_interleave_page(logical) * kPage; });
}

// Interleaved images store the upper 32 KB halves of the 64 KB banks first,
// then the lower halves; an image over 4 MB does so for each 4 MB part.
uint32_t sfc_interleave_page(uint32_t l) {
    const uint32_t q = (l >> 3) * 4 + (l & 3);
    const bool upper = (l & 4) != 0;
    uint32_t page;
    if (mem.interleave_offset == 0) page = upper ? q : q + mem.rom_banks / 2;
    else if (l < 256) page = upper ? q : q + 128;
    else page = upper ? q + 128 : q + 384;
    return page < kRomSize / kPage ? page : 0;
}

void sfc_mem_reset() {
    if (mem.regs) util_memset(mem.regs, 0, kRegsSize);
    sfc_wram_port_set_address(0);
}

void sfc_mem_fini() {
    // Only a cartridge whose loading completed writes its battery file.
    if (mem.loaded && mem.sram_size && !mem.keep_sav) {
        const uint8_t* blocks[] = {mem.sram};
        fio_write_battery(".sav", blocks, 1, mem.sram_size);
    }
    release();
    mem = SfcMemory{};
}

SfcCartInfo sfc_cart_info() {
    return SfcCartInfo{mem.map_type, mem.rom_banks, mem.sram_size, mem.is_pal, mem.interleave_offset};
}

uint8_t* sfc_mem_rom() { return mem.rom; }
uint8_t* sfc_mem_wram() { return mem.wram; }
uint8_t* sfc_mem_sram() { return mem.sram; }

// "SUPER FAMICOM Memory" section, little-endian, no gaps:
//   tag (20 bytes, no terminator)
//   u8  register image[32768]
//   u8  WRAM[131072]
//   u8  SRAM[n x 8192]   n = the SRAM size in whole 8 KB pages, 1 without SRAM
//   u32 WRAM port address (17 bits)
// Its length follows the cartridge's SRAM size.
namespace {
constexpr char kMemTag[] = "SUPER FAMICOM Memory";
}

uint32_t sfc_mem_state_size() { return uint32_t(sizeof kMemTag - 1) + kRegsSize + kWramSize + sram_pages() * kPage + 4; }

int sfc_mem_save_state() {
    SectionWriter w;
    if (section_begin(&w, kMemTag)) return -1;
    section_bytes(&w, mem.regs, kRegsSize);
    section_bytes(&w, mem.wram, kWramSize);
    section_bytes(&w, mem.sram, sram_pages() * kPage);
    section_u32(&w, sfc_wram_port_address());
    return section_end(&w);
}

// The blocks are read into buffers of their own and copied in only when the
// whole section has been read.
int sfc_mem_load_state() {
    if (!mem.regs) return -1;
    SectionReader r;
    if (section_begin(&r, kMemTag)) return -1;
    const uint32_t sram_bytes = sram_pages() * kPage;
    uint8_t* block = util_calloc_as<uint8_t>(kRegsSize + kWramSize + sram_bytes);
    if (!block) return -1;
    section_bytes(&r, block, kRegsSize + kWramSize + sram_bytes);
    const uint32_t port = section_read_u32(&r);
    if (section_end(&r)) {
        util_free(&block);
        return -1;
    }
    util_memcpy(mem.regs, block, kRegsSize);
    util_memcpy(mem.wram, block + kRegsSize, kWramSize);
    util_memcpy(mem.sram, block + kRegsSize + kWramSize, sram_bytes);
    util_free(&block);
    sfc_wram_port_set_address(port & 0x1FFFF);
    return 0;
}
