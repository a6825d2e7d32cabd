// tests/sfc/video_dma_test.cpp - general DMA and HDMA through the bus:
// transfer patterns, directions and steps, VRAM, CGRAM and OAM as targets,
// HDMA tables in direct and indirect mode with their line counters.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/mach.h"
#include "sfc/video/state.h"
#include "sfc/video/video.h"
#include "sfc/videobus.h"

namespace {

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

class SfcDma : public SfcVideoTest {
   protected:
    // The B-bus writes that a $420B write caused.
    Writes start(uint8_t channels) {
        bus->writes.clear();
        w(0x420B, channels);
        Writes out(bus->writes.begin() + 1, bus->writes.end());   // without the $420B write itself
        return out;
    }
    uint16_t vram_word(uint32_t a) const {
        return uint16_t(sfc_video.vram[2 * a] | sfc_video.vram[2 * a + 1] << 8);
    }
};

TEST_F(SfcDma, TransferPatternsByMode) {
    // Five bytes $10-$14 from ROM to BBAD $80 (plain image registers).
    struct Case {
        uint8_t mode;
        std::vector<uint16_t> targets;
    };
    const Case cases[] = {
        {0, {0x2180, 0x2180, 0x2180, 0x2180, 0x2180}},
        {1, {0x2180, 0x2181, 0x2180, 0x2181, 0x2180}},
        {2, {0x2180, 0x2180, 0x2180, 0x2180, 0x2180}},
        {3, {0x2180, 0x2180, 0x2181, 0x2181, 0x2180}},
        {4, {0x2180, 0x2181, 0x2182, 0x2183, 0x2180}},
        {5, {}}, {6, {}}, {7, {}},   // nothing moves in a general DMA
    };
    bus->put(0x018000, {0x10, 0x11, 0x12, 0x13, 0x14});
    for (const Case& c : cases) {
        channel(2, c.mode, 0x80, 0x018000, 5);
        bus->cycles = 0;
        const Writes got = start(0x04);
        ASSERT_EQ(got.size(), c.targets.size()) << int(c.mode);
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].first, c.targets[i]) << int(c.mode) << " " << i;
            EXPECT_EQ(got[i].second, 0x10 + i);
        }
        EXPECT_EQ(bus->cycles, 5) << "charged whether or not bytes moved";
        EXPECT_EQ(r(0x4325) | r(0x4326) << 8, 0);
        EXPECT_EQ(sfc_video.dma.source[2], c.mode < 5 ? 0x018005u : 0x018000u);
    }
}

TEST_F(SfcDma, BBusRegisterWrapsInsideItsPage) {
    bus->put(0x7E0000, {0xAA, 0xBB, 0xCC, 0xDD});
    channel(0, 4, 0xFE, 0x7E0000, 4);
    const Writes got = start(0x01);
    EXPECT_EQ(got, (Writes{{0x21FE, 0xAA}, {0x21FF, 0xBB}, {0x2100, 0xCC}, {0x2101, 0xDD}}));
    EXPECT_EQ(sfc_reg(0x2100), 0xCC);
}

