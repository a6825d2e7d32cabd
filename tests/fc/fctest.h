// tests/fc/fctest.h - small iNES images built by the tests: a 6502 assembler
// with labels, the header, and a machine brought up from the bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "app/mach.h"

// Program bytes at CPU addresses, with labels for jumps and branches.
struct Asm {
    uint32_t base;              // CPU address of the first PRG byte
    std::vector<uint8_t> mem;   // the PRG image
    uint32_t pc;
    std::map<std::string, uint32_t> labels;
    struct Fix {
        uint32_t at;
        std::string label;
        int kind;  // 0 absolute word, 1 branch offset, 2 low byte, 3 high byte
    };
    std::vector<Fix> fixes;

    explicit Asm(uint32_t prg_banks = 2) : base(0x10000 - prg_banks * 0x4000), mem(prg_banks * 0x4000, 0xEA), pc(base) {}

    Asm& org(uint32_t a) { pc = a; return *this; }
    Asm& at(const std::string& name) { labels[name] = pc; return *this; }
    Asm& b(std::initializer_list<int> bytes) {
        for (int v : bytes) put(uint8_t(v));
        return *this;
    }
    // Opcode with a 16-bit operand that names a label.
    Asm& abs(int opcode, const std::string& label) {
        put(uint8_t(opcode));
        fixes.push_back({pc, label, 0});
        put(0);
        put(0);
        return *this;
    }
    Asm& abs(int opcode, uint32_t address) { return b({opcode, int(address & 0xFF), int(address >> 8)}); }
    // Branch to a label.
    Asm& br(int opcode, const std::string& label) {
        put(uint8_t(opcode));
        fixes.push_back({pc, label, 1});
        put(0);
        return *this;
    }
    // LDA #<label or #>label.
    Asm& lda_lo(const std::string& label) { put(0xA9); fixes.push_back({pc, label, 2}); put(0); return *this; }
    Asm& lda_hi(const std::string& label) { put(0xA9); fixes.push_back({pc, label, 3}); put(0); return *this; }
    // Bytes of data at the current address.
    Asm& data(const std::vector<uint8_t>& bytes) {
        for (uint8_t v : bytes) put(v);
        return *this;
    }
    // NMI, reset and IRQ vectors.
    Asm& vectors(const std::string& nmi, const std::string& reset, const std::string& irq) {
        org(0xFFFA);
        fixes.push_back({pc, nmi, 0});
        pc += 2;
        fixes.push_back({pc, reset, 0});
        pc += 2;
        fixes.push_back({pc, irq, 0});
        pc += 2;
        return *this;
    }
    std::vector<uint8_t> prg();

   private:
    void put(uint8_t v) {
        if (pc >= base && pc - base < mem.size()) mem[pc - base] = v;
        pc++;
    }
};

// An iNES image: header, optional trainer, PRG, CHR.
std::vector<uint8_t> ines(const std::vector<uint8_t>& prg, const std::vector<uint8_t>& chr, uint8_t flags6 = 0,
                          uint8_t flags7 = 0, const std::vector<uint8_t>& trainer = {});
std::vector<uint8_t> ines_header(int prg_banks, int chr_banks, uint8_t flags6 = 0, uint8_t flags7 = 0);

// 8 KB of CHR whose tile t has colour (t AND 3) in every pixel, except tile 0,
// which is transparent, and tile 0x10, whose top row alone is colour 1.
std::vector<uint8_t> chr_solid_tiles();

// A small program that the tests run as a whole machine: it waits for the
// PPU, fills the palette and the first nametable, enables rendering and NMI,
// and idles; `extra` runs once before rendering is enabled.
Asm standard_program(const std::vector<uint8_t>& palette, const std::vector<uint8_t>& extra = {},
                     uint8_t mask = 0x1E, uint8_t ctrl = 0x80);

// A mapper 4 (MMC3) program: rendering on, the scan-line IRQ at latch 5,
// whose handler acknowledges with $E000 / $E001 and counts in $10.
std::vector<uint8_t> mmc3_irq_image();

// The machine brought up from image bytes in memory (machine kind 2).
struct FcBoot {
    std::vector<uint8_t> image;
    int rc = -1;
    explicit FcBoot(std::vector<uint8_t> bytes, uint32_t flags = 2, const char* name = nullptr,
                    const char* save_path = nullptr);
    ~FcBoot();
    // Runs until the machine has ended `frames` frames (the run stops at the
    // end of the line in which the last frame ended).
    void frames(int count);
};


// Bytes of a fixed pseudo-random sequence.
std::vector<uint8_t> random_bytes(size_t count, uint32_t seed);

// The byte at a CPU address through the page table.
uint8_t cpu_peek(uint32_t address);

// The NROM demo (tests/data/nrom_demo.nes): scrolling background, 64 sprites.
std::vector<uint8_t> nrom_demo_image();
// The CPU busy in a loop with nothing else running (tests/data/cpu_loop.nes).
std::vector<uint8_t> cpu_loop_nes_image();
// Palette entry 0 is $16, or $2A while the first button is held.
std::vector<uint8_t> button_image();
