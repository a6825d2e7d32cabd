// tests/sfc/cpu_test.cpp - the 65816 one instruction at a time: tables of
// cases per instruction group, in both register widths and in emulation
// mode, with the code in work RAM of a cartridge whose vectors each lead to
// an STP of their own.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "sfc/cpu.h"
#include "sfc/mem.h"
#include "sfc/sfctest.h"
#include "sfc/video/bus.h"

namespace {

// Above the direct page bytes and the stack that the cases use, and below the I/O registers at
// $2000, so data written by a case does not land on its own code.
constexpr uint32_t kCode = 0x001000;   // bank 0, work RAM

// The registers a case begins with. S defaults to $01F0, so a first push lands at $1F0 and a first
// pull reads $1F1, which is where the stack bytes in the tables sit. The data bank is a plain bank
// number here; prepare() shifts it into place.
struct Start {
    uint16_t a = 0, x = 0, y = 0, s = 0x01F0, d = 0;
    uint8_t db = 0;
    uint8_t p = 0x30;   // native mode, 8-bit A and index registers
    bool e = false;
};

// -1: not checked.
struct Want {
    // Signed 32-bit fields leave room for -1 beside every 16-bit value, so $FFFF can still be
    // asked for. DB and PB are bank numbers, unshifted. P is bits 0 to 7 of sfc_cpu_get_p() and E
    // is what lies above them.
    int32_t a = -1, x = -1, y = -1, s = -1, d = -1, db = -1, pb = -1, pc = -1, p = -1, e = -1;
};

using Bytes = std::vector<std::pair<uint32_t, uint8_t>>;

// One instruction, or a short run, with the state before and after it. The flags in P read N $80,
// V $40, M $20, X $10, D $08, I $04, Z $02, C $01, so $B0 is N with 8-bit registers and $13 is Z
// and C with a 16-bit A.
struct Case {
    const char* what;
    Start start;
    std::vector<uint8_t> code;
    Bytes mem;        // bus bytes (RAM pages) before the run
    Want want;
    Bytes after;      // bus bytes after the run
    uint32_t at;      // where the code starts
    int steps;
    Bytes io;         // I/O writes before the run
    // The constructor lets a row stop early, but arguments go by position: a row that sets its
    // address must still pass an empty list for the bytes after the run, and one that sets I/O
    // writes must repeat kCode and the step count.
    Case(const char* what_, Start start_, std::vector<uint8_t> code_, Bytes mem_ = {}, Want want_ = {},
         Bytes after_ = {}, uint32_t at_ = kCode, int steps_ = 1, Bytes io_ = {})
        : what(what_), start(start_), code(std::move(code_)), mem(std::move(mem_)), want(want_),
          after(std::move(after_)), at(at_), steps(steps_), io(std::move(io_)) {}
};

// Each test gets a new fixture and with it a newly booted cartridge. Cases within one test share
// that machine, so whatever one case changes and prepare() does not reset is still there for the
// next.
class Cpu65816 : public ::testing::Test {
   protected:
    // A fatal failure in SetUp keeps the test body from running, so no case steps a machine that
    // did not boot.
    void SetUp() override { ASSERT_EQ(boot.rc, 0); }

    // Brings RAM, registers and event fields to a known state and places the code. Anything a test
    // wants in RAM, in the pending bits or in the line counter must be set after this call, since
    // it is overwritten here.
    void prepare(const Start& s, const std::vector<uint8_t>& code, uint32_t at) {
        // Clears the full 128 KB of work RAM and 8 KB of cartridge RAM, so that bytes a row
        // expects to be zero cannot be left over from the row before.
        std::memset(sfc_mem_wram(), 0, 131072);
        std::memset(sfc_mem_sram(), 0, 8192);
        SfcCpuRegs* r = sfc_cpu_regs();
        SfcCpuStatus* f = sfc_cpu_status();
        *r = SfcCpuRegs{};
        *f = SfcCpuStatus{};
        // E is in place before sfc_cpu_set_p() runs below. Rows in emulation mode may pass P = $00
        // and still expect 8-bit registers.
        f->e = s.e ? 1 : 0;
        r->a = s.a;
        r->x = s.x;
        r->y = s.y;
        r->s = s.s;
        r->d = s.d;
        // The CPU keeps both banks already shifted to bits 16 to 23, ready to be combined with a
        // 16-bit address; bank $7E is held as $7E0000. The program bank below comes from the same
        // bits of the start address.
        r->db = uint32_t(s.db) << 16;
        r->pb = at & 0xFF0000;
        r->pc = uint16_t(at);
        sfc_cpu_set_p(s.p);
        // Cleared after P is loaded, so the first step starts without an outstanding event
        // whatever that call did to these fields.
        f->leave = 0;
        f->pending = 0;
        // A full line of time keeps a single instruction from ending the line. Tests that want the
        // event pass set this to 1 afterwards, so that the first instruction uses it up.
        f->counter = SFC_CYCLES_PER_LINE;
        // The address counts on in 24 bits, so code placed at the end of a bank would run on into
        // the next one. Rows that test bank ends stop their code at $FFFF and give the remaining
        // operand byte among the memory bytes.
        uint32_t a = at;
        for (uint8_t b : code) bus_poke(a++, b);
    }

    // Prepares, applies the I/O writes and the memory bytes, steps, then compares. Memory goes in
    // after the code, so a row may supply bytes that the code list leaves out. EXPECT checks let
    // one run report several wrong registers at once.
    void run(const Case& c) {
        SCOPED_TRACE(c.what);
        prepare(c.start, c.code, c.at);
        for (const auto& [a, v] : c.io) sfc_io_write(uint16_t(a), v);
        for (const auto& [a, v] : c.mem) bus_poke(a, v);
        for (int i = 0; i < c.steps; i++) sfc_cpu_step();
        const SfcCpuRegs& r = *sfc_cpu_regs();
        const Want& w = c.want;
        // A negative wanted value skips the check, so a row names just the registers it is about.
        // The comparison is made unsigned once that is ruled out.
        const auto expect = [](int32_t want, uint32_t got, const char* name) {
            if (want >= 0) {
                EXPECT_EQ(got, uint32_t(want)) << name;
            }
        };
        expect(w.a, r.a, "A");
        expect(w.x, r.x, "X");
        expect(w.y, r.y, "Y");
        expect(w.s, r.s, "S");
        expect(w.d, r.d, "D");
        // The register holds the bank shifted up, the row holds a plain number, so the shift is
        // undone here and for PB below.
        expect(w.db, r.db >> 16, "DB");
        expect(w.pb, r.pb >> 16, "PB");
        expect(w.pc, r.pc, "PC");
        expect(w.p, sfc_cpu_get_p() & 0xFF, "P");
        expect(w.e, sfc_cpu_get_p() >> 8, "E");
        // Checked against the bus and not against the RAM array, so a row can also look at ROM
        // bytes, I/O registers and mirrors of work RAM.
        for (const auto& [a, v] : c.after) EXPECT_EQ(bus_peek(a), v) << "byte at " << std::hex << a;
    }

    void run_all(const std::vector<Case>& cases) {
        for (const Case& c : cases) run(c);
    }

