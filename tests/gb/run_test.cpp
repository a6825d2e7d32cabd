// tests/gb/run_test.cpp - the CPU's run loop over whole frames: interrupt
// entry and priority, the EI delay, RETI, HALT with and without interrupts,
// the speed switch, and the clocks the CPU gets per frame. Each program
// ends in JR $, and every interrupt vector of the images is a JR $ too, so
// where the CPU stands after a frame tells what happened.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gb/cpu.h"
#include "gb/gbtest.h"
#include "gb/machine.h"

namespace {

// LCD off (no VBlank or LCD requests), stack at 0xD000.
GbAsm program() {
    GbAsm a;
    a.b({0xAF, 0xE0, 0x40});  // XOR A; LDH (LCDC),A
    a.b({0x31, 0x00, 0xD0});  // LD SP,0xD000
    return a;
}

uint16_t stack_top() { return uint16_t(gb_peek(gb_regs.sp) | gb_peek(gb_regs.sp + 1) << 8); }

struct Prog {
    GbAsm code;
    GbSpec spec;
    explicit Prog(GbAsm c = GbAsm{}, GbSpec s = GbSpec{}) : code(std::move(c)), spec(s) {}
};

// Boots the image, runs `frames` frames and leaves the machine up for the checks.
struct Ran {
    GbBoot boot;
    std::map<std::string, uint32_t> labels;
    Ran(Prog r, int frames = 1, int model = 0) : boot(gb_image(r.spec, r.code), model), labels(r.code.labels) {
        EXPECT_EQ(boot.rc, 0);
        if (boot.rc == 0) boot.frames(frames);
    }
    uint32_t at(const char* label) { return labels.at(label); }
    bool in_vector(uint32_t v) const { return gb_regs.pc == v || gb_regs.pc == v + 1; }
};

TEST(GbRun, EiEnablesInterruptsAfterTheNextInstruction) {
    Prog r(program());
    r.code.ldh(0xFF, 0x01).b({0xE0, 0x0F});  // IE := IF := VBlank
    r.code.b({0xFB, 0x0C});                  // EI; INC C
    r.code.at("after").b({0x04}).halt_here();  // INC B
    Ran ran(r);
    EXPECT_TRUE(ran.in_vector(0x40)) << std::hex << gb_regs.pc;
    EXPECT_EQ(gb_regs.bc, 0x0001);  // INC C ran, INC B did not
    EXPECT_EQ(stack_top(), ran.at("after"));
    EXPECT_EQ(gb_regs.sp, 0xCFFE);
    EXPECT_EQ(gb_core.ime_off, 1);
    EXPECT_EQ(gb_core.if_reg & 1, 0);
}

TEST(GbRun, EiThenDiTakesNoInterrupt) {
    Prog r(program());
    r.code.ldh(0xFF, 0x01).b({0xE0, 0x0F});
    r.code.b({0xFB, 0xF3, 0x04});  // EI; DI; INC B
    r.code.at("end").halt_here();
    Ran ran(r);
    EXPECT_TRUE(ran.in_vector(ran.at("end")));
    EXPECT_EQ(gb_regs.bc >> 8, 1);
    EXPECT_EQ(gb_core.ime_off, 1);
    EXPECT_EQ(gb_core.if_reg & 1, 1);
}

TEST(GbRun, RetiTakesAPendingInterruptAtOnce) {
    Prog r(program());
    r.code.abs(0x21, "target").b({0xE5});    // LD HL,target; PUSH HL
    r.code.ldh(0xFF, 0x04).b({0xE0, 0x0F});  // timer requested and enabled
    r.code.b({0xD9});                        // RETI
    r.code.at("target").b({0x04}).halt_here();
    Ran ran(r);
    EXPECT_TRUE(ran.in_vector(0x50));
    EXPECT_EQ(gb_regs.bc >> 8, 0);
    EXPECT_EQ(stack_top(), ran.at("target"));
}

TEST(GbRun, TheLowestRequestedSourceGoesFirst) {
    Prog r(program());
    r.code.ldh(0xFF, 0x05).b({0xE0, 0x0F});  // VBlank and timer
    r.code.b({0xFB, 0x00}).halt_here();      // EI; NOP
    Ran ran(r);
    EXPECT_TRUE(ran.in_vector(0x40));
    EXPECT_EQ(gb_core.if_reg & 0x1F, 0x04);  // the timer waits for interrupts to come on again
}

TEST(GbRun, EnablingARequestedInterruptEntersItDirectly) {
    Prog r(program());
    r.code.b({0xFB, 0x00});                  // EI; NOP
    r.code.ldh(0x0F, 0x08).b({0xE0, 0xFF});  // IF := serial; IE := serial
    r.code.at("after").b({0x04}).halt_here();
    Ran ran(r);
    EXPECT_TRUE(ran.in_vector(0x58));
    EXPECT_EQ(gb_regs.bc >> 8, 0);
    EXPECT_EQ(stack_top(), ran.at("after"));
}

TEST(GbRun, HaltWithInterruptsOffGoesOnAtOnce) {
    Prog r(program());
    r.code.ldh(0xFF, 0x01).b({0xE0, 0x0F});
    r.code.b({0xF3, 0x76, 0x04});  // DI; HALT; INC B
    r.code.at("end").halt_here();
    Ran ran(r);
    EXPECT_TRUE(ran.in_vector(ran.at("end")));
    EXPECT_EQ(gb_regs.bc >> 8, 1);
}

// HALT with interrupts on waits, a tick per pass; the timer (TAC 5: one
// count per tick) overflows after 256 ticks and the interrupt returns to
// the byte after the HALT.
TEST(GbRun, HaltWaitsForAnEnabledRequest) {
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "timer enabled" : "nothing enabled");
        Prog r(program());
        r.code.ldh(0xFF, enabled ? 0x04 : 0x00);
        r.code.ldh(0x06, 0x00).b({0xE0, 0x05});  // TMA := TIMA := 0
        r.code.ldh(0x07, 0x05);                  // TAC: on, the fastest rate
        r.code.b({0xFB});                        // EI
        r.code.at("halt").b({0x76});
        r.code.at("after").b({0x04}).halt_here();
        Ran ran(r);
        EXPECT_EQ(gb_regs.bc >> 8, 0);
        if (enabled) {
            EXPECT_TRUE(ran.in_vector(0x50));
            EXPECT_EQ(stack_top(), ran.at("after"));
        } else {
            EXPECT_EQ(gb_regs.pc, ran.at("halt"));
        }
    }
}

