// tests/fc/cart_test.cpp - iNES loading, the fixed pages, CHR-RAM, bad images
// and battery RAM in the ".sav" file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/fio.h"
#include "app/mach.h"
#include "fc/cart.h"
#include "fc/fc.h"
#include "fc/fctest.h"
#include "fc/ppu.h"
#include "support/testutil.h"

namespace {

// Builds one 16 KB bank whose program is a jump to itself at $C000. The fill byte goes to bank
// offset $100, past the three-byte jump and below the vectors, so tests can look for it at $8100
// and $C100.
std::vector<uint8_t> prg16(uint8_t fill) {
    Asm a(1);
    a.org(0xC000).at("reset").abs(0x4C, "reset");
    a.vectors("reset", "reset", "reset");
    std::vector<uint8_t> p = a.prg();
    p[0x100] = fill;
    return p;
}

std::vector<uint8_t> prg32() { return standard_program({0x0F}).prg(); }

// True when the CPU pages, the RAM pointer and both pattern halves are null; the failure tests use
// it to check that a rejected image leaves no mapping behind.
bool no_page_left() {
    for (auto* p : fc_pages.page) {
        if (p) return false;
    }
    return !fc_pages.ram && !fc_halves.half[0] && !fc_halves.half[1];
}

TEST(FcCart, MapperNumberFromTheHeader) {
    struct Case {
        uint8_t flags6, flags7;
        uint32_t mapper;
        int rc;
    };
    // The high nibble of flags 6 gives the mapper's low four bits and the high nibble of flags 7
    // the upper four: $90 and $10 make $19 = 25. The row $00/$44 gives 0 where $00/$40 gives 64,
    // so the upper nibble is dropped when flags 7 has low bits set as in $44.
    for (auto k : {Case{0x00, 0x00, 0, 0}, Case{0x00, 0x44, 0, 0}, Case{0x00, 0x40, 64, -1},
                   Case{0x40, 0x44, 4, 0}, Case{0x10, 0x0F, 1, 0}, Case{0x01, 0x00, 0, 0},
                   Case{0x50, 0x00, 5, -1}, Case{0x70, 0x00, 7, -1}, Case{0x90, 0x10, 25, 0}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(k.flags6) << " " << int(k.flags7));
        FcBoot m(ines(prg32(), chr_solid_tiles(), k.flags6, k.flags7));
        EXPECT_EQ(m.rc, k.rc);
        // The mapper number stays readable after a failed init, so this check also covers the rows
        // with rc -1.
        EXPECT_EQ(fc_cart_mapper(), k.mapper);
        if (k.rc) {
            EXPECT_TRUE(no_page_left());
        }
    }
}

TEST(FcCart, SixteenKilobytesShowTwice) {
    FcBoot m(ines(prg16(0xA5), chr_solid_tiles()));
    ASSERT_EQ(m.rc, 0);
    EXPECT_EQ(cpu_peek(0x8100), 0xA5);
    EXPECT_EQ(cpu_peek(0xC100), 0xA5);
    EXPECT_EQ(fc_cart_prg_count(), 1u);
    EXPECT_EQ(fc_cart_chr_count(), 1u);
}

TEST(FcCart, RamRepeatsAndTrainerHidesBatteryRam) {
    std::vector<uint8_t> trainer(512);
    // The "| 1" makes each trainer byte non-zero, so the 0 read at $7200, just past the 512 bytes,
    // cannot be trainer data.
    for (int i = 0; i < 512; i++) trainer[size_t(i)] = uint8_t(i | 1);
    FcBoot m(ines(prg32(), chr_solid_tiles(), 0x02, 0, trainer));
    ASSERT_EQ(m.rc, 0);
    EXPECT_EQ(cpu_peek(0x7000), 0x01);
    EXPECT_EQ(cpu_peek(0x71FF), 0xFF);
    EXPECT_EQ(cpu_peek(0x7200), 0x00);
    fc_pages.page[0][0x123] = 0x66;
    // These addresses share the low 11 bits $123, the offset inside a 2 KB page; a peek at $2123
    // or $5923 shows RAM as well.
    for (uint32_t a : {0x0123u, 0x0923u, 0x1123u, 0x1923u, 0x2123u, 0x5923u}) EXPECT_EQ(cpu_peek(a), 0x66) << a;
    // The page index is the address shifted right by 11, so $6000 is page 12. The trainer sits at
    // $7000, page 14, and leaves this page to battery RAM.
    fc_pages.page[12][0] = 0x77;
    EXPECT_EQ(cpu_peek(0x6000), 0x77);
}

TEST(FcCart, ChrRamWithoutChrRom) {
    FcBoot m(ines(prg32(), {}));
    ASSERT_EQ(m.rc, 0);
    EXPECT_EQ(fc_cart_chr_count(), 0u);
    fc_ppu_mem_write(0x0010, 0x3C);
    fc_ppu_mem_write(0x1FFF, 0xC3);
    EXPECT_EQ(fc_ppu_mem_read(0x0010), 0x3Cu);
    EXPECT_EQ(fc_ppu_mem_read(0x1FFF), 0xC3u);
    EXPECT_EQ(fc_map_chr_8k(0), -1);  // no bank: both halves stay on CHR-RAM page 0
    EXPECT_EQ(fc_ppu_mem_read(0x0010), 0x3Cu);
}

// The loaded image never changes: pattern writes through $2007 reach CHR-RAM
// only, never CHR-ROM or the copy of its 1 KB banks.
TEST(FcCart, PatternWritesReachOnlyChrRam) {
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        std::function<void()> banks;
        uint32_t before;   // the byte at $0010 before the write
        bool written;
    };
    // What is mapped decides the outcome, not the header: the last row has CHR-ROM but switches to
    // a CHR-RAM page, so its write must land. Rows with $FF before the write must still read $FF
    // after it.
    const Case cases[] = {
        {"CHR-ROM", ines(prg32(), chr_solid_tiles()), [] {}, 0xFF, false},
        {"1 KB banks copied from CHR-ROM", ines(prg32(), chr_solid_tiles(), 0x40), [] { fc_map_chr_1k(0, 0); }, 0xFF, false},
        {"CHR-RAM", ines(prg32(), {}), [] {}, 0x00, true},
        {"CHR-RAM page of a board with CHR-ROM", ines(prg32(), chr_solid_tiles()), [] { fc_map_chr_ram_8k(1); }, 0x00, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FcBoot m(c.image);
        ASSERT_EQ(m.rc, 0);
        c.banks();
        ASSERT_EQ(fc_ppu_mem_read(0x0010), c.before);   // tile 1, row 0, plane 0
        for (uint32_t half : {0x0000u, 0x1000u}) {
            // Reading $2002 resets the address latch, so the next $2006 write is taken as the high
            // byte. The low byte is $10 for both halves, giving $0010 and $1010.
            fc_ppu_read_reg(0x2002);
            fc_ppu_write_reg(0x2006, (half + 0x10) >> 8);
            fc_ppu_write_reg(0x2006, 0x10);
            fc_ppu_write_reg(0x2007, 0x5A);
            EXPECT_EQ(fc_ppu_mem_read(half + 0x10), c.written ? 0x5Au : c.before) << half;
        }
    }
}

TEST(FcCart, PrimitivesRefuseMissingBanks) {
    FcBoot m(ines(prg32(), chr_solid_tiles()));
    ASSERT_EQ(m.rc, 0);
    // Kept to prove that a refused call leaves the old mapping in place. The image has two 16 KB,
    // four 8 KB and one 32 KB bank, so the refused numbers are the first ones past the end, plus
    // -1.
    uint8_t* before = fc_pages.page[16];
    EXPECT_EQ(fc_map_prg_16k(0, 2), -1);
    EXPECT_EQ(fc_map_prg_16k(0, -1), -1);
    EXPECT_EQ(fc_map_prg_8k(0, 4), -1);
    EXPECT_EQ(fc_map_prg_32k(1), -1);
    EXPECT_EQ(fc_pages.page[16], before);
    EXPECT_EQ(fc_map_prg_16k(0, 1), 0);
    // Page 24 is $C000, which already shows the last 16 KB bank, so both windows now point at the
    // same bytes.
    EXPECT_EQ(fc_pages.page[16], fc_pages.page[24]);
    EXPECT_EQ(fc_map_prg_8k(3, 0), 0);
    // Slot 3 is $E000, page 28. Page 16 points at PRG offset $4000 after the call above, so $4000
    // less is the start of PRG, 8 KB bank 0.
    EXPECT_EQ(fc_pages.page[28], fc_pages.page[16] - 0x4000);
    EXPECT_EQ(fc_map_chr_4k(1, 2), -1);
    EXPECT_EQ(fc_map_chr_1k(0, 8), -1);
}

TEST(FcCart, BadImagesFailTheirInit) {
    std::vector<uint8_t> good = ines(prg32(), chr_solid_tiles());
    const std::vector<uint8_t> random = random_bytes(5000, 12345);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"header only", ines_header(2, 1)},
        {"truncated PRG", std::vector<uint8_t>(good.begin(), good.begin() + 16 + 20000)},
        {"truncated CHR", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"PRG count 0", ines({}, chr_solid_tiles())},
        {"short trainer", [] {
             // The header announces a 512-byte trainer, but only 100 bytes follow it.
             std::vector<uint8_t> v = ines_header(2, 1, 0x04);
             v.resize(16 + 100);
             return v;
         }()},
        {"unsupported mapper", ines(prg32(), chr_solid_tiles(), 0xF0, 0xF0)},
        {"random bytes", random},
        {"wrong magic", [&] {
             std::vector<uint8_t> v = good;
             // Only the fourth magic byte differs from the good image, so a check of the letters
             // "NES" alone would let this one through.
             v[3] = 0x1B;
             return v;
         }()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FcBoot m(k.bytes);
        EXPECT_EQ(m.rc, -1);
        EXPECT_TRUE(no_page_left());
    }
    // A good image after a failed one runs normally.
    FcBoot m(good);
    EXPECT_EQ(m.rc, 0);
}

