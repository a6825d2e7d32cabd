// sfc/cpu.h - the Super Famicom's 65816: registers, flags, the scanline
// cycle counter in units of 1/30 cycle, the run loop and its CPU section.
#pragma once

#include <cstdint>

enum { SFC_CPU_CYCLE_UNITS = 30 };

// Pending-interrupt bits. A vblank NMI moves RAISED -> NEXT -> NMI over
// three passes of the event block, one instruction apart.
enum {
    SFC_PENDING_IRQ = 0x01,
    SFC_PENDING_NMI = 0x02,
    SFC_PENDING_NMI_NEXT = 0x04,
    SFC_PENDING_NMI_RAISED = 0x08,
};

struct SfcCpuRegs {
    uint16_t a;    // with 8-bit M only the low byte takes part; the high byte (B) is kept
    uint16_t x;    // with 8-bit X the high bytes of X and Y are 0
    uint16_t y;
    uint16_t s;    // the stack lies in bank 0
    uint16_t pc;
    uint16_t d;
    uint32_t pb;   // program bank << 16
    uint32_t db;   // data bank << 16
};

// Flags as bytes: nonzero is set. Z is set exactly when z (the last result
// that defines it) is 0; N is bit 7 of n.
struct SfcCpuStatus {
    uint8_t c, i, d, x, m, v, n, e;
    uint16_t z;
    uint16_t pending;   // SFC_PENDING_*
    int32_t counter;    // units left in the scanline; negative once it is spent
    uint32_t leave;     // end the fetch loop after this instruction
};

SfcCpuRegs* sfc_cpu_regs();
SfcCpuStatus* sfc_cpu_status();

void sfc_cpu_reset();
void sfc_cpu_run();
int sfc_cpu_load_state();
int sfc_cpu_save_state();

// One instruction, then the event block when the scanline is spent or the
// instruction asked for it (a width change, CLI, RTI): the run loop's steps
// one at a time. Returns the units the instruction was charged.
int32_t sfc_cpu_step();

// The video's DMA charges its time here: the counter drops by 30 n.
void sfc_cpu_add_cycles(int32_t n);
int32_t sfc_cpu_get_counter();

uint32_t sfc_cpu_get_pc24();
uint32_t sfc_cpu_get_a();
uint32_t sfc_cpu_get_x();
uint32_t sfc_cpu_get_y();
uint32_t sfc_cpu_get_s();
uint32_t sfc_cpu_get_d();
uint32_t sfc_cpu_get_pbr();
uint32_t sfc_cpu_get_dbr();
uint32_t sfc_cpu_get_pb();
uint32_t sfc_cpu_get_db();
uint32_t sfc_cpu_get_p();      // packed P with E in bit 8
uint32_t sfc_cpu_get_carry();
void sfc_cpu_set_pc(uint16_t pc);
// Unpacks P into the flags as PLP does (E stays as it is).
void sfc_cpu_set_p(uint8_t p);
