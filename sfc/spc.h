// sfc/spc.h - the SPC700, the Super Famicom's sound CPU. It runs the program
// in the 64 KB sound RAM in batches of up to one scanline, level with the
// 65816 through the shared cycle units.
#pragma once

#include <cstdint>

struct SectionReader;
struct SectionWriter;

// One 65816 cycle is 30 units, one SPC700 cycle 68; a scanline is 6840.
enum { SPC_CYCLE_UNITS = 68 };

// Registers. A and Y form YA (A the low byte) for MUL, DIV and the word
// instructions.
struct SpcRegs {
    uint8_t a = 0;
    uint8_t y = 0;
    uint16_t pc = 0;
    uint8_t sp = 0;
    uint8_t x = 0;
};

// Flags and time. C, H and V are 0 or 1; P is the direct-page base (0 or
// 0x100); NZ is the result byte of the last flag-setting operation (N its
// bit 7, Z when it is 0); IB records EI, DI and BRK only.
struct SpcStatus {
    uint8_t c = 0;
    uint8_t h = 0;
    uint16_t p = 0;
    uint8_t v = 0;
    uint8_t nz = 0;
    uint8_t ib = 0;
    int32_t counter = 0;   // units left in the current scanline, counting down
};

// The sound RAM as the core sees it, owned by the sound unit (sfc/apu.cpp).
struct SpcMemory {
    uint8_t* ram = nullptr;     // 64 KB
    uint32_t rom_unmapped = 0;  // 0: the boot image at $FFC0-$FFFF drops byte writes there
    uint32_t changes = 0;       // bumped by every write and every read that clears something
};
extern SpcMemory spc_memory;

void spc_reset();
// Whole instructions until the budget is below 0; returns it. An idle loop
// (one that comes back to the same state without a write) takes its passes
// at once.
int32_t spc_run(int32_t budget);
int32_t spc_catch_up();            // up to the 65816's position in the line: minus the units used
void spc_run_line();               // the rest of the line; the next line's units

int spc_get_a();
int spc_get_x();
int spc_get_y();
int spc_get_sp();
int spc_get_pc();
int spc_get_psw();   // C 0, Z 1, H 3, IB 4, P 5, V 6, N 7

// The sound CPU's 17 bytes of the sound section: PC u16, A, X, Y, SP, C, H
// u8, P u16, V, NZ, IB u8, counter u32.
void spc_save_state(SectionWriter* w);
// Reads them into *regs and *status; -1 when a value cannot come from this
// core (P neither 0 nor 0x100, a counter beyond 2^24 units).
int spc_load_state(SectionReader* r, SpcRegs* regs, SpcStatus* status);
void spc_set_state(const SpcRegs& regs, const SpcStatus& status);

// The live registers, for the sound unit and its tests.
SpcRegs* spc_regs();
SpcStatus* spc_status();
