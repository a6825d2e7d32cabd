// tests/sfc/sound_skip_test.cpp - the sound unit's shortcuts against the long
// way: a run that takes an idle loop's passes at once ends where single
// steps end, and envelopes that step only the voices that are due give what
// stepping every voice on every line gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/mach.h"
#include "sfc/apu.h"
#include "sfc/dsp.h"
#include "sfc/sound_unit.h"
#include "sfc/spc.h"
#include "sfc/video/bus.h"

namespace {

struct Mem {
    uint16_t address;
    uint8_t value;
};

struct LoopCase {
    const char* what;
    std::vector<uint8_t> code;   // at $0400
    std::vector<Mem> before;
    int a = 0, y = 0;
};

struct After {
    int32_t left;
    int pc, a, x, y, sp, psw;
    uint8_t f3, fd, d10, endx;
    bool operator==(const After&) const = default;
};

void start(const LoopCase& c) {
    spc_start_at(0x0400);
    poke(0x0400, c.code);
    for (const Mem& m : c.before) sound_ram()[m.address] = m.value;
    spc_regs()->a = uint8_t(c.a);
    spc_regs()->y = uint8_t(c.y);
    sfc_dsp_state()->regs[0x7C] = 0x81;   // ENDX, cleared by a read through $F3
}

After after(int32_t left) {
    return After{left, spc_get_pc(), spc_get_a(), spc_get_x(), spc_get_y(), spc_get_sp(), spc_get_psw(),
                 sound_ram()[0xF3], sound_ram()[0xFD], sound_ram()[0x10], sfc_dsp_peek(0x7C)};
}

// The budget spent one instruction at a time, as a run spends it.
int32_t step_through(int32_t budget) {
    if (budget <= 0) return budget;
    do budget -= spc_step();
    while (budget >= 0);
    return budget;
}

TEST(SpcIdleLoops, ARunEndsWhereSingleStepsEnd) {
    const std::vector<LoopCase> cases = {
        {"timer counter polled", {0xE4, 0xFD, 0xF0, 0xFC}, {}},                        // mov a,$fd; beq
        {"port compared", {0x78, 0xCC, 0xF4, 0xD0, 0xFB}, {{0xF4, 0x12}}},            // cmp $f4,#$cc; bne
        {"port bit tested", {0x13, 0xF5, 0xFD}, {{0xF5, 0x02}}},                       // bbc0 $f5
        {"compare and branch", {0x2E, 0xF6, 0xFD}, {{0xF6, 0x40}}, 0x41},              // cbne $f6
        {"branch to itself", {0x2F, 0xFE}, {}},
        {"three instructions, one branch not taken", {0x7E, 0xF4, 0x30, 0x02, 0xD0, 0xFA}, {{0xF4, 0x05}}, 0, 7},
        {"a counter that ticked is read and cleared once", {0xE4, 0xFD, 0x2F, 0xFC}, {{0xFD, 0x03}}},
        {"ENDX read and cleared once through $F3", {0xE4, 0xF3, 0x2F, 0xFC}, {{0xF2, 0x7C}}},
        {"a write each pass, the same value", {0xC4, 0x10, 0x2F, 0xFC}, {}, 0x33},     // mov $10,a; bra
        {"memory counting up", {0xAB, 0x10, 0x2F, 0xFC}, {}},                          // inc $10; bra
        {"memory counting up, the registers as they were", {0xAB, 0x10, 0xE8, 0x00, 0x2F, 0xFA}, {}},
        {"a register counting up", {0xBC, 0x2F, 0xFD}, {}},                            // inc a; bra
        {"a loop that ends", {0xBC, 0xD0, 0xFD, 0x2F, 0xFE}, {}, 0xF0},                // inc a; bne; bra $
        {"the push in a loop", {0x2D, 0xAE, 0x2F, 0xFC}, {}},                          // push a; pop a; bra
    };
    for (const LoopCase& c : cases) {
        for (int32_t budget : {1, 136, 600, 1000, int(SFC_CYCLES_PER_LINE), 20 * SFC_CYCLES_PER_LINE + 17}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(budget);
            auto from_start = [&](bool single_steps) {
                SoundUnit unit;
                start(c);
                return after(single_steps ? step_through(budget) : spc_run(budget));
            };
            const After stepped = from_start(true);
            const After run = from_start(false);
            EXPECT_TRUE(run == stepped) << "left " << run.left << " / " << stepped.left << ", pc " << run.pc
                                        << " / " << stepped.pc << ", a " << run.a << " / " << stepped.a;
        }
    }
}

struct EnvStep {
    int line;   // at the start of this line
    int reg, value;
};

struct EnvCase {
    const char* what;
    int adsr1, adsr2, gain;
    std::vector<EnvStep> steps;
    int lines;
};

// ENVX of every voice on every line and the envelopes at the end; `eager`
// looks at the live state before each line, which steps every voice.
std::vector<int> run_envelopes(const EnvCase& c, bool eager) {
    SoundUnit unit;
    for (int v = 0; v < 8; v++) {
        sfc_dsp_write(uint8_t(16 * v + 5), uint8_t(c.adsr1 ^ (v & 1 ? 0x0F : 0)));
        sfc_dsp_write(uint8_t(16 * v + 6), uint8_t(c.adsr2 + 0x21 * v));
        sfc_dsp_write(uint8_t(16 * v + 7), uint8_t(c.gain ^ (v << 1)));
    }
    sfc_dsp_write(0x4C, 0xFF);
    std::vector<int> seen;
    size_t next = 0;
    for (int line = 0; line < c.lines; line++) {
        while (next < c.steps.size() && c.steps[next].line == line) {
            const EnvStep& s = c.steps[next++];
            if (s.reg == 71) sfc_sound_set_setting(71, s.value);
            else if (s.reg == -1) fw.mach_short_chunk = s.value;
            else sfc_dsp_write(uint8_t(s.reg), uint8_t(s.value));
        }
        if (eager) sfc_dsp_state();
        sfc_dsp_step_envelopes();
        for (int v = 0; v < 8; v++) seen.push_back(sfc_dsp_peek(uint8_t(16 * v + 8)));
    }
    fw.mach_short_chunk = 0;
    for (const SfcVoice& vc : sfc_dsp_state()->voice) {
        seen.push_back(vc.level);
        seen.push_back(vc.env_time);
        seen.push_back(int(vc.env_phase));
    }
    return seen;
}

TEST(SfcDspEnvelopes, StepsOfTheDueVoicesOnlyMatchStepsOfEveryVoice) {
    const std::vector<EnvCase> cases = {
        {"attack, decay, sustain, release", 0x8A, 0x6C, 0, {{900, 0x5C, 0x55}, {1500, 0x5C, 0xAA}}, 3000},
        {"slow attack", 0x80, 0xE3, 0, {}, 4000},
        {"sustain rate 0 holds, key on again", 0xFF, 0x40, 0, {{700, 0x4C, 0x0F}, {1200, 0x5C, 0xFF}}, 2000},
        {"GAIN decreases, bent line, held", 0x00, 0x00, 0xBA, {{300, 0x07, 0xF3}, {900, 0x17, 0x20}}, 1500},
        {"registers changed while playing", 0x8C, 0x21, 0x9C,
         {{200, 0x05, 0x00}, {201, 0x15, 0xFF}, {600, 0x26, 0x1F}, {601, 0x27, 0xDE}, {1100, 0x05, 0x8C}}, 1800},
        {"double speed with the tempo kept", 0x8B, 0x8A, 0, {{100, -1, 1}, {700, 71, 0}, {900, -1, 0}, {901, 71, 1}},
         1500},
        {"released voices at level 0 through double speed", 0x8F, 0x00, 0,
         {{50, 0x5C, 0xFF}, {400, -1, 1}, {777, -1, 0}, {1000, 0x4C, 0x01}}, 1400},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run_envelopes(c, false), run_envelopes(c, true));
    }
}

}  // namespace
