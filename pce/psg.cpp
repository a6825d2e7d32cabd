// pce/psg.cpp - the HuC6280's sound generator: six channels that play a
// 32-sample waveform, a stream of direct samples (DDA) or, on channels 4
// and 5, noise, each with a 5-bit volume and a left/right balance under the
// main balance. Writes only store state; the sound is made per request,
// each channel resampled with 24-bit fixed-point steps; the CD unit's ADPCM
// voice is added last.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/audio.h"
#include "app/fio.h"
#include "app/resample.h"
#include "app/section.h"
#include "app/settings.h"
#include "app/util.h"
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
// Mixing one channel: F = 0 plain; F = 1 with small steps blends only the
// edge after each source sample; other F interpolate linearly. Volumes
// ramp by one a frame in the interpolated modes.

enum Mode { PLAIN, EDGE, LINEAR };

constexpr ResampleMode kPlain{.interp = RESAMPLE_PLAIN};
constexpr ResampleMode kEdge{.interp = RESAMPLE_EDGE, .ramp = RESAMPLE_RAMP_AFTER};
constexpr ResampleMode kLinear{.interp = RESAMPLE_LINEAR, .ramp = RESAMPLE_RAMP_AFTER};

// The hook stops a DDA channel where its ring has played out.
template <typename Hook>
void mix_mode(Mode mode, ResampleVoice& v, const int8_t* src, int16_t* out, int32_t n, Hook hook) {
    const ResampleOut o{out};
    switch (mode) {
    case PLAIN: resample_mix<kPlain>(v, src, o, n, hook); break;
    case EDGE: resample_mix<kEdge>(v, src, o, n, hook); break;
    case LINEAR: resample_mix<kLinear>(v, src, o, n, hook); break;
    }
}

// Adds channel c to out; false when it added nothing.
bool mix_channel(uint32_t c, int16_t* out, int32_t n, int32_t rate_out, int32_t linear) {
    const uint8_t* r = psg.regs[c];
    const uint8_t control = r[R_CONTROL];
    const uint8_t main = psg.regs[0][R_MAIN];
    ResampleVoice v;
    int32_t (&t)[2] = v.target;
    if (control & kOn) {
        // Balance nibble b weighs like channel volume 2b + 1: 15 is full.
        const uint32_t vol = kVolume[control & 31];
        t[0] = int32_t(vol * kVolume[2 * (r[R_BALANCE] >> 4) + 1] * (main >> 4) / 3072);
        t[1] = int32_t(vol * kVolume[2 * (r[R_BALANCE] & 15) + 1] * (main & 15) / 3072);
    }

    uint32_t rate;
    const int8_t* src;
    uint32_t end = 0;   // DDA: the write index, where the samples run out
    const bool noise = c >= 4 && (r[R_NOISE] & 0x80);
    const bool dda = !noise && (control & kDda);
    if (noise) {
        src = psg.noise_table;
        v.mask = kRingSize - 1;
        v.pos = psg.position[c] & (kRingSize - 1);
        rate = (r[R_NOISE] & 31) * 512 + 2048;
    } else if (dda) {
        src = psg.dda_ring[c];
        v.mask = kRingSize - 1;
        v.pos = psg.dda_read[c] & (kRingSize - 1);
        end = psg.dda_write[c] & (kRingSize - 1);
        const uint32_t queued = (end - v.pos + kRingSize) & (kRingSize - 1);
        rate = 119 * queued / 2;   // the ring plays out in about a frame
    } else {
        src = psg.waveform[c];
        v.mask = 31;
        v.pos = psg.position[c] & 31;
        uint32_t f12 = (r[R_FREQ_LO] | (r[R_FREQ_HI] & 15) << 8);
        if (f12 == 0) f12 = 1;
        rate = (903168000u / f12) / 250;
    }
    v.step = resample_step(double(std::min(rate, kMaxRate)), rate_out, kMaxStep);
    v.phase = psg.fraction[c] & (kOne - 1);
    v.prev[0] = psg.prev_left[c];
    v.prev[1] = psg.prev_right[c];

    Mode mode = PLAIN;
    if (linear) {
        mode = (linear == 1 && v.step <= 0xEFFFFF) ? EDGE : LINEAR;
        if (resample_jump(v.step, psg.last_step[c], 2)) {   // a new note: no ramp
            psg.vol_left[c] = t[0];
            psg.vol_right[c] = t[1];
        }
        v.vol[0] = psg.vol_left[c];
        v.vol[1] = psg.vol_right[c];
        if (v.vol[0] == 0 && v.vol[1] == 0 && t[0] == 0 && t[1] == 0) {
            psg.prev_left[c] = psg.prev_right[c] = 0;
            return false;
        }
    } else {
        v.vol[0] = psg.vol_left[c] = t[0];
        v.vol[1] = psg.vol_right[c] = t[1];
        if (t[0] == 0 && t[1] == 0) return false;
    }
    if (v.step <= 9) return false;

    resample_begin(v, src);
    if (dda) mix_mode(mode, v, src, out, n, [end](uint32_t pos) { return pos == end; });
    else mix_mode(mode, v, src, out, n, ResampleNoHook{});

    psg.last_step[c] = noise ? 0 : uint32_t(v.step);
    psg.fraction[c] = uint32_t(v.phase);
    psg.position[c] = v.pos;
    psg.prev_left[c] = v.prev[0];
    psg.prev_right[c] = v.prev[1];
    psg.vol_left[c] = v.vol[0];
    psg.vol_right[c] = v.vol[1];
    if (dda) psg.dda_read[c] = v.pos;
    return true;
}

}  // namespace

