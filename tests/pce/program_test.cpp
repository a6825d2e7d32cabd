// tests/pce/program_test.cpp - the real program in its headless picture mode
// (`quox -p pce`): the picture and its size, bad images, backup RAM read but
// never written; and the card fixtures the scripts and the benchmark use.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pce/mem.h"
#include "pce/pcetest.h"
#include "support/testutil.h"

namespace {

Ppm headless(const std::string& image, bool stdin_image = false, int* status = nullptr) {
    return run_headless("pce", image, stdin_image, status);
}

// Colour-cube levels of a 9-bit colour's components.
std::array<uint8_t, 3> levels(uint32_t grb) {
    static constexpr uint8_t kLevel[8] = {0, 1, 2, 2, 3, 4, 4, 5};
    return {kLevel[(grb >> 3) & 7], kLevel[(grb >> 6) & 7], kLevel[grb & 7]};
}

bool uniform(const Ppm& p, std::array<uint8_t, 3> c) {
    if (p.rgb.size() != size_t(p.width) * size_t(p.height) * 3 || p.rgb.empty()) return false;
    for (size_t i = 0; i < p.rgb.size(); i += 3)
        if (p.rgb[i] != c[0] || p.rgb[i + 1] != c[1] || p.rgb[i + 2] != c[2]) return false;
    return true;
}

TEST(PceHeadless, PaletteEntryZeroFillsThePicture) {
    TempDir dir;
    HuCard c(1);
    c.label("reset");
    c.colour(0, 0x0EE);   // green 3, red 5, blue 6
    c.label("idle");
    c.bra("idle");
    c.vector(0xFFFE, "reset");
    const std::string f = dir.file("colour.pce");
    write_file(f, c.image());
    int st = -1;
    Ppm p = headless(f, false, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(p.header, "P6\n256 240 5\n");
    EXPECT_TRUE(uniform(p, levels(0x0EE)));
    // The same card from standard input.
    Ppm q = headless(f, true);
    EXPECT_EQ(q.header, p.header);
    EXPECT_EQ(q.rgb, p.rgb);
}

TEST(PceHeadless, TimingRegistersSetThePictureSize) {
    TempDir dir;
    struct Case {
        uint32_t hdr, vdw;
        const char* header;
    };
    for (Case k : {Case{0x1F, 0xEF, "P6\n256 224 5\n"}, Case{0x1F, 0x9F, "P6\n256 160 5\n"},
                   Case{0x2A, 0xEF, "P6\n344 224 5\n"}, Case{0x20, 0x5F, "P6\n264 96 5\n"}}) {
        const std::string f = dir.file("size.pce");
        write_file(f, display_card([&](HuCard& c) {
                       c.colour(0, 0x1C0);
                       c.vdc(11, k.hdr);
                       c.vdc(13, k.vdw);
                   }));
        Ppm p = headless(f);
        EXPECT_EQ(p.header, k.header) << k.hdr << " " << k.vdw;
        EXPECT_TRUE(uniform(p, levels(0x1C0))) << k.header;
    }
}

TEST(PceHeadless, BadImagesNeverCrash) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* header;   // nullptr: any picture
    };
    const Case cases[] = {
        {"5000 bytes: Init Error and the built-in game", std::vector<uint8_t>(5000, 0x4C), "P6\n320 240 5\n"},
        {"8 KB of zeros: a running machine", std::vector<uint8_t>(8192, 0), "P6\n256 240 5\n"},
        {"header promising more banks than there are", [] {
             std::vector<uint8_t> v(512 + 8192, 0);
             v[0] = 40;
             return v;
         }(), "P6\n320 240 5\n"},
        {"random bytes", random_bytes(65536, 7), nullptr},
        {"more random bytes", random_bytes(8192 * 3 + 512, 99), nullptr},
    };
    for (const Case& c : cases) {
        const std::string f = dir.file("bad.pce");
        write_file(f, c.bytes);
        std::string out;
        const int st = run_command(std::string(QUOX_BINARY) + " -p pce '" + f + "' > '" + dir.file("out") + "'", &out);
        EXPECT_EQ(st, 0) << c.name;
        const std::vector<uint8_t> pic = read_file(dir.file("out"));
        if (c.header) {
            const std::string h(c.header);
            ASSERT_GE(pic.size(), h.size()) << c.name;
            EXPECT_EQ(std::string(pic.begin(), pic.begin() + long(h.size())), h) << c.name;
        }
    }
}

