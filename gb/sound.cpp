// gb/sound.cpp - the Game Boy's sound unit: NR10-NR52 and wave RAM
// (0xFF10-0xFF3F) set the parameters of five voices - the two squares (the
// first with its frequency sweep), the 32-step wave voice, the noise, and a
// fifth voice that plays as a stream the levels software writes to the
// volume registers in quick succession. Not a cycle-level model: lengths,
// envelopes and the sweep advance once per emulated frame, and each sound
// request resamples every voice's waveform to the host rate.
//
// Side A of the registers (NR50 bits 2-0, NR51 bits 0-3) is the SO1
// terminal, the right channel; side B (NR50 bits 6-4, NR51 bits 4-7) is SO2,
// the left one. The buffer takes left first.
//
// The SDL audio thread may mix while the CPU writes the registers: every
// change to what the mix reads is made under the framework's audio lock.
#include "gb/sound.h"

#include <algorithm>
#include <cstring>

#include "app/audio.h"
#include "app/fio.h"
#include "app/mach.h"
#include "app/resample.h"
#include "app/section.h"
#include "app/util.h"
#include "gb/cpu.h"
#include "gb/gb.h"
#include "gb/machine.h"

namespace {

constexpr int kVoices = 5;
constexpr int kSquare2 = 1, kWaveVoice = 2, kNoiseVoice = 3, kSampleVoice = 4;

// The seven waveforms, numbered as in the state section.
enum : uint32_t { kDuty0 = 0, kWaveSamples = 4, kNoise = 5, kRing = 6 };
constexpr uint32_t kShortLength = 32, kLongLength = 8192;
constexpr uint32_t kRingMask = kLongLength - 1;
constexpr uint32_t kOwnWaveform[kVoices] = {kDuty0, kDuty0, kWaveSamples, kNoise, kRing};

// Largest output of a voice: 2 x volume 15 x master level 7, and the fifth
// voice's fixed 630; waveform entries lie within -16..16.
constexpr int32_t kMaxAmp = 2 * 15 * 7;
constexpr int32_t kSampleAmp = 630;
constexpr int32_t kMaxEntry = 16;
// Entries per output sample are held here, so that the phase and the step
// stay within 31 bits at any host rate.
constexpr uint64_t kMaxStep = 0x7F000000;
// The envelope divider stays below 60 x its period 7, the sweep divider
// within two sweep periods below 0.
constexpr int32_t kMaxEnvAcc = 60 * 7 - 1;
constexpr int32_t kMinSweepAcc = 1 - 2 * 7;
// Noise divisor d << s at most 14 << 15.
constexpr int32_t kMinNoiseFrequency = 2048 - (14 << 15);
// Lengths in frames: NR11 t = 0 gives 16; NR31 = 0 gives 7680.
constexpr int32_t kMaxLength = 16, kMaxWaveLength = 256 * 30;
// Fifth voice: one ring entry per 20 clocks between two NR51 toggles.
constexpr int32_t kClocksPerEntry = 20, kMaxEventGap = 7999, kNearEvent = 100;
constexpr uint32_t kUnderrun = 29;   // this few entries waiting: silence

// One voice; the fields up to `sweep_shift` are the state section's, in
// its order.
struct GbVoice {
    uint32_t waveform;      // index of one of the seven waveforms
    uint32_t position;      // entry index, below the waveform's length
    uint32_t step;          // entries per output sample of the last mix, 8.24
    uint32_t phase;         // 24-bit fraction of the position
    int32_t length;         // frames left
    int32_t volume;         // 0-15
    int32_t amp_a, amp_b;   // output amplitudes at the end of the last mix
    int32_t prev_a, prev_b; // amplitude x the last entry, per side
    int32_t env_acc;
    int32_t sweep_acc;
    uint32_t on;            // 1; the wave voice follows NR30 bit 7
    uint32_t route_a, route_b;
    int32_t init_volume;    // NRx2 bits 7-4; the wave voice's output level
    int32_t frequency;      // 11 bits; noise: 2048 - divisor
    int32_t length_reload;
    uint32_t no_length;     // nonzero: the length counter stands
    int32_t env_period, env_dir;
    int32_t sweep_period, sweep_dir, sweep_shift;
    uint32_t prev_waveform; // the waveform of the last mix (not saved)
};

struct GbSound {
    uint32_t enable[kVoices] = {1, 1, 1, 1, 1};   // settings 38-42: not reset
    GbVoice voice[kVoices];
    uint32_t master_a, master_b;
    uint32_t reserved[2];       // only kept for the state section
    uint32_t ring_write;        // fifth voice: the next entry written
    uint32_t frame_toggle;
    int32_t event_time;         // CPU frame clock of the last NR51 toggle (0 at init, not reset)
    int32_t event_rest;         // clocks carried to the next toggle (0 at init, not reset)
    uint8_t regs[64];           // last byte written to 0xFF10-0xFF3F, by address AND 0x3F
    int8_t duty[4][kShortLength];
    int8_t wave[kShortLength];  // decoded wave RAM
    int8_t noise[kLongLength];
    int8_t ring[kLongLength];   // the fifth voice's levels
};

GbSound sound;

const int8_t* waveform_data(uint32_t w) {
    switch (w) {
    case kWaveSamples: return sound.wave;
    case kNoise: return sound.noise;
    case kRing: return sound.ring;
    default: return sound.duty[w & 3];
    }
}

uint32_t waveform_mask(uint32_t w) { return (w == kNoise || w == kRing ? kLongLength : kShortLength) - 1; }

// The register image after reset, as (address AND 0x3F, value).
constexpr uint8_t kResetRegs[][2] = {
    {0x10, 0x80}, {0x11, 0xBF}, {0x12, 0xF3}, {0x14, 0xBF}, {0x16, 0x3F}, {0x17, 0x00}, {0x19, 0xBF},
    {0x1A, 0x7F}, {0x1B, 0xFF}, {0x1C, 0x9F}, {0x1E, 0xFF}, {0x20, 0xFF}, {0x21, 0x00}, {0x22, 0x00},
    {0x23, 0xBF}, {0x24, 0x77}, {0x25, 0xF3}, {0x26, 0xF1},
};

// Everything but the voice switches and the NR51 toggle time. The image
// reads like a running machine, yet every voice starts at frequency 0.
void power_on() {
    GbSound& s = sound;
    for (const auto& r : kResetRegs) s.regs[r[0]] = r[1];
    static constexpr int kHigh[4] = {2, 4, 8, 12};
    for (int d = 0; d < 4; d++)
        for (uint32_t i = 0; i < kShortLength; i++) s.duty[d][i] = int8_t((i & 15) < uint32_t(kHigh[d]) ? 16 : -16);
    for (int i = 0; i < 32; i++) s.wave[i] = int8_t(i < 16 ? 2 * i - 16 : 48 - 2 * i);
    for (auto& n : s.noise) n = int8_t(int32_t(util_rand(32)) - 16);
    std::memset(s.ring, 0, sizeof s.ring);
    for (int v = 0; v < kVoices; v++) {
        GbVoice& x = s.voice[v];
        x = GbVoice{};
        x.waveform = x.prev_waveform = kOwnWaveform[v];
        x.length = 1;
        x.on = 1;
        x.route_a = x.route_b = 1;
        x.no_length = 3;
    }
    s.master_a = s.master_b = 7;
    s.reserved[0] = 0;
    s.reserved[1] = 256;
    s.ring_write = 0;
    s.frame_toggle = 0;
}

// ---------------------------------------------------------------------------
// Register writes.

// The fifth voice: x into the ring twice, then a 0 where the next goes.
void push(int32_t x) {
    GbSound& s = sound;
    s.ring[s.ring_write] = int8_t(x);
    s.ring[(s.ring_write + 1) & kRingMask] = int8_t(x);
    s.ring_write = (s.ring_write + 2) & kRingMask;
    s.ring[s.ring_write] = 0;
}

int32_t length_of(uint32_t v) { return int32_t(((64 - (v & 63)) * 60) >> 8) + 1; }

// NRx2: the envelope and the volume it starts from.
void write_envelope(GbVoice& x, uint32_t v) {
    x.init_volume = int32_t(v >> 4);
    x.env_dir = (v & 8) ? 1 : -1;
    x.env_period = int32_t(v & 7);
    x.volume = x.init_volume;
}

// NRx4: frequency bits 10-8 (not for the noise), the length switch and the
// trigger.
void write_control(GbVoice& x, uint32_t v, bool envelope, bool frequency) {
    if (frequency) x.frequency = (x.frequency & 0xFF) | int32_t(v & 7) << 8;
    x.no_length = (v & 0x40) ? 0 : 1;
    if (v & 0x80) {
        x.volume = x.init_volume;
        x.length = x.length_reload;
        if (envelope) x.env_acc = x.env_period;
    }
}

void set_frequency_low(GbVoice& x, uint32_t v) { x.frequency = (x.frequency & 0x700) | int32_t(v); }

// An NR51 toggle (0x00 or 0x88): the time since the last one becomes ring
// entries of the noise voice's level. The frame clock falls by one per CPU
// clock and wraps every 65536 ticks, whatever their length; a gap that is
// still negative after that (the speed switched between two toggles) adds
// nothing.
void nr51_event(uint32_t v) {
    GbSound& s = sound;
    const int32_t now = gb_cpu_frame_clock();
    if (s.event_rest < -kNearEvent || s.event_rest > kNearEvent) s.event_rest = 0;
    int64_t d = int64_t(s.event_time) - now;
    if (d < 0) d += int64_t(65536) * gb_core.tick_length;
    if (d >= 0 && d <= kMaxEventGap) {
        int32_t n = int32_t(d) + s.event_rest;
        const int32_t iv = s.voice[kNoiseVoice].init_volume;
        const int32_t level = v == 0 ? 0 : d > kNearEvent ? iv / 2 : iv * int32_t(d) / 200;
        while (n > 0) {
            s.ring[s.ring_write] = int8_t(level);
            s.ring_write = (s.ring_write + 1) & kRingMask;
            n -= kClocksPerEntry;
        }
        s.ring[s.ring_write] = 0;
        s.event_rest = n;
    }
    s.event_time = now;
}

void decode_wave_byte(uint32_t k, uint32_t v) {
    sound.wave[2 * k] = int8_t(2 * int32_t(v >> 4) - 16);
    sound.wave[2 * k + 1] = int8_t(2 * int32_t(v & 15) - 16);
}

void apply(uint32_t reg, uint32_t v) {
    GbSound& s = sound;
    GbVoice* x = s.voice;
    switch (reg) {
    case 0x10:  // NR10: sweep
        x[0].sweep_period = int32_t((v >> 4) & 7);
        x[0].sweep_dir = (v & 8) ? -1 : 1;
        x[0].sweep_shift = int32_t(v & 7);
        break;
    case 0x11:  // NR11: duty, length; the envelope starts over
        x[0].waveform = kDuty0 + (v >> 6);
        x[0].length_reload = length_of(v);
        x[0].volume = x[0].init_volume;
        x[0].env_acc = x[0].env_period;
        break;
    case 0x12:  // NR12
        write_envelope(x[0], v);
        push(2 * int32_t(v >> 4) - 15);
        break;
    case 0x13: set_frequency_low(x[0], v); break;
    case 0x14:  // NR14
        write_control(x[0], v, true, true);
        push(2 * int32_t(v >> 4) - 15);
        break;
    case 0x16:  // NR21
        x[kSquare2].waveform = kDuty0 + (v >> 6);
        x[kSquare2].length_reload = length_of(v);
        break;
    case 0x17: write_envelope(x[kSquare2], v); break;
    case 0x18: set_frequency_low(x[kSquare2], v); break;
    case 0x19: write_control(x[kSquare2], v, true, true); break;
    case 0x1A: x[kWaveVoice].on = (v >> 7) & 1; break;
    case 0x1B: x[kWaveVoice].length_reload = int32_t(256 - v) * 30; break;
    case 0x1C: {  // NR32: output level
        static constexpr int32_t kLevel[4] = {0, 8, 4, 2};
        x[kWaveVoice].init_volume = x[kWaveVoice].volume = kLevel[(v >> 5) & 3];
        break;
    }
    case 0x1D: set_frequency_low(x[kWaveVoice], v); break;
    case 0x1E: write_control(x[kWaveVoice], v, false, true); break;
    case 0x20: x[kNoiseVoice].length_reload = length_of(v); break;
    case 0x21: write_envelope(x[kNoiseVoice], v); break;
    case 0x22: {  // NR43: divisor d << s, d = 2r (1 for r = 0); bit 3 has no effect here
        const int32_t r = int32_t(v & 7), d = r ? 2 * r : 1;
        x[kNoiseVoice].frequency = 2048 - (d << (v >> 4));
        break;
    }
    case 0x23: write_control(x[kNoiseVoice], v, true, false); break;
    case 0x24:  // NR50
        s.master_a = v & 7;
        s.master_b = (v >> 4) & 7;
        push(int32_t(v & 7) + int32_t((v >> 4) & 7) - 7);
        break;
    case 0x25:  // NR51
        for (int i = 0; i < 4; i++) {
            x[i].route_a = (v >> i) & 1;
            x[i].route_b = (v >> (i + 4)) & 1;
        }
        if (v == 0x00 || v == 0x88) nr51_event(v);
        break;
    default:
        if (reg >= 0x30) decode_wave_byte(reg & 15, v);
        break;  // NR52 and the unused addresses: the image only
    }
}

// ---------------------------------------------------------------------------
// The frame update: lengths, envelopes, the sweep.

void frame_voice(GbVoice& x) {
    if (!x.no_length && x.length > 0) x.length--;
    if (x.env_period) {
        x.env_acc -= 64;
        while (x.env_acc < 0) {
            x.volume += x.env_dir;
            x.env_acc += 60 * x.env_period;
        }
        x.volume = std::clamp(x.volume, 0, 15);
    }
    if (x.sweep_period && x.sweep_shift && x.frequency) {
        x.sweep_acc += 3;
        while (x.sweep_acc > 0) {
            x.sweep_acc -= 2 * x.sweep_period;
            x.frequency += (x.frequency / (1 << x.sweep_shift) + 1) * x.sweep_dir;
        }
    }
    if (x.frequency < 0 || x.frequency > 2047) {
        x.frequency = x.frequency < 0 ? 0 : 2047;
        x.length = 0;
    }
}

// ---------------------------------------------------------------------------
// Mixing.

bool sounding(const GbVoice& x) {
    return (sound.regs[0x26] & 0x80) && x.on && x.frequency != 0 && x.frequency != 0x7FF &&
           (x.length != 0 || x.no_length);
}

// Linear: the last sample to the current one by phase bits 16-23, the
// amplitudes moving one step a frame toward their targets after each frame.
constexpr ResampleMode kPlain{.interp = RESAMPLE_PLAIN};
constexpr ResampleMode kLinear{.interp = RESAMPLE_LINEAR, .ramp = RESAMPLE_RAMP_AFTER};
constexpr ResampleMode kPlainBoth{.interp = RESAMPLE_PLAIN, .mono = true};
constexpr ResampleMode kLinearBoth{.interp = RESAMPLE_LINEAR, .ramp = RESAMPLE_RAMP_AFTER, .mono = true};

// A voice that sounds the same on both sides (both routes, equal master
// levels, as most software sets them) is worked out once a frame for both.
template <ResampleMode kStereo, ResampleMode kBoth>
void mix_sides(ResampleVoice& v, const int8_t* src, int16_t* out, int32_t frames) {
    if (v.vol[0] == v.vol[1] && v.target[0] == v.target[1] && v.prev[0] == v.prev[1] && v.cur[0] == v.cur[1]) {
        resample_mix<kBoth>(v, src, ResampleOut{out}, frames);
        v.vol[1] = v.vol[0];
        v.prev[1] = v.prev[0];
        v.cur[1] = v.cur[0];
    } else {
        resample_mix<kStereo>(v, src, ResampleOut{out}, frames);
    }
}

// A new duty or note with interpolation: the voice as it was, on a copy, goes
// on with its old waveform and step while its amplitudes fall to 0; once
// they are 0 it is heard up to its next entry.
void cross_fade(const GbVoice& x, int16_t* out, int32_t frames) {
    if (!x.amp_a && !x.amp_b && !x.prev_a && !x.prev_b) return;
    const int8_t* src = waveform_data(x.prev_waveform);
    ResampleVoice f;
    f.mask = waveform_mask(x.prev_waveform);
    f.pos = x.position & f.mask;
    f.phase = x.phase;
    f.step = x.step;
    f.vol[0] = x.amp_b;
    f.vol[1] = x.amp_a;
    f.prev[0] = x.prev_b;
    f.prev[1] = x.prev_a;
    resample_begin(f, src);
    const int32_t fall = std::min(frames, std::max(x.amp_a, x.amp_b));
    const int32_t done = resample_mix<kLinear>(f, src, ResampleOut{out}, fall);
    if (done < frames)
        resample_mix<kLinear>(f, src, ResampleOut{out + 2 * done}, frames - done, [](uint32_t) { return true; });
}

void mix_voice(int n, int16_t* out, int32_t frames, int32_t rate, bool linear) {
    GbSound& s = sound;
    GbVoice& x = s.voice[n];
    const int8_t* src = waveform_data(x.waveform);
    const uint32_t mask = waveform_mask(x.waveform);
    ResampleVoice v;
    v.mask = mask;
    v.pos = x.position & mask;
    v.phase = x.phase;
    // The current samples from the amplitudes of the last mix.
    const int32_t entry = src[v.pos];
    v.cur[0] = x.amp_b * entry;
    v.cur[1] = x.amp_a * entry;
    int32_t target_a, target_b;
    if (n == kSampleVoice) {
        // Plays what waits in the ring in about a frame, at a fixed level.
        const uint32_t waiting = (s.ring_write - v.pos) & kRingMask;
        x.amp_a = x.amp_b = target_a = target_b = kSampleAmp;
        if (waiting <= kUnderrun) {
            x.step = 0;
            x.position = s.ring_write;
            s.ring[s.ring_write] = 0;
            x.prev_a = x.prev_b = 0;
            x.prev_waveform = x.waveform;
            return;
        }
        v.step = resample_step(double(waiting) * 59.0, rate, kMaxStep);
    } else {
        const int32_t g = sounding(x) ? 2 * x.volume : 0;
        target_a = g * int32_t(s.master_a * x.route_a);
        target_b = g * int32_t(s.master_b * x.route_b);
        if (x.frequency == 0 || x.frequency == 0x7FF) v.step = x.step;
        else v.step = resample_step(double(2097152 / (2048 - x.frequency)), rate, kMaxStep);
    }
    if (!linear) {
        v.vol[0] = target_b;
        v.vol[1] = target_a;
        if (v.cur[0] || v.cur[1] || target_a || target_b) mix_sides<kPlain, kPlainBoth>(v, src, out, frames);
        else resample_skip(v, frames);
        x.amp_a = target_a;
        x.amp_b = target_b;
        x.prev_b = v.cur[0];
        x.prev_a = v.cur[1];
    } else {
        if (n <= kWaveVoice && (x.waveform != x.prev_waveform || resample_jump(v.step, x.step, 3))) {
            cross_fade(x, out, frames);
            x.amp_a = x.amp_b = x.prev_a = x.prev_b = 0;
            v.cur[0] = v.cur[1] = 0;
        }
        v.vol[0] = x.amp_b;
        v.vol[1] = x.amp_a;
        v.target[0] = target_b;
        v.target[1] = target_a;
        v.prev[0] = x.prev_b;
        v.prev[1] = x.prev_a;
        if (v.vol[0] || v.vol[1] || target_a || target_b || v.prev[0] || v.prev[1])
            mix_sides<kLinear, kLinearBoth>(v, src, out, frames);
        else
            resample_skip(v, frames);
        x.amp_b = v.vol[0];
        x.amp_a = v.vol[1];
        x.prev_b = v.prev[0];
        x.prev_a = v.prev[1];
    }
    x.step = uint32_t(v.step);
    x.position = v.pos;
    x.phase = uint32_t(v.phase);
    x.prev_waveform = x.waveform;
}

}  // namespace

