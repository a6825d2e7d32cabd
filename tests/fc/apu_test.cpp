// tests/fc/apu_test.cpp - the sound unit measured from its output: pitch,
// volume, length, envelope, sweep and linear counter of the channels, the
// DMC (also with no sound requested), the channel switches, interpolation,
// and the state section, also damaged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/fio.h"
#include "app/mach.h"
#include "fc/apu.h"
#include "fc/fc.h"
#include "fc/fctest.h"
#include "support/testutil.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFrame = kRate / 60;  // sample frames per request

using Writes = std::vector<std::pair<uint32_t, uint8_t>>;

void write_all(const Writes& w) {
    for (auto [a, v] : w) fc_apu_write(a, v);
}

// One request: the left channel of the frame (the right must equal it).
std::vector<int16_t> render(bool linear = false, int count = kFrame, int rate = kRate) {
    std::vector<int16_t> buf(size_t(count) * 2, 0x5555);
    SoundRequest req;
    req.buffer = buf.data();
    req.rate = rate;
    req.frames = count;
    req.linear = linear ? 1 : 0;
    EXPECT_EQ(fc_apu_render(&req), 0);
    std::vector<int16_t> left(static_cast<size_t>(count));
    for (size_t i = 0; i < left.size(); i++) {
        left[i] = buf[2 * i];
        EXPECT_EQ(buf[2 * i + 1], buf[2 * i]) << "left and right differ at " << i;
    }
    return left;
}

// `n` frames: a request, then the frame step, as the machine does at line 242.
std::vector<std::vector<int16_t>> frames(int n, bool step = true, bool linear = false) {
    std::vector<std::vector<int16_t>> out;
    for (int i = 0; i < n; i++) {
        out.push_back(render(linear));
        if (step) fc_apu_frame_step();
    }
    return out;
}

int peak(const std::vector<int16_t>& s) {
    int p = 0;
    for (int16_t v : s) p = std::max(p, std::abs(int(v)));
    return p;
}

bool audible(const std::vector<int16_t>& s) { return peak(s) != 0; }

// Rising zero crossings per second over the frames.
double pitch(const std::vector<std::vector<int16_t>>& fs) {
    int crossings = 0;
    int16_t prev = 0;
    size_t n = 0;
    for (const auto& f : fs) {
        for (int16_t v : f) {
            if (prev < 0 && v >= 0) crossings++;
            prev = v;
        }
        n += f.size();
    }
    return crossings * double(kRate) / double(n);
}

class FcApu : public ::testing::Test {
   protected:
    void SetUp() override {
        reset_framework();
        activate_host(make_file_host(dir.file("sound.nes").c_str(), nullptr, nullptr));
        ASSERT_EQ(fc_apu_init(), 0);
    }
    void TearDown() override {
        for (int id = 23; id <= 27; id++) fc_apu_set_channel_enable(id, 1);
        reset_framework();
    }
    std::vector<uint8_t> save() { return save_state_file(dir, fc_apu_save_state); }
    int load(const std::vector<uint8_t>& bytes) { return load_state_file(dir, bytes, fc_apu_load_state); }
    TempDir dir;
};

// A held tone on each channel: constant volume 15, length halted.
const Writes kSquare1 = {{0x4000, 0xBF}, {0x4002, 253}, {0x4003, 0x00}, {0x4015, 0x01}};
const Writes kSquare2 = {{0x4004, 0xBF}, {0x4006, 100}, {0x4007, 0x00}, {0x4015, 0x02}};
const Writes kTriangle = {{0x4008, 0xFF}, {0x400A, 253}, {0x400B, 0x00}, {0x4015, 0x04}};
const Writes kNoise = {{0x400C, 0x3F}, {0x400E, 0x04}, {0x400F, 0x00}, {0x4015, 0x08}};

TEST_F(FcApu, StatusAfterResetAndChannelEnables) {
    EXPECT_EQ(fc_apu_read(0x4015), 0x60u);
    write_all(kSquare1);
    EXPECT_EQ(fc_apu_read(0x4015), 0x61u);
    write_all({{0x4015, 0x00}});
    EXPECT_EQ(fc_apu_read(0x4015), 0x60u);
    write_all({{0x4003, 0x00}});  // a length, but the channel is off
    EXPECT_EQ(fc_apu_read(0x4015), 0x60u);
    EXPECT_EQ(fc_apu_read(0x4002), 253u);  // other addresses read the last write
}

