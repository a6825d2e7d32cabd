// tests/sfc/videobus.h - a stand-in for the Super Famicom machine around the
// video: a page map with RAM and ROM pages, an I/O page whose B-bus and
// CPU-side registers go to the video (everything else to the register
// image), a cycle counter and a frame hand-over that counts frames. Tests of
// the machine itself use the real machine instead.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/mach.h"
#include "sfc/video/bus.h"
#include "support/testutil.h"

struct VideoTestBus {
    // The address space: banks $7E-$7F and $0000-$1FFF of banks $00-$3F are
    // RAM (the first 8 KB of $7E), $2000-$7FFF of those banks is I/O, and
    // every other page is ROM, a 64 KB image repeated (bank n upper half =
    // ROM (n & 1) x 32 KB + offset, lower half of banks $40-$7D the same).
    std::vector<uint8_t> wram = std::vector<uint8_t>(0x20000);
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000);
    std::vector<uint8_t> regs = std::vector<uint8_t>(0x8000);
    std::array<uint8_t, 2048> type{};
    std::array<uint8_t*, 2048> ptr{};

    int32_t counter = SFC_CYCLES_PER_LINE;   // cycle units left in the line
    int64_t cycles = 0;                      // CPU cycles charged by the video
    int frames = 0;                          // frames handed over
    int32_t frame_w = 0, frame_h = 0;
    std::function<void()> on_frame;          // runs inside the hand-over
    std::vector<std::pair<uint16_t, uint8_t>> writes;   // every I/O write, in order

    VideoTestBus();
    ~VideoTestBus();
    VideoTestBus(const VideoTestBus&) = delete;
    VideoTestBus& operator=(const VideoTestBus&) = delete;

    // The CPU's view of the bus, for setting up and checking memory.
    uint8_t read(uint32_t address) const;
    void write(uint32_t address, uint8_t value);
    // Bytes placed at a 24-bit address (ROM pages written too).
    void put(uint32_t address, const std::vector<uint8_t>& bytes);

    // One scanline of the machine: line step, then the vertical-blank check.
    struct LineResult { bool irq, nmi; };
    LineResult step_line();
    // Lines until the video's line counter reads `line` (at most one frame).
    void run_to_line(int32_t line);

    uint8_t* saved_regs = nullptr;
};

// A video initialised on a fresh test bus for each test, finished after it.
class SfcVideoTest : public ::testing::Test {
   protected:
    void SetUp() override;
    void TearDown() override;
    void w(uint16_t address, uint8_t value);          // a register write
    uint8_t r(uint16_t address);                      // a register read
    // Programs channel c: DMAP, BBAD, source, byte count.
    void channel(int c, uint8_t dmap, uint8_t bbad, uint32_t source, uint16_t count);
    VideoTestBus* bus = nullptr;
};

