// tests/gb/lcd_test.cpp - the LCD's line and mode timing tick by tick, its
// interrupt requests, LYC, the frame end and VBlank, LCD off and on, the
// lazy drawing position, object DMA and the colour models' VRAM transfers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/mach.h"
#include "gb/gb.h"
#include "gb/gbtest.h"
#include "gb/machine.h"
#include "gb/mem.h"
#include "gb/video.h"

namespace {

class GbLcd : public ::testing::Test {
protected:
    std::unique_ptr<GbBoot> boot;
    static int frames_ended;

    void boot_model(int model, uint8_t cgb) {
        GbSpec spec;
        spec.cgb = cgb;
        boot = std::make_unique<GbBoot>(gb_image(spec), model);
        ASSERT_EQ(boot->rc, 0);
        fw.mach_host_active.frame_callback = [](int, int) {
            frames_ended++;
            return 0;
        };
        frames_ended = 0;
        gb_lcd_restart();  // the next tick is line 0, tick 0
    }
    void SetUp() override { boot_model(0, 0); }
    void TearDown() override { boot.reset(); }

    static uint8_t ly() { return gb_peek(0xFF44); }
    static uint8_t mode() { return gb_peek(0xFF41) & 3; }
    // One tick of the LCD as the tick end runs it: its request, then VBlank's.
    struct Tick { bool lcd, vblank; };
    static Tick tick() {
        const bool lcd = gb_lcd_tick() != 0;
        const bool vblank = gb_vblank_tick() != 0;
        return {lcd, vblank};
    }
    // Ticks until the LCD stands at (line, line tick).
    static void run_to(int line, int t) {
        for (int i = 0; i < 2 * GB_TICKS_PER_FRAME; i++) {
            if (ly() == line && gb_video.line_tick == t) return;
            tick();
        }
        FAIL() << "never reached line " << line;
    }
};
int GbLcd::frames_ended = 0;

TEST_F(GbLcd, ModesFollowTheTicksOfEachLine) {
    std::vector<int> modes;
    for (int t = 0; t < 12; t++) {
        tick();
        EXPECT_EQ(ly(), 0);
        EXPECT_EQ(gb_video.line_tick, t);
        modes.push_back(mode());
    }
    EXPECT_EQ(modes, (std::vector<int>{2, 2, 2, 2, 3, 3, 3, 0, 0, 0, 0, 0}));
    run_to(143, 11);
    EXPECT_EQ(mode(), 0);
    for (int line = 144; line <= 153; line++)
        for (int t = 0; t < 12; t++) {
            tick();
            EXPECT_EQ(ly(), line);
            EXPECT_EQ(mode(), 1);
        }
    tick();
    EXPECT_EQ(ly(), 0);
    EXPECT_EQ(mode(), 2);
}

// Each STAT interrupt source over one frame: where it requests.
TEST_F(GbLcd, StatInterruptSourcesRequestAtTheirTicks) {
    struct Case { const char* name; uint8_t stat, lyc; int count; int first_line, first_tick; };
    const Case kCases[] = {
        {"mode 0", 0x08, 0xFF, 144, 0, 7},
        {"mode 1", 0x10, 0xFF, 1, 144, 0},
        {"mode 2", 0x20, 0xFF, 144, 0, 0},
        {"LYC 144", 0x40, 144, 1, 144, 2},
        {"LYC 0", 0x40, 0, 1, 0, 2},
        {"none", 0x00, 0, 0, -1, -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        gb_poke(0xFF41, c.stat);
        gb_poke(0xFF45, c.lyc);
        gb_lcd_restart();
        int count = 0, first_line = -1, first_tick = -1;
        bool with_vblank = false;
        for (int i = 0; i < GB_TICKS_PER_FRAME; i++) {
            const Tick t = tick();
            if (!t.lcd) continue;
            if (count++ == 0) {
                first_line = ly();
                first_tick = gb_video.line_tick;
                with_vblank = t.vblank;
            }
        }
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(first_line, c.first_line);
        EXPECT_EQ(first_tick, c.first_tick);
        EXPECT_EQ(with_vblank, c.first_line == 144 && c.first_tick == 2);
    }
}

TEST_F(GbLcd, LycIsComparedAtTickTwo) {
    gb_poke(0xFF45, 0xFF);
    run_to(10, 5);
    gb_poke(0xFF45, 10);  // after tick 2 of line 10: no effect on this line
    for (int t = 5; t < 12; t++) {
        EXPECT_EQ(gb_peek(0xFF41) & 4, 0) << t;
        tick();
    }
    ASSERT_EQ(ly(), 11);
    ASSERT_EQ(gb_video.line_tick, 0);
    gb_poke(0xFF45, 11);
    tick();
    EXPECT_EQ(gb_peek(0xFF41) & 4, 0);  // tick 1
    tick();
    EXPECT_EQ(gb_peek(0xFF41) & 4, 4);  // tick 2
    // STAT writes keep the mode and coincidence bits.
    gb_poke(0xFF41, 0x07);
    EXPECT_EQ(gb_peek(0xFF41) & 7, 4 | mode());
}

TEST_F(GbLcd, TheFrameEndsAtLine144TickTwo) {
    int vblanks = 0;
    for (int i = 0; i < 3 * GB_TICKS_PER_FRAME; i++) {
        const Tick t = tick();
        if (t.vblank) {
            vblanks++;
            EXPECT_EQ(ly(), 144);
            EXPECT_EQ(gb_video.line_tick, 2);
        }
    }
    EXPECT_EQ(vblanks, 3);
    EXPECT_EQ(frames_ended, 3);
}

// With the LCD off the lines count on and frames still end, without any
// interrupt request.
TEST_F(GbLcd, AnLcdThatIsOffRequestsNothing) {
    gb_poke(0xFF41, 0x78);
    gb_poke(0xFF45, 0);
    gb_poke(0xFF40, 0x11);
    int requests = 0;
    for (int i = 0; i < 2 * GB_TICKS_PER_FRAME; i++) {
        const Tick t = tick();
        requests += t.lcd + t.vblank;
    }
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(frames_ended, 2);
    const uint8_t line = ly();
    for (int t = 0; t < GB_TICKS_PER_LINE; t++) tick();
    EXPECT_EQ(ly(), (line + 1) % 154);
}

// Turning the LCD on, or writing LY, starts line 0 at the next tick; the
// frame that was cut short does not end.
TEST_F(GbLcd, TurningTheLcdOnOrWritingLyRestartsTheFrame) {
    struct Case { const char* name; uint32_t address; uint8_t value; };
    for (auto c : {Case{"LCD on", 0xFF40, 0x91}, Case{"LY write", 0xFF44, 0x37}}) {
        SCOPED_TRACE(c.name);
        gb_poke(0xFF40, 0x11);
        run_to(80, 6);
        gb_poke(c.address, c.value);
        tick();
        EXPECT_EQ(ly(), 0);
        EXPECT_EQ(gb_video.line_tick, 0);
        EXPECT_EQ(gb_video.next_line, 0);
    }
    gb_poke(0xFF40, 0x91);
    run_to(80, 6);
    gb_poke(0xFF40, 0x91);  // on while on: nothing
    tick();
    EXPECT_EQ(ly(), 80);
}

// A register write first draws the lines whose drawing phase has begun: a
// write in mode 2 of line n (ticks 0-3) is seen by line n, one from tick 4
// on first by line n + 1. Frames the frame skip leaves out draw nothing.
TEST_F(GbLcd, WritesDrawTheLinesBeforeThem) {
    struct Case { int tick; int next_line; };
    for (auto c : {Case{0, 20}, Case{3, 20}, Case{4, 21}, Case{11, 21}}) {
        SCOPED_TRACE(c.tick);
        run_to(20, c.tick);
        gb_poke(0xFF43, 5);  // SCX
        EXPECT_EQ(gb_video.next_line, c.next_line);
        run_to(0, 0);
    }
    run_to(144, 1);
    EXPECT_EQ(gb_video.next_line, 154);
    fw.mach_frame_skip = 1;
    gb_video.frame_counter = 0;
    run_to(30, 5);
    gb_poke(0xFF43, 6);
    EXPECT_EQ(gb_video.next_line, 0);
    fw.mach_frame_skip = 0;
}

// A running LCD takes 24 clocks from the CPU at the start of every line.
TEST_F(GbLcd, EachLineTakesClocksWhileTheLcdRuns) {
    for (bool on : {true, false}) {
        gb_poke(0xFF40, on ? 0x91 : 0x11);
        run_to(5, 11);
        gb_core.budget = 100;
        tick();
        EXPECT_EQ(gb_core.budget, on ? 76 : 100);
        tick();
        EXPECT_EQ(gb_core.budget, on ? 76 : 100);
    }
}

TEST_F(GbLcd, ObjectMemoryAndObjectDma) {
    // CPU writes to 0xFEA0-0xFEFF land in bytes 0-95.
    gb_poke(0xFEA0, 0x12);
    EXPECT_EQ(gb_oam[0], 0x12);
    EXPECT_EQ(gb_peek(0xFE00), 0x12);
    gb_poke(0xFEFF, 0x34);
    EXPECT_EQ(gb_oam[95], 0x34);
    // DMA from 0xC0: 0xC000-0xC09F at once, 640 clocks, the register unchanged.
    for (uint32_t i = 0; i < 160; i++) gb_poke(0xC000 + i, uint8_t(i ^ 0x5A));
    gb_core.budget = 1000;
    gb_poke(0xFF46, 0xC0);
    for (int i = 0; i < 160; i++) EXPECT_EQ(gb_oam[i], uint8_t(i ^ 0x5A)) << i;
    EXPECT_EQ(gb_core.budget, 360);
    EXPECT_EQ(gb_peek(0xFF46), 0x00);
    // From the high page: through the I/O dispatch.
    gb_poke(0xFF80, 0x99);
    gb_poke(0xFF46, 0xFF);
    EXPECT_EQ(gb_oam[0x80], 0x99);
}

class GbVramDma : public GbLcd {
protected:
    void SetUp() override { boot_model(2, 0x80); }
    static void source(uint32_t from, int bytes) {
        for (int i = 0; i < bytes; i++) gb_poke(from + uint32_t(i), uint8_t(i * 7 + 1));
    }
    static void addresses(uint16_t src, uint16_t dst) {
        gb_poke(0xFF51, uint8_t(src >> 8));
        gb_poke(0xFF52, uint8_t(src));
        gb_poke(0xFF53, uint8_t(dst >> 8));
        gb_poke(0xFF54, uint8_t(dst));
    }
};

// HDMA5 = 0x7F: 2048 bytes at once into the bank that VBK selects; the
// addresses advance and HDMA5 reads 0x7F.
TEST_F(GbVramDma, AGeneralTransferMovesEverythingAtOnce) {
    source(0xC000, 2048);
    gb_poke(0xFF4F, 1);
    addresses(0xC00F, 0x8005);  // the low four bits do not count
    gb_poke(0xFF55, 0x7F);
    const uint8_t* bank1 = gb_vram_bank(1);
    for (int i = 0; i < 2048; i++) ASSERT_EQ(bank1[i], uint8_t(i * 7 + 1)) << i;
    EXPECT_EQ(gb_vram_bank(0)[0], 0);
    EXPECT_EQ(gb_peek(0xFF55), 0x7F);
    EXPECT_EQ(gb_peek(0xFF51), 0xC8);
    EXPECT_EQ(gb_peek(0xFF53), 0x08);
    // Two blocks more continue from there.
    gb_poke(0xFF55, 0x01);
    EXPECT_EQ(bank1[2048], gb_peek(0xC800));
    EXPECT_EQ(gb_peek(0xFF52), 0x20);
}

// Bit 7: one block at the start of each of the next visible lines, HDMA5
// counting down; a write with bit 7 clear stops it without a transfer.
TEST_F(GbVramDma, AnHBlankTransferMovesABlockPerLine) {
    source(0xC000, 256);
    addresses(0xC000, 0x9000);
    run_to(10, 3);
    gb_poke(0xFF55, 0x83);
    std::vector<int> seen;
    for (int line = 0; line < 5; line++) {
        run_to(11 + line, 0);
        seen.push_back(gb_peek(0xFF55));
    }
    EXPECT_EQ(seen, (std::vector<int>{0x02, 0x01, 0x00, 0xFF, 0xFF}));
    const uint8_t* bank0 = gb_vram_bank(0);
    for (int i = 0; i < 64; i++) EXPECT_EQ(bank0[0x1000 + i], uint8_t(i * 7 + 1)) << i;
    EXPECT_EQ(bank0[0x1040], 0);

    addresses(0xC000, 0x9800);
    gb_poke(0xFF55, 0x85);
    run_to(16, 0);  // one block
    gb_poke(0xFF55, 0x00);  // stop
    run_to(25, 0);
    EXPECT_EQ(bank0[0x1800], 1);
    EXPECT_EQ(bank0[0x1810], 0);
    EXPECT_EQ(gb_video.hblank_dma_active, 0);
}

// A reset ends a pending HBlank transfer: the VRAM it has just cleared
// stays clear over the next visible lines.
TEST_F(GbVramDma, AResetEndsAPendingHBlankTransfer) {
    source(0xC000, 256);
    addresses(0xC000, 0x8000);
    run_to(10, 3);
    gb_poke(0xFF55, 0x8F);
    run_to(12, 1);  // two blocks moved
    ASSERT_EQ(gb_vram_bank(0)[0], 1);
    gb_reset();
    EXPECT_EQ(gb_video.hblank_dma_active, 0);
    run_to(20, 1);
    int moved = 0;
    for (int i = 0; i < 256; i++) moved += gb_vram_bank(0)[i] != 0;
    EXPECT_EQ(moved, 0);
}

// A monochrome cartridge on the colour setting runs on monochrome hardware:
// no transfer moves, a pending HBlank transfer is dropped at the next line.
TEST_F(GbLcd, MonochromeModelsMoveNoVram) {
    for (int i = 0; i < 16; i++) gb_poke(0xC000 + uint32_t(i), 0xEE);
    gb_poke(0xFF51, 0xC0);
    gb_poke(0xFF52, 0x00);
    gb_poke(0xFF53, 0x80);
    gb_poke(0xFF54, 0x00);
    gb_poke(0xFF55, 0x00);
    EXPECT_EQ(gb_vram_bank(0)[0], 0);
    gb_poke(0xFF55, 0x80);
    run_to(3, 1);
    EXPECT_EQ(gb_video.hblank_dma_active, 0);
    EXPECT_EQ(gb_vram_bank(0)[0], 0);
}

}  // namespace
