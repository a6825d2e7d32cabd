// tests/gb/mem_test.cpp - cartridges: header sizes and refused types, the
// bank controllers as tables of writes per type, the colour models' VRAM
// and work-RAM banks, and battery RAM in ".sav".
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "app/mach.h"
#include "gb/gb.h"
#include "gb/gbtest.h"
#include "gb/machine.h"
#include "gb/mem.h"
#include "support/testutil.h"

namespace {

using Writes = std::vector<std::pair<uint32_t, uint8_t>>;

// The ROM bank at 0x4000 by its marker; the RAM bank at 0xA000 by the
// marker 0x80 + k written into each bank first.
int rom_bank_shown() { return gb_peek(0x4000) | gb_peek(0x4001) << 8; }
int ram_bank_shown() { return gb_peek(0xA000) == gb_peek(0xB000) ? gb_peek(0xA000) - 0x80 : -99; }

void mark_ram_banks(int banks) {
    for (int k = 0; k < banks; k++) {
        gb_select_ram_bank(k);
        gb_poke(0xA000, uint8_t(0x80 + k));
        gb_poke(0xB000, uint8_t(0x80 + k));
    }
    gb_mem_reset();
}

TEST(GbCart, HeaderSizesAndShortImages) {
    struct Case { uint8_t rom_code; int banks; bool loads; };
    const Case kCases[] = {
        {0x00, 2, true},  {0x00, 1, false},  {0x05, 64, true},  {0x05, 63, false}, {0x09, 2, true},
        {0x52, 72, true}, {0x52, 71, false}, {0x54, 96, true},  {0x07, 256, true}, {0x01, 8, true},
        {0x08, 512, false},  // 8 MB: its pages do not fit the page pool
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "code " << int(c.rom_code) << ", " << c.banks << " banks");
        GbSpec spec;
        spec.type = 0x19;  // MBC5 reaches every bank
        spec.rom_code = c.rom_code;
        spec.banks = c.banks;
        GbBoot boot(gb_image(spec));
        EXPECT_EQ(boot.rc, c.loads ? 0 : -1);
        if (boot.rc) continue;
        // The declared count decides the wrap, not the image size.
        const int declared = gb_declared_banks(c.rom_code);
        gb_poke(0x2000, uint8_t((declared + 1) & 0xFF));
        gb_poke(0x3000, uint8_t((declared + 1) >> 8));
        EXPECT_EQ(rom_bank_shown(), 1);
    }
    for (size_t size : {size_t(0), size_t(16), size_t(0x3FFF)}) {
        GbBoot boot(std::vector<uint8_t>(size, 0));
        EXPECT_EQ(boot.rc, -1) << size;
    }
}

TEST(GbCart, OnlyKnownTypesLoad) {
    for (int type : {0x00, 0x01, 0x02, 0x03, 0x05, 0x06, 0x08, 0x09, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x19, 0x1A,
                     0x1B, 0x1C, 0x1D, 0x1E}) {
        GbSpec spec;
        spec.type = uint8_t(type);
        GbBoot boot(gb_image(spec));
        EXPECT_EQ(boot.rc, 0) << type;
    }
    for (int type : {0x04, 0x07, 0x0B, 0x0D, 0x14, 0x20, 0x22, 0xFC, 0xFE, 0xFF}) {
        GbSpec spec;
        spec.type = uint8_t(type);
        GbBoot boot(gb_image(spec));
        EXPECT_EQ(boot.rc, -1) << type;
    }
}

