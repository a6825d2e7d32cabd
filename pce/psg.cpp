// pce/psg.cpp - the HuC6280's sound generator: six channels that play a
// 32-sample waveform, a stream of direct samples (DDA) or, on channels 4
// and 5, noise, each with a 5-bit volume and a left/right balance under the
// main balance. Writes only store state; the sound is made per request,
// each channel resampled with 24-bit fixed-point steps; the CD unit's ADPCM
// voice is added last.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/fio.h"
#include "app/settings.h"
#include "app/util.h"
#include "host/sdl.h"
#include "pce/cd.h"
#include "pce/pce.h"
#include "pce/psg.h"

namespace {

constexpr uint32_t kRingSize = 8192;        // DDA ring and noise table
constexpr uint32_t kOne = 1u << 24;         // one source sample in a fraction
constexpr uint32_t kMaxRate = 500000;       // source samples per second
constexpr uint32_t kMaxStep = 0xFF000000u;  // a fraction plus a step stays in 32 bits
constexpr int32_t kMaxOutput = 320 * 16;    // largest volume x largest sample of a channel

// Volume steps of the 5-bit channel volume (256 = full).
constexpr uint32_t kVolume[32] = {0,  4,  4,  5,  6,  6,  8,  9,   10,  12,  13,  16,  18,  21,  24,  27,
                                  32, 36, 42, 48, 55, 64, 73, 84,  97,  111, 128, 147, 168, 194, 222, 256};

struct PcePsg {
    uint8_t regs[6][32];        // register r of channel c; 0, 1, 8, 9 in channel 0's column
    int8_t waveform[6][32];     // -16..15
    uint32_t position[6];       // waveform 0..31, noise or DDA ring 0..8191
    uint32_t fraction[6];       // 24-bit fraction of the position
    uint32_t last_step[6];
    int32_t prev_left[6], prev_right[6];   // volume x previous sample
    int32_t vol_left[6], vol_right[6];     // current, ramped volumes
    int8_t dda_ring[6][kRingSize];
    uint32_t dda_write[6], dda_read[6];
    int8_t noise_table[kRingSize];         // -16..16
    uint32_t wave_index;                   // shared by all channels
    int32_t filter[2][2];                  // last unfiltered sample of each pass, left and right
};

PcePsg psg;
uint32_t psg_enable[6] = {1, 1, 1, 1, 1, 1};   // settings 12-17

// Register numbers and bits.
enum {
    R_SELECT = 0, R_MAIN = 1, R_FREQ_LO = 2, R_FREQ_HI = 3, R_CONTROL = 4, R_BALANCE = 5,
    R_DATA = 6, R_NOISE = 7,
};
constexpr uint8_t kOn = 0x80, kDda = 0x40;

// Select values 6 and 7 pick channel 0.
uint8_t normal_select(uint32_t value) { return uint8_t((value & 7) >= 6 ? value & 0xF8 : value); }

uint32_t selected() { return psg.regs[0][R_SELECT] & 7; }

// ---------------------------------------------------------------------------
// Mixing one channel. Voice is the working copy of its state; the loops are
// specialised on the interpolation mode, the DDA end test and the volume
// ramp, so that the per-frame work holds no test of what cannot change.

enum Mode { PLAIN, EDGE, LINEAR };   // F = 0; F = 1 with small steps; other F

struct Voice {
    const int8_t* src;
    uint32_t mask;        // 31 or 8191
    uint32_t end;         // DDA: the write index, where the samples run out
    uint32_t pos, frac, step, div;
    int32_t vl, vr, tl, tr;           // current and target volumes
    int32_t prevl, prevr, curl, curr;
    bool stopped;
};

// Mixes frames [i, n) into out, or as many as the ramp needs when kRamp;
// returns the frame it ended at.
template <Mode kMode, bool kDdaEnd, bool kRamp>
int32_t mix_run(Voice& v, int16_t* out, int32_t i, int32_t n) {
    const int8_t* const src = v.src;
    const uint32_t mask = v.mask, end = v.end, step = v.step, div = v.div;
    uint32_t pos = v.pos, frac = v.frac;
    int32_t vl = v.vl, vr = v.vr;
    const int32_t tl = v.tl, tr = v.tr;
    int32_t prevl = v.prevl, prevr = v.prevr, curl = v.curl, curr = v.curr;
    if (kRamp) n = std::min(n, i + std::max(std::abs(tl - vl), std::abs(tr - vr)));
    for (; i < n; i++) {
        // (prev x (256 - w) + cur x w) / 256 with an arithmetic shift, as
        // prev + (cur - prev) x w / 256.
        int32_t l = curl, r = curr;
        if (kMode == EDGE) {
            if (frac < step) {   // the source moved on during the last step: blend the edge
                const int32_t w = int32_t((frac * 16) / div);
                l = prevl + (((curl - prevl) * w) >> 8);
                r = prevr + (((curr - prevr) * w) >> 8);
            }
        } else if (kMode == LINEAR) {
            const int32_t w = int32_t((frac >> 16) & 0xFF);
            l = prevl + (((curl - prevl) * w) >> 8);
            r = prevr + (((curr - prevr) * w) >> 8);
        }
        out[2 * i] = int16_t(uint16_t(out[2 * i]) + uint16_t(l));
        out[2 * i + 1] = int16_t(uint16_t(out[2 * i + 1]) + uint16_t(r));
        frac += step;
        if (kRamp) {
            vl += (vl < tl) - (vl > tl);
            vr += (vr < tr) - (vr > tr);
            curl = vl * src[pos];
            curr = vr * src[pos];
        }
        bool ended = false;   // a DDA ring played out
        while (frac >= kOne) {
            frac -= kOne;
            pos = (pos + 1) & mask;
            prevl = curl;
            prevr = curr;
            if (kDdaEnd && pos == end) {
                ended = true;
                break;
            }
            curl = vl * src[pos];
            curr = vr * src[pos];
        }
        if (kDdaEnd && ended) {
            v.stopped = true;
            i++;
            break;
        }
    }
    v.pos = pos;
    v.frac = frac;
    v.vl = vl;
    v.vr = vr;
    v.prevl = prevl;
    v.prevr = prevr;
    v.curl = curl;
    v.curr = curr;
    return i;
}

template <Mode kMode, bool kDdaEnd>
void mix_voice(Voice& v, int16_t* out, int32_t n) {
    int32_t i = 0;
    if (v.vl != v.tl || v.vr != v.tr) i = mix_run<kMode, kDdaEnd, true>(v, out, 0, n);
    if (!v.stopped && i < n) mix_run<kMode, kDdaEnd, false>(v, out, i, n);
}

template <bool kDdaEnd>
void mix_mode(Mode mode, Voice& v, int16_t* out, int32_t n) {
    switch (mode) {
    case PLAIN: mix_voice<PLAIN, kDdaEnd>(v, out, n); break;
    case EDGE: mix_voice<EDGE, kDdaEnd>(v, out, n); break;
    case LINEAR: mix_voice<LINEAR, kDdaEnd>(v, out, n); break;
    }
}

// Adds channel c to out; false when it added nothing.
bool mix_channel(uint32_t c, int16_t* out, int32_t n, int32_t rate_out, int32_t linear) {
    const uint8_t* r = psg.regs[c];
    const uint8_t control = r[R_CONTROL];
    const uint8_t main = psg.regs[0][R_MAIN];
    Voice v{};
    if (control & kOn) {
        // Balance nibble b weighs like channel volume 2b + 1: 15 is full.
        const uint32_t vol = kVolume[control & 31];
        v.tl = int32_t(vol * kVolume[2 * (r[R_BALANCE] >> 4) + 1] * (main >> 4) / 3072);
        v.tr = int32_t(vol * kVolume[2 * (r[R_BALANCE] & 15) + 1] * (main & 15) / 3072);
    }

    uint32_t rate;
    const bool noise = c >= 4 && (r[R_NOISE] & 0x80);
    const bool dda = !noise && (control & kDda);
    if (noise) {
        v.src = psg.noise_table;
        v.mask = kRingSize - 1;
        v.pos = psg.position[c] & (kRingSize - 1);
        rate = (r[R_NOISE] & 31) * 512 + 2048;
    } else if (dda) {
        v.src = psg.dda_ring[c];
        v.mask = kRingSize - 1;
        v.pos = psg.dda_read[c] & (kRingSize - 1);
        v.end = psg.dda_write[c] & (kRingSize - 1);
        const uint32_t queued = (v.end - v.pos + kRingSize) & (kRingSize - 1);
        rate = 119 * queued / 2;   // the ring plays out in about a frame
    } else {
        v.src = psg.waveform[c];
        v.mask = 31;
        v.pos = psg.position[c] & 31;
        uint32_t f12 = (r[R_FREQ_LO] | (r[R_FREQ_HI] & 15) << 8);
        if (f12 == 0) f12 = 1;
        rate = (903168000u / f12) / 250;
    }
    rate = std::min(rate, kMaxRate);
    const double step = double(rate) * double(kOne) / double(rate_out);
    v.step = step >= double(kMaxStep) ? kMaxStep : uint32_t(step);
    v.div = std::max<uint32_t>(v.step / 16, 1);   // steps of 10 to 15 would divide by 0
    v.frac = psg.fraction[c] & (kOne - 1);
    v.prevl = psg.prev_left[c];
    v.prevr = psg.prev_right[c];

    Mode mode = PLAIN;
    if (linear) {
        mode = (linear == 1 && v.step <= 0xEFFFFF) ? EDGE : LINEAR;
        const uint64_t step64 = v.step, last = psg.last_step[c];
        if (2 * step64 < last || step64 > 2 * last) {   // a new note: no ramp
            psg.vol_left[c] = v.tl;
            psg.vol_right[c] = v.tr;
        }
        v.vl = psg.vol_left[c];
        v.vr = psg.vol_right[c];
        if (v.vl == 0 && v.vr == 0 && v.tl == 0 && v.tr == 0) {
            psg.prev_left[c] = psg.prev_right[c] = 0;
            return false;
        }
    } else {
        v.vl = psg.vol_left[c] = v.tl;
        v.vr = psg.vol_right[c] = v.tr;
        if (v.tl == 0 && v.tr == 0) return false;
    }
    if (v.step <= 9) return false;

    const int32_t s = v.src[v.pos];
    v.curl = v.vl * s;
    v.curr = v.vr * s;
    if (dda) mix_mode<true>(mode, v, out, n);
    else mix_mode<false>(mode, v, out, n);

    psg.last_step[c] = noise ? 0 : v.step;
    psg.fraction[c] = v.frac;
    psg.position[c] = v.pos;
    psg.prev_left[c] = v.prevl;
    psg.prev_right[c] = v.prevr;
    psg.vol_left[c] = v.vl;
    psg.vol_right[c] = v.vr;
    if (dda) psg.dda_read[c] = v.pos;
    return true;
}

// One smoothing pass: each sample becomes the mean of itself and the
// unfiltered sample before it.
void smooth(int16_t* out, int32_t n, int32_t* last) {
    int32_t l = last[0], r = last[1];
    for (int32_t i = 0; i < n; i++) {
        const int32_t sl = out[2 * i], sr = out[2 * i + 1];
        out[2 * i] = int16_t((sl + l) / 2);
        out[2 * i + 1] = int16_t((sr + r) / 2);
        l = sl;
        r = sr;
    }
    last[0] = l;
    last[1] = r;
}

}  // namespace

