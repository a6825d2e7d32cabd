// tests/sfc/video_window_test.cpp - window segments and masks, the backdrop,
// the layer gate and the mosaic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sfc/render_rig.h"

namespace {

// The flags of columns 0-255 of a layer, from its segment list.
std::vector<uint32_t> column_flags(uint32_t layer) {
    const SfcWindowState& w = sfc_video.win;
    std::vector<uint32_t> f(256);
    // Segment k runs from its start up to, but not including, the next start, so two equal starts
    // make an empty segment. A column that no segment covers keeps 0, which reads as inside the
    // window.
    for (uint32_t k = 0; k < 5; k++)
        for (uint32_t c = w.seg_start[layer][k]; c < w.seg_start[layer][k + 1] && c < 256; c++) f[c] = w.seg_flag[layer][k];
    return f;
}

// "1" where the flag of the column is 1, over runs: [from, to] inclusive.
std::vector<uint32_t> flags_of(std::initializer_list<std::pair<uint32_t, uint32_t>> inside) {
    // Starts with every column outside (1) and clears the listed runs, so an empty list means no
    // window. {10, 20} clears 11 columns because both ends count.
    std::vector<uint32_t> f(256, 1);
    for (auto [from, to] : inside)
        for (uint32_t c = from; c <= to; c++) f[c] = 0;
    return f;
}

using SfcWindows = SfcRender;

TEST_F(SfcWindows, SegmentsAndMasksForEachSetUp) {
    struct Case {
        const char* what;
        uint8_t raw1, raw2, logic;
        uint32_t l1, r1, l2, r2;
        std::vector<uint32_t> flags;
        int segments;   // -1: not checked
    };
    // Raw value 2 enables a window, 3 enables and inverts it, and 1 only inverts it, which leaves
    // it disabled. Logic 0 to 3 is OR, AND, XOR and XNOR. A left edge beyond the right gives an
    // empty window, which inverted covers everything. For XNOR of 10-20 and 15-30, columns 0-9 are
    // in neither window and 15-20 in both, so those count as inside, as do 31-255.
    const Case cases[] = {
        {"W1 10-20", 2, 0, 0, 10, 20, 0, 0, flags_of({{10, 20}}), 3},
        {"W1 10-20 inverted", 3, 0, 0, 10, 20, 0, 0, flags_of({{0, 9}, {21, 255}}), 3},
        {"W1 30-20: empty", 2, 0, 0, 30, 20, 0, 0, flags_of({}), 1},
        {"W1 30-20 inverted: everything", 3, 0, 0, 30, 20, 0, 0, flags_of({{0, 255}}), 1},
        {"W1 0-255", 2, 0, 0, 0, 255, 0, 0, flags_of({{0, 255}}), 3},
        {"W2 alone", 0, 2, 0, 0, 0, 100, 110, flags_of({{100, 110}}), 3},
        {"OR", 2, 2, 0, 10, 20, 15, 30, flags_of({{10, 30}}), -1},
        {"AND", 2, 2, 1, 10, 20, 15, 30, flags_of({{15, 20}}), -1},
        {"XOR", 2, 2, 2, 10, 20, 15, 30, flags_of({{10, 14}, {21, 30}}), 5},
        {"XNOR", 2, 2, 3, 10, 20, 15, 30, flags_of({{0, 9}, {15, 20}, {31, 255}}), 5},
        {"OR, W2 inverted", 2, 3, 0, 10, 20, 15, 30, flags_of({{0, 20}, {31, 255}}), -1},
        {"both disabled", 1, 1, 2, 10, 20, 15, 30, flags_of({}), 1},
        {"XOR, touching at the edges", 2, 2, 2, 0, 100, 101, 255, flags_of({{0, 255}}), -1},
        {"AND, W2 empty", 2, 2, 1, 10, 20, 40, 30, flags_of({}), -1},
    };
    for (const Case& c : cases) {
        for (uint32_t layer = 0; layer < 6; layer++) {
            sfc_video_reset();
            SfcWindowState& w = sfc_video.win;
            // The state is written directly, not through the registers, so the rebuild has to be
            // called by hand before the results are read.
            w.raw[layer][0] = c.raw1;
            w.raw[layer][1] = c.raw2;
            w.logic[layer] = c.logic;
            w.w1_left = c.l1;
            w.w1_right = c.r1;
            w.w2_left = c.l2;
            w.w2_right = c.r2;
            windows();
            EXPECT_EQ(sfc_video.windows_valid, 1u);
            ASSERT_EQ(column_flags(layer), c.flags) << c.what << ", layer " << layer;
            EXPECT_EQ(w.seg_start[layer][0], 0u) << c.what;
            EXPECT_EQ(w.seg_start[layer][5], 256u) << c.what;
            if (c.segments > 0) {
                int used = 0;
                // Counts only segments with a width. The bound is an upper limit, because the list
                // has five slots and unused ones may be empty.
                for (int k = 0; k < 5; k++) used += w.seg_start[layer][k] < w.seg_start[layer][k + 1];
                EXPECT_LE(used, c.segments) << c.what;
            }
            for (uint32_t col = 0; col < 256; col++) {
                // The two masks are complements over the 256 columns, with column 0 at index 16.
                ASSERT_EQ(w.outside_mask[layer][16 + col], c.flags[col] ? 0xFF : 0x00) << c.what << " " << col;
                ASSERT_EQ(w.inside_mask[layer][16 + col], c.flags[col] ? 0x00 : 0xFF) << c.what << " " << col;
            }
            // The 16 bytes on either side of the columns (0-15 and 272-287) are 0 in the outside
            // and the inside mask alike, so the padding belongs to neither side of a window.
            for (int m = 0; m < 16; m++) {
                ASSERT_EQ(w.outside_mask[layer][m], 0) << c.what;
                ASSERT_EQ(w.outside_mask[layer][272 + m], 0) << c.what;
                ASSERT_EQ(w.inside_mask[layer][m], 0) << c.what;
                ASSERT_EQ(w.inside_mask[layer][272 + m], 0) << c.what;
                ASSERT_EQ(w.mask_all_set[m], 0);
                ASSERT_EQ(w.mask_all_set[272 + m], 0);
            }
            // The other layers see no window.
            for (uint32_t other = 0; other < 6; other++) {
                if (other == layer) continue;
                ASSERT_EQ(column_flags(other), flags_of({})) << c.what;
            }
        }
    }
}

TEST_F(SfcWindows, XorGivesFiveSegments) {
    SfcWindowState& w = sfc_video.win;
    w.raw[0][0] = w.raw[0][1] = 2;
    w.logic[0] = 2;
    w.w1_left = 10, w.w1_right = 20, w.w2_left = 15, w.w2_right = 30;
    windows();
    // Right edges are inclusive, so the segment after one starts a column later: 20 gives 21 and
    // 30 gives 31. Columns 15-20 lie in both windows, and XOR turns them back to outside.
    const uint32_t starts[6] = {0, 10, 15, 21, 31, 256}, flags[5] = {1, 0, 1, 0, 1};
    for (int k = 0; k < 5; k++) {
        EXPECT_EQ(w.seg_start[0][k], starts[k]) << k;
        EXPECT_EQ(w.seg_flag[0][k], flags[k]) << k;
    }
    EXPECT_EQ(w.seg_start[0][5], 256u);
}

// The window registers reach the masks through a composition.
TEST_F(SfcWindows, RegistersRebuildTheMasksAtTheNextComposition) {
    w(0x2126, 50);
    w(0x2127, 60);
    w(0x2123, 0x20);   // BG2 W1
    // Register writes only mark the masks as out of date; composing a single line is enough to
    // rebuild them. That is why the flag is checked before and after the render call.
    EXPECT_EQ(sfc_video.windows_valid, 0u);
    sfc_render_lines(0, 0);
    EXPECT_EQ(sfc_video.windows_valid, 1u);
    EXPECT_EQ(column_flags(1), flags_of({{50, 60}}));
    EXPECT_EQ(sfc_video.win.enable[1][0], 2);
}

// ---- Layer gate ----

TEST_F(SfcRender, TheLayerGateFollowsTmTsAndForcedBlank) {
    struct Case {
        uint8_t inidisp, tm, ts;
        uint32_t pass;
        int32_t layer, hidden;
    };
    // Pass 2 looks at TM and pass 1 at TS, where bit n stands for layer n, and forced blank (bit 7
    // of INIDISP) hides a layer in both. Pass 0 hides nothing, even with forced blank on and both
    // registers 0. A hidden layer gives -1, a shown one 0.
    const Case cases[] = {
        {0x0F, 0x01, 0x00, 2, 0, 0},  {0x0F, 0x01, 0x00, 1, 0, -1}, {0x0F, 0x00, 0x10, 1, 4, 0},
        {0x0F, 0x10, 0x00, 1, 4, -1}, {0x8F, 0x1F, 0x1F, 2, 3, -1}, {0x80, 0x1F, 0x1F, 1, 0, -1},
        {0x0F, 0x00, 0x00, 0, 2, 0},  {0x8F, 0x00, 0x00, 0, 4, 0},  {0x0F, 0x08, 0x00, 2, 3, 0},
    };
    for (const Case& c : cases) {
        sfc_reg(0x2100) = c.inidisp;
        sfc_reg(0x212C) = c.tm;
        sfc_reg(0x212D) = c.ts;
        pass(c.pass);
        EXPECT_EQ(sfc_layer_hidden(c.layer), c.hidden) << int(c.inidisp) << " " << int(c.tm) << " " << c.pass;
    }
}

// ---- Backdrop ----

TEST_F(SfcRender, SubScreenBackdropByTheColourWindow) {
    // Two different colours, so each pixel tells which of them was chosen.
    sfc_video.sfc_host_palette[0] = 0x0123;
    sfc_video.sfc_host_palette[SFC_FIXED_COLOUR] = 0x0456;
    sfc_video.win.raw[5][0] = 2;
    sfc_video.win.w1_left = 100;
    sfc_video.win.w1_right = 149;
    windows();
    pass(1);
    struct Case {
        uint8_t cgwsel;
        uint16_t outside, inside;
    };
    for (const Case& c : {Case{0x00, 0x0456, 0x0456}, Case{0x40, 0x0123, 0x0456}, Case{0x80, 0x0456, 0x0123},
                          Case{0xC0, 0x0123, 0x0123}}) {
        sfc_reg(0x2130) = c.cgwsel;
        sfc_backdrop_pass(3, 5);
        for (int32_t l = 3; l <= 5; l++)
            for (int32_t x = 0; x < 256; x++) {
                // Bit 15 marks a sub-screen pixel as backdrop, and each column is two pixels wide.
                // With CGWSEL 0x40, column 99 holds 0x8123 twice and column 100 holds 0x8456
                // twice.
                const uint32_t v = (x >= 100 && x <= 149 ? c.inside : c.outside) | 0x8000;
                ASSERT_EQ(uint32_t(at(sfc_video.sub_screen, l, 2 * x)) | uint32_t(at(sfc_video.sub_screen, l, 2 * x + 1)) << 16,
                          v | v << 16)
                    << int(c.cgwsel) << " " << x;
            }
    }
}

TEST_F(SfcRender, MainScreenBackdropColourMath) {
    const uint16_t b = rgb15(20, 10, 4), f = rgb15(15, 25, 30);
    sfc_video.sfc_host_palette[0] = b;
    sfc_video.sfc_host_palette[SFC_FIXED_COLOUR] = f;
    sfc_video.win.raw[5][0] = 2;   // colour window 100-149
    sfc_video.win.w1_left = 100;
    sfc_video.win.w1_right = 149;
    windows();
    const auto sat = [](uint32_t a, uint32_t c) { return a + c > 31 ? 31u : a + c; };
    // Each component is clamped to 31 on its own. Here the sums are 35, 35 and 34, so the result
    // is full white.
    const uint16_t b_plus_f = rgb15(sat(20, 15), sat(10, 25), sat(4, 30));
    const uint16_t s = rgb15(2, 4, 6);   // an unflagged sub-screen pixel
    struct Case {
        const char* what;
        uint8_t cgwsel, cgadsub;
        uint16_t sub;
        uint16_t outside, inside;
    };
    // CGADSUB bit 5 turns on math for the backdrop, bit 6 halves and bit 7 subtracts. Halving is
    // skipped when the sub-screen pixel carries the backdrop flag, but not when the fixed colour
    // is the operand. It is done before clamping: (20 + 15) / 2 = 17, where clamping first would
    // give 15. With the layer pixel, (20 + 2) / 2 = 11. Subtraction stops at 0, so 10 - 25 gives
    // 0. CGWSEL bits 5-4 limit the math to inside, outside or nowhere.
    const Case cases[] = {
        {"no backdrop math", 0x02, 0x1F, s, b, b},
        {"add the flagged sub backdrop", 0x02, 0x20, uint16_t(f | 0x8000), b_plus_f, b_plus_f},
        {"add/2 with it: not halved", 0x02, 0x60, uint16_t(f | 0x8000), b_plus_f, b_plus_f},
        {"add/2 with a layer pixel", 0x02, 0x60, s, rgb15(11, 7, 5), rgb15(11, 7, 5)},
        {"sub the fixed colour", 0x00, 0xA0, s, rgb15(5, 0, 0), rgb15(5, 0, 0)},
        {"add/2 fixed: halved anyway", 0x00, 0x60, uint16_t(f | 0x8000), rgb15(17, 17, 17), rgb15(17, 17, 17)},
        {"inside only", 0x12, 0x20, uint16_t(f | 0x8000), b, b_plus_f},
        {"outside only", 0x22, 0x20, uint16_t(f | 0x8000), b_plus_f, b},
        {"nowhere", 0x32, 0x20, uint16_t(f | 0x8000), b, b},
    };
    pass(2);
    for (const Case& c : cases) {
        fill(sfc_video.sub_screen, c.sub);
        sfc_reg(0x2130) = c.cgwsel;
        sfc_reg(0x2131) = c.cgadsub;
        sfc_backdrop_pass(7, 7);
        for (int32_t x = 0; x < 256; x++) {
            const uint32_t v = x >= 100 && x <= 149 ? c.inside : c.outside;
            ASSERT_EQ(main_pair(7, x), v | v << 16) << c.what << " " << x;
        }
    }
    // With b = 0 the main backdrop is the fixed colour (CGWSEL 7-6 = 0 makes
    // the sub screen's backdrop the fixed colour).
    sfc_video.sfc_host_palette[0] = 0;
    sfc_reg(0x2130) = 0x02;
    sfc_reg(0x2131) = 0x20;
    // The sub-screen pass comes first because the main pass reads its result as the second
    // operand: 0 + f = f.
    pass(1);
    sfc_backdrop_pass(8, 8);
    pass(2);
    sfc_backdrop_pass(8, 8);
    EXPECT_EQ(main_pair(8, 0), uint32_t(f) | uint32_t(f) << 16);
}

// ---- Mosaic ----

TEST_F(SfcRender, MosaicBlocksAlignedToLineAndColumnZero) {
    // Neighbouring lines differ by 300 and only 288 columns are painted, so every painted line and
    // column has its own value and a copy from the wrong place shows.
    const auto pattern = [](int32_t l, int32_t x) { return uint16_t((l * 300 + x) & 0x7FFF); };
    const auto paint = [&] {
        for (int32_t l = 0; l < 40; l++)
            for (int32_t h = -32; h < 544; h++)
                sfc_video.main_screen[size_t(SFC_SCREEN_TOP + l) * SFC_SCREEN_W + size_t(SFC_SCREEN_LEFT + h)] =
                    pattern(l, h >> 1);
    };
    // Shows layer 0 on the main screen; with the layer hidden the mosaic would do nothing.
    sfc_reg(0x212C) = 0x01;
    pass(2);
    // Size 3: blocks of 4 from line 0; lines 5-7 copy line 4, 8-9 line 8.
    paint();
    sfc_mosaic_pass(5, 9, 0, 3, screen32(sfc_video.main_screen));
    for (int32_t l = 0; l < 12; l++)
        for (int32_t x = 0; x < 256; x++) {
            const int32_t sl = l >= 5 && l <= 9 ? l / 4 * 4 : l, sx = l >= 5 && l <= 9 ? x / 4 * 4 : x;
            ASSERT_EQ(main_pair(l, x), uint32_t(pattern(sl, sx)) * 0x10001u) << l << " " << x;
        }
    // Size 14: the last block starts at column 255 and fills 256-269 too.
    paint();
    sfc_mosaic_pass(0, 14, 0, 14, screen32(sfc_video.main_screen));
    for (int32_t x = 255; x < 270; x++) EXPECT_EQ(main_pair(3, x), uint32_t(pattern(0, 255)) * 0x10001u) << x;
    EXPECT_EQ(main_pair(3, 270), uint32_t(pattern(3, 270)) * 0x10001u);
    // Setting 47 off, the layer hidden, or no lines: nothing.
    for (int round = 0; round < 3; round++) {
        paint();
        sfc_video.sfc_mosaic_on = round != 0;
        sfc_reg(0x212C) = round == 1 ? 0x00 : 0x01;
        sfc_mosaic_pass(round == 2 ? 9 : 0, 8, 0, 7, screen32(sfc_video.main_screen));
        // Column 9 is not the start of a block of 8, so a mosaic that did run would replace it
        // with column 8.
        for (int32_t l = 0; l < 12; l++) ASSERT_EQ(main_pair(l, 9), uint32_t(pattern(l, 9)) * 0x10001u) << round;
    }
}

}  // namespace
