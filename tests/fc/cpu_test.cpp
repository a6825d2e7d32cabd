// tests/fc/cpu_test.cpp - the 6502: instruction groups as tables of cases run
// one instruction at a time from RAM, then interrupts and slices on a whole
// machine.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/mach.h"
#include "fc/cart.h"
#include "fc/cpu.h"
#include "fc/fc.h"
#include "fc/fctest.h"
#include "fc/machine.h"

namespace {

// Status as the tests write it: N V - B D I Z C.
enum : uint8_t { C = 0x01, Z = 0x02, I = 0x04, D = 0x08, B = 0x10, V = 0x40, N = 0x80 };

// Spreads a status byte over the separate flag fields of the core. Z is stored inverted: the z
// field is 0 when the flag is set, so p = Z gives z = 0 and p = 0 gives z = 1.
void set_p(Fc6502* c, uint8_t p) {
    c->c = p & 1;
    c->z = (p & Z) ? 0 : 1;
    c->i = p & I;
    c->d = p & D;
    c->b = p & B;
    c->v = p & V;
    c->n = p & N;
}

// The inverse of set_p. Only bit 7 of n counts, whatever else the field holds, and bit 5 is never
// produced, so expected status values must leave it clear.
uint8_t get_p(const Fc6502* c) {
    return uint8_t((c->n & 0x80) | (c->v ? V : 0) | (c->b ? B : 0) | (c->d ? D : 0) | (c->i ? I : 0) |
                   (c->z ? 0 : Z) | (c->c ? C : 0));
}

// Writes through the page pointer instead of a CPU store, so it changes whatever is mapped there.
// The address must lie in a mapped page: $6000 becomes page 12, offset 0.
void poke(uint32_t address, uint8_t v) { fc_pages.page[address >> 11][address & 0x7FF] = v; }

// A register left out of a row is 0, and S is $FF. This holds for the expected state too, so a row
// has to repeat in "out" the inputs its instruction keeps, as the STA rows do with A.
struct Regs {
    int a = 0, x = 0, y = 0, s = 0xFF, p = 0;
};

// One instruction with the machine state before and after it. Registers and status are always
// compared, while memory is compared only at the addresses in "check".
struct Case {
    const char* name;
    std::vector<uint8_t> code;                        // at $0200
    Regs in;
    std::vector<std::pair<uint32_t, uint8_t>> mem;    // set before
    Regs out;
    int cycles;
    int pc;                                           // PC after; -1: $0200 + code length
    std::vector<std::pair<uint32_t, uint8_t>> check;  // memory after
};

// Boots a fresh machine for each test and runs tables of cases on it. The cases of one table share
// that machine, so run() resets what they depend on.
class FcCpu : public ::testing::Test {
   protected:
    void SetUp() override {
        boot = std::make_unique<FcBoot>(ines(standard_program({0x0F}).prg(), chr_solid_tiles()));
        ASSERT_EQ(boot->rc, 0);
    }
    void run(const std::vector<Case>& cases) {
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            // Clears the 2 KB of RAM so that no case sees bytes of the one before. Battery RAM is
            // not cleared, so a row that reads $6000 sets it in "mem".
            for (uint32_t a = 0; a < 0x800; a++) poke(a, 0);
            for (size_t i = 0; i < k.code.size(); i++) poke(0x200 + uint32_t(i), k.code[i]);
            // Applied after the code, so a row's memory bytes win where the two overlap.
            for (auto [a, v] : k.mem) poke(a, v);
            Fc6502* c = fc_cpu_regs();
            c->pc = 0x200;
            c->a = uint8_t(k.in.a);
            c->x = uint8_t(k.in.x);
            c->y = uint8_t(k.in.y);
            c->s = uint8_t(k.in.s);
            set_p(c, uint8_t(k.in.p));
            // Runs just the one instruction at $0200 and returns its cycle count; bytes after it
            // are not executed.
            int cycles = fc_cpu_step();
            EXPECT_EQ(cycles, k.cycles);
            EXPECT_EQ(c->pc, k.pc < 0 ? 0x200 + int(k.code.size()) : k.pc);
            EXPECT_EQ(c->a, k.out.a);
            EXPECT_EQ(c->x, k.out.x);
            EXPECT_EQ(c->y, k.out.y);
            EXPECT_EQ(c->s, k.out.s);
            EXPECT_EQ(get_p(c), k.out.p) << std::hex << "status " << int(get_p(c));
            for (auto [a, v] : k.check) EXPECT_EQ(cpu_peek(a), v) << std::hex << "at $" << a;
        }
    }
    std::unique_ptr<FcBoot> boot;
};

