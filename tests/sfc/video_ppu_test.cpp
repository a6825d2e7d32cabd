// tests/sfc/video_ppu_test.cpp - the picture unit's registers and ports as
// the CPU sees them: VRAM, CGRAM and OAM ports, latches, the multiplier and
// divider, the interrupt flag registers and the catch-up rule.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "app/mach.h"
#include "sfc/video/state.h"
#include "sfc/video/video.h"
#include "sfc/videobus.h"

namespace {

uint16_t vram_word(uint32_t w) { return uint16_t(sfc_video.vram[2 * w] | sfc_video.vram[2 * w + 1] << 8); }

class SfcPpu : public SfcVideoTest {
   protected:
    void vram_address(uint16_t a) {
        w(0x2116, uint8_t(a));
        w(0x2117, uint8_t(a >> 8));
    }
    void put_word(uint16_t a, uint16_t value) {
        sfc_video.vram[2 * a] = uint8_t(value);
        sfc_video.vram[2 * a + 1] = uint8_t(value >> 8);
    }
    uint16_t read_pair() {
        const uint8_t lo = r(0x2139);
        return uint16_t(lo | r(0x213A) << 8);
    }
};

TEST_F(SfcPpu, VramWritesStepByVmain) {
    // Two pairs (0x11, 0x22) and (0x33, 0x44) written through $2118/$2119 at
    // word 0x2000: which words they land in.
    struct Case {
        uint8_t vmain;
        std::map<uint16_t, uint16_t> words;
    };
    const Case cases[] = {
        {0x80, {{0x2000, 0x2211}, {0x2001, 0x4433}}},                    // step after the high byte
        {0x00, {{0x2000, 0x0011}, {0x2001, 0x2233}, {0x2002, 0x4400}}},  // step after the low byte
        {0x81, {{0x2000, 0x2211}, {0x2020, 0x4433}}},                    // 32 words
        {0x82, {{0x2000, 0x2211}, {0x2080, 0x4433}}},                    // 128 words
        {0x83, {{0x2000, 0x2211}, {0x2080, 0x4433}}},
        {0x87, {{0x2000, 0x2211}, {0x2008, 0x4433}}},                    // remap forces a step of 1
    };
    for (const Case& c : cases) {
        sfc_video_reset();
        w(0x2115, c.vmain);
        vram_address(0x2000);
        for (uint8_t b : {0x11, 0x22, 0x33, 0x44}) w((b == 0x11 || b == 0x33) ? 0x2118 : 0x2119, b);
        for (uint32_t a = 0; a < 0x8000; a++) {
            const auto it = c.words.find(uint16_t(a));
            EXPECT_EQ(vram_word(a), it == c.words.end() ? 0 : it->second) << std::hex << "vmain " << int(c.vmain)
                                                                          << " word " << a;
        }
    }
}

TEST_F(SfcPpu, VramRemapRotatesTheLowAddressBits) {
    struct Case {
        uint8_t vmain;
        uint16_t address, word;
    };
    const Case cases[] = {
        {0x84, 0x00E5, 0x002F},   // aaaaaaaBBBccccc -> aaaaaaacccccBBB
        {0x84, 0x7F01, 0x7F08},
        {0x88, 0x01C1, 0x000F},   // six-bit c
        {0x88, 0x3FC1, 0x3E0F},
        {0x8C, 0x0381, 0x000F},   // seven-bit c
        {0x8C, 0x7FFF, 0x7FFF},
    };
    for (const Case& c : cases) {
        sfc_video_reset();
        w(0x2115, c.vmain);
        vram_address(c.address);
        w(0x2118, 0xCD);
        w(0x2119, 0xAB);
        EXPECT_EQ(vram_word(c.word), 0xABCD) << std::hex << int(c.vmain) << " " << c.address;
        EXPECT_EQ(sfc_video.vram_address, (c.address + 1) & 0x7FFF);   // the address itself steps by 1
    }
}

TEST_F(SfcPpu, VramAddressStaysInFifteenBits) {
    w(0x2115, 0x80);
    vram_address(0xFFFF);   // bit 15 dropped
    EXPECT_EQ(sfc_video.vram_address, 0x7FFF);
    w(0x2118, 1);
    w(0x2119, 2);
    EXPECT_EQ(vram_word(0x7FFF), 0x0201);
    EXPECT_EQ(sfc_video.vram_address, 0);
}

TEST_F(SfcPpu, VramReadsPrefetchAfterTheAddressIsSet) {
    put_word(0x1000, 0x1111);
    put_word(0x1001, 0x2222);
    put_word(0x1002, 0x3333);
    w(0x2115, 0x80);
    vram_address(0x1000);
    EXPECT_EQ(read_pair(), 0x1111);   // the word at the address
    EXPECT_EQ(read_pair(), 0x1111);   // then the word before the current address
    EXPECT_EQ(read_pair(), 0x2222);
    EXPECT_EQ(sfc_video.vram_address, 0x1003);

    // Stepping on the low byte: the high byte of the same read comes from
    // the word before the stepped address.
    w(0x2115, 0x00);
    vram_address(0x1001);
    EXPECT_EQ(r(0x2139), 0x22);
    EXPECT_EQ(r(0x213A), 0x22);
    EXPECT_EQ(r(0x2139), 0x22);
    EXPECT_EQ(sfc_video.vram_address, 0x1003);

    // Reading below word 0 wraps to the top of VRAM.
    put_word(0x7FFF, 0xBEEF);
    w(0x2115, 0x80);
    vram_address(0);
    read_pair();
    vram_address(0);
    sfc_video.vram_prefetch = 0;
    EXPECT_EQ(read_pair(), 0xBEEF);
}

TEST_F(SfcPpu, VramWriteInvalidatesOnlyTheTilesItTouches) {
    std::memset(sfc_video.valid_2bpp, 1, SFC_TILES_2BPP);
    std::memset(sfc_video.valid_4bpp, 1, SFC_TILES_4BPP);
    std::memset(sfc_video.valid_8bpp, 1, SFC_TILES_8BPP);
    w(0x2115, 0x80);
    vram_address(0x1234);
    w(0x2119, 0x55);   // one byte of word 0x1234
    for (int n = 0; n < SFC_TILES_2BPP; n++) EXPECT_EQ(sfc_video.valid_2bpp[n], n == 582 ? 0 : 1) << n;
    for (int n = 0; n < SFC_TILES_4BPP; n++) EXPECT_EQ(sfc_video.valid_4bpp[n], n == 291 ? 0 : 1) << n;
    for (int n = 0; n < SFC_TILES_8BPP; n++) EXPECT_EQ(sfc_video.valid_8bpp[n], n == 145 ? 0 : 1) << n;
}

TEST_F(SfcPpu, CgramPortSharesOneFlipFlop) {
    w(0x2121, 0xFE);
    for (uint8_t b : {0x34, 0x92, 0xFF, 0x7F, 0x01, 0x00}) w(0x2122, b);
    EXPECT_EQ(sfc_video.sfc_cgram[0xFE], 0x9234);   // bit 15 kept as written
    EXPECT_EQ(sfc_video.sfc_cgram[0xFF], 0x7FFF);
    EXPECT_EQ(sfc_video.sfc_cgram[0x00], 0x0001);   // the address wraps from 255 to 0
    EXPECT_EQ(sfc_video.cgram_address, 1);

    w(0x2121, 0xFE);
    EXPECT_EQ(r(0x213B), 0x34);
    EXPECT_EQ(r(0x213B), 0x92);
    EXPECT_EQ(r(0x213B), 0xFF);
    w(0x2122, 0x12);   // the flip-flop is at the high byte after that read
    EXPECT_EQ(sfc_video.sfc_cgram[0xFF], 0x12FF);
    EXPECT_EQ(sfc_video.cgram_address, 0x00);

    w(0x2121, 0x10);   // setting the address resets the flip-flop
    w(0x2122, 0xAA);
    w(0x2121, 0x10);
    w(0x2122, 0xBB);
    w(0x2122, 0xCC);
    EXPECT_EQ(sfc_video.sfc_cgram[0x10], 0xCCBB);
}

TEST_F(SfcPpu, OamPortAddressPriorityAndWrap) {
    struct Case {
        uint8_t low, high;
        uint16_t address;
        uint8_t priority, first;
    };
    const Case cases[] = {
        {0x10, 0x00, 0x020, 0x00, 0},
        {0x10, 0x80, 0x020, 0x80, 0x10},
        {0x05, 0x81, 0x20A, 0x80, 0x05},
        {0xFF, 0x01, 0x3FE, 0x00, 0},
    };
    for (const Case& c : cases) {
        sfc_video_reset();
        w(0x2102, c.low);
        w(0x2103, c.high);
        EXPECT_EQ(sfc_video.oam_address, c.address);
        EXPECT_EQ(sfc_video.oam_priority, c.priority);
        EXPECT_EQ(sfc_video.first_sprite, c.first);
    }

    // The low address byte after the priority flag is set moves the first sprite too.
    sfc_video_reset();
    w(0x2103, 0x80);
    w(0x2102, 0x44);
    EXPECT_EQ(sfc_video.first_sprite, 0x44);

    // An address beyond the table is reduced, and the port wraps at 544.
    sfc_video_reset();
    w(0x2102, 0xFF);
    w(0x2103, 0x01);   // 1022 -> 478
    w(0x2104, 0x5A);
    EXPECT_EQ(sfc_video.oam[478], 0x5A);
    w(0x2102, 0x0F);
    w(0x2103, 0x01);   // 542
    for (uint8_t b : {1, 2, 3}) w(0x2104, b);
    EXPECT_EQ(sfc_video.oam[542], 1);
    EXPECT_EQ(sfc_video.oam[543], 2);
    EXPECT_EQ(sfc_video.oam[0], 3);
    EXPECT_EQ(sfc_video.oam[544], 0);

    w(0x2102, 0x0F);
    w(0x2103, 0x01);
    EXPECT_EQ(r(0x2138), 1);
    EXPECT_EQ(r(0x2138), 2);
    EXPECT_EQ(r(0x2138), 3);
}

TEST_F(SfcPpu, CounterLatchAndItsTwoByteReads) {
    struct Case {
        int32_t line, counter;
        uint16_t h;
    };
    const Case cases[] = {
        {10, 6840, 340}, {10, 3420, 170}, {10, 1, 0}, {10, -300, 0},
        {225, 6840, 340},   // the vertical-blank line still counts
        {226, 6840, 0},     // beyond it H reads 0
    };
    for (const Case& c : cases) {
        sfc_video.line = c.line;
        bus->counter = c.counter;
        sfc_reg(0x4211) = 0x80;
        EXPECT_EQ(r(0x2137), 0);
        EXPECT_EQ(sfc_reg(0x4211), 0) << "the latch withdraws a pending IRQ";
        EXPECT_EQ(r(0x213C), c.h & 0xFF) << c.line << " " << c.counter;
        EXPECT_EQ(r(0x213C), c.h >> 8);
        EXPECT_EQ(r(0x213C), c.h & 0xFF);   // the flip-flop turns again
        EXPECT_EQ(r(0x213D), (c.line + 1) & 0xFF);
        EXPECT_EQ(r(0x213D), (c.line + 1) >> 8);
    }
    sfc_video.line = 261;
    r(0x2137);
    EXPECT_EQ(r(0x213D), 262 & 0xFF);
    EXPECT_EQ(r(0x213D), 1);
}

TEST_F(SfcPpu, MultiplierAndDivider) {
    struct Mul {
        uint8_t a, b;
        uint16_t product;
    };
    for (const Mul& m : {Mul{0, 0, 0}, Mul{12, 10, 120}, Mul{0xFF, 0xFF, 0xFE01}, Mul{0x80, 2, 0x100}}) {
        w(0x4202, m.a);
        w(0x4203, m.b);
        EXPECT_EQ(r(0x4216) | r(0x4217) << 8, m.product) << int(m.a) << "x" << int(m.b);
    }
    struct Div {
        uint16_t dividend;
        uint8_t divisor;
        uint16_t quotient;
        uint8_t remainder_lo, remainder_hi;
    };
    const Div divs[] = {
        {0x1234, 0x10, 0x0123, 0x04, 0}, {1000, 7, 142, 6, 0}, {0xFFFF, 1, 0xFFFF, 0, 0},
        {5, 200, 0, 5, 0}, {0x1234, 0, 0xFFFF, 0x34, 0x12},   // division by 0
    };
    for (const Div& d : divs) {
        w(0x4204, uint8_t(d.dividend));
        w(0x4205, uint8_t(d.dividend >> 8));
        w(0x4206, d.divisor);
        EXPECT_EQ(r(0x4214) | r(0x4215) << 8, d.quotient) << d.dividend << "/" << int(d.divisor);
        EXPECT_EQ(r(0x4216), d.remainder_lo);
        EXPECT_EQ(r(0x4217), d.remainder_hi);
    }
}

TEST_F(SfcPpu, Mode7ProductOfAAndTheHighByteOfB) {
    struct Case {
        uint16_t a;
        uint8_t b_high;
        uint32_t product;
    };
    for (const Case& c : {Case{0x1234, 0x02, 0x002468}, Case{0xFFFF, 0x80, 0x000080},
                          Case{0x8000, 0x7F, 0xC08000}, Case{0x0100, 0xFF, 0xFFFF00}}) {
        w(0x211B, uint8_t(c.a));
        w(0x211B, uint8_t(c.a >> 8));
        w(0x211C, 0x99);   // the low byte of B does not count
        w(0x211C, c.b_high);
        EXPECT_EQ(sfc_video.m7.current[SFC_M7_A], c.a);
        EXPECT_EQ(r(0x2134) | r(0x2135) << 8 | r(0x2136) << 16, c.product) << std::hex << c.a << " " << int(c.b_high);
    }
}

TEST_F(SfcPpu, InterruptFlagRegisters) {
    // $4210: bit 7 set by the vertical-blank line, cleared by a read; a
    // write clears it and is not stored.
    sfc_reg(0x4210) = 0x02;
    bus->run_to_line(225);
    EXPECT_EQ(r(0x4210), 0x82);
    EXPECT_EQ(r(0x4210), 0x02);
    sfc_reg(0x4210) = 0x82;
    w(0x4210, 0x55);
    EXPECT_EQ(sfc_reg(0x4210), 0x02);

    // $4211: cleared by a read, by a write (not stored) and by a write of $4200.
    sfc_reg(0x4211) = 0xC0;
    EXPECT_EQ(r(0x4211), 0xC0);
    EXPECT_EQ(sfc_reg(0x4211), 0x40);
    sfc_reg(0x4211) = 0x80;
    w(0x4211, 0x33);
    EXPECT_EQ(sfc_reg(0x4211), 0x00);
    sfc_reg(0x4211) = 0x80;
    w(0x4200, 0x31);
    EXPECT_EQ(sfc_reg(0x4211), 0x00);
    EXPECT_EQ(sfc_reg(0x4200), 0x31);

    // $420B runs DMA and is not stored; reads 0. $420C reads the active set.
    sfc_reg(0x420B) = 0x77;
    w(0x420B, 0x00);
    EXPECT_EQ(sfc_reg(0x420B), 0x77);
    EXPECT_EQ(r(0x420B), 0);
    w(0x420C, 0x05);
    EXPECT_EQ(r(0x420C), 0x05);
    EXPECT_EQ(sfc_reg(0x420C), 0x05);

    // $213F carries the PAL bit.
    sfc_reg(0x213F) = 0x03;
    EXPECT_EQ(r(0x213F), 0x03);
    sfc_bus.is_pal = 1;
    EXPECT_EQ(r(0x213F), 0x13);
    sfc_bus.is_pal = 0;
}

TEST_F(SfcPpu, HvStatusAndNmitimenRead) {
    struct Case {
        int32_t line, last_visible, counter;
        uint8_t bits;
    };
    const Case cases[] = {
        {100, 224, 6840, 0x40},   // H 340: horizontal blank
        {100, 224, 5200, 0x40},   // H 258
        {100, 224, 5100, 0x00},   // H 253
        {224, 224, 1000, 0x00},
        {225, 224, 1000, 0x80},   // vertical blank from the line after the picture
        {259, 224, 6840, 0x80},   // to line 259
        {260, 224, 6840, 0x00},   // H reads 0 there
        {-1, 224, 6840, 0x40},
        {225, 239, 6840, 0x40},   // a 239-line picture
        {240, 239, 1000, 0x80},
    };
    sfc_reg(0x4212) = 0xFF;   // only bits 1-5 of the image byte pass
    for (const Case& c : cases) {
        sfc_video.line = c.line;
        sfc_video.last_visible = c.last_visible;
        bus->counter = c.counter;
        EXPECT_EQ(r(0x4212), 0x3E | c.bits) << c.line << " " << c.counter;
        EXPECT_EQ(r(0x4200), 0x3E | c.bits);
    }
}

TEST_F(SfcPpu, DecodedRegisterFields) {
    w(0x2101, 0xFB);   // size 7, gap 3, base 3
    EXPECT_EQ(sfc_video.obj_size, 7);
    EXPECT_EQ(sfc_video.obj_gap, 3 * 8192);
    EXPECT_EQ(sfc_video.obj_base, 3 * 16384);
    w(0x2108, 0xFD);   // BG2SC
    EXPECT_EQ(sfc_video.bg.screen_size[1], 1);
    EXPECT_EQ(sfc_video.bg.tilemap_base[1], 0xFC00);
    w(0x210B, 0x21);
    w(0x210C, 0xF3);
    EXPECT_EQ(sfc_video.bg.char_base[0], 0x1000);
    EXPECT_EQ(sfc_video.bg.char_base[1], 0x2000);
    EXPECT_EQ(sfc_video.bg.char_base[2], 0x3000);
    EXPECT_EQ(sfc_video.bg.char_base[3], 0xF000);
    w(0x2111, 0x34);   // BG3HOFS, two writes
    w(0x2111, 0x12);
    EXPECT_EQ(sfc_video.bg.hscroll[2], 0x1234);
    w(0x2114, 0xFF);   // BG4VOFS
    EXPECT_EQ(sfc_video.bg.vscroll[3], 0xFF00);
    w(0x2123, 0xE4);   // BG1 W1 0, W2 1, BG2 W1 2, W2 3
    w(0x2125, 0x1B);   // OBJ W1 3, W2 2, colour W1 1, W2 0
    EXPECT_EQ(sfc_video.win.raw[0][0], 0);
    EXPECT_EQ(sfc_video.win.raw[0][1], 1);
    EXPECT_EQ(sfc_video.win.raw[1][0], 2);
    EXPECT_EQ(sfc_video.win.raw[1][1], 3);
    EXPECT_EQ(sfc_video.win.raw[4][0], 3);
    EXPECT_EQ(sfc_video.win.raw[4][1], 2);
    EXPECT_EQ(sfc_video.win.raw[5][0], 1);
    EXPECT_EQ(sfc_video.win.raw[5][1], 0);
    for (uint16_t a = 0x2126; a <= 0x2129; a++) w(a, uint8_t(a));
    EXPECT_EQ(sfc_video.win.w1_left, 0x26u);
    EXPECT_EQ(sfc_video.win.w1_right, 0x27u);
    EXPECT_EQ(sfc_video.win.w2_left, 0x28u);
    EXPECT_EQ(sfc_video.win.w2_right, 0x29u);
    w(0x212A, 0x1B);
    w(0x212B, 0x0E);
    const uint8_t logic[6] = {3, 2, 1, 0, 2, 3};
    for (int l = 0; l < 6; l++) EXPECT_EQ(sfc_video.win.logic[l], logic[l]) << l;
    w(0x4207, 0x34);
    w(0x4208, 0x81);   // all eight bits kept
    w(0x4209, 0xFF);
    w(0x420A, 0x01);
    EXPECT_EQ(sfc_video.htime, 0x8134);
    EXPECT_EQ(sfc_video.vtime, 0x01FF);
    // Plain registers read back from the image.
    w(0x2105, 0x09);
    w(0x2133, 0x04);
    EXPECT_EQ(r(0x2105), 0x09);
    EXPECT_EQ(r(0x2133), 0x04);
}

TEST_F(SfcPpu, ColdataReplacesTheComponentsItNames) {
    struct Case {
        uint8_t value;
        uint16_t colour;   // starting from 0x7FFF
    };
    for (const Case& c : {Case{0xE0 | 5, 0x14A5}, Case{0x20 | 3, 0x7FE3}, Case{0x40, 0x7C1F},
                          Case{0x80 | 31, 0x7FFF}, Case{0x1F, 0x7FFF}}) {
        sfc_video.sfc_cgram[SFC_FIXED_COLOUR] = 0x7FFF;
        w(0x2132, c.value);
        EXPECT_EQ(sfc_video.sfc_cgram[SFC_FIXED_COLOUR], c.colour) << std::hex << int(c.value);
    }
}

// A write that changes what the lines passed depend on composes them first:
// the next line to compose moves past the current line.
TEST_F(SfcPpu, CatchUpOnlyWhenAWriteChangesThePicture) {
    struct Case {
        uint16_t address;
        uint8_t before, value;
        bool composes;
    };
    const Case cases[] = {
        {0x2100, 0x0F, 0x0F, false}, {0x2100, 0x0F, 0x08, true}, {0x2105, 0x01, 0x03, true},
        {0x2107, 0x00, 0x04, true},  {0x210B, 0x00, 0x00, false}, {0x211A, 0x00, 0x80, true},
        {0x212C, 0x11, 0x13, true},  {0x2131, 0x00, 0x00, false}, {0x2126, 0x10, 0x10, false},
        {0x2126, 0x10, 0x11, true},  {0x212A, 0x00, 0x01, true},  {0x2115, 0x00, 0x80, false},
        {0x210D, 0x00, 0x55, false}, {0x211B, 0x00, 0x55, false}, {0x2121, 0x00, 0x05, false},
        {0x2133, 0x00, 0x04, false}, {0x4200, 0x00, 0x80, false}, {0x2104, 0x00, 0x12, false},
        {0x2118, 0x00, 0x12, false}, {0x2119, 0x00, 0x12, false}, {0x211A, 0x02, 0x02, false},
    };
    for (const Case& c : cases) {
        sfc_video_reset();
        sfc_reg(c.address) = c.before;
        bus->run_to_line(50);
        ASSERT_EQ(sfc_video.next_line, 0);
        w(c.address, c.value);
        EXPECT_EQ(sfc_video.next_line, c.composes ? 51 : 0) << std::hex << c.address << " " << int(c.value);
    }
}

TEST_F(SfcPpu, CatchUpForPaletteAndWindowWrites) {
    bus->run_to_line(20);
    // CGRAM: only a byte that differs from the one it replaces.
    sfc_video.sfc_cgram[3] = 0x1234;
    w(0x2121, 3);
    w(0x2122, 0x34);
    EXPECT_EQ(sfc_video.next_line, 0);
    w(0x2122, 0x13);
    EXPECT_EQ(sfc_video.next_line, 21);

    // COLDATA: only when the fixed colour changes.
    bus->run_to_line(30);
    w(0x2132, 0x20);   // red already 0
    EXPECT_EQ(sfc_video.next_line, 21);
    w(0x2132, 0x21);
    EXPECT_EQ(sfc_video.next_line, 31);

    // Windows: an unchanged position keeps the masks valid; a logic write
    // always invalidates them.
    sfc_video.windows_valid = 1;
    w(0x2127, 0x00);
    EXPECT_EQ(sfc_video.windows_valid, 1u);
    w(0x2127, 0x40);
    EXPECT_EQ(sfc_video.windows_valid, 0u);
    sfc_video.windows_valid = 1;
    w(0x212B, 0x00);
    EXPECT_EQ(sfc_video.windows_valid, 0u);
}

TEST_F(SfcPpu, NoCatchUpOnAFrameTheSkipLeavesOut) {
    fw.mach_frame_skip = 2;   // skip counter 0: this frame is not drawn
    bus->run_to_line(40);
    w(0x2100, 0x0F);
    EXPECT_EQ(sfc_video.next_line, 0);
    sfc_video.skip_counter = 2;   // the drawn one
    w(0x2100, 0x00);
    EXPECT_EQ(sfc_video.next_line, 41);
}

TEST_F(SfcPpu, SettingsSurviveReset) {
    for (int id = 46; id <= 59; id++) sfc_video_set_setting(id, uint32_t(id - 40));
    sfc_video_set_setting(45, 9);
    sfc_video_set_setting(60, 9);
    sfc_video_reset();
    for (int id = 46; id <= 59; id++) EXPECT_EQ(sfc_video_get_setting(id), uint32_t(id - 40)) << id;
    EXPECT_EQ(sfc_video_get_setting(45), 0u);
    EXPECT_EQ(sfc_video_get_setting(60), 0u);
    for (int id = 47; id <= 59; id++) sfc_video_set_setting(id, 1);
    sfc_video_set_setting(46, 0);
}

}  // namespace
