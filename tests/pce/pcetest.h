// tests/pce/pcetest.h - HuCards built by the tests: a small HuC6280
// assembler with labels, and the machine brought up from the bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/mach.h"

// Code and data go to bank 0, which the CPU maps at $E000 after reset;
// labels may be used before they are placed.

class HuCard {
public:
    // An image of `banks` 8 KB banks; code and data go to bank 0 from $E000.
    explicit HuCard(uint32_t banks = 1) : rom_(size_t(banks) * 0x2000, 0) {}

    uint16_t here() const { return uint16_t(0xE000 + pos_); }
    void org(uint16_t addr) { pos_ = uint32_t(addr - 0xE000); }

    void label(const std::string& name) { labels_[name] = here(); }

    // Raw bytes and words.
    void db(std::initializer_list<uint32_t> bytes) {
        for (uint32_t b : bytes) byte(b);
    }
    void db(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) byte(b);
    }
    void dw(uint32_t w) {
        byte(w);
        byte(w >> 8);
    }

    // An opcode with one or two operand bytes, or a 16-bit operand.
    void op(uint32_t opcode) { byte(opcode); }
    void op(uint32_t opcode, uint32_t b1) {
        byte(opcode);
        byte(b1);
    }
    void op(uint32_t opcode, uint32_t b1, uint32_t b2) {
        byte(opcode);
        byte(b1);
        byte(b2);
    }
    void op16(uint32_t opcode, uint32_t w) {
        byte(opcode);
        dw(w);
    }

    // Relative branch (BPL, BNE, BRA ...) to a label.
    void branch(uint32_t opcode, const std::string& target) {
        byte(opcode);
        fixups_.push_back({pos_, target, true});
        byte(0);
    }
    // BBRn / BBSn zp, label.
    void bit_branch(uint32_t opcode, uint32_t zp, const std::string& target) {
        byte(opcode);
        byte(zp);
        fixups_.push_back({pos_, target, true});
        byte(0);
    }
    // JMP, JSR or any absolute operand naming a label.
    void op_label(uint32_t opcode, const std::string& target) {
        byte(opcode);
        word_label(target);
    }
    void word_label(const std::string& target) {
        fixups_.push_back({pos_, target, false});
        dw(0);
    }

    // Common instructions.
    void lda(uint32_t imm) { op(0xA9, imm); }
    void ldx(uint32_t imm) { op(0xA2, imm); }
    void ldy(uint32_t imm) { op(0xA0, imm); }
    void sta(uint32_t addr) { op16(0x8D, addr); }
    void stz(uint32_t addr) { op16(0x9C, addr); }
    void sta_zp(uint32_t zp) { op(0x85, zp); }
    void lda_zp(uint32_t zp) { op(0xA5, zp); }
    void jmp(const std::string& target) { op_label(0x4C, target); }
    void jsr(const std::string& target) { op_label(0x20, target); }
    void bra(const std::string& target) { branch(0x80, target); }
    void bne(const std::string& target) { branch(0xD0, target); }
    void beq(const std::string& target) { branch(0xF0, target); }
    void rti() { op(0x40); }
    void rts() { op(0x60); }
    void sei() { op(0x78); }
    void cli() { op(0x58); }
    void tam(uint32_t mask) { op(0x53, mask); }
    // TII / TIA / ... source, destination, length.
    void block(uint32_t opcode, uint32_t src, uint32_t dst, uint32_t len) {
        byte(opcode);
        dw(src);
        dw(dst);
        dw(len);
    }

    // VDC register: ST0 select, ST1 low byte, ST2 high byte.
    void vdc(uint32_t reg, uint32_t value) {
        op(0x03, reg);
        op(0x13, value & 0xFF);
        op(0x23, value >> 8);
    }
    // VCE palette entry: address $0402/$0403, colour $0404/$0405.
    void colour(uint32_t index, uint32_t grb) {
        lda(index & 0xFF);
        sta(0x0402);
        lda(index >> 8);
        sta(0x0403);
        lda(grb & 0xFF);
        sta(0x0404);
        lda(grb >> 8);
        sta(0x0405);
    }
    // VRAM words from addr on, through the data port.
    void vram(uint32_t addr, const std::vector<uint16_t>& words) {
        vdc(0, addr);
        op(0x03, 2);
        for (uint16_t w : words) {
            op(0x13, w & 0xFF);
            op(0x23, w >> 8);
        }
    }
    // `count` copies of one VRAM word from addr on (a loop counting in $E0/$E1).
    void vram_fill(uint32_t addr, uint32_t word, uint32_t count) {
        const std::string loop = fresh("fill"), low = fresh("fill_low");
        vdc(0, addr);
        op(0x03, 2);
        lda(count & 0xFF);
        sta_zp(0xE0);
        lda((count >> 8) & 0xFF);
        sta_zp(0xE1);
        label(loop);
        op(0x13, word & 0xFF);
        op(0x23, word >> 8);
        lda_zp(0xE0);
        bne(low);
        op(0xC6, 0xE1);   // DEC $E1
        label(low);
        op(0xC6, 0xE0);   // DEC $E0
        lda_zp(0xE0);
        op(0x05, 0xE1);   // ORA $E1
        bne(loop);
    }
    // A label name not used before.
    std::string fresh(const std::string& base) { return base + "_" + std::to_string(fresh_++); }

    // The usual 256 x 224 display: HSR, HDR, VPR, VDW, VCR.
    void standard_display() {
        vdc(10, 0x0202);
        vdc(11, 0x031F);
        vdc(12, 0x0F02);
        vdc(13, 0x00EF);
        vdc(14, 0x0003);
    }

    // Interrupt and reset vectors at $FFF6-$FFFF of bank 0.
    void vector(uint16_t addr, const std::string& target) { vectors_[addr] = target; }

    // The finished image, labels resolved.
    std::vector<uint8_t> image() {
        std::vector<uint8_t> out = rom_;
        for (const Fixup& f : fixups_) {
            uint16_t target = find(f.target);
            if (f.relative) {
                int32_t d = int32_t(target) - int32_t(0xE000 + f.pos + 1);
                if (d < -128 || d > 127) throw std::runtime_error("branch out of range: " + f.target);
                out[f.pos] = uint8_t(d);
            } else {
                out[f.pos] = uint8_t(target);
                out[f.pos + 1] = uint8_t(target >> 8);
            }
        }
        for (const auto& [addr, target] : vectors_) {
            uint16_t t = find(target);
            out[addr - 0xE000] = uint8_t(t);
            out[addr - 0xE000 + 1] = uint8_t(t >> 8);
        }
        return out;
    }

    // Direct access to the image, e.g. data in other banks.
    std::vector<uint8_t>& rom() { return rom_; }

