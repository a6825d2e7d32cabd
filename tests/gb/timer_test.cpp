// tests/gb/timer_test.cpp - DIV and TIMA over an emulated second of ticks
// at both speeds, the TMA reload with its interrupt, and the dispatch of
// 0xFE00-0xFFFF: what the high page keeps, what its owners answer, the
// settings router.
#include <gtest/gtest.h>

#include "app/mach.h"
#include "gb/gb.h"
#include "gb/gbtest.h"
#include "gb/machine.h"

namespace {

struct Counts {
    int div = 0, tima = 0, overflows = 0;
};

// One emulated second of timer ticks; every change of DIV and TIMA counted.
Counts one_second() {
    Counts c;
    for (int t = 0; t < GB_TICKS_PER_SECOND; t++) {
        const uint8_t div = gb_peek(0xFF04), tima = gb_peek(0xFF05);
        if (gb_timer_tick()) c.overflows++;
        if (gb_peek(0xFF04) != div) c.div++;
        if (gb_peek(0xFF05) != tima) c.tima++;
    }
    return c;
}

TEST(GbTimer, DivAndTimaCountAtTheirRates) {
    struct Case { uint32_t speed; uint8_t tac; int short_chunk; int div, tima; };
    const Case kCases[] = {
        {1, 0x04, 0, 16384, 4096},   {1, 0x05, 0, 16384, 110880}, {1, 0x06, 0, 16384, 65536},
        {1, 0x07, 0, 16384, 16384},  {1, 0x00, 0, 16384, 0},      {1, 0x03, 0, 16384, 0},
        {2, 0x04, 0, 32768, 8192},   {2, 0x05, 0, 32768, 110880}, {2, 0x06, 0, 32768, 110880},
        {2, 0x07, 0, 32768, 32768},  {1, 0x04, 1, 16384, 2048},   {1, 0x07, 1, 16384, 8192},
        {1, 0x05, 1, 16384, 110880}, {2, 0x06, 1, 32768, 65536},
    };
    GbBoot boot(gb_image(GbSpec{}));
    ASSERT_EQ(boot.rc, 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " TAC " << int(c.tac) << " short " << c.short_chunk);
        gb_core.speed = c.speed;
        fw.mach_short_chunk = c.short_chunk;
        gb_poke(0xFF06, 0x00);  // TMA 0: every count changes TIMA
        gb_poke(0xFF07, c.tac);
        const Counts n = one_second();
        EXPECT_EQ(n.div, c.div);
        EXPECT_NEAR(n.tima, c.tima, 1);
        EXPECT_NEAR(n.overflows, c.tima / 256, 1);
    }
    fw.mach_short_chunk = 0;
    gb_core.speed = 1;
}

// TIMA 0xFF with TMA 0x80: the next count loads 0x80 and the timer request
// is set at the end of that tick.
TEST(GbTimer, OverflowReloadsTmaAndRequestsTheInterrupt) {
    GbBoot boot(gb_image(GbSpec{}));
    ASSERT_EQ(boot.rc, 0);
    gb_poke(0xFF06, 0x80);
    gb_poke(0xFF05, 0xFF);
    gb_poke(0xFF07, 0x05);  // a count every tick
    gb_core.if_reg = 0;
    gb_core.budget = -1;
    gb_tick_end();
    EXPECT_EQ(gb_peek(0xFF05), 0x80);
    EXPECT_EQ(gb_core.if_reg & GB_IRQ_TIMER, GB_IRQ_TIMER);
    gb_tick_end();
    EXPECT_EQ(gb_peek(0xFF05), 0x81);
}

