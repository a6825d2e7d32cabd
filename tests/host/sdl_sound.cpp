// The SDL sound driver against a stand-in SDL whose audio callback the test
// runs: the chunk and ring for a granted rate, the exact sample stream through
// any mix of frame renders and callback top-ups, half chunks in fast-forward,
// the wait of the main thread (which a quit ends, and during which no event
// is lost), the sound switch, the control operations and which SDL
// subsystems the two halves of the driver start.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "app/app.h"
#include "host/dl.h"
#include "host/sdl.h"
#include "standin/load.h"
#include "standin/standin.h"
#include "support/testutil.h"

namespace {

// The "machine": every sample frame holds its own number in the stream, the
// left channel the low half, the right the high half.
struct Renders {
    std::vector<int> frames;  // sample frames of each request
    std::vector<int> rates;
    uint32_t next = 0;
    int last_stereo = -1;
    std::thread::id thread;
} renders;

int counting_render(SoundRequest* req) {
    renders.frames.push_back(req->frames);
    renders.rates.push_back(req->rate);
    renders.last_stereo = req->stereo;
    renders.thread = std::this_thread::get_id();
    for (int i = 0; i < req->frames; i++, renders.next++) {
        req->buffer[2 * i] = int16_t(renders.next & 0xFFFF);
        req->buffer[2 * i + 1] = int16_t(renders.next >> 16);
    }
    return 0;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int32_t fake_ms = 5000;
int32_t fake_clock() { return fake_ms; }

class SdlSound : public ::testing::Test {
protected:
    ShellConfig saved_shell = shell;
    uint32_t expect_next = 0;  // the sample number the stream must go on with

    void SetUp() override {
        ASSERT_NE(standin_sdl_lib().handle, nullptr) << standin_sdl_lib().error;
        standin_sdl_lib().reset();
        shell.app_sound_on = 1;
        shell.app_fast_forward = 0;
        shell.app_stereo = 1;
        renders = Renders{};
        sdl_render = counting_render;
        app_clock = fake_clock;
    }
    void TearDown() override {
        sdl_audio_close();
        sdl_video_fini();
        standin_sdl_lib().reset();
        testing::internal::CaptureStderr();
        sdl_audio_control(1, 22050);  // the start rate again for the next test
        sdl_audio_close();
        testing::internal::GetCapturedStderr();
        sdl_render = mach_render_sound;
        app_clock = app_get_ms;
        shell = saved_shell;
    }
    StandinSdl& st() { return *standin_sdl_lib().st; }

    // One callback of len bytes; checks that it continues the stream.
    void pull(int len) {
        std::vector<uint8_t> buf(size_t(len), 0xEE);
        ASSERT_EQ(standin_sdl_lib().run_callback(buf.data(), len), 0);
        for (int i = 0; i + 4 <= len; i += 4) {
            uint32_t v = uint32_t(uint16_t(buf[i] | buf[i + 1] << 8)) | uint32_t(uint16_t(buf[i + 2] | buf[i + 3] << 8)) << 16;
            ASSERT_EQ(v, expect_next) << "at byte " << i << " of " << len;
            expect_next++;
        }
    }
};

TEST_F(SdlSound, ChunkAndRingFollowTheGrantedRate) {
    struct Case { int granted; int chunk; int chunks_before_wait; };
    // chunk = rate x 368 / 22050, made even; the ring holds 20 chunks (fewer
    // when 20 would pass 147200 bytes) and the main thread renders while at
    // most five are queued (or all but one, in a smaller ring).
    for (Case c : {Case{22050, 368, 6}, Case{44100, 736, 6}, Case{11025, 184, 6}, Case{48000, 800, 6},
                   Case{8000, 132, 6}, Case{32000, 534, 6}, Case{330750, 5520, 6}, Case{661500, 11040, 3}}) {
        SCOPED_TRACE(c.granted);
        st().grant_freq = c.granted;
        ASSERT_EQ(sdl_audio_open(), 0);
        renders = Renders{};
        for (int i = 0; i < c.chunks_before_wait; i++) sdl_audio_update();
        ASSERT_EQ(int(renders.frames.size()), c.chunks_before_wait);
        for (int f : renders.frames) EXPECT_EQ(f, c.chunk);
        for (int r : renders.rates) EXPECT_EQ(r, c.granted);
        EXPECT_EQ(sdl_audio_control(-1, -1), c.granted);
        sdl_audio_close();
    }
}

TEST_F(SdlSound, ARateWithoutAChunkLeavesSoundClosed) {
    for (int granted : {119, 60, -5}) {
        SCOPED_TRACE(granted);
        st().grant_freq = granted;
        testing::internal::CaptureStderr();
        EXPECT_EQ(sdl_audio_open(), 0);
        EXPECT_TRUE(ends_with(testing::internal::GetCapturedStderr(), "SDL_OpenAudio Error\n"));
        EXPECT_EQ(st().audio_open, 0);
        sdl_audio_update();
        EXPECT_TRUE(renders.frames.empty());
    }
}

TEST_F(SdlSound, TheStreamIsTheMachinesSamplesInOrder) {
    ASSERT_EQ(sdl_audio_open(), 0);
    EXPECT_EQ(st().desired_freq, 22050);
    EXPECT_EQ(st().desired_format, 0x8010);
    EXPECT_EQ(st().desired_channels, 2);
    EXPECT_EQ(st().desired_samples, 512);
    EXPECT_EQ(st().paused, 1);
    sdl_audio_update();
    EXPECT_EQ(st().paused, 0);  // the first frame starts playback
    sdl_audio_close();
    // For rates with odd and capped chunks, frames and callbacks of every
    // size, with fast-forward going on and off: callbacks larger than the
    // whole ring, ones that wrap at its end, half chunks at odd positions.
    struct Case { int rate; int chunk; };
    for (Case c : {Case{22050, 368}, Case{48000, 800}, Case{32000, 534}, Case{661500, 11040}}) {
        SCOPED_TRACE(c.rate);
        st().grant_freq = c.rate;
        ASSERT_EQ(sdl_audio_open(), 0);
        renders = Renders{};
        expect_next = 0;
        for (int round = 0; round < 60; round++) {
            shell.app_fast_forward = (round / 7) % 2;
            // Two chunks pulled a round keep the main thread from waiting.
            sdl_audio_update();
            pull(c.chunk * 8);
            if (round % 7 == 3) pull(1000);
            if (round == 11) pull(200000);
            if (round % 5 == 0 && round % 3 != 0) sdl_audio_update();
            if (HasFatalFailure()) return;
        }
        for (int f : renders.frames) EXPECT_TRUE(f == c.chunk || f == c.chunk / 2) << f;
        shell.app_fast_forward = 0;
        sdl_audio_close();
    }
}

TEST_F(SdlSound, TheCallbackTopsTheRingUpItself) {
    ASSERT_EQ(sdl_audio_open(), 0);
    sdl_audio_update();
    renders = Renders{};
    renders.next = 368;
    expect_next = 0;
    // 368 frames queued; a callback of 2048 bytes (512 frames) needs one
    // more chunk, which it renders on its own thread.
    std::thread::id audio_id;
    std::thread audio([&] {
        audio_id = std::this_thread::get_id();
        pull(2048);
    });
    audio.join();
    ASSERT_EQ(renders.frames, std::vector<int>{368});
    EXPECT_EQ(renders.thread, audio_id);
    // 224 frames are left: the next callback of 512 frames renders one more.
    pull(2048);
    EXPECT_EQ(renders.frames, (std::vector<int>{368, 368}));
}

TEST_F(SdlSound, FastForwardRendersHalfChunksAndRealignsAfter) {
    ASSERT_EQ(sdl_audio_open(), 0);
    sdl_audio_update();
    shell.app_fast_forward = 1;
    sdl_audio_update();
    sdl_audio_update();
    sdl_audio_update();  // three half chunks: the write position is off a chunk boundary
    shell.app_fast_forward = 0;
    sdl_audio_update();  // one more half chunk brings it back
    sdl_audio_update();
    EXPECT_EQ(renders.frames, (std::vector<int>{368, 184, 184, 184, 184, 368}));
    for (int i = 0; i < 6; i++) pull(1472 / 2);
}

TEST_F(SdlSound, FastForwardReachesRendersOnTheAudioThreadToo) {
    ASSERT_EQ(sdl_audio_open(), 0);
    shell.app_fast_forward = 1;
    sdl_audio_update();
    renders.frames.clear();
    pull(4000);  // 184 queued; 1000 frames need five more half chunks
    EXPECT_EQ(renders.frames, (std::vector<int>{184, 184, 184, 184, 184}));
}

TEST_F(SdlSound, TheMainThreadWaitsForTheRingWithoutSpinning) {
    app_clock = app_get_ms;
    ASSERT_EQ(sdl_audio_open(), 0);
    for (int i = 0; i < 6; i++) sdl_audio_update();  // six chunks: more than five queued
    ASSERT_EQ(renders.frames.size(), 6u);
    shell.app_pace_acc = 50;
    std::atomic<bool> drained{false};
    std::thread audio([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        drained = true;
        pull(2048);
    });
    timespec cpu0, cpu1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    auto t0 = std::chrono::steady_clock::now();
    sdl_audio_update();
    auto waited = std::chrono::steady_clock::now() - t0;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    audio.join();
    EXPECT_TRUE(drained.load());
    EXPECT_EQ(renders.frames.size(), 7u);
    double wall_ms = std::chrono::duration<double, std::milli>(waited).count();
    double cpu_ms = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
    EXPECT_GE(wall_ms, 140);
    EXPECT_LT(cpu_ms, wall_ms / 4) << "the wait spins";
    // The time spent waiting is taken off the pace accumulator, reset to 0 first.
    EXPECT_LE(shell.app_pace_acc, -130);
    EXPECT_GE(shell.app_pace_acc, -int(wall_ms) - 20);
}

TEST_F(SdlSound, AQuitEndsTheWaitForTheRing) {
    // A device that takes no more sound holds the main thread in its wait;
    // a quit, however it comes, ends the wait so that the program can end.
    struct Case { const char* what; void (*quit)(); };
    const Case cases[] = {
        {"SDL's quit event", [] { standin_sdl_push_quit(); }},
        {"q pressed", [] { standin_sdl_push_key('q'); }},
        {"Escape pressed", [] { standin_sdl_push_key(27); }},
        {"the signal handler", [] { mach_signal_quit(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_framework();
        ASSERT_EQ(sdl_audio_open(), 0);
        for (int i = 0; i < 6; i++) sdl_audio_update();  // more than five chunks queued
        c.quit();
        auto frame = std::async(std::launch::async, [] { sdl_audio_update(); });
        if (frame.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            pull(1472 * 2);  // lets the wait end, so that the test can report
            frame.wait();
            ADD_FAILURE() << "the wait went on after the quit";
        }
        EXPECT_EQ(fw.mach_request, MACH_REQ_QUIT);
        sdl_audio_close();
        expect_next = 0;
        renders = Renders{};
    }
    reset_framework();
}

TEST_F(SdlSound, KeysPressedDuringTheWaitAreNotLost) {
    reset_framework();
    ASSERT_EQ(sdl_audio_open(), 0);
    for (int i = 0; i < 6; i++) sdl_audio_update();
    standin_sdl_push_key('r');
    std::thread audio([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pull(2048);
    });
    sdl_audio_update();
    audio.join();
    EXPECT_EQ(fw.mach_request, MACH_REQ_RESET);
    reset_framework();
}

TEST_F(SdlSound, FiveQueuedChunksDoNotHoldTheMainThread) {
    ASSERT_EQ(sdl_audio_open(), 0);
    shell.app_pace_acc = 7;
    for (int i = 0; i < 5; i++) sdl_audio_update();  // five chunks: no wait
    EXPECT_EQ(shell.app_pace_acc, 7);
}

TEST_F(SdlSound, SoundSwitchedOffSilencesTheOutput) {
    ASSERT_EQ(sdl_audio_open(), 0);
    sdl_audio_update();
    sdl_audio_update();
    shell.app_sound_on = 0;  // the frame callback stops calling the driver
    renders.frames.clear();
    std::vector<uint8_t> buf(8192, 0xEE);
    ASSERT_EQ(standin_sdl_lib().run_callback(buf.data(), int(buf.size())), 0);
    EXPECT_EQ(buf, std::vector<uint8_t>(8192, 0));
    EXPECT_TRUE(renders.frames.empty()) << "the machine was rendered with sound off";
    // Switched on again, the old queue does not play: the stream goes on
    // with what is rendered from now on.
    shell.app_sound_on = 1;
    expect_next = renders.next;
    sdl_audio_update();
    pull(1472);
    EXPECT_EQ(renders.frames, std::vector<int>{368});
}

TEST_F(SdlSound, ControlOperations) {
    ASSERT_EQ(sdl_audio_open(), 0);
    int opens = st().open_calls;
    EXPECT_EQ(sdl_audio_control(1, 22050), 0);  // the rate in use: no reopen
    EXPECT_EQ(st().open_calls, opens);
    EXPECT_EQ(sdl_audio_control(1, 44100), 0);
    EXPECT_EQ(st().open_calls, opens + 1);
    EXPECT_EQ(st().desired_freq, 44100);
    EXPECT_EQ(st().paused, 1);  // a reopened device waits for the next frame
    EXPECT_EQ(sdl_audio_control(-1, -1), 44100);
    EXPECT_EQ(sdl_audio_control(-1, 0), 0);
    st().grant_freq = 48000;
    EXPECT_EQ(sdl_audio_control(1, 47000), 0);
    EXPECT_EQ(sdl_audio_control(-1, -1), 48000);
    opens = st().open_calls;
    EXPECT_EQ(sdl_audio_control(1, 48000), 0);  // the rate just granted: no reopen
    EXPECT_EQ(st().open_calls, opens);

    EXPECT_EQ(sdl_audio_control(2, 1), 0);
    EXPECT_EQ(shell.app_stereo, 0);
    EXPECT_EQ(st().desired_channels, 2);  // always opened in stereo
    EXPECT_EQ(st().open_calls, opens + 1);
    sdl_audio_update();
    EXPECT_EQ(renders.last_stereo, 0);
    EXPECT_EQ(sdl_audio_control(-2, 2), 0);
    EXPECT_EQ(shell.app_stereo, 1);
    EXPECT_EQ(sdl_audio_control(2, 3), -1);
    EXPECT_EQ(sdl_audio_control(2, 0), -1);
    EXPECT_EQ(sdl_audio_control(7, 1), 0);
}

TEST_F(SdlSound, ARefusedDeviceLeavesTheProgramSilent) {
    st().fail_open = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(sdl_audio_open(), 0);
    EXPECT_TRUE(ends_with(testing::internal::GetCapturedStderr(), "SDL_OpenAudio Error\n"));
    EXPECT_EQ(sdl_audio_update(), 0);
    EXPECT_TRUE(renders.frames.empty());
    sdl_audio_lock();  // closed: no lock, no effect
    sdl_audio_unlock();
}

TEST_F(SdlSound, AnotherDeviceFormatIsConvertedByTheLibrary) {
    st().grant_channels = 1;
    st().grant_freq = 44100;
    ASSERT_EQ(sdl_audio_open(), 0);
    EXPECT_EQ(st().open_null_obtained, 1);
    EXPECT_EQ(st().audio_open, 1);
    sdl_audio_update();
    EXPECT_EQ(renders.frames, std::vector<int>{368});  // the rate asked for
    EXPECT_EQ(renders.rates, std::vector<int>{22050});
}

TEST_F(SdlSound, EachHalfStartsOnlyItsOwnSubsystem) {
    ASSERT_EQ(sdl_audio_open(), 0);
    EXPECT_EQ(st().init_calls, 1);
    EXPECT_EQ(st().init_flags, 0u) << "sound alone started SDL video";
    EXPECT_EQ(st().video_mode_calls, 0);
    ASSERT_EQ(sdl_video_init(), 0);
    EXPECT_EQ(st().initsub_flags, uint32_t(DL_SDL_INIT_VIDEO));
    sdl_video_fini();  // sound plays on: only video stops
    EXPECT_EQ(st().quitsub_flags, uint32_t(DL_SDL_INIT_VIDEO));
    EXPECT_EQ(st().quit_calls, 0);
    sdl_audio_close();
    EXPECT_EQ(st().quit_calls, 1);

    standin_sdl_lib().reset();
    ASSERT_EQ(sdl_video_init(), 0);
    EXPECT_EQ(st().init_flags, uint32_t(DL_SDL_INIT_VIDEO));
    ASSERT_EQ(sdl_audio_open(), 0);
    EXPECT_EQ(st().init_calls, 1);
    sdl_audio_close();  // video still open: SDL stays
    EXPECT_EQ(st().quit_calls, 0);
    EXPECT_EQ(st().close_calls, 1);
    sdl_video_fini();
    EXPECT_EQ(st().quit_calls, 1);
}

TEST_F(SdlSound, TheAudioLockIsRecursive) {
    ASSERT_EQ(sdl_audio_open(), 0);
    sdl_audio_lock();
    sdl_audio_lock();
    sdl_audio_update();  // takes it once more for the render
    sdl_audio_unlock();
    sdl_audio_unlock();
    std::thread audio([&] { pull(1472); });  // would block if a lock were left
    audio.join();
}

TEST_F(SdlSound, AnAudioThreadOfItsOwnAgainstTheFrames) {
    // The library's own thread pulls while the main thread renders frames
    // and takes the lock as the framework does (a run for ThreadSanitizer).
    ASSERT_EQ(sdl_audio_open(), 0);
    app_clock = app_get_ms;
    sdl_audio_update();
    standin_sdl_lib().start_thread(2048, 500);
    for (int i = 0; i < 200; i++) {
        shell.app_fast_forward = (i / 17) % 2;
        sdl_audio_update();
        sdl_audio_lock();
        sdl_audio_unlock();
    }
    sdl_audio_close();  // joins the thread
    EXPECT_GT(renders.frames.size(), 200u);
}

}  // namespace
