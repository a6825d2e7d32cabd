// pce/psg.cpp - the HuC6280's sound generator: six channels of waveform,
// direct samples or noise. The registers are kept and saved; the mix is
// silence for now.
#include <algorithm>
#include <cstring>

#include "app/fio.h"
#include "app/util.h"
#include "pce/pce.h"
#include "pce/psg.h"

namespace {

constexpr uint32_t kRingSize = 8192;

struct PcePsg {
    uint8_t regs[6][32];        // register r of channel c; globals in channel 0's column
    int8_t waveform[6][32];
    uint32_t position[6];
    uint32_t fraction[6];
    uint32_t last_step[6];
    int32_t prev_left[6], prev_right[6];
    int32_t vol_left[6], vol_right[6];
    int8_t dda_ring[6][kRingSize];
    uint32_t dda_write[6], dda_read[6];
    int8_t noise_table[kRingSize];
    uint32_t wave_index;
};

PcePsg psg;
uint32_t psg_enable[6] = {1, 1, 1, 1, 1, 1};   // settings 12-17

uint32_t selected() { return psg.regs[0][0] & 7; }

}  // namespace

int pce_psg_init() {
    pce_psg_reset();
    return 0;
}

void pce_psg_reset() {
    psg = PcePsg{};
    for (auto& wave : psg.waveform)
        for (uint32_t i = 0; i < 32; i++) wave[i] = int8_t(i < 16 ? -16 : 16);
    for (auto& n : psg.noise_table) n = int8_t(int32_t(util_rand(32)) - 16);
}

void pce_psg_fini() {}

uint8_t pce_psg_read() { return 0; }

void pce_psg_write(uint32_t address, uint32_t value) {
    fio_log_sound_reg(address, value);
    const uint32_t reg = address & 15;
    value &= 0xFF;
    const uint32_t c = selected();
    switch (reg) {
    case 0: psg.regs[0][0] = uint8_t((value & 7) >= 6 ? value & 0xF8 : value); break;
    case 1: case 8: case 9: psg.regs[0][reg] = uint8_t(value); break;
    case 4: {
        const uint8_t old = psg.regs[c][4];
        if ((old & 0x40) && !(value & 0x40)) psg.dda_write[c] = psg.dda_read[c] = 0;
        if ((old ^ value) & 0x40) psg.vol_left[c] = psg.vol_right[c] = 0;
        psg.regs[c][4] = uint8_t(value);
        break;
    }
    case 6: {
        const int8_t sample = int8_t(int32_t(value & 31) - 16);
        if (psg.regs[c][4] & 0x40) {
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
    if (req->buffer && req->frames > 0)
        std::memset(req->buffer, 0, size_t(req->frames) * (req->stereo ? 2 : 1) * sizeof(int16_t));
    return 0;
}

int pce_psg_get_option(int id) { return (id >= 12 && id <= 17) ? int(psg_enable[id - 12]) : 0; }

void pce_psg_set_option(int id, int value) {
    if (id >= 12 && id <= 17) psg_enable[id - 12] = uint32_t(value);
}

// "PC-Engine Sound" section, little-endian:
//   tag "PC-Engine Sound" (15 bytes, no terminator)
//   for each channel 0..5:
//     u8 regs[32], u32 fraction, u32 position, u32 prev_left, u32 prev_right, i8 waveform[32]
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

// Positions and fractions are masked to the ranges the mix indexes with,
// samples and outputs clamped to what the channels can produce.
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
        k.fraction = fio_read_u32() & 0xFFFFFF;
        k.position = fio_read_u32() & (kRingSize - 1);
        k.prev_left = std::clamp<int32_t>(int32_t(fio_read_u32()), -32768, 32767);
        k.prev_right = std::clamp<int32_t>(int32_t(fio_read_u32()), -32768, 32767);
        if (fio_read(k.waveform, 32)) return -1;
    }
    uint8_t last[4];
    if (fio_read(last, 4)) return -1;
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
    psg.wave_index = last[0] & 31;
    return 0;
}
