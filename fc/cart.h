// fc/cart.h - the cartridge and the machine's memory: buffers, the CPU page
// table, the PPU pattern halves and the bank-switching primitives.
#pragma once

#include <cstdint>

// The pointers through which the CPU and the PPU reach memory. Each one
// addresses a whole block (2 KB for a CPU page, 4 KB for a pattern half)
// inside one of the cartridge's buffers, or is null while no cartridge is
// loaded.
struct FcCpuPages {
    uint8_t* page[32];  // page n: CPU addresses n * 2048 to n * 2048 + 2047
    uint8_t* ram;       // the 2 KB internal RAM (zero page, stack, pointers)
};

struct FcPatternHalves {
    uint8_t* half[2];   // PPU $0000-$0FFF and $1000-$1FFF
};

extern FcCpuPages fc_pages;
extern FcPatternHalves fc_halves;

int fc_mem_init();
int fc_mem_reset();
void fc_mem_fini(int save_battery);
uint32_t fc_mem_read(uint32_t address);
int fc_mem_save_state();
int fc_mem_load_state();

uint32_t fc_cart_mapper();
uint32_t fc_cart_prg_count();   // 16 KB banks
uint32_t fc_cart_chr_count();   // 8 KB banks
int fc_cart_half_writable(int half);  // 1 when the pattern half is CHR-RAM

// Bank switching: 0, or -1 when the bank does not exist.
int fc_map_prg_8k(int slot, int bank);
int fc_map_prg_16k(int slot, int bank);
int fc_map_prg_32k(int bank);
int fc_map_chr_1k(int slot, int bank);
int fc_map_chr_4k(int half, int bank);
int fc_map_chr_8k(int bank);
int fc_map_chr_ram_4k(int half, int page);
int fc_map_chr_ram_8k(int page);
int fc_map_mirroring(uint32_t value);
int fc_map_screens(uint32_t count);
