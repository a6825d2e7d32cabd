// app/audio.h - the framework's audio lock.
//
// Everything runs on the main thread except a threaded sound driver's
// callback (SDL's audio thread), which renders further chunks through the
// running machine (mach_render_sound) whenever its ring runs short. One rule
// keeps the two apart:
//
//   Every change to sound state that a render could read takes the lock,
//   and every render runs under it.
//
// Sound state is all a render reads or writes: sound registers and voices,
// the memory a voice decodes its samples from (and what maps that memory,
// such as the Family Computer's bank switches under its DMC), the machine
// itself when it is started, reset, loaded or ended, the settings that
// switch voices, the recorder and the data layer's shared file.
// mach_render_sound takes the lock for every render, on either thread. A
// unit whose render changes its own state (play positions, decoders,
// interrupt bits) reads that state on the main thread under the lock too,
// or through atomics. The lock is recursive per thread and does nothing
// while no threaded driver is open, so taking it costs the main thread
// almost nothing. Machines take it through AudioLock and never include
// host/sdl.h.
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
