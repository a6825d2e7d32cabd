// sfc/dsp.cpp - the sound DSP. Not a per-sample model: the register file
// with the side effects of its writes, BRR blocks decoded into each voice's
// 32-sample ring when the mixer enters a new half of it, envelopes stepped
// once per scanline, and a mixer that resamples the eight voices straight to
// the host rate once per frame, with an echo of its own (an FIR filter over
// a 64 K-sample ring, resampled to the host rate) instead of the echo area
// in the sound RAM.
#include "sfc/dsp.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "app/audio.h"
#include "app/mach.h"
#include "app/resample.h"
#include "app/section.h"
#include "app/util.h"
#include "sfc/apu.h"
#include "sfc/spc.h"

namespace {

// Most lines move an envelope's time only: the clock keeps, per voice, the
// line total its env_time was last brought up to and how it moves until its
// next real step, so that a line steps only the voices that are due. Not part
// of the state: env_time is brought up to date whenever it is looked at.
enum EnvelopeRun : uint8_t {
    kEnvGrows,      // env_time grows by each line's time; a step is due once it passes 0
    kEnvHeld,       // rate 0 or direct GAIN: nothing moves until a register or key changes
    kEnvReleased,   // released to level 0: env_time wraps by the release step, level stays 0
};

struct SfcEnvelopeClock {
    int64_t total = 0;                  // envelope time of every line so far
    int64_t next = INT64_MIN;           // the least of `due`
    int64_t base[SFC_VOICES] = {};      // total when env_time was last brought up to date
    int64_t due[SFC_VOICES] = {};       // the voice steps on the first line that takes total past this
    EnvelopeRun run[SFC_VOICES] = {};
};

struct SfcDsp {
    SfcDspState s;
    int16_t noise[SFC_NOISE_LENGTH];
    int16_t echo[SFC_ECHO_LENGTH];
    int32_t mix_prev[2];   // last unaveraged output frame (rates of 40000 Hz and more)
    SfcEnvelopeClock env;
};

SfcDsp dsp;

// A sound request since the last frame end: the mix may be the audio
// thread's, the frame end is the main thread's.
std::atomic<int32_t> request_seen{0};

// Global registers; voice registers are x0-x9 and xF with x the voice.
enum {
    kMvolL = 0x0C, kMvolR = 0x1C, kEvolL = 0x2C, kEvolR = 0x3C,
    kKon = 0x4C, kKof = 0x5C, kFlg = 0x6C, kEndx = 0x7C,
    kEfb = 0x0D, kNon = 0x3D, kEon = 0x4D, kDir = 0x5D, kEdl = 0x7D,
};

// Envelope step lengths in milliseconds.
constexpr uint32_t kAttackMs[16] = {4100, 2600, 1500, 1000, 640, 380, 260, 160, 96, 64, 40, 24, 16, 10, 6, 2};
constexpr uint32_t kDecayMs[8] = {1200, 740, 440, 290, 180, 110, 74, 37};
constexpr uint32_t kRateMs[32] = {0,   4100, 3100, 2600, 2000, 1500, 1300, 1000, 770, 640, 510,
                                  380, 320,  260,  190,  160,  130,  96,   80,   64,  48,  40,
                                  32,  24,   20,   16,   12,   10,   8,    6,    4,   2};
constexpr int32_t kLinesPerMs = 262;           // step lengths are ms x 262 in envelope time
constexpr int32_t kEnvelopeGrowth = 1066;      // 1000 x 64 / 60 per scanline
constexpr int32_t kEnvelopeGrowthHalf = 533;   // at double speed with the tempo kept
constexpr int32_t kReleaseStep = 524;
constexpr int32_t kLevelMax = 0x7FFF;

// BRR prediction filters, in 1/64: newest sample, the one before (as held),
// then the same two taken as 16-bit values.
constexpr int32_t kBrrFilters[4][4] = {{0, 0, 0, 0}, {0, 0, 60, 0}, {122, 0, 0, -60}, {115, 0, 0, -52}};

constexpr int32_t kEchoScale = 400;     // echo output gain in 1/256
constexpr int kTaps = 20;               // resampled FIR taps (host rates below 80250 Hz need fewer)
constexpr uint32_t kMaxStep = 0x7F000000;   // what the state section's previous step can hold
constexpr uint64_t kMaxEchoStep = 1000000000000000;   // host rates of 1 Hz and less
constexpr uint32_t kMaxFrequency = 500000;
constexpr int32_t kIdleRate = 22050, kIdleFrames = 368;

// Limits of what the mixer and the envelopes ever hold, for loaded states.
constexpr int32_t kMaxVolume = 2048;               // |MVOL x VOL x level / 256 / 1024| <= 2032
constexpr int32_t kMaxLast = kMaxVolume * 32768;
constexpr int32_t kMaxEnvTime = 1 << 21;           // above the longest step, 4100 ms x 262

inline int16_t low16(int64_t v) { return int16_t(uint16_t(uint64_t(v))); }
inline int16_t sat16(int64_t v) { return int16_t(v > 32767 ? 32767 : v < -32767 ? -32767 : v); }

inline uint32_t ram8(uint32_t a) { return spc_memory.ram[a & 0xFFFF]; }
inline uint32_t ram16(uint32_t a) { return ram8(a) | ram8(a + 1) << 8; }

uint32_t dsp_clock() {
    const int c = sfc_sound_get_setting(72);
    return c > 0 ? uint32_t(c) : 1;
}

void fill_noise() {
    for (auto& n : dsp.noise) n = low16((int32_t(util_rand(256)) - 128) * 256);
}

void reset_voice(int v) {
    dsp.s.voice[v] = SfcVoice{};
    for (int i = 0; i < SFC_RING_LENGTH; i++) dsp.s.ring[v][i] = int16_t(i < 16 ? -4096 : 4096);
}

// ---------------------------------------------------------------------------
// The envelope clock.

static_assert(kEnvelopeGrowthHalf > kReleaseStep, "a released voice steps on every line");

// Brings voice v's env_time up to the lines so far and has it step on the
// next line: before anything reads or changes its envelope.
void envelope_catch_up(int v) {
    SfcVoice& vc = dsp.s.voice[v];
    SfcEnvelopeClock& k = dsp.env;
    const int64_t lines_time = k.total - k.base[v];
    if (k.run[v] == kEnvGrows) {
        vc.env_time = int32_t(vc.env_time + lines_time);
    } else if (k.run[v] == kEnvReleased) {
        // Each line took whole release steps until the time was 0 or less.
        int64_t t = vc.env_time + lines_time;
        if (t > 0) t -= kReleaseStep * ((t + kReleaseStep - 1) / kReleaseStep);
        vc.env_time = int32_t(t);
    }
    k.run[v] = kEnvGrows;
    k.base[v] = k.total;
    k.due[v] = INT64_MIN;
    k.next = INT64_MIN;
}

void envelope_catch_up_all() {
    for (int v = 0; v < SFC_VOICES; v++) envelope_catch_up(v);
}

// Every voice stepping on the next line, env_time as it stands.
void envelope_clock_restart() {
    dsp.env = SfcEnvelopeClock{};
    for (int64_t& d : dsp.env.due) d = INT64_MIN;
}

// ---------------------------------------------------------------------------
// The mixer. Each voice goes through the kit's resampling voice: an 8.24
// step from its source to the host rate, added with saturation into the
// output and, for echo voices, into the echo ring.
//   plain         each source sample held, (volume x sample) >> 12; the
//                 first frame keeps the volume the call before ended with
//   interpolated  linear between the previous and the current source sample
//                 in 16 steps of the phase, >> 15 (twice the plain level),
//                 the volumes moving by 1 per frame after each frame
//   idle          the interpolated voice, adding nothing: a frame without a
//                 sound request

enum MixKind { kMixPlain, kMixLinear, kMixIdle };

constexpr ResampleMode kPlain{.interp = RESAMPLE_PLAIN, .add = RESAMPLE_CLAMP, .plain_shift = 12};
constexpr ResampleMode kPlainEcho{.interp = RESAMPLE_PLAIN, .add = RESAMPLE_CLAMP, .echo = true, .plain_shift = 12};
constexpr ResampleMode kLinear{.interp = RESAMPLE_LINEAR, .ramp = RESAMPLE_RAMP_AFTER, .add = RESAMPLE_CLAMP,
                               .weight_bits = 4, .out_shift = 15};
constexpr ResampleMode kLinearEcho{.interp = RESAMPLE_LINEAR, .ramp = RESAMPLE_RAMP_AFTER, .add = RESAMPLE_CLAMP,
                                   .echo = true, .weight_bits = 4, .out_shift = 15};
constexpr ResampleMode kIdle{.interp = RESAMPLE_LINEAR, .ramp = RESAMPLE_RAMP_AFTER, .discard = true,
                             .weight_bits = 4, .out_shift = 15};

// A voice entering a new half of its ring decodes the next BRR block there,
// before the sample at that position is read.
struct NextBlock {
    int voice;
    bool operator()(uint32_t pos) const {
        if ((pos & 15) == 0) sfc_dsp_decode_brr(voice, pos);
        return false;
    }
};

// One voice into `out`, and into its echo ring when `echo`; a voice that is
// silent or at a step of 9 or less keeps all its fields (it does not
// advance). True when it added to the output.
bool mix_voice(int v, const ResampleOut& out, int32_t frames, int32_t rate, MixKind kind, uint32_t clock, bool echo) {
    SfcDspState& s = dsp.s;
    SfcVoice& vc = s.voice[v];
    const uint8_t* r = s.regs + 16 * v;
    const uint32_t pitch = r[2] | uint32_t(r[3] & 0x3F) << 8;
    const int32_t env = vc.level >> 8;
    const int32_t tl = int32_t(int8_t(s.regs[kMvolL])) * int8_t(r[0]) * env / 1024;
    const int32_t tr = int32_t(int8_t(s.regs[kMvolR])) * int8_t(r[1]) * env / 1024;
    uint64_t freq = vc.noise ? clock / (32 - (s.regs[kFlg] & 31)) : uint64_t(pitch) * clock / 4096;
    if (freq > kMaxFrequency) freq = kMaxFrequency;
    const uint64_t step = resample_step(double(freq), rate, kMaxStep);

    const int16_t* src = vc.noise ? dsp.noise : s.ring[v];
    ResampleVoice rv;
    rv.mask = (vc.noise ? SFC_NOISE_LENGTH : SFC_RING_LENGTH) - 1;
    rv.pos = vc.position & rv.mask;
    rv.phase = uint32_t(vc.phase) & 0xFFFFFF;
    rv.step = step;
    rv.vol[0] = vc.ramp_left;   // the sample at the start carries the volume the call before ended with
    rv.vol[1] = vc.ramp_right;
    resample_begin(rv, src);
    rv.target[0] = tl;
    rv.target[1] = tr;
    rv.prev[0] = vc.last_left;
    rv.prev[1] = vc.last_right;
    const NextBlock hook{v};
    if (kind == kMixPlain) {
        if ((tl == 0 && tr == 0) || step <= 9) return false;
        rv.vol[0] = tl;
        rv.vol[1] = tr;
        if (echo) resample_mix<kPlainEcho>(rv, src, out, frames, hook);
        else resample_mix<kPlain>(rv, src, out, frames, hook);
    } else {
        // A pitch jump by more than a factor of two takes the new volumes at once.
        if (resample_jump(step, uint32_t(vc.prev_step), 2)) {
            rv.vol[0] = tl;
            rv.vol[1] = tr;
        }
        if (rv.vol[0] == 0 && rv.vol[1] == 0 && tl == 0 && tr == 0) {
            vc.last_left = vc.last_right = 0;
            return false;
        }
        if (step <= 9) return false;
        if (kind == kMixIdle) resample_mix<kIdle>(rv, src, out, frames, hook);
        else if (echo) resample_mix<kLinearEcho>(rv, src, out, frames, hook);
        else resample_mix<kLinear>(rv, src, out, frames, hook);
        vc.last_left = rv.prev[0];
        vc.last_right = rv.prev[1];
    }
    vc.prev_step = int32_t(step);
    vc.phase = int32_t(rv.phase);
    vc.position = rv.pos;
    vc.ramp_left = rv.vol[0];
    vc.ramp_right = rv.vol[1];
    return kind != kMixIdle;
}

// The eight FIR coefficients resampled to the host rate, one DSP sample
// apart; the weight is measured against the host step. Returns the count.
int tap_table(int32_t* taps, int32_t rate, uint32_t clock) {
    const uint8_t* regs = dsp.s.regs;
    auto fir = [regs](int t) { return int64_t(int8_t(regs[16 * t + 0x0F])); };
    const int64_t e = int64_t(resample_step(double(clock), rate, kMaxEchoStep));
    const int64_t e4 = (e >> 4) > 0 ? (e >> 4) : 1;
    int64_t phase = 0, a = fir(0), b = fir(1);
    int t = 1;
    for (int k = 0;; k++) {
        const int64_t q = 16 * phase / e4;
        taps[k] = int32_t(((256 - q) * a + q * b) >> 8);
        phase += e;
        while (phase > 0xFFFFFF && t <= 8) {
            phase -= 0x1000000;
            t++;
            a = b;
            b = t <= 7 ? fir(t) : 0;
        }
        if (t > 8) return k;
        if (k + 1 == kTaps) return kTaps;   // rates of 80250 Hz and more: the first taps only
    }
}

// The echo filter of one call: its taps, each one host frame further back,
// and the same taps laid out for sums over a window of kWindow frames
// (left and right interleaved, the oldest first), which the compiler turns
// into multiply-adds of 16-bit pairs.
constexpr int kWindow = 24;
static_assert(kTaps <= kWindow);

struct EchoFilter {
    int32_t taps[kTaps];
    int n = 0;
    bool narrow = false;   // every tap within 16 bits and every sum within 32
    int16_t left[2 * kWindow] = {};
    int16_t right[2 * kWindow] = {};
};

// The filter's sums for the frame at echo position p: left from p, right
// from p + 1, tap j from j frames back. W is the window the taps fit in (0:
// the sums are taken one tap at a time).
template <int W>
inline void echo_sums(const EchoFilter& f, uint32_t p, int64_t& al, int64_t& ar) {
    constexpr uint32_t kMask = SFC_ECHO_LENGTH - 1;
    const uint32_t at = p & kMask;
    if constexpr (W > 0) {
        if (at >= 2 * uint32_t(W - 1) && at < kMask) {   // the window does not wrap
            const int16_t* e = dsp.echo + at - 2 * (W - 1);
            const int16_t* wl = f.left + 2 * (kWindow - W);
            const int16_t* wr = f.right + 2 * (kWindow - W);
            int32_t l = 0, r = 0;
            for (int k = 0; k < 2 * W; k++) {
                l += e[k] * wl[k];
                r += e[k] * wr[k];
            }
            al = l;
            ar = r;
            return;
        }
    }
    al = ar = 0;
    for (int j = 0; j < f.n; j++) {
        al += int64_t(dsp.echo[(p - 2 * uint32_t(j)) & kMask]) * f.taps[j];
        ar += int64_t(dsp.echo[(p + 1 - 2 * uint32_t(j)) & kMask]) * f.taps[j];
    }
}

template <int W>
void echo_frames(int16_t* out, int32_t frames, const EchoFilter& f, int64_t vl, int64_t vr, int64_t fb,
                 uint32_t echo_w) {
    constexpr uint32_t kMask = SFC_ECHO_LENGTH - 1;
    SfcDspState& s = dsp.s;
    for (int32_t i = 0; i < frames; i++) {
        int64_t al, ar;
        echo_sums<W>(f, s.echo_pos, al, ar);
        al = vl * al / 16384;
        ar = vr * ar / 16384;
        const uint32_t w = echo_w + 2 * uint32_t(i);
        out[2 * i] = sat16(out[2 * i] + al * kEchoScale / 256);
        out[2 * i + 1] = sat16(out[2 * i + 1] + ar * kEchoScale / 256);
        dsp.echo[w & kMask] = sat16(dsp.echo[w & kMask] + fb * al / 128);
        dsp.echo[(w + 1) & kMask] = sat16(dsp.echo[(w + 1) & kMask] + fb * ar / 128);
        s.echo_pos += 2;
    }
}

// True when it added to the output.
bool run_echo(int16_t* out, int32_t frames, int32_t rate, uint32_t clock, uint32_t echo_w) {
    SfcDspState& s = dsp.s;
    EchoFilter f;
    f.n = tap_table(f.taps, rate, clock);
    const int64_t vl = sfc_dsp_soften_volume(int8_t(s.regs[kEvolL]));
    const int64_t vr = sfc_dsp_soften_volume(int8_t(s.regs[kEvolR]));
    const int64_t fb = int8_t(s.regs[kEfb]);
    // Without echo volumes or taps the filter gives 0: nothing is heard or
    // fed back, only the position moves.
    bool silent = vl == 0 && vr == 0;
    if (!silent) silent = std::all_of(f.taps, f.taps + f.n, [](int32_t t) { return t == 0; });
    if (silent) {
        s.echo_pos += 2 * uint32_t(frames);
        return false;
    }
    // Every echo sample is within 16 bits.
    int64_t reach = 0;
    f.narrow = true;
    for (int j = 0; j < f.n; j++) {
        reach += std::abs(int64_t(f.taps[j]));
        f.narrow &= f.taps[j] >= -32768 && f.taps[j] <= 32767;
    }
    f.narrow &= reach * 32768 <= INT32_MAX;
    for (int j = 0; j < f.n; j++) {
        const int k = kWindow - 1 - j;
        f.left[2 * k] = f.right[2 * k + 1] = int16_t(f.taps[j]);
    }
    if (!f.narrow) echo_frames<0>(out, frames, f, vl, vr, fb, echo_w);
    else if (f.n <= 8) echo_frames<8>(out, frames, f, vl, vr, fb, echo_w);
    else if (f.n <= 16) echo_frames<16>(out, frames, f, vl, vr, fb, echo_w);
    else echo_frames<kWindow>(out, frames, f, vl, vr, fb, echo_w);
    return true;
}

// The n samples of `buf` into the echo ring from `at`, wrapping.
void copy_to_echo(const int16_t* buf, uint32_t at, uint32_t n) {
    at &= SFC_ECHO_LENGTH - 1;
    const uint32_t first = std::min<uint32_t>(n, SFC_ECHO_LENGTH - at);
    std::memcpy(dsp.echo + at, buf, first * sizeof(int16_t));
    std::memcpy(dsp.echo, buf + first, (n - first) * sizeof(int16_t));
}

// One call's worth of sound into `out` (frames x 2 samples, cleared by the
// caller); the idle kind only moves the voices, with no output and no echo.
void mix(int16_t* out, int32_t frames, int32_t rate, MixKind kind) {
    SfcDspState& s = dsp.s;
    const uint32_t clock = dsp_clock();
    const uint32_t delay = ((s.regs[kEdl] & 15u) + 1) * uint32_t(rate / 60);
    ResampleOut o;
    o.buf = out;
    o.echo = dsp.echo;
    o.echo_pos = s.echo_pos + 2 * delay;
    o.echo_mask = SFC_ECHO_LENGTH - 1;
    const uint64_t n = 2 * uint64_t(frames);
    // The echo voices ahead of the first voice without echo add into the
    // echo ring exactly what they add into the output, from the same zeros:
    // the ring then takes a copy of the output instead.
    bool echo_copy = kind != kMixIdle && n <= SFC_ECHO_LENGTH;
    if (kind != kMixIdle && !echo_copy) {
        for (uint64_t i = 0; i < n && i < SFC_ECHO_LENGTH; i++) dsp.echo[(o.echo_pos + i) & o.echo_mask] = 0;
    }
    bool added = false;
    for (int v = 0; v < SFC_VOICES; v++) {
        if (!sfc_sound_get_setting(61 + v)) continue;
        if (echo_copy && !s.voice[v].echo) {
            copy_to_echo(out, o.echo_pos, uint32_t(n));
            echo_copy = false;
        }
        added |= mix_voice(v, o, frames, rate, kind, clock, s.voice[v].echo && !echo_copy);
    }
    if (kind == kMixIdle) return;
    if (echo_copy) copy_to_echo(out, o.echo_pos, uint32_t(n));
    if (!sfc_sound_get_setting(69)) std::memset(out, 0, size_t(n) * sizeof(int16_t));
    if (sfc_sound_get_setting(70)) added |= run_echo(out, frames, rate, clock, o.echo_pos);
    // Smoothing silence from silence leaves it as it is.
    if (!added && dsp.mix_prev[0] == 0 && dsp.mix_prev[1] == 0) return;
    if (rate >= 40000) resample_smooth(out, frames, dsp.mix_prev);
}

}  // namespace

