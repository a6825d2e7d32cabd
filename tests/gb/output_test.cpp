// tests/gb/output_test.cpp - the frame output: placement of the 160 x 144
// picture in surfaces of every size, single and double size with scan
// lines, rows bottom-up, the four depths and their pixel formats, the
// monochrome pixel codes, the LCD off, and the frame skip.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/frame.h"
#include "app/mach.h"
#include "app/present.h"
#include "gb/gb.h"
#include "gb/scene.h"
#include "gb/video.h"
#include "support/testutil.h"

namespace {

constexpr uint32_t kUntouched = 0xDEADBEEF;

// A 32-bit surface filled with kUntouched.
struct Surface {
    std::vector<uint32_t> px;
    FrameTarget t;
    Surface(int w, int h, uint32_t flags) : px(size_t(w) * size_t(h), kUntouched) {
        t = gb_surface32(px.data(), w, h);
        t.flags = flags;
    }
    uint32_t at(int x, int y) const { return px[size_t(y * t.width + x)]; }
};

// 32-bit pixel of a 15-bit colour with the surface's masks above.
uint32_t pixel32(uint16_t c) { return uint32_t(c & 31) << 19 | uint32_t((c >> 5) & 31) << 11 | uint32_t(c >> 10) << 3; }

// Colour mode with slot b holding colour b + 1 (so slot 0 is not black),
// and the line buffer filled by `code` (picture x, y) -> slot.
struct Output : GbScene {
    Output() : GbScene(2, 0x80) {
        for (int b = 0; b < 256; b++) gb_color_table[b] = uint16_t(b + 1);
    }
    template <typename F>
    void fill(F code) {
        for (int y = 0; y < 144; y++)
            for (int x = 0; x < 160; x++) *gb_line_pixel(gb_video.line_buffer, x, y) = uint8_t(code(x, y));
    }
};

// The picture lies centred, or cropped to its middle, in units of 2 x 2
// surface pixels at double size; scan lines leave the second row of each
// pair as it was. Two fillings (by column and by row) name every pixel.
TEST(GbOutput, PlacementInSurfacesOfEverySize) {
    struct Case { int w, h; uint32_t flags; int dx, dy, sx, sy, cw, ch; };
    const Case cases[] = {
        {160, 144, 0, 0, 0, 0, 0, 160, 144},
        {200, 200, 0, 20, 28, 0, 0, 160, 144},
        {256, 222, 0, 48, 39, 0, 0, 160, 144},
        {161, 145, 0, 0, 0, 0, 0, 160, 144},
        {128, 128, 0, 0, 0, 16, 8, 128, 128},
        {159, 143, 0, 0, 0, 0, 0, 159, 143},
        {320, 288, FT_DOUBLE, 0, 0, 0, 0, 160, 144},
        {330, 300, FT_DOUBLE, 2, 3, 0, 0, 160, 144},
        {300, 201, FT_DOUBLE, 0, 0, 5, 22, 150, 100},
        {320, 288, FT_DOUBLE | FT_SCANLINES, 0, 0, 0, 0, 160, 144},
        {160, 150, FT_BOTTOM_UP, 0, 3, 0, 0, 160, 144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " flags " << c.flags);
        for (bool by_column : {true, false}) {
            Output o;
            ASSERT_EQ(o.boot->rc, 0);
            o.fill([&](int x, int y) { return by_column ? x : y; });
            Surface s(c.w, c.h, c.flags);
            ASSERT_EQ(gb_present(&s.t), 0);
            const int unit = (c.flags & FT_DOUBLE) ? 2 : 1;
            int wrong = 0;
            for (int y = 0; y < c.h; y++)
                for (int x = 0; x < c.w; x++) {
                    const int ux = x / unit - c.dx, uy = y / unit - c.dy;
                    // Row r of the shown part is at uy = r, or counted from
                    // the bottom of the placed area with rows bottom-up.
                    const int r = (c.flags & FT_BOTTOM_UP) ? c.ch - 1 - uy : uy;
                    const bool inside = ux >= 0 && ux < c.cw && uy >= 0 && uy < c.ch;
                    const bool kept = (c.flags & FT_SCANLINES) && (y % 2);
                    uint32_t want = kUntouched;
                    if (inside && !kept) want = pixel32(uint16_t((by_column ? c.sx + ux : c.sy + r) + 1));
                    wrong += s.at(x, y) != want;
                }
            EXPECT_EQ(wrong, 0) << (by_column ? "by column" : "by row");
        }
    }
}

// One colour in every depth: 8 bits the colour cube from the palette base,
// 16 and 32 bits each component in the top five bits of its mask, 24 bits
// three bytes, least significant first.
TEST(GbOutput, PixelFormatsOfTheFourDepths) {
    struct Case { int bpp; uint32_t r, g, b; int base; uint16_t colour; std::vector<uint8_t> bytes; };
    const Case cases[] = {
        {8, 0, 0, 0, 10, 0x7FFF, {225}},
        {8, 0, 0, 0, 10, 0x0000, {10}},
        {8, 0, 0, 0, 10, gb_rgb(8, 20, 3), {10 + 2 + 6 * 4 + 36 * 0}},
        {8, 0, 0, 0, 16, gb_rgb(31, 0, 16), {16 + 5 + 36 * 3}},
        {16, 0xF800, 0x07E0, 0x001F, 0, gb_rgb(31, 0, 0), {0x00, 0xF8}},
        {16, 0xF800, 0x07E0, 0x001F, 0, gb_rgb(0, 31, 0), {0xC0, 0x07}},
        {16, 0x7C00, 0x03E0, 0x001F, 0, gb_rgb(1, 2, 3), {0x43, 0x04}},
        {24, 0xFF0000, 0x00FF00, 0x0000FF, 0, gb_rgb(31, 16, 1), {0x08, 0x80, 0xF8}},
        {24, 0x0000FF, 0x00FF00, 0xFF0000, 0, gb_rgb(31, 16, 1), {0xF8, 0x80, 0x08}},
        {32, 0xFF0000, 0x00FF00, 0x0000FF, 0, gb_rgb(31, 16, 1), {0x08, 0x80, 0xF8, 0x00}},
        {32, 0x0000FF, 0x00FF00, 0xFF0000, 0, gb_rgb(31, 16, 1), {0xF8, 0x80, 0x08, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bits, colour " << c.colour);
        Output o;
        ASSERT_EQ(o.boot->rc, 0);
        gb_color_table[7] = c.colour;
        o.fill([](int, int) { return 7; });
        const int bytes = c.bpp / 8;
        std::vector<uint8_t> px(size_t(160 * 144 * bytes), 0xAA);
        FrameTarget t;
        t.pixels = px.data();
        t.width = 160;
        t.height = 144;
        t.pitch = 160 * bytes;
        t.bpp = c.bpp;
        t.palette_base = c.base;
        t.red_mask = c.r;
        t.green_mask = c.g;
        t.blue_mask = c.b;
        ASSERT_EQ(gb_present(&t), 0);
        for (int i : {0, 159, 160 * 143 + 159})
            EXPECT_EQ(std::vector<uint8_t>(px.begin() + i * bytes, px.begin() + (i + 1) * bytes), c.bytes) << "pixel " << i;
    }
}

// Colour slots: a picture of slots 0-63 only, and the same with one pixel
// of slot 200, each pixel the colour of its slot; at 32 bits (where the
// first may go out through a table of 64) and 16, with the vector loops and
// without.
TEST(GbOutput, SlotsBelow64AndOneAbove) {
    for (bool vectors : {true, false})
        for (int bpp : {32, 16})
            for (bool above : {false, true}) {
                SCOPED_TRACE(testing::Message() << bpp << " bits" << (above ? ", one slot above 63" : "")
                                                << (vectors ? "" : ", plain"));
                Output o;
                ASSERT_EQ(o.boot->rc, 0);
                const auto code = [&](int x, int y) { return above && x == 77 && y == 5 ? 200 : (3 * x + y) % 64; };
                o.fill(code);
                TestSurface s(157, 144, bpp);
                present_allow_vectors(vectors);
                ASSERT_EQ(gb_present(&s.t), 0);
                present_allow_vectors(true);
                const PresentArea a = present_place(&s.t, 160, 144);
                int wrong = 0;
                for (int y = 0; y < a.h; y++)
                    for (int x = 0; x < a.w; x++)
                        wrong += target_pixel(s.t, a.dst_x + x, a.dst_y + y) !=
                                 frame_colour(&s.t, gb_color_table[code(a.src_x + x, a.src_y + y)]);
                EXPECT_EQ(wrong, 0);
            }
}

// A depth the output does not draw returns 0 and leaves the surface; so
// does a surface without pixels.
TEST(GbOutput, OtherDepthsDrawNothing) {
    Output o;
    ASSERT_EQ(o.boot->rc, 0);
    for (int bpp : {0, 1, 15, 64}) {
        Surface s(160, 144, 0);
        s.t.bpp = bpp;
        EXPECT_EQ(gb_present(&s.t), 0);
        EXPECT_EQ(s.at(0, 0), kUntouched);
        EXPECT_EQ(s.at(159, 143), kUntouched);
    }
    Surface s(160, 144, 0);
    s.t.pixels = nullptr;
    EXPECT_EQ(gb_present(&s.t), 0);
}

// Monochrome bytes: the palette from bits 4-5, the shade from bits 2-3
// where an object colour (bits 0-1) is set, else from bits 6-7.
TEST(GbOutput, MonochromeCodesPickPaletteAndShade) {
    GbScene g(0, 0x00);
    ASSERT_EQ(g.boot->rc, 0);
    for (int p = 0; p < 4; p++)
        for (int s = 0; s < 4; s++) gb_mono_palettes[p][s] = gb_rgb(p * 8, s * 8, 31);
    struct Case { uint8_t code; int palette, shade; };
    const Case cases[] = {{0x00, 0, 0}, {0xC0, 0, 3}, {0xF0, 3, 3}, {0x35, 3, 1},
                          {0x4C, 0, 1}, {0x2E, 2, 3}, {0x9B, 1, 2}, {0x7F, 3, 3}};
    int x = 0;
    for (const Case& c : cases) *gb_line_pixel(gb_video.line_buffer, x++, 0) = c.code;
    Surface s(160, 144, 0);
    ASSERT_EQ(gb_present(&s.t), 0);
    x = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(s.at(x, 0), pixel32(gb_mono_palettes[c.palette][c.shade])) << "code " << int(c.code);
        x++;
    }
}

// Every monochrome byte in every column of a row, at every depth, single
// and double size, rows bottom-up and cropped to a width that leaves a tail
// of a row to the plain loop; with the vector loops (of the numbering and
// the kit) and without.
TEST(GbOutput, EveryMonochromeCodeAtEveryDepth) {
    GbScene g(0, 0x00);
    ASSERT_EQ(g.boot->rc, 0);
    for (int p = 0; p < 4; p++)
        for (int s = 0; s < 4; s++) gb_mono_palettes[p][s] = gb_rgb(p * 8 + s, 31 - s * 8, p * 10);
    const auto code = [](int x, int y) { return uint8_t(x * 5 + y * 17); };
    const auto colour = [](uint8_t b) {
        const int shade = (b & 3) ? (b >> 2) & 3 : b >> 6;
        return gb_mono_palettes[(b >> 4) & 3][shade];
    };
    struct Shape { int w, h; uint32_t flags; };
    const Shape shapes[] = {{160, 144, 0}, {157, 141, 0}, {320, 288, FT_DOUBLE}, {170, 150, FT_BOTTOM_UP}};
    for (bool vectors : {true, false})
        for (const Shape& sh : shapes)
            for (int bpp : {8, 16, 24, 32}) {
                SCOPED_TRACE(testing::Message() << sh.w << " x " << sh.h << " flags " << sh.flags << " bpp " << bpp
                                                << (vectors ? "" : " plain"));
                for (int y = 0; y < 144; y++)
                    for (int x = 0; x < 160; x++) *gb_line_pixel(gb_video.line_buffer, x, y) = code(x, y);
                TestSurface s(sh.w, sh.h, bpp, sh.flags);
                present_allow_vectors(vectors);
                ASSERT_EQ(gb_present(&s.t), 0);
                present_allow_vectors(true);
                const PresentArea a = present_place(&s.t, 160, 144);
                const int unit = (sh.flags & FT_DOUBLE) ? 2 : 1;
                int wrong = 0;
                for (int r = 0; r < a.h; r++)
                    for (int c = 0; c < a.w; c++) {
                        const int ry = (sh.flags & FT_BOTTOM_UP) ? a.dst_y + a.h - 1 - r : a.dst_y + r;
                        const uint32_t want = frame_colour(&s.t, colour(code(a.src_x + c, a.src_y + r)));
                        wrong += target_pixel(s.t, unit * (a.dst_x + c), unit * ry) != want;
                    }
                EXPECT_EQ(wrong, 0);
            }
}

// With the LCD off the picture is colour 0 of palette 0, or slot 0, whatever
// the line buffer held.
TEST(GbOutput, LcdOffShowsColourZero) {
    for (int model : {0, 2}) {
        SCOPED_TRACE(model ? "colour" : "monochrome");
        GbScene g(model, model ? 0x80 : 0x00);
        ASSERT_EQ(g.boot->rc, 0);
        gb_mono_palettes[0][0] = gb_rgb(1, 2, 3);
        gb_color_table[0] = gb_rgb(3, 2, 1);
        for (int y = 0; y < 144; y++)
            for (int x = 0; x < 160; x++) *gb_line_pixel(gb_video.line_buffer, x, y) = uint8_t(x ^ y ^ 0x5A);
        g.io(0xFF40, 0x11);
        Surface s(160, 144, 0);
        ASSERT_EQ(gb_present(&s.t), 0);
        const uint32_t want = pixel32(model ? gb_rgb(3, 2, 1) : gb_rgb(1, 2, 3));
        int wrong = 0;
        for (uint32_t v : s.px) wrong += v != want;
        EXPECT_EQ(wrong, 0);
    }
}

// Frame skip 2: two frames of three are left out: nothing is drawn into the
// line buffer or the surface, and the output returns -1.
TEST(GbOutput, FrameSkipDrawsOneFrameInThree) {
    GbScene g(0, 0x00);
    ASSERT_EQ(g.boot->rc, 0);
    g.vram(0, 0x8000, gb_solid_tile(3));
    g.io(0xFF47, 0xE4);
    fw.mach_frame_skip = 2;
    gb_video.frame_counter = 0;
    std::vector<int> results;
    std::vector<bool> drawn, shown;
    for (int f = 0; f < 6; f++) {
        Surface s(160, 144, 0);
        *gb_line_pixel(gb_video.line_buffer, 80, 72) = 0x01;
        g.run_frame(nullptr, &s.t);
        results.push_back(g.present_result);
        drawn.push_back(*gb_line_pixel(gb_video.line_buffer, 80, 72) == 0xF0);
        shown.push_back(s.at(80, 72) != kUntouched);
    }
    fw.mach_frame_skip = 0;
    EXPECT_EQ(results, (std::vector<int>{-1, -1, 0, -1, -1, 0}));
    EXPECT_EQ(drawn, (std::vector<bool>{false, false, true, false, false, true}));
    EXPECT_EQ(shown, drawn);
}

}  // namespace