// At init the NR51 toggle time starts again too, with the CPU's frame
// clock, so that nothing of an earlier machine carries over.
int gb_sound_init() {
    AudioLock lock;   // the audio thread may be mixing
    power_on();
    sound.event_time = 0;
    sound.event_rest = 0;
    return 0;
}

void gb_sound_reset() {
    AudioLock lock;
    power_on();
}
void gb_sound_fini() {}

// NR52: power, and a bit for each of voices 1-4 that sounds.
uint32_t gb_sound_read(uint32_t address) {
    const uint32_t r = address & 0x3F;
    if (r != 0x26) return sound.regs[r];
    uint32_t v = sound.regs[r] & 0x80;
    if (v) {
        for (int i = 0; i < 4; i++)
            if (sounding(sound.voice[i])) v |= 1u << i;
    }
    return v;
}

void gb_sound_write(uint32_t address, uint32_t value) {
    AudioLock lock;
    value &= 0xFF;
    const uint32_t reg = address & 0x3F;
    sound.regs[reg] = uint8_t(value);
    fio_log_sound_reg(address, value);
    if (reg >= 0x10) apply(reg, value);
}

// Once per emulated frame; every other one is left out while the framework
// asks for short chunks, so that the sound keeps its speed.
void gb_sound_frame() {
    AudioLock lock;
    sound.frame_toggle ^= 1;
    if (sound.frame_toggle && mach_short_chunk_now()) return;
    for (GbVoice& x : sound.voice) frame_voice(x);
}