// ---------------------------------------------------------------------------
// Registers, key on and off, BRR, envelopes.

uint8_t sfc_dsp_read(uint8_t reg) {
    AudioLock lock;
    reg &= 0x7F;
    const uint8_t v = dsp.s.regs[reg];
    if (reg == kEndx) dsp.s.regs[kEndx] = 0;
    return v;
}

uint8_t sfc_dsp_peek(uint8_t reg) {
    AudioLock lock;
    return dsp.s.regs[reg & 0x7F];
}

void sfc_dsp_write(uint8_t reg, uint8_t value) {
    reg &= 0x7F;
    if (reg >= 0x70) util_trace("DSP Write %02X <- %02X at %04X\n", reg, value, spc_get_pc());
    AudioLock lock;
    SfcDspState& s = dsp.s;
    switch (reg & 0x0F) {
    case 0x04: {   // SRCN: the new sample's start and loop; the playing block goes on
        SfcVoice& vc = s.voice[reg >> 4];
        const uint32_t e = (uint32_t(s.regs[kDir]) * 256 + uint32_t(value) * 4) & 0xFFFF;
        vc.start = uint16_t(ram16(e));
        vc.loop = uint16_t(ram16(e + 2));
        s.regs[reg] = value;
        return;
    }
    case 0x05:   // ADSR and GAIN: the envelope looks at them on the next line
    case 0x06:
    case 0x07: envelope_catch_up(reg >> 4); break;
    case 0x08:   // ENVX and OUTX are the envelope's
    case 0x09: return;
    default: break;
    }
    switch (reg) {
    case kKon:
        // Stored first, so that a sample ending in its first block clears its bit.
        s.regs[kKon] = value;
        for (int v = 0; v < SFC_VOICES; v++) {
            if ((value >> v) & 1) sfc_dsp_key_on(v);
        }
        return;
    case kKof:
        for (int v = 0; v < SFC_VOICES; v++) {
            if ((value >> v) & 1) sfc_dsp_key_off(v);
        }
        s.regs[kKof] = value;
        return;
    case kNon: {
        // Keyed voices whose source changes start again from their sample.
        s.regs[kNon] = value;
        const uint32_t changed = (value ^ s.prev_non) & s.regs[kKon];
        s.prev_non = value;
        for (int v = 0; v < SFC_VOICES; v++) {
            if ((changed >> v) & 1) sfc_dsp_key_on(v);
        }
        return;
    }
    case kEon:
        for (int v = 0; v < SFC_VOICES; v++) s.voice[v].echo = (value >> v) & 1;
        s.regs[kEon] = value;
        return;
    case kEndx: return;
    default: s.regs[reg] = value; return;
    }
}

