// fc/apu.cpp - the Family Computer's sound unit: two squares, the triangle,
// the noise and the DMC on $4000-$4015. Not a cycle-level model: each channel
// plays a small stored waveform at a rate taken from its period register,
// the length counters, envelopes, sweeps and the linear counter advance once
// per frame, and each sound request mixes the five channels, with linear
// interpolation and click-free volume ramps when asked for.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "app/audio.h"
#include "app/fio.h"
#include "app/section.h"
#include "app/mach.h"
#include "app/resample.h"
#include "app/settings.h"
#include "app/util.h"
#include "fc/apu.h"
#include "fc/cart.h"
#include "fc/fc.h"

namespace {

constexpr int kChannels = 5;  // square 1, square 2, triangle, noise, DMC
constexpr int kWaves = 7;     // duty 0-3, triangle, noise, DMC buffer
constexpr int kTriangle = 2, kNoise = 3, kDmc = 4;
constexpr uint32_t kWaveLength[kWaves] = {32, 32, 32, 32, 32, 8192, 65536};
constexpr uint32_t kPowerOnWave[kChannels] = {0, 0, 4, 5, 6};

// Highest volume a channel holds (the triangle's 160) and the mixer's target
// for it; the dividers never stand outside what a frame step leaves.
constexpr int32_t kMaxVolume = 160;
constexpr int32_t kMaxMixVolume = 2 * kMaxVolume;
constexpr int32_t kAccMin = -16;
// Waveform steps beyond this would overflow the phase.
constexpr double kMaxStep = double(0x7F000000);

// Length table, index = written value >> 3 (entry 1 is 120, not 127).
constexpr uint8_t kLengths[32] = {5,  120, 10, 1,  20, 2,  40, 3,  80, 4,  30, 5,  7,  6,  13, 7,
                                  6,  8,   12, 9,  24, 10, 48, 11, 96, 12, 36, 13, 8,  14, 16, 15};
// DMC rate table, index = $4010 AND 15.
constexpr uint16_t kDmcRates[16] = {428, 380, 342, 320, 286, 256, 226, 214, 190, 160, 140, 128, 106, 85, 72, 54};

// One channel; the fields after `wave` are the state file's, in its order.
struct FcApuChannel {
    uint32_t wave;          // index into the wave table
    uint32_t position;      // sample index in the waveform
    uint32_t step;          // advance per output sample, 8.24
    uint32_t phase;         // fractional position, 24 bits
    uint32_t length;        // length counter; 0 silences the channel
    int32_t volume;         // volume x 8 (0-120); triangle 160 or 0; DMC 80 or 0
    int32_t mix_volume;     // volume the mixer used last frame
    int32_t prev_left;      // last value mixed into the left output
    int32_t env_acc;        // envelope divider
    int32_t sweep_acc;      // sweep divider
    int32_t prev_right;     // last value mixed into the right output
    uint32_t enabled;       // bit c of the last $4015 write
    uint32_t flags;         // bit 0 constant volume, bit 1 halt / loop (triangle: control)
    uint32_t vol_nibble;    // triangle: the linear reload value
    uint32_t env_on;
    uint32_t env_period;    // nibble + 1
    uint32_t sweep_enable;
    uint32_t sweep_period;  // 1-8
    int32_t sweep_dir;      // +1 or -1 (0 before the first $4001 write)
    uint32_t sweep_shift;   // 0-7
    uint32_t period;        // 11 bits (noise: 32 x index; DMC: rate)
    uint32_t length_load;
    uint32_t prev_wave;     // waveform of the last render (not saved)
};

struct FcApu {
    FcApuChannel ch[kChannels];
    uint32_t dmc_addr;        // $4012
    uint32_t dmc_len;         // $4013 (256 after init)
    int32_t dmc_level;        // 0-127
    uint32_t dmc_irq;         // seen only in $4015
    uint32_t dmc_irq_enable;  // $4010 bit 7
    int32_t linear;           // triangle linear counter; + 512 while a reload holds
    uint8_t regs[64];         // last value written to each $40xx
    int8_t duty[4][32];
    int8_t triangle[32];
    int8_t noise[8192];
    int8_t dmc[65536];
};

FcApu apu;

const int8_t* const kWaveTable[kWaves] = {apu.duty[0], apu.duty[1], apu.duty[2], apu.duty[3],
                                          apu.triangle, apu.noise, apu.dmc};

int32_t channel_switch[kChannels] = {1, 1, 1, 1, 1};  // settings 23-27

// A sound request since the last frame step: the render is the audio thread's
// when SDL plays, the frame step the main thread's.
std::atomic<int32_t> request_seen{0};

// Waveforms (the noise anew on every call) and the power-on channels.
void power_on() {
    static constexpr int kHigh[4] = {2, 4, 8, 12};
    for (int d = 0; d < 4; d++) {
        for (int i = 0; i < 32; i++) apu.duty[d][i] = int8_t((i & 15) < kHigh[d] ? 16 : -16);
    }
    for (int i = 0; i < 32; i++) apu.triangle[i] = int8_t(i < 16 ? 2 * i - 16 : 48 - 2 * i);
    for (auto& s : apu.noise) s = int8_t(int(util_rand(32)) - 16);
    std::memset(apu.dmc, 0, sizeof apu.dmc);
    for (int c = 0; c < kChannels; c++) {
        apu.ch[c] = FcApuChannel{};
        apu.ch[c].wave = apu.ch[c].prev_wave = kPowerOnWave[c];
        apu.ch[c].length = 1;
        apu.ch[c].flags = 3;
    }
    apu.dmc_addr = 0;
    apu.dmc_len = 256;
    apu.dmc_level = 0;
    apu.dmc_irq = 0;
    apu.dmc_irq_enable = 0;
    apu.linear = 0;
    std::memset(apu.regs, 0, sizeof apu.regs);
}

void set_triangle_volume() { apu.ch[kTriangle].volume = (apu.linear & 127) ? 160 : 0; }

// $4000 / $4004 / $400C: duty (squares), halt/loop and constant-volume
// flags, the volume nibble. Leaving constant volume restarts the envelope.
void write_control(int c, uint32_t value) {
    FcApuChannel& ch = apu.ch[c];
    if (!(value & 0x10) && (ch.flags & 1)) ch.volume = 120;
    if (c < 2) ch.wave = value >> 6;
    ch.flags = (value >> 4) & 3;
    ch.vol_nibble = value & 15;
    ch.env_on = (ch.flags & 1) ? 0 : 1;
    ch.env_period = ch.vol_nibble + 1;
    if (value & 0x10) ch.volume = int32_t(ch.vol_nibble * 8);
}

// $4003 / $4007 / $400F: length load and the envelope restart.
void write_length(int c, uint32_t value) {
    FcApuChannel& ch = apu.ch[c];
    if (c != kNoise) ch.period = (ch.period & 0xFF) | (value & 7) << 8;
    ch.length_load = kLengths[value >> 3] + (c == 1 ? 1 : 0);
    ch.volume = (ch.flags & 1) ? int32_t(ch.vol_nibble * 8) : 120;
    ch.length = ch.length_load;
    ch.env_acc = 0;
    ch.sweep_acc = 0;
}

void write_sweep(int c, uint32_t value) {
    FcApuChannel& ch = apu.ch[c];
    ch.sweep_enable = value & 0x80;
    ch.sweep_period = ((value >> 4) & 7) + 1;
    ch.sweep_dir = (value & 8) ? -1 : 1;
    ch.sweep_shift = value & 7;
}

void restart_dmc() {
    FcApuChannel& d = apu.ch[kDmc];
    d.position = 0;
    d.volume = 80;
    d.length = 1;
}

// The DMC sample from the current position on, 512 bytes of it, into the
// DMC buffer (one slot per bit, low bit first); then the end of the sample.
// Only while the Family Computer itself runs: the sample lies in its memory.
void dmc_decode() {
    FcApuChannel& d = apu.ch[kDmc];
    if (fw.mach_kind == MACH_FC && d.enabled && d.volume >= 1) {
        const uint32_t end = apu.dmc_len * 16;
        const uint32_t base = 0xC000 + apu.dmc_addr * 64;
        const uint32_t pos = d.position & 0xFFFF;
        uint32_t b = pos / 8, k = pos % 8;
        int32_t level = apu.dmc_level;
        for (int n = 0; n < 512; n++, b++, k = 0) {
            const bool in_sample = b < end;
            const uint32_t byte = in_sample ? fc_mem_read((base + b) & 0xFFFF) : 0;
            for (uint32_t bit = k; bit < 8; bit++) {
                if (in_sample) {
                    if ((byte >> bit) & 1) {
                        if (level < 126) level += 2;
                    } else if (level >= 2) {
                        level -= 2;
                    }
                }
                const uint32_t slot = 8 * b + bit;
                if (slot < 65536) apu.dmc[slot] = int8_t(level - 64);
            }
        }
        apu.dmc_level = level;
    }
    if (d.volume == 0) d.position = 0;
    if (d.position >= apu.dmc_len * 128) {
        d.volume = 0;
        d.length = 0;
        if (apu.dmc_irq_enable) apu.dmc_irq = 1;
    }
}

// The waveform advance per output sample at `rate` Hz; a period of 0 keeps
// the step of the frame before.
void update_step(FcApuChannel& ch, int32_t rate) {
    if (!ch.period) return;
    const uint32_t f = 903168000u / (ch.period + 1);
    ch.step = uint32_t(resample_step(double(f) / 500.0, rate, uint64_t(kMaxStep)));
}

int32_t target_volume(const FcApuChannel& ch) {
    return (ch.enabled && ch.period && ch.length) ? 2 * ch.volume : 0;
}

// The channel's waveform at one volume, left and right alike. Plain: the
// volume of the last frame throughout, so that changes are heard one frame
// late. Interpolated: each output blends the sample at the position into
// the one after it, with the volume ramping toward its target before each
// output; a sound that fades out ramps after each output instead.
constexpr ResampleMode kPlain{.interp = RESAMPLE_PLAIN, .mono = true};
constexpr ResampleMode kBlend{.interp = RESAMPLE_AHEAD, .ramp = RESAMPLE_RAMP_BEFORE, .mono = true, .keep_last = true};
constexpr ResampleMode kFade{.interp = RESAMPLE_AHEAD, .ramp = RESAMPLE_RAMP_AFTER, .mono = true};

ResampleVoice voice_at(uint32_t position, uint32_t mask, uint32_t phase, uint32_t step, int32_t volume) {
    ResampleVoice v;
    v.pos = position & mask;
    v.mask = mask;
    v.phase = phase;
    v.step = step;
    v.vol[0] = v.vol[1] = volume;
    return v;
}

// Mixes one channel into `out` (frames x 2 values) and keeps its position,
// phase, step and volume for the next request.
void mix_channel(int c, int16_t* out, int32_t frames, int32_t rate, bool linear) {
    FcApuChannel& ch = apu.ch[c];
    const uint32_t old_step = ch.step;
    update_step(ch, rate);
    const int32_t target = target_volume(ch);
    const int8_t* wave = kWaveTable[ch.wave];
    const uint32_t mask = kWaveLength[ch.wave] - 1;
    int32_t cur = ch.mix_volume;
    ch.position &= mask;
    ch.phase &= 0xFFFFFF;
    const ResampleOut o{out};
    ResampleVoice v = voice_at(ch.position, mask, ch.phase, ch.step, cur);

    if (!linear) {
        if (cur != 0) {
            resample_begin(v, wave);
            resample_mix<kPlain>(v, wave, o, frames);
            ch.prev_left = ch.prev_right = v.cur[0];
        } else {
            resample_skip(v, frames);
        }
    } else {
        // A new duty or a jump in pitch: the old sound fades out over its
        // volume's worth of samples while the new one ramps up from 0.
        if ((c < kTriangle || c == kNoise) && (ch.wave != ch.prev_wave || resample_jump(ch.step, old_step, 2))) {
            const uint32_t old_mask = kWaveLength[ch.prev_wave] - 1;
            ResampleVoice fade = voice_at(ch.position, old_mask, ch.phase, old_step, cur);
            resample_mix<kFade>(fade, kWaveTable[ch.prev_wave], o, std::min(frames, cur));
            cur = 0;
        }
        if (cur != 0 || target != 0) {
            v.vol[0] = cur;
            v.target[0] = target;
            resample_mix<kBlend>(v, wave, o, frames);
            ch.prev_left = ch.prev_right = v.last[0];
        } else {
            resample_skip(v, frames);
        }
    }
    ch.position = v.pos;
    ch.phase = uint32_t(v.phase);
    ch.mix_volume = target;
    ch.prev_wave = ch.wave;
}

}  // namespace

