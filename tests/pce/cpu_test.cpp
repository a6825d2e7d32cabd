// tests/pce/cpu_test.cpp - the HuC6280: results, flags and cycles of the
// instruction groups, the T flag forms, block transfers, the mapping
// registers, interrupts and the timer.
#include <gtest/gtest.h>

#include "app/app.h"

#include <cstring>
#include <utility>

#include "pce/cpu.h"
#include "pce/machine.h"
#include "pce/mem.h"
#include "pce/pcetest.h"
#include "pce/video.h"
#include "support/testutil.h"

namespace {

constexpr uint8_t N = 0x80, V = 0x40, T = 0x20, B = 0x10, D = 0x08, I = 0x04, Z = 0x02, C = 0x01;

// A card whose every vector points at RTI; reset idles.
std::vector<uint8_t> rti_card() {
    HuCard c(1);
    c.label("rti");
    c.rti();
    c.label("reset");
    c.bra("reset");
    for (uint16_t v : {0xFFF6, 0xFFF8, 0xFFFA, 0xFFFC}) c.vector(v, "rti");
    c.vector(0xFFFE, "reset");
    return c.image();
}

uint8_t status_of(const PceCpuRegs& r) {
    return uint8_t((r.n & 0x80) | (r.v ? V : 0) | (r.b ? B : 0) | (r.d ? D : 0) | (r.i ? I : 0) | (r.z ? 0 : Z) |
                   (r.c ? C : 0));
}

void set_status(PceCpuRegs& r, uint8_t p) {
    r.c = p & C;
    r.z = (p & Z) ? 0 : 1;
    r.i = p & I;
    r.d = p & D;
    r.b = p & B;
    r.v = p & V;
    r.n = p & N;
}

// The machine with the code under test in RAM at $2400 (page 1) and RAM bank
// 0xF9 also mapped at page 0, so that wrapping addresses land in RAM.
class PceCpu : public ::testing::Test {
protected:
    PceBoot boot{rti_card()};
    uint8_t* ram = pce_map.ram;

    void SetUp() override {
        ASSERT_EQ(boot.rc, 0);
        pce_mem_map(0, 0xF9);
    }

    PceCpuRegs regs(uint8_t a = 0, uint8_t x = 0, uint8_t y = 0, uint8_t p = 0) {
        PceCpuRegs r{};
        r.a = a;
        r.x = x;
        r.y = y;
        r.s = 0xFF;
        set_status(r, p);
        r.pc = 0x2400;
        r.counter = 1000;
        return r;
    }

    // Runs one instruction; returns its cycles.
    int32_t step(const std::vector<uint8_t>& code, PceCpuRegs& r) {
        std::memcpy(ram + 0x400, code.data(), code.size());
        pce_cpu_set(&r);
        int32_t cycles = pce_cpu_step();
        pce_cpu_get(&r);
        return cycles;
    }

