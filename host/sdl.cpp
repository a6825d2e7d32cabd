// host/sdl.cpp - the SDL 1.2 front end: a 640x480 full-screen 16-bit surface
// with the keyboard read as key state (video driver 2), and sound pulled by
// the library's audio thread from a byte ring (sound driver 2). Either half
// works without the other; SDL starts with the first to open and stops with
// the last to close.
//
// The ring is the one place two threads meet. The main thread renders one
// chunk (one frame of samples) per frame and is held back while more than
// five chunks are queued; the audio callback drains it and renders further
// chunks itself when it runs short. The ring, its positions and every render
// are guarded by SDL's audio lock.
//
// Pad bits and fast-forward follow the key state; the keys that act once
// (quit, reset, state save and load) act on their press events, and a quit
// event is never dropped, also while the main thread waits for the ring.
#include "host/sdl.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/app.h"
#include "app/audio.h"
#include "app/mach.h"
#include "host/dl.h"

int (*sdl_render)(SoundRequest* req) = mach_render_sound;

namespace {

constexpr int kModeWidth = 640;
constexpr int kModeHeight = 480;
constexpr int kRingBytes = 147200;
constexpr int kRingChunks = 20;  // the ring holds 20 frames of sound
constexpr int kWaitChunks = 5;   // the main thread waits while more are queued
constexpr int kStartRate = 22050;

struct SdlVideo {
    DlSdlSurface* surface = nullptr;
    int open = 0;        // -1 while the video driver is open
    int dock_asked = 0;  // mouse button 3 was pressed: move into the dock tile
};

// Shell switches as the main thread last handed them over, so that a render
// on the audio thread never reads the shell's own words.
struct SdlSwitches {
    int fast_forward = 0;
    int stereo = 1;
    int linear = 1;
};

struct SdlSoundRing {
    int open = 0;              // -1 while the sound driver is open
    int rate = kStartRate;     // Hz asked for
    DlSdlAudioSpec desired{};
    DlSdlAudioSpec obtained{};
    int chunk = 0;             // sample frames per emulated frame, even
    int ring_size = 0;         // bytes in use: a whole number of chunks
    int wait_limit = 0;        // the main thread renders only at or below this fill
    int write_pos = 0;         // byte offset of the next render
    int read_pos = 0;          // byte offset the callback copies from next
    int fill = 0;              // bytes rendered and not yet taken
    SdlSwitches sw;
    alignas(16) uint8_t ring[kRingBytes] = {};
};

int sdl_started;  // SDL_Init has succeeded
SdlVideo video;
SdlSoundRing snd;
thread_local int lock_depth;  // audio locks this thread took through sdl_audio_lock

const char* sdl_error() {
    const char* e = dl_sdl.SDL_GetError ? dl_sdl.SDL_GetError() : nullptr;
    return e ? e : "";
}

void sdl_lock() {
    if (dl_sdl.SDL_LockAudio) dl_sdl.SDL_LockAudio();
}

void sdl_unlock() {
    if (dl_sdl.SDL_UnlockAudio) dl_sdl.SDL_UnlockAudio();
}

void sdl_pause(int pause) {
    if (dl_sdl.SDL_PauseAudio) dl_sdl.SDL_PauseAudio(pause);
}

void sdl_close_device() {
    if (dl_sdl.SDL_CloseAudio) dl_sdl.SDL_CloseAudio();
}

// The press of a key that acts once.
void key_down(int sym) {
    switch (sym) {
    case 'q':
    case DL_SDLK_ESCAPE: mach_request_quit(); break;
    case 'r': mach_request_reset(); break;
    case 's': mach_request_save_state(nullptr); break;
    case 'l': mach_request_load_state(nullptr); break;
    default: break;
    }
}

// Takes every pending event. A quit (the window closed, or SDL's own
// handling of SIGINT and SIGTERM) is posted as the signal handler posts it,
// so that no pending request can make it lost; mouse button 3 is kept for
// the next poll. Other events have done their part in the key state.
void take_events() {
    if (!dl_sdl.SDL_PollEvent) return;
    DlSdlEvent ev;
    while (dl_sdl.SDL_PollEvent(&ev) > 0) {
        switch (ev.type) {
        case DL_SDL_QUIT: mach_signal_quit(); break;
        case DL_SDL_KEYDOWN: key_down(ev.key.keysym.sym); break;
        case DL_SDL_MOUSEBUTTONDOWN:
            if (ev.button.button == 3) video.dock_asked = 1;
            break;
        default: break;
        }
    }
}

bool quit_pending() { return fw.mach_quit_signal || fw.mach_request == MACH_REQ_QUIT; }

// Bytes of the next render: a half chunk in fast-forward and after a half
// chunk (which brings the write position back to a chunk boundary).
int next_render_bytes() {
    int frames = snd.chunk;
    if (snd.sw.fast_forward || snd.write_pos % (snd.chunk * 4) != 0) frames = snd.chunk / 2;
    return frames * 4;
}

// Renders one whole or half chunk at the write position; the lock is held
// and the caller has made sure it fits beside the queued bytes. The chunk is
// even and the ring a whole number of chunks, so no render crosses its end.
void render_chunk() {
    int bytes = next_render_bytes();
    SoundRequest req;
    req.buffer = reinterpret_cast<int16_t*>(snd.ring + snd.write_pos);
    req.rate = snd.obtained.freq;
    req.bits = 16;
    req.stereo = snd.sw.stereo;
    req.frames = bytes / 4;
    req.linear = snd.sw.linear;
    sdl_render(&req);
    snd.write_pos = (snd.write_pos + bytes) % snd.ring_size;
    snd.fill += bytes;
}

// The library's audio thread, under the audio lock that the library holds.
void sdl_audio_callback(void*, uint8_t* stream, int len) {
    if (len <= 0) return;
    if (!snd.open) {
        std::memset(stream, 0, size_t(len));
        return;
    }
    if (!std::atomic_ref<int32_t>(shell.app_sound_on).load(std::memory_order_relaxed)) {
        // Sound switched off: silence, and nothing queued plays later.
        std::memset(stream, 0, size_t(len));
        snd.read_pos = snd.write_pos;
        snd.fill = 0;
        return;
    }
    while (len > 0) {
        while (snd.fill < len && snd.fill + next_render_bytes() <= snd.ring_size) render_chunk();
        int n = snd.fill < len ? snd.fill : len;
        int first = snd.ring_size - snd.read_pos;
        if (n < first) {
            std::memcpy(stream, snd.ring + snd.read_pos, size_t(n));
            snd.read_pos += n;
        } else {
            std::memcpy(stream, snd.ring + snd.read_pos, size_t(first));
            std::memcpy(stream + first, snd.ring, size_t(n - first));
            snd.read_pos = n - first;
        }
        snd.fill -= n;
        stream += n;
        len -= n;
    }
}

void sleep_ms(int ms) {
    timespec ts{0, ms * 1000000L};
    nanosleep(&ts, nullptr);
}

int sdl_audio_reopen() {
    if (snd.open) {
        sdl_pause(1);
        sdl_close_device();
        snd.open = 0;
    }
    return sdl_audio_open();
}

}  // namespace

