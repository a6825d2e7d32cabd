// tests/sfc/video_output_test.cpp - frame output (frame skip, the BG-mode
// status text, the picture placed in the surface), the video's lifecycle,
// and the video driven with only a register image, as the Super Game Boy
// drives it.
#include <gtest/gtest.h>

#include <cstring>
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

// The main screen filled with a pattern: half-pixel h of composed line l
// holds pattern(l, h); a normal frame repeats each left value.
uint16_t pattern(int32_t l, int32_t h) { return uint16_t((h * 37 + l * 1021 + 5) & 0x7FFF); }
void paint(bool hires) {
    for (int32_t l = 0; l < 300; l++)
        for (int32_t h = 0; h < 512; h++)
            sfc_video.main_screen[size_t(SFC_SCREEN_TOP + l) * SFC_SCREEN_W + size_t(SFC_SCREEN_LEFT + h)] =
                pattern(l, hires ? h : h & ~1);
    sfc_video.hires = hires;
}
uint32_t surface_pixel(const TestSurface& s, int32_t x, int32_t y) {
    const int32_t n = s.t.bpp / 8;
    uint32_t v = 0;
    for (int32_t i = 0; i < n; i++) v |= uint32_t(s.bytes[size_t(y) * size_t(s.t.pitch) + size_t(x * n + i)]) << (8 * i);
    return v;
}
// A 15-bit colour as the test surfaces hold it.
uint32_t host(const FrameTarget& t, uint16_t c) {
    const uint32_t r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
    if (t.bpp == 16) return r << 11 | g << 6 | b;
    return r << 19 | g << 11 | b << 3;
}

TEST_F(SfcOutput, ThePictureInEachPlacementAndSize) {
    struct Case {
        const char* what;
        int32_t w, h, bpp;
        uint32_t flags;
        bool hires;
        int32_t dst_x, dst_y;   // room position of the first shown pixel
        int32_t src_x, src_y;   // picture column and row shown first
        int32_t cols, rows;     // shown
    };
    const Case cases[] = {
        {"exact", 256, 222, 32, 0, false, 0, 0, 0, 0, 256, 222},
        {"centred", 320, 240, 32, 0, false, 32, 9, 0, 0, 256, 222},
        {"cropped from the middle", 160, 100, 16, 0, false, 0, 0, 48, 61, 160, 100},
        {"hi-res at normal size: the left halves", 256, 222, 32, 0, true, 0, 0, 0, 0, 256, 222},
        {"double", 512, 444, 16, FT_DOUBLE, false, 0, 0, 0, 0, 256, 222},
        {"double hi-res: every half", 512, 444, 16, FT_DOUBLE, true, 0, 0, 0, 0, 256, 222},
        {"double with scan lines", 512, 444, 32, FT_DOUBLE | FT_SCANLINES, false, 0, 0, 0, 0, 256, 222},
        {"double, centred and cropped", 600, 300, 32, FT_DOUBLE, true, 22, 0, 0, 36, 256, 150},
    };
    for (const Case& c : cases) {
        paint(c.hires);
        TestSurface s(c.w, c.h, c.bpp, c.flags);
        ASSERT_EQ(sfc_present_frame(&s.t), 0) << c.what;
        const bool twice = c.flags & FT_DOUBLE;
        for (int32_t y = 0; y < c.h; y++)
            for (int32_t x = 0; x < c.w; x++) {
                const int32_t rx = twice ? x / 2 : x, ry = twice ? y / 2 : y;   // room pixel
                const bool in = rx >= c.dst_x && rx < c.dst_x + c.cols && ry >= c.dst_y && ry < c.dst_y + c.rows;
                const bool kept = twice && (c.flags & FT_SCANLINES) && (y & 1);
                if (!in || kept) {
                    ASSERT_TRUE(s.pixel_is(x, y, 0xA5)) << c.what << " " << x << "," << y;
                    continue;
                }
                const int32_t px = c.src_x + rx - c.dst_x, line = 1 + c.src_y + ry - c.dst_y;
                const int32_t h = twice && c.hires ? 2 * px + (x & 1) : 2 * px;
                ASSERT_EQ(surface_pixel(s, x, y), host(s.t, pattern(line, h))) << c.what << " " << x << "," << y;
            }
    }
    // The cropped picture shows columns 48-207 and lines 62-161.
    paint(false);
    TestSurface small(160, 100, 32);
    sfc_present_frame(&small.t);
    EXPECT_EQ(surface_pixel(small, 0, 0), host(small.t, pattern(62, 96)));
    EXPECT_EQ(surface_pixel(small, 159, 99), host(small.t, pattern(161, 414)));
}

