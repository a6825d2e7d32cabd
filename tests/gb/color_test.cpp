// tests/gb/color_test.cpp - the colour models' picture: map attributes
// (palette, VRAM bank, flips), object palettes and banks, the priority of
// background, window and objects, colours changed between lines through the
// colour slots, against expected pictures in tests/data; and the palette
// ports with their slot rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gb/scene.h"
#include "gb/video.h"

namespace {


constexpr uint16_t kWhite = gb_rgb(31, 31, 31);
constexpr uint16_t kRed = gb_rgb(31, 0, 0);
constexpr uint16_t kGreen = gb_rgb(0, 31, 0);

// Eight hues; palette p has a grey colour 0 and its hue at three levels.
std::vector<uint16_t> hue_palettes(bool reversed) {
    const int hue[8][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {2, 2, 0}, {2, 0, 2}, {0, 2, 2}, {2, 1, 0}, {2, 2, 2}};
    const int levels[3] = {5, 10, 15};
    std::vector<uint16_t> c;
    for (int p = 0; p < 8; p++) {
        const int* h = hue[reversed ? 7 - p : p];
        c.push_back(gb_rgb(8 + p, 8 + p, 8 + p));
        for (int l = 0; l < 3; l++) {
            const int v = levels[reversed ? 2 - l : l];
            c.push_back(gb_rgb(std::min(31, h[0] * v), std::min(31, h[1] * v), std::min(31, h[2] * v)));
        }
    }
    return c;
}

void map_entry(GbScene& s, uint32_t map, int col, int row, int tile, int attr) {
    s.vram(0, map + uint32_t(row * 32 + col), {uint8_t(tile)});
    s.vram(1, map + uint32_t(row * 32 + col), {uint8_t(attr)});
}

// Map attributes: column c uses palette c mod 8; odd rows take the tile
// data from bank 1 (the foot) instead of bank 0 (the glyph); row pairs go
// through no flip, X, Y and XY flip. Rows 15-17 are plain colour 0; over
// them objects with palettes 0-7 from bank 0 (line 124) and bank 1 (line
// 134). Both palette ports are written with auto-increment.
TEST(GbColorPicture, MapAttributesAndObjectPalettes) {
    GbScene s(2, 0x80);
    ASSERT_EQ(s.boot->rc, 0);
    s.vram(0, 0x8040, gb_tile(kGbGlyph));
    s.vram(1, 0x8040, gb_tile(kGbFoot));
    for (int row = 0; row < 18; row++)
        for (int col = 0; col < 20; col++) {
            const int attr = (col % 8) | (row % 2 ? 0x08 : 0) | ((row / 2) % 4) << 5;
            map_entry(s, 0x9800, col, row, row < 15 ? 4 : 0, row < 15 ? attr : col % 8);
        }
    for (int i = 0; i < 16; i++) s.object(i, (i < 8 ? 124 : 134) + 16, 4 + 20 * (i % 8) + 8, 4, (i % 8) | (i < 8 ? 0 : 0x08));
    s.palettes(true, 0, hue_palettes(false));
    s.palettes(false, 0, hue_palettes(true));
    s.io(0xFF40, 0x93);
    s.run_frame();
    EXPECT_TRUE(gb_matches_golden("gbc_attributes", s.picture()));
    EXPECT_EQ(s.picture().at(0, 0), gb_rgb(30, 0, 0));   // palette 0 colour 3
    EXPECT_EQ(s.picture().at(7, 15), gb_rgb(30, 0, 0));  // the foot's base from bank 1, colour 3
}

// Background rows 0-11 (palette 0: white, grey) and the window from line 96
// (palette 1: light blue, blue) are tiles of colour 0 on the left half and
// colour 2 on the right; columns 0-9 have the priority attribute. LCDC bit
// 0 is clear, which the colour models ignore. Red objects come first in
// object memory, green ones after them.
//   line 8:   front over priority tiles (x 4: only x 8-11 shows), behind
//             over priority tiles (x 36: only x 40-43), front without
//             priority (x 84: all), behind without priority (x 116: only
//             x 120-123);
//   line 32:  entry 3 red at x 100 over entry 7 green at x 96;
//   line 48:  entry 5 behind (red) and entry 9 in front (green) at x 132:
//             green where the background hides the red, red elsewhere;
//   line 104: front over the window with priority (x 36) hidden, without
//             priority (x 116) shown;
//   line 120: behind over the window (x 36, x 116) hidden everywhere.
TEST(GbColorPicture, PriorityOfBackgroundWindowAndObjects) {
    GbScene s(2, 0x80);
    ASSERT_EQ(s.boot->rc, 0);
    s.vram(0, 0x8030, gb_solid_tile(3));
    const char* const half[8] = {"00002222", "00002222", "00002222", "00002222",
                                 "00002222", "00002222", "00002222", "00002222"};
    s.vram(0, 0x8080, gb_tile(half));
    for (int row = 0; row < 18; row++)
        for (int col = 0; col < 20; col++) {
            map_entry(s, 0x9800, col, row, 8, col < 10 ? 0x80 : 0x00);
            map_entry(s, 0x9C00, col, row, 8, col < 10 ? 0x81 : 0x01);
        }
    s.palettes(true, 0, {kWhite, gb_rgb(20, 20, 20), gb_rgb(12, 12, 12), 0, gb_rgb(20, 24, 31), gb_rgb(10, 10, 31),
                         gb_rgb(0, 0, 24), gb_rgb(0, 0, 8)});
    s.palettes(false, 0, {0, kRed, kRed, kRed, 0, kGreen, kGreen, kGreen});
    struct Obj { int index, y, x, attr; };
    for (auto o : {Obj{0, 8, 4, 0x00}, Obj{1, 8, 36, 0x80}, Obj{2, 8, 84, 0x00}, Obj{4, 8, 116, 0x80},
                   Obj{3, 32, 100, 0x00}, Obj{7, 32, 96, 0x01}, Obj{5, 48, 132, 0x80}, Obj{9, 48, 132, 0x01},
                   Obj{10, 104, 36, 0x00}, Obj{11, 104, 116, 0x01}, Obj{12, 120, 116, 0x80}, Obj{13, 120, 36, 0x81}})
        s.object(o.index, o.y + 16, o.x + 8, 3, o.attr);
    s.io(0xFF4A, 96);
    s.io(0xFF4B, 7);
    s.io(0xFF40, 0xF2);
    s.run_frame();
    EXPECT_TRUE(gb_matches_golden("gbc_priority", s.picture()));
    const GbPicture p = s.picture();
    struct Px { int x, y; uint16_t colour; };
    for (auto q : {Px{5, 8, gb_rgb(12, 12, 12)}, Px{8, 8, kRed}, Px{39, 8, gb_rgb(12, 12, 12)}, Px{40, 8, kRed},
                   Px{86, 8, kRed}, Px{116, 8, gb_rgb(12, 12, 12)}, Px{120, 8, kRed}, Px{99, 32, kGreen},
                   Px{100, 32, kRed}, Px{132, 48, kGreen}, Px{136, 48, kRed}, Px{40, 104, gb_rgb(20, 24, 31)},
                   Px{116, 104, kGreen}, Px{120, 120, gb_rgb(20, 24, 31)}, Px{36, 120, gb_rgb(0, 0, 24)}})
        EXPECT_EQ(p.at(q.x, q.y), q.colour) << "at (" << q.x << ", " << q.y << ")";
}

// Background colour 0 of palette 0 changes from white to red at line 51,
// then every line of 80-111 gets a new blue; object colour 1 of palette 0
// gets a new green on every line of 112-143 (a column of objects at x 72).
// A low-byte write alone at line 120 is not seen in this frame; the next
// frame starts with it.
TEST(GbColorPicture, ColoursChangedBetweenLinesKeepTheLinesDrawnBefore) {
    GbScene s(2, 0x80);
    ASSERT_EQ(s.boot->rc, 0);
    s.vram(0, 0x8010, gb_solid_tile(1));
    for (int i = 0; i < 4; i++) s.object(i, 112 + 8 * i + 16, 72 + 8, 1, 0x00);
    s.io(0xFF40, 0x93);
    auto bg_colour0 = [&](uint16_t c) {
        s.io(0xFF68, 0x80);
        s.io(0xFF69, uint8_t(c));
        s.io(0xFF69, uint8_t(c >> 8));
    };
    auto hook = [&](int line) {
        if (line == 51) bg_colour0(kRed);
        if (line >= 80 && line < 112) bg_colour0(gb_rgb(0, 0, line - 80));
        if (line >= 112) {
            const uint16_t c = gb_rgb(0, line - 112, 0);
            s.io(0xFF6A, 0x82);
            s.io(0xFF6B, uint8_t(c));
            s.io(0xFF6B, uint8_t(c >> 8));
        }
        if (line == 120) {
            s.io(0xFF68, 0x00);
            s.io(0xFF69, 0x1F);
        }
    };
    s.run_frame(hook);
    EXPECT_TRUE(gb_matches_golden("gbc_slots", s.picture()));
    EXPECT_EQ(gb_video.color_slots_used, 64 + 1 + 32 + 32);
    const GbPicture p = s.picture();
    EXPECT_EQ(p.at(0, 50), kWhite);
    EXPECT_EQ(p.at(0, 51), kRed);
    EXPECT_EQ(p.at(0, 143), gb_rgb(0, 0, 31));
    EXPECT_EQ(p.at(72, 143), gb_rgb(0, 31, 0));
    s.run_frame();
    EXPECT_EQ(s.picture().at(0, 0), gb_rgb(31, 0, 31));  // blue 31 with the low byte 0x1F
}

// A background colour changed between lines to one that another slot holds
// (colour 1 of the reset palettes) takes that slot, and the lines from the
// change on show it: no new slot, the lines before keep white.
TEST(GbColorPicture, AColourChangedToASlotsColourShowsFromThatLine) {
    GbScene s(2, 0x80);
    ASSERT_EQ(s.boot->rc, 0);
    s.io(0xFF40, 0x91);
    const uint16_t grey = 0x6318;
    s.run_frame([&](int line) {
        if (line != 60) return;
        s.io(0xFF68, 0x00);
        s.io(0xFF69, uint8_t(grey));
        s.io(0xFF68, 0x01);
        s.io(0xFF69, uint8_t(grey >> 8));
    });
    EXPECT_EQ(gb_video.color_slots_used, 64);
    const GbPicture p = s.picture();
    EXPECT_EQ(p.at(5, 59), kWhite);
    EXPECT_EQ(p.at(5, 60), grey);
    EXPECT_EQ(p.at(150, 143), grey);
}

// ---------------------------------------------------------------------------
// Palette ports and colour slots.

struct Ports {
    GbScene s{2, 0x80};
    // Writes one whole colour at entry i (0-63) without auto-increment.
    void colour(int i, uint16_t c) {
        const uint32_t index = i < 32 ? 0xFF68 : 0xFF6A;
        s.io(index, uint8_t(2 * (i % 32)));
        s.io(index + 1, uint8_t(c));
        s.io(index, uint8_t(2 * (i % 32) + 1));
        s.io(index + 1, uint8_t(c >> 8));
    }
    static uint32_t slot(int i) { return gb_color_slot_map[i]; }
};

TEST(GbColorPorts, AutoIncrementFillsAPaletteAndReadsBack) {
    Ports t;
    ASSERT_EQ(t.s.boot->rc, 0);
    for (uint32_t index : {0xFF68u, 0xFF6Au}) {
        SCOPED_TRACE(index == 0xFF68 ? "BCPS" : "OCPS");
        const int base = index == 0xFF68 ? 0 : 32;
        t.s.io(index, 0x80 | 0x40);  // bit 6 is kept as written
        const uint8_t bytes[8] = {0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0xFF, 0x7F};
        for (uint8_t b : bytes) t.s.io(index + 1, b);
        EXPECT_EQ(gb_peek(index), 0xC8);
        EXPECT_EQ(gb_color_palettes[base + 0], kRed);
        EXPECT_EQ(gb_color_palettes[base + 1], kGreen);
        EXPECT_EQ(gb_color_palettes[base + 2], gb_rgb(0, 0, 31));
        EXPECT_EQ(gb_color_palettes[base + 3], kWhite);
        t.s.io(index, 0x05);  // entry 2, high byte, no increment
        EXPECT_EQ(gb_peek(index + 1), 0x7C);
        t.s.io(index, 0x04);
        EXPECT_EQ(gb_peek(index + 1), 0x00);
        EXPECT_EQ(gb_peek(index), 0x04);
        // The index wraps within its 64 bytes.
        t.s.io(index, 0xBF);
        t.s.io(index + 1, 0x12);
        EXPECT_EQ(gb_peek(index), 0x80);
    }
}

TEST(GbColorPorts, BackgroundColoursReuseSlotsObjectColoursDoNot) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint16_t>> writes;  // entry, colour
        int entry;
        uint32_t slot;
        int used;
    };
    const uint16_t a = gb_rgb(1, 2, 3), b = gb_rgb(3, 2, 1);
    const std::vector<Case> cases = {
        {"background white reuses slot 0", {{6, kWhite}}, 6, 0, 64},
        {"background colour of another entry", {{9, 0x4210}}, 9, 2, 64},
        {"background new colour", {{9, a}}, 9, 64, 65},
        {"background found in a slot of this frame", {{9, a}, {13, a}}, 13, 64, 65},
        {"background same colour again", {{9, a}, {9, a}}, 9, 64, 65},
        {"object new colour", {{33, a}}, 33, 64, 65},
        {"object same colour twice", {{33, a}, {33, a}}, 33, 64, 65},
        {"object back and forth", {{33, a}, {33, b}, {33, a}}, 33, 66, 67},
        {"object white is not searched for", {{33, kWhite}}, 33, 64, 65},
        {"object keeps its reset colour", {{33, 0x6318}}, 33, 33, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ports t;
        ASSERT_EQ(t.s.boot->rc, 0);
        for (auto [i, colour] : c.writes) t.colour(i, colour);
        EXPECT_EQ(Ports::slot(c.entry), c.slot);
        EXPECT_EQ(gb_video.color_slots_used, c.used);
        EXPECT_EQ(gb_color_table[Ports::slot(c.entry)], c.writes.back().second);
    }
}