TEST_F(SfcDma, AddressStepsAndTheBankNeverChanges) {
    struct Case {
        uint8_t dmap;
        uint16_t start;
        std::vector<uint8_t> bytes;
        uint16_t end;
    };
    // Bank $7E holds i at $7E:i for the low addresses; $7E:FFFF holds 0xEE.
    const Case cases[] = {
        {0x00, 0x0010, {0x10, 0x11, 0x12}, 0x0013},   // increment
        {0x10, 0x0010, {0x10, 0x0F, 0x0E}, 0x000D},   // decrement
        {0x08, 0x0010, {0x10, 0x10, 0x10}, 0x0010},   // fixed
        {0x18, 0x0010, {0x10, 0x10, 0x10}, 0x0010},   // fixed wins
        {0x00, 0xFFFF, {0xEE, 0x00, 0x01}, 0x0002},   // wraps inside the bank
        {0x10, 0x0001, {0x01, 0x00, 0xEE}, 0xFFFE},
    };
    for (uint32_t i = 0; i < 0x100; i++) bus->wram[i] = uint8_t(i);
    bus->wram[0xFFFF] = 0xEE;
    bus->wram[0x10000] = 0x99;   // $7F:0000, never read
    for (const Case& c : cases) {
        channel(1, c.dmap, 0x80, 0x7E0000u | c.start, 3);
        const Writes got = start(0x02);
        ASSERT_EQ(got.size(), 3u);
        for (size_t i = 0; i < 3; i++) EXPECT_EQ(got[i].second, c.bytes[i]) << int(c.dmap) << " " << i;
        EXPECT_EQ(sfc_video.dma.source[1], 0x7E0000u | c.end);
        // The address registers read back as written, not as advanced.
        EXPECT_EQ(r(0x4312), uint8_t(c.start));
        EXPECT_EQ(r(0x4313), uint8_t(c.start >> 8));
        EXPECT_EQ(r(0x4314), 0x7E);
    }
}

TEST_F(SfcDma, IntoVramCgramAndOam) {
    std::vector<uint8_t> data(64);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(0xC0 + i);
    bus->put(0x008000, data);

    // VRAM: mode 1 to $2118/$2119, 16 words at word $0400.
    w(0x2115, 0x80);
    w(0x2116, 0x00);
    w(0x2117, 0x04);
    channel(0, 0x01, 0x18, 0x008000, 32);
    // CGRAM: mode 2 to $2122, 4 bytes at entry 8 (two entries).
    w(0x2121, 8);
    channel(1, 0x02, 0x22, 0x008000, 4);
    // OAM: mode 0 to $2104, 8 bytes at 540: wraps after 543.
    w(0x2102, 0x0E);
    w(0x2103, 0x01);
    channel(2, 0x00, 0x04, 0x008000, 8);
    bus->cycles = 0;
    start(0x07);
    EXPECT_EQ(bus->cycles, 32 + 4 + 8);
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(vram_word(0x400 + i), uint16_t((0xC1 + 2 * i) << 8 | (0xC0 + 2 * i)));
    EXPECT_EQ(vram_word(0x410), 0);
    EXPECT_EQ(sfc_video.vram_address, 0x410);
    EXPECT_EQ(sfc_video.sfc_cgram[8], 0xC1C0);
    EXPECT_EQ(sfc_video.sfc_cgram[9], 0xC3C2);
    EXPECT_EQ(sfc_video.cgram_address, 10);
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(sfc_video.oam[540 + i], 0xC0 + i);
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(sfc_video.oam[i], 0xC4 + i);

    // A VRAM remap applies to DMA writes as to CPU writes.
    sfc_video_reset();
    w(0x2115, 0x84);
    w(0x2116, 0x00);
    w(0x2117, 0x00);
    channel(0, 0x01, 0x18, 0x008000, 4);
    start(0x01);
    EXPECT_EQ(vram_word(0), 0xC1C0);
    EXPECT_EQ(vram_word(8), 0xC3C2);
}

TEST_F(SfcDma, VramPortPatterns) {
    struct Case {
        uint8_t mode, bbad, vmain;
        std::vector<std::pair<uint16_t, uint16_t>> words;   // from word $0200 unless the DMA moves it
    };
    const Case cases[] = {
        {0, 0x18, 0x00, {{0x200, 0x00C0}, {0x201, 0x00C1}, {0x202, 0x00C2}, {0x203, 0x00C3}}},   // low halves
        {0, 0x19, 0x80, {{0x200, 0xC000}, {0x201, 0xC100}, {0x202, 0xC200}, {0x203, 0xC300}}},   // high halves
        {3, 0x18, 0x80, {{0x200, 0xC2C1}, {0x201, 0xC300}}},    // 0, 0, 1, 1
        {4, 0x16, 0x80, {{0x41C0, 0xC3C2}, {0x0200, 0x0000}}},  // the address $C1C0 (15 bits), then a word
    };
    bus->put(0x008000, {0xC0, 0xC1, 0xC2, 0xC3});
    for (const Case& c : cases) {
        sfc_video_reset();
        w(0x2115, c.vmain);
        w(0x2116, 0x00);
        w(0x2117, 0x02);
        channel(0, c.mode, c.bbad, 0x008000, 4);
        start(0x01);
        for (const auto& [a, value] : c.words) EXPECT_EQ(vram_word(a), value) << int(c.mode) << " " << std::hex << a;
    }
    EXPECT_EQ(sfc_video.vram_address, 0x41C1);   // after the last case
}

