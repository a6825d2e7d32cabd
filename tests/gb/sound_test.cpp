// tests/gb/sound_test.cpp - the sound unit through its registers and the
// mixer: each voice's pitch, duty, envelope, sweep and length, wave RAM,
// NR50/NR51 routing to the left and right channels, the voice switches, the
// fifth voice's samples from NR51 toggles, interpolation with its ramps and
// cross-fades, hostile state sections, and a recording of a running program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/mach.h"
#include "app/section.h"
#include "gb/gb.h"
#include "gb/gbtest.h"
#include "gb/machine.h"
#include "gb/sound.h"
#include "support/testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Writes = std::vector<std::pair<uint32_t, uint8_t>>;
using Samples = std::vector<int16_t>;

constexpr int kRate = 44100;
constexpr int kFrame = kRate / 60;
constexpr int kLeft = 0, kRight = 1;

// Register addresses.
enum : uint32_t {
    NR10 = 0xFF10, NR11, NR12, NR13, NR14,
    NR21 = 0xFF16, NR22, NR23, NR24,
    NR30 = 0xFF1A, NR31, NR32, NR33, NR34,
    NR41 = 0xFF20, NR42, NR43, NR44,
    NR50 = 0xFF24, NR51, NR52,
    WAVE = 0xFF30,
};

// Voice 1, 2 or 3 at an 11-bit frequency: full volume without envelope,
// 50 % duty (the wave voice: level 1, wave RAM as it is), no length.
Writes tone(int voice, uint32_t f, bool length = false) {
    const uint8_t lo = uint8_t(f), hi = uint8_t(0x80 | (length ? 0x40 : 0) | (f >> 8));
    switch (voice) {
    case 1: return {{NR11, 0x80}, {NR12, 0xF0}, {NR13, lo}, {NR14, hi}};
    case 2: return {{NR21, 0x80}, {NR22, 0xF0}, {NR23, lo}, {NR24, hi}};
    default: return {{NR30, 0x80}, {NR32, 0x20}, {NR33, lo}, {NR34, hi}};
    }
}

// Wave RAM of one period: 16 entries high (nibble 15), 16 low (nibble 0).
const Writes kHalfHighWave = [] {
    Writes w;
    for (uint32_t k = 0; k < 16; k++) w.push_back({WAVE + k, uint8_t(k < 8 ? 0xFF : 0x00)});
    return w;
}();

