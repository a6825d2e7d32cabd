// tests/pce/psg_test.cpp - the PSG alone, as the sound-log player drives it:
// register writes heard in the samples (volumes and balance, pitch measured
// from the output, the three interpolation modes and the volume ramp, DDA,
// noise, the smoothing passes), the state section and hostile sections, and
// the channel settings; then a card that plays a tone through the CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "app/fio.h"
#include "pce/pad_cards.h"
#include "pce/pce.h"
#include "pce/pcetest.h"
#include "pce/psg.h"
#include "support/testutil.h"

namespace {

using Samples = std::vector<int16_t>;   // interleaved left, right

class Psg : public ::testing::Test {
protected:
    TempDir dir;

    void SetUp() override {
        reset_framework();
        for (int id = 12; id <= 17; id++) pce_psg_set_option(id, 1);
        pce_psg_init();
    }
    void TearDown() override {
        for (int id = 12; id <= 17; id++) pce_psg_set_option(id, 1);
        reset_framework();
    }

    static void w(uint32_t reg, uint32_t value) { pce_psg_write(reg, value); }

    // Channel c selected, its waveform: `low` samples of value a, then b.
    static void wave(uint32_t c, uint32_t a, uint32_t b, uint32_t low = 16) {
        w(0, c);
        for (uint32_t i = 0; i < 32; i++) w(6, i < low ? a : b);
    }
    // Channel c plays its waveform at period f12 with control and balance.
    static void play(uint32_t c, uint32_t f12, uint32_t control = 0x9F, uint32_t balance = 0xFF) {
        w(0, c);
        w(2, f12 & 0xFF);
        w(3, f12 >> 8);
        w(5, balance);
        w(4, control);
    }
    static void square(uint32_t c, uint32_t f12) {
        w(1, 0xFF);
        wave(c, 0, 31);
        play(c, f12);
    }

    static Samples mix(int frames, int rate = 44100, int linear = 0) {
        Samples s(size_t(frames) * 2 + 8, 0x5A5A);
        SoundRequest req;
        req.buffer = s.data();
        req.rate = rate;
        req.frames = frames;
        req.linear = linear;
        EXPECT_EQ(pce_psg_mix(&req), 0);
        for (size_t i = size_t(frames) * 2; i < s.size(); i++) EXPECT_EQ(s[i], 0x5A5A) << "written past the request";
        s.resize(size_t(frames) * 2);
        return s;
    }
    // One second in requests of a frame each.
    static Samples second(int rate = 44100, int linear = 0) {
        Samples all;
        for (int f = 0; f < 60; f++) {
            Samples s = mix(rate / 60, rate, linear);
            all.insert(all.end(), s.begin(), s.end());
        }
        return all;
    }
    static Samples side(const Samples& s, int which) {
        Samples out;
        for (size_t i = size_t(which); i < s.size(); i += 2) out.push_back(s[i]);
        return out;
    }
    static int rising_edges(const Samples& mono) {
        int n = 0;
        for (size_t i = 1; i < mono.size(); i++) n += mono[i - 1] < 0 && mono[i] >= 0;
        return n;
    }
    static bool silent(const Samples& s) {
        return std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 0; });
    }

    std::vector<uint8_t> save_section() {
        activate_host(make_file_host(dir.file("unit.bin").c_str(), nullptr, nullptr));
        std::vector<uint8_t> bytes = save_state_file(dir, pce_psg_save_state);
        EXPECT_FALSE(bytes.empty());
        return bytes;
    }
    int load_section(const std::vector<uint8_t>& bytes) { return load_state_file(dir, bytes, pce_psg_load_state); }
};