// 192 new colours fill slots 64-255. After a background colour took slot
// 255, new background colours alternate between 254 and 255; after an
// object colour took it, new object colours start again at 64.
TEST(GbColorPorts, SlotsPastTheLastGoRoundByTheirRules) {
    for (bool last_object : {false, true}) {
        SCOPED_TRACE(last_object ? "object last" : "background last");
        Ports t;
        ASSERT_EQ(t.s.boot->rc, 0);
        for (int n = 0; n < 191; n++) t.colour(5, uint16_t(0x1000 + n));
        EXPECT_EQ(gb_video.color_slots_used, 255);
        t.colour(last_object ? 40 : 5, 0x2000);
        EXPECT_EQ(Ports::slot(last_object ? 40 : 5), 255u);
        std::vector<uint32_t> slots;
        for (int n = 0; n < 4; n++) {
            const int entry = last_object ? 40 : 5;
            t.colour(entry, uint16_t(0x3000 + n));
            slots.push_back(Ports::slot(entry));
        }
        if (last_object) EXPECT_EQ(slots, (std::vector<uint32_t>{64, 65, 66, 67}));
        else EXPECT_EQ(slots, (std::vector<uint32_t>{254, 255, 254, 255}));
    }
}

// A slot handed out again recolours what was drawn with it: lines 0-9 are
// drawn with a red in slot 64; once the object rule has gone round past
// 255, a blue for an object lands in slot 64 and those lines show blue.
// Green for the background then takes slot 65 for the lines after.
TEST(GbColorPorts, ASlotHandedOutAgainRecoloursTheLinesDrawnWithIt) {
    Ports t;
    ASSERT_EQ(t.s.boot->rc, 0);
    t.s.io(0xFF40, 0x91);
    t.s.run_frame([&](int line) {
        if (line == 0) t.colour(0, kRed);
        if (line == 10) {
            for (int n = 0; n < 191; n++) t.colour(33, uint16_t(0x1000 + n));  // slots 65-255
            t.colour(33, gb_rgb(0, 0, 31));                                      // slot 64 again
            t.colour(0, kGreen);
        }
    });
    EXPECT_EQ(Ports::slot(33), 64u);
    EXPECT_EQ(Ports::slot(0), 65u);
    EXPECT_EQ(t.s.picture().at(0, 0), gb_rgb(0, 0, 31));
    EXPECT_EQ(t.s.picture().at(0, 9), gb_rgb(0, 0, 31));
    EXPECT_EQ(t.s.picture().at(0, 10), kGreen);
}

