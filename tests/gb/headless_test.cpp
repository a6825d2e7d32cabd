// tests/gb/headless_test.cpp - the real program in its headless picture mode
// (`quox -p gb`): each frame reaches the picture in the model's colour 0, a
// program's background shows in the model's shades, battery RAM is read
// beside the image and never written, and images that cannot run give the
// built-in game with "Init Error".
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "gb/gbtest.h"
#include "support/testutil.h"

namespace {

int count(const Ppm& p, uint8_t r, uint8_t g, uint8_t b) {
    int n = 0;
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) n += p.rgb[i] == r && p.rgb[i + 1] == g && p.rgb[i + 2] == b;
    return n;
}

// Colour 0 of the monochrome base palette (0x4BF8) and of the colour
// models' reset palette (0x7FFF), as colour-cube levels.
TEST(GbHeadless, TheFrameShowsTheModelsColourZero) {
    TempDir dir;
    struct Case { const char* name; uint8_t cgb; uint8_t r, g, b; };
    for (auto c : {Case{"monochrome", 0x00, 4, 5, 3}, Case{"colour", 0x80, 5, 5, 5}}) {
        SCOPED_TRACE(c.name);
        GbSpec spec;
        spec.cgb = c.cgb;
        const std::string f = dir.file("plain.gb");
        write_file(f, gb_image(spec));
        int st = -1;
        const Ppm p = run_headless("gb", f, false, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(p.header, "P6\n160 144 5\n");
        ASSERT_EQ(p.header.size() + p.rgb.size(), 13u + 69120u);
        EXPECT_EQ(count(p, c.r, c.g, c.b), 160 * 144);
    }
}

// The program makes tile 1 solid colour 3 and fills map row 0 with it,
// with the LCD running as the reset leaves it: rows 0-7 are colour 3, the
// rest colour 0; in shades 3 and 0 of the monochrome base palette, or in
// colours 3 and 0 of the colour models' reset palette (0x2108, 0x7FFF).
TEST(GbHeadless, FirstMapRowOfASolidTile) {
    TempDir dir;
    GbAsm a;
    a.b({0x21, 0x10, 0x80, 0x06, 0x10, 0x3E, 0xFF});  // LD HL,0x8010; LD B,16; LD A,0xFF
    a.at("tile").b({0x22, 0x05}).jr(0x20, "tile");     // LD (HL+),A; DEC B; JR NZ
    a.b({0x21, 0x00, 0x98, 0x06, 0x20, 0x3E, 0x01});  // LD HL,0x9800; LD B,32; LD A,1
    a.at("map").b({0x22, 0x05}).jr(0x20, "map");
    a.halt_here();
    struct Case { const char* name; uint8_t cgb; std::array<uint8_t, 3> row, rest; };
    for (auto c : {Case{"monochrome", 0x00, {0, 0, 0}, {4, 5, 3}}, Case{"colour", 0x80, {2, 2, 2}, {5, 5, 5}}}) {
        SCOPED_TRACE(c.name);
        GbSpec spec;
        spec.cgb = c.cgb;
        const std::string f = dir.file("row.gb");
        write_file(f, gb_image(spec, a));
        int st = -1;
        const Ppm p = run_headless("gb", f, false, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(p.header, "P6\n160 144 5\n");
        ASSERT_EQ(p.header.size() + p.rgb.size(), 13u + 69120u);
        int wrong = 0;
        for (int y = 0; y < 144; y++)
            for (int x = 0; x < 160; x++) wrong += p.at(x, y) != (y < 8 ? c.row : c.rest);
        EXPECT_EQ(wrong, 0);
    }
}

// The program puts the two bytes at 0xA000 into background colour 0 and
// then changes them: the picture shows the colour read from ".sav", and the
// file stays as it was.
TEST(GbHeadless, BatteryRamIsReadBesideTheImageAndNeverWritten) {
    TempDir dir;
    ScopedHome home(dir.path);
    GbAsm a;
    a.ldh(0x68, 0x80);
    a.b({0xFA, 0x00, 0xA0, 0xE0, 0x69});  // LD A,(0xA000); LDH (BCPD),A
    a.b({0xFA, 0x01, 0xA0, 0xE0, 0x69});  // LD A,(0xA001); LDH (BCPD),A
    a.b({0xAF, 0xEA, 0x00, 0xA0});        // XOR A; LD (0xA000),A
    a.halt_here();
    GbSpec spec;
    spec.type = 0x1B;  // MBC5 with battery
    spec.cgb = 0x80;
    const std::string f = dir.file("bat.gbc"), sav = dir.file("bat.sav");
    write_file(f, gb_image(spec, a));
    std::vector<uint8_t> ram(8192, 0);
    ram[0] = 0x1F;  // red
    write_file(sav, ram);
    int st = -1;
    const Ppm p = run_headless("gb", f, false, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(p.header, "P6\n160 144 5\n");
    EXPECT_EQ(count(p, 5, 0, 0), 160 * 144);
    EXPECT_EQ(read_file(sav), ram);
    EXPECT_FALSE(file_exists(dir.file(".quox/gbc/bat.sav")));
}

TEST(GbHeadless, ImagesThatCannotRunGiveTheBuiltInGame) {
    TempDir dir;
    GbSpec refused;
    refused.type = 0xFF;
    GbSpec huge;
    huge.type = 0x19;
    huge.rom_code = 0x08;
    huge.banks = 2;
    GbSpec short_image;
    short_image.rom_code = 0x04;
    short_image.banks = 3;
    std::vector<uint8_t> random(40000);
    uint32_t x = 7;
    for (auto& v : random) v = uint8_t((x = x * 1103515245 + 12345) >> 16);
    // The same picture as for an empty standard input: the game's title with
    // "Init Error" in white at (8, 8).
    const Ppm title = run_headless("gb", dir.file("missing.gb"));
    ASSERT_EQ(title.header, "P6\n320 240 5\n");
    int white = 0;
    for (int y = 8; y < 16; y++)
        for (int x = 8; x < 88; x++) white += title.at(x, y) == std::array<uint8_t, 3>{5, 5, 5};
    EXPECT_GT(white, 20);
    struct Case { const char* name; std::vector<uint8_t> bytes; };
    for (const Case& k : {Case{"16 bytes", std::vector<uint8_t>(16, 0x00)}, Case{"a refused type", gb_image(refused)},
                          Case{"8 MB declared", gb_image(huge)}, Case{"shorter than declared", gb_image(short_image)},
                          Case{"random bytes", random}}) {
        SCOPED_TRACE(k.name);
        const std::string f = dir.file("bad.gb");
        write_file(f, k.bytes);
        int st = -1;
        const Ppm p = run_headless("gb", f, false, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(p.header, "P6\n320 240 5\n");  // the built-in game's title with "Init Error"
        EXPECT_EQ(p.rgb.size(), 320u * 240 * 3);
        EXPECT_TRUE(p.rgb == title.rgb);
    }
}

}  // namespace