TEST(GbDispatch, TheHighPageAndItsOwners) {
    GbBoot boot(gb_image(GbSpec{}));
    ASSERT_EQ(boot.rc, 0);
    gb_poke(0xFF04, 0x42);  // a write to DIV stores the value
    EXPECT_EQ(gb_peek(0xFF04), 0x42);
    gb_poke(0xFF03, 0x5A);
    EXPECT_EQ(gb_peek(0xFF03), 0x5A);
    gb_poke(0xFF80, 0xA5);
    EXPECT_EQ(gb_peek(0xFF80), 0xA5);
    gb_poke(0xFF7F, 0x11);
    EXPECT_EQ(gb_peek(0xFF7F), 0x11);
    // IF is the CPU's register, not the high-page copy.
    gb_poke(0xFF0F, 0x1F);
    gb_core.if_reg = 0x03;
    EXPECT_EQ(gb_peek(0xFF0F), 0x03);
    gb_poke(0xFFFF, 0x15);
    EXPECT_EQ(gb_core.ie_reg, 0x15);
    EXPECT_EQ(gb_peek(0xFFFF), 0x15);
    // KEY1: only bit 0 is writable.
    gb_poke(0xFF4D, 0xFF);
    EXPECT_EQ(gb_peek(0xFF4D), 0x7F);
    // Below 0xFE00 the dispatch answers 0 and changes nothing.
    const uint8_t before = gb_pages.page[15][0xDFF];
    EXPECT_EQ(gb_io_read(0xFDFF), 0u);
    gb_io_write(0xFDFF, before ^ 0xFF);
    EXPECT_EQ(gb_pages.page[15][0xDFF], before);
    // The echo area is memory of its own.
    gb_poke(0xE000, 0x77);
    EXPECT_NE(gb_peek(0xC000), 0x77);
    // A reset keeps the high RAM and the timer registers.
    gb_reset();
    EXPECT_EQ(gb_peek(0xFF80), 0xA5);
    EXPECT_EQ(gb_peek(0xFF04), 0x42);
}

TEST(GbDispatch, SettingsRouteByIdRange) {
    std::vector<uint8_t> image = gb_image(GbSpec{});
    GbBoot boot(image);
    ASSERT_EQ(boot.rc, 0);
    gb_set_setting(37, 9);
    EXPECT_EQ(gb_get_setting(37), 0);
    for (int id : {0, 30, 44, 100}) {
        gb_set_setting(id, 5);
        EXPECT_EQ(gb_get_setting(id), 0) << id;
    }
    for (int id = 38; id <= 42; id++) {
        gb_set_setting(id, 0);
        EXPECT_EQ(gb_get_setting(id), 0) << id;
        gb_set_setting(id, 1);
        EXPECT_EQ(gb_get_setting(id), 1) << id;
    }
    gb_set_setting(43, 1);
    EXPECT_EQ(gb_get_setting(43), 1);
    gb_set_setting(43, 0);
    // 31 keeps two bits; 32 sets or clears bit 2.
    gb_set_setting(31, 7);
    EXPECT_EQ(gb_get_setting(31), 3);
    gb_set_setting(32, 5);
    EXPECT_EQ(gb_get_setting(32), 1);
    gb_set_setting(32, 0);
    EXPECT_EQ(gb_get_setting(32), 0);
    // Without a clock the clock settings read 0.
    gb_set_setting(33, 12);
    EXPECT_EQ(gb_get_setting(33), 0);
    gb_set_setting(31, 0);
}

// The frame callback gets 160 x 144, or 256 x 222 with the Super Game Boy.
TEST(GbDispatch, TheFrameSizeFollowsTheModel) {
    static int width, height;
    struct Case { int model, border; uint8_t sgb; int w, h; };
    for (auto c : {Case{0, 0, 3, 160, 144}, Case{0, 1, 3, 256, 222}, Case{0, 1, 0, 160, 144}}) {
        GbSpec spec;
        spec.sgb = c.sgb;
        GbBoot boot(gb_image(spec), c.model, c.border);
        ASSERT_EQ(boot.rc, 0);
        fw.mach_host_active.frame_callback = [](int w, int h) {
            width = w;
            height = h;
            fw.mach_running = 0;
            return 0;
        };
        width = height = 0;
        gb_run();
        EXPECT_EQ(width, c.w);
        EXPECT_EQ(height, c.h);
        EXPECT_EQ(gb_core.model & GB_MODEL_SGB, c.w == 256 ? GB_MODEL_SGB : 0u);
    }
}

}  // namespace
