// tests/sfc/apu_io_test.cpp - the sound unit's ports, CONTROL, the boot image
// overlay, the DSP address and data registers, and the three timers.
#include <gtest/gtest.h>

#include <vector>

#include "app/mach.h"
#include "sfc/apu.h"
#include "sfc/dsp.h"
#include "sfc/sound_unit.h"
#include "sfc/spc.h"

namespace {

// The sound CPU's reads of page 0, as its instructions make them.
uint8_t spc_read(uint16_t a) { return spc_mem_read(a); }

TEST(SfcApuPorts, EachPortRepeatsEveryFourAddresses) {
    struct Case { uint16_t address; int port; };
    for (Case c : {Case{0x2140, 0}, Case{0x2141, 1}, Case{0x2142, 2}, Case{0x2143, 3}, Case{0x2144, 0}, Case{0x217C, 0},
                   Case{0x217F, 3}}) {
        SCOPED_TRACE(c.address);
        SoundUnit unit;
        sfc_apu_port_write(c.address, 0x5A);
        for (int p = 0; p < 4; p++) EXPECT_EQ(spc_read(uint16_t(0xF4 + p)), p == c.port ? 0x5A : 0);
        spc_io_write(uint16_t(0xF4 + c.port), 0xA5);
        for (int p = 0; p < 4; p++) EXPECT_EQ(sfc_apu_port_read(uint16_t(0x2140 + p)), p == c.port ? 0xA5 : 0);
        EXPECT_EQ(sfc_apu_port_read(c.address), 0xA5);
    }
}

TEST(SfcApuPorts, NeitherSideReadsBackItsOwnWrites) {
    SoundUnit unit;
    spc_start_at(0x0400);
    poke(0x0400, {0xC4, 0xF4, 0xE4, 0xF4});   // MOV $F4,A; MOV A,$F4
    sfc_apu_port_write(0x2140, 0x11);
    spc_regs()->a = 0x22;
    spc_step();
    spc_step();
    EXPECT_EQ(spc_get_a(), 0x11);
    EXPECT_EQ(sfc_apu_port_read(0x2140), 0x22);
    sfc_apu_port_write(0x2140, 0x33);
    EXPECT_EQ(sfc_apu_port_read(0x2140), 0x22);
    EXPECT_EQ(spc_read(0xF4), 0x33);
}

TEST(SfcApuControl, ClearsTheInputLatchesByPairs) {
    struct Case { uint8_t control; std::vector<int> left; };
    for (const Case& c : {Case{0x10, {0, 0, 3, 4}}, Case{0x20, {1, 2, 0, 0}}, Case{0x30, {0, 0, 0, 0}}, Case{0x80, {1, 2, 3, 4}}}) {
        SCOPED_TRACE(int(c.control));
        SoundUnit unit;
        for (int p = 0; p < 4; p++) sfc_apu_port_write(uint16_t(0x2140 + p), uint8_t(p + 1));
        spc_io_write(0xF1, c.control);
        for (int p = 0; p < 4; p++) EXPECT_EQ(spc_read(uint16_t(0xF4 + p)), c.left[p]);
    }
}

TEST(SfcApuControl, TheBootImageLiesOverTheRamItHides) {
    SoundUnit unit;
    spc_io_write(0xF1, 0x80);   // already mapped: nothing changes
    EXPECT_EQ(sound_ram()[0xFFC0], SFC_BOOT_ROM[0]);
    spc_io_write(0xF1, 0x00);
    EXPECT_EQ(spc_memory.rom_unmapped, 1u);
    poke(0xFFC0, {0x11, 0x22});
    spc_io_write(0xF1, 0x80);
    EXPECT_EQ(spc_memory.rom_unmapped, 0u);
    EXPECT_EQ(sound_ram()[0xFFC0], SFC_BOOT_ROM[0]);
    // A byte store while mapped is lost.
    spc_start_at(0x0400);   // unmaps: $FFC0 shows the RAM again
    EXPECT_EQ(sound_ram()[0xFFC0], 0x11);
    EXPECT_EQ(sound_ram()[0xFFC1], 0x22);
    spc_io_write(0xF1, 0x80);
    poke(0x0400, {0xC5, 0xC1, 0xFF});   // MOV $FFC1,A
    spc_regs()->pc = 0x0400;
    spc_regs()->a = 0x99;
    spc_step();
    spc_io_write(0xF1, 0x00);
    EXPECT_EQ(sound_ram()[0xFFC1], 0x22);
}

TEST(SfcApuDspPort, AddressWriteShowsTheRegisterWithoutClearingEndx) {
    SoundUnit unit;
    sfc_dsp_key_off(3);   // sets ENDX bit 3
    spc_io_write(0xF2, 0x7C);
    EXPECT_EQ(sound_ram()[0xF3], 0x08);
    EXPECT_EQ(sfc_dsp_peek(0x7C), 0x08);
    spc_start_at(0x0400);
    poke(0x0400, {0xE4, 0xF3, 0xE4, 0xF3});   // MOV A,$F3 twice
    spc_step();
    EXPECT_EQ(spc_get_a(), 0x08);
    spc_step();
    EXPECT_EQ(spc_get_a(), 0x00);
    // A word read of $F3 sees the copy the last address write left.
    spc_io_write(0xF2, 0x0C);
    spc_io_write(0xF3, 0x55);
    spc_io_write(0xF2, 0x1C);
    EXPECT_EQ(sfc_dsp_peek(0x0C), 0x55);
    EXPECT_EQ(sound_ram()[0xF3], 0x00);
}

TEST(SfcApuTimers, CountersClearOnAByteReadOnly) {
    SoundUnit unit;
    spc_start_at(0x0400);
    struct Case { std::vector<uint8_t> code; int a, y; int fd, fe; };
    for (const Case& c : {
             Case{{0xE4, 0xFD}, 7, 0, 0, 9},         // MOV A,$FD: returns the counter, leaves 0
             Case{{0xBA, 0xFD}, 7, 9, 7, 9},         // MOVW YA,$FD: both counters, none cleared
             Case{{0x84, 0xFD}, 8, 0, 0, 9},         // ADC A,$FD: added once (A was 1), cleared once
         }) {
        sound_ram()[0xFD] = 7;
        sound_ram()[0xFE] = 9;
        spc_regs()->pc = 0x0400;
        spc_regs()->a = 1;
        spc_regs()->y = 0;
        spc_set_flags(0);
        poke(0x0400, c.code);
        spc_step();
        EXPECT_EQ(spc_get_a(), c.a);
        EXPECT_EQ(spc_get_y(), c.y);
        EXPECT_EQ(sound_ram()[0xFD], c.fd);
        EXPECT_EQ(sound_ram()[0xFE], c.fe);
    }
    EXPECT_EQ(spc_read(0xFE), 9);
    EXPECT_EQ(spc_read(0xFE), 0);
}

// Lines of timer time, the sum of what the counters showed when read every
// `every` lines, per timer.
std::vector<int> count_timers(int lines, int every) {
    std::vector<int> sum(3, 0);
    for (int i = 1; i <= lines; i++) {
        sfc_apu_line();
        if (i % every == 0 || i == lines) {
            for (int t = 0; t < 3; t++) sum[t] += spc_read(uint16_t(0xFD + t));
        }
    }
    return sum;
}

TEST(SfcApuTimers, TickAtTheirRatesAndAtHalfRateWhenTheTempoIsKept) {
    // One emulated second is 262 x 60 lines: timers 0 and 1 tick 8000 times, timer 2 64000 times.
    struct Case { int short_chunk, keep_tempo; std::vector<int> counts; };
    for (const Case& c : {Case{0, 1, {800, 80, 640}}, Case{1, 1, {400, 40, 320}}, Case{1, 0, {800, 80, 640}}}) {
        SCOPED_TRACE(c.short_chunk * 10 + c.keep_tempo);
        SoundUnit unit;
        sfc_sound_set_setting(71, c.keep_tempo);
        fw.mach_short_chunk = c.short_chunk;
        spc_io_write(0xFA, 10);
        spc_io_write(0xFB, 100);
        spc_io_write(0xFC, 100);
        spc_io_write(0xF1, 0x87);
        EXPECT_EQ(count_timers(262 * 60, 10), c.counts);
        fw.mach_short_chunk = 0;
    }
}

TEST(SfcApuTimers, TimerTwoTicksFourOrFiveTimesALine) {
    SoundUnit unit;
    spc_io_write(0xFA, 1);
    spc_io_write(0xFC, 1);
    spc_io_write(0xF1, 0x85);
    for (int i = 0; i < 40; i++) {
        sfc_apu_line();
        const int t0 = spc_read(0xFD), t2 = spc_read(0xFF);
        EXPECT_LE(t0, 1);
        EXPECT_GE(t2, 4);
        EXPECT_LE(t2, 5);
    }
}

TEST(SfcApuTimers, TargetZeroDividesBy256AndCountersWrapAt16) {
    SoundUnit unit;
    spc_io_write(0xFC, 0);
    spc_io_write(0xF1, 0x84);
    int ticks = 0;
    while (sound_ram()[0xFF] == 0) {
        sfc_apu_line();
        ticks++;
    }
    EXPECT_EQ(sound_ram()[0xFF], 1);
    EXPECT_NEAR(ticks, 256 * 31440 / 128000, 1);   // 63 lines: 256 ticks
    spc_io_write(0xFC, 1);
    spc_io_write(0xF1, 0x80);
    spc_io_write(0xF1, 0x84);   // restarted: counter 0
    int last = 0;
    bool wrapped = false;
    for (int i = 0; i < 8 && !wrapped; i++) {
        sfc_apu_line();
        const int now = sound_ram()[0xFF];
        wrapped = now < last;
        last = now;
    }
    EXPECT_TRUE(wrapped);
    EXPECT_LT(last, 16);
}

TEST(SfcApuTimers, SettingAnEnabledBitAgainDoesNotRestart) {
    SoundUnit unit;
    spc_io_write(0xFA, 2);
    spc_io_write(0xF1, 0x81);
    for (int i = 0; i < 9; i++) sfc_apu_line();   // timer 0 ticks about 4.6 times
    const int counter = sound_ram()[0xFD];
    ASSERT_GT(counter, 0);
    spc_io_write(0xF1, 0x81);
    EXPECT_EQ(sound_ram()[0xFD], counter);
    spc_io_write(0xF1, 0x80);
    EXPECT_EQ(sound_ram()[0xFD], counter);   // clearing the bit stops, keeps the counter
    spc_io_write(0xF1, 0x81);
    EXPECT_EQ(sound_ram()[0xFD], 0);
}

TEST(SfcApuIo, UnexpectedWritesGoToTheLatchesOnly) {
    SoundUnit unit;
    for (uint16_t a : {0xF8, 0xF9, 0xFD}) {
        sound_ram()[a] = 3;
        spc_io_write(a, 0x77);
        EXPECT_EQ(sound_ram()[a], 3) << a;
    }
    spc_io_write(0xFA, 0x44);   // a timer target is plain RAM
    EXPECT_EQ(sound_ram()[0xFA], 0x44);
}

}  // namespace