void sfc_dsp_key_on(int v) {
    AudioLock lock;
    envelope_catch_up(v & 7);
    SfcDspState& s = dsp.s;
    SfcVoice& vc = s.voice[v & 7];
    const uint8_t* r = s.regs + 16 * (v & 7);
    const uint32_t e = (uint32_t(s.regs[kDir]) * 256 + uint32_t(r[4]) * 4) & 0xFFFF;
    vc.noise = (s.regs[kNon] >> (v & 7)) & 1;
    vc.position = 0;
    vc.start = uint16_t(ram16(e));
    vc.loop = uint16_t(ram16(e + 2));
    vc.current = vc.start;
    vc.adsr1 = r[5];
    vc.adsr2 = r[6];
    vc.gain = r[7];
    vc.env_phase = 0;
    vc.env_time = 2;
    if (vc.adsr1 & 0x80) {
        vc.level = 0;
    } else {
        const uint32_t kind = vc.gain >> 5;
        vc.level = kind < 4 ? int32_t(vc.gain) * 256 : kind < 6 ? kLevelMax : 0;
    }
    vc.history[0] = vc.history[1] = vc.history[2] = vc.history[3] = 0;
    sfc_dsp_decode_brr(v & 7, 0);
    vc.active = 1;
    s.regs[kKof] &= uint8_t(~(1u << (v & 7)));
}

