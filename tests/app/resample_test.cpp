// tests/app/resample_test.cpp - the resampling voice of the console kit:
// each interpolation against outputs worked out by hand, the two ramp
// orders, wrapping and clamped addition, the hook that stops a voice or
// decodes into its source, the echo ring, and the step, skip and smoothing
// helpers.
#include <gtest/gtest.h>

#include <vector>

#include "app/resample.h"

namespace {

// Steps are fractions of a source sample: at kHalf a sample lasts two output frames, at kQuarter
// four. The source has four entries to match the default mask of 3.
constexpr uint64_t kHalf = RESAMPLE_ONE / 2, kQuarter = RESAMPLE_ONE / 4;
const int8_t kWave[4] = {10, 20, -30, 40};

// The position is wrapped with the mask, so the source needs mask + 1 entries, a power of two. The
// targets equal the volumes, so nothing ramps unless a test changes them.
ResampleVoice voice(uint64_t step, int32_t vol, uint32_t mask = 3) {
    ResampleVoice v;
    v.mask = mask;
    v.step = step;
    v.vol[0] = v.vol[1] = vol;
    v.target[0] = v.target[1] = vol;
    return v;
}

// The left samples of n frames mixed into a buffer filled with `fill`; the
// right ones must be equal to them.
template <ResampleMode M, typename Hook = ResampleNoHook>
std::vector<int> left(ResampleVoice v, const int8_t* src, int n, int16_t fill = 0, Hook hook = {}) {
    // Two samples for each frame, left then right. The voice is a copy, so a test that wants to
    // look at its state afterwards must call resample_mix itself.
    std::vector<int16_t> buf(size_t(2 * n), fill);
    resample_begin(v, src);
    // The count returned must be n, so a hook passed in here may decode but must not stop the
    // voice.
    EXPECT_EQ(resample_mix<M>(v, src, ResampleOut{buf.data()}, n, hook), n);
    std::vector<int> l;
    for (int i = 0; i < n; i++) {
        l.push_back(buf[size_t(2 * i)]);
        EXPECT_EQ(buf[size_t(2 * i + 1)], buf[size_t(2 * i)]) << i;
    }
    return l;
}

TEST(Resample, EachInterpolationGivesItsSamples) {
    constexpr ResampleMode kPlain{};
    constexpr ResampleMode kLinear{.interp = RESAMPLE_LINEAR};
    constexpr ResampleMode kTruncated{.interp = RESAMPLE_LINEAR, .truncate = true};
    // In the edge case the third frame is at phase 1/2 of a 3/4 step, about two thirds of the way
    // from 10 to 20, which gives 16. The fourth is one third of the way from 20 to -30, giving 3.
    // The fifth has phase 0 and still gives the sample before, -30.
    constexpr ResampleMode kEdge{.interp = RESAMPLE_EDGE};
    constexpr ResampleMode kAhead{.interp = RESAMPLE_AHEAD, .mono = true};
    constexpr ResampleMode kFour{.interp = RESAMPLE_LINEAR, .weight_bits = 4, .out_shift = 6};
    constexpr ResampleMode kShifted{.plain_shift = 2};
    struct Case {
        const char* what;
        std::vector<int> got, want;
    };
    // The linear rows start at 0 because a fresh voice has silence before its first sample. In the
    // shifted row the scaled samples 30, 60, -90 and 120 are divided by 4 and rounded down, so
    // -22.5 becomes -23.
    const Case cases[] = {
        {"plain: each sample for as long as it lasts", left<kPlain>(voice(kHalf, 1), kWave, 8),
         {10, 10, 20, 20, -30, -30, 40, 40}},
        {"plain, shifted", left<kShifted>(voice(RESAMPLE_ONE, 3), kWave, 4), {7, 15, -23, 30}},
        // Weights 0, 64, 128, 192 of each pair; the last one, -17.5, is
        // rounded down.
        {"linear from the sample before", left<kLinear>(voice(kQuarter, 1), kWave, 12),
         {0, 2, 5, 7, 10, 12, 15, 17, 20, 7, -5, -18}},
        {"linear, rounding toward zero", left<kTruncated>(voice(kQuarter, 1), kWave, 12),
         {0, 2, 5, 7, 10, 12, 15, 17, 20, 7, -5, -17}},
        // 4-bit weights (phase bits 20-23) and another scale: (prev x (16 - k)
        // + cur x k) >> 6 with k = 0, 4, 8, 12.
        {"linear, four weight bits", left<kFour>(voice(kQuarter, 16), kWave, 8), {0, 10, 20, 30, 40, 50, 60, 70}},
        // Step 3/4: the blend covers only the step after the source moved on.
        {"edge", left<kEdge>(voice(3 * kQuarter, 1), kWave, 6), {0, 10, 16, 3, -30, 40}},
        // Sample at pos to the next one, x volume 3 / 256, toward zero.
        {"ahead", left<kAhead>(voice(kQuarter, 3), kWave, 8), {30, 37, 45, 52, 60, 22, -15, -52}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Resample, VolumesRampBeforeOrAfterEachFrame) {
    static constexpr ResampleMode kAfter{.ramp = RESAMPLE_RAMP_AFTER};
    static constexpr ResampleMode kBefore{.ramp = RESAMPLE_RAMP_BEFORE};
    static constexpr ResampleMode kFixed{};
    // The array is static so that the lambdas below can use it without a capture; a lambda with a
    // capture would not convert to the plain function pointer in Case.
    static const int8_t ten[4] = {10, 10, 10, 10};
    struct Case {
        const char* what;
        // The mode is a template argument, fixed when compiling, so each row brings its own
        // function instead of a mode value.
        int (*mix)(ResampleVoice&, int16_t*);
        std::vector<int> l, r;
    };
    const Case cases[] = {
        {"after", [](ResampleVoice& v, int16_t* b) { return resample_mix<kAfter>(v, ten, ResampleOut{b}, 5); },
         {0, 10, 20, 30, 30}, {0, -10, -20, -20, -20}},
        {"before", [](ResampleVoice& v, int16_t* b) { return resample_mix<kBefore>(v, ten, ResampleOut{b}, 5); },
         {10, 20, 30, 30, 30}, {-10, -20, -20, -20, -20}},
        {"fixed: the target is not used",
         [](ResampleVoice& v, int16_t* b) { return resample_mix<kFixed>(v, ten, ResampleOut{b}, 5); },
         {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResampleVoice v = voice(RESAMPLE_ONE, 0);
        // The volumes start at 0 and move by 1 a frame, left up to 3 and right down to -2. Ramping
        // after the frame makes the first one silent; ramping before it gives 10 and -10 at once.
        v.target[0] = 3;
        v.target[1] = -2;
        resample_begin(v, ten);
        std::vector<int16_t> buf(10, 0);
        EXPECT_EQ(c.mix(v, buf.data()), 5);
        std::vector<int> l, r;
        for (int i = 0; i < 5; i++) {
            l.push_back(buf[size_t(2 * i)]);
            r.push_back(buf[size_t(2 * i + 1)]);
        }
        EXPECT_EQ(l, c.l);
        EXPECT_EQ(r, c.r);
        // Only the rows that ramp end with a non-zero left sample. Their volumes must stop exactly
        // at the targets, also when the two sides get there at different frames.
        if (c.l.back() != 0) {
            EXPECT_EQ(v.vol[0], 3);
            EXPECT_EQ(v.vol[1], -2);
        }
    }
}

// 32760 + 10 is 32770, which wraps to -32766 or is clamped to 32767; the second sample, -10, stays
// in range and is the same both ways. The negative volume mirrors this at the low end, where the
// clamp stops at -32767 and not at -32768.
TEST(Resample, AdditionWrapsOrClamps) {
    constexpr ResampleMode kWrap{};
    constexpr ResampleMode kClamp{.add = RESAMPLE_CLAMP};
    const int8_t up_down[2] = {10, -10};
    EXPECT_EQ(left<kWrap>(voice(RESAMPLE_ONE, 1, 1), up_down, 2, 32760), (std::vector<int>{-32766, 32750}));
    EXPECT_EQ(left<kClamp>(voice(RESAMPLE_ONE, 1, 1), up_down, 2, 32760), (std::vector<int>{32767, 32750}));
    EXPECT_EQ(left<kWrap>(voice(RESAMPLE_ONE, -1, 1), up_down, 2, -32760), (std::vector<int>{32766, -32750}));
    EXPECT_EQ(left<kClamp>(voice(RESAMPLE_ONE, -1, 1), up_down, 2, -32760), (std::vector<int>{-32767, -32750}));
}

TEST(Resample, TheHookSeesEverySampleAndMayStopOrDecode) {
    constexpr ResampleMode kPlain{};
    const int8_t count[8] = {1, 2, 3, 4, 5, 6, 7, 8};

    // A stream that has run out at index 3: the frame that reaches it is the last.
    ResampleVoice v = voice(RESAMPLE_ONE, 1, 7);
    resample_begin(v, count);
    std::vector<int16_t> buf(16, 99);
    // The hook runs when the voice moves to a new position, before the sample there is read. The
    // third frame is already mixed when position 3 is reached, so 3 frames are counted and the
    // rest of the buffer keeps its 99.
    EXPECT_EQ(resample_mix<kPlain>(v, count, ResampleOut{buf.data()}, 8, [](uint32_t pos) { return pos == 3; }), 3);
    EXPECT_EQ(buf, (std::vector<int16_t>{100, 100, 101, 101, 102, 102, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99}));
    EXPECT_EQ(v.pos, 3u);
    EXPECT_EQ(v.prev[0], 3);
    EXPECT_EQ(v.cur[0], 3) << "the sample at the end is never read";

    // A source decoded as the voice reaches it, two samples a frame.
    int8_t ring[4] = {};
    std::vector<uint32_t> seen;
    auto decode = [&](uint32_t pos) {
        seen.push_back(pos);
        ring[pos] = int8_t(10 * (pos + 1));
        return false;
    };
    // Entry 0 is read by resample_begin before the hook has decoded it, hence the first 0. Each
    // frame then moves two positions: 1 and 2 give 30, 3 and 0 give 10. The move after the last
    // frame also calls the hook, so four frames make eight calls.
    EXPECT_EQ(left<kPlain>(voice(2 * RESAMPLE_ONE, 1), ring, 4, 0, decode), (std::vector<int>{0, 30, 10, 30}));
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 0, 1, 2, 3, 0}));

    // Discarded output: the buffer stays, the voice and its hook move on.
    constexpr ResampleMode kSilent{.discard = true};
    seen.clear();
    // A new voice is set up because left worked on its own copy; the eight calls expected below
    // are as many as with real output.
    v = voice(2 * RESAMPLE_ONE, 1);
    resample_begin(v, ring);
    std::vector<int16_t> quiet(8, 7);
    EXPECT_EQ(resample_mix<kSilent>(v, ring, ResampleOut{quiet.data()}, 4, decode), 4);
    EXPECT_EQ(quiet, std::vector<int16_t>(8, 7));
    EXPECT_EQ(seen.size(), 8u);
}

TEST(Resample, EchoRingAndMonoAndLastFrame) {
    constexpr ResampleMode kEcho{.echo = true};
    const int8_t five[1] = {5};
    // With step 0 and mask 0 the voice stays on its single sample, so each frame gives the same
    // pair and only the ring index moves.
    ResampleVoice v = voice(0, 1, 0);
    v.vol[1] = 2;
    resample_begin(v, five);
    std::vector<int16_t> buf(6, 0), ring(8, 0);
    // The last two values are the ring's starting index and its mask, both in samples. Three
    // frames fill 6, 7, 0, 1, 2 and 3, so 4 and 5 must stay 0.
    resample_mix<kEcho>(v, five, ResampleOut{buf.data(), ring.data(), 6, 7}, 3);
    EXPECT_EQ(buf, (std::vector<int16_t>{5, 10, 5, 10, 5, 10}));
    EXPECT_EQ(ring, (std::vector<int16_t>{5, 10, 5, 10, 0, 0, 5, 10})) << "from sample 6 on, wrapping at 8";

    // Mono takes the left volume for both sides; keep_last keeps the last output.
    constexpr ResampleMode kMonoLast{.interp = RESAMPLE_AHEAD, .mono = true, .keep_last = true};
    v = voice(kQuarter, 3);
    // A right volume this far off would show at once if mono mode used it.
    v.vol[1] = 100;
    std::vector<int16_t> two(10, 0);
    resample_mix<kMonoLast>(v, kWave, ResampleOut{two.data()}, 5);
    EXPECT_EQ(two, (std::vector<int16_t>{30, 30, 37, 37, 45, 45, 52, 52, 60, 60}));
    EXPECT_EQ(v.last[0], 60);
}

TEST(Resample, StepSkipAndJump) {
    struct Step {
        double source;
        int32_t host;
        uint64_t max, want;
    };
    // The step is the ratio of the rates times RESAMPLE_ONE, with the fraction dropped: 1 / 3
    // gives 5592405. A ratio of 62.5 stays under the cap, one of about 3613 is held at it, and a
    // host rate of zero or less gives 0 and no division.
    for (const Step& s : {Step{22050, 44100, ~0ull, kHalf}, Step{44100, 44100, ~0ull, RESAMPLE_ONE},
                          Step{1, 3, ~0ull, 5592405}, Step{500000, 8000, 0xFF000000u, 1048576000},
                          Step{3612672, 1000, 0xFF000000u, 0xFF000000u}, Step{1000, 0, ~0ull, 0},
                          Step{1000, -5, ~0ull, 0}, Step{0, 44100, ~0ull, 0}}) {
        EXPECT_EQ(resample_step(s.source, s.host, s.max), s.want) << s.source << " at " << s.host;
    }

    // Skipping lands where mixing would.
    constexpr ResampleMode kSilent{.discard = true};
    const int8_t wave32[32] = {};
    for (uint64_t step : {uint64_t(0), kQuarter, 3 * kQuarter, RESAMPLE_ONE + 12345, 37 * RESAMPLE_ONE + 1}) {
        for (int frames : {1, 7, 735}) {
            ResampleVoice a = voice(step, 1, 31), b = a;
            // Starting near the end of the 32 entries and at an uneven phase brings in both the
            // wrap and the carry. Seven quarter steps add 1.75 to phase 0x123456, which moves the
            // position from 29 to 30 and leaves phase 0xD23456.
            a.pos = b.pos = 29;
            a.phase = b.phase = 0x123456;
            resample_skip(a, frames);
            // The skip gets no source at all, and the discarding mix gets an empty output, so the
            // voice state is the only thing to compare.
            resample_mix<kSilent>(b, wave32, ResampleOut{}, frames);
            EXPECT_EQ(a.pos, b.pos) << step << " x " << frames;
            EXPECT_EQ(a.phase, b.phase) << step << " x " << frames;
        }
    }

    struct Jump {
        uint64_t step, last;
        uint32_t factor;
        bool jump;
    };
    // A jump needs more than the factor in either direction, so exact multiples do not count: 50 x
    // 2 is still 100, while 49 x 2 = 98 falls short, and 201 is above 200. With no step before,
    // any sound counts as a jump, as 5 after 0 shows.
    for (const Jump& j : {Jump{100, 100, 2, false}, Jump{50, 100, 2, false}, Jump{49, 100, 2, true},
                          Jump{200, 100, 2, false}, Jump{201, 100, 2, true}, Jump{34, 100, 3, false},
                          Jump{33, 100, 3, true}, Jump{301, 100, 3, true}, Jump{5, 0, 2, true}}) {
        EXPECT_EQ(resample_jump(j.step, j.last, j.factor), j.jump) << j.step << " after " << j.last;
    }
}

TEST(Resample, SmoothingTakesTheMeanWithTheUnfilteredSampleBefore) {
    int32_t last[2] = {2, 4};
    std::vector<int16_t> a = {10, 20, 30, 40, -5, -7};
    // The third frame's left is (-5 + 30) / 2 = 12, with the original 30 and not the 20 already
    // written over it, so the filter must save each input before replacing it.
    resample_smooth(a.data(), 3, last);
    EXPECT_EQ(a, (std::vector<int16_t>{6, 12, 20, 30, 12, 16}));
    EXPECT_EQ(last[0], -5);
    EXPECT_EQ(last[1], -7);
    std::vector<int16_t> b = {-10, -1};   // carried on, rounding toward zero
    // Goes on from the -5 and -7 kept in last: (-10 - 5) / 2 is -7.5 and becomes -7, so a buffer
    // may be smoothed in pieces without a break between them.
    resample_smooth(b.data(), 1, last);
    EXPECT_EQ(b, (std::vector<int16_t>{-7, -4}));
}

}  // namespace
