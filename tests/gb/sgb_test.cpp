// tests/gb/sgb_test.cpp - the Super Game Boy's commands handed straight to
// it: packet collection, the palette pairs and their CGRAM copies, the three
// attribute commands (with data-set counts beyond the packets received),
// the transfers and the stores they fill, the freeze, two-player mode, the
// attribute marking, the border drawn whatever the frame skip, and states
// that leave it all as it was.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "app/frame.h"
#include "app/mach.h"
#include "app/present.h"
#include "gb/gb.h"
#include "gb/gbtest.h"
#include "gb/machine.h"
#include "gb/mem.h"
#include "gb/sgb.h"
#include "gb/sgbprog.h"
#include "gb/video.h"
#include "sfc/video/video.h"
#include "support/testutil.h"

namespace {

using Cells = std::array<int, 360>;

// The attribute map as the marking writes it into a line buffer.
Cells attr_cells() {
    std::vector<uint8_t> lb(GB_LINE_BUFFER_SIZE, 0);
    sgb_apply_attributes(lb.data());
    Cells c{};
    for (int y = 0; y < 18; y++)
        for (int x = 0; x < 20; x++) c[size_t(20 * y + x)] = (*gb_line_pixel(lb.data(), 8 * x + 7, 8 * y + 7) >> 4) & 3;
    return c;
}

constexpr uint32_t kPal01 = 0x00, kPal23 = 0x01, kPal03 = 0x02, kPal12 = 0x03, kAttrBlk = 0x04, kAttrLin = 0x05,
                   kAttrDiv = 0x06, kAttrChr = 0x07, kPalSet = 0x0A, kPalTrn = 0x0B, kMltReq = 0x11,
                   kChrTrn = 0x13, kPctTrn = 0x14, kAttrTrn = 0x15, kAttrSet = 0x16, kMaskEn = 0x17;

class Sgb : public ::testing::Test {
protected:
    std::unique_ptr<GbBoot> boot;
    void SetUp() override {
        GbAsm a;
        a.halt_here();
        GbSpec spec;
        spec.sgb = 0x03;
        boot = std::make_unique<GbBoot>(gb_image(spec, a), 0, 1);
        ASSERT_EQ(boot->rc, 0);
        ASSERT_EQ(gb_core.model, GB_MODEL_SGB);
    }
    void TearDown() override { boot.reset(); }

    static void send(const Bytes& packets) {
        for (size_t i = 0; i + 16 <= packets.size(); i += 16) sgb_command(packets.data() + i);
    }
    static Cells cells() { return attr_cells(); }
    static Cells all(int palette) {
        Cells c;
        c.fill(palette);
        return c;
    }
    static uint16_t cgram(uint32_t index) {
        sfc_ppu_write(0x2121, uint8_t(index));
        const uint32_t lo = sfc_ppu_read(0x213B), hi = sfc_ppu_read(0x213B);
        return uint16_t(lo | hi << 8);
    }
    static uint16_t vram_word(uint32_t word) {
        sfc_ppu_write(0x2116, uint8_t(word));
        sfc_ppu_write(0x2117, uint8_t(word >> 8));
        const uint32_t lo = sfc_ppu_read(0x2139), hi = sfc_ppu_read(0x213A);
        return uint16_t(lo | hi << 8);
    }
    // Frames the freeze lasts from now (the ticks that report it).
    static int freeze_left() {
        int n = 0;
        while (sgb_freeze_tick() && n < 1000) n++;
        return n;
    }
    // Game Boy VRAM as a transfer sees it: 0x8000-0x8FFF hold `data`.
    static void screen_data(const Bytes& data) {
        uint8_t* v = gb_vram_bank(0);
        const Bytes map = sgb_transfer_map();
        for (size_t i = 0; i < map.size(); i++) v[0x1800 + i] = map[i];
        for (size_t i = 0; i < 0x1000; i++) v[i] = i < data.size() ? data[i] : 0;
    }
    static Bytes counting(size_t n, uint8_t from = 0) {
        Bytes b(n);
        for (size_t i = 0; i < n; i++) b[i] = uint8_t(from + i * 7 + (i >> 8));
        return b;
    }
};

// Colour 0 then three colours of each palette of the pair.
Bytes pair_data() {
    Bytes d;
    sgb_colour(&d, 0x1111);
    for (uint16_t c : {0x2221, 0x2222, 0x2223, 0x3331, 0x3332, 0x3333}) sgb_colour(&d, c);
    return d;
}

TEST_F(Sgb, ResetProgramsTheBorderPicture) {
    EXPECT_EQ(sfc_io_regs[0x2100], 0x0F);
    EXPECT_EQ(sfc_io_regs[0x2105], 0x01);
    EXPECT_EQ(sfc_io_regs[0x210B], 0x01);
    EXPECT_EQ(sfc_io_regs[0x212C], 0x01);
    EXPECT_EQ(sfc_io_regs[0x2130], 0x30);
    // The 64-colour pattern: two bits of red, green and blue in bits 5-4,
    // 3-2 and 1-0 of the index, times 8; repeated four times.
    struct Case { uint32_t index; uint16_t colour; };
    for (auto c : {Case{0x00, 0x0000}, Case{0x10, 0x0008}, Case{0x04, 0x0100}, Case{0x01, 0x2000},
                   Case{0x3F, 0x6318}, Case{0x40, 0x0000}, Case{0xE6, 0x4110}, Case{0xFF, 0x6318}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(cgram(c.index), c.colour);
    }
    EXPECT_EQ(cells(), all(0));
    EXPECT_EQ(freeze_left(), 0);
}

TEST_F(Sgb, PacketsAreCollectedUpToTheFirstOnesLength) {
    const uint16_t before = gb_mono_palettes[0][1];
    // Length 0 runs at the first packet.
    send(sgb_packets(kPal01, 0, pair_data()));
    EXPECT_EQ(gb_mono_palettes[0][1], 0x2221);
    gb_reset();
    EXPECT_EQ(gb_mono_palettes[0][1], before);
    // Length 3 runs at the third; the data of the later packets are its own.
    Bytes three = sgb_packets(kPal01, 3, pair_data());
    sgb_command(three.data());
    sgb_command(Bytes(16, 0xEE).data());
    EXPECT_EQ(gb_mono_palettes[0][1], before);
    sgb_command(Bytes(16, 0xEE).data());
    EXPECT_EQ(gb_mono_palettes[0][1], 0x2221);
    // The count starts over: a one-packet command runs at once, and so
    // does one after a command without an entry.
    Bytes other = pair_data();
    other[3] = 0x44;
    send(sgb_packet(kPal01, other));
    EXPECT_EQ(gb_mono_palettes[0][1], 0x4421);
    for (uint32_t ignored : {0x08u, 0x09u, 0x0Cu, 0x10u, 0x12u, 0x18u, 0x1Fu}) {
        SCOPED_TRACE(ignored);
        send(sgb_packet(ignored, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}));
        EXPECT_EQ(gb_mono_palettes[0][1], 0x4421);
        EXPECT_EQ(cells(), all(0));
        send(sgb_packet(kPal01, pair_data()));
        EXPECT_EQ(gb_mono_palettes[0][1], 0x2221);
        send(sgb_packet(kPal01, other));
    }
}

// Colour 0 is shared by both palettes of the pair; colours 1-3 go to
// CGRAM 4p + 33 on as well, and the rest stays.
TEST_F(Sgb, PalettePairs) {
    struct Case { uint32_t command; int p, q; };
    for (auto c : {Case{kPal01, 0, 1}, Case{kPal23, 2, 3}, Case{kPal03, 0, 3}, Case{kPal12, 1, 2}}) {
        SCOPED_TRACE(c.command);
        gb_reset();
        uint16_t mono[4][4], cg[256];
        for (int p = 0; p < 4; p++)
            for (int k = 0; k < 4; k++) mono[p][k] = gb_mono_palettes[p][k];
        for (uint32_t i = 0; i < 256; i++) cg[i] = cgram(i);
        send(sgb_packet(c.command, pair_data()));
        for (int p = 0; p < 4; p++) {
            SCOPED_TRACE(p);
            const uint16_t base = p == c.p ? 0x2220 : p == c.q ? 0x3330 : 0;
            for (int k = 0; k < 4; k++) {
                const uint16_t want = !base ? mono[p][k] : k ? uint16_t(base + k) : 0x1111;
                EXPECT_EQ(gb_mono_palettes[p][k], want) << "colour " << k;
            }
        }
        for (uint32_t i = 0; i < 256; i++) {
            uint16_t want = cg[i];
            for (int k = 1; k < 4; k++) {
                if (i == uint32_t(4 * c.p + 32 + k)) want = uint16_t(0x2220 + k);
                if (i == uint32_t(4 * c.q + 32 + k)) want = uint16_t(0x3330 + k);
            }
            EXPECT_EQ(cgram(i), want) << "CGRAM " << i;
        }
    }
}

// A rectangle from (5, 4) to (10, 9) over a map of palette 3: palettes
// byte 0x09 (inside 1, frame 2, outside 0). Control bit 0 colours the
// inside, bit 2 the outside; the frame follows control 1 (the inside's
// palette), 2, 3 and 7 (its own) or stays.
TEST_F(Sgb, AttributeBlocks) {
    struct Case { uint32_t control; int inside, frame, outside; };
    const Case kCases[] = {{0, 3, 3, 3}, {1, 1, 1, 3}, {2, 3, 2, 3}, {3, 1, 2, 3},
                           {4, 3, 3, 0}, {5, 1, 3, 0}, {6, 3, 3, 0}, {7, 1, 2, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.control);
        send(sgb_packet(kAttrDiv, {0x01, 0x3F, 0x00}));
        ASSERT_EQ(cells(), all(3));
        send(sgb_packet(kAttrBlk, {0x01, uint8_t(c.control), 0x09, 5, 4, 10, 9}));
        Cells want;
        for (int y = 0; y < 18; y++)
            for (int x = 0; x < 20; x++) {
                const bool in = x > 5 && x < 10 && y > 4 && y < 9;
                const bool out = x < 5 || x > 10 || y < 4 || y > 9;
                want[size_t(20 * y + x)] = in ? c.inside : out ? c.outside : c.frame;
            }
        EXPECT_EQ(cells(), want);
    }
    // Later rectangles overwrite earlier ones.
    send(sgb_packet(kMaskEn, {0x00}));
    send(sgb_packets(kAttrBlk, 2, {0x02, 0x01, 0x01, 0, 0, 3, 0, 0x01, 0x02, 2, 0, 4, 0}));
    const int row0[6] = {1, 1, 2, 2, 2, 0};
    const Cells got = cells();
    for (int x = 0; x < 6; x++) EXPECT_EQ(got[size_t(x)], row0[x]) << x;
}

TEST_F(Sgb, AttributeLines) {
    // Row 3 in palette 1, then column 5 in palette 2 across it; row 18,
    // column 20, row 31 and column 31 are off the map.
    send(sgb_packet(kAttrLin, {0x06, 0x23, 0xC5, 0x12, 0x94, 0x1F, 0xFF}));
    Cells want = all(0);
    for (int x = 0; x < 20; x++) want[size_t(20 * 3 + x)] = 1;
    for (int y = 0; y < 18; y++) want[size_t(20 * y + 5)] = 2;
    EXPECT_EQ(cells(), want);
}

// Bits 2-3 of the control before the line, 4-5 on it, 0-1 after it; bit 6
// divides at a column, else at a row.
TEST_F(Sgb, AttributeDivisions) {
    struct Case { uint8_t control, at; };
    for (auto c : {Case{0x5B, 10}, Case{0x1B, 10}, Case{0x64, 0}, Case{0x27, 17}, Case{0x49, 25}}) {
        SCOPED_TRACE(int(c.control));
        send(sgb_packet(kAttrDiv, {0x01, c.control, c.at}));
        Cells want;
        for (int y = 0; y < 18; y++)
            for (int x = 0; x < 20; x++) {
                const int pos = (c.control & 0x40) ? x : y;
                const int shift = pos < c.at ? 2 : pos == c.at ? 4 : 0;
                want[size_t(20 * y + x)] = (c.control >> shift) & 3;
            }
        EXPECT_EQ(cells(), want);
    }
}

// A data-set count beyond the packets of the command takes only the sets
// received in full; the bytes behind them are left over from an earlier,
// longer command and would change the map if they were read.
TEST_F(Sgb, DataSetCountsStopAtThePacketsReceived) {
    // A long ATTR_LIN of no lines that leaves 0x61 (row 1, palette 3) in
    // every byte of the buffer after its first packet.
    Bytes stale = sgb_packets(kAttrLin, 7, {0x00});
    for (size_t i = 16; i < stale.size(); i++) stale[i] = 0x61;
    send(stale);
    ASSERT_EQ(cells(), all(0));

    // 255 lines in one packet: the 14 it holds, rows 0-13 in palette 1.
    Bytes lines = {0xFF};
    for (int r = 0; r < 14; r++) lines.push_back(uint8_t(0x20 | r));
    send(sgb_packet(kAttrLin, lines));
    Cells want = all(0);
    for (int i = 0; i < 14 * 20; i++) want[size_t(i)] = 1;
    EXPECT_EQ(cells(), want);

    // 255 divisions in one packet: the two sets it holds (by row at 0 and
    // at 5: rows 0-5 palette 0, the rest palette 2); a third would begin
    // at byte 14 (0x3F) and make every cell palette 3.
    send(sgb_packet(kMaskEn, {0x00}));
    send(sgb_packet(kAttrDiv, {0xFF, 0x2A, 0, 0, 0, 0, 0, 0x02, 5, 0, 0, 0, 0, 0x3F}));
    want = all(2);
    for (int x = 0; x < 20; x++) want[size_t(20 * 5 + x)] = 0;   // on row 5: bits 4-5 of 0x02
    for (int i = 0; i < 5 * 20; i++) want[size_t(i)] = 0;        // before row 5: bits 2-3
    EXPECT_EQ(cells(), want);

    // 255 rectangles in seven packets: the 18 they hold, each one cell of
    // row 0 in palette 1; the 19th begins in the last packet (control 1,
    // palette 2) and would reach past it to colour cell (0, 0).
    send(sgb_packet(kMaskEn, {0x00}));
    Bytes blocks = {0xFF};
    for (uint8_t k = 0; k < 18; k++) blocks.insert(blocks.end(), {0x01, 0x01, k, 0, k, 0});
    blocks.insert(blocks.end(), {0x01, 0x02});
    ASSERT_EQ(blocks.size(), 111u);
    send(sgb_packets(kAttrBlk, 7, blocks));
    want = all(0);
    for (int x = 0; x < 18; x++) want[size_t(x)] = 1;
    EXPECT_EQ(cells(), want);
}

TEST_F(Sgb, TheFreezeOfTransfersMasksAndAttributeCommands) {
    struct Case { const char* name; int before; Bytes packets; int after; };
    const Case kCases[] = {
        {"a transfer raises it to 50", 0, sgb_packet(kPalTrn, {}), 50},
        {"a transfer keeps 120", 120, sgb_packet(kChrTrn, {0x00}), 120},
        {"a transfer raises 20", 20, sgb_packet(kAttrTrn, {}), 50},
        {"MASK_EN 1", 0, sgb_packet(kMaskEn, {0x01}), 300},
        {"MASK_EN 1 again", 120, sgb_packet(kMaskEn, {0x01}), 300},
        {"MASK_EN 2", 120, sgb_packet(kMaskEn, {0x02}), 0},
        {"MASK_EN 3", 120, sgb_packet(kMaskEn, {0x03}), 0},
        {"ATTR_BLK", 120, sgb_packet(kAttrBlk, {0x00}), 0},
        {"ATTR_LIN", 120, sgb_packet(kAttrLin, {0x00}), 0},
        {"ATTR_DIV", 120, sgb_packet(kAttrDiv, {0x00}), 0},
        {"ATTR_CHR", 120, sgb_packet(kAttrChr, {0x00}), 0},
        {"ATTR_SET", 120, sgb_packet(kAttrSet, {0x00}), 0},
        {"PAL_SET with a file", 120, sgb_packet(kPalSet, {0, 0, 0, 0, 0, 0, 0, 0, 0x80}), 0},
        {"PAL_SET without", 120, sgb_packet(kPalSet, {0, 0, 0, 0, 0, 0, 0, 0, 0x00}), 120},
        {"PAL01", 120, sgb_packet(kPal01, {}), 120},
        {"MLT_REQ", 120, sgb_packet(kMltReq, {0x00}), 120},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        freeze_left();
        if (c.before) {
            send(sgb_packet(kMaskEn, {0x01}));
            for (int i = 0; i < 300 - c.before; i++) sgb_freeze_tick();
        }
        send(c.packets);
        EXPECT_EQ(freeze_left(), c.after);
    }
    // MASK_EN clears the attribute map whatever it freezes.
    for (uint8_t v : {0x00, 0x01, 0x02}) {
        send(sgb_packet(kAttrDiv, {0x01, 0x3F, 0x00}));
        send(sgb_packet(kMaskEn, {v}));
        EXPECT_EQ(cells(), all(0)) << int(v);
    }
}

TEST_F(Sgb, CharacterTransfersFillEitherHalfOfTheTiles) {
    struct Case { uint8_t half; uint32_t word; };
    for (auto c : {Case{0x00, 0x1000}, Case{0x01, 0x1800}, Case{0x03, 0x1800}, Case{0x02, 0x1000}}) {
        SCOPED_TRACE(int(c.half));
        gb_reset();
        const Bytes data = counting(4096, c.half);
        screen_data(data);
        send(sgb_packet(kChrTrn, {c.half}));
        int wrong = 0;
        for (uint32_t i = 0; i < 2048; i++) wrong += vram_word(c.word + i) != (data[2 * i] | data[2 * i + 1] << 8);
        EXPECT_EQ(wrong, 0);
        const uint32_t other = c.word == 0x1000 ? 0x1800 : 0x1000;
        for (uint32_t i = 0; i < 2048; i += 97) EXPECT_EQ(vram_word(other + i), 0);
    }
    // With the LCD off nothing is copied: the last transfer's bytes go again.
    const Bytes first = counting(4096, 1);
    screen_data(first);
    send(sgb_packet(kChrTrn, {0x00}));
    screen_data(counting(4096, 9));
    gb_poke(0xFF40, 0x11);
    send(sgb_packet(kChrTrn, {0x01}));
    EXPECT_EQ(vram_word(0x1800), first[0] | first[1] << 8);
    EXPECT_EQ(vram_word(0x1FFF), first[4094] | first[4095] << 8);
}

// PCT_TRN: the 32 x 32 map to VRAM word 0, the four palettes to CGRAM
// 64-127, and the first of them as colour 0.
TEST_F(Sgb, PictureTransferLoadsTheMapAndTheBorderPalettes) {
    const Bytes data = counting(2048 + 128, 3);
    screen_data(data);
    const uint16_t colour1 = cgram(1);
    send(sgb_packet(kPctTrn, {}));
    int wrong = 0;
    for (uint32_t i = 0; i < 1024; i++) wrong += vram_word(i) != (data[2 * i] | data[2 * i + 1] << 8);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(vram_word(0x1000), 0);
    for (uint32_t i = 0; i < 64; i++) EXPECT_EQ(cgram(64 + i), data[2048 + 2 * i] | data[2049 + 2 * i] << 8) << i;
    EXPECT_EQ(cgram(0), data[2048] | data[2049] << 8);
    EXPECT_EQ(cgram(1), colour1);
}

// PAL_TRN fills the store of 128 palettes; PAL_SET picks four of them
// (numbers taken modulo 128) and, with bit 7 of byte 9, an attribute file
// that ATTR_TRN loaded (numbers taken modulo 45; ATTR_SET does the same).
TEST_F(Sgb, StoresOfPalettesAndAttributeFiles) {
    const SgbBorderArt art = sgb_border_art();
    screen_data(art.palettes);
    send(sgb_packet(kPalTrn, {}));
    screen_data(art.attr_files);
    send(sgb_packet(kAttrTrn, {}));
    send(sgb_packet(kPalSet, {0x05, 0x00, 0x83, 0x00, 0x40, 0x00, 0xFF, 0x00, 0x00}));
    const int kStore[4] = {5, 3, 64, 127};
    for (int p = 0; p < 4; p++)
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(gb_mono_palettes[p][k], art.palettes[size_t(8 * kStore[p] + 2 * k)] |
                                                  art.palettes[size_t(8 * kStore[p] + 2 * k + 1)] << 8);
    EXPECT_EQ(cells(), all(0));  // without bit 7 the map stays

    Cells file1;
    for (int y = 0; y < 18; y++)
        for (int x = 0; x < 20; x++) file1[size_t(20 * y + x)] = (x / 5 + y / 6) % 4;
    struct Case { const char* name; Bytes packet; Cells want; };
    const Case kCases[] = {
        {"PAL_SET file 1", sgb_packet(kPalSet, {5, 0, 3, 0, 64, 0, 127, 0, 0x81}), file1},
        {"PAL_SET file 2", sgb_packet(kPalSet, {5, 0, 3, 0, 64, 0, 127, 0, 0x82}), all(2)},
        {"PAL_SET file 46", sgb_packet(kPalSet, {5, 0, 3, 0, 64, 0, 127, 0, 0xC2 | 0x2C}), file1},
        {"ATTR_SET file 3", sgb_packet(kAttrSet, {0x03}), all(3)},
        {"ATTR_SET file 44", sgb_packet(kAttrSet, {44}), all(0)},
        {"ATTR_SET file 46", sgb_packet(kAttrSet, {46}), file1},
        {"ATTR_SET file 1 in bits 0-5", sgb_packet(kAttrSet, {0xC1}), file1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        send(sgb_packet(kMaskEn, {0x00}));
        send(c.packet);
        EXPECT_EQ(cells(), c.want);
    }
}

TEST_F(Sgb, MultiplayerRequests) {
    struct Case { uint8_t value; bool two; };
    for (auto c : {Case{1, true}, Case{0, false}, Case{3, true}, Case{0x80, true}, Case{0, false}}) {
        SCOPED_TRACE(int(c.value));
        send(sgb_packet(kMltReq, {c.value}));
        gb_poke(0xFF00, 0x30);
        const uint8_t first = gb_peek(0xFF00);
        gb_poke(0xFF00, 0x10);
        gb_poke(0xFF00, 0x30);
        const uint8_t second = gb_peek(0xFF00);
        EXPECT_EQ(first, 0xFF);
        EXPECT_EQ(second, c.two ? 0xF0 : 0xFF);
        if (c.two) {  // back to the first player
            gb_poke(0xFF00, 0x10);
            gb_poke(0xFF00, 0x30);
        }
    }
}

// The marking replaces bits 4-5 of the picture's bytes and nothing else.
TEST_F(Sgb, MarkingTouchesOnlyThePaletteBitsOfThePicture) {
    send(sgb_packet(kAttrDiv, {0x01, 0x62, 10}));  // columns 0-9 palette 0, 10 palette 2, 11-19 palette 2
    std::vector<uint8_t> lb(GB_LINE_BUFFER_SIZE, 0xFF);
    sgb_apply_attributes(lb.data());
    int wrong = 0;
    for (int y = -16; y < 160; y++)
        for (int x = -16; x < 272; x++) {
            const bool pic = x >= 0 && x < 160 && y >= 0 && y < 144;
            const uint8_t want = !pic ? 0xFF : x < 80 ? 0xCF : 0xEF;
            wrong += *gb_line_pixel(lb.data(), x, y) != want;
        }
    EXPECT_EQ(wrong, 0);
}

// The border is drawn on every call, and the framework's frame skip is
// left as it was.
TEST_F(Sgb, TheBorderIsDrawnWhateverTheFrameSkip) {
    for (int32_t skip : {0, 3, 80, -1}) {
        SCOPED_TRACE(skip);
        fw.mach_frame_skip = skip;
        for (int i = 0; i < 3; i++) {
            SgbFrame f;
            EXPECT_EQ(sgb_draw_border(&f.t), 0);
            EXPECT_EQ(fw.mach_frame_skip, skip);
            int untouched = 0;
            for (uint32_t p : f.px) untouched += p == 0xDEADBEEF;
            EXPECT_EQ(untouched, 0);
            EXPECT_EQ(f.at(0, 0), 0x0000);
        }
    }
    send(sgb_packet(kMaskEn, {0x01}));
    SgbFrame f;
    EXPECT_EQ(sgb_draw_border(&f.t), 300);
    fw.mach_frame_skip = 0;
}

// The border of every call is what the video renders from its tiles, map,
// palettes and layer switches at that moment: after each transfer, other
// border colours and the switches of BG1 turned off and on again, into a
// new surface each time.
TEST_F(Sgb, TheBorderFollowsItsTilesPalettesAndLayerSwitches) {
    const auto shown = [] {
        SgbFrame f;
        sgb_draw_border(&f.t);
        return f.px;
    };
    const auto rendered = [] {  // the video's own rendering, drawn whole
        SgbFrame f;
        sfc_render_frame();
        sfc_present_frame_skip(&f.t, -1);
        return f.px;
    };
    const SgbBorderArt art = sgb_border_art();
    Bytes recoloured = art.pct;
    for (size_t i = 0x800; i < 0x880; i += 2) recoloured[i] ^= 0x5A;
    struct Step { const char* what; std::function<void()> apply; };
    const Step steps[] = {
        {"map and palettes", [&] { screen_data(art.pct); send(sgb_packet(kPctTrn, {})); }},
        {"tiles 0-127", [&] { screen_data(art.chr_low); send(sgb_packet(kChrTrn, {0x00})); }},
        {"tiles 128-255", [&] { screen_data(art.chr_high); send(sgb_packet(kChrTrn, {0x01})); }},
        {"other palettes", [&] { screen_data(recoloured); send(sgb_packet(kPctTrn, {})); }},
        {"BG1 off", [] { mach_set_setting(48, 0); mach_set_setting(49, 0); }},
        {"BG1 on", [] { mach_set_setting(48, 1); mach_set_setting(49, 1); }},
    };
    std::vector<uint32_t> before = shown();
    EXPECT_EQ(before, rendered());
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        st.apply();
        const std::vector<uint32_t> now = shown();
        EXPECT_NE(now, before);
        EXPECT_EQ(now, rendered());
        EXPECT_EQ(shown(), now);  // and again on the next frame
        before = now;
    }
}

// The picture over the border: outside the picture's room the surface
// holds the border as it is drawn whole, inside it the picture, in every
// layout (double size, scan lines, rows bottom-up) and at 16 and 32 bits.
TEST_F(Sgb, ThePictureOverTheBorderInEveryLayout) {
    const SgbBorderArt art = sgb_border_art();
    screen_data(art.chr_low);
    send(sgb_packet(kChrTrn, {0x00}));
    screen_data(art.pct);
    send(sgb_packet(kPctTrn, {}));
    while (sgb_freeze_tick()) {
    }
    gb_mono_palettes[0][3] = 0x1234;
    struct Shape { int w, h; uint32_t flags; };
    const Shape shapes[] = {{256, 222, 0}, {512, 444, FT_DOUBLE}, {512, 444, FT_DOUBLE | FT_SCANLINES},
                            {260, 230, FT_BOTTOM_UP}, {200, 150, 0}};
    for (const Shape& sh : shapes)
        for (int bpp : {16, 32}) {
            SCOPED_TRACE(testing::Message() << sh.w << " x " << sh.h << " flags " << sh.flags << " bpp " << bpp);
            for (int y = 0; y < 144; y++)
                for (int x = 0; x < 160; x++) *gb_line_pixel(gb_video.line_buffer, x, y) = 0xC0;  // shade 3
            TestSurface with(sh.w, sh.h, bpp, sh.flags), whole(sh.w, sh.h, bpp, sh.flags);
            ASSERT_EQ(gb_present(&with.t), 0);
            sgb_draw_border(&whole.t);
            const PresentArea a = present_place(&with.t, 160, 144);
            const int unit = (sh.flags & FT_DOUBLE) ? 2 : 1;
            const uint32_t picture = frame_colour(&with.t, 0x1234);
            int wrong = 0;
            for (int y = 0; y < sh.h; y++)
                for (int x = 0; x < sh.w; x++) {
                    const int rx = x / unit, ry = y / unit;
                    const bool inside = rx >= a.dst_x && rx < a.dst_x + a.w && ry >= a.dst_y && ry < a.dst_y + a.h;
                    const bool kept = (sh.flags & FT_SCANLINES) && (y % 2);
                    const uint32_t want = inside && !kept ? picture : target_pixel(whole.t, x, y);
                    wrong += target_pixel(with.t, x, y) != want;
                }
            EXPECT_EQ(wrong, 0);
        }
}

// While the freeze lasts, drawn or skipped, the picture shows colour 0 of
// each cell's palette and the border still comes; then the picture is back.
TEST_F(Sgb, FrozenFramesShowColourZeroOfTheirPalettes) {
    Bytes pals;
    sgb_colour(&pals, 0x001F);  // red, shared by palettes 0 and 1
    for (uint16_t c : {0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006}) sgb_colour(&pals, c);
    send(sgb_packet(kPal01, pals));
    pals[0] = 0xE0;
    pals[1] = 0x03;              // green, for palettes 2 and 3
    send(sgb_packet(kPal23, pals));
    send(sgb_packet(kAttrDiv, {0x01, 0x48, 10}));  // columns 0-9 palette 2, 10-19 palette 0
    const Cells map = cells();
    fw.mach_frame_skip = 2;
    send(sgb_packet(kMaskEn, {0x01}));
    send(sgb_packet(kAttrDiv, {0x01, 0x48, 10}));   // lifts the freeze: set it again as it was
    ASSERT_EQ(cells(), map);
    send(sgb_packet(kPalTrn, {}));                   // 50 frames
    int drawn = 0;
    for (int call = 1; call <= 60; call++) {
        SCOPED_TRACE(call);
        for (int y = 0; y < 144; y++)
            for (int x = 0; x < 160; x++) *gb_line_pixel(gb_video.line_buffer, x, y) = 0xC0;  // shade 3
        SgbFrame f;
        if (gb_present(&f.t) != 0) continue;
        drawn++;
        EXPECT_EQ(f.at(10, 10), 0x0000);  // the default border
        const bool frozen = call <= 50;
        EXPECT_EQ(f.at(48, 39), frozen ? 0x03E0 : 0x0003);
        EXPECT_EQ(f.at(48 + 80, 39), frozen ? 0x001F : 0x0003);
        EXPECT_EQ(f.at(207, 182), frozen ? 0x001F : 0x0003);
    }
    EXPECT_EQ(drawn, 20);
    fw.mach_frame_skip = 0;
}

// Nothing of the Super Game Boy is in a state: loading one keeps the
// palettes, the attributes and the border of the moment.
TEST(SgbState, LoadingAStateKeepsPalettesAttributesAndBorder) {
    TempDir dir;
    GbAsm a;
    a.halt_here();
    GbSpec spec;
    spec.sgb = 0x03;
    const std::string image = dir.file("sgb.gb");
    write_file(image, gb_image(spec, a));
    GbBoot boot(read_file(image), 0, 1, image.c_str());
    ASSERT_EQ(boot.rc, 0);
    auto colours = [](uint16_t c0) {
        Bytes d;
        for (int k = 0; k < 7; k++) sgb_colour(&d, uint16_t(c0 + k));
        return d;
    };
    auto border_colour = [] {
        SgbFrame f;
        sgb_draw_border(&f.t);
        return f.at(0, 0);
    };
    auto command = [](const Bytes& p) { sgb_command(p.data()); };
    command(sgb_packet(kPal01, colours(0x0100)));
    command(sgb_packet(kAttrDiv, {0x01, 0x15, 4}));
    const Bytes state = save_state_file(dir, gb_save_state);
    ASSERT_FALSE(state.empty());
    ASSERT_GE(state.size(), 22u);
    EXPECT_EQ(std::string(state.end() - 22, state.end() - 11), "GAMEBOY Pad");  // the last section

    command(sgb_packet(kPal01, colours(0x0200)));
    command(sgb_packet(kAttrDiv, {0x01, 0x49, 4}));
    uint8_t* v = gb_vram_bank(0);
    const Bytes map = sgb_transfer_map();
    for (size_t i = 0; i < map.size(); i++) v[0x1800 + i] = map[i];
    for (int i = 0; i < 0x1000; i++) v[i] = 0;
    v[0x800] = 0x1F;  // PCT_TRN's colour 0: red
    command(sgb_packet(kPctTrn, {}));
    const Cells after = attr_cells();
    ASSERT_NE(after[0], after[19]);
    ASSERT_EQ(border_colour(), 0x001F);

    ASSERT_EQ(load_state_file(dir, state, gb_load_state), 0);
    EXPECT_EQ(gb_mono_palettes[0][0], 0x0200);
    EXPECT_EQ(gb_mono_palettes[1][3], 0x0206);
    EXPECT_EQ(attr_cells(), after);
    EXPECT_EQ(border_colour(), 0x001F);
    while (sgb_freeze_tick()) {
    }
}

}  // namespace
