// app/audio.h - the framework's audio lock. Everything runs on the main
// thread except a sound driver's own thread (SDL's audio callback), which
// renders through the running machine. Every change to sound state on the
// main thread (register writes that a render reads, resets, state loads,
// recordings) and every render is done under this lock. It is recursive per
// thread and does nothing while no threaded driver is open.
#pragma once

// The driver that opens a sound thread installs its lock and unlock calls;
// null pointers (the default) make the lock a no-op.
void audio_set_lock(void (*lock)(), void (*unlock)());
void audio_lock();
void audio_unlock();

// Holds the audio lock for a scope.
struct AudioLock {
    AudioLock() { audio_lock(); }
    ~AudioLock() { audio_unlock(); }
    AudioLock(const AudioLock&) = delete;
    AudioLock& operator=(const AudioLock&) = delete;
};