int gb_sound_mix(SoundRequest* req) {
    if (!req || !req->buffer || req->frames <= 0) return 0;
    AudioLock lock;
    std::memset(req->buffer, 0, size_t(req->frames) * 2 * sizeof(int16_t));
    if (req->rate <= 0) return 0;
    for (int n = 0; n < kVoices; n++)
        if (sound.enable[n]) mix_voice(n, req->buffer, req->frames, req->rate, req->linear != 0);
    return 0;
}

int gb_sound_get_setting(int id) { return (id >= 38 && id <= 42) ? int(sound.enable[id - 38]) : 0; }

void gb_sound_set_setting(int id, int value) {
    if (id < 38 || id > 42) return;
    AudioLock lock;
    sound.enable[id - 38] = uint32_t(value);
}

// "GAMEBOY Sound" section (little-endian, no lengths), 541 bytes; also the
// body of a "GB" sound log:
//   offset   0  tag "GAMEBOY Sound" (13 bytes, no terminator)
//           13  32 bytes: the decoded wave samples (signed)
//           45  5 x 96 bytes: per voice 24 u32, as GbVoice up to sweep_shift:
//               waveform (index 0-6: duty tables 0-3, wave samples, noise,
//               the fifth voice's ring), position, step, phase, length,
//               volume, amplitude A, amplitude B, previous sample A,
//               previous sample B, envelope accumulator, sweep accumulator,
//               on, route A (NR51 bit v-1), route B (NR51 bit v+3), initial
//               volume, frequency, length reload, no length, envelope
//               period, envelope direction, sweep period, sweep direction,
//               sweep shift; side A is the right channel, side B the left
//          525  u32 master level A (NR50 bits 2-0, right)
//          529  u32 master level B (NR50 bits 6-4, left)
//          533  u32, u32 the two reserved words
// The register image and the ring's contents are not in it.

