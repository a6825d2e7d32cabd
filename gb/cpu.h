// gb/cpu.h - the Game Boy's 8-bit CPU: registers, the run loop against the
// tick budget, interrupts, HALT, EI/DI/RETI, the speed switch and KEY1, IF, IE.
#pragma once

#include <cstdint>

// The register block; the flags and interrupt state are in GbCore.
struct GbCpuRegs {
    uint8_t f;     // F as last loaded by POP AF (nothing reads it)
    uint8_t a;
    uint16_t bc, de, hl;
    uint16_t sp, pc;
};

extern GbCpuRegs gb_regs;

void gb_cpu_reset();
void gb_cpu_run();
int gb_cpu_load_state();
int gb_cpu_save_state();

// Takes clocks from the running tick's budget (object DMA, a running LCD);
// returns the new budget.
int32_t gb_cpu_consume(int32_t clocks);

// A clock count that falls by one per CPU clock, continuous across tick
// ends and wrapping every 65536 ticks.
int32_t gb_cpu_frame_clock();

uint32_t gb_key1_read(uint32_t address);
void gb_key1_write(uint32_t address, uint32_t value);
uint32_t gb_irq_read(uint32_t address);
void gb_irq_write(uint32_t address, uint32_t value);

// STOP: on a colour model with KEY1 bit 0 set it switches the speed and
// returns 1 (the byte after STOP is skipped); otherwise 0.
int gb_cpu_stop();
void gb_cpu_undefined_op(uint32_t opcode, uint32_t address);

// Runs the one instruction at PC through the run loop's dispatch, without
// tick ends or interrupts, and returns the clocks it took from the budget
// (a debugging and test aid).
int32_t gb_cpu_step();

// The F byte as PUSH AF builds it from the flags.
uint8_t gb_cpu_flags();
