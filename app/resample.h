// app/resample.h - the resampling voice shared by the sound units: a source
// of samples played at the host rate with an 8.24 fixed-point phase, a
// volume that ramps one step per output frame toward its target, optional
// interpolation, and addition into the interleaved stereo buffer of a
// SoundRequest (and, for an echo, into a second ring).
//
// A unit keeps its own fields (they are its state section) and copies them
// into a ResampleVoice for a mix. The ways the units differ are compile-time
// details of a ResampleMode, so that each mixes in a loop that holds no test
// of what cannot change, and gives the samples it always gave:
//
//   plain      every frame adds cur (volume x the sample at pos) >> plain_shift
//   linear     prev -> cur by the top weight_bits of the phase:
//              (prev x (W - w) + cur x w) >> out_shift, W = 1 << weight_bits
//              (or divided, rounding toward zero, with `truncate`)
//   edge       cur, blended from prev only during the step in which the
//              source moved on: w = phase x 16 / max(step / 16, 1),
//              prev + ((cur - prev) x w >> 8)
//   ahead      the sample at pos -> the one after it by phase bits 16-23,
//              then x volume / 256 (rounding toward zero); prev and cur
//              are not used
//
// Per output frame: the volume steps toward its target (RAMP_BEFORE), the
// value is added (wrapping or clamped to -32767..32767), phase += step, the
// volume steps (RAMP_AFTER) and cur is taken again, then for each whole
// source sample passed: pos advances (wrapping by the mask), prev := cur,
// the hook sees the new pos (it may decode into the source, or stop the
// voice), and cur := volume x the sample at pos. Volumes are chosen so that
// volume x sample x 2^weight_bits stays within 31 bits. The echo takes the
// same values and the same addition as the buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

struct ResampleVoice {
    uint32_t pos = 0;       // index into the source, below its length
    uint32_t mask = 0;      // source length - 1 (a power of two; 0 for a single value)
    uint64_t phase = 0;     // fraction of pos, 24 bits (more after a stop)
    uint64_t step = 0;      // source samples per output frame, 8.24
    int32_t vol[2] = {};    // volume now, left and right (mono: [0])
    int32_t target[2] = {};  // where a ramp leads, one unit per output frame
    int32_t prev[2] = {};   // volume x the sample before pos, as it was taken
    int32_t cur[2] = {};    // volume x the sample at pos
    int32_t last[2] = {};   // what the last mixed frame added (with keep_last)
};

// Where the frames go: buf holds two int16 per frame (left first). With an
// echo, each frame is also added into the ring `echo` at sample index
// (echo_pos + 2 x frame) AND echo_mask, and the one after for the right.
struct ResampleOut {
    int16_t* buf = nullptr;
    int16_t* echo = nullptr;
    uint32_t echo_pos = 0;
    uint32_t echo_mask = 0;
};

enum ResampleInterp : uint8_t { RESAMPLE_PLAIN, RESAMPLE_LINEAR, RESAMPLE_EDGE, RESAMPLE_AHEAD };
enum ResampleRamp : uint8_t { RESAMPLE_FIXED, RESAMPLE_RAMP_BEFORE, RESAMPLE_RAMP_AFTER };
enum ResampleAdd : uint8_t { RESAMPLE_WRAP, RESAMPLE_CLAMP };

struct ResampleMode {
    ResampleInterp interp = RESAMPLE_PLAIN;
    ResampleRamp ramp = RESAMPLE_FIXED;   // FIXED: the volume stays, the target is not used
    ResampleAdd add = RESAMPLE_WRAP;
    bool mono = false;       // one volume; the same value goes to both sides
    bool echo = false;       // add into ResampleOut::echo as well
    bool discard = false;    // add nothing: the voice (and its hook) only moves
    uint8_t weight_bits = 8;  // linear
    uint8_t out_shift = 8;    // linear
    bool truncate = false;    // linear: divide by 1 << out_shift instead of shifting
    uint8_t plain_shift = 0;  // plain
    bool keep_last = false;   // keep what the last frame added in ResampleVoice::last
};

