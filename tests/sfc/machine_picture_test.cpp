// tests/sfc/machine_picture_test.cpp - golden pictures through the whole
// machine: scenes of tests/sfc/scenes.cpp replayed as programs on the 65816
// (set up by DMA with the display off, changed during the picture by HDMA;
// tests/sfc/picture_cart.h), so that the renderers are pinned through the
// machine's DMA, HDMA and line timing as well. The headless mode's picture
// must equal the scene's PNG reduced to the colour cube's levels, and the
// real program's X11 window must show the PNG itself.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <set>

#include "app/mach.h"
#include "sfc/dsp.h"
#include "sfc/picture_cart.h"
#include "sfc/scenes.h"
#include "sfc/sfctest.h"
#include "sfc/x11_shot.h"
#include "support/testutil.h"

namespace {

// The headless mode's colour-cube level of a five-bit component.
uint8_t cube_level(uint32_t c) {
    static constexpr uint8_t kLevels[32] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
                                            3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5};
    return kLevels[c & 31];
}

// Where the headless picture differs from the golden one; empty when it does
// not. A 512-wide golden picture is shown at normal size, one pixel of each
// pair: the left one.
std::string headless_difference(const Ppm& got, const Shot& want) {
    const bool hires = want.w == 2 * got.width;
    if ((!hires && got.width != want.w) || got.height != want.h)
        return "the picture is " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", not " +
               std::to_string(want.w) + "x" + std::to_string(want.h);
    if (got.rgb.size() != size_t(got.width) * size_t(got.height) * 3) return "a short picture";
    size_t differing = 0;
    std::string first;
    for (int y = 0; y < got.height; y++)
        for (int x = 0; x < got.width; x++) {
            const auto w = want.at(hires ? 2 * x : x, y);
            const std::array<uint8_t, 3> expect = {cube_level(w[0] >> 3), cube_level(w[1] >> 3),
                                                   cube_level(w[2] >> 3)};
            if (got.at(x, y) == expect) continue;
            if (differing++ < 4) {
                const auto g = got.at(x, y);
                first += " (" + std::to_string(x) + "," + std::to_string(y) + ") is " + std::to_string(g[0]) +
                         std::to_string(g[1]) + std::to_string(g[2]) + " not " + std::to_string(expect[0]) +
                         std::to_string(expect[1]) + std::to_string(expect[2]) + ";";
            }
        }
    if (!differing) return "";
    return std::to_string(differing) + " pixels differ:" + first;
}

// The scene's cartridge written into `dir`; empty when it cannot be made.
std::string scene_cartridge(const TempDir& dir, const std::string& name) {
    const Scene* scene = picture_scene(name);
    if (!scene) return "";
    std::string error;
    const std::vector<uint8_t> cart = picture_cartridge(scene->build(), &error);
    EXPECT_EQ(error, "") << name;
    if (cart.empty()) return "";
    const std::string path = dir.file(name + ".smc");
    write_file(path, cart);
    return path;
}

// Scenes of every kind: BG modes and depths, 16x16 tiles and flips, scroll
// runs and screen sizes changed on given lines, HDMA of the scene's own,
// offset per tile, a 512-wide mode, sprites and their priorities, windows,
// colour math, mosaic, brightness with forced blank, and mode 7 with its
// matrix changed on every line.
const char* const kMachineScenes[] = {
    "mode0_layers",  "mode3_colours", "tiles16_flips", "map_sizes",  "scroll_runs",
    "opt_mode2",     "hires_mode5",   "sprites_large", "sprite_priorities", "windows",
    "math_sub",      "backdrop_math", "mosaic",        "brightness", "mode7_perspective",
};

class SfcMachinePictures : public ::testing::TestWithParam<const char*> {};