// A sound request the machine before had after its last frame is not this
// one's: its first frame runs as one without a request until one comes.
int fc_apu_init() {
    power_on();
    request_seen.store(0, std::memory_order_relaxed);
    return 0;
}

void fc_apu_reset() {
    AudioLock lock;   // the audio thread may be mixing
    power_on();
}

void fc_apu_fini() {}

void fc_apu_write(uint32_t address, uint32_t value) {
    fio_log_sound_reg(address, value);
    AudioLock lock;
    value &= 0xFF;
    apu.regs[address & 0x3F] = uint8_t(value);
    switch (address & 0xFFFF) {
    case 0x4000: write_control(0, value); break;
    case 0x4004: write_control(1, value); break;
    case 0x400C: write_control(kNoise, value); break;
    case 0x4001: write_sweep(0, value); break;
    case 0x4005: write_sweep(1, value); break;
    case 0x4002: apu.ch[0].period = (apu.ch[0].period & 0x700) | value; break;
    case 0x4006: apu.ch[1].period = (apu.ch[1].period & 0x700) | value; break;
    case 0x400A: apu.ch[kTriangle].period = (apu.ch[kTriangle].period & 0x700) | value; break;
    case 0x4003: write_length(0, value); break;
    case 0x4007: write_length(1, value); break;
    case 0x400F: write_length(kNoise, value); break;
    case 0x400B: {
        FcApuChannel& t = apu.ch[kTriangle];
        t.period = (t.period & 0xFF) | (value & 7) << 8;
        t.length_load = kLengths[value >> 3];
        t.length = t.length_load;
        apu.linear = int32_t(t.vol_nibble) + 512;
        set_triangle_volume();
        break;
    }
    case 0x4008: {
        FcApuChannel& t = apu.ch[kTriangle];
        t.flags = (value >> 6) | 1;
        t.vol_nibble = value & 127;
        if (t.vol_nibble == 0) apu.linear = 0;
        if (apu.linear > 255) apu.linear = int32_t(t.vol_nibble);
        set_triangle_volume();
        break;
    }
    case 0x400E: apu.ch[kNoise].period = (value & 15) * 32; break;
    case 0x4010:
        apu.ch[kDmc].period = kDmcRates[value & 15];
        apu.dmc_irq_enable = value & 0x80;
        break;
    case 0x4012:
        apu.dmc_addr = value;
        restart_dmc();
        break;
    case 0x4013:
        apu.dmc_len = value;
        restart_dmc();
        break;
    case 0x4015:
        for (int c = 0; c < kChannels; c++) {
            apu.ch[c].enabled = (value >> c) & 1;
            if (c < kDmc && !apu.ch[c].enabled) apu.ch[c].length = 0;
        }
        apu.dmc_irq = 0;
        break;
    default: break;  // $4009, $400D, $4011: the mirror only
    }
}

