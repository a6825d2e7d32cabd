// sfc/apu.cpp - stand-in for the Super Famicom sound unit until the SPC700
// and the DSP land: the four ports read back what the 65816 wrote to them,
// the mixer gives silence, and the "SUPER FAMICOM Sound" section is written
// and read in its full layout, so state files already have their final form.
#include "sfc/apu.h"

#include <cstring>

#include "app/audio.h"
#include "app/section.h"
#include "app/util.h"

namespace {

constexpr uint32_t kRamSize = 65536;
constexpr uint32_t kBootBase = 0xFFC0;
constexpr uint32_t kVoiceRecord = 141;

// The boot image mapped at $FFC0-$FFFF. The stand-in runs no sound program,
// so its image is empty; the state section stores those 64 bytes XOR-ed with it.
constexpr uint8_t kBootImage[64] = {};

struct SfcApu {
    uint8_t* ram;              // 64 KB sound RAM; $F4-$F7 hold what the 65816 wrote to the ports
    uint8_t rom_shadow[64];    // the RAM under the boot image
    uint32_t rom_unmapped;     // 0 boot image mapped, 1 RAM visible at $FFC0
    // Sound CPU registers and flags.
    uint16_t pc;
    uint8_t a, x, y, sp, c, h;
    uint16_t p;
    uint8_t v, nz, ib;
    uint32_t counter;
    uint8_t out_latch[16];     // what the sound CPU wrote to $F0-$FF
    uint8_t timer_stage[3];
    int32_t timer_acc01, timer_acc2;
    uint8_t port_res_a, port_res_b;   // reserved port fields, carried through states
    uint32_t port_res_c, port_res_d;
    uint8_t dsp[128];
    uint8_t voice[8][kVoiceRecord];   // voice records as the section holds them
    uint32_t echo_pos;
};

struct SfcSoundSettings {
    int32_t switches[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};   // 61-68 voices, 69 main, 70 echo
    int32_t keep_tempo = 1;    // 71
    int32_t dsp_clock = 32100; // 72
};

SfcApu apu;
SfcSoundSettings settings;

// A voice record after reset: its ring of 16 samples of -4096 and 16 of 4096,
// every other field 0.
void reset_voice(uint8_t* rec) {
    std::memset(rec, 0, kVoiceRecord);
    for (uint32_t i = 0; i < 32; i++) le_put_u16(rec + 2 * i, i < 16 ? 0xF000u : 0x1000u);
}

void xor_boot(uint8_t* ram, uint8_t* shadow) {
    for (uint32_t i = 0; i < 64; i++) {
        ram[kBootBase + i] ^= kBootImage[i];
        shadow[i] ^= kBootImage[i];
    }
}

}  // namespace

int sfc_apu_init() {
    util_free(&apu.ram);
    apu.ram = util_calloc_as<uint8_t>(kRamSize);
    if (!apu.ram) return -1;
    sfc_apu_reset();
    return 0;
}

void sfc_apu_reset() {
    AudioLock lock;
    uint8_t* ram = apu.ram;
    apu = SfcApu{};
    apu.ram = ram;
    if (ram) {
        std::memset(ram, 0, kRamSize);
        std::memcpy(ram + kBootBase, kBootImage, 64);
    }
    std::memcpy(apu.rom_shadow, kBootImage, 64);
    apu.pc = kBootBase;
    apu.sp = 0xFF;
    for (auto& rec : apu.voice) reset_voice(rec);
}

void sfc_apu_fini() {
    AudioLock lock;
    util_free(&apu.ram);
}

int32_t spc_catch_up() { return 0; }

uint8_t sfc_apu_port_read(uint16_t address) {
    spc_catch_up();
    return apu.ram ? apu.ram[0xF4 + (address & 3)] : 0;
}

void sfc_apu_port_write(uint16_t address, uint8_t value) {
    spc_catch_up();
    if (apu.ram) apu.ram[0xF4 + (address & 3)] = value;
}

void sfc_apu_line() {}

int sfc_dsp_mix(SoundRequest* req) {
    if (req->buffer && req->frames > 0) std::memset(req->buffer, 0, size_t(req->frames) * 4);
    return 0;
}

int sfc_sound_get_setting(int id) {
    if (id >= 61 && id <= 70) return settings.switches[id - 61];
    if (id == 71) return settings.keep_tempo;
    if (id == 72) return settings.dsp_clock;
    return 0;
}

void sfc_sound_set_setting(int id, int value) {
    if (id >= 61 && id <= 70) settings.switches[id - 61] = value;
    else if (id == 71) settings.keep_tempo = value;
    else if (id == 72) settings.dsp_clock = value;
}

