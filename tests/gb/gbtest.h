// tests/gb/gbtest.h - Game Boy images built by the tests: a small assembler
// with labels, cartridge images with their header, and a machine brought up
// from the bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "app/mach.h"

// Code bytes at CPU addresses of bank 0 (0x0000-0x3FFF), with labels for
// jumps and relative branches.
struct GbAsm {
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x4000, 0);
    uint32_t pc = 0x150;
    std::map<std::string, uint32_t> labels;
    struct Fix {
        uint32_t at;
        std::string label;
        bool relative;
    };
    std::vector<Fix> fixes;

    GbAsm& org(uint32_t a) { pc = a; return *this; }
    GbAsm& at(const std::string& name) { labels[name] = pc; return *this; }
    GbAsm& b(std::initializer_list<int> bytes) {
        for (int v : bytes) put(uint8_t(v));
        return *this;
    }
    // JR / JR cc to a label (0x18, 0x20, 0x28, 0x30, 0x38).
    GbAsm& jr(int opcode, const std::string& label) {
        put(uint8_t(opcode));
        fixes.push_back({pc, label, true});
        put(0);
        return *this;
    }
    // An opcode with a 16-bit operand naming a label (JP, CALL, LD rr,nn).
    GbAsm& abs(int opcode, const std::string& label) {
        put(uint8_t(opcode));
        fixes.push_back({pc, label, false});
        put(0);
        put(0);
        return *this;
    }
    // Common sequences.
    GbAsm& ldh(uint8_t reg, uint8_t value) { return b({0x3E, value, 0xE0, reg}); }  // LD A,value; LDH (reg),A
    GbAsm& halt_here() { return b({0x18, 0xFE}); }                                   // JR $
    std::vector<uint8_t> bank0();

   private:
    void put(uint8_t v) {
        if (pc < mem.size()) mem[pc] = v;
        pc++;
    }
};

// The cartridge header fields an image is built with.
struct GbSpec {
    uint8_t type = 0x00;       // 0x147
    uint8_t rom_code = 0x00;   // 0x148
    uint8_t ram_code = 0x00;   // 0x149
    uint8_t cgb = 0x00;        // 0x143 (0x80: colour support)
    uint8_t sgb = 0x00;        // 0x146 (3: Super Game Boy support)
    int banks = -1;            // ROM banks in the image; -1: as the header declares
};

// ROM banks the header code declares (0x148).
int gb_declared_banks(uint8_t code);

// An image: bank 0 from `bank0` (0x100 gets NOP; JP 0x0150 when bank0 leaves
// it empty, the interrupt vectors JR $ when they are empty), the header
// from `spec`, and every bank k >= 1 marked with k (byte 0) and k >> 8
// (byte 1).
std::vector<uint8_t> gb_image(const GbSpec& spec, std::vector<uint8_t> bank0 = {});
std::vector<uint8_t> gb_image(const GbSpec& spec, GbAsm& code);

// A program of one serial transfer: writes SB, starts the transfer with SC,
// waits for SC bit 7 to clear and stores the byte that arrived at 0xC000
// and 1 at 0xC001. On its own clock (SC bit 0) it waits a few frames first,
// so that its peer is running.
std::vector<uint8_t> gb_serial_image(uint8_t sb, uint8_t sc);

// The machine brought up from image bytes (in memory, or from a file when a
// name is given), with setting 31 = model and setting 32 = border.
struct GbBoot {
    std::vector<uint8_t> image;
    int rc = -1;
    explicit GbBoot(std::vector<uint8_t> bytes, int model = 0, int border = 0, const char* name = nullptr,
                    const char* save_path = nullptr, uint32_t flags = HOST_COMPANION_WRITE);
    ~GbBoot();
    // Runs until `count` more frames have ended (the run stops at the tick
    // end of the last one); `each` runs in every frame callback.
    void frames(int count, std::function<void()> each = nullptr);
};

// The byte at a CPU address through the page table (0xFE00 and up through
// the I/O dispatch).
uint8_t gb_peek(uint32_t address);
// A CPU data write (the bank controller, cartridge RAM, I/O or a page).
void gb_poke(uint32_t address, uint8_t value);
