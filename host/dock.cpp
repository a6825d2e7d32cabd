// host/dock.cpp - placeholder until this front end is built: its init fails.
#include "host/dock.h"

#include <cstdio>

int dock_init() {
    std::printf("Unsupported Video Driver\n");
    return -1;
}
void dock_fini() {}
int dock_draw() { return -1; }
void dock_resize() {}
void dock_enter_icon_mode() {}
void dock_leave_icon_mode() {}
void dock_idle_events() {}
void dock_poll(uint32_t*) {}
