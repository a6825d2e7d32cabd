// tests/gb/rtc_test.cpp - the cartridge clock: one second per 60 ended
// frames, the carries up to the day counter and its carry bit, settings
// 33-36, and ".tim" between runs.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "app/mach.h"
#include "gb/gb.h"
#include "gb/gbtest.h"
#include "gb/rtc.h"
#include "support/testutil.h"

namespace {

using Regs = std::array<uint8_t, 5>;  // seconds, minutes, hours, day low, day high

Regs regs() {
    Regs r;
    for (int n = 0; n < 5; n++) r[size_t(n)] = gb_rtc_get(n);
    return r;
}

void set_regs(const Regs& r) {
    for (int n = 0; n < 5; n++) gb_rtc_fill(n, r[size_t(n)]);
}

std::vector<uint8_t> clock_image() {
    GbSpec spec;
    spec.type = 0x10;
    spec.ram_code = 0x03;
    return gb_image(spec);
}

class GbClock : public ::testing::Test {
protected:
    std::unique_ptr<GbBoot> boot;
    void SetUp() override {
        boot = std::make_unique<GbBoot>(clock_image());
        ASSERT_EQ(boot->rc, 0);
    }
    void TearDown() override { boot.reset(); }
    static void seconds(int n) {
        for (int f = 0; f < 60 * n; f++) gb_rtc_frame();
    }
};

TEST_F(GbClock, ASecondPassesEverySixtyFrames) {
    struct Case { const char* name; Regs before, after; };
    const Case kCases[] = {
        {"seconds", {10, 0, 0, 0, 0}, {11, 0, 0, 0, 0}},
        {"minute", {59, 0, 0, 0, 0}, {0, 1, 0, 0, 0}},
        {"hour", {59, 59, 5, 0, 0}, {0, 0, 6, 0, 0}},
        {"day", {59, 59, 23, 7, 0}, {0, 0, 0, 8, 0}},
        {"day 256", {59, 59, 23, 255, 0}, {0, 0, 0, 0, 0x01}},
        {"day 511 carries", {59, 59, 23, 255, 0x01}, {0, 0, 0, 0, 0x80}},
        {"the halt bit stays and does not stop the clock", {59, 59, 23, 255, 0x41}, {0, 0, 0, 0, 0xC0}},
        {"the carry clears at the next 256", {59, 59, 23, 255, 0x80}, {0, 0, 0, 0, 0x01}},
        {"seconds above the limit", {75, 3, 0, 0, 0}, {0, 4, 0, 0, 0}},
        {"hours above the limit", {59, 59, 200, 0, 0}, {0, 0, 0, 1, 0}},
        {"the halt bit alone", {0, 0, 0, 0, 0x40}, {1, 0, 0, 0, 0x40}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Line up with the start of a second: frames until the seconds change.
        set_regs({0, 0, 0, 0, 0});
        for (int f = 0; f < 60 && regs()[0] == 0; f++) gb_rtc_frame();
        set_regs(c.before);
        for (int f = 0; f < 59; f++) gb_rtc_frame();
        EXPECT_EQ(regs(), c.before);
        gb_rtc_frame();
        EXPECT_EQ(regs(), c.after);
    }
}

// The frames of the current second start again with a new machine: its
// first second takes 60 frames whatever an earlier clock cartridge left.
TEST_F(GbClock, ANewMachinesFirstSecondTakesSixtyFrames) {
    set_regs({0, 0, 0, 0, 0});
    for (int f = 0; f < 60 && regs()[0] == 0; f++) gb_rtc_frame();  // at the start of a second
    for (int f = 0; f < 30; f++) gb_rtc_frame();
    boot.reset();
    boot = std::make_unique<GbBoot>(clock_image());
    ASSERT_EQ(boot->rc, 0);
    set_regs({0, 0, 0, 0, 0});
    for (int f = 0; f < 59; f++) gb_rtc_frame();
    EXPECT_EQ(regs()[0], 0);
    gb_rtc_frame();
    EXPECT_EQ(regs()[0], 1);
}

TEST_F(GbClock, SettingsReadAndSetTheRegisters) {
    set_regs({0, 0, 0, 0, 0x40});
    gb_set_setting(33, 0x12C);  // low eight bits
    gb_set_setting(34, 45);
    gb_set_setting(35, 23);
    gb_set_setting(36, 0x2FF);  // bit 8 clear, bit 9 (the carry) set
    EXPECT_EQ(regs(), (Regs{0x2C, 45, 23, 0xFF, 0xC0}));
    EXPECT_EQ(gb_get_setting(33), 0x2C);
    EXPECT_EQ(gb_get_setting(34), 45);
    EXPECT_EQ(gb_get_setting(35), 23);
    EXPECT_EQ(gb_get_setting(36), 0x2FF);
    gb_rtc_fill(4, 0x00);
    gb_set_setting(36, 0x3FF);
    EXPECT_EQ(regs()[4], 0x81);
    EXPECT_EQ(gb_get_setting(36), 0x3FF);
    gb_set_setting(36, 0x100);
    EXPECT_EQ(regs()[3], 0x00);
    EXPECT_EQ(regs()[4], 0x01);
    EXPECT_EQ(gb_get_setting(36), 0x100);
}

// Frames end whether drawn or not, at either speed: 60 of them are a second.
TEST_F(GbClock, TheClockRunsOnEmulatedFrames) {
    set_regs({0, 0, 0, 0, 0});
    fw.mach_frame_skip = 3;
    boot->frames(600);
    fw.mach_frame_skip = 0;
    EXPECT_EQ(regs()[0], 10);
}

TEST(GbClockFile, TheTimFileKeepsTheClockBetweenRuns) {
    TempDir dir;
    const std::string image = dir.file("clock.gbc"), tim = dir.file("clock.tim"), base = dir.file("clock");
    write_file(image, clock_image());
    {
        GbBoot boot({}, 0, 0, image.c_str(), base.c_str());
        ASSERT_EQ(boot.rc, 0);
        EXPECT_EQ(regs(), (Regs{0, 0, 0, 0, 0}));
        set_regs({1, 2, 3, 4, 0x41});
    }
    EXPECT_EQ(read_file(tim), (std::vector<uint8_t>{1, 2, 3, 4, 0x41}));
    {
        GbBoot boot({}, 0, 0, image.c_str(), base.c_str());
        ASSERT_EQ(boot.rc, 0);
        EXPECT_EQ(regs(), (Regs{1, 2, 3, 4, 0x41}));
    }
    write_file(tim, std::vector<uint8_t>{30, 20, 10});
    {
        GbBoot boot({}, 0, 0, image.c_str(), base.c_str(), 0);
        ASSERT_EQ(boot.rc, 0);
        EXPECT_EQ(regs(), (Regs{30, 20, 10, 0, 0}));
        set_regs({9, 9, 9, 9, 9});
    }
    EXPECT_EQ(read_file(tim), (std::vector<uint8_t>{30, 20, 10}));  // read, never written without companion writes
}

// Whatever is at the ".tim" path: taken when it holds at most the five
// registers and written back whole, through links; left alone when it
// cannot be taken (a longer one too), and the clock then starts at 0.
TEST(GbClockFile, EveryKindOfTimFile) {
    TempDir dir;
    const std::string image = dir.file("clock.gbc"), tim = dir.file("clock.tim"), base = dir.file("clock");
    write_file(image, clock_image());
    check_battery_files(tim, 5, [&](const std::vector<uint8_t>& end) {
        GbBoot boot({}, 0, 0, image.c_str(), base.c_str());
        if (boot.rc) return std::vector<uint8_t>();
        const Regs start = regs();
        set_regs({end[0], end[1], end[2], end[3], end[4]});
        return std::vector<uint8_t>(start.begin(), start.end());
    });
}

TEST(GbClockFile, CartridgesWithoutAClockHaveNone) {
    GbSpec spec;
    spec.type = 0x13;
    GbBoot boot(gb_image(spec));
    ASSERT_EQ(boot.rc, 0);
    gb_set_setting(33, 5);
    EXPECT_EQ(gb_get_setting(33), 0);
    EXPECT_EQ(gb_get_setting(36), 0);
    EXPECT_EQ(gb_rtc_page(0), nullptr);
    gb_rtc_frame();
}

}  // namespace
