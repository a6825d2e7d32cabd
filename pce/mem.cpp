// pce/mem.cpp - PC-Engine memory: the HuCard image in 8 KB banks, the bank
// table with the mirroring of small cards, work RAM, backup RAM (".sav"),
// CD RAM, stores to card space and the block switch of cards above 1 MB.
#include "pce/mem.h"

#include <algorithm>
#include <cstring>

#include "app/fio.h"
#include "app/section.h"
#include "app/util.h"

PceMap pce_map;
uint8_t* pce_bank_table[256];

namespace {

constexpr uint32_t kRamSize = 0x8000;
constexpr uint32_t kCdRamSize = 0x40000;
constexpr uint32_t kBackupSize = 0x2000;
constexpr uint32_t kCdFirstBank = 0x68, kCdLastBank = 0x87;

struct PceMemory {
    uint8_t* io_buffer;       // behind bank 0xFF: only fetches and state files touch it
    uint8_t* backup_ram;      // bank 0xF7
    uint8_t* ram;             // banks 0xF8-0xFB
    uint8_t* rom;             // allocated_banks x 8 KB
    uint8_t* cd_ram;          // banks 0x68-0x87 once attached
    uint32_t header_size;
    uint32_t allocated_banks;
    uint32_t banks;           // bank count the mirroring works with
    uint32_t mapper_blocks;   // 512 KB blocks beyond the first 1 MB, plus one
    uint32_t cd_attached;
    uint32_t keep_sav;        // a ".sav" was there but not taken: never write over it
    uint8_t header[512];
};

PceMemory mem;

// 128 KB group of the image that physical banks 16g..16g+15 show, for cards
// of 384 KB, 512 KB and 1 MB.
constexpr uint8_t kMirror384[16] = {0, 1, 0, 2, 2, 1, 0, 2, 0, 1, 0, 2, 2, 1, 0, 2};
constexpr uint8_t kMirror512[16] = {0, 1, 2, 3, 2, 1, 2, 3, 0, 1, 2, 3, 2, 1, 2, 3};
constexpr uint8_t kMirror1M[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};

// A buffer whose last bank can be fetched from up to four bytes past its end.
uint8_t* alloc_banked(uint32_t size) { return util_calloc_as<uint8_t>(size + PCE_FETCH_PAD); }

uint8_t* card_bank(uint32_t b) {
    const uint8_t* groups = nullptr;
    switch (mem.banks) {
    case 48: groups = kMirror384; break;
    case 64: groups = kMirror512; break;
    case 128: groups = kMirror1M; break;
    default: return mem.rom + PCE_BANK_SIZE * (b % mem.banks);
    }
    return mem.rom + PCE_BANK_SIZE * (16 * groups[b / 16] + b % 16);
}

void map_cd_banks(bool attached) {
    for (uint32_t b = kCdFirstBank; b <= kCdLastBank; b++)
        pce_bank_table[b] = attached ? mem.cd_ram + PCE_BANK_SIZE * (b - kCdFirstBank) : card_bank(b);
}

void build_bank_table() {
    for (uint32_t b = 0; b < 256; b++) pce_bank_table[b] = card_bank(b);
    pce_bank_table[0xF7] = mem.backup_ram;
    for (uint32_t i = 0; i < 4; i++) pce_bank_table[0xF8 + i] = mem.ram + PCE_BANK_SIZE * i;
    pce_bank_table[0xFF] = mem.io_buffer;
}

// The page's storage and the core's bases for it, from its bank.
void set_page(int p) {
    const uint32_t bank = pce_map.mpr[p];
    uint8_t* storage = pce_bank_table[bank];
    const uintptr_t base = reinterpret_cast<uintptr_t>(storage) - uintptr_t(p) * PCE_BANK_SIZE;
    pce_map.page[p] = storage;
    pce_map.load_base[p] = bank == PCE_BANK_IO ? 0 : base;
    pce_map.store_base[p] = bank - PCE_BANK_BACKUP < 5u ? base : 0;
}

void refresh_pages() {
    for (int p = 0; p < 8; p++) set_page(p);
}

// Reads the card: an optional 512- or 128-byte copier header, then whole banks.
int read_image() {
    uint32_t size = fio_open_host(nullptr, 0);
    mem.header_size = size % PCE_BANK_SIZE;
    mem.mapper_blocks = 1;
    if (mem.header_size == 512) {
        if (fio_read(mem.header, 512)) return -1;
        mem.banks = mem.header[0];
        uint32_t blocks = mem.header[1] >> 4;
        if (mem.banks == 0x80 && blocks >= 1 && blocks <= 4) mem.mapper_blocks = blocks;
    } else if (mem.header_size == 128) {
        if (fio_read(mem.header, 128)) return -1;
        mem.banks = size / PCE_BANK_SIZE;
    } else {
        mem.header[0] = 0;
        mem.header_size = 0;
        mem.banks = size / PCE_BANK_SIZE;
    }
    // Banks past 255 cannot be reached without the block switch.
    if (mem.mapper_blocks == 1) mem.banks = std::min<uint32_t>(mem.banks, 256);
    if (mem.banks == 0) return -1;   // nothing to map
    mem.allocated_banks = (mem.mapper_blocks - 1) * 64 + mem.banks;
    mem.rom = alloc_banked(mem.allocated_banks * PCE_BANK_SIZE);
    if (!mem.rom) return -1;
    if (fio_read(mem.rom, mem.allocated_banks * PCE_BANK_SIZE)) return -1;
    return 0;
}

// Backup RAM from ".sav"; a file that is there but cannot be taken whole is
// kept untouched for this run.
void read_backup_ram() {
    uint8_t* blocks[] = {mem.backup_ram};
    mem.keep_sav = fio_read_battery(".sav", blocks, 1, kBackupSize) ? 1 : 0;
}

void free_buffers() {
    util_free(&mem.io_buffer);
    util_free(&mem.backup_ram);
    util_free(&mem.cd_ram);
    util_free(&mem.ram);
    util_free(&mem.rom);
}

void write_backup_ram() {
    if (!mem.backup_ram || mem.keep_sav) return;
    bool used = std::any_of(mem.backup_ram, mem.backup_ram + kBackupSize, [](uint8_t b) { return b != 0; });
    if (!used) return;
    const uint8_t* blocks[] = {mem.backup_ram};
    fio_write_battery(".sav", blocks, 1, kBackupSize);
}

}  // namespace

