// tests/fc/state_test.cpp - the state file: layout, round trips, and damaged
// or hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "app/fio.h"
#include "app/mach.h"
#include "fc/cart.h"
#include "fc/cpu.h"
#include "fc/fc.h"
#include "fc/fctest.h"
#include "fc/machine.h"
#include "fc/ppu.h"
#include "support/testutil.h"

namespace {

// Offsets of the sections in a state file.
constexpr size_t kHeader = 36;
constexpr size_t kCpu = kHeader + 4;
constexpr size_t kMem = kCpu + 11 + 17;
constexpr size_t kMemPages = kMem + 14 + 2048 + 32768 + 8192 + 8192;
constexpr size_t kVideo = kMemPages + 34 * 4;
constexpr size_t kSound = kVideo + 13 + 8524;
constexpr size_t kPad = kSound + 13 + 452;
constexpr size_t kEnd = kPad + 11 + 14;

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

class FcState : public ::testing::Test {
   protected:
    void SetUp() override {
        image = dir.file("demo.nes");
        write_file(image, nrom_demo_image());
        boot = std::make_unique<FcBoot>(std::vector<uint8_t>{}, 2u, image.c_str(), nullptr);
        ASSERT_EQ(boot->rc, 0);
        boot->frames(20);
    }
    std::vector<uint8_t> save() { return save_state_file(dir, fc_save_state); }
    int load(const std::vector<uint8_t>& bytes) { return load_state_file(dir, bytes, fc_load_state); }
    TempDir dir;
    std::string image;
    std::unique_ptr<FcBoot> boot;
};

TEST_F(FcState, LayoutHeaderAndSectionTags) {
    std::vector<uint8_t> s = save();
    ASSERT_EQ(s.size(), kEnd);
    auto text = [&](size_t at, size_t n) { return std::string(s.begin() + long(at), s.begin() + long(at + n)); };
    EXPECT_EQ(text(0, kHeader), "QUOX FAMICOM State File Version 0.27");
    EXPECT_EQ(int32_t(u32_at(s, kHeader)), fc_current_line());
    EXPECT_EQ(text(kCpu, 11), "FAMICOM CPU");
    EXPECT_EQ(text(kMem, 14), "FAMICOM Memory");
    EXPECT_EQ(text(kVideo, 13), "FAMICOM Video");
    EXPECT_EQ(text(kSound, 13), "FAMICOM Sound");
    EXPECT_EQ(text(kPad, 11), "FAMICOM Pad");
    // Page indexes of a 32 KB mapper-0 image: RAM 2048, battery RAM
    // 2056-2059, PRG banks 0 and 1 in 2 KB steps.
    for (int n = 0; n < 12; n++) EXPECT_EQ(u32_at(s, kMemPages + 4 * size_t(n)), 2048u) << n;
    for (int n = 12; n < 16; n++) EXPECT_EQ(u32_at(s, kMemPages + 4 * size_t(n)), 2056u + uint32_t(n - 12)) << n;
    for (int n = 16; n < 32; n++) EXPECT_EQ(u32_at(s, kMemPages + 4 * size_t(n)), uint32_t(n - 16)) << n;
    EXPECT_EQ(u32_at(s, kMemPages + 32 * 4), 0u);  // CHR-ROM bank 0, both halves
    EXPECT_EQ(u32_at(s, kMemPages + 33 * 4), 1u);
}

TEST_F(FcState, SaveLoadSaveGivesTheSameBytes) {
    std::vector<uint8_t> first = save();
    const std::vector<uint8_t> ram(fc_pages.ram, fc_pages.ram + 2048);
    const uint16_t pc = fc_cpu_regs()->pc;
    boot->frames(7);
    ASSERT_NE(save(), first);
    ASSERT_EQ(load(first), 0);
    EXPECT_EQ(std::vector<uint8_t>(fc_pages.ram, fc_pages.ram + 2048), ram);
    EXPECT_EQ(fc_cpu_regs()->pc, pc);
    EXPECT_EQ(save(), first);
    // The machine goes on from the loaded state exactly as from the saved one.
    boot->frames(5);
    std::vector<uint8_t> a = save();
    ASSERT_EQ(load(first), 0);
    boot->frames(5);
    EXPECT_EQ(save(), a);
}

TEST(FcStateSections, ASectionCutShortLeavesItsUnitAndTheLaterOnesAsTheyWere) {
    // A file from 9 frames ago, cut inside one section: the sections before
    // it are loaded, that unit and every later one keep the running state,
    // and so does the line counter of the header, which goes with the whole
    // file. The MMC3 cartridge ends its memory section with the mapper's words.
    TempDir dir;
    for (const auto& [name, image] : {std::pair<const char*, std::vector<uint8_t>>{"NROM demo", nrom_demo_image()},
                                      {"MMC3", mmc3_irq_image()}}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file("cart.nes");
        write_file(path, image);
        FcBoot m({}, 2u, path.c_str(), nullptr);
        ASSERT_EQ(m.rc, 0);
        m.frames(12);
        const std::vector<uint8_t> old = save_state_file(dir, fc_save_state);
        m.frames(9);
        const std::vector<uint8_t> now = save_state_file(dir, fc_save_state);
        ASSERT_EQ(old.size(), now.size());
        std::vector<size_t> starts = {0};
        for (const std::string tag : {"FAMICOM CPU", "FAMICOM Memory", "FAMICOM Video", "FAMICOM Sound", "FAMICOM Pad"})
            starts.push_back(size_t(std::search(old.begin(), old.end(), tag.begin(), tag.end()) - old.begin()));
        starts.push_back(old.size());
        for (size_t k = 0; k + 1 < starts.size(); k++) {
            for (size_t cut : {starts[k] + 3, starts[k] + 13, starts[k + 1] - 1}) {
                SCOPED_TRACE(testing::Message() << "section " << k << ", cut at " << cut);
                ASSERT_EQ(load_state_file(dir, now, fc_load_state), 0);
                EXPECT_EQ(load_state_file(dir, std::vector<uint8_t>(old.begin(), old.begin() + long(cut)),
                                          fc_load_state),
                          -1);
                std::vector<uint8_t> expect = now;
                const size_t loaded_end = std::max(starts[k], kCpu);
                std::copy(old.begin() + long(kCpu), old.begin() + long(loaded_end), expect.begin() + long(kCpu));
                EXPECT_TRUE(save_state_file(dir, fc_save_state) == expect);
            }
        }
        m.frames(2);
    }
}

TEST_F(FcState, AnotherHeaderChangesNothing) {
    std::vector<uint8_t> s = save();
    boot->frames(3);
    std::vector<uint8_t> now = save();
    s[35] = '8';  // Version 0.28
    EXPECT_EQ(load(s), -1);
    EXPECT_EQ(save(), now);
}

TEST_F(FcState, TruncatedFilesFail) {
    std::vector<uint8_t> s = save();
    for (size_t cut : {size_t(10), kHeader + 2, kCpu + 5, kMem + 100, kMemPages + 7, kVideo + 5000, kSound + 100,
                       kPad + 12, kEnd - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(load(std::vector<uint8_t>(s.begin(), s.begin() + long(cut))), -1);
        boot->frames(2);  // and the machine runs on
    }
}

TEST_F(FcState, HostileFieldsAreRefusedOrMasked) {
    const std::vector<uint8_t> good = save();
    std::vector<uint8_t> s = good;
    // Line counter outside -2 ... 260: the file is refused.
    for (int32_t line : {-3, 261, 100000}) {
        put_u32(s, kHeader, uint32_t(line));
        EXPECT_EQ(load(s), -1) << line;
    }
    s = good;
    // Page indexes that run past a buffer (RAM + 2 KB, trainer without one,
    // PRG bank 2 of two) or past the table leave their pages alone.
    uint8_t* const before[4] = {fc_pages.page[0], fc_pages.page[14], fc_pages.page[16], fc_pages.page[31]};
    put_u32(s, kMemPages + 0 * 4, 2049);
    put_u32(s, kMemPages + 14 * 4, 2064);
    put_u32(s, kMemPages + 16 * 4, 16);
    put_u32(s, kMemPages + 31 * 4, 0xFFFFFFFF);
    put_u32(s, kMemPages + 32 * 4, 522);          // pattern half past the table
    put_u32(s, kMemPages + 33 * 4, 2 * 200);      // CHR-ROM bank 200 of one
    // Video: nametable page 9, VRAM address beyond 14 bits, halves and select.
    const size_t v = kVideo + 13 + 8192 + 256;
    put_u32(s, v, 9);
    put_u32(s, v + 32 + 12, 0xFFFFFFFF);  // nametable select
    put_u32(s, v + 32 + 16, 7);           // sprite half
    put_u32(s, v + 32 + 20, 0x100);       // background half
    s[v + 32 + 24 + 6 + 4] = 0xFF;        // VRAM address low
    s[v + 32 + 24 + 6 + 5] = 0xFF;        // and high byte
    // Sound: waveform index 99 and a position beyond any waveform.
    put_u32(s, kSound + 13, 99);
    put_u32(s, kSound + 13 + 4, 0x7FFFFFFF);
    // Pads: shift index 200.
    put_u32(s, kPad + 11 + 2, 200);
    ASSERT_EQ(load(s), 0);
    EXPECT_EQ(fc_pages.page[0], before[0]);
    EXPECT_EQ(fc_pages.page[14], before[1]);
    EXPECT_EQ(fc_pages.page[16], before[2]);
    EXPECT_EQ(fc_pages.page[31], before[3]);
    EXPECT_LT(fc_ppu_read_reg(0x2000) & 3, 4u);
    for (int i = 0; i < 9; i++) EXPECT_EQ(fc_io_read(0x4016) & 0xFE, 0x80u);
    boot->frames(3);  // runs, and the sanitizers see no stray access
}

TEST_F(FcState, DamagedFilesNeverBreakTheMachine) {
    const std::vector<uint8_t> good = save();
    uint32_t seed = 99;
    auto rnd = [&] { return (seed = seed * 1103515245 + 12345) >> 8; };
    for (int round = 0; round < 40; round++) {
        std::vector<uint8_t> s = good;
        // Damage the fields after the big memory blocks, where the indexes are.
        for (int i = 0; i < 24; i++) {
            size_t at = kMemPages + rnd() % (kEnd - kMemPages);
            s[at] = uint8_t(rnd());
        }
        if (round % 5 == 0) s.resize(kMemPages + rnd() % (kEnd - kMemPages));
        load(s);
        boot->frames(1);
    }
    EXPECT_EQ(load(good), 0);
}

}  // namespace
