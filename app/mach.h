// app/mach.h - the machine framework: shared types, the request loop, the
// per-frame hooks between the front ends and the running machine.
#pragma once

#include <atomic>
#include <cstdint>

// Machine kinds.
enum {
    MACH_GAME = 0,      // built-in shooting game "vorna"
    MACH_PCE = 1,       // PC-Engine
    MACH_FC = 2,        // Family Computer
    MACH_GB = 3,        // Game Boy
    MACH_SFC = 4,       // Super Famicom
    MACH_SNDPLAY = 5,   // sound-log player
};

// Request codes.
enum {
    MACH_REQ_NONE = 0,
    MACH_REQ_RELOAD = 1,
    MACH_REQ_LOAD_STATE = 2,
    MACH_REQ_SAVE_STATE = 3,
    MACH_REQ_CAPTURE = 4,
    MACH_REQ_RECORD = 5,
    MACH_REQ_RECORD_STOP = 6,
    MACH_REQ_RESET = 7,
    MACH_REQ_QUIT = 8,
};

// Host descriptor kinds and flags.
enum {
    HOST_MEMORY = 1,           // image bytes in memory
    HOST_FILE = 2,             // image read from a file
    HOST_FORCE_MASK = 0x0F,    // flags bits 0-3 force a machine kind (1-5)
    HOST_COMPANION_WRITE = 16, // companion files (.sav, .tim) may be written
    HOST_DEFAULT_NAME = 32,    // no image was named: the name is the default "vorna"
};

struct MachineHost {
    int32_t kind = 0;                 // HOST_MEMORY or HOST_FILE
    const char* name = nullptr;       // image name
    const char* save_path = nullptr;  // companion/state base path, no extension
    const uint8_t* data = nullptr;    // in-memory image (kind 1), kept alive by the caller
    uint32_t size = 0;                // in-memory image size
    uint32_t flags = 0;
    int (*frame_callback)(int width, int height) = nullptr;
};

// A drawing surface offered by a front end.
enum {
    FT_BOTTOM_UP = 1,  // rows stored bottom-up (no front end sets it)
    FT_DOUBLE = 2,     // picture doubled: each pixel 2x2
    FT_SCANLINES = 4,  // with FT_DOUBLE: odd lines left unwritten
};

struct FrameTarget {
    uint8_t* pixels = nullptr;
    int32_t width = 0;         // surface size, already doubled under FT_DOUBLE
    int32_t height = 0;
    int32_t pitch = 0;         // bytes per row
    int32_t bpp = 0;           // 8, 16, 24 or 32
    int32_t palette_base = 10; // first index of the 6x6x6 colour cube on 8-bit surfaces
    uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;
    uint32_t flags = 0;
};

// One frame of sound: signed 16-bit interleaved stereo, four bytes per sample frame.
struct SoundRequest {
    int16_t* buffer = nullptr;
    int32_t rate = 0;      // Hz
    int32_t bits = 16;
    int32_t stereo = 1;
    int32_t frames = 0;    // sample frames
    int32_t linear = 1;    // linear interpolation wanted
};

// Pad words, one per player; word 0 is the local player.
enum {
    PAD_I = 0x01, PAD_II = 0x02, PAD_SELECT = 0x04, PAD_RUN = 0x08,
    PAD_UP = 0x10, PAD_DOWN = 0x20, PAD_LEFT = 0x40, PAD_RIGHT = 0x80,
};

struct PadBlock {
    uint32_t pad[4] = {0, 0, 0, 0};
};

// The framework's words. Machines read mach_running (at least its low byte)
// and mach_frame_skip directly; the signal handler writes mach_running and
// mach_request, hence volatile.
struct FrameworkState {
    int32_t mach_kind = 0;
    volatile int32_t mach_running = 0;  // -1 running, 0 a request is pending
    volatile int32_t mach_request = 0;  // pending request code
    volatile int32_t mach_quit_signal = 0;  // a signal asked to quit: never lost
    int32_t mach_record_mode = 0;       // 0 off, 1 .snd, 2 .raw, 3 .wav
    int32_t mach_frame_skip = 0;        // frames left out after each drawn one
    // Double-speed flag from the last SoundRequest; renders set it on the
    // audio thread too, so it is read through std::atomic_ref.
    int32_t mach_short_chunk = 0;
    int32_t mach_capture_pending = 0;   // 3 while a capture waits for a drawn frame
    int32_t mach_message_frames = 0;    // drawn frames still to show the message
    int32_t mach_message_shown = 0;
    int32_t mach_rec_shown = 0;
    int32_t mach_debug_flag = 0;        // set by machines on an unexpected event; nobody reads it
    const char* mach_message_text = nullptr;
    MachineHost mach_host_active;
    MachineHost mach_host_pending;
    char active_name[1024] = {};
    char active_save[1024] = {};
    char pending_name[1024] = {};
    char pending_save[1024] = {};
    char state_name[1024] = {};    // requests 2 and 3
    char capture_name[1024] = {};  // request 4
    char record_name[1024] = {};   // request 5
    uint8_t link_notice[16] = {};  // connect notice held until the first machine runs (zero-padded)
    int32_t link_notice_held = 0;
    int32_t machine_up = 0;        // a machine has been initialised by the loop
};

extern FrameworkState fw;

// The double-speed flag as the machines read it: written by the sound
// request, which may run on the SDL audio thread.
inline int32_t mach_short_chunk_now() {
    return std::atomic_ref<int32_t>(fw.mach_short_chunk).load(std::memory_order_relaxed);
}

// Request loop and dispatch.
int mach_main_loop(const MachineHost* host);
int mach_init();
void mach_run();
void mach_reset();
void mach_fini();
int mach_load_state();
int mach_save_state();
int mach_detect_kind();
void mach_copy_host(MachineHost* dst, char* name_buf, char* save_buf, const MachineHost* src);
int mach_ext_is(const char* path, const char* ext);

// Posting requests (ignored while another is pending).
void mach_request_reset();
void mach_request_reload(const MachineHost* host);
void mach_request_load_state(const char* name);
void mach_request_save_state(const char* name);
void mach_request_capture(const char* name);
void mach_request_record(const char* name);
void mach_request_record_stop();
void mach_request_quit();
void mach_signal_quit();  // async-signal-safe quit for the signal handler

// Per-frame hooks.
int mach_end_frame(int width, int height);
int mach_present(FrameTarget* target);
int mach_render_sound(SoundRequest* req);
uint32_t mach_sound_request_count();  // sound requests so far (drivers and the framework)
void mach_set_pads(const PadBlock* pads);
void mach_link_receive(const uint8_t* bytes, int length);
int mach_get_setting(int id);
void mach_set_setting(int id, int value);

// On-screen message.
void mach_post_message(const char* text);
void mach_post_message_short(const char* text);
