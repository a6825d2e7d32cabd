// tests/pce/state_test.cpp - the state file: its header and sections, a save
// that survives a load unchanged, and files that are wrong or hostile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "app/fio.h"
#include "pce/cpu.h"
#include "pce/mem.h"
#include "pce/pce.h"
#include "pce/pcetest.h"
#include "pce/video.h"
#include "support/testutil.h"

namespace {

// The 38 characters a state file opens with. Four zero bytes follow them, so the first section
// starts at offset 42.
const char kHeader[] = "QUOX PC-Engine state file Version 0.29";

// Boots the demo card and runs it 20 frames, so each test starts from a live machine. Tests take a
// state file as bytes through save(), find fields with tag_at(), change them with put() or cut the
// vector, and hand it to load(), which returns 0 or -1. The emulator state is global (pce_map,
// pce_vid), so a load changes the running machine directly and a second save() shows what it took.
class PceState : public ::testing::Test {
protected:
    TempDir dir;
    // Built from dir, so it must stay declared after it; boot comes last and is therefore
    // destroyed before the directory and the path.
    std::string image = dir.file("demo.pce");
    std::unique_ptr<PceBoot> boot;

    void SetUp() override {
        write_file(image, pce_demo_image());
        boot = std::make_unique<PceBoot>(std::vector<uint8_t>{}, image.c_str(), nullptr, 1);
        ASSERT_EQ(boot->rc, 0);
        boot->frames(20);
    }

    std::vector<uint8_t> save() {
        std::vector<uint8_t> bytes = save_state_file(dir, pce_save_state);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_FALSE(bytes.empty());
        return bytes;
    }

    int load(const std::vector<uint8_t>& bytes) { return load_state_file(dir, bytes, pce_load_state); }

    // Offset of a section's tag in a state file.
    static size_t tag_at(const std::vector<uint8_t>& f, const std::string& tag) {
        auto it = std::search(f.begin(), f.end(), tag.begin(), tag.end());
        return it == f.end() ? std::string::npos : size_t(it - f.begin());
    }

    // Offset of the first byte that differs, or -1.
    static long first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        for (size_t i = 0; i < std::min(a.size(), b.size()); i++)
            if (a[i] != b[i]) return long(i);
        // When one vector is a prefix of the other, the answer is the shorter length, so a
        // difference in size alone never gives -1.
        return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
    }

    // Stores the low bytes of v, least significant first: 0x12345678 over 4 bytes becomes 78 56 34
    // 12. There is no bounds check, so at + bytes must lie within f.
    static void put(std::vector<uint8_t>& f, size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++) f[at + i] = uint8_t(v >> (8 * i));
    }

    // The machine still runs and draws after a refused or masked load.
    void still_runs() {
        Surface32 s(256, 224);
        boot->frames(3, &s.t);
        EXPECT_EQ(pce_video_frame_output(&s.t), 0);
    }
};

TEST_F(PceState, HeaderSectionsAndSizes) {
    std::vector<uint8_t> f = save();
    ASSERT_GE(f.size(), 42u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 38), kHeader);
    EXPECT_EQ(f[38] | f[39] | f[40] | f[41], 0);
    struct Section {
        const char* tag;
        size_t size;
    };
    // Each size starts with the length of the tag itself. CPU, for example, is 13 + 4 + 2 + 13 =
    // 32 bytes, which puts the Memory tag at 42 + 32 = 74. The other tests repeat these sums as
    // field offsets, so a change of layout has to be made there too.
    const Section sections[] = {
        {"PC-Engine CPU", 13 + 4 + 2 + 13},
        {"PC-Engine Memory", 16 + 4 + 8192 + 32768 + 8192 + 8},
        {"PC-Engine Video", 15 + 8 * 4 + 131072 + 400 * (64 * 7 + 4) + 1024 + 5 + 64},
        {"PC-Engine Sound", 15 + 6 * (32 + 16 + 32) + 4},
        {"PC-Engine Pad", 13},
        {"PC-Engine Timer", 15 + 3 + 4},
        {"PC-Engine CD-ROM^2", 18 + 16 + 16 + 4 + 2048 + 9 * 4 + 65536 + 18 * 4},
    };
    size_t at = 42;
    for (const Section& s : sections) {
        EXPECT_EQ(std::string(f.begin() + at, f.begin() + at + std::strlen(s.tag)), s.tag);
        at += s.size;
    }
    // Nothing may follow the last section.
    EXPECT_EQ(f.size(), at);
}