// The address rows are chosen for their wraps. Zero page $10 + $F8 is $108 and becomes $08. The
// pointer at $FF takes $40 from there and $03 from $0100, and with Y = 1 reads $0341. The pointer
// $FFF0 + $20 wraps to $0010. $0301 + $FF crosses into $0400 and still costs 4 cycles.
TEST_F(FcCpu, LoadsStoresAndTransfers) {
    run({
        {"LDA #0 sets Z", {0xA9, 0x00}, {.a = 5}, {}, {.p = Z}, 2, -1, {}},
        {"LDA #$80 sets N", {0xA9, 0x80}, {}, {}, {.a = 0x80, .p = N}, 2, -1, {}},
        {"LDA zp", {0xA5, 0x10}, {}, {{0x10, 0x42}}, {.a = 0x42}, 3, -1, {}},
        {"LDA zp,X wraps in the zero page", {0xB5, 0x10}, {.x = 0xF8}, {{0x08, 0x33}}, {.a = 0x33, .x = 0xF8}, 4, -1, {}},
        {"LDX zp,Y wraps in the zero page", {0xB6, 0xF0}, {.y = 0x20}, {{0x10, 0x44}}, {.x = 0x44, .y = 0x20}, 4, -1, {}},
        {"LDA abs,X has no page penalty", {0xBD, 0x01, 0x03}, {.x = 0xFF}, {{0x0400, 0x55}}, {.a = 0x55, .x = 0xFF}, 4, -1, {}},
        {"LDA abs reads RAM mirrors", {0xAD, 0x05, 0x1B}, {}, {{0x0305, 0x66}}, {.a = 0x66}, 4, -1, {}},
        {"LDA (zp,X)", {0xA1, 0x10}, {.x = 4}, {{0x14, 0x80}, {0x15, 0x03}, {0x0380, 0x77}}, {.a = 0x77, .x = 4}, 6, -1, {}},
        {"LDA ($FF),Y takes the high byte from $0100", {0xB1, 0xFF}, {.y = 1}, {{0xFF, 0x40}, {0x100, 0x03}, {0x0341, 0x88}},
         {.a = 0x88, .y = 1, .p = N}, 5, -1, {}},
        {"LDA (zp),Y wraps at $FFFF", {0xB1, 0x20}, {.y = 0x20}, {{0x20, 0xF0}, {0x21, 0xFF}, {0x10, 0x12}},
         {.a = 0x12, .y = 0x20}, 5, -1, {}},
        {"STA zp", {0x85, 0x30}, {.a = 0x99}, {}, {.a = 0x99}, 3, -1, {{0x30, 0x99}}},
        {"STA abs,X", {0x9D, 0x00, 0x03}, {.a = 1, .x = 2}, {}, {.a = 1, .x = 2}, 5, -1, {{0x0302, 1}}},
        {"STA abs,Y", {0x99, 0x00, 0x03}, {.a = 1, .y = 3}, {}, {.a = 1, .y = 3}, 5, -1, {{0x0303, 1}}},
        {"STA (zp),Y", {0x91, 0x40}, {.a = 7, .y = 1}, {{0x40, 0x00}, {0x41, 0x03}}, {.a = 7, .y = 1}, 6, -1, {{0x0301, 7}}},
        {"STX zp,Y", {0x96, 0x10}, {.x = 9, .y = 1}, {}, {.x = 9, .y = 1}, 4, -1, {{0x11, 9}}},
        {"STY abs", {0x8C, 0x00, 0x04}, {.y = 3}, {}, {.y = 3}, 4, -1, {{0x0400, 3}}},
        {"STA $6000 reaches battery RAM", {0x8D, 0x00, 0x60}, {.a = 0x5A}, {}, {.a = 0x5A}, 4, -1, {{0x6000, 0x5A}}},
        {"TAX sets N", {0xAA}, {.a = 0x90}, {}, {.a = 0x90, .x = 0x90, .p = N}, 2, -1, {}},
        {"TXS sets no flag", {0x9A}, {.x = 0}, {}, {.x = 0, .s = 0}, 2, -1, {}},
        {"TSX sets flags", {0xBA}, {.s = 0x80}, {}, {.x = 0x80, .s = 0x80, .p = N}, 2, -1, {}},
        {"DEX to zero", {0xCA}, {.x = 1}, {}, {.p = Z}, 2, -1, {}},
        {"INY wraps", {0xC8}, {.y = 0xFF}, {}, {.p = Z}, 2, -1, {}},
    });
}

