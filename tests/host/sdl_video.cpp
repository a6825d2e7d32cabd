// The SDL video driver against a stand-in SDL: the surface as the library
// describes it (its own pitch), the key state read into the pad, the request
// keys acting on their press, fast-forward on left Shift, mouse button 3,
// quit events, the video driver that SDL may start, and the failures to start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "game/game.h"
#include "host/dl.h"
#include "host/sdl.h"
#include "standin/load.h"
#include "standin/standin.h"
#include "support/testutil.h"

namespace {

class SdlVideo : public ::testing::Test {
protected:
    ShellConfig saved_shell = shell;

    void SetUp() override {
        ASSERT_NE(standin_sdl_lib().handle, nullptr) << standin_sdl_lib().error;
        standin_sdl_lib().reset();
        reset_framework();
        shell.app_fast_forward = 0;
        shell.app_dock_mode = 0;
        shell.app_size_factor = 1;
        shell.app_scanlines = 0;
    }
    void TearDown() override {
        sdl_video_fini();
        fw.mach_request = 0;
        shell = saved_shell;
    }
    StandinSdl& st() { return *standin_sdl_lib().st; }

    uint32_t poll() {
        uint32_t pad = 0;
        sdl_poll(&pad);
        return pad;
    }
    void push_button(uint8_t button) { standin_sdl_push_button(button); }
};

TEST_F(SdlVideo, OpensAFullScreen16BitModeOf640By480) {
    ASSERT_EQ(sdl_video_init(), 0);
    EXPECT_EQ(st().video_mode_calls, 1);
    EXPECT_EQ(st().init_flags, uint32_t(DL_SDL_INIT_VIDEO));
    EXPECT_EQ(st().unicode, 1);
}

TEST_F(SdlVideo, TheGameIsDrawnAtTheSurfacesOwnPitch) {
    constexpr int kPitch = 1344;  // 32 pixels of padding after each row of 640
    st().surface_pitch = kPitch;
    ASSERT_EQ(sdl_video_init(), 0);
    std::memset(st().pixels, 0xAA, size_t(kPitch) * 480);
    fw.mach_kind = MACH_GAME;
    ASSERT_EQ(game_init(), 0);
    ASSERT_EQ(sdl_video_draw(), 0);
    int drawn = 0;
    for (int y = 0; y < 480; y++) {
        const uint8_t* row = st().pixels + size_t(y) * kPitch;
        for (int x = 0; x < 1280; x++) drawn += row[x] != 0xAA;
        for (int x = 1280; x < kPitch; x++) ASSERT_EQ(row[x], 0xAA) << "padding written in row " << y;
    }
    EXPECT_GT(drawn, 320 * 200 * 2) << "the game's view is not on the surface";
    EXPECT_EQ(st().lock_calls, 1);
    EXPECT_EQ(st().unlock_calls, 1);
    EXPECT_EQ(st().flip_calls, 1);

    // A frame that the frame skip leaves out is not flipped, but the surface
    // is unlocked again.
    fw.mach_frame_skip = 1;
    EXPECT_EQ(sdl_video_draw(), -1);
    EXPECT_EQ(st().unlock_calls, 2);
    EXPECT_EQ(st().flip_calls, 1);
    game_fini();
}

TEST_F(SdlVideo, HeldKeysReachThePad) {
    ASSERT_EQ(sdl_video_init(), 0);
    struct Case { int key; uint32_t bit; };
    for (Case c : {Case{273, 0x10}, Case{274, 0x20}, Case{276, 0x40}, Case{275, 0x80}, Case{'z', 0x04},
                   Case{'x', 0x08}, Case{'c', 0x02}, Case{'v', 0x01}, Case{'d', 0x400}, Case{'f', 0x800}}) {
        SCOPED_TRACE(c.key);
        st().keys[c.key] = 1;
        EXPECT_EQ(poll(), c.bit);
        st().keys[c.key] = 0;
        EXPECT_EQ(poll(), 0u);
    }
    st().keys[int('x')] = st().keys[273] = st().keys[275] = 1;
    EXPECT_EQ(poll(), 0x08u | 0x10u | 0x80u);
    EXPECT_EQ(fw.mach_request, 0);
}

TEST_F(SdlVideo, RequestKeysActOncePerPress) {
    ASSERT_EQ(sdl_video_init(), 0);
    struct Case { int key; int request; };
    for (Case c : {Case{'q', MACH_REQ_QUIT}, Case{27, MACH_REQ_QUIT}, Case{'r', MACH_REQ_RESET},
                   Case{'s', MACH_REQ_SAVE_STATE}, Case{'l', MACH_REQ_LOAD_STATE}}) {
        SCOPED_TRACE(c.key);
        fw.mach_request = 0;
        st().keys[c.key] = 1;
        standin_sdl_push_key(c.key);
        EXPECT_EQ(poll(), 0u);
        EXPECT_EQ(fw.mach_request, c.request);
        // Served, and the key still held: nothing more until the next press.
        for (int frame = 0; frame < 3; frame++) {
            fw.mach_request = 0;
            poll();
            EXPECT_EQ(fw.mach_request, 0) << "frame " << frame;
        }
        standin_sdl_push_key(c.key);
        poll();
        EXPECT_EQ(fw.mach_request, c.request);
        st().keys[c.key] = 0;
    }
}

TEST_F(SdlVideo, AQuitEventIsNeverLost) {
    // SDL's quit (the window closed, or its own SIGINT and SIGTERM) is posted
    // as the signal handler posts it: a request already pending does not
    // make it lost, nor does a move into the dock tile in the same frame.
    ASSERT_EQ(sdl_video_init(), 0);
    shell.app_dock_mode = 2;
    shell.app_active_video = VID_SDL;
    mach_request_save_state(nullptr);
    push_button(3);
    standin_sdl_push_quit();
    EXPECT_EQ(poll(), 0u);
    EXPECT_EQ(fw.mach_quit_signal, 1);
    EXPECT_EQ(fw.mach_running, 0);
    EXPECT_EQ(fw.mach_request, MACH_REQ_SAVE_STATE);
    EXPECT_EQ(shell.app_active_video, VID_DOCK);
}

TEST_F(SdlVideo, OnlyX11MayStartUnlessTheUserNamesAVideoDriver) {
    // Left to itself SDL would fall back on a text driver when the display
    // cannot be opened; unless SDL_VIDEODRIVER is set, video starts with it
    // set to x11 and the environment is left as it was.
    const char* user = std::getenv("SDL_VIDEODRIVER");
    const std::string saved = user ? user : "";
    struct Case { const char* env; const char* started_with; bool sound_first; };
    for (Case c : {Case{nullptr, "x11", false}, Case{nullptr, "x11", true}, Case{"dummy", "dummy", false},
                   Case{"dummy", "dummy", true}}) {
        SCOPED_TRACE(std::string(c.env ? c.env : "unset") + (c.sound_first ? ", sound first" : ""));
        standin_sdl_lib().reset();
        if (c.env) setenv("SDL_VIDEODRIVER", c.env, 1);
        else unsetenv("SDL_VIDEODRIVER");
        if (c.sound_first) {
            ASSERT_EQ(sdl_audio_open(), 0);
        }
        ASSERT_EQ(sdl_video_init(), 0);
        EXPECT_STREQ(st().videodriver, c.started_with);
        const char* after = std::getenv("SDL_VIDEODRIVER");
        EXPECT_STREQ(after ? after : "-", c.env ? c.env : "-");
        sdl_video_fini();
        sdl_audio_close();
    }
    if (user) setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_VIDEODRIVER");
}

TEST_F(SdlVideo, FastForwardWhileLeftShiftIsHeld) {
    ASSERT_EQ(sdl_video_init(), 0);
    st().keys[304] = 1;
    poll();
    EXPECT_EQ(shell.app_fast_forward, 1);
    poll();
    EXPECT_EQ(shell.app_fast_forward, 1);
    st().keys[304] = 0;
    poll();
    EXPECT_EQ(shell.app_fast_forward, 0);
}

TEST_F(SdlVideo, MouseButtonThreeEndsThePollBeforeTheKeys) {
    ASSERT_EQ(sdl_video_init(), 0);
    st().keys[int('v')] = 1;
    push_button(1);
    EXPECT_EQ(poll(), 0x01u);  // another button is dropped like any event
    push_button(3);
    EXPECT_EQ(poll(), 0u);
    EXPECT_EQ(shell.app_active_video, saved_shell.app_active_video);  // no dock without -D
    EXPECT_EQ(poll(), 0x01u);
}

TEST_F(SdlVideo, MouseButtonThreeMovesToTheDockTileWhenThereIsOne) {
    ASSERT_EQ(sdl_video_init(), 0);
    shell.app_dock_mode = 2;
    shell.app_active_video = VID_SDL;
    st().keys[int('v')] = 1;
    push_button(3);
    EXPECT_EQ(poll(), 0u);
    EXPECT_EQ(shell.app_active_video, VID_DOCK);
    EXPECT_EQ(st().quit_calls, 1);  // the surface is gone with SDL
    EXPECT_EQ(poll(), 0u);          // a closed driver reads no keys
}

TEST_F(SdlVideo, AFailureToStartFailsTheInit) {
    // SDL that does not start (no X display) or a mode it refuses: the init
    // fails with the library's words, so that the shell closes what it has
    // opened and ends the program; SDL is stopped, and a later start works.
    struct Case { int StandinSdl::*fail; const char* message; bool sound_open; };
    for (Case c : {Case{&StandinSdl::fail_init, "SDL_Init: stand-in error\n", false},
                   Case{&StandinSdl::fail_init, "SDL_Init: stand-in error\n", true},
                   Case{&StandinSdl::fail_video_mode, "SDL_SetVideoMode: stand-in error\n", false},
                   Case{&StandinSdl::fail_video_mode, "SDL_SetVideoMode: stand-in error\n", true}}) {
        SCOPED_TRACE(std::string(c.message) + (c.sound_open ? " with sound open" : ""));
        standin_sdl_lib().reset();
        if (c.sound_open) {
            ASSERT_EQ(sdl_audio_open(), 0);
        }
        st().*c.fail = 1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(sdl_video_init(), -1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_GE(err.size(), std::strlen(c.message));
        EXPECT_EQ(err.substr(err.size() - std::min(err.size(), std::strlen(c.message))), c.message);
        EXPECT_EQ(poll(), 0u);
        if (c.sound_open) {
            EXPECT_EQ(st().quit_calls, 0) << "sound plays on";
            EXPECT_EQ(st().audio_open, 1);
        } else {
            EXPECT_EQ(st().quit_calls, c.fail == &StandinSdl::fail_video_mode ? 1 : 0);
            EXPECT_EQ(dl_sdl.handle, nullptr);
        }
        sdl_video_fini();
        st().*c.fail = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(sdl_video_init(), 0);
        testing::internal::GetCapturedStderr();
        sdl_video_fini();
        sdl_audio_close();
    }
}

}  // namespace