TEST_F(PceState, SaveLoadSaveGivesTheSameBytes) {
    const std::vector<uint8_t> first = save();
    boot->frames(7);                  // move on, then go back
    ASSERT_EQ(load(first), 0);
    EXPECT_EQ(first_difference(save(), first), -1);
    still_runs();
}

TEST_F(PceState, ASectionCutShortLeavesItsUnitAndTheLaterOnesAsTheyWere) {
    // A file from 9 frames ago, cut inside one section: the sections before
    // it are loaded, that unit and every later one keep the running state.
    const std::vector<uint8_t> old = save();
    boot->frames(9);
    const std::vector<uint8_t> now = save();
    // Equal sizes let offsets found in the old file be used in the new one; the next check makes
    // sure the two states differ, as otherwise a wrongly loaded section would go unnoticed.
    ASSERT_EQ(old.size(), now.size());
    ASSERT_NE(first_difference(old, now), -1);
    // Section 0 is the header, and the file size is added as a last boundary so that starts[k + 1]
    // exists for the CD section too.
    std::vector<size_t> starts = {0};
    for (const char* tag : {"PC-Engine CPU", "PC-Engine Memory", "PC-Engine Video", "PC-Engine Sound",
                            "PC-Engine Pad", "PC-Engine Timer", "PC-Engine CD-ROM^2"})
        starts.push_back(tag_at(old, tag));
    starts.push_back(old.size());
    for (size_t k = 0; k + 1 < starts.size(); k++) {
        // The cuts fall inside the tag, 13 bytes in, and one byte before the end. For CPU, 13
        // bytes is the whole tag with no data. Pad consists only of its 13-byte tag, so there the
        // cut falls exactly where the Timer section should begin, and the load still fails.
        for (size_t cut : {starts[k] + 3, starts[k] + 13, starts[k + 1] - 1}) {
            SCOPED_TRACE(testing::Message() << "section " << k << ", cut at " << cut);
            // Puts the newer state back, since the previous cut file left its earlier sections
            // loaded.
            ASSERT_EQ(load(now), 0);
            EXPECT_EQ(load(std::vector<uint8_t>(old.begin(), old.begin() + long(cut))), -1);
            // The expected state is spliced: old bytes up to the section that was cut, new bytes
            // from there on.
            std::vector<uint8_t> expect(old.begin(), old.begin() + long(starts[k]));
            expect.insert(expect.end(), now.begin() + long(starts[k]), now.end());
            EXPECT_EQ(first_difference(save(), expect), -1);
        }
    }
    still_runs();
}

TEST_F(PceState, AnotherVersionIsRefusedBeforeAnythingIsRead) {
    std::vector<uint8_t> f = save();
    const uint8_t ram_before = pce_map.ram[0x100];
    // Flipped after the save, so memory and file disagree on this byte; had the load reached the
    // RAM, it would have put ram_before back.
    pce_map.ram[0x100] ^= 0xFF;
    f[37] = '8';                      // "Version 0.28"
    EXPECT_EQ(load(f), -1);
    EXPECT_EQ(pce_map.ram[0x100], uint8_t(ram_before ^ 0xFF));
}

TEST_F(PceState, TruncatedFilesFail) {
    const std::vector<uint8_t> f = save();
    // The lengths end in the header, the CPU tag, the CPU data, the Memory section, the sprite
    // lists and the CD section's 64K block, then 500 bytes and 1 byte short of the full file.
    for (size_t n : {size_t(10), size_t(45), size_t(60), size_t(5000), size_t(200000), size_t(400000),
                     f.size() - 500, f.size() - 1}) {
        std::vector<uint8_t> cut(f.begin(), f.begin() + long(n));
        EXPECT_EQ(load(cut), -1) << n;
        still_runs();
    }
}

