// tests/sfc/video_mode7_test.cpp - the mode-7 plane: the matrix per line,
// wrapping of the map, the screen flip, the BG's window and colour math.
#include <gtest/gtest.h>

#include <random>

#include "sfc/render_rig.h"

namespace {

// Checks the mode 7 renderer against a slow reference that works out one pixel at a time. SetUp
// fills VRAM with a repeatable random map and sets an identity matrix; a test then changes the
// matrix, window or registers, renders a range of lines and compares them with expected() or
// map_pixel(). The state lives in the global sfc_video and the register image, so a setting stays
// until it is replaced. The fill value 0x1111 marks pixels the renderer left alone, so a render
// judged by itself needs a fresh fill first.
class SfcMode7 : public SfcRender {
   protected:
    void SetUp() override {
        SfcRender::SetUp();
        distinct_palette();
        sfc_reg(0x212C) = 0x01;
        sfc_reg(0x212D) = 0x01;
        sfc_reg(0x2105) = 0x07;
        pass(2);
        fill(sfc_video.main_screen, 0x1111);
        // Map entry (r, q) = tile (r * 3 + q) & 255; pixel (px, py) of tile
        // t = (t + 5 px + 11 py) & 255, with 0 kept rare.
        std::mt19937 random(1);
        // Mode 7 keeps tile numbers in the low byte of each VRAM word and pixels in the high byte,
        // so the two loops share the same 32 KB. The fixed seed repeats the picture on every run.
        for (uint32_t w = 0; w < 16384; w++) sfc_video.vram[2 * w] = uint8_t(random());
        // About one pixel in seven is 0, the transparent index. The | 1 makes the rest odd, so
        // cutting them to a byte cannot produce another 0.
        for (uint32_t w = 0; w < 16384; w++) sfc_video.vram[2 * w + 1] = uint8_t(random() % 7 ? random() | 1 : 0);
        set(256, 0, 0, 256, 0, 0, 0, 0);
        windows();
    }
    // The matrix, centre and scroll on every line.
    static void set(int32_t a, int32_t b, int32_t c, int32_t d, int32_t x, int32_t y, int32_t h, int32_t v) {
        const int32_t values[6] = {a, b, c, d, x, y};
        for (int l = 0; l < SFC_LINE_ENTRIES; l++)
            for (int k = 0; k < 6; k++) sfc_video.m7.line[k][l] = uint16_t(values[k]);
        scroll(0, uint16_t(h), uint16_t(v));
    }
    // The map pixel at (px, py) of the 1024 x 1024 map.
    static uint32_t map_pixel(int32_t px, int32_t py) {
        const uint32_t x = uint32_t(px) & 1023, y = uint32_t(py) & 1023;
        // The map has 128 x 128 entries. Pixel (1020, 5) lies in column 127 of row 0, so t comes
        // from byte 254, and the colour is pixel 5 * 8 + 4 = 44 of that tile's 64.
        const uint32_t t = sfc_video.vram[2 * ((y >> 3) * 128 + (x >> 3))];
        return sfc_video.vram[2 * (t * 64 + (y & 7) * 8 + (x & 7)) + 1];
    }
    // Sign-extends 13 bits and ignores those above: 0x1FFF becomes 0x0FFF - 0x1000 = -1, and
    // 0x1000 becomes -4096.
    static int32_t s13(int32_t v) { return ((v & 0x1FFF) ^ 0x1000) - 0x1000; }
    // What column x of line l shows, worked out for that pixel alone.
    static uint32_t expected(int32_t x, int32_t l) {
        const auto& m = sfc_video.m7.line;
        const int32_t a = int16_t(m[0][l]), b = int16_t(m[1][l]), c = int16_t(m[2][l]), d = int16_t(m[3][l]);
        const int32_t cx = s13(m[4][l]), cy = s13(m[5][l]);
        const int32_t h = s13(sfc_video.bg.line_hscroll[0][l]), v = s13(sfc_video.bg.line_vscroll[0][l]);
        const int32_t y = (sfc_video.m7sel & 2) ? 255 - l : l;
        const int64_t u = int64_t(a) * (h - cx + x) + int64_t(b) * (y + v - cy);
        const int64_t w = int64_t(c) * (h - cx + x) + int64_t(d) * (y + v - cy);
        // The centre is added after the 8 fraction bits are dropped, and the shift rounds down,
        // not towards zero. In the rotation case at x = 0, l = 0 the offsets are -128 and -112: u
        // = -14080 gives -55, w = -41248 gives -162, so map pixel (445, 138) is shown.
        return map_pixel(int32_t((u >> 8) + cx), int32_t((w >> 8) + cy));
    }
    // A failed ASSERT_EQ returns from this helper only; the calling test goes on with its next
    // case.
    static void expect_plain(int32_t first, int32_t last) {
        for (int32_t l = first; l <= last; l++)
            for (int32_t x = 0; x < 256; x++) {
                const uint32_t p = expected(x, l);
                ASSERT_EQ(main_at(l, x), p ? colour(p) : 0x1111) << x << "," << l;
            }
    }
};

TEST_F(SfcMode7, EachLineWithItsMatrix) {
    struct Case {
        const char* what;
        int32_t a, b, c, d, x, y, h, v;
    };
    const Case cases[] = {
        {"identity", 256, 0, 0, 256, 0, 0, 0, 0},
        {"H 1020 wraps to column 0", 256, 0, 0, 256, 0, 0, 1020, 0},
        {"H 0x1FFF is -1", 256, 0, 0, 256, 0, 0, 0x1FFF, 0},
        {"rotation about a centre", 222, -128, 128, 222, 500, 300, 372, 188},
        {"zoom and negative terms", -700, 300, -50, 90, 0x1F00, 0x0100, 0x1800, 0x07FF},
        {"the largest values", 0x7FFF, -0x8000, -0x8000, 0x7FFF, 0x0FFF, 0x1000, 0x0FFF, 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(c.a, c.b, c.c, c.d, c.x, c.y, c.h, c.v);
        fill(sfc_video.main_screen, 0x1111);
        sfc_render_mode7(0, 30, 0, 0);
        expect_plain(0, 30);
    }
    // The identity shows map pixel (x, l); H 1020 puts columns 1020-1023 first.
    set(256, 0, 0, 256, 0, 0, 1020, 0);
    // These checks pin expected() itself to known map pixels, because the renderer is judged by
    // it.
    EXPECT_EQ(expected(0, 5), map_pixel(1020, 5));
    EXPECT_EQ(expected(4, 5), map_pixel(0, 5));
    set(256, 0, 0, 256, 0, 0, 0x1FFF, 0);
    EXPECT_EQ(expected(0, 0), map_pixel(1023, 0));

    // Lines with different matrices, and the flipped screen (y = 255 - l).
    for (int l = 0; l < 40; l++) {
        sfc_video.m7.line[0][l] = uint16_t(256 + 8 * l);
        sfc_video.m7.line[1][l] = uint16_t(3 * l);
        sfc_video.bg.line_vscroll[0][l] = uint16_t(l * 7);
    }
    // expected() looks at bit 1 alone, so 0x03 must match 0x02, and 0xC0 must match 0x00 with the
    // map still wrapping.
    for (uint8_t m7sel : {0x00, 0x02, 0x03, 0xC0}) {
        sfc_video.m7sel = m7sel;
        fill(sfc_video.main_screen, 0x1111);
        sfc_render_mode7(0, 39, 0, 0);
        expect_plain(0, 39);
    }
}

// Over a frame run line by line: M7SEL is kept per composition, so a write
// that flips the screen on line 100 composes lines 0-100 unflipped first and
// the flip shows from line 101 on; writing the same value again composes
// nothing.
TEST_F(SfcMode7, AnM7selWriteInTheFrameTakesEffectFromTheNextLine) {
    bus->run_to_line(-1);
    // Each register takes two writes, low byte first: 0x00 then 0x01 makes 0x0100, which is 1.0
    // with 8 fraction bits.
    for (uint16_t m : {0x211B, 0x211E}) {   // A = D = 1.0, the rest 0
        w(m, 0x00);
        w(m, 0x01);
    }
    w(0x211A, 0x00);
    bus->run_to_line(100);
    w(0x211A, 0x02);
    EXPECT_EQ(sfc_video.next_line, 101);
    bus->run_to_line(150);
    w(0x211A, 0x02);
    EXPECT_EQ(sfc_video.next_line, 101) << "an unchanged M7SEL composes nothing";
    bus->run_to_line(-1);
    for (int32_t l = 0; l <= 225; l++)
        for (int32_t x = 0; x < 256; x++) {
            const uint32_t p = map_pixel(x, l <= 100 ? l : 255 - l);
            ASSERT_EQ(main_at(l, x), colour(p)) << x << "," << l;
        }
}

TEST_F(SfcMode7, TheBgsWindowHidesItOnBothScreens) {
    set(300, 20, -20, 300, 10, 10, 5, 5);
    sfc_video.win.raw[0][0] = 3;   // inverted: columns 40-59 shown
    sfc_video.win.w1_left = 40;
    sfc_video.win.w1_right = 59;
    windows();
    sfc_reg(0x212E) = 0x00;   // TMW and TSW are not consulted
    sfc_reg(0x212F) = 0x00;
    for (uint32_t p : {1u, 2u}) {
        pass(p);
        uint16_t* s = p == 1 ? sfc_video.sub_screen : sfc_video.main_screen;
        fill(s, 0x1111);
        sfc_render_mode7(3, 3, 0, 0);
        for (int32_t x = 0; x < 256; x++) {
            const uint32_t m = expected(x, 3);
            const uint16_t want = x >= 40 && x <= 59 && m ? colour(m) : 0x1111;
            ASSERT_EQ(at(s, 3, 2 * x), want) << p << " " << x;
            // A mode 7 pixel covers both half-pixels of its column.
            ASSERT_EQ(at(s, 3, 2 * x + 1), want) << p << " " << x;
        }
    }
    // Every segment hidden: nothing written.
    sfc_video.win.raw[0][0] = 2;
    sfc_video.win.w1_left = 0;
    sfc_video.win.w1_right = 255;
    windows();
    fill(sfc_video.main_screen, 0x1111);
    pass(2);
    sfc_render_mode7(0, 10, 0, 0);
    for (int32_t x = 0; x < 256; x++) ASSERT_EQ(main_at(5, x), 0x1111);
}

TEST_F(SfcMode7, ColourMathKindsAndTheRegion) {
    set(256, 0, 0, 256, 0, 0, 0, 0);
    // A black entry that is not index 0 is written; index 0 is not.
    const uint32_t p0 = map_pixel(0, 2);
    sfc_video.sfc_host_palette[p0] = 0;
    const uint16_t f = rgb15(4, 5, 6);
    sfc_video.sfc_host_palette[SFC_FIXED_COLOUR] = f;
    // Bit 15 lies outside the 15-bit colour, so a sub pixel left undrawn reads 0x8842.
    const uint16_t sub_flagged = uint16_t(rgb15(2, 2, 2) | 0x8000);
    fill(sfc_video.sub_screen, sub_flagged);
    sfc_video.win.raw[5][0] = 2;   // colour window 100-199
    sfc_video.win.w1_left = 100;
    sfc_video.win.w1_right = 199;
    windows();
    struct Case {
        uint32_t pass;
        uint8_t cgwsel, cgadsub;
        int kind;
        bool inside_only;
    };
    // In cgadsub, bit 0 turns math on for BG1, bit 6 halves and bit 7 subtracts. In cgwsel, bit 1
    // takes the sub screen instead of the fixed colour, and 0x10 limits math to the colour window.
    // The first case has math on but expects plain pixels, as the sub pass does not blend.
    const Case cases[] = {
        {1, 0x00, 0x01, SFC_MATH_PLAIN, false},          {2, 0x00, 0x00, SFC_MATH_PLAIN, false},
        {2, 0x00, 0x01, SFC_MATH_ADD_FIXED, false},      {2, 0x00, 0x81, SFC_MATH_SUB_FIXED, false},
        {2, 0x00, 0x41, SFC_MATH_ADD_HALF_FIXED, false}, {2, 0x00, 0xC1, SFC_MATH_SUB_HALF_FIXED, false},
        {2, 0x02, 0x01, SFC_MATH_ADD, false},            {2, 0x02, 0x81, SFC_MATH_SUB, false},
        {2, 0x02, 0x41, SFC_MATH_ADD_HALF, false},       {2, 0x02, 0xC1, SFC_MATH_SUB_HALF, false},
        {2, 0x12, 0x41, SFC_MATH_ADD_HALF, true},
    };
    // The kind is a template argument, so a run-time value needs this switch. The wanted colours
    // come from sfc_blend too: the test proves which kind and operand are chosen, not the
    // arithmetic.
    const auto blend = [](int kind, uint32_t m, uint32_t s) {
        switch (kind) {
        case SFC_MATH_ADD: return sfc_blend<SFC_MATH_ADD>(m, s);
        case SFC_MATH_SUB: return sfc_blend<SFC_MATH_SUB>(m, s);
        case SFC_MATH_ADD_HALF: return sfc_blend<SFC_MATH_ADD_HALF>(m, s);
        case SFC_MATH_SUB_HALF: return sfc_blend<SFC_MATH_SUB_HALF>(m, s);
        case SFC_MATH_ADD_FIXED: return sfc_blend<SFC_MATH_ADD_FIXED>(m, s);
        case SFC_MATH_SUB_FIXED: return sfc_blend<SFC_MATH_SUB_FIXED>(m, s);
        case SFC_MATH_ADD_HALF_FIXED: return sfc_blend<SFC_MATH_ADD_HALF_FIXED>(m, s);
        case SFC_MATH_SUB_HALF_FIXED: return sfc_blend<SFC_MATH_SUB_HALF_FIXED>(m, s);
        default: return m;
        }
    };
    for (const Case& c : cases) {
        pass(c.pass);
        sfc_reg(0x2130) = c.cgwsel;
        sfc_reg(0x2131) = c.cgadsub;
        // The sub pass draws into this screen, so it is refilled before a later case blends with
        // it.
        fill(sfc_video.sub_screen, sub_flagged);
        fill(sfc_video.main_screen, 0x1111);
        sfc_render_mode7(2, 2, 0, 0);
        const uint16_t* s = c.pass == 1 ? sfc_video.sub_screen : sfc_video.main_screen;
        for (int32_t x = 0; x < 256; x++) {
            const uint32_t p = map_pixel(x, 2);
            const bool acts = c.kind != SFC_MATH_PLAIN && (!c.inside_only || (x >= 100 && x <= 199));
            const uint16_t untouched = c.pass == 1 ? sub_flagged : 0x1111;
            const uint32_t m = colour(p);
            const uint32_t want = !p ? untouched : acts ? blend(c.kind, m, sfc_kind_fixed(c.kind) ? f : sub_flagged) : m;
            ASSERT_EQ(at(s, 2, 2 * x), want) << c.pass << " " << int(c.cgadsub) << " " << x;
        }
    }
    // Relies on the last case, where math acts only in columns 100-199 and column 0 stays
    // unblended. A case added after it could change this value.
    EXPECT_EQ(main_at(2, 0), p0 ? 0 : 0x1111) << "a black palette entry is drawn";
}

TEST_F(SfcMode7, TheGateLeavesTheScreenAlone) {
    sfc_reg(0x212C) = 0x00;
    sfc_render_mode7(0, 20, 0, 0);
    // BG1 goes back on so that only forced blank, bit 7 of 0x2100, can stop the second render.
    sfc_reg(0x212C) = 0x01;
    sfc_reg(0x2100) = 0x8F;
    sfc_render_mode7(0, 20, 0, 0);
    // One check serves both renders, since nothing refills the screen between them.
    for (int32_t x = 0; x < 256; x++) ASSERT_EQ(main_at(10, x), 0x1111);
}

}  // namespace
