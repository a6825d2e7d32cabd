// app/audio.cpp - the audio lock, forwarded to the sound driver that has a
// thread of its own.
#include "app/audio.h"

#include <atomic>

namespace {

struct AudioHooks {
    std::atomic<void (*)()> lock{nullptr};
    std::atomic<void (*)()> unlock{nullptr};
};

AudioHooks hooks;

}  // namespace

void audio_set_lock(void (*lock)(), void (*unlock)()) {
    hooks.lock.store(lock);
    hooks.unlock.store(unlock);
}

void audio_lock() {
    if (void (*f)() = hooks.lock.load()) f();
}

void audio_unlock() {
    if (void (*f)() = hooks.unlock.load()) f();
}
