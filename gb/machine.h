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

// The tick end: the tick sources joypad, serial, timer, LCD and VBlank in
// that order, then the budget of the next tick.
void gb_tick_end();

// DIV and TIMA, once per tick: -1 when TIMA overflowed.
int gb_timer_tick();

// The end of an emulated frame (called at line 144, tick 2).
void gb_end_frame();
