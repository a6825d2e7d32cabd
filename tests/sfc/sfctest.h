// tests/sfc/sfctest.h - Super Famicom images built by the tests (a header, the
// vectors, code at CPU addresses), programs assembled with ca65 at build
// time, and the machine brought up from image bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/mach.h"

// A cartridge image: ROM bytes with the header at $FFC0 of bank 0 (offset
// 0x7FC0 for LoROM, 0xFFC0 for HiROM), the vectors after it, and code or
// data placed at CPU addresses of banks $00-$3F.
struct Cart {
    bool hirom = false;
    std::vector<uint8_t> rom;

    // `size` bytes of ROM; the header names the size code for it (3 + ceil(log2(8 KB banks))).
    explicit Cart(uint32_t size = 0x8000, bool hirom_map = false);
    uint32_t header_base() const { return hirom ? 0xFFC0 : 0x7FC0; }
    uint32_t offset_of(uint32_t cpu_address) const;   // banks $00-$3F (and $80-$BF), $8000-$FFFF

    Cart& size_code(uint8_t k);
    Cart& sram_code(uint8_t code);
    Cart& region(uint8_t code);
    Cart& map_mode(uint8_t mode);
    Cart& checksum_pair(uint16_t complement, uint16_t checksum);
    // Native COP, BRK, NMI, IRQ; emulation COP, NMI, RESET, IRQ/BRK.
    Cart& vectors(uint16_t cop, uint16_t brk, uint16_t nmi, uint16_t irq, uint16_t ecop, uint16_t enmi,
                  uint16_t reset, uint16_t eirq);
    Cart& put(uint32_t cpu_address, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> bytes() const { return rom; }
};

// Where the test cartridges' vectors lead (each to its own STP).
enum : uint16_t {
    kVecCop = 0x9000, kVecBrk = 0x9100, kVecNmi = 0x9200, kVecIrq = 0x9300,
    kVecECop = 0x9400, kVecENmi = 0x9500, kVecReset = 0x8000, kVecEIrq = 0x9600,
};
// A 32 KB LoROM cartridge with those vectors and an STP at each target.
Cart vector_cart();

// An image assembled from tests/sfc/progs/<name>.s at build time.
std::vector<uint8_t> program_image(const std::string& name);

// The machine brought up from image bytes in memory (machine kind 4), or
// from a file when `file` is given (companion files then live beside it).
struct SfcBoot {
    std::vector<uint8_t> image;
    int rc = -1;
    explicit SfcBoot(std::vector<uint8_t> bytes, int (*callback)(int, int) = nullptr);
    SfcBoot(const std::string& file, int (*callback)(int, int), uint32_t flags);
    ~SfcBoot();
    // Runs until `count` more frames have reached the host (the run stops
    // at the end of the event pass in which the last one arrived).
    void frames(int count);
};

// Writes `bytes` to `path` and returns the path: an image read from a file,
// which is what state files and companion files need.
std::string staged_image(const std::string& path, const std::vector<uint8_t>& bytes);

// Frames handed to the host since the last SfcBoot (counted by its callback).
extern int sfc_test_frames;

// A byte of the bus through the page map (I/O pages through the I/O read).
uint8_t bus_peek(uint32_t address);
void bus_poke(uint32_t address, uint8_t value);   // RAM pages only
// A little-endian word of work RAM.
uint32_t wram_word(uint32_t offset);

std::vector<uint8_t> random_bytes(size_t count, uint32_t seed);
