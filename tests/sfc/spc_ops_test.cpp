// tests/sfc/spc_ops_test.cpp - the SPC700's instructions, one table per group:
// each case runs one instruction at $0400 and checks the registers, the
// flags as a PSW image (N 80, V 40, P 20, IB 10, H 08, Z 02, C 01), memory,
// the cycles charged and the next PC.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sfc/sound_unit.h"
#include "sfc/spc.h"

namespace {

// The registers and the PSW image before or after one instruction. A row names just the fields
// that differ from these defaults, so in an expected state a field left out means the default, not
// "unchanged": "MOV A,Y" starts with A = 1 and expects A = 0 without saying so.
struct Cpu {
    // The stack lies in page 1, so with this SP the first push lands at $01EF and leaves SP at
    // $EE. The stack rows write those addresses out, so a new default here means new addresses
    // there.
    int a = 0, x = 0, y = 0, sp = 0xEF, psw = 0;
};

// One byte of sound RAM. A 16-bit pointer or word takes two entries, the low byte at the lower
// address: {0x22, 0x00}, {0x23, 0x30} is a pointer to $3000.
struct Mem {
    uint16_t address;
    uint8_t value;
};

// The tables fill this by position, so the order of the fields is the order of the braces in each
// row. A field added in the middle would shift every value after it; one added at the end with a
// default leaves the rows as they are.
struct OpCase {
    const char* what;
    // Exactly one instruction with its operands, since the size also serves as the instruction's
    // length when the next PC is checked.
    std::vector<uint8_t> code;
    Cpu in;
    // Many rows also plant a different value at the address a wrong calculation would reach. "MOV
    // A,dp+X wraps in the page" has 5 at $10 and 6 at $0110, so a missing wrap shows up in A.
    std::vector<Mem> before;
    Cpu out;
    // Just the bytes listed here are compared; a stray store elsewhere goes unnoticed. A source
    // byte that must survive is therefore listed again, as $10 is in "OR dp,dp".
    std::vector<Mem> after;
    // In SPC700 cycles, with the two extra cycles of a taken branch included. The run loop counts
    // in smaller units, 68 to the cycle, so a 2-cycle NOP is 136 units.
    int cycles;
    // Rows that jump or take a branch give the absolute address. No real PC is negative, so -1
    // cannot be mistaken for one.
    int pc = -1;   // -1: the instruction after this one
};

// The branch targets and the pushed return addresses in the tables are worked out from this
// address: $0400 + 2 + 5 gives the $0407 of "BNE taken". It also keeps the code clear of page 0,
// where a fetch from the I/O page has side effects, and of the stack in page 1.
constexpr uint16_t kCode = 0x0400;

// Sets up each row on a new sound unit, runs one instruction and compares the result. The checks
// are EXPECTs, so one wrong register does not hide the other differences of the row or stop the
// rows after it.
void run_cases(const std::vector<OpCase>& cases) {
    for (const OpCase& c : cases) {
        // The rows share the EXPECT lines below, so a failure can be told apart by this name
        // alone.
        SCOPED_TRACE(c.what);
        // Made anew for each row so that memory, flags and timers left by one instruction cannot
        // reach the next. It has to come before the other steps, because bringing the unit up sets
        // PC to the boot image at $FFC0.
        SoundUnit unit;
        // Also takes the boot image out of $FFC0-$FFFF, which the TCALL and BRK rows need for
        // vectors of their own.
        spc_start_at(kCode);
        poke(kCode, c.code);
        // Written straight into the RAM array, past the sound CPU's access rules, so setting up a
        // byte triggers no I/O. The code is already in place by now: an entry from $0400 on would
        // overwrite the instruction under test.
        for (const Mem& m : c.before) sound_ram()[m.address] = m.value;
        SpcRegs* r = spc_regs();
        r->a = uint8_t(c.in.a);
        r->x = uint8_t(c.in.x);
        r->y = uint8_t(c.in.y);
        r->sp = uint8_t(c.in.sp);
        // The flags live apart from the registers, one field each except N and Z, which share a
        // byte. A row cannot start with both set: 0x82 would be stored as $80, which is N without
        // Z.
        spc_set_flags(uint8_t(c.in.psw));
        // The instruction runs inside this check, so the comparisons below must stay after it. A
        // budget of 1 is spent by any single instruction: for 4 cycles spc_run(1) returns 1 - 272
        // = -271, and spc_step() turns that back into 272 = 4 * 68.
        EXPECT_EQ(spc_step(), c.cycles * SPC_CYCLE_UNITS);
        // Without an address in the row, PC must have moved by the length of the code: a 3-byte
        // instruction ends at $0403.
        EXPECT_EQ(spc_get_pc(), c.pc < 0 ? int(kCode + c.code.size()) : c.pc);
        EXPECT_EQ(spc_get_a(), c.out.a);
        EXPECT_EQ(spc_get_x(), c.out.x);
        EXPECT_EQ(spc_get_y(), c.out.y);
        EXPECT_EQ(spc_get_sp(), c.out.sp);
        // The whole image is compared, so a flag the instruction should have left alone counts as
        // much as one it sets.
        EXPECT_EQ(spc_get_psw(), c.out.psw);
        // The address is printed in decimal: $01EF appears as 495.
        for (const Mem& m : c.after) EXPECT_EQ(sound_ram()[m.address], m.value) << "at " << m.address;
    }
}

// Besides N and Z, these rows pin down where each addressing mode wraps. An indexed direct page
// address stays in its page ($F0 + $20 reads $10), while an absolute one wraps at 64K ($FFFF + 2
// reads $0001).
TEST(SpcOps, LoadsSetNzFromTheValue) {
    // A pointer's second byte does not wrap in the page: with the pointer at $FF its high byte
    // comes from $0100, not from $00. Y is added to the full 16-bit pointer, so $30F0 + $10 reads
    // $3100. With P set the direct page is page 1, and $10 means $0110.
    run_cases({
        {"MOV A,#imm", {0xE8, 0x42}, {}, {}, {.a = 0x42}, {}, 2},
        {"MOV A,#0 sets Z", {0xE8, 0x00}, {.a = 5}, {}, {.a = 0, .psw = 0x02}, {}, 2},
        {"MOV A,#$80 sets N", {0xE8, 0x80}, {}, {}, {.a = 0x80, .psw = 0x80}, {}, 2},
        {"MOV A,dp", {0xE4, 0x10}, {}, {{0x10, 0x99}}, {.a = 0x99, .psw = 0x80}, {}, 3},
        {"MOV A,dp in page 1", {0xE4, 0x10}, {.psw = 0x20}, {{0x110, 0x7F}, {0x10, 1}}, {.a = 0x7F, .psw = 0x20}, {}, 3},
        {"MOV A,dp+X wraps in the page", {0xF4, 0xF0}, {.x = 0x20}, {{0x10, 5}, {0x110, 6}}, {.a = 5, .x = 0x20}, {}, 4},
        {"MOV A,abs", {0xE5, 0x34, 0x12}, {}, {{0x1234, 1}}, {.a = 1}, {}, 4},
        {"MOV A,abs+X wraps at $FFFF", {0xF5, 0xFF, 0xFF}, {.x = 2}, {{0x0001, 0x33}}, {.a = 0x33, .x = 2}, {}, 5},
        {"MOV A,abs+Y", {0xF6, 0x00, 0x30}, {.y = 5}, {{0x3005, 7}}, {.a = 7, .y = 5}, {}, 5},
        {"MOV A,(X)", {0xE6}, {.x = 0x12}, {{0x12, 0xAB}}, {.a = 0xAB, .x = 0x12, .psw = 0x80}, {}, 3},
        {"MOV A,[dp+X]", {0xE7, 0x20}, {.x = 2}, {{0x22, 0x00}, {0x23, 0x30}, {0x3000, 0x44}}, {.a = 0x44, .x = 2}, {}, 6},
        {"MOV A,[dp+X] at $FF takes the pointer's high byte from $0100", {0xE7, 0xFF}, {},
         {{0xFF, 0x00}, {0x100, 0x31}, {0x00, 0x77}, {0x3100, 0x55}}, {.a = 0x55}, {}, 6},
        {"MOV A,[dp]+Y", {0xF7, 0x20}, {.y = 0x10}, {{0x20, 0xF0}, {0x21, 0x30}, {0x3100, 0x66}}, {.a = 0x66, .y = 0x10}, {}, 6},
        {"MOV A,(X)+", {0xBF}, {.x = 0x30}, {{0x30, 9}}, {.a = 9, .x = 0x31}, {}, 4},
        {"MOV X,#imm", {0xCD, 0x80}, {}, {}, {.x = 0x80, .psw = 0x80}, {}, 2},
        {"MOV Y,#imm", {0x8D, 0x00}, {.y = 3}, {}, {.y = 0, .psw = 0x02}, {}, 2},
        {"MOV X,dp", {0xF8, 0x10}, {}, {{0x10, 0x21}}, {.x = 0x21}, {}, 3},
        {"MOV X,dp+Y", {0xF9, 0x10}, {.y = 1}, {{0x11, 0x22}}, {.x = 0x22, .y = 1}, {}, 4},
        {"MOV X,abs", {0xE9, 0x00, 0x30}, {}, {{0x3000, 0x23}}, {.x = 0x23}, {}, 4},
        {"MOV Y,dp", {0xEB, 0x10}, {}, {{0x10, 0x24}}, {.y = 0x24}, {}, 3},
        {"MOV Y,dp+X", {0xFB, 0x10}, {.x = 1}, {{0x11, 0x25}}, {.x = 1, .y = 0x25}, {}, 4},
        {"MOV Y,abs", {0xEC, 0x00, 0x30}, {}, {{0x3000, 0x26}}, {.y = 0x26}, {}, 4},
        {"MOV A,X", {0x7D}, {.x = 0x81}, {}, {.a = 0x81, .x = 0x81, .psw = 0x80}, {}, 2},
        {"MOV A,Y", {0xDD}, {.a = 1}, {}, {.psw = 0x02}, {}, 2},
        {"MOV X,A", {0x5D}, {.a = 7}, {}, {.a = 7, .x = 7}, {}, 2},
        {"MOV Y,A", {0xFD}, {.a = 7}, {}, {.a = 7, .y = 7}, {}, 2},
        {"MOV X,SP", {0x9D}, {}, {}, {.x = 0xEF, .psw = 0x80}, {}, 2},
        {"MOV SP,X leaves the flags", {0xBD}, {.psw = 0x80}, {}, {.sp = 0, .psw = 0x80}, {}, 2},
    });
}

// The first row carries the flag check: it starts with N and C set and stores $5A, which would
// clear N if stores touched the flags. The other rows start with the flags clear and store values
// from 1 to $7F, which would leave N and Z clear either way.
TEST(SpcOps, StoresLeaveTheFlags) {
    // In the two-operand forms the source comes first in the code and the destination last, the
    // reverse of the written order: FA 10 20 copies $10 to $20.
    run_cases({
        {"MOV dp,A", {0xC4, 0x10}, {.a = 0x5A, .psw = 0x81}, {}, {.a = 0x5A, .psw = 0x81}, {{0x10, 0x5A}}, 4},
        {"MOV dp+X,A", {0xD4, 0xF0}, {.a = 1, .x = 0x20}, {}, {.a = 1, .x = 0x20}, {{0x10, 1}}, 5},
        {"MOV abs,A", {0xC5, 0x34, 0x12}, {.a = 2}, {}, {.a = 2}, {{0x1234, 2}}, 5},
        {"MOV abs+X,A wraps at $FFFF", {0xD5, 0xFF, 0xFF}, {.a = 3, .x = 1}, {}, {.a = 3, .x = 1}, {{0x0000, 3}}, 6},
        {"MOV abs+Y,A", {0xD6, 0x00, 0x30}, {.a = 4, .y = 5}, {}, {.a = 4, .y = 5}, {{0x3005, 4}}, 6},
        {"MOV (X),A", {0xC6}, {.a = 5, .x = 0x40}, {}, {.a = 5, .x = 0x40}, {{0x40, 5}}, 4},
        {"MOV [dp+X],A", {0xC7, 0x20}, {.a = 6, .x = 2}, {{0x22, 0x10}, {0x23, 0x30}}, {.a = 6, .x = 2}, {{0x3010, 6}}, 7},
        {"MOV [dp]+Y,A", {0xD7, 0x20}, {.a = 7, .y = 2}, {{0x20, 0x10}, {0x21, 0x30}}, {.a = 7, .y = 2}, {{0x3012, 7}}, 7},
        {"MOV (X)+,A", {0xAF}, {.a = 8, .x = 0x40}, {}, {.a = 8, .x = 0x41}, {{0x40, 8}}, 4},
        {"MOV dp,X", {0xD8, 0x10}, {.x = 9}, {}, {.x = 9}, {{0x10, 9}}, 4},
        {"MOV dp+Y,X", {0xD9, 0x10}, {.x = 9, .y = 1}, {}, {.x = 9, .y = 1}, {{0x11, 9}}, 5},
        {"MOV abs,X", {0xC9, 0x00, 0x30}, {.x = 9}, {}, {.x = 9}, {{0x3000, 9}}, 5},
        {"MOV dp,Y", {0xCB, 0x10}, {.y = 10}, {}, {.y = 10}, {{0x10, 10}}, 4},
        {"MOV dp+X,Y", {0xDB, 0x10}, {.x = 1, .y = 10}, {}, {.x = 1, .y = 10}, {{0x11, 10}}, 5},
        {"MOV abs,Y", {0xCC, 0x00, 0x30}, {.y = 11}, {}, {.y = 11}, {{0x3000, 11}}, 5},
        {"MOV dp,dp: the source byte first", {0xFA, 0x10, 0x20}, {}, {{0x10, 0x5C}}, {}, {{0x20, 0x5C}, {0x10, 0x5C}}, 5},
        {"MOV dp,#imm: the immediate first", {0x8F, 0x77, 0x20}, {}, {}, {}, {{0x20, 0x77}}, 5},
    });
}

// After a compare or a subtraction C means "no borrow", so equal operands give Z and C, 0x03. H
// follows the same sense in SBC: 5 - 3 sets it, while $10 - 1 borrows from the high nibble and
// leaves it clear.
TEST(SpcOps, LogicCompareAndArithmetic) {
    // Expected flags are sums of the PSW bits: $7F + 1 = $80 sets N, V and H, 80 + 40 + 08 = C8.
    // CMP leaves V alone where SBC sets it: $80 against 1 gives 0x01 for CMP and 0x41 for SBC. In
    // the dp,dp forms the destination is the left operand, so 5 compared with 6 gives N and no C.
    run_cases({
        {"OR A,#imm", {0x08, 0x0F}, {.a = 0xF0}, {}, {.a = 0xFF, .psw = 0x80}, {}, 2},
        {"AND A,#imm to zero", {0x28, 0x0F}, {.a = 0xF0}, {}, {.a = 0, .psw = 0x02}, {}, 2},
        {"EOR A,#imm", {0x48, 0xFF}, {.a = 0x0F}, {}, {.a = 0xF0, .psw = 0x80}, {}, 2},
        {"OR A,dp", {0x04, 0x10}, {.a = 1}, {{0x10, 2}}, {.a = 3}, {}, 3},
        {"AND A,abs", {0x25, 0x00, 0x30}, {.a = 0xFF}, {{0x3000, 0x3C}}, {.a = 0x3C}, {}, 4},
        {"EOR A,(X)", {0x46}, {.a = 0xFF, .x = 0x10}, {{0x10, 0xFF}}, {.a = 0, .x = 0x10, .psw = 0x02}, {}, 3},
        {"OR A,[dp+X]", {0x07, 0x20}, {.a = 1}, {{0x20, 0}, {0x21, 0x30}, {0x3000, 0x80}}, {.a = 0x81, .psw = 0x80}, {}, 6},
        {"AND A,dp+X", {0x34, 0x10}, {.a = 0x0F, .x = 1}, {{0x11, 3}}, {.a = 3, .x = 1}, {}, 4},
        {"EOR A,abs+X", {0x55, 0x00, 0x30}, {.a = 1, .x = 1}, {{0x3001, 3}}, {.a = 2, .x = 1}, {}, 5},
        {"OR A,abs+Y", {0x16, 0x00, 0x30}, {.y = 2}, {{0x3002, 4}}, {.a = 4, .y = 2}, {}, 5},
        {"AND A,[dp]+Y", {0x37, 0x20}, {.a = 0xFF, .y = 1}, {{0x20, 0}, {0x21, 0x30}, {0x3001, 0x12}}, {.a = 0x12, .y = 1}, {}, 6},
        {"ADC A,dp+X", {0x94, 0x10}, {.a = 1, .x = 1}, {{0x11, 1}}, {.a = 2, .x = 1}, {}, 4},
        {"CMP A,#imm equal: Z and C", {0x68, 0x10}, {.a = 0x10}, {}, {.a = 0x10, .psw = 0x03}, {}, 2},
        {"CMP A,#imm below: N and no C", {0x68, 0x20}, {.a = 0x10}, {}, {.a = 0x10, .psw = 0x80}, {}, 2},
        {"CMP A,#imm is unsigned", {0x68, 0x01}, {.a = 0x80}, {}, {.a = 0x80, .psw = 0x01}, {}, 2},
        {"ADC into the sign bit: V and H", {0x88, 0x01}, {.a = 0x7F}, {}, {.a = 0x80, .psw = 0xC8}, {}, 2},
        {"ADC carries out to zero", {0x88, 0x01}, {.a = 0xFF}, {}, {.a = 0, .psw = 0x0B}, {}, 2},
        {"ADC adds the carry", {0x88, 0x01}, {.a = 0x0E, .psw = 0x01}, {}, {.a = 0x10, .psw = 0x08}, {}, 2},
        {"SBC without a borrow", {0xA8, 0x01}, {.a = 0x10, .psw = 0x01}, {}, {.a = 0x0F, .psw = 0x01}, {}, 2},
        {"SBC overflows", {0xA8, 0x01}, {.a = 0x80, .psw = 0x01}, {}, {.a = 0x7F, .psw = 0x41}, {}, 2},
        {"SBC borrows", {0xA8, 0x01}, {.a = 0x00, .psw = 0x01}, {}, {.a = 0xFF, .psw = 0x80}, {}, 2},
        {"OR dp,dp: the source byte first", {0x09, 0x10, 0x20}, {}, {{0x10, 0x0F}, {0x20, 0xF0}}, {.psw = 0x80},
         {{0x20, 0xFF}, {0x10, 0x0F}}, 6},
        {"CMP dp,dp compares the destination with the source", {0x69, 0x10, 0x20}, {}, {{0x10, 6}, {0x20, 5}},
         {.psw = 0x80}, {{0x20, 5}, {0x10, 6}}, 6},
        {"ADC dp,#imm", {0x98, 0x05, 0x20}, {}, {{0x20, 0x10}}, {}, {{0x20, 0x15}}, 5},
        {"CMP dp,#imm", {0x78, 0x05, 0x20}, {}, {{0x20, 5}}, {.psw = 0x03}, {{0x20, 5}}, 5},
        {"OR (X),(Y)", {0x19}, {.x = 0x20, .y = 0x21}, {{0x20, 1}, {0x21, 2}}, {.x = 0x20, .y = 0x21}, {{0x20, 3}}, 5},
        {"SBC (X),(Y)", {0xB9}, {.x = 0x20, .y = 0x21, .psw = 0x01}, {{0x20, 5}, {0x21, 3}},
         {.x = 0x20, .y = 0x21, .psw = 0x09}, {{0x20, 2}}, 5},
        {"CMP X,#imm", {0xC8, 0x10}, {.x = 0x10}, {}, {.x = 0x10, .psw = 0x03}, {}, 2},
        {"CMP X,dp", {0x3E, 0x10}, {.x = 1}, {{0x10, 2}}, {.x = 1, .psw = 0x80}, {}, 3},
        {"CMP X,abs", {0x1E, 0x00, 0x30}, {.x = 3}, {{0x3000, 2}}, {.x = 3, .psw = 0x01}, {}, 4},
        {"CMP Y,#imm", {0xAD, 0x10}, {.y = 0x11}, {}, {.y = 0x11, .psw = 0x01}, {}, 2},
        {"CMP Y,dp", {0x7E, 0x10}, {}, {{0x10, 0}}, {.psw = 0x03}, {}, 3},
        {"CMP Y,abs", {0x5E, 0x00, 0x30}, {}, {{0x3000, 1}}, {.psw = 0x80}, {}, 4},
    });
}

// Shifts and rotates put the bit that drops out into C, and rotates take the old C in at the other
// end: ROR of $01 with C set gives $80 and C again, 0x81. INC and DEC set N and Z but keep C, so
// $FF + 1 with C set ends as 0x03.
TEST(SpcOps, ShiftsRotatesIncrements) {
    run_cases({
        {"ASL A", {0x1C}, {.a = 0x81}, {}, {.a = 0x02, .psw = 0x01}, {}, 2},
        {"ROL A takes C in", {0x3C}, {.a = 0x80, .psw = 0x01}, {}, {.a = 0x01, .psw = 0x01}, {}, 2},
        {"LSR A", {0x5C}, {.a = 0x01}, {}, {.a = 0, .psw = 0x03}, {}, 2},
        {"ROR A takes C in", {0x7C}, {.a = 0x01, .psw = 0x01}, {}, {.a = 0x80, .psw = 0x81}, {}, 2},
        {"ASL dp", {0x0B, 0x10}, {}, {{0x10, 0x40}}, {.psw = 0x80}, {{0x10, 0x80}}, 4},
        {"ROL dp+X", {0x3B, 0x10}, {.x = 1}, {{0x11, 0x80}}, {.x = 1, .psw = 0x03}, {{0x11, 0}}, 5},
        {"LSR abs", {0x4C, 0x00, 0x30}, {}, {{0x3000, 2}}, {}, {{0x3000, 1}}, 5},
        {"ROR dp", {0x6B, 0x10}, {.psw = 0x01}, {{0x10, 0}}, {.psw = 0x80}, {{0x10, 0x80}}, 4},
        {"ASL dp+X", {0x1B, 0x10}, {.x = 2}, {{0x12, 1}}, {.x = 2}, {{0x12, 2}}, 5},
        {"ASL abs", {0x0C, 0x00, 0x30}, {}, {{0x3000, 0xC0}}, {.psw = 0x81}, {{0x3000, 0x80}}, 5},
        {"INC A wraps and leaves C", {0xBC}, {.a = 0xFF, .psw = 0x01}, {}, {.a = 0, .psw = 0x03}, {}, 2},
        {"DEC A", {0x9C}, {}, {}, {.a = 0xFF, .psw = 0x80}, {}, 2},
        {"INC X", {0x3D}, {.x = 1}, {}, {.x = 2}, {}, 2},
        {"DEC X", {0x1D}, {.x = 1}, {}, {.x = 0, .psw = 0x02}, {}, 2},
        {"INC Y", {0xFC}, {.y = 0x7F}, {}, {.y = 0x80, .psw = 0x80}, {}, 2},
        {"DEC Y", {0xDC}, {.y = 2}, {}, {.y = 1}, {}, 2},
        {"INC dp", {0xAB, 0x10}, {}, {{0x10, 0xFF}}, {.psw = 0x02}, {{0x10, 0}}, 4},
        {"DEC dp", {0x8B, 0x10}, {}, {{0x10, 1}}, {.psw = 0x02}, {{0x10, 0}}, 4},
        {"INC dp+X", {0xBB, 0x10}, {.x = 1}, {{0x11, 1}}, {.x = 1}, {{0x11, 2}}, 5},
        {"DEC dp+X", {0x9B, 0x10}, {.x = 1}, {{0x11, 1}}, {.x = 1, .psw = 0x02}, {{0x11, 0}}, 5},
        {"INC abs", {0xAC, 0x00, 0x30}, {}, {{0x3000, 0x7F}}, {.psw = 0x80}, {{0x3000, 0x80}}, 5},
        {"DEC abs", {0x8C, 0x00, 0x30}, {}, {{0x3000, 0}}, {.psw = 0x80}, {{0x3000, 0xFF}}, 5},
    });
}

// Y is the high byte and A the low byte. Z and N come from the whole 16 bits, so INCW from $00FF
// to $0100 is not zero although its low byte is, and $52 * 2 = $00A4 does not set N although A has
// bit 7 set.
TEST(SpcOps, WordMultiplyAndDivide) {
    // ADDW and SUBW take no carry in: $8000 - 1 with C clear gives $7FFF, with no further borrow.
    // DIV leaves the quotient in A and the remainder in Y: $0100 / 3 is $55, remainder 1. Dividing
    // by zero gives $FF in both, sets V and leaves N and Z, so 0x02 becomes 0x42.
    run_cases({
        {"MOVW YA,dp", {0xBA, 0x10}, {}, {{0x10, 0x34}, {0x11, 0x12}}, {.a = 0x34, .y = 0x12}, {}, 5},
        {"MOVW YA,dp: not Z for $0100", {0xBA, 0x10}, {}, {{0x10, 0}, {0x11, 1}}, {.y = 1}, {}, 5},
        {"MOVW YA,dp: Z for zero", {0xBA, 0x10}, {.a = 1}, {{0x10, 0}, {0x11, 0}}, {.psw = 0x02}, {}, 5},
        {"MOVW YA,dp: N from bit 15", {0xBA, 0x10}, {}, {{0x10, 0xFF}, {0x11, 0x80}}, {.a = 0xFF, .y = 0x80, .psw = 0x80}, {}, 5},
        {"MOVW YA,dp at $FF in page 1 ends in $0200", {0xBA, 0xFF}, {.psw = 0x20}, {{0x1FF, 0xCD}, {0x200, 0xAB}, {0x100, 0x11}},
         {.a = 0xCD, .y = 0xAB, .psw = 0xA0}, {}, 5},
        {"MOVW YA,dp at $FF in page 0 ends in $0100", {0xBA, 0xFF}, {}, {{0xFF, 0x11}, {0x100, 0x22}, {0x00, 0x33}},
         {.a = 0x11, .y = 0x22}, {}, 5},
        {"MOVW dp,YA", {0xDA, 0x10}, {.a = 0x34, .y = 0x12, .psw = 0x02}, {}, {.a = 0x34, .y = 0x12, .psw = 0x02},
         {{0x10, 0x34}, {0x11, 0x12}}, 4},
        {"INCW carries into the high byte", {0x3A, 0x10}, {}, {{0x10, 0xFF}, {0x11, 0}}, {}, {{0x10, 0}, {0x11, 1}}, 6},
        {"INCW to zero", {0x3A, 0x10}, {}, {{0x10, 0xFF}, {0x11, 0xFF}}, {.psw = 0x02}, {{0x10, 0}, {0x11, 0}}, 6},
        {"DECW below zero", {0x1A, 0x10}, {}, {{0x10, 0}, {0x11, 0}}, {.psw = 0x80}, {{0x10, 0xFF}, {0x11, 0xFF}}, 6},
        {"CMPW equal", {0x5A, 0x10}, {.a = 0x34, .y = 0x12}, {{0x10, 0x34}, {0x11, 0x12}}, {.a = 0x34, .y = 0x12, .psw = 0x03}, {}, 4},
        {"CMPW below", {0x5A, 0x10}, {.a = 0x34, .y = 0x12}, {{0x10, 0x35}, {0x11, 0x12}}, {.a = 0x34, .y = 0x12, .psw = 0x80}, {}, 4},
        {"ADDW overflows into the sign and keeps H", {0x7A, 0x10}, {.y = 0x70, .psw = 0x08}, {{0x10, 0}, {0x11, 0x70}},
         {.y = 0xE0, .psw = 0xC8}, {}, 5},
        {"ADDW carries out to zero", {0x7A, 0x10}, {.y = 0x80}, {{0x10, 0}, {0x11, 0x80}}, {.psw = 0x43}, {}, 5},
        {"SUBW borrows", {0x9A, 0x10}, {.psw = 0x01}, {{0x10, 1}, {0x11, 0}}, {.a = 0xFF, .y = 0xFF, .psw = 0x80}, {}, 5},
        {"SUBW overflows", {0x9A, 0x10}, {.y = 0x80}, {{0x10, 1}, {0x11, 0}}, {.a = 0xFF, .y = 0x7F, .psw = 0x41}, {}, 5},
        {"MUL to zero", {0xCF}, {.a = 0x52}, {}, {.psw = 0x02}, {}, 9},
        {"MUL: Z from the whole product", {0xCF}, {.a = 0x52, .y = 2}, {}, {.a = 0xA4}, {}, 9},
        {"DIV by zero keeps N and Z", {0x9E}, {.a = 0x34, .y = 0x12, .psw = 0x02}, {}, {.a = 0xFF, .y = 0xFF, .psw = 0x42}, {}, 18},
        {"DIV keeps the quotient's low byte", {0x9E}, {.a = 0xFF, .x = 1, .y = 0xFF}, {}, {.a = 0xFF, .x = 1, .psw = 0x80}, {}, 18},
        {"DIV", {0x9E}, {.x = 3, .y = 1}, {}, {.a = 0x55, .x = 3, .y = 1}, {}, 18},
        {"DIV clears V", {0x9E}, {.a = 10, .x = 5, .psw = 0x40}, {}, {.a = 2, .x = 5}, {}, 18},
    });
}

// DAA and DAS leave N and Z as they were, unlike XCN: $9A + $66 wraps to $00 with C and H set but
// no Z, and $45 - $60 gives $E5 without N. DAS subtracts $60 when C is clear and 6 when H is
// clear, so $10 with C alone becomes $0A.
TEST(SpcOps, DecimalAdjustAndNibbleExchange) {
    run_cases({
        {"DAA adjusts the low nibble", {0xDF}, {.a = 0x0A}, {}, {.a = 0x10, .psw = 0x08}, {}, 3},
        {"DAA carries out and leaves NZ", {0xDF}, {.a = 0x9A}, {}, {.a = 0x00, .psw = 0x09}, {}, 3},
        {"DAA with C adds $60", {0xDF}, {.a = 0x00, .psw = 0x01}, {}, {.a = 0x60, .psw = 0x01}, {}, 3},
        {"DAS without a borrow", {0xBE}, {.a = 0x45, .psw = 0x09}, {}, {.a = 0x45, .psw = 0x09}, {}, 3},
        {"DAS with a borrow", {0xBE}, {.a = 0x45, .psw = 0x08}, {}, {.a = 0xE5, .psw = 0x08}, {}, 3},
        {"DAS without H", {0xBE}, {.a = 0x10, .psw = 0x01}, {}, {.a = 0x0A, .psw = 0x01}, {}, 3},
        {"XCN", {0x9F}, {.a = 0x12}, {}, {.a = 0x21}, {}, 5},
        {"XCN to N", {0x9F}, {.a = 0x08}, {}, {.a = 0x80, .psw = 0x80}, {}, 5},
    });
}

// SET1, CLR1, BBS and BBC carry the bit number in the top three bits of the opcode, so $B2 clears
// bit 5. The branch rows that are not taken set every bit but the tested one ($FE, $EF), so a test
// of the wrong bit would branch. Targets count from the end of the three bytes: $0403 - 3 = $0400.
TEST(SpcOps, BitInstructions) {
    // mem.bit $7000: address $1000, bit 3.
    run_cases({
        {"SET1 dp.0", {0x02, 0x10}, {}, {{0x10, 0}}, {}, {{0x10, 0x01}}, 4},
        {"SET1 dp.7", {0xE2, 0x10}, {}, {{0x10, 0x01}}, {}, {{0x10, 0x81}}, 4},
        {"CLR1 dp.0", {0x12, 0x10}, {}, {{0x10, 0xFF}}, {}, {{0x10, 0xFE}}, 4},
        {"CLR1 dp.5", {0xB2, 0x10}, {}, {{0x10, 0xFF}}, {}, {{0x10, 0xDF}}, 4},
        {"BBS dp.0 taken", {0x03, 0x10, 0x05}, {}, {{0x10, 0x01}}, {}, {}, 7, 0x0408},
        {"BBS dp.0 not taken", {0x03, 0x10, 0x05}, {}, {{0x10, 0xFE}}, {}, {}, 5},
        {"BBC dp.7 taken backwards", {0xF3, 0x10, 0xFD}, {}, {{0x10, 0x7F}}, {}, {}, 7, 0x0400},
        {"BBS dp.4 not taken", {0x83, 0x10, 0x05}, {}, {{0x10, 0xEF}}, {}, {}, 5},
        {"TSET1: Z from A AND the old byte", {0x0E, 0x00, 0x30}, {.a = 0x0F}, {{0x3000, 0xF0}}, {.a = 0x0F, .psw = 0x02},
         {{0x3000, 0xFF}}, 6},
        {"TCLR1", {0x4E, 0x00, 0x30}, {.a = 0x0F}, {{0x3000, 0xFF}}, {.a = 0x0F}, {{0x3000, 0xF0}}, 6},
        {"OR1 C,mem.bit", {0x0A, 0x00, 0x70}, {}, {{0x1000, 0x08}}, {.psw = 0x01}, {}, 5},
        {"OR1 C,/mem.bit", {0x2A, 0x00, 0x70}, {}, {{0x1000, 0x08}}, {}, {}, 5},
        {"AND1 C,mem.bit", {0x4A, 0x00, 0x70}, {.psw = 0x01}, {{0x1000, 0x08}}, {.psw = 0x01}, {}, 4},
        {"AND1 C,/mem.bit", {0x6A, 0x00, 0x70}, {.psw = 0x01}, {{0x1000, 0x08}}, {}, {}, 4},
        {"EOR1 C,mem.bit", {0x8A, 0x00, 0x70}, {.psw = 0x01}, {{0x1000, 0x08}}, {}, {}, 5},
        {"MOV1 C,mem.bit", {0xAA, 0x00, 0x70}, {}, {{0x1000, 0x08}}, {.psw = 0x01}, {}, 4},
        {"MOV1 C,mem.bit: bit 7 of $1FFF", {0xAA, 0xFF, 0xFF}, {}, {{0x1FFF, 0x80}}, {.psw = 0x01}, {}, 4},
        {"MOV1 mem.bit,C sets", {0xCA, 0x00, 0x70}, {.psw = 0x01}, {{0x1000, 0}}, {.psw = 0x01}, {{0x1000, 0x08}}, 6},
        {"MOV1 mem.bit,C clears", {0xCA, 0x00, 0x70}, {}, {{0x1000, 0xFF}}, {}, {{0x1000, 0xF7}}, 6},
        {"NOT1 mem.bit", {0xEA, 0x00, 0x70}, {}, {{0x1000, 0x08}}, {}, {{0x1000, 0}}, 5},
    });
}

// The offset is signed and counts from the following instruction: $80 is -128, so BRA goes to
// $0402 - $80 = $0382. CBNE and DBNZ leave the flags: DBNZ reaching zero and CBNE finding equal
// values both end with Z still clear.
TEST(SpcOps, BranchesPayTwoCyclesWhenTaken) {
    run_cases({
        {"BNE taken", {0xD0, 0x05}, {}, {}, {}, {}, 4, 0x0407},
        {"BNE not taken", {0xD0, 0x05}, {.psw = 0x02}, {}, {.psw = 0x02}, {}, 2},
        {"BEQ taken backwards", {0xF0, 0xFE}, {.psw = 0x02}, {}, {.psw = 0x02}, {}, 4, 0x0400},
        {"BPL taken", {0x10, 0x10}, {}, {}, {}, {}, 4, 0x0412},
        {"BMI not taken", {0x30, 0x10}, {}, {}, {}, {}, 2},
        {"BVC not taken", {0x50, 0x10}, {.psw = 0x40}, {}, {.psw = 0x40}, {}, 2},
        {"BVS taken", {0x70, 0x10}, {.psw = 0x40}, {}, {.psw = 0x40}, {}, 4, 0x0412},
        {"BCC taken", {0x90, 0x10}, {}, {}, {}, {}, 4, 0x0412},
        {"BCS not taken", {0xB0, 0x10}, {}, {}, {}, {}, 2},
        {"BRA costs 4 cycles", {0x2F, 0x80}, {}, {}, {}, {}, 4, 0x0382},
        {"CBNE dp taken", {0x2E, 0x10, 0x05}, {.a = 1}, {{0x10, 2}}, {.a = 1}, {}, 7, 0x0408},
        {"CBNE dp not taken", {0x2E, 0x10, 0x05}, {.a = 2}, {{0x10, 2}}, {.a = 2}, {}, 5},
        {"CBNE dp+X taken", {0xDE, 0x10, 0x05}, {.a = 1, .x = 1}, {{0x11, 2}}, {.a = 1, .x = 1}, {}, 8, 0x0408},
        {"DBNZ dp taken", {0x6E, 0x10, 0x05}, {}, {{0x10, 2}}, {}, {{0x10, 1}}, 7, 0x0408},
        {"DBNZ dp to zero", {0x6E, 0x10, 0x05}, {}, {{0x10, 1}}, {}, {{0x10, 0}}, 5},
        {"DBNZ Y taken", {0xFE, 0x05}, {.y = 2}, {}, {.y = 1}, {}, 6, 0x0407},
        {"DBNZ Y to zero", {0xFE, 0x05}, {.y = 1}, {}, {}, {}, 4},
    });
}

// The stack grows down, with the high byte of a return address pushed first: CALL at $0400 leaves
// $04 at $01EF, $03 at $01EE and SP at $ED. RETI expects the flags below that pair. The TCALL
// number is the opcode's high nibble and its vector lies at $FFDE - 2 * n, so 15 uses $FFC0; BRK
// shares the vector of TCALL 0.
TEST(SpcOps, StackCallsAndReturns) {
    // IB is neither pushed nor pulled: PUSH PSW stores $F9 as $E9, and POP PSW keeps the IB that
    // was set before. A pulled byte with both N and Z ends as N alone, so RETI turns $C3 into
    // 0xC1. BRK pushes the flags as they were, 0x03, before IB makes them 0x13.
    run_cases({
        {"PUSH A", {0x2D}, {.a = 0x5A}, {}, {.a = 0x5A, .sp = 0xEE}, {{0x1EF, 0x5A}}, 4},
        {"PUSH X", {0x4D}, {.x = 0x5B}, {}, {.x = 0x5B, .sp = 0xEE}, {{0x1EF, 0x5B}}, 4},
        {"PUSH Y", {0x6D}, {.y = 0x5C}, {}, {.y = 0x5C, .sp = 0xEE}, {{0x1EF, 0x5C}}, 4},
        {"PUSH wraps the stack pointer", {0x2D}, {.a = 1, .sp = 0}, {}, {.a = 1, .sp = 0xFF}, {{0x100, 1}}, 4},
        {"PUSH PSW: bits 4 and 2 clear", {0x0D}, {.psw = 0xF9}, {}, {.sp = 0xEE, .psw = 0xF9}, {{0x1EF, 0xE9}}, 4},
        {"POP A leaves the flags", {0xAE}, {.sp = 0xEE, .psw = 0x02}, {{0x1EF, 0x80}}, {.a = 0x80, .psw = 0x02}, {}, 4},
        {"POP X", {0xCE}, {.sp = 0xEE}, {{0x1EF, 1}}, {.x = 1}, {}, 4},
        {"POP Y", {0xEE}, {.sp = 0xEE}, {{0x1EF, 2}}, {.y = 2}, {}, 4},
        {"POP PSW: N wins over Z, IB kept", {0x8E}, {.sp = 0xEE, .psw = 0x10}, {{0x1EF, 0xFF}}, {.psw = 0xF9}, {}, 4},
        {"POP PSW: Z alone", {0x8E}, {.sp = 0xEE}, {{0x1EF, 0x02}}, {.psw = 0x02}, {}, 4},
        {"CALL", {0x3F, 0x00, 0x30}, {}, {}, {.sp = 0xED}, {{0x1EF, 0x04}, {0x1EE, 0x03}}, 8, 0x3000},
        {"PCALL", {0x4F, 0x20}, {}, {}, {.sp = 0xED}, {{0x1EF, 0x04}, {0x1EE, 0x02}}, 6, 0xFF20},
        {"TCALL 0 through $FFDE", {0x01}, {}, {{0xFFDE, 0x00}, {0xFFDF, 0x50}}, {.sp = 0xED}, {{0x1EF, 0x04}, {0x1EE, 0x01}}, 8, 0x5000},
        {"TCALL 15 through $FFC0", {0xF1}, {}, {{0xFFC0, 0x34}, {0xFFC1, 0x12}}, {.sp = 0xED}, {}, 8, 0x1234},
        {"RET", {0x6F}, {.sp = 0xED}, {{0x1EE, 0x03}, {0x1EF, 0x30}}, {}, {}, 5, 0x3003},
        {"RETI pulls the flags, then PC", {0x7F}, {.sp = 0xEC}, {{0x1ED, 0xC3}, {0x1EE, 0x00}, {0x1EF, 0x30}}, {.psw = 0xC1}, {}, 6, 0x3000},
        {"BRK pushes PC and the flags and sets IB", {0x0F}, {.psw = 0x03}, {{0xFFDE, 0x00}, {0xFFDF, 0x60}},
         {.sp = 0xEC, .psw = 0x13}, {{0x1EF, 0x04}, {0x1EE, 0x01}, {0x1ED, 0x03}}, 8, 0x6000},
        {"JMP abs", {0x5F, 0x00, 0x30}, {}, {}, {}, {}, 3, 0x3000},
        {"JMP [abs+X]", {0x1F, 0x00, 0x30}, {.x = 2}, {{0x3002, 0x78}, {0x3003, 0x56}}, {.x = 2}, {}, 6, 0x5678},
        {"JMP [abs+X]: a word at $FFFF ends in $0000", {0x1F, 0xFF, 0xFF}, {}, {{0xFFFF, 0x34}, {0x0000, 0x12}}, {}, {}, 6, 0x1234},
    });
}

// CLRV takes H with it, so 0x49 becomes 0x01. EI and DI are checked as changes of the IB bit and
// nothing more.
TEST(SpcOps, FlagInstructionsAndNoOperations) {
    // SLEEP and STOP are expected to cost 3 cycles and move on to the next byte, so the sound CPU
    // does not halt on them.
    run_cases({
        {"CLRC", {0x60}, {.psw = 0x01}, {}, {}, {}, 2},
        {"SETC", {0x80}, {}, {}, {.psw = 0x01}, {}, 2},
        {"NOTC", {0xED}, {.psw = 0x01}, {}, {}, {}, 3},
        {"CLRV clears V and H", {0xE0}, {.psw = 0x49}, {}, {.psw = 0x01}, {}, 2},
        {"CLRP", {0x20}, {.psw = 0x20}, {}, {}, {}, 2},
        {"SETP", {0x40}, {}, {}, {.psw = 0x20}, {}, 2},
        {"EI", {0xA0}, {}, {}, {.psw = 0x10}, {}, 3},
        {"DI", {0xC0}, {.psw = 0x10}, {}, {}, {}, 3},
        {"NOP", {0x00}, {}, {}, {}, {}, 2},
        {"SLEEP goes on with the next instruction", {0xEF}, {}, {}, {}, {}, 3},
        {"STOP goes on with the next instruction", {0xFF}, {}, {}, {}, {}, 3},
    });
}

}  // namespace