    // Byte at a logical address in pages 0 and 1 (both RAM here).
    uint8_t& mem(uint32_t addr) { return addr < 0x2000 ? ram[0x2000 + addr] : ram[addr - 0x2000]; }
};

struct AluCase {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t a, x, y, p;
    std::vector<std::pair<uint16_t, uint8_t>> memory;
    uint8_t want_a, want_p;   // N, V, Z, C compared
    int cycles;
};

TEST_F(PceCpu, LoadsLogicArithmeticAndCompares) {
    const AluCase cases[] = {
        {"LDA #0 sets Z", {0xA9, 0x00}, 0x55, 0, 0, N, {}, 0x00, Z, 2},
        {"LDA #$80 sets N", {0xA9, 0x80}, 0, 0, 0, Z, {}, 0x80, N, 2},
        {"ORA #", {0x09, 0x0F}, 0xF0, 0, 0, 0, {}, 0xFF, N, 2},
        {"AND zp", {0x25, 0x10}, 0xF0, 0, 0, 0, {{0x2010, 0x0F}}, 0x00, Z, 4},
        {"EOR abs", {0x4D, 0x00, 0x30}, 0xFF, 0, 0, 0, {{0x3000, 0x0F}}, 0xF0, N, 5},
        {"ADC carry out", {0x69, 0x01}, 0xFF, 0, 0, 0, {}, 0x00, Z | C, 2},
        {"ADC carry in", {0x69, 0x01}, 0x10, 0, 0, C, {}, 0x12, 0, 2},
        {"ADC signed overflow", {0x69, 0x01}, 0x7F, 0, 0, 0, {}, 0x80, N | V, 2},
        {"ADC decimal 09+01", {0x69, 0x01}, 0x09, 0, 0, D, {}, 0x10, 0, 2},
        {"ADC decimal 99+01", {0x69, 0x01}, 0x99, 0, 0, D, {}, 0x00, Z | C, 2},
        {"ADC decimal keeps V", {0x69, 0x01}, 0x45, 0, 0, D | V, {}, 0x46, V, 2},
        {"SBC no borrow", {0xE9, 0x01}, 0x10, 0, 0, C, {}, 0x0F, C, 2},
        {"SBC borrow", {0xE9, 0x01}, 0x00, 0, 0, C, {}, 0xFF, N, 2},
        {"SBC signed overflow", {0xE9, 0x01}, 0x80, 0, 0, C, {}, 0x7F, V | C, 2},
        {"SBC decimal 10-01", {0xE9, 0x01}, 0x10, 0, 0, D | C, {}, 0x09, C, 2},
        {"SBC decimal 00-01", {0xE9, 0x01}, 0x00, 0, 0, D | C, {}, 0x99, N, 2},
        {"CMP equal", {0xC9, 0x40}, 0x40, 0, 0, 0, {}, 0x40, Z | C, 2},
        {"CMP below", {0xC9, 0x41}, 0x40, 0, 0, C, {}, 0x40, N, 2},
        {"CPX zp", {0xE4, 0x20}, 0, 0x30, 0, 0, {{0x2020, 0x10}}, 0, C, 4},
        {"CPY abs", {0xCC, 0x00, 0x30}, 0, 0, 0x05, 0, {{0x3000, 0x06}}, 0, N, 5},
        {"TAX flags", {0xAA}, 0x00, 0x12, 0, 0, {}, 0x00, Z, 2},
        {"CLA keeps flags", {0x62}, 0x80, 0, 0, N, {}, 0x00, N, 2},
        {"SAX swaps", {0x22}, 0x01, 0x02, 0, 0, {}, 0x02, 0, 3},
        {"DEX", {0xCA}, 0, 0x01, 0, 0, {}, 0, Z, 2},
    };
    for (const AluCase& c : cases) {
        for (auto [addr, v] : c.memory) mem(addr) = v;
        PceCpuRegs r = regs(c.a, c.x, c.y, c.p);
        int cycles = step(c.code, r);
        EXPECT_EQ(r.a, c.want_a) << c.name;
        EXPECT_EQ(status_of(r) & (N | V | Z | C), c.want_p) << c.name;
        EXPECT_EQ(cycles, c.cycles) << c.name;
        EXPECT_EQ(r.pc, 0x2400 + c.code.size()) << c.name;
    }
}

TEST_F(PceCpu, AddressingModesAndTheirWraps) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t x, y;
        uint32_t where;   // logical address the operand is taken from
        int cycles;
    };
    // Pointers in zero page: $FF/$100 -> $3456, $20 -> $30F0, $40 -> $2100.
    mem(0x20FF) = 0x56;
    mem(0x2100) = 0x34;
    mem(0x2000) = 0x99;   // what a wrapping (zp) would wrongly take
    mem(0x2020) = 0xF0;
    mem(0x2021) = 0x30;
    mem(0x2040) = 0x00;
    mem(0x2041) = 0x21;
    const Case cases[] = {
        {"zp,X wraps in zero page", {0xB5, 0xF0}, 0x20, 0, 0x2010, 4},
        {"abs,X carries", {0xBD, 0xFF, 0x30}, 0x01, 0, 0x3100, 5},
        {"abs,Y wraps at $FFFF", {0xB9, 0xFF, 0xFF}, 0, 0x02, 0x0001, 5},
        {"(zp) at $FF takes $100", {0xB2, 0xFF}, 0, 0, 0x3456, 7},
        {"(zp),Y carries", {0xB1, 0x20}, 0, 0x20, 0x3110, 7},
        {"(zp,X)", {0xA1, 0x30}, 0x10, 0, 0x2100, 7},
        {"LDX zp,Y", {0xB6, 0x10}, 0, 0x05, 0x2015, 4},
    };
    for (const Case& c : cases) {
        mem(c.where) = 0x5A;
        PceCpuRegs r = regs(0, c.x, c.y);
        int cycles = step(c.code, r);
        uint8_t got = c.code[0] == 0xB6 ? r.x : r.a;
        EXPECT_EQ(got, 0x5A) << c.name;
        EXPECT_EQ(cycles, c.cycles) << c.name;
        mem(c.where) = 0;
    }
}

TEST_F(PceCpu, StoresGoToRamAndTheHardwarePage) {
    PceCpuRegs r = regs(0x77, 0x02, 0x03);
    EXPECT_EQ(step({0x8D, 0x34, 0x32}, r), 5);   // STA $3234
    EXPECT_EQ(mem(0x3234), 0x77);
    r = regs(0x77, 0x02, 0x03);
    EXPECT_EQ(step({0x96, 0x10}, r), 4);         // STX $10,Y
    EXPECT_EQ(mem(0x2013), 0x02);
    mem(0x3000) = 0xAA;
    r = regs();
    EXPECT_EQ(step({0x9C, 0x00, 0x30}, r), 5);   // STZ $3000
    EXPECT_EQ(mem(0x3000), 0x00);
    // Page 0 back on the hardware page: a store to $0402/$0404 sets a palette entry.
    pce_mem_map(0, 0xFF);
    r = regs(0x05);
    step({0x8D, 0x02, 0x04}, r);
    r = regs(0x3F);
    step({0x8D, 0x04, 0x04}, r);
    r = regs();
    step({0xAD, 0x04, 0x04}, r);                 // LDA $0404 reads it back
    EXPECT_EQ(r.a, 0x3F);
}