void sfc_dsp_key_off(int v) {
    AudioLock lock;
    envelope_catch_up(v & 7);
    SfcDspState& s = dsp.s;
    s.voice[v & 7].active = 0;
    s.voice[v & 7].env_time = 0;
    s.regs[kKon] &= uint8_t(~(1u << (v & 7)));
    s.regs[kEndx] |= uint8_t(1u << (v & 7));
}

void sfc_dsp_voice_end(int v) {
    AudioLock lock;
    SfcDspState& s = dsp.s;
    s.regs[kKon] &= uint8_t(~(1u << (v & 7)));
    s.regs[kKof] &= uint8_t(~(1u << (v & 7)));
    s.regs[kEndx] |= uint8_t(1u << (v & 7));
}

namespace {

// The 16 samples of the block at `a` into the ring from w with filter F, the
// history in h1 (newest) and h2; returns the last nibble. The prediction
// wraps as 32-bit arithmetic, its second part from the low 16 bits of the
// history.
template <int F>
int32_t brr_samples(uint32_t a, uint32_t shift, int16_t* ring, uint32_t w, int32_t& h1, int32_t& h2) {
    constexpr uint32_t c0 = uint32_t(kBrrFilters[F][0]), c1 = uint32_t(kBrrFilters[F][1]);
    constexpr int32_t c2 = kBrrFilters[F][2], c3 = kBrrFilters[F][3];
    int32_t n1 = h1, n2 = h2, nibble = 0;
    for (uint32_t i = 0; i < 8; i++) {
        const uint32_t byte = ram8(a + 1 + i);
        for (uint32_t half = 0; half < 2; half++) {
            nibble = int32_t(half ? byte & 15 : byte >> 4);
            nibble = (nibble ^ 8) - 8;
            const int32_t t1 = int32_t(uint32_t(n1) * c0 + uint32_t(n2) * c1) / 64;
            const int32_t t2 = (int32_t(int16_t(uint16_t(n1))) * c2 + int32_t(int16_t(uint16_t(n2))) * c3) / 64;
            int32_t x = t1 + t2 + int16_t(uint16_t(uint32_t(nibble) << shift));
            if (x >= 32768 && x <= 32895) x = 32767;
            else if (x >= -32895 && x <= -32768) x = -32767;
            ring[w & (SFC_RING_LENGTH - 1)] = low16(x);
            n2 = n1;
            n1 = x;
            w++;
        }
    }
    h1 = n1;
    h2 = n2;
    return nibble;
}

}  // namespace

