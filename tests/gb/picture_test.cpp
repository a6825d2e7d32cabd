// tests/gb/picture_test.cpp - the monochrome picture: backgrounds at both
// tile-data areas and maps with scroll, the window and its row rule,
// objects of 8x8 and 8x16 with flips, palettes and their order, each
// against an expected picture in tests/data; and the rules behind them
// read straight from the line buffer.
#include <gtest/gtest.h>

#include <vector>

#include "gb/machine.h"
#include "gb/render.h"
#include "gb/scene.h"
#include "gb/video.h"

namespace {

// The DMG base palette, lightest first.
constexpr uint16_t kShade[4] = {0x4BF8, 0x326F, 0x1987, 0x0000};

// Colour number of a monochrome line-buffer byte (bits 4-5).
int bg_colour(int x, int y) { return (*gb_line_pixel(gb_video.line_buffer, x, y) >> 4) & 3; }

void map_entry(GbScene& s, uint32_t map, int col, int row, int tile) {
    s.vram(0, map + uint32_t(row * 32 + col), {uint8_t(tile)});
}

// Tile data at 0x8000, map 0x9800, fine scroll both ways: the picture
// starts in map column 31 and row 25. Map row 0 and column 0 hold the
// glyph, row 31 and column 31 black, the rest a checker of shades 1 and 2:
// black columns 0-2 then the glyph column at x 3-10; the black band at
// lines 48-55 and the glyph row at lines 56-63.
TEST(GbPicture, BackgroundScrollsAndWrapsOverTheMap) {
    GbScene s;
    ASSERT_EQ(s.boot->rc, 0);
    for (int c = 0; c < 4; c++) s.vram(0, 0x8000 + 16 * uint32_t(c), gb_solid_tile(c));
    s.vram(0, 0x8040, gb_tile(kGbGlyph));
    for (int row = 0; row < 32; row++)
        for (int col = 0; col < 32; col++) {
            int t = 1 + (col + row) % 2;
            if (row == 31 || col == 31) t = 3;
            if (row == 0 || col == 0) t = 4;
            map_entry(s, 0x9800, col, row, t);
        }
    s.io(0xFF40, 0x91);
    s.io(0xFF47, 0xE4);
    s.io(0xFF43, 253);
    s.io(0xFF42, 200);
    s.run_frame();
    EXPECT_EQ(s.present_result, 0);
    EXPECT_TRUE(gb_matches_golden("gb_bg_scroll", s.picture()));
}

// Tile data at 0x8800 (tiles 0-127 at 0x9000, 128-255 at 0x8800) and the
// map at 0x9C00, with BGP reversing the shades: the 0x9C00 map is a checker
// of tile 0x05 (the glyph at 0x9050) and tile 0x85 (stripes at 0x8850).
// Everything at 0x8000-0x87FF is colour 1 and the 0x9800 map holds only
// tile 0x85, so the wrong area or map shows at once.
TEST(GbPicture, BackgroundFromTheSignedTileAreaAndTheSecondMap) {
    GbScene s;
    ASSERT_EQ(s.boot->rc, 0);
    for (uint32_t t = 0; t < 128; t++) s.vram(0, 0x8000 + 16 * t, gb_solid_tile(1));
    const char* const stripes[8] = {"33333333", "00000000", "33333333", "00000000",
                                    "22222222", "00000000", "22222222", "00000000"};
    s.vram(0, 0x8850, gb_tile(stripes));
    s.vram(0, 0x9050, gb_tile(kGbGlyph));
    s.fill_vram(0, 0x9800, 0x400, 0x85);
    for (int row = 0; row < 32; row++)
        for (int col = 0; col < 32; col++) map_entry(s, 0x9C00, col, row, (col + row) % 2 ? 0x85 : 0x05);
    s.io(0xFF40, 0x89);
    s.io(0xFF47, 0x1B);
    s.run_frame();
    EXPECT_TRUE(gb_matches_golden("gb_bg_8800", s.picture()));
    EXPECT_EQ(s.picture().at(0, 0), kShade[0]);  // glyph colour 3 under BGP 0x1B
    EXPECT_EQ(s.picture().at(1, 1), kShade[1]);  // colour 2
}

// WY 50, WX 7, the window switched on only from line 10: its row 0 first
// shows at line 60. The window map (0x9C00) has a black top edge in its
// first tile row and glyphs below, over a checkered background.
TEST(GbPicture, WindowStartsAfterTheLinesItWasOff) {
    GbScene s;
    ASSERT_EQ(s.boot->rc, 0);
    s.vram(0, 0x8010, gb_solid_tile(1));
    s.vram(0, 0x8020, gb_solid_tile(2));
    s.vram(0, 0x8040, gb_tile(kGbGlyph));
    const char* const edge[8] = {"33333333", "11111111", "11111111", "11111111",
                                 "11111111", "11111111", "11111111", "11111111"};
    s.vram(0, 0x8050, gb_tile(edge));
    for (int row = 0; row < 32; row++)
        for (int col = 0; col < 32; col++) {
            map_entry(s, 0x9800, col, row, 1 + (col + row) % 2);
            map_entry(s, 0x9C00, col, row, row == 0 ? 5 : 4);
        }
    s.io(0xFF47, 0xE4);
    s.io(0xFF4A, 50);
    s.io(0xFF4B, 7);
    s.io(0xFF40, 0xD1);  // window off, map 0x9C00
    s.run_frame([&](int line) {
        if (line == 10) s.io(0xFF40, 0xF1);
    });
    EXPECT_TRUE(gb_matches_golden("gb_window", s.picture()));
    EXPECT_EQ(s.picture().at(0, 59), kShade[1 + (0 + 7) % 2]);  // background
    EXPECT_EQ(s.picture().at(0, 60), kShade[3]);                 // window row 0
}

// Objects of 8x8 over a background of colour 0 (x 0-79) and colour 2
// (x 80-159), OBP0 0xE4 and OBP1 0x4C (colours 1, 2, 3 in shades 3, 0, 1).
//   line 8:  the glyph plain, X, Y and XY flipped with OBP0 over colour 0,
//            and with OBP1 over colour 2;
//   line 24: behind the background: over colour 0 (shown), across the
//            border at x 76 (its right half hidden), over colour 2 (hidden);
//   line 40: entry 3 (black) over entry 7 (light) though 7 lies to the
//            left; entry 4 over entry 8 though 4 lies to the right; over
//            colour 2, entry 1 behind at x 100 wipes entry 6 (in front, at
//            x 104) where they overlap, so only x 108-111 show entry 6;
//   line 56: twelve objects on one line;
//   edges:   x -8 and 160 hidden, x -4 and 156 half shown, y -4 and 140
//            half shown; Y 0 and 160 draw nothing.
TEST(GbPicture, ObjectsWithFlipsPalettesAndTheirOrder) {
    GbScene s;
    ASSERT_EQ(s.boot->rc, 0);
    s.vram(0, 0x8010, gb_solid_tile(1));
    s.vram(0, 0x8020, gb_solid_tile(2));
    s.vram(0, 0x8030, gb_solid_tile(3));
    s.vram(0, 0x8040, gb_tile(kGbGlyph));
    for (int row = 0; row < 32; row++)
        for (int col = 0; col < 32; col++) map_entry(s, 0x9800, col, row, col < 10 ? 0 : 2);
    const int flips[4] = {0x00, 0x20, 0x40, 0x60};
    for (int i = 0; i < 4; i++) {
        s.object(10 + i, 8 + 16, 8 + 16 * i + 8, 4, flips[i]);
        s.object(14 + i, 8 + 16, 88 + 16 * i + 8, 4, flips[i] | 0x10);
    }
    s.object(18, 24 + 16, 8 + 8, 4, 0x80);
    s.object(19, 24 + 16, 76 + 8, 4, 0x80);
    s.object(20, 24 + 16, 104 + 8, 4, 0x80);
    s.object(21, 24 + 16, 120 + 8, 4, 0x90);
    s.object(3, 40 + 16, 20 + 8, 3, 0x00);
    s.object(7, 40 + 16, 16 + 8, 1, 0x00);
    s.object(4, 40 + 16, 44 + 8, 3, 0x00);
    s.object(8, 40 + 16, 40 + 8, 1, 0x00);
    s.object(1, 40 + 16, 100 + 8, 3, 0x80);
    s.object(6, 40 + 16, 104 + 8, 1, 0x00);
    for (int i = 0; i < 12; i++) s.object(22 + i, 56 + 16, 4 + 13 * i + 8, 4, (i % 2) ? 0x10 : 0x00);
    s.object(34, 80 + 16, 0, 3, 0x00);
    s.object(35, 96 + 16, 4, 4, 0x00);
    s.object(36, 96 + 16, 164, 4, 0x00);
    s.object(37, 80 + 16, 168, 3, 0x00);
    s.object(38, 12, 72 + 8, 4, 0x00);
    s.object(39, 156, 72 + 8, 4, 0x00);
    s.object(0, 0, 40 + 8, 3, 0x00);
    s.object(9, 160, 40 + 8, 3, 0x00);
    s.io(0xFF47, 0xE4);
    s.io(0xFF48, 0xE4);
    s.io(0xFF49, 0x4C);
    s.io(0xFF40, 0x93);
    s.run_frame();
    EXPECT_TRUE(gb_matches_golden("gb_objects", s.picture()));
    const GbPicture p = s.picture();
    EXPECT_EQ(p.at(20, 40), kShade[3]);   // entry 3 over entry 7
    EXPECT_EQ(p.at(19, 40), kShade[1]);
    EXPECT_EQ(p.at(44, 40), kShade[3]);   // entry 4 over entry 8
    EXPECT_EQ(p.at(106, 40), kShade[2]);  // the background through both
    EXPECT_EQ(p.at(108, 40), kShade[1]);  // entry 6 alone
}

// 8x16 objects take tile n AND 0xFE for their upper half and n | 1 for the
// lower; Y flip swaps the halves and flips each. Tile 4 is the glyph, 5
// the foot; entries name tile 5 and 4 alike. OBP1 0x9C gives colours 1, 2,
// 3 the shades 3, 1, 2.
TEST(GbPicture, TallObjectsWithFlips) {
    GbScene s;
    ASSERT_EQ(s.boot->rc, 0);
    s.vram(0, 0x8040, gb_tile(kGbGlyph));
    s.vram(0, 0x8050, gb_tile(kGbFoot));
    const int flips[4] = {0x00, 0x20, 0x40, 0x60};
    for (int i = 0; i < 4; i++) {
        s.object(i, 16 + 16, 16 + 24 * i + 8, 5, flips[i]);
        s.object(4 + i, 56 + 16, 16 + 24 * i + 8, 4, flips[i] | 0x10);
    }
    s.object(8, 136 + 16, 120 + 8, 4, 0x00);  // lines 136-151: only its first 8 lines show
    s.io(0xFF47, 0xE4);
    s.io(0xFF48, 0xE4);
    s.io(0xFF49, 0x9C);
    s.io(0xFF40, 0x97);
    s.run_frame();
    EXPECT_TRUE(gb_matches_golden("gb_objects_tall", s.picture()));
    // Y flip: the first line shows row 7 of the lower tile (the foot's base).
    EXPECT_EQ(s.picture().at(16 + 48, 16), kShade[3]);
}

// ---------------------------------------------------------------------------
// Rules read from the line buffer.

// A marker tile whose only colour-3 pixel is pixel k of tile row r, at one
// map place; everything else is colour 0. The marker must land at exactly
// one x of the named line, and on no other line.
TEST(GbPicture, ScrollPicksMapColumnTileRowAndPixel) {
    struct Case { int scx, scy, col, row, tile_row, pixel, line, x; };
    for (auto c : {Case{3, 0, 0, 0, 0, 3, 0, 0}, Case{253, 0, 31, 0, 0, 5, 0, 0}, Case{253, 0, 0, 0, 0, 0, 0, 3},
                   Case{0, 200, 0, 5, 4, 0, 100, 0}, Case{0, 0, 19, 17, 7, 7, 143, 159},
                   Case{255, 255, 31, 31, 7, 7, 0, 0}, Case{8, 8, 1, 1, 0, 0, 0, 0}, Case{7, 0, 20, 0, 0, 6, 0, 159}}) {
        SCOPED_TRACE(testing::Message() << "SCX " << c.scx << " SCY " << c.scy);
        GbScene s;
        ASSERT_EQ(s.boot->rc, 0);
        std::vector<uint8_t> marker(16, 0);
        marker[size_t(2 * c.tile_row)] = marker[size_t(2 * c.tile_row + 1)] = uint8_t(0x80 >> c.pixel);
        s.vram(0, 0x8010, marker);
        map_entry(s, 0x9800, c.col, c.row, 1);
        s.io(0xFF43, uint8_t(c.scx));
        s.io(0xFF42, uint8_t(c.scy));
        s.run_frame();
        for (int y = 0; y < 144; y++)
            for (int x = 0; x < 160; x++)
                if ((y == c.line && x == c.x) != (bg_colour(x, y) == 3)) {
                    ADD_FAILURE() << "colour " << bg_colour(x, y) << " at (" << x << ", " << y << ")";
                    y = 144;
                    break;
                }
    }
}

// The window's tiles name their own row: tile 0x40 + m is map row m, and
// tile row r of it has colour 3 in pixels 0-3 and w = 8m + r in pixels 4-7
// (four base-4 digits). The background is colour 0.
struct WindowProbe {
    GbScene s;
    explicit WindowProbe(int model, uint8_t cgb) : s(model, cgb) {
        for (int m = 0; m < 18; m++) {
            std::vector<uint8_t> t(16, 0);
            for (int r = 0; r < 8; r++) {
                const int w = 8 * m + r;
                for (int k = 0; k < 8; k++) {
                    const int c = k < 4 ? 3 : (w >> (2 * (7 - k))) & 3;
                    if (c & 1) t[size_t(2 * r)] |= uint8_t(0x80 >> k);
                    if (c & 2) t[size_t(2 * r + 1)] |= uint8_t(0x80 >> k);
                }
            }
            s.vram(0, 0x8400 + 16 * uint32_t(m), t);
            for (int col = 0; col < 32; col++) map_entry(s, 0x9C00, col, m, 0x40 + m);
        }
        s.io(0xFF47, 0xE4);
    }
    // Colour number at (x, y): the line buffer in monochrome mode, the
    // flags in colour mode.
    int colour(int x, int y) const {
        if (gb_core.model & GB_MODEL_COLOR) return *gb_line_pixel(gb_video.attr_buffer, x, y) & 3;
        return bg_colour(x, y);
    }
    // The window row drawn at column x of line y, or -1.
    int row_at(int x, int y) const {
        for (int k = 0; k < 4; k++)
            if (colour(x + k, y) != 3) return -1;
        int w = 0;
        for (int k = 4; k < 8; k++) w = w * 4 + colour(x + k, y);
        return w;
    }
};

TEST(GbPicture, WindowRowFollowsTheLinesItWasDrawn) {
    // lcdc_off_from..lcdc_off_to: lines with LCDC bit 5 clear (-1: none).
    struct Probe { int line, row; };
    struct Case {
        const char* name;
        int model;
        int wy, wx, off_from, off_to;
        std::vector<Probe> probes;
        int base_after;
    };
    const std::vector<Case> cases = {
        {"whole screen", 0, 0, 7, -1, -1, {{0, 0}, {77, 77}, {143, 143}}, 0},
        {"off during 40-49", 0, 20, 7, 40, 49, {{19, -1}, {20, 0}, {39, 19}, {45, -1}, {50, 20}, {143, 113}}, 30},
        {"on from line 10", 0, 50, 7, 0, 9, {{59, -1}, {60, 0}, {143, 83}}, 60},
        {"WX 167", 0, 0, 167, -1, -1, {}, 144},
        {"colour: off during 40-49", 2, 20, 7, 40, 49, {{39, 19}, {45, -1}, {50, 30}}, 20},
        {"colour: WX 100, bit 5 clear", 2, 10, 100, 0, 143, {}, 10},
        {"colour: WX 200, bit 5 clear", 2, 10, 200, 0, 143, {}, 154},
        {"colour: WX 200", 2, 10, 200, -1, -1, {}, 154},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowProbe w(c.model, c.model ? 0x80 : 0x00);
        ASSERT_EQ(w.s.boot->rc, 0);
        w.s.io(0xFF4A, uint8_t(c.wy));
        w.s.io(0xFF4B, uint8_t(c.wx));
        w.s.io(0xFF40, c.off_from == 0 ? 0xD1 : 0xF1);
        w.s.run_frame([&](int line) {
            if (line == c.off_from) w.s.io(0xFF40, 0xD1);
            if (line == c.off_to + 1) w.s.io(0xFF40, 0xF1);
        });
        for (const Probe& p : c.probes) EXPECT_EQ(w.row_at(c.wx - 7, p.line), p.row) << "line " << p.line;
        EXPECT_EQ(gb_video.window_line_base, c.base_after);
        if (c.probes.empty()) {
            for (int y = 0; y < 144; y++)
                for (int x = 0; x < 160; x++) ASSERT_EQ(w.colour(x, y), 0) << x << ", " << y;
        }
    }
}

// WX 166 shows only window column 0 in screen column 159; WX 0 starts the
// window 7 columns left of the screen.
TEST(GbPicture, WindowEdgeColumns) {
    for (int model : {0, 2}) {
        SCOPED_TRACE(model ? "colour" : "monochrome");
        WindowProbe w(model, model ? 0x80 : 0x00);
        ASSERT_EQ(w.s.boot->rc, 0);
        w.s.io(0xFF4A, 0);
        w.s.io(0xFF4B, 166);
        w.s.io(0xFF40, 0xF1);
        w.s.run_frame([&](int line) {
            if (line == 72) w.s.io(0xFF4B, 0);
        });
        EXPECT_EQ(w.colour(159, 0), 3);
        EXPECT_EQ(w.colour(158, 0), 0);
        EXPECT_EQ(w.colour(159, 71), 3);
        // WX 0: pixels 0-3 of column 0 lie left of the screen, so the
        // screen starts with the row's digits; column 1 starts at x 1.
        EXPECT_EQ(w.row_at(1, 72), 72);
        EXPECT_EQ(w.row_at(1, 143), 143);
    }
}

// VRAM written in the middle of a band of tile rows (no catch-up of its
// own) shows from the first line drawn after it, in the lines of the same
// map row too: a register write at line 50 draws lines 0-49, then tile 1
// turns from colour 1 to colour 3 and the map entry of column 5 in map row
// 6 (lines 44-51 with SCY 4) becomes tile 2 (colour 2); at line 99 the
// window's map entry of column 3 in its row 0 (lines 96-103) becomes tile 2.
TEST(GbPicture, VramChangedInsideABandShowsFromTheNextLineDrawn) {
    for (int model : {0, 2}) {
        SCOPED_TRACE(model ? "colour" : "monochrome");
        WindowProbe w(model, model ? 0x80 : 0x00);
        GbScene& s = w.s;
        ASSERT_EQ(s.boot->rc, 0);
        for (int c = 1; c < 4; c++) s.vram(0, 0x8000 + 16 * uint32_t(c), gb_solid_tile(c));
        s.fill_vram(0, 0x9800, 0x400, 1);
        s.fill_vram(0, 0x9C00, 0x400, 1);
        s.io(0xFF42, 4);
        s.io(0xFF4A, 96);
        s.io(0xFF4B, 7);
        s.io(0xFF40, 0xF1);  // window map 0x9C00, tiles at 0x8000
        s.run_frame([&](int line) {
            if (line == 50) {
                s.io(0xFF43, 0);
                s.vram(0, 0x8010, gb_solid_tile(3));
                map_entry(s, 0x9800, 5, 6, 2);
            }
            if (line == 99) {
                s.io(0xFF43, 0);
                map_entry(s, 0x9C00, 3, 0, 2);
            }
        });
        int wrong = 0;
        for (int y = 0; y < 144; y++)
            for (int x = 0; x < 160; x++) {
                int want = y < 50 ? 1 : 3;
                if (y >= 50 && y < 52 && x >= 40 && x < 48) want = 2;
                if (y >= 99 && y < 104 && x >= 24 && x < 32) want = 2;
                wrong += w.colour(x, y) != want;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The vector loops of the background and window draw what the plain ones
// draw: frames of random tiles, maps, attributes, objects, palettes and
// registers, with scroll, window, LCDC, VRAM bank and colour changes
// between lines, and catch-ups of one to many lines; every screen byte of
// the line buffer (and in colour of the flags) is compared.
TEST(GbPicture, VectorAndPlainLoopsDrawTheSame) {
    struct Frame {
        std::vector<uint8_t> line, attr;
    };
    const auto draw = [](int model, uint32_t seed, bool vectors) {
        uint32_t x = seed;
        const auto next = [&x] {
            x = x * 1103515245u + 12345u;
            return uint8_t(x >> 16);
        };
        GbScene s(model, model ? 0x80 : 0x00);
        for (int bank = 0; bank < (model ? 2 : 1); bank++)
            for (uint32_t a = 0x8000; a < 0xA000; a++) s.vram(bank, a, {next()});
        for (int i = 0; i < 40; i++) s.object(i, next(), next(), next(), next());
        if (model) {
            std::vector<uint16_t> c(64);
            for (uint16_t& v : c) v = uint16_t(next() | next() << 8);
            s.palettes(true, 0, std::vector<uint16_t>(c.begin(), c.begin() + 32));
            s.palettes(false, 0, std::vector<uint16_t>(c.begin() + 32, c.end()));
        }
        for (uint32_t r : {0xFF42u, 0xFF43u, 0xFF47u, 0xFF48u, 0xFF49u, 0xFF4Au}) s.io(r, next());
        s.io(0xFF4B, uint8_t(next() % 176));
        s.io(0xFF40, uint8_t(next() | 0x80));
        gb_render_allow_vectors(vectors);
        s.run_frame([&](int) {
            switch (next() % 8) {
            case 0: s.io(0xFF43, next()); break;
            case 1: s.io(0xFF42, next()); break;
            case 2: s.io(0xFF40, uint8_t(next() | 0x80)); break;
            case 3: s.io(0xFF4B, uint8_t(next() % 176)); break;
            case 4: s.vram(next() & 1 && model ? 1 : 0, 0x8000 + (uint32_t(next()) << 5 | next()) % 0x2000, {next()}); break;
            case 5: s.io(0xFF68, uint8_t(next() & 0xBF)); s.io(0xFF69, next()); break;
            default: break;  // no write: the lines wait for the next catch-up
            }
        });
        gb_render_allow_vectors(true);
        Frame f;
        for (int y = 0; y < 144; y++)
            for (int px = 0; px < 160; px++) {
                f.line.push_back(*gb_line_pixel(gb_video.line_buffer, px, y));
                f.attr.push_back(model ? *gb_line_pixel(gb_video.attr_buffer, px, y) : 0);
            }
        return f;
    };
    for (int model : {0, 2})
        for (uint32_t seed = 1; seed <= 12; seed++) {
            SCOPED_TRACE(testing::Message() << (model ? "colour" : "monochrome") << ", seed " << seed);
            const Frame vector = draw(model, seed, true), plain = draw(model, seed, false);
            EXPECT_EQ(vector.line, plain.line);
            EXPECT_EQ(vector.attr, plain.attr);
        }
}

// With LCDC bit 0 clear the background bytes are 0; the window and objects
// still draw over them. With the LCD off every renderer leaves 0.
TEST(GbPicture, BackgroundOffLeavesZeroUnderWindowAndObjects) {
    GbScene s;
    ASSERT_EQ(s.boot->rc, 0);
    s.vram(0, 0x8010, gb_solid_tile(2));
    s.vram(0, 0x8030, gb_solid_tile(3));
    s.fill_vram(0, 0x9800, 0x400, 1);
    s.fill_vram(0, 0x9C00, 0x400, 1);
    s.object(0, 16, 8, 3, 0x00);
    s.io(0xFF47, 0xE4);
    s.io(0xFF4A, 100);
    s.io(0xFF4B, 7);
    s.io(0xFF40, 0xF2);  // LCD, window (map 0x9C00), objects; background off
    s.run_frame();
    EXPECT_EQ(*gb_line_pixel(gb_video.line_buffer, 0, 0), 0x0F);    // object colour 3, shade 3
    EXPECT_EQ(*gb_line_pixel(gb_video.line_buffer, 8, 0), 0x00);    // background off
    EXPECT_EQ(*gb_line_pixel(gb_video.line_buffer, 159, 99), 0x00);
    EXPECT_EQ(*gb_line_pixel(gb_video.line_buffer, 0, 100), 0xA0);  // window colour 2
    EXPECT_EQ(s.picture().at(8, 0), kShade[0]);
}

// Monochrome pocket: the same bytes through the grey base palette.
TEST(GbPicture, PocketShowsItsGreyShades) {
    GbScene s(1);
    ASSERT_EQ(s.boot->rc, 0);
    for (int c = 0; c < 4; c++) s.vram(0, 0x8000 + 16 * uint32_t(c), gb_solid_tile(c));
    for (int col = 0; col < 4; col++) map_entry(s, 0x9800, col, 0, col);
    s.io(0xFF47, 0xE4);
    s.run_frame();
    const uint16_t grey[4] = {0x7FFF, 0x4E73, 0x294A, 0x0000};
    for (int c = 0; c < 4; c++) EXPECT_EQ(s.picture().at(8 * c, 0), grey[c]);
}

}  // namespace
