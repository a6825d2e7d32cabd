// fc/machine.h - the Family Computer's bus and scan-line clock, as the units
// inside the machine see them.
#pragma once

#include <cstdint>

// The CPU's accesses to $2000-$7FFF.
uint32_t fc_io_read(uint32_t address);
int fc_io_write(uint32_t address, uint32_t value);

// Slice-end call-backs of the CPU: the line step (nonzero: raise an NMI) and
// the IRQ poll (nonzero: request an IRQ).
int fc_step_line();
int fc_poll_irq();

// The line the next CPU slice belongs to, -1 to 260.
int32_t fc_current_line();
