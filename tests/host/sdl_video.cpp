// The SDL video driver against a stand-in SDL: the surface as the library
// describes it (its own pitch), the key state read into the pad, the request
// keys, fast-forward on left Shift, mouse button 3, and the fatal failures.
#include <gtest/gtest.h>

#include <cstring>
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
    void push_button(uint8_t button) {
        uint8_t* ev = st().events[st().event_count++];
        std::memset(ev, 0, 24);
        ev[0] = DL_SDL_MOUSEBUTTONDOWN;
        ev[2] = button;
    }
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
    st().keys['x'] = st().keys[273] = st().keys[275] = 1;
    EXPECT_EQ(poll(), 0x08u | 0x10u | 0x80u);
    EXPECT_EQ(fw.mach_request, 0);
}

TEST_F(SdlVideo, RequestKeysPostTheirRequests) {
    ASSERT_EQ(sdl_video_init(), 0);
    struct Case { int key; int request; };
    for (Case c : {Case{'q', MACH_REQ_QUIT}, Case{27, MACH_REQ_QUIT}, Case{'r', MACH_REQ_RESET},
                   Case{'s', MACH_REQ_SAVE_STATE}, Case{'l', MACH_REQ_LOAD_STATE}}) {
        SCOPED_TRACE(c.key);
        fw.mach_request = 0;
        st().keys[c.key] = 1;
        poll();
        EXPECT_EQ(fw.mach_request, c.request);
        st().keys[c.key] = 0;
    }
    // Held together, the first in the order quit, reset, save, load wins.
    fw.mach_request = 0;
    st().keys['l'] = st().keys['r'] = 1;
    poll();
    EXPECT_EQ(fw.mach_request, MACH_REQ_RESET);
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
    st().keys['v'] = 1;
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
    st().keys['v'] = 1;
    push_button(3);
    EXPECT_EQ(poll(), 0u);
    EXPECT_EQ(shell.app_active_video, VID_DOCK);
    EXPECT_EQ(st().quit_calls, 1);  // the surface is gone with SDL
    EXPECT_EQ(poll(), 0u);          // a closed driver reads no keys
}

TEST_F(SdlVideo, FailuresToStartEndTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto mode = [this] {
        st().fail_video_mode = 1;
        sdl_video_init();
    };
    EXPECT_EXIT(mode(), ::testing::ExitedWithCode(1), "SDL_SetVideoMode: stand-in error\n");
    auto init = [this] {
        st().fail_init = 1;
        sdl_video_init();
    };
    EXPECT_EXIT(init(), ::testing::ExitedWithCode(1), "SDL_Init: stand-in error\n");
}

}  // namespace