constexpr uint64_t RESAMPLE_ONE = uint64_t(1) << 24;   // one source sample in the phase

// The step for a source of `source_rate` samples per second at `host_rate`
// Hz: source_rate x 2^24 / host_rate in floating point, truncated, and no
// more than max_step; 0 for a host rate of 0 or less.
uint64_t resample_step(double source_rate, int32_t host_rate, uint64_t max_step);

// A new note: the step changed by more than `factor` either way.
inline bool resample_jump(uint64_t step, uint64_t last_step, uint32_t factor) {
    return factor * step < last_step || step > factor * last_step;
}

// pos and phase after `frames` output frames, with nothing mixed and no hook.
void resample_skip(ResampleVoice& v, int32_t frames);

// One smoothing pass over a mixed buffer: each sample becomes the mean of
// itself and the unfiltered sample before it on its side, rounding toward
// zero; `last` carries the last unfiltered left and right sample from one
// buffer to the next.
void resample_smooth(int16_t* buf, int32_t frames, int32_t last[2]);

// cur := volume x the sample at pos, before the first frame of a mix.
template <typename S>
void resample_begin(ResampleVoice& v, const S* src) {
    v.cur[0] = v.vol[0] * int32_t(src[v.pos]);
    v.cur[1] = v.vol[1] * int32_t(src[v.pos]);
}

struct ResampleNoHook {
    constexpr bool operator()(uint32_t) const { return false; }
};

