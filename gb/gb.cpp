// gb/gb.cpp - the Game Boy (machine kind 3): its entry points, the tick
// scheduler that paces every unit, the DIV and TIMA timer, the dispatch of
// 0xFE00-0xFFFF, the frame end, the settings and the state file.
#include "gb/gb.h"

#include <bit>

#include "app/section.h"
#include "app/util.h"
#include "gb/cpu.h"
#include "gb/machine.h"
#include "gb/mem.h"
#include "gb/pad.h"
#include "gb/rtc.h"
#include "gb/sgb.h"
#include "gb/sound.h"
#include "gb/video.h"

GbCore gb_core;
GbSched gb_sched;

namespace {

struct GbMachine {
    int32_t up;         // init succeeded: fini may write battery RAM and the clock
    int32_t div_step;   // what the timer's accumulators gain per quiet tick end,
    int32_t tima_step;  // as its last tick or register write left them (TIMA: 0 while stopped)
};

GbMachine machine;

constexpr uint32_t kHighPageSize = 512;

// TIMA counts 4096, 262144, 65536 or 16384 times an emulated second at
// normal speed for TAC bits 0-1 = 0-3: the step is speed << shift.
constexpr uint32_t kTimaShift[4] = {12, 18, 16, 14};

// The TIMA step of this tick: 0 while TAC bit 2 is clear.
int32_t tima_step() {
    const uint8_t tac = gb_high_page[0x107];
    if (!(tac & 4)) return 0;
    int32_t step = int32_t(gb_core.speed << kTimaShift[tac & 3]);
    if (mach_short_chunk_now()) step /= 2;  // music driven by the timer keeps its tempo
    return step;
}

// The accumulators over quiet tick ends: no DIV step and no TIMA count
// falls into them.
void timer_advance(uint32_t ticks) {
    if (!ticks) return;
    gb_core.div_acc = int32_t(gb_core.div_acc + int64_t(ticks) * machine.div_step);
    gb_core.tima_acc = int32_t(gb_core.tima_acc + int64_t(ticks) * machine.tima_step);
}

// Ticks until an accumulator that gains `step` a tick reaches a count. The
// steps are powers of two, so this divides by shifting; for any other step
// the shift is that of the next power of two, which can only come early.
inline int32_t ticks_to_count(int32_t acc, int32_t step) {
    const int32_t left = GB_TICKS_PER_SECOND - acc;
    const int shift = std::bit_width(uint32_t(step - 1));
    return left > 0 ? int32_t((uint32_t(left) + (1u << shift) - 1) >> shift) : 1;
}

// The next tick end with a DIV step or a TIMA count, at the TIMA step of
// this tick.
void timer_schedule(int32_t step) {
    GbCore& c = gb_core;
    machine.div_step = int32_t(c.speed) * 16384;
    machine.tima_step = step;
    int32_t ticks = ticks_to_count(c.div_acc, machine.div_step);
    if (step) {
        const int32_t t = ticks_to_count(c.tima_acc, step);
        if (t < ticks) ticks = t;
    }
    gb_sched_due(GB_SOURCE_TIMER, uint32_t(ticks));
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points.

// A machine starts the same whatever ran before it in the process: the core
// record (with the timer's accumulators and the tick counter) and the
// registers start at 0 and the tick ends are counted from 0.
int gb_init() {
    gb_core = GbCore{};
    gb_regs = GbCpuRegs{};
    const uint32_t plain = gb_sched.plain;
    gb_sched = GbSched{};
    gb_sched.plain = plain;
    gb_core.model = 0;
    gb_core.speed = 1;
    machine = GbMachine{};
    gb_sched_restart();  // the units' states start here
    if (gb_mem_init() || gb_video_init() || gb_sound_init() || gb_pad_init() || sgb_init()) {
        gb_fini();
        return -1;
    }
    util_memset(gb_high_page, 0, kHighPageSize);
    gb_cpu_reset();
    gb_sched_sync();
    machine.up = 1;
    return 0;
}

void gb_run() { gb_cpu_run(); }

// The high page keeps the timer registers and the high RAM; a changed
// setting 31 or 32 takes effect through the memory reset.
void gb_reset() {
    gb_sched_sync();  // what the reset keeps (the timer's accumulators) goes on from now
    gb_mem_reset();
    gb_video_reset();
    gb_sound_reset();
    gb_pad_reset();
    sgb_reset();
    gb_cpu_reset();
    gb_sched_sync();
}

void gb_fini() {
    sgb_fini();
    gb_pad_fini();
    gb_sound_fini();
    gb_video_fini();
    gb_mem_fini(machine.up);
    machine.up = 0;
}

// ---------------------------------------------------------------------------
// The tick scheduler and the timer.

void gb_sched_sync() {
    if (!gb_high_page) return;
    gb_joypad_reschedule();
    gb_serial_reschedule();
    gb_timer_reschedule();
    gb_lcd_reschedule();
}

void gb_sched_restart() {
    GbSched& s = gb_sched;
    for (uint32_t i = 0; i < GB_SOURCES; i++) {
        s.seen[i] = s.now;
        s.due[i] = s.now + GB_SCHED_NEVER;
    }
    s.next = s.now + 1;
}

void gb_sched_set_plain(int on) {
    gb_sched.plain = on ? 1 : 0;
    gb_sched.next = gb_sched.now + 1;
}

// The sources that run plan their next ticks through gb_sched_due, which
// brings `next` forward to them; the others bring it forward to theirs as
// they are looked at. In the plain order every source is due at every tick
// end. (A source whose tick end has somehow passed runs now rather than
// never.)
void gb_tick_sources() {
    GbSched& s = gb_sched;
    GbCore& c = gb_core;
    const uint32_t t = s.now;
    if (s.plain)
        for (uint32_t& d : s.due) d = t;
    s.next = t + GB_SCHED_NEVER;
    uint32_t ahead = GB_SCHED_NEVER;
    const auto due = [&](uint32_t source) {
        const uint32_t d = s.due[source] - t;
        if (int32_t(d) <= 0) return true;
        if (d < ahead) ahead = d;
        return false;
    };
    if (due(GB_SOURCE_JOYPAD) && gb_joypad_irq_pending()) c.if_reg |= GB_IRQ_JOYPAD;
    if (due(GB_SOURCE_SERIAL) && gb_serial_tick()) c.if_reg |= GB_IRQ_SERIAL;
    if (due(GB_SOURCE_TIMER) && gb_timer_tick()) c.if_reg |= GB_IRQ_TIMER;
    if (due(GB_SOURCE_LCD)) gb_lcd_act();
    if (ahead < s.next - t) s.next = t + ahead;
    if (s.plain) s.next = t + 1;
}

void gb_tick_end() {
    GbSched& s = gb_sched;
    s.now++;
    for (uint32_t& d : s.due) d = s.now;
    s.next = s.now;
    gb_tick_sources();
    gb_core.budget += gb_core.tick_length;
    gb_core.tick_counter--;
}

// DIV counts 16384 times an emulated second (32768 in double speed). TIMA
// counts at most once per tick; what a faster rate gains beyond that count
// is dropped, so the accumulator stays below one count.
int gb_timer_tick() {
    timer_advance(gb_sched_begin(GB_SOURCE_TIMER));
    GbCore& c = gb_core;
    uint8_t* hp = gb_high_page;
    int rc = 0;
    c.div_acc += int32_t(c.speed) * 16384;
    if (c.div_acc >= GB_TICKS_PER_SECOND) {
        c.div_acc -= GB_TICKS_PER_SECOND;
        hp[0x104]++;
    }
    const int32_t step = tima_step();
    if (step) {
        c.tima_acc += step;
        if (c.tima_acc >= GB_TICKS_PER_SECOND) {
            c.tima_acc -= GB_TICKS_PER_SECOND;
            if (c.tima_acc >= GB_TICKS_PER_SECOND) c.tima_acc = GB_TICKS_PER_SECOND - 1;
            if (++hp[0x105] == 0) {
                hp[0x105] = hp[0x106];  // TMA
                rc = -1;
            }
        }
    }
    timer_schedule(step);
    return rc;
}

void gb_timer_reschedule() {
    timer_advance(gb_sched_lag(GB_SOURCE_TIMER));
    timer_schedule(tima_step());
}

// ---------------------------------------------------------------------------
// 0xFE00-0xFFFF. Every write is first stored in the high page; the units
// keep their registers themselves, and their high-page copies are not read.

uint32_t gb_io_read(uint32_t address) {
    if (address < 0xFE00 || address > 0xFFFF) return 0;
    if (address >= 0xFF80) return address == 0xFFFF ? gb_irq_read(address) : gb_high_page[address & 0x1FF];
    if (address < 0xFF00) return gb_video_read(address) & 0xFF;
    if (address == 0xFF00) return gb_p1_read() & 0xFF;
    if (address <= 0xFF02 || address == 0xFF56) return gb_serial_read(address) & 0xFF;
    if (address <= 0xFF0E) return gb_high_page[address & 0x1FF];
    if (address == 0xFF0F) return gb_irq_read(address);
    if (address <= 0xFF3F) return gb_sound_read(address) & 0xFF;
    if (address == 0xFF4D) return gb_key1_read(address);
    if (address <= 0xFF6F) return gb_video_read(address) & 0xFF;
    if (address == 0xFF70) return gb_svbk_read(address) & 0xFF;
    return gb_high_page[address & 0x1FF];
}

void gb_io_write(uint32_t address, uint32_t value) {
    if (address < 0xFE00 || address > 0xFFFF) return;
    value &= 0xFF;
    const bool timer = address >= 0xFF04 && address <= 0xFF07;
    if (timer) timer_advance(gb_sched_lag(GB_SOURCE_TIMER));  // the old rate up to this write
    gb_high_page[address & 0x1FF] = uint8_t(value);
    if (address >= 0xFF80) {
        if (address == 0xFFFF) gb_irq_write(address, value);
    } else if (address < 0xFF00) {
        gb_video_write(address, value);
    } else if (address == 0xFF00) {
        gb_p1_write(address, value);
    } else if (address <= 0xFF02 || address == 0xFF56) {
        gb_serial_write(address, value);
    } else if (address <= 0xFF0E) {
        // DIV, TIMA, TMA and TAC live in the high page only; a write to DIV stores the value.
        if (timer) timer_schedule(tima_step());
    } else if (address == 0xFF0F) {
        gb_irq_write(address, value);
    } else if (address <= 0xFF3F) {
        gb_sound_write(address, value);
    } else if (address == 0xFF4D) {
        gb_key1_write(address, value);
    } else if (address <= 0xFF6F) {
        gb_video_write(address, value);
    } else if (address == 0xFF70) {
        gb_svbk_write(address, value);
    }
}

// ---------------------------------------------------------------------------
// The frame end, from inside the tick end at line 144, tick 2.

// The host's frame may have changed the short-chunk word (the TIMA step)
// or opened or closed the link (the serial port looks at it while idle
// only while it stands).
void gb_host_frame() {
    if (gb_core.model & GB_MODEL_SGB) mach_end_frame(256, 222);
    else mach_end_frame(160, 144);
    gb_timer_reschedule();
    gb_serial_reschedule();
}

void gb_end_frame() {
    gb_host_frame();
    gb_sound_frame();
    gb_rtc_frame();
}

// ---------------------------------------------------------------------------
// Settings: 31-36 memory and clock, 38-42 sound, 43 link; 37 is none.

int gb_get_setting(int id) {
    if (id >= 31 && id <= 36) return gb_mem_get_setting(id);
    if (id >= 38 && id <= 42) return gb_sound_get_setting(id);
    if (id == 43) return gb_link_get_setting(id);
    return 0;
}

void gb_set_setting(int id, int value) {
    if (id >= 31 && id <= 36) gb_mem_set_setting(id, value);
    else if (id >= 38 && id <= 42) gb_sound_set_setting(id, value);
    else if (id == 43) gb_link_set_setting(id, value);
}

// ---------------------------------------------------------------------------
// State file (little-endian):
//   offset   0  "QUOX GAMEBOY State File Version 0.27" (36 bytes, no terminator)
//           36  u32 model (GB_MODEL_* bits, 0-7)
//           40  u32 speed (1 or 2)
//           44  512 bytes: the high page, 0xFE00 to 0xFFFF
//          556  "GAMEBOY CPU", "GAMEBOY Memory", "GAMEBOY Video", "GAMEBOY Sound"
//               and "GAMEBOY Pad" sections, each opening with its tag; the
//               Super Game Boy section adds nothing

namespace {
constexpr char kStateTag[] = "QUOX GAMEBOY State File Version 0.27";
}  // namespace

int gb_save_state() {
    if (!gb_high_page) return -1;
    gb_sched_sync();
    SectionWriter w;
    if (section_begin(&w, kStateTag)) return -1;
    section_u32(&w, gb_core.model);
    section_u32(&w, gb_core.speed);
    section_bytes(&w, gb_high_page, kHighPageSize);
    if (section_end(&w)) return -1;
    if (gb_cpu_save_state() || gb_mem_save_state() || gb_video_save_state() || gb_sound_save_state() ||
        gb_pad_save_state() || sgb_save_state())
        return -1;
    return 0;
}

int gb_load_state() {
    if (!gb_high_page) return -1;
    gb_sched_sync();  // what the state leaves alone goes on from now
    SectionReader r;
    if (section_begin(&r, kStateTag)) return -1;
    uint32_t model, speed;
    uint8_t high[kHighPageSize];
    section_u32(&r, &model);
    section_u32(&r, &speed);
    section_bytes(&r, high, kHighPageSize);
    if (section_end(&r) || model > 7 || (speed != 1 && speed != 2)) return -1;
    gb_core.model = model;
    gb_core.speed = speed;
    gb_core.tick_length = speed == 2 ? 2 * GB_TICK_CLOCKS : GB_TICK_CLOCKS;
    util_memcpy(gb_high_page, high, kHighPageSize);
    const int rc = (gb_cpu_load_state() || gb_mem_load_state() || gb_video_load_state() || gb_sound_load_state() ||
                    gb_pad_load_state() || sgb_load_state())
                       ? -1
                       : 0;
    gb_sched_sync();
    return rc;
}