TEST_F(SfcOutput, EightBitsUseTheColourCubeFromThePaletteBase) {
    for (int32_t h = 0; h < 512; h++) {
        sfc_video.main_screen[size_t(SFC_SCREEN_TOP + 1) * SFC_SCREEN_W + size_t(SFC_SCREEN_LEFT + h)] =
            h < 256 ? 0x7FFF : 0x0000;
        sfc_video.main_screen[size_t(SFC_SCREEN_TOP + 2) * SFC_SCREEN_W + size_t(SFC_SCREEN_LEFT + h)] = uint16_t(9 | 17 << 5 | 24 << 10);
    }
    TestSurface s(256, 222, 8);
    ASSERT_EQ(sfc_present_frame(&s.t), 0);
    EXPECT_EQ(s.bytes[0], 225) << "white: 10 + 5 + 30 + 180";
    EXPECT_EQ(s.bytes[200], 10) << "black";
    EXPECT_EQ(s.bytes[size_t(s.t.pitch)], 10 + 2 + 6 * 3 + 36 * 4) << "levels 2, 3, 4";
    s.t.palette_base = 20;
    ASSERT_EQ(sfc_present_frame(&s.t), 0);
    EXPECT_EQ(s.bytes[0], 235);
}

TEST_F(SfcOutput, TwentyFourBitsLowByteFirstAndMasksOfEveryShape) {
    paint(false);
    TestSurface s(256, 222, 24);
    ASSERT_EQ(sfc_present_frame(&s.t), 0);
    const uint32_t want = host(s.t, pattern(1, 2 * 7));
    EXPECT_EQ(s.bytes[21], uint8_t(want));
    EXPECT_EQ(s.bytes[22], uint8_t(want >> 8));
    EXPECT_EQ(s.bytes[23], uint8_t(want >> 16));
    // A mask of 0 leaves its component out; masks with fewer than five bits
    // keep the top bits of the component.
    for (uint32_t bpp : {16u, 24u, 32u}) {
        TestSurface m(256, 222, int32_t(bpp));
        m.t.red_mask = 0;
        m.t.green_mask = 0x7;
        m.t.blue_mask = bpp == 16 ? 0xF800 : 0xFF0000;
        ASSERT_EQ(sfc_present_frame(&m.t), 0);
        const uint16_t c = pattern(1, 0);
        const uint32_t b5 = (c >> 10) & 31, g5 = (c >> 5) & 31;
        const uint32_t blue = bpp == 16 ? b5 << 11 : b5 << 19;
        EXPECT_EQ(surface_pixel(m, 0, 0), blue | g5 >> 2) << bpp;
    }
}

TEST_F(SfcOutput, NoRowsForAPictureWithoutHeight) {
    paint(false);
    sfc_video.height = 0;
    TestSurface s(256, 222, 32);
    EXPECT_EQ(sfc_present_frame(&s.t), 0);
    for (uint8_t b : s.bytes) ASSERT_EQ(b, 0xA5);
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

    // A picture of its own: BG1 with one 4 bpp tile over a red backdrop.
    sfc_ppu_write(0x2121, 0x00);
    sfc_ppu_write(0x2122, 0x1F);
    sfc_ppu_write(0x2122, 0x00);
    sfc_ppu_write(0x2121, 0x03);
    sfc_ppu_write(0x2122, 0xE0);   // colour 3: green
    sfc_ppu_write(0x2122, 0x03);
    sfc_ppu_write(0x2107, 0x00);   // BG1 map at word 0, characters at 0x1000
    sfc_ppu_write(0x210B, 0x01);
    sfc_ppu_write(0x2116, 0x00);
    sfc_ppu_write(0x2117, 0x00);
    sfc_ppu_write(0x2118, 0x01);   // map entry (0, 0): tile 1
    sfc_ppu_write(0x2119, 0x00);
    sfc_ppu_write(0x2116, 0x10);
    sfc_ppu_write(0x2117, 0x10);
    for (int i = 0; i < 8; i++) {  // tile 1, planes 0 and 1 set: value 3
        sfc_ppu_write(0x2118, 0xFF);
        sfc_ppu_write(0x2119, 0xFF);
    }
    sfc_ppu_write(0x212C, 0x01);
    fw.mach_frame_skip = -1;
    sfc_render_frame();
    EXPECT_EQ(sfc_present_frame(&t), 0);
    fw.mach_frame_skip = skip;
    const auto pixel = [&](int32_t x, int32_t y) {
        uint32_t v;
        std::memcpy(&v, &surface.bytes[size_t(y) * size_t(t.pitch) + size_t(4 * x)], 4);
        return v;
    };
    EXPECT_EQ(pixel(3, 1), 0x00F800u) << "the tile (line 2 of the picture)";
    EXPECT_EQ(pixel(8, 1), 0xF80000u) << "the backdrop beside it";
}

}  // namespace