// Battery RAM: ".sav" beside the save path, read at init, written at fini
// when the header has the battery bit and the host allows companion writes.
TEST(FcCart, BatteryRamInTheSavFile) {
    TempDir dir;
    const std::string image = dir.file("game.nes"), save = dir.file("game"), sav = save + ".sav";
    struct Case {
        const char* name;
        uint8_t flags6;
        uint32_t host_flags;
        bool written;
    };
    for (auto k : {Case{"battery", 0x02, HOST_COMPANION_WRITE | 2, true},
                   Case{"no battery bit", 0x00, HOST_COMPANION_WRITE | 2, false},
                   Case{"headless host", 0x02, 2, false}}) {
        SCOPED_TRACE(k.name);
        // Without this, a file left by the "battery" case would make the later cases look as if
        // they had written one.
        std::remove(sav.c_str());
        write_file(image, ines(prg32(), chr_solid_tiles(), k.flags6));
        {
            // The inner block ends the machine before the checks below, because the file is
            // written at fini.
            FcBoot m({}, k.host_flags, image.c_str(), save.c_str());
            ASSERT_EQ(m.rc, 0);
            // The battery RAM pages 12 to 15 follow each other in the file: page 15 offset $7FF is
            // 3 * 2048 + 2047 = 8191, the last byte.
            fc_pages.page[12][5] = 0x99;
            fc_pages.page[15][0x7FF] = 0x42;
        }
        ASSERT_EQ(file_exists(sav), k.written);
        if (k.written) {
            std::vector<uint8_t> bytes = read_file(sav);
            ASSERT_EQ(bytes.size(), 8192u);
            EXPECT_EQ(bytes[5], 0x99);
            EXPECT_EQ(bytes[8191], 0x42);
        }
    }

    // The file is read back at the next init, also for a headless host.
    std::vector<uint8_t> saved(8192, 0);
    saved[0] = 0x5A;
    write_file(sav, saved);
    write_file(image, ines(prg32(), chr_solid_tiles(), 0x02));
    {
        FcBoot m({}, 2, image.c_str(), save.c_str());
        ASSERT_EQ(m.rc, 0);
        EXPECT_EQ(cpu_peek(0x6000), 0x5A);
        fc_pages.page[12][0] = 0x11;
    }
    EXPECT_EQ(read_file(sav), saved);  // not written without companion writes

    // Whatever is at the ".sav" path: taken when it holds at most the 8 KB
    // and written back whole, through links; left alone when it cannot be
    // taken, and battery RAM then starts empty.
    check_battery_files(sav, 8192, [&](const std::vector<uint8_t>& end) {
        // Returns the battery RAM found at init, or an empty vector when init fails. The bytes of
        // "end" are stored for the save, which happens as m is destroyed on return.
        std::vector<uint8_t> start;
        FcBoot m({}, HOST_COMPANION_WRITE | 2, image.c_str(), save.c_str());
        if (m.rc) return start;
        for (uint32_t i = 0; i < 8192; i++) {
            // The old byte is read before the next line replaces it. For i = 5000 both use $7388,
            // which is page 14, offset 904.
            start.push_back(cpu_peek(0x6000 + i));
            fc_pages.page[12 + i / 2048][i % 2048] = end[i];
        }
        return start;
    });
}

}  // namespace