// The frame start gives every entry its slot again (slots 0-63) and counts
// from 64; a low-byte write alone shows only from there.
TEST(GbColorPorts, FrameStartResetsTheSlots) {
    Ports t;
    ASSERT_EQ(t.s.boot->rc, 0);
    t.colour(0, kRed);
    t.s.io(0xFF68, 0x02);
    t.s.io(0xFF69, 0x00);  // entry 1 low byte: 0x6300
    EXPECT_EQ(Ports::slot(0), 64u);
    EXPECT_EQ(gb_color_table[1], 0x6318);
    t.s.run_frame();
    EXPECT_EQ(Ports::slot(0), 0u);
    EXPECT_EQ(gb_color_table[0], kRed);
    EXPECT_EQ(gb_color_table[1], 0x6300);
    EXPECT_EQ(gb_video.color_slots_used, 64);
}

// With the LCD off the colour background leaves both buffers 0 and the
// picture is colour slot 0.
TEST(GbColorPicture, LcdOffShowsSlotZero) {
    GbScene s(2, 0x80);
    ASSERT_EQ(s.boot->rc, 0);
    s.vram(0, 0x8000, gb_solid_tile(3));
    s.palettes(true, 0, {kGreen, kRed, kRed, kRed});
    s.io(0xFF40, 0x13);
    s.run_frame();
    for (int y : {0, 77, 143})
        for (int x : {0, 80, 159}) {
            EXPECT_EQ(*gb_line_pixel(gb_video.line_buffer, x, y), 0);
            EXPECT_EQ(*gb_line_pixel(gb_video.attr_buffer, x, y), 0);
            EXPECT_EQ(s.picture().at(x, y), kGreen);
        }
}

}  // namespace
