// tests/gb/endless_test.cpp - programs that never end a frame still hand
// back to the host: LY written or the LCD switched on over and over, in the
// machine and through the real program's headless mode; programs that cut
// a frame short now and then, or twice a frame, get their frames at the
// frame ends alone, one host frame per frame end they count; and
// object DMAs started without end leave the CPU its ticks.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/mach.h"
#include "gb/cpu.h"
#include "gb/gbtest.h"
#include "gb/machine.h"
#include "gb/video.h"
#include "support/testutil.h"

namespace {

// A run that would never hand back is ended as the signal handler ends one:
// the run word cleared, which the CPU looks at at every tick end.
struct Watchdog {
    struct sigaction old {};
    explicit Watchdog(unsigned seconds) {
        struct sigaction sa {};
        sa.sa_handler = [](int) { fw.mach_running = 0; };
        sigaction(SIGALRM, &sa, &old);
        alarm(seconds);
    }
    ~Watchdog() {
        alarm(0);
        sigaction(SIGALRM, &old, nullptr);
    }
};

// LDH A,(LY); CP line; JR NZ: waits for the line.
void wait_line(GbAsm& a, const std::string& label, uint8_t line) {
    a.at(label).b({0xF0, 0x44, 0xFE, line}).jr(0x20, label);
}
void lcd_off_on(GbAsm& a) { a.ldh(0x40, 0x11).ldh(0x40, 0x91); }

struct Endless {
    const char* name;
    GbAsm code;
    bool ends_frames;  // the program still lets frames end, now and then
};

std::vector<Endless> endless_programs() {
    std::vector<Endless> v;
    {
        GbAsm a;
        a.at("loop").b({0xE0, 0x44}).jr(0x18, "loop");  // LDH (LY),A; JR
        v.push_back({"LY written without end", a, false});
    }
    {
        GbAsm a;
        a.at("loop");
        lcd_off_on(a);
        a.jr(0x18, "loop");
        v.push_back({"the LCD switched off and on without end", a, false});
    }
    {
        GbAsm a;
        wait_line(a, "loop", 143);
        a.b({0xE0, 0x44}).jr(0x18, "loop");
        v.push_back({"LY written at line 143 of every frame", a, false});
    }
    {
        GbAsm a;
        wait_line(a, "loop", 143);
        a.b({0xE0, 0x44});
        wait_line(a, "end", 144);  // the frame the cut begins ends
        a.jr(0x18, "loop");
        v.push_back({"LY written at line 143 of every other frame", a, true});
    }
    {
        GbAsm a;
        wait_line(a, "loop", 143);
        lcd_off_on(a);
        wait_line(a, "end", 144);
        a.jr(0x18, "loop");
        v.push_back({"the LCD switched off and on at line 143 of every other frame", a, true});
    }
    return v;
}

// The host gets a frame at least every two frames' worth of ticks whatever
// the program does; one that lets its frames end gets them there alone.
TEST(GbEndless, TheHostGetsItsFramesWhateverTheProgramCuts) {
    for (Endless& p : endless_programs()) {
        SCOPED_TRACE(p.name);
        GbBoot boot(gb_image(GbSpec{}, p.code));
        ASSERT_EQ(boot.rc, 0);
        std::vector<uint16_t> ticks;
        int frame_ends = 0;
        {
            Watchdog dog(30);
            boot.frames(120, [&] {
                ticks.push_back(gb_core.tick_counter);
                frame_ends += gb_lcd_regs[GB_LY] == 144 && gb_video.line_tick == 2;
            });
        }
        ASSERT_EQ(ticks.size(), 120u);
        for (size_t i = 1; i < ticks.size(); i++)
            EXPECT_LE(uint16_t(ticks[i - 1] - ticks[i]), 2 * GB_TICKS_PER_FRAME) << "frame " << i;
        if (p.ends_frames) EXPECT_EQ(frame_ends, 120);
        else EXPECT_EQ(frame_ends, 0);
    }
}

// The program counts its own frame ends: the VBlank interrupt (IE := 1, EI)
// adds one to the word at 0xC000 (the vector jumps to the handler at 0x200:
// PUSH HL; LD HL,0xC000; INC (HL); JR NZ; INC L; INC (HL); POP HL; RETI),
// and the main loop restarts its frames as `body` says.
std::vector<uint8_t> counting_image(const std::function<void(GbAsm&)>& body) {
    GbAsm a;
    a.org(0x40).abs(0xC3, "vblank");
    a.org(0x150).b({0x31, 0xFE, 0xFF});  // LD SP,0xFFFE
    a.ldh(0x0F, 0x00).ldh(0xFF, 0x01).b({0xFB});
    a.at("loop");
    body(a);
    a.jr(0x18, "loop");
    a.org(0x200).at("vblank").b({0xE5, 0x21, 0x00, 0xC0, 0x34}).jr(0x20, "counted");
    a.b({0x2C, 0x34}).at("counted").b({0xE1, 0xD9});
    return gb_image(GbSpec{}, a);
}

// Every frame end the program sees gives the host exactly one frame, however
// it cuts its frames short on the way (LY written, the LCD off and on) and
// wherever; one that never ends a frame still hands back within two frames'
// worth of ticks. The host frames are those the framework gives (frame
// callbacks); the frame ends are the program's own count.
TEST(GbEndless, EveryFrameEndTheProgramSeesIsOneHostFrame) {
    struct Case {
        const char* name;
        std::function<void(GbAsm&)> body;
        bool ends_frames;
    };
    const Case cases[] = {
        {"no restart", [](GbAsm& a) { a.b({0x00}); }, true},
        {"LY written once, at line 143",
         [](GbAsm& a) {
             wait_line(a, "cut", 143);
             a.b({0xE0, 0x44});
             wait_line(a, "end", 144);
         },
         true},
        {"the LCD off and on once, at line 143",
         [](GbAsm& a) {
             wait_line(a, "cut", 143);
             lcd_off_on(a);
             wait_line(a, "end", 144);
         },
         true},
        {"the LCD off and on at line 10 and at line 60",
         [](GbAsm& a) {
             wait_line(a, "first", 10);
             lcd_off_on(a);
             wait_line(a, "second", 60);
             lcd_off_on(a);
             wait_line(a, "end", 144);
         },
         true},
        {"LY written at line 10 and at line 60",
         [](GbAsm& a) {
             wait_line(a, "first", 10);
             a.b({0xE0, 0x44});
             wait_line(a, "second", 60);
             a.b({0xE0, 0x44});
             wait_line(a, "end", 144);
         },
         true},
        {"LY written at line 143 of every frame, no frame end",
         [](GbAsm& a) {
             wait_line(a, "cut", 143);
             a.b({0xE0, 0x44});
         },
         false},
    };
    constexpr int kFrames = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GbBoot boot(counting_image(c.body));
        ASSERT_EQ(boot.rc, 0);
        std::vector<uint16_t> counted, ticks;
        {
            Watchdog dog(30);
            boot.frames(kFrames, [&] {
                counted.push_back(uint16_t(gb_peek(0xC000) | gb_peek(0xC001) << 8));
                ticks.push_back(gb_core.tick_counter);
            });
        }
        ASSERT_EQ(counted.size(), size_t(kFrames));
        int wrong = 0, slow = 0;
        for (size_t i = 1; i < counted.size(); i++) {
            // The frame end being given is counted once its interrupt is taken.
            wrong += uint16_t(counted[i] - counted[i - 1]) != (c.ends_frames ? 1 : 0);
            slow += uint16_t(ticks[i - 1] - ticks[i]) > 2 * GB_TICKS_PER_FRAME;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(slow, 0);
    }
}

// A quit posted from the host's frame ends the run at once.
TEST(GbEndless, AQuitPostedFromTheHostsFrameIsHonoured) {
    for (Endless& p : endless_programs()) {
        if (p.ends_frames) continue;
        SCOPED_TRACE(p.name);
        GbBoot boot(gb_image(GbSpec{}, p.code));
        ASSERT_EQ(boot.rc, 0);
        int frames = 0;
        {
            Watchdog dog(30);
            boot.frames(1000, [&] {
                if (++frames == 3) mach_request_quit();
            });
        }
        EXPECT_EQ(frames, 3);
        EXPECT_EQ(fw.mach_request, MACH_REQ_QUIT);
    }
}

// `quox -p gb` stops at its 81st frame, the first that the frame skip of 80
// draws: the picture as it stands, nothing drawn, in colour 0 of the
// monochrome base palette (0x4BF8).
TEST(GbEndless, TheHeadlessModeReturnsWithThePictureAsItStands) {
    TempDir dir;
    for (Endless& p : endless_programs()) {
        if (p.ends_frames) continue;
        SCOPED_TRACE(p.name);
        const std::string f = dir.file("endless.gb");
        write_file(f, gb_image(GbSpec{}, p.code));
        std::string out;
        const int st = run_command("timeout 60 " + std::string(QUOX_BINARY) + " -p gb '" + f + "'", &out);
        EXPECT_EQ(st, 0);
        const Ppm pic = ppm_parse(out);
        ASSERT_EQ(pic.header, "P6\n160 144 5\n");
        ASSERT_EQ(pic.rgb.size(), 160u * 144 * 3);
        int wrong = 0;
        for (int y = 0; y < 144; y++)
            for (int x = 0; x < 160; x++) wrong += pic.at(x, y) != std::array<uint8_t, 3>{4, 5, 3};
        EXPECT_EQ(wrong, 0);
    }
}

// LD A,0xC0; then object DMAs without end, BC counting them: each adds 640
// clocks to what the CPU owes, so the CPU runs an instruction per tick end,
// at most a frame's ticks of them a frame, for thousands of frames.
TEST(GbEndless, ObjectDmasWithoutEndLeaveTheCpuItsTicks) {
    GbAsm a;
    a.b({0x3E, 0xC0});
    a.at("loop").b({0xE0, 0x46, 0x0C}).jr(0x20, "loop");  // LDH (DMA),A; INC C; JR NZ
    a.b({0x04}).jr(0x18, "loop");                          // INC B; JR
    GbBoot boot(gb_image(GbSpec{}, a));
    ASSERT_EQ(boot.rc, 0);
    constexpr int kFrames = 2500;
    std::vector<uint16_t> dmas;
    {
        Watchdog dog(120);
        boot.frames(kFrames, [&] { dmas.push_back(gb_regs.bc); });
    }
    ASSERT_EQ(dmas.size(), size_t(kFrames));
    int over = 0;
    for (size_t i = 1; i < dmas.size(); i++) over += uint16_t(dmas[i] - dmas[i - 1]) > GB_TICKS_PER_FRAME;
    EXPECT_EQ(over, 0);
    EXPECT_GT(uint16_t(dmas[kFrames - 1] - dmas[kFrames - 2]), 0);  // and the DMAs go on
}

}  // namespace
