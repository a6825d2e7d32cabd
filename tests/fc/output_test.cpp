// tests/fc/output_test.cpp - the index buffer converted into front-end surfaces.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/mach.h"
#include "fc/fc.h"
#include "fc/fctest.h"
#include "fc/ppu.h"

namespace {

// These tests plant raw values in the PPU's frame buffer, present them with fc_present_frame and
// compare the pixels that land in a surface held in memory. The fixture boots a machine and then
// flattens the buffer and palette, so a test sees only the entries and pixels it sets. Each
// Surface owns its pixel storage and describes it to the front end through its FrameTarget, whose
// pointer leads into that storage, so a Surface must stay in place and keep its vector's size.
struct Surface {
    std::vector<uint8_t> pixels;
    FrameTarget t;
    Surface(int w, int h, int bpp, uint32_t flags = 0, uint32_t r = 0, uint32_t g = 0, uint32_t b = 0) {
        t.width = w;
        t.height = h;
        t.bpp = bpp;
        t.pitch = w * bpp / 8;
        t.flags = flags;
        t.red_mask = r;
        t.green_mask = g;
        t.blue_mask = b;
        // The fill marks pixels nobody drew. In 8 bits it is 238, above the highest colour index
        // expected here, 10 + 5 + 30 + 180 = 225.
        pixels.assign(size_t(t.pitch) * size_t(h), 0xEE);
        t.pixels = pixels.data();
    }
    // Joins the pixel's bytes lowest first, so one expected number serves 8, 16, 24 and 32 bits;
    // at 24 it reads three bytes.
    uint32_t at(int x, int y) const {
        const uint8_t* p = pixels.data() + y * t.pitch + x * t.bpp / 8;
        uint32_t v = 0;
        for (int i = 0; i < t.bpp / 8; i++) v |= uint32_t(p[i]) << (8 * i);
        return v;
    }
};

class FcOutput : public ::testing::Test {
   protected:
    void SetUp() override {
        boot = std::make_unique<FcBoot>(ines(standard_program({}).prg(), chr_solid_tiles()));
        ASSERT_EQ(boot->rc, 0);
        // This must follow the boot, which supplies the buffer. Zero is background colour 0, and
        // with all 32 entries at 0x0F an unplanted pixel comes out as index 10, black.
        std::memset(fb(), 0, FC_FB_PITCH * FC_FB_LINES);
        for (uint32_t e = 0; e < 32; e++) fc_ppu_mem_write(0x3F00 + e, 0x0F);
    }
    // The buffer is the PPU's; the tests plant values in it directly.
    static uint8_t* fb() { return const_cast<uint8_t*>(fc_ppu_frame_buffer()); }
    static void put(int x, int y, uint8_t v) { fb()[(8 + y) * FC_FB_PITCH + FC_FB_LEFT + x] = v; }
    std::unique_ptr<FcBoot> boot;
};

TEST_F(FcOutput, FrameSkipDrawsOneFrameInThree) {
    fw.mach_frame_skip = 2;
    Surface s(256, 224, 8);
    std::vector<int> results;
    for (int i = 0; i < 6; i++) results.push_back(fc_present_frame(&s.t));
    // A skipped frame returns -1 and a drawn one 0; a skip of 2 gives two skips before each draw.
    EXPECT_EQ(results, (std::vector<int>{-1, -1, 0, -1, -1, 0}));
}

TEST_F(FcOutput, BufferValuesThroughThePalette) {
    fc_ppu_mem_write(0x3F00, 0x16);  // backdrop: levels 4 1 2
    fc_ppu_mem_write(0x3F08, 0x30);  // entry 8 must not show
    fc_ppu_mem_write(0x3F05, 0x4D);  // taken as 0x0D (black)
    fc_ppu_mem_write(0x3F13, 0x70);  // taken as 0x30 (white)
    put(0, 0, 0x08);  // attribute 2, colour 0: the backdrop
    put(1, 0, 0x40);  // masked edge
    put(2, 0, 0x05);
    // The low five bits pick the entry: 0x33 gives 0x13, and 0x23 below gives 3. When the low two
    // bits are zero the backdrop is used instead.
    put(3, 0, 0x33);  // sprite, palette entry 0x13
    put(4, 0, 0x23);  // background under a hidden sprite: entry 3
    put(5, 0, 0x30);  // sprite colour 0 value: the backdrop
    Surface s(256, 224, 8);
    ASSERT_EQ(fc_present_frame(&s.t), 0);
    // An 8-bit index is 10 + red + 6 * green + 36 * blue, with levels 0 to 5.
    EXPECT_EQ(s.at(0, 0), 92u);  // 10 + 4 + 6 + 72
    EXPECT_EQ(s.at(1, 0), 10u);
    EXPECT_EQ(s.at(2, 0), 10u);
    EXPECT_EQ(s.at(3, 0), 10u + 5 + 30 + 180);
    EXPECT_EQ(s.at(4, 0), 10u);  // entry 3 is 0x0F
    EXPECT_EQ(s.at(5, 0), 92u);
}

TEST_F(FcOutput, DepthsAndMasks) {
    fc_ppu_mem_write(0x3F01, 0x30);  // levels 5 5 5
    fc_ppu_mem_write(0x3F02, 0x16);  // levels 4 1 2
    put(0, 0, 0x01);
    put(1, 0, 0x40);
    put(2, 0, 0x02);
    struct Case {
        int bpp;
        uint32_t r, g, b;
        uint32_t white, black, c16;
    };
    // Each level is scaled by 6 to a five-bit value, so 5 becomes 30 and 4 1 2 becomes 24 6 12,
    // placed at the top of its mask. With the six-bit green mask 0x07E0 the shift is therefore 6,
    // not 5, and the lowest green bit stays clear.
    for (auto k : {Case{32, 0xFF0000, 0xFF00, 0xFF, 0xF0F0F0, 0, (24u << 19) | (6u << 11) | (12u << 3)},
                   Case{24, 0xFF0000, 0xFF00, 0xFF, 0xF0F0F0, 0, (24u << 19) | (6u << 11) | (12u << 3)},
                   Case{16, 0xF800, 0x07E0, 0x1F, (30u << 11) | (30u << 6) | 30u, 0, (24u << 11) | (6u << 6) | 12u},
                   Case{16, 0x7C00, 0x03E0, 0x1F, (30u << 10) | (30u << 5) | 30u, 0, (24u << 10) | (6u << 5) | 12u}}) {
        SCOPED_TRACE(k.bpp);
        Surface s(256, 224, k.bpp, 0, k.r, k.g, k.b);
        ASSERT_EQ(fc_present_frame(&s.t), 0);
        EXPECT_EQ(s.at(0, 0), k.white);
        EXPECT_EQ(s.at(1, 0), k.black);
        EXPECT_EQ(s.at(2, 0), k.c16);
    }
    // The call still returns 0 here, so only the untouched fill shows that nothing was drawn.
    Surface odd(256, 224, 12);
    EXPECT_EQ(fc_present_frame(&odd.t), 0);  // an unknown depth draws nothing
    EXPECT_EQ(odd.pixels[0], 0xEE);
}

TEST_F(FcOutput, GeometryCentresAndCrops) {
    fc_ppu_mem_write(0x3F01, 0x30);
    // Column 28 is the first one left after cropping to 200, as (256 - 200) / 2 = 28. The two
    // single pixels mark opposite corners of the picture for the centring check.
    for (int y = 0; y < 224; y++) put(28, y, 0x01);
    put(0, 0, 0x01);
    put(255, 223, 0x01);
    const uint32_t white = 10 + 5 + 30 + 180;

    Surface narrow(200, 224, 8);  // columns 28 to 227 shown
    ASSERT_EQ(fc_present_frame(&narrow.t), 0);
    EXPECT_EQ(narrow.at(0, 100), white);
    EXPECT_NE(narrow.at(1, 100), white);

    Surface wide(320, 240, 8);  // centred: 32 columns and 8 rows in
    ASSERT_EQ(fc_present_frame(&wide.t), 0);
    EXPECT_EQ(wide.at(32, 8), white);
    EXPECT_EQ(wide.at(32 + 255, 8 + 223), white);
    EXPECT_EQ(wide.at(31, 8), 0xEEu);
    EXPECT_EQ(wide.at(32, 7), 0xEEu);

    Surface twice(512, 448, 8, FT_DOUBLE);
    ASSERT_EQ(fc_present_frame(&twice.t), 0);
    // Source pixel (0, 0) must fill a 2 x 2 block; x = 2 already belongs to source column 1, which
    // is backdrop.
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) EXPECT_EQ(twice.at(x, y), white);
    EXPECT_NE(twice.at(2, 0), white);

    Surface lines(512, 448, 8, FT_DOUBLE | FT_SCANLINES);
    ASSERT_EQ(fc_present_frame(&lines.t), 0);
    EXPECT_EQ(lines.at(1, 0), white);
    EXPECT_EQ(lines.at(0, 1), 0xEEu);  // odd rows left as they were
}

}  // namespace
