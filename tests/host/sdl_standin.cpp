// Builds the stand-in SDL and aalib libraries at test time and loads them;
// queues the stand-in SDL's events.
#include "standin/load.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/testutil.h"

namespace {

std::string standin_dir() { return std::filesystem::path(__FILE__).parent_path() / "standin"; }

}  // namespace

void* standin_load(const char* source, const char* soname, const std::string& cflags, std::string* error) {
    static TempDir dir;
    static int serial = 0;
    // The serial number keeps builds that share a soname in separate files, such as 0-libaa.so.1
    // and 1-libaa.so.1.
    std::string out = dir.file(std::to_string(serial++) + "-" + soname);
    std::string src = source ? standin_dir() + "/" + source : "/dev/null";
    // -x c is needed because /dev/null has no suffix to tell cc the language.
    std::string cmd = "cc -shared -fPIC -O1 -I" + standin_dir() + " " + cflags + " -Wl,-soname," + soname +
                      " -o " + out + " -x c " + src + " -lpthread 2>&1";
    std::string log;
    if (run_command(cmd, &log) != 0) {
        if (error) *error = cmd + "\n" + log;
        return nullptr;
    }
    void* h = dlopen(out.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!h && error) *error = dlerror();
    return h;
}

StandinSdlLib& standin_sdl_lib() {
    static StandinSdlLib s = [] {
        StandinSdlLib s;
        s.handle = standin_load("sdl.c", "libSDL-1.1.so.0", "", &s.error);
        if (s.handle) {
            // The block is static in the library and reset clears it in place, so this pointer
            // stays good across resets.
            s.st = standin_sym<StandinSdl* (*)()>(s.handle, "standin_sdl")();
            s.reset = standin_sym<void (*)()>(s.handle, "standin_sdl_reset");
            s.run_callback = standin_sym<int (*)(uint8_t*, int)>(s.handle, "standin_sdl_run_callback");
            s.start_thread = standin_sym<void (*)(int, int)>(s.handle, "standin_sdl_start_thread");
        }
        return s;
    }();
    return s;
}

namespace {

uint8_t* next_event(uint8_t type) {
    StandinSdl* st = standin_sdl_lib().st;
    // event_count is the next free slot, since SDL_PollEvent takes from the front and moves the
    // rest down.
    uint8_t* ev = st->events[st->event_count++];
    std::memset(ev, 0, sizeof st->events[0]);
    ev[0] = type;
    return ev;
}

}  // namespace

// SDL_KeyboardEvent: type, which, state, then the keysym at offset 4 with
// the key number at offset 8. SDL_MouseButtonEvent: type, which, button.
void standin_sdl_push_key(int sym) {
    uint8_t* ev = next_event(2);
    ev[2] = 1;  // pressed
    int32_t s = sym;
    std::memcpy(ev + 8, &s, sizeof s);
}

void standin_sdl_push_button(int button) { next_event(5)[2] = uint8_t(button); }

void standin_sdl_push_quit() { next_event(12); }

StandinAaLib& standin_aa_lib() {
    static StandinAaLib s = [] {
        StandinAaLib s;
        s.handle = standin_load("aa.c", "libaa.so.1", "", &s.error);
        if (s.handle) {
            s.st = standin_sym<StandinAa* (*)()>(s.handle, "standin_aa")();
            s.reset = standin_sym<void (*)()>(s.handle, "standin_aa_reset");
        }
        return s;
    }();
    return s;
}
