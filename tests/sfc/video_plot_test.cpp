// tests/sfc/video_plot_test.cpp - colour math, the pixel plotters (normal and
// 512-wide) and the tile decoders.
#include <gtest/gtest.h>

#include <random>

#include "sfc/render_rig.h"

namespace {

// Compares the packed colour math, the tile plotters and the tile decoders with results worked out
// one component or one pixel at a time. The math tests run the same kind number through blend_of
// and reference, and the plotter test for each kind uses reference for its expected colours too.
// The plotter tests draw a tile whose 64 pixels all differ over screens filled with known values,
// so a misplaced or missing pixel shows. Plotters leave skipped pixels as they were, so the main
// screen is refilled between cases. The decoder tests follow a tile's valid flag as it is set by
// decoding and cleared by a VRAM write or a reset.
constexpr uint16_t c3(uint32_t r, uint32_t g, uint32_t b) { return rgb15(r, g, b); }

// One colour per component: the reference the packed arithmetic must match.
uint32_t reference(int kind, uint32_t m, uint32_t s) {
    if (kind == SFC_MATH_PLAIN) return m;
    // Bit 15 of the second colour turns halving off, but only for the kinds that don't use the
    // fixed colour.
    const bool halve = sfc_kind_half(kind) && (sfc_kind_fixed(kind) || !(s & 0x8000));
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 15; shift += 5) {
        const int32_t a = int32_t(m >> shift & 31), b = int32_t(s >> shift & 31);
        int32_t v = sfc_kind_sub(kind) ? a - b : a + b;
        // The clamp to 0 comes before the halving, so a negative difference gives 0 in every
        // subtracting kind.
        if (v < 0) v = 0;
        // Halving works on the unclamped sum: 31 + 31 = 62 gives 31, whereas clamping first would
        // give 15. A halved sum is at most 31, so it needs no upper clamp. Odd values round down:
        // 10 - 3 = 7 gives 3.
        if (halve) v /= 2;
        else if (v > 31) v = 31;
        out |= uint32_t(v) << shift;
    }
    return out;
}

template <int Kind>
uint32_t blend(uint32_t m, uint32_t s) {
    return sfc_blend<Kind>(m, s);
}
uint32_t blend_of(int kind, uint32_t m, uint32_t s) {
    // The kind is a template argument of sfc_blend, so a kind known only at run time needs a table
    // with one instance for each. The entries must stay in kind order, and the index must lie
    // between 0 and SFC_MATH_KINDS - 1.
    static constexpr uint32_t (*kBlends[SFC_MATH_KINDS])(uint32_t, uint32_t) = {
        blend<0>, blend<1>, blend<2>, blend<3>, blend<4>, blend<5>, blend<6>, blend<7>, blend<8>};
    return kBlends[kind](m, s);
}

TEST(SfcColourMath, ExamplesOfEachKind) {
    struct Case {
        int kind;
        uint16_t m, s;
        uint16_t want;
    };
    // Worked by component: in the first row 20 + 20 = 40 stops at 31, and in the second 10 - 12
    // stops at 0. Rows that differ only in bit 15 show halving switched off: 10 + 4 gives 7
    // without the bit and 14 with it.
    const Case cases[] = {
        {SFC_MATH_ADD, c3(20, 20, 20), c3(20, 5, 0), c3(31, 25, 20)},
        {SFC_MATH_SUB, c3(10, 3, 31), c3(12, 3, 1), c3(0, 0, 30)},
        {SFC_MATH_ADD_HALF, c3(10, 10, 10), c3(4, 4, 4), c3(7, 7, 7)},
        {SFC_MATH_ADD_HALF, c3(10, 10, 10), uint16_t(c3(4, 4, 4) | 0x8000), c3(14, 14, 14)},
        {SFC_MATH_SUB_HALF, c3(10, 10, 10), c3(3, 3, 3), c3(3, 3, 3)},
        {SFC_MATH_SUB_HALF, c3(10, 10, 10), uint16_t(c3(3, 3, 3) | 0x8000), c3(7, 7, 7)},
        // The fixed kinds halve whatever bit 15 says; the others ignore it.
        {SFC_MATH_ADD_HALF_FIXED, c3(10, 10, 10), c3(4, 4, 4), c3(7, 7, 7)},
        {SFC_MATH_SUB_HALF_FIXED, c3(10, 10, 10), c3(3, 3, 3), c3(3, 3, 3)},
        {SFC_MATH_ADD, c3(1, 2, 3), uint16_t(c3(1, 1, 1) | 0x8000), c3(2, 3, 4)},
        {SFC_MATH_ADD_FIXED, c3(31, 0, 16), c3(31, 31, 16), c3(31, 31, 31)},
        {SFC_MATH_SUB_FIXED, c3(0, 31, 16), c3(31, 0, 17), c3(0, 31, 0)},
        {SFC_MATH_ADD_HALF, c3(31, 31, 31), c3(31, 31, 31), c3(31, 31, 31)},
        {SFC_MATH_ADD_HALF, c3(31, 31, 31), uint16_t(c3(31, 31, 31) | 0x8000), c3(31, 31, 31)},
    };
    for (const Case& c : cases) EXPECT_EQ(blend_of(c.kind, c.m, c.s), c.want) << c.kind << " " << c.m << " " << c.s;
}