// Section offsets: tag 15, then per channel 32 registers, four words, 32 samples.
constexpr size_t kTag = 15, kChannel = 32 + 16 + 32;
size_t reg_at(uint32_t c, uint32_t r) { return kTag + c * kChannel + r; }
size_t word_at(uint32_t c, uint32_t k) { return kTag + c * kChannel + 32 + 4 * k; }   // fraction, position, prev l, r
size_t wave_at(uint32_t c, uint32_t i) { return kTag + c * kChannel + 48 + i; }
constexpr size_t kWaveIndex = kTag + 6 * kChannel;

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST_F(Psg, VolumeBalanceAndMainBalanceSetEachSide) {
    // A flat waveform of +15: every sample frame is 15 x the side's volume.
    struct Case {
        uint32_t control, balance, main;
        int left, right;
    };
    for (const Case& k : {
             Case{0x9F, 0xFF, 0xFF, 320 * 15, 320 * 15},   // 256 x 256 x 15 / 3072
             Case{0x9F, 0xF0, 0xFF, 320 * 15, 5 * 15},     // balance 0 is nearly silent, not off
             Case{0x9F, 0xFF, 0xF0, 320 * 15, 0},          // main balance 0 is off
             Case{0x9F, 0x8F, 0x3F, 9 * 15, 320 * 15},     // 256 x 36 x 3 / 3072
             Case{0x95, 0x77, 0xFF, 8 * 15, 8 * 15},       // 64 x 27 x 15 / 3072
             Case{0x80, 0xFF, 0xFF, 0, 0},                 // volume 0
             Case{0x1F, 0xFF, 0xFF, 0, 0},                 // channel off
         }) {
        SCOPED_TRACE(testing::Message() << std::hex << k.control << " " << k.balance << " " << k.main);
        pce_psg_reset();
        w(1, k.main);
        wave(2, 31, 31);
        play(2, 0x100, k.control, k.balance);
        const Samples s = mix(200, 11025);
        EXPECT_EQ(s[100], k.left);
        EXPECT_EQ(s[101], k.right);
        EXPECT_EQ(side(s, 0), Samples(200, int16_t(k.left)));
    }
}

TEST_F(Psg, SixChannelsAtFullVolumeDoNotWrap) {
    w(1, 0xFF);
    for (uint32_t c = 0; c < 6; c++) {
        wave(c, 0, 0);   // -16
        play(c, 0x100);
    }
    const Samples s = mix(100, 11025);
    EXPECT_EQ(s[50], -6 * 320 * 16);
    EXPECT_EQ(s[51], -6 * 320 * 16);
}

TEST_F(Psg, PitchFollowsTheFrequencyRegisters) {
    // Source samples per second: 903168000 / f / 250, capped at 500000;
    // a waveform period is 32 of them.
    struct Case {
        uint32_t lo, hi;
        double hz;
    };
    for (const Case& k : {Case{250, 0, 14450 / 32.0}, Case{0x00, 0x08, 1764 / 32.0}, Case{0xFF, 0x0F, 882 / 32.0},
                          Case{0xFA, 0xF0, 14450 / 32.0}}) {   // the high nibble only
        SCOPED_TRACE(testing::Message() << "frequency " << (k.hi << 8 | k.lo));
        pce_psg_reset();
        square(0, 0);
        w(2, k.lo);
        w(3, k.hi);
        for (int linear : {0, 1, 2}) {
            const int edges = rising_edges(side(second(44100, linear), 0));
            EXPECT_NEAR(edges, k.hz, 2.0) << "mode " << linear;
        }
    }
}

TEST_F(Psg, HighestPitchesMeetTheCap) {
    // Periods 0 to 7 all ask for more than 500000 source samples a second
    // (0 counting as 1) and sound alike; period 8 asks for 451584.
    for (int linear : {0, 1, 2}) {
        SCOPED_TRACE(linear);
        std::vector<Samples> heard;
        for (uint32_t f : {1u, 0u, 2u, 7u, 8u}) {
            pce_psg_reset();
            square(0, f);
            heard.push_back(mix(4410, 44100, linear));
        }
        EXPECT_EQ(heard[1], heard[0]);
        EXPECT_EQ(heard[2], heard[0]);
        EXPECT_EQ(heard[3], heard[0]);
        EXPECT_NE(heard[4], heard[0]);
        EXPECT_FALSE(silent(heard[0]));
    }
}