int pce_psg_init() {
    pce_psg_reset();
    return 0;
}

void pce_psg_reset() {
    AudioLock lock;   // the audio thread may be mixing
    psg = PcePsg{};
    for (auto& wave : psg.waveform)
        for (uint32_t i = 0; i < 32; i++) wave[i] = int8_t(i < 16 ? -16 : 16);
    for (auto& n : psg.noise_table) n = int8_t(int32_t(util_rand(32)) - 16);
}

void pce_psg_fini() {}

uint8_t pce_psg_read() { return 0; }

void pce_psg_write(uint32_t address, uint32_t value) {
    fio_log_sound_reg(address, value);
    AudioLock lock;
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
        if (req->rate >= 20000) resample_smooth(out, n, psg.filter[0]);
        if (req->rate >= 40000) resample_smooth(out, n, psg.filter[1]);
    }
    return pce_adpcm_mix(req);
}

int pce_psg_get_option(int id) {
    if (id < SETTING_PCE_PSG_FIRST || id > SETTING_PCE_PSG_LAST) return 0;
    return int(psg_enable[id - SETTING_PCE_PSG_FIRST]);
}

void pce_psg_set_option(int id, int value) {
    if (id < SETTING_PCE_PSG_FIRST || id > SETTING_PCE_PSG_LAST) return;
    AudioLock lock;
    psg_enable[id - SETTING_PCE_PSG_FIRST] = uint32_t(value);
}

// "PC-Engine Sound" section, little-endian; also the body of a "PC" sound log:
//   tag "PC-Engine Sound" (15 bytes, no terminator)
//   for each channel 0..5:
//     u8 regs[32] (register 0 first), u32 fraction, u32 position,
//     u32 prev_left, u32 prev_right, i8 waveform[32]
//   u32 wave_index
int pce_psg_save_state() {
    SectionWriter w;
    section_begin(&w, "PC-Engine Sound");
    for (uint32_t c = 0; c < 6; c++) {
        section_bytes(&w, psg.regs[c], 32);
        section_u32(&w, psg.fraction[c]);
        section_u32(&w, psg.position[c]);
        section_u32(&w, uint32_t(psg.prev_left[c]));
        section_u32(&w, uint32_t(psg.prev_right[c]));
        section_bytes(&w, psg.waveform[c], 32);
    }
    section_u32(&w, psg.wave_index);
    return section_end(&w);
}

// Every field is brought into the range the unit indexes with before it is
// committed: select, wave index, positions and fractions masked, samples and
// outputs clamped to what the channels produce.
int pce_psg_load_state() {
    SectionReader r;
    if (section_begin(&r, "PC-Engine Sound")) return -1;
    struct Channel {
        uint8_t regs[32];
        uint32_t fraction, position;
        int32_t prev_left, prev_right;
        int8_t waveform[32];
    } ch[6];
    for (Channel& k : ch) {
        section_bytes(&r, k.regs, 32);
        section_u32(&r, &k.fraction);
        section_u32(&r, &k.position);
        section_u32(&r, &k.prev_left);
        section_u32(&r, &k.prev_right);
        section_bytes(&r, k.waveform, 32);
    }
    uint32_t wave_index = 0;
    section_u32(&r, &wave_index);
    if (section_end(&r)) return -1;
    AudioLock lock;
    for (uint32_t c = 0; c < 6; c++) {
        std::memcpy(psg.regs[c], ch[c].regs, 32);
        psg.fraction[c] = ch[c].fraction & (kOne - 1);
        psg.position[c] = ch[c].position & (kRingSize - 1);
        psg.prev_left[c] = std::clamp<int32_t>(ch[c].prev_left, -kMaxOutput, kMaxOutput);
        psg.prev_right[c] = std::clamp<int32_t>(ch[c].prev_right, -kMaxOutput, kMaxOutput);
        for (uint32_t i = 0; i < 32; i++) psg.waveform[c][i] = int8_t(std::clamp<int>(ch[c].waveform[i], -16, 16));
        psg.vol_left[c] = psg.vol_right[c] = 0;
        psg.dda_write[c] = psg.dda_read[c] = 0;
    }
    psg.regs[0][R_SELECT] = normal_select(psg.regs[0][R_SELECT]);
    psg.wave_index = wave_index & 31;
    return 0;
}
