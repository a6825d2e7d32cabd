// tests/fc/headless_test.cpp - the real program in its headless picture mode
// (`quox -p nes`): pictures of small images, bad images, battery RAM.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fc/fctest.h"
#include "support/testutil.h"

namespace {

Ppm headless(const std::string& image, bool stdin_image = false, int* status = nullptr) {
    return run_headless("nes", image, stdin_image, status);
}

// Every pixel's levels, counted.
int count(const Ppm& p, uint8_t r, uint8_t g, uint8_t b) {
    int n = 0;
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) n += p.rgb[i] == r && p.rgb[i + 1] == g && p.rgb[i + 2] == b;
    return n;
}

TEST(FcHeadless, BackdropColourFillsThePicture) {
    TempDir dir;
    struct Case {
        const char* name;
        uint8_t mask;
        int black_columns;  // masked at each edge
    };
    for (auto k : {Case{"left columns shown", 0x06, 0}, Case{"edges masked", 0x00, 8}}) {
        SCOPED_TRACE(k.name);
        const std::string f = dir.file("colour.nes");
        write_file(f, ines(standard_program({0x16}, {}, k.mask, 0x00).prg(), chr_solid_tiles()));
        int st = -1;
        Ppm p = headless(f, false, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(p.header, "P6\n256 224 5\n");
        ASSERT_EQ(p.header.size() + p.rgb.size(), 172045u);
        EXPECT_EQ(count(p, 4, 1, 2), 224 * (256 - 2 * k.black_columns));
        for (int y : {0, 100, 223}) {
            for (int x : {0, 7, 8, 247, 248, 255}) {
                bool edge = x < k.black_columns || x >= 256 - k.black_columns;
                EXPECT_EQ(p.level(x, y, 0), edge ? 0 : 4) << x << "," << y;
            }
        }
    }
}

TEST(FcHeadless, ImageFromStandardInput) {
    TempDir dir;
    const std::string f = dir.file("colour.bin");
    write_file(f, ines(standard_program({0x21}, {}, 0x06, 0x00).prg(), chr_solid_tiles()));
    Ppm p = headless(f, true);
    EXPECT_EQ(p.header, "P6\n256 224 5\n");
    EXPECT_EQ(count(p, 1, 4, 5), 256 * 224);
}

TEST(FcHeadless, FirstButtonHeldFromFrame30) {
    TempDir dir;
    const std::string f = dir.file("button.nes");
    write_file(f, button_image());
    Ppm p = headless(f);
    EXPECT_EQ(p.header, "P6\n256 224 5\n");
    EXPECT_EQ(count(p, 0, 4, 0), 256 * 224);  // $2A, the pressed colour
}

TEST(FcHeadless, DemoDrawsBackgroundAndSprites) {
    Ppm p = headless(std::string(QUOX_TEST_DATA) + "/nrom_demo.nes");
    EXPECT_EQ(p.header, "P6\n256 224 5\n");
    // Backdrop $02 (0 0 3), background colours and the sprites' own colours.
    EXPECT_GT(count(p, 0, 0, 3), 100);
    EXPECT_GT(count(p, 1, 3, 5) + count(p, 1, 4, 5), 1000);
    EXPECT_GT(count(p, 0, 4, 0) + count(p, 0, 3, 0), 10);  // sprite palette 1
    EXPECT_GT(count(p, 5, 1, 4) + count(p, 4, 0, 3) + count(p, 3, 0, 1), 10);  // sprite palette 2
}

TEST(FcHeadless, BadImagesRunTheBuiltInGame) {
    TempDir dir;
    std::vector<uint8_t> good = ines(standard_program({0x16}).prg(), chr_solid_tiles());
    const std::vector<uint8_t> random = random_bytes(3000, 7);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    for (const Case& k : {Case{"truncated PRG", std::vector<uint8_t>(good.begin(), good.begin() + 9000)},
                          Case{"PRG count 0", ines({}, chr_solid_tiles())},
                          Case{"unsupported mapper", ines(standard_program({0x16}).prg(), chr_solid_tiles(), 0x50)},
                          Case{"random bytes", random}}) {
        SCOPED_TRACE(k.name);
        const std::string f = dir.file("bad.nes");
        write_file(f, k.bytes);
        int st = -1;
        Ppm p = headless(f, false, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(p.header, "P6\n320 240 5\n");  // the built-in game's title with "Init Error"
        EXPECT_EQ(p.rgb.size(), 320u * 240 * 3);
    }
}

TEST(FcHeadless, BatteryRamIsReadBesideTheImageAndNeverWritten) {
    TempDir dir;
    ScopedHome home(dir.path);
    // The backdrop comes from battery RAM $6000.
    Asm a;
    a.org(0xC000).at("reset");
    a.b({0xA9, 0x3F}).abs(0x8D, 0x2006).b({0xA9, 0x00}).abs(0x8D, 0x2006);
    a.abs(0xAD, 0x6000).abs(0x8D, 0x2007);  // LDA $6000; STA $2007
    a.b({0xA9, 0x06}).abs(0x8D, 0x2001);
    a.b({0xA9, 0x15}).abs(0x8D, 0x6001);    // and changes battery RAM
    a.at("idle").abs(0x4C, "idle");
    a.vectors("idle", "reset", "idle");
    const std::string f = dir.file("bat.nes"), sav = dir.file("bat.sav");
    write_file(f, ines(a.prg(), chr_solid_tiles(), 0x02));
    std::vector<uint8_t> ram(8192, 0);
    ram[0] = 0x2A;
    write_file(sav, ram);
    Ppm p = headless(f);
    EXPECT_EQ(count(p, 0, 4, 0), 256 * 224);
    EXPECT_EQ(read_file(sav), ram);
    EXPECT_FALSE(file_exists(dir.file(".quox/nes/bat.sav")));
}

}  // namespace

namespace {

// The end-to-end scripts and the benchmark read the demo from tests/data.
// QUOX_WRITE_FIXTURES=1 writes it anew after a change of the generator.
TEST(FcDemo, FixturesMatchTheirGenerators) {
    struct Fixture {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    for (const Fixture& x : {Fixture{"nrom_demo.nes", nrom_demo_image()}, Fixture{"cpu_loop.nes", cpu_loop_nes_image()}})
        EXPECT_EQ(data_fixture(x.name, x.bytes), x.bytes) << "run with QUOX_WRITE_FIXTURES=1 to rewrite " << x.name;
}

// The CPU benchmark image keeps the CPU in its loop: the pass count rises at
// the loop's pace.
TEST(FcDemo, CpuLoopRunsItsPasses) {
    FcBoot boot(cpu_loop_nes_image());
    ASSERT_EQ(boot.rc, 0);
    boot.frames(2);
    const uint8_t before = cpu_peek(0x12);
    boot.frames(10);
    const uint8_t after = cpu_peek(0x12);
    // A pass is 256 subroutine calls of some 75 cycles: three in two frames.
    EXPECT_GE(uint8_t(after - before), 13);
    EXPECT_LE(uint8_t(after - before), 17);
}

}  // namespace
