// tests/pce/mem_test.cpp - HuCard images: headers found from the size, the
// mirroring of small cards, RAM and backup RAM banks, CD RAM, the block
// switch of cards above 1 MB, and the ".sav" file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/mach.h"
#include "pce/mem.h"
#include "pce/pce.h"
#include "pce/pcetest.h"
#include "support/testutil.h"

namespace {

constexpr uint32_t kBank = 0x2000;

// A card of `banks` banks whose every bank starts with its own number, plus
// an optional copier header; the reset vector idles in bank 0.
std::vector<uint8_t> numbered_card(uint32_t banks, uint32_t header = 0, uint8_t h0 = 0, uint8_t h1 = 0) {
    std::vector<uint8_t> img(header + size_t(banks) * kBank, 0);
    if (header) {
        img[0] = h0;
        img[1] = h1;
    }
    for (uint32_t b = 0; b < banks; b++) {
        img[header + b * kBank] = uint8_t(b);
        img[header + b * kBank + 1] = uint8_t(b >> 8);
    }
    uint8_t* bank0 = &img[header];
    bank0[0x100] = 0x80;   // BRA *
    bank0[0x101] = 0xFE;
    bank0[0x1FFE] = 0x00;
    bank0[0x1FFF] = 0xE1;
    return img;
}

// The image bank that a physical bank shows.
int shown(uint32_t physical) {
    const uint8_t* p = pce_bank_table[physical];
    const uint8_t* rom = pce_mem_rom();
    if (p < rom || p >= rom + size_t(pce_mem_rom_banks()) * kBank) return -1;
    return int((p - rom) / kBank);
}

TEST(PceMemory, HeadersAndBankCounts) {
    struct Case {
        const char* name;
        std::vector<uint8_t> img;
        uint32_t banks, blocks;
        int bank0_number;   // the number written at the start of image bank 0
    };
    std::vector<uint8_t> trailing = numbered_card(3);
    trailing.resize(trailing.size() + 1000, 0xEE);
    const Case cases[] = {
        {"no header", numbered_card(4), 4, 1, 0},
        {"512-byte header", numbered_card(6, 512, 6), 6, 1, 0},
        {"128-byte header", numbered_card(2, 128), 2, 1, 0},
        {"trailing bytes are not a header", trailing, 3, 1, 0},
        {"block switch", numbered_card(320, 512, 0x80, 0x40), 320, 4, 0},
        {"block count only with 128 banks", numbered_card(64, 512, 0x40, 0x40), 64, 1, 0},
    };
    for (const Case& c : cases) {
        PceBoot boot(c.img);
        ASSERT_EQ(boot.rc, 0) << c.name;
        EXPECT_EQ(pce_mem_rom_banks(), c.banks) << c.name;
        EXPECT_EQ(pce_mem_mapper_blocks(), c.blocks) << c.name;
        EXPECT_EQ(pce_mem_rom()[0], c.bank0_number) << c.name;
        EXPECT_EQ(pce_mem_rom()[kBank], 1) << c.name;
    }
}

TEST(PceMemory, ImagesThatCannotBeMapped) {
    for (auto img : {std::vector<uint8_t>(5000, 0x11), std::vector<uint8_t>(512, 0), numbered_card(8, 512, 0),
                     numbered_card(2, 512, 9)}) {
        PceBoot boot(img);
        EXPECT_EQ(boot.rc, -1) << img.size();
    }
}

TEST(PceMemory, MirroringOfSmallCards) {
    struct Case {
        uint32_t banks;
        std::vector<std::pair<uint32_t, int>> map;   // physical bank -> image bank
    };
    const Case cases[] = {
        {32, {{0x00, 0}, {0x1F, 31}, {0x20, 0}, {0x68, 8}, {0xF6, 0xF6 % 32}}},
        {48, {{0x00, 0x00}, {0x10, 0x10}, {0x20, 0x00}, {0x30, 0x20}, {0x40, 0x20}, {0x55, 0x15}, {0x6F, 0x0F},
              {0xC5, 0x25}, {0xD3, 0x13}, {0xE7, 0x07}, {0xF6, 0x26}}},
        {64, {{0x20, 0x20}, {0x30, 0x30}, {0x40, 0x20}, {0x50, 0x10}, {0x80, 0x00}, {0xE5, 0x25}}},
        {128, {{0x00, 0x00}, {0x7F, 0x7F}, {0x80, 0x00}, {0xC3, 0x43}, {0xFC, 0x7C}}},
        {96, {{0x60, 0x00}, {0x61, 0x01}, {0xC0, 0x00}}},
    };
    for (const Case& c : cases) {
        PceBoot boot(numbered_card(c.banks));
        ASSERT_EQ(boot.rc, 0);
        for (auto [physical, image] : c.map) EXPECT_EQ(shown(physical), image) << c.banks << " banks, bank " << physical;
    }
}

TEST(PceMemory, RamBackupRamAndHardwareBanks) {
    PceBoot boot(numbered_card(4));
    ASSERT_EQ(boot.rc, 0);
    EXPECT_EQ(pce_bank_table[0xF7], pce_mem_backup_ram());
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(pce_bank_table[0xF8 + i], pce_map.ram + i * kBank) << i;
    EXPECT_EQ(shown(0xFC), 0xFC % 4);
    EXPECT_EQ(shown(0xFF), -1);
    // Stores into RAM and backup RAM land; stores into the card do not.
    pce_mem_map(2, 0xF9);
    pce_mem_map(3, 0xF7);
    pce_mem_map(4, 0x01);
    pce_mem_write_other(0x8000, 0x77);
    EXPECT_EQ(pce_mem_rom()[kBank], 1);
    pce_mem_reset();
    EXPECT_EQ(pce_map.mpr[0], 0xFF);
    EXPECT_EQ(pce_map.mpr[1], 0xF8);
    EXPECT_EQ(pce_map.mpr[4], 0);
}

TEST(PceMemory, CdRamOnlyOnceAttached) {
    PceBoot boot(numbered_card(32));
    ASSERT_EQ(boot.rc, 0);
    pce_mem_map(2, 0x68);
    pce_mem_write_other(0x4010, 0x5A);
    EXPECT_EQ(pce_map.page[2][0x10], 0);        // card space: nothing stored
    EXPECT_EQ(shown(0x68), 8);
    pce_mem_attach_cd_ram();
    EXPECT_EQ(shown(0x68), -1);
    pce_mem_write_other(0x4010, 0x5A);
    EXPECT_EQ(pce_map.page[2][0x10], 0x5A);     // the refreshed page shows CD RAM
    EXPECT_EQ(pce_bank_table[0x87] - pce_bank_table[0x68], 0x1F * kBank);
}

TEST(PceMemory, BlockSwitchAboveOneMegabyte) {
    // 2.5 MB: $FFF3 makes banks 0x40-0x7F show the last 512 KB.
    PceBoot boot(numbered_card(320, 512, 0x80, 0x40));
    ASSERT_EQ(boot.rc, 0);
    EXPECT_EQ(shown(0x40), 0x40);
    pce_mem_map(2, 0x40);
    pce_mem_write_other(0xFFF3, 0);
    EXPECT_EQ(shown(0x40), 256);
    // A page already showing bank 0x40 shows the new block, also to the core.
    EXPECT_EQ(pce_map.page[2], pce_bank_table[0x40]);
    EXPECT_EQ(*reinterpret_cast<const uint8_t*>(pce_map.load_base[2] + 0x4001), 1);
    EXPECT_EQ(shown(0x7F), 319);
    EXPECT_EQ(shown(0x80), 0);
    pce_mem_write_other(0xFFF0, 0);
    EXPECT_EQ(shown(0x40), 64);
    pce_mem_write_other(0xFFF4, 0);             // not a select
    EXPECT_EQ(shown(0x40), 64);
}

TEST(PceMemory, BlockSelectBeyondTheImageIsIgnored) {
    // 1.5 MB: blocks 1 and 2 exist, $FFF2 and $FFF3 would point past the image.
    PceBoot boot(numbered_card(192, 512, 0x80, 0x20));
    ASSERT_EQ(boot.rc, 0);
    pce_mem_write_other(0xFFF1, 0);
    EXPECT_EQ(shown(0x40), 128);
    pce_mem_write_other(0xFFF2, 0);
    EXPECT_EQ(shown(0x40), 128);
    pce_mem_write_other(0xFFF3, 0);
    EXPECT_EQ(shown(0x7F), 191);
}

// ---------------------------------------------------------------------------
// Backup RAM in ".sav": read at init, written at fini when it holds data.

class PceBackupRam : public ::testing::Test {
protected:
    TempDir dir;
    std::string image = dir.file("card.pce");
    std::string save = dir.file("card");
    std::string sav = dir.file("card.sav");