// C after SBC means "no borrow", so $50 - $F0 gives $60 with C clear. With D set the core works in
// BCD: 58 + 46 + 1 = 105 leaves $05 and sets C, and 00 - 01 leaves $99 with C clear. Decimal ADC
// leaves V as it was. CMP sets C when the register is at least the operand and takes N from the
// difference, so $40 against $41 gives N alone. BIT takes N and V from the operand, but Z from the
// AND with A.
TEST_F(FcCpu, ArithmeticLogicAndCompare) {
    run({
        {"ADC signed overflow", {0x69, 0x50}, {.a = 0x50}, {}, {.a = 0xA0, .p = N | V}, 2, -1, {}},
        {"ADC carry out", {0x69, 0x01}, {.a = 0xFF}, {}, {.a = 0x00, .p = Z | C}, 2, -1, {}},
        {"ADC carry in", {0x69, 0x01}, {.a = 0x01, .p = C}, {}, {.a = 0x03}, 2, -1, {}},
        {"ADC clears V", {0x69, 0x01}, {.a = 0x01, .p = V}, {}, {.a = 0x02}, 2, -1, {}},
        {"SBC with borrow out", {0xE9, 0xF0}, {.a = 0x50, .p = C}, {}, {.a = 0x60}, 2, -1, {}},
        {"SBC signed overflow", {0xE9, 0xB0}, {.a = 0x50, .p = C}, {}, {.a = 0xA0, .p = N | V}, 2, -1, {}},
        {"SBC no borrow", {0xE9, 0x01}, {.a = 0x05, .p = C}, {}, {.a = 0x04, .p = C}, 2, -1, {}},
        {"ADC decimal 09+01", {0x69, 0x01}, {.a = 0x09, .p = D}, {}, {.a = 0x10, .p = D}, 2, -1, {}},
        {"ADC decimal 99+01 keeps V", {0x69, 0x01}, {.a = 0x99, .p = D | V}, {}, {.a = 0x00, .p = D | V | Z | C}, 2, -1, {}},
        {"ADC decimal 58+46+1", {0x69, 0x46}, {.a = 0x58, .p = D | C}, {}, {.a = 0x05, .p = D | C}, 2, -1, {}},
        {"SBC decimal 10-01", {0xE9, 0x01}, {.a = 0x10, .p = D | C}, {}, {.a = 0x09, .p = D | C}, 2, -1, {}},
        {"SBC decimal 00-01", {0xE9, 0x01}, {.a = 0x00, .p = D | C}, {}, {.a = 0x99, .p = D | N}, 2, -1, {}},
        {"SBC decimal 46-12", {0xE9, 0x12}, {.a = 0x46, .p = D | C}, {}, {.a = 0x34, .p = D | C}, 2, -1, {}},
        {"AND", {0x29, 0x0F}, {.a = 0xF3}, {}, {.a = 0x03}, 2, -1, {}},
        {"ORA zp", {0x05, 0x10}, {.a = 0x01}, {{0x10, 0x80}}, {.a = 0x81, .p = N}, 3, -1, {}},
        {"EOR to zero", {0x49, 0xFF}, {.a = 0xFF}, {}, {.a = 0x00, .p = Z}, 2, -1, {}},
        {"CMP equal", {0xC9, 0x40}, {.a = 0x40}, {}, {.a = 0x40, .p = Z | C}, 2, -1, {}},
        {"CMP less", {0xC9, 0x41}, {.a = 0x40}, {}, {.a = 0x40, .p = N}, 2, -1, {}},
        {"CMP keeps V", {0xC9, 0x01}, {.a = 0x40, .p = V}, {}, {.a = 0x40, .p = V | C}, 2, -1, {}},
        {"CPX zp", {0xE4, 0x10}, {.x = 5}, {{0x10, 3}}, {.x = 5, .p = C}, 3, -1, {}},
        {"CPY abs", {0xCC, 0x00, 0x03}, {.y = 1}, {{0x300, 2}}, {.y = 1, .p = N}, 4, -1, {}},
        {"BIT copies bits 7 and 6", {0x24, 0x10}, {.a = 0x01}, {{0x10, 0xC0}}, {.a = 0x01, .p = N | V | Z}, 3, -1, {}},
        {"BIT clears V", {0x2C, 0x00, 0x03}, {.a = 0x01, .p = V}, {{0x300, 0x01}}, {.a = 0x01}, 4, -1, {}},
    });
}

