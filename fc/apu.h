// fc/apu.h - the sound unit's entries inside the machine (the rest is in fc/fc.h).
#pragma once

#include <cstdint>

void fc_apu_fini();
uint32_t fc_apu_read(uint32_t address);
int fc_apu_poll_irq();
// Once per frame before the frame step: runs the DMC through a frame that
// had no sound request.
void fc_apu_idle_frame();
int fc_apu_get_channel_enable(int id);
void fc_apu_set_channel_enable(int id, int value);