TEST_F(PceState, HostileVideoFieldsAreRefused) {
    const std::vector<uint8_t> f = save();
    const size_t video = tag_at(f, "PC-Engine Video");
    ASSERT_NE(video, std::string::npos);
    // Start of the 400 per-line sprite lists, past the tag, eight 4-byte fields and 128K of VRAM.
    // A list takes 452 bytes: 64 entries of 7 bytes, then a 4-byte count at offset 448.
    const size_t lists = video + 15 + 32 + 131072;
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        int bytes;
    };
    const Case cases[] = {
        {"map width 0", video + 15, 0, 4},
        {"map width 100", video + 15, 100, 4},
        {"map height 0", video + 19, 0, 4},
        {"width 0", video + 31, 0, 4},
        {"width 5000", video + 31, 5000, 4},
        {"height 0", video + 35, 0, 4},
        {"height 600", video + 35, 600, 4},
        {"top crop past the buffer", video + 27, 1000, 4},
        {"sprite count 1000", lists + 100 * 452 + 448, 1000, 4},
        {"sprite count 65", lists + 399 * 452 + 448, 65, 4},
        {"sprite x 60000", lists + 120 * 452 + 2, 60000, 2},
    };
    const uint32_t width = pce_vid.width;
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = f;
        put(bad, c.at, c.value, c.bytes);
        EXPECT_EQ(load(bad), -1) << c.name;
        // A refused file must not leave its width behind in the live video state.
        EXPECT_EQ(pce_vid.width, width) << c.name;
        still_runs();
    }
}

TEST_F(PceState, OutOfRangeWordsAreMasked) {
    std::vector<uint8_t> f = save();
    const size_t video = tag_at(f, "PC-Engine Video");
    // Just past the sprite lists: 1024 bytes of palette, 5 bytes that include the VCE address and
    // VDC select, then the VDC registers at two bytes each.
    const size_t tail = video + 15 + 32 + 131072 + 400 * 452;
    put(f, tail, 0xFFFF, 2);                      // palette entry 0
    put(f, tail + 1024 + 1, 0xFFFF, 2);           // VCE address
    put(f, tail + 1024 + 3, 0xFF, 1);             // VDC select
    // The table is 64 sprites of 4 words, so from word 0xFFFF it would run past the 64K words of
    // VRAM; the list build near the end of this test uses this address.
    put(f, tail + 1024 + 5 + 2 * VDC_SATB, 0xFFFF, 2);   // sprite table at the end of VRAM
    const size_t cpu = tag_at(f, "PC-Engine CPU");
    put(f, cpu + 13 + 4 + 2 + 11, 0xFF, 1);       // irq status
    put(f, cpu + 13 + 4 + 2 + 12, 0xFF, 1);       // irq mask
    const size_t memory = tag_at(f, "PC-Engine Memory");
    put(f, memory + 16, 0x12345678, 4);           // CD flag: CD RAM follows
    // A nonzero CD flag means 262144 more bytes stand before the eight MPR bytes. The file is
    // rebuilt as everything up to the MPRs, the CD RAM filled with 0x5A, new MPRs, and the rest
    // from the Video tag on.
    std::vector<uint8_t> with_cd(f.begin(), f.begin() + long(memory + 16 + 4 + 8192 + 32768 + 8192));
    with_cd.resize(with_cd.size() + 262144, 0x5A);
    with_cd.insert(with_cd.end(), {0x68, 0xF8, 0x68, 0x68, 0x68, 0x68, 0x68, 0xFF});   // MPRs
    with_cd.insert(with_cd.end(), f.begin() + long(memory + 16 + 4 + 8192 + 32768 + 8192 + 8), f.end());
    // Searched for again in the new file, because the inserted block moved every later section by
    // 262144 bytes.
    const size_t timer = tag_at(with_cd, "PC-Engine Timer");
    put(with_cd, timer + 15, 0xFF, 1);            // reload
    put(with_cd, timer + 18, 0xFFFFFFFF, 4);      // accumulator
    const size_t cdrom = tag_at(with_cd, "PC-Engine CD-ROM^2");
    put(with_cd, cdrom + 18 + 16 + 16 + 4 + 2048 + 36 + 65536 + 15 * 4, 200, 4);   // step index
    put(with_cd, cdrom + 18 + 16 + 16 + 4 + 2048 + 36 + 65536 + 0 * 4, 0xFFFFFF, 4);   // read address
    ASSERT_EQ(load(with_cd), 0);
    EXPECT_EQ(pce_vid.palette[0], 0x1FF);
    EXPECT_EQ(pce_vid.vce_address, 0x1FF);
    EXPECT_EQ(pce_vid.vdc_select, 31);
    PceCpuRegs r;
    pce_cpu_get(&r);
    EXPECT_EQ(r.irq_status, 7);
    EXPECT_EQ(r.irq_mask, 7);
    // The CD banks now hold CD RAM, so stores there never reach the card.
    EXPECT_EQ(pce_map.page[2][0], 0x5A);
    const std::vector<uint8_t> card = pce_demo_image();
    // Address 0x4000 lies in 8K page 2, whose MPR was set to 0x68 above.
    pce_mem_write_other(0x4000, 0x11);
    EXPECT_EQ(pce_map.page[2][0], 0x11);
    // 0x68 % 4 is 0, so this compares the first byte of the card, which would have become 0x11 had
    // the store gone through to it.
    EXPECT_EQ(pce_mem_rom()[0x68 % 4 * 0x2000], card[0x68 % 4 * 0x2000]);
    pce_vdc_build_sprite_lists();
    still_runs();
}

