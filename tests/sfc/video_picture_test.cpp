// tests/sfc/video_picture_test.cpp - whole pictures: each scene of
// tests/sfc/scenes.cpp run on the video and compared with its PNG in
// tests/data/sfc/, and a few pixels of each worked out by hand; one of them
// drawn through the X11 window driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/mach.h"
#include "host/x11.h"
#include "sfc/scenes.h"
#include "sfc/video/state.h"
#include "sfc/video/video.h"
#include "sfc/x11_shot.h"

namespace {

class SfcPictures : public SfcVideoTest, public ::testing::WithParamInterface<Scene> {};

TEST_P(SfcPictures, MatchTheirGoldenPicture) {
    const Shot shot = picture_run(bus, GetParam().build());
    EXPECT_EQ(picture_golden(GetParam().name, shot), "");
    for (const Probe& p : GetParam().probes) {
        const auto rgb = shot.at(p.x, p.y);
        EXPECT_EQ((std::array<uint32_t, 3>{uint32_t(rgb[0] >> 3), uint32_t(rgb[1] >> 3), uint32_t(rgb[2] >> 3)}),
                  (std::array<uint32_t, 3>{p.r, p.g, p.b}))
            << "at " << p.x << "," << p.y;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, SfcPictures, ::testing::ValuesIn(picture_scenes()),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

// ---- Through a real front end ----

// A frame drawn by the X11 window driver, read back from the X server. Run
// by x11_picture.sh under Xvfb at 16 and 24 bits of depth; without
// QUOX_SFC_X11 it is skipped.
TEST_F(SfcVideoTest, AFrameThroughTheX11Window) {
    if (!std::getenv("QUOX_SFC_X11") || !std::getenv("DISPLAY")) GTEST_SKIP() << "run by x11_picture.sh";
    Shot want;
    ASSERT_TRUE(picture_read("math_sub", &want));
    fw.mach_kind = MACH_SFC;
    shell.app_size_factor = 1;
    ASSERT_EQ(x11_init(), 0);
    x11_resize(256, 222);
    int drawn = -1;
    picture_run(bus, picture_scene("math_sub")->build(), [&] { drawn = x11_draw(); });
    EXPECT_EQ(drawn, 0);

    // The driver has sent its picture; wait until the server shows it.
    EXPECT_EQ(x11_window_shows("Shooting Game", want, 10), "");
    x11_fini();
    fw.mach_kind = 0;
}

}  // namespace
