// gb/render.h - the line renderers: background, window and objects of a
// range of lines (first to last, 0-143; nothing when first > last) drawn into
// the line buffers, monochrome and colour. The catch-up of the LCD calls them
// in that order, each over the whole range.
#pragma once

#include <cstdint>

void gb_draw_bg_dmg(int32_t first, int32_t last);
void gb_draw_window_dmg(int32_t first, int32_t last);
void gb_draw_sprites_dmg(int32_t first, int32_t last);

void gb_draw_bg_cgb(int32_t first, int32_t last);
void gb_draw_window_cgb(int32_t first, int32_t last);
void gb_draw_sprites_cgb(int32_t first, int32_t last);

// For the tests: the plain loops in place of the vector ones (AVX2) of the
// background and window, which draw the same pixels.
void gb_render_allow_vectors(bool allow);