TEST_F(PceState, HostileCdFieldsAreRefused) {
    const std::vector<uint8_t> f = save();
    const size_t cdrom = tag_at(f, "PC-Engine CD-ROM^2");
    // Offset 50 follows the 18-byte tag and two 16-byte blocks; 2102 follows the count and a
    // 2048-byte buffer. Position 4000 and length 2049 both exceed that buffer, and 0xFFFFFFFF
    // would be -1 if taken as signed.
    for (auto [at, value] : {std::pair<size_t, uint32_t>{cdrom + 50, 16},           // command count
                             {cdrom + 50, 0xFFFFFFFF},
                             {cdrom + 2102, 4000},                                   // data position
                             {cdrom + 2106, 2049}}) {                                // data length
        std::vector<uint8_t> bad = f;
        put(bad, at, value, 4);
        EXPECT_EQ(load(bad), -1) << at - cdrom;
    }
    still_runs();
}

TEST_F(PceState, RandomFieldsBehindValidTags) {
    // Every byte but the header and the section tags is random: the load may
    // take masked values or refuse, and the machine runs on either way.
    const std::vector<uint8_t> f = save();
    // Marks the bytes that noise must not touch. With the header or a tag damaged, the load could
    // be refused there and the fields behind it would go untested.
    std::vector<bool> keep(f.size(), false);
    for (size_t i = 0; i < 42; i++) keep[i] = true;
    for (const char* tag : {"PC-Engine CPU", "PC-Engine Memory", "PC-Engine Video", "PC-Engine Sound",
                            "PC-Engine Pad", "PC-Engine Timer", "PC-Engine CD-ROM^2"}) {
        const size_t at = tag_at(f, tag);
        ASSERT_NE(at, std::string::npos) << tag;
        for (size_t i = 0; i < std::strlen(tag); i++) keep[at + i] = true;
    }
    for (uint32_t seed = 1; seed <= 4; seed++) {
        std::vector<uint8_t> bad = f;
        const std::vector<uint8_t> noise = random_bytes(f.size(), seed);
        for (size_t i = 0; i < f.size(); i++)
            if (!keep[i]) bad[i] = noise[i];
        const int rc = load(bad);
        EXPECT_TRUE(rc == 0 || rc == -1) << seed;
        // Run directly so that whatever sprite table address and VRAM are now in place get used,
        // even if the load was refused partway.
        pce_vdc_build_sprite_lists();
        still_runs();
    }
}

}  // namespace
