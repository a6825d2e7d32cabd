// host/ascii.h - the aalib text-art driver (video driver 3).
#pragma once

#include <cstdint>

struct DlAaContext;

int ascii_init();
void ascii_fini();
int ascii_draw();
void ascii_resize(int width, int height);
void ascii_poll(uint32_t* pad);
// Puts the terminal's modes and standard input's flags back as they were
// before ascii_init; safe in a signal handler, a no-op when nothing changed.
void ascii_restore_terminal();

// Grey level (0..85) of a colour-cube index; 0 outside the cube.
int ascii_grey(int index);
// Scales a width x height frame, stored at pitch width + 1 with a spare row
// and column of 0, bilinearly onto the context's image.
void ascii_scale(DlAaContext* context, const uint8_t* frame, int width, int height);