Writes cat(Writes a, const Writes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A request for `frames` sample frames into `buf`, as a sound driver makes it.
SoundRequest request(Samples& buf, int rate = kRate, int frames = kFrame, bool linear = false) {
    buf.assign(size_t(frames) * 2, 0x5555);
    SoundRequest req;
    req.buffer = buf.data();
    req.rate = rate;
    req.frames = frames;
    req.linear = linear ? 1 : 0;
    return req;
}

// The unit alone, from a fresh reset with the standard generator seeded, all
// five voices switched on, at normal speed.
class GbSoundUnit : public ::testing::Test {
protected:
    void SetUp() override {
        reset_framework();
        for (int id = 38; id <= 42; id++) gb_sound_set_setting(id, 1);
        gb_core.tick_length = GB_TICK_CLOCKS;
        fresh();
    }
    void TearDown() override {
        for (int id = 38; id <= 42; id++) gb_sound_set_setting(id, 1);
        gb_sound_reset();
        reset_framework();
    }
    static void fresh() {
        std::srand(1);
        gb_sound_reset();
    }
    static void write(const Writes& w) {
        for (auto [a, v] : w) gb_sound_write(a, v);
    }
    // `requests` requests of one frame each, joined; no frame updates between.
    static Samples mix(int requests = 1, bool linear = false, int rate = kRate, int frames = kFrame) {
        Samples all;
        for (int i = 0; i < requests; i++) {
            Samples buf;
            SoundRequest req = request(buf, rate, frames, linear);
            EXPECT_EQ(gb_sound_mix(&req), 0);
            all.insert(all.end(), buf.begin(), buf.end());
        }
        return all;
    }
    static void frames(int n) {
        for (int i = 0; i < n; i++) gb_sound_frame();
    }
};

// Rising zero crossings of one side per second.
double pitch(const Samples& s, int side, int rate = kRate) {
    int edges = 0;
    for (size_t i = size_t(2 + side); i < s.size(); i += 2) edges += s[i - 2] < 0 && s[i] >= 0;
    return edges * double(rate) / double(s.size() / 2);
}

int peak(const Samples& s, int side) {
    int m = 0;
    for (size_t i = size_t(side); i < s.size(); i += 2) m = std::max(m, std::abs(int(s[i])));
    return m;
}

bool silent(const Samples& s) {
    return std::all_of(s.begin(), s.end(), [](int16_t x) { return x == 0; });
}

double positive_share(const Samples& s, int side) {
    int n = 0;
    for (size_t i = size_t(side); i < s.size(); i += 2) n += s[i] > 0;
    return n / double(s.size() / 2);
}

// Voice 1's volume as the plain mixer plays it at full master level and
// both routes: the peak of a request after one that settled it.
int volume_heard() {
    Samples buf;
    SoundRequest req = request(buf);
    gb_sound_mix(&req);
    gb_sound_mix(&req);
    return peak(buf, kLeft) / (2 * 7 * 16);
}

// ---------------------------------------------------------------------------
// The voices.

TEST_F(GbSoundUnit, AFreshResetIsSilentThoughTheImageReadsLikeARunningMachine) {
    EXPECT_EQ(gb_sound_read(NR52), 0x80u);  // image 0xF1: power, no voice sounds
    EXPECT_EQ(gb_sound_read(NR50), 0x77u);
    EXPECT_EQ(gb_sound_read(NR51), 0xF3u);
    EXPECT_EQ(gb_sound_read(NR11), 0xBFu);
    EXPECT_TRUE(silent(mix(3)));
    EXPECT_TRUE(silent(mix(3, true)));
    frames(5);
    EXPECT_TRUE(silent(mix(2)));
}

TEST_F(GbSoundUnit, EachVoicePlaysAtItsPitch) {
    struct Case {
        const char* what;
        Writes writes;
        double hz;
    };
    const Case cases[] = {
        {"square 1 at 1750", tone(1, 1750), 131072.0 / 298},
        {"square 1 at 1024", tone(1, 1024), 128.0},
        {"square 1 at 2000", tone(1, 2000), 131072.0 / 48},
        {"square 2 at 1923", tone(2, 1923), 131072.0 / 125},
        {"square 2 at 600", tone(2, 600), 131072.0 / 1448},
        {"wave at 1536", cat(kHalfHighWave, tone(3, 1536)), 128.0},
        {"wave at 1984", cat(kHalfHighWave, tone(3, 1984)), 1024.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        write(c.writes);
        mix();
        const Samples s = mix(30);
        EXPECT_NEAR(pitch(s, kLeft), c.hz, c.hz / 100 + 2);
        EXPECT_NEAR(pitch(s, kRight), c.hz, c.hz / 100 + 2);
    }
}

TEST_F(GbSoundUnit, SquaresHaveTheirDutyAndLevel) {
    for (uint8_t duty = 0; duty < 4; duty++) {
        SCOPED_TRACE(int(duty));
        fresh();
        write({{NR11, uint8_t(duty << 6)}, {NR12, 0xF0}, {NR13, 0xD6}, {NR14, 0x86}});
        mix();
        const Samples s = mix(30);
        static constexpr double kShare[4] = {0.125, 0.25, 0.5, 0.75};
        EXPECT_NEAR(positive_share(s, kLeft), kShare[duty], 0.01);
        // 2 x volume 15 x master 7 x the entry's 16.
        EXPECT_EQ(peak(s, kLeft), 3360);
        EXPECT_EQ(peak(s, kRight), 3360);
        EXPECT_EQ(*std::min_element(s.begin(), s.end()), -3360);
    }
}

TEST_F(GbSoundUnit, TheNoiseStepsThroughItsTableAtTheDivisorsRate) {
    struct Case {
        uint8_t nr43;
        double entries;  // a second; 0: the voice is off
    };
    for (const Case c : {Case{0x51, 32768}, Case{0x71, 8192}, Case{0x36, 2097152.0 / (12 << 3)},
                         Case{0x00, 0}, Case{0xB0, 0}}) {
        SCOPED_TRACE(int(c.nr43));
        fresh();
        write({{NR42, 0xF0}, {NR43, c.nr43}, {NR44, 0x80}});
        mix();
        const Samples s = mix(30);
        EXPECT_EQ((gb_sound_read(NR52) >> 3) & 1, c.entries ? 1u : 0u);
        if (!c.entries) {
            EXPECT_TRUE(silent(s));
            continue;
        }
        int changes = 0;
        for (size_t i = 2; i < s.size(); i += 2) changes += s[i] != s[i - 2];
        // About one entry in 32 repeats the one before.
        EXPECT_NEAR(changes * 2.0, c.entries * 31 / 32, c.entries * 0.05);
        EXPECT_LE(peak(s, kLeft), 3360);
        EXPECT_GT(peak(s, kLeft), 2000);
    }
}

// `heard` is `want` from some entry on, round the end.
bool is_rotation(const std::vector<int>& heard, std::vector<int> want) {
    for (size_t r = 0; r < want.size(); r++) {
        if (heard == want) return true;
        std::rotate(want.begin(), want.begin() + 1, want.end());
    }
    return false;
}

TEST_F(GbSoundUnit, WaveRamIsPlayedEntryByEntryAtItsLevel) {
    // Frequency 1984 plays 32768 entries a second: at 32768 Hz one a sample.
    constexpr int kRate32k = 32768, kFrames = 547;
    auto entries_heard = [&](int scale) {
        mix(1, false, kRate32k, kFrames);
        const Samples s = mix(1, false, kRate32k, kFrames);
        std::vector<int> e;
        for (int i = 0; i < 32; i++) e.push_back(s[size_t(2 * i)] / scale);
        return e;
    };
    // After reset the wave samples are a triangle: 2i - 16, then 48 - 2i.
    std::vector<int> triangle;
    for (int i = 0; i < 32; i++) triangle.push_back(i < 16 ? 2 * i - 16 : 48 - 2 * i);
    write(tone(3, 1984));
    // Level 1 (NR32 0x20): 2 x volume 8 x master 7.
    EXPECT_TRUE(is_rotation(entries_heard(112), triangle));
    // Written wave RAM takes effect at once: high nibble first.
    const uint8_t bytes[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                               0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    std::vector<int> written;
    for (uint32_t k = 0; k < 16; k++) {
        gb_sound_write(WAVE + k, bytes[k]);
        written.push_back(2 * (bytes[k] >> 4) - 16);
        written.push_back(2 * (bytes[k] & 15) - 16);
    }
    EXPECT_EQ(gb_sound_read(WAVE + 3), 0x67u);
    EXPECT_TRUE(is_rotation(entries_heard(112), written));
    // The output levels: 0 mutes, 1 full, 2 half, 3 a quarter.
    struct Level {
        uint8_t nr32;
        int scale;
    };
    for (const Level l : {Level{0x00, 0}, Level{0x20, 112}, Level{0x40, 56}, Level{0x60, 28}}) {
        SCOPED_TRACE(int(l.nr32));
        gb_sound_write(NR32, l.nr32);
        mix(1, false, kRate32k, kFrames);
        EXPECT_EQ(peak(mix(1, false, kRate32k, kFrames), kLeft), l.scale * 16);   // entry 0x0 is -16
    }
    // NR30 bit 7 clear: the voice is off.
    gb_sound_write(NR32, 0x20);
    gb_sound_write(NR30, 0x00);
    EXPECT_EQ(gb_sound_read(NR52), 0x80u);
    mix();
    EXPECT_TRUE(silent(mix()));
}

TEST_F(GbSoundUnit, EnvelopesStepTheVolumeOnceInSixtyFourthsOfTheirPeriod) {
    struct Case {
        uint8_t nr12;
        int updates;
        int volume;
    };
    const Case cases[] = {
        {0xF0, 100, 15},                                // period 0: no envelope
        {0xF1, 1, 13}, {0xF1, 13, 1}, {0xF1, 14, 0},   // down, period 1: 64 a second
        {0xF7, 1, 14}, {0xF7, 6, 14}, {0xF7, 7, 13}, {0xF7, 91, 1}, {0xF7, 92, 0},
        {0x09, 1, 2}, {0x09, 14, 15}, {0x09, 30, 15},  // up to 15 and no further
        {0x7B, 7, 10},                                  // from 7 up, period 3: 64 / 3 a second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.nr12) << std::dec << " after " << c.updates);
        fresh();
        write({{NR11, 0x80}, {NR12, c.nr12}, {NR13, 0xD6}, {NR14, 0x86}});
        frames(c.updates);
        EXPECT_EQ(volume_heard(), c.volume);
    }
    // An NR11 write starts voice 1's envelope over from its initial volume;
    // NR21 leaves voice 2's volume alone.
    fresh();
    write({{NR11, 0x80}, {NR12, 0xF1}, {NR13, 0xD6}, {NR14, 0x86}});
    frames(10);
    ASSERT_LT(volume_heard(), 15);
    gb_sound_write(NR11, 0x80);
    EXPECT_EQ(volume_heard(), 15);
    fresh();
    write({{NR51, 0x22}, {NR21, 0x80}, {NR22, 0xF1}, {NR23, 0xD6}, {NR24, 0x86}});
    frames(10);
    mix();
    const int before = peak(mix(), kLeft);
    gb_sound_write(NR21, 0x40);
    mix();
    EXPECT_EQ(peak(mix(), kLeft), before);
}

TEST_F(GbSoundUnit, TheSweepMovesVoiceOnesPitchUntilItLeavesTheRange) {
    struct Case {
        const char* what;
        uint8_t nr10;
        uint32_t f;
        int updates;
        double hz;  // 0: silent
    };
    const Case cases[] = {
        // Period 7, up, shift 2: a step at the first update, the next at the fifth.
        {"up, first step", 0x72, 1600, 1, 131072.0 / (2048 - 2001)},
        {"up, waiting", 0x72, 1600, 4, 131072.0 / (2048 - 2001)},
        {"up, past 2047", 0x72, 1600, 5, 0},
        // Down: 1600 - 401, then (four updates on) 1199 - 300.
        {"down, first step", 0x7A, 1600, 1, 131072.0 / (2048 - 1199)},
        {"down, second step", 0x7A, 1600, 5, 131072.0 / (2048 - 899)},
        // Period 1: two steps an update, down to 0.
        {"period 1", 0x19, 100, 1, 131072.0 / (2048 - 24)},
        {"down to 0", 0x19, 100, 4, 0},
        {"shift 0", 0x70, 1600, 10, 131072.0 / 448},
        {"period 0", 0x02, 1600, 10, 131072.0 / 448},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        write(cat({{NR10, c.nr10}}, tone(1, c.f)));
        frames(c.updates);
        mix();
        const Samples s = mix(30);
        if (c.hz == 0) {
            EXPECT_TRUE(silent(s));
            EXPECT_EQ(gb_sound_read(NR52) & 1, 0u);
        } else {
            EXPECT_NEAR(pitch(s, kLeft), c.hz, c.hz / 100 + 2);
        }
    }
}

TEST_F(GbSoundUnit, LengthCountersEndTheirVoices) {
    struct Case {
        const char* what;
        Writes writes;
        uint32_t bit;
        int frames;  // frames of sound; -1: no length
    };
    const Case cases[] = {
        {"square 1, t = 0", cat({{NR11, 0x80}}, {{NR12, 0xF0}, {NR13, 0}, {NR14, 0xC6}}), 0, 16},
        {"square 1, t = 32", {{NR11, 0xA0}, {NR12, 0xF0}, {NR13, 0}, {NR14, 0xC6}}, 0, 8},
        {"square 1, t = 63", {{NR11, 0xBF}, {NR12, 0xF0}, {NR13, 0}, {NR14, 0xC6}}, 0, 1},
        {"square 1 without length", {{NR11, 0xBF}, {NR12, 0xF0}, {NR13, 0}, {NR14, 0x86}}, 0, -1},
        {"square 2, t = 0", {{NR21, 0x80}, {NR22, 0xF0}, {NR23, 0}, {NR24, 0xC6}}, 1, 16},
        {"wave, NR31 = 255", {{NR30, 0x80}, {NR31, 0xFF}, {NR32, 0x20}, {NR33, 0}, {NR34, 0xC6}}, 2, 30},
        {"wave, NR31 = 0", {{NR30, 0x80}, {NR31, 0x00}, {NR32, 0x20}, {NR33, 0}, {NR34, 0xC6}}, 2, 7680},
        {"noise, t = 48", {{NR41, 0x30}, {NR42, 0xF0}, {NR43, 0x51}, {NR44, 0xC0}}, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        write(c.writes);
        const int ends = c.frames < 0 ? 200 : c.frames;
        frames(ends - 1);
        EXPECT_EQ((gb_sound_read(NR52) >> c.bit) & 1, 1u);
        mix();
        EXPECT_FALSE(silent(mix()));
        frames(1);
        EXPECT_EQ((gb_sound_read(NR52) >> c.bit) & 1, c.frames < 0 ? 1u : 0u);
        mix();
        EXPECT_EQ(silent(mix()), c.frames >= 0);
    }
    // A trigger loads the length again.
    fresh();
    write({{NR11, 0xBF}, {NR12, 0xF0}, {NR13, 0}, {NR14, 0xC6}});
    frames(1);
    EXPECT_EQ(gb_sound_read(NR52) & 1, 0u);
    gb_sound_write(NR14, 0xC6);
    EXPECT_EQ(gb_sound_read(NR52) & 1, 1u);
}

TEST_F(GbSoundUnit, Nr52PowersTheFirstFourVoicesAndReportsThem) {
    write(cat(tone(1, 1750), {{NR21, 0x80}, {NR22, 0xF0}, {NR23, 0}, {NR24, 0x86}}));
    write({{NR42, 0xF0}, {NR43, 0x00}, {NR44, 0x80}});           // divisor 1: off
    write(cat({{NR30, 0x00}}, {{NR32, 0x20}, {NR33, 0}, {NR34, 0x86}}));  // NR30 off
    EXPECT_EQ(gb_sound_read(NR52), 0x83u);
    gb_sound_write(NR30, 0x80);
    EXPECT_EQ(gb_sound_read(NR52), 0x87u);
    gb_sound_write(NR13, 0xFF);   // 0x6FF
    EXPECT_EQ(gb_sound_read(NR52), 0x87u);
    gb_sound_write(NR14, 0x07);   // 0x7FF counts as off
    EXPECT_EQ(gb_sound_read(NR52), 0x86u);
    EXPECT_FALSE(silent(mix()));
    // Power off: voices 1-4 fall silent, the fifth plays on.
    for (int i = 0; i < 20; i++) gb_sound_write(NR12, 0xF0);   // 40 entries of 15
    gb_sound_write(NR52, 0x00);
    EXPECT_EQ(gb_sound_read(NR52), 0x00u);
    const Samples s = mix();
    EXPECT_EQ(s[size_t(kFrame)], 630 * 15);
    EXPECT_EQ(s[size_t(kFrame) + 1], 630 * 15);
    gb_sound_write(NR52, 0x80);
    EXPECT_EQ(gb_sound_read(NR52), 0x86u);
}

// ---------------------------------------------------------------------------
// Routing and the switches.

TEST_F(GbSoundUnit, Nr50AndNr51RouteEachVoiceToTheLeftAndRightChannels) {
    // NR50 bits 6-4 and NR51 bits 4-7 are the left terminal (SO2), bits 2-0
    // and 0-3 the right (SO1); voice 1 at volume 15 gives 2 x 15 x level x 16.
    struct Case {
        uint8_t nr50, nr51;
        int left, right;
    };
    const Case cases[] = {
        {0x77, 0x11, 3360, 3360}, {0x77, 0x10, 3360, 0}, {0x77, 0x01, 0, 3360}, {0x77, 0x22, 0, 0},
        {0x73, 0x11, 3360, 1440}, {0x37, 0x11, 1440, 3360}, {0x07, 0x11, 0, 3360}, {0x70, 0x11, 3360, 0},
        {0x15, 0xF1, 480, 2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.nr50) << " " << int(c.nr51));
        fresh();
        write(cat({{NR50, c.nr50}, {NR51, c.nr51}}, tone(1, 1750)));
        mix();
        const Samples s = mix(4);
        EXPECT_EQ(peak(s, kLeft), c.left);
        EXPECT_EQ(peak(s, kRight), c.right);
    }
    // A voice on one side plays there what it plays on both, plain and
    // interpolated, through a duty change and a new note.
    for (bool linear : {false, true}) {
        SCOPED_TRACE(linear);
        Samples both_sides[2];
        for (uint8_t nr51 : {0x11, 0x10}) {
            fresh();
            write(cat({{NR51, nr51}}, tone(1, 1750)));
            Samples s = mix(3, linear);
            gb_sound_write(NR11, 0x40);
            gb_sound_write(NR13, 0x20);
            const Samples t = mix(2, linear);
            s.insert(s.end(), t.begin(), t.end());
            for (size_t i = 1; i < s.size(); i += 2) s[i] = 0;
            both_sides[nr51 == 0x10] = s;
        }
        EXPECT_EQ(both_sides[0], both_sides[1]);
        EXPECT_FALSE(silent(both_sides[0]));
    }
    // Each voice by its own bits.
    for (int v = 0; v < 4; v++) {
        SCOPED_TRACE(v);
        fresh();
        const Writes voice = v == 3 ? Writes{{NR42, 0xF0}, {NR43, 0x51}, {NR44, 0x80}} : tone(v + 1, 1750);
        write(cat({{NR51, uint8_t(0x10 << v)}}, voice));
        mix();
        Samples s = mix(2);
        EXPECT_GT(peak(s, kLeft), 0);
        EXPECT_EQ(peak(s, kRight), 0);
        gb_sound_write(NR51, uint8_t(1 << v));
        mix();
        s = mix(2);
        EXPECT_EQ(peak(s, kLeft), 0);
        EXPECT_GT(peak(s, kRight), 0);
    }
}

TEST_F(GbSoundUnit, SettingsSwitchEachVoiceOff) {
    const Writes voices[5] = {
        tone(1, 1750), tone(2, 1800), cat(kHalfHighWave, tone(3, 1700)),
        {{NR42, 0xF0}, {NR43, 0x51}, {NR44, 0x80}},
        {{NR12, 0xF0}, {NR12, 0xF0}, {NR12, 0xF0}, {NR12, 0xF0}, {NR12, 0xF0}, {NR12, 0xF0}, {NR12, 0xF0},
         {NR12, 0xF0}, {NR12, 0xF0}, {NR12, 0xF0}, {NR12, 0xF0}, {NR12, 0xF0}, {NR12, 0xF0}, {NR12, 0xF0},
         {NR12, 0xF0}, {NR12, 0xF0}, {NR12, 0xF0}, {NR12, 0xF0}, {NR12, 0xF0}, {NR12, 0xF0}},
    };
    for (int v = 0; v < 5; v++) {
        SCOPED_TRACE(v + 1);
        const int id = 38 + v;
        EXPECT_EQ(gb_sound_get_setting(id), 1);
        fresh();
        write(voices[v]);
        gb_sound_set_setting(id, 0);
        EXPECT_EQ(gb_sound_get_setting(id), 0);
        EXPECT_TRUE(silent(mix(2)));
        gb_sound_set_setting(id, 1);
        EXPECT_FALSE(silent(mix(1)));
        // A voice switched off stands still: it goes on where it was.
        if (v == 4) continue;   // the fifth plays what it has in a frame
        fresh();
        write(voices[v]);
        mix();
        const Samples straight = mix();
        fresh();
        write(voices[v]);
        mix();
        gb_sound_set_setting(id, 0);
        mix(3);
        gb_sound_set_setting(id, 1);
        EXPECT_EQ(mix(), straight);
    }
    EXPECT_EQ(gb_sound_get_setting(37), 0);
    EXPECT_EQ(gb_sound_get_setting(43), 0);
    gb_sound_set_setting(43, 5);   // not a sound setting: ignored
    EXPECT_EQ(gb_sound_get_setting(43), 0);
}

// ---------------------------------------------------------------------------
// The fifth voice.

// The CPU's frame clock: tick counter x tick length + the clocks left in
// the tick.
void at_clock(uint32_t ticks, int32_t budget, int32_t tick_length = GB_TICK_CLOCKS) {
    gb_core.tick_length = tick_length;
    gb_core.tick_counter = uint16_t(ticks);
    gb_core.budget = budget;
}

// An NR51 toggle that only marks the time: whatever it adds (silence) is
// played out, and the ring is empty again.
void mark_toggle(uint32_t ticks, int32_t budget, int32_t tick_length = GB_TICK_CLOCKS) {
    at_clock(ticks, budget, tick_length);
    gb_sound_write(NR51, 0x00);
    Samples buf;
    SoundRequest req = request(buf);
    for (int i = 0; i < 2; i++) gb_sound_mix(&req);
}

TEST_F(GbSoundUnit, Nr51TogglesBecomeSamplesOfTheNoiseVoicesVolume) {
    // One toggle marks the time; the next, `gap` clocks later, pushes one
    // entry per 20 clocks (more than 29 waiting are heard, in a frame).
    struct Case {
        const char* what;
        uint8_t nr42;
        std::vector<int> gaps;
        uint8_t value;
        int level;  // heard as 630 x level; -1: silence
    };
    const Case cases[] = {
        {"580 clocks: 29 entries", 0xF0, {580}, 0x88, -1},
        {"581 clocks: 30 entries of 15 / 2", 0xF0, {581}, 0x88, 7},
        {"1000 clocks, volume 9", 0x90, {1000}, 0x88, 4},
        {"13 toggles 60 clocks apart: 15 x 60 / 200", 0xF0, std::vector<int>(13, 60), 0x88, 4},
        {"9 toggles 100 clocks apart: 15 x 100 / 200", 0xF0, std::vector<int>(9, 100), 0x88, 7},
        {"8000 clocks: nothing", 0xF0, {8000}, 0x88, -1},
        {"7999 clocks", 0xF0, {7999}, 0x88, 7},
        {"NR51 = 0x00 pushes level 0", 0xF0, {1000}, 0x00, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        gb_sound_write(NR42, c.nr42);
        uint32_t t = 60000;
        mark_toggle(t / 36, int32_t(t % 36));
        for (int gap : c.gaps) {
            t -= uint32_t(gap);
            at_clock(t / 36, int32_t(t % 36));
            gb_sound_write(NR51, c.value);
        }
        const Samples s = mix();
        if (c.level < 0) {
            EXPECT_TRUE(silent(s));
        } else {
            EXPECT_EQ(s[size_t(kFrame)], 630 * c.level);
            EXPECT_EQ(s[size_t(kFrame) + 1], 630 * c.level);
            EXPECT_TRUE(silent(mix()));   // played out
        }
    }
}

TEST_F(GbSoundUnit, TheToggleClockWrapsAtBothSpeeds) {
    // The clock wraps every 65536 ticks: 2359296 clocks at normal speed,
    // 4718592 in double speed; either way the second toggle comes 1000
    // clocks after the first, across the wrap.
    struct Case {
        int32_t tick_length;
        uint32_t ticks;
    };
    for (const Case c : {Case{36, 65535 - 27}, Case{72, 65535 - 13}}) {
        SCOPED_TRACE(c.tick_length);
        fresh();
        gb_sound_write(NR42, 0xF0);
        mark_toggle(0, 10, c.tick_length);
        at_clock(c.ticks, 18, c.tick_length);
        gb_sound_write(NR51, 0x88);   // 50 entries
        const Samples s = mix();
        EXPECT_EQ(s[size_t(kFrame)], 630 * 7);
    }
}

TEST_F(GbSoundUnit, VolumeWritesPushTwoEntriesEach) {
    // NR12 pushes 2 x (v >> 4) - 15, NR14 the same of its own bits 7-4, NR50
    // the sum of its levels - 7; fifteen writes (30 entries) are heard.
    struct Case {
        uint32_t reg;
        uint8_t value;
        int writes, level;
    };
    for (const Case c : {Case{NR12, 0xF0, 15, 15}, Case{NR12, 0x30, 15, -9}, Case{NR12, 0x80, 14, -1},
                         Case{NR14, 0x00, 15, -15}, Case{NR50, 0x77, 15, 7}, Case{NR50, 0x10, 15, -6},
                         Case{NR22, 0xF0, 40, -1}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.reg << " " << int(c.value));
        fresh();
        gb_sound_write(NR52, 0x00);   // voices 1-4 off
        for (int i = 0; i < c.writes; i++) gb_sound_write(c.reg, c.value);
        const Samples s = mix();
        if (c.level == -1) {
            EXPECT_TRUE(silent(s));
        } else {
            EXPECT_EQ(s[size_t(kFrame)], 630 * c.level);
        }
    }
}

// ---------------------------------------------------------------------------
// Interpolation.

TEST_F(GbSoundUnit, InterpolatedVoicesRampInAndCrossFadeANewDuty) {
    // From silence the amplitude climbs one step a sample pair: 16 per pair
    // at most, 3360 after 210 pairs.
    write(tone(1, 2000));
    Samples s = mix(1, true);
    for (int i = 0; i < kFrame; i++) {
        ASSERT_LE(std::abs(int(s[size_t(2 * i)])), 16 * (i + 1)) << i;
        ASSERT_EQ(s[size_t(2 * i)], s[size_t(2 * i + 1)]) << i;
    }
    EXPECT_EQ(peak(s, kLeft), 3360);
    // A duty change while the tone plays: with interpolation the old duty
    // fades out while the new one rises, so the request starts close to
    // the old waveform; without it the new duty is heard at once.
    constexpr int kHead = 48;   // three periods of 2731 Hz
    auto head_share = [](const Samples& x) {
        int n = 0;
        for (int i = 0; i < kHead; i++) n += x[size_t(2 * i)] > 0;
        return n / double(kHead);
    };
    mix(3, true);
    gb_sound_write(NR11, 0x00);   // 12.5 %
    s = mix(1, true);
    EXPECT_NEAR(head_share(s), 0.5, 0.1);
    const Samples after = mix(4, true);
    EXPECT_NEAR(positive_share(after, kLeft), 0.125, 0.02);
    EXPECT_EQ(peak(after, kLeft), 3360);

    fresh();
    write(tone(1, 2000));
    mix(4);
    gb_sound_write(NR11, 0x00);
    s = mix(1);
    EXPECT_NEAR(head_share(s), 0.125, 0.05);
    EXPECT_NEAR(positive_share(s, kLeft), 0.125, 0.02);
}

TEST_F(GbSoundUnit, ShortChunksLeaveOutEveryOtherFrameUpdate) {
    fw.mach_short_chunk = 1;
    write({{NR11, 0x80}, {NR12, 0xF0}, {NR13, 0}, {NR14, 0xC6}});   // 16 frames
    frames(31);
    EXPECT_EQ(gb_sound_read(NR52) & 1, 1u);
    frames(1);
    EXPECT_EQ(gb_sound_read(NR52) & 1, 0u);
    fw.mach_short_chunk = 0;
    gb_sound_write(NR14, 0xC6);
    frames(15);
    EXPECT_EQ(gb_sound_read(NR52) & 1, 1u);
    frames(1);
    EXPECT_EQ(gb_sound_read(NR52) & 1, 0u);
}

TEST_F(GbSoundUnit, AnyHostRateIsMixedWithoutOverflow) {
    // A high note at very low rates: the step is held where the phase cannot
    // overflow, and the output stays a square of its level.
    for (int rate : {1, 8, 100, 4000, 8000, 192000}) {
        SCOPED_TRACE(rate);
        fresh();
        write(tone(1, 2046));
        write({{NR42, 0xF0}, {NR43, 0x10}, {NR44, 0x80}});   // noise at divisor 2
        for (bool linear : {false, true}) {
            const Samples s = mix(3, linear, rate, 64);
            EXPECT_LE(peak(s, kLeft), 2 * 3360);
        }
    }
    // The step kept for the state section is the held one.
    fresh();
    write(tone(1, 2046));
    mix(1, true, 1, 4);
    {
        TempDir dir;
        activate_host(make_file_host(dir.file("unit.gb").c_str(), nullptr, nullptr));
        const Bytes s = save_state_file(dir, gb_sound_save_state);
        ASSERT_EQ(s.size(), 541u);
        EXPECT_EQ(le_u32(&s[45 + 8]), 0x7F000000u);
        reset_framework();
    }
    // A rate of 0 is silence and leaves the voices where they are.
    fresh();
    write(tone(1, 1750));
    mix();
    const Samples before = mix();
    fresh();
    write(tone(1, 1750));
    mix();
    EXPECT_TRUE(silent(mix(2, false, 0)));
    EXPECT_EQ(mix(), before);
}

// ---------------------------------------------------------------------------
// The state section.

class GbSoundState : public GbSoundUnit {
protected:
    TempDir dir;
    void SetUp() override {
        GbSoundUnit::SetUp();
        activate_host(make_file_host(dir.file("unit.gb").c_str(), nullptr, nullptr));
    }
    Bytes save() { return save_state_file(dir, gb_sound_save_state); }
    int load(const Bytes& b) { return load_state_file(dir, b, gb_sound_load_state); }
};

// Every voice busy: both squares (one sweeping), the wave, the noise, and
// samples waiting for the fifth.
const Writes kBusy = cat(cat(cat(tone(1, 1500), {{NR10, 0x35}}), cat(tone(2, 1700), kHalfHighWave)),
                         cat(tone(3, 1800), {{NR42, 0xA3}, {NR43, 0x42}, {NR44, 0x80}, {NR50, 0x75}, {NR51, 0x9E}}));

constexpr size_t kVoiceAt = 45;   // voice n's field f at kVoiceAt + 96 n + 4 f

TEST_F(GbSoundState, TheSectionRoundTripsAndPlaysOnAlike) {
    write(kBusy);
    for (int i = 0; i < 5; i++) {
        mix(1, true);
        frames(1);
    }
    const Bytes s = save();
    ASSERT_EQ(s.size(), 541u);
    EXPECT_EQ(std::string(s.begin(), s.begin() + 13), "GAMEBOY Sound");
    EXPECT_EQ(le_u32(&s[kVoiceAt + 96 * 2]), 4u);       // the wave voice plays the wave samples
    EXPECT_EQ(le_u32(&s[kVoiceAt + 96 * 3]), 5u);       // the noise its table
    EXPECT_EQ(le_u32(&s[kVoiceAt + 96 * 4]), 6u);       // the fifth its ring
    EXPECT_EQ(int8_t(s[13]), 14);                       // wave RAM 0xF -> 14
    EXPECT_EQ(int8_t(s[13 + 31]), -16);
    EXPECT_EQ(le_u32(&s[525]), 5u);                     // master A: NR50 bits 2-0
    EXPECT_EQ(le_u32(&s[529]), 7u);
    EXPECT_EQ(le_u32(&s[537]), 256u);
    Samples later;
    for (int i = 0; i < 8; i++) {
        const Samples m = mix(1, true);
        later.insert(later.end(), m.begin(), m.end());
        frames(1);
    }
    ASSERT_EQ(load(s), 0);
    EXPECT_EQ(save(), s);
    Samples again;
    for (int i = 0; i < 8; i++) {
        const Samples m = mix(1, true);
        again.insert(again.end(), m.begin(), m.end());
        frames(1);
    }
    EXPECT_EQ(again, later);
    EXPECT_FALSE(silent(later));
}

TEST_F(GbSoundState, HostileFieldsAreRefusedOrBroughtIntoRange) {
    write(kBusy);
    mix(2, true);
    const Bytes good = save();
    ASSERT_EQ(good.size(), 541u);
    auto field = [](int voice, int f) { return kVoiceAt + 96 * size_t(voice) + 4 * size_t(f); };
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int64_t loaded;   // the value saved again; kRefused: the load fails
    };
    constexpr int64_t kRefused = -0x100000000;
    const Case cases[] = {
        {"square 1 with the wave samples", field(0, 0), 4, kRefused},
        {"square 2 with the noise", field(1, 0), 5, kRefused},
        {"the wave voice with a duty table", field(2, 0), 0, kRefused},
        {"the noise with the ring", field(3, 0), 6, kRefused},
        {"the fifth with the noise", field(4, 0), 5, kRefused},
        {"a waveform past the seven", field(0, 0), 7, kRefused},
        {"a waveform of -1", field(4, 0), 0xFFFFFFFF, kRefused},
        {"square 1 with another duty", field(0, 0), 3, 3},
        {"position past the duty table", field(0, 1), 0xFFFFFFFF, 31},
        {"position past the noise table", field(3, 1), 8192 + 5, 5},
        {"step beyond the phase", field(0, 2), 0xFFFFFFFF, 0x7F000000},
        {"phase beyond 24 bits", field(1, 3), 0xFFFFFFFF, 0xFFFFFF},
        {"length negative", field(0, 4), 0xFFFFFFFF, 0},
        {"length beyond the register's", field(0, 4), 100000, 16},
        {"wave length beyond NR31's", field(2, 4), 100000, 7680},
        {"volume 99", field(1, 5), 99, 15},
        {"volume negative", field(1, 5), 0xFFFFFFFB, 0},
        {"amplitude beyond 2 x 15 x 7", field(0, 6), 100000, 210},
        {"amplitude negative", field(0, 7), 0xFFFFFFFF, 0},
        {"fifth voice amplitude", field(4, 6), 100000, 630},
        {"previous sample beyond any entry", field(2, 8), 0xC4653600, -3360},
        {"envelope accumulator far below 0", field(0, 10), 0x80000000, 0},
        {"envelope accumulator huge", field(3, 10), 0x7FFFFFFF, 419},
        {"sweep accumulator huge", field(0, 11), 0x7FFFFFFF, 0},
        {"sweep accumulator far below 0", field(0, 11), 0x80000000, -13},
        {"wave voice on 5", field(2, 12), 5, 1},
        {"square on 0", field(0, 12), 0, 1},
        {"route 7", field(1, 13), 7, 1},
        {"initial volume 40", field(3, 15), 40, 15},
        {"frequency 65536", field(0, 16), 65536, 2047},
        {"frequency negative", field(1, 16), 0xFFFFFFFF, 0},
        {"noise frequency below any divisor", field(3, 16), 0x80000000, 2048 - (14 << 15)},
        {"fifth voice frequency", field(4, 16), 1000, 0},
        {"length reload huge", field(1, 17), 0x7FFFFFFF, 16},
        {"no length 9", field(0, 18), 9, 3},
        {"envelope period 1000", field(0, 19), 1000, 7},
        {"envelope period on the wave voice", field(2, 19), 3, 0},
        {"envelope direction 5", field(3, 20), 5, 1},
        {"envelope direction -9", field(1, 20), 0xFFFFFFF7, -1},
        {"sweep period 255", field(0, 21), 255, 7},
        {"sweep shift 40", field(0, 23), 40, 7},
        {"sweep direction 2", field(0, 22), 2, 1},
        {"sweep on square 2", field(1, 21), 3, 0},
        {"master level A 100", 525, 100, 7},
        {"master level B -1", 529, 0xFFFFFFFF, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        le_put_u32(&bad[c.at], c.value);
        if (c.loaded == kRefused) {
            EXPECT_EQ(load(bad), -1);
            EXPECT_EQ(save(), good);   // nothing changed
            continue;
        }
        ASSERT_EQ(load(bad), 0);
        const Bytes again = save();
        EXPECT_EQ(int64_t(int32_t(le_u32(&again[c.at]))), c.loaded);
        // And it plays, both ways, with frame updates between.
        for (int i = 0; i < 3; i++) {
            mix(1, i & 1);
            frames(1);
        }
        ASSERT_EQ(load(good), 0);
    }
    // Wave samples beyond what wave RAM decodes to.
    Bytes bad = good;
    bad[13] = 127;
    bad[14] = 0x81;
    bad[15] = 7;
    ASSERT_EQ(load(bad), 0);
    const Bytes again = save();
    EXPECT_EQ(int8_t(again[13]), 16);
    EXPECT_EQ(int8_t(again[14]), -16);
    EXPECT_EQ(int8_t(again[15]), 6);
    // Cut short anywhere: refused, nothing changed.
    for (size_t n : {size_t(0), size_t(12), size_t(13), size_t(44), size_t(300), size_t(540)}) {
        SCOPED_TRACE(n);
        EXPECT_NE(load(Bytes(good.begin(), good.begin() + long(n))), 0);
        EXPECT_EQ(save(), again);
    }
}

TEST_F(GbSoundState, RandomSectionsNeverHarmTheMixer) {
    const Bytes good = save();
    uint32_t x = 7;
    int taken = 0;
    for (int round = 0; round < 300; round++) {
        Bytes bad = good;
        for (size_t i = 13; i < bad.size(); i++) bad[i] = uint8_t((x = x * 1103515245 + 12345) >> 16);
        // Own waveforms in most rounds, so that the rest is checked too.
        if (round % 4) {
            for (int v = 0; v < 5; v++) {
                static constexpr uint32_t kOwn[5] = {0, 2, 4, 5, 6};
                le_put_u32(&bad[kVoiceAt + 96 * size_t(v)], kOwn[v] + (v < 2 ? round % 2 : 0));
            }
        }
        if (load(bad) != 0) continue;
        taken++;
        for (int i = 0; i < 4; i++) {
            mix(1, i & 1, i == 3 ? 8000 : kRate);
            frames(1);
        }
    }
    EXPECT_GT(taken, 200);
}

// ---------------------------------------------------------------------------
// A program that plays a tone, recorded.

// Voice 1 at frequency 1750 (439.8 Hz), 50 % duty, volume 15, to the left
// terminal only (NR51 bit 4), then JR $.
Bytes gb_tone_image() {
    GbAsm a;
    a.ldh(0x26, 0x80).ldh(0x24, 0x77).ldh(0x25, 0x10);
    a.ldh(0x11, 0x80).ldh(0x12, 0xF0).ldh(0x13, 0xD6).ldh(0x14, 0x86);
    a.halt_here();
    return gb_image(GbSpec{}, a);
}

TEST(GbSoundData, TheToneImageMatchesItsBuilder) {
    const std::string path = std::string(QUOX_TEST_DATA) + "/gb_tone.gb";
    if (std::getenv("QUOX_WRITE_FIXTURES")) write_file(path, gb_tone_image());
    EXPECT_EQ(read_file(path), gb_tone_image()) << "run with QUOX_WRITE_FIXTURES=1 to rewrite " << path;
}

struct Recording {
    int frames = 0;
    std::string wav;
} recording;

// What a sound driver does per frame, with a recording from frame 10 to
// the quit at frame 70.
int record_frame(int, int) {
    Samples buf;
    SoundRequest req = request(buf, kRate, kFrame, true);
    mach_render_sound(&req);
    switch (++recording.frames) {
    case 10: mach_request_record(recording.wav.c_str()); break;
    case 70: mach_request_quit(); break;
    default: break;
    }
    return 0;
}

TEST(GbSoundRecording, AToneProgramRecordsAsWavOnTheLeftAtItsPitch) {
    reset_framework();
    TempDir dir;
    const std::string image = dir.file("tone.gb");
    write_file(image, gb_tone_image());
    recording = Recording{};
    recording.wav = dir.file("tone.wav");
    const MachineHost host = make_file_host(image.c_str(), nullptr, record_frame);
    ASSERT_EQ(mach_main_loop(&host), 0);
    EXPECT_EQ(fw.mach_kind, MACH_GB);
    EXPECT_EQ(recording.frames, 70);
    const Bytes wav = read_file(recording.wav);
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(le_u32(&wav[24]), uint32_t(kRate));
    const uint32_t data = le_u32(&wav[40]);
    ASSERT_EQ(wav.size(), 44 + size_t(data));
    EXPECT_GE(data, uint32_t(59 * kFrame * 4));
    Samples s(data / 2);
    for (size_t i = 0; i < s.size(); i++) s[i] = int16_t(le_u16(&wav[44 + 2 * i]));
    EXPECT_EQ(peak(s, kLeft), 3360);
    EXPECT_EQ(peak(s, kRight), 0);
    EXPECT_NEAR(pitch(s, kLeft), 131072.0 / 298, 4.0);
    reset_framework();
}

}  // namespace
