// tests/sfc/machine_test.cpp - the whole machine: frames reaching the host,
// the vblank NMI and the timer IRQ as programs see them, settings routing,
// and images that are damaged or not Super Famicom images at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mach.h"
#include "sfc/cpu.h"
#include "sfc/mem.h"
#include "sfc/sfc.h"
#include "sfc/sfctest.h"
#include "support/testutil.h"

namespace {

// timers.s takes its NMITIMEN, VTIME and HTIME from work RAM before it
// runs, and counts NMIs at $0020 and IRQs at $0022.
struct TimerRun {
    SfcBoot boot{program_image("timers")};
    TimerRun(uint8_t nmitimen, uint16_t vtime, uint16_t htime) {
        uint8_t* w = sfc_mem_wram();
        w[0x10] = nmitimen;
        w[0x12] = uint8_t(vtime);
        w[0x13] = uint8_t(vtime >> 8);
        w[0x14] = uint8_t(htime);
        w[0x15] = uint8_t(htime >> 8);
    }
    uint32_t nmis() const { return wram_word(0x20); }
    uint32_t irqs() const { return wram_word(0x22); }
};

// Counts at each frame hand-over.
std::vector<uint32_t> nmis_seen;
int record_nmis(int width, int height) {
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 222);
    nmis_seen.push_back(wram_word(0x20));
    return 0;
}

TEST(SfcMachine, TheNmiFollowsEachFrameHandOver) {
    nmis_seen.clear();
    SfcBoot boot(program_image("timers"), record_nmis);
    ASSERT_EQ(boot.rc, 0);
    sfc_mem_wram()[0x10] = 0x80;
    boot.frames(10);
    // At hand-over n (from 0) the NMIs of the n frames before it have been taken.
    ASSERT_EQ(nmis_seen.size(), 10u);
    for (uint32_t n = 0; n < 10; n++) EXPECT_EQ(nmis_seen[n], n) << n;
}

TEST(SfcMachine, TimerIrqsPerFrame) {
    struct Case {
        const char* what;
        uint8_t nmitimen;
        uint16_t vtime, htime;
        uint32_t per_frame;
    };
    const std::vector<Case> cases = {
        {"no timer", 0x00, 100, 0, 0},
        {"vertical timer at line 100", 0x20, 100, 0, 1},
        {"vertical timer past the picture", 0x20, 230, 0, 0},
        {"both timers behave as the vertical one", 0x30, 100, 0x100, 1},
        {"horizontal timer: every line from -1 to the last picture line", 0x10, 0, 0x100, 226},
        {"horizontal timer beyond the line", 0x10, 0, 1340, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimerRun run(c.nmitimen, c.vtime, c.htime);
        ASSERT_EQ(run.boot.rc, 0);
        run.boot.frames(2);
        const uint32_t before = run.irqs();
        run.boot.frames(5);
        EXPECT_EQ(run.irqs() - before, 5 * c.per_frame);
        EXPECT_EQ(run.nmis(), 0u);
    }
}

TEST(SfcMachine, SettingsReachTheVideoAndTheSoundUnit) {
    // Defaults: the mode text off, mosaic, layers, voices, echo and tempo keeping on.
    EXPECT_EQ(sfc_get_setting(46), 0);
    for (int id = 47; id <= 71; id++) {
        if (id != 60) {
            EXPECT_EQ(sfc_get_setting(id), 1) << id;
        }
    }
    struct Case {
        int id, value, read;
    };
    for (const Case c : {Case{46, 1, 1}, Case{59, 0, 0}, Case{61, 0, 0}, Case{70, 0, 0}, Case{71, 0, 0},
                         Case{60, 5, 0}, Case{72, 5, 0}, Case{45, 5, 0}, Case{73, 5, 0}}) {
        sfc_set_setting(c.id, c.value);
        EXPECT_EQ(sfc_get_setting(c.id), c.read) << c.id;
    }
    sfc_set_setting(46, 0);
    for (int id : {59, 61, 70, 71}) sfc_set_setting(id, 1);
}

TEST(SfcMachine, ResetStartsTheProgramAgain) {
    SfcBoot boot(program_image("timers"));
    ASSERT_EQ(boot.rc, 0);
    sfc_mem_wram()[0x10] = 0x80;
    boot.frames(3);
    ASSERT_NE(sfc_cpu_get_pc24(), 0x008000u);
    sfc_mem_wram()[0x1234] = 0x77;
    sfc_reset();
    EXPECT_EQ(sfc_cpu_get_pc24(), 0x008000u);
    EXPECT_EQ(sfc_cpu_get_p(), 0x134u);
    EXPECT_EQ(sfc_mem_wram()[0x1234], 0x77) << "work RAM survives a reset";
    boot.frames(3);
    EXPECT_GE(wram_word(0x20), 1u) << "the program runs again and takes NMIs";
}

// ---------------------------------------------------------------------------
// Damaged images start a machine that runs, or fail their init; never more.

TEST(SfcImages, DamagedImagesFailOrRun) {
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        bool starts;
    };
    Cart cut(0x8000);
    std::vector<uint8_t> truncated(cut.rom.begin(), cut.rom.begin() + 0x7FD0);
    const std::vector<Case> cases = {
        {"a header cut short", truncated, true},
        {"8 KB of zeros", std::vector<uint8_t>(8192, 0), true},
        {"64 KB of random bytes", random_bytes(0x10000, 1), true},
        {"100 random bytes", random_bytes(100, 2), true},
        {"3 random bytes", random_bytes(3, 3), true},
        {"a 512-byte copier header alone", random_bytes(512, 4), false},
        {"an empty image", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SfcBoot boot(c.image);
        EXPECT_EQ(boot.rc, c.starts ? 0 : -1);
        if (boot.rc == 0) boot.frames(3);
    }
}

TEST(SfcImages, RandomImagesRunAFewFrames) {
    for (uint32_t seed = 10; seed < 26; seed++) {
        SCOPED_TRACE(seed);
        std::vector<uint8_t> image = random_bytes(0x20000, seed);
        // Reset vectors into work RAM and ROM alike; the rest is chance.
        SfcBoot boot(image);
        ASSERT_EQ(boot.rc, 0);
        boot.frames(2);
    }
}

TEST(SfcImages, UnusableImagesShowInitErrorAndTheBuiltInGame) {
    TempDir dir;
    const std::string bad = dir.file("bad.smc");
    write_file(bad, random_bytes(512, 9));
    int status = -1;
    const Ppm game = run_headless("smc", bad, false, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(game.header, "P6\n256 222 5\n") << "the built-in game's picture, not the Super Famicom's";
    EXPECT_FALSE(game.rgb.empty());
    // A random image named .smc runs as a Super Famicom and shows its (black) picture.
    const std::string noise = dir.file("noise.smc");
    write_file(noise, random_bytes(0x8000, 11));
    const Ppm p = run_headless("smc", noise, false, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(p.header, "P6\n256 222 5\n");
    EXPECT_EQ(p.rgb.size(), size_t(256 * 222 * 3));
}

}  // namespace
