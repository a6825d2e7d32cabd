// tests/fc/mapper_test.cpp - the bank-switching mappers: register writes and
// the banks, mirroring and IRQs they select, battery RAM behind the low
// decoding, and the mapper words of the state file (also damaged ones).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "app/fio.h"
#include "fc/cart.h"
#include "fc/cpu.h"
#include "fc/fc.h"
#include "fc/fctest.h"
#include "fc/machine.h"
#include "fc/mapper.h"
#include "fc/ppu.h"
#include "support/testutil.h"

namespace {

using Writes = std::vector<std::pair<uint32_t, uint8_t>>;

// An image of `mapper` with `p` 16 KB PRG banks, each 8 KB bank filled with
// its number, and `k` 8 KB CHR banks, each 1 KB bank filled with its number
// plus one (so that 0 means CHR-RAM).
std::vector<uint8_t> banked_image(int mapper, int p, int k, uint8_t flags6 = 0) {
    // The header splits the mapper number: the low four bits go to the top of flags 6, the high
    // four stay at the top of flags 7. Mapper 25 (0x19) gives 0x90 and 0x10.
    std::vector<uint8_t> img = ines_header(p, k, uint8_t(flags6 | (mapper & 15) << 4), uint8_t(mapper & 0xF0));
    for (int b = 0; b < 2 * p; b++) img.insert(img.end(), 0x2000, uint8_t(b));
    // The largest image here has k = 16, so the fill values run from 1 to 128 and still fit a
    // byte.
    for (int b = 0; b < 8 * k; b++) img.insert(img.end(), 0x400, uint8_t(b + 1));
    return img;
}

// A write as the CPU makes it: $8000 up to the mapper, below through the bus.
void poke(uint32_t address, uint8_t value) {
    if (address >= 0x8000) fc_mapper_write(address, value);
    else fc_io_write(address, value);
}
void poke_all(const Writes& w) {
    for (auto [a, v] : w) poke(a, v);
}

// The 8 KB PRG bank in each of the four slots.
std::array<int, 4> prg_slots() {
    std::array<int, 4> s{};
    // The offset 0x123 is arbitrary, since a bank holds one value throughout. A 16 KB bank n
    // therefore shows as the pair 2n, 2n + 1, and a 32 KB bank as four numbers in a row.
    for (int i = 0; i < 4; i++) s[size_t(i)] = cpu_peek(0x8000 + 0x2000 * uint32_t(i) + 0x123);
    return s;
}

// The 1 KB CHR bank plus one in each of the eight slots (0: CHR-RAM).
std::array<int, 8> chr_slots() {
    std::array<int, 8> s{};
    for (int i = 0; i < 8; i++) s[size_t(i)] = int(fc_ppu_mem_read(0x400 * uint32_t(i) + 0x45));
    return s;
}

// Marks the four nametable memories 'A'-'D' (with four screens), returns to
// two screens; `layout` then names the memory behind each of $2000-$2C00.
void mark_nametables() {
    // Four screens give each of the four addresses a memory of its own; with two, a later mark
    // would overwrite an earlier one.
    fc_ppu_set_screens(4);
    for (uint32_t k = 0; k < 4; k++) fc_ppu_mem_write(0x2000 + 0x400 * k, 'A' + k);
    fc_ppu_set_screens(2);
}
std::string layout() {
    std::string s;
    // "ABAB" means that $2000 and $2800 show the same memory (vertical mirroring), "AABB" that
    // $2000 and $2400 do (horizontal), and four equal letters mean one screen.
    for (uint32_t k = 0; k < 4; k++) s += char(fc_ppu_mem_read(0x2000 + 0x400 * k));
    return s;
}

// -1 tells run_bank_cases to skip a slot. 0 cannot serve for that, being a real expectation: PRG
// bank 0, or CHR-RAM.
constexpr std::array<int, 8> kAnyChr = {-1, -1, -1, -1, -1, -1, -1, -1};
constexpr std::array<int, 4> kAnyPrg = {-1, -1, -1, -1};

struct BankCase {
    const char* what;
    Writes writes;
    std::array<int, 4> prg;
    std::array<int, 8> chr;
    const char* mirror;  // nullptr: not looked at
};

// Each case on a fresh machine: the writes, then the slots and the layout.
void run_bank_cases(int mapper, int p, int k, const std::vector<BankCase>& cases) {
    for (const BankCase& c : cases) {
        SCOPED_TRACE(std::string("mapper ") + std::to_string(mapper) + ": " + c.what);
        // The machine lives in globals, so it is built inside the loop, and its destructor shuts
        // it down before the next case starts one.
        FcBoot m(banked_image(mapper, p, k));
        // A failing ASSERT leaves only this helper: the remaining cases of the table are skipped,
        // but the calling test goes on to its next table.
        ASSERT_EQ(m.rc, 0);
        // Must come before the writes, because it ends by setting two screens and would undo the
        // mirroring that a case selects.
        mark_nametables();
        poke_all(c.writes);
        const auto prg = prg_slots();
        for (size_t i = 0; i < 4; i++) {
            if (c.prg[i] >= 0) {
                EXPECT_EQ(prg[i], c.prg[i]) << "PRG slot " << i;
            }
        }
        const auto chr = chr_slots();
        for (size_t i = 0; i < 8; i++) {
            if (c.chr[i] >= 0) {
                EXPECT_EQ(chr[i], c.chr[i]) << "CHR slot " << i;
            }
        }
        if (c.mirror) {
            EXPECT_EQ(layout(), c.mirror);
        }
    }
}

// Five serial writes of the low bits of `v` to `address`.
Writes mmc1(uint32_t address, uint8_t v) {
    // The lowest bit goes first: 0x0A is sent as 0, 1, 0, 1, 0. The values sent are 0 or 1, so bit
    // 7 is clear and none of them restarts the sequence.
    Writes w;
    for (int i = 0; i < 5; i++) w.push_back({address, uint8_t((v >> i) & 1)});
    return w;
}
Writes cat(std::initializer_list<Writes> parts) {
    // Joins the parts in their order, which matters because the serial register depends on every
    // write before it.
    Writes w;
    for (const Writes& p : parts) w.insert(w.end(), p.begin(), p.end());
    return w;
}

// A 4 KB CHR bank n reads as 4n + 1 onwards, so bank 5 gives 21 to 24. Bank 0x13 is 19, and 19 AND
// 15 = 3 gives slots 6, 7. In 32 KB mode the low bit drops out: bank 3 becomes the pair 2 and 3,
// slots 4 to 7. In the restart case, a $80 taken as a plain 0 bit would make the first five bits
// 1, 1, 0, 1, 0, which is bank 11 and slots 22, 23. In the 512 KB image the block bit adds 16
// banks to the fixed bank as well: 15 becomes 31, slots 62, 63.
TEST(FcMapper, Mmc1SerialRegisters) {
    // 256 KB PRG (16 banks of 16 KB), 32 KB CHR.
    run_bank_cases(1, 16, 4, {
        {"power on: bank 0 and the last", {}, {0, 1, 30, 31}, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr},
        {"1, 0, 0, 0, 0 to $E000 selects PRG bank 1", mmc1(0xE000, 1), {2, 3, 30, 31}, kAnyChr, nullptr},
        {"a write with bit 7 restarts the sequence",
         cat({{{0xE000, 1}, {0xE000, 1}, {0xE000, 0x80}}, mmc1(0xE000, 1)}), {2, 3, 30, 31}, kAnyChr, nullptr},
        {"control 0x0A: $C000 switches, $8000 keeps its bank",
         cat({mmc1(0x8000, 0x0A), mmc1(0xE000, 3)}), {0, 1, 6, 7}, kAnyChr, "ABAB"},
        {"32 KB mode", cat({mmc1(0x8000, 0x00), mmc1(0xE000, 3)}), {4, 5, 6, 7}, kAnyChr, "AAAA"},
        {"PRG bank masked by the count", mmc1(0xE000, 0x13), {6, 7, 30, 31}, kAnyChr, nullptr},
        {"8 KB CHR mode: CHR 0 = 3 maps the 4 KB banks 3 and 4", mmc1(0xA000, 3), {0, 1, 30, 31},
         {13, 14, 15, 16, 17, 18, 19, 20}, nullptr},
        {"4 KB CHR mode: two halves", cat({mmc1(0x8000, 0x1C), mmc1(0xA000, 5), mmc1(0xC000, 2)}), kAnyPrg,
         {21, 22, 23, 24, 9, 10, 11, 12}, nullptr},
        {"CHR 1 is ignored in 8 KB mode", mmc1(0xC000, 2), kAnyPrg, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr},
        {"control 1: one screen, upper", mmc1(0x9FFF, 0x01), kAnyPrg, kAnyChr, "BBBB"},
        {"control 3: horizontal", mmc1(0x8000, 0x03), kAnyPrg, kAnyChr, "AABB"},
    });
    // 512 KB PRG, CHR-RAM: CHR register 0 bit 4 picks the upper 256 KB.
    run_bank_cases(1, 32, 0, {
        {"block bit from CHR 0", cat({mmc1(0xA000, 0x10), mmc1(0xE000, 2)}), {36, 37, 62, 63}, kAnyChr, nullptr},
        {"lower block", cat({mmc1(0xA000, 0x10), mmc1(0xA000, 0x00), mmc1(0xE000, 2)}), {4, 5, 30, 31}, kAnyChr,
         nullptr},
        {"32 KB mode in the upper block", cat({mmc1(0x8000, 0x00), mmc1(0xA000, 0x10), mmc1(0xE000, 2)}),
         {36, 37, 38, 39}, kAnyChr, nullptr},
    });
}

TEST(FcMapper, UxromAndCnrom) {
    // 0x0B is 11, and 11 AND 7 = 3, so it selects the same slots 6, 7 as a plain 3. The last 16 KB
    // bank stays at $C000. With k = 0 the CHR slots read 0, the sign of CHR-RAM.
    run_bank_cases(2, 8, 0, {
        {"power on", {}, {0, 1, 14, 15}, {0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
        {"bank 3 at $8000", {{0x8000, 3}}, {6, 7, 14, 15}, kAnyChr, nullptr},
        {"masked by the count", {{0xFFFF, 0x0B}}, {6, 7, 14, 15}, kAnyChr, nullptr},
    });
    // An 8 KB CHR bank n starts at 8n + 1: bank 2 gives 17 to 24, and 6 AND 3 = 2 gives the same.
    // The PRG does not move.
    run_bank_cases(3, 2, 4, {
        {"power on", {}, {0, 1, 2, 3}, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr},
        {"CHR bank 2", {{0x8000, 2}}, {0, 1, 2, 3}, {17, 18, 19, 20, 21, 22, 23, 24}, nullptr},
        {"masked by the count", {{0xC000, 6}}, kAnyPrg, {17, 18, 19, 20, 21, 22, 23, 24}, nullptr},
    });
}

// The low three bits written to an even address from $8000 pick a register, 0x40 swaps the PRG
// slots and 0x80 the CHR halves; the odd address carries the data. R7 = 0x19 is 25, and 25 AND 15
// = 9. R0 selects a pair, so the low bit of 0x21 drops out: banks 32 and 33 read as 33 and 34.
// $9FFF and $BFFE check that within a range only odd or even counts.
TEST(FcMapper, Mmc3Banks) {
    // 128 KB PRG (16 banks of 8 KB), 128 KB CHR.
    run_bank_cases(4, 8, 16, {
        {"power on", {}, {0, 1, 14, 15}, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr},
        {"R6 at $8000", {{0x8000, 6}, {0x8001, 5}}, {5, 1, 14, 15}, kAnyChr, nullptr},
        {"bank select 0x40: R6 at $C000, the second-last at $8000", {{0x8000, 0x46}, {0x8001, 5}},
         {14, 1, 5, 15}, kAnyChr, nullptr},
        {"R7 at $A000, masked", {{0x8000, 7}, {0x9FFF, 0x19}}, {0, 9, 14, 15}, kAnyChr, nullptr},
        {"R0: a 2 KB pair at slots 0-1", {{0x8000, 0}, {0x8001, 0x21}}, kAnyPrg, {33, 34, -1, -1, 5, 6, 7, 8},
         nullptr},
        {"R1 with the CHR swap: slots 6-7", {{0x8000, 0x81}, {0x8001, 0x40}}, kAnyPrg, {-1, -1, -1, -1, -1, -1, 65, 66},
         nullptr},
        {"R2 and R5: slots 4 and 7", {{0x8000, 2}, {0x8001, 0x30}, {0x8000, 5}, {0x8001, 0x7F}}, kAnyPrg,
         {-1, -1, -1, -1, 49, -1, -1, 128}, nullptr},
        {"R5 with the CHR swap: slot 3", {{0x8000, 0x85}, {0x8001, 0x30}}, kAnyPrg, {-1, -1, -1, 49, -1, -1, -1, -1},
         nullptr},
        {"$A000 = 0: vertical", {{0xA000, 0}}, kAnyPrg, kAnyChr, "ABAB"},
        {"$A000 = 1: horizontal", {{0xBFFE, 1}}, kAnyPrg, kAnyChr, "AABB"},
    });
}

// For mapper 6 the PRG value sits above two other bits: 0x0E >> 2 = 3, a 16 KB bank, gives slots
// 6, 7. Its mirroring takes bit 4 of two registers below $8000, so these pokes go through the bus.
TEST(FcMapper, SmallerBoards) {
    run_bank_cases(6, 8, 0, {
        {"power on: banks 0 and 7", {}, {0, 1, 14, 15}, kAnyChr, nullptr},
        {"$8000: PRG from bits 2-5", {{0x8000, 0x0E}}, {6, 7, 14, 15}, kAnyChr, nullptr},
        {"$42FE / $42FF: two screens, horizontal", {{0x42FE, 0x10}, {0x42FF, 0x10}}, kAnyPrg, kAnyChr, "AABB"},
        {"$42FF bit 4 clear: vertical", {{0x42FF, 0x00}}, kAnyPrg, kAnyChr, "ABAB"},
        {"$42FE bit 4 clear: one screen", {{0x42FE, 0x00}, {0x42FF, 0x10}}, kAnyPrg, kAnyChr, "BBBB"},
    });
    // The two CHR halves each answer to two registers, $B000 or $C000 for the lower and $D000 or
    // $E000 for the upper. Bank 0x0F is masked to the eight 4 KB banks: 15 AND 7 = 7, which reads
    // as 4 x 7 + 1 = 29.
    run_bank_cases(9, 8, 4, {
        {"power on: 0 and the last three", {}, {0, 13, 14, 15}, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr},
        {"$A000: 8 KB at $8000", {{0xA000, 3}}, {3, 13, 14, 15}, kAnyChr, nullptr},
        {"$B000 and $D000: the CHR halves", {{0xB000, 5}, {0xD000, 2}}, kAnyPrg, {21, 22, 23, 24, 9, 10, 11, 12},
         nullptr},
        {"$C000 and $E000 the same", {{0xC000, 1}, {0xE000, 0x0F}}, kAnyPrg, {5, 6, 7, 8, 29, 30, 31, 32}, nullptr},
        {"$F000 = 0: vertical", {{0xF000, 0}}, kAnyPrg, kAnyChr, "ABAB"},
        {"$F000 = 1: horizontal", {{0xF000, 1}}, kAnyPrg, kAnyChr, "AABB"},
    });
    // One PRG register is reached by two paths: $C123 through fc_mapper_write and $7FFD through
    // fc_io_write. A 32 KB bank n fills the slots from 4n, so 2 gives 8 to 11.
    run_bank_cases(34, 8, 4, {
        {"power on: 32 KB bank 0", {}, {0, 1, 2, 3}, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr},
        {"any write from $8000 up", {{0xC123, 1}}, {4, 5, 6, 7}, kAnyChr, nullptr},
        {"$7FFD", {{0x7FFD, 2}}, {8, 9, 10, 11}, kAnyChr, nullptr},
        {"$7FFE and $7FFF: the CHR halves", {{0x7FFE, 3}, {0x7FFF, 1}}, kAnyPrg, {13, 14, 15, 16, 5, 6, 7, 8},
         nullptr},
    });
}

TEST(FcMapper, BandaiAndNamcoBanks) {
    // The low four address bits choose the register: $7FF7 is register 7 and $FFF8 register 8. CHR
    // value 0x21 is bank 33 and reads as 34 in slot 3.
    run_bank_cases(16, 8, 16, {
        {"power on", {}, {0, 1, 14, 15}, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr},
        {"register 8 from $6000 up", {{0x6008, 3}}, {6, 7, 14, 15}, kAnyChr, nullptr},
        {"register 8 at $FFF8", {{0xFFF8, 2}}, {4, 5, 14, 15}, kAnyChr, nullptr},
        {"below $6000 ignored", {{0x5008, 3}}, {0, 1, 14, 15}, kAnyChr, nullptr},
        {"registers 0-7: 1 KB CHR", {{0x8003, 0x21}, {0x7FF7, 0x7F}}, kAnyPrg, {-1, -1, -1, 34, -1, -1, -1, 128}, nullptr},
        {"register 9 = 0: vertical", {{0x8009, 0}}, kAnyPrg, kAnyChr, "ABAB"},
        {"register 9 = 1: horizontal", {{0x8009, 1}}, kAnyPrg, kAnyChr, "AABB"},
        {"register 9 = 2: one screen, lower", {{0x8009, 2}}, kAnyPrg, kAnyChr, "AAAA"},
        {"register 9 = 3: one screen, upper", {{0x8009, 3}}, kAnyPrg, kAnyChr, "BBBB"},
    });
    // Registers lie 2 KB apart and answer over their whole range: $F7FF still belongs to $F000,
    // and $BFFF to the eighth CHR register at $B800. PRG value 0x15 is 21, and 21 AND 15 = 5.
    run_bank_cases(19, 8, 16, {
        {"power on", {}, {0, 1, 14, 15}, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr},
        {"$E000, $E800, $F000: slots 0-2", {{0xE000, 3}, {0xE800, 4}, {0xF7FF, 0x15}}, {3, 4, 5, 15}, kAnyChr,
         nullptr},
        {"$F800 does nothing", {{0xF800, 3}}, {0, 1, 14, 15}, kAnyChr, nullptr},
        {"$8000-$BFFF in 2 KB steps: 1 KB CHR", {{0x8000, 0x10}, {0x8800, 0x11}, {0xBFFF, 0x7F}}, kAnyPrg,
         {17, 18, -1, -1, -1, -1, -1, 128}, nullptr},
        {"$C000 does nothing", {{0xC000, 0x10}}, kAnyPrg, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr},
    });
}

TEST(FcMapper, KonamiVrcBanks) {
    // These addresses have their low bits clear, so they select the same registers however a board
    // wires its address lines. That is why mappers 21 and 23 can share the table.
    const std::vector<BankCase> common = {
        {"power on", {}, {0, 1, 14, 15}, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr},
        {"$8000 and $A000", {{0x8000, 3}, {0xA000, 0x14}}, {3, 4, 14, 15}, kAnyChr, nullptr},
        {"$9000 = 0: vertical", {{0x9000, 0}}, kAnyPrg, kAnyChr, "ABAB"},
        {"$9000 = 1: horizontal", {{0x9000, 1}}, kAnyPrg, kAnyChr, "AABB"},
        {"$9000 = 2: one screen, lower", {{0x9000, 2}}, kAnyPrg, kAnyChr, "AAAA"},
        {"$9000 = 3: one screen, upper", {{0x9000, 3}}, kAnyPrg, kAnyChr, "BBBB"},
    };
    run_bank_cases(21, 8, 16, common);
    run_bank_cases(23, 8, 16, common);
    // r is the register number within a 4 KB range. Mapper 21 forms it from address bits 1 and 2,
    // or 6 and 7. A CHR bank arrives as two nibbles: low 5 and high 1 make 0x15, which reads as
    // 0x16. In the last case "AABB" is the mirroring from the header; had $9002 been taken for
    // $9000, the value 2 would give "AAAA".
    run_bank_cases(21, 8, 16, {
        {"$B000 low nibble, $B002 (r = 1) high nibble of byte 0", {{0xB000, 5}, {0xB002, 1}}, kAnyPrg,
         {0x16, -1, -1, -1, 5, 6, 7, 8}, nullptr},
        {"$B004 (r = 2) and $B006 (r = 3): byte 1", {{0xB004, 7}, {0xB006, 2}}, kAnyPrg, {-1, 0x28, -1, -1, 5, 6, 7, 8},
         nullptr},
        {"address bits 6-7: $E080 is r = 2, $E0C0 r = 3", {{0xE080, 4}, {0xE0C0, 3}}, kAnyPrg,
         {1, 2, 3, 4, -1, -1, -1, 0x35}, nullptr},
        {"$9004 (r = 2): PRG mode 2 swaps $8000 and $C000", {{0x8000, 3}, {0x9004, 2}}, {14, 1, 3, 15}, kAnyChr,
         nullptr},
        {"$9002 (r = 1) does nothing", {{0x9002, 2}}, {0, 1, 14, 15}, kAnyChr, "AABB"},
    });
    // Here address bit 0 counts as 2 and bit 1 as 1, the reverse of mapper 23. Only one nibble of
    // each byte is written and the other keeps its power-on 0: 0x10 reads as 0x11, and 0x07 as 8.
    run_bank_cases(25, 8, 16, {
        {"$B001 (r = 2): low nibble of byte 1; $B002 (r = 1): high nibble of byte 0",
         {{0xB001, 7}, {0xB002, 1}}, kAnyPrg, {0x11, 8, -1, -1, 5, 6, 7, 8}, nullptr},
    });
    // Bits 0 and 1 of the address give r directly, and bits 2 and 3 do the same: $B004 is r = 1
    // and $B008 is r = 2, the same register as $B002. PRG mode 2 puts the second-last bank, 14, at
    // $8000 and moves the chosen bank 3 to $C000.
    run_bank_cases(23, 8, 16, {
        {"$B004 (r = 1): high nibble of byte 0", {{0xB000, 5}, {0xB004, 1}}, kAnyPrg, {0x16, -1, -1, -1, 5, 6, 7, 8},
         nullptr},
        {"$B003 (r = 3): high nibble of byte 1", {{0xB002, 2}, {0xB003, 1}}, kAnyPrg, {-1, 0x13, -1, -1, 5, 6, 7, 8},
         nullptr},
        {"$B008 (r = 2): low nibble of byte 1", {{0xB008, 9}}, kAnyPrg, {-1, 10, -1, -1, 5, 6, 7, 8}, nullptr},
        {"$9002 (r = 2): PRG mode", {{0x8000, 3}, {0x9002, 2}}, {14, 1, 3, 15}, kAnyChr, nullptr},
    });
    // Mapper 22 counts its CHR banks in 2 KB units of the bytes.
    run_bank_cases(22, 8, 16, {
        {"$B000 / $B002: byte 0 halved", {{0xB000, 4}, {0xB002, 1}}, kAnyPrg, {0x0B, -1, -1, -1, 5, 6, 7, 8}, nullptr},
        {"$B001 (r = 2) and $B003 (r = 3): byte 1", {{0xB001, 6}, {0xB003, 0}}, kAnyPrg, {-1, 4, -1, -1, 5, 6, 7, 8},
         nullptr},
        {"$A000", {{0xA000, 9}}, {0, 9, 14, 15}, kAnyChr, nullptr},
    });
}

// The line steps of one frame from line -1, and the lines at whose slice
// end an IRQ is asked for.
std::vector<int> irq_lines(int steps = 262) {
    std::vector<int> lines;
    for (int i = 0; i < steps; i++) {
        fc_step_line();
        if (fc_poll_irq()) lines.push_back(fc_current_line());
    }
    return lines;
}

TEST(FcMapper, IrqCountersLineByLine) {
    struct Case {
        const char* what;
        int mapper;
        Writes writes;
        std::vector<int> lines;  // over the first 12 line steps after init (lines 0 to 11)
    };
    const std::vector<Case> cases = {
        {"4: latch 5, rendering on: the fifth counted line", 4,
         {{0x2001, 0x18}, {0xC001, 5}, {0xE000, 0}, {0xE001, 0}}, {4}},
        {"4: $C000 = 5 then $E000 takes the latch 2", 4,
         {{0x2001, 0x08}, {0xC001, 2}, {0xC000, 5}, {0xE000, 0}, {0xE001, 0}}, {1}},
        {"4: $C000 = 3 alone", 4, {{0x2001, 0x10}, {0xC000, 3}, {0xE001, 0}}, {2}},
        {"4: rendering off counts nothing", 4, {{0x2001, 0x00}, {0xC001, 1}, {0xE000, 0}, {0xE001, 0}}, {}},
        {"4: $E000 disables", 4, {{0x2001, 0x18}, {0xC001, 1}, {0xE001, 0}, {0xE000, 0}}, {}},
        {"6: 0xFF00 passes 0xFFFF on the third line, then stays 0", 6, {{0x4502, 0x00}, {0x4503, 0xFF}}, {2}},
        {"6: $4501 disables", 6, {{0x4502, 0x00}, {0x4503, 0xFF}, {0x4501, 0}}, {}},
        {"6: 0xFF1D reaches 0xFFFF on the second line and asks only on the third", 6,
         {{0x4502, 0x1D}, {0x4503, 0xFF}}, {2}},
        {"16: 0x0120 - 112 = 176: 63, then -50 and every line after", 16,
         {{0x800B, 0x20}, {0x800C, 0x01}, {0x800A, 1}}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"16: disabled", 16, {{0x800B, 0x20}, {0x800C, 0x01}}, {}},
        {"19: saturates at 0x7FFF on the third line and asks on", 19, {{0x5000, 0x00}, {0x5800, 0xFF}},
         {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"19: counting without the enable asks for nothing", 19, {{0x5000, 0x00}, {0x5800, 0x7F}}, {}},
        {"21: latch 0xFD counts up to 0xFF on the second line, then wraps", 21,
         {{0xF000, 0x0D}, {0xF002, 0x0F}, {0xF004, 2}}, {1}},
        {"23: the same through its own address lines", 23, {{0xF000, 0x0D}, {0xF001, 0x0F}, {0xF002, 2}}, {1}},
        {"22: latch 0xFE, the first line", 22, {{0xF000, 0x0E}, {0xF002, 0x0F}, {0xF001, 2}}, {0}},
        {"25: control bit 1 clear counts nothing", 25, {{0xF000, 0x0D}, {0xF002, 0x0F}, {0xF001, 1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FcBoot m(banked_image(c.mapper, 8, 16));
        ASSERT_EQ(m.rc, 0);
        poke_all(c.writes);
        // Compares the whole list, so an IRQ that comes too often fails just as one that is late
        // or missing.
        EXPECT_EQ(irq_lines(12), c.lines);
    }
}

TEST(FcMapper, Mmc3IrqReachesTheCpu) {
    // Latch 5 interrupts every fifth rendered line: lines 4, 9 ... 239.
    FcBoot m(mmc3_irq_image());
    ASSERT_EQ(m.rc, 0);
    // The first frames take in the program's start-up, so the count is measured over the one full
    // frame that follows them.
    m.frames(2);
    const int before = cpu_peek(0x10);
    m.frames(1);
    // 240 lines / 5 = 48. The counter at $10 is one byte and may wrap between the readings: from
    // 0xF0 to 0x20 the difference is -208, and the mask makes it 48.
    EXPECT_EQ((cpu_peek(0x10) - before) & 0xFF, 48);
}

TEST(FcMapper, NamcoCounterReadsBack) {
    FcBoot m(banked_image(19, 8, 16));
    ASSERT_EQ(m.rc, 0);
    poke(0x5000, 0x34);
    // 0x92 is the enable bit 0x80 together with 0x12, the upper seven bits of the counter, which
    // now stands at 0x1234.
    poke(0x5800, 0x92);
    EXPECT_EQ(fc_io_read(0x5000), 0x34u);
    EXPECT_EQ(fc_io_read(0x57FF), 0x34u);
    EXPECT_EQ(fc_io_read(0x5800), 0x92u);
    poke(0x5800, 0x12);
    EXPECT_EQ(fc_io_read(0x5800), 0x12u);  // enable cleared, counter bits 8-14 kept
    EXPECT_EQ(fc_io_read(0x4800), 0u);
    // The enable is off, yet the counter moves. From 0x1234 it has 28107 to go to 0x7FFF; 400
    // polls carry it past that point, and it must stay there instead of wrapping to 0.
    for (int i = 0; i < 400; i++) fc_mapper_poll_irq();
    EXPECT_EQ(fc_io_read(0x5000), 0xFFu);
    EXPECT_EQ(fc_io_read(0x5800), 0x7Fu);
}

TEST(FcMapper, BatteryRamBehindTheLowDecoding) {
    struct Case {
        int mapper;
        uint32_t address;
        uint32_t read_back;  // what $6000-$7FFF reads after the write of 0x5A
    };
    // What does not read back is a register address: $7FFD selects the PRG bank of mapper 34, and
    // mapper 16 has its registers from $6000 up, so the 0x5A must not reach the RAM.
    for (auto c : {Case{1, 0x6123, 0x5A}, Case{4, 0x7FFF, 0x5A}, Case{6, 0x6000, 0x5A}, Case{19, 0x7ABC, 0x5A},
                   Case{34, 0x7FFC, 0x5A}, Case{34, 0x7FFD, 0x00}, Case{16, 0x6123, 0x00}}) {
        SCOPED_TRACE(testing::Message() << "mapper " << c.mapper << " at " << std::hex << c.address);
        FcBoot m(banked_image(c.mapper, 8, 4, 0x02));
        ASSERT_EQ(m.rc, 0);
        fc_io_write(c.address, 0x5A);
        EXPECT_EQ(fc_io_read(c.address), c.read_back);
        if (c.mapper == 16) {
            // Looks at the memory itself, past the read handler, which could return 0 for a byte
            // that was stored after all. Pages are 2 KB: $6123 is page 12, offset 0x123.
            EXPECT_EQ(fc_pages.page[c.address >> 11][c.address & 0x7FF], 0);
        }
    }
}

TEST(FcMapper, NamcoBatteryRamReachesTheSaveFile) {
    TempDir dir;
    const std::string image = dir.file("namco.nes");
    write_file(image, banked_image(19, 8, 16, 0x02));
    {
        // The inner block ends this machine, and with it runs fc_fini, before the save file is
        // read. Given a file name, FcBoot ignores the empty byte list.
        FcBoot m({}, HOST_COMPANION_WRITE, image.c_str(), nullptr);
        ASSERT_EQ(m.rc, 0);
        fc_io_write(0x6001, 0x77);
        fc_io_write(0x7FFF, 0x88);
    }
    const std::vector<uint8_t> sav = read_file(dir.file("namco.sav"));
    ASSERT_EQ(sav.size(), 8192u);
    // The file starts at $6000, so $6001 is its byte 1 and $7FFF its last, 0x1FFF.
    EXPECT_EQ(sav[1], 0x77);
    EXPECT_EQ(sav[0x1FFF], 0x88);
    FcBoot again({}, HOST_COMPANION_WRITE, image.c_str(), nullptr);
    ASSERT_EQ(again.rc, 0);
    EXPECT_EQ(fc_io_read(0x6001), 0x77u);
}

// ---------------------------------------------------------------------------
// Mapper words in the state file.

std::vector<uint8_t> save_state(const TempDir& dir) { return save_state_file(dir, fc_save_state); }
int load_state(const TempDir& dir, const std::vector<uint8_t>& bytes) {
    return load_state_file(dir, bytes, fc_load_state);
}

// The mapper words: between the memory section's page indexes and the video section.
constexpr size_t kWords = 36 + 4 + 11 + 17 + 14 + 2048 + 32768 + 8192 + 8192 + 34 * 4;

// The search starts at kWords, so the same text in the memory dumps before it cannot match. 0
// therefore can only mean "not found", and words_of then returns an empty list.
size_t video_tag(const std::vector<uint8_t>& s) {
    const std::string tag = "FAMICOM Video";
    for (size_t i = kWords; i + tag.size() <= s.size(); i++) {
        if (std::equal(tag.begin(), tag.end(), s.begin() + long(i))) return i;
    }
    return 0;
}

std::vector<uint32_t> words_of(const std::vector<uint8_t>& s) {
    std::vector<uint32_t> w;
    for (size_t at = kWords; at + 4 <= video_tag(s); at += 4)
        w.push_back(uint32_t(s[at]) | uint32_t(s[at + 1]) << 8 | uint32_t(s[at + 2]) << 16 | uint32_t(s[at + 3]) << 24);
    return w;
}

// An empty `words` marks a mapper that saves none. `masked` depends on the image size too, so it
// holds for the 8 PRG and 16 CHR banks that both tests use.
struct WordCase {
    int mapper;
    Writes writes;
    std::vector<uint32_t> words;   // saved after the writes
    std::vector<uint32_t> masked;  // saved after loading every word as 0x7FFFFFFF
};

// For mapper 1, word 3 is the shift register and word 4 the shift count: the two loose writes of 1
// leave 3 and 2. Loaded as 0x7FFFFFFF both come back as 0, while the PRG bank in word 5 is cut to
// 7, the last of 8 banks. For mapper 4, word 1 is cut to 15, as it counts 8 KB banks. Mapper 19
// keeps its enable 0x80 in a word apart from the 15-bit counter 0x1234.
const std::vector<WordCase>& word_cases() {
    static const std::vector<WordCase> cases = {
        {0, {}, {}, {}},
        {1, cat({mmc1(0x8000, 0x1E), mmc1(0xE000, 5), {{0x8000, 1}, {0x8000, 1}}}), {0, 0, 1, 3, 2, 5, 0, 0},
         {1, 1, 1, 0, 0, 7, 0, 0}},
        {2, {{0x8000, 3}}, {}, {}},
        {3, {{0x8000, 1}}, {}, {}},
        {4, {{0x8000, 0x46}, {0x8001, 5}, {0xC001, 7}, {0xE001, 0}, {0xC000, 3}}, {0x46, 5, 7, 1, 3},
         {0xFF, 15, 0xFF, 1, 0xFF}},
        {6, {{0x4502, 0x34}, {0x4503, 0x12}}, {1, 0x1234}, {1, 0xFFFF}},
        {9, {{0xA000, 1}}, {}, {}},
        {16, {{0x800A, 1}, {0x800B, 0x20}}, {1, 0x20}, {1, 0xFFFF}},
        {19, {{0x5000, 0x34}, {0x5800, 0x92}}, {0x80, 0x1234}, {0x80, 0x7FFF}},
        {21, {{0xF000, 5}, {0xF002, 1}, {0xF004, 3}, {0xF006, 0}}, {7, 0x15}, {7, 0xFF}},
        {22, {{0xF000, 5}, {0xF001, 3}}, {}, {}},
        {23, {{0xF000, 5}, {0xF001, 1}, {0xF002, 3}, {0xF003, 0}}, {7, 0x15}, {7, 0xFF}},
        {25, {{0xF000, 1}, {0xF001, 2}}, {2, 1}, {7, 0xFF}},
        {34, {{0x8000, 1}}, {}, {}},
    };
    return cases;
}

// The image as a file: the data layer writes state files only for an image
// read from a file.
std::string image_file(const TempDir& dir, const std::vector<uint8_t>& image) {
    const std::string name = dir.file("cart.nes");
    write_file(name, image);
    return name;
}

TEST(FcMapper, StateWordsInOrder) {
    TempDir dir;
    for (const WordCase& c : word_cases()) {
        SCOPED_TRACE(testing::Message() << "mapper " << c.mapper);
        const std::string name = image_file(dir, banked_image(c.mapper, 8, 16));
        FcBoot m({}, 2u, name.c_str(), nullptr);
        ASSERT_EQ(m.rc, 0);
        poke_all(c.writes);
        const std::vector<uint8_t> s = save_state(dir);
        ASSERT_NE(video_tag(s), 0u);
        // Compares the length as well, so a word added to or dropped from a mapper's state shows
        // up here.
        EXPECT_EQ(words_of(s), c.words);
        // The banks come back from the page indexes, the words from the words.
        const auto prg = prg_slots();
        const auto chr = chr_slots();
        // The reset stands between save and load so that the banks and words checked below have to
        // come from the file.
        fc_reset();
        ASSERT_EQ(load_state(dir, s), 0);
        EXPECT_EQ(prg_slots(), prg);
        EXPECT_EQ(chr_slots(), chr);
        EXPECT_EQ(words_of(save_state(dir)), c.words);
    }
}

TEST(FcMapper, DamagedStateWordsAreMaskedToTheImage) {
    TempDir dir;
    for (const WordCase& c : word_cases()) {
        // Nothing to damage: without words the video section follows the page indexes directly.
        if (c.words.empty()) continue;
        SCOPED_TRACE(testing::Message() << "mapper " << c.mapper);
        const std::string name = image_file(dir, banked_image(c.mapper, 8, 16));
        FcBoot m({}, 2u, name.c_str(), nullptr);
        ASSERT_EQ(m.rc, 0);
        std::vector<uint8_t> s = save_state(dir);
        for (size_t at = kWords; at < video_tag(s); at += 4) {
            // The words are little-endian, so FF FF FF 7F is 0x7FFFFFFF, the largest positive
            // 32-bit int and beyond the range of every field.
            s[at] = s[at + 1] = s[at + 2] = 0xFF;
            s[at + 3] = 0x7F;
        }
        ASSERT_EQ(load_state(dir, s), 0);
        EXPECT_EQ(words_of(save_state(dir)), c.masked);
        // The machine runs on with them: writes and line steps.
        poke_all(c.writes);
        // Runs a whole frame of 262 steps, so the IRQ counters also work on from the masked
        // values.
        irq_lines();
    }
}

TEST(FcMapper, Mmc1ShiftCountOf32NeverShifts) {
    TempDir dir;
    const std::string name = image_file(dir, banked_image(1, 8, 4));
    FcBoot m({}, 2u, name.c_str(), nullptr);
    ASSERT_EQ(m.rc, 0);
    std::vector<uint8_t> s = save_state(dir);
    // Words 3 and 4 start at bytes 12 and 16. Setting the low byte is enough, as the upper bytes
    // are 0 in a state saved from a fresh machine.
    s[kWords + 12] = 0xFF;  // shift register
    s[kWords + 16] = 32;    // shift count
    ASSERT_EQ(load_state(dir, s), 0);
    // A clean sequence of five follows: PRG bank 1.
    poke_all(mmc1(0xE000, 1));
    // The five bits 1, 0, 0, 0, 0 give bank 1, slots 2, 3, only if the load dropped the 0xFF and
    // the count. A shift of a 32-bit value by 32 is undefined in C++, so such a count must not
    // survive the load.
    EXPECT_EQ(prg_slots(), (std::array<int, 4>{2, 3, 14, 15}));
}

TEST(FcMapper, Mmc1SerialSequenceGoesOnAfterALoad) {
    TempDir dir;
    const std::string name = image_file(dir, banked_image(1, 8, 4));
    FcBoot m({}, 2u, name.c_str(), nullptr);
    ASSERT_EQ(m.rc, 0);
    poke(0xE000, 1);
    poke(0xE000, 1);
    const std::vector<uint8_t> s = save_state(dir);
    poke(0xE000, 0x80);  // restart, then load the two bits back
    ASSERT_EQ(load_state(dir, s), 0);
    // Three zeros complete the two ones from the file: 1, 1, 0, 0, 0 with the lowest bit first is
    // 3. Had the load not restored those bits, the sequence would still be incomplete and the
    // slots would read 0, 1.
    poke(0xE000, 0);
    poke(0xE000, 0);
    poke(0xE000, 0);
    EXPECT_EQ(prg_slots(), (std::array<int, 4>{6, 7, 14, 15}));  // bank 3
}

TEST(FcMapper, PowerOnBanksTheImageLacksFailTheInit) {
    // Mapper 9 wants 8 KB bank 2P - 3; mapper 34 a whole 32 KB bank.
    for (int mapper : {9, 34}) {
        // With P = 1 the first bank that mapper 9 needs would be 2 x 1 - 3 = -1, and 16 KB of PRG
        // is only half a bank for mapper 34. The destructor still runs after the failed init.
        FcBoot m(banked_image(mapper, 1, 1));
        EXPECT_EQ(m.rc, -1) << mapper;
    }
}

}  // namespace