TEST_F(SfcDma, ChannelsRunInOrder) {
    bus->put(0x008000, {1, 2});
    bus->put(0x008100, {3, 4});
    w(0x2121, 0);
    channel(7, 0x02, 0x22, 0x008100, 2);
    channel(3, 0x02, 0x22, 0x008000, 2);
    start(0x88);
    EXPECT_EQ(sfc_video.sfc_cgram[0], 0x0201);   // channel 3 first
    EXPECT_EQ(sfc_video.sfc_cgram[1], 0x0403);
}

TEST_F(SfcDma, BToAIntoMemory) {
    for (uint32_t a = 0; a < 4; a++) {
        sfc_video.vram[2 * (0x100 + a)] = uint8_t(0x10 + a);
        sfc_video.vram[2 * (0x100 + a) + 1] = uint8_t(0x20 + a);
    }
    w(0x2115, 0x80);
    w(0x2116, 0x00);
    w(0x2117, 0x01);
    channel(0, 0x81, 0x39, 0x7E2000, 8);   // mode 1 from $2139/$213A into WRAM
    start(0x01);
    const std::vector<uint8_t> expected = {0x10, 0x20, 0x10, 0x20, 0x11, 0x21, 0x12, 0x22};   // the prefetch
    EXPECT_EQ(std::vector<uint8_t>(bus->wram.begin() + 0x2000, bus->wram.begin() + 0x2008), expected);
    EXPECT_EQ(sfc_video.dma.source[0], 0x7E2008u);

    // Into a ROM page: nothing is stored, but the address, the count and
    // the cycles go on as if it were.
    const std::vector<uint8_t> rom_before = bus->rom;
    sfc_reg(0x2180) = 0x5A;
    channel(1, 0x80, 0x80, 0x019000, 16);
    bus->cycles = 0;
    start(0x02);
    EXPECT_EQ(bus->rom, rom_before);
    EXPECT_EQ(sfc_video.dma.source[1], 0x019010u);
    EXPECT_EQ(sfc_video.dma.count[1], 0);
    EXPECT_EQ(bus->cycles, 16);
}

TEST_F(SfcDma, ACountOfZeroMoves65536Bytes) {
    channel(0, 0x00, 0x04, 0x7E0000, 0);
    bus->cycles = 0;
    const Writes got = start(0x01);
    EXPECT_EQ(got.size(), 65536u);
    EXPECT_EQ(bus->cycles, 65536);
    EXPECT_EQ(sfc_video.dma.source[0], 0x7E0000u);   // all the way round the bank
}

TEST_F(SfcDma, AFixedSourceOnAnIoPage) {
    sfc_reg(0x5000) = 0x77;   // plain image memory, read through the I/O hook
    w(0x2121, 0x20);
    channel(0, 0x0A, 0x22, 0x005000, 4);
    start(0x01);
    EXPECT_EQ(sfc_video.sfc_cgram[0x20], 0x7777);
    EXPECT_EQ(sfc_video.sfc_cgram[0x21], 0x7777);
}

TEST_F(SfcDma, ATransferOntoMdmaenStartsNothing) {
    // B to A with a fixed A address of $00:420B: each byte lands on MDMAEN
    // while the channel itself runs.
    sfc_reg(0x2180) = 0x01;
    channel(0, 0x88, 0x80, 0x00420B, 3);
    bus->cycles = 0;
    const Writes got = start(0x01);
    EXPECT_EQ(got, (Writes{{0x420B, 0x01}, {0x420B, 0x01}, {0x420B, 0x01}}));
    EXPECT_EQ(bus->cycles, 3);
    // Afterwards $420B works again.
    channel(0, 0x00, 0x80, 0x7E0000, 2);
    EXPECT_EQ(start(0x01).size(), 2u);
}

