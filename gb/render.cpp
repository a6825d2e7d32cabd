// gb/render.cpp - the line renderers, not drawn yet: every line stays as the
// buffer holds it (0, the model's colour 0), so each frame still reaches the
// host in one colour.
#include "gb/render.h"

void gb_draw_bg_dmg(int32_t, int32_t) {}
void gb_draw_window_dmg(int32_t, int32_t) {}
void gb_draw_sprites_dmg(int32_t, int32_t) {}

void gb_draw_bg_cgb(int32_t, int32_t) {}
void gb_draw_window_cgb(int32_t, int32_t) {}
void gb_draw_sprites_cgb(int32_t, int32_t) {}
