// gb/sound.cpp - the Game Boy's sound unit, silent for now: the registers
// read back as written, every write is reported to the sound log, the voice
// switches are kept, and the "GAMEBOY Sound" section is written and read
// with its final layout (a loaded section is kept as it was read, so saving
// it again gives the same bytes).
#include "gb/sound.h"

#include <cstring>

#include "app/fio.h"
#include "app/section.h"
#include "gb/gb.h"

namespace {

constexpr int kVoices = 5;
constexpr int kVoiceFields = 24;
constexpr int kWaveforms = 7;  // four duty tables, wave samples, noise, sample ring

// The fields of one voice in state-file order.
enum VoiceField {
    kWaveform, kPosition, kStep, kPhase, kLength, kVolume, kAmpA, kAmpB, kPrevA, kPrevB, kEnvAcc, kSweepAcc,
    kOn, kRouteA, kRouteB, kInitVolume, kFrequency, kLengthReload, kNoLength, kEnvPeriod, kEnvDir,
    kSweepPeriod, kSweepDir, kSweepShift,
};

struct GbSound {
    uint32_t enable[kVoices];              // settings 38-42
    int8_t wave[32];                       // decoded wave RAM
    uint32_t voice[kVoices][kVoiceFields];
    uint32_t master_a, master_b;
    uint32_t reserved[2];
    uint8_t regs[64];                      // last byte written to 0xFF10-0xFF3F
};

GbSound sound = {{1, 1, 1, 1, 1}, {}, {}, 0, 0, {}, {}};

// The register image after reset, as (address AND 0x3F, value).
constexpr uint8_t kResetRegs[][2] = {
    {0x10, 0x80}, {0x11, 0xBF}, {0x12, 0xF3}, {0x14, 0xBF}, {0x16, 0x3F}, {0x17, 0x00}, {0x19, 0xBF},
    {0x1A, 0x7F}, {0x1B, 0xFF}, {0x1C, 0x9F}, {0x1E, 0xFF}, {0x20, 0xFF}, {0x21, 0x00}, {0x22, 0x00},
    {0x23, 0xBF}, {0x24, 0x77}, {0x25, 0xF3}, {0x26, 0xF1},
};

}  // namespace

int gb_sound_init() {
    for (const auto& r : kResetRegs) sound.regs[r[0]] = r[1];
    for (int i = 0; i < 32; i++) sound.wave[i] = int8_t(i < 16 ? 2 * i - 16 : 48 - 2 * i);
    std::memset(sound.voice, 0, sizeof sound.voice);
    constexpr uint32_t kWaveOf[kVoices] = {0, 0, 4, 5, 6};
    for (int v = 0; v < kVoices; v++) {
        uint32_t* f = sound.voice[v];
        f[kWaveform] = kWaveOf[v];
        f[kLength] = 1;
        f[kOn] = 1;
        f[kRouteA] = f[kRouteB] = 1;
        f[kNoLength] = 3;
    }
    sound.master_a = sound.master_b = 7;
    sound.reserved[0] = 0;
    sound.reserved[1] = 256;
    return 0;
}

void gb_sound_reset() { gb_sound_init(); }
void gb_sound_fini() {}

uint32_t gb_sound_read(uint32_t address) {
    const uint32_t r = address & 0x3F;
    if (r == 0x26) return sound.regs[r] & 0x80;  // no voice sounds
    return sound.regs[r];
}

void gb_sound_write(uint32_t address, uint32_t value) {
    sound.regs[address & 0x3F] = uint8_t(value);
    fio_log_sound_reg(address, value & 0xFF);
}

void gb_sound_frame() {}

int gb_sound_mix(SoundRequest* req) {
    if (req && req->buffer && req->frames > 0) std::memset(req->buffer, 0, size_t(req->frames) * 4);
    return 0;
}

int gb_sound_get_setting(int id) { return (id >= 38 && id <= 42) ? int(sound.enable[id - 38]) : 0; }

void gb_sound_set_setting(int id, int value) {
    if (id >= 38 && id <= 42) sound.enable[id - 38] = uint32_t(value);
}

// "GAMEBOY Sound" section (little-endian, no lengths), 541 bytes:
//   offset   0  tag "GAMEBOY Sound" (13 bytes, no terminator)
//           13  32 bytes: the decoded wave samples (signed)
//           45  5 x 96 bytes: per voice 24 u32 in VoiceField order, the
//               waveform as its index 0-6
//          525  u32 master level A
//          529  u32 master level B
//          533  u32, u32 the two reserved words

namespace {
constexpr char kSoundTag[] = "GAMEBOY Sound";
}  // namespace

int gb_sound_save_state() {
    SectionWriter w;
    if (section_begin(&w, kSoundTag)) return -1;
    section_bytes(&w, sound.wave, sizeof sound.wave);
    for (const auto& v : sound.voice)
        for (uint32_t f : v) section_u32(&w, f);
    section_u32(&w, sound.master_a);
    section_u32(&w, sound.master_b);
    section_u32(&w, sound.reserved[0]);
    section_u32(&w, sound.reserved[1]);
    return section_end(&w);
}

int gb_sound_load_state() {
    SectionReader r;
    if (section_begin(&r, kSoundTag)) return -1;
    GbSound s = sound;
    section_bytes(&r, s.wave, sizeof s.wave);
    for (auto& v : s.voice)
        for (uint32_t& f : v) section_u32(&r, &f);
    section_u32(&r, &s.master_a);
    section_u32(&r, &s.master_b);
    section_u32(&r, &s.reserved[0]);
    section_u32(&r, &s.reserved[1]);
    if (section_end(&r)) return -1;
    for (const auto& v : s.voice)
        if (v[kWaveform] >= uint32_t(kWaveforms)) return -1;
    sound = s;
    return 0;
}