TEST_F(Psg, InterpolationModesShapeTheEdges) {
    // A square of 32 source samples at 10035 source samples per second
    // (f = 360), heard at 11025 Hz (no smoothing): a source sample lasts
    // 1.1 output frames. The plain mode jumps between the two levels; the
    // first mode blends the frame after each edge; the second slides over
    // the source sample after the edge, one or two frames here.
    const int hi = 15 * 320, lo = -16 * 320;
    struct Case {
        int linear;
        int min_between, max_between;   // output frames between the two levels, per edge
    };
    for (const Case& k : {Case{0, 0, 0}, Case{1, 1, 1}, Case{2, 1, 2}}) {
        SCOPED_TRACE(testing::Message() << "mode " << k.linear);
        pce_psg_reset();
        square(0, 360);
        mix(50, 11025, k.linear);   // past the start
        const Samples left = side(mix(11025, 11025, k.linear), 0);
        int edges = 0, mid = 0;
        for (size_t i = 1; i < left.size(); i++) {
            if ((left[i - 1] == lo || left[i - 1] == hi) && left[i] != left[i - 1]) edges++;
            mid += left[i] > lo && left[i] < hi;
        }
        ASSERT_GT(edges, 600);
        EXPECT_GE(mid, edges * k.min_between - edges / 50);
        EXPECT_LE(mid, edges * k.max_between);
        for (int16_t v : left) EXPECT_TRUE(v >= lo && v <= hi) << v;
    }
}

TEST_F(Psg, LinearModeSlidesAcrossASlowSourceSample) {
    // 1008 source samples per second (f = 0xE00) heard at 11025 Hz: a
    // source sample lasts about eleven output frames, and after each edge
    // of the square the second mode slides from one level to the other.
    square(0, 0xE00);
    mix(100, 11025, 2);
    const Samples left = side(mix(4000, 11025, 2), 0);
    size_t i = 1;
    while (i < left.size() && left[i] == left[i - 1]) i++;
    ASSERT_LT(i + 12, left.size());
    int steps = 0;
    const bool up = left[i] > left[i - 1];
    for (size_t k = i; k < left.size() && left[k] != left[k - 1]; k++, steps++)
        EXPECT_EQ(left[k] > left[k - 1], up);
    EXPECT_GE(steps, 9);
    EXPECT_LE(steps, 12);
    // The first mode does the same when the step is too large for its edges.
    pce_psg_reset();
    square(0, 1);
    const Samples a = mix(2000, 11025, 1);
    pce_psg_reset();
    square(0, 1);
    EXPECT_EQ(mix(2000, 11025, 2), a);
}

TEST_F(Psg, VolumeRampsInTheInterpolatedModesOnly) {
    // Volume 31 -> 30 on a flat +15 waveform: 320 -> 277 per side, at
    // once in the plain mode, one step per output frame when interpolated,
    // at once again when the pitch changes more than twofold (a new note).
    struct Case {
        int linear;
        uint32_t new_f12;
        bool ramps;
    };
    for (const Case& k : {Case{0, 0x200, false}, Case{1, 0x200, true}, Case{2, 0x200, true},
                          Case{1, 0x300, true}, Case{1, 0x800, false}, Case{2, 0x080, false}}) {
        SCOPED_TRACE(testing::Message() << "mode " << k.linear << " f " << k.new_f12);
        pce_psg_reset();
        w(1, 0xFF);
        wave(0, 31, 31);
        play(0, 0x200);
        mix(50, 11025, k.linear);
        w(2, k.new_f12 & 0xFF);
        w(3, k.new_f12 >> 8);
        w(4, 0x9E);
        const Samples left = side(mix(100, 11025, k.linear), 0);
        if (k.ramps) {
            EXPECT_EQ(left[0], 320 * 15);
            EXPECT_LT(left[2], 320 * 15);
            EXPECT_GT(left[20], 295 * 15);
            EXPECT_LT(left[20], 302 * 15);
            EXPECT_TRUE(std::is_sorted(left.rbegin(), left.rend()));
        } else {
            EXPECT_EQ(left[5], 277 * 15);
        }
        EXPECT_EQ(left[99], 277 * 15);
    }
}

