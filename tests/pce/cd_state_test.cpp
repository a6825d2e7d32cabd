// tests/pce/cd_state_test.cpp - the CD-ROM² in state files: a busy CD unit
// with its CD RAM saved and loaded byte for byte, CD audio resumed from the
// saved frame, a CD state loaded into a run that had no CD, and hostile CD
// sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "app/fio.h"
#include "pce/cd.h"
#include "pce/cd_rig.h"
#include "pce/mem.h"
#include "pce/pce.h"

namespace {

// Offsets within the CD section, from its tag on.
enum : size_t {
    kCmdCount = 50,
    kSector = 54,
    kDataPos = 2102,
    kDataLen = 2106,
    kSectorsLeft = 2114,
    kAudioStart = 2118,
    kAudioEnd = 2122,
    kAudioMode = 2126,
    kAudioPos = 2130,
    kAudioPaused = 2134,
    kAdpcmRam = 2138,
    kWords = kAdpcmRam + 65536,   // read address, write address, ...
    kSectionSize = kWords + 18 * 4,
};

size_t word(int i) { return kWords + 4 * size_t(i); }

class CdState : public CdRig {
public:
    std::vector<uint8_t> save() {
        std::vector<uint8_t> bytes = save_state_file(dir, pce_save_state);
        EXPECT_FALSE(bytes.empty());
        return bytes;
    }

    int load(const std::vector<uint8_t>& bytes) { return load_state_file(dir, bytes, pce_load_state); }

    static size_t find(const std::vector<uint8_t>& f, const std::string& tag) {
        auto it = std::search(f.begin(), f.end(), tag.begin(), tag.end());
        EXPECT_NE(it, f.end()) << tag;
        return size_t(it - f.begin());
    }
    static size_t section(const std::vector<uint8_t>& f) { return find(f, "PC-Engine CD-ROM^2"); }

    static void put(std::vector<uint8_t>& f, size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) f[at + size_t(i)] = uint8_t(v >> (8 * i));
    }

    // A CD unit in the middle of everything: CD RAM in use, a read half done,
    // CD audio followed, a sample playing, a command half received.
    void busy_unit() {
        attach();
        pce_mem_map(2, 0x68);
        for (uint32_t i = 0; i < 64; i++) pce_mem_write_other(0x4000 + 97 * i, i + 1);
        CdRig::w(8, 0x00);
        CdRig::w(9, 0x20);
        CdRig::w(0xD, 0x03);
        CdRig::w(0xD, 0x00);
        for (uint8_t b : random_bytes(300, 3)) CdRig::w(0xA, b);
        CdRig::w(0xE, 0x0C);
        CdRig::w(0xD, 0x08);
        CdRig::w(9, 0x01);
        CdRig::w(0xD, 0x10);
        CdRig::w(0xD, 0x60);
        send({0xD8, 0x00, 0x03, 0x00, 0x00, 0x00});
        send({0xD9, 0x00, 0x05, 0x00, 0x10, 0x00});
        send({0x08, 0x00, 0x00, 0x03, 0x03, 0x00});
        ticks(7);
        take(100, true);
        SoundRequest req;
        std::vector<int16_t> buf(2 * 300);
        req.buffer = buf.data();
        req.rate = 22050;
        req.frames = 300;
        pce_adpcm_mix(&req);
        CdRig::w(0, 0x81);
        for (uint8_t b : {0xDE, 0x02}) {
            CdRig::w(1, b);
            ack();
        }
    }

    // The interface, the voice and the data ports in use after a load.
    void exercise() {
        for (int linear : {0, 1}) {
            std::vector<int16_t> buf(2 * 1500);
            SoundRequest req;
            req.buffer = buf.data();
            req.rate = 8000;
            req.frames = 1500;
            req.linear = linear;
            pce_adpcm_mix(&req);
        }
        for (int i = 0; i < 3000; i++) {
            CdRig::r(8);
            CdRig::r(0xA);
            CdRig::r(1);
            ack();
        }
        slices(3000);
        pce_adpcm_irq_step();
        for (uint8_t b : {0x00, 0x01, 0x02, 0x03}) {
            CdRig::w(1, b);
            ack();
        }
        frames(3);
    }
};

