// pce/cpu.h - the HuC6280 core: registers, interrupt controller, run loop.
#pragma once

#include <cstdint>

// Interrupt lines as seen at $1403 (status) and $1402 (mask).
enum {
    PCE_IRQ2 = 0x01,   // CD-ROM interface
    PCE_IRQ1 = 0x02,   // video display controller
    PCE_TIMER = 0x04,
};

// The registers in the forms the core keeps them: flags unpacked, one byte
// each (C 0/1; Z set when the byte is 0; N bit 7; the others set when non-zero).
struct PceCpuRegs {
    uint16_t pc;
    uint8_t a, x, y, s;
    uint8_t c, z, i, d, b, v, n;
    uint8_t irq_status, irq_request, irq_mask;
    int32_t counter;   // cycles left in the current slice
};

void pce_cpu_reset();
void pce_cpu_run();           // runs until a slice end finds the run flag cleared
void pce_cpu_break_slice();   // forces a slice end after the running instruction
uint8_t pce_irq_read(uint32_t reg);
void pce_irq_write(uint32_t reg, uint32_t value);
int pce_cpu_load_state();
int pce_cpu_save_state();

// Direct access for the tests and the machine: one instruction (with the one
// after SET) without slice ends; the cycles it charged are returned.
int32_t pce_cpu_step();
void pce_cpu_get(PceCpuRegs* r);
void pce_cpu_set(const PceCpuRegs* r);
