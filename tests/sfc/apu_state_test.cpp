// tests/sfc/apu_state_test.cpp - the "SUPER FAMICOM Sound" section: its size
// and layout, round trips that resume exactly, and hostile sections refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/section.h"
#include "sfc/apu.h"
#include "sfc/dsp.h"
#include "sfc/sound_unit.h"
#include "sfc/spc.h"
#include "support/testutil.h"

namespace {

// The parts add up to this size: 19 tag bytes, 65536 of RAM, 64 of shadow, 4 of flag, 36 of sound
// CPU, 18 of timers, 128 DSP registers, 8 x 141 for the voices and a last 4 for the echo position
// make 66937.
constexpr size_t kSectionSize = 66937;
// RAM follows the 19-byte tag, so sound address $FFC0 lies at 19 + 65472 = 65491, and the 64 bytes
// from there run right up to the shadow.
constexpr size_t kBootInRam = 19 + 0xFFC0, kShadow = 19 + 0x10000, kBootFlag = kShadow + 64;
constexpr size_t kSpcBlock = kBootFlag + 4, kTimers = kSpcBlock + 17 + 16 + 3, kDsp = kTimers + 8 + 10;
constexpr size_t kVoices = kDsp + 128, kVoiceSize = 141;

void dsp(int reg, int value) { sfc_dsp_write(uint8_t(reg), uint8_t(value)); }

// A sound unit and a directory for its state files, with an image host that
// lets the data layer write.
struct StateRig {
    // Declared before the directory, so it is destroyed after it; the constructor body needs both
    // members to exist.
    SoundUnit unit;
    TempDir dir;
    StateRig() { activate_host(make_file_host(dir.file("sound.smc").c_str(), nullptr, nullptr)); }
};

std::vector<uint8_t> save(const TempDir& dir) { return save_state_file(dir, sfc_apu_save_state); }
int load(const TempDir& dir, const std::vector<uint8_t>& bytes) { return load_state_file(dir, bytes, sfc_apu_load_state); }

// The unit with the busy program running for a few frames, with sound.
void run_busy(Host65816& host) {
    // A failed ASSERT here leaves this helper only; the calling test carries on.
    ASSERT_TRUE(upload(host, busy_upload(), 0x0200));
    for (int f = 0; f < 5; f++) {
        run_frame(host);
        mix_frames(22050, 368, f % 2 == 0);
    }
}

// Lines, mixes and frame ends after a point; the state then.
std::vector<uint8_t> go_on(const TempDir& dir, Host65816& host) {
    // Frame 2 is left unmixed, so the comparison also covers sound CPU time that passes with no
    // output drawn. The result is a whole section, which lets two futures be compared byte by
    // byte.
    for (int f = 0; f < 4; f++) {
        run_frame(host);
        if (f != 2) mix_frames(32000, 533, f % 2 == 1);
        sfc_apu_frame_end();
    }
    return save(dir);
}

TEST(SfcApuState, SectionAfterResetHoldsTheBootImageAsZeros) {
    StateRig rig;
    const TempDir& dir = rig.dir;
    const std::vector<uint8_t> s = save(dir);
    ASSERT_EQ(s.size(), kSectionSize);
    EXPECT_EQ(std::memcmp(s.data(), "SUPER FAMICOM Sound", 19), 0);
    // Covers 128 bytes, the top 64 of RAM and the 64 of shadow. The RAM part is stored XORed with
    // the boot image, so an image still mapped gives zeros.
    for (size_t i = kBootInRam; i < kShadow + 64; i++) EXPECT_EQ(s[i], 0) << i;
    EXPECT_EQ(s[kBootFlag], 0);
    EXPECT_EQ(s[kSpcBlock], 0xC0);   // PC $FFC0
    EXPECT_EQ(s[kSpcBlock + 1], 0xFF);
    EXPECT_EQ(s[kSpcBlock + 5], 0xFF);   // SP
}

TEST(SfcApuState, SaveLoadSaveGivesTheSameBytesAndTheSameFuture) {
    StateRig rig;
    const TempDir& dir = rig.dir;
    Host65816 host;
    run_busy(host);
    // Taken before the first save, to show afterwards that live RAM, with its boot area that is
    // stored XORed, was left as it was.
    const std::vector<uint8_t> ram(sound_ram(), sound_ram() + 0x10000);
    const std::vector<uint8_t> a = save(dir);
    ASSERT_EQ(a.size(), kSectionSize);
    EXPECT_EQ(save(dir), a);   // saving changes nothing
    EXPECT_EQ(std::vector<uint8_t>(sound_ram(), sound_ram() + 0x10000), ram);
    EXPECT_NE(host.read(2), 0);

    const std::vector<uint8_t> later = go_on(dir, host);
    // The reset wipes the running state, so the equal bytes below must come from the load and not
    // from what was left in memory.
    sfc_apu_reset();
    ASSERT_EQ(load(dir, a), 0);
    EXPECT_EQ(save(dir), a);
    // The noise table is drawn anew by a load, so the noise voice's
    // interpolation memory (volume x the last noise sample) may differ.
    std::vector<uint8_t> again = go_on(dir, host);
    std::vector<uint8_t> expected = later;
    // Blanks bytes 118 to 125 of voice 1's record in both copies; whatever else differs still
    // fails the test.
    for (size_t at = kVoices + kVoiceSize + 118; at < kVoices + kVoiceSize + 126; at++) again[at] = expected[at] = 0;
    EXPECT_EQ(again, expected);
}

TEST(SfcApuState, AnUnmappedBootImageComesBackWithTheProgramsOwnCode) {
    StateRig rig;
    const TempDir& dir = rig.dir;
    spc_io_write(0xF1, 0x00);
    poke(0xFFC0, {0x12, 0x34, 0x56});
    const std::vector<uint8_t> s = save(dir);
    EXPECT_EQ(s[kBootFlag], 1);
    // The program's own byte is stored XORed with the boot image byte that would cover it, so a
    // load has to apply the same XOR to get $12 back.
    EXPECT_EQ(s[kBootInRam], 0x12 ^ SFC_BOOT_ROM[0]);
    sfc_apu_reset();
    ASSERT_EQ(load(dir, s), 0);
    EXPECT_EQ(spc_memory.rom_unmapped, 1u);
    EXPECT_EQ(sound_ram()[0xFFC0], 0x12);
    EXPECT_EQ(sound_ram()[0xFFC2], 0x56);
    spc_io_write(0xF1, 0x80);   // mapping again keeps the code underneath
    EXPECT_EQ(sound_ram()[0xFFC0], SFC_BOOT_ROM[0]);
    spc_io_write(0xF1, 0x00);
    EXPECT_EQ(sound_ram()[0xFFC0], 0x12);
}

TEST(SfcApuState, ANoiseVoiceComesBackOnTheNoiseTable) {
    StateRig rig;
    const TempDir& dir = rig.dir;
    // Directory entry 0: start and loop both $1000. Register $5D below puts the directory at page
    // 2, and bit 2 in $3D and $4C selects voice 2 for noise and for key on.
    poke(0x0200, {0x00, 0x10, 0x00, 0x10});
    poke(0x1000, {0xC3, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11});
    dsp(0x5D, 0x02);
    dsp(0x3D, 0x04);
    dsp(0x4C, 0x04);
    const std::vector<uint8_t> s = save(dir);
    sfc_apu_reset();
    // Noise must be off after the reset, or the check after the load would prove nothing.
    ASSERT_EQ(sfc_dsp_state()->voice[2].noise, 0u);
    ASSERT_EQ(load(dir, s), 0);
    EXPECT_EQ(sfc_dsp_state()->voice[2].noise, 1u);
    EXPECT_EQ(sfc_dsp_state()->voice[1].noise, 0u);
}

void put_u32(std::vector<uint8_t>& s, size_t at, uint32_t v) { le_put_u32(&s[at], v); }

TEST(SfcApuState, HostileSectionsAreRefusedAndChangeNothing) {
    StateRig rig;
    const TempDir& dir = rig.dir;
    Host65816 host;
    run_busy(host);
    const std::vector<uint8_t> good = save(dir);
    // Voice 3 stands for the eight; its record starts at 65805 + 3 x 141 = 66228.
    const size_t v3 = kVoices + 3 * kVoiceSize;
    struct Case { const char* what; size_t at; uint32_t value; int width; };
    for (const Case& c : {
             Case{"a wrong tag", 3, 'X', 1},
             Case{"a boot image flag of 2", kBootFlag, 2, 4},
             Case{"a direct page neither 0 nor $100", kSpcBlock + 8, 0x80, 2},
             Case{"a sound CPU counter far beyond a line", kSpcBlock + 13, 0x40000000, 4},
             Case{"timer time that never ends", kTimers, 0x7FFFFFFF, 4},
             Case{"timer time far below", kTimers + 4, 0x80000000, 4},
             Case{"an active flag of 2", v3 + 90, 2, 4},
             Case{"an echo flag of 5", v3 + 98, 5, 4},
             Case{"a negative step", v3 + 102, 0x80000000, 4},
             Case{"a ramp volume no register gives", v3 + 110, 100000, 4},
             Case{"a last value that would overflow", v3 + 122, 0x7FFFFFFF, 4},
             Case{"an envelope above $7FFF", v3 + 126, 0x8000, 4},
             Case{"an envelope phase of 3", v3 + 133, 3, 4},
             Case{"envelope time of a million steps", v3 + 137, 0x7FFFFFFF, 4},
         }) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so exactly one field is bad and the refusal can be put down
        // to it.
        std::vector<uint8_t> bad = good;
        if (c.width == 1) bad[c.at] = uint8_t(c.value);
        if (c.width == 2) le_put_u16(&bad[c.at], c.value);
        if (c.width == 4) put_u32(bad, c.at, c.value);
        EXPECT_EQ(load(dir, bad), -1);
        // Saving again shows that a refused load left no field half written, even when the bad
        // value sits near the end.
        EXPECT_EQ(save(dir), good);
    }
    // The cuts end inside the echo position, inside voice 3 (66237 bytes left) and right after the
    // tag.
    for (size_t cut : {size_t(1), size_t(700), kSectionSize - 19}) {
        SCOPED_TRACE(cut);
        const std::vector<uint8_t> shorter(good.begin(), good.end() - long(cut));
        EXPECT_EQ(load(dir, shorter), -1);
        EXPECT_EQ(save(dir), good);
    }
}

TEST(SfcApuState, PositionsAndPhasesOutOfRangeAreMaskedBeforeUse) {
    StateRig rig;
    const TempDir& dir = rig.dir;
    Host65816 host;
    run_busy(host);
    std::vector<uint8_t> s = save(dir);
    for (int v = 0; v < 8; v++) {
        // Unlike the fields in the test above, these values are accepted by the load and brought
        // into range instead.
        put_u32(s, kVoices + v * kVoiceSize + 64, 0xFFFFFFFF);    // position
        put_u32(s, kVoices + v * kVoiceSize + 106, 0xFFFFFFFF);   // phase
    }
    put_u32(s, kVoices + 8 * kVoiceSize, 0xFFFFFFFF);             // echo position
    ASSERT_EQ(load(dir, s), 0);
    for (int v = 0; v < 8; v++) EXPECT_LT(sfc_dsp_state()->voice[v].position, uint32_t(SFC_NOISE_LENGTH));
    // Running and mixing on after the load makes the changed positions and phases serve as real
    // indices.
    for (int f = 0; f < 3; f++) {
        run_frame(host);
        mix_frames(44100, 735, f == 1);
    }
    EXPECT_NE(host.read(2), 0);
}

}  // namespace