TEST_F(Psg, ChannelSwitchedOffFadesWhenInterpolated) {
    w(1, 0xFF);
    wave(1, 31, 31);
    play(1, 0x100);
    mix(20, 11025, 1);
    w(4, 0x1F);   // off
    const Samples left = side(mix(400, 11025, 1), 0);
    EXPECT_EQ(left[0], 320 * 15);
    EXPECT_GT(left[100], 215 * 15);
    EXPECT_LT(left[100], 222 * 15);
    EXPECT_EQ(left[399], 0);
    // Then the channel adds nothing.
    EXPECT_TRUE(silent(mix(100, 11025, 1)));
}

TEST_F(Psg, DdaPlaysItsRingOutInAboutAFrame) {
    w(1, 0xFF);
    play(3, 0, 0xDF);   // on, DDA, volume 31
    for (int i = 0; i < 735; i++) w(6, 31);
    // 735 queued samples play at 119 x 735 / 2 = 43732 per second: about
    // 741 output frames at 44100 Hz, then nothing.
    const Samples left = side(mix(1000), 0);
    size_t last = 0;
    for (size_t i = 0; i < left.size(); i++)
        if (left[i] != 0) last = i;
    EXPECT_NEAR(double(last), 741.0, 4.0);
    EXPECT_EQ(left[300], 15 * 320);
    EXPECT_TRUE(silent(mix(735)));   // the ring is empty
}

TEST_F(Psg, EmptyDdaRingKeepsItsPlaceAndLaterSamplesPlayFromTheFirst) {
    w(1, 0xFF);
    play(0, 0, 0xDF);
    EXPECT_TRUE(silent(mix(735)));
    w(6, 0);    // -16 first
    for (int i = 0; i < 99; i++) w(6, 31);
    const Samples left = side(mix(735, 11025), 0);
    EXPECT_EQ(left[0], -16 * 320);
    EXPECT_EQ(left[5], 15 * 320);
}

TEST_F(Psg, SwitchingDdaOffEmptiesTheRing) {
    w(1, 0xFF);
    play(0, 0, 0xDF);
    for (int i = 0; i < 500; i++) w(6, 31);
    w(4, 0x9F);   // DDA off
    w(4, 0xDF);   // and on again
    EXPECT_TRUE(silent(mix(735)));
}

TEST_F(Psg, DdaStopsAtTheLastSampleWhenItPlaysTwoPerFrame) {
    // An old stream leaves +15 all over the ring; a new one of -16 starts
    // at its beginning. At 22050 Hz two ring samples pass per output frame:
    // the channel must stop at the write index, never run on into the old.
    w(1, 0xFF);
    play(0, 0, 0xDF);
    for (int i = 0; i < 8000; i++) w(6, 31);
    mix(735);
    w(4, 0x9F);
    w(4, 0xDF);
    for (int i = 0; i < 735; i++) w(6, 0);
    for (int linear : {0, 1, 2}) {
        Samples s = mix(368, 22050, linear);
        Samples more = mix(368, 22050, linear);
        s.insert(s.end(), more.begin(), more.end());
        EXPECT_FALSE(silent(s));
        for (int16_t v : s) ASSERT_LE(v, 0) << "played a sample of the old stream, mode " << linear;
        for (int i = 0; i < 735; i++) w(6, 0);
    }
}