// For memory operands the flags come from the computed value, not from what the address holds
// afterwards: INC $8000 computes $EB and sets N, although ROM still reads $EA. The indexed forms
// take a fixed 6 cycles.
TEST_F(FcCpu, ShiftsAndReadModifyWrite) {
    run({
        {"ASL A", {0x0A}, {.a = 0x81}, {}, {.a = 0x02, .p = C}, 2, -1, {}},
        {"LSR A", {0x4A}, {.a = 0x01}, {}, {.a = 0x00, .p = Z | C}, 2, -1, {}},
        {"ROL A shifts the carry in", {0x2A}, {.a = 0x40, .p = C}, {}, {.a = 0x81, .p = N}, 2, -1, {}},
        {"ROR A shifts the carry in", {0x6A}, {.a = 0x01, .p = C}, {}, {.a = 0x80, .p = N | C}, 2, -1, {}},
        {"ASL zp", {0x06, 0x10}, {}, {{0x10, 0x40}}, {.p = N}, 5, -1, {{0x10, 0x80}}},
        {"LSR zp,X", {0x56, 0x0F}, {.x = 1}, {{0x10, 0x02}}, {.x = 1}, 6, -1, {{0x10, 0x01}}},
        {"ROL abs", {0x2E, 0x00, 0x03}, {}, {{0x300, 0x80}}, {.p = Z | C}, 6, -1, {{0x300, 0x00}}},
        {"ROR abs,X takes 6", {0x7E, 0x00, 0x03}, {.x = 1}, {{0x301, 0x02}}, {.x = 1}, 6, -1, {{0x301, 0x01}}},
        {"INC zp", {0xE6, 0x10}, {}, {{0x10, 0xFF}}, {.p = Z}, 5, -1, {{0x10, 0x00}}},
        {"DEC abs,X takes 6", {0xDE, 0x00, 0x03}, {.x = 2}, {{0x302, 0x00}}, {.x = 2, .p = N}, 6, -1, {{0x302, 0xFF}}},
        {"INC $6000 changes battery RAM", {0xEE, 0x00, 0x60}, {}, {{0x6000, 0x41}}, {}, 6, -1, {{0x6000, 0x42}}},
        {"INC $8000 leaves the ROM alone", {0xEE, 0x00, 0x80}, {}, {}, {.p = N}, 6, -1, {{0x8000, 0xEA}}},
        {"STA $8000 leaves the ROM alone", {0x8D, 0x00, 0x80}, {.a = 1}, {}, {.a = 1}, 4, -1, {{0x8000, 0xEA}}},
    });
}

// The offset is signed and counts from the byte after the two-byte branch: $0202 + $10 = $0212,
// and $80 means -128, so $0202 - $80 = $0182. A taken branch costs 3 cycles even when, as in that
// second case, it crosses a page.
TEST_F(FcCpu, BranchesCostOneMoreWhenTaken) {
    run({
        {"BNE taken forward", {0xD0, 0x10}, {}, {}, {}, 3, 0x212, {}},
        {"BNE not taken", {0xD0, 0x10}, {.p = Z}, {}, {.p = Z}, 2, -1, {}},
        {"BEQ taken backward across a page", {0xF0, 0x80}, {.p = Z}, {}, {.p = Z}, 3, 0x182, {}},
        {"BMI on bit 7 of N", {0x30, 0x02}, {.p = N}, {}, {.p = N}, 3, 0x204, {}},
        {"BPL not taken on N", {0x10, 0x02}, {.p = N}, {}, {.p = N}, 2, -1, {}},
        {"BVS taken", {0x70, 0x02}, {.p = V}, {}, {.p = V}, 3, 0x204, {}},
        {"BVC taken", {0x50, 0x02}, {}, {}, {}, 3, 0x204, {}},
        {"BCS taken", {0xB0, 0x02}, {.p = C}, {}, {.p = C}, 3, 0x204, {}},
        {"BCC not taken", {0x90, 0x02}, {.p = C}, {}, {.p = C}, 2, -1, {}},
    });
}

