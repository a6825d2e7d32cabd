// gb/mem.h - the Game Boy's memory: the cartridge image and its header, the
// page pool and page table, the bank controllers, the colour models' VRAM and
// work-RAM banks, battery RAM and settings 31-36.
#pragma once

#include <cstdint>

int gb_mem_init();
void gb_mem_reset();
int gb_mem_load_state();
int gb_mem_save_state();
// Frees everything; writes ".sav" and ".tim" first when `write_files` is set
// (the machine came up) and the host allows companion files.
void gb_mem_fini(int write_files);

// CPU writes to 0x0000-0x7FFF (the bank controller) and 0xA000-0xBFFF.
void gb_mbc_write(uint32_t address, uint32_t value);
void gb_cart_ram_write(uint32_t address, uint32_t value);

void gb_select_rom_bank(int32_t bank);
void gb_select_ram_bank(int32_t bank);
void gb_select_rtc_reg(int32_t reg);
void gb_select_vram_bank(int32_t bank);  // colour models only
void gb_select_wram_bank(int32_t bank);  // colour models only

uint32_t gb_svbk_read(uint32_t address);
void gb_svbk_write(uint32_t address, uint32_t value);

int gb_mem_get_setting(int id);
void gb_mem_set_setting(int id, int value);

// VRAM bank 0 or 1 (8192 bytes each), null while no cartridge is loaded.
uint8_t* gb_vram_bank(int bank);

// A byte of the cartridge header (bank 0), 0 while no cartridge is loaded.
uint32_t gb_header_byte(uint32_t address);
