// host/sdl.h - the SDL 1.2 video, keyboard and sound driver (video 2, sound 2).
#pragma once

#include <cstdint>

struct SoundRequest;

int sdl_video_init();
void sdl_video_fini();
int sdl_video_draw();
void sdl_resize();
void sdl_poll(uint32_t* pad);
int sdl_audio_open();
void sdl_audio_close();
int sdl_audio_update();
int sdl_audio_control(int op, int value);
// Recursive audio lock around the sample ring and every sound render; no
// effect while SDL sound is closed. The first open installs it as the
// framework's audio lock (app/audio.h).
void sdl_audio_lock();
void sdl_audio_unlock();

// Loads and starts SDL for both halves of the driver, each starting only its
// own subsystem (the video's, DL_SDL_INIT_VIDEO; the sound's comes with the
// audio device): 0, or -1 (with SDL's words on standard error) when it does
// not start; sdl_lib_quit stops and unloads it.
int sdl_lib_init(uint32_t subsystem);
void sdl_lib_quit();

// The render that fills the ring: the machine's; tests may replace it.
extern int (*sdl_render)(SoundRequest* req);