// ---- library start and stop -------------------------------------------

// A start that fails is a driver that cannot start: the shell then closes
// what has opened and ends the program.
int sdl_lib_init(uint32_t subsystem) {
    if (!sdl_started) {
        if (sdl_load_library()) return -1;
        if (!dl_sdl.SDL_Init || dl_sdl.SDL_Init(subsystem) < 0) {
            std::fprintf(stderr, "SDL_Init: %s\n", sdl_error());
            sdl_unload_library();
            return -1;
        }
        sdl_started = 1;
        return 0;
    }
    if (subsystem && (!dl_sdl.SDL_InitSubSystem || dl_sdl.SDL_InitSubSystem(subsystem) < 0)) {
        std::fprintf(stderr, "SDL_Init: %s\n", sdl_error());
        return -1;
    }
    return 0;
}

void sdl_lib_quit() {
    if (!sdl_started) return;
    sdl_started = 0;
    if (dl_sdl.SDL_Quit) dl_sdl.SDL_Quit();
    sdl_unload_library();
}

// ---- video ------------------------------------------------------------

namespace {

// Stops SDL video: all of SDL unless sound plays on without the surface.
void video_stop() {
    if (!snd.open) sdl_lib_quit();
    else if (dl_sdl.SDL_QuitSubSystem) dl_sdl.SDL_QuitSubSystem(DL_SDL_INIT_VIDEO);
}

}  // namespace