TEST_F(FcApu, PitchOfEachChannel) {
    struct Case {
        const char* what;
        Writes writes;
        double hz;
    };
    const std::vector<Case> cases = {
        {"square 1 at period 253: 7111 samples/s over 16", kSquare1, 444.5},
        {"square 1 at period 1000", {{0x4000, 0x3F}, {0x4002, 0xE8}, {0x4003, 0x03}, {0x4015, 0x01}}, 112.8},
        {"square 2 at period 100, duty 0", {{0x4004, 0x3F}, {0x4006, 100}, {0x4007, 0x00}, {0x4015, 0x02}}, 1117.8},
        {"triangle at period 253: 32 steps", kTriangle, 222.2},
        {"triangle at period 500", {{0x4008, 0xFF}, {0x400A, 0xF4}, {0x400B, 0x01}, {0x4015, 0x04}}, 112.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fc_apu_reset();
        write_all(c.writes);
        frames(2);
        EXPECT_NEAR(pitch(frames(60)), c.hz, 2.0);
    }
}

TEST_F(FcApu, NoiseRateFollowsItsPeriodAndZeroIsSilent) {
    std::vector<double> rates;
    for (uint8_t index : {1, 4, 15}) {
        fc_apu_reset();
        write_all({{0x400C, 0x3F}, {0x400E, index}, {0x400F, 0x00}, {0x4015, 0x08}});
        frames(1);
        rates.push_back(pitch(frames(30)));
    }
    EXPECT_GT(rates[0], rates[1]);
    EXPECT_GT(rates[1], rates[2]);
    EXPECT_GT(rates[2], 0.0);
    fc_apu_reset();
    write_all({{0x400C, 0x3F}, {0x400E, 0x00}, {0x400F, 0x00}, {0x4015, 0x08}});
    for (const auto& f : frames(5)) EXPECT_FALSE(audible(f));
}

TEST_F(FcApu, ConstantVolumeSetsTheAmplitude) {
    struct Case {
        Writes writes;
        int amplitude;  // waveform peak 16 x twice the volume
    };
    const std::vector<Case> cases = {
        {{{0x4000, 0xB1}, {0x4002, 253}, {0x4003, 0}, {0x4015, 1}}, 16 * 2 * 8},
        {{{0x4000, 0xB8}, {0x4002, 253}, {0x4003, 0}, {0x4015, 1}}, 16 * 2 * 64},
        {kSquare1, 16 * 2 * 120},
        {{{0x400C, 0x35}, {0x400E, 1}, {0x400F, 0}, {0x4015, 8}}, 16 * 2 * 40},
        {kTriangle, 16 * 2 * 160},
    };
    for (const Case& c : cases) {
        fc_apu_reset();
        write_all(c.writes);
        const auto fs = frames(30);
        EXPECT_FALSE(audible(fs[0])) << "volume changes are heard one frame late";
        int p = 0;
        for (size_t i = 1; i < fs.size(); i++) p = std::max(p, peak(fs[i]));
        EXPECT_EQ(p, c.amplitude);
    }
}

TEST_F(FcApu, LengthCounterCountsFrames) {
    struct Case {
        const char* what;
        Writes writes;
        int frames;  // frames heard
    };
    const std::vector<Case> cases = {
        {"square 1, index 0: 5", {{0x4000, 0x9F}, {0x4002, 253}, {0x4003, 0x00}, {0x4015, 1}}, 5},
        {"square 1, index 3: 1", {{0x4000, 0x9F}, {0x4002, 253}, {0x4003, 0x18}, {0x4015, 1}}, 1},
        {"square 1, index 2: 10", {{0x4000, 0x9F}, {0x4002, 253}, {0x4003, 0x10}, {0x4015, 1}}, 10},
        {"square 2, index 3: one more", {{0x4004, 0x9F}, {0x4006, 253}, {0x4007, 0x18}, {0x4015, 2}}, 2},
        {"noise, index 0", {{0x400C, 0x1F}, {0x400E, 1}, {0x400F, 0x00}, {0x4015, 8}}, 5},
        {"triangle, index 0", {{0x4008, 0x7F}, {0x400A, 253}, {0x400B, 0x00}, {0x4015, 4}}, 5},
        {"halted: held", {{0x4000, 0xBF}, {0x4002, 253}, {0x4003, 0x18}, {0x4015, 1}}, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fc_apu_reset();
        write_all(c.writes);
        int heard = 0;
        for (const auto& f : frames(40)) heard += audible(f);
        EXPECT_EQ(heard, c.frames);
    }
}

TEST_F(FcApu, TriangleLinearCounter) {
    // Reload 5: held for two frame steps, then 4 per step.
    write_all({{0x4008, 0x05}, {0x400A, 253}, {0x400B, 0x08}, {0x4015, 4}});
    int heard = 0;
    for (const auto& f : frames(20)) heard += audible(f);
    EXPECT_EQ(heard, 2);
    // With the control bit the counter holds.
    fc_apu_reset();
    write_all({{0x4008, 0x85}, {0x400A, 253}, {0x400B, 0x08}, {0x4015, 4}});
    heard = 0;
    for (const auto& f : frames(20)) heard += audible(f);
    EXPECT_EQ(heard, 19);
}

TEST_F(FcApu, EnvelopeDecaysAndLoops) {
    // Period nibble 0: 32 steps of the volume x 8 per frame step, silent on
    // the fourth step after the restart at 120.
    write_all({{0x4000, 0x80}, {0x4002, 253}, {0x4003, 0x08}, {0x4015, 1}});
    std::vector<int> peaks, status;
    for (int i = 0; i < 6; i++) {
        peaks.push_back(peak(render()));
        fc_apu_frame_step();
        status.push_back(int(fc_apu_read(0x4015) & 1));
    }
    EXPECT_EQ(peaks, (std::vector<int>{0, 3840, 2816, 1792, 768, 0}));
    EXPECT_EQ(status, (std::vector<int>{1, 1, 1, 0, 0, 0}));
    // Period nibble 3: 8 steps per frame.
    fc_apu_reset();
    write_all({{0x4000, 0x83}, {0x4002, 253}, {0x4003, 0x08}, {0x4015, 1}});
    peaks.clear();
    for (int i = 0; i < 3; i++) {
        peaks.push_back(peak(render()));
        fc_apu_frame_step();
    }
    EXPECT_EQ(peaks, (std::vector<int>{0, 3840, 3584}));
    // Looping: back to 120 and never silent.
    fc_apu_reset();
    write_all({{0x4000, 0xA0}, {0x4002, 253}, {0x4003, 0x08}, {0x4015, 1}});
    for (int i = 0; i < 30; i++) fc_apu_frame_step();
    EXPECT_EQ(fc_apu_read(0x4015) & 1, 1u);
    // Leaving constant volume restarts the envelope at 120.
    fc_apu_reset();
    write_all({{0x4000, 0x92}, {0x4002, 253}, {0x4003, 0x08}, {0x4015, 1}, {0x4000, 0x8F}});
    render();
    EXPECT_EQ(peak(render()), 3840);
}

TEST_F(FcApu, SweepMovesThePeriodAndMutes) {
    // Up, shift 1, period 1, from 100: 151 and 227 after the first frame step.
    write_all({{0x4000, 0xBF}, {0x4001, 0x81}, {0x4002, 100}, {0x4003, 0x00}, {0x4015, 1}});
    fc_apu_frame_step();
    frames(1, false);
    EXPECT_NEAR(pitch(frames(60, false)), 495.2, 2.0);
    int steps = 1;
    while ((fc_apu_read(0x4015) & 1) && steps < 20) {
        fc_apu_frame_step();
        steps++;
    }
    EXPECT_EQ(steps, 5);  // 341, 769, 1154, then past 2047
    // Down from 100: 49, 24, then below 20.
    fc_apu_reset();
    write_all({{0x4000, 0xBF}, {0x4001, 0x89}, {0x4002, 100}, {0x4003, 0x00}, {0x4015, 1}});
    steps = 0;
    while ((fc_apu_read(0x4015) & 1) && steps < 20) {
        fc_apu_frame_step();
        steps++;
    }
    EXPECT_EQ(steps, 2);
    // Shift 0: no sweep.
    fc_apu_reset();
    write_all({{0x4000, 0xBF}, {0x4001, 0x88}, {0x4002, 100}, {0x4003, 0x00}, {0x4015, 1}});
    for (int i = 0; i < 20; i++) fc_apu_frame_step();
    EXPECT_EQ(fc_apu_read(0x4015) & 1, 1u);
}

TEST_F(FcApu, ChannelSwitchesAreSettings23To27) {
    const Writes* tones[4] = {&kSquare1, &kSquare2, &kTriangle, &kNoise};
    for (int c = 0; c < 4; c++) {
        for (int on : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "channel " << c << " switch " << on);
            fc_set_setting(23 + c, on);
            EXPECT_EQ(fc_get_setting(23 + c), on);
            fc_apu_reset();
            write_all(*tones[c]);
            const auto fs = frames(3);
            EXPECT_EQ(audible(fs[2]), on == 1);
        }
    }
    // Another channel's switch leaves a tone alone; ids 22 and 28 are nothing.
    fc_set_setting(24, 0);
    fc_apu_reset();
    write_all(kSquare1);
    EXPECT_TRUE(audible(frames(3)[2]));
    fc_set_setting(22, 5);
    fc_set_setting(28, 5);
    EXPECT_EQ(fc_get_setting(22), 0);
    EXPECT_EQ(fc_get_setting(28), 0);
    EXPECT_EQ(fc_get_setting(27), 1);
}

TEST_F(FcApu, InterpolationRampsTheVolumeWithinTheFrame) {
    write_all(kSquare1);
    const std::vector<int16_t> f = render(true);
    // One volume unit per sample from 0: |sample i| <= 16 x (i + 1).
    for (size_t i = 0; i < 240; i++) ASSERT_LE(std::abs(int(f[i])), 16 * int(i + 1)) << i;
    EXPECT_GE(peak(f), 3800);
    // A new duty fades the old one out instead of cutting it off.
    fc_apu_frame_step();
    const std::vector<int16_t> before = render(true);
    fc_apu_write(0x4000, 0x3F);
    const std::vector<int16_t> after = render(true);
    EXPECT_LE(std::abs(int(after[0]) - int(before.back())), 16 * 240 / 2);
}

TEST_F(FcApu, RequestsThatCannotBeRenderedFail) {
    std::vector<int16_t> buf(8, 7);
    SoundRequest req;
    req.buffer = buf.data();
    req.frames = 4;
    req.rate = 0;
    EXPECT_EQ(fc_apu_render(&req), -1);
    EXPECT_EQ(buf, std::vector<int16_t>(8, 0));
    req.buffer = nullptr;
    req.rate = kRate;
    EXPECT_EQ(fc_apu_render(&req), -1);
}

// ---------------------------------------------------------------------------
// State section.

constexpr size_t kTag = 13;
constexpr size_t kChannelWords = 22;

uint32_t field(const std::vector<uint8_t>& s, int channel, int index) {
    const size_t at = kTag + (size_t(channel) * kChannelWords + size_t(index)) * 4;
    return uint32_t(s[at]) | uint32_t(s[at + 1]) << 8 | uint32_t(s[at + 2]) << 16 | uint32_t(s[at + 3]) << 24;
}

TEST_F(FcApu, StateRoundTripKeepsTheSound) {
    write_all({{0x4000, 0xBF}, {0x4002, 253}, {0x4003, 0}, {0x4008, 0xFF}, {0x400A, 100}, {0x400B, 0},
               {0x4004, 0x4F}, {0x4006, 50}, {0x4007, 0x08}, {0x4001, 0x00}, {0x4015, 0x07}});
    frames(3, true, true);
    const std::vector<uint8_t> s = save();
    ASSERT_EQ(s.size(), kTag + 5 * kChannelWords * 4 + 12);
    EXPECT_EQ(std::string(s.begin(), s.begin() + long(kTag)), "FAMICOM Sound");
    EXPECT_EQ(field(s, 0, 0), 2u);  // square 1 plays duty 2
    EXPECT_EQ(field(s, 2, 0), 4u);  // the triangle
    const auto go_on = frames(4, true, true);
    fc_apu_reset();
    ASSERT_EQ(load(s), 0);
    EXPECT_EQ(save(), s);
    EXPECT_EQ(frames(4, true, true), go_on);
}

TEST_F(FcApu, DamagedStateIsBroughtIntoRange) {
    std::vector<uint8_t> s = save();
    // Every field all ones: no index past a table, no division by zero, no
    // endless envelope, no shift of 32 or more.
    for (size_t i = kTag; i < s.size(); i++) s[i] = 0xFF;
    ASSERT_EQ(load(s), 0);
    for (int i = 0; i < 5; i++) {
        render(i & 1);
        fc_apu_frame_step();
    }
    const std::vector<uint8_t> t = save();
    constexpr uint32_t kLen[7] = {32, 32, 32, 32, 32, 8192, 65536};
    for (int c = 0; c < 5; c++) {
        SCOPED_TRACE(c);
        const uint32_t wave = field(t, c, 0);
        ASSERT_LE(wave, 6u);
        EXPECT_LT(field(t, c, 1), kLen[wave]);
        EXPECT_LT(field(t, c, 3), 1u << 24);
        EXPECT_LE(field(t, c, 15), 16u);    // envelope period
        EXPECT_GE(field(t, c, 15), 1u);
        EXPECT_LE(field(t, c, 17), 8u);     // sweep period
        EXPECT_LE(field(t, c, 19), 7u);     // sweep shift
        EXPECT_LE(field(t, c, 20), 2047u);  // period
    }
    EXPECT_LE(field(t, 5, 1), 256u);  // $4013, just after the channels
    // Random sections play without fault.
    for (uint32_t seed = 1; seed <= 40; seed++) {
        std::vector<uint8_t> r = random_bytes(s.size() - kTag, seed);
        r.insert(r.begin(), s.begin(), s.begin() + long(kTag));
        ASSERT_EQ(load(r), 0);
        for (int i = 0; i < 3; i++) {
            render(seed & 1, 300, 8000 + int(seed) * 1000);
            fc_apu_frame_step();
        }
    }
    s.resize(s.size() - 1);
    EXPECT_EQ(load(s), -1);
}

// ---------------------------------------------------------------------------
// The DMC reads its sample from the machine's memory.

// A program that starts a DMC sample of `length` ($4013) at $C040 and waits
// for $4015 bit 4 to clear; $10 then holds the frames it took (counted by
// NMI in $11) and $12 the mark 0xAA.
std::vector<uint8_t> dmc_image(uint8_t rate, uint8_t length, const std::vector<uint8_t>& sample) {
    Asm a;
    a.org(0xC040).data(sample);
    a.org(0xE000).at("reset");
    a.b({0x78, 0xD8, 0xA2, 0xFF, 0x9A, 0xA9, 0x00, 0x85, 0x10, 0x85, 0x11, 0x85, 0x12});
    a.b({0xA9, rate}).abs(0x8D, 0x4010);
    a.b({0xA9, 0x01}).abs(0x8D, 0x4012);
    a.b({0xA9, length}).abs(0x8D, 0x4013);
    a.b({0xA9, 0x10}).abs(0x8D, 0x4015);
    a.b({0xA9, 0x80}).abs(0x8D, 0x2000);
    a.at("wait").abs(0xAD, 0x4015).b({0x29, 0x10}).br(0xD0, "wait");
    a.b({0xA5, 0x11, 0x85, 0x10, 0xA9, 0xAA, 0x85, 0x12});
    a.at("idle").abs(0x4C, "idle");
    a.at("nmi").b({0xE6, 0x11, 0x40});
    a.vectors("nmi", "reset", "nmi");
    return ines(a.prg(), chr_solid_tiles());
}

int sound_frames_left = 0;
int render_each_frame(int, int) {
    std::vector<int16_t> buf(size_t(kFrame) * 2);
    SoundRequest req;
    req.buffer = buf.data();
    req.rate = kRate;
    req.frames = kFrame;
    mach_render_sound(&req);
    if (--sound_frames_left <= 0) fw.mach_running = 0;
    return 0;
}

TEST(FcDmc, SampleEndsAfterItsBitsAndRaisesTheFlag) {
    FcBoot m(dmc_image(0x80, 1, std::vector<uint8_t>(8, 0xFF)));
    ASSERT_EQ(m.rc, 0);
    // Rate 0: 903168000 / 429 / 500 = 4210 bits a second, 70 a frame; the
    // 128 bits of $4013 = 1 are past after two frames.
    fc_apu_write(0x4010, 0x80);
    fc_apu_write(0x4012, 1);
    fc_apu_write(0x4013, 1);
    fc_apu_write(0x4015, 0x10);
    std::vector<uint32_t> status;
    std::vector<int> peaks;
    for (int i = 0; i < 4; i++) {
        peaks.push_back(peak(render()));
        fc_apu_frame_step();
        status.push_back(fc_apu_read(0x4015));
    }
    EXPECT_EQ(status, (std::vector<uint32_t>{0x70, 0x70, 0xE0, 0xE0}));
    EXPECT_EQ(peaks[0], 0);   // heard one frame late
    EXPECT_GT(peaks[1], 0);   // the level climbing on the ones
    fc_apu_write(0x4015, 0x00);
    EXPECT_EQ(fc_apu_read(0x4015), 0x60u);
}

TEST(FcDmc, SamplePlaysOutWithAndWithoutSoundRequests) {
    // 256 bytes at rate 0: 2048 bits, about 29 frames.
    int took[2] = {0, 0};
    for (int with_sound : {0, 1}) {
        SCOPED_TRACE(with_sound ? "sound requested every frame" : "no sound requests (sound off)");
        FcBoot m(dmc_image(0x00, 0x10, {}));
        ASSERT_EQ(m.rc, 0);
        if (with_sound) {
            fw.mach_host_active.frame_callback = render_each_frame;
            sound_frames_left = 60;
            fc_run();
        } else {
            m.frames(60);
        }
        EXPECT_EQ(cpu_peek(0x12), 0xAA);
        took[with_sound] = cpu_peek(0x10);
    }
    EXPECT_GE(took[0], 28);
    EXPECT_LE(took[0], 33);
    EXPECT_NEAR(took[0], took[1], 1);
}

}  // namespace