// A 9-byte block: the header (shift, filter, loop and end flags) and eight
// bytes of two nibbles, high first. Reads wrap inside the 64 KB. The history
// keeps the full decoded value; a stray one wraps as 32-bit arithmetic.
void sfc_dsp_decode_brr(int v, uint32_t w) {
    AudioLock lock;
    SfcVoice& vc = dsp.s.voice[v & 7];
    int16_t* ring = dsp.s.ring[v & 7];
    const uint32_t a = vc.current;
    if (a == 0 || !spc_memory.ram) {
        for (uint32_t k = 0; k < 16; k++) ring[(w + k) & (SFC_RING_LENGTH - 1)] = 0;
        vc.history[0] = vc.history[1] = vc.history[2] = 0;
        return;
    }
    const uint32_t h = ram8(a);
    int32_t h1 = vc.history[1], h2 = vc.history[2], nibble = 0;
    switch ((h >> 2) & 3) {
    case 0: nibble = brr_samples<0>(a, h >> 4, ring, w, h1, h2); break;
    case 1: nibble = brr_samples<1>(a, h >> 4, ring, w, h1, h2); break;
    case 2: nibble = brr_samples<2>(a, h >> 4, ring, w, h1, h2); break;
    default: nibble = brr_samples<3>(a, h >> 4, ring, w, h1, h2); break;
    }
    vc.history[0] = nibble;
    vc.history[1] = h1;
    vc.history[2] = h2;
    if (h & 1) {
        if (h & 2) {
            vc.current = vc.loop;
        } else {
            sfc_dsp_voice_end(v & 7);
            vc.current = 0;
        }
    } else {
        vc.current = uint16_t(a + 9);
    }
}