int pce_mem_init() {
    free_buffers();
    mem = PceMemory{};
    mem.io_buffer = alloc_banked(PCE_BANK_SIZE);
    mem.backup_ram = alloc_banked(kBackupSize);
    mem.ram = alloc_banked(kRamSize);
    mem.cd_ram = alloc_banked(kCdRamSize);
    if (!mem.io_buffer || !mem.backup_ram || !mem.ram || !mem.cd_ram) return -1;
    int rc = read_image();
    fio_close_host();
    if (rc) {
        util_trace("  HuCard read failed");
        return -1;
    }
    read_backup_ram();
    fio_close_host();
    build_bank_table();
    pce_map.ram = mem.ram;
    pce_mem_reset();
    mem.cd_attached = 0;
    return 0;
}

void pce_mem_reset() {
    pce_map.mpr[0] = PCE_BANK_IO;
    pce_map.mpr[1] = PCE_BANK_RAM;
    for (int p = 2; p < 8; p++) pce_map.mpr[p] = 0;
    refresh_pages();
}

void pce_mem_map(int page, uint32_t bank) {
    pce_map.mpr[page] = uint8_t(bank);
    set_page(page);
}

int pce_mem_attach_cd_ram() {
    map_cd_banks(true);
    refresh_pages();
    mem.cd_attached = 1;
    return 0;
}

uint32_t pce_mem_cd_attached() { return mem.cd_attached; }

