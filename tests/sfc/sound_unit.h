// tests/sfc/sound_unit.h - the Super Famicom sound unit brought up alone for
// the tests: its RAM, the sound CPU stepped one instruction at a time, the
// 65816's side of the ports, and the standard upload through them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "app/mach.h"

// A fresh sound unit for the scope: the framework's words back at their
// start values, the sound settings at their defaults, the 65816 at the end
// of its line (0 units left: port accesses let the sound CPU run to the end
// of the line), the sound RAM allocated and reset; freed at the end, and the
// settings back at their defaults.
struct SoundUnit {
    SoundUnit();
    ~SoundUnit();
    SoundUnit(const SoundUnit&) = delete;
    SoundUnit& operator=(const SoundUnit&) = delete;
};

uint8_t* sound_ram();
void poke(uint32_t address, std::initializer_list<int> bytes);
void poke(uint32_t address, const std::vector<uint8_t>& bytes);

// The boot image unmapped (RAM at $FFC0) and the sound CPU at `pc`.
void spc_start_at(uint16_t pc);
// Runs the one instruction at PC; the units it took.
int32_t spc_step();
// Sets the flags from a PSW image: N 80, V 40, P 20, IB 10, H 08, Z 02, C 01.
void spc_set_flags(uint8_t psw);

// The 65816's side of the ports, the way a program on it polls them: each
// access first lets the sound CPU catch up; a wait that does not see its
// value yet lets one scanline pass.
struct Host65816 {
    int lines = 0;
    uint8_t read(int port);
    void write(int port, uint8_t value);
    void line();
    bool wait(int port, uint8_t value, int max_lines = 2000);
};

struct UploadBlock {
    uint16_t address;
    std::vector<uint8_t> bytes;
};

// The standard handshake: wait for $AA/$BB, each block with its kick value
// and every byte echoed, then the start address with port 1 zero. False as
// soon as an echo does not come.
bool upload(Host65816& host, const std::vector<UploadBlock>& blocks, uint16_t start);

// A program for $0200 with its sample: two voices (one on noise) with ADSR,
// GAIN and echo keyed on, then timer 0 counted into $40 and sent to port 2.
std::vector<UploadBlock> busy_upload();

// One frame's worth of scanlines (262).
void run_frame(Host65816& host);

// A sound request into `out` (frames x 2 samples).
std::vector<int16_t> mix_frames(int32_t rate, int32_t frames, bool linear);