TEST_F(FcCpu, StackJumpsAndStatusByte) {
    // The vector is read from the running program, so the BRK row holds wherever that program puts
    // its handler.
    const uint32_t irq = cpu_peek(0xFFFE) | cpu_peek(0xFFFF) << 8;
    // JSR at $0200 pushes $0202, the address of its own last byte, and RTS adds the missing one: a
    // pulled $0302 resumes at $0303. B is kept as real state here: PHP and BRK set it, and PLP
    // loads it. BRK also pushes $0202, pushes D and B as $18, then clears D and sets I. In JMP
    // ($10FF) the pointer's high byte comes from $1000, which mirrors $0000 and holds $12, not
    // from $1100, which mirrors $0100 and holds $56.
    run({
        {"JSR pushes its last byte", {0x20, 0x34, 0x12}, {}, {}, {.s = 0xFD}, 6, 0x1234, {{0x1FF, 0x02}, {0x1FE, 0x02}}},
        {"RTS adds one", {0x60}, {.s = 0xFD}, {{0x1FE, 0x02}, {0x1FF, 0x03}}, {}, 6, 0x0303, {}},
        {"PHP pushes B set and bit 5 clear", {0x08}, {.p = I}, {}, {.s = 0xFE, .p = I | B}, 3, -1, {{0x1FF, 0x14}}},
        {"PLP ignores bit 5", {0x28}, {.s = 0xFE}, {{0x1FF, 0xFF}}, {.p = 0xDF}, 4, -1, {}},
        {"PLP with B clear clears the stored B", {0x28}, {.s = 0xFE, .p = B}, {{0x1FF, 0x00}}, {}, 4, -1, {}},
        {"PHA", {0x48}, {.a = 0x42}, {}, {.a = 0x42, .s = 0xFE}, 3, -1, {{0x1FF, 0x42}}},
        {"PLA sets flags", {0x68}, {.s = 0xFE}, {{0x1FF, 0x00}}, {.p = Z}, 4, -1, {}},
        {"RTI pulls status then PC", {0x40}, {.s = 0xFC}, {{0x1FD, C | N}, {0x1FE, 0x34}, {0x1FF, 0x12}},
         {.p = C | N}, 6, 0x1234, {}},
        {"BRK", {0x00}, {.p = D}, {}, {.s = 0xFC, .p = B | I}, 7, int(irq), {{0x1FF, 0x02}, {0x1FE, 0x02}, {0x1FD, 0x18}}},
        {"JMP abs", {0x4C, 0x00, 0x03}, {}, {}, {}, 3, 0x0300, {}},
        {"JMP ($10FF) takes the high byte from $1000", {0x6C, 0xFF, 0x10}, {}, {{0xFF, 0x34}, {0x00, 0x12}, {0x100, 0x56}},
         {}, 6, 0x1234, {}},
        {"SEI", {0x78}, {}, {}, {.p = I}, 2, -1, {}},
        {"CLV", {0xB8}, {.p = V}, {}, {}, 2, -1, {}},
        {"SED", {0xF8}, {}, {}, {.p = D}, 2, -1, {}},
    });
}