// "SUPER FAMICOM Sound" section, little-endian, 66937 bytes; offsets from its start:
//       0  tag (19 bytes, no terminator)
//      19  u8  sound RAM[65536], bytes $FFC0-$FFFF XOR-ed with the boot image
//   65555  u8  RAM under the boot image[64], XOR-ed with the boot image
//   65619  u32 boot image unmapped (0 mapped, 1 RAM visible)
//   65623  sound CPU: u16 PC, u8 A, X, Y, SP, C, H, u16 P (0 or 0x100), u8 V, NZ, IB, u32 counter
//   65640  u8  output latches $F0-$FF[16]
//   65656  u8  timer stages[3]
//   65659  u32 timer 0/1 accumulator, u32 timer 2 accumulator
//   65667  reserved port fields: u8, u8, u32, u32
//   65677  u8  DSP registers[128]
//   65805  8 voice records of 141 bytes: u16 ring[32], u32 position, u16 start,
//          u16 loop, u16 block address, u32 history[4], u32 active, u32 previous
//          NON, u32 echo flag, u32 previous step, u32 phase, u32 ramp left,
//          u32 ramp right, u32 last left, u32 last right, u32 envelope level,
//          u8 ADSR1, ADSR2, GAIN, u32 envelope phase, u32 envelope time
//   66933  u32 echo position
int sfc_apu_save_state() {
    if (!apu.ram) return -1;
    SectionWriter w;
    if (section_begin(&w, "SUPER FAMICOM Sound")) return -1;
    uint8_t ram_tail[64];
    uint8_t shadow[64];
    std::memcpy(ram_tail, apu.ram + kBootBase, 64);
    std::memcpy(shadow, apu.rom_shadow, 64);
    for (uint32_t i = 0; i < 64; i++) {
        ram_tail[i] ^= kBootImage[i];
        shadow[i] ^= kBootImage[i];
    }
    section_bytes(&w, apu.ram, kBootBase);
    section_bytes(&w, ram_tail, 64);
    section_bytes(&w, shadow, 64);
    section_u32(&w, apu.rom_unmapped);
    section_u16(&w, apu.pc);
    section_u8(&w, apu.a);
    section_u8(&w, apu.x);
    section_u8(&w, apu.y);
    section_u8(&w, apu.sp);
    section_u8(&w, apu.c);
    section_u8(&w, apu.h);
    section_u16(&w, apu.p);
    section_u8(&w, apu.v);
    section_u8(&w, apu.nz);
    section_u8(&w, apu.ib);
    section_u32(&w, apu.counter);
    section_bytes(&w, apu.out_latch, 16);
    section_bytes(&w, apu.timer_stage, 3);
    section_u32(&w, uint32_t(apu.timer_acc01));
    section_u32(&w, uint32_t(apu.timer_acc2));
    section_u8(&w, apu.port_res_a);
    section_u8(&w, apu.port_res_b);
    section_u32(&w, apu.port_res_c);
    section_u32(&w, apu.port_res_d);
    section_bytes(&w, apu.dsp, 128);
    for (const auto& rec : apu.voice) section_bytes(&w, rec, kVoiceRecord);
    section_u32(&w, apu.echo_pos);
    return section_end(&w);
}

int sfc_apu_load_state() {
    if (!apu.ram) return -1;
    SectionReader r;
    if (section_begin(&r, "SUPER FAMICOM Sound")) return -1;
    uint8_t* ram = util_calloc_as<uint8_t>(kRamSize);
    if (!ram) return -1;
    SfcApu s = apu;
    section_bytes(&r, ram, kRamSize);
    section_bytes(&r, s.rom_shadow, 64);
    xor_boot(ram, s.rom_shadow);
    section_u32(&r, &s.rom_unmapped);
    s.rom_unmapped = s.rom_unmapped ? 1 : 0;
    section_u16(&r, &s.pc);
    section_u8(&r, &s.a);
    section_u8(&r, &s.x);
    section_u8(&r, &s.y);
    section_u8(&r, &s.sp);
    section_u8(&r, &s.c);
    section_u8(&r, &s.h);
    section_u16(&r, &s.p);
    s.p &= 0x100;
    section_u8(&r, &s.v);
    section_u8(&r, &s.nz);
    section_u8(&r, &s.ib);
    section_u32(&r, &s.counter);
    section_bytes(&r, s.out_latch, 16);
    section_bytes(&r, s.timer_stage, 3);
    section_u32(&r, &s.timer_acc01);
    section_u32(&r, &s.timer_acc2);
    section_u8(&r, &s.port_res_a);
    section_u8(&r, &s.port_res_b);
    section_u32(&r, &s.port_res_c);
    section_u32(&r, &s.port_res_d);
    section_bytes(&r, s.dsp, 128);
    for (auto& rec : s.voice) section_bytes(&r, rec, kVoiceRecord);
    section_u32(&r, &s.echo_pos);
    if (section_end(&r)) {
        util_free(&ram);
        return -1;
    }
    AudioLock lock;
    std::memcpy(apu.ram, ram, kRamSize);
    util_free(&ram);
    s.ram = apu.ram;
    apu = s;
    return 0;
}