// In the headless mode standard output carries the picture alone: the CD-ROM
// drive's "can't open" and every other message go to standard error.
TEST(PceHeadless, MessagesGoToStandardErrorNotIntoThePicture) {
    TempDir dir;
    HuCard c(1);
    c.label("reset");
    c.lda(0x02);
    c.sta(0x1804);        // attach the CD-ROM² interface: the drive is opened
    c.colour(0, 0x0EE);
    c.op(0xFB);           // an undefined opcode is reported as well
    c.label("idle");
    c.bra("idle");
    c.vector(0xFFFE, "reset");
    const std::string f = dir.file("cd.pce");
    write_file(f, c.image());
    const std::string drive = dir.file("no-drive");
    EXPECT_EQ(run_command(std::string(QUOX_BINARY) + " -p pce -C '" + drive + "' '" + f + "' > '" + dir.file("out") +
                          "' 2> '" + dir.file("err") + "'"),
              0);
    const std::vector<uint8_t> out = read_file(dir.file("out"));
    const std::string head = "P6\n256 240 5\n";
    ASSERT_EQ(out.size(), head.size() + 256 * 240 * 3);
    EXPECT_EQ(std::string(out.begin(), out.begin() + long(head.size())), head);
    const std::vector<uint8_t> err = read_file(dir.file("err"));
    const std::string text(err.begin(), err.end());
    EXPECT_NE(text.find("can't open " + drive + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Undefined Instruction FB"), std::string::npos) << text;
}

TEST(PceHeadless, BackupRamIsReadButNeverWritten) {
    TempDir dir;
    ScopedHome home(dir.path);
    const std::string f = dir.file("backup.pce");
    write_file(f, pce_backup_image());
    // No ".sav": the count becomes 1 (red).
    Ppm p = headless(f);
    EXPECT_EQ(p.at(200, 100), levels(0x038));
    EXPECT_EQ(p.at(10, 100), levels(0x1FF));
    EXPECT_FALSE(file_exists(dir.file("backup.sav")));
    // A ".sav" beside the image holding 1: the count becomes 2 (green), and
    // the file stays as it was.
    std::vector<uint8_t> sav(8192, 0);
    sav[0] = 1;
    sav[8191] = 0x77;
    write_file(dir.file("backup.sav"), sav);
    p = headless(f);
    EXPECT_EQ(p.at(200, 100), levels(0x1C0));
    EXPECT_EQ(read_file(dir.file("backup.sav")), sav);
    EXPECT_FALSE(file_exists(dir.file(".quox/pce/backup.sav")));
}

// The card fixtures in tests/data are these builders' bytes.
TEST(PceFixtures, DataFilesMatchTheirBuilders) {
    struct Fixture {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    for (const Fixture& x : {Fixture{"pce_demo.pce", pce_demo_image()}, Fixture{"pce_backup.pce", pce_backup_image()},
                             Fixture{"cpu_loop.pce", pce_cpu_loop_image()}, Fixture{"pce_wide.pce", pce_wide_image()}})
        EXPECT_EQ(data_fixture(x.name, x.bytes), x.bytes) << "run with QUOX_WRITE_FIXTURES=1 to rewrite " << x.name;
}

// The CPU benchmark card keeps the CPU in its loop: the pass count in
// zero-page $12 rises at the loop's pace.
TEST(PceFixtures, CpuLoopCardRunsItsPasses) {
    PceBoot boot(pce_cpu_loop_image());
    ASSERT_EQ(boot.rc, 0);
    boot.frames(2);
    const uint8_t before = pce_map.ram[0x12];
    boot.frames(10);
    const uint8_t after = pce_map.ram[0x12];
    // A pass is 256 subroutine calls of some 90 cycles: five or six a frame.
    EXPECT_GE(uint8_t(after - before), 45);
    EXPECT_LE(uint8_t(after - before), 65);
}

TEST(PceFixtures, DemoCardDrawsBackgroundAndSprites) {
    Surface32 s(256, 224);
    PceBoot boot(pce_demo_image());
    ASSERT_EQ(boot.rc, 0);
    boot.frames(30, &s.t);
    std::vector<uint32_t> colours(s.px);
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    EXPECT_GT(colours.size(), 30u);
    EXPECT_EQ(pce_test_width, 256);
    EXPECT_EQ(pce_test_height, 224);
}

}  // namespace