TEST_F(CdState, BusyUnitWithCdRamRoundTripsByteForByte) {
    const size_t no_cd_ram = save().size();
    busy_unit();
    const std::vector<uint8_t> first = save();
    EXPECT_EQ(first.size(), no_cd_ram + 262144) << "the CD RAM is in the file";
    const size_t at = section(first);
    EXPECT_EQ(first.size(), at + kSectionSize);
    EXPECT_EQ(first[at + kCmdCount], 2) << "a command half received";
    EXPECT_EQ(first[at + kDataPos], 100);
    EXPECT_EQ(first[at + kSectorsLeft], 2);
    // Move on, then go back.
    exercise();
    ASSERT_EQ(load(first), 0);
    const std::vector<uint8_t> again = save();
    ASSERT_EQ(again.size(), first.size());
    // The memory section (with the CD RAM) and the CD section; the video
    // section takes its picture offset anew.
    const size_t memory = find(first, "PC-Engine Memory"), video = find(first, "PC-Engine Video");
    for (size_t i = memory; i < video; i++) ASSERT_EQ(again[i], first[i]) << "memory section byte " << i - memory;
    for (size_t i = at; i < first.size(); i++) ASSERT_EQ(again[i], first[i]) << "CD section byte " << i - at;
    // The half-read sector goes on where it was.
    EXPECT_EQ(CdRig::r(8), disc_byte(3, 100));
}

// The state of the busy unit as earlier builds wrote it (with 256 KB of CD
// RAM, pinned by its digest), and a machine that loads it and runs on.
TEST_F(CdState, ABusyUnitWritesAndLoadsTheFilesOfEarlierBuilds) {
    busy_unit();
    const std::vector<uint8_t> old = save();
    ASSERT_EQ(bytes_digest(old), "692690:7c7b7d1a2cf3eee7");
    boot_card(idle_card());
    frames(2);
    ASSERT_EQ(load(old), 0);
    exercise();
    EXPECT_EQ(bytes_digest(save()), "692690:3a55b1b41499b124");
}

TEST_F(CdState, LoadResumesAudioFromTheSavedFrame) {
    attach();
    send({0xD8, 0x00, 0x03, 0x00, 0x00, 0x00});   // 20150
    send({0xD9, 0x00, 0x05, 0x00, 0x00, 0x00});   // track 5's start: 60150
    ticks(300);
    const std::vector<uint8_t> playing = save();
    CdRig::w(0xF, 0x08);   // CD fade-out holds the audio
    const std::vector<uint8_t> paused = save();
    send({0xDA});
    const size_t before = drive_calls(CDROMPLAYMSF).size();

    ASSERT_EQ(load(playing), 0);
    const auto plays = drive_calls(CDROMPLAYMSF);
    ASSERT_EQ(plays.size(), before + 1);
    EXPECT_EQ(msf_of(plays.back()), (std::array<uint8_t, 6>{4, 32, 50, 13, 22, 0}));   // 20450 to 60150
    ASSERT_EQ(load(paused), 0);
    EXPECT_EQ(drive_calls(CDROMPLAYMSF).size(), before + 1) << "paused audio stays paused";
    CdRig::w(0xF, 0x00);
    EXPECT_EQ(drive_calls(CDROMRESUME).size(), 1u);
}

TEST_F(CdState, CdStateIntoARunWithoutCdAttachesIt) {
    busy_unit();
    const uint8_t marked = pce_bank_table[0x68][97];
    const std::vector<uint8_t> f = save();
    boot_card(idle_card());
    ASSERT_EQ(pce_mem_cd_attached(), 0u);
    const int opens = devfake_cd_opens();
    ASSERT_EQ(load(f), 0);
    EXPECT_EQ(pce_mem_cd_attached(), 1u);
    EXPECT_EQ(pce_bank_table[0x68][97], marked);
    EXPECT_EQ(devfake_cd_opens(), opens + 1) << "the drive is opened";
    ASSERT_EQ(load(f), 0);
    EXPECT_EQ(devfake_cd_opens(), opens + 1) << "once";
    // The drive answers: the rest of the half-read sector, then the next.
    const std::vector<uint8_t> got = take(2048, true);
    for (size_t i = 0; i < 1948; i++) ASSERT_EQ(got[i], disc_byte(3, 100 + i)) << i;
    for (size_t i = 1948; i < 2048; i++) ASSERT_EQ(got[i], disc_byte(4, i - 1948)) << i;
}

