// tests/sfc/video_bg_test.cpp - the BG layer renderers and their tile-row
// renderers: bands, scroll, map sizes, tile sizes and flips, priorities,
// palettes, address wrapping, the 512-wide and offset-per-tile forms.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sfc/render_rig.h"

namespace {

class SfcBg : public SfcRender {
   protected:
    void SetUp() override {
        SfcRender::SetUp();
        distinct_palette();
        sfc_reg(0x212C) = 0x1F;
        sfc_reg(0x212D) = 0x1F;
        pass(2);
        fill(sfc_video.main_screen, 0x1111);
    }
    static void layout(uint32_t bg, uint16_t map, uint16_t chars, uint16_t size) {
        sfc_video.bg.tilemap_base[bg] = map;
        sfc_video.bg.char_base[bg] = chars;
        sfc_video.bg.screen_size[bg] = size;
    }
    // The word of map entry (col, row), 0-63 each, by the BG's screen size.
    static uint32_t entry_word(uint32_t bg, uint32_t col, uint32_t row) {
        const uint32_t size = sfc_video.bg.screen_size[bg];
        const uint32_t right = (col >> 5) & 1, lower = (row >> 5) & 1;
        uint32_t q = 0;
        if (size == 1) q = 0x400 * right;
        if (size == 2) q = 0x400 * lower;
        if (size == 3) q = 0x400 * right + 0x800 * lower;
        return (sfc_video.bg.tilemap_base[bg] + q + 32 * (row & 31) + (col & 31)) & 0x7FFF;
    }
    static void entry(uint32_t bg, uint32_t col, uint32_t row, uint16_t e) { word(entry_word(bg, col, row), e); }
    // Tiles 0-63 of a depth at a character base, tile n solid in value n % 15 + 1
    // (8 bpp: n + 1).
    static void solid_tiles(int bpp, uint16_t chars) {
        for (uint32_t n = 0; n < 64; n++) tile(bpp, chars / (4 * bpp) + n, solid(uint8_t(bpp == 8 ? n + 1 : n % 15 + 1)));
    }
    static uint32_t* main32() { return screen32(sfc_video.main_screen); }
    // The main screen's lines first to last, normal columns (or 512 halves).
    static std::vector<uint16_t> lines(int32_t first, int32_t last, bool halves = false) {
        std::vector<uint16_t> v;
        for (int32_t l = first; l <= last; l++)
            for (int32_t x = 0; x < (halves ? 512 : 256); x++) v.push_back(halves ? main_half(l, x) : main_at(l, x));
        return v;
    }
};

// A tile whose row y has every pixel y + 1 + add (add up to 7).
std::array<uint8_t, 64> rows_tile(uint8_t add = 0) {
    return SfcRender::pixels([add](uint32_t, uint32_t y) { return y + 1 + add; });
}

TEST_F(SfcBg, BandsFollowTheVerticalScroll) {
    layout(0, 0x0000, 0x2000, 0);
    for (uint32_t r = 0; r < 4; r++) {
        tile(4, 0x200 + 1 + r, rows_tile(uint8_t(7 * (r & 1))));
        for (uint32_t c = 0; c < 32; c++) entry(0, c, r, uint16_t(1 + r));
    }
    scroll(0, 0, 3);
    sfc_bg4_t8_plain(main32(), 0, 0, 20, 0, 0, sfc_video.win.mask_all_set);
    for (int32_t l = 0; l <= 20; l++) {
        const uint32_t y = uint32_t(l) + 3, r = y / 8;
        EXPECT_EQ(main_at(l, 100), colour((y % 8) + 1 + 7 * (r & 1))) << l;
    }
    EXPECT_EQ(main_at(21, 100), 0x1111);
}

TEST_F(SfcBg, FineHorizontalScrollAndTheWrapOfA32EntryMap) {
    layout(0, 0x0000, 0x2000, 0);
    for (uint32_t c = 0; c < 32; c++) {
        tile(4, 0x200 + c, pixels([c](uint32_t x, uint32_t) { return (c + x) % 15 + 1; }));
        entry(0, c, 0, uint16_t(c));
    }
    for (uint16_t h : {0, 5, 256 + 5, 512 + 5}) {
        scroll(0, h, 0);
        sfc_bg4_t8_plain(main32(), 0, 0, 0, 0, 0, sfc_video.win.mask_all_set);
        for (int32_t x = 0; x < 256; x++) {
            const uint32_t mx = (uint32_t(x) + h) & 255, c = mx / 8;
            ASSERT_EQ(main_at(0, x), colour((c + mx % 8) % 15 + 1)) << h << " " << x;
        }
    }
}

TEST_F(SfcBg, ScreenSizesChooseTheQuadrants) {
    // The example: 64x32, map at 0x1000, H 300, line 10: the entry comes
    // from word 0x1425 and its tile starts at x = -4.
    layout(0, 0x1000, 0x2000, 1);
    EXPECT_EQ(entry_word(0, 37, 1), 0x1425u);
    tile(4, 0x200 + 9, pixels([](uint32_t x, uint32_t) { return x + 1; }));
    word(0x1425, 9);
    scroll(0, 300, 0);
    sfc_bg4_t8_plain(main32(), 0, 10, 10, 0, 0, sfc_video.win.mask_all_set);
    for (int32_t x = 0; x < 4; x++) EXPECT_EQ(main_at(10, x), colour(uint32_t(x) + 5)) << x;

    // Each quadrant's entries name its own tile; the screen at a scroll
    // shows the quadrant the size gives.
    for (uint32_t q = 0; q < 4; q++) tile(4, 0x200 + 20 + q, solid(uint8_t(q + 1)));
    struct Case {
        uint16_t size, h, v;
        uint32_t quadrant;   // memory block of 0x400 words shown at (0, 0)
    };
    const Case cases[] = {{0, 256, 0, 0}, {0, 0, 256, 0}, {1, 256, 0, 1}, {1, 512, 0, 0}, {1, 0, 256, 0},
                          {2, 0, 256, 1}, {2, 256, 0, 0}, {3, 256, 256, 3}, {3, 0, 256, 2}, {3, 768, 0, 1}};
    for (const Case& c : cases) {
        layout(0, 0x7C00, 0x2000, c.size);
        for (uint32_t q = 0; q < 4; q++)
            for (uint32_t i = 0; i < 0x400; i++) word(0x7C00 + 0x400 * q + i, uint16_t(20 + q));
        scroll(0, c.h, c.v);
        sfc_bg4_t8_plain(main32(), 0, 0, 0, 0, 0, sfc_video.win.mask_all_set);
        EXPECT_EQ(main_at(0, 0), colour(c.quadrant + 1)) << c.size << " " << c.h << " " << c.v;
    }
    // Base 0x7C00 with size 3: the lower-right quadrant from word 0x0800.
    layout(0, 0x7C00, 0x2000, 3);
    EXPECT_EQ(entry_word(0, 32, 32), 0x0800u);
}

TEST_F(SfcBg, SixteenBySixteenTilesAndTheirFlips) {
    layout(0, 0x0000, 0x2000, 0);
    // T0 = 0x40: four tiles of distinct rows.
    for (uint32_t i : {0u, 1u, 16u, 17u}) tile(4, 0x200 + 0x40 + i, rows_tile(uint8_t(i == 0 ? 0 : i == 1 ? 1 : i == 16 ? 5 : 6)));
    const auto value = [](uint32_t quarter, uint32_t row) {   // quarter 0, 1, 16, 17
        return row + 1 + (quarter == 0 ? 0 : quarter == 1 ? 1 : quarter == 16 ? 5 : 6);
    };
    sfc_reg(0x2105) = 0x11;
    struct Case {
        uint32_t flip;
        uint16_t v;
    };
    for (const Case& c : {Case{0, 0}, Case{0, 8}, Case{1, 0}, Case{2, 0}, Case{3, 8}, Case{0, 512}}) {
        for (uint32_t i = 0; i < 0x400; i++) word(i, uint16_t(0x40 | c.flip << 14));
        scroll(0, 0, c.v);
        fill(sfc_video.main_screen, 0x1111);
        sfc_bg4_t16_plain(main32(), 0, 0, 15, 0, 0, sfc_video.win.mask_all_set);
        for (int32_t l = 0; l < 16; l++)
            for (int32_t x : {0, 7, 8, 15}) {
                const uint32_t y = (uint32_t(l) + c.v) & 15;
                uint32_t lower = y >= 8, right = x >= 8;
                uint32_t row = y & 7;
                if (c.flip & 2) lower ^= 1, row = 7 - row;
                if (c.flip & 1) right ^= 1;
                const uint32_t quarter = 16 * lower + right;
                ASSERT_EQ(main_at(l, x), colour(value(quarter, row))) << c.flip << " " << c.v << " " << l << " " << x;
            }
    }
}

TEST_F(SfcBg, PriorityPalettesAndDepths) {
    layout(0, 0x0000, 0x2000, 0);
    solid_tiles(4, 0x2000);
    for (uint32_t c = 0; c < 32; c++) entry(0, c, 0, map_entry(3, c & 7, (c & 1) != 0));
    sfc_bg4_t8_plain(main32(), 0, 0, 0, 0x2000, 0, sfc_video.win.mask_all_set);
    for (int32_t x = 0; x < 256; x++) {
        const uint32_t c = uint32_t(x) / 8;
        ASSERT_EQ(main_at(0, x), (c & 1) ? colour(16 * (c & 7) + 4) : 0x1111) << x;
    }
    // 8 bpp ignores the palette number.
    layout(1, 0x0400, 0x4000, 0);
    solid_tiles(8, 0x4000);
    for (uint32_t c = 0; c < 32; c++) entry(1, c, 0, map_entry(5, c & 7));
    sfc_bg8_t8_plain(main32(), 1, 1, 1, 0, 0, sfc_video.win.mask_all_set);
    for (int32_t x = 0; x < 256; x++) ASSERT_EQ(main_at(1, x), colour(6)) << x;
    // 2 bpp: palette base 96 (BG4 of mode 0) and palette 7 give entry 124 + value.
    layout(3, 0x0800, 0x5000, 0);
    solid_tiles(2, 0x5000);
    for (uint32_t c = 0; c < 32; c++) entry(3, c, 0, map_entry(1, 7));
    sfc_bg2_t8_plain(main32(), 3, 2, 2, 0, 96, sfc_video.win.mask_all_set);
    EXPECT_EQ(main_at(2, 0), colour(124 + 2));
}

TEST_F(SfcBg, CharacterAndMapAddressesWrap) {
    // 2 bpp at character base 0xF000: name 0 is tile 3584, name 512 tile 0.
    layout(0, 0x1000, 0xF000, 0);
    tile(2, 3584, solid(1));
    tile(2, 0, solid(2));
    entry(0, 0, 0, 0);
    entry(0, 1, 0, 512);
    sfc_bg2_t8_plain(main32(), 0, 0, 0, 0, 0, sfc_video.win.mask_all_set);
    EXPECT_EQ(main_at(0, 0), colour(1));
    EXPECT_EQ(main_at(0, 8), colour(2));
    // 4 bpp at 0xF000 and name 1023: (3840 + 1023) mod 2048.
    layout(0, 0x1000, 0xF000, 0);
    tile(4, (3840 + 1023) % 2048, solid(9));
    entry(0, 0, 0, 1023);
    sfc_bg4_t8_plain(main32(), 0, 1, 1, 0, 0, sfc_video.win.mask_all_set);
    EXPECT_EQ(main_at(1, 0), colour(9));
}

TEST_F(SfcBg, NothingForNoLinesOrAHiddenLayer) {
    layout(0, 0x0000, 0x2000, 0);
    solid_tiles(4, 0x2000);
    for (uint32_t c = 0; c < 32; c++) entry(0, c, 0, uint16_t(c));
    std::memset(sfc_video.valid_4bpp, 0, 2048);
    sfc_bg4_t8_plain(main32(), 0, 5, 4, 0, 0, sfc_video.win.mask_all_set);
    sfc_reg(0x212C) = 0x1E;
    sfc_bg4_t8_plain(main32(), 0, 0, 10, 0, 0, sfc_video.win.mask_all_set);
    for (uint32_t n = 0; n < 2048; n++) ASSERT_EQ(sfc_video.valid_4bpp[n], 0) << n;
    for (int32_t x = 0; x < 256; x++) ASSERT_EQ(main_at(0, x), 0x1111);
}

// A 16x16 map draws what the 8x8 map with the four tiles of each entry in
// its place draws: for every depth and resolution, and for the offset-per-
// tile forms with an offset table that moves nothing.
TEST_F(SfcBg, SixteenBySixteenEntriesAreFourEightByEightOnes) {
    struct Group {
        const char* name;
        int bpp;
        bool hires;
        SfcRowRenderer t8, t16;
    };
    const Group groups[] = {
        {"bg2", 2, false, sfc_bg2_t8_plain, sfc_bg2_t16_plain},
        {"bg4", 4, false, sfc_bg4_t8_add, sfc_bg4_t16_add},
        {"bg8", 8, false, sfc_bg8_t8_sub_half, sfc_bg8_t16_sub_half},
        {"bg2 hires", 2, true, sfc_bg2_hires_t8_plain, sfc_bg2_hires_t16_plain},
        {"bg4 hires", 4, true, sfc_bg4_hires_t8_sub, sfc_bg4_hires_t16_sub},
        {"bg4 opt", 4, false, sfc_bg4_opt_t8_add_fixed, sfc_bg4_opt_t16_add_fixed},
        {"bg8 opt", 8, false, sfc_bg8_opt_t8_plain, sfc_bg8_opt_t16_plain},
        {"bg4 hires opt", 4, true, sfc_bg4_hires_opt_t8_add_half, sfc_bg4_hires_opt_t16_add_half},
    };
    std::mt19937 random(11);
    fill(sfc_video.sub_screen, rgb15(3, 4, 5));
    for (const Group& g : groups) {
        const uint16_t chars = 0x4000;
        const uint32_t count = 32768 / uint32_t(4 * g.bpp), base = chars / uint32_t(4 * g.bpp);
        for (uint32_t n = 0; n < 128; n++) {
            std::array<uint8_t, 64> px{};
            for (uint8_t& p : px) p = uint8_t(random() % 3 ? random() & ((1u << g.bpp) - 1) : 0);
            tile(g.bpp, (base + n) % count, px);
        }
        // BG3's map (the offset table) holds nothing that moves BG1.
        layout(2, 0x3000, 0x0000, 0);
        for (uint32_t i = 0; i < 0x400; i++) word(0x3000 + i, 0x1FFF);
        std::vector<uint16_t> e16(32 * 32);
        for (uint16_t& e : e16) e = uint16_t((random() % 80) | (random() % 8) << 10 | (random() % 2) << 13 | (random() % 4) << 14);
        for (uint16_t h : {0, 3, 100, 500}) {
            for (uint16_t v : {0, 5, 200}) {
                for (uint32_t priority : {0u, 0x2000u}) {
                    // 16x16: a 32x32 map of entries at word 0x1000.
                    layout(0, 0x1000, chars, 0);
                    for (uint32_t i = 0; i < 1024; i++) word(0x1000 + i, e16[i]);
                    scroll(0, h, v);
                    fill(sfc_video.main_screen, 0x1111);
                    g.t16(main32(), 0, 0, 30, priority, 0, sfc_video.win.mask_all_set);
                    const std::vector<uint16_t> big = lines(0, 30, g.hires);
                    // 8x8: a 64x64 map at word 0x1400 with each entry's tiles.
                    layout(0, 0x1400, chars, 3);
                    for (uint32_t r = 0; r < 32; r++)
                        for (uint32_t c = 0; c < 32; c++) {
                            const uint16_t e = e16[32 * r + c];
                            const uint32_t hf = (e >> 14) & 1, vf = e >> 15;
                            for (uint32_t dy = 0; dy < 2; dy++)
                                for (uint32_t dx = 0; dx < 2; dx++) {
                                    const uint32_t name = (e & 0x3FF) + (g.hires ? 2 : 1) * (dx ^ hf) + 16 * (dy ^ vf);
                                    entry(0, 2 * c + dx, 2 * r + dy, uint16_t((e & 0xFC00) | (name & 0x3FF)));
                                }
                        }
                    fill(sfc_video.main_screen, 0x1111);
                    g.t8(main32(), 0, 0, 30, priority, 0, sfc_video.win.mask_all_set);
                    ASSERT_EQ(lines(0, 30, g.hires), big) << g.name << " h " << h << " v " << v << " " << priority;
                }
            }
        }
    }
}

TEST_F(SfcBg, OffsetPerTileMatchesThePlainFormWithoutOffsets) {
    layout(0, 0x1000, 0x4000, 1);
    layout(2, 0x3000, 0x0000, 0);
    std::mt19937 random(5);
    for (uint32_t n = 0; n < 256; n++) tile(4, 0x400 + n, pixels([&](uint32_t, uint32_t) { return random() % 16; }));
    for (uint32_t i = 0; i < 0x800; i++) word(0x1000 + i, uint16_t(random() & 0xE0FF));
    for (uint32_t i = 0; i < 0x400; i++) word(0x3000 + i, uint16_t(random() & 0x9FFF));   // no BG bit
    for (uint16_t h3 : {0, 8, 77}) {
        scroll(0, 13, 7);
        scroll(2, h3, 11);
        fill(sfc_video.main_screen, 0x1111);
        sfc_bg4_t8_plain(main32(), 0, 0, 40, 0, 0, sfc_video.win.mask_all_set);
        const std::vector<uint16_t> plain = lines(0, 40);
        fill(sfc_video.main_screen, 0x1111);
        sfc_bg4_opt_t8_plain(main32(), 0, 0, 40, 0, 0, sfc_video.win.mask_all_set);
        ASSERT_EQ(lines(0, 40), plain) << h3;
    }
}

// Offset per tile, with solid tiles: tile n shows colour n % 15 + 1 in
// palette 0 (rows of the map in palettes 0-7 from their row), so each
// column's H and V show in its colour.
class SfcOpt : public SfcBg {
   protected:
    void SetUp() override {
        SfcBg::SetUp();
        layout(0, 0x1000, 0x4000, 1);   // 64 x 32 entries
        layout(1, 0x1800, 0x4000, 1);
        layout(2, 0x3000, 0x0000, 0);
        solid_tiles(4, 0x4000);
        for (uint32_t bg = 0; bg < 2; bg++)
            for (uint32_t r = 0; r < 32; r++)
                for (uint32_t c = 0; c < 64; c++) entry(bg, c, r, map_entry(c % 64, r % 8));
        scroll(2, 0, 0);
    }
    // What tile column k shows on a line with the H and V it was given.
    static uint16_t shows(uint32_t k, uint32_t h, uint32_t v, int32_t line) {
        const uint32_t c = (k + (h >> 3)) & 63, r = ((v + uint32_t(line)) >> 3) & 31;
        return colour(16 * (r % 8) + c % 15 + 1);
    }
    static void offsets(uint32_t j, uint16_t h_entry, uint16_t v_entry, uint32_t row = 0) {
        word(0x3000 + 32 * row + j, h_entry);
        word(0x3000 + 32 * row + 32 + j, v_entry);
    }
    static void draw(uint32_t bg, int32_t first, int32_t last, SfcRowRenderer r = sfc_bg4_opt_t8_plain) {
        fill(sfc_video.main_screen, 0x1111);
        r(main32(), bg, first, last, 0, 0, sfc_video.win.mask_all_set);
    }
};

TEST_F(SfcOpt, WhichOffsetEntryAColumnTakes) {
    for (uint32_t j = 0; j < 32; j++) offsets(j, uint16_t(0x2000 | 8 * (j + 1)), 0);
    struct Case {
        uint16_t h3;
        int32_t entry_of_column0;   // -1: keeps its own scroll
    };
    for (const Case& c : {Case{0, -1}, Case{1, 0}, Case{8, 0}, Case{9, 1}, Case{16, 1}, Case{17, 2}}) {
        scroll(2, c.h3, 0);
        scroll(0, 0, 0);
        draw(0, 0, 0);
        const uint32_t h0 = c.entry_of_column0 < 0 ? 0 : 8 * uint32_t(c.entry_of_column0 + 1);
        EXPECT_EQ(main_at(0, 0), shows(0, h0, 0, 0)) << c.h3;
        // Column 5 takes entry 5 + (entry of column 0).
        const uint32_t j5 = uint32_t(5 + c.entry_of_column0);
        EXPECT_EQ(main_at(0, 40), shows(5, 8 * (j5 + 1), 0, 0)) << c.h3;
    }
}

TEST_F(SfcOpt, AnOffsetReplacesTheWholeScrollOfItsColumn) {
    // Horizontal entry 0x2005 for BG1 in every column, H0 = 0: column k shows
    // map column k at x = 8k - 5, as a plain layer at H 5 would.
    for (uint32_t j = 0; j < 32; j++) offsets(j, 0x2005, 0);
    scroll(2, 8, 0);   // column k takes entry k
    scroll(0, 0, 0);
    draw(0, 0, 0);
    for (int32_t x = 0; x < 251; x++) {
        const int32_t k = (x + 5) / 8;   // the last column drawn over x
        ASSERT_EQ(main_at(0, x), shows(uint32_t(k), 5, 0, 0)) << x;
    }
    // One column only: column 10 at x = 75-82 over column 9's last five
    // pixels, then a gap of five before column 11 at 88.
    for (uint32_t j = 0; j < 32; j++) offsets(j, j == 9 ? 0x2005 : 0, 0);
    scroll(2, 0, 0);   // column k takes entry k - 1
    draw(0, 0, 0);
    EXPECT_EQ(main_at(0, 74), shows(9, 0, 0, 0));
    EXPECT_EQ(main_at(0, 75), shows(10, 5, 0, 0));
    EXPECT_EQ(main_at(0, 82), shows(10, 5, 0, 0));
    EXPECT_EQ(main_at(0, 83), 0x1111) << "a gap where the layers below show";
    EXPECT_EQ(main_at(0, 87), 0x1111);
    EXPECT_EQ(main_at(0, 88), shows(11, 0, 0, 0));

    // Vertical entry 0x2000 with V0 = 100: that column shows map line 0 on
    // line 0, the others line 100. A value without the BG's bit is ignored.
    for (uint32_t j = 0; j < 32; j++) offsets(j, 0x1F3, j == 3 ? 0x2000 : 0x03FF);
    scroll(0, 0, 100);
    draw(0, 0, 0);
    for (uint32_t k = 0; k < 32; k++) EXPECT_EQ(main_at(0, int32_t(8 * k)), shows(k, 0, k == 4 ? 0 : 100, 0)) << k;
}

TEST_F(SfcOpt, EachBgHasItsOwnBitAndMode4TakesBoth) {
    // Bit 13 moves BG1 only; bit 14 moves BG2 only.
    for (uint32_t j = 0; j < 32; j++) offsets(j, 0x2010, 0x4010);
    scroll(2, 8, 0);
    scroll(0, 0, 0);
    scroll(1, 0, 0);
    draw(0, 0, 0);
    EXPECT_EQ(main_at(0, 0), shows(0, 16, 0, 0));
    draw(1, 0, 0);
    EXPECT_EQ(main_at(0, 0), shows(0, 0, 16, 0));
    // 8 bpp (mode 4): an entry with bit 15 too, H and V both from their rows.
    layout(0, 0x1000, 0x6000, 1);
    solid_tiles(8, 0x6000);
    for (uint32_t c = 0; c < 64; c++) entry(0, c, 1, map_entry(c + 20, 0));
    for (uint32_t j = 0; j < 32; j++) offsets(j, 0xA018, 0xA008);
    draw(0, 0, 0, sfc_bg8_opt_t8_plain);
    // Tile n at 8 bpp shows colour n + 1: H 24 moves by three tiles, V 8 to
    // map row 1, whose names are 20 on.
    EXPECT_EQ(main_at(0, 0), colour(20 + 3 + 1));
    EXPECT_EQ(main_at(0, 8), colour(20 + 4 + 1));
}

TEST_F(SfcOpt, SixteenBySixteenColumnsShareAnEntry) {
    // 16x16 geometry: offset columns 2n and 2n + 1 read entry n; BG3V bits
    // 4-8 pick the row.
    for (uint32_t j = 0; j < 32; j++) offsets(j, uint16_t(0x2000 | 16 * j), 0, 2);
    scroll(2, 8, 32);   // column k takes offset column k; row 32 >> 4 = 2
    scroll(0, 0, 0);
    sfc_reg(0x2105) = 0x12;
    draw(0, 0, 0, sfc_bg4_opt_t16_plain);
    // Column k: entry k / 2, H = 16 (k / 2): map column k + 2 (k / 2) in
    // 8-pixel units, that is 16x16 entry (k + 2 (k / 2)) / 2.
    for (uint32_t k = 0; k < 32; k++) {
        const uint32_t c = k + 2 * (k / 2);
        // A 16x16 entry (name n) shows tile n + (c & 1) on its upper half.
        const uint32_t name = (c >> 1) & 63, t = name + (c & 1);
        EXPECT_EQ(main_at(0, int32_t(8 * k)), colour(t % 15 + 1)) << k;
    }
}

TEST_F(SfcOpt, TheLastRowsVerticalEntryIsReadFromTheWordsAfterIt) {
    // BG3V in row 31: the vertical entry lies 32 words on, past the map.
    scroll(2, 8, 31 * 8);
    for (uint32_t j = 0; j < 32; j++) {
        word(0x3000 + 32 * 31 + j, 0);
        word(0x3000 + 32 * 32 + j, uint16_t(0x2000 | 24));   // 0x3400 onwards
    }
    scroll(0, 0, 0);
    draw(0, 0, 0);
    EXPECT_EQ(main_at(0, 16), shows(2, 0, 24, 0));
}

TEST_F(SfcOpt, BgThreesScrollIsTakenAtTheRunsFirstLine) {
    for (uint32_t j = 0; j < 32; j++) offsets(j, 0, 0), offsets(j, 0x2008, 0, 4);
    scroll(0, 0, 0);
    scroll(2, 8, 0);
    for (int32_t l = 5; l < SFC_LINE_ENTRIES; l++) sfc_video.bg.line_vscroll[2][l] = 4 * 8;
    sfc_reg(0x2105) = 0x02;
    sfc_render_bg4_opt(0, 9, 0, 0, 0x10);
    EXPECT_EQ(main_at(9, 0), shows(0, 0, 0, 9)) << "the change on line 5 is not seen inside the run";
    sfc_render_bg4_opt(10, 10, 0, 0, 0x10);
    EXPECT_EQ(main_at(10, 0), shows(0, 8, 0, 10)) << "a new run sees it";
}

// ---- The layer renderers ----

TEST_F(SfcBg, RunsSplitWhereTheBgsOwnScrollChanges) {
    layout(0, 0x0000, 0x2000, 1);
    std::mt19937 random(2);
    for (uint32_t n = 0; n < 64; n++) tile(4, 0x200 + n, pixels([&](uint32_t, uint32_t) { return random() % 16; }));
    for (uint32_t i = 0; i < 0x800; i++) word(i, uint16_t(random() & 0x3F));
    // Scroll changing on various lines, once back to an earlier value; BG2's
    // scroll changing elsewhere must not matter.
    std::vector<uint16_t> h(40), v(40);
    for (int32_t l = 0; l < 40; l++) {
        h[l] = uint16_t(l < 10 ? 0 : l < 11 ? 7 : l < 20 ? 0 : 3 * l);
        v[l] = uint16_t(l < 30 ? 2 : 50);
        sfc_video.bg.line_hscroll[0][l] = h[l];
        sfc_video.bg.line_vscroll[0][l] = v[l];
        sfc_video.bg.line_hscroll[1][l] = uint16_t(l * 5);
    }
    sfc_reg(0x2105) = 0x01;
    sfc_render_bg4(0, 39, 0, 0, 0x10);
    const std::vector<uint16_t> layered = lines(0, 39);
    // Each line drawn alone with its own scroll gives the same picture.
    fill(sfc_video.main_screen, 0x1111);
    for (int32_t l = 0; l < 40; l++) {
        scroll(0, h[l], v[l]);
        sfc_bg4_t8_plain(main32(), 0, l, l, 0, 0, sfc_video.win.mask_all_set);
    }
    EXPECT_EQ(lines(0, 39), layered);
    // An empty range draws nothing.
    fill(sfc_video.main_screen, 0x1111);
    sfc_render_bg4(20, 19, 0, 0, 0x10);
    EXPECT_EQ(main_at(19, 0), 0x1111);
}

TEST_F(SfcBg, TheLayerRendererChoosesKindSizeBaseAndMosaic) {
    layout(2, 0x0000, 0x2000, 0);
    solid_tiles(2, 0x2000);
    for (uint32_t i = 0; i < 0x400; i++) word(i, map_entry((i & 31) % 3, 1));
    // Mode 0 gives BG3 palette base 64; mode 1 base 0.
    sfc_reg(0x2105) = 0x00;
    sfc_render_bg2(0, 0, 2, 0, 0x40);
    EXPECT_EQ(main_at(0, 8), colour(64 + 4 + 2));
    sfc_reg(0x2105) = 0x01;
    sfc_render_bg2(1, 1, 2, 0, 0x40);
    EXPECT_EQ(main_at(1, 8), colour(4 + 2));
    // BGMODE 0x41: BG3's tile-size bit is 0x40: 16x16 (tile 1 then 2 across
    // the entry 0x00 + 1 ...); 0x09 keeps 8x8.
    sfc_reg(0x2105) = 0x41;
    sfc_render_bg2(2, 2, 2, 0, 0x40);
    EXPECT_EQ(main_at(2, 8), colour(4 + 2)) << "16x16: the entry's right tile";
    EXPECT_EQ(main_at(2, 16), colour(4 + 2)) << "16x16: entry 1 is name 1";
    sfc_reg(0x2105) = 0x09;
    sfc_render_bg2(3, 3, 2, 0, 0x40);
    EXPECT_EQ(main_at(3, 16), colour(4 + 3));

    // With CGADSUB bit 2 and CGWSEL bit 1 clear: a fixed-colour kind in the
    // main pass, plain in the sub pass.
    sfc_video.sfc_host_palette[SFC_FIXED_COLOUR] = rgb15(1, 1, 1);
    sfc_reg(0x2105) = 0x01;
    sfc_reg(0x2130) = 0x00;
    sfc_reg(0x2131) = 0x04;
    sfc_render_bg2(4, 4, 2, 0, 0x40);
    EXPECT_EQ(main_at(4, 8), sfc_blend<SFC_MATH_ADD_FIXED>(uint32_t(colour(6)), uint32_t(rgb15(1, 1, 1))));
    pass(1);
    sfc_render_bg2(4, 4, 2, 0, 0x40);
    EXPECT_EQ(sub_at(4, 8), colour(6));
    pass(2);

    // MOSAIC 0x34: BG3 in blocks of 4; 0x04 (size 0) and 0x31 (BG1's bit) leave it.
    sfc_reg(0x2131) = 0x00;
    for (uint8_t mosaic : {0x34, 0x04, 0x31}) {
        fill(sfc_video.main_screen, 0x1111);
        sfc_reg(0x2106) = mosaic;
        sfc_render_bg2(8, 11, 2, 0, 0x40);
        const bool blocks = mosaic == 0x34;
        EXPECT_EQ(main_at(9, 3), blocks ? main_at(8, 0) : colour(4 + 1)) << int(mosaic);
        EXPECT_EQ(main_at(9, 9), blocks ? main_at(8, 8) : colour(4 + 2)) << int(mosaic);
    }
    sfc_reg(0x2106) = 0;
    // Mosaic in the sub pass works on the sub screen.
    fill(sfc_video.sub_screen, 0x2222);
    sfc_reg(0x2106) = 0x34;
    pass(1);
    sfc_render_bg2(8, 11, 2, 0, 0x40);
    EXPECT_EQ(sub_at(11, 7), sub_at(8, 4));
    pass(2);
}

TEST_F(SfcBg, WindowsMaskTheLayerWhereTmwOrTswSaySo) {
    layout(0, 0x0000, 0x2000, 0);
    solid_tiles(4, 0x2000);
    for (uint32_t i = 0; i < 0x400; i++) word(i, 3);
    sfc_video.win.raw[0][0] = 2;
    sfc_video.win.w1_left = 20;
    sfc_video.win.w1_right = 30;
    windows();
    struct Case {
        uint32_t pass;
        uint8_t tmw, tsw;
        bool masked;
    };
    for (const Case& c : {Case{2, 0x01, 0x00, true}, Case{2, 0x00, 0x01, false}, Case{1, 0x00, 0x01, true},
                          Case{1, 0x01, 0x00, false}}) {
        fill(sfc_video.main_screen, 0x1111);
        fill(sfc_video.sub_screen, 0x1111);
        sfc_reg(0x212E) = c.tmw;
        sfc_reg(0x212F) = c.tsw;
        pass(c.pass);
        sfc_render_bg4(0, 0, 0, 0, 0x10);
        const uint16_t* s = c.pass == 1 ? sfc_video.sub_screen : sfc_video.main_screen;
        EXPECT_EQ(at(s, 0, 2 * 25), c.masked ? 0x1111 : colour(4)) << c.pass << " " << int(c.tmw);
        EXPECT_EQ(at(s, 0, 2 * 19), colour(4));
        EXPECT_EQ(at(s, 0, 2 * 31), colour(4));
    }
}

TEST_F(SfcBg, HiresMembersDrawAlikeAndThePairAtTheLastTileWraps) {
    layout(0, 0x1000, 0xF000, 0);   // 4 bpp: base tile 3840 mod 2048 = 1792
    tile(4, 2047, solid(5));
    tile(4, 0, solid(6));
    for (uint32_t i = 0; i < 0x400; i++) word(0x1000 + i, 255);   // 1792 + 255 = 2047
    const SfcRowRenderer hires[] = {sfc_bg4_hires_t8_plain,    sfc_bg4_hires_t8_add,       sfc_bg4_hires_t8_sub,
                                    sfc_bg4_hires_t8_add_half, sfc_bg4_hires_t8_sub_half, sfc_bg4_hires_t8_add_fixed,
                                    sfc_bg4_hires_t8_sub_fixed, sfc_bg4_hires_t8_add_half_fixed,
                                    sfc_bg4_hires_t8_sub_half_fixed};
    sfc_video.win.raw[0][0] = 2;   // windows and math set up: not acted on
    sfc_video.win.w1_left = 0;
    sfc_video.win.w1_right = 255;
    windows();
    sfc_reg(0x212E) = 0x01;
    std::vector<uint16_t> first;
    for (SfcRowRenderer r : hires) {
        fill(sfc_video.main_screen, 0x1111);
        r(main32(), 0, 0, 0, 0, 0, sfc_video.win.mask_all_clear);
        if (first.empty()) first = lines(0, 0, true);
        ASSERT_EQ(lines(0, 0, true), first);
    }
    for (int32_t hx = 0; hx < 512; hx++) ASSERT_EQ(first[size_t(hx)], colour(hx % 16 < 8 ? 5 : 6)) << hx;
}

}  // namespace
