// tests/sfc/boot_test.cpp - the boot program taking programs from the 65816
// through the ports, and programs so uploaded driving the DSP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "sfc/apu.h"
#include "sfc/dsp.h"
#include "sfc/sound_unit.h"
#include "sfc/spc.h"

namespace {

// A program at $0200 that shows $5A on port 2 and then answers every value
// the 65816 puts in port 1 with that value plus one.
const std::vector<uint8_t> kEchoProgram = {
    0x8F, 0x5A, 0xF6,   // 0200  mov $f6,#$5a
    0xE4, 0xF5,         // 0203  mov a,$f5
    0xBC,               // 0205  inc a
    0xC4, 0xF5,         // 0206  mov $f5,a
    0x2F, 0xF9,         // 0208  bra $0203
};

TEST(SfcBoot, FitsInItsImage) {
    for (int i = 55; i < 64; i++) EXPECT_EQ(SFC_BOOT_ROM[i], 0) << i;
}

TEST(SfcBoot, EchoesTheKickAndWaitsForTheFirstIndex) {
    SoundUnit unit;
    Host65816 host;
    ASSERT_TRUE(host.wait(0, 0xAA));
    EXPECT_EQ(host.read(1), 0xBB);
    host.write(2, 0x00);
    host.write(3, 0x03);
    host.write(1, 0x42);
    host.write(0, 0xCC);
    ASSERT_TRUE(host.wait(0, 0xCC));
    for (int i = 0; i < 5; i++) host.line();   // still waiting for index 0
    EXPECT_EQ(host.read(0), 0xCC);
    EXPECT_EQ(sound_ram()[0x0300], 0);
    host.write(0, 0x00);
    ASSERT_TRUE(host.wait(0, 0x00));
    EXPECT_EQ(sound_ram()[0x0300], 0x42);
}

TEST(SfcBoot, UploadsBlocksAcrossPagesAndStartsTheProgram) {
    SoundUnit unit;
    Host65816 host;
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + 3);
    ASSERT_TRUE(upload(host, {{0x0200, kEchoProgram}, {0x12F0, data}}, 0x0200));
    for (size_t i = 0; i < kEchoProgram.size(); i++) EXPECT_EQ(sound_ram()[0x0200 + i], kEchoProgram[i]);
    for (size_t i = 0; i < data.size(); i++) ASSERT_EQ(sound_ram()[0x12F0 + i], data[i]) << i;
    ASSERT_TRUE(host.wait(2, 0x5A));
    for (int v : {7, 0x20, 0xFF}) {
        host.write(1, uint8_t(v));
        EXPECT_TRUE(host.wait(1, uint8_t(v + 1))) << v;
    }
}

// A square wave of two BRR blocks (shift 10: +7168 then -7168, looping) at
// $0404 with its directory entry at $0400, and a program that sets up voice
// 0 at `pitch` in GAIN mode at full level, keys it on and idles.
std::vector<UploadBlock> tone_upload(int pitch) {
    std::vector<uint8_t> sample = {0x00, 0x04, 0x04, 0x04};   // start $0404, loop $0404
    sample.push_back(0xA0);
    for (int i = 0; i < 8; i++) sample.push_back(0x77);
    sample.push_back(0xA3);
    for (int i = 0; i < 8; i++) sample.push_back(0x99);
    std::vector<uint8_t> program;
    const int regs[][2] = {{0x0C, 0x7F}, {0x1C, 0x7F}, {0x00, 0x7F},         {0x01, 0x7F},
                           {0x02, pitch & 0xFF}, {0x03, pitch >> 8}, {0x04, 0x00}, {0x05, 0x00},
                           {0x07, 0x7F}, {0x5D, 0x04}, {0x4C, 0x01}};
    for (const auto& r : regs) {
        for (int b : {0x8F, r[0], 0xF2, 0x8F, r[1], 0xF3}) program.push_back(uint8_t(b));   // mov $f2,#r; mov $f3,#v
    }
    for (int b : {0x2F, 0xFE}) program.push_back(uint8_t(b));   // bra to itself
    return {{0x0400, sample}, {0x0200, program}};
}

// Frequency of the left channel from its rising zero crossings.
double pitch_of(const std::vector<int16_t>& out, int rate) {
    int first = -1, last = -1, count = 0;
    for (size_t f = 1; f < out.size() / 2; f++) {
        if (out[2 * (f - 1)] < 0 && out[2 * f] >= 0) {
            if (first < 0) first = int(f);
            else count++;
            last = int(f);
        }
    }
    return count > 0 ? double(count) * rate / double(last - first) : 0.0;
}

TEST(SfcBoot, AnUploadedProgramPlaysATone) {
    struct Case { int pitch; bool linear; };
    for (Case c : {Case{0x0800, true}, Case{0x0800, false}, Case{0x1000, true}}) {
        SCOPED_TRACE(c.pitch * 2 + c.linear);
        SoundUnit unit;
        Host65816 host;
        ASSERT_TRUE(upload(host, tone_upload(c.pitch), 0x0200));
        run_frame(host);
        ASSERT_EQ(sfc_dsp_state()->voice[0].active, 1u);
        std::vector<int16_t> all;
        for (int frame = 0; frame < 8; frame++) {
            run_frame(host);
            const std::vector<int16_t> out = mix_frames(22050, 368, c.linear);
            all.insert(all.end(), out.begin(), out.end());
        }
        // 32 source samples a period at pitch x 32100 / 4096 samples a second.
        const double expected = c.pitch * 32100.0 / 4096.0 / 32.0;
        const double heard = pitch_of(all, 22050);
        EXPECT_NEAR(heard, expected, expected * 0.01);
        EXPECT_GT(heard, 0.0);
        long peak = 0;
        for (int16_t s : all) peak = std::max(peak, std::labs(long(s)));
        // Volume 127 x 127 at envelope 127: 2000, times 7168 >> 12 (plain) or >> 11.
        EXPECT_EQ(peak, c.linear ? 7000 : 3500);
    }
}

}  // namespace