uint32_t fc_apu_read(uint32_t address) {
    if ((address & 0x3F) != 0x15) return apu.regs[address & 0x3F];
    uint32_t v = 0x60;
    for (int c = 0; c < kChannels; c++) {
        if (apu.ch[c].volume && apu.ch[c].length && apu.ch[c].enabled) v |= 1u << c;
    }
    if (apu.dmc_irq) v |= 0x80;
    return v;
}

void fc_apu_frame_step() {
    AudioLock lock;
    for (auto& ch : apu.ch) {
        if (!(ch.flags & 2) && ch.length > 0) ch.length--;
        if (ch.env_on) {
            ch.env_acc += 32;
            while (ch.env_acc > 0) {
                ch.env_acc -= int32_t(ch.env_period);
                if (--ch.volume < 1) {
                    if ((ch.flags & 3) == 2) {
                        ch.volume = 120;
                    } else {
                        ch.volume = 0;
                        ch.length = 0;
                    }
                }
            }
        }
        if (ch.sweep_enable && ch.sweep_period && ch.sweep_shift && ch.period) {
            ch.sweep_acc += 3;
            while (ch.sweep_acc > 0) {
                ch.sweep_acc -= 2 * int32_t(ch.sweep_period);
                const int32_t period = int32_t(ch.period);
                const int32_t next = period + ((period >> ch.sweep_shift) + 1) * ch.sweep_dir;
                if (next < 20 || next > 2047) {
                    ch.period = 0;
                    ch.length = 0;
                    break;
                }
                ch.period = uint32_t(next);
            }
        }
        if (ch.period > 2047) ch.period = 0;
    }
    // The linear counter: a reload holds for two frame steps, then it counts
    // down by 4 while the control bit is clear and the length runs.
    if (apu.linear > 255) apu.linear -= 256;
    const FcApuChannel& t = apu.ch[kTriangle];
    if (!(t.flags & 2) && t.length >= 1) {
        apu.linear -= 4;
        if (apu.linear < 4) apu.linear = 0;
    }
    set_triangle_volume();
    apu.dmc_level = apu.dmc[apu.ch[kDmc].position & 0xFFFF] + 64;
}

