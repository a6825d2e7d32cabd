// Options, usage text, exit statuses and save paths of the shell.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/mach.h"
#include "support/testutil.h"

namespace {

std::string quox() { return QUOX_BINARY; }

const char kUsage[] =
    "QUOX - Shooting Game\n"
    "          Version 0.37\n"
    "Usage: PROG [options] binaryfile\n"
    "\n"
    "-c SPEED          CPU speed (kHz) (PC-Engine only)\n"
    "                    default : 7160\n"
    "-f FRAMES         frame skip\n"
    "                    default : auto\n"
    "-d                double size\n"
    "-m                manuke mode\n"
    "-k FRAMES         key timeout (for console)\n"
    "-v NAME           video driver (NAME : x, sdl, aa, gtk)\n"
    "                    default : x -> aa\n"
    "-s NAME           sound driver (NAME : off, oss, sdl)\n"
    "                    default : oss\n"
    "-D STAT           use dock (STAT : dock, win)\n"
    "-C DEVICE         CD device\n"
    "                    default : /dev/cdrom\n"
    "-p TYPE           output ppm (TYPE : pce, nes, gb, smc)\n"
    "-h                help (this message)\n";

}  // namespace

TEST(Shell, HelpPrintsTheUsageTextAndEndsWith255) {
    std::string out;
    int st = run_command(quox() + " -h", &out);
    std::string expect = kUsage;
    expect.replace(expect.find("PROG"), 4, quox());
    EXPECT_EQ(st, 255);
    EXPECT_EQ(out, expect);
}

TEST(Shell, OptionErrorsAndRefusedDriversEndWith255) {
    TempDir home;
    struct Case { const char* args; int status; const char* text; };
    for (auto c : {Case{"-y", 255, "unknown option 'y'\n"},
                   Case{"-c", 255, "unknown option 'c'\n"},  // missing argument
                   Case{"-v svga -s off", 255, "Unsupported Video Driver"},
                   // Numeric values that are no whole number in their range.
                   Case{"-c abc", 255, "bad value 'abc' for -c (1790 to 21480)\n"},
                   Case{"-c 1789", 255, "bad value '1789' for -c"}, Case{"-c 21481", 255, "bad value '21481' for -c"},
                   Case{"-c 7160x", 255, "bad value '7160x' for -c"}, Case{"-f -1", 255, "bad value '-1' for -f (0 to 100)"},
                   Case{"-f 101", 255, "bad value '101' for -f"}, Case{"-f ''", 255, "bad value '' for -f"},
                   Case{"-k 2.5", 255, "bad value '2.5' for -k (0 to 3600)"}, Case{"-P 99999", 255, "bad value '99999' for -P (1 to 65535)"},
                   Case{"-P 0", 255, "bad value '0' for -P"}, Case{"-P 99999999999999999999", 255, "for -P"},
                   // Drivers that cannot reach the X display.
                   Case{"-v x -s off", 255, "can not connect"}, Case{"-v gtk -s off", 255, "cannot open display"},
                   Case{"-D dock -s off", 255, "cannot open display"}, Case{"-D win -v x -s off", 255, "can not connect"}}) {
        std::string out;
        int st = run_command("HOME=" + home.path + " DISPLAY=:424242 " + quox() + " " + c.args + " </dev/null 2>&1", &out);
        EXPECT_EQ(st, c.status) << c.args;
        EXPECT_NE(out.find(c.text), std::string::npos) << c.args << ": " << out;
        if (std::string(c.text).find("bad value") == 0) {
            EXPECT_NE(out.find("Usage: "), std::string::npos) << c.args;   // with the usage text
        }
    }
    // The ends of the ranges are taken.
    std::string out;
    EXPECT_EQ(run_command(quox() + " -c 1790 -c 21480 -f 0 -f 100 -k 0 -k 3600 -P 1 -P 65535 -h", &out), 255);
    EXPECT_EQ(out.find("bad value"), std::string::npos) << out;
}

TEST(Shell, ParseOptionsSetsTheConfiguration) {
    ShellConfig saved = shell;
    char a0[] = "quox", a1[] = "-f", a2[] = "2", a3[] = "-d", a4[] = "-m", a5[] = "-v", a6[] = "sdl",
         a7[] = "-s", a8[] = "off", a9[] = "-D", a10[] = "win", a11[] = "-p", a12[] = "nes",
         a13[] = "-v", a14[] = "bogus", a15[] = "-P", a16[] = "7000", a17[] = "-c", a18[] = "1790",
         a19[] = "game.pce";
    char* argv[] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, nullptr};
    ASSERT_EQ(app_parse_options(20, argv), 0);
    EXPECT_EQ(mach_get_setting(1), 2);
    EXPECT_EQ(shell.app_auto_skip, 0);
    EXPECT_EQ(shell.app_size_factor, 2);
    EXPECT_EQ(shell.app_scanlines, 1);
    EXPECT_EQ(shell.app_selected_video, VID_SDL);  // "bogus" is ignored
    EXPECT_EQ(shell.app_sound_driver, SND_OFF);
    EXPECT_EQ(shell.app_dock_mode, 2);
    EXPECT_EQ(shell.app_ppm_type, 2);
    EXPECT_EQ(shell.app_link_port, 7000);
    EXPECT_EQ(mach_get_setting(8), 1790);
    ASSERT_NE(app_image_index, 0);
    EXPECT_STREQ(argv[app_image_index], "game.pce");
    shell = saved;
}

