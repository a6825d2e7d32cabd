// tests/gb/state_test.cpp - machine states: save, load and save again give
// the same bytes, the header and section tags lie at their offsets, and a
// damaged or hostile state is refused before any field is used.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/mach.h"
#include "app/section.h"
#include "gb/cpu.h"
#include "gb/gb.h"
#include "gb/gbtest.h"
#include "gb/machine.h"
#include "support/testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Offsets in the state of a clock cartridge with four RAM banks.
constexpr size_t kModel = 36, kSpeed = 40, kHighPage = 44, kCpu = 556;
constexpr size_t kMemory = kCpu + 11 + 20;
constexpr size_t kPages = kMemory + 14 + 4 * 8192 + 2 * 8192 + 32768;
constexpr size_t kMbc = kPages + 16 * 4;
constexpr size_t kClock = kMbc + 5 * 4;
constexpr size_t kVideo = kClock + 5;
constexpr size_t kSound = kVideo + 469;
constexpr size_t kPad = kSound + 541;
constexpr size_t kEnd = kPad + 22;

// A colour program on a clock cartridge that touches every part: RAM and
// clock, VRAM bank 1, work RAM bank 3, a colour palette, the timer, the
// joypad select, then the speed switch; RAM bank 2 stays mapped.
std::vector<uint8_t> busy_image() {
    GbAsm a;
    a.ldh(0xFF, 0x00);
    a.b({0x3E, 0x0A, 0xEA, 0x00, 0x00});          // RAM enable
    a.b({0x3E, 0x02, 0xEA, 0x00, 0x40});          // RAM bank 2
    a.b({0x3E, 0x77, 0xEA, 0x34, 0xA1});          // LD (0xA134),A
    a.ldh(0x4F, 0x01).b({0x3E, 0x55, 0xEA, 0x10, 0x80});  // VBK 1; LD (0x8010),A
    a.ldh(0x70, 0x03).b({0x3E, 0x66, 0xEA, 0x20, 0xD0});  // SVBK 3; LD (0xD020),A
    a.ldh(0x68, 0x80).ldh(0x69, 0x1F).ldh(0x69, 0x00);    // palette 0 colour 0 := red
    a.ldh(0x07, 0x05).ldh(0x80, 0xAB).ldh(0x00, 0x20).ldh(0x01, 0x3C);
    a.ldh(0x4D, 0x01).b({0x10, 0x00});            // STOP: double speed
    a.at("loop").b({0x04, 0x03}).jr(0x18, "loop");  // INC B; INC BC
    GbSpec spec;
    spec.type = 0x10;
    spec.ram_code = 0x03;
    spec.cgb = 0x80;
    return gb_image(spec, a);
}

// States are written only for an image read from a file.
class GbState : public ::testing::Test {
protected:
    TempDir dir;
    std::string image = dir.file("busy.gbc");
    std::string base = dir.file("busy");
    std::unique_ptr<GbBoot> boot;
    void start() {
        boot.reset();  // one machine at a time: the old one ends first
        boot = std::make_unique<GbBoot>(Bytes{}, 2, 0, image.c_str(), base.c_str(), 0);
        ASSERT_EQ(boot->rc, 0);
    }
    void SetUp() override {
        write_file(image, busy_image());
        start();
        boot->frames(3);
    }
    void TearDown() override { boot.reset(); }
    Bytes save() { return save_state_file(dir, gb_save_state); }
    int load(const Bytes& b) { return load_state_file(dir, b, gb_load_state); }
};

std::string text(const Bytes& b, size_t at, size_t n) { return std::string(b.begin() + long(at), b.begin() + long(at + n)); }

TEST_F(GbState, SaveLoadAndSaveAgainGiveTheSameBytes) {
    const Bytes first = save();
    ASSERT_EQ(first.size(), kEnd);
    boot->frames(2);  // the machine moves on
    EXPECT_NE(save(), first);
    ASSERT_EQ(load(first), 0);
    EXPECT_EQ(save(), first);
    // A fresh machine of the same cartridge, at normal speed, takes it too
    // and runs on at 72 clocks per tick.
    start();
    EXPECT_EQ(gb_core.tick_length, 36);
    ASSERT_EQ(load(first), 0);
    EXPECT_EQ(gb_core.tick_length, 72);
    EXPECT_EQ(save(), first);
    EXPECT_EQ(gb_peek(0xA134), 0x77);
    EXPECT_EQ(gb_peek(0x8010), 0x55);
    EXPECT_EQ(gb_peek(0xD020), 0x66);
    EXPECT_EQ(gb_peek(0xFF80), 0xAB);
    boot->frames(2);
}

