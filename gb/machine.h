// gb/machine.h - the Game Boy's core record, its page table and the tick
// scheduler, as the units inside the machine see them.
#pragma once

#include <cstdint>

// Model bits of GbCore::model.
enum : uint32_t {
    GB_MODEL_POCKET = 1,  // pocket: the grey base palette, A = 0xFF at reset
    GB_MODEL_COLOR = 2,   // colour hardware
    GB_MODEL_SGB = 4,     // Super Game Boy
};

// Emulated time: a tick is 36 CPU clocks (72 in double speed), 12 ticks a
// line, 154 lines a frame, 60 frames an emulated second.
constexpr int32_t GB_TICK_CLOCKS = 36;
constexpr int32_t GB_TICKS_PER_LINE = 12;
constexpr int32_t GB_TICKS_PER_FRAME = 1848;
constexpr int32_t GB_TICKS_PER_SECOND = 110880;

// Interrupt request bits of IF and IE.
enum : uint8_t {
    GB_IRQ_VBLANK = 0x01,
    GB_IRQ_LCD = 0x02,
    GB_IRQ_TIMER = 0x04,
    GB_IRQ_SERIAL = 0x08,
    GB_IRQ_JOYPAD = 0x10,
};

// The machine core record: model, speed, timer accumulators, the CPU's
// flags and interrupt registers and the tick budget. The flags are kept
// unpacked: flag_c is 0 or 1 (it is added as a number), flag_h and flag_n
// are set when nonzero, and Z is set exactly when zero_result is 0.
struct GbCore {
    uint32_t model;        // GB_MODEL_* bits
    uint32_t speed;        // 1 normal, 2 double speed
    int32_t div_acc;       // DIV accumulator, 0 to 110879
    int32_t tima_acc;      // TIMA accumulator, 0 to 110879
    uint8_t flag_c, flag_h, flag_n, zero_result, overflow, ime_off;
    uint8_t key1;          // KEY1, 0xFF4D
    uint8_t if_reg;        // IF, 0xFF0F
    uint8_t ie_reg;        // IE, 0xFFFF
    int32_t budget;        // CPU clocks left in this tick; the tick ends below 0
    uint16_t tick_counter; // falls by one at every tick end, wrapping
    int32_t tick_length;   // 36, or 72 in double speed
    uint32_t check_irq;    // look at interrupts after this instruction
};

extern GbCore gb_core;

// The sixteen 4 KB pages the CPU sees at 0x0000, 0x1000, ..., 0xF000.
struct GbPageTable {
    uint8_t* page[16];
};

extern GbPageTable gb_pages;

// The 512 bytes behind 0xFE00-0xFFFF (the last 512 bytes of the page at
// 0xF000): every write there is stored first; the timer registers and the
// high RAM live only here. Null while no cartridge is loaded.
extern uint8_t* gb_high_page;

// 0xFE00-0xFFFF, dispatched to the units that own the addresses.
uint32_t gb_io_read(uint32_t address);
void gb_io_write(uint32_t address, uint32_t value);

// The tick scheduler. Most tick ends change nothing but counters: `now`
// counts the tick ends, each tick source keeps the tick end its state stands
// at (`seen`) and the next one at which it has something to do (`due`), and
// only at `next`, the earliest of those, does a tick end run the sources
// that are due. What a source's counters did over the quiet tick ends in
// between is worked out when it is next looked at: a read or write of its
// registers, a state save, its own next tick. A source that runs at a tick
// where it turns out to have nothing to do does exactly what every tick
// would have done, so a `due` may be early, never late.
enum : uint32_t { GB_SOURCE_JOYPAD, GB_SOURCE_SERIAL, GB_SOURCE_TIMER, GB_SOURCE_LCD, GB_SOURCES };

// Far enough for any source that has nothing planned; shorter than the time
// in which `now` could come round to it.
constexpr uint32_t GB_SCHED_NEVER = 1u << 30;

struct GbSched {
    uint32_t now;                // tick ends so far (wrapping)
    uint32_t next;               // the next tick end at which a source is due
    uint32_t seen[GB_SOURCES];   // the tick end each source's state stands at
    uint32_t due[GB_SOURCES];    // the next tick end at which each source acts
    uint32_t plain;              // every source at every tick end (a test aid)
};

extern GbSched gb_sched;

// The tick ends a source has not been brought over yet: up to the current
// one, or up to the one before it while the current tick end is running the
// sources and has this one still to come. The source counts as brought
// over them from here on.
inline uint32_t gb_sched_lag(uint32_t source) {
    GbSched& s = gb_sched;
    const uint32_t target = s.now - (int32_t(s.due[source] - s.now) <= 0 ? 1u : 0u);
    const uint32_t n = target - s.seen[source];
    s.seen[source] = target;
    return int32_t(n) > 0 ? n : 0;
}

// A source's own tick: the quiet tick ends before it (returned), after which
// its state counts as standing at the current tick end.
inline uint32_t gb_sched_begin(uint32_t source) {
    GbSched& s = gb_sched;
    const uint32_t n = gb_sched_lag(source);
    s.seen[source] = s.now;
    s.due[source] = s.now + GB_SCHED_NEVER;
    return n;
}

// The source acts again `ticks` tick ends after the one its state stands at.
inline void gb_sched_due(uint32_t source, uint32_t ticks) {
    GbSched& s = gb_sched;
    if (ticks < 1) ticks = 1;
    if (ticks > GB_SCHED_NEVER) ticks = GB_SCHED_NEVER;
    s.due[source] = s.seen[source] + ticks;
    if (s.due[source] - s.now < s.next - s.now) s.next = s.due[source];
}

// Every source brought up to now and planned anew from its state.
void gb_sched_sync();
// The sources' states start at now (machine init; gb_sched_sync plans them).
void gb_sched_restart();
// Test aid: with `on` every source runs at every tick end, as if none were
// ever quiet.
void gb_sched_set_plain(int on);

// The sources that are due at this tick end, in the order joypad, serial,
// timer, LCD, VBlank, each setting its IF bit when it requests its
// interrupt.
void gb_tick_sources();

// The tick end with every source run, whether due or not. The CPU's run
// loop makes its own: the count, the sources only when one is due
// (`now` has reached `next`), then the budget of the next tick.
void gb_tick_end();

// DIV and TIMA, once per tick: -1 when TIMA overflowed.
int gb_timer_tick();
// The timer brought up to now and planned anew (after a change of speed, of
// the short-chunk word or of TAC).
void gb_timer_reschedule();

// The end of an emulated frame (called at line 144, tick 2): the host's
// frame, then the sound and clock frames.
void gb_end_frame();
// The host's frame alone (presentation, sound, pads, requests), also given
// when a program cuts its frames short without end (from the LCD's tick).
void gb_host_frame();