// Each controller as a table: writes from reset, then the ROM bank at
// 0x4000 and the RAM bank (or clock register) at 0xA000.
TEST(GbCart, BankControllersSwitchAsTheirTablesSay) {
    struct Case {
        const char* name;
        uint8_t type, rom_code, ram_code;
        Writes writes;
        int rom, ram;
    };
    const Case kCases[] = {
        {"none ignores writes", 0x00, 0x00, 0x00, {{0x2000, 3}, {0x4000, 1}}, 1, 0},
        {"MBC1 bank 0 is 1", 0x01, 0x05, 0x00, {{0x2000, 0}}, 1, 0},
        {"MBC1 low bits", 0x01, 0x05, 0x00, {{0x2000, 0x25}}, 5, 0},
        {"MBC1 mode 0 high bits, then low 0", 0x01, 0x05, 0x00, {{0x4000, 1}, {0x2000, 0}}, 0x20, 0},
        {"MBC1 mode 0 high and low", 0x01, 0x05, 0x00, {{0x4000, 1}, {0x2000, 3}}, 0x23, 0},
        {"MBC1 wraps past its banks", 0x01, 0x05, 0x00, {{0x2000, 0x1F}, {0x4000, 3}}, 63, 0},
        {"MBC1 mode write remaps nothing", 0x03, 0x05, 0x03, {{0x2000, 5}, {0x6000, 1}}, 5, 0},
        {"MBC1 mode 1 maps RAM", 0x03, 0x05, 0x03, {{0x6000, 1}, {0x2000, 5}, {0x4000, 2}}, 5, 2},
        {"MBC1 mode 1 low bits alone", 0x03, 0x05, 0x03, {{0x6000, 1}, {0x4000, 1}, {0x2000, 3}}, 3, 1},
        {"MBC1 mode 0 keeps RAM bank 0", 0x03, 0x05, 0x03, {{0x4000, 1}, {0x2000, 2}}, 0x22, 0},
        {"MBC2 needs address bit 8", 0x05, 0x03, 0x00, {{0x2100, 3}}, 3, 0},
        {"MBC2 ignores 0x2000", 0x05, 0x03, 0x00, {{0x2000, 3}}, 1, 0},
        {"MBC2 bank 0 is 1", 0x05, 0x03, 0x00, {{0x2100, 0x10}}, 1, 0},
        {"MBC2 high region", 0x05, 0x03, 0x00, {{0x3F00, 0x07}}, 7, 0},
        {"MBC2 not at 0x4100", 0x05, 0x03, 0x00, {{0x4100, 0x07}}, 1, 0},
        {"MBC3 bank 0 is 1", 0x11, 0x06, 0x00, {{0x2000, 0x80}}, 1, 0},
        {"MBC3 seven bits", 0x11, 0x06, 0x00, {{0x2000, 0xFF}}, 127, 0},
        {"MBC3 RAM", 0x13, 0x06, 0x03, {{0x4000, 2}}, 1, 2},
        {"MBC3 RAM two bits", 0x13, 0x06, 0x03, {{0x4000, 0x07}}, 1, 3},
        {"MBC3 without clock: 0x08 is RAM 0", 0x13, 0x06, 0x03, {{0x4000, 1}, {0x4000, 0x08}}, 1, 0},
        {"MBC3 clock: 0x02 is RAM 2", 0x10, 0x06, 0x03, {{0x4000, 0x08}, {0x4000, 0x02}}, 1, 2},
        {"MBC5 bank 0 can be mapped", 0x19, 0x05, 0x00, {{0x2000, 0}}, 0, 0},
        {"MBC5 bank 65 of 64 is 1", 0x19, 0x05, 0x00, {{0x2000, 0x41}}, 1, 0},
        {"MBC5 eight bits", 0x19, 0x07, 0x00, {{0x2000, 0xFF}}, 255, 0},
        {"MBC5 ninth bit", 0x19, 0x07, 0x00, {{0x2000, 0x05}, {0x3000, 0x01}}, 0x105 % 256, 0},
        {"MBC5 ninth bit only bit 0", 0x19, 0x03, 0x00, {{0x3000, 0xFE}, {0x2000, 0x03}}, 3, 0},
        {"MBC5 RAM four bits", 0x1B, 0x03, 0x04, {{0x4000, 0x0F}}, 1, 15},
        {"MBC5 RAM at 0x5000", 0x1B, 0x03, 0x04, {{0x5000, 0x13}}, 1, 3},
        {"MBC5 rumble: bit 3 is the motor", 0x1E, 0x03, 0x04, {{0x4000, 0x0B}}, 1, 3},
        {"MBC5 rumble ROM", 0x1C, 0x03, 0x00, {{0x2000, 0x06}}, 6, 0},
        {"RAM enable is not modelled", 0x03, 0x05, 0x03, {{0x0000, 0x00}, {0x0000, 0x0A}}, 1, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GbSpec spec;
        spec.type = c.type;
        spec.rom_code = c.rom_code;
        spec.ram_code = c.ram_code;
        GbBoot boot(gb_image(spec));
        ASSERT_EQ(boot.rc, 0);
        const int ram_banks = c.ram_code == 3 ? 4 : c.ram_code == 4 ? 16 : 1;
        mark_ram_banks(ram_banks);
        for (const auto& w : c.writes) gb_poke(w.first, w.second);
        EXPECT_EQ(rom_bank_shown(), c.rom);
        EXPECT_EQ(ram_bank_shown(), c.ram);
        gb_poke(0xA123, 0x5C);  // cartridge RAM is always writable
        EXPECT_EQ(gb_peek(0xA123), 0x5C);
    }
}

// MBC3 with clock: 0x08-0x0C show a clock register on all of 0xA000-0xBFFF,
// 0x0D-0x0F change nothing; a write there fills the register.
TEST(GbCart, TheClockRegistersShowInTheRamWindow) {
    GbSpec spec;
    spec.type = 0x10;
    spec.ram_code = 0x03;
    GbBoot boot(gb_image(spec));
    ASSERT_EQ(boot.rc, 0);
    mark_ram_banks(4);
    gb_set_setting(33, 0x2A);
    gb_set_setting(35, 0x11);
    gb_poke(0x4000, 0x08);
    EXPECT_EQ(gb_peek(0xA000), 0x2A);
    EXPECT_EQ(gb_peek(0xBFFF), 0x2A);
    gb_poke(0x4000, 0x0D);
    EXPECT_EQ(gb_peek(0xA000), 0x2A);
    gb_poke(0x4000, 0x0A);
    EXPECT_EQ(gb_peek(0xA555), 0x11);
    gb_poke(0x4000, 0x08);
    gb_poke(0xB123, 0x30);
    for (uint32_t a : {0xA000u, 0xA001u, 0xB123u, 0xBFFFu}) EXPECT_EQ(gb_peek(a), 0x30) << a;
    EXPECT_EQ(gb_get_setting(33), 48);
    gb_poke(0x4000, 0x01);
    EXPECT_EQ(ram_bank_shown(), 1);
    gb_poke(0xA000, 0x01);  // RAM again, not the clock
    EXPECT_EQ(gb_get_setting(33), 48);
}

// A clock cartridge keeps at most four RAM banks (its ".sav" below), so the
// clock registers never share a place with RAM.
TEST(GbCart, ClockWritesStayOutOfRam) {
    GbSpec spec;
    spec.type = 0x10;
    spec.ram_code = 0x04;  // declares 16 banks
    GbBoot boot(gb_image(spec));
    ASSERT_EQ(boot.rc, 0);
    mark_ram_banks(4);
    for (int n = 0; n < 5; n++) {
        gb_poke(0x4000, uint8_t(0x08 + n));
        gb_poke(0xA000, uint8_t(0x10 + n));
    }
    for (int k = 0; k < 4; k++) {
        gb_poke(0x4000, uint8_t(k));
        EXPECT_EQ(ram_bank_shown(), k);
    }
    for (int n = 0; n < 5; n++) {
        gb_poke(0x4000, uint8_t(0x08 + n));
        EXPECT_EQ(gb_peek(0xB000), 0x10 + n);
    }
}

TEST(GbCart, ColourModelsSwitchVramAndWorkRam) {
    GbSpec colour;
    colour.cgb = 0x80;
    {
        GbBoot boot(gb_image(colour), 2);
        ASSERT_EQ(boot.rc, 0);
        EXPECT_NE(gb_core.model & GB_MODEL_COLOR, 0u);
        for (int n = 1; n < 8; n++) {
            gb_poke(0xFF70, uint8_t(n));
            gb_poke(0xD000, uint8_t(n));
        }
        gb_poke(0xC000, 0x99);
        struct Case { uint8_t write, read, bank; };
        for (auto c : {Case{0x00, 0x00, 1}, Case{0xFA, 0x02, 2}, Case{0x07, 0x07, 7}, Case{0x01, 0x01, 1}}) {
            gb_poke(0xFF70, c.write);
            EXPECT_EQ(gb_peek(0xFF70), c.read);
            EXPECT_EQ(gb_peek(0xD000), c.bank);
            EXPECT_EQ(gb_peek(0xC000), 0x99);
        }
        gb_poke(0xFF4F, 0x01);
        gb_poke(0x8000, 0x11);
        gb_poke(0xFF4F, 0xFE);
        EXPECT_EQ(gb_peek(0xFF4F), 0x00);
        EXPECT_EQ(gb_peek(0x8000), 0x00);
        gb_poke(0xFF4F, 0x03);
        EXPECT_EQ(gb_peek(0x8000), 0x11);
        EXPECT_EQ(gb_vram_bank(1)[0], 0x11);
    }
    {
        // A monochrome cartridge on the colour setting runs without colour.
        GbBoot boot(gb_image(GbSpec{}), 2);
        ASSERT_EQ(boot.rc, 0);
        EXPECT_EQ(gb_core.model & GB_MODEL_COLOR, 0u);
        gb_poke(0xD000, 0x01);
        gb_poke(0xFF70, 0x03);
        EXPECT_EQ(gb_peek(0xFF70), 0x03);
        gb_poke(0xD000, 0x33);
        gb_poke(0xFF70, 0x01);
        EXPECT_EQ(gb_peek(0xD000), 0x33);  // still bank 1
        gb_poke(0xFF4F, 0x01);
        gb_poke(0x8000, 0x44);
        EXPECT_EQ(gb_vram_bank(0)[0], 0x44);
    }
}

// ".sav": the RAM banks in order, written at the end only for battery types
// and only where the host allows companion files; read at the next start.
class GbSave : public ::testing::Test {
protected:
    TempDir dir;
    std::string image = dir.file("game.gb");
    std::string sav = dir.file("game.sav");
    void write_image(uint8_t type, uint8_t ram_code) {
        GbSpec spec;
        spec.type = type;
        spec.ram_code = ram_code;
        write_file(image, gb_image(spec));
    }
    std::string base() const { return dir.file("game"); }
};

TEST_F(GbSave, BatteryRamGoesToTheSavFile) {
    struct Case { uint8_t type, ram_code; size_t size; };
    for (auto c : {Case{0x03, 0x00, 8192}, Case{0x03, 0x02, 8192}, Case{0x03, 0x03, 32768}, Case{0x03, 0x0B, 32768},
                   Case{0x1B, 0x04, 131072}, Case{0x1B, 0x05, 262144}, Case{0x06, 0x00, 8192},
                   Case{0x09, 0x00, 8192}, Case{0x13, 0x03, 32768}, Case{0x10, 0x03, 32768},
                   Case{0x10, 0x04, 32768}}) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " RAM code " << int(c.ram_code));
        std::remove(sav.c_str());
        write_image(c.type, c.ram_code);
        {
            GbBoot boot({}, 0, 0, image.c_str(), base().c_str());
            ASSERT_EQ(boot.rc, 0);
            const int banks = int(c.size / 8192);
            for (int k = 0; k < banks; k++) {
                gb_select_ram_bank(k);
                gb_poke(0xA000, uint8_t(k + 1));
                gb_poke(0xBFFF, 0xEE);
            }
        }
        const std::vector<uint8_t> f = read_file(sav);
        ASSERT_EQ(f.size(), c.size);
        for (size_t k = 0; k < c.size / 8192; k++) {
            EXPECT_EQ(f[k * 8192], k + 1);
            EXPECT_EQ(f[k * 8192 + 8191], 0xEE);
        }
        // The next start reads it back.
        GbBoot again({}, 0, 0, image.c_str(), base().c_str());
        ASSERT_EQ(again.rc, 0);
        EXPECT_EQ(gb_peek(0xA000), 1);
        EXPECT_EQ(gb_peek(0xBFFF), 0xEE);
    }
}