TEST_F(PceCpu, ReadModifyWrite) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t in, p, want, want_p;   // N, Z, C compared
        int cycles;
    };
    const Case cases[] = {
        {"ASL zp", {0x06, 0x10}, 0x81, 0, 0x02, C, 6},
        {"LSR zp,X", {0x56, 0x10}, 0x01, 0, 0x00, Z | C, 6},
        {"ROL abs", {0x2E, 0x10, 0x20}, 0x80, C, 0x01, C, 7},
        {"ROR abs,X", {0x7E, 0x10, 0x20}, 0x02, C, 0x81, N, 7},
        {"INC zp", {0xE6, 0x10}, 0xFF, 0, 0x00, Z, 6},
        {"DEC abs", {0xCE, 0x10, 0x20}, 0x00, 0, 0xFF, N, 7},
    };
    for (const Case& c : cases) {
        mem(0x2010) = c.in;
        PceCpuRegs r = regs(0, 0, 0, c.p);
        int cycles = step(c.code, r);
        EXPECT_EQ(mem(0x2010), c.want) << c.name;
        EXPECT_EQ(status_of(r) & (N | Z | C), c.want_p) << c.name;
        EXPECT_EQ(cycles, c.cycles) << c.name;
    }
    PceCpuRegs r = regs(0x40, 0, 0, C);
    EXPECT_EQ(step({0x2A}, r), 2);   // ROL A
    EXPECT_EQ(r.a, 0x81);
    r = regs(0xFF);
    EXPECT_EQ(step({0x1A}, r), 2);   // INC A
    EXPECT_EQ(r.a, 0x00);
    EXPECT_EQ(status_of(r) & Z, Z);
}

TEST_F(PceCpu, ReadModifyWriteOnTheCardLeavesTheImageAlone) {
    pce_mem_map(2, 0x00);
    const uint8_t before = pce_bank_table[0][0x10];
    PceCpuRegs r = regs();
    step({0xEE, 0x10, 0x40}, r);   // INC $4010 (bank 0)
    EXPECT_EQ(pce_bank_table[0][0x10], before);
}

TEST_F(PceCpu, BitTestAndSetResetInstructions) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t a, m, want_m, want_p;   // N, V, Z compared
        int cycles;
    };
    const Case cases[] = {
        {"BIT #$C0 with A 0", {0x89, 0xC0}, 0x00, 0x00, 0x00, N | V | Z, 2},
        {"BIT zp", {0x24, 0x10}, 0x01, 0x41, 0x41, V, 4},
        {"BIT abs,X", {0x3C, 0x10, 0x20}, 0xFF, 0x80, 0x80, N, 5},
        {"TST #,zp", {0x83, 0x0F, 0x10}, 0x00, 0xF0, 0xF0, N | V | Z, 7},
        {"TST #,abs", {0x93, 0x01, 0x10, 0x20}, 0x00, 0x01, 0x01, 0, 8},
        {"TSB zp: N from the old byte", {0x04, 0x10}, 0x80, 0x01, 0x81, 0, 6},
        {"TRB abs", {0x1C, 0x10, 0x20}, 0x0F, 0xCF, 0xC0, N | V, 7},
        {"TRB to zero", {0x14, 0x10}, 0xFF, 0x0F, 0x00, Z, 6},
    };
    for (const Case& c : cases) {
        mem(0x2010) = c.m;
        PceCpuRegs r = regs(c.a);
        int cycles = step(c.code, r);
        EXPECT_EQ(mem(0x2010), c.want_m) << c.name;
        EXPECT_EQ(status_of(r) & (N | V | Z), c.want_p) << c.name;
        EXPECT_EQ(cycles, c.cycles) << c.name;
        EXPECT_EQ(r.a, c.a) << c.name;
    }
}

TEST_F(PceCpu, BranchesBitBranchesAndZeroPageBits) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t p, zp;
        uint16_t want_pc;
        int cycles;
    };
    const Case cases[] = {
        {"BNE not taken", {0xD0, 0x10}, Z, 0, 0x2402, 2},
        {"BNE taken", {0xD0, 0x10}, 0, 0, 0x2412, 4},
        {"BMI taken backwards", {0x30, 0xFE}, N, 0, 0x2400, 4},
        {"BCC taken", {0x90, 0x02}, 0, 0, 0x2404, 4},
        {"BVS not taken", {0x70, 0x02}, 0, 0, 0x2402, 2},
        {"BRA", {0x80, 0x7F}, 0, 0, 0x2481, 4},
        {"BBR3 taken", {0x3F, 0x10, 0x05}, 0, 0xF7, 0x2408, 8},
        {"BBR3 not taken", {0x3F, 0x10, 0x05}, 0, 0x08, 0x2403, 6},
        {"BBS7 taken", {0xFF, 0x10, 0xFD}, 0, 0x80, 0x2400, 8},
        {"JMP abs", {0x4C, 0x34, 0x12}, 0, 0, 0x1234, 4},
    };
    for (const Case& c : cases) {
        mem(0x2010) = c.zp;
        PceCpuRegs r = regs(0, 0, 0, c.p);
        int cycles = step(c.code, r);
        EXPECT_EQ(r.pc, c.want_pc) << c.name;
        EXPECT_EQ(cycles, c.cycles) << c.name;
    }
    mem(0x2010) = 0xFF;
    PceCpuRegs r = regs();
    EXPECT_EQ(step({0x57, 0x10}, r), 7);   // RMB5
    EXPECT_EQ(mem(0x2010), 0xDF);
    r = regs();
    EXPECT_EQ(step({0xD7, 0x10}, r), 7);   // SMB5
    EXPECT_EQ(mem(0x2010), 0xFF);
}

