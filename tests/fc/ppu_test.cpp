// tests/fc/ppu_test.cpp - the PPU driven through its registers and its line
// clock, with the index buffer inspected.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/mach.h"
#include "fc/fctest.h"
#include "fc/ppu.h"

namespace {

// CHR for these tests: the solid tiles, plus tile 0x20 whose left four
// pixels are colour 1 on every row (in both halves).
std::vector<uint8_t> test_chr() {
    std::vector<uint8_t> chr = chr_solid_tiles();
    for (int half = 0; half < 2; half++) {
        for (int r = 0; r < 8; r++) {
            chr[size_t(half * 0x1000 + 0x20 * 16 + r)] = 0xF0;
            chr[size_t(half * 0x1000 + 0x20 * 16 + 8 + r)] = 0;
        }
    }
    return chr;
}

class FcPpu : public ::testing::Test {
   protected:
    // Four screens, so that every nametable is its own.
    void SetUp() override { boot_with(0x08); }
    void boot_with(uint8_t flags6) {
        boot.reset();
        boot = std::make_unique<FcBoot>(ines(standard_program({}).prg(), test_chr(), flags6));
        ASSERT_EQ(boot->rc, 0);
        // VRAM, palette and OAM outlive a machine: start each test from zeros
        // and with every sprite below the picture.
        for (uint32_t a = 0x2000; a < 0x3000; a++) fc_ppu_mem_write(a, 0);
        for (uint32_t a = 0x3F00; a < 0x3F20; a++) fc_ppu_mem_write(a, 0);
        uint8_t oam[256] = {};
        for (int n = 0; n < 64; n++) oam[4 * n] = 0xF0;
        fc_ppu_oam_dma(oam);
    }
    static void reg(uint32_t a, uint32_t v) { fc_ppu_write_reg(a, v); }
    static uint32_t rd(uint32_t a) { return fc_ppu_read_reg(a); }
    static void set_addr(uint32_t a) {
        rd(0x2002);
        reg(0x2006, a >> 8);
        reg(0x2006, a & 0xFF);
    }
    static void fill(uint32_t a, uint8_t v, int count) {
        set_addr(a);
        for (int i = 0; i < count; i++) reg(0x2007, v);
    }
    static void scroll(uint8_t x, uint8_t y) {
        rd(0x2002);
        reg(0x2005, x);
        reg(0x2005, y);
    }
    static void lines(int from, int to) {
        for (int l = from; l <= to; l++) fc_ppu_line(l);
    }
    static void frame() { lines(-1, 239); }
    static uint8_t px(int x, int y) { return fc_ppu_frame_buffer()[y * FC_FB_PITCH + FC_FB_LEFT + x]; }
    static void sprite(int n, uint8_t y, uint8_t tile, uint8_t attr, uint8_t x) {
        reg(0x2003, uint32_t(4 * n));
        for (uint8_t v : {y, tile, attr, x}) reg(0x2004, v);
    }
    std::unique_ptr<FcBoot> boot;
};

TEST_F(FcPpu, StatusReadClearsVblankOnlyOutsideItsWindow) {
    struct Case {
        int line;
        bool kept;
    };
    for (auto k : {Case{241, true}, Case{244, true}, Case{247, true}, Case{248, false}, Case{250, false}}) {
        SCOPED_TRACE(k.line);
        lines(-1, k.line);
        EXPECT_TRUE(rd(0x2002) & 0x80);
        EXPECT_EQ((rd(0x2002) & 0x80) != 0, k.kept);
        lines(k.line + 1, 260);
        rd(0x2002);
    }
}

TEST_F(FcPpu, AddressWritesMoveTheScrollAndTheFirstReadKeepsTheAddress) {
    lines(-1, 10);  // in the picture: $2000 reads the control register as it is
    fill(0x23C0, 0x11, 1);
    fill(0x23C1, 0x22, 1);
    reg(0x2000, 0x03);
    set_addr(0x23C0);
    EXPECT_EQ(rd(0x2000) & 3, 0u);  // nametable select from the address
    EXPECT_EQ(rd(0x2007), 0x11u);   // no advance on the first read
    EXPECT_EQ(rd(0x2007), 0x11u);
    EXPECT_EQ(rd(0x2007), 0x22u);
    // $2005 reads X, then the vertical position modulo 240: coarse Y from
    // address bits 5-9 and fine Y from bits 12-13 (2 for a $2xxx address).
    set_addr(0x23C0);
    EXPECT_EQ(rd(0x2005), 0u);
    EXPECT_EQ(rd(0x2005), (30u * 8 + 2) % 240);
    set_addr(0x2C45);  // nametable 3, coarse Y 2, coarse X 5
    EXPECT_EQ(rd(0x2000) & 3, 3u);
    EXPECT_EQ(rd(0x2005), 5u * 8);
    EXPECT_EQ(rd(0x2005), 2u * 8 + 2);
}

// A $2000 read gives the control register with its vertical nametable bit
// flipped from the flush at line 239 until the next frame's first line.
TEST_F(FcPpu, ControlReadFlipsTheVerticalNametableBelowThePicture) {
    struct Case { int line; uint32_t seen; };
    for (auto k : {Case{10, 0x91}, Case{238, 0x91}, Case{239, 0x93}, Case{260, 0x93}}) {
        SCOPED_TRACE(k.line);
        lines(-1, k.line);
        reg(0x2000, 0x91);
        EXPECT_EQ(rd(0x2000), k.seen);
        lines(k.line + 1, 260);
    }
    reg(0x2000, 0);
}

TEST_F(FcPpu, VramIncrementAndPaletteMirrors) {
    reg(0x2000, 0x04);  // increment 32
    fill(0x2000, 0x5A, 2);
    EXPECT_EQ(fc_ppu_mem_read(0x2000), 0x5Au);
    EXPECT_EQ(fc_ppu_mem_read(0x2020), 0x5Au);
    EXPECT_EQ(fc_ppu_mem_read(0x2001), 0u);
    reg(0x2000, 0);
    fill(0x3F00, 0x01, 32);
    fill(0x3F10, 0x2A, 1);
    EXPECT_EQ(fc_ppu_palette()[0], 0x2A);  // $3F10 is the backdrop
    fill(0x3F14, 0x15, 1);
    EXPECT_EQ(fc_ppu_palette()[4], 0x01);  // $3F04 is its own entry
    EXPECT_EQ(fc_ppu_palette()[0x14], 0x15);
    EXPECT_EQ(fc_ppu_mem_read(0x3F34), 0u);  // beyond the palette
    EXPECT_EQ(fc_ppu_mem_read(0x3000), 0u);
}

TEST_F(FcPpu, MirroringPagesOfTheNametables) {
    struct Case {
        uint32_t screens, mirroring;
        int same_as_2000[4];
    };
    for (auto k : {Case{2, 0, {1, 1, 0, 0}}, Case{2, 1, {1, 0, 1, 0}}, Case{1, 0, {1, 1, 1, 1}},
                   Case{1, 1, {1, 1, 1, 1}}, Case{4, 0, {1, 0, 0, 0}}}) {
        SCOPED_TRACE(testing::Message() << k.screens << " screens, mirroring " << k.mirroring);
        fc_ppu_set_screens(k.screens);
        fc_ppu_set_mirroring(k.mirroring);
        for (uint32_t a = 0x2000; a < 0x3000; a++) fc_ppu_mem_write(a, 0);
        fc_ppu_mem_write(0x2005, 0x77);
        for (int p = 0; p < 4; p++) EXPECT_EQ(fc_ppu_mem_read(0x2005 + 0x400 * p) == 0x77, k.same_as_2000[p] == 1) << p;
    }
    // One screen: mirroring 0 shows the image's second kilobyte, 1 its first.
    fc_ppu_set_screens(1);
    fc_ppu_set_mirroring(1);
    fc_ppu_mem_write(0x2000, 0x31);
    fc_ppu_set_mirroring(0);
    EXPECT_NE(fc_ppu_mem_read(0x2000), 0x31u);
    fc_ppu_set_mirroring(1);
    EXPECT_EQ(fc_ppu_mem_read(0x2C00), 0x31u);
}

TEST_F(FcPpu, BackgroundTilesAttributesAndScroll) {
    fill(0x2000, 0x01, 960);  // nametable 0: colour 1
    fill(0x2400, 0x02, 960);  // nametable 1: colour 2
    fill(0x2800, 0x03, 960);  // nametable 2: colour 3
    fill(0x23C0, 0xE4, 1);    // top-left 32x32: quadrants of attributes 0, 1, 2, 3
    reg(0x2001, 0x0E);
    reg(0x2000, 0x00);
    scroll(0, 0);
    frame();
    EXPECT_EQ(px(0, 0), 0x01);
    EXPECT_EQ(px(16, 0), 0x05);
    EXPECT_EQ(px(0, 16), 0x09);
    EXPECT_EQ(px(31, 31), 0x0D);
    EXPECT_EQ(px(32, 0), 0x01);

    // Scroll X 35: picture column 221 is the first of nametable 1.
    scroll(35, 0);
    frame();
    EXPECT_EQ(px(0, 40) & 3, 1);
    EXPECT_EQ(px(220, 40) & 3, 1);
    EXPECT_EQ(px(221, 40) & 3, 2);

    // Scroll Y $F8 starts at row 232 of the other vertical nametable.
    scroll(0, 0xF8);
    frame();
    EXPECT_EQ(px(0, 0) & 3, 3);
    EXPECT_EQ(px(0, 7) & 3, 3);
    EXPECT_EQ(px(0, 8) & 3, 1);

    // Background off: zeros, whatever the nametables hold.
    reg(0x2001, 0x00);
    frame();
    EXPECT_EQ(px(100, 100), 0x00);
}

TEST_F(FcPpu, ChangesMidFrameShowFromTheNextLine) {
    fill(0x2000, 0x01, 960);
    fill(0x2400, 0x02, 960);
    reg(0x2001, 0x0E);
    reg(0x2000, 0x00);
    scroll(0, 0);
    lines(-1, 100);
    reg(0x2000, 0x01);  // horizontal nametable 1 from line 101 on
    lines(101, 239);
    EXPECT_EQ(px(0, 100) & 3, 1);
    EXPECT_EQ(px(0, 101) & 3, 2);
}

TEST_F(FcPpu, SpritePriorities) {
    fill(0x2000, 0x00, 960);
    fill(0x2000 + 5 * 32, 0x02, 32);  // lines 40-47: opaque background, colour 2
    reg(0x2001, 0x1E);
    reg(0x2000, 0x00);
    scroll(0, 0);
    sprite(0, 9, 0x01, 0x00, 20);    // in front, over nothing
    sprite(1, 39, 0x01, 0x20, 40);   // behind an opaque background
    sprite(2, 39, 0x03, 0x01, 44);   // in front, but sprite 1 covers 44-47
    sprite(3, 59, 0x01, 0x20, 60);   // behind a transparent background
    sprite(4, 79, 0x01, 0x00, 80);   // two sprites on one spot: the lower wins
    sprite(5, 79, 0x03, 0x02, 80);
    sprite(6, 99, 0x01, 0x00, 0xFC); // into the right margin, no wrap
    sprite(7, 0xEF, 0x01, 0x00, 0);  // below the picture
    frame();
    EXPECT_EQ(px(20, 10), 0x31);
    EXPECT_EQ(px(27, 17), 0x31);
    EXPECT_EQ(px(28, 10), 0x00);
    EXPECT_EQ(px(20, 18), 0x00);
    EXPECT_EQ(px(40, 40), 0x22);
    EXPECT_EQ(px(44, 40), 0x22);
    EXPECT_EQ(px(48, 40), 0x37);
    EXPECT_EQ(px(60, 60), 0x31);
    EXPECT_EQ(px(80, 80), 0x31);
    EXPECT_EQ(px(255, 100), 0x31);
    EXPECT_EQ(px(0, 100), 0x00);
    EXPECT_EQ(px(0, 239), 0x00);

    reg(0x2001, 0x0E);  // sprites off
    frame();
    EXPECT_EQ(px(20, 10), 0x00);
}

TEST_F(FcPpu, SpriteFlipsAndTallSprites) {
    fill(0x2000, 0x00, 960);
    reg(0x2001, 0x1E);
    scroll(0, 0);
    reg(0x2000, 0x00);
    sprite(0, 9, 0x20, 0x00, 0);     // left half opaque
    sprite(1, 29, 0x20, 0x40, 0);    // flipped: right half
    sprite(2, 49, 0x10, 0x00, 0);    // top row only
    sprite(3, 69, 0x10, 0x80, 0);    // flipped: bottom row only
    frame();
    EXPECT_EQ(px(0, 10), 0x31);
    EXPECT_EQ(px(4, 10), 0x00);
    EXPECT_EQ(px(0, 30), 0x00);
    EXPECT_EQ(px(4, 30), 0x31);
    EXPECT_EQ(px(0, 50), 0x31);
    EXPECT_EQ(px(0, 51), 0x00);
    EXPECT_EQ(px(0, 70), 0x00);
    EXPECT_EQ(px(0, 77), 0x31);

    // 8 x 16: tile 0x11 takes half 1 with tiles 0x10 (top) and 0x11 (bottom).
    reg(0x2000, 0x20);
    sprite(0, 9, 0x11, 0x00, 0);
    sprite(1, 39, 0x11, 0x80, 0);  // flipped: tile 0x11 on top, rows mirrored
    for (int n = 2; n < 4; n++) sprite(n, 0xF0, 0, 0, 0);
    frame();
    EXPECT_EQ(px(0, 10), 0x31);       // tile 0x10, row 0
    EXPECT_EQ(px(0, 11), 0x00);
    EXPECT_EQ(px(0, 18), 0x31);       // tile 0x11 (colour 1) below
    EXPECT_EQ(px(0, 25), 0x31);
    EXPECT_EQ(px(0, 40), 0x31);       // tile 0x11 on top
    EXPECT_EQ(px(0, 54), 0x00);
    EXPECT_EQ(px(0, 55), 0x31);       // tile 0x10's row 0 at the bottom
}

TEST_F(FcPpu, EdgeColumnsMaskedWhenNeitherLeftBitIsSet) {
    fill(0x2000, 0x01, 960);
    scroll(0, 0);
    reg(0x2000, 0);
    struct Case {
        uint8_t mask;
        bool masked;
    };
    for (auto k : {Case{0x18, true}, Case{0x00, true}, Case{0x1A, false}, Case{0x1C, false}}) {
        SCOPED_TRACE(int(k.mask));
        reg(0x2001, k.mask);
        frame();
        for (int x : {0, 7, 248, 255}) EXPECT_EQ(px(x, 50) == 0x40, k.masked) << x;
        EXPECT_NE(px(8, 50), 0x40);
        EXPECT_NE(px(247, 50), 0x40);
    }
}

TEST_F(FcPpu, SpriteZeroHitFollowsTheTestedRowOnly) {
    struct Case {
        uint8_t y, tile, attr, ctrl;
        int line;
        bool hit;
    };
    for (auto k : {Case{9, 0x10, 0x00, 0x00, 10, true},    // row 0 of the top-row tile
                   Case{9, 0x10, 0x00, 0x00, 11, false},   // row 1 is transparent
                   Case{9, 0x10, 0x80, 0x00, 17, true},    // flipped: row 7 holds the pixels
                   Case{9, 0x01, 0x00, 0x00, 18, false},   // below an 8 x 8 sprite
                   Case{9, 0x01, 0x00, 0x20, 18, true},    // 8 x 16: tile 0x01's lower tile
                   Case{9, 0x00, 0x00, 0x00, 10, false}}) {  // a transparent tile
        SCOPED_TRACE(testing::Message() << "line " << k.line << " tile " << int(k.tile));
        reg(0x2001, 0x00);  // sprites off: the test still runs
        reg(0x2000, k.ctrl);
        sprite(0, k.y, k.tile, k.attr, 200);
        fc_ppu_line(-1);
        fc_ppu_sprite0_test(k.line);
        EXPECT_EQ((rd(0x2002) & 0x40) != 0, k.hit);
    }
    // The frame end clears the hit.
    sprite(0, 9, 0x01, 0, 0);
    reg(0x2000, 0);
    frame();
    EXPECT_TRUE(rd(0x2002) & 0x40);
    fc_ppu_frame_end();
    EXPECT_FALSE(rd(0x2002) & 0x40);
}

TEST_F(FcPpu, NmiRequestFollowsControlBit7) {
    reg(0x2000, 0x80);
    EXPECT_NE(fc_ppu_frame_end(), 0);
    reg(0x2000, 0x00);
    EXPECT_EQ(fc_ppu_frame_end(), 0);
}

TEST_F(FcPpu, SkippedFramesAreNotRendered) {
    fill(0x2000, 0x01, 960);
    scroll(0, 0);
    reg(0x2001, 0x0E);
    frame();
    ASSERT_EQ(px(50, 50), 0x01);
    fw.mach_frame_skip = 2;  // the counter is 0: this frame is left out
    reg(0x2001, 0x00);
    frame();
    EXPECT_EQ(px(50, 50), 0x01);
    fw.mach_frame_skip = 0;
    frame();
    EXPECT_EQ(px(50, 50), 0x00);
}

TEST_F(FcPpu, OamDataPortAndDma) {
    reg(0x2003, 0x10);
    reg(0x2004, 0xAB);
    reg(0x2003, 0x10);
    EXPECT_EQ(rd(0x2004), 0xABu);
    uint8_t src[256];
    for (int i = 0; i < 256; i++) src[i] = uint8_t(i ^ 0x5A);
    fc_ppu_oam_dma(src);
    reg(0x2003, 0x00);
    for (int i = 0; i < 4; i++) EXPECT_EQ(rd(0x2004), uint32_t(i ^ 0x5A));
}

}  // namespace