// JSR reads its target's low byte, pushes, then reads the high byte: run
// from the stack page, its own push can change the target.
TEST_F(FcCpu, JsrFetchesTheTargetsHighByteAfterItsPushes) {
    for (uint32_t a = 0; a < 0x800; a++) poke(a, 0);
    // The three bytes of JSR $1234 fill $01FD to $01FF, so the return address to push is $01FF:
    // $01 goes to $01FF, then $FF to $01FE.
    for (auto [a, v] : {std::pair{0x1FDu, 0x20}, {0x1FEu, 0x34}, {0x1FFu, 0x12}}) poke(a, uint8_t(v));
    Fc6502* c = fc_cpu_regs();
    c->pc = 0x1FD;
    c->s = 0xFF;                       // the pushes land on $01FF and $01FE, the operand
    EXPECT_EQ(fc_cpu_step(), 6);
    EXPECT_EQ(c->pc, 0x0134);          // low byte $34 from before, high byte $01 pushed over $12
    EXPECT_EQ(c->s, 0xFD);
    EXPECT_EQ(cpu_peek(0x1FF), 0x01);
    EXPECT_EQ(cpu_peek(0x1FE), 0xFF);
}

TEST_F(FcCpu, UndocumentedOpcodesTakeOneByteAndFiveCycles) {
    std::vector<Case> cases;
    // $02 is missing from this list because it is the wait opcode, which has its own test below.
    for (int op : {0x03, 0x04, 0x0C, 0x1A, 0x34, 0x44, 0x80, 0x89, 0x9C, 0x9E, 0xAB, 0xDA, 0xFA, 0xFF}) {
        // The two bytes after the opcode must not be consumed as an operand, so PC ends at $0201.
        // Carry and the registers start non-zero to show that they are left alone.
        cases.push_back({"undocumented", {uint8_t(op), 0x8D, 0x00}, {.a = 1, .x = 2, .y = 3, .p = C},
                         {}, {.a = 1, .x = 2, .y = 3, .p = C}, 5, 0x201, {}});
    }
    run(cases);
}

// Page 31 covers $F800 to $FFFF, so offset $7FE is $FFFE. Writing through the page pointer gets
// past the ROM protection that a CPU store meets. It also overwrites the IRQ vector, which does no
// harm because this machine serves this test alone.
TEST_F(FcCpu, OperandFetchWrapsFromFFFFToZero) {
    // LDA abs at $FFFE: the operand's high byte is fetched from $0000.
    uint8_t* last = fc_pages.page[31];
    last[0x7FE] = 0xAD;
    last[0x7FF] = 0x34;
    poke(0x0000, 0x03);
    poke(0x0334, 0x5C);
    Fc6502* c = fc_cpu_regs();
    c->pc = 0xFFFE;
    EXPECT_EQ(fc_cpu_step(), 4);
    EXPECT_EQ(c->a, 0x5C);
    EXPECT_EQ(c->pc, 0x0001);
}

// Opcode $02 leaves PC on itself, so a program stays there until an interrupt moves it on;
// nmi_program relies on this.
TEST_F(FcCpu, WaitOpcodeKeepsPc) {
    poke(0x200, 0x02);
    fc_cpu_regs()->pc = 0x200;
    fc_cpu_step();
    EXPECT_EQ(fc_cpu_regs()->pc, 0x200);
}

TEST_F(FcCpu, ResetState) {
    fc_cpu_reset();
    const Fc6502* c = fc_cpu_regs();
    EXPECT_EQ(c->pc, 0xC000);
    EXPECT_EQ(c->s, 0xFF);
    EXPECT_EQ(get_p(c), I);
}

// ---------------------------------------------------------------------------
// Whole-machine programs: interrupts and slices.

// Reset code that waits in 0x02 for NMIs; the NMI handler counts in $10 and
// keeps the pushed status in $11 and the pushed PC in $12/$13.
Asm nmi_program(const std::vector<uint8_t>& before_wait) {
    Asm a;
    a.org(0xC000).at("reset");
    a.data(before_wait);
    a.b({0xA9, 0x80}).abs(0x8D, 0x2000);  // LDA #$80; STA $2000
    // An NMI returns to the byte after the wait opcode, so the jump placed there leads back into
    // the wait.
    a.at("wait").b({0x02}).abs(0x4C, "wait");  // wait for NMI; JMP wait
    a.at("nmi").b({0xE6, 0x10});               // INC $10
    // S points at the free byte below the last push. Interrupt entry pushes PC high, PC low and
    // status, so with S in X they lie at $0103, $0102 and $0101 plus X.
    a.b({0xBA});                                // TSX
    a.abs(0xBD, 0x0101).b({0x85, 0x11});       // LDA $0101,X; STA $11
    a.abs(0xBD, 0x0102).b({0x85, 0x12});       // LDA $0102,X; STA $12
    a.abs(0xBD, 0x0103).b({0x85, 0x13});       // LDA $0103,X; STA $13
    a.b({0x40});                                // RTI
    a.at("irq").b({0xE6, 0x20, 0x40});         // INC $20; RTI
    a.vectors("nmi", "reset", "irq");
    return a;
}