TEST_F(PceCpu, CallsReturnsAndTheStack) {
    // JSR pushes the address of its last byte; RTS adds one.
    PceCpuRegs r = regs();
    EXPECT_EQ(step({0x20, 0x00, 0x30}, r), 7);
    EXPECT_EQ(r.pc, 0x3000);
    EXPECT_EQ(r.s, 0xFD);
    EXPECT_EQ(ram[0x1FF], 0x24);
    EXPECT_EQ(ram[0x1FE], 0x02);
    mem(0x3000) = 0x60;   // RTS
    pce_cpu_set(&r);
    EXPECT_EQ(pce_cpu_step(), 7);
    pce_cpu_get(&r);
    EXPECT_EQ(r.pc, 0x2403);
    EXPECT_EQ(r.s, 0xFF);

    r = regs();
    EXPECT_EQ(step({0x44, 0x10}, r), 8);   // BSR
    EXPECT_EQ(r.pc, 0x2412);
    EXPECT_EQ(ram[0x1FE], 0x01);

    // PHP sets B and pushes it; PLP takes the flags back, T and B ignored.
    r = regs(0, 0, 0, N | C);
    r.b = 0;
    EXPECT_EQ(step({0x08}, r), 3);
    EXPECT_EQ(ram[0x1FF], N | B | C);
    EXPECT_NE(r.b, 0);
    ram[0x1FF] = V | T | D | Z;
    r.pc = 0x2400;
    EXPECT_EQ(step({0x28}, r), 3);
    EXPECT_EQ(status_of(r) & ~B, V | D | Z);

    // JMP (abs) and (abs,X) read their target from the pointer's storage.
    mem(0x3010) = 0x78;
    mem(0x3011) = 0x56;
    r = regs();
    EXPECT_EQ(step({0x6C, 0x10, 0x30}, r), 7);
    EXPECT_EQ(r.pc, 0x5678);
    r = regs(0, 0x10);
    EXPECT_EQ(step({0x7C, 0x00, 0x30}, r), 7);
    EXPECT_EQ(r.pc, 0x5678);
}

TEST_F(PceCpu, BrkAndRti) {
    PceCpuRegs r = regs(0, 0, 0, D | C);
    r.b = 0;
    EXPECT_EQ(step({0x00, 0x00}, r), 8);
    EXPECT_EQ(r.pc, 0xE000);               // the card's RTI
    EXPECT_EQ(ram[0x1FF], 0x24);
    EXPECT_EQ(ram[0x1FE], 0x02);
    EXPECT_EQ(ram[0x1FD], B | D | C);      // T clear, B set
    EXPECT_EQ(r.d, 0);
    EXPECT_NE(r.i, 0);
    EXPECT_EQ(pce_cpu_step(), 7);          // RTI
    pce_cpu_get(&r);
    EXPECT_EQ(r.pc, 0x2402);
    EXPECT_EQ(status_of(r) & (D | I | C), D | C);
}

TEST_F(PceCpu, SetTurnsTheNextInstructionOntoZeroPageX) {
    // ORA #$0F onto RAM byte $10; A stays; 2 + 2 cycles.
    mem(0x2010) = 0xF0;
    PceCpuRegs r = regs(0x01, 0x10);
    EXPECT_EQ(step({0xF4, 0x09, 0x0F}, r), 4);
    EXPECT_EQ(mem(0x2010), 0xFF);
    EXPECT_EQ(r.a, 0x01);
    EXPECT_EQ(status_of(r) & N, N);
    EXPECT_EQ(r.pc, 0x2403);

    // ADC abs onto RAM byte $20 with carry and decimal mode.
    mem(0x2020) = 0x19;
    mem(0x3000) = 0x01;
    r = regs(0x55, 0x20, 0, D);
    EXPECT_EQ(step({0xF4, 0x6D, 0x00, 0x30}, r), 7);
    EXPECT_EQ(mem(0x2020), 0x20);
    EXPECT_EQ(r.a, 0x55);

    // AND (zp),Y and EOR zp,X.
    mem(0x2030) = 0x00;
    mem(0x2031) = 0x31;
    mem(0x3105) = 0x0F;
    mem(0x2040) = 0x3C;
    r = regs(0, 0x40, 0x05);
    EXPECT_EQ(step({0xF4, 0x31, 0x30}, r), 9);
    EXPECT_EQ(mem(0x2040), 0x0C);

    // LDA after SET is an ordinary load (stepped as its own instruction).
    r = regs(0, 0x10);
    mem(0x2010) = 0x33;
    EXPECT_EQ(step({0xF4, 0xA9, 0x01}, r), 4);
    EXPECT_EQ(r.a, 0x01);
    EXPECT_EQ(mem(0x2010), 0x33);

    // PHP after SET pushes T.
    r = regs();
    step({0xF4, 0x08}, r);
    EXPECT_EQ(ram[0x1FF] & T, T);
    r = regs();
    step({0x08}, r);
    EXPECT_EQ(ram[0x1FF] & T, 0);
}