TEST(SfcColourMath, EveryKindMatchesThePerComponentRule) {
    std::mt19937 random(7);
    for (int kind = 0; kind < SFC_MATH_KINDS; kind++)
        for (int i = 0; i < 20000; i++) {
            // The first colour keeps bit 15 clear because the plain kind returns it unchanged and
            // the result must have that bit clear. The second colour has a random bit 15, so both
            // halving paths are taken. The constant seed makes a failure repeatable.
            const uint32_t m = random() & 0x7FFF, s = random() & 0xFFFF;
            ASSERT_EQ(blend_of(kind, m, s), reference(kind, m, s)) << kind << " " << m << " " << s;
            ASSERT_EQ(blend_of(kind, m, s) & 0x8000, 0u);
        }
}

// ---- Plotters ----

class SfcPlot : public SfcRender {
   protected:
    void SetUp() override {
        SfcRender::SetUp();
        distinct_palette();
        // Mask byte 16 belongs to screen column 0 and byte 271 to column 255. The closed bytes on
        // either side stop a tile that hangs over the edge from drawing there.
        for (int i = 0; i < SFC_MASK_BYTES; i++) open_mask[i] = (i >= 16 && i < 272) ? 0xFF : 0;
        // A tile with every value 1-63 and one transparent pixel: row y,
        // column x holds 8y + x.
        for (uint32_t i = 0; i < 64; i++) tile_px[i] = uint8_t(i);
        fill(sfc_video.main_screen, 0x1111);
        fill(sfc_video.sub_screen, 0x2222);
    }
    // Moves both mask pointers to the tile's first column, so column -5 starts at mask byte 11; a
    // column below -16 would point before the array. A null mask means the open one.
    void plot(SfcPlotter p, int32_t first, int32_t last, int32_t column, int32_t top, int32_t flip,
              const uint8_t* window = nullptr, const uint8_t* math = nullptr, uint8_t base = 0) {
        p(screen32(sfc_video.main_screen), (window ? window : open_mask) + 16 + column,
          (math ? math : open_mask) + 16 + column, tile_px, first, last, column, top, flip, base);
    }
    uint8_t open_mask[SFC_MASK_BYTES];
    uint8_t tile_px[64];
};

TEST_F(SfcPlot, FlipsPickRowAndColumnAndBothValuesOfAPairAreWritten) {
    struct Case {
        int32_t flip;
        uint32_t row_of_line0, pixel_at_column0;   // for tile_top 10, line 10
    };
    // Flip bit 0 mirrors columns and bit 1 mirrors rows. The case with flip 7 must look like flip
    // 3, so bit 2 has no effect.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 7}, Case{2, 7, 0}, Case{3, 7, 7}, Case{7, 7, 7}}) {
        fill(sfc_video.main_screen, 0x1111);
        plot(sfc_plot_plain, 10, 17, 40, 10, c.flip);
        for (int32_t l = 0; l < 8; l++)
            for (int32_t k = 0; k < 8; k++) {
                const uint32_t row = (c.row_of_line0 == 0) ? uint32_t(l) : 7 - uint32_t(l);
                const uint32_t col = (c.pixel_at_column0 == 0) ? uint32_t(k) : 7 - uint32_t(k);
                const uint32_t p = 8 * row + col;
                const uint32_t want = p ? colour(p) : 0x1111;
                ASSERT_EQ(main_pair(10 + l, 40 + k), want | want << 16) << c.flip << " " << l << " " << k;
            }
    }
}