namespace {

// One line of voice v's envelope.
void step_envelope(int v, int32_t grow) {
    SfcDspState& s = dsp.s;
    SfcVoice& vc = s.voice[v];
    uint8_t* r = s.regs + 16 * v;
    int32_t level = vc.level, time = vc.env_time + grow;
    if (!vc.active) {
        while (time > 0) {
            level -= 1024;
            time -= kReleaseStep;
        }
    } else if (vc.adsr1 & 0x80) {
        const int32_t attack = int32_t(kAttackMs[vc.adsr1 & 15]) * kLinesPerMs;
        const int32_t decay = int32_t(kDecayMs[(vc.adsr1 >> 4) & 7] / 9) * kLinesPerMs;
        const int32_t sustain = int32_t(kRateMs[vc.adsr2 & 31]) * kLinesPerMs;
        const int32_t sustain_level = (int32_t(vc.adsr2) * 128) | 0xFFF;
        switch (vc.env_phase) {
        case 0:
            while (time > 0) {
                level += 1024;
                time -= attack;
            }
            if (level > kLevelMax) {
                level = kLevelMax;
                time = 0;
                vc.env_phase = 1;
            }
            break;
        case 1:
            while (time > 0) {
                level -= (level + 128) >> 8;
                time -= decay;
            }
            if (level <= sustain_level) {
                level = sustain_level;
                time = 0;
                vc.env_phase = 2;
            }
            break;
        default:
            if (sustain == 0) {
                time = 0;
            } else {
                while (time > 0) {
                    level -= (level + 128) >> 8;
                    time -= sustain;
                }
            }
            break;
        }
    } else {
        // GAIN: the direct kinds act only at key on; a rate of 0 holds.
        const int32_t g = int32_t(kRateMs[vc.gain & 31]) * kLinesPerMs;
        const uint32_t kind = vc.gain >> 5;
        if (kind < 4 || g == 0) {
            time = 0;
        } else {
            while (time > 0) {
                switch (kind) {
                case 4: level -= 1024; break;
                case 5: level -= (level + 128) >> 8; break;
                case 6: level += 1024; break;
                default: level += level > 0x5FFF ? 256 : 1024; break;
                }
                time -= g;
            }
        }
    }
    // A changed envelope register takes effect from the next scanline.
    if (vc.adsr1 != r[5] || vc.adsr2 != r[6] || vc.gain != r[7]) {
        time = 0;
        vc.adsr1 = r[5];
        vc.adsr2 = r[6];
        vc.gain = r[7];
    }
    vc.level = level < 0 ? 0 : level > kLevelMax ? kLevelMax : level;
    vc.env_time = time;
    r[8] = r[9] = uint8_t(vc.level >> 8);
}

// How voice v's envelope runs from here (its env_time just brought up to
// the line total): which lines change more than its time.
void envelope_schedule(int v) {
    const SfcVoice& vc = dsp.s.voice[v];
    SfcEnvelopeClock& k = dsp.env;
    k.base[v] = k.total;
    k.run[v] = kEnvGrows;
    k.due[v] = k.total - vc.env_time;   // the line that takes env_time past 0
    bool held = false;
    if (!vc.active) {
        if (vc.level == 0 && vc.env_time > -kReleaseStep && vc.env_time <= 0) k.run[v] = kEnvReleased;
    } else if (vc.adsr1 & 0x80) {
        const int32_t sustain_level = (int32_t(vc.adsr2) * 128) | 0xFFF;
        if (vc.env_phase == 1 && vc.level <= sustain_level) k.due[v] = INT64_MIN;   // the decay ends
        held = vc.env_phase >= 2 && kRateMs[vc.adsr2 & 31] == 0;
    } else {
        held = (vc.gain >> 5) < 4 || kRateMs[vc.gain & 31] == 0;
    }
    if (held && vc.env_time == 0) k.run[v] = kEnvHeld;
    if (k.run[v] != kEnvGrows) k.due[v] = INT64_MAX;
}

}  // namespace

