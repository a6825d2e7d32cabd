// tests/sfc/video_state_test.cpp - the "SUPER FAMICOM Video" section: its
// layout, round trips, and damaged or hostile sections.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/mach.h"
#include "sfc/video/state.h"
#include "sfc/video/video.h"
#include "sfc/videobus.h"
#include "support/testutil.h"

namespace {

// Byte offsets into the saved section, written as plain numbers so that a change of layout fails
// here even if save and load still agree. Each part ends where the next begins: the 19-byte tag
// puts the line at 19, 257 two-byte colours from 96 end at 610, eight 19-byte DMA records from 753
// end at 905, and two blocks of 65536 bytes from 906 end at 131978.
constexpr size_t kSize = 131978;
constexpr size_t kLine = 19, kLastVisible = 23, kObjBase = 27, kObjSize = 31, kFirstSprite = 35;
constexpr size_t kBg = 36, kVmain = 76, kVramStep = 77, kVramRemap = 78, kVramAddress = 79, kPrefetch = 81;
constexpr size_t kMode7 = 82, kCgramFlip = 95, kCgram = 96, kWindows = 610, kHLatch = 743, kHFlip = 745;
constexpr size_t kDma = 753, kHdmaActive = 905, kOam = 906, kVram = 66442;

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint32_t u16_at(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
// Stores the low bytes of v in little-endian order, matching u32_at and u16_at. Negative fields
// are passed as two's complement, so 0xFFFFFFFF over four bytes reads back as -1.
void put(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

class SfcVideoState : public SfcVideoTest {
   protected:
    // The file host has to be active before a test calls save(), and the base fixture is set up
    // first. TearDown puts an empty host back, so the file host does not stay active for the next
    // test.
    void SetUp() override {
        SfcVideoTest::SetUp();
        image = dir.file("game.smc");
        activate_host(make_file_host(image.c_str(), nullptr, nullptr));   // states are written for file images
    }
    void TearDown() override {
        SfcVideoTest::TearDown();
        activate_host(MachineHost{});
    }
    std::vector<uint8_t> save() { return save_state_file(dir, sfc_video_save_state); }
    int load(const std::vector<uint8_t>& bytes) { return load_state_file(dir, bytes, sfc_video_load_state); }

    // A video with something in every part of the section.
    void program() {
        // 0x63 holds two fields: the low three bits give base 3, saved as 3 * 16384, and the top
        // three bits give size 3. LayoutOfTheSection checks both numbers.
        w(0x2101, 0x63);
        w(0x2102, 0x21);
        w(0x2103, 0x80);
        for (int i = 0; i < 20; i++) w(0x2104, uint8_t(i * 7));
        // The scroll registers from 0x210D on take a value in two byte writes, so each address is
        // written twice. The registers before them simply keep the second byte.
        for (uint16_t a = 0x2107; a <= 0x2114; a++) {
            w(a, uint8_t(a * 3));
            w(a, uint8_t(a * 5));
        }
        // 0x81 selects a step of 32 that is taken after the high byte, so the 40 alternating
        // writes below store 20 words, each 32 words after the last.
        w(0x2115, 0x81);
        w(0x2116, 0x40);
        w(0x2117, 0x12);
        for (int i = 0; i < 40; i++) w(i & 1 ? 0x2119 : 0x2118, uint8_t(i + 1));
        w(0x211A, 0xC1);
        for (uint16_t a = 0x211B; a <= 0x2120; a++) {
            w(a, uint8_t(a));
            w(a, uint8_t(a >> 3));
        }
        w(0x2121, 0x30);
        // An odd number of bytes on purpose: ten of them complete colours 0x30 to 0x34, and the
        // eleventh leaves the write flip-flop halfway, so the section has a half-written colour to
        // carry.
        for (int i = 0; i < 11; i++) w(0x2122, uint8_t(0x90 + i));
        for (uint16_t a = 0x2123; a <= 0x212B; a++) w(a, uint8_t(a * 11));
        w(0x2132, 0xE7);
        w(0x4207, 0x20);
        w(0x4209, 0x70);
        for (int c = 0; c < 8; c++) channel(c, uint8_t(c * 9), uint8_t(0x18 + c), 0x7E0000u + uint32_t(c) * 0x111, 0);
        w(0x4337, 0x7F);
        bus->put(0x7E0111, {0x85, 1, 2});
        w(0x420C, 0x02);
        bus->run_to_line(-1);
        bus->run_to_line(3);   // HDMA channel 1 mid-entry
        // The first read latches the counters. The single read of 0x213C then leaves the H
        // flip-flop on its second half, which makes that field non-zero too.
        r(0x2137);
        r(0x213C);
    }
    TempDir dir;
    std::string image;
};

TEST_F(SfcVideoState, LayoutOfTheSection) {
    program();
    const std::vector<uint8_t> s = save();
    ASSERT_EQ(s.size(), kSize);
    EXPECT_EQ(std::string(s.begin(), s.begin() + 19), "SUPER FAMICOM Video");
    EXPECT_EQ(u32_at(s, kLine), 3u);
    EXPECT_EQ(u32_at(s, kLastVisible), 224u);
    EXPECT_EQ(u16_at(s, kObjBase), 3u * 16384);
    EXPECT_EQ(s[kObjSize], 3);
    EXPECT_EQ(s[kFirstSprite], sfc_video.first_sprite);
    EXPECT_EQ(u16_at(s, kBg + 2), sfc_video.bg.tilemap_base[0]);
    EXPECT_EQ(u16_at(s, kBg + 36), sfc_video.bg.hscroll[3]);
    EXPECT_EQ(s[kVmain], 0x81);
    EXPECT_EQ(s[kVramStep], 32);
    EXPECT_EQ(u16_at(s, kVramAddress), sfc_video.vram_address);
    EXPECT_EQ(u16_at(s, kMode7 + 10), sfc_video.m7.current[SFC_M7_Y]);
    EXPECT_EQ(u16_at(s, kCgram + 2 * 0x34), sfc_video.sfc_cgram[0x34]);
    EXPECT_EQ(u16_at(s, kCgram + 2 * 256), sfc_video.sfc_cgram[SFC_FIXED_COLOUR]);
    // Window records are 11 bytes, ordered by layer and then by window, so layer 4 W2 is record 4
    // * 2 + 1 = 9. Within a record, byte 1 is the raw setting, the left edge starts at 2, the
    // right edge at 6, and the logic is byte 10.
    EXPECT_EQ(s[kWindows + 11 * 9 + 1], sfc_video.win.raw[4][1]);   // layer 4 W2
    EXPECT_EQ(u32_at(s, kWindows + 11 * 9 + 2), sfc_video.win.w2_left);
    EXPECT_EQ(u16_at(s, kHLatch), sfc_video.h_latch);
    EXPECT_EQ(u32_at(s, kDma + 19 * 3 + 10), 0x7F0000u);   // channel 3's indirect bank
    EXPECT_EQ(s[kDma + 19 * 1 + 18], sfc_video.dma.line_counter[1]);
    EXPECT_EQ(s[kHdmaActive], 0x02);
    EXPECT_EQ(0, std::memcmp(s.data() + kOam, sfc_video.oam, 65536));
    EXPECT_EQ(0, std::memcmp(s.data() + kVram, sfc_video.vram, 65536));
}

TEST_F(SfcVideoState, SaveLoadSaveGivesTheSameBytes) {
    program();
    const std::vector<uint8_t> first = save();
    const int32_t line = sfc_video.line;
    sfc_video_reset();
    // Guards the comparison below: if the reset state saved the same bytes, a load that did
    // nothing would pass as well.
    ASSERT_NE(save(), first);
    ASSERT_EQ(load(first), 0);
    EXPECT_EQ(save(), first);
    EXPECT_EQ(sfc_video.line, line);

    // What a load rebuilds: the per-line tables hold the current values,
    // nothing is composed before the next line 0, and every tile, screen
    // and the host colour table start over.
    for (int l = 0; l < SFC_LINE_ENTRIES; l++) {
        ASSERT_EQ(sfc_video.bg.line_hscroll[2][l], sfc_video.bg.hscroll[2]);
        ASSERT_EQ(sfc_video.m7.line[SFC_M7_C][l], sfc_video.m7.current[SFC_M7_C]);
    }
    EXPECT_EQ(sfc_video.next_line, SFC_COMPOSE_DONE);
    // The height is derived from the last visible line, not read from the section: 224 - 2 = 222.
    EXPECT_EQ(sfc_video.height, 222);
    EXPECT_EQ(0, std::memcmp(sfc_video.sfc_host_palette, sfc_video.sfc_cgram, sizeof sfc_video.sfc_cgram));
    EXPECT_EQ(sfc_video.windows_valid, 0u);
    // Column 0 sits at index 16 of a mask, so 15 is the last padding byte on the left and must
    // stay clear.
    EXPECT_EQ(sfc_video.win.mask_all_set[16], 0xFF);
    EXPECT_EQ(sfc_video.win.mask_all_set[15], 0x00);
    EXPECT_EQ(sfc_video.present_cache.bpp, 0);
    for (int n = 0; n < SFC_TILES_2BPP; n++) ASSERT_EQ(sfc_video.valid_2bpp[n], 0);

    // Composition opens again at the next line 0.
    bus->run_to_line(0);
    EXPECT_LE(sfc_video.next_line, 1);
}

TEST_F(SfcVideoState, LoadKeepsSettingsAndTheSkipCounter) {
    const std::vector<uint8_t> s = save();
    // The section was saved before these changes. A load that restored settings or the counter
    // from it would bring back the earlier values and fail the checks.
    sfc_video_set_setting(46, 1);
    sfc_video_set_setting(52, 0);
    sfc_video.skip_counter = 2;
    ASSERT_EQ(load(s), 0);
    EXPECT_EQ(sfc_video_get_setting(46), 1u);
    EXPECT_EQ(sfc_video_get_setting(52), 0u);
    EXPECT_EQ(sfc_video.skip_counter, 2u);
    // Both settings are switched back, so the values used here do not carry over into tests that
    // run later.
    sfc_video_set_setting(46, 0);
    sfc_video_set_setting(52, 1);
}

TEST_F(SfcVideoState, AWrongTagOrAShortSectionChangesNothing) {
    program();
    const std::vector<uint8_t> good = save();
    std::vector<uint8_t> other = good;
    // Makes the rejected data differ from the live video in its memories and its line, so even a
    // partly applied load shows up when the state is saved again.
    for (size_t i = kOam; i < kSize; i++) other[i] ^= 0x5A;
    put(other, kLine, 7, 4);
    sfc_video_reset();
    const std::vector<uint8_t> before = save();

    std::vector<uint8_t> wrong_tag = other;
    wrong_tag[4] = 'f';
    EXPECT_EQ(load(wrong_tag), -1);
    EXPECT_EQ(save(), before);
    // The cuts fall inside the tag, right after it, inside the line field, in the middle of a
    // colour, at the start of OAM, inside VRAM and one byte before the end. A loader that copied
    // fields as it read them would fail at the later cuts.
    for (size_t cut : {size_t(0), size_t(10), size_t(19), size_t(20), size_t(kCgram + 1), size_t(kOam),
                       size_t(kVram + 100), kSize - 1}) {
        const std::vector<uint8_t> shortened(other.begin(), other.begin() + long(cut));
        EXPECT_NE(load(shortened), 0) << cut;
        EXPECT_EQ(save(), before) << cut;
    }
    // The same data loads once it is whole and has its tag, so the refusals above came from the
    // tag and the length and not from the contents.
    EXPECT_EQ(load(other), 0);
    EXPECT_EQ(sfc_video.line, 7);
}

TEST_F(SfcVideoState, HostileFieldsAreBroughtIntoRange) {
    const std::vector<uint8_t> base = save();
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
        std::function<bool()> holds;
    };
    // Writes one field in each of the 12 records (6 layers by 2 windows). The edges are shared by
    // the layers but stored in every record, so the edit holds whichever record the loader takes
    // them from.
    auto all_windows = [](std::vector<uint8_t>& b, size_t field, uint32_t v, int bytes) {
        for (size_t k = 0; k < 12; k++) put(b, kWindows + 11 * k + field, v, bytes);
    };
    // Out-of-range values are handled in different ways. A line outside -1 to 262 becomes 0, and a
    // last visible line other than 224 or 239 becomes 224. Bit fields are masked, so window edge
    // 0x12345678 becomes 0x78, while the H latch is clamped from 5000 to 340. The VRAM step and
    // remap are worked out again from VMAIN: 0x0E gives 1 and 128 although the section says 200
    // and 3.
    const Case cases[] = {
        {"line 262 kept", [](auto& b) { put(b, kLine, 262, 4); }, [] { return sfc_video.line == 262; }},
        {"line -1 kept", [](auto& b) { put(b, kLine, 0xFFFFFFFF, 4); }, [] { return sfc_video.line == -1; }},
        {"line 263", [](auto& b) { put(b, kLine, 263, 4); }, [] { return sfc_video.line == 0; }},
        {"line -2", [](auto& b) { put(b, kLine, 0xFFFFFFFE, 4); }, [] { return sfc_video.line == 0; }},
        {"last visible 239", [](auto& b) { put(b, kLastVisible, 239, 4); },
         [] { return sfc_video.last_visible == 239 && sfc_video.height == 237; }},
        {"last visible 1000", [](auto& b) { put(b, kLastVisible, 1000, 4); },
         [] { return sfc_video.last_visible == 224 && sfc_video.height == 222; }},
        {"last visible -5", [](auto& b) { put(b, kLastVisible, 0xFFFFFFFB, 4); },
         [] { return sfc_video.last_visible == 224; }},
        {"OBJ fields", [](auto& b) { put(b, kObjBase, 0xFFFFFFFF, 4); put(b, kObjSize, 0xFF, 1); put(b, kFirstSprite, 0xFF, 1); },
         [] { return sfc_video.obj_base == 0xC000 && sfc_video.obj_gap == 0x6000 && sfc_video.obj_size == 7 &&
                     sfc_video.first_sprite == 0x7F; }},
        {"BG fields", [](auto& b) { for (size_t i = 0; i < 40; i++) b[kBg + i] = 0xFF; },
         [] { return sfc_video.bg.screen_size[3] == 3 && sfc_video.bg.tilemap_base[1] == 0xFC00 &&
                     sfc_video.bg.char_base[2] == 0xF000 && sfc_video.bg.hscroll[0] == 0xFFFF; }},
        {"VRAM step and remap follow VMAIN", [](auto& b) { put(b, kVmain, 0x0E, 1); put(b, kVramStep, 200, 1); put(b, kVramRemap, 3, 1); },
         [] { return sfc_video.vram_step == 1 && sfc_video.vram_remap == 128; }},
        {"VRAM step 128", [](auto& b) { put(b, kVmain, 0x83, 1); put(b, kVramStep, 0, 1); },
         [] { return sfc_video.vram_step == 128 && sfc_video.vram_remap == 0; }},
        {"VRAM address", [](auto& b) { put(b, kVramAddress, 0xFFFF, 2); put(b, kPrefetch, 0xFF, 1); },
         [] { return sfc_video.vram_address == 0x7FFF && sfc_video.vram_prefetch == 1; }},
        {"CGRAM flip-flop", [](auto& b) { put(b, kCgramFlip, 0xFE, 1); }, [] { return sfc_video.cgram_flip == 0; }},
        {"window positions", [&](auto& b) { all_windows(b, 2, 0x12345678, 4); all_windows(b, 6, 0xFFFFFFFF, 4); },
         [] { return sfc_video.win.w1_left == 0x78 && sfc_video.win.w2_left == 0x78 && sfc_video.win.w1_right == 0xFF &&
                     sfc_video.win.w2_right == 0xFF; }},
        {"window fields", [&](auto& b) { all_windows(b, 0, 0xFF, 1); all_windows(b, 1, 0xFF, 1); all_windows(b, 10, 0xFF, 1); },
         [] { return sfc_video.win.enable[5][1] == 2 && sfc_video.win.raw[3][0] == 3 && sfc_video.win.logic[2] == 3; }},
        {"H latch", [](auto& b) { put(b, kHLatch, 5000, 2); put(b, kHFlip, 7, 1); },
         [] { return sfc_video.h_latch == 340 && sfc_video.h_flip == 1; }},
        {"DMA addresses", [](auto& b) { for (size_t i = 0; i < 152; i++) b[kDma + i] = 0xFF; },
         [] { return sfc_video.dma.source[7] == 0xFFFFFF && sfc_video.dma.indirect_bank[0] == 0xFF0000 &&
                     sfc_video.dma.table[3] == 0xFFFF && sfc_video.dma.count[5] == 0xFFFF; }},
    };
    for (const Case& c : cases) {
        // Starts each case from the reset state, so a value left by the case before cannot satisfy
        // the check.
        sfc_video_reset();
        std::vector<uint8_t> b = base;
        c.edit(b);
        ASSERT_EQ(load(b), 0) << c.what;
        EXPECT_TRUE(c.holds()) << c.what;
    }
}

// Whatever a section holds, loading it and running on never reaches past a
// buffer (the sanitizer build watches).
TEST_F(SfcVideoState, ArbitraryFieldsThenAFrame) {
    std::vector<uint8_t> s = save();
    std::mt19937 random(15);
    for (int round = 0; round < 6; round++) {
        // The tag is left intact so the load is accepted, and OAM and VRAM keep their saved bytes.
        // Round 0 sets every field bit; the later rounds use a fixed seed, so a failure repeats
        // with the same bytes.
        for (size_t i = 19; i < kOam; i++) s[i] = round == 0 ? 0xFF : uint8_t(random());
        sfc_video_reset();
        ASSERT_EQ(load(s), 0) << round;
        // These accesses go through the addresses and flip-flops just loaded, before any line step
        // has had a chance to change them.
        w(0x2104, 1);
        r(0x2138);
        w(0x2118, 2);
        w(0x2119, 3);
        r(0x2139);
        r(0x213A);
        w(0x2122, 4);
        r(0x213B);
        r(0x213C);
        r(0x213D);
        w(0x420C, 0xFF);
        // Two full turns of the 263-line counter, so a whole picture is composed with HDMA
        // enabled, whatever line the section started on.
        for (int n = 0; n < 2 * 263; n++) bus->step_line();
        w(0x420B, 0xFF);
        sfc_render_frame();
        TestSurface surface(256, 240, 32);
        FrameTarget& t = surface.t;
        EXPECT_EQ(sfc_present_frame(&t), 0);
    }
}

}  // namespace
