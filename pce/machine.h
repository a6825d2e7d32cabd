// pce/machine.h - the machine's time base, hardware page dispatch and timer.
#pragma once

#include <cstdint>

// Half-line slices, the PC-Engine's time base.
enum { PCE_SLICES_PER_SECOND = 31440 };

uint32_t pce_slice_cycles();   // CPU cycles per slice at the set speed

// The hardware page (bank 0xFF): offset within the 8 KB page.
uint8_t pce_io_read(uint32_t offset);
void pce_io_write(uint32_t offset, uint32_t value);

// Slice-end hooks, called by the CPU core in this order.
int pce_timer_tick();      // -1 on a timer underflow
int pce_slice_hook();      // non-zero when the video requests IRQ1
int pce_adpcm_irq_hook();  // non-zero when the CD-ROM interface requests IRQ2

int pce_timer_init();
void pce_timer_reset();
uint8_t pce_timer_read();
void pce_timer_write(uint32_t reg, uint32_t value);
int pce_timer_load_state();
int pce_timer_save_state();
