// tests/sfc/mem_test.cpp - cartridge loading and the memory map: copier
// headers and odd sizes, the choice of LoROM, HiROM and interleaved HiROM,
// SRAM sizes and the battery file, the pages of each map, the WRAM port and
// the routing of the I/O pages.
#include <gtest/gtest.h>

#include "sfc/apu.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/mach.h"
#include "sfc/mem.h"
#include "sfc/pad.h"
#include "sfc/sfc.h"
#include "sfc/sfctest.h"
#include "sfc/video/bus.h"
#include "support/testutil.h"

namespace {

// Fills each 8 KB page of a ROM with its page number, so that a bus byte tells its page.
void number_pages(Cart& c) {
    // The last 64 bytes of each page in the first 64 KB are left alone, because the header places
    // at 0x7FC0 and 0xFFC0 lie there and numbering them would change the map chosen. The number is
    // one byte, so it repeats every 256 pages: offset 0x1FE000 gives 0xFF and offset 0x200000
    // gives 0 again.
    for (size_t i = 0; i < c.rom.size(); i++)
        if ((i & 0x1FFF) < 0x1FC0 || i >= 0x10000) c.rom[i] = uint8_t(i >> 13);
}

// Wram and Sram pages carry the same page type, so only the host pointer tells the two apart in
// expect_places.
enum Region { Rom, Wram, Sram, Io };

// One expectation about the memory map: a 24-bit bus address and the host byte that must stand
// behind it.
struct Place {
    uint32_t address;
    Region region;
    uint32_t offset;   // within the region (I/O: the register address)
};

// The host byte a bus address lands on.
void expect_places(const std::vector<Place>& places) {
    for (const Place& p : places) {
        SCOPED_TRACE(testing::Message() << std::hex << "address " << p.address);
        // The bus is mapped in 8 KB pages, so the page index is the address without its low 13
        // bits: 0x018000 gives page 12.
        const uint32_t page = (p.address >> 13) & (SFC_PAGES - 1);
        // Only pointers are compared and no byte is read through them, so a case may name a ROM
        // offset past the end of a small image.
        const uint8_t* host = sfc_page_ptr[page] + (p.address & 0x1FFF);
        switch (p.region) {
        case Rom:
            EXPECT_EQ(sfc_page_type[page], SFC_PAGE_ROM);
            EXPECT_EQ(host, sfc_mem_rom() + p.offset);
            break;
        case Wram:
            EXPECT_EQ(sfc_page_type[page], SFC_PAGE_RAM);
            EXPECT_EQ(host, sfc_mem_wram() + p.offset);
            break;
        case Sram:
            EXPECT_EQ(sfc_page_type[page], SFC_PAGE_RAM);
            EXPECT_EQ(host, sfc_mem_sram() + p.offset);
            break;
        case Io:
            EXPECT_EQ(sfc_page_type[page], SFC_PAGE_IO);
            // I/O pages of different banks share one register image indexed by the low address:
            // both 0x002100 and 0x802100 would land on sfc_io_regs + 0x2100.
            EXPECT_EQ(host, sfc_io_regs + p.offset);
            break;
        }
    }
}

TEST(SfcCart, CopierHeadersAndOddSizes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        int rc;
        uint32_t banks;
        uint32_t first;   // byte at 00:8000
    };
    Cart mb(0x100000);
    mb.rom[0] = 0x11;
    // The 512 bytes in front are 0xEE, so a header that was not dropped would show up as 0xEE
    // instead of 0x11 at 00:8000.
    std::vector<uint8_t> with_header(512 + mb.rom.size(), 0xEE);
    std::copy(mb.rom.begin(), mb.rom.end(), with_header.begin() + 512);
    Cart small(0x8000);
    small.rom[0] = 0x22;
    // 32 KB fill four 8 KB banks and the 100 extra bytes open a fifth, hence the 5 expected below.
    std::vector<uint8_t> odd = small.bytes();
    odd.resize(0x8000 + 100, 0x33);
    // Dropping 512 bytes here would still leave 32 KB + 100 and so 5 banks. The bank count cannot
    // reveal a wrongly dropped header; the first byte, 0x22, can.
    std::vector<uint8_t> odd_612 = small.bytes();
    odd_612.resize(0x8000 + 612, 0x44);
    const std::vector<Case> cases = {
        {"1 MB with a copier header: the header is dropped", with_header, 0, 128, 0x11},
        {"a tail of 100 bytes is kept in a bank of its own", odd, 0, 5, 0x22},
        {"612 bytes past 8 KB: no copier header", odd_612, 0, 5, 0x22},
        {"a copier header and nothing else", std::vector<uint8_t>(512, 0xEE), -1, 0, 0},
        {"no bytes at all", {}, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SfcBoot boot(c.image);
        ASSERT_EQ(boot.rc, c.rc);
        // A refused image has no cartridge data to look at, so its return code is the whole check.
        if (c.rc) continue;
        EXPECT_EQ(sfc_cart_info().rom_banks, c.banks);
        EXPECT_EQ(bus_peek(0x008000), c.first);
    }
    // The tail lies at its own offset: LoROM bank 1 starts at ROM 0x8000.
    SfcBoot boot(odd);
    ASSERT_EQ(boot.rc, 0);
    EXPECT_EQ(bus_peek(0x018000), 0x33);
    EXPECT_EQ(bus_peek(0x018000 + 99), 0x33);
    // The tail ends at 100 bytes; the rest of its bank must read as zero, not as leftovers.
    EXPECT_EQ(bus_peek(0x018000 + 100), 0x00);
}

TEST(SfcCart, AnImageOverEightMegabytesLoadsItsFirstEightMegabytes) {
    // The size is a whole number of 8 KB pages, so no copier header comes into play. The marker
    // sits on the last byte that is kept, 0x7FFFFF, and 8 MB make 1024 banks of 8 KB.
    std::vector<uint8_t> big(0x800000 + 0x2000, 0x5A);
    big[0x7FFFFF] = 0xA5;
    SfcBoot boot(big);
    ASSERT_EQ(boot.rc, 0);
    EXPECT_EQ(sfc_cart_info().rom_banks, 1024u);
    EXPECT_EQ(sfc_mem_rom()[0x7FFFFF], 0xA5);
}

// The expected SRAM sizes also prove which header was read: 1 KB shifted left by the code, so code
// 3 is 8192, code 4 is 16384 and code 5 is 32768.
TEST(SfcCart, TheSizeByteOrTheBetterHeaderChoosesTheMap) {
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        uint32_t map;
        uint32_t sram;
    };
    // 3 MB is not a power of two. The size code counts 1 KB shifted left, so it must round up to
    // 12, which stands for 4 MB.
    Cart lo3(0x300000);   // 384 banks: size code 12
    lo3.sram_code(3);
    Cart both(0x20000, true);   // HiROM header with the size code, and the same code in the LoROM place
    // 0x7FD7 and 0xFFD7 are the ROM size bytes of the LoROM and HiROM header places. With both
    // equal the size byte cannot decide, and HiROM has to win.
    both.rom[0x7FD7] = both.rom[0xFFD7];
    both.sram_code(5);
    Cart interleaved(0x20000);
    // The header sits in the LoROM place but its mode byte names HiROM. That contradiction is what
    // marks an interleaved image.
    interleaved.map_mode(0x31).sram_code(4);
    // Neither place has the size code: the better-looking header decides.
    Cart hi_looking(0x20000, true);
    // The two checksum words are complements, 0x1234 + 0xEDCB = 0xFFFF, which is one sign of a
    // real header. The two bytes set next form the reset vector 0x8000, low byte first.
    hi_looking.size_code(0).checksum_pair(0x1234, 0xEDCB).sram_code(3);
    hi_looking.rom[0xFFFC] = 0x00;
    hi_looking.rom[0xFFFD] = 0x80;
    Cart lo_looking(0x20000);
    lo_looking.size_code(0).checksum_pair(0x00FF, 0xFF00).sram_code(1);
    lo_looking.rom[0x7FFC] = 0x00;
    lo_looking.rom[0x7FFD] = 0x80;
    // No size code, map mode or checksum pair is set up here, yet the SRAM code in the LoROM place
    // must still count in the forced map.
    Cart neither(0x20000);
    neither.size_code(0).map_mode(0).sram_code(3);
    const std::vector<Case> cases = {
        {"a 3 MB LoROM image names size code 12", lo3.bytes(), SFC_MAP_LOROM, 8192},
        {"both places match: HiROM", both.bytes(), SFC_MAP_HIROM, 32768},
        {"a LoROM header with map mode $31: interleaved HiROM", interleaved.bytes(), SFC_MAP_HIROM_INTERLEAVED, 16384},
        {"no size code: a HiROM header with checksum and reset vector", hi_looking.bytes(), SFC_MAP_HIROM, 8192},
        {"no size code: a LoROM header with checksum and reset vector", lo_looking.bytes(), SFC_MAP_LOROM, 2048},
        {"nothing looks like a header: forced LoROM with its own SRAM size", neither.bytes(), SFC_MAP_FORCED_LOROM,
         8192},
        {"8 KB of zeros: forced LoROM without SRAM", std::vector<uint8_t>(8192, 0), SFC_MAP_FORCED_LOROM, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SfcBoot boot(c.image);
        ASSERT_EQ(boot.rc, 0);
        EXPECT_EQ(sfc_cart_info().map_type, c.map);
        EXPECT_EQ(sfc_cart_info().sram_size, c.sram);
    }
}

TEST(SfcCart, SramSizeFromTheHeaderByte) {
    struct Case {
        uint8_t code;
        uint32_t size;
    };
    // The sizes fit 1 KB shifted left by the low five bits of the code in 32-bit arithmetic, with
    // a cap at 64 KB. Code 21 gives 2^31 and is capped, while code 22 shifts the bit out and
    // leaves 0. Code 0x20 counts as 0, which means no SRAM, and 0x23 counts as 3.
    for (const Case c : {Case{0, 0}, Case{1, 2048}, Case{3, 8192}, Case{5, 32768}, Case{6, 65536}, Case{8, 65536},
                         Case{21, 65536}, Case{22, 0}, Case{31, 0}, Case{0x20, 0}, Case{0x23, 8192}}) {
        // The cast prints the code as a number; a uint8_t would be printed as a character.
        SCOPED_TRACE(int(c.code));
        Cart cart(0x8000);
        cart.sram_code(c.code);
        SfcBoot boot(cart.bytes());
        ASSERT_EQ(boot.rc, 0);
        EXPECT_EQ(sfc_cart_info().sram_size, c.size);
    }
}

TEST(SfcCart, RegionTwoAndAboveIsPal) {
    // Only the first element spells out std::pair: it fixes the element type of the list, and the
    // bare braces after it convert to that type.
    for (const auto& [region, pal] : {std::pair{0, 0}, {1, 0}, {2, 1}, {0x0D, 1}}) {
        Cart cart(0x8000);
        cart.region(uint8_t(region));
        SfcBoot boot(cart.bytes());
        ASSERT_EQ(boot.rc, 0);
        EXPECT_EQ(sfc_cart_info().is_pal, uint32_t(pal)) << region;
        // The video side holds its own copy of the flag, which must agree with the cartridge's.
        EXPECT_EQ(sfc_bus.is_pal, uint32_t(pal)) << region;
    }
}

TEST(SfcMap, LoRom) {
    Cart cart(0x400000);
    number_pages(cart);
    cart.sram_code(5);   // 32 KB: SRAM pages repeat every four
    SfcBoot boot(cart.bytes());
    ASSERT_EQ(boot.rc, 0);
    ASSERT_EQ(sfc_cart_info().map_type, SFC_MAP_LOROM);
    // In the ROM cases the offset is (bank & 0x7F) x 0x8000 plus the low 15 address bits: 0x412000
    // gives 0x41 x 0x8000 + 0x2000 = 0x20A000. From bank $40 on, address bit 15 makes no
    // difference, so 0x400000 and 0x408000 meet. The ROM that SRAM and WRAM hide in banks $70 and
    // $7E shows up in $F0 and $FE.
    expect_places({
        {0x008000, Rom, 0x000000}, {0x00FFBF, Rom, 0x007FBF}, {0x018000, Rom, 0x008000}, {0x3FE000, Rom, 0x1FE000},
        {0x400000, Rom, 0x200000}, {0x408000, Rom, 0x200000}, {0x412000, Rom, 0x20A000}, {0x6FE000, Rom, 0x37E000},
        {0x780000, Rom, 0x3C0000}, {0x808000, Rom, 0x000000}, {0xBF8000, Rom, 0x1F8000}, {0xC00000, Rom, 0x200000},
        {0xF00000, Rom, 0x380000}, {0xFE0000, Rom, 0x3F0000}, {0xFF8000, Rom, 0x3F8000},
        {0x000000, Wram, 0x0000}, {0x001FFF, Wram, 0x1FFF}, {0x3F0010, Wram, 0x0010}, {0x801FFF, Wram, 0x1FFF},
        {0x7E0000, Wram, 0x00000}, {0x7EE000, Wram, 0x0E000}, {0x7F0000, Wram, 0x10000}, {0x7FFFFF, Wram, 0x1FFFF},
        {0x700000, Sram, 0x0000}, {0x702000, Sram, 0x2000}, {0x706000, Sram, 0x6000}, {0x708000, Sram, 0x0000},
        {0x77E000, Sram, 0x6000},
        {0x002000, Io, 0x2000}, {0x004200, Io, 0x4200}, {0x006000, Io, 0x6000}, {0x3F7FFF, Io, 0x7FFF},
        {0x802100, Io, 0x2100}, {0xBF4300, Io, 0x4300},
    });
    // The page numbers read back through the bus.
    EXPECT_EQ(bus_peek(0x018000), 0x04);
    // ROM offset 0x1FE000 is page 255, the highest number a byte can hold.
    EXPECT_EQ(bus_peek(0x3FE000), 0xFF);
}

TEST(SfcMap, HiRom) {
    Cart cart(0x100000, true);
    cart.sram_code(4);   // 16 KB: two SRAM pages
    SfcBoot boot(cart.bytes());
    ASSERT_EQ(boot.rc, 0);
    ASSERT_EQ(sfc_cart_info().map_type, SFC_MAP_HIROM);
    // ROM offsets are the low 22 address bits, even beyond this 1 MB image: 0x6FFFFF gives
    // 0x2FFFFF. SRAM appears at $6000 from bank $30 on, one page per bank: $31 shows the second
    // page and $32 the first again. In bank $2F the same address is still I/O.
    expect_places({
        {0x008000, Rom, 0x008000}, {0x00FFFF, Rom, 0x00FFFF}, {0x018000, Rom, 0x018000}, {0x3F8000, Rom, 0x3F8000},
        {0x400000, Rom, 0x000000}, {0x412000, Rom, 0x012000}, {0x6FFFFF, Rom, 0x2FFFFF}, {0x7D0000, Rom, 0x3D0000},
        {0x808000, Rom, 0x008000}, {0xC00000, Rom, 0x000000}, {0xC12000, Rom, 0x012000}, {0xFFE000, Rom, 0x3FE000},
        {0x306000, Sram, 0x0000}, {0x316000, Sram, 0x2000}, {0x326000, Sram, 0x0000}, {0xB16000, Sram, 0x2000},
        {0x700000, Sram, 0x0000}, {0x702000, Sram, 0x2000},
        {0x000000, Wram, 0x0000}, {0x7E0000, Wram, 0x0000}, {0x7FFFFF, Wram, 0x1FFFF},
        {0x2F6000, Io, 0x6000}, {0x302000, Io, 0x2000}, {0x804200, Io, 0x4200},
    });
    // With 8 KB of SRAM every bank's $6000 shows the same page.
    Cart small_sram(0x100000, true);
    small_sram.sram_code(3);
    // The first boot object is still alive here; the checks that follow look at the shared page
    // tables as this later boot has set them.
    SfcBoot second(small_sram.bytes());
    ASSERT_EQ(second.rc, 0);
    expect_places({{0x316000, Sram, 0x0000}});
}

TEST(SfcMap, HiRomOverFourMegabytesShowsTheRestInBanksC0ToFF) {
    Cart cart(0x600000, true);
    SfcBoot boot(cart.bytes());
    ASSERT_EQ(boot.rc, 0);
    ASSERT_EQ(sfc_cart_info().map_type, SFC_MAP_HIROM);
    // Banks $C0 and up continue at 4 MB instead of mirroring bank $40: 0xC80000 lies 0x80000
    // further on, at 0x480000.
    expect_places({{0xC00000, Rom, 0x400000}, {0xC80000, Rom, 0x480000}, {0x400000, Rom, 0x000000},
                   {0x008000, Rom, 0x008000}});
}

TEST(SfcMap, InterleavedHiRomStoresTheUpperHalvesFirst) {
    Cart cart(0x20000);   // 16 banks: upper halves in pages 0-7, lower halves in pages 8-15
    cart.map_mode(0x21);
    SfcBoot boot(cart.bytes());
    ASSERT_EQ(boot.rc, 0);
    ASSERT_EQ(sfc_cart_info().map_type, SFC_MAP_HIROM_INTERLEAVED);
    EXPECT_EQ(sfc_cart_info().interleave_offset, 0u);
    // Worked case: 0x410000 is bank 1, lower half. The lower halves start at page 8 and bank 0
    // takes four pages, so it lies in page 12, offset 0x18000. The upper half of the same bank,
    // 0x418000, is page 4, offset 0x08000.
    expect_places({{0x008000, Rom, 0x00000}, {0x00A000, Rom, 0x02000}, {0x400000, Rom, 0x10000},
                   {0x410000, Rom, 0x18000}, {0x418000, Rom, 0x08000}, {0xC00000, Rom, 0x10000},
                   {0x018000, Rom, 0x08000}});
}

TEST(SfcMap, InterleavedImagesOverFourMegabytesInterleaveEachHalf) {
    Cart cart(0x500000);   // 640 banks
    cart.map_mode(0x21);
    SfcBoot boot(cart.bytes());
    ASSERT_EQ(boot.rc, 0);
    ASSERT_EQ(sfc_cart_info().map_type, SFC_MAP_HIROM_INTERLEAVED);
    EXPECT_EQ(sfc_cart_info().interleave_offset, 256u);
    struct Case {
        uint32_t logical, physical;
    };
    // Bit 2 of a logical page marks the upper half of a bank. Page 9 is bank 1, lower half, second
    // page: lower halves start at 128, so 128 + 4 + 1 = 133. From logical page 256 on a second
    // group applies, with upper halves from 256 and lower halves from 512: page 263 is the fourth
    // upper page, 256 + 3 = 259.
    for (const Case c : {Case{0, 128}, Case{4, 0}, Case{9, 129 + 4}, Case{256, 512}, Case{260, 256}, Case{263, 259}}) {
        EXPECT_EQ(sfc_interleave_page(c.logical), c.physical) << c.logical;
    }
    // Bank $C0 starts at logical page 256, so its lower half comes from page 512 and its upper
    // half from page 256, while bank $40 starts at logical page 0, physical 128.
    expect_places({{0xC00000, Rom, 512 * 8192}, {0xC08000, Rom, 256 * 8192}, {0x400000, Rom, 128 * 8192}});
}

TEST(SfcMem, ResetClearsTheRegisterImageAndKeepsTheMemories) {
    Cart cart(0x8000);
    cart.sram_code(3);
    SfcBoot boot(cart.bytes());
    ASSERT_EQ(boot.rc, 0);
    sfc_mem_wram()[0x1234] = 0x56;
    sfc_mem_sram()[0x10] = 0x78;
    sfc_io_write(0x2000, 0x9A);
    // This gives the WRAM port a nonzero address, so that the reset has something to clear there
    // besides the register image.
    sfc_io_write(0x2181, 0x44);
    sfc_mem_reset();
    EXPECT_EQ(sfc_mem_wram()[0x1234], 0x56);
    EXPECT_EQ(sfc_mem_sram()[0x10], 0x78);
    // ASSERT stops at the first wrong byte; EXPECT could report up to 32768 of them.
    for (uint32_t a = 0; a < 0x8000; a++) ASSERT_EQ(sfc_io_regs[a], 0) << a;
    EXPECT_EQ(sfc_wram_port_address(), 0u);
}

// ---------------------------------------------------------------------------
// The battery file.

struct BatteryCase {
    // The directory must stay declared ahead of the two paths: members are initialised in
    // declaration order and both paths are built from it.
    TempDir dir;
    std::string image = dir.file("game.smc");
    std::string sav = dir.file("game.sav");
    explicit BatteryCase(uint8_t sram_code) {
        Cart cart(0x8000);
        cart.sram_code(sram_code);
        write_file(image, cart.bytes());
    }
};

TEST(SfcBattery, ReadAtInitAndWrittenAtShutdown) {
    BatteryCase c(3);
    std::vector<uint8_t> saved = random_bytes(8192, 7);
    write_file(c.sav, saved);
    {
        // The inner block matters: the battery file is written when the boot object is destroyed,
        // so the file can be compared only after the closing brace.
        SfcBoot boot(c.image, nullptr, HOST_COMPANION_WRITE);
        ASSERT_EQ(boot.rc, 0);
        EXPECT_EQ(std::vector<uint8_t>(sfc_mem_sram(), sfc_mem_sram() + 8192), saved);
        EXPECT_EQ(bus_peek(0x700000), saved[0]);
        // In the LoROM map 0x700010 is SRAM offset 0x10, so this one byte separates a file written
        // back from a file left untouched.
        bus_poke(0x700010, 0xA5);
        saved[0x10] = 0xA5;
    }
    EXPECT_EQ(read_file(c.sav), saved);
}

TEST(SfcBattery, AShortFileFillsTheStartOfSram) {
    BatteryCase c(3);
    write_file(c.sav, std::vector<uint8_t>(100, 0x77));
    SfcBoot boot(c.image, nullptr, HOST_COMPANION_WRITE);
    ASSERT_EQ(boot.rc, 0);
    EXPECT_EQ(sfc_mem_sram()[99], 0x77);
    EXPECT_EQ(sfc_mem_sram()[100], 0x00);
}

// Whatever is at the ".sav" path: taken when it holds at most the SRAM and
// written back whole, through links; left alone when it cannot be taken.
TEST(SfcBattery, EveryKindOfSavFile) {
    BatteryCase c(3);
    // The callback is one complete session: it boots, returns the SRAM as loaded and leaves `end`
    // in SRAM for the shutdown to save. The boot object goes away on return, so the file is
    // written before the helper looks at it. An empty result stands for a failed boot. `end` must
    // not be longer than the 8192 bytes of SRAM.
    check_battery_files(c.sav, 8192, [&](const std::vector<uint8_t>& end) {
        SfcBoot boot(c.image, nullptr, HOST_COMPANION_WRITE);
        if (boot.rc) return std::vector<uint8_t>();
        std::vector<uint8_t> start(sfc_mem_sram(), sfc_mem_sram() + 8192);
        std::copy(end.begin(), end.end(), sfc_mem_sram());
        return start;
    });
}

TEST(SfcBattery, WrittenOnlyWhenAllowedForACartridgeWithSram) {
    // No SRAM: no file.
    {
        BatteryCase c(0);
        { SfcBoot boot(c.image, nullptr, HOST_COMPANION_WRITE); }
        EXPECT_FALSE(file_exists(c.sav));
    }
    // Companion writes not allowed (the headless mode): the file stays as it was.
    {
        BatteryCase c(3);
        const std::vector<uint8_t> old(8192, 0x11);
        write_file(c.sav, old);
        {
            SfcBoot boot(c.image, nullptr, 0);
            ASSERT_EQ(boot.rc, 0);
            // The change makes SRAM differ from the file; without it a forbidden write would go
            // unnoticed.
            bus_poke(0x700000, 0x22);
        }
        EXPECT_EQ(read_file(c.sav), old);
    }
    // A cartridge whose loading failed never replaces the file.
    {
        BatteryCase c(3);
        // The good image is replaced by 512 bytes, a bare copier header, which makes loading fail
        // with -1.
        write_file(c.image, std::vector<uint8_t>(512, 0));
        const std::vector<uint8_t> old(8192, 0x33);
        write_file(c.sav, old);
        { SfcBoot boot(c.image, nullptr, HOST_COMPANION_WRITE); EXPECT_EQ(boot.rc, -1); }
        EXPECT_EQ(read_file(c.sav), old);
    }
}

TEST(SfcBattery, TheHeadlessModeNeverWritesIt) {
    BatteryCase c(3);
    const std::vector<uint8_t> old(8192, 0x44);
    write_file(c.sav, old);
    // Starts at a failing value, so a run that does not set the status cannot pass.
    int status = -1;
    const Ppm p = run_headless("smc", c.image, false, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(p.header, "P6\n256 222 5\n");
    EXPECT_EQ(read_file(c.sav), old);
}

// ---------------------------------------------------------------------------
// The WRAM port and the I/O routing.

class SfcIo : public ::testing::Test {
   protected:
    // A failed ASSERT in SetUp keeps the test body from running on a machine that did not boot.
    void SetUp() override { ASSERT_EQ(boot.rc, 0); }
    SfcBoot boot{Cart(0x8000).bytes()};
};

TEST_F(SfcIo, WramPortWrapsAt128Kilobytes) {
    // The three registers form a 17-bit address, low byte first: 0x1FFFF, the last byte of WRAM.
    // The write to $2180 stores there and steps the address, which wraps to 0.
    sfc_io_write(0x2181, 0xFF);
    sfc_io_write(0x2182, 0xFF);
    sfc_io_write(0x2183, 0x01);
    sfc_io_write(0x2180, 0x12);
    EXPECT_EQ(sfc_mem_wram()[0x1FFFF], 0x12);
    EXPECT_EQ(sfc_wram_port_address(), 0u);
    // Reads step the address the same way and see what the CPU sees.
    sfc_mem_wram()[0] = 0x34;
    sfc_mem_wram()[1] = 0x56;
    EXPECT_EQ(sfc_io_read(0x2180), 0x34);
    EXPECT_EQ(sfc_io_read(0x2180), 0x56);
    EXPECT_EQ(bus_peek(0x7E0000), 0x34);
    // The address registers read back, $2183 only its bit 16.
    sfc_io_write(0x2181, 0x9A);
    sfc_io_write(0x2182, 0xBC);
    sfc_io_write(0x2183, 0xFF);
    EXPECT_EQ(sfc_io_read(0x2181), 0x9A);
    EXPECT_EQ(sfc_io_read(0x2182), 0xBC);
    EXPECT_EQ(sfc_io_read(0x2183), 0x01);
    // 0x9A + 0xBC x 0x100 + 0x10000 = 0x1BC9A: only bit 0 of the 0xFF written to $2183 reaches the
    // address.
    EXPECT_EQ(sfc_wram_port_address(), 0x1BC9Au);
    // Every write is also kept in the register image; $2184-$2187 are only that.
    EXPECT_EQ(sfc_io_regs[0x2183], 0xFF);
    sfc_io_write(0x2185, 0x5D);
    EXPECT_EQ(sfc_io_read(0x2185), 0x5D);
    EXPECT_EQ(sfc_wram_port_address(), 0x1BC9Au);
}

TEST_F(SfcIo, UnclaimedAddressesArePlainMemoryInEveryIoBank) {
    for (uint16_t a : {uint16_t(0x2000), uint16_t(0x5000), uint16_t(0x6000), uint16_t(0x2188), uint16_t(0x4018),
                       uint16_t(0x4220), uint16_t(0x4380), uint16_t(0x7FFF)}) {
        SCOPED_TRACE(a);
        // The value is derived from the address but repeats for some of them ($2000 and $5000 both
        // give 0x5A), so each address is written and checked before the next.
        const uint8_t v = uint8_t(a ^ 0x5A);
        sfc_io_write(a, v);
        for (uint32_t bank : {0x00u, 0x01u, 0x3Fu, 0x80u, 0xBFu}) EXPECT_EQ(bus_peek(bank << 16 | a), v);
    }
}

TEST_F(SfcIo, RegistersReachTheirUnits) {
    // The pads: a strobe at $4016 restarts the serial ports; $4218-$421F are the automatic-read registers.
    PadBlock pads;
    pads.pad[0] = 0x0001;   // A
    sfc_pad_input(&pads);
    sfc_io_write(0x4016, 1);
    // Eight reads use up B, Y, Select, Start and the four directions, which leaves A as the next
    // bit.
    for (int i = 0; i < 8; i++) sfc_io_read(0x4016);
    EXPECT_EQ(sfc_io_read(0x4016), 1) << "the ninth bit is A";
    sfc_io_write(0x4016, 1);
    EXPECT_EQ(sfc_io_read(0x4016), 0) << "the first bit is B again";
    EXPECT_EQ(sfc_io_read(0x4218), 0x80);
    EXPECT_EQ(sfc_io_read(0x421F), 0x00);
    // The sound ports: all 64 addresses reach the four ports, both ways.
    for (int p = 0; p < 4; p++) EXPECT_EQ(sfc_io_read(uint16_t(0x217C + p)), sfc_io_read(uint16_t(0x2140 + p)));
    // The port number is the low two address bits: $217F is port 3, which the sound CPU reads at
    // $F7.
    sfc_io_write(0x217F, 0x66);
    EXPECT_EQ(spc_mem_read(0x00F7), 0x66) << "the sound CPU sees port 3";
    sfc_io_write(0x2140, 0x55);
    EXPECT_EQ(spc_mem_read(0x00F4), 0x55) << "and port 0";
    // The video's registers and the DMA registers.
    sfc_io_write(0x2100, 0x0F);
    EXPECT_EQ(sfc_io_read(0x2100), 0x0F);
    sfc_io_write(0x4305, 0x34);
    EXPECT_EQ(sfc_io_read(0x4305), 0x34);
    // The multiplier and the divider answer in $4214-$4217.
    sfc_io_write(0x4202, 0x12);
    sfc_io_write(0x4203, 0x34);
    // 18 x 52 = 936 = 0x03A8, low byte in $4216 and high byte in $4217. A division puts its
    // remainder in the same two registers.
    EXPECT_EQ(sfc_io_read(0x4216) | sfc_io_read(0x4217) << 8, 0x12 * 0x34);
    struct Division {
        uint16_t dividend;
        uint8_t divisor;
        uint16_t quotient, remainder;
    };
    // 0x1234 / 0x10 is 0x123, remainder 4, and 0xFFFF / 0xFF is exactly 0x101. Division by zero
    // must not trap: the quotient reads 0xFFFF and the remainder is the dividend.
    for (const Division d : {Division{0x1234, 0x10, 0x0123, 0x0004}, Division{0xFFFF, 0xFF, 0x0101, 0x0000},
                             Division{0x1234, 0x00, 0xFFFF, 0x1234}}) {
        sfc_io_write(0x4204, uint8_t(d.dividend));
        sfc_io_write(0x4205, uint8_t(d.dividend >> 8));
        // The divisor goes last, because writing it starts the division with the dividend already
        // in place.
        sfc_io_write(0x4206, d.divisor);
        EXPECT_EQ(sfc_io_read(0x4214) | sfc_io_read(0x4215) << 8, d.quotient) << d.divisor;
        EXPECT_EQ(sfc_io_read(0x4216) | sfc_io_read(0x4217) << 8, d.remainder) << d.divisor;
    }
}

}  // namespace