namespace {

constexpr char kSoundTag[] = "GAMEBOY Sound";
constexpr uint32_t kVoiceWords = 24;

void voice_words(const GbVoice& x, uint32_t w[kVoiceWords]) {
    const uint32_t words[kVoiceWords] = {
        x.waveform, x.position, x.step, x.phase, uint32_t(x.length), uint32_t(x.volume),
        uint32_t(x.amp_a), uint32_t(x.amp_b), uint32_t(x.prev_a), uint32_t(x.prev_b), uint32_t(x.env_acc),
        uint32_t(x.sweep_acc), x.on, x.route_a, x.route_b, uint32_t(x.init_volume), uint32_t(x.frequency),
        uint32_t(x.length_reload), x.no_length, uint32_t(x.env_period), uint32_t(x.env_dir),
        uint32_t(x.sweep_period), uint32_t(x.sweep_dir), uint32_t(x.sweep_shift)};
    std::memcpy(w, words, sizeof words);
}

int32_t clamp_i(uint32_t word, int32_t lo, int32_t hi) { return std::clamp(int32_t(word), lo, hi); }

// A voice from its words, every field brought into what the registers, the
// frame update and the mixer can give it; false when the waveform is not the
// voice's own.
bool voice_from_words(int n, const uint32_t* w, GbVoice& x) {
    const uint32_t waveform = w[0];
    const bool own = n <= kSquare2 ? waveform <= 3 : waveform == kOwnWaveform[n];
    if (!own) return false;
    const bool has_envelope = n <= kSquare2 || n == kNoiseVoice;
    const int32_t max_amp = n == kSampleVoice ? kSampleAmp : kMaxAmp;
    const int32_t max_length = n == kWaveVoice ? kMaxWaveLength : kMaxLength;
    x = GbVoice{};
    x.waveform = x.prev_waveform = waveform;
    x.position = w[1] & waveform_mask(waveform);
    x.step = uint32_t(std::min<uint64_t>(w[2], kMaxStep));
    x.phase = w[3] & uint32_t(RESAMPLE_ONE - 1);
    x.length = clamp_i(w[4], 0, max_length);
    x.volume = clamp_i(w[5], 0, 15);
    x.amp_a = clamp_i(w[6], 0, max_amp);
    x.amp_b = clamp_i(w[7], 0, max_amp);
    x.prev_a = clamp_i(w[8], -max_amp * kMaxEntry, max_amp * kMaxEntry);
    x.prev_b = clamp_i(w[9], -max_amp * kMaxEntry, max_amp * kMaxEntry);
    x.env_acc = clamp_i(w[10], 0, kMaxEnvAcc);
    x.sweep_acc = clamp_i(w[11], kMinSweepAcc, 0);
    x.on = n == kWaveVoice ? (w[12] ? 1 : 0) : 1;
    x.route_a = w[13] ? 1 : 0;
    x.route_b = w[14] ? 1 : 0;
    x.init_volume = clamp_i(w[15], 0, 15);
    switch (n) {
    case kNoiseVoice: x.frequency = clamp_i(w[16], kMinNoiseFrequency, 2047); break;
    case kSampleVoice: x.frequency = 0; break;
    default: x.frequency = clamp_i(w[16], 0, 2047); break;
    }
    x.length_reload = clamp_i(w[17], 0, max_length);
    x.no_length = std::min<uint32_t>(w[18], 3);
    x.env_period = has_envelope ? clamp_i(w[19], 0, 7) : 0;
    x.env_dir = has_envelope ? clamp_i(w[20], -1, 1) : 0;
    x.sweep_period = n == 0 ? clamp_i(w[21], 0, 7) : 0;
    x.sweep_dir = n == 0 ? clamp_i(w[22], -1, 1) : 0;
    x.sweep_shift = n == 0 ? clamp_i(w[23], 0, 7) : 0;
    return true;
}

}  // namespace

