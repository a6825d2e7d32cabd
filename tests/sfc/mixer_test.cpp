// tests/sfc/mixer_test.cpp - the DSP's mixer: voices resampled to the host
// rate, volume ramps, saturation, the echo with its FIR filter and feedback,
// the sound settings, odd host rates, and frames without a sound request.
#include <gtest/gtest.h>

#include <vector>

#include "sfc/apu.h"
#include "sfc/dsp.h"
#include "sfc/sound_unit.h"

namespace {

void dsp(int reg, int value) { sfc_dsp_write(uint8_t(reg), uint8_t(value)); }
SfcVoice& voice(int v) { return sfc_dsp_state()->voice[v]; }

constexpr int kDspRate = 32100;   // at pitch $1000 one source sample per output frame

// Samples of one block at $1000 (entry 0): 16 x 4096, looping; at $1009
// (entry 1): 16 x 4096, then the end; at $1012 (entry 2): 16 x 28672, looping;
// at $101B (entry 3): two blocks of 4096 and the end.
void samples() {
    dsp(0x5D, 0x02);
    poke(0x0200, {0x00, 0x10, 0x00, 0x10, 0x09, 0x10, 0x09, 0x10, 0x12, 0x10, 0x12, 0x10, 0x1B, 0x10, 0x1B, 0x10});
    poke(0x1000, {0xC3, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11});
    poke(0x1009, {0xC1, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11});
    poke(0x1012, {0xC3, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77});
    poke(0x101B, {0xC0, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11});
    poke(0x1024, {0xC1, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11});
}

// Voice v on sample `srcn` at full volume (main and voice 127, direct GAIN
// 127: a target volume of 127 x 127 x 127 / 1024 = 2000), keyed on.
void play(int v, int srcn, int pitch = 0x1000) {
    dsp(0x0C, 0x7F);
    dsp(0x1C, 0x7F);
    dsp(16 * v + 0, 0x7F);
    dsp(16 * v + 1, 0x7F);
    dsp(16 * v + 2, pitch & 0xFF);
    dsp(16 * v + 3, pitch >> 8);
    dsp(16 * v + 4, srcn);
    dsp(16 * v + 5, 0x00);
    dsp(16 * v + 7, 0x7F);
    dsp(0x4C, sfc_dsp_peek(0x4C) | 1 << v);
}

// Echo from voice 0 alone: main output off, echo volumes 32, FIR taps as given.
void echo_only(std::vector<int> fir, int feedback = 0, int delay = 0) {
    sfc_sound_set_setting(69, 0);
    dsp(0x2C, 32);
    dsp(0x3C, 32);
    dsp(0x0D, feedback);
    dsp(0x7D, delay);
    dsp(0x4D, 0x01);
    for (int t = 0; t < 8; t++) dsp(16 * t + 0x0F, t < int(fir.size()) ? fir[t] : 0);
}

std::vector<int16_t> mix_calls(int rate, int frames, int calls, bool linear) {
    std::vector<int16_t> all;
    for (int i = 0; i < calls; i++) {
        const std::vector<int16_t> out = mix_frames(rate, frames, linear);
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

int16_t left(const std::vector<int16_t>& out, int frame) { return out[size_t(2 * frame)]; }

TEST(SfcMixer, PlainPathTakesTheNewVolumeAfterTheFirstSample) {
    SoundUnit unit;
    samples();
    play(0, 0);
    std::vector<int16_t> out = mix_frames(kDspRate, 535, false);
    EXPECT_EQ(left(out, 0), 0);   // the volume of the call before: 0
    EXPECT_EQ(left(out, 1), 2000);
    EXPECT_EQ(out[3], 2000);
    EXPECT_EQ(left(out, 534), 2000);
    dsp(0x00, 0x40);   // 127 x 64 x 127 / 1024 = 1008
    out = mix_frames(kDspRate, 535, false);
    EXPECT_EQ(left(out, 0), 2000);
    EXPECT_EQ(left(out, 1), 1008);
    EXPECT_EQ(out[3], 2000);
}

TEST(SfcMixer, InterpolatedPathRampsByOnePerFrameAtTwiceTheLevel) {
    SoundUnit unit;
    samples();
    play(0, 0);
    std::vector<int16_t> out = mix_frames(kDspRate, 535, true);
    EXPECT_EQ(left(out, 100), 4000);
    dsp(0x00, 0x40);
    out = mix_frames(kDspRate, 535, true);
    EXPECT_EQ(voice(0).ramp_left, 2000 - 535);
    EXPECT_EQ(voice(0).ramp_right, 2000);
    for (int f = 2; f < 535; f++) EXPECT_EQ(left(out, f), left(out, f - 1) - 2) << f;
    // A jump in pitch by more than a factor of two takes the target at once.
    dsp(0x03, 0x30);
    mix_frames(kDspRate, 10, true);
    EXPECT_EQ(voice(0).ramp_left, 1008);
}

TEST(SfcMixer, LoudMixesSaturateOnBothPaths) {
    for (bool linear : {false, true}) {
        SCOPED_TRACE(linear);
        SoundUnit unit;
        samples();
        for (int v = 0; v < 8; v++) play(v, 2);   // 8 x 14000 plain, 8 x 28000 interpolated
        mix_frames(kDspRate, 100, linear);
        const std::vector<int16_t> out = mix_frames(kDspRate, 100, linear);
        for (int16_t s : out) EXPECT_EQ(s, 32767);
    }
}

TEST(SfcMixer, SilentOrStillVoicesDoNotAdvance) {
    struct Case { const char* what; int pitch, volume; bool linear; };
    for (const Case& c : {Case{"pitch 0", 0, 0x7F, false}, Case{"pitch 0, interpolated", 0, 0x7F, true},
                          Case{"both volumes 0", 0x1000, 0, false}}) {
        SCOPED_TRACE(c.what);
        SoundUnit unit;
        samples();
        play(0, 3, c.pitch);
        dsp(0x00, c.volume);
        dsp(0x01, c.volume);
        for (int i = 0; i < 4; i++) mix_frames(kDspRate, 535, c.linear);
        EXPECT_EQ(voice(0).position, 0u);
        EXPECT_EQ(voice(0).current, 0x1024);
        EXPECT_EQ(sfc_dsp_peek(0x7C), 0);
    }
}

TEST(SfcMixer, NoiseVoicesPlayTheNoiseTableAtTheFlgRate) {
    SoundUnit unit;
    samples();
    dsp(0x6C, 31);     // 32100 / (32 - 31) Hz
    dsp(0x3D, 0x01);
    play(0, 0);
    ASSERT_EQ(voice(0).noise, 1u);
    const std::vector<int16_t> out = mix_frames(kDspRate, 200, false);
    const int16_t* n = sfc_dsp_noise();
    for (int f = 1; f < 200; f++) EXPECT_EQ(left(out, f), int16_t((2000 * n[f]) >> 12)) << f;
    dsp(0x6C, 0);      // 32100 / 32 Hz: a new noise value every 32 frames
    const size_t before = voice(0).position;
    mix_frames(kDspRate, 321, false);   // 1003 Hz: 10.03 samples
    EXPECT_EQ(voice(0).position, before + 10);
}

TEST(SfcEcho, RepliesThroughAKnownFilter) {
    // At 32100 Hz the taps are one frame apart and equal FIR 0-6. A burst of
    // 15 frames of 2000 returns 535 frames later: 2000 x (64, 64 + 32, ...,
    // 32) x 32 / 16384 x 400 / 256.
    SoundUnit unit;
    samples();
    echo_only({64, 32});
    play(0, 1);
    const std::vector<int16_t> out = mix_calls(kDspRate, 535, 3, false);
    for (int f = 0; f < 3 * 535; f++) {
        const int expected = f == 536 ? 390 : (f >= 537 && f <= 550) ? 585 : f == 551 ? 195 : 0;
        ASSERT_EQ(left(out, f), expected) << f;
        ASSERT_EQ(out[size_t(2 * f + 1)], expected) << f;
    }
}

TEST(SfcEcho, FeedbackRepeatsTheEchoWithTheSameDelay) {
    SoundUnit unit;
    samples();
    echo_only({64, 32}, 64);
    play(0, 1);
    const std::vector<int16_t> out = mix_calls(kDspRate, 535, 3, false);
    EXPECT_EQ(left(out, 536), 390);
    EXPECT_EQ(left(out, 1070), 0);
    EXPECT_EQ(left(out, 1071), 23);   // the echo of 250 x 64 / 128 = 125
    EXPECT_EQ(left(out, 1072), 48);
}

TEST(SfcEcho, DelayIsEdlPlusOneSixtiethsOfASecond) {
    struct Case { int delay, first_frame; };
    for (Case c : {Case{0, 368}, Case{15, 5873}}) {
        SCOPED_TRACE(c.delay);
        SoundUnit unit;
        samples();
        echo_only({127}, 0, c.delay);
        play(0, 0);
        const std::vector<int16_t> out = mix_calls(22050, 368, 17, false);
        int first = -1;
        for (int f = 0; f < 17 * 368 && first < 0; f++) {
            if (left(out, f) != 0) first = f;
        }
        EXPECT_EQ(first, c.first_frame);   // the voice is heard from frame 1 on
    }
}

TEST(SfcEcho, TheFilterSpansFiveTapsAt22050HzAndTenAt44100Hz) {
    // Eight taps of 16 on a steady 2000: 2000 x 16 x N x 32 / 16384 x 400 / 256.
    struct Case { int rate, steady; };
    for (Case c : {Case{22050, 487}, Case{44100, 976}}) {
        SCOPED_TRACE(c.rate);
        SoundUnit unit;
        samples();
        echo_only({16, 16, 16, 16, 16, 16, 16, 16});
        play(0, 0);
        const int frames = c.rate / 60;
        const std::vector<int16_t> out = mix_calls(c.rate, frames, 3, false);
        for (int f = frames + 20; f < 3 * frames; f++) ASSERT_EQ(left(out, f), c.steady) << f;
    }
}

TEST(SfcEcho, TakesTheEchoVoicesAloneWhateverTheirPlace) {
    // Four loud voices (14000 each on the plain path): the output saturates,
    // the echo ring holds the sum of the two echo voices only.
    struct Case { int eon; };
    for (Case c : {Case{0x0A}, Case{0x05}, Case{0x06}, Case{0x09}}) {
        SCOPED_TRACE(c.eon);
        SoundUnit unit;
        samples();
        for (int v = 0; v < 4; v++) play(v, 2);
        dsp(0x2C, 32);
        dsp(0x3C, 32);
        dsp(0x0F, 127);
        dsp(0x4D, c.eon);
        const std::vector<int16_t> out = mix_calls(kDspRate, 535, 2, false);
        EXPECT_EQ(left(out, 100), 32767);
        EXPECT_EQ(left(out, 535 + 100), 32767);
        sfc_sound_set_setting(69, 0);
        const std::vector<int16_t> echo = mix_frames(kDspRate, 535, false);
        const int64_t filtered = int64_t(28000) * 127 * 32 / 16384;
        EXPECT_EQ(left(echo, 100), filtered * 400 / 256);
    }
}

TEST(SfcEcho, SoftenedVolumes) {
    struct Case { int in, out; };
    for (Case c : {Case{0, 0}, Case{32, 32}, Case{33, 32}, Case{127, 79}, Case{-32, -32}, Case{-33, -32}, Case{-128, -80}}) {
        EXPECT_EQ(sfc_dsp_soften_volume(c.in), c.out) << c.in;
    }
}

TEST(SfcSoundSettings, SwitchVoicesMainOutputAndEcho) {
    SoundUnit unit;
    EXPECT_EQ(sfc_sound_get_setting(60), 0);
    EXPECT_EQ(sfc_sound_get_setting(73), 0);
    for (int id = 61; id <= 71; id++) EXPECT_EQ(sfc_sound_get_setting(id), 1) << id;
    EXPECT_EQ(sfc_sound_get_setting(72), 32100);
    sfc_sound_set_setting(60, 5);
    sfc_sound_set_setting(73, 5);
    EXPECT_EQ(sfc_sound_get_setting(60), 0);
    EXPECT_EQ(sfc_sound_get_setting(73), 0);

    samples();
    play(0, 0);
    play(1, 0);
    dsp(0x2C, 32);
    dsp(0x3C, 32);
    dsp(0x0F, 127);
    dsp(0x4D, 0x01);
    mix_frames(kDspRate, 535, false);
    // Voice 1 off: skipped, and it stands still.
    sfc_sound_set_setting(62, 0);
    const uint32_t pos1 = voice(1).position, pos0 = voice(0).position;
    std::vector<int16_t> out = mix_frames(kDspRate, 535, false);
    EXPECT_EQ(voice(1).position, pos1);
    EXPECT_NE(voice(0).position, pos0);
    const int16_t voice0_and_echo = left(out, 100);
    EXPECT_EQ(voice0_and_echo, 2000 + 775);   // 2000 x 127 x 32 / 16384 = 496, x 400 / 256
    // Main off: the echo alone.
    sfc_sound_set_setting(69, 0);
    out = mix_frames(kDspRate, 535, false);
    EXPECT_EQ(left(out, 100), 775);
    // Echo off: silent, and the echo position stands still.
    sfc_sound_set_setting(70, 0);
    const uint32_t echo_pos = sfc_dsp_state()->echo_pos;
    out = mix_frames(kDspRate, 535, false);
    for (int16_t s : out) EXPECT_EQ(s, 0);
    EXPECT_EQ(sfc_dsp_state()->echo_pos, echo_pos);
}

TEST(SfcMixer, FillsExactlyTheRequestedFrames) {
    SoundUnit unit;
    samples();
    play(0, 0);
    std::vector<int16_t> buf(736 + 8, 0x5555);
    SoundRequest req;
    req.buffer = buf.data();
    req.rate = 22050;
    req.frames = 368;
    for (int i = 0; i < 2; i++) EXPECT_EQ(sfc_dsp_mix(&req), 0);
    EXPECT_NE(buf[735], 0x5555);
    for (size_t i = 736; i < buf.size(); i++) EXPECT_EQ(buf[i], 0x5555) << i;
}

TEST(SfcMixer, OddHostRatesGiveSilenceOrClampedWork) {
    // At the highest rate 1200 frames last half a microsecond: the plain
    // path holds the first sample, the interpolation has not left 0 yet.
    struct Case { int32_t rate; bool sound; bool sound_linear; };
    for (Case c : {Case{0, false, false}, Case{-44100, false, false}, Case{1, true, true}, Case{59, true, true},
                   Case{2000000, true, true}, Case{INT32_MAX, true, false}}) {
        SCOPED_TRACE(c.rate);
        for (bool linear : {false, true}) {
            SCOPED_TRACE(linear);
            SoundUnit unit;
            samples();
            echo_only({127, 127, 127, 127, 127, 127, 127, 127}, 127, 15);
            sfc_sound_set_setting(69, 1);
            play(0, 0);
            const std::vector<int16_t> out = mix_calls(c.rate, 400, 3, linear);
            bool heard = false;
            for (int16_t s : out) heard = heard || s != 0;
            EXPECT_EQ(heard, linear ? c.sound_linear : c.sound);
            if (!c.sound) {
                EXPECT_EQ(voice(0).position, 0u);   // no rate: nothing moves
            }
        }
    }
}

TEST(SfcMixer, AFrameWithoutARequestStillPlaysItsSamples) {
    SoundUnit unit;
    samples();
    play(0, 3);   // two blocks, then the end
    EXPECT_EQ(sfc_dsp_peek(0x7C), 0);
    sfc_dsp_idle_frame();   // 368 frames at 22050 Hz: 535 source samples
    EXPECT_EQ(sfc_dsp_peek(0x7C), 0x01);
    EXPECT_EQ(voice(0).current, 0);

    // With a request in the frame the frame end adds nothing.
    dsp(0x4C, 0x01);
    sfc_dsp_read(0x7C);
    mix_frames(22050, 100, true);
    const uint32_t pos = voice(0).position;
    sfc_dsp_idle_frame();
    EXPECT_EQ(voice(0).position, pos);
    sfc_dsp_idle_frame();
    EXPECT_NE(voice(0).position, pos);
}

}  // namespace