int pce_psg_init() {
    pce_psg_reset();
    return 0;
}

void pce_psg_reset() {
    SdlAudioLock lock;   // the audio thread may be mixing
    psg = PcePsg{};
    for (auto& wave : psg.waveform)
        for (uint32_t i = 0; i < 32; i++) wave[i] = int8_t(i < 16 ? -16 : 16);
    for (auto& n : psg.noise_table) n = int8_t(int32_t(util_rand(32)) - 16);
}

void pce_psg_fini() {}

uint8_t pce_psg_read() { return 0; }

void pce_psg_write(uint32_t address, uint32_t value) {
    fio_log_sound_reg(address, value);
    SdlAudioLock lock;
    const uint32_t reg = address & 15;
    value &= 0xFF;
    const uint32_t c = selected();
    switch (reg) {
    case R_SELECT: psg.regs[0][R_SELECT] = normal_select(value); break;
    case R_MAIN: case 8: case 9: psg.regs[0][reg] = uint8_t(value); break;
    case R_CONTROL: {
        const uint8_t old = psg.regs[c][R_CONTROL];
        if ((old & kDda) && !(value & kDda)) psg.dda_write[c] = psg.dda_read[c] = 0;
        if ((old ^ value) & kDda) psg.vol_left[c] = psg.vol_right[c] = 0;
        psg.regs[c][R_CONTROL] = uint8_t(value);
        break;
    }
    case R_DATA: {
        const int8_t sample = int8_t(int32_t(value & 31) - 16);
        if (psg.regs[c][R_CONTROL] & kDda) {
            psg.dda_ring[c][psg.dda_write[c]] = sample;
            psg.dda_write[c] = (psg.dda_write[c] + 1) & (kRingSize - 1);
        } else {
            psg.waveform[c][psg.wave_index] = sample;
            psg.wave_index = (psg.wave_index + 1) & 31;
        }
        break;
    }
    default: psg.regs[c][reg] = uint8_t(value); break;
    }
}

