// tests/pce/video_test.cpp - the colour encoder and display controller
// registers, the DMA, the geometry, the line counter and its interrupts, the
// rendered background and sprites, and the frame output.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>

#include "app/mach.h"
#include "pce/machine.h"
#include "pce/pce.h"
#include "pce/pcetest.h"
#include "pce/video.h"
#include "support/testutil.h"

namespace {

constexpr uint32_t kBlue = 0x007, kRed = 0x038, kGreen = 0x1C0, kWhite = 0x1FF;

void vdc_reg(uint32_t reg, uint32_t value) {
    pce_vdc_write(0, reg);
    pce_vdc_write(2, value & 0xFF);
    pce_vdc_write(3, value >> 8);
}

class PceVdc : public ::testing::Test {
protected:
    PceBoot boot{display_card([](HuCard&) {})};
    PceVideo& v = pce_vid;
    void SetUp() override {
        ASSERT_EQ(boot.rc, 0);
        boot.frames(2);
    }
};

TEST_F(PceVdc, PaletteRegisters) {
    pce_vce_write(2, 0xFF);
    pce_vce_write(3, 0x01);                 // address 0x1FF
    pce_vce_write(4, 0xAB);
    pce_vce_write(5, 0x01);                 // entry 0x1FF := 0x1AB, address wraps to 0
    EXPECT_EQ(v.palette[0x1FF], 0x1AB);
    EXPECT_EQ(v.vce_address, 0);
    pce_vce_write(4, 0x12);
    EXPECT_EQ(v.palette[0], 0x012);
    pce_vce_write(2, 0xFF);
    pce_vce_write(3, 0x01);
    EXPECT_EQ(pce_vce_read(4), 0xAB);
    EXPECT_EQ(pce_vce_read(5), 0x01);
    EXPECT_EQ(v.vce_address, 0);
    EXPECT_EQ(pce_vce_read(0), 0);
    EXPECT_EQ(pce_io_read(0x0404), 0x12);   // through the hardware page
}

TEST_F(PceVdc, VramPortsStatusAndIncrement) {
    vdc_reg(VDC_MAWR, 0x1000);
    vdc_reg(VDC_CR, 0x0800);                // high byte 0x08: step 32
    pce_vdc_write(0, VDC_VWR);
    pce_vdc_write(2, 0x34);
    pce_vdc_write(3, 0x12);
    pce_vdc_write(2, 0x78);
    pce_vdc_write(3, 0x56);
    EXPECT_EQ(v.vram[0x1000], 0x1234);
    EXPECT_EQ(v.vram[0x1020], 0x5678);
    EXPECT_EQ(v.regs[VDC_MAWR], 0x1040);
    // Only the high byte writes; it takes the low byte of the last port-2 write.
    pce_vdc_write(3, 0x9A);
    EXPECT_EQ(v.vram[0x1040], 0x9A78);
    vdc_reg(VDC_MARR, 0x1020);
    pce_vdc_write(0, VDC_VWR);
    EXPECT_EQ(pce_vdc_read(2), 0x78);
    EXPECT_EQ(pce_vdc_read(3), 0x56);
    EXPECT_EQ(v.regs[VDC_MARR], 0x1040);
    // The status read returns the bits and clears them.
    v.vdc_status = PCE_VDC_VBLANK | PCE_VDC_RASTER;
    EXPECT_EQ(pce_vdc_read(0), PCE_VDC_VBLANK | PCE_VDC_RASTER);
    EXPECT_EQ(pce_vdc_read(0), 0);
    // Registers the controller does not have are ignored.
    vdc_reg(25, 0xFFFF);
    EXPECT_EQ(v.regs[25], 0);
    // CR bits 11-12 choose the step of both ports: 1, 32, 64 or 128 words.
    for (auto [cr, step] : {std::pair{0x0000u, 1u}, {0x0800u, 32u}, {0x1000u, 64u}, {0x1800u, 128u}}) {
        vdc_reg(VDC_CR, cr);
        vdc_reg(VDC_MAWR, 0x3000);
        pce_vdc_write(0, VDC_VWR);
        pce_vdc_write(2, 0x11);
        pce_vdc_write(3, 0x22);
        pce_vdc_write(3, 0x33);
        EXPECT_EQ(v.vram[0x3000 + step], 0x3311) << step;
        EXPECT_EQ(v.regs[VDC_MAWR], 0x3000 + 2 * step) << step;
        vdc_reg(VDC_MARR, 0x3000);
        pce_vdc_write(0, VDC_VWR);
        pce_vdc_read(3);
        EXPECT_EQ(v.regs[VDC_MARR], 0x3000 + step) << step;
    }
}

TEST_F(PceVdc, VramWritesAndDmaMarkTilesForDecoding) {
    pce_vdc_decode_tile(0x100);
    pce_vdc_decode_tile(0x200);
    EXPECT_EQ(v.tile_valid[0x100], 1);
    vdc_reg(VDC_MAWR, 0x1005);
    pce_vdc_write(0, VDC_VWR);
    pce_vdc_write(2, 0xFF);
    pce_vdc_write(3, 0x00);
    EXPECT_EQ(v.tile_valid[0x100], 0);
    pce_vdc_decode_tile(0x100);
    EXPECT_EQ(v.tile_cache[0x100 * 64 + 5 * 8], 1);   // row 5, plane 0 set everywhere
    vdc_reg(VDC_SOUR, 0x1000);
    vdc_reg(VDC_DESR, 0x2000);
    vdc_reg(VDC_LENR, 0x000F);
    EXPECT_EQ(v.tile_valid[0x200], 0);
    EXPECT_EQ(v.vram[0x2005], 0x00FF);
    EXPECT_NE(v.vdc_status & PCE_VDC_DMA_DONE, 0);
}

TEST_F(PceVdc, DmaDirectionsWrapAndTheEndAddresses) {
    for (uint32_t i = 0; i < 4; i++) v.vram[(0x10000 - i) & 0xFFFF] = uint16_t(0xA0 + i);
    vdc_reg(VDC_DCR, 0x0004);               // source decrements
    vdc_reg(VDC_SOUR, 0x0000);
    vdc_reg(VDC_DESR, 0x3000);
    vdc_reg(VDC_LENR, 0x0002);              // three words: 0x0000, 0xFFFF, 0xFFFE
    EXPECT_EQ(v.vram[0x3000], 0xA0);
    EXPECT_EQ(v.vram[0x3001], 0xA1);
    EXPECT_EQ(v.vram[0x3002], 0xA2);
    EXPECT_EQ(v.regs[VDC_SOUR], 0x0003);
    EXPECT_EQ(v.regs[VDC_DESR], 0x3003);
    vdc_reg(VDC_DCR, 0x0008);               // destination decrements
    vdc_reg(VDC_SOUR, 0x3000);
    vdc_reg(VDC_DESR, 0x0001);
    vdc_reg(VDC_LENR, 0x0002);
    EXPECT_EQ(v.vram[0x0001], 0xA0);
    EXPECT_EQ(v.vram[0x0000], 0xA1);
    EXPECT_EQ(v.vram[0xFFFF], 0xA2);
}

// The copy is done at once, but the controller owes a line for every 4096
// words: while a whole 64K-word transfer is still owed, LENR starts nothing,
// so a program that writes LENR in a loop copies no more than it could.
TEST_F(PceVdc, ATransferOwedInFullHoldsBackTheNextStart) {
    v.dma_countdown = 0;
    vdc_reg(VDC_DCR, 0);
    vdc_reg(VDC_SOUR, 0x0000);
    vdc_reg(VDC_DESR, 0x0000);
    vdc_reg(VDC_LENR, 0xFFFF);              // all of VRAM onto itself: 65536 words owed
    EXPECT_EQ(v.dma_countdown, 0x10000);
    v.vram[0x1000] = 0x1234;
    v.vram[0x2000] = 0;
    vdc_reg(VDC_SOUR, 0x1000);
    vdc_reg(VDC_DESR, 0x2000);
    vdc_reg(VDC_LENR, 0x0000);              // ignored
    EXPECT_EQ(v.vram[0x2000], 0);
    EXPECT_EQ(v.regs[VDC_SOUR], 0x1000);
    v.line = 100;
    v.half_line = 1;
    pce_vdc_line_step();                    // one line: 4096 words less owed
    EXPECT_EQ(v.dma_countdown, 0x10000 - 4096);
    vdc_reg(VDC_LENR, 0x0000);              // taken, and added to what is owed
    EXPECT_EQ(v.vram[0x2000], 0x1234);
    EXPECT_EQ(v.regs[VDC_SOUR], 0x1001);
    EXPECT_EQ(v.dma_countdown, 0x10000 - 4096 + 1);
}

// Before the first geometry update the picture starts 32 columns further
// right in the line buffer (x_offset 32), and the map four columns further on.
TEST_F(PceVdc, BackgroundMapColumnFollowsThePictureStart) {
    for (uint32_t r = 0; r < 8; r++) {      // tile 0x101: colour 3 in every pixel
        v.vram[0x1010 + r] = 0xFFFF;
        v.vram[0x1018 + r] = 0;
    }
    v.tile_valid[0x101] = 0;
    for (uint32_t c = 0; c < v.map_width; c++) v.vram[c] = uint16_t((c & 15) << 12 | 0x101);
    for (uint32_t p = 0; p < 16; p++) v.palette[16 * p + 3] = uint16_t(p + 1);
    v.regs[VDC_BXR] = 0;
    const uint32_t saved = v.x_offset;
    for (uint32_t x_offset : {0u, 32u}) {
        v.x_offset = x_offset;
        v.regs[VDC_BYR] = uint16_t(v.map_height - 1);   // the next line shows map row 0
        pce_vdc_draw_bg(100, 100);
        const uint16_t* row = v.line_buffer + 100 * PCE_LINE_PIXELS + PCE_LEFT_EDGE + x_offset;
        for (uint32_t k = 0; k < 8; k++) {
            const uint32_t column = k + x_offset / 8;
            EXPECT_EQ(row[8 * k + 3] & 0x1FF, (column & 15) + 1) << x_offset << " tile " << k;
        }
    }
    v.x_offset = saved;
}

TEST_F(PceVdc, Geometry) {
    struct Case {
        uint32_t hdr, vdw, width, height, crop;
    };
    for (Case c : {Case{0x1F, 0xEF, 256, 224, 8}, Case{0x7F, 0xDF, 512, 224, 0}, Case{0x00, 0x00, 32, 32, 0},
                   Case{0x2A, 0x9F, 344, 160, 0}, Case{0x1F, 0x1FF, 256, 224, 8}}) {
        vdc_reg(VDC_HDR, c.hdr);
        vdc_reg(VDC_VDW, c.vdw);
        EXPECT_EQ(v.width, c.width) << c.hdr;
        EXPECT_EQ(v.height, c.height) << c.vdw;
        EXPECT_EQ(v.top_crop, c.crop) << c.vdw;
        EXPECT_EQ(v.x_offset, 0u);
    }
    pce_vdc_write(0, VDC_MWR);
    for (auto [mwr, w, h] : {std::tuple{0x00u, 32u, 256u}, {0x10u, 64u, 256u}, {0x20u, 128u, 256u},
                             {0x30u, 128u, 256u}, {0x50u, 64u, 512u}}) {
        pce_vdc_write(2, mwr);
        EXPECT_EQ(v.map_width, w) << mwr;
        EXPECT_EQ(v.map_height, h) << mwr;
    }
}

// ---------------------------------------------------------------------------
// The line counter: two slices per line.

class PceLineStep : public PceVdc {
protected:
    // Puts the controller on the first slice of `line`.
    void at_line(uint32_t line) {
        v.line = line;
        v.half_line = 1;
    }
    int second_slice() { return pce_vdc_line_step(); }
};

TEST_F(PceLineStep, RasterInterruptAtTheRequestedLine) {
    v.regs[VDC_RCR] = 0x40;
    v.regs[VDC_CR] = 0x04;
    at_line(62);
    EXPECT_NE(second_slice(), 0);           // line 63 begins: the first display line
    EXPECT_EQ(v.line, 63u);
    EXPECT_NE(v.vdc_status & PCE_VDC_RASTER, 0);
    v.regs[VDC_CR] = 0;
    v.vdc_status = 0;
    at_line(62);
    EXPECT_EQ(second_slice(), 0);           // flagged, but no interrupt without CR bit 2
    EXPECT_NE(v.vdc_status & PCE_VDC_RASTER, 0);
}

TEST_F(PceLineStep, VerticalBlankAndFrameEnd) {
    v.regs[VDC_CR] = 0x08;
    v.line = 306;
    v.half_line = 0;
    const int frames = pce_test_frames;
    EXPECT_NE(pce_vdc_line_step(), 0);      // first slice of line 306
    EXPECT_EQ(pce_test_frames, frames + 1);
    EXPECT_NE(v.vdc_status & PCE_VDC_VBLANK, 0);
    EXPECT_EQ(pce_test_width, 256);
    EXPECT_EQ(pce_test_height, 224);
    at_line(324);
    second_slice();                         // line 325 ends the vertical blank
    EXPECT_EQ(v.vdc_status & PCE_VDC_VBLANK, 0);
    EXPECT_EQ(v.line, 62u);
}

TEST_F(PceLineStep, SpriteTableAndVramTransferDone) {
    v.regs[VDC_DCR] = 0x03;
    v.satb_pending = 1;
    at_line(311);
    EXPECT_NE(second_slice(), 0);
    EXPECT_NE(v.vdc_status & PCE_VDC_SATB_DONE, 0);
    EXPECT_EQ(v.satb_pending, 0u);
    v.dma_countdown = 5000;                 // two lines of 4096 words
    at_line(100);
    EXPECT_EQ(second_slice(), 0);
    at_line(101);
    EXPECT_NE(second_slice(), 0);
    EXPECT_NE(v.vdc_status & PCE_VDC_DMA_DONE, 0);
    v.dma_countdown = 4096;                 // exactly one line's worth ends with that line
    v.vdc_status = 0;
    at_line(120);
    EXPECT_NE(second_slice(), 0);
    EXPECT_NE(v.vdc_status & PCE_VDC_DMA_DONE, 0);
    EXPECT_EQ(v.dma_countdown, 0);
    // DCR bit 4 asks for the sprite table transfer again at every frame end.
    for (auto [dcr, again] : {std::pair{0x11u, true}, {0x01u, false}}) {
        v.regs[VDC_DCR] = uint16_t(dcr);
        v.satb_pending = 0;
        v.vdc_status = 0;
        v.line = 306;
        v.half_line = 0;
        pce_vdc_line_step();                // the frame ends
        EXPECT_EQ(v.satb_pending, again ? 1u : 0u) << dcr;
        at_line(311);
        EXPECT_EQ(second_slice() != 0, again) << dcr;
        EXPECT_EQ((v.vdc_status & PCE_VDC_SATB_DONE) != 0, again) << dcr;
    }
}

TEST_F(PceLineStep, FrameIs263LinesOf526Slices) {
    v.line = 306;
    v.half_line = 0;
    const int frames = pce_test_frames;
    for (int i = 0; i < 526; i++) pce_vdc_line_step();
    EXPECT_EQ(pce_test_frames, frames + 1);
    pce_vdc_line_step();
    EXPECT_EQ(pce_test_frames, frames + 2);
}

// ---------------------------------------------------------------------------
// Sprite lists.

class PceSpriteLists : public PceVdc {
protected:
    void SetUp() override {
        PceVdc::SetUp();
        v.regs[VDC_SATB] = 0x7F00;
        for (uint32_t i = 0; i < 64; i++) sprite(i, 0, 0x3FF, 0, 0);   // all off to the right
    }
    void sprite(uint32_t i, uint32_t y, uint32_t x, uint32_t pattern, uint32_t attr) {
        uint16_t* s = v.vram + 0x7F00 + 4 * i;
        s[0] = uint16_t(y);
        s[1] = uint16_t(x);
        s[2] = uint16_t(pattern << 1);
        s[3] = uint16_t(attr);
    }
};

TEST_F(PceSpriteLists, SixtyFourRowsPerLine) {
    for (uint32_t i = 0; i < 64; i++) sprite(i, 100, 40 + i, 0x100, i & 1 ? 0x0100 : 0);   // every other 32 wide
    pce_vdc_build_sprite_lists();
    EXPECT_EQ(v.sprites[99].count, 64u);    // 96 rows on the line, the last 32 dropped
    EXPECT_EQ(v.sprites[99].e[63].x, 40 + 42);   // the 64th row is sprite 42's
    EXPECT_EQ(v.sprites[98].count, 0u);
    EXPECT_EQ(v.sprites[115].count, 0u);
}

TEST_F(PceSpriteLists, CellsFlipsAndSizes) {
    sprite(0, 101, 50, 0x103, 0x3905);      // 32 x 64, x-flip, palette 5, behind
    sprite(1, 300, 1000, 0x100, 0);         // x beyond width + 64: left out
    sprite(2, 101, 60, 0x100, 0x8080);      // 16 x 16, y-flip, in front
    pce_vdc_build_sprite_lists();
    const PceSpriteLine& top = v.sprites[100];
    ASSERT_EQ(top.count, 3u);
    // Pattern 0x103 loses bits 0-2 for 32 x 64: cells at 0x100 + 2k + j.
    EXPECT_EQ(top.e[0].addr, 0x100 * 64 + 64);   // x-flip: the right cell first
    EXPECT_EQ(top.e[0].x, 50);
    EXPECT_EQ(top.e[1].addr, 0x100 * 64);
    EXPECT_EQ(top.e[1].x, 66);
    EXPECT_EQ(top.e[0].palette, 0x50);
    EXPECT_EQ(top.e[0].front, 0);
    EXPECT_EQ(top.e[0].flip, 1);
    EXPECT_EQ(top.e[2].addr, 0x100 * 64 + 15);   // y-flip: the bottom row first
    EXPECT_EQ(top.e[2].front, 1);
    EXPECT_EQ(v.sprites[100 + 63].e[0].addr, 0x100 * 64 + 3 * 128 + 64 + 15);
    EXPECT_EQ(v.sprites[100 + 64].count, 0u);
}

// A sprite is listed while its X is below the picture width + 64.
TEST_F(PceSpriteLists, SpritesFromWidthPlus64OnAreLeftOut) {
    ASSERT_EQ(v.width, 256u);
    for (auto [x, listed] : {std::pair{0u, true}, {319u, true}, {320u, false}, {0x3FFu, false}}) {
        sprite(0, 101, x, 0x100, 0);
        pce_vdc_build_sprite_lists();
        EXPECT_EQ(v.sprites[100].count, listed ? 1u : 0u) << x;
    }
}

TEST_F(PceSpriteLists, LinesAboveTheBufferAreSkipped) {
    sprite(0, 0, 40, 0x100, 0x3000);        // y = -1, 64 lines high
    sprite(1, 0x3FF, 40, 0x100, 0x3000);    // far below the buffer
    pce_vdc_build_sprite_lists();
    EXPECT_EQ(v.sprites[0].count, 1u);
    EXPECT_EQ(v.sprites[0].e[0].addr, 0x100 * 64 + 1);   // line -1 was row 0
    EXPECT_EQ(v.sprites[62].count, 1u);
    EXPECT_EQ(v.sprites[63].count, 0u);
    EXPECT_EQ(v.sprites[399].count, 0u);
}

// ---------------------------------------------------------------------------
// Whole frames: background, sprites and palette changes as they are drawn.

// Tiles 0x100-0x103: row 0 transparent; other rows colour 1 on the left four
// pixels and colour 2 on the right four (tile 0x101: colour 3 everywhere).
void put_tiles(HuCard& c) {
    std::vector<uint16_t> words(64, 0);
    for (int r = 1; r < 8; r++) words[r] = 0x0FF0;
    for (int r = 0; r < 8; r++) words[16 + r] = 0xFFFF;
    c.vram(0x1000, words);
    c.colour(0, kBlue);
    c.colour(0x11, kRed);
    c.colour(0x12, kGreen);
    c.colour(0x13, kWhite);
}

// Sprite pattern 0x100: the top row colour 2, the left column colour 3, the
// rest colour 1; patterns 0x101-0x103: colour 1 everywhere.
void put_sprite_patterns(HuCard& c) {
    std::vector<uint16_t> w(256, 0);
    for (int r = 0; r < 16; r++) {
        w[r] = r == 0 ? 0x8000 : 0xFFFF;        // plane 0
        w[16 + r] = r == 0 ? 0xFFFF : 0x8000;   // plane 1
    }
    for (int p = 1; p < 4; p++)
        for (int r = 0; r < 16; r++) w[64 * p + r] = 0xFFFF;
    c.vram(0x4000, w);
    c.colour(0x101, kWhite);
    c.colour(0x102, kRed);
    c.colour(0x103, kGreen);
    c.colour(0x111, kGreen);
}

// Screen position of a sprite: y coordinate - 72 is the row, x - 32 the column.
std::vector<uint16_t> sat(std::initializer_list<std::array<uint16_t, 4>> sprites) {
    std::vector<uint16_t> w;
    for (const auto& s : sprites) w.insert(w.end(), {uint16_t(s[0] + 72), uint16_t(s[1] + 32), s[2], s[3]});
    return w;
}

class PceFrames : public ::testing::Test {
protected:
    Surface32 s{256, 224};

