// tests/sfc/sound_unit.cpp - the sound unit's test fixture.
#include "sfc/sound_unit.h"

#include "app/mach.h"
#include "sfc/apu.h"
#include "sfc/dsp.h"
#include "sfc/spc.h"
#include "support/testutil.h"

SoundUnit::SoundUnit() {
    reset_framework();
    for (int id = 61; id <= 71; id++) sfc_sound_set_setting(id, 1);
    sfc_sound_set_setting(72, 32100);
    sfc_dsp_idle_frame();   // forgets a request of an earlier test
    sfc_apu_init();
}

SoundUnit::~SoundUnit() { sfc_apu_fini(); }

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