TEST_F(SfcDma, ChannelRegistersReadBack) {
    for (int c = 0; c < 8; c++)
        for (int reg = 0; reg < 16; reg++) w(uint16_t(0x4300 + 16 * c + reg), uint8_t(c * 16 + reg));
    for (int c = 0; c < 8; c++) {
        const SfcDmaChannel& d = sfc_video.dma;
        const uint8_t base = uint8_t(c * 16);
        EXPECT_EQ(d.dmap[c], base);
        EXPECT_EQ(d.bbad[c], base + 1);
        EXPECT_EQ(d.source[c], uint32_t(base + 4) << 16 | uint32_t(base + 3) << 8 | uint32_t(base + 2));
        EXPECT_EQ(d.count[c], uint16_t((base + 6) << 8 | (base + 5)));
        EXPECT_EQ(d.indirect[c], d.count[c]);
        EXPECT_EQ(d.indirect_bank[c], uint32_t(base + 7) << 16);
        EXPECT_EQ(d.table[c], uint32_t((base + 9) << 8 | (base + 8)));
        EXPECT_EQ(d.line_counter[c], base + 10);
        for (int reg = 0; reg < 16; reg++) {
            const uint16_t a = uint16_t(0x4300 + 16 * c + reg);
            EXPECT_EQ(sfc_reg(a), base + reg);   // every write is kept in the image
            EXPECT_EQ(r(a), base + reg) << std::hex << a;
        }
    }
    // The byte count reads as the channel holds it, the line counter only while HDMA runs.
    sfc_video.dma.count[5] = 0x1234;
    sfc_video.dma.line_counter[5] = 0x99;
    EXPECT_EQ(r(0x4355), 0x34);
    EXPECT_EQ(r(0x4356), 0x12);
    EXPECT_EQ(r(0x435A), 0x5A);
    sfc_video.hdma_active = 0x20;
    EXPECT_EQ(r(0x435A), 0x99);
}

// ---- HDMA ----

class SfcHdma : public SfcDma {
   protected:
    // Steps one line and returns the B-bus writes made during it.
    Writes line() {
        bus->writes.clear();
        bus->step_line();
        return bus->writes;
    }
    // Runs to line -1, so that the next step is line 0 and starts HDMA.
    void enable(uint8_t channels) {
        w(0x420C, channels);
        bus->run_to_line(-1);
    }
};

TEST_F(SfcHdma, DirectTableWithLineCounts) {
    bus->put(0x7E1000, {0x02, 0x11, 0x81, 0x22, 0x00});
    channel(0, 0x00, 0x00, 0x7E1000, 0);
    enable(0x01);
    EXPECT_EQ(line(), (Writes{{0x2100, 0x11}}));   // line 0
    EXPECT_EQ(line(), Writes{});                    // line 1
    EXPECT_EQ(line(), (Writes{{0x2100, 0x22}}));   // line 2
    EXPECT_EQ(sfc_video.hdma_active, 0x01);
    EXPECT_EQ(line(), Writes{});                    // line 3: the 0 ends the channel
    EXPECT_EQ(sfc_video.hdma_active, 0x00);
    EXPECT_EQ(sfc_video.dma.table[0], 0x1004u);     // not moved past the end byte
}

TEST_F(SfcHdma, RepeatAndLongCounts) {
    // 0x83: a transfer on each of 3 lines; 0x80: one transfer, then 127
    // lines without; then 0x01 once more.
    bus->put(0x7E2000, {0x83, 0xA0, 0xA1, 0xA2, 0x80, 0xB0, 0x01, 0xC0, 0x00});
    channel(3, 0x00, 0x80, 0x7E2000, 0);
    enable(0x08);
    std::vector<std::pair<int32_t, uint8_t>> got;
    for (int n = 0; n < 225; n++)
        for (const auto& wr : line()) got.emplace_back(sfc_video.line, wr.second);
    const std::vector<std::pair<int32_t, uint8_t>> expected = {
        {0, 0xA0}, {1, 0xA1}, {2, 0xA2}, {3, 0xB0}, {131, 0xC0}};
    EXPECT_EQ(got, expected);
}

