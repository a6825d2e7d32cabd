// app/frame.h - writing converted pixels into a front end's FrameTarget.
#pragma once

#include <cstdint>

#include "app/mach.h"

// A 15-bit colour (red bits 0-4, green 5-9, blue 10-14) in the target's pixel
// format: a colour-cube index at 8 bits, each component in the top five bits
// of its mask at 16, 24 and 32 bits.
uint32_t frame_colour(const FrameTarget* t, uint16_t colour);

// Colour-cube levels (0..5 each) in the target's format: the cube index at
// 8 bits, level x 6 as the five-bit component at deeper depths.
uint32_t frame_cube_colour(const FrameTarget* t, int r, int g, int b);

// Bit position of the top five bits of a mask (highest set bit - 4).
int frame_mask_shift(uint32_t mask);

// Size of the picture in unscaled pixels (halved under FT_DOUBLE).
int frame_width(const FrameTarget* t);
int frame_height(const FrameTarget* t);

// Writes count converted pixels at unscaled (x, y): doubled under FT_DOUBLE
// (odd line skipped with FT_SCANLINES), rows reversed under FT_BOTTOM_UP.
// The caller keeps the run inside the picture.
void frame_put_row(FrameTarget* t, int x, int y, const uint32_t* px, int count);

// Writes one converted pixel at unscaled (x, y), with the same rules.
void frame_put_pixel(FrameTarget* t, int x, int y, uint32_t px);
