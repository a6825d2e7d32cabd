// tests/sfc/sound_thread_test.cpp - mixes on a second thread, as the SDL
// driver's audio callback makes them, while the sound CPU plays a program
// that keys voices and writes the DSP. sound_tsan.sh runs this test again
// under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "app/audio.h"
#include "sfc/apu.h"
#include "sfc/dsp.h"
#include "sfc/sound_unit.h"

namespace {

std::recursive_mutex audio_mutex;
void lock_audio() { audio_mutex.lock(); }
void unlock_audio() { audio_mutex.unlock(); }

// A threaded sound driver's lock for the scope.
struct ThreadedDriver {
    ThreadedDriver() { audio_set_lock(lock_audio, unlock_audio); }
    ~ThreadedDriver() { audio_set_lock(nullptr, nullptr); }
};

// A program that streams its sample: it keeps rewriting the looping block
// the voice plays from, and keys the voice on again and again.
const std::vector<UploadBlock> kStreaming = {
    {0x0400, {0x04, 0x04, 0x04, 0x04, 0xB3, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}},
    {0x0200, {0x8F, 0x5D, 0xF2, 0x8F, 0x04, 0xF3,   // DIR $04
              0x8F, 0x0C, 0xF2, 0x8F, 0x7F, 0xF3,   // MVOL
              0x8F, 0x00, 0xF2, 0x8F, 0x7F, 0xF3,   // VOL
              0x8F, 0x03, 0xF2, 0x8F, 0x10, 0xF3,   // PITCH $1000
              0x8F, 0x07, 0xF2, 0x8F, 0x7F, 0xF3,   // GAIN
              0xAC, 0x05, 0x04,                     // loop: inc $0405
              0xAC, 0x0C, 0x04,                     //       inc $040C
              0x8F, 0x4C, 0xF2, 0x8F, 0x01, 0xF3,   //       KON voice 0
              0x2F, 0xF2}},                         //       bra loop
};

TEST(SfcSoundThreads, MixesOnAnotherThreadWhileTheSoundCpuPlays) {
    ThreadedDriver driver;
    SoundUnit unit;
    Host65816 host;
    std::atomic<bool> done{false};
    std::atomic<int> mixes{0};
    std::thread mixer([&] {
        std::vector<int16_t> buf(2 * 256);
        while (!done.load()) {
            SoundRequest req;
            req.buffer = buf.data();
            req.rate = 44100;
            req.frames = 256;
            req.linear = mixes.load() & 1;
            sfc_dsp_mix(&req);
            mixes.fetch_add(1);
        }
    });
    while (mixes.load() == 0) std::this_thread::yield();
    const bool uploaded = upload(host, kStreaming, 0x0200);
    for (int f = 0; f < 20 && uploaded; f++) {
        run_frame(host);
        sfc_sound_set_setting(61 + f % 8, f & 1);
        sfc_apu_frame_end();
    }
    const int seen = mixes.load();
    while (mixes.load() < seen + 20) std::this_thread::yield();
    done.store(true);
    mixer.join();
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(sfc_dsp_state()->voice[0].active, 1u);
    EXPECT_NE(sound_ram()[0x0405], 0x12);
}

}  // namespace
