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

// Line steps of a frame, 262 of them: the pre-render line, the 240 drawn
// lines, then the vertical blank. The step into the last line sets the
// counter to one before the pre-render line, so the next step starts a frame.
enum {
    FC_PRE_RENDER_LINE = -1,   // the sprite-0 flag clears
    FC_FIRST_LINE = 0,         // first drawn line: the background's Y is taken
    FC_LAST_DRAWN_LINE = 239,  // its end draws what the frame has left
    FC_VBLANK_LINE = 241,      // vertical blank begins (status bit 7)
    FC_FRAME_END_LINE = 242,   // the frame goes to the host; the NMI follows
    FC_VBLANK_HOLD_END = 248,  // until here a status read leaves bit 7 set
    FC_IRQ_VBLANK_LINE = 250,  // the IRQ of setting 21
    FC_LAST_LINE = 260,
};

// The line the next CPU slice belongs to, FC_PRE_RENDER_LINE - 1 to FC_LAST_LINE.
int32_t fc_current_line();