TEST_F(SfcPlot, NothingOutsideTheLinesTheMasksOrTheOpaquePixels) {
    // first past last: nothing.
    plot(sfc_plot_add, 12, 11, 40, 10, 0);
    for (int32_t l = 9; l < 20; l++)
        for (int32_t x = 38; x < 50; x++) ASSERT_EQ(main_pair(l, x), 0x11111111u);

    // Only lines 12-13 of the tile; masks holes at columns 41 and 45; the
    // math mask hole at 43 stores the colour unblended.
    uint8_t window[SFC_MASK_BYTES], math[SFC_MASK_BYTES];
    std::memcpy(window, open_mask, sizeof window);
    std::memcpy(math, open_mask, sizeof math);
    window[16 + 41] = 0;
    window[16 + 45] = 0;
    math[16 + 43] = 0;
    fill(sfc_video.sub_screen, c3(1, 1, 1));
    plot(sfc_plot_add, 12, 13, 40, 10, 0, window, math);
    for (int32_t l = 9; l < 20; l++)
        for (int32_t x = 38; x < 50; x++) {
            // Outside the tile this subtraction can wrap to a huge number, which does no harm
            // because p is used only inside the range tested below.
            const uint32_t p = uint32_t(8 * (l - 10) + (x - 40));
            uint32_t want = 0x1111;
            if (l >= 12 && l <= 13 && x >= 40 && x < 48 && x != 41 && x != 45)
                want = x == 43 ? colour(p) : blend<SFC_MATH_ADD>(colour(p), c3(1, 1, 1));
            ASSERT_EQ(main_pair(l, x), want | want << 16) << l << " " << x;
        }

    // Pixel value 0 (row 0, column 0) never writes, in any kind.
    for (SfcPlotter p : sfc_plotters) {
        fill(sfc_video.main_screen, 0x1111);
        plot(p, 10, 10, 40, 10, 0);
        EXPECT_EQ(main_pair(10, 40), 0x11111111u);
    }

    // A tile reaching into the margins: the margin bytes of the masks are 0,
    // so columns -16 to -1 and 256 to 271 keep their values.
    plot(sfc_plot_plain, 10, 17, -5, 10, 0);
    plot(sfc_plot_plain, 10, 17, 252, 10, 0);
    for (int32_t l = 10; l < 18; l++) {
        for (int32_t x = -16; x < 0; x++) ASSERT_EQ(main_pair(l, x), 0x11111111u) << x;
        for (int32_t x = 256; x < 272; x++) ASSERT_EQ(main_pair(l, x), 0x11111111u) << x;
        // With the tile at column -5, pixel 5 is the first one on screen; with the tile at 252,
        // pixel 3 lands on column 255, the last one.
        EXPECT_EQ(main_at(l, 0), colour(uint32_t(8 * (l - 10) + 5)));
        EXPECT_EQ(main_at(l, 255), colour(uint32_t(8 * (l - 10) + 3)));
    }
}

TEST_F(SfcPlot, HorizontalFlipTestsTheMaskOfTheScreenColumn) {
    uint8_t window[SFC_MASK_BYTES];
    std::memcpy(window, open_mask, sizeof window);
    window[16 + 47] = 0;   // column c0 + 7, where tile pixel 0 lands
    window[16 + 40] = 0;   // column c0, where tile pixel 7 lands
    plot(sfc_plot_plain, 11, 11, 40, 10, 1, window);
    EXPECT_EQ(main_at(11, 40), 0x1111);
    EXPECT_EQ(main_at(11, 47), 0x1111);
    EXPECT_EQ(main_at(11, 41), colour(8 + 6));
    EXPECT_EQ(main_at(11, 46), colour(8 + 1));
}