// A frame without a sound request (sound off, the headless mode): the DMC
// still plays through that frame's samples, so that its end is seen in $4015.
void fc_apu_idle_frame() {
    if (request_seen.exchange(0, std::memory_order_relaxed)) return;
    AudioLock lock;
    constexpr int32_t kRate = 44100, kFrames = kRate / 60;
    FcApuChannel& d = apu.ch[kDmc];
    dmc_decode();
    update_step(d, kRate);
    ResampleVoice v = voice_at(d.position, kWaveLength[d.wave] - 1, d.phase, d.step, 0);
    resample_skip(v, kFrames);
    d.position = v.pos;
    d.phase = uint32_t(v.phase);
    d.mix_volume = target_volume(d);
}

int fc_apu_poll_irq() { return 0; }

int fc_apu_render(SoundRequest* req) {
    if (!req->buffer || req->frames <= 0) return -1;
    std::memset(req->buffer, 0, size_t(req->frames) * 4);
    if (req->rate <= 0) return -1;
    request_seen.store(1, std::memory_order_relaxed);
    dmc_decode();
    for (int c = 0; c < kChannels; c++) {
        if (channel_switch[c]) mix_channel(c, req->buffer, req->frames, req->rate, req->linear != 0);
    }
    return 0;
}

int fc_apu_get_channel_enable(int id) {
    return (id >= SETTING_FC_SQUARE1 && id <= SETTING_FC_DMC) ? channel_switch[id - SETTING_FC_SQUARE1] : 0;
}