    void SetUp() override { write_file(image, numbered_card(4)); }

    // Runs init and fini; `poke` changes backup RAM in between.
    int session(uint32_t flags, std::function<void(uint8_t*)> poke = nullptr) {
        PceBoot boot({}, image.c_str(), save.c_str(), flags);
        if (boot.rc == 0 && poke) poke(pce_mem_backup_ram());
        return boot.rc;
    }
};

TEST_F(PceBackupRam, WrittenOnlyWhenUsedAndAllowed) {
    ASSERT_EQ(session(1 | HOST_COMPANION_WRITE), 0);
    EXPECT_FALSE(file_exists(sav));                       // all zeros: nothing written
    ASSERT_EQ(session(1, [](uint8_t* b) { b[5] = 9; }), 0);
    EXPECT_FALSE(file_exists(sav));                       // companion writes not allowed
    ASSERT_EQ(session(1 | HOST_COMPANION_WRITE, [](uint8_t* b) { b[100] = 0x42; }), 0);
    std::vector<uint8_t> bytes = read_file(sav);
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_EQ(bytes[100], 0x42);
    uint8_t seen = 0;
    ASSERT_EQ(session(1 | HOST_COMPANION_WRITE, [&](uint8_t* b) { seen = b[100]; }), 0);
    EXPECT_EQ(seen, 0x42);                                // read back by the next run
}

// Whatever is at the ".sav" path: taken when it holds at most the 8 KB and
// written back whole, through links; left alone when it cannot be taken.
TEST_F(PceBackupRam, EveryKindOfSavFile) {
    check_battery_files(sav, 8192, [&](const std::vector<uint8_t>& end) {
        std::vector<uint8_t> start;
        session(1 | HOST_COMPANION_WRITE, [&](uint8_t* b) {
            start.assign(b, b + 8192);
            std::copy(end.begin(), end.end(), b);
        });
        return start;
    });
}

}  // namespace
