// sfc/mem.h - the Super Famicom's memories and its 24-bit bus: the cartridge
// with its SRAM and battery file, work RAM, the register image, the page map
// that every CPU access, the stack, the vectors and the video's DMA go
// through, and the routing of the I/O pages to the units that own them.
#pragma once

#include <cstdint>

enum { SFC_PAGE_RAM = 0, SFC_PAGE_ROM = 1, SFC_PAGE_IO = 2 };
enum { SFC_PAGES = 2048 };   // 8 KB pages of the 24-bit address space

enum {
    SFC_MAP_LOROM = 0,
    SFC_MAP_HIROM = 1,
    SFC_MAP_HIROM_INTERLEAVED = 3,
    SFC_MAP_FORCED_LOROM = 4,
};

// Page of an address: (address >> 13) AND 0x7FF; offset: address AND 0x1FFF.
// RAM pages are read and written through their pointer, ROM pages read
// through it (writes dropped), I/O pages go to sfc_io_read / sfc_io_write
// with the low 16 bits of the address.
extern uint8_t sfc_page_type[SFC_PAGES];
extern uint8_t* sfc_page_ptr[SFC_PAGES];

// What the memory unit knows of the cartridge.
struct SfcCartInfo {
    uint32_t map_type;         // SFC_MAP_*
    uint32_t rom_banks;        // 8 KB banks loaded
    uint32_t sram_size;        // bytes, 0 without SRAM, at most 65536
    uint32_t is_pal;           // header region 2 or above
    uint32_t interleave_offset;
};

int sfc_mem_init();
void sfc_mem_reset();
void sfc_mem_fini();
int sfc_mem_load_state();
int sfc_mem_save_state();
uint32_t sfc_mem_state_size();   // bytes of the memory section for this cartridge
SfcCartInfo sfc_cart_info();

void sfc_map_lorom();
void sfc_map_hirom();
void sfc_map_hirom_interleaved();
void sfc_map_common();
uint32_t sfc_interleave_page(uint32_t logical);

// The memories themselves (null before init): tests and the bus look inside.
uint8_t* sfc_mem_rom();
uint8_t* sfc_mem_wram();
uint8_t* sfc_mem_sram();

// The I/O pages: a bank-local register address $0000-$7FFF.
uint8_t sfc_io_read(uint16_t address);
void sfc_io_write(uint16_t address, uint8_t value);

// The work-RAM port $2180-$2183 and its 17-bit address.
uint8_t sfc_wram_port_read(uint16_t address);
void sfc_wram_port_write(uint16_t address, uint8_t value);
uint32_t sfc_wram_port_address();
void sfc_wram_port_set_address(uint32_t address);