void sfc_dsp_step_envelopes() {
    const int32_t grow = (sfc_sound_get_setting(71) && mach_short_chunk_now()) ? kEnvelopeGrowthHalf : kEnvelopeGrowth;
    SfcEnvelopeClock& k = dsp.env;
    const int64_t before = k.total;
    k.total += grow;
    if (k.total <= k.next) return;   // no voice's envelope moves but for its time
    AudioLock lock;
    int64_t next = INT64_MAX;
    for (int v = 0; v < SFC_VOICES; v++) {
        if (k.total > k.due[v]) {
            // Its time up to the line before, then the line itself.
            SfcVoice& vc = dsp.s.voice[v];
            vc.env_time = int32_t(vc.env_time + (before - k.base[v]));
            step_envelope(v, grow);
            envelope_schedule(v);
        }
        next = std::min(next, k.due[v]);
    }
    k.next = next;
}

// ---------------------------------------------------------------------------
// Mixing entries.

int sfc_dsp_soften_volume(int x) {
    if (x >= -32 && x <= 32) return x;
    return x < 0 ? x / 2 - 16 : x / 2 + 16;
}

int sfc_dsp_mix(SoundRequest* req) {
    if (!req || !req->buffer || req->frames <= 0) return 0;
    AudioLock lock;
    std::memset(req->buffer, 0, size_t(req->frames) * 2 * sizeof(int16_t));
    // Without a host rate there is nothing to resample to: silence, and the
    // frame end runs the voices as for a frame without a request.
    if (req->rate <= 0) return 0;
    request_seen.store(1, std::memory_order_relaxed);
    mix(req->buffer, req->frames, req->rate, req->linear ? kMixLinear : kMixPlain);
    return 0;
}

void sfc_dsp_idle_frame() {
    if (request_seen.exchange(0, std::memory_order_relaxed)) return;
    AudioLock lock;
    mix(nullptr, kIdleFrames, kIdleRate, kMixIdle);
}

// ---------------------------------------------------------------------------
// Reset and state.

void sfc_dsp_reset() {
    AudioLock lock;
    std::memset(dsp.s.regs, 0, sizeof dsp.s.regs);
    for (int v = 0; v < SFC_VOICES; v++) reset_voice(v);
    dsp.s.prev_non = 0;
    fill_noise();
    std::memset(dsp.echo, 0, sizeof dsp.echo);
    dsp.s.echo_pos = 0;
    envelope_clock_restart();
}

void sfc_dsp_init() {
    AudioLock lock;
    dsp.mix_prev[0] = dsp.mix_prev[1] = 0;
    request_seen.store(0, std::memory_order_relaxed);
}

