// tests/gb/headless_test.cpp - the real program in its headless picture mode
// (`quox -p gb`): each frame reaches the picture in the model's colour 0, a
// program's background shows in the model's shades, each model's picture
// (the Super Game Boy's in its border), battery RAM is read beside the image
// and never written, and images that cannot run give the built-in game with
// "Init Error".
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mach.h"
#include "gb/gbtest.h"
#include "gb/scene.h"
#include "gb/sgbprog.h"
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

// The headless mode run by this program in a child, with setting 31 (the
// model) set first: the command line cannot ask for the Pocket.
Ppm headless_with_model(int model, const std::string& image) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        mach_set_setting(31, model);
        const int rc = app_ppm_run(image.c_str(), nullptr, 3);
        std::fflush(stdout);
        _exit(rc == 0 ? 0 : 1);
    }
    close(fds[1]);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(fds[0]);
    int st = -1;
    if (pid > 0) waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return {};
    return ppm_parse(out);
}

// Colour 0 of each model in colour-cube levels: the monochrome base palette
// (0x4BF8), the Pocket's white, the colour models' white; the Super Game
// Boy's picture in the monochrome palette inside its default border, black.
TEST(GbHeadless, EachModelsPicture) {
    TempDir dir;
    using Rgb = std::array<uint8_t, 3>;
    struct Case { const char* name; uint8_t cgb, sgb; int model; const char* header; Rgb picture, border; };
    const Case kCases[] = {
        {"Game Boy", 0x00, 0x00, -1, "P6\n160 144 5\n", {4, 5, 3}, {}},
        {"Pocket", 0x00, 0x00, 1, "P6\n160 144 5\n", {5, 5, 5}, {}},
        {"Color", 0x80, 0x00, -1, "P6\n160 144 5\n", {5, 5, 5}, {}},
        {"Super Game Boy", 0x00, 0x03, -1, "P6\n256 222 5\n", {4, 5, 3}, {0, 0, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GbSpec spec;
        spec.cgb = c.cgb;
        spec.sgb = c.sgb;
        const std::string f = dir.file("model.gb");
        write_file(f, gb_image(spec));
        int st = 0;
        const Ppm p = c.model < 0 ? run_headless("gb", f, false, &st) : headless_with_model(c.model, f);
        EXPECT_EQ(st, 0);
        ASSERT_EQ(p.header, c.header);
        ASSERT_EQ(p.rgb.size(), size_t(3 * p.width * p.height));
        const int ox = (p.width - 160) / 2, oy = (p.height - 144) / 2;
        int wrong = 0;
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++) {
                const bool inside = x >= ox && x < ox + 160 && y >= oy && y < oy + 144;
                wrong += p.at(x, y) != (inside ? c.picture : c.border);
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The border program (kept as tests/data/sgb_border.gb, which the
// benchmark runs too): its headless frame is its golden picture in
// colour-cube levels.
TEST(GbHeadless, TheSuperGameBoysBorderFromItsPackets) {
    const std::vector<uint8_t> built = sgb_border_image();
    ASSERT_EQ(data_fixture("sgb_border.gb", built), built) << "run with QUOX_WRITE_FIXTURES=1 to rewrite sgb_border.gb";
    int st = -1;
    const Ppm p = run_headless("gb", std::string(QUOX_TEST_DATA) + "/sgb_border.gb", false, &st);
    EXPECT_EQ(st, 0);
    ASSERT_EQ(p.header, "P6\n256 222 5\n");
    ASSERT_EQ(p.rgb.size(), 256u * 222 * 3);
    GbPicture golden;
    golden.width = 256;
    golden.height = 222;
    ASSERT_TRUE(gb_read_golden("sgb_border", &golden));
    auto level = [](uint32_t c) { return uint8_t(c < 4 ? 0 : c < 8 ? 1 : c < 16 ? 2 : c < 20 ? 3 : c < 28 ? 4 : 5); };
    int wrong = 0;
    for (int y = 0; y < 222; y++)
        for (int x = 0; x < 256; x++) {
            const uint16_t c = golden.at(x, y);
            wrong += p.at(x, y) != std::array<uint8_t, 3>{level(c & 31), level((c >> 5) & 31), level(c >> 10)};
        }
    EXPECT_EQ(wrong, 0);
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