int sdl_video_init() {
    // Left to itself SDL takes the first video driver that starts, a text
    // one on the terminal when the X display cannot be opened. Unless the
    // user names a driver, only X11 may start.
    const bool named = std::getenv("SDL_VIDEODRIVER") != nullptr;
    if (!named) setenv("SDL_VIDEODRIVER", "x11", 1);
    const int rc = sdl_lib_init(DL_SDL_INIT_VIDEO);
    if (!named) unsetenv("SDL_VIDEODRIVER");
    if (rc) return -1;
    constexpr uint32_t flags = DL_SDL_HWSURFACE | DL_SDL_DOUBLEBUF | DL_SDL_FULLSCREEN | DL_SDL_RLEACCEL;
    video.surface = dl_sdl.SDL_SetVideoMode ? dl_sdl.SDL_SetVideoMode(kModeWidth, kModeHeight, 16, flags) : nullptr;
    if (!video.surface || !video.surface->format) {
        std::fprintf(stderr, "SDL_SetVideoMode: %s\n", sdl_error());
        video.surface = nullptr;
        video_stop();
        return -1;
    }
    if (dl_sdl.SDL_EnableUNICODE) dl_sdl.SDL_EnableUNICODE(1);
    video.dock_asked = 0;
    video.open = -1;
    return 0;
}

void sdl_video_fini() {
    if (!snd.open || video.open) video_stop();
    video.surface = nullptr;
    video.open = 0;
}

int sdl_video_draw() {
    DlSdlSurface* s = video.surface;
    if (!video.open || !s) return -1;
    if (dl_sdl.SDL_LockSurface && dl_sdl.SDL_LockSurface(s) < 0) return -1;
    FrameTarget t;
    t.pixels = static_cast<uint8_t*>(s->pixels);  // valid only while locked
    t.width = s->w;
    t.height = s->h;
    t.pitch = s->pitch;
    t.bpp = s->format->BitsPerPixel;
    t.palette_base = 10;
    t.red_mask = s->format->Rmask;
    t.green_mask = s->format->Gmask;
    t.blue_mask = s->format->Bmask;
    t.flags = shell.app_size_factor == 2 ? FT_DOUBLE : 0;
    if (shell.app_scanlines) t.flags |= FT_SCANLINES;
    int rc = t.pixels ? mach_present(&t) : -1;
    if (dl_sdl.SDL_UnlockSurface) dl_sdl.SDL_UnlockSurface(s);
    if (rc) return -1;
    if (dl_sdl.SDL_Flip) dl_sdl.SDL_Flip(s);
    return 0;
}

void sdl_resize() {}

void sdl_poll(uint32_t* pad) {
    if (!video.open) return;
    take_events();
    if (video.dock_asked) {
        // Into the dock tile; this frame's keys are not read.
        video.dock_asked = 0;
        app_switch_dock(1);
        return;
    }
    int count = 0;
    const uint8_t* keys = dl_sdl.SDL_GetKeyState ? dl_sdl.SDL_GetKeyState(&count) : nullptr;
    if (!keys) return;
    auto held = [&](int key) { return key < count && keys[key] != 0; };
    struct KeyBit { int key; uint32_t bit; };
    static constexpr KeyBit kKeys[] = {
        {DL_SDLK_UP, 0x10}, {DL_SDLK_DOWN, 0x20}, {DL_SDLK_LEFT, 0x40}, {DL_SDLK_RIGHT, 0x80},
        {'z', 0x04}, {'x', 0x08}, {'c', 0x02}, {'v', 0x01}, {'d', 0x400}, {'f', 0x800},
    };
    for (const KeyBit& k : kKeys)
        if (held(k.key)) *pad |= k.bit;
    shell.app_fast_forward = held(DL_SDLK_LSHIFT) ? 1 : 0;
}