private:
    struct Fixup {
        uint32_t pos;
        std::string target;
        bool relative;
    };

    void byte(uint32_t b) {
        if (pos_ >= 0x2000 || pos_ >= rom_.size()) throw std::runtime_error("bank 0 is full");
        rom_[pos_++] = uint8_t(b);
    }
    uint16_t find(const std::string& name) const {
        auto it = labels_.find(name);
        if (it == labels_.end()) throw std::runtime_error("undefined label: " + name);
        return it->second;
    }

    std::vector<uint8_t> rom_;
    uint32_t pos_ = 0;
    uint32_t fresh_ = 0;
    std::map<std::string, uint16_t> labels_;
    std::vector<Fixup> fixups_;
    std::map<uint16_t, std::string> vectors_;
};

// The machine brought up from card bytes in memory, or from a file when a
// name is given (machine kind 1 forced).
struct PceBoot {
    std::vector<uint8_t> image;
    int rc = -1;
    explicit PceBoot(std::vector<uint8_t> bytes, const char* name = nullptr, const char* save_path = nullptr,
                     uint32_t flags = 1);
    ~PceBoot();
    // Runs until the machine has ended `count` more frames. With a target,
    // every frame is offered to the machine's draw entry.
    void frames(int count, FrameTarget* target = nullptr);
};


// A 32-bit surface of the given size (red 0xFF0000, green 0xFF00, blue 0xFF).
struct Surface32 {
    std::vector<uint32_t> px;
    FrameTarget t;
    Surface32(int w, int h, uint32_t flags = 0);
    uint32_t at(int x, int y) const { return px[size_t(y) * size_t(t.width) + size_t(x)]; }
};

// The 32-bit pixel of a 9-bit colour (green bits 6-8, red 3-5, blue 0-2).
uint32_t pce_rgb32(uint32_t grb);

// Frames ended so far and the size the machine gave with the last one.
extern int pce_test_frames, pce_test_width, pce_test_height;

// A card that sets up the usual 256 x 224 display with a 32 x 32 map, runs
// `extra`, switches the display on with control register `cr` and idles;
// interrupts are acknowledged and counted at zero-page byte $F0.
std::vector<uint8_t> display_card(const std::function<void(HuCard&)>& extra, uint32_t cr = 0x00C0);

// Bytes of a fixed pseudo-random sequence.
std::vector<uint8_t> random_bytes(size_t count, uint32_t seed);

// The benchmark's demo card (tests/data/pce_demo.pce).
std::vector<uint8_t> pce_demo_image();
// The demo 352 pixels wide, with a background colour change at its split and
// six PSG channels playing (tests/data/pce_wide.pce).
std::vector<uint8_t> pce_wide_image();
// The CPU busy in a loop with nothing else running (tests/data/cpu_loop.pce).
std::vector<uint8_t> pce_cpu_loop_image();

// tests/data/pce_backup.pce: adds one to backup RAM byte 0 at start; the left
// half of the picture is white (colour 0x1FF), the right half shows the new
// count: 1 red (0x038), 2 green (0x1C0), any other blue (0x007).
std::vector<uint8_t> pce_backup_image();