int pce_psg_mix(SoundRequest* req) {
    if (!req || !req->buffer || req->frames <= 0) return 0;
    const int32_t n = req->frames;
    int16_t* out = req->buffer;
    std::memset(out, 0, size_t(n) * 2 * sizeof(int16_t));
    if (req->rate <= 0) return 0;
    bool sound = false;
    for (uint32_t c = 0; c < 6; c++)
        if (psg_enable[c]) sound |= mix_channel(c, out, n, req->rate, req->linear);
    // Silence through filters at rest stays silence: skip them.
    const auto& f = psg.filter;
    if (sound || f[0][0] || f[0][1] || f[1][0] || f[1][1]) {
        if (req->rate >= 20000) smooth(out, n, psg.filter[0]);
        if (req->rate >= 40000) smooth(out, n, psg.filter[1]);
    }
    return pce_adpcm_mix(req);
}

int pce_psg_get_option(int id) {
    if (id < SETTING_PCE_PSG_FIRST || id > SETTING_PCE_PSG_LAST) return 0;
    return int(psg_enable[id - SETTING_PCE_PSG_FIRST]);
}

void pce_psg_set_option(int id, int value) {
    if (id < SETTING_PCE_PSG_FIRST || id > SETTING_PCE_PSG_LAST) return;
    SdlAudioLock lock;
    psg_enable[id - SETTING_PCE_PSG_FIRST] = uint32_t(value);
}