namespace resample_detail {

template <ResampleMode M>
inline int16_t add(int16_t to, int32_t value) {
    if constexpr (M.add == RESAMPLE_CLAMP) return int16_t(std::clamp(to + value, -32767, 32767));
    else return int16_t(uint16_t(to) + uint16_t(value));
}

// One side's output for a frame.
template <ResampleMode M, typename S>
inline int32_t value(int32_t prev, int32_t cur, int32_t vol, uint64_t phase, uint64_t step, uint32_t div,
                     const S* src, uint32_t pos, uint32_t mask) {
    constexpr int32_t kWeights = 1 << M.weight_bits;
    if constexpr (M.interp == RESAMPLE_PLAIN) {
        return cur >> M.plain_shift;
    } else if constexpr (M.interp == RESAMPLE_LINEAR) {
        const int32_t w = int32_t((phase >> (24 - M.weight_bits)) & uint64_t(kWeights - 1));
        if constexpr (M.truncate) return (prev * (kWeights - w) + cur * w) / (1 << M.out_shift);
        else if constexpr (M.out_shift == M.weight_bits) return prev + (((cur - prev) * w) >> M.out_shift);
        else return (prev * (kWeights - w) + cur * w) >> M.out_shift;
    } else if constexpr (M.interp == RESAMPLE_EDGE) {
        if (phase >= step) return cur;
        // The source moved on during the last step: blend the edge.
        const int32_t w = int32_t((uint32_t(phase) * 16) / div);
        return prev + (((cur - prev) * w) >> 8);
    } else {
        const int32_t a = int32_t((phase >> 16) & 0xFF);
        const int32_t x = int32_t(src[pos]) * (256 - a) + int32_t(src[(pos + 1) & mask]) * a;
        return x * vol / 256;
    }
}

inline int32_t toward(int32_t vol, int32_t target) { return vol + (vol < target) - (vol > target); }

// Frames [i, n) with the volume ramping (kRamp: at most until it has reached
// its target) or standing; the frame after the last one mixed.
template <ResampleMode M, bool kRamp, typename S, typename Hook>
int32_t run(ResampleVoice& v, const S* src, const ResampleOut& out, int32_t i, int32_t n, Hook& hook,
            bool& stopped_out) {
    constexpr bool kStereo = !M.mono;
    const uint32_t mask = v.mask;
    const uint64_t step = v.step;
    uint32_t pos = v.pos;
    uint64_t phase = v.phase;
    int32_t vl = v.vol[0], vr = v.vol[1];
    const int32_t tl = v.target[0], tr = v.target[1];
    int32_t pl = v.prev[0], pr = v.prev[1], cl = v.cur[0], cr = v.cur[1];
    [[maybe_unused]] int32_t ll = 0, lr = 0;
    if constexpr (kRamp) {
        int32_t span = std::abs(tl - vl);
        if constexpr (kStereo) span = std::max(span, std::abs(tr - vr));
        n = std::min(n, i + span);
    }
    [[maybe_unused]] const uint32_t div = std::max<uint32_t>(uint32_t(step / 16), 1);
    int16_t* const buf = out.buf;
    [[maybe_unused]] int16_t* const echo = out.echo;
    [[maybe_unused]] const uint32_t echo_pos = out.echo_pos, echo_mask = out.echo_mask;
    bool stopped = false;
    auto ramp = [&] {
        vl = toward(vl, tl);
        cl = vl * int32_t(src[pos]);
        if constexpr (kStereo) {
            vr = toward(vr, tr);
            cr = vr * int32_t(src[pos]);
        }
    };
    for (; i < n; i++) {
        if constexpr (kRamp && M.ramp == RESAMPLE_RAMP_BEFORE) ramp();
        const int32_t left = value<M>(pl, cl, vl, phase, step, div, src, pos, mask);
        const int32_t right = kStereo ? value<M>(pr, cr, vr, phase, step, div, src, pos, mask) : left;
        if constexpr (M.keep_last) {
            ll = left;
            lr = right;
        }
        if constexpr (!M.discard) {
            buf[2 * i] = add<M>(buf[2 * i], left);
            buf[2 * i + 1] = add<M>(buf[2 * i + 1], right);
            if constexpr (M.echo) {
                const uint32_t e = echo_pos + 2 * uint32_t(i);
                echo[e & echo_mask] = add<M>(echo[e & echo_mask], left);
                echo[(e + 1) & echo_mask] = add<M>(echo[(e + 1) & echo_mask], right);
            }
        }
        phase += step;
        if constexpr (kRamp && M.ramp == RESAMPLE_RAMP_AFTER) ramp();
        while (phase >= RESAMPLE_ONE) {
            phase -= RESAMPLE_ONE;
            pos = (pos + 1) & mask;
            pl = cl;
            if constexpr (kStereo) pr = cr;
            if (hook(pos)) {
                stopped = true;
                break;
            }
            cl = vl * int32_t(src[pos]);
            if constexpr (kStereo) cr = vr * int32_t(src[pos]);
        }
        if (stopped) {
            i++;
            break;
        }
    }
    stopped_out = stopped;
    v.pos = pos;
    v.phase = phase;
    v.vol[0] = vl;
    v.vol[1] = vr;
    v.prev[0] = pl;
    v.prev[1] = pr;
    v.cur[0] = cl;
    v.cur[1] = cr;
    if constexpr (M.keep_last) {
        v.last[0] = ll;
        v.last[1] = lr;
    }
    return i;
}

}  // namespace resample_detail

// Mixes n frames of the voice from `src` into `out`. `hook`(pos) runs at
// every source sample passed, after pos has moved and before its sample is
// read; true stops the voice there. The result is the number of frames
// mixed: n, or fewer when the hook stopped the voice (the frame in which it
// stopped counts).
template <ResampleMode M, typename S, typename Hook = ResampleNoHook>
int32_t resample_mix(ResampleVoice& v, const S* src, const ResampleOut& out, int32_t n, Hook hook = {}) {
    bool stopped = false;
    int32_t i = 0;
    if constexpr (M.ramp != RESAMPLE_FIXED) {
        if (v.vol[0] != v.target[0] || (!M.mono && v.vol[1] != v.target[1]))
            i = resample_detail::run<M, true>(v, src, out, 0, n, hook, stopped);
    }
    if (!stopped && i < n) i = resample_detail::run<M, false>(v, src, out, i, n, hook, stopped);
    return i;
}