TEST_F(Psg, NoiseOnChannelsFourAndFiveOnly) {
    w(1, 0xFF);
    for (uint32_t c = 3; c <= 4; c++) {
        wave(c, 0, 31);
        play(c, 0x100);
        w(7, 0x9F);
    }
    pce_psg_set_option(16, 0);   // channel 4 silent: channel 3 plays its square
    const Samples square = side(mix(2000, 11025), 0);
    std::set<int16_t> levels(square.begin(), square.end());
    EXPECT_EQ(levels, (std::set<int16_t>{-16 * 320, 15 * 320}));

    pce_psg_set_option(15, 0);
    pce_psg_set_option(16, 1);
    // Noise of frequency n changes its sample n x 512 + 2048 times a second
    // (a change is missed when two random samples are equal, 1 in 33);
    // heard below 20000 Hz, where no smoothing adds changes of its own.
    for (uint32_t n : {0u, 10u, 31u}) {
        w(0, 4);
        w(7, 0x80 | n);
        const Samples left = side(second(19999), 0);
        std::set<int16_t> values(left.begin(), left.end());
        EXPECT_GT(values.size(), 20u);
        int changes = 0;
        for (size_t i = 1; i < left.size(); i++) changes += left[i] != left[i - 1];
        const double rate = n * 512.0 + 2048.0;
        EXPECT_GT(changes, rate * 0.92) << n;
        EXPECT_LT(changes, rate) << n;
    }
}

TEST_F(Psg, SmoothingPassesFollowTheRate) {
    // Output frames strictly between the two levels at each edge of a
    // slow square in the plain mode: none at 11025 Hz, one at 22050, two at 44100.
    for (int rate : {11025, 19999, 22050, 39999, 44100, 48000}) {
        SCOPED_TRACE(rate);
        pce_psg_reset();
        square(0, 0x800);
        mix(rate / 60, rate);
        const Samples left = side(mix(rate / 2, rate), 0);
        const int hi = 15 * 320, lo = -16 * 320;
        int edges = 0, mid = 0;
        for (size_t i = 1; i < left.size(); i++) {
            edges += (left[i - 1] == lo && left[i] != lo);
            mid += left[i] != lo && left[i] != hi;
        }
        ASSERT_GT(edges, 20);
        const int passes = rate >= 40000 ? 2 : rate >= 20000 ? 1 : 0;
        EXPECT_NEAR(mid, edges * 2 * passes, passes);   // rising and falling edges alike
        if (passes == 1) {
            const auto it = std::find(left.begin(), left.end(), int16_t((lo + hi) / 2));
            EXPECT_NE(it, left.end());
        }
    }
}

TEST_F(Psg, SelectingChannelSixOrSevenSelectsChannelZero) {
    for (uint32_t sel : {6u, 7u, 0xFEu}) {
        SCOPED_TRACE(sel);
        pce_psg_reset();
        w(1, 0xFF);
        w(0, sel);
        for (int i = 0; i < 32; i++) w(6, 31);
        w(2, 0);
        w(3, 1);
        w(5, 0xFF);
        w(4, 0x9F);
        EXPECT_EQ(mix(10, 11025)[10], 15 * 320);
        pce_psg_set_option(12, 0);
        EXPECT_TRUE(silent(mix(10, 11025)));
        pce_psg_set_option(12, 1);
    }
}

TEST_F(Psg, WaveformIndexIsSharedByAllChannels) {
    w(0, 0);
    w(6, 1);
    w(6, 2);
    w(6, 3);
    w(0, 1);
    w(6, 4);
    w(6, 5);
    const std::vector<uint8_t> s = save_section();
    EXPECT_EQ(int8_t(s[wave_at(0, 0)]), 1 - 16);
    EXPECT_EQ(int8_t(s[wave_at(0, 2)]), 3 - 16);
    EXPECT_EQ(int8_t(s[wave_at(0, 3)]), -16);   // untouched: the reset waveform
    EXPECT_EQ(int8_t(s[wave_at(0, 20)]), 16);
    EXPECT_EQ(int8_t(s[wave_at(1, 0)]), -16);
    EXPECT_EQ(int8_t(s[wave_at(1, 3)]), 4 - 16);
    EXPECT_EQ(int8_t(s[wave_at(1, 4)]), 5 - 16);
    EXPECT_EQ(s[kWaveIndex], 5);
}

