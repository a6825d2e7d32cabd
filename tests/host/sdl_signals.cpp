// The SDL driver with the real SDL 1.2 (its dummy video and disk audio
// drivers, so that no display is needed) and the shell's quit signals: when
// the shell's handlers are in place before SDL starts, SDL's start, a sound
// device opened beside it and SDL's stop leave every one of them in place,
// and each signal still posts the quit. Each case runs in a fresh process, in
// which no stand-in library has been loaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "app/mach.h"
#include "host/sdl.h"

namespace {

constexpr int kQuitSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// The number of quit signals whose handler is not the shell's.
int handlers_replaced() {
    int n = 0;
    for (int sig : kQuitSignals) {
        struct sigaction sa{};
        sigaction(sig, nullptr, &sa);
        if (sa.sa_handler != app_on_signal) {
            std::fprintf(stderr, "signal %d: not the shell's handler\n", sig);
            n++;
        }
    }
    return n;
}

TEST(SdlSignals, TheShellsHandlersStayThroughSdlsStartAndStop) {
    void* real = dlopen("libSDL-1.2.so.0", RTLD_LAZY);
    if (!real) GTEST_SKIP() << "no SDL 1.2 here";
    dlclose(real);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int sig : kQuitSignals) {
        SCOPED_TRACE(sig);
        auto run = [sig] {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
            // Every signal at its default first, as a program started from a terminal has it.
            for (int s : kQuitSignals) std::signal(s, SIG_DFL);
            struct sigaction sa{};
            sa.sa_handler = app_on_signal;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            for (int s : kQuitSignals) sigaction(s, &sa, nullptr);
            int bad = 0;
            if (sdl_video_init() || sdl_audio_open()) std::exit(10);
            bad += handlers_replaced();
            sdl_audio_close();
            sdl_video_fini();
            bad += handlers_replaced();
            raise(sig);
            if (!fw.mach_quit_signal || fw.mach_request != MACH_REQ_QUIT) bad++;
            std::exit(bad);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
