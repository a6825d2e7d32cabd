// pce/mem.h - PC-Engine memory: the HuCard, RAM, backup RAM, CD RAM, mapping.
#pragma once

#include <cstdint>

// The CPU's view of the 64 KB logical space: eight 8 KB pages, each showing
// the physical bank its mapping register holds.
struct PceMap {
    uint8_t mpr[8];
    uint8_t* page[8];   // storage of the mapped bank
    uint8_t* ram;       // work RAM: zero page and stack
    // For the CPU core, per page: the address of the byte at logical address
    // A is base + A. Loads: 0 for the hardware page; stores: 0 for every
    // bank but RAM and backup RAM (those go through calls).
    uintptr_t load_base[8], store_base[8];
};

extern PceMap pce_map;
extern uint8_t* pce_bank_table[256];   // storage of every physical bank

enum {
    PCE_BANK_BACKUP = 0xF7,
    PCE_BANK_RAM = 0xF8,
    PCE_BANK_IO = 0xFF,
    PCE_BANK_SIZE = 0x2000,
    PCE_FETCH_PAD = 4,   // every bank stays readable this far past its end
};

int pce_mem_init();
void pce_mem_reset();
void pce_mem_fini();
int pce_mem_attach_cd_ram();
uint32_t pce_mem_cd_attached();   // 1 once the CD RAM is mapped
void pce_mem_write_other(uint32_t address, uint32_t value);
void pce_mem_map(int page, uint32_t bank);   // MPR[page] := bank with its storage
int pce_mem_load_state();
int pce_mem_save_state();

// For the tests: the banks read from the image and the block-switch width.
uint32_t pce_mem_rom_banks();
uint32_t pce_mem_mapper_blocks();
const uint8_t* pce_mem_rom();
uint8_t* pce_mem_backup_ram();
