// fc/cpu.h - the 6502 of the Family Computer.
#pragma once

#include <cstdint>

// Registers and flags. Each flag is one byte: C is 0/1, Z is 0 exactly when
// the zero flag is set, N carries the flag in bit 7, the others are nonzero
// when set.
struct Fc6502 {
    uint16_t pc;
    uint8_t a, x, y, s;
    uint8_t c, z, i, d, b, v, n;
    uint32_t pending;      // bit 1 NMI, bit 0 IRQ
    int32_t budget;        // cycles left in the slice
    int32_t stolen;        // cycles to take from the next slice (sprite DMA)
    int32_t cycles_per_line;
};

constexpr int32_t FC_CYCLES_PER_LINE = 113;

void fc_cpu_reset();
void fc_cpu_run();
void fc_cpu_steal_cycles(int32_t n);
int fc_cpu_save_state();
int fc_cpu_load_state();

// The registers, for the machine and its tests.
Fc6502* fc_cpu_regs();

// Runs the single instruction at PC outside the slice loop and returns the
// cycles it took (a debugging aid; interrupts are not looked at).
int fc_cpu_step();
