// host/x11.h - the plain Xlib window driver (video driver 1).
#pragma once

#include <cstdint>

int x11_init();
void x11_fini();
int x11_draw();
void x11_resize(int width, int height);
void x11_poll(uint32_t* pad);
void x11_key_press(unsigned long keysym);
void x11_key_release(unsigned long keysym);
// Pad bit of a key of the keyboard drivers (keysym of index 0), 0 for none.
uint32_t x11_key_bit(unsigned long keysym);
