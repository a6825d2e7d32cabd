// tests/sfc/sound_unit.cpp - the sound unit's test fixture.
#include "sfc/sound_unit.h"

#include "app/mach.h"
#include "sfc/apu.h"
#include "sfc/cpu.h"
#include "sfc/dsp.h"
#include "sfc/spc.h"
#include "support/testutil.h"

namespace {

void default_settings() {
    for (int id = 61; id <= 71; id++) sfc_sound_set_setting(id, 1);
    sfc_sound_set_setting(72, 32100);
}

}  // namespace

SoundUnit::SoundUnit() {
    reset_framework();
    default_settings();
    // The 65816 stands at the end of its line, whatever ran before; the
    // mixer starts as a new machine's does.
    sfc_cpu_status()->counter = 0;
    sfc_apu_init();
    sfc_dsp_init();
}

SoundUnit::~SoundUnit() {
    sfc_apu_fini();
    default_settings();
}

uint8_t* sound_ram() { return spc_memory.ram; }

void poke(uint32_t address, std::initializer_list<int> bytes) {
    for (int b : bytes) sound_ram()[address++ & 0xFFFF] = uint8_t(b);
}

void poke(uint32_t address, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) sound_ram()[address++ & 0xFFFF] = b;
}

void spc_start_at(uint16_t pc) {
    spc_set_rom_overlay(0);
    spc_regs()->pc = pc;
}

int32_t spc_step() { return 1 - spc_run(1); }

void spc_set_flags(uint8_t psw) {
    SpcStatus* s = spc_status();
    s->c = psw & 1;
    s->h = (psw >> 3) & 1;
    s->p = (psw & 0x20) ? 0x100 : 0;
    s->v = (psw >> 6) & 1;
    s->ib = (psw >> 4) & 1;
    s->nz = uint8_t((psw & 0x80) | ((psw & 0x02) ? 0 : 0x02));
}

uint8_t Host65816::read(int port) { return sfc_apu_port_read(uint16_t(0x2140 + port)); }

void Host65816::write(int port, uint8_t value) { sfc_apu_port_write(uint16_t(0x2140 + port), value); }

void Host65816::line() {
    sfc_apu_line();
    lines++;
}

bool Host65816::wait(int port, uint8_t value, int max_lines) {
    for (int i = 0; i < max_lines; i++) {
        if (read(port) == value) return true;
        line();
    }
    return false;
}

bool upload(Host65816& host, const std::vector<UploadBlock>& blocks, uint16_t start) {
    if (!host.wait(0, 0xAA) || !host.wait(1, 0xBB)) return false;
    uint8_t kick = 0xCC;
    for (const UploadBlock& b : blocks) {
        host.write(2, uint8_t(b.address));
        host.write(3, uint8_t(b.address >> 8));
        host.write(1, 1);
        host.write(0, kick);
        if (!host.wait(0, kick)) return false;
        for (size_t i = 0; i < b.bytes.size(); i++) {
            host.write(1, b.bytes[i]);
            host.write(0, uint8_t(i));
            if (!host.wait(0, uint8_t(i))) return false;
        }
        kick = uint8_t(b.bytes.size() + 1);   // the last index + 2, never 0
        if (kick == 0) kick = 1;
    }
    host.write(2, uint8_t(start));
    host.write(3, uint8_t(start >> 8));
    host.write(1, 0);
    host.write(0, kick);
    return host.wait(0, kick);
}

namespace {

// A program at $0200 that sets up two voices (one on noise), echo and a
// timer, keys them on and then counts timer 0 into $40 and sends it to port 2.
const std::vector<uint8_t> kBusyProgram = {
    0x8F, 0x5D, 0xF2, 0x8F, 0x04, 0xF3,   // DIR $04
    0x8F, 0x0C, 0xF2, 0x8F, 0x7F, 0xF3,   // MVOL
    0x8F, 0x1C, 0xF2, 0x8F, 0x7F, 0xF3,
    0x8F, 0x00, 0xF2, 0x8F, 0x60, 0xF3,   // voice 0: volume, pitch $0900, ADSR
    0x8F, 0x01, 0xF2, 0x8F, 0x50, 0xF3,
    0x8F, 0x03, 0xF2, 0x8F, 0x09, 0xF3,
    0x8F, 0x05, 0xF2, 0x8F, 0x8E, 0xF3,
    0x8F, 0x06, 0xF2, 0x8F, 0x6B, 0xF3,
    0x8F, 0x10, 0xF2, 0x8F, 0x40, 0xF3,   // voice 1: volume, pitch $0400, GAIN
    0x8F, 0x13, 0xF2, 0x8F, 0x04, 0xF3,
    0x8F, 0x17, 0xF2, 0x8F, 0xDC, 0xF3,
    0x8F, 0x6C, 0xF2, 0x8F, 0x1A, 0xF3,   // FLG noise rate
    0x8F, 0x3D, 0xF2, 0x8F, 0x02, 0xF3,   // NON voice 1
    0x8F, 0x4D, 0xF2, 0x8F, 0x01, 0xF3,   // EON voice 0
    0x8F, 0x2C, 0xF2, 0x8F, 0x40, 0xF3,   // EVOL, EFB, EDL, FIR 0
    0x8F, 0x3C, 0xF2, 0x8F, 0x40, 0xF3,
    0x8F, 0x0D, 0xF2, 0x8F, 0x30, 0xF3,
    0x8F, 0x7D, 0xF2, 0x8F, 0x02, 0xF3,
    0x8F, 0x0F, 0xF2, 0x8F, 0x50, 0xF3,
    0x8F, 0x4C, 0xF2, 0x8F, 0x03, 0xF3,   // KON voices 0 and 1
    0x8F, 0x20, 0xFA,                     // timer 0 target 32
    0x8F, 0x81, 0xF1,                     // CONTROL: timer 0, boot image kept
    0xE4, 0xFD,                           // loop: mov a,$fd
    0x60, 0x84, 0x40, 0xC4, 0x40,         //       clrc; adc a,$40; mov $40,a
    0xC4, 0xF6,                           //       mov $f6,a
    0x2F, 0xF5,                           //       bra loop
};

// The directory at $0400 and a looping three-block sample behind it.
const std::vector<uint8_t> kBusySample = {
    0x04, 0x04, 0x0D, 0x04,
    0xB0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0,
    0xB4, 0x7F, 0x7F, 0x80, 0x80, 0x11, 0x22, 0x33, 0x44,
    0xB9, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
    0xB7, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

}  // namespace

std::vector<UploadBlock> busy_upload() { return {{0x0400, kBusySample}, {0x0200, kBusyProgram}}; }

void run_frame(Host65816& host) {
    for (int i = 0; i < 262; i++) host.line();
}

std::vector<int16_t> mix_frames(int32_t rate, int32_t frames, bool linear) {
    std::vector<int16_t> out(size_t(frames) * 2, 0x5555);
    SoundRequest req;
    req.buffer = out.data();
    req.rate = rate;
    req.frames = frames;
    req.linear = linear ? 1 : 0;
    sfc_dsp_mix(&req);
    return out;
}