TEST_F(PceCpu, BlockTransfers) {
    for (int i = 0; i < 8; i++) mem(0x3000 + i) = uint8_t(0xA0 + i);
    struct Case {
        const char* name;
        uint8_t op;
        uint16_t src, dst, len;
        std::vector<std::pair<uint16_t, uint8_t>> want;
    };
    const Case cases[] = {
        {"TII", 0x73, 0x3000, 0x3100, 3, {{0x3100, 0xA0}, {0x3101, 0xA1}, {0x3102, 0xA2}, {0x3103, 0}}},
        {"TDD", 0xC3, 0x3002, 0x3102, 3, {{0x3100, 0xA0}, {0x3101, 0xA1}, {0x3102, 0xA2}, {0x30FF, 0}}},
        {"TIN", 0xD3, 0x3000, 0x3100, 3, {{0x3100, 0xA2}, {0x3101, 0}}},
        {"TIA", 0xE3, 0x3000, 0x3100, 3, {{0x3100, 0xA2}, {0x3101, 0xA1}, {0x3102, 0}}},
        {"TAI", 0xF3, 0x3000, 0x3100, 4, {{0x3100, 0xA0}, {0x3101, 0xA1}, {0x3102, 0xA0}, {0x3103, 0xA1}}},
    };
    for (const Case& c : cases) {
        for (int i = -1; i < 8; i++) mem(0x3100 + i) = 0;
        PceCpuRegs r = regs();
        int cycles = step({c.op, uint8_t(c.src), uint8_t(c.src >> 8), uint8_t(c.dst), uint8_t(c.dst >> 8),
                           uint8_t(c.len), uint8_t(c.len >> 8)},
                          r);
        EXPECT_EQ(cycles, 17 + 6 * c.len) << c.name;
        EXPECT_EQ(r.pc, 0x2407) << c.name;
        for (auto [addr, v] : c.want) EXPECT_EQ(mem(addr), v) << c.name << " at " << addr;
    }
}

TEST_F(PceCpu, TransferOfLengthZeroMoves65536Bytes) {
    // TIA from bank 0 to the VRAM data port: 65536 bytes are 32768 words, so
    // the write address ends at $8000; the cycles are those of 65536 bytes.
    pce_mem_map(0, 0xFF);
    pce_vdc_write(0, VDC_MAWR);
    pce_vdc_write(2, 0);
    pce_vdc_write(3, 0);
    pce_vdc_write(0, VDC_VWR);
    PceCpuRegs r = regs();
    EXPECT_EQ(step({0xE3, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00}, r), 17 + 6 * 65536);
    EXPECT_EQ(pce_vid.regs[VDC_MAWR], 0x8000);
    EXPECT_EQ(pce_vid.vram[0], 0x8040);   // the card's first bytes: RTI, BRA
}

TEST_F(PceCpu, MappingRegisters) {
    PceCpuRegs r = regs(0x12);
    EXPECT_EQ(step({0x53, 0x06}, r), 5);        // TAM #$06: page 1 only
    EXPECT_EQ(pce_map.mpr[1], 0x12);
    EXPECT_EQ(pce_map.mpr[2], 0x00);
    EXPECT_EQ(pce_map.page[1], pce_bank_table[0x12]);
    pce_mem_map(1, 0xF8);
    r = regs(0x34);
    step({0x53, 0x00}, r);                      // TAM #0 changes nothing
    for (int p = 2; p < 8; p++) EXPECT_EQ(pce_map.mpr[p], 0) << p;
    pce_mem_map(7, 0x21);
    r = regs();
    EXPECT_EQ(step({0x43, 0x80}, r), 4);        // TMA #$80
    EXPECT_EQ(r.a, 0x21);
    r = regs(0x55);
    step({0x43, 0x00}, r);
    EXPECT_EQ(r.a, 0x55);
}

