// tests/sfc/dma_machine_test.cpp - DMA and HDMA driven by a 65816 program on
// the whole machine (dma.s): blocks into VRAM, CGRAM and OAM and back into
// work RAM through the read ports, and HDMA changing a register on every
// line, seen by the program through the ports in a per-line IRQ.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sfc/mem.h"
#include "sfc/sfctest.h"
#include "sfc/video/state.h"

namespace {

// The program's tables, as dma.s builds them.
uint8_t vram_byte(uint32_t i) { return uint8_t(i * 7 + 3); }
uint8_t cgram_byte(uint32_t i) { return uint8_t((i * 37 + 11) & (i & 1 ? 0x7F : 0xFF)); }
uint8_t oam_byte(uint32_t i) { return uint8_t(i * 13 + 5); }
uint32_t m7b_high(int line) { return uint32_t(line * 5 + 1) & 0x7F; }   // M7B's high byte on a line
uint8_t line_byte(int line) { return uint8_t((line * 3) ^ 0x5A); }

class SfcDmaMachine : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_EQ(boot.rc, 0);
        boot.frames(3);
        ASSERT_GE(wram_word(0x30), 2u) << "NMIs taken";
    }
    SfcBoot boot{program_image("dma")};
    const uint8_t* wram = sfc_mem_wram();
};

TEST_F(SfcDmaMachine, BlocksReachVramCgramAndOamAndComeBackThroughTheReadPorts) {
    const SfcVideo& v = sfc_video;
    for (uint32_t i = 0; i < 1024; i++) ASSERT_EQ(v.vram[0x2000 + i], vram_byte(i)) << i;
    for (uint32_t i = 0; i < 256; i++) ASSERT_EQ(v.sfc_cgram[i], cgram_byte(2 * i) | cgram_byte(2 * i + 1) << 8) << i;
    for (uint32_t i = 0; i < 544; i++) ASSERT_EQ(v.oam[i], oam_byte(i)) << i;
    // VRAM reads give the word at the address first, then each word after
    // the address has stepped is the one before it.
    for (uint32_t w = 0; w < 512; w++) {
        const uint32_t from = w == 0 ? 0 : w - 1;
        ASSERT_EQ(wram[0x4000 + 2 * w], vram_byte(2 * from)) << w;
        ASSERT_EQ(wram[0x4000 + 2 * w + 1], vram_byte(2 * from + 1)) << w;
    }
    for (uint32_t i = 0; i < 512; i++) ASSERT_EQ(wram[0x5000 + i], cgram_byte(i)) << i;
    for (uint32_t i = 0; i < 544; i++) ASSERT_EQ(wram[0x6000 + i], oam_byte(i)) << i;
}

TEST_F(SfcDmaMachine, HdmaWritesARegisterOnEveryLine) {
    // The IRQ after line l's HDMA reads V = l + 1 and the product of M7A
    // ($0101) and what HDMA put into M7B's high byte on that line.
    for (int line = 0; line < 224; line++) EXPECT_EQ(wram_word(0x1000 + 2 * (line + 1)), 0x101 * m7b_high(line)) << line;
    // Line 224 reads the table's end: nothing changes.
    EXPECT_EQ(wram_word(0x1000 + 2 * 225), 0x101 * m7b_high(223));
    // The value each line is drawn with is the one written on the line before.
    for (int line = 1; line <= 224; line++) EXPECT_EQ(sfc_video.m7.line[SFC_M7_B][line], m7b_high(line - 1) << 8) << line;
    // The indirect channel put one byte a line through the WRAM port, from
    // $7E:8000 on, and no more.
    for (int line = 0; line < 224; line++) ASSERT_EQ(wram[0x8000 + line], line_byte(line)) << line;
    EXPECT_EQ(wram[0x8000 + 224], 0);
    EXPECT_EQ(sfc_wram_port_address(), 0x8000u + 224);
}

}  // namespace