TEST_F(GbSave, NoSavFileWithoutABatteryOrWithoutCompanionWrites) {
    struct Case { const char* name; uint8_t type; uint32_t flags; };
    for (auto c : {Case{"MBC1 without battery", 0x01, HOST_COMPANION_WRITE}, Case{"ROM only", 0x00, HOST_COMPANION_WRITE},
                   Case{"MBC5 rumble", 0x1C, HOST_COMPANION_WRITE}, Case{"no companion writes", 0x03, 0}}) {
        SCOPED_TRACE(c.name);
        write_image(c.type, 0x02);
        {
            GbBoot boot({}, 0, 0, image.c_str(), base().c_str(), c.flags);
            ASSERT_EQ(boot.rc, 0);
            gb_poke(0xA000, 0x42);
        }
        EXPECT_FALSE(file_exists(sav));
    }
    // An image in memory has no companion files at all.
    GbSpec spec;
    spec.type = 0x03;
    GbBoot boot(gb_image(spec));
    ASSERT_EQ(boot.rc, 0);
    EXPECT_EQ(gb_peek(0xA000), 0);
}

TEST_F(GbSave, AShortSavFillsWhatItHoldsAndAFailedStartWritesNothing) {
    write_image(0x03, 0x03);
    write_file(sav, std::vector<uint8_t>(8192 + 3, 0x66));
    {
        GbBoot boot({}, 0, 0, image.c_str(), base().c_str());
        ASSERT_EQ(boot.rc, 0);
        EXPECT_EQ(gb_peek(0xA000), 0x66);
        gb_poke(0x6000, 1);
        gb_poke(0x4000, 1);
        EXPECT_EQ(gb_peek(0xA002), 0x66);
        EXPECT_EQ(gb_peek(0xA003), 0x00);
    }
    EXPECT_EQ(read_file(sav).size(), 32768u);
    // A cartridge that cannot start leaves its ".sav" alone.
    GbSpec spec;
    spec.type = 0x03;
    spec.rom_code = 0x01;  // 4 banks declared, 2 present
    spec.banks = 2;
    write_file(image, gb_image(spec));
    write_file(sav, std::vector<uint8_t>(100, 0x12));
    GbBoot boot({}, 0, 0, image.c_str(), base().c_str());
    EXPECT_EQ(boot.rc, -1);
    EXPECT_EQ(read_file(sav), std::vector<uint8_t>(100, 0x12));
}

// Whatever is at the ".sav" path of a cartridge with four RAM banks: taken
// when it holds at most the RAM and written back whole, through links; left
// alone when it cannot be taken.
TEST_F(GbSave, EveryKindOfSavFile) {
    write_image(0x03, 0x03);
    check_battery_files(sav, 32768, [&](const std::vector<uint8_t>& end) {
        std::vector<uint8_t> start;
        GbBoot boot({}, 0, 0, image.c_str(), base().c_str());
        if (boot.rc) return start;
        for (int k = 0; k < 4; k++) {
            gb_select_ram_bank(k);
            for (uint32_t i = 0; i < 8192; i++) {
                uint8_t& b = gb_pages.page[10 + i / 4096][i % 4096];
                start.push_back(b);
                b = end[size_t(k) * 8192 + i];
            }
        }
        return start;
    });
}

}  // namespace