TEST_F(SfcPlot, EachKindWithTheSubScreenOrTheFixedColour) {
    // With bit 15 set in the sub screen colour, the half kinds that read it must not halve, while
    // the fixed half kinds still do.
    const uint16_t sub = uint16_t(c3(6, 9, 12) | 0x8000), fixed = c3(3, 20, 7);
    sfc_video.sfc_host_palette[SFC_FIXED_COLOUR] = fixed;
    for (int kind = 0; kind < SFC_MATH_KINDS; kind++) {
        fill(sfc_video.main_screen, 0x1111);
        fill(sfc_video.sub_screen, sub);
        // The sub screen's right value is not the one colour math reads.
        for (int32_t x = 0; x < 8; x++)
            sfc_video.sub_screen[size_t(SFC_SCREEN_TOP + 12) * SFC_SCREEN_W + SFC_SCREEN_LEFT + 2 * (40 + x) + 1] = 0x7FFF;
        plot(sfc_plotters[kind], 12, 12, 40, 10, 0, nullptr, nullptr, 64);
        for (int32_t x = 0; x < 8; x++) {
            const uint32_t m = colour(64 | uint32_t(16 + x));
            const uint32_t want = reference(kind, m, sfc_kind_fixed(kind) ? fixed : sub);
            ASSERT_EQ(main_pair(12, 40 + x), want | want << 16) << kind << " " << x;
        }
    }
}

TEST_F(SfcPlot, HiresPairsMirrorAsAWholeAndAllNineDrawAlike) {
    // A hires cell is two neighbouring tiles side by side: tile 5 holds 0 to 63 and tile 6 holds
    // 64 to 127, so each half pixel shows which tile it came from.
    for (uint32_t i = 0; i < 64; i++) sfc_video.tiles_4bpp[64 * 5 + i] = uint8_t(i), sfc_video.tiles_4bpp[64 * 6 + i] = uint8_t(64 + i);
    const SfcPlotter hires[SFC_MATH_KINDS] = {sfc_plot_hires_plain,    sfc_plot_hires_add,      sfc_plot_hires_sub,
                                              sfc_plot_hires_add_half, sfc_plot_hires_sub_half, sfc_plot_hires_add_fixed,
                                              sfc_plot_hires_sub_fixed, sfc_plot_hires_add_half_fixed,
                                              sfc_plot_hires_sub_half_fixed};
    uint8_t closed[SFC_MASK_BYTES] = {};   // not read
    for (int32_t flip = 0; flip < 4; flip++) {
        std::vector<uint16_t> first;
        for (SfcPlotter p : hires) {
            fill(sfc_video.main_screen, 0x1111);
            p(screen32(sfc_video.main_screen), closed, closed, sfc_video.tiles_4bpp + 64 * 5, 20, 27, 30, 20, flip, 0);
            std::vector<uint16_t> got;
            for (int32_t l = 19; l <= 28; l++)
                for (int32_t h = 58; h < 78; h++) got.push_back(main_half(l, h));
            if (first.empty()) first = got;
            ASSERT_EQ(got, first) << "kinds differ, flip " << flip;
        }
        // The screen still holds the last kind's drawing; the comparison above carries this result
        // over to the others.
        for (int32_t l = 0; l < 8; l++)
            for (int32_t o = 0; o < 16; o++) {
                const int32_t row = (flip & 2) ? 7 - l : l;
                const int32_t from = (flip & 1) ? 15 - o : o;   // position in the unmirrored 16
                // With flip 1, o = 0 gives from = 15, the last pixel of the right tile: 64 + 7 =
                // 71 on row 0. Only value 0 is transparent, so the right tile's first pixel, 64,
                // is drawn.
                const uint32_t p = from < 8 ? uint32_t(8 * row + from) : uint32_t(64 + 8 * row + from - 8);
                const uint16_t want = p ? colour(p) : 0x1111;
                ASSERT_EQ(main_half(20 + l, 60 + o), want) << flip << " " << l << " " << o;
            }
        EXPECT_EQ(main_half(20, 59), 0x1111);
        EXPECT_EQ(main_half(20, 76), 0x1111);
    }
    // Nothing for first past last.
    fill(sfc_video.main_screen, 0x1111);
    sfc_plot_hires_plain(screen32(sfc_video.main_screen), closed, closed, sfc_video.tiles_4bpp + 64 * 5, 21, 20, 30,
                         20, 0, 0);
    for (int32_t h = 60; h < 76; h++) EXPECT_EQ(main_half(20, h), 0x1111);
}

