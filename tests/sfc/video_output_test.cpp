// tests/sfc/video_output_test.cpp - frame output (frame skip, the BG-mode
// status text, the picture placed in the surface), the video's lifecycle,
// and the video driven with only a register image, as the Super Game Boy
// drives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mach.h"
#include "sfc/video/state.h"
#include "sfc/video/video.h"
#include "sfc/videobus.h"

namespace {

using SfcOutput = SfcVideoTest;

TEST_F(SfcOutput, FrameSkip) {
    struct Case {
        int32_t skip;
        std::vector<int> results;
    };
    for (const Case& c : {Case{0, {0, 0, 0}}, Case{2, {-1, -1, 0, -1, -1, 0}}, Case{-1, {0, 0}}}) {
        fw.mach_frame_skip = c.skip;
        sfc_video.skip_counter = 0;
        TestSurface s(256, 224, 32);
        std::vector<int> got;
        for (size_t n = 0; n < c.results.size(); n++) got.push_back(sfc_present_frame(&s.t));
        EXPECT_EQ(got, c.results) << c.skip;
    }
}

TEST_F(SfcOutput, StatusTextOnDrawnFramesOnly) {
    TestSurface s(256, 224, 16);
    sfc_reg(0x2105) = 0x09;   // mode 1, BG3 priority bit
    fw.mach_frame_skip = 1;
    sfc_video.skip_counter = 0;
    fw.mach_message_text = nullptr;
    EXPECT_EQ(sfc_present_frame(&s.t), -1);
    EXPECT_EQ(fw.mach_message_text, nullptr) << "off";
    EXPECT_EQ(sfc_present_frame(&s.t), 0);
    EXPECT_EQ(fw.mach_message_text, nullptr) << "off";

    sfc_video_set_setting(46, 1);
    EXPECT_EQ(sfc_present_frame(&s.t), -1);
    EXPECT_EQ(fw.mach_message_text, nullptr) << "a skipped frame shows nothing";
    EXPECT_EQ(sfc_present_frame(&s.t), 0);
    ASSERT_NE(fw.mach_message_text, nullptr);
    EXPECT_EQ(std::string(fw.mach_message_text), "Mode 1");
    EXPECT_EQ(fw.mach_message_frames, 1);

    // Posted before the depth is looked at, so an unusable surface shows it too.
    fw.mach_frame_skip = 0;
    sfc_reg(0x2105) = 0x07;
    TestSurface odd(256, 224, 12);
    fw.mach_message_text = nullptr;
    EXPECT_EQ(sfc_present_frame(&odd.t), 0);
    ASSERT_NE(fw.mach_message_text, nullptr);
    EXPECT_EQ(std::string(fw.mach_message_text), "Mode 7");
    sfc_video_set_setting(46, 0);
}

TEST_F(SfcOutput, ABlackPicturePlacedInTheSurface) {
    struct Case {
        int32_t w, h, bpp;
        uint32_t flags;
        int32_t x0, y0, x1, y1;   // surface pixels expected black: [x0, x1) x [y0, y1), by whole rows
        uint8_t black;            // the byte a black pixel is made of
        bool odd_rows_kept;
    };
    const Case cases[] = {
        {256, 222, 32, 0, 0, 0, 256, 222, 0x00, false},
        {320, 240, 32, 0, 32, 9, 288, 231, 0x00, false},
        {320, 240, 24, 0, 32, 9, 288, 231, 0x00, false},
        {160, 100, 16, 0, 0, 0, 160, 100, 0x00, false},   // cropped from the middle
        {320, 240, 8, 0, 32, 9, 288, 231, 10, false},     // the cube's black: palette base + 0
        {512, 444, 16, FT_DOUBLE, 0, 0, 512, 444, 0x00, false},
        {512, 444, 16, FT_DOUBLE | FT_SCANLINES, 0, 0, 512, 444, 0x00, true},
        {640, 480, 32, FT_DOUBLE, 64, 18, 576, 462, 0x00, false},
    };
    for (const Case& c : cases) {
        TestSurface s(c.w, c.h, c.bpp, c.flags);
        ASSERT_EQ(sfc_present_frame(&s.t), 0);
        for (int32_t y = 0; y < c.h; y++)
            for (int32_t x = 0; x < c.w; x++) {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                const bool written = inside && !(c.odd_rows_kept && ((y - c.y0) & 1));
                ASSERT_TRUE(s.pixel_is(x, y, written ? c.black : 0xA5))
                    << c.w << "x" << c.h << " bpp " << c.bpp << " flags " << c.flags << " at " << x << "," << y;
            }
    }
    // A depth that cannot be drawn: nothing written, still a drawn frame.
    TestSurface odd(256, 224, 12);
    EXPECT_EQ(sfc_present_frame(&odd.t), 0);
    for (uint8_t b : odd.bytes) ASSERT_EQ(b, 0xA5);
}

TEST_F(SfcOutput, EachFrameReachesTheHost) {
    TestSurface s(256, 224, 32);
    std::vector<int> results;
    bus->on_frame = [&] { results.push_back(sfc_present_frame(&s.t)); };
    for (int n = 0; n < 3 * 263; n++) bus->step_line();
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(s.pixel_is(0, 1, 0x00));
    EXPECT_TRUE(s.pixel_is(255, 222, 0x00));
    EXPECT_TRUE(s.pixel_is(0, 0, 0xA5));
    EXPECT_TRUE(s.pixel_is(0, 223, 0xA5));
}

// ---- Without the machine ----

// Only a register image, as the Super Game Boy has: no bus hooks at all.
class SfcVideoAlone : public ::testing::Test {
   protected:
    void SetUp() override {
        saved = sfc_io_regs;
        sfc_bus_detach();
        sfc_io_regs = regs.data();
        fw.mach_frame_skip = 0;
    }
    void TearDown() override {
        sfc_video_fini();
        sfc_io_regs = saved;
        fw.mach_frame_skip = 0;
    }
    std::vector<uint8_t> regs = std::vector<uint8_t>(0x8000);
    uint8_t* saved = nullptr;
};

TEST_F(SfcVideoAlone, InitNeedsTheRegisterImage) {
    sfc_io_regs = nullptr;
    EXPECT_EQ(sfc_video_init(), -1);
    sfc_video_fini();
    sfc_video_fini();   // twice is harmless
    EXPECT_EQ(sfc_video.vram, nullptr);
    sfc_io_regs = regs.data();
    EXPECT_EQ(sfc_video_init(), 0);
}

TEST_F(SfcVideoAlone, RegistersFrameAndOutputWithoutAMachine) {
    ASSERT_EQ(sfc_video_init(), 0);
    // The border's programming: registers and VRAM through the ports.
    sfc_ppu_write(0x2100, 0x0F);
    sfc_ppu_write(0x2105, 0x01);
    sfc_ppu_write(0x2115, 0x80);
    sfc_ppu_write(0x2116, 0x00);
    sfc_ppu_write(0x2117, 0x10);
    sfc_ppu_write(0x2118, 0x34);
    sfc_ppu_write(0x2119, 0x12);
    sfc_ppu_write(0x2121, 0x21);
    sfc_ppu_write(0x2122, 0xFF);
    sfc_ppu_write(0x2122, 0x7F);
    EXPECT_EQ(sfc_video.vram[0x2000], 0x34);
    EXPECT_EQ(sfc_video.vram[0x2001], 0x12);
    EXPECT_EQ(sfc_video.sfc_cgram[0x21], 0x7FFF);
    EXPECT_EQ(regs[0x2105], 0x01);

    // No counter: the latch reads a whole line. No bus: DMA moves nothing.
    sfc_ppu_read(0x2137);
    EXPECT_EQ(sfc_ppu_read(0x213C), 0x54);
    EXPECT_EQ(sfc_ppu_read(0x213C), 0x01);
    sfc_dma_reg_write(0x4300, 0x01);
    sfc_dma_reg_write(0x4301, 0x18);
    sfc_dma_reg_write(0x4305, 0x10);
    sfc_ppu_write(0x420B, 0x01);
    EXPECT_EQ(sfc_video.vram_address, 0x1001);
    EXPECT_EQ(sfc_video.dma.count[0], 0x10);
    sfc_ppu_write(0x420C, 0x01);

    // Whole frames with nowhere to hand them.
    for (int n = 0; n < 300; n++) {
        sfc_video_line();
        sfc_video_vblank();
    }
    EXPECT_EQ(regs[0x4210] & 0x80, 0x80);

    // The border's way: frame skip -1 around the render and the output.
    const int32_t skip = fw.mach_frame_skip;
    fw.mach_frame_skip = -1;
    sfc_render_frame();
    TestSurface surface(256, 224, 32);
    FrameTarget& t = surface.t;
    EXPECT_EQ(sfc_present_frame(&t), 0);
    EXPECT_EQ(sfc_present_frame(&t), 0);
    fw.mach_frame_skip = skip;
    EXPECT_TRUE(surface.pixel_is(0, 1, 0x00));
    EXPECT_TRUE(surface.pixel_is(0, 0, 0xA5));
}

}  // namespace
