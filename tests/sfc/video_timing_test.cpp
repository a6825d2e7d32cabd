// tests/sfc/video_timing_test.cpp - the scanline clock: the line counter,
// the frame hand-over and NMI after the picture, the H and V timer IRQ, and
// the per-line copies of the scroll and mode-7 values.
#include <gtest/gtest.h>

#include <vector>

#include "app/mach.h"
#include "sfc/video/state.h"
#include "sfc/video/video.h"
#include "sfc/videobus.h"

namespace {

using SfcTiming = SfcVideoTest;

// The lines of one frame on which the line step raised the IRQ.
std::vector<int32_t> irq_lines(VideoTestBus* bus) {
    std::vector<int32_t> lines;
    for (int n = 0; n < 263; n++)
        if (bus->step_line().irq) lines.push_back(sfc_video.line);
    return lines;
}

std::vector<int32_t> range(int32_t first, int32_t last) {
    std::vector<int32_t> v;
    for (int32_t l = first; l <= last; l++) v.push_back(l);
    return v;
}

TEST_F(SfcTiming, LinesRunFromMinusOneTo261) {
    EXPECT_EQ(sfc_video.line, 0);   // after reset
    for (int32_t n = 1; n <= 2 * 263; n++) {
        bus->step_line();
        const int32_t expected = (n + 1) % 263 - 1;   // 1 ... 261, -1, 0, 1 ...
        ASSERT_EQ(sfc_video.line, expected) << n;
    }
}

TEST_F(SfcTiming, FrameEndsAtTheFirstLineAfterThePicture) {
    struct Case {
        uint8_t setini, nmitimen;
        int32_t vblank_line, height;
    };
    for (const Case& c : {Case{0x00, 0x80, 225, 222}, Case{0x04, 0x80, 240, 237}, Case{0x00, 0x00, 225, 222}}) {
        sfc_video_reset();
        sfc_reg(0x2133) = c.setini;
        sfc_reg(0x4200) = c.nmitimen;
        sfc_reg(0x4210) = 0;
        bus->run_to_line(-1);   // the picture size is settled at line -1
        bus->frames = 0;
        std::vector<int32_t> nmi_lines, frame_lines;
        int frames_seen = 0;
        for (int n = 0; n < 263; n++) {
            const auto res = bus->step_line();
            if (res.nmi) nmi_lines.push_back(sfc_video.line);
            if (bus->frames != frames_seen) {
                frames_seen = bus->frames;
                frame_lines.push_back(sfc_video.line);
                EXPECT_EQ(sfc_reg(0x4210) & 0x80, 0x80) << "set after the frame is handed over";
            }
        }
        EXPECT_EQ(frame_lines, std::vector<int32_t>{c.vblank_line});
        EXPECT_EQ(nmi_lines, c.nmitimen ? std::vector<int32_t>{c.vblank_line} : std::vector<int32_t>{});
        EXPECT_EQ(bus->frame_w, 256);
        EXPECT_EQ(bus->frame_h, c.height);
        EXPECT_EQ(sfc_video.next_line, SFC_COMPOSE_DONE);
    }
}

TEST_F(SfcTiming, PictureSizeChangesOnlyAtLineMinusOne) {
    bus->run_to_line(-1);
    bus->run_to_line(100);
    sfc_reg(0x2133) = 0x04;   // too late for this frame
    bus->frames = 0;
    bus->run_to_line(226);
    EXPECT_EQ(bus->frames, 1);
    EXPECT_EQ(bus->frame_h, 222);
    bus->run_to_line(-1);
    EXPECT_EQ(sfc_video.height, 237);
    bus->run_to_line(241);
    EXPECT_EQ(bus->frames, 2);
    EXPECT_EQ(bus->frame_h, 237);
}

TEST_F(SfcTiming, TimerIrqLines) {
    struct Case {
        uint8_t nmitimen;
        uint16_t htime, vtime;
        std::vector<int32_t> lines;
    };
    const Case cases[] = {
        {0x10, 0x100, 0, range(-1, 224)},   // H timer: every line of the picture and line -1
        {0x10, 1339, 0, range(-1, 224)},
        {0x10, 1340, 0, {}},                // beyond the end of a line: never
        {0x20, 0, 0, {-1}},                 // V timer: the step that makes line VTIME - 1
        {0x20, 0, 100, {99}},
        {0x20, 0, 225, {224}},
        {0x20, 0, 230, {}},                 // no timer IRQ after the picture
        {0x30, 1340, 100, {99}},            // both: HTIME is not consulted
        {0x00, 0x100, 100, {}},
    };
    for (const Case& c : cases) {
        sfc_video_reset();
        sfc_reg(0x4200) = c.nmitimen;
        sfc_video.htime = c.htime;
        sfc_video.vtime = c.vtime;
        bus->run_to_line(261);   // then one whole frame from line -1
        EXPECT_EQ(irq_lines(bus), c.lines) << int(c.nmitimen) << " " << c.htime << " " << c.vtime;
    }
}

TEST_F(SfcTiming, IrqFlagsInTimeup) {
    sfc_reg(0x4200) = 0x20;
    sfc_video.vtime = 51;
    bus->run_to_line(49);
    EXPECT_EQ(sfc_reg(0x4211), 0x00);
    EXPECT_TRUE(bus->step_line().irq);   // line 50
    EXPECT_EQ(sfc_reg(0x4211), 0xC0);
    bus->step_line();
    EXPECT_EQ(sfc_reg(0x4211), 0x80) << "bit 6 lasts one line; bit 7 waits for a read";

    // Bit 6 marks the V match whatever NMITIMEN says.
    sfc_reg(0x4200) = 0x00;
    sfc_reg(0x4211) = 0x00;
    sfc_video.vtime = 101;
    bus->run_to_line(100);
    EXPECT_EQ(sfc_reg(0x4211), 0x40);
}

TEST_F(SfcTiming, ScrollAndMode7ValuesAreTakenPerLine) {
    bus->run_to_line(-1);
    bus->step_line();   // line 0
    for (int32_t line = 0; line < 10; line++) {
        // Written during line L: in force from line L + 1.
        w(0x210D, uint8_t(line));
        w(0x210D, 0);
        w(0x2114, uint8_t(line));
        w(0x2114, 1);
        w(0x211F, uint8_t(line));
        w(0x211F, 0);
        bus->step_line();
    }
    for (int32_t line = 1; line <= 10; line++) {
        EXPECT_EQ(sfc_video.bg.line_hscroll[0][line], uint16_t(line - 1)) << line;
        EXPECT_EQ(sfc_video.bg.line_vscroll[3][line], uint16_t(0x100 | (line - 1))) << line;
        EXPECT_EQ(sfc_video.m7.line[SFC_M7_X][line], uint16_t(line - 1)) << line;
    }
    EXPECT_EQ(sfc_video.bg.line_hscroll[0][0], 0);
}

TEST_F(SfcTiming, HdmaEnableTakesEffectAtLineZero) {
    w(0x420C, 0x01);
    bus->run_to_line(-1);
    EXPECT_EQ(sfc_video.hdma_active, 0);   // line -1 stops HDMA
    EXPECT_EQ(r(0x420C), 0);
    EXPECT_EQ(sfc_reg(0x420C), 0x01);
}

}  // namespace