// ---- Tile decoders ----

TEST_F(SfcRender, DecodersReadTheBitPlanesOfEachDepth) {
    std::mt19937 random(3);
    for (int bpp : {2, 4, 8}) {
        std::array<uint8_t, 64> px{};
        for (uint8_t& p : px) p = uint8_t(random() & ((1u << bpp) - 1));
        tile(bpp, 9, px);
        if (bpp == 2) sfc_tile_decode_2bpp(9);
        if (bpp == 4) sfc_tile_decode_4bpp(9);
        if (bpp == 8) sfc_tile_decode_8bpp(9);
        const uint8_t* cache = bpp == 2 ? sfc_video.tiles_2bpp : bpp == 4 ? sfc_video.tiles_4bpp : sfc_video.tiles_8bpp;
        const uint8_t* valid = bpp == 2 ? sfc_video.valid_2bpp : bpp == 4 ? sfc_video.valid_4bpp : sfc_video.valid_8bpp;
        EXPECT_EQ(std::vector<uint8_t>(cache + 64 * 9, cache + 64 * 10), std::vector<uint8_t>(px.begin(), px.end()))
            << bpp;
        EXPECT_EQ(valid[9], 1) << bpp;
    }
    // A 2 bpp row with low byte 0x80 and high byte 0x01.
    word(0x100 * 8, 0x0180);
    sfc_tile_decode_2bpp(0x100);
    EXPECT_EQ(std::vector<uint8_t>(sfc_video.tiles_2bpp + 64 * 0x100, sfc_video.tiles_2bpp + 64 * 0x100 + 8),
              (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 2}));
}

TEST_F(SfcRender, AVramWriteClearsOneFlagPerDepthAndTheOthersStay) {
    // Every flag starts set, so a cleared one stands out. The 64 KB of VRAM hold 4096 tiles of 16
    // bytes, 2048 of 32 or 1024 of 64.
    for (uint32_t n = 0; n < 4096; n++) sfc_video.valid_2bpp[n] = 1;
    for (uint32_t n = 0; n < 2048; n++) sfc_video.valid_4bpp[n] = 1;
    for (uint32_t n = 0; n < 1024; n++) sfc_video.valid_8bpp[n] = 1;
    w(0x2115, 0x80);
    // Word 0x1234 is 4660. Tiles take 8, 16 or 32 words by depth, so it lies in tiles 582, 291 and
    // 145. Writing its low byte alone is enough to clear their flags.
    w(0x2116, 0x34);
    w(0x2117, 0x12);
    w(0x2118, 0x55);
    for (uint32_t n = 0; n < 4096; n++) ASSERT_EQ(sfc_video.valid_2bpp[n], n == 582 ? 0 : 1) << n;
    for (uint32_t n = 0; n < 2048; n++) ASSERT_EQ(sfc_video.valid_4bpp[n], n == 291 ? 0 : 1) << n;
    for (uint32_t n = 0; n < 1024; n++) ASSERT_EQ(sfc_video.valid_8bpp[n], n == 145 ? 0 : 1) << n;
    // Decoding the bytes at one depth leaves the other depths' flags alone.
    sfc_tile_decode_4bpp(291);
    EXPECT_EQ(sfc_video.valid_2bpp[582], 0);
    EXPECT_EQ(sfc_video.valid_8bpp[145], 0);
    // After a reset every tile is decoded again on first use.
    sfc_video_reset();
    for (uint32_t n = 0; n < 2048; n++) ASSERT_EQ(sfc_video.valid_4bpp[n], 0) << n;
}

}  // namespace