TEST(FcCpuMachine, NmiEntrySkipsTheWaitOpcodeAndPushesTheStoredB) {
    struct Case {
        const char* name;
        std::vector<uint8_t> before;
        uint8_t status_bits;  // bits 4 and 5 of the pushed status
    };
    // PHP sets the stored B as a side effect. PLA only removes the pushed byte, so B stays set,
    // while pulling a zero with PLP clears it. The pushed status must follow that stored bit, not
    // a constant.
    for (const Case& k : {Case{"B clear after reset", {}, 0x00},
                          Case{"B set by an earlier PHP", {0x08, 0x68}, 0x10},       // PHP; PLA
                          Case{"B cleared by PLP", {0x08, 0xA9, 0x00, 0x48, 0x28}, 0x00}}) {  // PHP; LDA #0; PHA; PLP
        SCOPED_TRACE(k.name);
        Asm a = nmi_program(k.before);
        FcBoot m(ines(a.prg(), chr_solid_tiles()));
        ASSERT_EQ(m.rc, 0);
        // The run stops right after the third NMI's entry: two handlers ran.
        m.frames(3);
        EXPECT_EQ(cpu_peek(0x10), 2);  // one NMI per frame, taken at line 242
        EXPECT_EQ(cpu_peek(0x11) & 0x30, k.status_bits);
        uint32_t pushed = cpu_peek(0x12) | cpu_peek(0x13) << 8;
        // If entry pushed the address of the wait opcode itself, RTI would go back to waiting
        // without passing the jump; the expected address is one further.
        EXPECT_EQ(pushed, a.labels["wait"] + 1);
    }
}

TEST(FcCpuMachine, IrqInVblankSettingAndTheIFlag) {
    struct Case {
        const char* name;
        int setting;
        bool sei;
        int irqs;  // in the first three frames, whose last ends before its line 250
    };
    for (const Case& k : {Case{"off", 0, false, 0}, Case{"on", 1, false, 2}, Case{"on, I set", 1, true, 0}}) {
        SCOPED_TRACE(k.name);
        Asm a;
        a.org(0xC000).at("reset");
        a.b({uint8_t(k.sei ? 0x78 : 0x58)});  // SEI or CLI
        a.at("idle").abs(0x4C, "idle");
        a.at("irq").b({0xE6, 0x20, 0x40});  // INC $20; RTI
        // The NMI vector leads to the same counter, but the program never enables NMIs through
        // $2000, so $20 counts IRQs alone.
        a.vectors("irq", "reset", "irq");
        FcBoot m(ines(a.prg(), chr_solid_tiles()));
        ASSERT_EQ(m.rc, 0);
        fc_set_setting(21, k.setting);
        EXPECT_EQ(fc_get_setting(21), k.setting);
        m.frames(3);
        EXPECT_EQ(cpu_peek(0x20), k.irqs);
    }
}

TEST(FcCpuMachine, PendingIrqIsTakenRightAfterCli) {
    // With I set the IRQ of line 250 waits; the program spins for two frames,
    // then CLI ends the slice and the IRQ is taken before the next instruction.
    Asm a;
    a.org(0xC000).at("reset");
    a.b({0x78, 0xA0, 0x00});              // SEI; LDY #0
    a.at("outer").b({0xA2, 0x00});        // LDX #0
    a.at("inner").b({0xCA}).br(0xD0, "inner");  // DEX; BNE inner
    a.b({0x88}).br(0xD0, "outer");        // DEY; BNE outer (256 x 256 x 5 cycles)
    a.b({0x58});                          // CLI
    a.at("after").b({0xEA});              // NOP
    a.at("idle").abs(0x4C, "idle");
    a.at("irq").b({0xBA});                // TSX
    // Stores the return address that the interrupt pushed, low byte first.
    a.abs(0xBD, 0x0102).b({0x85, 0x12});  // LDA $0102,X; STA $12
    a.abs(0xBD, 0x0103).b({0x85, 0x13});  // LDA $0103,X; STA $13
    // Never returning keeps a later interrupt from replacing the saved address.
    a.at("hang").abs(0x4C, "hang");       // the first IRQ is the only one
    a.vectors("irq", "reset", "irq");
    FcBoot m(ines(a.prg(), chr_solid_tiles()));
    ASSERT_EQ(m.rc, 0);
    fc_set_setting(21, 1);
    // The run has to outlast the delay loop, about 256 * 256 * 5 = 327,680 cycles, or the CLI
    // would never be reached.
    m.frames(14);
    // Had the NOP run before the IRQ was taken, the saved address would be one higher.
    EXPECT_EQ(cpu_peek(0x12) | cpu_peek(0x13) << 8, a.labels["after"]);
}