TEST_F(PceCpu, FetchesAtTheEndOfABankStayInItsBuffer) {
    // The card has one bank; the opcode at $FFFF is its last byte, and the
    // operands come from past the end (read as padding, never past the buffer).
    struct Case {
        uint8_t bank;
        uint16_t pc;
    };
    for (Case c : {Case{0x00, 0xFFFF}, Case{0xFB, 0xFFFF}, Case{0xFF, 0xFFFF}, Case{0xF7, 0xFFFE}}) {
        pce_mem_map(7, c.bank);
        PceCpuRegs r = regs();
        r.pc = c.pc;
        pce_cpu_set(&r);
        testing::internal::CaptureStdout();
        pce_cpu_step();
        testing::internal::GetCapturedStdout();
    }
    // JMP ($FFFF): the pointer's high byte lies past the bank.
    pce_mem_map(7, 0x00);
    PceCpuRegs r = regs();
    EXPECT_EQ(step({0x6C, 0xFF, 0xFF}, r), 7);
    EXPECT_EQ(r.pc & 0xFF, pce_bank_table[0][0x1FFF]);
}

TEST_F(PceCpu, ResetState) {
    pce_cpu_reset();
    PceCpuRegs r;
    pce_cpu_get(&r);
    EXPECT_EQ(pce_map.mpr[0], 0xFF);
    EXPECT_EQ(pce_map.mpr[1], 0xF8);
    for (int p = 2; p < 8; p++) EXPECT_EQ(pce_map.mpr[p], 0);
    EXPECT_EQ(r.s, 0xFF);
    EXPECT_NE(r.i, 0);
    EXPECT_EQ(r.pc, 0xE001);   // the word at offset $1FFE of bank 0
}