TEST_F(SfcHdma, UnitsAndCyclesPerMode) {
    struct Case {
        uint8_t mode;
        std::vector<uint16_t> targets;
        int64_t cycles;
    };
    const Case cases[] = {
        {0, {0x2180}, 1},
        {1, {0x2180, 0x2181}, 2},
        {2, {0x2180, 0x2180}, 2},
        {3, {0x2180, 0x2180, 0x2181, 0x2181}, 4},
        {4, {0x2180, 0x2181, 0x2182, 0x2183}, 5},
        {5, {0x2180, 0x2181}, 2},
        {6, {0x2180, 0x2180}, 2},
        {7, {0x2180, 0x2180, 0x2181, 0x2181}, 4},
    };
    bus->put(0x7E3000, {0x01, 0x51, 0x52, 0x53, 0x54, 0x00});
    for (const Case& c : cases) {
        sfc_video_reset();
        channel(0, uint8_t(0x80 | c.mode), 0x80, 0x7E3000, 0);   // bit 7 is ignored: HDMA always writes B
        enable(0x01);
        bus->cycles = 0;
        const Writes got = line();
        ASSERT_EQ(got.size(), c.targets.size()) << int(c.mode);
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].first, c.targets[i]) << int(c.mode);
            EXPECT_EQ(got[i].second, 0x51 + i);
        }
        EXPECT_EQ(bus->cycles, c.cycles) << int(c.mode);
        EXPECT_EQ(sfc_video.dma.table[0], 0x3001u + c.targets.size());
    }
}

TEST_F(SfcHdma, IndirectTableReadsItsDataFromTheDasbBank) {
    // Entries of three bytes: count, then the data address in bank $7F.
    bus->put(0x7E4000, {0x01, 0x00, 0x50, 0x82, 0x10, 0x50, 0x00});
    bus->put(0x7F5000, {0x11, 0x12});
    bus->put(0x7F5010, {0x21, 0x22, 0x23, 0x24});
    channel(1, 0x41, 0x0D, 0x7E4000, 0);   // indirect, mode 1 to BG1HOFS
    w(0x4317, 0x7F);
    enable(0x02);
    EXPECT_EQ(line(), (Writes{{0x210D, 0x11}, {0x210E, 0x12}}));
    EXPECT_EQ(line(), (Writes{{0x210D, 0x21}, {0x210E, 0x22}}));
    EXPECT_EQ(line(), (Writes{{0x210D, 0x23}, {0x210E, 0x24}}));
    EXPECT_EQ(sfc_video.dma.table[1], 0x4006u);
    EXPECT_EQ(sfc_video.dma.indirect[1], 0x5014u);
    EXPECT_EQ(sfc_video.dma.indirect_bank[1], 0x7F0000u);
    EXPECT_EQ(line(), Writes{});
    EXPECT_EQ(sfc_video.hdma_active, 0);

    // What HDMA wrote at line L shows from line L + 1.
    // Each line writes one byte of each scroll register.
    EXPECT_EQ(sfc_video.bg.line_hscroll[0][0], 0);
    EXPECT_EQ(sfc_video.bg.line_hscroll[0][1], 0x1100);
    EXPECT_EQ(sfc_video.bg.line_hscroll[0][2], 0x2111);
    EXPECT_EQ(sfc_video.bg.line_hscroll[0][3], 0x2321);
    EXPECT_EQ(sfc_video.bg.line_vscroll[0][1], 0x1200);
    EXPECT_EQ(sfc_video.bg.line_vscroll[0][3], 0x2422);
}