// The DSP's part of the "SUPER FAMICOM Sound" section, little-endian:
//   u8  registers $00-$7F
//   8 voice records of 141 bytes, voice 0 first:
//     u16 ring[32], u32 position, u16 start, u16 loop, u16 current block,
//     u32 history[4], u32 active, u32 previous NON (the same in every record),
//     u32 echo flag, u32 previous step, u32 phase, u32 ramp left, u32 ramp
//     right, u32 last left, u32 last right, u32 envelope level,
//     u8 ADSR1, u8 ADSR2, u8 GAIN (latched), u32 envelope phase, u32 envelope time
//   u32 echo position
// Signed values are stored as their 32-bit two's complement.
void sfc_dsp_save_state(SectionWriter* w) {
    envelope_catch_up_all();
    const SfcDspState& s = dsp.s;
    section_bytes(w, s.regs, sizeof s.regs);
    for (int v = 0; v < SFC_VOICES; v++) {
        const SfcVoice& vc = s.voice[v];
        uint16_t ring[SFC_RING_LENGTH];
        for (int i = 0; i < SFC_RING_LENGTH; i++) ring[i] = uint16_t(s.ring[v][i]);
        section_u16s(w, ring, SFC_RING_LENGTH);
        section_u32(w, vc.position);
        section_u16(w, vc.start);
        section_u16(w, vc.loop);
        section_u16(w, vc.current);
        for (int32_t h : vc.history) section_u32(w, uint32_t(h));
        section_u32(w, vc.active);
        section_u32(w, s.prev_non);
        section_u32(w, vc.echo);
        section_u32(w, uint32_t(vc.prev_step));
        section_u32(w, uint32_t(vc.phase));
        section_u32(w, uint32_t(vc.ramp_left));
        section_u32(w, uint32_t(vc.ramp_right));
        section_u32(w, uint32_t(vc.last_left));
        section_u32(w, uint32_t(vc.last_right));
        section_u32(w, uint32_t(vc.level));
        section_u8(w, vc.adsr1);
        section_u8(w, vc.adsr2);
        section_u8(w, vc.gain);
        section_u32(w, vc.env_phase);
        section_u32(w, uint32_t(vc.env_time));
    }
    section_u32(w, s.echo_pos);
}

int sfc_dsp_load_state(SectionReader* r, SfcDspState* out) {
    SfcDspState s;
    bool bad = false;
    auto in = [&bad](int32_t v, int32_t lo, int32_t hi) {
        if (v < lo || v > hi) bad = true;
        return v;
    };
    section_bytes(r, s.regs, sizeof s.regs);
    for (int v = 0; v < SFC_VOICES; v++) {
        SfcVoice& vc = s.voice[v];
        uint16_t ring[SFC_RING_LENGTH];
        section_u16s(r, ring, SFC_RING_LENGTH);
        for (int i = 0; i < SFC_RING_LENGTH; i++) s.ring[v][i] = int16_t(ring[i]);
        vc.position = section_read_u32(r) & (SFC_NOISE_LENGTH - 1);
        section_u16(r, &vc.start);
        section_u16(r, &vc.loop);
        section_u16(r, &vc.current);
        for (int32_t& h : vc.history) h = int32_t(section_read_u32(r));
        vc.active = uint32_t(in(int32_t(section_read_u32(r)), 0, 1));
        s.prev_non = section_read_u32(r) & 0xFF;
        vc.echo = uint32_t(in(int32_t(section_read_u32(r)), 0, 1));
        vc.prev_step = in(int32_t(section_read_u32(r)), 0, int32_t(kMaxStep));
        vc.phase = int32_t(section_read_u32(r) & 0xFFFFFF);
        vc.ramp_left = in(int32_t(section_read_u32(r)), -kMaxVolume, kMaxVolume);
        vc.ramp_right = in(int32_t(section_read_u32(r)), -kMaxVolume, kMaxVolume);
        vc.last_left = in(int32_t(section_read_u32(r)), -kMaxLast, kMaxLast);
        vc.last_right = in(int32_t(section_read_u32(r)), -kMaxLast, kMaxLast);
        vc.level = in(int32_t(section_read_u32(r)), 0, kLevelMax);
        section_u8(r, &vc.adsr1);
        section_u8(r, &vc.adsr2);
        section_u8(r, &vc.gain);
        vc.env_phase = uint32_t(in(int32_t(section_read_u32(r)), 0, 2));
        vc.env_time = in(int32_t(section_read_u32(r)), -kMaxEnvTime, kMaxEnvTime);
    }
    s.echo_pos = section_read_u32(r);
    if (bad) return -1;
    *out = s;
    return 0;
}

void sfc_dsp_set_state(const SfcDspState& s) {
    AudioLock lock;
    dsp.s = s;
    for (int v = 0; v < SFC_VOICES; v++) dsp.s.voice[v].noise = (s.regs[kNon] >> v) & 1;
    fill_noise();
    std::memset(dsp.echo, 0, sizeof dsp.echo);
    envelope_clock_restart();
}

// What the caller reads or changes there is seen by the next line's envelopes.
SfcDspState* sfc_dsp_state() {
    envelope_catch_up_all();
    return &dsp.s;
}
const int16_t* sfc_dsp_noise() { return dsp.noise; }