    // Built with the fixture, before SetUp looks at its result code. The cartridge supplies the
    // interrupt vectors that the kVec constants name, and an STP byte $DB at $8000 that some rows
    // read or try to overwrite.
    SfcBoot boot{vector_cart().bytes()};
};

// The pairs of 8-bit and 16-bit rows show what the width must not touch: with 8-bit A the high
// byte B survives, so loading $80 into $1234 gives $1280, and a store leaves the byte after its
// target alone.
TEST_F(Cpu65816, LoadsStoresAndReadModifyWrite) {
    // Two rows worth tracing: TSB with A = $00F0 on $0F0F finds an AND of 0, so Z is set, and
    // stores $0FFF. ASL on the ROM byte $DB yields $1B6, so N and C are set although the byte
    // itself stays $DB.
    run_all({
        {"LDA # 8-bit sets N and keeps B", {.a = 0x1234}, {0xA9, 0x80}, {}, {.a = 0x1280, .pc = 0x1002, .p = 0xB0}},
        {"LDA # 16-bit of 0 sets Z and keeps C", {.a = 0xFFFF, .p = 0x11}, {0xA9, 0x00, 0x00}, {},
         {.a = 0x0000, .pc = 0x1003, .p = 0x13}},
        {"LDA # 16-bit of $8000 sets N", {.p = 0x10}, {0xA9, 0x00, 0x80}, {}, {.a = 0x8000, .p = 0x90}},
        {"LDX # 8-bit", {.x = 0x0012}, {0xA2, 0xFF}, {}, {.x = 0x00FF, .pc = 0x1002, .p = 0xB0}},
        {"LDX # 16-bit takes two bytes", {.p = 0x20}, {0xA2, 0x34, 0x12}, {}, {.x = 0x1234, .pc = 0x1003, .p = 0x20}},
        {"LDY abs,X 16-bit", {.x = 2, .p = 0x00}, {0xBC, 0x00, 0x05}, {{0x0502, 0x00}, {0x0503, 0x80}},
         {.y = 0x8000, .p = 0x80}},
        {"STA dp 8-bit writes one byte, flags kept", {.a = 0x12AB, .p = 0x33}, {0x85, 0x10}, {{0x11, 0x77}},
         {.p = 0x33}, {{0x10, 0xAB}, {0x11, 0x77}}},
        {"STA dp 16-bit writes low then high", {.a = 0x12AB, .p = 0x13}, {0x85, 0x10}, {}, {.p = 0x13},
         {{0x10, 0xAB}, {0x11, 0x12}}},
        {"STX abs 16-bit", {.x = 0xBEEF, .p = 0x20}, {0x8E, 0x00, 0x03}, {}, {.p = 0x20},
         {{0x300, 0xEF}, {0x301, 0xBE}}},
        {"STY dp,X 8-bit", {.x = 1, .y = 0x42}, {0x94, 0x10}, {}, {}, {{0x11, 0x42}}},
        {"STZ abs 16-bit writes two zero bytes", {.p = 0x10}, {0x9C, 0x00, 0x03},
         {{0x300, 0xFF}, {0x301, 0xFF}, {0x302, 0xFF}}, {.p = 0x10}, {{0x300, 0}, {0x301, 0}, {0x302, 0xFF}}},
        {"STZ dp,X 8-bit", {.x = 1}, {0x74, 0x10}, {{0x11, 0xFF}, {0x12, 0xFF}}, {}, {{0x11, 0}, {0x12, 0xFF}}},
        {"ASL A 8-bit keeps B", {.a = 0x1280}, {0x0A}, {}, {.a = 0x1200, .p = 0x33}},
        {"ASL A 16-bit", {.a = 0x8000, .p = 0x10}, {0x0A}, {}, {.a = 0x0000, .p = 0x13}},
        {"ROR A 16-bit takes C into bit 15", {.a = 0x0001, .p = 0x11}, {0x6A}, {}, {.a = 0x8000, .p = 0x91}},
        {"ROL A 8-bit takes C into bit 0", {.a = 0x0080, .p = 0x31}, {0x2A}, {}, {.a = 0x0001, .p = 0x31}},
        {"LSR A 16-bit", {.a = 0x0001, .p = 0x10}, {0x4A}, {}, {.a = 0x0000, .p = 0x13}},
        {"LSR dp 8-bit clears N", {.p = 0xB0}, {0x46, 0x10}, {{0x10, 0x81}}, {.p = 0x31}, {{0x10, 0x40}}},
        {"ROL abs,X 16-bit", {.x = 2, .p = 0x01}, {0x3E, 0x00, 0x03}, {{0x302, 0x00}, {0x303, 0x80}}, {.p = 0x01},
         {{0x302, 0x01}, {0x303, 0x00}}},
        {"INC dp 8-bit wraps to 0, C kept", {.p = 0x31}, {0xE6, 0x10}, {{0x10, 0xFF}}, {.p = 0x33}, {{0x10, 0x00}}},
        {"DEC dp 16-bit of 0", {.p = 0x10}, {0xC6, 0x10}, {}, {.p = 0x90}, {{0x10, 0xFF}, {0x11, 0xFF}}},
        {"INC A 8-bit keeps B", {.a = 0x12FF}, {0x1A}, {}, {.a = 0x1200, .p = 0x32}},
        {"DEC A 8-bit keeps B", {.a = 0x1200}, {0x3A}, {}, {.a = 0x12FF, .p = 0xB0}},
        {"INC A 16-bit", {.a = 0x7FFF, .p = 0x10}, {0x1A}, {}, {.a = 0x8000, .p = 0x90}},
        {"TSB dp 16-bit: Z from the AND, N kept", {.a = 0x00F0, .p = 0x90}, {0x04, 0x10}, {{0x10, 0x0F}, {0x11, 0x0F}},
         {.a = 0x00F0, .p = 0x92}, {{0x10, 0xFF}, {0x11, 0x0F}}},
        {"TRB dp 8-bit", {.a = 0x000F, .p = 0x32}, {0x14, 0x10}, {{0x10, 0x3C}}, {.p = 0x30}, {{0x10, 0x30}}},
        {"TSB abs 8-bit uses only the low byte of A", {.a = 0xFF01}, {0x0C, 0x00, 0x03}, {{0x300, 0x10}}, {.p = 0x32},
         {{0x300, 0x11}}},
        {"ASL abs on ROM changes the flags but not the byte", {}, {0x0E, 0x00, 0x80}, {}, {.p = 0xB1},
         {{0x008000, 0xDB}}},
    });
}

// Carry is an input as well as a result. SBC rows with C set subtract exactly their operand, while
// a clear C takes one more: decimal $40 - $13 with C clear gives $26. D stays set in the expected
// P of the decimal rows.
TEST_F(Cpu65816, ArithmeticLogicAndCompare) {
    // V differs between the decimal SBC widths. $20 - $90 is $90 before the high digit is adjusted
    // and $30 after. The 8-bit form judges $90 and sets V; the 16-bit form, $2000 - $9000, judges
    // the adjusted $3000 and leaves V clear.
    run_all({
        {"ADC # 8-bit $7F + 1 overflows", {.a = 0x007F}, {0x69, 0x01}, {}, {.a = 0x0080, .p = 0xF0}},
        {"ADC # 16-bit $FFFF + 1 carries", {.a = 0xFFFF, .p = 0x10}, {0x69, 0x01, 0x00}, {},
         {.a = 0x0000, .pc = 0x1003, .p = 0x13}},
        {"ADC adds the carry", {.a = 0x0010, .p = 0x31}, {0x69, 0x01}, {}, {.a = 0x0012, .p = 0x30}},
        {"SBC # 16-bit $8000 - 1 overflows", {.a = 0x8000, .p = 0x11}, {0xE9, 0x01, 0x00}, {},
         {.a = 0x7FFF, .p = 0x51}},
        {"SBC # 8-bit 0 - 1 borrows", {.a = 0x0000, .p = 0x31}, {0xE9, 0x01}, {}, {.a = 0x00FF, .p = 0xB0}},
        {"SBC # 8-bit keeps B", {.a = 0x3410, .p = 0x31}, {0xE9, 0x10}, {}, {.a = 0x3400, .p = 0x33}},
        {"ORA # 8-bit keeps B", {.a = 0x12FF}, {0x09, 0x00}, {}, {.a = 0x12FF, .p = 0xB0}},
        {"AND dp 16-bit", {.a = 0xF0F0, .p = 0x10}, {0x25, 0x10}, {{0x10, 0xFF}, {0x11, 0x0F}},
         {.a = 0x00F0, .p = 0x10}},
        {"EOR # 8-bit to zero", {.a = 0x3355}, {0x49, 0x55}, {}, {.a = 0x3300, .p = 0x32}},
        {"ORA long,X 16-bit", {.a = 0x0001, .x = 1, .p = 0x00}, {0x1F, 0x00, 0x20, 0x7E},
         {{0x7E2001, 0x00}, {0x7E2002, 0x80}}, {.a = 0x8001, .p = 0x80}},
        // Decimal mode.
        {"decimal ADC 8-bit $99 + 1", {.a = 0x1299, .p = 0x38}, {0x69, 0x01}, {}, {.a = 0x1200, .p = 0x3B}},
        {"decimal ADC 8-bit $50 + $50: V from the adjusted sum", {.a = 0x0050, .p = 0x38}, {0x69, 0x50}, {},
         {.a = 0x0000, .p = 0x3B}},
        {"decimal ADC 8-bit $58 + $46 + 1", {.a = 0x0058, .p = 0x39}, {0x69, 0x46}, {}, {.a = 0x0005, .p = 0x39}},
        {"decimal ADC 16-bit $1234 + $8765 + 1", {.a = 0x1234, .p = 0x19}, {0x69, 0x65, 0x87}, {},
         {.a = 0x0000, .p = 0x1B}},
        {"decimal ADC 16-bit $9999 + 1", {.a = 0x9999, .p = 0x18}, {0x69, 0x01, 0x00}, {}, {.a = 0x0000, .p = 0x1B}},
        {"decimal SBC 8-bit 0 - 1", {.a = 0x0000, .p = 0x39}, {0xE9, 0x01}, {}, {.a = 0x0099, .p = 0xB8}},
        {"decimal SBC 8-bit $46 - $12", {.a = 0x0046, .p = 0x39}, {0xE9, 0x12}, {}, {.a = 0x0034, .p = 0x39}},
        {"decimal SBC 8-bit $40 - $13 - borrow", {.a = 0x0040, .p = 0x38}, {0xE9, 0x13}, {}, {.a = 0x0026, .p = 0x39}},
        {"decimal SBC 8-bit takes V before the high digit's adjustment", {.a = 0x0020, .p = 0x39}, {0xE9, 0x90}, {},
         {.a = 0x0030, .p = 0x78}},
        {"decimal SBC 16-bit takes V after it", {.a = 0x2000, .p = 0x19}, {0xE9, 0x00, 0x90}, {},
         {.a = 0x3000, .p = 0x18}},
        {"decimal SBC 16-bit $1000 - 1", {.a = 0x1000, .p = 0x19}, {0xE9, 0x01, 0x00}, {}, {.a = 0x0999, .p = 0x19}},
        {"decimal SBC 16-bit 0 - 1", {.a = 0x0000, .p = 0x19}, {0xE9, 0x01, 0x00}, {}, {.a = 0x9999, .p = 0x98}},
        {"decimal ADC 8-bit of a digit above 9", {.a = 0x000F, .p = 0x38}, {0x69, 0x00}, {}, {.a = 0x0015, .p = 0x38}},
        {"decimal ADC 8-bit $FF + $FF + 1", {.a = 0x00FF, .p = 0x39}, {0x69, 0xFF}, {}, {.a = 0x0065, .p = 0x79}},
        {"decimal SBC 8-bit 0 - $0F", {.a = 0x0000, .p = 0x39}, {0xE9, 0x0F}, {}, {.a = 0x008B, .p = 0xB8}},
        {"decimal SBC 16-bit 0 - $000F", {.a = 0x0000, .p = 0x19}, {0xE9, 0x0F, 0x00}, {}, {.a = 0x998B, .p = 0x98}},
        // Compare.
        {"CMP # 8-bit equal: C and Z, V kept", {.a = 0x1240, .p = 0x70}, {0xC9, 0x40}, {}, {.a = 0x1240, .p = 0x73}},
        {"CMP # 8-bit below: N from the difference", {.a = 0x1240, .p = 0x70}, {0xC9, 0x41}, {},
         {.a = 0x1240, .p = 0xF0}},
        {"CMP # 16-bit is unsigned", {.a = 0x8000, .p = 0x10}, {0xC9, 0x01, 0x00}, {}, {.p = 0x11}},
        {"CPX # 8-bit takes one byte whatever M", {.x = 5, .p = 0x10}, {0xE0, 0x05}, {}, {.pc = 0x1002, .p = 0x13}},
        {"CPX # 16-bit takes two bytes whatever M", {.x = 0x1234, .p = 0x20}, {0xE0, 0x34, 0x12}, {},
         {.pc = 0x1003, .p = 0x23}},
        {"CPY dp 8-bit", {.y = 0x10}, {0xC4, 0x10}, {{0x10, 0x20}}, {.p = 0xB0}},
        // BIT.
        {"BIT abs 16-bit: N and V from the high byte, Z from A AND m", {.a = 0x00FF, .p = 0x10}, {0x2C, 0x00, 0x03},
         {{0x300, 0x00}, {0x301, 0xC0}}, {.p = 0xD2}},
        {"BIT # 16-bit sets only Z", {.a = 0x00FF, .p = 0x10}, {0x89, 0x00, 0xC0}, {}, {.p = 0x12}},
        {"BIT # keeps N and V", {.a = 0x00FF, .p = 0xD0}, {0x89, 0x00, 0xC0}, {}, {.p = 0xD2}},
        {"BIT dp 8-bit takes bits 7 and 6 of the byte", {.a = 0x0040}, {0x24, 0x10}, {{0x10, 0x40}}, {.p = 0x70}},
    });
}

// Most rows plant one value where the right address leads and another where a wrong carry would
// lead. With $FFF0 + $20, $11 waits at 7E:0010 for a wrap inside the bank and $22 at 7F:0010 for a
// carry out of it.
TEST_F(Cpu65816, AddressingModes) {
    // In the last row INC $2180 reads $11 from 7E:0100, which moves the port address to $0101, and
    // then $01 from $2181. It writes $0112 back: $12 goes to 7E:0101 through the port, and $01
    // goes to $2181, over the address the port had just advanced. Another order of accesses would
    // leave other bytes.
    run_all({
        {"16-bit dp at $FFFF: low byte at 00:FFFF, high byte at 01:0000", {.d = 0xFF00, .p = 0x10}, {0xA5, 0xFF},
         {{0x000000, 0x5A}}, {.a = 0x5A96}},
        {"abs,X wraps inside the data bank", {.x = 0x20, .db = 0x7E, .p = 0x20}, {0xBD, 0xF0, 0xFF},
         {{0x7E0010, 0x11}, {0x7F0010, 0x22}}, {.a = 0x11}},
        {"long,X carries into the next bank", {.x = 0x20, .p = 0x20}, {0xBF, 0xF0, 0xFF, 0x7E},
         {{0x7E0010, 0x11}, {0x7F0010, 0x22}}, {.a = 0x22}},
        {"long,X from bank $FF wraps to bank 0", {.x = 0x20, .p = 0x20}, {0xBF, 0xF0, 0xFF, 0xFF}, {{0x000010, 0x11}},
         {.a = 0x11}},
        {"16-bit abs at 7E:FFFF takes its high byte from 7F:0000", {.db = 0x7E, .p = 0x10}, {0xAD, 0xFF, 0xFF},
         {{0x7EFFFF, 0x34}, {0x7F0000, 0x12}}, {.a = 0x1234}},
        {"(dp),Y wraps inside the data bank", {.y = 0x20, .db = 0x7E, .p = 0x20}, {0xB1, 0x40},
         {{0x40, 0xF0}, {0x41, 0xFF}, {0x7E0010, 0x11}, {0x7F0010, 0x22}}, {.a = 0x11}},
        {"[dp],Y carries into the next bank", {.y = 0x20, .p = 0x20}, {0xB7, 0x40},
         {{0x40, 0xF0}, {0x41, 0xFF}, {0x42, 0x7E}, {0x7E0010, 0x11}, {0x7F0010, 0x22}}, {.a = 0x22}},
        {"[dp] at $FFFF: pointer from 00:FFFF, 01:0000 and 00:0001", {.d = 0xFF00}, {0xA7, 0xFF},
         {{0x0000, 0x7E}, {0x0001, 0x7E}, {0x7E7E96, 0x33}, {0x7E9600, 0x44}}, {.a = 0x33}},
        {"[dp] at $FFFE: pointer from 00:FFFE, 00:FFFF and 00:0000", {.d = 0xFF00}, {0xA7, 0xFE},
         {{0x0000, 0x7E}, {0x0001, 0x7E}, {0x7E7E96, 0x33}, {0x7E9600, 0x44}}, {.a = 0x44}},
        {"(dp)", {.db = 0x7E}, {0xB2, 0x10}, {{0x10, 0x00}, {0x11, 0x23}, {0x7E2300, 0x5A}}, {.a = 0x5A}},
        {"(dp,X)", {.x = 4, .db = 0x7F}, {0xA1, 0x10}, {{0x14, 0x00}, {0x15, 0x23}, {0x7F2300, 0x5B}}, {.a = 0x5B}},
        {"dp,Y", {.y = 2}, {0xB6, 0x10}, {{0x12, 0x42}}, {.x = 0x42}},
        {"sr,S", {.s = 0x01F0}, {0xA3, 0x05}, {{0x1F5, 0x66}}, {.a = 0x66}},
        {"(sr,S),Y wraps inside the data bank", {.y = 0x20, .s = 0x01F0, .db = 0x7E, .p = 0x20}, {0xB3, 0x05},
         {{0x1F5, 0xF0}, {0x1F6, 0xFF}, {0x7E0010, 0x11}, {0x7F0010, 0x22}}, {.a = 0x11}},
        {"dp,X in emulation mode does not wrap in the page", {.x = 0x20, .e = true}, {0xB5, 0xF0},
         {{0x0010, 0x11}, {0x0110, 0x99}}, {.a = 0x99}},
        {"(dp,X) in emulation mode adds the whole sum", {.x = 0x20, .e = true}, {0xA1, 0xF0},
         {{0x0110, 0x00}, {0x0111, 0x03}, {0x0300, 0x77}}, {.a = 0x77}},
        {"16-bit # at PC $FFFF reads into the next bank", {.p = 0x10}, {0xA9, 0x34}, {{0x7F0000, 0x12}},
         {.a = 0x1234, .pb = 0x7E, .pc = 0x0001}, {}, 0x7EFFFE},
        {"a long operand keeps its bank byte in the program bank", {}, {0xAF, 0x00, 0x20}, {{0x7E0000, 0x7F},
         {0x7F2000, 0x5C}}, {.a = 0x5C, .pb = 0x7E, .pc = 0x0001}, {}, 0x7EFFFD},
        {"STA abs to $2100 reaches the I/O write", {.a = 0x0F}, {0x8D, 0x00, 0x21}, {}, {}, {{0x002100, 0x0F}}},
        {"16-bit STA at 00:1FFF: low byte to work RAM, high byte to I/O $2000", {.a = 0xBBAA, .p = 0x10},
         {0x8D, 0xFF, 0x1F}, {}, {}, {{0x001FFF, 0xAA}, {0x7E1FFF, 0xAA}, {0x002000, 0xBB}}},
        {"STA to ROM changes nothing", {.a = 0x55}, {0x8D, 0x00, 0x80}, {}, {}, {{0x008000, 0xDB}}},
        {"16-bit STA at the end of a RAM page: the ROM half is dropped", {.a = 0xBBAA, .p = 0x10},
         {0x8F, 0xFF, 0xFF, 0x77}, {}, {}, {{0x77FFFF, 0xAA}, {0x780000, 0x00}}},
        {"16-bit INC at the WRAM port: read low, read high, write low, write high", {.p = 0x10}, {0xEE, 0x80, 0x21},
         {{0x7E0100, 0x11}}, {}, {{0x7E0101, 0x12}, {0x002181, 0x01}, {0x002182, 0x01}}, kCode, 1,
         {{0x2181, 0x00}, {0x2182, 0x01}, {0x2183, 0x00}}},
    });
}

// Stack rows follow from S = $01F0: JSR at $1000 pushes $1002, high byte first, leaving $10 at
// $1F0, $02 at $1EF and S at $01EE. RTS adds one to what it pulls, which is why the last byte's
// address is pushed and not the next instruction's.
TEST_F(Cpu65816, ControlStackAndTransfers) {
    // Relative targets count from the next instruction and keep 16 bits: BRL at $1000 with $F000
    // gives $1003 + $F000 = $0003 in the same bank. A block move handles one byte a step and keeps
    // PC on itself until A passes 0 to $FFFF, so A = 2 needs three steps. Its operands are the
    // destination bank, then the source bank.
    run_all({
        // Branches and jumps.
        {"BNE taken backwards", {}, {0xD0, 0xFE}, {}, {.pc = 0x1000}},
        {"BEQ not taken", {}, {0xF0, 0x10}, {}, {.pc = 0x1002}},
        {"BMI taken on N", {.p = 0xB0}, {0x30, 0x10}, {}, {.pc = 0x1012}},
        {"BPL not taken on N", {.p = 0xB0}, {0x10, 0x10}, {}, {.pc = 0x1002}},
        {"BVS taken on V", {.p = 0x70}, {0x70, 0x02}, {}, {.pc = 0x1004}},
        {"BCC taken on clear C", {}, {0x90, 0x02}, {}, {.pc = 0x1004}},
        {"BCS not taken on clear C", {}, {0xB0, 0x02}, {}, {.pc = 0x1002}},
        {"BRA at the end of a bank wraps within it", {}, {0x80, 0x05}, {}, {.pb = 0x7E, .pc = 0x0005}, {}, 0x7EFFFE},
        {"BRL wraps within the bank", {}, {0x82, 0x00, 0xF0}, {}, {.pb = 0x00, .pc = 0x0003}},
        {"JMP abs", {}, {0x4C, 0x34, 0x12}, {}, {.pc = 0x1234}},
        {"JMP (abs) reads its pointer in bank 0", {}, {0x6C, 0x00, 0x80}, {{0x7E8000, 0x34}, {0x7E8001, 0x12}},
         {.pb = 0x7E, .pc = 0x00DB}, {}, 0x7E1000},
        {"JMP (abs,X) reads its pointer in the program bank", {.x = 2}, {0x7C, 0x00, 0x80},
         {{0x7E8002, 0x34}, {0x7E8003, 0x12}}, {.pb = 0x7E, .pc = 0x1234}, {}, 0x7E1000},
        {"JML long", {}, {0x5C, 0x56, 0x34, 0x7E}, {}, {.pb = 0x7E, .pc = 0x3456}},
        {"JML [abs]", {}, {0xDC, 0x00, 0x05}, {{0x500, 0x34}, {0x501, 0x12}, {0x502, 0x7F}}, {.pb = 0x7F, .pc = 0x1234}},
        {"JSR abs pushes the address of its last byte", {}, {0x20, 0x00, 0x18}, {}, {.s = 0x01EE, .pc = 0x1800},
         {{0x1F0, 0x10}, {0x1EF, 0x02}}},
        {"JSR then RTS returns after the JSR", {}, {0x20, 0x00, 0x18}, {{0x1800, 0x60}}, {.s = 0x01F0, .pc = 0x1003},
         {}, kCode, 2},
        {"JSR (abs,X)", {.x = 2}, {0xFC, 0x00, 0x05}, {{0x502, 0x00}, {0x503, 0x18}}, {.s = 0x01EE, .pc = 0x1800},
         {{0x1F0, 0x10}, {0x1EF, 0x02}}},
        {"JSL pushes PB, then the address of its last byte", {}, {0x22, 0x00, 0x18, 0x7E}, {},
         {.s = 0x01ED, .pb = 0x7E, .pc = 0x1800}, {{0x1F0, 0x00}, {0x1EF, 0x10}, {0x1EE, 0x03}}},
        {"JSL then RTL restores PB and PC", {}, {0x22, 0x00, 0x18, 0x7E}, {{0x7E1800, 0x6B}},
         {.s = 0x01F0, .pb = 0x00, .pc = 0x1004}, {}, kCode, 2},
        {"RTI in native mode restores PB from the fourth byte", {},
         {0x40}, {{0x1F1, 0x30}, {0x1F2, 0x34}, {0x1F3, 0x12}, {0x1F4, 0x7E}}, {.s = 0x01F4, .pb = 0x7E, .pc = 0x1234, .p = 0x30}},
        {"RTI in emulation mode keeps PB", {.e = true}, {0x40}, {{0x1F1, 0x30}, {0x1F2, 0x34}, {0x1F3, 0x12}},
         {.s = 0x01F3, .pb = 0x7E, .pc = 0x1234}, {}, 0x7E1000},
        {"RTI pulling P with bit 4 clears the index high bytes", {.x = 0x1234, .y = 0x5678, .p = 0x00}, {0x40},
         {{0x1F1, 0x10}, {0x1F2, 0x00}, {0x1F3, 0x18}}, {.x = 0x0034, .y = 0x0078, .pc = 0x1800, .p = 0x10}},
        // Stack.
        {"PER pushes PC + 3 + offset", {}, {0x62, 0x10, 0x00}, {}, {.s = 0x01EE}, {{0x1F0, 0x10}, {0x1EF, 0x13}}},
        {"PEA", {}, {0xF4, 0x34, 0x12}, {}, {.s = 0x01EE, .pc = 0x1003}, {{0x1F0, 0x12}, {0x1EF, 0x34}}},
        {"PEI", {.d = 0x0100}, {0xD4, 0x10}, {{0x110, 0x34}, {0x111, 0x12}}, {.s = 0x01EE},
         {{0x1F0, 0x12}, {0x1EF, 0x34}}},
        {"PHA 8-bit pushes the low byte", {.a = 0x1234}, {0x48}, {}, {.s = 0x01EF}, {{0x1F0, 0x34}}},
        {"PHA 16-bit", {.a = 0x1234, .p = 0x10}, {0x48}, {}, {.s = 0x01EE}, {{0x1F0, 0x12}, {0x1EF, 0x34}}},
        {"PLA 8-bit keeps B", {.a = 0x1200}, {0x68}, {{0x1F1, 0x80}}, {.a = 0x1280, .s = 0x01F1, .p = 0xB0}},
        {"PLA 16-bit", {.p = 0x10}, {0x68}, {{0x1F1, 0x00}, {0x1F2, 0x00}}, {.a = 0x0000, .s = 0x01F2, .p = 0x12}},
        {"PHX 16-bit", {.x = 0xABCD, .p = 0x20}, {0xDA}, {}, {.s = 0x01EE}, {{0x1F0, 0xAB}, {0x1EF, 0xCD}}},
        {"PHY 8-bit", {.y = 0x0042}, {0x5A}, {}, {.s = 0x01EF}, {{0x1F0, 0x42}}},
        {"PLX 16-bit", {.p = 0x20}, {0xFA}, {{0x1F1, 0x00}, {0x1F2, 0x80}}, {.x = 0x8000, .s = 0x01F2, .p = 0xA0}},
        {"PLY 8-bit", {}, {0x7A}, {{0x1F1, 0x00}}, {.y = 0x0000, .p = 0x32}},
        {"PHP", {.p = 0xC3}, {0x08}, {}, {.s = 0x01EF}, {{0x1F0, 0xC3}}},
        {"PLP in native mode takes every bit", {.x = 0x1234, .p = 0x00}, {0x28}, {{0x1F1, 0xFF}}, {.x = 0x0034, .p = 0xFF}},
        {"PLP in emulation mode keeps M and X", {.e = true}, {0x28}, {{0x1F1, 0x00}}, {.p = 0x30}},
        {"PLB sets DB, N and Z", {}, {0xAB}, {{0x1F1, 0x80}}, {.db = 0x80, .p = 0xB0}},
        {"PLD sets N and Z from 16 bits", {}, {0x2B}, {{0x1F1, 0x00}, {0x1F2, 0x00}}, {.d = 0x0000, .p = 0x32}},
        {"PHD", {.d = 0x1234}, {0x0B}, {}, {.s = 0x01EE}, {{0x1F0, 0x12}, {0x1EF, 0x34}}},
        {"PHB", {.db = 0x7F}, {0x8B}, {}, {.s = 0x01EF}, {{0x1F0, 0x7F}}},
        {"PHK", {}, {0x4B}, {}, {.s = 0x01EF}, {{0x1F0, 0x7E}}, 0x7E1000},
        // Transfers.
        {"TSC sets all 16 bits with 8-bit M", {.a = 0xFFFF}, {0x3B}, {}, {.a = 0x01F0, .p = 0x30}},
        {"TDC sets all 16 bits with 8-bit M", {.d = 0x8000}, {0x7B}, {}, {.a = 0x8000, .p = 0xB0}},
        {"TCD", {.a = 0x1234}, {0x5B}, {}, {.d = 0x1234, .p = 0x30}},
        {"TCS native", {.a = 0x1234}, {0x1B}, {}, {.s = 0x1234}},
        {"TCS in emulation mode keeps S in page 1", {.a = 0x1234, .e = true}, {0x1B}, {}, {.s = 0x0134}},
        {"TXS in emulation mode keeps S in page 1", {.x = 0x0045, .e = true}, {0x9A}, {}, {.s = 0x0145}},
        {"XBA: N and Z from the new low byte", {.a = 0x8012}, {0xEB}, {}, {.a = 0x1280, .p = 0xB0}},
        {"XBA of $00FF sets Z", {.a = 0x00FF}, {0xEB}, {}, {.a = 0xFF00, .p = 0x32}},
        {"TAX 8-bit takes the low byte", {.a = 0x1234}, {0xAA}, {}, {.x = 0x0034, .p = 0x30}},
        {"TAY 16-bit", {.a = 0x8234, .p = 0x20}, {0xA8}, {}, {.y = 0x8234, .p = 0xA0}},
        {"TXA 8-bit keeps B", {.a = 0x1200, .x = 0x0080}, {0x8A}, {}, {.a = 0x1280, .p = 0xB0}},
        {"TYA 16-bit", {.y = 0x0000, .p = 0x00}, {0x98}, {}, {.a = 0x0000, .p = 0x02}},
        {"TXY 16-bit", {.x = 0x1234, .p = 0x20}, {0x9B}, {}, {.y = 0x1234}},
        {"TYX 8-bit", {.y = 0x0056}, {0xBB}, {}, {.x = 0x0056}},
        {"TSX 8-bit takes the low byte of S", {}, {0xBA}, {}, {.x = 0x00F0, .p = 0xB0}},
        {"INX 8-bit wraps", {.x = 0x00FF}, {0xE8}, {}, {.x = 0x0000, .p = 0x32}},
        {"INY 16-bit", {.y = 0x7FFF, .p = 0x20}, {0xC8}, {}, {.y = 0x8000, .p = 0xA0}},
        {"DEX 16-bit wraps", {.x = 0x0000, .p = 0x20}, {0xCA}, {}, {.x = 0xFFFF, .p = 0xA0}},
        {"DEY 8-bit", {.y = 0x0001}, {0x88}, {}, {.y = 0x0000, .p = 0x32}},
        // Flags and modes.
        {"CLC SEC CLD SED CLV SEI", {.p = 0x70}, {0x38, 0x18, 0xF8, 0xD8, 0xB8, 0x78}, {}, {.p = 0x34}, {}, kCode, 6},
        {"XCE into emulation mode", {.x = 0x1234, .y = 0x5678, .s = 0x1234, .p = 0x01}, {0xFB}, {},
         {.x = 0x0034, .y = 0x0078, .s = 0x0134, .p = 0x30, .e = 1}},
        {"XCE out of emulation mode keeps M and X", {.e = true}, {0xFB}, {}, {.p = 0x31, .e = 0}},
        {"SEP #$10 clears the index high bytes", {.x = 0x1234, .y = 0x5678, .p = 0x00}, {0xE2, 0x10}, {},
         {.x = 0x0034, .y = 0x0078, .pc = 0x1002, .p = 0x10}},
        {"REP #$30", {}, {0xC2, 0x30}, {}, {.p = 0x00}},
        {"REP #$30 in emulation mode keeps 8-bit registers", {.e = true}, {0xC2, 0x30}, {}, {.p = 0x30}},
        {"WDM steps over its signature byte", {}, {0x42, 0x00}, {}, {.pc = 0x1002}},
        {"NOP", {}, {0xEA}, {}, {.pc = 0x1001}},
        // Block moves.
        {"MVN with A = 0 moves one byte", {.a = 0x0000, .x = 0x2000, .y = 0x3000, .p = 0x20}, {0x54, 0x7F, 0x7E},
         {{0x7E2000, 0x5A}}, {.a = 0xFFFF, .x = 0x2001, .y = 0x3001, .db = 0x7F, .pc = 0x1003}, {{0x7F3000, 0x5A}}},
        {"MVN with A = 2 runs three times", {.a = 0x0002, .x = 0x2000, .y = 0x3000, .p = 0x20}, {0x54, 0x7F, 0x7E},
         {{0x7E2000, 1}, {0x7E2001, 2}, {0x7E2002, 3}}, {.a = 0xFFFF, .x = 0x2003, .db = 0x7F, .pc = 0x1003},
         {{0x7F3000, 1}, {0x7F3001, 2}, {0x7F3002, 3}, {0x7F3003, 0}}, kCode, 3},
        {"MVN part-way runs itself again", {.a = 0x0002, .x = 0x2000, .y = 0x3000, .p = 0x20}, {0x54, 0x7F, 0x7E}, {},
         {.a = 0x0001, .pc = 0x1000}},
        {"MVP moves downwards", {.a = 0x0001, .x = 0x2001, .y = 0x3001, .p = 0x20}, {0x44, 0x7F, 0x7E},
         {{0x7E2000, 1}, {0x7E2001, 2}}, {.a = 0xFFFF, .x = 0x1FFF, .y = 0x2FFF, .pc = 0x1003},
         {{0x7F3000, 1}, {0x7F3001, 2}}, kCode, 2},
        {"MVN with 8-bit index registers steps their low bytes", {.a = 0x0000, .x = 0x00FF, .y = 0x00FF},
         {0x54, 0x7F, 0x7E}, {{0x7E00FF, 0x77}}, {.x = 0x0000, .y = 0x0000}, {{0x7F00FF, 0x77}}},
    });
}

TEST_F(Cpu65816, SoftwareInterruptsAndTheirFrames) {
    run_all({
        {"BRK in native mode pushes PB, PC + 2 and P", {.p = 0x38}, {0x00, 0xEA}, {},
         {.s = 0x01EC, .pb = 0x00, .pc = kVecBrk, .p = 0x34},
         {{0x1F0, 0x7E}, {0x1EF, 0x10}, {0x1EE, 0x02}, {0x1ED, 0x38}}, 0x7E1000},
        {"BRK in emulation mode: no PB, the break bit, vector $FFFE", {.p = 0x38, .e = true}, {0x00, 0xEA}, {},
         {.s = 0x01ED, .pb = 0x00, .pc = kVecEIrq, .p = 0x34}, {{0x1F0, 0x10}, {0x1EF, 0x02}, {0x1EE, 0x38}}},
        {"COP in native mode", {.p = 0x00}, {0x02, 0x00}, {}, {.s = 0x01EC, .pc = kVecCop, .p = 0x04},
         {{0x1F0, 0x7E}, {0x1EF, 0x10}, {0x1EE, 0x02}, {0x1ED, 0x00}}, 0x7E1000},
        {"COP in emulation mode: no PB, vector $FFF4", {.e = true}, {0x02, 0x00}, {},
         {.s = 0x01ED, .pc = kVecECop, .p = 0x34}, {{0x1F0, 0x10}, {0x1EF, 0x02}, {0x1EE, 0x30}}},
        {"STP stays on itself", {}, {0xDB}, {}, {.pc = 0x1000}},
        {"WAI stays on itself", {}, {0xCB}, {}, {.pc = 0x1000}},
    });
}

// The step's return value is in units of 30 to a CPU cycle, so JMP abs at 3 cycles gives 90. The
// rows also pin down what costs nothing extra: a 16-bit operand, an unaligned D and an index that
// crosses a page.
TEST_F(Cpu65816, CyclesAreTheBaseCountPlusOneForATakenBranch) {
    struct CycleCase {
        const char* what;
        Start start;
        std::vector<uint8_t> code;
        int32_t units;
    };
    // The branches have offset 0, so taken or not they end at the same address and the time alone
    // tells them apart: 60 units for BNE not taken, 90 for taken.
    const std::vector<CycleCase> cases = {
        {"JMP abs", {}, {0x4C, 0x00, 0x10}, 90},
        {"BNE taken", {}, {0xD0, 0x00}, 90},
        {"BNE not taken", {.p = 0x32}, {0xD0, 0x00}, 60},
        {"BRA", {}, {0x80, 0x00}, 90},
        {"BRL", {}, {0x82, 0x00, 0x00}, 120},
        {"LDA abs 8-bit", {}, {0xAD, 0x00, 0x03}, 120},
        {"LDA abs 16-bit: no extra cycle", {.p = 0x10}, {0xAD, 0x00, 0x03}, 120},
        {"LDA dp with an unaligned D: no extra cycle", {.d = 0x0001}, {0xA5, 0x10}, 90},
        {"LDA abs,X across a page: no extra cycle", {.x = 0xFF}, {0xBD, 0x80, 0x03}, 120},
        {"ADC # 16-bit", {.p = 0x10}, {0x69, 0x00, 0x00}, 60},
        {"ASL abs,X 16-bit", {.p = 0x10}, {0x1E, 0x00, 0x03}, 210},
        {"JSR (abs,X)", {}, {0xFC, 0x00, 0x05}, 180},
        {"MVN, each byte", {.a = 5, .p = 0x20}, {0x54, 0x7F, 0x7E}, 210},
        {"BRK", {}, {0x00, 0x00}, 240},
        {"RTI", {}, {0x40}, 210},
        {"WDM", {}, {0x42, 0x00}, 60},
        {"REP", {}, {0xC2, 0x00}, 90},
        {"XCE", {}, {0xFB}, 60},
        {"PEI", {}, {0xD4, 0x00}, 180},
    };
    for (const CycleCase& c : cases) {
        SCOPED_TRACE(c.what);
        prepare(c.start, c.code, kCode);
        // The counter was just filled with a whole line, so no line end or interrupt entry falls
        // into the measured step.
        EXPECT_EQ(sfc_cpu_step(), c.units);
    }
}

// Every opcode of the load, store, arithmetic, compare and read-modify-write
// groups, in every register width and in emulation mode: each must reach the
// address its mode names, with the width its flag gives, and step PC past its
// operand. Each mode's address holds its own value, so a wrong mode shows.
TEST_F(Cpu65816, EveryOpcodeUsesItsModeAndItsWidth) {
    // An addressing mode with its operand bytes and the address it must reach under the fixed
    // registers used below.
    struct Spot {
        const char* mode;
        std::vector<uint8_t> operand;   // 8-bit forms; an immediate grows to two bytes with 16-bit data
        uint32_t address;               // 0: the operand is the value
    };
    // The addresses assume D = $0200, X = 4, Y = 8, S = $01F0 and DB = $7E. For example dp,X is
    // $200 + $20 + 4 = $224, and (sr,S),Y finds its pointer at $1F0 + 5, reads $2800 there and
    // ends at $7E2808. Changing a start register means working these out again.
    const std::vector<Spot> spots = {
        {"dp", {0x10}, 0x000210},           {"dp,X", {0x20}, 0x000224},        {"dp,Y", {0x30}, 0x000238},
        {"sr,S", {0x03}, 0x0001F3},         {"abs", {0x00, 0x20}, 0x7E2000},   {"abs,X", {0x00, 0x21}, 0x7E2104},
        {"abs,Y", {0x00, 0x22}, 0x7E2208},  {"long", {0x00, 0x30, 0x7F}, 0x7F3000},
        {"long,X", {0x00, 0x31, 0x7F}, 0x7F3104},                              {"(dp)", {0x40}, 0x7E2300},
        {"(dp,X)", {0x50}, 0x7E2400},       {"(dp),Y", {0x60}, 0x7E2508},      {"[dp]", {0x70}, 0x7F2600},
        {"[dp],Y", {0x80}, 0x7F2708},       {"(sr,S),Y", {0x05}, 0x7E2808},    {"#", {0x3F}, 0},
    };
    // These serve as indices into the table above, so both must keep the same order, with the
    // immediate last because the loop that fills memory leaves out the last entry.
    enum Spots { Dp, Dpx, Dpy, Sr, Abs, Abx, Aby, Lng, Lnx, Dpi, Dxi, Diy, Dil, Dly, Siy, Imm };
    // Low byte first. Two-byte pointers take their bank from DB, while those at $270 and $280
    // carry a third byte, $7F, for the long modes. They stay clear of the places where the operand
    // values are put.
    const Bytes pointers = {{0x240, 0x00}, {0x241, 0x23}, {0x254, 0x00}, {0x255, 0x24}, {0x260, 0x00}, {0x261, 0x25},
                            {0x270, 0x00}, {0x271, 0x26}, {0x272, 0x7F}, {0x280, 0x00}, {0x281, 0x27}, {0x282, 0x7F},
                            {0x1F5, 0x00}, {0x1F6, 0x28}};
    // The order matters: the kinds up to Sbc are the ones that put a result in A, and the check
    // that B survives picks them with a single comparison.
    enum Kind { Lda, Ora, And, Eor, Adc, Sbc, Cmp, Sta, Ldx, Ldy, Stx, Sty, Stz, Cpx, Cpy, Inc, Dec, Asl, Lsr, Rol, Ror, Tsb, Trb };
    struct Op {
        uint8_t opcode;
        Kind kind;
        int spot;
    };
    std::vector<Op> ops;
    // The six groups of ORA/AND/EOR/ADC/LDA/CMP/SBC share one layout; STA has no immediate.
    const std::pair<int, int> layout[] = {{0x01, Dxi}, {0x03, Sr}, {0x05, Dp}, {0x07, Dil}, {0x09, Imm},
                                          {0x0D, Abs}, {0x0F, Lng}, {0x11, Diy}, {0x12, Dpi}, {0x13, Siy},
                                          {0x15, Dpx}, {0x17, Dly}, {0x19, Aby}, {0x1D, Abx}, {0x1F, Lnx}};
    // Base plus offset gives the opcode: $A0 + $09 is $A9, LDA immediate. Eight groups of fifteen,
    // less the immediate form of STA, make 119 opcodes.
    for (const auto& [base, kind] : {std::pair{0x00, Ora}, {0x20, And}, {0x40, Eor}, {0x60, Adc}, {0x80, Sta},
                                     {0xA0, Lda}, {0xC0, Cmp}, {0xE0, Sbc}})
        for (const auto& [offset, spot] : layout)
            if (!(kind == Sta && spot == Imm)) ops.push_back({uint8_t(base + offset), kind, spot});
    const std::vector<Op> others = {
        {0xA2, Ldx, Imm}, {0xA6, Ldx, Dp}, {0xB6, Ldx, Dpy}, {0xAE, Ldx, Abs}, {0xBE, Ldx, Aby},
        {0xA0, Ldy, Imm}, {0xA4, Ldy, Dp}, {0xB4, Ldy, Dpx}, {0xAC, Ldy, Abs}, {0xBC, Ldy, Abx},
        {0x86, Stx, Dp},  {0x96, Stx, Dpy}, {0x8E, Stx, Abs}, {0x84, Sty, Dp}, {0x94, Sty, Dpx}, {0x8C, Sty, Abs},
        {0x64, Stz, Dp},  {0x74, Stz, Dpx}, {0x9C, Stz, Abs}, {0x9E, Stz, Abx},
        {0xE0, Cpx, Imm}, {0xE4, Cpx, Dp},  {0xEC, Cpx, Abs}, {0xC0, Cpy, Imm}, {0xC4, Cpy, Dp}, {0xCC, Cpy, Abs},
        {0xE6, Inc, Dp},  {0xF6, Inc, Dpx}, {0xEE, Inc, Abs}, {0xFE, Inc, Abx},
        {0xC6, Dec, Dp},  {0xD6, Dec, Dpx}, {0xCE, Dec, Abs}, {0xDE, Dec, Abx},
        {0x06, Asl, Dp},  {0x16, Asl, Dpx}, {0x0E, Asl, Abs}, {0x1E, Asl, Abx},
        {0x46, Lsr, Dp},  {0x56, Lsr, Dpx}, {0x4E, Lsr, Abs}, {0x5E, Lsr, Abx},
        {0x26, Rol, Dp},  {0x36, Rol, Dpx}, {0x2E, Rol, Abs}, {0x3E, Rol, Abx},
        {0x66, Ror, Dp},  {0x76, Ror, Dpx}, {0x6E, Ror, Abs}, {0x7E, Ror, Abx},
        {0x04, Tsb, Dp},  {0x0C, Tsb, Abs}, {0x14, Trb, Dp}, {0x1C, Trb, Abs},
    };
    ops.insert(ops.end(), others.begin(), others.end());
    // 119 from the shared layout and 54 from the list above. The count catches an entry lost or
    // added by mistake in either table.
    ASSERT_EQ(ops.size(), 173u);

    // The data widths are written out beside P and not derived from it, so the test does not lean
    // on the flag logic it checks. The emulation row passes P = $00 and still expects 8 bits.
    struct Widths {
        const char* what;
        uint8_t p;
        bool e;
        int m, x;   // data widths of the accumulator group and of the index group
    };
    for (const Widths w : {Widths{"8-bit M and X", 0x30, false, 8, 8}, Widths{"16-bit M", 0x10, false, 16, 8},
                           Widths{"16-bit X", 0x20, false, 8, 16}, Widths{"16-bit M and X", 0x00, false, 16, 16},
                           Widths{"emulation mode", 0x00, true, 8, 8}}) {
        SCOPED_TRACE(w.what);
        for (const Op& op : ops) {
            SCOPED_TRACE(testing::Message() << "opcode " << std::hex << int(op.opcode));
            // Loads, stores and compares of X and Y follow the X flag; the other operations, STZ
            // and the shifts among them, follow M.
            const bool by_index = op.kind == Ldx || op.kind == Ldy || op.kind == Stx || op.kind == Sty ||
                                  op.kind == Cpx || op.kind == Cpy;
            const int width = by_index ? w.x : w.m;
            const uint32_t mask = width == 16 ? 0xFFFF : 0xFF;
            const Spot& spot = spots[size_t(op.spot)];
            // The value the operation meets: distinct per place, and a high byte of its own.
            const uint32_t value = op.spot == Imm ? 0x853F : uint32_t(0x9000 + op.spot * 0x101 + 0x21);
            // An immediate operand has to match the width, $3F alone or $3F $85. One byte too few
            // or too many would show up in the PC check after the step.
            std::vector<uint8_t> code = {op.opcode};
            if (op.spot == Imm) {
                code.push_back(uint8_t(value));
                if (width == 16) code.push_back(uint8_t(value >> 8));
            } else {
                code.insert(code.end(), spot.operand.begin(), spot.operand.end());
            }
            Start start{.x = 4, .y = 8, .s = 0x01F0, .d = 0x0200, .db = 0x7E, .p = w.p, .e = w.e};
            // Chosen so that the result shows the operand plainly: 0 OR v, 0 EOR v, 0 + v and
            // $FFFF AND v all give v. SBC starts from $FFFF and gives the complement.
            uint32_t reg = 0;   // the register the operation combines with the value
            switch (op.kind) {
            case Ora: case Eor: case Adc: reg = 0; break;
            case And: reg = 0xFFFF; break;
            // C set means no borrow, so the result is exactly $FFFF - v, or $FF - v in 8 bits.
            case Sbc: reg = 0xFFFF; start.p |= 0x01; break;
            case Cmp: reg = value; break;
            case Sta: reg = 0x5AA5; break;
            // One bit in each byte, so a 16-bit operation that misses the high byte is noticed.
            case Tsb: case Trb: reg = 0x0101; break;
            default: break;
            }
            start.a = uint16_t(reg);
            // Replacing the index value 4 or 8 does no harm, as the CPX and CPY forms listed here
            // are immediate, dp and abs, none of them indexed. The mask keeps the high byte zero
            // when the index registers are 8 bits wide.
            if (op.kind == Cpx) start.x = uint16_t(value & mask);
            if (op.kind == Cpy) start.y = uint16_t(value & mask);
            prepare(start, code, kCode);
            // Has to follow prepare(), which clears the RAM these pointers live in.
            for (const auto& [a, v] : pointers) bus_poke(a, v);
            // Fills every mode's place, not just the one under test, so a wrong address fetches a
            // wrong value and not zero. The formula must match the one for the expected value:
            // abs, index 4, gets $9000 + $404 + $21 = $9425. The immediate entry is left out,
            // having no address.
            for (size_t i = 0; i + 1 < spots.size(); i++) {
                const uint32_t v = uint32_t(0x9000 + i * 0x101 + 0x21);
                bus_poke(spots[i].address, uint8_t(v));
                bus_poke(spots[i].address + 1, uint8_t(v >> 8));
            }
            sfc_cpu_step();
            // The code begins in bank 0, so PC can be compared with the whole start address plus
            // the instruction's length.
            EXPECT_EQ(sfc_cpu_regs()->pc, kCode + code.size()) << "operand length";
            const SfcCpuRegs& r = *sfc_cpu_regs();
            // The part of A outside the data width: its high byte in 8-bit mode, and 0 in 16-bit
            // mode.
            const uint32_t a = r.a & mask, keep = r.a & ~mask & 0xFFFF;
            const uint32_t v = value & mask;
            const auto stored = [&]() {
                uint32_t m = bus_peek(spot.address);
                if (width == 16) m |= uint32_t(bus_peek(spot.address + 1)) << 8;
                return m;
            };
            // With 8-bit data the byte after the target must still hold the value's high byte.
            // With 16-bit data that byte belongs to the result and stored() compares it instead.
            const auto stored_high_kept = [&]() {
                return width == 16 || bus_peek(spot.address + 1) == uint8_t(value >> 8);
            };
            switch (op.kind) {
            case Lda: case Ora: case And: case Adc: EXPECT_EQ(a, v); break;
            case Eor: EXPECT_EQ(a, v); break;
            // For abs in 8 bits the value is $25, so the result is $FF - $25 = $DA.
            case Sbc: EXPECT_EQ(a, mask - v); break;
            case Cmp: EXPECT_EQ(sfc_cpu_get_p() & 0x03, 0x03u) << "equal: Z and C"; break;
            case Ldx: EXPECT_EQ(r.x, v); break;
            case Ldy: EXPECT_EQ(r.y, v); break;
            case Cpx: case Cpy: EXPECT_EQ(sfc_cpu_get_p() & 0x03, 0x03u) << "equal: Z and C"; break;
            case Sta: EXPECT_EQ(stored(), 0x5AA5 & mask); EXPECT_TRUE(stored_high_kept()); break;
            // STX and STY store the start values 4 and 8. In 16-bit mode the high byte read back
            // must be 0, which replaces the $90 or more planted there.
            case Stx: EXPECT_EQ(stored(), 4u); EXPECT_TRUE(stored_high_kept()); break;
            case Sty: EXPECT_EQ(stored(), 8u); EXPECT_TRUE(stored_high_kept()); break;
            case Stz: EXPECT_EQ(stored(), 0u); EXPECT_TRUE(stored_high_kept()); break;
            case Inc: EXPECT_EQ(stored(), (v + 1) & mask); break;
            case Dec: EXPECT_EQ(stored(), (v - 1) & mask); break;
            // The rotates give the same result as the shifts because the start P has C clear, so a
            // 0 comes in at the free end.
            case Asl: case Rol: EXPECT_EQ(stored(), (v << 1) & mask); break;
            case Lsr: case Ror: EXPECT_EQ(stored(), v >> 1); break;
            // Abs in 16 bits turns $9425 into $9525 for TSB. TRB on dp turns $9021 into $9020, as
            // bit 8 was clear already.
            case Tsb: EXPECT_EQ(stored(), (v | 0x0101) & mask); break;
            case Trb: EXPECT_EQ(stored(), v & ~0x0101u & mask); break;
            }
            // Left out for 16-bit data, where the high byte is part of the result. The compares,
            // stores and read-modify-write kinds come after Sbc in the enum and are not looked at
            // here.
            if (op.kind <= Sbc && width == 8) {
                EXPECT_EQ(keep, reg & 0xFF00) << "B is kept";
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Reset and the event block.

TEST_F(Cpu65816, ResetStartsInEmulationModeAtTheResetVector) {
    // Called without prepare(), so the checks see what reset itself sets up. $134 is E in bit 8
    // above $34, which is M, X and I: 8-bit registers with IRQs masked.
    sfc_cpu_reset();
    EXPECT_EQ(sfc_cpu_get_p(), 0x134u);
    EXPECT_EQ(sfc_cpu_get_s(), 0x01FFu);
    EXPECT_EQ(sfc_cpu_get_pc24(), uint32_t(kVecReset));
    EXPECT_EQ(sfc_cpu_get_counter(), 0);
    EXPECT_EQ(sfc_cpu_get_d(), 0u);
    EXPECT_EQ(sfc_cpu_get_db(), 0u);
}

// The event pass that ends a line moves a raised NMI on; two instructions
// later it is entered, and the third runs in the handler.
TEST_F(Cpu65816, VblankNmiIsEnteredTwoInstructionsLater) {
    prepare({}, {0xEA, 0xEA, 0xEA, 0xEA}, kCode);
    sfc_cpu_status()->counter = 1;   // the first NOP ends the line
    // Raised is a stage before pending: it takes the event pass at the end of a line to move it
    // on, and the first NOP triggers that pass.
    sfc_cpu_status()->pending = SFC_PENDING_NMI_RAISED;
    sfc_cpu_step();
    EXPECT_EQ(sfc_cpu_regs()->pc, 0x1001);
    sfc_cpu_step();
    EXPECT_EQ(sfc_cpu_regs()->pc, 0x1002);
    sfc_cpu_step();
    EXPECT_EQ(sfc_cpu_get_pc24(), uint32_t(kVecNmi));
    // The return address is $1003, so the third NOP has run and the entry follows within the same
    // step. PB is at $1F0, as this is native mode, which puts PC at $1EF and $1EE.
    EXPECT_EQ(bus_peek(0x1EF), 0x10);
    EXPECT_EQ(bus_peek(0x1EE), 0x03);
    EXPECT_EQ(sfc_cpu_status()->pending, 0);
}

// An IRQ that met I set is taken right after the instruction that clears I,
// while $4211 bit 7 still says it is there.
TEST_F(Cpu65816, IrqIsTakenRightAfterTheInstructionThatUnmasksIt) {
    // One way of clearing I, with the stack bytes it pulls. PLP and RTI pull a P of $30, and RTI
    // pulls the address $1800 as well, so its IRQ must return there and not to the code at $1000.
    struct Unmask {
        const char* what;
        std::vector<uint8_t> code;
        Bytes stack;
        uint16_t resume;   // where the IRQ returns to
    };
    const std::vector<Unmask> cases = {
        {"CLI", {0x58}, {}, 0x1001},
        {"PLP", {0x28}, {{0x1F1, 0x30}}, 0x1001},
        {"REP #$04", {0xC2, 0x04}, {}, 0x1002},
        {"RTI", {0x40}, {{0x1F1, 0x30}, {0x1F2, 0x00}, {0x1F3, 0x18}, {0x1F4, 0x00}}, 0x1800},
    };
    for (const Unmask& c : cases) {
        SCOPED_TRACE(c.what);
        prepare({.p = 0x34}, c.code, kCode);
        for (const auto& [a, v] : c.stack) bus_poke(a, v);
        sfc_io_regs[0x4211] = 0x80;
        sfc_cpu_status()->pending = SFC_PENDING_IRQ;
        sfc_cpu_step();
        EXPECT_EQ(sfc_cpu_get_pc24(), uint32_t(kVecIrq));
        // S is read back because the four cases leave it at different places: RTI pulls four bytes
        // before the entry pushes four. The frame above S is P, PC low, PC high, PB, hence the
        // offsets 2 and 3.
        const uint16_t s = sfc_cpu_regs()->s;
        EXPECT_EQ(bus_peek(uint16_t(s + 2)) | bus_peek(uint16_t(s + 3)) << 8, c.resume);
        EXPECT_EQ(sfc_cpu_status()->pending & SFC_PENDING_IRQ, 0);
    }
}

TEST_F(Cpu65816, IrqStaysPendingWhileMaskedOrAcknowledged) {
    // I set: nothing happens, the IRQ stays pending.
    prepare({.p = 0x34}, {0xEA, 0xEA}, kCode);
    sfc_io_regs[0x4211] = 0x80;
    sfc_cpu_status()->pending = SFC_PENDING_IRQ;
    // Ends the line with this NOP, so the event pass itself meets the masked IRQ and must leave it
    // pending.
    sfc_cpu_status()->counter = 1;
    sfc_cpu_step();
    EXPECT_EQ(sfc_cpu_regs()->pc, 0x1001);
    EXPECT_EQ(sfc_cpu_status()->pending, SFC_PENDING_IRQ);
    // Reading $4211 before CLI withdraws it, though the pending bit stays.
    prepare({.p = 0x34}, {0xAD, 0x11, 0x42, 0x58, 0xEA}, kCode);
    sfc_io_regs[0x4211] = 0x80;
    sfc_cpu_status()->pending = SFC_PENDING_IRQ;
    // LDA $4211 clears bit 7 of the register, so the CLI in the second step finds nothing to take
    // and PC simply moves on to $1004.
    sfc_cpu_step();
    sfc_cpu_step();
    EXPECT_EQ(sfc_cpu_regs()->pc, 0x1004);
    EXPECT_EQ(sfc_cpu_status()->pending, SFC_PENDING_IRQ);
}

TEST_F(Cpu65816, HardwareInterruptFrames) {
    struct Frame {
        const char* what;
        bool e;
        uint16_t pending;
        uint16_t vector;
        uint16_t s;
        Bytes stack;
    };
    // In emulation mode no bank is pushed, so S ends one higher, and the pushed P is $28: bit 4 is
    // clear there, unlike the $38 that BRK pushes from the same start. A shared handler tells the
    // two apart by that bit.
    const std::vector<Frame> cases = {
        {"native IRQ: PB, PC, P", false, SFC_PENDING_IRQ, kVecIrq, 0x01EC,
         {{0x1F0, 0x7E}, {0x1EF, 0x10}, {0x1EE, 0x01}, {0x1ED, 0x38}}},
        {"native NMI", false, SFC_PENDING_NMI, kVecNmi, 0x01EC,
         {{0x1F0, 0x7E}, {0x1EF, 0x10}, {0x1EE, 0x01}, {0x1ED, 0x38}}},
        {"emulation IRQ: PC and P with the break bit clear", true, SFC_PENDING_IRQ, kVecEIrq, 0x01ED,
         {{0x1F0, 0x10}, {0x1EF, 0x01}, {0x1EE, 0x28}}},
        {"emulation NMI", true, SFC_PENDING_NMI, kVecENmi, 0x01ED, {{0x1F0, 0x10}, {0x1EF, 0x01}, {0x1EE, 0x28}}},
    };
    for (const Frame& c : cases) {
        SCOPED_TRACE(c.what);
        // Bank $7E gives the native frames a non-zero bank byte, while the handler address is
        // expected in bank 0.
        prepare({.p = 0x38, .e = c.e}, {0xEA}, 0x7E1000);
        sfc_io_regs[0x4211] = 0x80;
        sfc_cpu_status()->pending = c.pending;
        sfc_cpu_status()->counter = 1;
        sfc_cpu_step();
        EXPECT_EQ(sfc_cpu_get_pc24(), uint32_t(c.vector));
        EXPECT_EQ(sfc_cpu_regs()->s, c.s);
        EXPECT_EQ(sfc_cpu_get_p() & 0xFF, 0x34u) << "I set, D clear";
        for (const auto& [a, v] : c.stack) EXPECT_EQ(bus_peek(a), v) << std::hex << a;
    }
}

TEST_F(Cpu65816, WaiWaitsOneInstructionPerScanlineUntilAnInterruptStepsOverIt) {
    prepare({}, {0xCB, 0xEA}, kCode);
    for (int line = 0; line < 3; line++) {
        sfc_cpu_step();
        EXPECT_EQ(sfc_cpu_regs()->pc, 0x1000);
        // WAI drops what is left of the line, so each step comes out at one line less one unit,
        // and PC does not move. Other hardware thus gets its lines while the CPU waits.
        EXPECT_EQ(sfc_cpu_get_counter(), SFC_CYCLES_PER_LINE - 1) << "the line ended at once";
    }
    // No counter change is needed: WAI ends the line by itself, and the event pass that follows
    // finds the NMI. The pushed address is $1001, past the WAI, so the program goes on after the
    // handler returns.
    sfc_cpu_status()->pending = SFC_PENDING_NMI;
    sfc_cpu_step();
    EXPECT_EQ(sfc_cpu_get_pc24(), uint32_t(kVecNmi));
    EXPECT_EQ(bus_peek(0x1EE), 0x01) << "returns past the WAI";
}

// An interrupt that comes before the WAI has run returns onto the WAI.
TEST_F(Cpu65816, InterruptBeforeAWaiReturnsToIt) {
    // The NOP comes first and ends the line, so the NMI enters with PC at $1001 while the WAI has
    // not run. The return address must not be moved past it, or the program would miss its wait.
    prepare({}, {0xEA, 0xCB}, kCode);
    sfc_cpu_status()->pending = SFC_PENDING_NMI;
    sfc_cpu_status()->counter = 1;
    sfc_cpu_step();
    EXPECT_EQ(sfc_cpu_get_pc24(), uint32_t(kVecNmi));
    EXPECT_EQ(bus_peek(0x1EE), 0x01);
    EXPECT_EQ(bus_peek(0x1EF), 0x10);
}

TEST_F(Cpu65816, StpTakesNoInterrupt) {
    prepare({.p = 0x30}, {0xDB}, kCode);
    sfc_cpu_step();
    sfc_io_regs[0x4211] = 0x80;
    sfc_cpu_status()->pending = SFC_PENDING_NMI | SFC_PENDING_IRQ;
    for (int i = 0; i < 3; i++) sfc_cpu_step();
    EXPECT_EQ(sfc_cpu_get_pc24(), kCode);
}

// DMA time charged past the line's budget ends the next lines after one
// instruction each until it is paid.
TEST_F(Cpu65816, DmaDebtIsPaidOneScanlinePerInstruction) {
    prepare({}, {0xEA, 0xEA, 0xEA}, kCode);
    sfc_cpu_add_cycles(500);   // 15000 units: more than two lines
    // 500 cycles at 30 units each are taken straight off the counter, which goes below zero
    // without an event pass; lines are made up later, by the steps.
    EXPECT_EQ(sfc_cpu_get_counter(), SFC_CYCLES_PER_LINE - 15000);
    sfc_cpu_step();
    // Each step takes 60 units for the NOP and adds back one line. As the debt is larger than two
    // lines, the counter is still negative after the first step, so the second NOP ends a line
    // too.
    EXPECT_EQ(sfc_cpu_get_counter(), SFC_CYCLES_PER_LINE - 15000 - 60 + SFC_CYCLES_PER_LINE);
    sfc_cpu_step();
    EXPECT_EQ(sfc_cpu_get_counter(), SFC_CYCLES_PER_LINE - 15000 - 120 + 2 * SFC_CYCLES_PER_LINE);
    EXPECT_EQ(sfc_cpu_regs()->pc, 0x1002);
    // However much is charged, the counter does not wrap around.
    for (int i = 0; i < 4; i++) sfc_cpu_add_cycles(0x7FFFFFFF);
    EXPECT_LT(sfc_cpu_get_counter(), 0);
    sfc_cpu_step();
    EXPECT_LT(sfc_cpu_get_counter(), 0);
}

}  // namespace
