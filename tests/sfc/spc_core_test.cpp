// tests/sfc/spc_core_test.cpp - the SPC700's run loop, its time against the
// 65816's, and the access rules to the sound RAM and the I/O page.
#include <gtest/gtest.h>

#include "sfc/apu.h"
#include "sfc/dsp.h"
#include "sfc/cpu.h"
#include "sfc/sound_unit.h"
#include "sfc/spc.h"
#include "sfc/video/bus.h"

namespace {

// The 65816 placed in the line for one test, back where it was afterwards.
struct CpuAt {
    int32_t old;
    explicit CpuAt(int32_t units_left) : old(sfc_cpu_status()->counter) { sfc_cpu_status()->counter = units_left; }
    ~CpuAt() { sfc_cpu_status()->counter = old; }
};

TEST(SpcCore, BudgetRunsWholeInstructionsUntilItIsSpent) {
    SoundUnit unit;
    spc_start_at(0x0400);   // the RAM is all NOPs (2 cycles, 136 units)
    struct Case { int32_t budget, left; int pc; };
    for (Case c : {Case{0, 0, 0x0400}, Case{-5, -5, 0x0400}, Case{1, -135, 0x0401}, Case{136, -136, 0x0402},
                   Case{137, -135, 0x0402}}) {
        spc_regs()->pc = 0x0400;
        EXPECT_EQ(spc_run(c.budget), c.left) << c.budget;
        EXPECT_EQ(spc_get_pc(), c.pc) << c.budget;
    }
}

TEST(SpcCore, ALineOfNopsCarriesItsOvershoot) {
    SoundUnit unit;
    spc_start_at(0x0400);
    spc_status()->counter = SFC_CYCLES_PER_LINE;
    spc_run_line();
    EXPECT_EQ(spc_get_pc(), 0x0400 + 51);   // the 51st starts with 40 units left
    EXPECT_EQ(spc_status()->counter, SFC_CYCLES_PER_LINE - 96);
    spc_run_line();
    EXPECT_EQ(spc_get_pc(), 0x0400 + 51 + 50);   // 6744 units: 50 NOPs leave -56
    EXPECT_EQ(spc_status()->counter, SFC_CYCLES_PER_LINE - 56);
}

TEST(SpcCore, StartsAtTheBootImageInTheSecondLine) {
    SoundUnit unit;
    EXPECT_EQ(spc_get_pc(), 0xFFC0);
    {
        CpuAt cpu(0);   // at the end of the first line
        EXPECT_EQ(sfc_apu_port_read(0x2140), 0);
    }
    sfc_apu_line();
    EXPECT_EQ(spc_get_pc(), 0xFFC0);
    {
        CpuAt cpu(SFC_CYCLES_PER_LINE);   // the start of the second line
        EXPECT_EQ(sfc_apu_port_read(0x2140), 0);
        EXPECT_EQ(sfc_apu_port_read(0x2141), 0);
    }
    {
        CpuAt cpu(5000);   // 1840 units into it: past both stores
        EXPECT_EQ(sfc_apu_port_read(0x2140), 0xAA);
        EXPECT_EQ(sfc_apu_port_read(0x2141), 0xBB);
    }
}

TEST(SpcCore, CatchUpRunsToTheCpuAndOnlyOnce) {
    SoundUnit unit;
    spc_start_at(0x0400);
    spc_status()->counter = 6800;
    CpuAt cpu(5000);
    EXPECT_EQ(spc_catch_up(), -14 * 136);   // 1800 units: 14 NOPs, the last one past the 65816
    EXPECT_EQ(spc_get_pc(), 0x0400 + 14);
    EXPECT_EQ(spc_status()->counter, 6800 - 14 * 136);
    sfc_apu_port_read(0x2140);
    sfc_apu_port_write(0x2141, 1);
    EXPECT_EQ(spc_get_pc(), 0x0400 + 14);
    EXPECT_EQ(spc_status()->counter, 6800 - 14 * 136);
}

TEST(SpcCore, CatchUpSurvivesCountersFarApart) {
    SoundUnit unit;
    spc_start_at(0x0400);
    spc_regs()->pc = 0x0400;
    poke(0x0400, {0x2F, 0xFE});   // BRA to itself
    spc_status()->counter = -(1 << 24);
    CpuAt cpu(INT32_MAX);
    EXPECT_EQ(spc_catch_up(), 0);
    EXPECT_EQ(spc_status()->counter, -(1 << 24));
}

TEST(SpcCore, ByteWritesUnderTheBootImageAreDropped) {
    SoundUnit unit;
    spc_regs()->pc = 0x0400;
    poke(0x0400, {0xC5, 0xC5, 0xFF, 0xC5, 0xBF, 0xFF});   // MOV $FFC5,A; MOV $FFBF,A
    spc_regs()->a = 0x5A;
    spc_step();
    spc_step();
    EXPECT_EQ(sound_ram()[0xFFC5], SFC_BOOT_ROM[5]);
    EXPECT_EQ(sound_ram()[0xFFBF], 0x5A);
    spc_set_rom_overlay(0);
    spc_regs()->pc = 0x0400;
    spc_step();
    EXPECT_EQ(sound_ram()[0xFFC5], 0x5A);
}

TEST(SpcCore, WordStoresReachTheIoPageOneByteAtATime) {
    SoundUnit unit;
    spc_start_at(0x0400);
    poke(0x0400, {0xDA, 0xF2});   // MOVW $F2,YA: the DSP address, then its data
    spc_regs()->a = 0x0C;
    spc_regs()->y = 0x7F;
    spc_step();
    EXPECT_EQ(sfc_dsp_peek(0x0C), 0x7F);
    EXPECT_EQ(sound_ram()[0xF2], 0x0C);
    EXPECT_EQ(sound_ram()[0xF3], 0x7F);
}

TEST(SpcCore, CodeInPageZeroIsFetchedThroughTheIoPage) {
    SoundUnit unit;
    spc_start_at(0x00FC);
    poke(0x00FC, {0xE4, 0xFD});      // MOV A,$FD: the operand byte lies at $FD
    sound_ram()[0xFD] = 0xE4;        // timer 0's counter holds $E4 ...
    sound_ram()[0xE4] = 0x42;
    spc_step();
    EXPECT_EQ(spc_get_a(), 0x42);
    EXPECT_EQ(sound_ram()[0xFD], 0);   // ... and the fetch cleared it
}

TEST(SpcCore, StatusPacksAsAPswWithIb) {
    SoundUnit unit;
    spc_set_flags(0xF9);
    EXPECT_EQ(spc_get_psw(), 0xF9);
    spc_set_flags(0x02);
    EXPECT_EQ(spc_get_psw(), 0x02);
}

}  // namespace
