// sfc/machine.h - the hooks through which the 65816's event block drives the
// sound unit and the video once per scanline, and the video hands over a
// finished frame.
#pragma once

#include <cstdint>

// The sound unit's line, then the video's; nonzero when an H/V timer IRQ is due.
int sfc_line_step();
// Nonzero when the vblank NMI is due; the frame ends inside it.
int sfc_check_vblank();
// The finished frame goes to the host's frame callback (picture, sound, pads, pacing).
void sfc_frame_done(int32_t width, int32_t height);
