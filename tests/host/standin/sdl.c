/* tests/host/standin/sdl.c - a stand-in SDL 1.2: records what the driver asks
 * for (and the video driver that the environment names when video starts),
 * keeps key state and events that the test sets, and runs the audio
 * callback when the test says so (or from a thread of its own), under a
 * recursive audio lock like the library's.
 * Built with STANDIN_NO_QUITSUBSYSTEM it lacks its last symbol; built with
 * STANDIN_NULL_SLOTS the functions that the driver can do without resolve
 * to a null address. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "standin.h"

struct PixelFormat {
    void* palette;
    uint8_t BitsPerPixel, BytesPerPixel;
    uint8_t Rloss, Gloss, Bloss, Aloss;
    uint8_t Rshift, Gshift, Bshift, Ashift;
    uint32_t Rmask, Gmask, Bmask, Amask;
    uint32_t colorkey;
    uint8_t alpha;
};

struct Surface {
    uint32_t flags;
    struct PixelFormat* format;
    int w, h;
    uint16_t pitch;
    void* pixels;
    int offset;
    void* hwdata;
    int16_t clip[4];
    uint32_t unused1, locked;
    void* map;
    unsigned format_version;
    int refcount;
};

struct AudioSpec {
    int freq;
    uint16_t format;
    uint8_t channels, silence;
    uint16_t samples, padding;
    uint32_t size;
    StandinAudioCallback callback;
    void* userdata;
};

static struct StandinSdl st;
static struct PixelFormat format;
static struct Surface surface;
static pthread_mutex_t audio_lock;
static pthread_once_t once = PTHREAD_ONCE_INIT;
static pthread_t thread;
static volatile int thread_run;
static int thread_len, thread_period_us;

static void make_lock(void) {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&audio_lock, &a);
}

struct StandinSdl* standin_sdl(void) { return &st; }

void standin_sdl_reset(void) {
    free(st.pixels);
    memset(&st, 0, sizeof st);
    st.surface_pitch = 1280;
    st.paused = 1;
}

/* The video driver that a start of video would pick, as the environment names it. */
static void note_videodriver(uint32_t flags) {
    const char* name = getenv("SDL_VIDEODRIVER");
    if (flags & 0x20) snprintf(st.videodriver, sizeof st.videodriver, "%s", name ? name : "-");
}

int SDL_Init(uint32_t flags) {
    pthread_once(&once, make_lock);
    st.init_calls++;
    st.init_flags = flags;
    note_videodriver(flags);
    return st.fail_init ? -1 : 0;
}
void SDL_Quit(void) { st.quit_calls++; }

void* SDL_SetVideoMode(int w, int h, int bpp, uint32_t flags) {
    st.video_mode_calls++;
    if (st.fail_video_mode || bpp != 16) return NULL;
    format.BitsPerPixel = 16;
    format.BytesPerPixel = 2;
    format.Rmask = 0xF800;
    format.Gmask = 0x07E0;
    format.Bmask = 0x001F;
    free(st.pixels);
    st.pixels = calloc((size_t)st.surface_pitch * (size_t)h, 1);
    memset(&surface, 0, sizeof surface);
    surface.flags = flags;
    surface.format = &format;
    surface.w = w;
    surface.h = h;
    surface.pitch = (uint16_t)st.surface_pitch;
    surface.pixels = st.pixels;
    return &surface;
}

int SDL_OpenAudio(struct AudioSpec* desired, struct AudioSpec* obtained) {
    pthread_once(&once, make_lock);
    st.open_calls++;
    if (st.fail_open) return -1;
    st.desired_freq = desired->freq;
    st.desired_format = desired->format;
    st.desired_channels = desired->channels;
    st.desired_samples = desired->samples;
    st.callback = desired->callback;
    st.userdata = desired->userdata;
    if (obtained) {
        *obtained = *desired;
        if (st.grant_freq) obtained->freq = st.grant_freq;
        if (st.grant_format) obtained->format = (uint16_t)st.grant_format;
        if (st.grant_channels) obtained->channels = (uint8_t)st.grant_channels;
        obtained->size = (uint32_t)obtained->samples * 4u;
    } else {
        st.open_null_obtained++;
    }
    st.audio_open = 1;
    st.paused = 1;
    return 0;
}