void fc_apu_set_channel_enable(int id, int value) {
    if (id < SETTING_FC_SQUARE1 || id > SETTING_FC_DMC) return;
    AudioLock lock;
    channel_switch[id - SETTING_FC_SQUARE1] = value;
}

// "FAMICOM Sound" section, little-endian:
//   tag "FAMICOM Sound" (13 bytes, no terminator), then all u32:
//   for each channel 0-4 (square 1, square 2, triangle, noise, DMC):
//     waveform index (0-3 duty tables, 4 triangle, 5 noise, 6 DMC buffer),
//     position, step, phase, length, volume, mix volume, previous left,
//     envelope accumulator, sweep accumulator, previous right, enabled, flags,
//     volume nibble, envelope on, envelope period, sweep enable, sweep period,
//     sweep direction, sweep shift, period, length load
//   $4012, $4013, DMC level
// It is also the body of a sound log after the machine tag "FC".
namespace {
constexpr char kApuTag[] = "FAMICOM Sound";
constexpr uint32_t kChannelWords = 22;

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
}  // namespace

int fc_apu_save_state() {
    SectionWriter w;
    section_begin(&w, kApuTag);
    for (const auto& c : apu.ch) {
        const uint32_t words[kChannelWords] = {
            c.wave,         c.position,     c.step,         c.phase,           c.length,
            uint32_t(c.volume), uint32_t(c.mix_volume), uint32_t(c.prev_left), uint32_t(c.env_acc),
            uint32_t(c.sweep_acc), uint32_t(c.prev_right), c.enabled, c.flags, c.vol_nibble,
            c.env_on,       c.env_period,   c.sweep_enable, c.sweep_period,    uint32_t(c.sweep_dir),
            c.sweep_shift,  c.period,       c.length_load};
        section_u32s(&w, words, kChannelWords);
    }
    section_u32(&w, apu.dmc_addr);
    section_u32(&w, apu.dmc_len);
    section_u32(&w, uint32_t(apu.dmc_level));
    return section_end(&w);
}

