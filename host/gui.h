// host/gui.h - the GTK main window (video driver 4).
#pragma once

#include <cstdint>

int gui_init();
void gui_fini();
int gui_draw();
void gui_resize(int width, int height);
void gui_poll(uint32_t* pad);
