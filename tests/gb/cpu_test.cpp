// tests/gb/cpu_test.cpp - the CPU's instructions one at a time, as tables
// per group: results, the F byte they leave, PC and the clocks taken from
// the tick budget. The system's own rules are pinned where they differ from
// other descriptions of this CPU: CP's half carry, the flags of ADD SP,e and
// LD HL,SP+e, the DAA rows, fixed branch clocks and the one-byte STOP.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gb/cpu.h"
#include "gb/gbtest.h"
#include "gb/machine.h"

namespace {

constexpr uint32_t kCode = 0xC000;  // where each instruction runs
constexpr uint32_t kData = 0xC100;  // (HL) of the memory forms

class GbCpu : public ::testing::Test {
protected:
    std::unique_ptr<GbBoot> boot;
    void SetUp() override {
        boot = std::make_unique<GbBoot>(gb_image(GbSpec{}));
        ASSERT_EQ(boot->rc, 0);
    }
    void TearDown() override { boot.reset(); }

    // The flags as POP AF would load them from an F byte.
    static void set_f(uint8_t f) {
        gb_core.flag_c = (f >> 4) & 1;
        gb_core.flag_h = f & 0x20;
        gb_core.flag_n = f & 0x40;
        gb_core.zero_result = (f & 0x80) ? 0 : 1;
    }
    // Places the bytes at kCode and runs them as one instruction; the clocks it took.
    static int32_t step(const std::vector<int>& code) {
        uint32_t a = kCode;
        for (int v : code) gb_poke(a++, uint8_t(v));
        gb_regs.pc = kCode;
        gb_core.budget = 1000;
        return gb_cpu_step();
    }
};

// 8-bit arithmetic and logic: the operand in B, as n, or at (HL).
TEST_F(GbCpu, ArithmeticAndLogicSetTheirFlags) {
    enum Out { A, B, M };
    struct Case {
        const char* name;
        std::vector<int> code;
        uint8_t a, operand, f_in;
        Out out;
        uint8_t result, f_out;
        int clocks;
    };
    const Case kCases[] = {
        {"ADD A,B half and full carry", {0x80}, 0x99, 0x99, 0x00, A, 0x32, 0x30, 4},
        {"ADD A,n to zero", {0xC6, 0x01}, 0xFF, 0, 0x00, A, 0x00, 0xB0, 8},
        {"ADD A,(HL)", {0x86}, 0x0F, 0x01, 0x00, A, 0x10, 0x20, 8},
        {"ADC A,B adds the carry", {0x88}, 0x0F, 0x00, 0x10, A, 0x10, 0x20, 4},
        {"ADC A,n wraps", {0xCE, 0xFF}, 0x00, 0, 0x10, A, 0x00, 0xB0, 8},
        {"SUB B", {0x90}, 0x25, 0x10, 0x00, A, 0x15, 0x40, 4},
        {"SUB n borrows", {0xD6, 0x10}, 0x00, 0, 0x00, A, 0xF0, 0x50, 8},
        {"SUB A", {0x97}, 0x42, 0, 0x30, A, 0x00, 0xC0, 4},
        {"SBC A,B with carry", {0x98}, 0x10, 0x0F, 0x10, A, 0x00, 0xE0, 4},
        {"SBC A,A with carry", {0x9F}, 0x00, 0, 0x10, A, 0xFF, 0x70, 4},
        {"AND n", {0xE6, 0x0F}, 0xF0, 0, 0x00, A, 0x00, 0xA0, 8},
        {"AND B clears C", {0xA0}, 0xFF, 0x0F, 0x10, A, 0x0F, 0x20, 4},
        {"XOR A", {0xAF}, 0x5A, 0, 0x70, A, 0x00, 0x80, 4},
        {"XOR n", {0xEE, 0xFF}, 0x0F, 0, 0x00, A, 0xF0, 0x00, 8},
        {"OR B", {0xB0}, 0x01, 0x80, 0x00, A, 0x81, 0x00, 4},
        {"OR n zero", {0xF6, 0x00}, 0x00, 0, 0x00, A, 0x00, 0x80, 8},
        // CP keeps A; its half carry is also set whenever the operand's low bits are 0.
        {"CP 0x10 from 0x25", {0xFE, 0x10}, 0x25, 0, 0x00, A, 0x25, 0x60, 8},
        {"CP 0x05 from 0x13", {0xFE, 0x05}, 0x13, 0, 0x00, A, 0x13, 0x60, 8},
        {"CP 0x03 from 0x25", {0xFE, 0x03}, 0x25, 0, 0x00, A, 0x25, 0x40, 8},
        {"CP B greater", {0xB8}, 0x10, 0x20, 0x00, A, 0x10, 0x70, 4},
        {"CP (HL) equal", {0xBE}, 0x3C, 0x3C, 0x00, A, 0x3C, 0xC0, 8},
        {"INC B half carry keeps C", {0x04}, 0, 0x0F, 0x10, B, 0x10, 0x30, 4},
        {"INC B to zero", {0x04}, 0, 0xFF, 0x00, B, 0x00, 0xA0, 4},
        {"DEC B to zero", {0x05}, 0, 0x01, 0x00, B, 0x00, 0xC0, 4},
        {"DEC B half borrow", {0x05}, 0, 0x10, 0x10, B, 0x0F, 0x70, 4},
        {"DEC B from zero", {0x05}, 0, 0x00, 0x00, B, 0xFF, 0x60, 4},
        {"INC (HL)", {0x34}, 0, 0x7F, 0x00, M, 0x80, 0x20, 12},
        {"DEC (HL)", {0x35}, 0, 0x00, 0x00, M, 0xFF, 0x60, 12},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        gb_regs.a = c.a;
        gb_regs.bc = uint16_t(c.operand << 8);
        gb_regs.hl = kData;
        gb_poke(kData, c.operand);
        set_f(c.f_in);
        EXPECT_EQ(step(c.code), c.clocks);
        const uint8_t got = c.out == A ? gb_regs.a : c.out == B ? uint8_t(gb_regs.bc >> 8) : gb_peek(kData);
        EXPECT_EQ(got, c.result);
        EXPECT_EQ(gb_cpu_flags(), c.f_out);
        EXPECT_EQ(gb_regs.pc, kCode + c.code.size());
    }
}

// The signed overflow of the 8-bit additions and subtractions, kept for the
// state file.
TEST_F(GbCpu, OverflowFollowsTheSignOfTheOperands) {
    struct Case { std::vector<int> code; uint8_t a, b, f_in, overflow; };
    const Case kCases[] = {
        {{0x80}, 0x7F, 0x01, 0x00, 1}, {{0x80}, 0x80, 0x80, 0x00, 1}, {{0x80}, 0x01, 0x01, 0x00, 0},
        {{0x88}, 0x7F, 0x00, 0x10, 1}, {{0x90}, 0x80, 0x01, 0x00, 1}, {{0x90}, 0x7F, 0xFF, 0x00, 1},
        {{0x90}, 0x05, 0x01, 0x00, 0}, {{0xB8}, 0x80, 0x01, 0x00, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code[0] << " " << int(c.a) << " " << int(c.b));
        gb_regs.a = c.a;
        gb_regs.bc = uint16_t(c.b << 8);
        set_f(c.f_in);
        gb_core.overflow = uint8_t(1 - c.overflow);
        step(c.code);
        EXPECT_EQ(gb_core.overflow, c.overflow);
    }
}

// Every row of the DAA table: the adjustment from N, C, H and A; Z from
// the new A; N and H stay.
TEST_F(GbCpu, DaaAdjustsByItsTable) {
    struct Case { uint8_t a, f_in, a_out, f_out; };
    const Case kCases[] = {
        {0x45, 0x00, 0x45, 0x00}, {0x00, 0x00, 0x00, 0x80}, {0xA5, 0x00, 0x05, 0x10}, {0xA0, 0x00, 0x00, 0x90},
        {0x4B, 0x00, 0x51, 0x00}, {0x9B, 0x00, 0x01, 0x10}, {0x32, 0x20, 0x38, 0x20}, {0xA2, 0x20, 0x08, 0x30},
        {0x12, 0x10, 0x72, 0x10}, {0x1A, 0x10, 0x80, 0x10}, {0x32, 0x30, 0x98, 0x30}, {0x45, 0x40, 0x45, 0x40},
        {0x4F, 0x60, 0x49, 0x60}, {0x90, 0x50, 0x30, 0x50}, {0x00, 0x70, 0x9A, 0x70}, {0x66, 0x70, 0x00, 0xF0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << "A " << int(c.a) << " F " << int(c.f_in));
        gb_regs.a = c.a;
        set_f(c.f_in);
        EXPECT_EQ(step({0x27}), 4);
        EXPECT_EQ(gb_regs.a, c.a_out);
        EXPECT_EQ(gb_cpu_flags(), c.f_out);
    }
    // Decimal sums and differences: 99 + 99 = 198, 0 - 10 = 90 with a borrow.
    struct Chain { int op, a, n, a_out, f_out; };
    for (auto c : {Chain{0xC6, 0x99, 0x99, 0x98, 0x30}, Chain{0xD6, 0x00, 0x10, 0x90, 0x50}}) {
        gb_regs.a = uint8_t(c.a);
        set_f(0);
        step({c.op, c.n});
        step({0x27});
        EXPECT_EQ(gb_regs.a, c.a_out);
        EXPECT_EQ(gb_cpu_flags(), c.f_out);
    }
}

// 16-bit arithmetic: ADD HL,rr from bits 11 and 15 with Z kept; ADD SP,e and
// LD HL,SP+e with Z clear, H from bit 12 of SP XOR the sum and C when the
// sum leaves 0-0xFFFF; INC and DEC of pairs touch no flag.
TEST_F(GbCpu, SixteenBitArithmetic) {
    struct Case {
        const char* name;
        std::vector<int> code;
        uint16_t hl, bc, sp;
        uint8_t f_in;
        uint16_t hl_out, sp_out;
        uint8_t f_out;
        int clocks;
    };
    const Case kCases[] = {
        {"ADD HL,BC bit 11", {0x09}, 0x0FFF, 0x0001, 0xFFFE, 0x80, 0x1000, 0xFFFE, 0xA0, 8},
        {"ADD HL,HL bit 15", {0x29}, 0x8000, 0, 0xFFFE, 0x00, 0x0000, 0xFFFE, 0x10, 8},
        {"ADD HL,SP both", {0x39}, 0xFFFF, 0, 0x0001, 0x40, 0x0000, 0x0001, 0x30, 8},
        {"ADD SP,-1 from 0", {0xE8, 0xFF}, 0, 0, 0x0000, 0x80, 0, 0xFFFF, 0x30, 16},
        {"ADD SP,-1 from 0x1000", {0xE8, 0xFF}, 0, 0, 0x1000, 0x00, 0, 0x0FFF, 0x20, 16},
        {"ADD SP,+1 from 0xFFFF", {0xE8, 0x01}, 0, 0, 0xFFFF, 0x00, 0, 0x0000, 0x30, 16},
        {"ADD SP,+8 no bit 12", {0xE8, 0x08}, 0, 0, 0x000F, 0xF0, 0, 0x0017, 0x00, 16},
        {"LD HL,SP+2", {0xF8, 0x02}, 0, 0, 0xFFFF, 0x80, 0x0001, 0xFFFF, 0x30, 12},
        {"LD HL,SP-2", {0xF8, 0xFE}, 0, 0, 0x0100, 0x00, 0x00FE, 0x0100, 0x00, 12},
        {"INC BC wraps", {0x03}, 0, 0xFFFF, 0xFFFE, 0xF0, 0, 0xFFFE, 0xF0, 8},
        {"DEC SP wraps", {0x3B}, 0, 0, 0x0000, 0x00, 0, 0xFFFF, 0x00, 8},
        {"LD SP,HL", {0xF9}, 0x1234, 0, 0xFFFE, 0x00, 0x1234, 0x1234, 0x00, 8},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        gb_regs.hl = c.hl;
        gb_regs.bc = c.bc;
        gb_regs.sp = c.sp;
        set_f(c.f_in);
        EXPECT_EQ(step(c.code), c.clocks);
        EXPECT_EQ(gb_regs.hl, c.hl_out);
        EXPECT_EQ(gb_regs.sp, c.sp_out);
        EXPECT_EQ(gb_cpu_flags(), c.f_out);
    }
    gb_regs.bc = 0xFFFF;
    step({0x0B});  // DEC BC
    EXPECT_EQ(gb_regs.bc, 0xFFFE);
}

// Rotates of A clear Z; the CB forms set it from the result.
TEST_F(GbCpu, RotatesAndShifts) {
    struct Case { const char* name; std::vector<int> code; uint8_t a, f_in, a_out, f_out; int clocks; };
    const Case kCases[] = {
        {"RLCA", {0x07}, 0x80, 0x00, 0x01, 0x10, 4},
        {"RLCA of 0 clears Z", {0x07}, 0x00, 0x80, 0x00, 0x00, 4},
        {"RRCA", {0x0F}, 0x01, 0x00, 0x80, 0x10, 4},
        {"RLA", {0x17}, 0x80, 0x00, 0x00, 0x10, 4},
        {"RLA with carry", {0x17}, 0x01, 0x10, 0x03, 0x00, 4},
        {"RRA", {0x1F}, 0x01, 0x00, 0x00, 0x10, 4},
        {"RRA with carry", {0x1F}, 0x00, 0x10, 0x80, 0x00, 4},
        {"RLC A of 0 sets Z", {0xCB, 0x07}, 0x00, 0x00, 0x00, 0x80, 8},
        {"RLC A", {0xCB, 0x07}, 0x85, 0x00, 0x0B, 0x10, 8},
        {"RRC A", {0xCB, 0x0F}, 0x01, 0x00, 0x80, 0x10, 8},
        {"RL A", {0xCB, 0x17}, 0x80, 0x00, 0x00, 0x90, 8},
        {"RR A", {0xCB, 0x1F}, 0x01, 0x10, 0x80, 0x10, 8},
        {"SLA A", {0xCB, 0x27}, 0xC0, 0x00, 0x80, 0x10, 8},
        {"SRA A", {0xCB, 0x2F}, 0x81, 0x00, 0xC0, 0x10, 8},
        {"SWAP A clears C", {0xCB, 0x37}, 0xF1, 0x10, 0x1F, 0x00, 8},
        {"SRL A", {0xCB, 0x3F}, 0x01, 0x00, 0x00, 0x90, 8},
        {"BIT 7,A set", {0xCB, 0x7F}, 0x80, 0x10, 0x80, 0x30, 8},
        {"BIT 7,A clear", {0xCB, 0x7F}, 0x00, 0x10, 0x00, 0xB0, 8},
        {"RES 3,A", {0xCB, 0x9F}, 0xFF, 0x50, 0xF7, 0x50, 8},
        {"SET 0,A", {0xCB, 0xC7}, 0x00, 0x80, 0x01, 0x80, 8},
        {"CPL", {0x2F}, 0x35, 0x90, 0xCA, 0xF0, 4},
        {"SCF", {0x37}, 0x00, 0xE0, 0x00, 0x90, 4},
        {"CCF set", {0x3F}, 0x00, 0x90, 0x00, 0x80, 4},
        {"CCF clear", {0x3F}, 0x00, 0xE0, 0x00, 0x90, 4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        gb_regs.a = c.a;
        set_f(c.f_in);
        EXPECT_EQ(step(c.code), c.clocks);
        EXPECT_EQ(gb_regs.a, c.a_out);
        EXPECT_EQ(gb_cpu_flags(), c.f_out);
        EXPECT_EQ(gb_regs.pc, kCode + c.code.size());
    }
}

// The (HL) forms of the CB group take 16 clocks; BIT only reads, the others
// write back through the write path (a write to DMA starts an object DMA,
// which takes 640 more clocks).
TEST_F(GbCpu, CbMemoryFormsReadAndWriteThroughTheDataPaths) {
    gb_regs.hl = kData;
    gb_poke(kData, 0x00);
    EXPECT_EQ(step({0xCB, 0xC6}), 16);  // SET 0,(HL)
    EXPECT_EQ(gb_peek(kData), 0x01);
    EXPECT_EQ(step({0xCB, 0x06}), 16);  // RLC (HL)
    EXPECT_EQ(gb_peek(kData), 0x02);
    gb_regs.hl = 0xFF46;
    EXPECT_EQ(step({0xCB, 0x7E}), 16);  // BIT 7,(HL): no write
    EXPECT_EQ(step({0xCB, 0xBE}), 16 + 640);  // RES 7,(HL): written
}

// Loads, the stack and the I/O page.
TEST_F(GbCpu, LoadsAndTheStack) {
    gb_regs.sp = 0xBEEF;
    EXPECT_EQ(step({0x08, 0x00, 0xC1}), 20);  // LD (0xC100),SP
    EXPECT_EQ(gb_peek(0xC100), 0xEF);
    EXPECT_EQ(gb_peek(0xC101), 0xBE);

    gb_regs.a = 0x5A;
    gb_regs.hl = 0xC200;
    EXPECT_EQ(step({0x22}), 8);  // LD (HL+),A
    EXPECT_EQ(gb_peek(0xC200), 0x5A);
    EXPECT_EQ(gb_regs.hl, 0xC201);
    EXPECT_EQ(step({0x3A}), 8);  // LD A,(HL-)
    EXPECT_EQ(gb_regs.hl, 0xC200);
    EXPECT_EQ(step({0x36, 0x77}), 12);  // LD (HL),n
    EXPECT_EQ(gb_peek(0xC200), 0x77);
    EXPECT_EQ(step({0x7E}), 8);  // LD A,(HL)
    EXPECT_EQ(gb_regs.a, 0x77);
    EXPECT_EQ(step({0x47}), 4);  // LD B,A
    EXPECT_EQ(gb_regs.bc >> 8, 0x77);

    EXPECT_EQ(step({0xE0, 0x80}), 12);  // LDH (0x80),A: high RAM
    EXPECT_EQ(gb_peek(0xFF80), 0x77);
    gb_regs.bc = 0x0081;
    gb_poke(0xFF81, 0x33);
    EXPECT_EQ(step({0xF2}), 8);  // LD A,(C)
    EXPECT_EQ(gb_regs.a, 0x33);
    EXPECT_EQ(step({0xFA, 0x00, 0xC2}), 16);  // LD A,(nn)
    EXPECT_EQ(gb_regs.a, 0x77);

    // POP AF keeps only bits 4-7 of F; PUSH AF builds F from the flags.
    for (uint16_t v : {uint16_t(0x12F0), uint16_t(0x12FF)}) {
        gb_regs.sp = 0xD000;
        gb_poke(0xD000, uint8_t(v));
        gb_poke(0xD001, uint8_t(v >> 8));
        EXPECT_EQ(step({0xF1}), 12);  // POP AF
        EXPECT_EQ(gb_regs.sp, 0xD002);
        EXPECT_EQ(step({0xF5}), 16);  // PUSH AF
        EXPECT_EQ(gb_peek(0xD000) | gb_peek(0xD001) << 8, 0x12F0);
    }
    gb_regs.sp = 0xD000;
    gb_regs.de = 0xABCD;
    step({0xD5});  // PUSH DE: low byte at the new SP
    EXPECT_EQ(gb_regs.sp, 0xCFFE);
    EXPECT_EQ(gb_peek(0xCFFE), 0xCD);
    EXPECT_EQ(gb_peek(0xCFFF), 0xAB);
    step({0xC1});  // POP BC
    EXPECT_EQ(gb_regs.bc, 0xABCD);
}

// Branches cost the same whether they are taken or not.
TEST_F(GbCpu, BranchesTakeFixedClocks) {
    struct Case {
        const char* name;
        std::vector<int> code;
        uint8_t f_in;
        uint16_t pc_out, sp_out;
        int clocks;
    };
    const Case kCases[] = {
        {"JR NZ taken", {0x20, 0x05}, 0x00, 0xC007, 0xD000, 8},
        {"JR NZ not taken", {0x20, 0x05}, 0x80, 0xC002, 0xD000, 8},
        {"JR back", {0x18, 0xFE}, 0x00, 0xC000, 0xD000, 8},
        {"JR C taken", {0x38, 0x10}, 0x10, 0xC012, 0xD000, 8},
        {"JP nn", {0xC3, 0x34, 0x12}, 0x00, 0x1234, 0xD000, 12},
        {"JP Z not taken", {0xCA, 0x34, 0x12}, 0x00, 0xC003, 0xD000, 12},
        {"JP NC taken", {0xD2, 0x34, 0x12}, 0x00, 0x1234, 0xD000, 12},
        {"JP (HL)", {0xE9}, 0x00, 0x4321, 0xD000, 4},
        {"CALL nn", {0xCD, 0x34, 0x12}, 0x00, 0x1234, 0xCFFE, 12},
        {"CALL NC not taken", {0xD4, 0x34, 0x12}, 0x10, 0xC003, 0xD000, 12},
        {"CALL Z taken", {0xCC, 0x34, 0x12}, 0x80, 0x1234, 0xCFFE, 12},
        {"RET", {0xC9}, 0x00, 0x5678, 0xD002, 8},
        {"RET Z not taken", {0xC8}, 0x00, 0xC001, 0xD000, 8},
        {"RET NZ taken", {0xC0}, 0x00, 0x5678, 0xD002, 8},
        {"RST 0x38", {0xFF}, 0x00, 0x0038, 0xCFFE, 32},
        {"RST 0x08", {0xCF}, 0x00, 0x0008, 0xCFFE, 32},
        {"NOP", {0x00}, 0x00, 0xC001, 0xD000, 4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        gb_regs.sp = 0xD000;
        gb_regs.hl = 0x4321;
        gb_poke(0xD000, 0x78);
        gb_poke(0xD001, 0x56);
        set_f(c.f_in);
        EXPECT_EQ(step(c.code), c.clocks);
        EXPECT_EQ(gb_regs.pc, c.pc_out);
        EXPECT_EQ(gb_regs.sp, c.sp_out);
        if (c.sp_out == 0xCFFE) {  // the return address: the byte after the instruction
            EXPECT_EQ(gb_peek(0xCFFE) | gb_peek(0xCFFF) << 8, int(kCode + c.code.size()));
        }
    }
}

// STOP on a plain model is a one-byte instruction that does nothing.
TEST_F(GbCpu, StopIsOneByte) {
    gb_regs.a = 0x41;
    EXPECT_EQ(step({0x10, 0x3C}), 4);
    EXPECT_EQ(gb_regs.pc, kCode + 1);
    gb_cpu_step();  // the INC A behind it
    EXPECT_EQ(gb_regs.a, 0x42);
    EXPECT_EQ(gb_core.tick_length, 36);
}

// The eleven undefined opcodes: one byte, no clocks, noted in the debug flag.
TEST(GbCpuUndefined, UndefinedOpcodesAreOneByteOfNoClocks) {
    for (int op : {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD}) {
        SCOPED_TRACE(op);
        std::vector<uint8_t> bank0(0x4000, 0);
        bank0[0x1234] = uint8_t(op);
        GbBoot boot(gb_image(GbSpec{}, bank0));
        ASSERT_EQ(boot.rc, 0);
        fw.mach_debug_flag = 0;
        gb_regs.pc = 0x1234;
        gb_core.budget = 100;
        EXPECT_EQ(gb_cpu_step(), 0);
        EXPECT_EQ(gb_regs.pc, 0x1235);
        EXPECT_EQ(fw.mach_debug_flag, 1);
    }
}

// Reset values by model: A tells the program what it runs on.
TEST(GbCpuReset, RegistersAfterResetFollowTheModel) {
    struct Case { int setting31, border; uint8_t cgb, sgb; uint8_t a; };
    for (auto c : {Case{0, 0, 0x00, 0, 0x01}, Case{1, 0, 0x00, 0, 0xFF}, Case{1, 1, 0x00, 3, 0x01},
                   Case{2, 0, 0x80, 0, 0x11}, Case{3, 0, 0x80, 0, 0x11}, Case{2, 0, 0x00, 0, 0x01}}) {
        SCOPED_TRACE(testing::Message() << "setting " << c.setting31 << " border " << c.border);
        GbSpec spec;
        spec.cgb = c.cgb;
        spec.sgb = c.sgb;
        GbBoot boot(gb_image(spec), c.setting31, c.border);
        ASSERT_EQ(boot.rc, 0);
        EXPECT_EQ(gb_regs.a, c.a);
        EXPECT_EQ(gb_regs.pc, 0x0100);
        EXPECT_EQ(gb_regs.sp, 0xFFFE);
        EXPECT_EQ(gb_cpu_flags(), 0x00);
        EXPECT_EQ(gb_core.ime_off, 1);
        EXPECT_EQ(gb_peek(0xFF4D), 0x7E);
    }
}

}  // namespace