TEST_F(GbState, TheHeaderAndTheSectionsLieAtTheirOffsets) {
    const Bytes s = save();
    ASSERT_EQ(s.size(), kEnd);
    EXPECT_EQ(text(s, 0, 36), "QUOX GAMEBOY State File Version 0.27");
    EXPECT_EQ(le_u32(&s[kModel]), gb_core.model);
    EXPECT_EQ(le_u32(&s[kModel]), uint32_t(GB_MODEL_COLOR));
    EXPECT_EQ(le_u32(&s[kSpeed]), 2u);
    EXPECT_EQ(s[kHighPage + 0x180], 0xAB);  // 0xFF80
    EXPECT_EQ(s[kHighPage + 0x107], 0x05);  // TAC
    EXPECT_EQ(text(s, kCpu, 11), "GAMEBOY CPU");
    EXPECT_EQ(le_u16(&s[kCpu + 11]), gb_regs.pc);
    EXPECT_EQ(s[kCpu + 11 + 19], gb_core.ie_reg);
    EXPECT_EQ(text(s, kMemory, 14), "GAMEBOY Memory");
    EXPECT_EQ(s[kMemory + 14 + 2 * 8192 + 0x134], 0x77);            // RAM bank 2
    EXPECT_EQ(s[kMemory + 14 + 4 * 8192 + 8192 + 0x10], 0x55);      // VRAM bank 1
    EXPECT_EQ(s[kMemory + 14 + 6 * 8192 + 3 * 4096 + 0x20], 0x66);  // work RAM bank 3
    EXPECT_EQ(le_u32(&s[kPages + 4 * 10]), 1028u);  // 0xA000: RAM bank 2
    EXPECT_EQ(le_u32(&s[kPages + 4 * 11]), 1029u);
    EXPECT_EQ(le_u32(&s[kPages + 4 * 13]), 1543u);  // 0xD000: work RAM bank 3
    EXPECT_EQ(le_u32(&s[kPages + 4 * 8]), 1538u);   // 0x8000: VRAM bank 1
    EXPECT_EQ(le_u32(&s[kMbc + 16]), 0u);           // clock_select
    EXPECT_EQ(text(s, kVideo, 13), "GAMEBOY Video");
    EXPECT_EQ(le_u16(&s[kVideo + 341]), 0x001F);    // background palette 0, colour 0
    EXPECT_EQ(text(s, kSound, 13), "GAMEBOY Sound");
    EXPECT_EQ(text(s, kPad, 11), "GAMEBOY Pad");
    EXPECT_EQ(le_u32(&s[kPad + 12]), 2u);  // P1 select
    EXPECT_EQ(s[kPad + 20], 0x3C);         // SB
}