TEST(Shell, SaveDirectoryAndPath) {
    TempDir home;
    ScopedHome h(home.path);
    struct Case { const char* image; const char* path; const char* dir; };
    for (auto c : {Case{"/roms/game.pce", "/.quox/pce/game", "/.quox/pce"},
                   Case{"vorna", "/.quox/vorna", "/.quox"},
                   Case{"/tmp/x.d/game", "/.quox/game", "/.quox"},
                   Case{"GAME.PCE", "/.quox/PCE/GAME", "/.quox/PCE"},
                   Case{"a.b.nes", "/.quox/nes/a.b", "/.quox/nes"}}) {
        char dst[1024];
        app_make_save_path(dst, c.image);
        EXPECT_EQ(std::string(dst), home.path + c.path) << c.image;
        struct stat st;
        ASSERT_EQ(stat((home.path + c.dir).c_str(), &st), 0) << c.image;
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST(Shell, SaveDirectoryWithoutHomeIsTheWorkingDirectory) {
    // HOME unset, or set but empty (which would make it "/.quox").
    for (bool set_empty : {false, true}) {
        SCOPED_TRACE(set_empty ? "HOME empty" : "HOME unset");
        ScopedHome h("");
        if (!set_empty) unsetenv("HOME");
        char dst[1024], cwd[1024];
        app_make_save_dir(dst, "game.nes");
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        EXPECT_STREQ(dst, cwd);
        app_make_save_path(dst, "game.nes");
        EXPECT_EQ(std::string(dst), std::string(cwd) + "/game");
    }
}

namespace {

// Pacing against the test's own clock and sleep, with or without a sound
// device; the shell, the clock and the sleep come back at the end.
struct PacingScope {
    ShellConfig saved = shell;
    int32_t (*clock)() = app_clock;
    void (*sleep)(int32_t) = app_sleep;
    PacingScope(int32_t (*c)(), void (*z)(int32_t), int sound_paced, int32_t last_ms, int32_t acc = 0) {
        app_clock = c;
        app_sleep = z;
        shell.app_sound_paced = sound_paced;
        shell.app_auto_skip = 1;
        shell.app_fast_forward = 0;
        shell.app_last_ms = last_ms;
        shell.app_pace_acc = acc;
    }
    ~PacingScope() {
        app_clock = clock;
        app_sleep = sleep;
        shell = saved;
    }
};

void no_sleep(int32_t) {}

}  // namespace

TEST(Shell, PacingFollowsTheClock) {
    static int32_t now;
    PacingScope pacing([] { return now; }, no_sleep, 1, 0);   // a sound device holds the frames back
    struct Step { int32_t advance; int ff; int32_t acc; int skip; };
    // The first step takes the whole clock as elapsed time and starts over.
    now = 100000;
    app_pace_frame();
    EXPECT_EQ(shell.app_pace_acc, 0);
    EXPECT_EQ(mach_get_setting(1), 0);
    for (auto s : {Step{16, 0, 0, 0}, Step{16, 0, 0, 0}, Step{40, 0, 24, 10}, Step{10, 0, 18, 10},
                   Step{4, 0, 6, 10}, Step{10, 0, 0, 0}, Step{8, 1, 0, 0}, Step{8, 1, 0, 0},
                   Step{16, 1, 8, 10}, Step{0, 0, -8, 0}, Step{600, 0, 0, 0}}) {
        shell.app_fast_forward = s.ff;
        now += s.advance;
        app_pace_frame();
        EXPECT_EQ(shell.app_pace_acc, s.acc) << s.advance;
        EXPECT_EQ(mach_get_setting(1), s.skip) << s.advance;
    }
    // A jump to more than 1000 ms ahead starts over as well.
    shell.app_pace_acc = -990;
    now += 0;
    app_pace_frame();
    EXPECT_EQ(shell.app_pace_acc, 0);
    // A fixed frame skip (-f) with a sound device leaves the timing to the device.
    shell.app_auto_skip = 0;
    mach_set_setting(1, 3);
    now += 100;
    app_pace_frame();
    EXPECT_EQ(mach_get_setting(1), 3);
}

TEST(Shell, PacingWaitsWhenFarAhead) {
    static int32_t now;
    static int calls;
    PacingScope pacing([] { calls++; return now += 5; }, no_sleep, 1, 1000, -150);  // every reading moves on 5 ms
    now = 1000;
    calls = 0;
    app_pace_frame();  // -150 + 5 - 16 = -161, then waits until -99 or above
    EXPECT_GE(shell.app_pace_acc, -99);
    EXPECT_LT(shell.app_pace_acc, -94);
    EXPECT_EQ(mach_get_setting(1), 0);
    EXPECT_GT(calls, 10);
}

// Without a sound device nothing else holds the frames back: the pacing
// sleeps until the next frame is due (16 ms a frame, 8 in fast-forward),
// instead of spinning on the clock.
TEST(Shell, PacingWithoutASoundDeviceSleepsUntilTheFrameIsDue) {
    static int32_t now;
    static int32_t slept;
    static int readings;
    PacingScope pacing([] { readings++; return now; },
                       [](int32_t ms) {
                           slept += ms;
                           now += ms;   // the clock moves on by what was slept
                       },
                       0, 5000);
    struct Step { int32_t work; int ff; int32_t sleep; int skip; };
    now = 5000;
    for (auto s : {Step{3, 0, 13, 0}, Step{16, 0, 0, 0}, Step{0, 0, 16, 0}, Step{2, 1, 6, 0},
                   Step{20, 0, 0, 10}, Step{8, 0, 4, 0}}) {
        shell.app_fast_forward = s.ff;
        slept = 0;
        readings = 0;
        now += s.work;   // the frame's own time
        app_pace_frame();
        EXPECT_EQ(slept, s.sleep) << s.work;
        EXPECT_EQ(mach_get_setting(1), s.skip) << s.work;
        EXPECT_LE(readings, 2) << s.work;   // one sleep, no spinning
        if (s.skip == 0) {
            EXPECT_EQ(shell.app_pace_acc, 0) << s.work;
        }
    }
    // A fixed frame skip is kept, and the frames are held back all the same.
    shell.app_auto_skip = 0;
    for (int fixed : {0, 3, 100}) {
        mach_set_setting(1, fixed);
        for (auto s : {Step{3, 0, 13, 0}, Step{40, 0, 0, 0}, Step{0, 0, 0, 0}, Step{0, 0, 8, 0},
                       Step{2, 1, 6, 0}}) {
            shell.app_fast_forward = s.ff;
            slept = 0;
            now += s.work;
            app_pace_frame();
            EXPECT_EQ(slept, s.sleep) << fixed << " " << s.work;
            EXPECT_EQ(mach_get_setting(1), fixed) << s.work;
        }
    }
    shell.app_auto_skip = 1;
    shell.app_fast_forward = 0;
    // A sleep that comes back early is followed by another.
    app_sleep = [](int32_t ms) {
        slept += ms;
        now += ms / 2 + 1;
    };
    slept = 0;
    now += 0;
    app_pace_frame();
    EXPECT_GE(shell.app_pace_acc, 0);
    EXPECT_GE(slept, 16);
}

// The real clock and the real sleep: without a sound device, 30 frames take
// about half a second whatever the frame skip, never the few milliseconds
// that the frames themselves cost.
TEST(Shell, PacingKeepsRealTimeWithAFixedFrameSkip) {
    for (int automatic : {1, 0}) {
        PacingScope pacing(app_get_ms, app_sleep, 0, 0);
        shell.app_auto_skip = automatic;
        mach_set_setting(1, 100);
        app_pace_frame();   // the first step starts the accumulator over
        const int32_t start = app_get_ms();
        for (int frame = 0; frame < 30; frame++) app_pace_frame();
        EXPECT_GE(app_get_ms() - start, 30 * 16 / 2) << automatic;
        if (!automatic) {
            EXPECT_EQ(mach_get_setting(1), 100);
        }
    }
}

// The signals post the quit request from the start-up on; while the drivers
// are still starting, a second one ends a start-up that hangs.
TEST(ShellDeathTest, SignalsInTheStartUp) {
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        EXPECT_EXIT(
            {
                // At its default, as from a terminal (a background job of a
                // script inherits SIGINT and SIGQUIT ignored).
                signal(sig, SIG_DFL);
                fw.mach_quit_signal = 0;
                fw.mach_request = 0;
                app_install_signals();
                raise(sig);
                if (!fw.mach_quit_signal || fw.mach_request != MACH_REQ_QUIT) _exit(3);
                raise(sig);
                _exit(4);
            },
            testing::KilledBySignal(sig), "")
            << sig;
    }
}

// A signal that the program inherits as ignored (nohup) stays ignored; the
// others are caught as ever.
TEST(ShellDeathTest, SignalsInheritedAsIgnoredStayIgnored) {
    for (int ignored : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        EXPECT_EXIT(
            {
                signal(ignored, SIG_IGN);
                fw.mach_quit_signal = 0;
                fw.mach_request = 0;
                app_install_signals();
                raise(ignored);
                if (fw.mach_quit_signal || fw.mach_request) _exit(3);
                for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
                    struct sigaction now;
                    sigaction(sig, nullptr, &now);
                    if ((sig == ignored) != (now.sa_handler == SIG_IGN)) _exit(4);
                }
                raise(ignored == SIGTERM ? SIGHUP : SIGTERM);
                _exit(fw.mach_quit_signal && fw.mach_request == MACH_REQ_QUIT ? 0 : 5);
            },
            testing::ExitedWithCode(0), "")
            << ignored;
    }
}
