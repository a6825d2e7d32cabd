// host/sdl.cpp - placeholder until the SDL driver is built: video fails, sound stays off.
#include "host/sdl.h"

#include <cstdio>

int sdl_video_init() {
    std::printf("Unsupported Video Driver\n");
    return -1;
}
void sdl_video_fini() {}
int sdl_video_draw() { return -1; }
void sdl_resize() {}
void sdl_poll(uint32_t*) {}
int sdl_audio_open() { return 0; }
void sdl_audio_close() {}
int sdl_audio_update() { return 0; }
int sdl_audio_control(int, int) { return 0; }
void sdl_audio_lock() {}
void sdl_audio_unlock() {}