// Every field that could reach past a table, misdirect a write or stop the
// machine is checked: such a state is refused, and the machine runs on.
TEST_F(GbState, DamagedStatesAreRefused) {
    const Bytes good = save();
    ASSERT_EQ(good.size(), kEnd);
    struct Case { const char* name; size_t at; std::vector<uint8_t> bytes; };
    const Case kCases[] = {
        {"tag", 5, {'X'}},
        {"model above its bits", kModel, {8}},
        {"speed 0", kSpeed, {0}},
        {"speed 3", kSpeed, {3}},
        {"CPU tag", kCpu, {'g'}},
        {"carry 2", kCpu + 11 + 11, {2}},
        {"memory tag", kMemory + 3, {'?'}},
        {"page past the pool", kPages, {0x0E, 0x06, 0, 0}},
        {"page index huge", kPages + 4 * 5, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"ROM bank 0 page moved", kPages, {4, 0, 0, 0}},
        {"ROM bank not present", kPages + 4 * 4, {0x00, 0x02, 0, 0}},
        {"ROM pages out of order", kPages + 4 * 5, {4, 0, 0, 0}},
        {"ROM page as VRAM", kPages + 4 * 8, {4, 0, 0, 0}},
        {"work RAM as ROM", kPages + 4 * 4, {0x04, 0x06, 0, 0}},
        {"ROM mapped as cartridge RAM", kPages + 4 * 10, {4, 0, 0, 0}},
        {"RAM bank not present", kPages + 4 * 10, {0x10, 0x04, 0, 0, 0x11, 0x04, 0, 0}},
        {"RAM pages out of order", kPages + 4 * 11, {0x04, 0x04, 0, 0}},
        {"a clock page as RAM", kPages + 4 * 10, {0x08, 0x04, 0, 0, 0x09, 0x04, 0, 0}},
        {"VRAM page as work RAM", kPages + 4 * 13, {0x00, 0x06, 0, 0}},
        {"high page moved", kPages + 4 * 15, {0x04, 0x06, 0, 0}},
        {"clock select 7", kMbc + 16, {7}},
        {"clock select 13", kMbc + 16, {13}},
        {"clock select against the pages", kMbc + 16, {8}},
        {"video tag", kVideo, {'x'}},
        {"drawing target past the picture", kVideo + 13, {144}},
        {"drawing target below -1", kVideo + 13, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"line tick 12", kVideo + 17, {12}},
        {"line tick negative", kVideo + 17, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"sound tag", kSound + 12, {'D'}},
        {"a waveform past the seven", kSound + 45 + 96 * 2, {7}},
        {"pad tag", kPad + 1, {'a'}},
        {"P1 select 4", kPad + 12, {4}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        for (size_t i = 0; i < c.bytes.size(); i++) bad[c.at + i] = c.bytes[i];
        EXPECT_EQ(load(bad), -1);
        boot->frames(1);
    }
    // Cut short anywhere: refused.
    for (size_t n : {size_t(0), size_t(20), size_t(36), size_t(100), kCpu, kCpu + 20, kMemory + 100, kPages + 10,
                     kClock + 2, kVideo + 300, kSound + 540, kPad + 21}) {
        SCOPED_TRACE(n);
        EXPECT_NE(load(Bytes(good.begin(), good.begin() + long(n))), 0);
        boot->frames(1);
    }
    // Random bytes behind a good header.
    for (uint32_t seed = 1; seed <= 8; seed++) {
        Bytes bad(good.begin(), good.begin() + long(kCpu));
        uint32_t x = seed;
        for (size_t i = kCpu; i < kEnd; i++) bad.push_back(uint8_t((x = x * 1103515245 + 12345) >> 16));
        EXPECT_EQ(load(bad), -1);
        boot->frames(1);
    }
    ASSERT_EQ(load(good), 0);
    EXPECT_EQ(save(), good);
    // A clock register in the window with its select is a state like any other.
    Bytes clock = good;
    for (size_t slot : {size_t(10), size_t(11)}) le_put_u32(&clock[kPages + 4 * slot], 1032 + 3);
    clock[kMbc + 16] = 8 + 3;
    ASSERT_EQ(load(clock), 0);
    EXPECT_EQ(gb_peek(0xA000), gb_peek(0xBFFF));
    EXPECT_EQ(save(), clock);
}

// Controller registers are cut to the bits the controller has.
TEST(GbStateMbc, LoadedControllerRegistersAreMasked) {
    TempDir dir;
    GbSpec spec;
    spec.type = 0x01;  // MBC1
    spec.rom_code = 0x05;
    const std::string image = dir.file("mbc1.gb");
    write_file(image, gb_image(spec));
    GbBoot boot({}, 0, 0, image.c_str(), dir.file("mbc1").c_str(), 0);
    ASSERT_EQ(boot.rc, 0);
    Bytes s = save_state_file(dir, gb_save_state);
    const size_t mbc = kCpu + 31 + 14 + 8192 + 2 * 8192 + 32768 + 64;
    ASSERT_EQ(s.size(), mbc + 20 + 469 + 541 + 22);
    for (int i = 0; i < 20; i++) s[mbc + size_t(i)] = 0xFF;
    s[mbc + 16] = s[mbc + 17] = s[mbc + 18] = s[mbc + 19] = 0;  // clock_select 0
    ASSERT_EQ(load_state_file(dir, s, gb_load_state), 0);
    const Bytes again = save_state_file(dir, gb_save_state);
    EXPECT_EQ(le_u32(&again[mbc]), 1u);
    EXPECT_EQ(le_u32(&again[mbc + 4]), 0x60u);
    EXPECT_EQ(le_u32(&again[mbc + 8]), 0x1Fu);
    EXPECT_EQ(le_u32(&again[mbc + 12]), 7u);
    gb_poke(0x2000, 0x1F);  // bank 0x1F of 64 in mode 1
    EXPECT_EQ(gb_peek(0x4000), 0x1F);
}

}  // namespace
