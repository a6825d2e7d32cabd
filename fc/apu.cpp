// fc/apu.cpp - the Family Computer's sound unit: five channels (two squares,
// triangle, noise, DMC) on $4000-$4015. For now the unit keeps its registers
// and its state section and renders silence.
#include <cstring>

#include "app/fio.h"
#include "app/util.h"
#include "fc/apu.h"
#include "fc/fc.h"
#include "fc/state.h"

namespace {

constexpr int kChannels = 5;  // square 1, square 2, triangle, noise, DMC
constexpr int kWaves = 7;     // duty 0-3, triangle, noise, DMC buffer

// One channel; the fields after `wave` are the state file's, in its order.
struct FcApuChannel {
    uint32_t wave;          // index into the wave table
    uint32_t position;      // sample index in the waveform
    uint32_t step;          // advance per output sample, 8.24
    uint32_t phase;         // fractional position, 24 bits
    uint32_t length;        // length counter; 0 silences the channel
    uint32_t volume;        // volume x 8
    uint32_t mix_volume;    // volume the mixer used last frame
    uint32_t prev_left;
    uint32_t env_acc;       // envelope divider
    uint32_t sweep_acc;     // sweep divider
    uint32_t prev_right;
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
};

struct FcApu {
    FcApuChannel ch[kChannels];
    uint32_t dmc_addr;      // $4012
    uint32_t dmc_len;       // $4013 (256 after init)
    uint32_t dmc_level;
    uint32_t dmc_irq;
    uint32_t dmc_irq_enable;  // $4010 bit 7
    uint32_t linear;        // triangle linear counter
    uint8_t regs[64];       // last value written to each $40xx
    int8_t duty[4][32];
    int8_t triangle[32];
    int8_t noise[8192];
    int8_t dmc[65536];
};

FcApu apu;

int32_t channel_switch[kChannels] = {1, 1, 1, 1, 1};  // settings 23-27

constexpr uint32_t kWaveLength[kWaves] = {32, 32, 32, 32, 32, 8192, 65536};
constexpr uint32_t kPowerOnWave[kChannels] = {0, 0, 4, 5, 6};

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
        apu.ch[c].wave = kPowerOnWave[c];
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

}  // namespace

int fc_apu_init() {
    power_on();
    return 0;
}

void fc_apu_reset() { power_on(); }

void fc_apu_fini() {}

void fc_apu_write(uint32_t address, uint32_t value) {
    fio_log_sound_reg(address, value);
    apu.regs[address & 0x3F] = uint8_t(value);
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

void fc_apu_frame_step() {}

int fc_apu_poll_irq() { return 0; }

int fc_apu_render(SoundRequest* req) {
    if (req->buffer && req->frames > 0) std::memset(req->buffer, 0, size_t(req->frames) * 4);
    return 0;
}

int fc_apu_get_channel_enable(int id) {
    return (id >= 23 && id <= 27) ? channel_switch[id - 23] : 0;
}

void fc_apu_set_channel_enable(int id, int value) {
    if (id >= 23 && id <= 27) channel_switch[id - 23] = value;
}

// "FAMICOM Sound" section, after its tag (all u32, little-endian):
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
constexpr uint32_t kApuSize = kChannels * 22 * 4 + 3 * 4;
}  // namespace

int fc_apu_save_state() {
    uint8_t block[kApuSize];
    FcFieldWriter w{block};
    for (const auto& c : apu.ch) {
        w.u32(c.wave);
        w.u32(c.position);
        w.u32(c.step);
        w.u32(c.phase);
        w.u32(c.length);
        w.u32(c.volume);
        w.u32(c.mix_volume);
        w.u32(c.prev_left);
        w.u32(c.env_acc);
        w.u32(c.sweep_acc);
        w.u32(c.prev_right);
        w.u32(c.enabled);
        w.u32(c.flags);
        w.u32(c.vol_nibble);
        w.u32(c.env_on);
        w.u32(c.env_period);
        w.u32(c.sweep_enable);
        w.u32(c.sweep_period);
        w.u32(uint32_t(c.sweep_dir));
        w.u32(c.sweep_shift);
        w.u32(c.period);
        w.u32(c.length_load);
    }
    w.u32(apu.dmc_addr);
    w.u32(apu.dmc_len);
    w.u32(apu.dmc_level);
    return fc_write_section(kApuTag, block, kApuSize);
}

int fc_apu_load_state() {
    uint8_t block[kApuSize];
    if (fc_read_section(kApuTag, block, kApuSize)) return -1;
    FcFieldReader r{block};
    FcApuChannel ch[kChannels];
    for (auto& c : ch) {
        c.wave = r.u32();
        if (c.wave >= kWaves) c.wave = 0;
        c.position = r.u32();  // wrapped by the waveform length where it is used
        c.step = r.u32();
        c.phase = r.u32();
        c.length = r.u32();
        c.volume = r.u32();
        c.mix_volume = r.u32();
        c.prev_left = r.u32();
        c.env_acc = r.u32();
        c.sweep_acc = r.u32();
        c.prev_right = r.u32();
        c.enabled = r.u32();
        c.flags = r.u32() & 3;
        c.vol_nibble = r.u32() & 0x7F;
        c.env_on = r.u32();
        // The dividers are subtracted in loops: a running envelope never has
        // a period of 0, and neither period exceeds what a register gives.
        uint32_t env_period = r.u32();
        c.env_period = env_period > 16 ? 16 : (c.env_on && env_period == 0) ? 1 : env_period;
        c.sweep_enable = r.u32() & 0x80;
        uint32_t sweep_period = r.u32();
        c.sweep_period = sweep_period > 8 ? 8 : sweep_period;
        int32_t dir = int32_t(r.u32());
        c.sweep_dir = (dir == 1 || dir == -1) ? dir : 0;
        c.sweep_shift = r.u32() & 7;
        uint32_t period = r.u32();
        c.period = period > 2047 ? 0 : period;
        c.length_load = r.u32();
    }
    uint32_t dmc_addr = r.u32() & 0xFF;
    uint32_t dmc_len = r.u32();
    uint32_t dmc_level = r.u32() & 0x7F;
    std::memcpy(apu.ch, ch, sizeof ch);
    apu.dmc_addr = dmc_addr;
    apu.dmc_len = dmc_len > 256 ? 256 : dmc_len;
    apu.dmc_level = dmc_level;
    return 0;
}