TEST_F(CdState, HostileFieldsAreRefusedOrMasked) {
    busy_unit();
    const std::vector<uint8_t> f = save();
    const size_t at = section(f);
    struct Case {
        const char* name;
        size_t field;
        uint32_t value;
        bool refused;
    };
    const Case cases[] = {
        {"command count 16", kCmdCount, 16, true},
        {"command count -1", kCmdCount, 0xFFFFFFFF, true},
        {"data position past the buffer", kDataPos, 2049, true},
        {"data length past the buffer", kDataLen, 0x10000, true},
        {"sectors left 256", kSectorsLeft, 256, true},
        {"sectors left -1", kSectorsLeft, 0xFFFFFFFF, true},
        {"data position past the length", kDataPos, 2048, false},
        {"read address", word(0), 0xFFFFFFFF, false},
        {"write address", word(1), 0x12345678, false},
        {"read delay", word(3), 0xFFFFFFFF, false},
        {"pending bits", word(4), 0xFFFFFFFF, false},
        {"play address", word(8), 0xFFFFFFFF, false},
        {"end address", word(9), 0x80000000, false},
        {"nibble phase", word(10), 7, false},
        {"decoder value", word(11), 0x7FFFFFFF, false},
        {"previous output", word(12), 0x80000000, false},
        {"fraction", word(14), 0xFFFFFFFF, false},
        {"step index", word(15), 1000, false},
        {"busy", word(16), 0x80000000, false},
        {"ready", word(17), 0x7FFFFFFF, false},
        {"audio end", kAudioEnd, 0xFFFFFFFF, false},
        {"audio start", kAudioStart, 0x80000001, false},
        {"audio mode", kAudioMode, 0xFFFFFFFF, false},
        {"audio position", kAudioPos, 0xFFFFFFF0, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = f;
        put(bad, at + c.field, c.value);
        const uint8_t status = CdRig::r(0);
        EXPECT_EQ(load(bad), c.refused ? -1 : 0) << c.name;
        if (c.refused) {
            EXPECT_EQ(CdRig::r(0), status) << c.name << ": nothing taken";
        }
        exercise();
        ASSERT_EQ(load(f), 0);
    }
    // A read delay is one read at most; the audio never reaches the drive as a negative frame.
    std::vector<uint8_t> bad = f;
    put(bad, at + word(3), 0xFFFFFFFF);
    put(bad, at + kAudioPos, 0x90000000);
    put(bad, at + kAudioEnd, 0xFFFFFFFF);
    put(bad, at + kAudioPaused, 0);
    ASSERT_EQ(load(bad), 0);
    EXPECT_EQ(CdRig::r(0xA), 0);
    EXPECT_EQ(CdRig::r(0xA), f[at + kAdpcmRam + (f[at + word(0)] | f[at + word(0) + 1] << 8)]);
    const auto plays = drive_calls(CDROMPLAYMSF);
    ASSERT_FALSE(plays.empty());
    const std::array<uint8_t, 6> m = msf_of(plays.back());
    EXPECT_EQ(m, (std::array<uint8_t, 6>{18, 35, 22, 18, 35, 22})) << "both clamped to the largest frame";
}

TEST_F(CdState, TruncatedAndRandomSections) {
    busy_unit();
    const std::vector<uint8_t> f = save();
    const size_t at = section(f);
    for (size_t n : {size_t(10), size_t(40), size_t(52), size_t(1000), size_t(2110), size_t(40000),
                     size_t(kWords + 3), size_t(kSectionSize - 1)}) {
        const uint8_t status = CdRig::r(0);
        std::vector<uint8_t> cut(f.begin(), f.begin() + long(at + n));
        EXPECT_EQ(load(cut), -1) << n;
        EXPECT_EQ(CdRig::r(0), status) << n;
    }
    testing::internal::CaptureStderr();   // random sector numbers read past the disc
    for (uint32_t seed = 1; seed <= 6; seed++) {
        std::vector<uint8_t> bad = f;
        const std::vector<uint8_t> noise = random_bytes(kSectionSize, seed);
        for (size_t i = 18; i < kSectionSize; i++) bad[at + i] = noise[i];
        if (seed % 2) {   // keep the checked counts in range, so the rest is taken
            put(bad, at + kCmdCount, seed);
            put(bad, at + kDataPos, 1000 + seed);
            put(bad, at + kDataLen, 2048);
            put(bad, at + kSectorsLeft, seed);
        }
        const int rc = load(bad);
        EXPECT_EQ(rc, seed % 2 ? 0 : -1) << seed;
        exercise();
    }
    testing::internal::GetCapturedStderr();
}

}  // namespace