void SDL_CloseAudio(void) {
    if (thread_run) {
        thread_run = 0;
        pthread_join(thread, NULL);
    }
    st.close_calls++;
    st.audio_open = 0;
}

int SDL_InitSubSystem(uint32_t flags) {
    note_videodriver(flags);
    if (st.fail_init) return -1;
    st.initsub_flags |= flags;
    return 0;
}

#ifndef STANDIN_NULL_SLOTS

#ifndef STANDIN_NO_QUITSUBSYSTEM
void SDL_QuitSubSystem(uint32_t flags) { st.quitsub_flags |= flags; }
#endif
char* SDL_GetError(void) { return (char*)"stand-in error"; }
int SDL_EnableUNICODE(int on) { st.unicode = on; return 0; }
int SDL_LockSurface(void* s) { (void)s; st.lock_calls++; return 0; }
void SDL_UnlockSurface(void* s) { (void)s; st.unlock_calls++; }
int SDL_Flip(void* s) { (void)s; st.flip_calls++; return 0; }
void SDL_PauseAudio(int pause) { st.paused = pause; }
void SDL_LockAudio(void) { pthread_mutex_lock(&audio_lock); }
void SDL_UnlockAudio(void) { pthread_mutex_unlock(&audio_lock); }

int SDL_PollEvent(void* event) {
    if (st.event_count == 0) return 0;
    memcpy(event, st.events[0], 24);
    st.event_count--;
    memmove(st.events[0], st.events[1], (size_t)st.event_count * 24);
    return 1;
}

uint8_t* SDL_GetKeyState(int* count) {
    if (count) *count = (int)sizeof st.keys;
    return st.keys;
}

#else

typedef void (*NullFn)(void);
static NullFn null_resolver(void) { return NULL; }
#define NULL_SLOT(name) void name(void) __attribute__((ifunc("null_resolver")));
NULL_SLOT(SDL_QuitSubSystem)
NULL_SLOT(SDL_GetError)
NULL_SLOT(SDL_EnableUNICODE)
NULL_SLOT(SDL_LockSurface)
NULL_SLOT(SDL_UnlockSurface)
NULL_SLOT(SDL_Flip)
NULL_SLOT(SDL_PauseAudio)
NULL_SLOT(SDL_LockAudio)
NULL_SLOT(SDL_UnlockAudio)
NULL_SLOT(SDL_PollEvent)
NULL_SLOT(SDL_GetKeyState)

#endif

/* One callback of len bytes into stream, as the library's audio thread runs it. */
int standin_sdl_run_callback(uint8_t* stream, int len) {
    if (!st.audio_open || st.paused || !st.callback) return -1;
    pthread_mutex_lock(&audio_lock);
    st.callback(st.userdata, stream, len);
    pthread_mutex_unlock(&audio_lock);
    return 0;
}

static void* thread_main(void* arg) {
    (void)arg;
    uint8_t* buf = malloc((size_t)thread_len);
    while (thread_run) {
        if (!st.paused) {
            pthread_mutex_lock(&audio_lock);
            st.callback(st.userdata, buf, thread_len);
            pthread_mutex_unlock(&audio_lock);
        }
        usleep((useconds_t)thread_period_us);
    }
    free(buf);
    return NULL;
}

/* An audio thread of its own, calling back with len bytes every period_us
 * while unpaused, until the device is closed. */
void standin_sdl_start_thread(int len, int period_us) {
    thread_len = len;
    thread_period_us = period_us;
    thread_run = 1;
    pthread_create(&thread, NULL, thread_main, NULL);
}