TEST_P(SfcMachinePictures, ShowTheirGoldenPictureHeadless) {
    TempDir dir;
    ScopedHome home(dir.path);
    const std::string image = scene_cartridge(dir, GetParam());
    ASSERT_NE(image, "");
    Shot want;
    ASSERT_TRUE(picture_read(GetParam(), &want));
    int status = -1;
    const Ppm got = run_headless("smc", image, false, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(headless_difference(got, want), "");
}

INSTANTIATE_TEST_SUITE_P(Scenes, SfcMachinePictures, ::testing::ValuesIn(kMachineScenes),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A scene the player cannot replay is refused, not replayed wrongly.
TEST(SfcPictureCartridge, RefusesStepsItCannotReplay) {
    struct Case {
        const char* what;
        Picture picture;
    };
    Picture block_in_picture, varying_width, past_the_picture, too_many;
    block_in_picture.line(20).vram(0, {1, 2, 3});
    varying_width.line(10).w(0x2100, 1).line(20).w(0x2100, 2).w(0x2100, 3);
    past_the_picture.line(230).w(0x2100, 1);
    for (uint16_t r = 0; r < 8; r++) too_many.line(5).w(uint16_t(0x2123 + r), 1);
    const Case cases[] = {{"a block during the picture", block_in_picture},
                          {"a register written once and twice", varying_width},
                          {"a write past the picture", past_the_picture},
                          {"eight registers changing", too_many}};
    for (const Case& c : cases) {
        std::string error;
        EXPECT_TRUE(picture_cartridge(c.picture, &error).empty()) << c.what;
        EXPECT_NE(error, "") << c.what;
    }
}

// ---- The benchmark images ----

// What a front end and a sound driver take of each frame.
struct BenchHost {
    std::set<uint32_t> colours;   // of the last frame
    int32_t loudest = 0;          // of all samples so far
} bench_host;

int bench_callback(int width, int height) {
    TestSurface s(width, height, 32);
    if (mach_present(&s.t) == 0) {
        bench_host.colours.clear();
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) bench_host.colours.insert(target_pixel(s.t, x, y));
    }
    std::vector<int16_t> samples(2 * 735);
    SoundRequest req;
    req.buffer = samples.data();
    req.rate = 44100;
    req.frames = 735;
    mach_render_sound(&req);
    for (int16_t v : samples) bench_host.loudest = std::max(bench_host.loudest, std::abs(int32_t(v)));
    return 0;
}

// The images that bench/README.md quotes figures for do what the figures
// stand for: a picture of many colours, and a sound program that keys its
// voices on through the echo, loud in the mix.
TEST(SfcBenchImages, ShowABusyPictureAndPlayTheirVoicesThroughTheEcho) {
    for (const char* name : {"bench_picture_mode1", "bench_picture_lines", "bench_picture_mode7", "bench_picture_mode5"}) {
        bench_host = BenchHost{};
        SfcBoot boot(program_image(name), bench_callback);
        ASSERT_EQ(boot.rc, 0) << name;
        boot.frames(60);
        EXPECT_GT(bench_host.colours.size(), 150u) << name;
        EXPECT_GT(bench_host.loudest, 4000) << name;
        EXPECT_EQ(sfc_dsp_peek(0x4D), 0x0F) << name;            // EON: voices 0-3
        EXPECT_EQ(sfc_dsp_peek(0x6C) & 0x60, 0x00) << name;     // FLG: sound on, echo writes on
        EXPECT_NE(sfc_dsp_peek(0x7D), 0x00) << name;            // EDL: an echo buffer
    }
}

// The real program, its X11 window and its frame of a scene. Run by
// x11_picture.sh under Xvfb at 16 and 24 bits of depth; skipped without
// QUOX_SFC_X11.
TEST(SfcMachinePictures, AProgramThroughTheX11Window) {
    if (!std::getenv("QUOX_SFC_X11") || !std::getenv("DISPLAY")) GTEST_SKIP() << "run by x11_picture.sh";
    TempDir dir;
    ScopedHome home(dir.path);
    const std::string image = scene_cartridge(dir, "windows");
    ASSERT_NE(image, "");
    Shot want;
    ASSERT_TRUE(picture_read("windows", &want));

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(QUOX_BINARY, "quox", "-v", "x", "-s", "off", image.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    EXPECT_EQ(x11_window_shows("Shooting Game", want, 30), "");
    // Signal 15 asks the program to quit; it is killed if it does not.
    kill(pid, SIGTERM);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program did not quit on signal 15";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace
