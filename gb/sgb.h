// gb/sgb.h - the Super Game Boy: command packets from the joypad port,
// palettes, the attribute map, the screen freeze and the border drawn
// through the Super Famicom video.
#pragma once

#include <cstdint>

#include "app/mach.h"
#include "app/present.h"

int sgb_init();
void sgb_reset();
int sgb_load_state();
int sgb_save_state();
void sgb_fini();

// One 16-byte packet from the joypad port; a complete command is executed.
void sgb_command(const uint8_t* packet);
void sgb_set_palette_pair(int32_t p, int32_t q, const uint8_t* buffer);
void sgb_clear_attributes();
void sgb_apply_attr_file(int32_t n);

// Once per call of the frame output: 1 while the Game Boy picture is frozen.
int sgb_freeze_tick();
// Marks the attribute palette numbers into bits 4-5 of the picture bytes.
void sgb_apply_attributes(uint8_t* line_buffer);
// Presents the border into the surface, rendered again first when what it is
// drawn from changed; the room of `hole` (the Game Boy picture drawn over
// it next) is left as it is. Returns the freeze counter.
int32_t sgb_draw_border(FrameTarget* target, const PresentArea* hole = nullptr);