// "PC-Engine Sound" section, little-endian; also the body of a "PC" sound log:
//   tag "PC-Engine Sound" (15 bytes, no terminator)
//   for each channel 0..5:
//     u8 regs[32] (register 0 first), u32 fraction, u32 position,
//     u32 prev_left, u32 prev_right, i8 waveform[32]
//   u32 wave_index
int pce_psg_save_state() {
    if (fio_write_tag("PC-Engine Sound")) return -1;
    for (uint32_t c = 0; c < 6; c++) {
        if (fio_write(psg.regs[c], 32) || fio_write_u32(psg.fraction[c]) || fio_write_u32(psg.position[c]) ||
            fio_write_u32(uint32_t(psg.prev_left[c])) || fio_write_u32(uint32_t(psg.prev_right[c])) ||
            fio_write(psg.waveform[c], 32))
            return -1;
    }
    return fio_write_u32(psg.wave_index);
}

// Every field is brought into the range the unit indexes with before it is
// committed: select, wave index, positions and fractions masked, samples and
// outputs clamped to what the channels produce.
int pce_psg_load_state() {
    if (fio_expect_tag("PC-Engine Sound")) return -1;
    struct Channel {
        uint8_t regs[32];
        uint32_t fraction, position;
        int32_t prev_left, prev_right;
        int8_t waveform[32];
    } ch[6];
    for (Channel& k : ch) {
        if (fio_read(k.regs, 32)) return -1;
        k.fraction = fio_read_u32() & (kOne - 1);
        k.position = fio_read_u32() & (kRingSize - 1);
        k.prev_left = std::clamp<int32_t>(int32_t(fio_read_u32()), -kMaxOutput, kMaxOutput);
        k.prev_right = std::clamp<int32_t>(int32_t(fio_read_u32()), -kMaxOutput, kMaxOutput);
        if (fio_read(k.waveform, 32)) return -1;
    }
    uint8_t last[4];
    if (fio_read(last, 4)) return -1;
    SdlAudioLock lock;
    for (uint32_t c = 0; c < 6; c++) {
        std::memcpy(psg.regs[c], ch[c].regs, 32);
        psg.fraction[c] = ch[c].fraction;
        psg.position[c] = ch[c].position;
        psg.prev_left[c] = ch[c].prev_left;
        psg.prev_right[c] = ch[c].prev_right;
        for (uint32_t i = 0; i < 32; i++) psg.waveform[c][i] = int8_t(std::clamp<int>(ch[c].waveform[i], -16, 16));
        psg.vol_left[c] = psg.vol_right[c] = 0;
        psg.dda_write[c] = psg.dda_read[c] = 0;
    }
    psg.regs[0][R_SELECT] = normal_select(psg.regs[0][R_SELECT]);
    psg.wave_index = last[0] & 31;
    return 0;
}
