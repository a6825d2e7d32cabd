// host/gui.cpp - placeholder until this front end is built: its init fails.
#include "host/gui.h"

#include <cstdio>

int gui_init() {
    std::printf("Unsupported Video Driver\n");
    return -1;
}
void gui_fini() {}
int gui_draw() { return -1; }
void gui_resize(int, int) {}
void gui_poll(uint32_t*) {}