TEST_F(SfcHdma, TableAndDataAddressesWrapInsideTheirBank) {
    // Direct table at $7E:FFFE: the entry after $FFFF comes from $7E:0000,
    // not $7F:0000.
    bus->put(0x7EFFFE, {0x01, 0x55});
    bus->put(0x7E0000, {0x01, 0x66, 0x00});
    bus->wram[0x10000] = 0x32;
    channel(0, 0x00, 0x80, 0x7EFFFE, 0);
    // Indirect table at $40:FFFE (ROM) whose data address $FFFF has its high
    // byte at $40:0000, with data in bank $42 running over $FFFF. Banks $40
    // and $42 show the same ROM bytes; $41:0000 and $43:0000 hold 0x12.
    bus->rom[0x7FFE] = 0x01;
    bus->rom[0x7FFF] = 0xFF;
    bus->rom[0x0000] = 0xFF;
    bus->rom[0x0001] = 0x00;
    bus->rom[0x8000] = 0x12;
    channel(1, 0x41, 0x90, 0x40FFFE, 0);
    w(0x4317, 0x42);
    enable(0x03);
    EXPECT_EQ(line(), (Writes{{0x2180, 0x55}, {0x2190, 0xFF}, {0x2191, 0xFF}}));
    EXPECT_EQ(sfc_video.dma.indirect[1], 0x0001u);
    EXPECT_EQ(sfc_video.dma.table[1], 0x0001u);
    EXPECT_EQ(line(), (Writes{{0x2180, 0x66}}));
    EXPECT_EQ(sfc_video.dma.table[0], 0x0002u);
    EXPECT_EQ(sfc_video.hdma_active, 0x01);   // channel 1 ended at $40:0001
}

TEST_F(SfcHdma, RunsOnlyOnPictureLinesAndRestartsEachFrame) {
    // A count of 0xFF: a transfer on 127 lines; then 0xFF again; never ends.
    std::vector<uint8_t> table;
    for (int e = 0; e < 3; e++) {
        table.push_back(0xFF);
        for (int n = 0; n < 127; n++) table.push_back(uint8_t(n));
    }
    bus->put(0x7E8000, table);
    channel(0, 0x00, 0x80, 0x7E8000, 0);
    enable(0x01);
    for (int frame = 0; frame < 2; frame++) {
        int transfers = 0;
        for (int n = 0; n < 263; n++) transfers += int(line().size());
        EXPECT_EQ(transfers, 225) << "lines 0-224 only";
    }
    EXPECT_EQ(sfc_video.hdma_active, 0) << "not active between frames";
}

TEST_F(SfcHdma, EnabledDuringThePictureStartsFromItsTableAddress) {
    bus->put(0x7E1000, {0x01, 0x99, 0x00});
    bus->put(0x7E2000, {0x01, 0x44, 0x00});
    channel(2, 0x00, 0x80, 0x7E1000, 0);
    w(0x4328, 0x00);
    w(0x4329, 0x20);   // table address $2000
    bus->run_to_line(50);
    w(0x420C, 0x04);
    EXPECT_EQ(line(), (Writes{{0x2180, 0x44}}));   // line 51
    EXPECT_EQ(r(0x432A), 0x00);                     // the line counter while active
    // At the next line 0 the source address takes over.
    bus->run_to_line(-1);
    EXPECT_EQ(line(), (Writes{{0x2180, 0x99}}));
}

TEST_F(SfcHdma, HdmaIntoVramThroughTheDataPort) {
    // One word per line through mode 1 into $2118/$2119.
    bus->put(0x7E1000, {0x83, 0x01, 0x10, 0x02, 0x20, 0x03, 0x30, 0x00});
    w(0x2115, 0x80);
    w(0x2116, 0x00);
    w(0x2117, 0x30);
    channel(0, 0x01, 0x18, 0x7E1000, 0);
    enable(0x01);
    for (int n = 0; n < 4; n++) line();
    EXPECT_EQ(vram_word(0x3000), 0x1001);
    EXPECT_EQ(vram_word(0x3001), 0x2002);
    EXPECT_EQ(vram_word(0x3002), 0x3003);
    EXPECT_EQ(vram_word(0x3003), 0);
}

}  // namespace