TEST(FcCpuMachine, SpriteDmaCosts399Cycles) {
    // The NMI handler counts loop passes of the previous frame into $30/$31 and
    // starts a new count; with the DMA each frame has 399 + 4 cycles fewer.
    auto passes = [](bool dma) {
        Asm a;
        a.org(0xC000).at("reset");
        a.b({0xA9, 0x80}).abs(0x8D, 0x2000);      // LDA #$80; STA $2000
        // The two bytes form a 16-bit counter: $11 steps only when $10 wraps to 0. The loop does
        // not use A, so the handler may change it without saving it.
        a.at("loop").b({0xE6, 0x10}).br(0xD0, "skip").b({0xE6, 0x11});  // INC $10; BNE; INC $11
        a.at("skip").abs(0x4C, "loop");
        a.at("nmi").b({0xA5, 0x10, 0x85, 0x30, 0xA5, 0x11, 0x85, 0x31});  // copy the count
        a.b({0xA9, 0x00, 0x85, 0x10, 0x85, 0x11});  // LDA #0; STA $10; STA $11
        // LDA # and STA absolute take 2 + 4 cycles, matched in the other variant by LDA # and two
        // NOPs, so only the transfer itself makes a difference.
        if (dma) a.b({0xA9, 0x03}).abs(0x8D, 0x4014);  // LDA #3; STA $4014
        else a.b({0xA9, 0x03, 0xEA, 0xEA});            // the same cycles but the DMA's write
        a.b({0x40});
        a.vectors("nmi", "reset", "nmi");
        FcBoot m(ines(a.prg(), chr_solid_tiles()));
        // The run ends on entry to the fourth NMI, so $30/$31 hold what the third handler copied.
        // That count began in the second handler, just before its DMA, and so includes the whole
        // transfer.
        m.frames(4);
        return cpu_peek(0x30) | cpu_peek(0x31) << 8;
    };
    const int plain = passes(false), with_dma = passes(true);
    // One pass is 5 + 3 + 3 cycles (11), 15 when the high byte steps.
    EXPECT_GE(plain - with_dma, 399 / 11 - 1);
    // 399 / 11 is 36 in integer division, so a difference of 35 to 38 passes is accepted. The
    // margin covers the 15-cycle passes and an NMI falling in the middle of a pass.
    EXPECT_LE(plain - with_dma, 399 / 11 + 2);
}

TEST(FcCpuMachine, FrameIsExactly262LineSteps) {
    FcBoot m(ines(standard_program({0x0F}).prg(), chr_solid_tiles()));
    ASSERT_EQ(m.rc, 0);
    EXPECT_EQ(fc_current_line(), -1);
    // A static can be used by the lambda without a capture. It is set to 0 separately because its
    // initial value is given only once, even if the test is repeated in one process.
    static int frames;
    frames = 0;
    fw.mach_host_active.frame_callback = [](int w, int h) {
        EXPECT_EQ(w, 256);
        EXPECT_EQ(h, 224);
        EXPECT_EQ(fc_current_line(), 242);
        frames++;
        return 0;
    };
    for (int i = 0; i < 262; i++) fc_step_line();
    EXPECT_EQ(frames, 1);
    // Lines run from -1 to 260, which makes 262 steps; one step more or less would end on another
    // line.
    EXPECT_EQ(fc_current_line(), -1);
}

}  // namespace