int gb_sound_save_state() {
    AudioLock lock;
    SectionWriter w;
    if (section_begin(&w, kSoundTag)) return -1;
    section_bytes(&w, sound.wave, sizeof sound.wave);
    for (const GbVoice& x : sound.voice) {
        uint32_t words[kVoiceWords];
        voice_words(x, words);
        section_u32s(&w, words, kVoiceWords);
    }
    section_u32(&w, sound.master_a);
    section_u32(&w, sound.master_b);
    section_u32(&w, sound.reserved[0]);
    section_u32(&w, sound.reserved[1]);
    return section_end(&w);
}

// Read into a copy and checked whole: a voice with another voice's
// waveform refuses the section; every other field is clamped or masked
// into its range, so that no loaded value indexes past a table, shifts too
// far, loops for long or overflows the mix.
int gb_sound_load_state() {
    SectionReader r;
    if (section_begin(&r, kSoundTag)) return -1;
    int8_t wave[kShortLength];
    uint32_t words[kVoices][kVoiceWords];
    uint32_t master[2], reserved[2];
    section_bytes(&r, wave, sizeof wave);
    for (auto& v : words) section_u32s(&r, v, kVoiceWords);
    section_u32s(&r, master, 2);
    section_u32s(&r, reserved, 2);
    if (section_end(&r)) return -1;
    GbVoice voice[kVoices];
    for (int n = 0; n < kVoices; n++)
        if (!voice_from_words(n, words[n], voice[n])) return -1;
    AudioLock lock;
    GbSound& s = sound;
    for (uint32_t i = 0; i < kShortLength; i++) s.wave[i] = int8_t(std::clamp<int>(wave[i], -16, 16) & ~1);
    std::memcpy(s.voice, voice, sizeof voice);
    s.master_a = std::min<uint32_t>(master[0], 7);
    s.master_b = std::min<uint32_t>(master[1], 7);
    s.reserved[0] = reserved[0];
    s.reserved[1] = reserved[1];
    s.ring_write = s.voice[kSampleVoice].position;   // the ring counts as empty
    return 0;
}