TEST_F(PceCpu, UndefinedOpcodeReportsAndContinues) {
    pce_mem_map(7, 0xF8);      // bank F8 at $E000: the opcode lives in RAM
    ram[0] = 0x0B;
    PceCpuRegs r = regs();
    r.pc = 0xE000;
    pce_cpu_set(&r);
    testing::internal::CaptureStdout();
    EXPECT_EQ(pce_cpu_step(), 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Undefined Instruction 0B at E000\n");
    pce_cpu_get(&r);
    EXPECT_EQ(r.pc, 0xE001);
    // Headless, standard output is the picture: the report goes to standard error.
    shell.app_ppm_type = 1;
    r.pc = 0xE000;
    pce_cpu_set(&r);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(pce_cpu_step(), 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Undefined Instruction 0B at E000\n");
    shell.app_ppm_type = 0;
}

// ---------------------------------------------------------------------------
// Interrupts: taken at slice ends, in the order timer, IRQ1, IRQ2.

class PceCpuInterrupts : public PceCpu {
protected:
    // Runs one frame from the code at $2400 with the given request bits.
    PceCpuRegs run_frame(const std::vector<uint8_t>& code, uint8_t request, uint8_t mask, bool disabled) {
        std::memcpy(ram + 0x400, code.data(), code.size());
        PceCpuRegs r = regs();
        r.irq_request = request;
        r.irq_status = request;
        r.irq_mask = mask;
        r.i = disabled;
        pce_cpu_set(&r);
        boot.frames(1);
        pce_cpu_get(&r);
        return r;
    }
};

TEST_F(PceCpuInterrupts, PendingIrq1IsTakenRightAfterCli) {
    // CLI; BRA * : the interrupt's return address is the BRA right after CLI.
    PceCpuRegs r = run_frame({0x58, 0x80, 0xFE}, PCE_IRQ1, 0, true);
    EXPECT_EQ(ram[0x1FF], 0x24);
    EXPECT_EQ(ram[0x1FE], 0x01);
    EXPECT_EQ(ram[0x1FD] & (B | T | I), 0);   // B and T clear in the pushed status
    EXPECT_EQ(r.irq_status & PCE_IRQ1, 0);
    EXPECT_EQ(r.irq_request, 0);
}

TEST_F(PceCpuInterrupts, MaskedAndDisabledRequestsWait) {
    PceCpuRegs r = run_frame({0x80, 0xFE}, PCE_IRQ1, PCE_IRQ1, false);
    EXPECT_EQ(r.irq_request, PCE_IRQ1);
    EXPECT_EQ(r.pc, 0x2400);
    r = run_frame({0x80, 0xFE}, PCE_IRQ2, 0, true);
    EXPECT_EQ(r.irq_request, PCE_IRQ2);
}

TEST_F(PceCpuInterrupts, TimerStatusStaysUntilAcknowledged) {
    PceCpuRegs r = run_frame({0x80, 0xFE}, PCE_TIMER | PCE_IRQ2, 0, false);
    EXPECT_EQ(r.irq_request, 0);                  // both taken, one per slice end
    EXPECT_EQ(r.irq_status, PCE_TIMER);           // IRQ2's status cleared, the timer's kept
    EXPECT_EQ(pce_irq_read(3), PCE_TIMER);
    pce_irq_write(3, 0);
    EXPECT_EQ(pce_irq_read(3), 0);
    pce_irq_write(2, 0xFF);
    EXPECT_EQ(pce_irq_read(2), 7);
    EXPECT_EQ(pce_irq_read(0), 0);
}

TEST(PceInterrupts, TakenInTheOrderTimerIrq1Irq2) {
    // Each handler notes its letter at $F1 + the count kept at $F0.
    HuCard c(1);
    c.label("reset");
    c.bra("reset");
    for (auto [name, letter] : {std::pair<const char*, uint8_t>{"t", 'T'}, {"v", 'V'}, {"d", 'D'}}) {
        c.label(name);
        c.op(0xA6, 0xF0);         // LDX $F0
        c.lda(letter);
        c.op(0x95, 0xF1);         // STA $F1,X
        c.op(0xE6, 0xF0);         // INC $F0
        c.rti();
    }
    c.vector(0xFFFA, "t");
    c.vector(0xFFF8, "v");
    c.vector(0xFFF6, "d");
    c.vector(0xFFFE, "reset");
    PceBoot boot(c.image());
    ASSERT_EQ(boot.rc, 0);
    PceCpuRegs r;
    pce_cpu_get(&r);
    r.irq_request = r.irq_status = PCE_TIMER | PCE_IRQ1 | PCE_IRQ2;
    r.i = 0;
    pce_cpu_set(&r);
    boot.frames(1);
    EXPECT_EQ(pce_map.ram[0xF0], 3);
    EXPECT_EQ(pce_map.ram[0xF1], 'T');
    EXPECT_EQ(pce_map.ram[0xF2], 'V');
    EXPECT_EQ(pce_map.ram[0xF3], 'D');
}

// ---------------------------------------------------------------------------
// The run loop: code that steps and jumps from page to page, a mapping
// changed under the running code, the wrap at the top of memory, and a
// branch to itself, which waits for the slice end at once.

// Runs one frame of the code in RAM placed at logical addresses, pages 0, 1,
// 2 and 7 showing RAM banks F9, F8, FA and FB.
class PceRunLoop : public PceCpu {
protected:
    void place(uint32_t addr, const std::vector<uint8_t>& code) {
        for (size_t i = 0; i < code.size(); i++) at(uint32_t(addr + i)) = code[i];
    }
    uint8_t& at(uint32_t addr) {
        static constexpr uint32_t kRamBank[8] = {1, 0, 2, 9, 9, 9, 9, 3};   // RAM bank - 0xF8
        return ram[0x2000 * kRamBank[addr >> 13] + (addr & 0x1FFF)];
    }
    void run(uint16_t pc) {
        pce_mem_map(2, 0xFA);
        pce_mem_map(7, 0xFB);
        PceCpuRegs r = regs(0, 0, 0, I);
        r.pc = pc;
        pce_cpu_set(&r);
        boot.frames(1);
    }
};

TEST_F(PceRunLoop, CodeRunsOnAcrossPagesMappingsAndTheTopOfMemory) {
    place(0x3FFE, {0xE6, 0x10});                     // INC $10, the last bytes of page 1
    place(0x4000, {0xE6, 0x11,                       // INC $11, the first of page 2
                   0xA9, 0xFB, 0x53, 0x04});         // LDA #$FB; TAM #$04: page 2 now shows bank FB
    place(0x4006, {0xE6, 0x1F});                     // (bank FA: never run)
    ram[0x6006] = 0xE6, ram[0x6007] = 0x12;          // INC $12, at $4006 in bank FB
    ram[0x6008] = 0x4C, ram[0x6009] = 0xFD, ram[0x600A] = 0xFF;   // JMP $FFFD
    place(0xFFFD, {0xE6, 0x13,                       // INC $13
                   0xF4});                           // SET at $FFFF: the next instruction is at $0000
    place(0x0000, {0xE6, 0x14,                       // INC $14 (no T form: runs as usual)
                   0x80, 0xEC});                     // BRA $FFF0, back over the wrap
    place(0xFFF0, {0xE6, 0x15, 0x4C, 0x00, 0x41});   // INC $15; JMP $4100
    ram[0x6100] = 0xE6, ram[0x6101] = 0x16;          // INC $16
    ram[0x6102] = 0x80, ram[0x6103] = 0xFE;          // BRA *
    run(0x3FFE);
    for (uint32_t zp = 0x10; zp <= 0x16; zp++) EXPECT_EQ(ram[zp], 1) << std::hex << zp;
    EXPECT_EQ(ram[0x1F], 0);
    PceCpuRegs r;
    pce_cpu_get(&r);
    EXPECT_EQ(r.pc, 0x4102);
}

// SET leaves its page; a branch after it that runs past $FFFF goes on at
// the wrapped address, never in the page it left.
TEST_F(PceRunLoop, BranchAfterSetAcrossTheTopOfMemory) {
    place(0xFFFD, {0xF4,                             // SET
                   0x80, 0x10});                     // BRA $0010
    place(0x0010, {0xE6, 0x17,                       // INC $17
                   0x80, 0xFE});                     // BRA *
    run(0xFFFD);
    EXPECT_EQ(ram[0x17], 1);
    PceCpuRegs r;
    pce_cpu_get(&r);
    EXPECT_EQ(r.pc, 0x0012);
}

// The timer's handler counts the passes of a loop until the timer register
// changes, which it does at a slice end: the count shows where in its slice
// the handler started. An idle BRA to itself and a loop of two BRAs of 4
// cycles each leave the same cycles over at each slice end, so every count
// matches, and so does the counter where each frame leaves the core.
TEST(PceRunLoopTiming, BranchToItselfKeepsTheTimeOfALoopOfTwo) {
    auto card = [](bool self) {
        HuCard c(1);
        c.label("reset");
        c.sei();
        c.op(0xD4);                                  // CSH
        c.ldx(0xFF), c.op(0x9A);                     // TXS
        c.op(0x64, 0xF0);                            // STZ $F0
        c.lda(2), c.sta(0x0C00), c.lda(1), c.sta(0x0C01);   // timer: every 3 counts
        c.lda(0x03), c.sta(0x1402);                  // only the timer
        c.cli();
        c.label("idle");
        if (self) {
            c.bra("idle");
        } else {
            c.bra("other");
            c.label("other");
            c.bra("idle");
        }
        c.label("timer");
        c.sta(0x1403);
        c.ldy(0);
        c.op16(0xAD, 0x0C00), c.sta_zp(0xF2);        // LDA $0C00: the count now
        c.label("wait");
        c.op(0xC8);                                  // INY
        c.op16(0xAD, 0x0C00), c.op(0xC5, 0xF2);      // LDA $0C00; CMP $F2
        c.beq("wait");
        c.op(0xA6, 0xF0), c.op(0x98), c.op(0x95, 0x00);   // LDX $F0; TYA; STA $00,X... at $00 + X
        c.op(0xE6, 0xF0);                            // INC $F0
        c.rti();
        c.vector(0xFFFA, "timer");
        c.vector(0xFFFE, "reset");
        return c.image();
    };
    std::vector<uint8_t> log[2];
    std::vector<int32_t> counters[2];
    for (int self = 0; self < 2; self++) {
        PceBoot boot(card(self));
        ASSERT_EQ(boot.rc, 0);
        for (int f = 0; f < 8; f++) {
            boot.frames(1);
            PceCpuRegs r;
            pce_cpu_get(&r);
            counters[self].push_back(r.counter);
        }
        log[self].assign(pce_map.ram, pce_map.ram + 0xF1);
    }
    EXPECT_GT(log[1][0xF0], 100);                    // the handler ran a few hundred times
    EXPECT_EQ(log[1], log[0]);
    EXPECT_EQ(counters[1], counters[0]);
}

// ---------------------------------------------------------------------------
// The timer unit: 6992 counts per second of 31440 slices.

TEST(PceTimer, CountsAndInterrupts) {
    struct Case {
        uint8_t reload;
        int slices;
        int short_chunk;
        int interrupts;
    };
    const Case cases[] = {
        {0x00, 31440, 0, 6992},          // every count
        {0x7F, 31440 * 128, 0, 6992},    // every 128 counts
        {0x03, 31440, 0, 6992 / 4},
        {0x00, 31440, 1, 3496},          // half rate while the sound asks for half frames
    };
    for (const Case& c : cases) {
        pce_timer_reset();
        fw.mach_short_chunk = c.short_chunk;
        pce_timer_write(0, c.reload);
        pce_timer_write(1, 1);
        int irqs = 0;
        for (int i = 0; i < c.slices; i++) irqs += pce_timer_tick() != 0;
        EXPECT_EQ(irqs, c.interrupts) << int(c.reload);
    }
    fw.mach_short_chunk = 0;
}

TEST(PceTimer, RegistersAndDisable) {
    pce_timer_reset();
    pce_timer_write(0, 0xFF);                 // reload 0x7F
    pce_timer_write(1, 1);                    // enabling loads the counter
    EXPECT_EQ(pce_timer_read(), 0x7F);
    EXPECT_EQ(pce_io_read(0x0C00), 0x7F);
    EXPECT_EQ(pce_io_read(0x0FFF), 0x7F);     // mirrors
    for (int i = 0; i < 5; i++) pce_timer_tick();   // one count after 5 slices
    EXPECT_EQ(pce_timer_read(), 0x7E);
    pce_timer_write(1, 0);
    for (int i = 0; i < 100; i++) EXPECT_EQ(pce_timer_tick(), 0);
    EXPECT_EQ(pce_timer_read(), 0x7E);        // frozen
    EXPECT_EQ(pce_io_read(0x1C00), 0);        // nothing at $1C00
}

TEST(PceMachine, CpuSpeedSetting) {
    struct Case {
        int khz, cycles;
    };
    for (Case c : {Case{7160, 227}, Case{1790, 56}, Case{21480, 683}, Case{0, 1}, Case{-5, 1}}) {
        mach_set_setting(8, c.khz);
        EXPECT_EQ(pce_slice_cycles(), uint32_t(c.cycles)) << c.khz;
        EXPECT_EQ(mach_get_setting(8), c.khz);
    }
    mach_set_setting(8, 7160);
    EXPECT_EQ(mach_get_setting(7), 0);
    EXPECT_EQ(mach_get_setting(11), 0);
    mach_set_setting(9, 1);
    EXPECT_EQ(mach_get_setting(9), 1);
    mach_set_setting(9, 0);
    EXPECT_EQ(mach_get_setting(12), 1);
    EXPECT_EQ(mach_get_setting(18), 1);
}

}  // namespace