    void run(std::vector<uint8_t> card, int frames = 4) {
        boot.reset();
        boot = std::make_unique<PceBoot>(std::move(card));
        ASSERT_EQ(boot->rc, 0);
        boot->frames(frames, &s.t);
    }
    uint32_t px(int x, int y) const { return s.at(x, y); }
    std::unique_ptr<PceBoot> boot;
};

TEST_F(PceFrames, BackgroundTilesAndScroll) {
    struct Case {
        uint32_t bxr, byr;
    };
    for (Case sc : {Case{0, 0}, Case{3, 0}, Case{0, 5}, Case{250, 300}}) {
        run(display_card(
            [&](HuCard& c) {
                put_tiles(c);
                c.vram_fill(0x0000, 0x1100, 32 * 32);
                c.vdc(VDC_BXR, sc.bxr);
                c.vdc(VDC_BYR, sc.byr);
            },
            0x0080));
        for (int y = 0; y < 224; y += 7) {
            for (int x = 0; x < 256; x += 3) {
                const uint32_t bx = (x + sc.bxr) & 7, by = (y + 8 + sc.byr) & 7;
                const uint32_t want = by == 0 ? kBlue : bx < 4 ? kRed : kGreen;
                ASSERT_EQ(px(x, y), pce_rgb32(want)) << sc.bxr << "," << sc.byr << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(PceFrames, MapSizesAndPalettes) {
    // A 64 x 64 map whose row 40 (pixel line 320) uses tile 0x101 in palette 1.
    run(display_card(
        [](HuCard& c) {
            put_tiles(c);
            c.vdc(VDC_MWR, 0x50);
            c.vram_fill(0x0000, 0x1100, 64 * 64);
            c.vram_fill(64 * 40, 0x1101, 64);
            c.vdc(VDC_BYR, 320 - 8);
        },
        0x0080));
    EXPECT_EQ(px(10, 0), pce_rgb32(kWhite));
    EXPECT_EQ(px(200, 7), pce_rgb32(kWhite));
    EXPECT_EQ(px(10, 8), pce_rgb32(kBlue));
}

TEST_F(PceFrames, BackgroundOffShowsTheBackgroundColour) {
    run(display_card(
        [](HuCard& c) {
            put_tiles(c);
            c.vram_fill(0x0000, 0x1100, 32 * 32);
        },
        0x0000));
    for (int y = 0; y < 224; y += 11)
        for (int x = 0; x < 256; x += 5) ASSERT_EQ(px(x, y), pce_rgb32(kBlue)) << x << "," << y;
}

TEST_F(PceFrames, SpritesSizesFlipsAndPriority) {
    run(display_card(
        [](HuCard& c) {
            put_tiles(c);
            put_sprite_patterns(c);
            c.vram_fill(0x0000, 0x0000, 32 * 32);           // tile 0: transparent everywhere
            c.vram(0x7F00, sat({{10, 20, 0x200, 0x0080},      // 16 x 16, in front
                                {10, 28, 0x202, 0x0081},      // under sprite 0 where they meet
                                {50, 100, 0x200, 0x0880},     // x-flipped
                                {50, 140, 0x200, 0x8080},     // y-flipped
                                {100, 40, 0x202, 0x1180}}));  // 32 x 32 of pattern 0x101..0x103
            c.vdc(VDC_SATB, 0x7F00);
        },
        0x00C0));
    EXPECT_EQ(px(20, 10), pce_rgb32(kGreen));    // sprite 0: the left column, colour 3
    EXPECT_EQ(px(21, 10), pce_rgb32(kRed));      // the top row, colour 2
    EXPECT_EQ(px(21, 11), pce_rgb32(kWhite));    // colour 1
    EXPECT_EQ(px(35, 15), pce_rgb32(kWhite));    // sprite 0 over sprite 1
    EXPECT_EQ(px(36, 15), pce_rgb32(kGreen));    // sprite 1 (palette 1, colour 1) where 0 ends
    EXPECT_EQ(px(43, 15), pce_rgb32(kGreen));
    EXPECT_EQ(px(44, 15), pce_rgb32(kBlue));
    EXPECT_EQ(px(115, 51), pce_rgb32(kGreen));   // x-flip: the left column is on the right
    EXPECT_EQ(px(100, 51), pce_rgb32(kWhite));
    EXPECT_EQ(px(141, 65), pce_rgb32(kRed));     // y-flip: the top row is at the bottom
    EXPECT_EQ(px(141, 50), pce_rgb32(kWhite));
    EXPECT_EQ(px(40, 100), pce_rgb32(kGreen));   // 32 x 32: pattern 0x100 top left,
    EXPECT_EQ(px(41, 100), pce_rgb32(kRed));
    EXPECT_EQ(px(56, 100), pce_rgb32(kWhite));   // 0x101 top right
    EXPECT_EQ(px(71, 131), pce_rgb32(kWhite));   // covering 40..71 x 100..131
    EXPECT_EQ(px(72, 131), pce_rgb32(kBlue));
    EXPECT_EQ(px(40, 132), pce_rgb32(kBlue));
    EXPECT_EQ(px(19, 10), pce_rgb32(kBlue));
}

TEST_F(PceFrames, SpriteBehindTheBackgroundStillHidesLaterSprites) {
    run(display_card(
        [](HuCard& c) {
            put_tiles(c);
            put_sprite_patterns(c);
            c.vram_fill(0x0000, 0x1100, 32 * 32);
            c.colour(0x121, 0x03F);
            c.vram(0x7F00, sat({{16, 16, 0x202, 0x0000},     // behind, palette 0: white
                                {16, 16, 0x202, 0x0082}}));  // in front, later: hidden where 0 is
            c.vdc(VDC_SATB, 0x7F00);
        },
        0x00C0));
    // Tile rows 1-7 are opaque: the background shows over the behind sprite,
    // and the later front sprite does not come through either.
    EXPECT_EQ(px(16, 17), pce_rgb32(kRed));
    EXPECT_EQ(px(20, 17), pce_rgb32(kGreen));
    // Row 0 of each tile is transparent: the behind sprite shows there.
    EXPECT_EQ(px(16, 16), pce_rgb32(kWhite));
}

TEST_F(PceFrames, PaletteChangeInTheMiddleOfTheFrame) {
    // A raster interrupt at line 164 turns the background colour red, the
    // vertical blank turns it blue again.
    HuCard c(1);
    c.label("reset");
    c.sei();
    c.op(0xD4);
    c.vdc(VDC_CR, 0);
    c.standard_display();
    c.colour(0, kBlue);
    c.vdc(VDC_RCR, 64 + 100);
    c.vdc(VDC_CR, 0x000C);
    c.lda(0x05);
    c.sta(0x1402);
    c.cli();
    c.label("idle");
    c.bra("idle");
    c.label("irq");
    c.op16(0xAD, 0x0000);          // status
    c.op(0x29, 0x20);              // AND #$20
    c.bne("vblank");
    c.colour(0, kRed);
    c.rti();
    c.label("vblank");
    c.colour(0, kBlue);
    c.rti();
    c.vector(0xFFF8, "irq");
    c.vector(0xFFFE, "reset");
    run(c.image());
    // The interrupt comes as line 163 begins; that line still has the old colour.
    EXPECT_EQ(px(0, 0), pce_rgb32(kBlue));
    EXPECT_EQ(px(100, 163 - 71), pce_rgb32(kBlue));
    EXPECT_EQ(px(100, 164 - 71), pce_rgb32(kRed));
    EXPECT_EQ(px(255, 223), pce_rgb32(kRed));
}

// ---------------------------------------------------------------------------
// Frame output into the host's surface.

class PceOutput : public ::testing::Test {
protected:
    PceBoot boot{display_card([](HuCard& c) { c.colour(0, kGreen); })};
    void SetUp() override {
        ASSERT_EQ(boot.rc, 0);
        boot.frames(3);
    }
    ~PceOutput() override { fw.mach_frame_skip = 0; }
};

TEST_F(PceOutput, FrameSkipLeavesFramesOut) {
    Surface32 s(256, 224);
    fw.mach_frame_skip = 2;
    pce_vid.frame_counter = 0;
    int drawn = 0;
    for (int i = 0; i < 9; i++) drawn += pce_video_frame_output(&s.t) == 0;
    EXPECT_EQ(drawn, 3);
}

TEST_F(PceOutput, CentredAndClipped) {
    Surface32 big(320, 240);
    pce_vid.frame_counter = 0;
    ASSERT_EQ(pce_video_frame_output(&big.t), 0);
    EXPECT_EQ(big.at(31, 100), 0xDEADBEEFu);     // margin of 32 left and right
    EXPECT_EQ(big.at(32, 100), pce_rgb32(kGreen));
    EXPECT_EQ(big.at(287, 100), pce_rgb32(kGreen));
    EXPECT_EQ(big.at(288, 100), 0xDEADBEEFu);
    EXPECT_EQ(big.at(100, 7), 0xDEADBEEFu);      // 8 rows top and bottom
    EXPECT_EQ(big.at(100, 8), pce_rgb32(kGreen));
    EXPECT_EQ(big.at(100, 232), 0xDEADBEEFu);
    Surface32 small(200, 100);
    ASSERT_EQ(pce_video_frame_output(&small.t), 0);
    EXPECT_EQ(small.at(0, 0), pce_rgb32(kGreen));
    EXPECT_EQ(small.at(199, 99), pce_rgb32(kGreen));
}

TEST_F(PceOutput, SixteenBitsDoubledWithScanLines) {
    std::vector<uint16_t> px(512 * 448, 0xABCD);
    FrameTarget t;
    t.pixels = reinterpret_cast<uint8_t*>(px.data());
    t.width = 512;
    t.height = 448;
    t.pitch = 1024;
    t.bpp = 16;
    t.red_mask = 0xF800;
    t.green_mask = 0x07E0;
    t.blue_mask = 0x001F;
    t.flags = FT_DOUBLE | FT_SCANLINES;
    ASSERT_EQ(pce_video_frame_output(&t), 0);
    const uint16_t green = uint16_t(28 << 6);      // 4 x 7 in the top five bits of the mask
    EXPECT_EQ(px[0], green);
    EXPECT_EQ(px[1], green);
    EXPECT_EQ(px[512], 0xABCD);                    // odd rows keep their contents
    EXPECT_EQ(px[2 * 512 + 511], green);
}

// The colour table is kept between frames; every change of the surface's
// format, back and forth, still gives that format's pixel.
TEST_F(PceOutput, ColourTableFollowsTheSurfaceFormat) {
    struct Format {
        int bpp, base;
        uint32_t r, g, b;
        uint32_t green;   // green 7: five-bit 28 in the top of its mask; cube level 5
    };
    const Format formats[] = {
        {32, 10, 0xFF0000, 0xFF00, 0xFF, 28u << 11},
        {16, 10, 0xF800, 0x07E0, 0x001F, 28u << 6},
        {16, 10, 0x7C00, 0x03E0, 0x001F, 28u << 5},
        {8, 10, 0, 0, 0, 10 + 6 * 5},
        {8, 20, 0, 0, 0, 20 + 6 * 5},
        {24, 10, 0xFF, 0xFF00, 0xFF0000, 28u << 11},
        {32, 10, 0xFF0000, 0xFF00, 0xFF, 28u << 11},
    };
    for (int pass = 0; pass < 2; pass++)
        for (const Format& f : formats) {
            std::vector<uint8_t> px(256 * 224 * 4, 0xEE);
            FrameTarget t;
            t.pixels = px.data();
            t.width = 256;
            t.height = 224;
            t.bpp = f.bpp;
            t.pitch = 256 * f.bpp / 8;
            t.palette_base = f.base;
            t.red_mask = f.r;
            t.green_mask = f.g;
            t.blue_mask = f.b;
            ASSERT_EQ(pce_video_frame_output(&t), 0);
            uint32_t got = 0;
            const uint8_t* p = px.data() + 100 * t.pitch + 50 * f.bpp / 8;
            for (int i = 0; i < f.bpp / 8; i++) got |= uint32_t(p[i]) << (8 * i);
            EXPECT_EQ(got, f.green) << "bpp " << f.bpp << " base " << f.base << " red mask " << f.r;
        }
}

TEST_F(PceOutput, EightBitsUsesTheColourCube) {
    // Components 0..7 give cube levels 0, 1, 2, 2, 3, 4, 4, 5.
    const uint8_t level[8] = {0, 1, 2, 2, 3, 4, 4, 5};
    for (uint32_t c = 0; c < 8; c++) {
        std::vector<uint8_t> px(256 * 224, 0);
        FrameTarget t;
        t.pixels = px.data();
        t.width = 256;
        t.height = 224;
        t.pitch = 256;
        t.bpp = 8;
        t.palette_base = 10;
        pce_vid.palette[0] = uint16_t(c << 6 | ((7 - c) << 3) | c);
        for (uint32_t l = 63; l < 305; l++) pce_vdc_clear_lines(l, l);
        ASSERT_EQ(pce_video_frame_output(&t), 0);
        EXPECT_EQ(px[1000], 10 + level[7 - c] + 6 * level[c] + 36 * level[c]) << c;
    }
}

}  // namespace