TEST_F(Psg, ResetState) {
    square(2, 0x123);
    w(8, 0x12);
    pce_psg_reset();
    const std::vector<uint8_t> s = save_section();
    ASSERT_EQ(s.size(), kTag + 6 * kChannel + 4);
    EXPECT_EQ(std::string(s.begin(), s.begin() + long(kTag)), "PC-Engine Sound");
    for (uint32_t c = 0; c < 6; c++) {
        for (uint32_t r = 0; r < 32; r++) EXPECT_EQ(s[reg_at(c, r)], 0);
        for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(s[word_at(c, k)], 0);
        for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(int8_t(s[wave_at(c, i)]), i < 16 ? -16 : 16);
    }
    EXPECT_TRUE(silent(mix(735)));
}

TEST_F(Psg, StateRoundTripGoesOnWithTheSameSound) {
    w(1, 0xFF);
    square(0, 0x0FE);
    wave(1, 3, 29, 7);
    play(1, 0x2A3, 0x97, 0x6C);
    play(4, 0, 0x9A, 0xF3);
    w(7, 0x85);
    mix(500, 11025);
    const std::vector<uint8_t> saved = save_section();
    const Samples after = mix(3000, 11025);
    square(3, 0x10);   // something else before the load
    ASSERT_EQ(load_section(saved), 0);
    EXPECT_EQ(save_section(), saved);
    EXPECT_EQ(mix(3000, 11025), after);
}

TEST_F(Psg, TruncatedOrForeignSectionsFailAndKeepTheState) {
    square(0, 0x0FE);
    const std::vector<uint8_t> good = save_section();
    std::vector<uint8_t> foreign = good;
    foreign[3] = 'X';
    for (size_t cut : {size_t(0), size_t(10), kTag, reg_at(2, 7), word_at(5, 3), good.size() - 1}) {
        SCOPED_TRACE(cut);
        square(1, 0x0FE);
        const std::vector<uint8_t> before = save_section();
        EXPECT_EQ(load_section(std::vector<uint8_t>(good.begin(), good.begin() + long(cut))), cut ? -1 : -2);
        EXPECT_EQ(save_section(), before);
    }
    EXPECT_EQ(load_section(foreign), -1);
}

TEST_F(Psg, HostileFieldsAreMaskedBeforeUse) {
    struct Case {
        const char* what;
        void (*spoil)(std::vector<uint8_t>&);
    };
    const Case cases[] = {
        {"select 7", [](std::vector<uint8_t>& b) { b[reg_at(0, 0)] = 0x07; }},
        {"select 6", [](std::vector<uint8_t>& b) { b[reg_at(0, 0)] = 0xFE; }},
        {"wave index", [](std::vector<uint8_t>& b) { put32(b, kWaveIndex, 0xFFFFFFFF); }},
        {"positions", [](std::vector<uint8_t>& b) { for (uint32_t c = 0; c < 6; c++) put32(b, word_at(c, 1), 0x7FFFFFFF + c); }},
        {"fractions", [](std::vector<uint8_t>& b) { for (uint32_t c = 0; c < 6; c++) put32(b, word_at(c, 0), 0xFFFFFFFF); }},
        {"outputs", [](std::vector<uint8_t>& b) { for (uint32_t c = 0; c < 6; c++) { put32(b, word_at(c, 2), 0x80000000); put32(b, word_at(c, 3), 0x7FFFFFFF); } }},
        {"samples", [](std::vector<uint8_t>& b) { for (uint32_t i = 0; i < 32; i++) b[wave_at(2, i)] = uint8_t(i & 1 ? 0x80 : 0x7F); }},
        {"every register", [](std::vector<uint8_t>& b) { for (uint32_t c = 0; c < 6; c++) for (uint32_t r = 0; r < 32; r++) b[reg_at(c, r)] = 0xFF; }},
        {"periods 0", [](std::vector<uint8_t>& b) { for (uint32_t c = 0; c < 6; c++) { b[reg_at(c, 2)] = 0; b[reg_at(c, 3)] = 0xF0; b[reg_at(c, 4)] = 0x9F; b[reg_at(c, 7)] = 0xE0; } }},
    };
    w(1, 0xFF);
    for (uint32_t c = 0; c < 6; c++) square(c, 0x0FE + c);
    const std::vector<uint8_t> good = save_section();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint8_t> b = good;
        k.spoil(b);
        ASSERT_EQ(load_section(b), 0);
        for (int linear : {0, 1, 2}) {
            for (int16_t v : mix(735, 44100, linear)) ASSERT_TRUE(v > -32000 && v < 32000);
        }
        // Writes after the load stay inside the channels.
        for (uint32_t r = 0; r < 16; r++) w(r, 0xFF);
        for (int i = 0; i < 100; i++) w(6, uint32_t(i));
        mix(735, 22050, 1);
        const std::vector<uint8_t> s = save_section();
        EXPECT_LT(s[reg_at(0, 0)] & 7, 6);
        EXPECT_LT(s[kWaveIndex], 32);
    }
}

