// tests/gb/gbtest.cpp - image builders and the machine fixture of the tests.
#include "gb/gbtest.h"

#include <stdexcept>

#include "gb/gb.h"
#include "gb/machine.h"
#include "gb/mem.h"
#include "support/testutil.h"

// Labels are resolved only here, so a jump may name a label placed later. The patched operand
// bytes are overwritten, not added to, so a second call gives the same bytes.
std::vector<uint8_t> GbAsm::bank0() {
    for (const Fix& f : fixes) {
        auto it = labels.find(f.label);
        if (it == labels.end()) throw std::runtime_error("undefined label " + f.label);
        const uint32_t target = it->second;
        if (f.relative) {
            // A relative branch counts from the byte after its operand: in a loop at 0x150 with a
            // two-byte body, the operand is at 0x153, so the offset is 0x150 - 0x154 = -4, stored
            // as 0xFC.
            const int off = int(target) - int(f.at + 1);
            if (off < -128 || off > 127) throw std::runtime_error("branch out of range: " + f.label);
            mem.at(f.at) = uint8_t(off);
        } else {
            mem.at(f.at) = uint8_t(target);
            mem.at(f.at + 1) = uint8_t(target >> 8);
        }
    }
    return mem;
}

int gb_declared_banks(uint8_t code) {
    // Code 0 gives 2 banks of 16 KB, code 8 gives 512 (8 MB).
    if (code <= 8) return 2 << code;
    if (code == 0x52) return 72;
    if (code == 0x53) return 80;
    if (code == 0x54) return 96;
    return 2;
}

std::vector<uint8_t> gb_image(const GbSpec& spec, std::vector<uint8_t> bank0) {
    const int banks = spec.banks >= 0 ? spec.banks : gb_declared_banks(spec.rom_code);
    std::vector<uint8_t> img(size_t(banks > 0 ? banks : 1) * 0x4000, 0);
    bank0.resize(0x4000, 0);
    // A vector counts as empty when its first two bytes are both zero, so a handler that opens
    // with two NOPs would be replaced.
    for (uint32_t v = 0x40; v <= 0x60; v += 8)
        if (!bank0[v] && !bank0[v + 1]) {
            bank0[v] = 0x18;
            bank0[v + 1] = 0xFE;
        }
    if (!bank0[0x100] && !bank0[0x101]) {
        const uint8_t entry[4] = {0x00, 0xC3, 0x50, 0x01};
        for (int i = 0; i < 4; i++) bank0[0x100 + size_t(i)] = entry[i];
    }
    // The header goes in after the code and overwrites whatever the program placed at these
    // addresses.
    bank0[0x143] = spec.cgb;
    bank0[0x146] = spec.sgb;
    bank0[0x147] = spec.type;
    bank0[0x148] = spec.rom_code;
    bank0[0x149] = spec.ram_code;
    for (size_t i = 0; i < 0x4000 && i < img.size(); i++) img[i] = bank0[i];
    for (int k = 1; k < banks; k++) {
        // Bank 300 is marked 0x2C, 0x01.
        img[size_t(k) * 0x4000] = uint8_t(k);
        img[size_t(k) * 0x4000 + 1] = uint8_t(k >> 8);
    }
    if (banks <= 0) img.clear();
    return img;
}

std::vector<uint8_t> gb_image(const GbSpec& spec, GbAsm& code) { return gb_image(spec, code.bank0()); }

std::vector<uint8_t> gb_serial_image(uint8_t sb, uint8_t sc) {
    GbAsm a;
    if (sc & 1) {
        // 0x4000 rounds of 7 machine cycles are 114688 cycles, about six and a half frames of
        // 17556.
        a.b({0x01, 0x00, 0x40});                                // LD BC,0x4000
        a.at("delay").b({0x0B, 0x78, 0xB1}).jr(0x20, "delay");  // DEC BC; LD A,B; OR C; JR NZ
    }
    a.ldh(0x01, sb).ldh(0x02, sc);
    a.at("wait").b({0xF0, 0x02, 0xCB, 0x7F}).jr(0x20, "wait");  // LDH A,(SC); BIT 7,A; JR NZ
    a.b({0xF0, 0x01, 0xEA, 0x00, 0xC0});                          // LDH A,(SB); LD (0xC000),A
    a.b({0x3E, 0x01, 0xEA, 0x01, 0xC0}).halt_here();              // LD A,1; LD (0xC001),A
    return gb_image(GbSpec{}, a);
}

namespace {
int frames_left = 0;
std::function<void()> frame_hook;
int count_frame(int, int) {
    // The hook runs before the count goes down, so it also sees the last frame; with a count of 0
    // the run still lasts one frame.
    if (frame_hook) frame_hook();
    if (--frames_left <= 0) fw.mach_running = 0;
    return 0;
}
}  // namespace

GbBoot::GbBoot(std::vector<uint8_t> bytes, int model, int border, const char* name, const char* save_path,
               uint32_t flags)
    : image(std::move(bytes)) {
    reset_framework();
    gb_set_setting(31, model);
    gb_set_setting(32, border);
    // The host gets the member `image`, since `bytes` has already been moved from.
    MachineHost h = name ? make_file_host(name, save_path, count_frame, flags)
                         : make_memory_host(image, count_frame, flags);
    activate_host(h);
    fw.mach_kind = MACH_GB;
    rc = gb_init();
    fw.machine_up = rc == 0;
}

GbBoot::~GbBoot() {
    gb_fini();
    frame_hook = nullptr;
    reset_framework();
}

void GbBoot::frames(int count, std::function<void()> each) {
    frames_left = count;
    frame_hook = std::move(each);
    gb_run();
    // Dropped at once, because the hook may hold references to the caller's locals.
    frame_hook = nullptr;
}

uint8_t gb_peek(uint32_t address) {
    address &= 0xFFFF;
    if (address >= 0xFE00) return uint8_t(gb_io_read(address));
    // Pages are 4 KB: 0xC001 is byte 1 of page 12.
    return gb_pages.page[address >> 12][address & 0xFFF];
}

void gb_poke(uint32_t address, uint8_t value) {
    address &= 0xFFFF;
    // Addresses below 0x8000 reach the bank controller as commands, so a poke there never goes
    // through the page table.
    if (address < 0x8000) gb_mbc_write(address, value);
    else if (address >= 0xA000 && address < 0xC000) gb_cart_ram_write(address, value);
    else if (address >= 0xFE00) gb_io_write(address, value);
    else gb_pages.page[address >> 12][address & 0xFFF] = value;
}