// INC BC; JR back: 16 clocks a pass. The passes between two frame ends
// count the clocks the CPU got in a frame.
std::vector<int> passes_per_frame(Prog r, int model, int frames) {
    r.code.at("loop").b({0x03}).jr(0x18, "loop");
    GbBoot boot(gb_image(r.spec, r.code), model);
    EXPECT_EQ(boot.rc, 0);
    std::vector<int> seen;
    boot.frames(frames, [&] { seen.push_back(gb_regs.bc); });
    std::vector<int> diffs;
    for (size_t i = 2; i < seen.size(); i++) diffs.push_back((seen[i] - seen[i - 1]) & 0xFFFF);
    return diffs;
}

TEST(GbRun, ARunningLcdTakesTwentyFourClocksALine) {
    struct Case { const char* name; bool lcd_on; int clocks; };
    for (auto c : {Case{"LCD on", true, 62832}, Case{"LCD off", false, 66528}}) {
        SCOPED_TRACE(c.name);
        Prog r;
        if (!c.lcd_on) r.code.b({0xAF, 0xE0, 0x40});
        for (int d : passes_per_frame(r, 0, 6)) {
            EXPECT_GE(d, c.clocks / 16 - 1);
            EXPECT_LE(d, c.clocks / 16 + 1);
        }
    }
}

// STOP on a colour model with KEY1 bit 0 set switches the speed and skips
// the byte after it; each tick then gives 72 clocks, and a second STOP
// switches back.
TEST(GbRun, StopSwitchesTheSpeedOnAColourModel) {
    GbSpec colour;
    colour.cgb = 0x80;
    {
        Prog r(program(), colour);
        r.code.ldh(0x4D, 0x01).b({0x10, 0x0C, 0x04});  // KEY1 := 1; STOP; INC C (skipped); INC B
        r.code.b({0xF0, 0x4D, 0xEA, 0x00, 0xC0});      // LDH A,(KEY1); LD (0xC000),A
        r.code.at("end").halt_here();
        Ran ran(r, 1, 2);
        EXPECT_TRUE(ran.in_vector(ran.at("end")));
        EXPECT_EQ(gb_regs.bc, 0x0100);
        EXPECT_EQ(gb_peek(0xC000), 0xFF);
        EXPECT_EQ(gb_core.tick_length, 72);
        EXPECT_EQ(gb_core.speed, 2u);
    }
    {
        Prog r(program(), colour);
        r.code.ldh(0x4D, 0x01).b({0x10, 0x00, 0x10, 0x00});  // two switches
        r.code.b({0xF0, 0x4D, 0xEA, 0x00, 0xC0}).halt_here();
        Ran ran(r, 1, 2);
        EXPECT_EQ(gb_peek(0xC000), 0x7F);
        EXPECT_EQ(gb_core.tick_length, 36);
    }
    {
        Prog r(program(), colour);
        r.code.ldh(0x4D, 0x01).b({0x10, 0x00});
        for (int d : passes_per_frame(r, 2, 6)) {
            EXPECT_GE(d, 2 * 66528 / 16 - 1);
            EXPECT_LE(d, 2 * 66528 / 16 + 1);
        }
    }
    {
        // The same program on a monochrome cartridge: STOP is one byte.
        Prog r(program());
        r.code.ldh(0x4D, 0x01).b({0x10, 0x0C, 0x04}).halt_here();
        Ran ran(r, 1, 2);
        EXPECT_EQ(gb_regs.bc, 0x0101);
        EXPECT_EQ(gb_core.tick_length, 36);
    }
}

// A debt of clocks (object DMA) is paid by tick ends after every following
// instruction until the budget is 0 or above again.
TEST(GbRun, AClockDebtRunsTickEndsAfterEveryInstruction) {
    GbBoot boot(gb_image(GbSpec{}));
    ASSERT_EQ(boot.rc, 0);
    const uint16_t ticks = gb_core.tick_counter;
    gb_core.budget = 30;
    gb_cpu_consume(640);
    EXPECT_EQ(gb_core.budget, -610);
    int ends = 0;
    while (gb_core.budget < 0) {
        gb_cpu_step();
        gb_tick_end();
        ends++;
    }
    EXPECT_EQ(uint16_t(ticks - gb_core.tick_counter), ends);
    EXPECT_GE(ends, 610 / 36);
}

}  // namespace
