// app/font.h - the built-in 8x8 font, two bits per pixel, value 0 transparent.
#pragma once

#include <cstdint>

#include "app/mach.h"

extern const uint16_t font_glyphs[256][8];  // row words, top first; bits 0-1 the leftmost pixel
extern const uint8_t font_level[32];        // five-bit component -> colour-cube level 0..5

int font_draw_char(FrameTarget* t, int x, int y, int code, const uint16_t colours[4]);
int font_draw_text(FrameTarget* t, int x, int y, const char* text, const uint16_t colours[4]);
int font_draw_char8(uint8_t* buf, int x, int y, int pitch, int code, uint8_t colour);
int font_draw_text8(uint8_t* buf, int x, int y, int pitch, const char* text, uint8_t colour);