// ---- sound ------------------------------------------------------------

int sdl_audio_open() {
    // The framework's audio lock is this driver's from now on; it does
    // nothing while the device is closed.
    audio_set_lock(sdl_audio_lock, sdl_audio_unlock);
    snd.open = 0;
    snd.desired = DlSdlAudioSpec{};
    snd.desired.freq = snd.rate;
    snd.desired.format = DL_SDL_AUDIO_S16LSB;
    snd.desired.channels = 2;
    snd.desired.samples = 512;
    snd.desired.callback = sdl_audio_callback;
    if (sdl_lib_init(0)) return -1;
    if (!dl_sdl.SDL_OpenAudio || dl_sdl.SDL_OpenAudio(&snd.desired, &snd.obtained) < 0) {
        std::fprintf(stderr, "SDL_OpenAudio Error\n");
        return 0;
    }
    if (snd.obtained.format != DL_SDL_AUDIO_S16LSB || snd.obtained.channels != 2) {
        // The device wants another format: let the library convert from ours.
        sdl_close_device();
        if (dl_sdl.SDL_OpenAudio(&snd.desired, nullptr) < 0) {
            std::fprintf(stderr, "SDL_OpenAudio Error\n");
            return 0;
        }
        snd.obtained = snd.desired;
    }
    int chunk = int(int64_t(snd.obtained.freq) * 368 / 22050) & ~1;
    if (chunk <= 0 || chunk * 4 > kRingBytes) {
        sdl_close_device();
        std::fprintf(stderr, "SDL_OpenAudio Error\n");
        return 0;
    }
    sdl_pause(1);
    int chunks = kRingBytes / (chunk * 4);
    if (chunks > kRingChunks) chunks = kRingChunks;
    sdl_lock();
    snd.chunk = chunk;
    snd.ring_size = chunks * chunk * 4;
    snd.wait_limit = chunk * 4 * (chunks - 1 < kWaitChunks ? chunks - 1 : kWaitChunks);
    snd.write_pos = snd.read_pos = snd.fill = 0;
    snd.sw = SdlSwitches{shell.app_fast_forward, shell.app_stereo, shell.app_linear_interp};
    snd.open = -1;
    sdl_unlock();
    return 0;
}

void sdl_audio_close() {
    if (snd.open) sdl_close_device();
    snd.open = 0;
    if (!video.open) sdl_lib_quit();
}

int sdl_audio_update() {
    if (!snd.open) return 0;
    sdl_pause(0);
    // Held back while more than five chunks are queued; the lock is taken
    // only to look, so that the callback drains the ring meanwhile. The
    // events are taken meanwhile, and a quit ends the wait: a device that
    // has stopped taking sound holds nobody back from quitting.
    int32_t t0 = app_clock();
    for (;;) {
        sdl_lock();
        int fill = snd.fill;
        sdl_unlock();
        if (fill <= snd.wait_limit) break;
        take_events();
        if (quit_pending()) break;
        shell.app_pace_acc = 0;
        sleep_ms(1);
    }
    shell.app_pace_acc -= app_clock() - t0;
    sdl_lock();
    snd.sw = SdlSwitches{shell.app_fast_forward, shell.app_stereo, shell.app_linear_interp};
    if (snd.fill + next_render_bytes() <= snd.ring_size) render_chunk();  // full only when quitting
    sdl_unlock();
    return 0;
}

int sdl_audio_control(int op, int value) {
    switch (op) {
    case 1:
        if (value != snd.desired.freq && value != snd.obtained.freq) {
            snd.rate = value;
            sdl_audio_reopen();
        }
        return 0;
    case -1:
        return value < 0 ? snd.obtained.freq : 0;
    case 2:
    case -2:
        if (value != 1 && value != 2) return -1;
        shell.app_stereo = value - 1;
        sdl_audio_reopen();
        return 0;
    default:
        return 0;
    }
}

void sdl_audio_lock() {
    if (!snd.open) return;
    sdl_lock();
    ++lock_depth;
}

void sdl_audio_unlock() {
    if (lock_depth == 0) return;
    --lock_depth;
    sdl_unlock();
}
