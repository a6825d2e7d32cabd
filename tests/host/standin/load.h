// tests/host/standin/load.h - building and loading the stand-in libraries.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "standin.h"

// Builds tests/host/standin/<source> (or an empty library when source is
// null) as a shared library with the given soname and loads it, so that a
// later dlopen of that soname finds it. Returns the handle; on failure null,
// with the compiler's words in *error.
void* standin_load(const char* source, const char* soname, const std::string& cflags = "",
                   std::string* error = nullptr);

template <typename T>
T standin_sym(void* handle, const char* name) {
    return reinterpret_cast<T>(dlsym(handle, name));
}

// The stand-in SDL, loaded once per process as libSDL-1.1.so.0 (the first
// name the loader tries).
struct StandinSdlLib {
    void* handle = nullptr;
    StandinSdl* st = nullptr;
    void (*reset)() = nullptr;
    int (*run_callback)(uint8_t* stream, int len) = nullptr;
    void (*start_thread)(int len, int period_us) = nullptr;
    std::string error;
};
StandinSdlLib& standin_sdl_lib();

// Queues an event in the stand-in SDL, laid out as SDL 1.2 lays it out: a
// key press (an SDLKey number), a mouse button press, a quit.
void standin_sdl_push_key(int sym);
void standin_sdl_push_button(int button);
void standin_sdl_push_quit();

// The stand-in aalib, loaded once per process as libaa.so.1.
struct StandinAaLib {
    void* handle = nullptr;
    StandinAa* st = nullptr;
    void (*reset)() = nullptr;
    std::string error;
};
StandinAaLib& standin_aa_lib();