// Every field is brought into the range the unit itself can reach before
// anything is committed: a waveform index stays inside the wave table, no
// period divides by zero, no divider loops forever or for long.
int fc_apu_load_state() {
    SectionReader r;
    if (section_begin(&r, kApuTag)) return -1;
    uint32_t words[kChannels][kChannelWords];
    for (auto& w : words) section_u32s(&r, w, kChannelWords);
    uint32_t dmc[3];
    section_u32s(&r, dmc, 3);
    if (section_end(&r)) return -1;
    FcApuChannel ch[kChannels];
    for (int i = 0; i < kChannels; i++) {
        const uint32_t* f = words[i];
        auto next = [&f] { return *f++; };
        FcApuChannel& c = ch[i];
        c = FcApuChannel{};
        c.wave = next();
        if (c.wave >= kWaves) c.wave = 0;
        c.prev_wave = c.wave;
        c.position = next() & (kWaveLength[c.wave] - 1);
        c.step = next();
        if (c.step > uint32_t(kMaxStep)) c.step = uint32_t(kMaxStep);
        c.phase = next() & 0xFFFFFF;
        c.length = next();
        c.volume = clamp(int32_t(next()), 0, kMaxVolume);
        c.mix_volume = clamp(int32_t(next()), 0, kMaxMixVolume);
        c.prev_left = clamp(int32_t(next()), -32768, 32767);
        c.env_acc = clamp(int32_t(next()), kAccMin, 0);
        c.sweep_acc = clamp(int32_t(next()), kAccMin, 0);
        c.prev_right = clamp(int32_t(next()), -32768, 32767);
        c.enabled = next() ? 1 : 0;
        c.flags = next() & 3;
        c.vol_nibble = next() & 0x7F;
        c.env_on = next() ? 1 : 0;
        // The dividers are subtracted in loops: a running envelope never has
        // a period of 0, and neither period exceeds what a register gives.
        c.env_period = uint32_t(clamp(int32_t(next() & 0xFF), 0, 16));
        if (c.env_on && c.env_period == 0) c.env_period = 1;
        c.sweep_enable = next() & 0x80;
        c.sweep_period = uint32_t(clamp(int32_t(next() & 0xFF), 0, 8));
        const int32_t dir = int32_t(next());
        c.sweep_dir = (dir == 1 || dir == -1) ? dir : 0;
        c.sweep_shift = next() & 7;
        const uint32_t period = next();
        c.period = period > 2047 ? 0 : period;
        c.length_load = next() & 0xFF;
    }
    AudioLock lock;
    std::memcpy(apu.ch, ch, sizeof ch);
    // The linear counter is not in the section: a triangle that sounds goes
    // on as if its counter had just been reloaded.
    apu.linear = ch[kTriangle].volume ? int32_t(ch[kTriangle].vol_nibble) : 0;
    apu.dmc_addr = dmc[0] & 0xFF;
    apu.dmc_len = dmc[1] > 256 ? 256 : dmc[1];
    apu.dmc_level = int32_t(dmc[2] & 0x7F);
    return 0;
}