void pce_mem_write_other(uint32_t address, uint32_t value) {
    address &= 0xFFFF;
    uint32_t page = address >> 13;
    uint32_t bank = pce_map.mpr[page];
    if (mem.cd_attached && bank >= kCdFirstBank && bank <= kCdLastBank) {
        pce_map.page[page][address & 0x1FFF] = uint8_t(value);
        return;
    }
    // Card space: the image never changes. Cards above 1 MB switch the 512 KB
    // block that banks 0x40-0x7F show with a store to $FFF0-$FFF3.
    if (mem.mapper_blocks <= 1 || address < 0xFFF0 || address > 0xFFF3) return;
    uint32_t first = 64 * ((address & 3) + 1);
    if (first + 64 > mem.allocated_banks) return;   // a block the image does not have
    for (uint32_t i = 0; i < 64; i++) pce_bank_table[0x40 + i] = mem.rom + PCE_BANK_SIZE * (first + i);
    refresh_pages();   // pages already showing banks 0x40-0x7F show the new block
}

void pce_mem_fini() {
    write_backup_ram();
    free_buffers();
    std::memset(pce_bank_table, 0, sizeof pce_bank_table);
    pce_map = PceMap{};
}

// "PC-Engine Memory" section, little-endian:
//   tag "PC-Engine Memory" (16 bytes, no terminator)
//   u32 cd_attached
//   u8  backup_ram[8192]
//   u8  ram[32768]
//   u8  io_buffer[8192]
//   u8  cd_ram[262144]    only when cd_attached is non-zero
//   u8  mpr[8]
int pce_mem_save_state() {
    SectionWriter w;
    section_begin(&w, "PC-Engine Memory");
    section_u32(&w, mem.cd_attached);
    section_bytes(&w, mem.backup_ram, kBackupSize);
    section_bytes(&w, mem.ram, kRamSize);
    section_bytes(&w, mem.io_buffer, PCE_BANK_SIZE);
    if (mem.cd_attached) section_bytes(&w, mem.cd_ram, kCdRamSize);
    section_bytes(&w, pce_map.mpr, 8);
    return section_end(&w);
}

// Every field is read before anything is changed; the CD banks follow the
// loaded flag, so that a store into them never lands in the card image.
int pce_mem_load_state() {
    SectionReader r;
    if (section_begin(&r, "PC-Engine Memory")) return -1;
    uint32_t attached = 0;
    section_u32(&r, &attached);
    attached = attached ? 1 : 0;   // CD RAM follows: a size, so only 0 or 1
    uint8_t* backup = util_calloc_as<uint8_t>(kBackupSize);
    uint8_t* ram = util_calloc_as<uint8_t>(kRamSize);
    uint8_t* io = util_calloc_as<uint8_t>(PCE_BANK_SIZE);
    uint8_t* cd = attached ? util_calloc_as<uint8_t>(kCdRamSize) : nullptr;
    uint8_t mpr[8];
    int rc = -1;
    if (backup && ram && io && (cd || !attached)) {
        section_bytes(&r, backup, kBackupSize);
        section_bytes(&r, ram, kRamSize);
        section_bytes(&r, io, PCE_BANK_SIZE);
        if (attached) section_bytes(&r, cd, kCdRamSize);
        section_bytes(&r, mpr, 8);
        rc = section_end(&r);
    }
    if (rc == 0) {
        std::memcpy(mem.backup_ram, backup, kBackupSize);
        std::memcpy(mem.ram, ram, kRamSize);
        std::memcpy(mem.io_buffer, io, PCE_BANK_SIZE);
        if (attached) std::memcpy(mem.cd_ram, cd, kCdRamSize);
        if (attached != mem.cd_attached) map_cd_banks(attached);
        mem.cd_attached = attached;
        std::memcpy(pce_map.mpr, mpr, 8);
        refresh_pages();
    }
    util_free(&backup);
    util_free(&ram);
    util_free(&io);
    util_free(&cd);
    return rc;
}

uint32_t pce_mem_rom_banks() { return mem.allocated_banks; }
uint32_t pce_mem_mapper_blocks() { return mem.mapper_blocks; }
const uint8_t* pce_mem_rom() { return mem.rom; }
uint8_t* pce_mem_backup_ram() { return mem.backup_ram; }