TEST_F(Psg, ChannelSettingsTwelveToSeventeen) {
    w(1, 0xFF);
    for (uint32_t c = 0; c < 6; c++) {
        wave(c, 31, 31);
        play(c, 0x100);
    }
    for (int c = 0; c < 6; c++) {
        SCOPED_TRACE(c);
        EXPECT_EQ(pce_get_option(12 + c), 1);
        pce_set_option(12 + c, 0);
        EXPECT_EQ(pce_get_option(12 + c), 0);
        EXPECT_EQ(mix(10, 11025)[10], 5 * 320 * 15);
        pce_set_option(12 + c, 1);
    }
    EXPECT_EQ(mix(10, 11025)[10], 6 * 320 * 15);
    for (int id : {11, 18, 19}) {
        pce_psg_set_option(id, 0);
        EXPECT_EQ(pce_psg_get_option(id), 0);
    }
    EXPECT_EQ(mix(10, 11025)[10], 6 * 320 * 15);
}

TEST_F(Psg, OddRequestsAreHarmless) {
    square(0, 0x0FE);
    SoundRequest req;
    req.frames = 100;
    EXPECT_EQ(pce_psg_mix(&req), 0);   // no buffer
    Samples s(8, 7);
    req.buffer = s.data();
    req.frames = 0;
    EXPECT_EQ(pce_psg_mix(&req), 0);
    EXPECT_EQ(s, Samples(8, 7));
    req.frames = 4;
    req.rate = 0;
    EXPECT_EQ(pce_psg_mix(&req), 0);
    EXPECT_EQ(s, Samples(8, 0));
    req.rate = 1;   // every source sample in one output frame
    for (int linear : {0, 1, 2}) {
        req.linear = linear;
        EXPECT_EQ(pce_psg_mix(&req), 0);
    }
}

// A card that plays a square of period 0x0FE on channel 0 through the CPU
// and the hardware page, as a game does.
TEST(PsgCard, ToneCardIsHeardAtItsPitch) {
    PceBoot boot(pce_tone_image());
    ASSERT_EQ(boot.rc, 0);
    boot.frames(10);
    std::vector<int16_t> left;
    for (int f = 0; f < 60; f++) {
        std::vector<int16_t> s(735 * 2);
        SoundRequest req;
        req.buffer = s.data();
        req.rate = 44100;
        req.frames = 735;
        ASSERT_EQ(pce_psg_mix(&req), 0);
        for (size_t i = 0; i < s.size(); i += 2) left.push_back(s[i]);
    }
    int edges = 0;
    for (size_t i = 1; i < left.size(); i++) edges += left[i - 1] < 0 && left[i] >= 0;
    EXPECT_NEAR(edges, (903168000.0 / 0x0FE / 250) / 32, 2.0);
    EXPECT_GT(*std::max_element(left.begin(), left.end()), 3000);
}

}  // namespace
