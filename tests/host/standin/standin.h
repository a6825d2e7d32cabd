/* tests/host/standin/standin.h - control blocks of the stand-in SDL 1.2 and
 * aalib libraries that the front-end tests build and load in place of the
 * real ones. Shared by the stand-ins (C) and the tests (C++). */
#ifndef QUOX_STANDIN_H
#define QUOX_STANDIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*StandinAudioCallback)(void* userdata, uint8_t* stream, int len);

struct StandinSdl {
    int init_calls;
    uint32_t init_flags;       /* of the last SDL_Init */
    uint32_t initsub_flags;    /* OR of every SDL_InitSubSystem */
    uint32_t quitsub_flags;    /* OR of every SDL_QuitSubSystem */
    int quit_calls;
    int fail_init;             /* SDL_Init and SDL_InitSubSystem return -1 */
    char videodriver[16];      /* SDL_VIDEODRIVER as the last start of video saw it; "-" unset */
    int fail_video_mode;
    int video_mode_calls;
    int surface_pitch;         /* bytes per row the surface reports */
    int lock_calls, unlock_calls, flip_calls;
    int unicode;
    int open_calls;
    int open_null_obtained;    /* opens without an obtained spec */
    int fail_open;             /* SDL_OpenAudio returns -1 */
    int grant_freq;            /* 0: the rate asked for */
    int grant_format;          /* 0: the format asked for */
    int grant_channels;        /* 0: the channels asked for */
    int desired_freq, desired_format, desired_channels, desired_samples;
    int audio_open;
    int paused;
    int close_calls;
    StandinAudioCallback callback;
    void* userdata;
    uint8_t keys[323];
    int event_count;
    uint8_t events[16][24];
    uint8_t* pixels;           /* 480 rows of surface_pitch bytes */
};

struct StandinAa {
    int imgwidth, imgheight;   /* image size of the next context */
    int scrwidth, scrheight;
    int fail_parse, fail_init, fail_kbd;
    int kbd_mode;
    char kbd_name[16];         /* short name of the keyboard driver; empty: none */
    int make_raw;              /* the keyboard's start does what aalib's does to a terminal: */
    int raw_fd;                /* raw mode on this one (-1 none), standard input non-blocking */
    int render_calls, flush_calls, resize_calls, close_calls;
    int render_x2, render_y2;
    int event_count, event_next;
    int events[64];
    uint8_t* image;            /* the context's image buffer */
};

#ifdef __cplusplus
}
#endif

#endif
