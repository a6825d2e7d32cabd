// host/dock.h - the WindowMaker dock tile (video driver 5).
#pragma once

#include <cstdint>

int dock_init();
void dock_fini();
int dock_draw();
void dock_resize();
void dock_poll(uint32_t* pad);
void dock_enter_icon_mode();
void dock_leave_icon_mode();
void dock_idle_events();
// Waits until the X server has carried out every request of the tile's
// connection (its drawing included).
void dock_sync();
// Xext, then Xpm: 0, or 1 when either is missing.
int dock_load_libraries();
