// tests/fc/fctest.cpp - image builders and the machine fixture of the tests.
#include "fc/fctest.h"

#include <stdexcept>

#include "app/fio.h"
#include "fc/cart.h"
#include "fc/fc.h"
#include "fc/ppu.h"
#include "support/testutil.h"

// Patches the operands noted in `fixes` once the labels have addresses, so a jump may name a label
// placed after it. An unknown label throws, and so does an operand outside the image, through the
// bounds check of mem.at().
std::vector<uint8_t> Asm::prg() {
    for (const Fix& f : fixes) {
        auto it = labels.find(f.label);
        if (it == labels.end()) throw std::runtime_error("undefined label " + f.label);
        uint32_t target = it->second;
        uint32_t i = f.at - base;
        switch (f.kind) {
        case 0:
            mem.at(i) = uint8_t(target);
            mem.at(i + 1) = uint8_t(target >> 8);
            break;
        case 1: {
            // The CPU counts from the byte after the operand. In standard_program the BPL operand
            // lies at $C009 and w1 at $C005: $C005 - $C00A = -5, stored as 0xFB.
            int off = int(target) - int(f.at + 1);
            if (off < -128 || off > 127) throw std::runtime_error("branch out of range: " + f.label);
            mem.at(i) = uint8_t(off);
            break;
        }
        case 2: mem.at(i) = uint8_t(target); break;
        case 3: mem.at(i) = uint8_t(target >> 8); break;
        }
    }
    return mem;
}

std::vector<uint8_t> ines_header(int prg_banks, int chr_banks, uint8_t flags6, uint8_t flags7) {
    return {'N', 'E', 'S', 0x1A, uint8_t(prg_banks), uint8_t(chr_banks), flags6, flags7, 0, 0, 0, 0, 0, 0, 0, 0};
}

std::vector<uint8_t> ines(const std::vector<uint8_t>& prg, const std::vector<uint8_t>& chr, uint8_t flags6,
                          uint8_t flags7, const std::vector<uint8_t>& trainer) {
    if (!trainer.empty()) flags6 |= 4;
    // The divisions drop a remainder, so a partial bank is appended below but not counted in the
    // header; an empty PRG gives count 0.
    std::vector<uint8_t> img = ines_header(int(prg.size() / 0x4000), int(chr.size() / 0x2000), flags6, flags7);
    img.insert(img.end(), trainer.begin(), trainer.end());
    img.insert(img.end(), prg.begin(), prg.end());
    img.insert(img.end(), chr.begin(), chr.end());
    return img;
}

std::vector<uint8_t> chr_solid_tiles() {
    std::vector<uint8_t> chr(0x2000, 0);
    for (int half = 0; half < 2; half++) {
        for (int t = 1; t < 256; t++) {
            // Byte r holds the low colour bit of a row and byte r + 8 the high one: tile 6 has
            // colour 2, so its first eight bytes are 0 and the next eight 0xFF.
            int c = t & 3;
            uint8_t* p = &chr[size_t(half * 0x1000 + t * 16)];
            for (int r = 0; r < 8; r++) {
                p[r] = (c & 1) ? 0xFF : 0;
                p[r + 8] = (c & 2) ? 0xFF : 0;
            }
        }
        uint8_t* p = &chr[size_t(half * 0x1000 + 0x10 * 16)];
        for (int r = 0; r < 16; r++) p[r] = 0;
        p[0] = 0xFF;
    }
    return chr;
}

Asm standard_program(const std::vector<uint8_t>& palette, const std::vector<uint8_t>& extra, uint8_t mask,
                     uint8_t ctrl) {
    Asm a;
    a.org(0xC000).at("reset");
    a.b({0x78, 0xD8, 0xA2, 0xFF, 0x9A});       // SEI; CLD; LDX #$FF; TXS
    a.at("w1").abs(0x2C, 0x2002).br(0x10, "w1");  // BIT $2002; BPL w1
    a.b({0xA9, 0x3F}).abs(0x8D, 0x2006);       // LDA #$3F; STA $2006
    a.b({0xA9, 0x00}).abs(0x8D, 0x2006);       // LDA #$00; STA $2006
    for (uint8_t v : palette) a.b({0xA9, v}).abs(0x8D, 0x2007);  // LDA #v; STA $2007
    a.data(extra);
    // $2005 shares its write toggle and address register with $2006, so the scroll is set after
    // the palette and `extra` have finished with $2006 and $2007.
    a.b({0xA9, 0x00}).abs(0x8D, 0x2005).abs(0x8D, 0x2005);  // LDA #0; STA $2005 twice
    a.b({0xA9, ctrl}).abs(0x8D, 0x2000);       // LDA #ctrl; STA $2000
    a.b({0xA9, mask}).abs(0x8D, 0x2001);       // LDA #mask; STA $2001
    a.at("idle").abs(0x4C, "idle");            // JMP idle
    a.at("nmi").b({0x40});                     // RTI
    a.vectors("nmi", "reset", "nmi");
    return a;
}

std::vector<uint8_t> mmc3_irq_image() {
    Asm a;
    a.org(0xC000).at("reset");
    a.b({0x78, 0xD8, 0xA2, 0xFF, 0x9A, 0xA9, 0x00, 0x85, 0x10});  // SEI CLD LDX #$FF TXS LDA #0 STA $10
    a.b({0xA9, 0x18}).abs(0x8D, 0x2001);                        // rendering on
    a.b({0xA9, 0x05}).abs(0x8D, 0xC001).abs(0x8D, 0xE000).abs(0x8D, 0xE001);
    a.b({0x58});                                                 // CLI
    a.at("idle").abs(0x4C, "idle");
    a.at("irq").b({0x48}).abs(0x8D, 0xE000).abs(0x8D, 0xE001).b({0xE6, 0x10, 0x68, 0x40});  // PHA ... INC $10 PLA RTI
    a.at("nmi").b({0x40});
    a.vectors("nmi", "reset", "irq");
    return ines(a.prg(), chr_solid_tiles(), 0x40);
}

namespace {
// Shared by FcBoot::frames and the host's callback, which has no argument to carry it.
int frames_left = 0;
int count_frame(int, int) {
    // A count of 0 or less also stops at the first frame that ends.
    if (--frames_left <= 0) fw.mach_running = 0;
    return 0;
}
}  // namespace

// With a `name` the host reads that file and `bytes` plays no part. Otherwise it is built from the
// member `image`, because `bytes` has already been moved from. A failing fc_init shows only in
// `rc`, which the test must check.
FcBoot::FcBoot(std::vector<uint8_t> bytes, uint32_t flags, const char* name, const char* save_path)
    : image(std::move(bytes)) {
    reset_framework();
    MachineHost h = name ? make_file_host(name, save_path, count_frame, flags)
                         : make_memory_host(image, count_frame, flags);
    activate_host(h);
    fw.mach_kind = MACH_FC;
    rc = fc_init();
}

FcBoot::~FcBoot() {
    fc_fini();
    reset_framework();
}

void FcBoot::frames(int count) {
    frames_left = count;
    fc_run();
}

std::vector<uint8_t> random_bytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> v(count);
    // Bits 16-23 are taken because the low bits of such a generator repeat after short periods;
    // the unsigned product wraps modulo 2^32.
    for (auto& b : v) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    return v;
}

uint8_t cpu_peek(uint32_t address) { return uint8_t(fc_mem_read(address)); }
