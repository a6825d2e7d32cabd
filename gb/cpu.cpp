// gb/cpu.cpp - the Game Boy's 8-bit CPU. Instructions run against the tick
// budget of GbCore: the length and clocks of an opcode come from tables, PC
// moves past the instruction and its clocks are taken before its handler
// runs; every opcode has its own handler, which gets that PC and the run
// loop's working copy of the registers and returns the next PC, and the run
// loop jumps from handler to handler through labels expanded from the
// opcode tables. Tick ends, interrupts and the run word are looked at when
// the budget is spent or an instruction asks for a check.
#include "gb/cpu.h"

#include <bit>

#include "app/dispatch.h"
#include "app/mach.h"
#include "app/section.h"
#include "gb/machine.h"
#include "gb/mem.h"

GbCpuRegs gb_regs;

namespace {

// Handlers and the memory paths are built into every label of the run loop.
#define GB_OP [[gnu::always_inline]] inline

bool ei_pending;  // an EI ran: interrupts come on after the next instruction
bool halted;      // a HALT with interrupts on ended the tick
int32_t spin;     // the clocks of a jump to itself that ended the tick, else 0

// The registers, the two flags that conditions read and the budget as the
// handlers work on them: a copy local to the run loop, so that they live in
// host registers (H, N and the overflow, which only DAA and PUSH AF read,
// are stored straight into GbCore). gb_regs and GbCore get it back at every
// tick end that runs a source and at the end of the run; the I/O dispatch
// gets the budget (the object DMA takes clocks from it, the sound reads the
// frame clock) and gives back the check that IF and IE writes ask for.
struct Cpu {
    GbCpuRegs reg;   // pc is kept apart by the run loop, f (only stored by POP AF) stays in gb_regs
    uint8_t flag_c, zero_result;
    int32_t budget;  // less kCheckMark while a check is asked for
};

using GbOp = uint32_t (*)(uint32_t pc, Cpu& cpu);
using GbCbOp = void (*)(Cpu& cpu);

// A check asked for during an instruction is a mark taken off the budget,
// so that the one sign test after the instruction sees both; budgets
// without it never come near the mark.
constexpr int32_t kCheckMark = 1 << 30;
GB_OP bool checking(const Cpu& cpu) { return cpu.budget < -kCheckMark / 2; }
GB_OP void ask_check(Cpu& cpu) {
    if (!checking(cpu)) cpu.budget -= kCheckMark;
}
GB_OP void clear_check(Cpu& cpu) {
    if (checking(cpu)) cpu.budget += kCheckMark;
}
GB_OP int32_t true_budget(const Cpu& cpu) { return checking(cpu) ? cpu.budget + kCheckMark : cpu.budget; }

// Field by field, so that the working copy stays in registers.
GB_OP void cpu_load(Cpu& cpu) {
    const GbCore& c = gb_core;
    cpu.reg.a = gb_regs.a;
    cpu.reg.bc = gb_regs.bc;
    cpu.reg.de = gb_regs.de;
    cpu.reg.hl = gb_regs.hl;
    cpu.reg.sp = gb_regs.sp;
    cpu.flag_c = c.flag_c;
    cpu.zero_result = c.zero_result;
    cpu.budget = c.budget;
    if (c.check_irq) ask_check(cpu);
}

GB_OP void cpu_save(const Cpu& cpu, uint32_t pc) {
    GbCore& c = gb_core;
    gb_regs.a = cpu.reg.a;
    gb_regs.bc = cpu.reg.bc;
    gb_regs.de = cpu.reg.de;
    gb_regs.hl = cpu.reg.hl;
    gb_regs.sp = cpu.reg.sp;
    gb_regs.pc = uint16_t(pc);
    c.flag_c = cpu.flag_c;
    c.zero_result = cpu.zero_result;
    c.budget = true_budget(cpu);
    c.check_irq = checking(cpu) ? 1 : 0;
}

// The F byte: 0x10 C, 0x20 H, 0x40 N, 0x80 Z; the low four bits 0.
GB_OP uint8_t pack_flags(uint32_t c, uint32_t h, uint32_t n, uint32_t zero_result) {
    return uint8_t((c ? 0x10 : 0) | (h ? 0x20 : 0) | (n ? 0x40 : 0) | (zero_result ? 0 : 0x80));
}

// 0xFE00-0xFFFF through the dispatch, with the budget and the check request
// handed over.
GB_OP void io_write(Cpu& cpu, uint32_t a, uint32_t v) {
    const int32_t mark = checking(cpu) ? kCheckMark : 0;
    gb_core.budget = cpu.budget + mark;
    gb_io_write(a, v);
    cpu.budget = gb_core.budget - mark;
    if (gb_core.check_irq) ask_check(cpu);
}

// Opcode, CB byte and immediate operands: through the page table at every
// address, the high page included.
GB_OP uint8_t fetch(uint32_t a) {
    a &= 0xFFFF;
    return gb_pages.page[a >> 12][a & 0xFFF];
}
// Operands lie behind the opcode, and PC already points past them.
GB_OP uint32_t imm8(uint32_t pc) { return fetch(pc - 1); }
GB_OP uint32_t imm16(uint32_t pc) { return fetch(pc - 2) | uint32_t(fetch(pc - 1)) << 8; }

// High RAM, 0xFF80-0xFFFE: the dispatch would only store and read back
// the high page, which the page at 0xF000 holds; the stack often lies here.
GB_OP bool high_ram(uint32_t a) { return a - 0xFF80 < 0x7F; }

// Data reads: the page table below 0xFE00 and for high RAM, the I/O
// dispatch for the rest from 0xFE00 on.
GB_OP uint8_t read(uint32_t a) {
    if (a < 0xFE00 || high_ram(a)) [[likely]]
        return gb_pages.page[a >> 12][a & 0xFFF];
    return uint8_t(gb_io_read(a));
}

// Data writes: the bank controller, cartridge RAM (or a clock register) and
// the I/O dispatch have their own paths; VRAM, work RAM and high RAM are
// written straight into their pages.
GB_OP void write(Cpu& cpu, uint32_t a, uint8_t v) {
    switch (a >> 13) {
    case 0: case 1: case 2: case 3: gb_mbc_write(a, v); return;
    case 5: gb_cart_ram_write(a, v); return;
    case 7:
        if (a >= 0xFE00 && !high_ram(a)) {
            io_write(cpu, a, v);
            return;
        }
        break;
    default: break;
    }
    gb_pages.page[a >> 12][a & 0xFFF] = v;
}

// 0xFF00-0xFFFF (LDH and LD (C),A): high RAM straight into its page, the
// rest through the dispatch.
GB_OP void high_write(Cpu& cpu, uint32_t a, uint8_t v) {
    if (high_ram(a)) gb_pages.page[a >> 12][a & 0xFFF] = v;
    else io_write(cpu, a, v);
}

// Push: the low byte at the new SP, the high byte above it. Pop: the same
// bytes, then SP += 2.
GB_OP void push(Cpu& cpu, uint32_t v) {
    const uint32_t sp = (cpu.reg.sp - 2u) & 0xFFFF;
    cpu.reg.sp = uint16_t(sp);
    write(cpu, sp, uint8_t(v));
    write(cpu, (sp + 1) & 0xFFFF, uint8_t(v >> 8));
}
GB_OP uint32_t pop(Cpu& cpu) {
    const uint32_t sp = cpu.reg.sp;
    const uint32_t lo = read(sp);
    const uint32_t hi = read((sp + 1) & 0xFFFF);
    cpu.reg.sp = uint16_t(sp + 2);
    return lo | hi << 8;
}

// ---------------------------------------------------------------------------
// Operands: register codes 0-7 are B, C, D, E, H, L, (HL), A; pair codes 0-3
// are BC, DE, HL, SP (AF for PUSH and POP).

template <int R> GB_OP uint8_t reg(const Cpu& cpu) {
    if constexpr (R == 0) return uint8_t(cpu.reg.bc >> 8);
    else if constexpr (R == 1) return uint8_t(cpu.reg.bc);
    else if constexpr (R == 2) return uint8_t(cpu.reg.de >> 8);
    else if constexpr (R == 3) return uint8_t(cpu.reg.de);
    else if constexpr (R == 4) return uint8_t(cpu.reg.hl >> 8);
    else if constexpr (R == 5) return uint8_t(cpu.reg.hl);
    else if constexpr (R == 6) return read(cpu.reg.hl);
    else return cpu.reg.a;
}

template <int R> GB_OP void set_reg(Cpu& cpu, uint8_t v) {
    if constexpr (R == 0) cpu.reg.bc = uint16_t((cpu.reg.bc & 0x00FF) | v << 8);
    else if constexpr (R == 1) cpu.reg.bc = uint16_t((cpu.reg.bc & 0xFF00) | v);
    else if constexpr (R == 2) cpu.reg.de = uint16_t((cpu.reg.de & 0x00FF) | v << 8);
    else if constexpr (R == 3) cpu.reg.de = uint16_t((cpu.reg.de & 0xFF00) | v);
    else if constexpr (R == 4) cpu.reg.hl = uint16_t((cpu.reg.hl & 0x00FF) | v << 8);
    else if constexpr (R == 5) cpu.reg.hl = uint16_t((cpu.reg.hl & 0xFF00) | v);
    else if constexpr (R == 6) write(cpu, cpu.reg.hl, v);
    else cpu.reg.a = v;
}

template <int P> GB_OP uint16_t& pair(Cpu& cpu) {
    if constexpr (P == 0) return cpu.reg.bc;
    else if constexpr (P == 1) return cpu.reg.de;
    else if constexpr (P == 2) return cpu.reg.hl;
    else return cpu.reg.sp;
}

// Conditions NZ, Z, NC, C.
template <int CC> GB_OP bool cond(const Cpu& cpu) {
    if constexpr (CC == 0) return cpu.zero_result != 0;
    else if constexpr (CC == 1) return cpu.zero_result == 0;
    else if constexpr (CC == 2) return cpu.flag_c == 0;
    else return cpu.flag_c != 0;
}

// ---------------------------------------------------------------------------
// 8-bit arithmetic and logic on A.

enum Alu { kAdd, kAdc, kSub, kSbc, kAnd, kXor, kOr, kCp };

template <int OP> GB_OP void alu(Cpu& cpu, uint32_t x) {
    const uint32_t a = cpu.reg.a;
    if constexpr (OP == kAdd || OP == kAdc) {
        const uint32_t s = a + x + (OP == kAdc ? cpu.flag_c : 0u);
        cpu.zero_result = uint8_t(s);
        gb_core.flag_n = 0;
        gb_core.flag_h = uint8_t((a ^ x ^ s) & 0x10);
        cpu.flag_c = uint8_t(s >> 8);
        gb_core.overflow = uint8_t((~(a ^ x) & (a ^ s)) >> 7 & 1);  // the carry in does not enter the sign test
        cpu.reg.a = uint8_t(s);
    } else if constexpr (OP == kSub || OP == kSbc || OP == kCp) {
        const uint32_t nx = x ^ 0xFF;
        const uint32_t s = a + nx + 1 - (OP == kSbc ? cpu.flag_c : 0u);
        cpu.zero_result = uint8_t(s);
        gb_core.flag_n = 1;
        cpu.flag_c = uint8_t(1 - (s >> 8));
        gb_core.overflow = uint8_t((~(a ^ nx) & (a ^ s)) >> 7 & 1);
        if constexpr (OP == kCp) {
            // CP's half carry: also set whenever the operand's low four bits are 0.
            gb_core.flag_h = uint8_t(0x10 & ~(a ^ ((0u - x) & 0xFF) ^ (s & 0xFF)));
        } else {
            gb_core.flag_h = uint8_t((a ^ x ^ s) & 0x10);
            cpu.reg.a = uint8_t(s);
        }
    } else {
        uint32_t r;
        if constexpr (OP == kAnd) r = a & x;
        else if constexpr (OP == kXor) r = a ^ x;
        else r = a | x;
        cpu.zero_result = uint8_t(r);
        gb_core.flag_n = 0;
        gb_core.flag_h = OP == kAnd ? 1 : 0;
        cpu.flag_c = 0;
        cpu.reg.a = uint8_t(r);
    }
}

// SP plus the signed operand, for ADD SP,e and LD HL,SP+e: Z and N clear,
// H from bit 12 of SP XOR the sum, C when the sum leaves 0-0xFFFF.
GB_OP uint32_t sp_plus_e(uint32_t pc, Cpu& cpu) {
    const int32_t s = int32_t(cpu.reg.sp) + int8_t(imm8(pc));
    cpu.zero_result = 1;
    gb_core.flag_n = 0;
    gb_core.flag_h = uint8_t(((cpu.reg.sp ^ uint32_t(s)) >> 8) & 0x10);
    cpu.flag_c = (s > 0xFFFF || s < 0) ? 1 : 0;
    return uint32_t(s) & 0xFFFF;
}

// ---------------------------------------------------------------------------
// Handlers of the unprefixed opcodes.

GB_OP uint32_t nop(uint32_t pc, Cpu&) { return pc; }

// 8-bit loads.
template <int D, int S> GB_OP uint32_t ld_rr(uint32_t pc, Cpu& cpu) { set_reg<D>(cpu, reg<S>(cpu)); return pc; }
template <int D> GB_OP uint32_t ld_rn(uint32_t pc, Cpu& cpu) { set_reg<D>(cpu, uint8_t(imm8(pc))); return pc; }
GB_OP uint32_t ld_bc_a(uint32_t pc, Cpu& cpu) { write(cpu, cpu.reg.bc, cpu.reg.a); return pc; }
GB_OP uint32_t ld_de_a(uint32_t pc, Cpu& cpu) { write(cpu, cpu.reg.de, cpu.reg.a); return pc; }
GB_OP uint32_t ld_a_bc(uint32_t pc, Cpu& cpu) { cpu.reg.a = read(cpu.reg.bc); return pc; }
GB_OP uint32_t ld_a_de(uint32_t pc, Cpu& cpu) { cpu.reg.a = read(cpu.reg.de); return pc; }
GB_OP uint32_t ld_hli_a(uint32_t pc, Cpu& cpu) { write(cpu, cpu.reg.hl, cpu.reg.a); cpu.reg.hl++; return pc; }
GB_OP uint32_t ld_hld_a(uint32_t pc, Cpu& cpu) { write(cpu, cpu.reg.hl, cpu.reg.a); cpu.reg.hl--; return pc; }
GB_OP uint32_t ld_a_hli(uint32_t pc, Cpu& cpu) { cpu.reg.a = read(cpu.reg.hl); cpu.reg.hl++; return pc; }
GB_OP uint32_t ld_a_hld(uint32_t pc, Cpu& cpu) { cpu.reg.a = read(cpu.reg.hl); cpu.reg.hl--; return pc; }
GB_OP uint32_t ld_nn_a(uint32_t pc, Cpu& cpu) { write(cpu, imm16(pc), cpu.reg.a); return pc; }
GB_OP uint32_t ld_a_nn(uint32_t pc, Cpu& cpu) { cpu.reg.a = read(imm16(pc)); return pc; }
// LDH (n),A and LD (C),A write through the I/O dispatch; the loads read through the data path.
GB_OP uint32_t ldh_n_a(uint32_t pc, Cpu& cpu) { high_write(cpu, 0xFF00 + imm8(pc), cpu.reg.a); return pc; }
GB_OP uint32_t ldh_c_a(uint32_t pc, Cpu& cpu) { high_write(cpu, 0xFF00 + (cpu.reg.bc & 0xFF), cpu.reg.a); return pc; }
GB_OP uint32_t ldh_a_n(uint32_t pc, Cpu& cpu) { cpu.reg.a = read(0xFF00 + imm8(pc)); return pc; }
GB_OP uint32_t ldh_a_c(uint32_t pc, Cpu& cpu) { cpu.reg.a = read(0xFF00 + (cpu.reg.bc & 0xFF)); return pc; }

// 16-bit loads and the stack.
template <int P> GB_OP uint32_t ld_pair_nn(uint32_t pc, Cpu& cpu) { pair<P>(cpu) = uint16_t(imm16(pc)); return pc; }
GB_OP uint32_t ld_nn_sp(uint32_t pc, Cpu& cpu) {
    const uint32_t nn = imm16(pc);
    write(cpu, nn, uint8_t(cpu.reg.sp));
    write(cpu, (nn + 1) & 0xFFFF, uint8_t(cpu.reg.sp >> 8));
    return pc;
}
GB_OP uint32_t ld_sp_hl(uint32_t pc, Cpu& cpu) { cpu.reg.sp = cpu.reg.hl; return pc; }
GB_OP uint32_t ld_hl_sp_e(uint32_t pc, Cpu& cpu) { cpu.reg.hl = uint16_t(sp_plus_e(pc, cpu)); return pc; }
GB_OP uint32_t add_sp_e(uint32_t pc, Cpu& cpu) { cpu.reg.sp = uint16_t(sp_plus_e(pc, cpu)); return pc; }

template <int P> GB_OP uint32_t push_rr(uint32_t pc, Cpu& cpu) {
    if constexpr (P == 3)
        push(cpu, uint32_t(cpu.reg.a) << 8 | pack_flags(cpu.flag_c, gb_core.flag_h, gb_core.flag_n, cpu.zero_result));
    else push(cpu, pair<P>(cpu));
    return pc;
}
// POP AF: the flags from F (bits 4-7), A from the high byte.
template <int P> GB_OP uint32_t pop_rr(uint32_t pc, Cpu& cpu) {
    const uint32_t v = pop(cpu);
    if constexpr (P == 3) {
        const uint8_t f = uint8_t(v);
        gb_regs.f = f;
        cpu.reg.a = uint8_t(v >> 8);
        cpu.flag_c = (f >> 4) & 1;
        gb_core.flag_h = f & 0x20;
        gb_core.flag_n = f & 0x40;
        cpu.zero_result = (f & 0x80) ? 0 : 1;
    } else {
        pair<P>(cpu) = uint16_t(v);
    }
    return pc;
}

// 8-bit arithmetic.
template <int OP, int S> GB_OP uint32_t alu_r(uint32_t pc, Cpu& cpu) { alu<OP>(cpu, reg<S>(cpu)); return pc; }
template <int OP> GB_OP uint32_t alu_n(uint32_t pc, Cpu& cpu) { alu<OP>(cpu, imm8(pc)); return pc; }

// INC r and DEC r: H when the low four bits wrap; C unchanged.
template <int R> GB_OP uint32_t inc_r(uint32_t pc, Cpu& cpu) {
    const uint32_t r = reg<R>(cpu);
    const uint32_t v = (r + 1) & 0xFF;
    cpu.zero_result = uint8_t(v);
    gb_core.flag_n = 0;
    gb_core.flag_h = uint8_t((r ^ v) & 0x10);
    set_reg<R>(cpu, uint8_t(v));
    return pc;
}
template <int R> GB_OP uint32_t dec_r(uint32_t pc, Cpu& cpu) {
    const uint32_t r = reg<R>(cpu);
    const uint32_t v = (r - 1) & 0xFF;
    cpu.zero_result = uint8_t(v);
    gb_core.flag_n = 1;
    gb_core.flag_h = uint8_t((r ^ v) & 0x10);
    set_reg<R>(cpu, uint8_t(v));
    return pc;
}

// 16-bit arithmetic: INC rr and DEC rr touch no flag; ADD HL,rr sets H from
// the carry out of bit 11 and C from bit 15, leaving Z.
template <int P> GB_OP uint32_t inc_pair(uint32_t pc, Cpu& cpu) { pair<P>(cpu)++; return pc; }
template <int P> GB_OP uint32_t dec_pair(uint32_t pc, Cpu& cpu) { pair<P>(cpu)--; return pc; }
template <int P> GB_OP uint32_t add_hl(uint32_t pc, Cpu& cpu) {
    const uint32_t hl = cpu.reg.hl, rr = pair<P>(cpu);
    const uint32_t s = hl + rr;
    gb_core.flag_n = 0;
    gb_core.flag_h = uint8_t(((hl ^ rr ^ s) >> 8) & 0x10);
    cpu.flag_c = uint8_t(s >> 16);
    cpu.reg.hl = uint16_t(s);
    return pc;
}

// Rotates of A: Z, N and H clear.
GB_OP void rot_flags(Cpu& cpu, uint32_t carry) {
    cpu.zero_result = 1;
    gb_core.flag_n = 0;
    gb_core.flag_h = 0;
    cpu.flag_c = uint8_t(carry);
}
GB_OP uint32_t rlca(uint32_t pc, Cpu& cpu) {
    const uint32_t a = cpu.reg.a;
    rot_flags(cpu, a >> 7);
    cpu.reg.a = uint8_t(a << 1 | a >> 7);
    return pc;
}
GB_OP uint32_t rrca(uint32_t pc, Cpu& cpu) {
    const uint32_t a = cpu.reg.a;
    rot_flags(cpu, a & 1);
    cpu.reg.a = uint8_t(a >> 1 | a << 7);
    return pc;
}
GB_OP uint32_t rla(uint32_t pc, Cpu& cpu) {
    const uint32_t s = 2u * cpu.reg.a + cpu.flag_c;
    rot_flags(cpu, s >> 8);
    cpu.reg.a = uint8_t(s);
    return pc;
}
GB_OP uint32_t rra(uint32_t pc, Cpu& cpu) {
    const uint32_t a = cpu.reg.a, old_c = cpu.flag_c;
    rot_flags(cpu, a & 1);
    cpu.reg.a = uint8_t((a + old_c * 256) >> 1);
    return pc;
}

GB_OP uint32_t cpl(uint32_t pc, Cpu& cpu) {
    cpu.reg.a = uint8_t(~cpu.reg.a);
    gb_core.flag_n = 1;
    gb_core.flag_h = 1;
    return pc;
}
GB_OP uint32_t scf(uint32_t pc, Cpu& cpu) {
    cpu.flag_c = 1;
    gb_core.flag_n = 0;
    gb_core.flag_h = 0;
    return pc;
}
GB_OP uint32_t ccf(uint32_t pc, Cpu& cpu) {
    cpu.flag_c = uint8_t(1 - cpu.flag_c);
    gb_core.flag_n = 0;
    gb_core.flag_h = 0;
    return pc;
}

// DAA from N, C, H and A before the adjustment; N and H stay.
GB_OP uint32_t daa(uint32_t pc, Cpu& cpu) {
    const uint32_t a = cpu.reg.a;
    const bool h = gb_core.flag_h != 0, carry_in = cpu.flag_c != 0;
    uint32_t r;
    uint8_t carry;
    if (gb_core.flag_n) {
        r = a - (carry_in ? 0x60u : 0u) - (h ? 0x06u : 0u);
        carry = carry_in ? 1 : 0;
    } else if (carry_in) {
        r = a + ((h || (a & 0x0F) > 9) ? 0x66u : 0x60u);
        carry = 1;
    } else if (h) {
        carry = a > 0x9F ? 1 : 0;
        r = a + (carry ? 0x66u : 0x06u);
    } else if ((a & 0x0F) <= 9) {
        carry = a > 0x9F ? 1 : 0;
        r = a + (carry ? 0x60u : 0u);
    } else {
        carry = a > 0x8F ? 1 : 0;
        r = a + (carry ? 0x66u : 0x06u);
    }
    cpu.reg.a = uint8_t(r);
    cpu.zero_result = uint8_t(r);
    cpu.flag_c = carry;
    return pc;
}

// Jumps, calls and returns; a condition that fails costs the same clocks.
GB_OP uint32_t jp(uint32_t pc, Cpu&) { return imm16(pc); }
template <int CC> GB_OP uint32_t jp_cc(uint32_t pc, Cpu& cpu) { return cond<CC>(cpu) ? imm16(pc) : pc; }
GB_OP uint32_t jp_hl(uint32_t pc, Cpu& cpu) { (void)pc; return cpu.reg.hl; }
GB_OP uint32_t jr(uint32_t pc, Cpu&) { return (pc + uint32_t(int8_t(imm8(pc)))) & 0xFFFF; }
template <int CC> GB_OP uint32_t jr_cc(uint32_t pc, Cpu& cpu) { return cond<CC>(cpu) ? jr(pc, cpu) : pc; }
GB_OP uint32_t call(uint32_t pc, Cpu& cpu) {
    const uint32_t target = imm16(pc);
    push(cpu, pc);
    return target;
}
template <int CC> GB_OP uint32_t call_cc(uint32_t pc, Cpu& cpu) { return cond<CC>(cpu) ? call(pc, cpu) : pc; }
GB_OP uint32_t ret(uint32_t pc, Cpu& cpu) { (void)pc; return pop(cpu); }
template <int CC> GB_OP uint32_t ret_cc(uint32_t pc, Cpu& cpu) { return cond<CC>(cpu) ? pop(cpu) : pc; }
// RETI: interrupts on at once, and a pending one is taken right after it.
GB_OP uint32_t reti(uint32_t pc, Cpu& cpu) {
    (void)pc;
    gb_core.ime_off = 0;
    ask_check(cpu);
    return pop(cpu);
}
template <uint32_t V> GB_OP uint32_t rst(uint32_t pc, Cpu& cpu) {
    push(cpu, pc);
    return V;
}

// HALT: with interrupts off it does nothing. With interrupts on PC goes back
// onto the HALT and the tick ends at once; the interrupt check steps over it
// when an enabled request is pending.
GB_OP uint32_t halt(uint32_t pc, Cpu& cpu) {
    if (gb_core.ime_off) return pc;
    cpu.budget = checking(cpu) ? -1 - kCheckMark : -1;
    halted = true;
    return (pc - 1) & 0xFFFF;
}
// STOP is one byte; a speed switch skips the byte after it.
GB_OP uint32_t stop(uint32_t pc, Cpu&) { return gb_cpu_stop() ? (pc + 1) & 0xFFFF : pc; }
GB_OP uint32_t di(uint32_t pc, Cpu&) {
    gb_core.ime_off = 1;
    return pc;
}
GB_OP uint32_t ei(uint32_t pc, Cpu& cpu) {
    ei_pending = true;
    ask_check(cpu);
    return pc;
}
// Undefined opcodes: one byte, no clocks, noted in the debug flag.
template <uint32_t OP> GB_OP uint32_t undefined(uint32_t pc, Cpu&) {
    gb_cpu_undefined_op(OP, (pc - 1) & 0xFFFF);
    return pc;
}

// ---------------------------------------------------------------------------
// Handlers of the CB-prefixed opcodes: rotates and shifts, BIT, RES and SET.

enum Shift { kRlc, kRrc, kRl, kRr, kSla, kSra, kSwap, kSrl };

// Unlike RLCA and its kin these set Z from the result.
template <int OP, int R> GB_OP void cb_shift(Cpu& cpu) {
    const uint32_t r = reg<R>(cpu);
    uint32_t v, carry;
    if constexpr (OP == kRlc) { carry = r >> 7; v = r << 1 | r >> 7; }
    else if constexpr (OP == kRrc) { carry = r & 1; v = r >> 1 | r << 7; }
    else if constexpr (OP == kRl) { v = 2 * r + cpu.flag_c; carry = v >> 8; }
    else if constexpr (OP == kRr) { carry = r & 1; v = (r + cpu.flag_c * 256u) >> 1; }
    else if constexpr (OP == kSla) { carry = r >> 7; v = r << 1; }
    else if constexpr (OP == kSra) { carry = r & 1; v = (r >> 1) | (r & 0x80); }
    else if constexpr (OP == kSwap) { carry = 0; v = r >> 4 | r << 4; }
    else { carry = r & 1; v = r >> 1; }
    cpu.zero_result = uint8_t(v);
    gb_core.flag_n = 0;
    gb_core.flag_h = 0;
    cpu.flag_c = uint8_t(carry);
    set_reg<R>(cpu, uint8_t(v));
}
// BIT b,r: Z set when the bit is 0; (HL) is only read.
template <int B, int R> GB_OP void cb_bit(Cpu& cpu) {
    cpu.zero_result = uint8_t(reg<R>(cpu) & (1u << B));
    gb_core.flag_n = 0;
    gb_core.flag_h = 1;
}
template <int B, int R> GB_OP void cb_res(Cpu& cpu) { set_reg<R>(cpu, uint8_t(reg<R>(cpu) & ~(1u << B))); }
template <int B, int R> GB_OP void cb_set(Cpu& cpu) { set_reg<R>(cpu, uint8_t(reg<R>(cpu) | (1u << B))); }

// ---------------------------------------------------------------------------
// Tables.

// Instruction lengths in bytes, row = high nibble, column = low nibble. STOP,
// the CB prefix (its handler takes the second byte) and the undefined
// opcodes are one byte.
constexpr uint8_t kLength[256] = {
/*       x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF */
/* 0x */  1, 3, 1, 1, 1, 1, 2, 1, 3, 1, 1, 1, 1, 1, 2, 1,
/* 1x */  1, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,
/* 2x */  2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,
/* 3x */  2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,
/* 4x */  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/* 5x */  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/* 6x */  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/* 7x */  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/* 8x */  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/* 9x */  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/* Ax */  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/* Bx */  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/* Cx */  1, 1, 3, 3, 3, 1, 2, 1, 1, 1, 3, 1, 3, 3, 2, 1,
/* Dx */  1, 1, 3, 1, 3, 1, 2, 1, 1, 1, 3, 1, 3, 1, 2, 1,
/* Ex */  2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 2, 1,
/* Fx */  2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 2, 1,
};

// Clocks, taken before the handler runs: a branch costs the same whether it
// is taken or not. The CB prefix takes its clocks from kCbClocks; the
// undefined opcodes take none.
constexpr uint8_t kClocks[256] = {
/*       x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF */
/* 0x */  4,12, 8, 8, 4, 4, 8, 4,20, 8, 8, 8, 4, 4, 8, 4,
/* 1x */  4,12, 8, 8, 4, 4, 8, 4, 8, 8, 8, 8, 4, 4, 8, 4,
/* 2x */  8,12, 8, 8, 4, 4, 8, 4, 8, 8, 8, 8, 4, 4, 8, 4,
/* 3x */  8,12, 8, 8,12,12,12, 4, 8, 8, 8, 8, 4, 4, 8, 4,
/* 4x */  4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,
/* 5x */  4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,
/* 6x */  4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,
/* 7x */  8, 8, 8, 8, 8, 8, 4, 8, 4, 4, 4, 4, 4, 4, 8, 4,
/* 8x */  4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,
/* 9x */  4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,
/* Ax */  4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,
/* Bx */  4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,
/* Cx */  8,12,12,12,12,16, 8,32, 8, 8,12, 0,12,12, 8,32,
/* Dx */  8,12,12, 0,12,16, 8,32, 8, 8,12, 0,12, 0, 8,32,
/* Ex */ 12,12, 8, 0, 0,16, 8,32,16, 4,16, 0, 0, 0, 8,32,
/* Fx */ 12,12, 8, 4, 0,16, 8,32,12, 8,16, 4, 0, 0, 8,32,
};

// Clocks of the CB-prefixed opcodes: 16 with the operand (HL), 8 otherwise.
constexpr uint8_t kCbClocks[256] = {
/*       x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF */
/* 0x */  8, 8, 8, 8, 8, 8,16, 8, 8, 8, 8, 8, 8, 8,16, 8,
/* 1x */  8, 8, 8, 8, 8, 8,16, 8, 8, 8, 8, 8, 8, 8,16, 8,
/* 2x */  8, 8, 8, 8, 8, 8,16, 8, 8, 8, 8, 8, 8, 8,16, 8,
/* 3x */  8, 8, 8, 8, 8, 8,16, 8, 8, 8, 8, 8, 8, 8,16, 8,
/* 4x */  8, 8, 8, 8, 8, 8,16, 8, 8, 8, 8, 8, 8, 8,16, 8,
/* 5x */  8, 8, 8, 8, 8, 8,16, 8, 8, 8, 8, 8, 8, 8,16, 8,
/* 6x */  8, 8, 8, 8, 8, 8,16, 8, 8, 8, 8, 8, 8, 8,16, 8,
/* 7x */  8, 8, 8, 8, 8, 8,16, 8, 8, 8, 8, 8, 8, 8,16, 8,
/* 8x */  8, 8, 8, 8, 8, 8,16, 8, 8, 8, 8, 8, 8, 8,16, 8,
/* 9x */  8, 8, 8, 8, 8, 8,16, 8, 8, 8, 8, 8, 8, 8,16, 8,
/* Ax */  8, 8, 8, 8, 8, 8,16, 8, 8, 8, 8, 8, 8, 8,16, 8,
/* Bx */  8, 8, 8, 8, 8, 8,16, 8, 8, 8, 8, 8, 8, 8,16, 8,
/* Cx */  8, 8, 8, 8, 8, 8,16, 8, 8, 8, 8, 8, 8, 8,16, 8,
/* Dx */  8, 8, 8, 8, 8, 8,16, 8, 8, 8, 8, 8, 8, 8,16, 8,
/* Ex */  8, 8, 8, 8, 8, 8,16, 8, 8, 8, 8, 8, 8, 8,16, 8,
/* Fx */  8, 8, 8, 8, 8, 8,16, 8, 8, 8, 8, 8, 8, 8,16, 8,
};

// CB-prefixed handlers, row = high nibble, column = low nibble (two lines per row).
constexpr GbCbOp kCbOps[256] = {
/*        x0                  x1                  x2                  x3                  x4                  x5                  x6                  x7 */
/*        x8                  x9                  xA                  xB                  xC                  xD                  xE                  xF */
/* 0x */  cb_shift<kRlc, 0>,  cb_shift<kRlc, 1>,  cb_shift<kRlc, 2>,  cb_shift<kRlc, 3>,  cb_shift<kRlc, 4>,  cb_shift<kRlc, 5>,  cb_shift<kRlc, 6>,  cb_shift<kRlc, 7>,
          cb_shift<kRrc, 0>,  cb_shift<kRrc, 1>,  cb_shift<kRrc, 2>,  cb_shift<kRrc, 3>,  cb_shift<kRrc, 4>,  cb_shift<kRrc, 5>,  cb_shift<kRrc, 6>,  cb_shift<kRrc, 7>,
/* 1x */  cb_shift<kRl, 0>,   cb_shift<kRl, 1>,   cb_shift<kRl, 2>,   cb_shift<kRl, 3>,   cb_shift<kRl, 4>,   cb_shift<kRl, 5>,   cb_shift<kRl, 6>,   cb_shift<kRl, 7>,
          cb_shift<kRr, 0>,   cb_shift<kRr, 1>,   cb_shift<kRr, 2>,   cb_shift<kRr, 3>,   cb_shift<kRr, 4>,   cb_shift<kRr, 5>,   cb_shift<kRr, 6>,   cb_shift<kRr, 7>,
/* 2x */  cb_shift<kSla, 0>,  cb_shift<kSla, 1>,  cb_shift<kSla, 2>,  cb_shift<kSla, 3>,  cb_shift<kSla, 4>,  cb_shift<kSla, 5>,  cb_shift<kSla, 6>,  cb_shift<kSla, 7>,
          cb_shift<kSra, 0>,  cb_shift<kSra, 1>,  cb_shift<kSra, 2>,  cb_shift<kSra, 3>,  cb_shift<kSra, 4>,  cb_shift<kSra, 5>,  cb_shift<kSra, 6>,  cb_shift<kSra, 7>,
/* 3x */  cb_shift<kSwap, 0>, cb_shift<kSwap, 1>, cb_shift<kSwap, 2>, cb_shift<kSwap, 3>, cb_shift<kSwap, 4>, cb_shift<kSwap, 5>, cb_shift<kSwap, 6>, cb_shift<kSwap, 7>,
          cb_shift<kSrl, 0>,  cb_shift<kSrl, 1>,  cb_shift<kSrl, 2>,  cb_shift<kSrl, 3>,  cb_shift<kSrl, 4>,  cb_shift<kSrl, 5>,  cb_shift<kSrl, 6>,  cb_shift<kSrl, 7>,
/* 4x */  cb_bit<0, 0>,       cb_bit<0, 1>,       cb_bit<0, 2>,       cb_bit<0, 3>,       cb_bit<0, 4>,       cb_bit<0, 5>,       cb_bit<0, 6>,       cb_bit<0, 7>,
          cb_bit<1, 0>,       cb_bit<1, 1>,       cb_bit<1, 2>,       cb_bit<1, 3>,       cb_bit<1, 4>,       cb_bit<1, 5>,       cb_bit<1, 6>,       cb_bit<1, 7>,
/* 5x */  cb_bit<2, 0>,       cb_bit<2, 1>,       cb_bit<2, 2>,       cb_bit<2, 3>,       cb_bit<2, 4>,       cb_bit<2, 5>,       cb_bit<2, 6>,       cb_bit<2, 7>,
          cb_bit<3, 0>,       cb_bit<3, 1>,       cb_bit<3, 2>,       cb_bit<3, 3>,       cb_bit<3, 4>,       cb_bit<3, 5>,       cb_bit<3, 6>,       cb_bit<3, 7>,
/* 6x */  cb_bit<4, 0>,       cb_bit<4, 1>,       cb_bit<4, 2>,       cb_bit<4, 3>,       cb_bit<4, 4>,       cb_bit<4, 5>,       cb_bit<4, 6>,       cb_bit<4, 7>,
          cb_bit<5, 0>,       cb_bit<5, 1>,       cb_bit<5, 2>,       cb_bit<5, 3>,       cb_bit<5, 4>,       cb_bit<5, 5>,       cb_bit<5, 6>,       cb_bit<5, 7>,
/* 7x */  cb_bit<6, 0>,       cb_bit<6, 1>,       cb_bit<6, 2>,       cb_bit<6, 3>,       cb_bit<6, 4>,       cb_bit<6, 5>,       cb_bit<6, 6>,       cb_bit<6, 7>,
          cb_bit<7, 0>,       cb_bit<7, 1>,       cb_bit<7, 2>,       cb_bit<7, 3>,       cb_bit<7, 4>,       cb_bit<7, 5>,       cb_bit<7, 6>,       cb_bit<7, 7>,
/* 8x */  cb_res<0, 0>,       cb_res<0, 1>,       cb_res<0, 2>,       cb_res<0, 3>,       cb_res<0, 4>,       cb_res<0, 5>,       cb_res<0, 6>,       cb_res<0, 7>,
          cb_res<1, 0>,       cb_res<1, 1>,       cb_res<1, 2>,       cb_res<1, 3>,       cb_res<1, 4>,       cb_res<1, 5>,       cb_res<1, 6>,       cb_res<1, 7>,
/* 9x */  cb_res<2, 0>,       cb_res<2, 1>,       cb_res<2, 2>,       cb_res<2, 3>,       cb_res<2, 4>,       cb_res<2, 5>,       cb_res<2, 6>,       cb_res<2, 7>,
          cb_res<3, 0>,       cb_res<3, 1>,       cb_res<3, 2>,       cb_res<3, 3>,       cb_res<3, 4>,       cb_res<3, 5>,       cb_res<3, 6>,       cb_res<3, 7>,
/* Ax */  cb_res<4, 0>,       cb_res<4, 1>,       cb_res<4, 2>,       cb_res<4, 3>,       cb_res<4, 4>,       cb_res<4, 5>,       cb_res<4, 6>,       cb_res<4, 7>,
          cb_res<5, 0>,       cb_res<5, 1>,       cb_res<5, 2>,       cb_res<5, 3>,       cb_res<5, 4>,       cb_res<5, 5>,       cb_res<5, 6>,       cb_res<5, 7>,
/* Bx */  cb_res<6, 0>,       cb_res<6, 1>,       cb_res<6, 2>,       cb_res<6, 3>,       cb_res<6, 4>,       cb_res<6, 5>,       cb_res<6, 6>,       cb_res<6, 7>,
          cb_res<7, 0>,       cb_res<7, 1>,       cb_res<7, 2>,       cb_res<7, 3>,       cb_res<7, 4>,       cb_res<7, 5>,       cb_res<7, 6>,       cb_res<7, 7>,
/* Cx */  cb_set<0, 0>,       cb_set<0, 1>,       cb_set<0, 2>,       cb_set<0, 3>,       cb_set<0, 4>,       cb_set<0, 5>,       cb_set<0, 6>,       cb_set<0, 7>,
          cb_set<1, 0>,       cb_set<1, 1>,       cb_set<1, 2>,       cb_set<1, 3>,       cb_set<1, 4>,       cb_set<1, 5>,       cb_set<1, 6>,       cb_set<1, 7>,
/* Dx */  cb_set<2, 0>,       cb_set<2, 1>,       cb_set<2, 2>,       cb_set<2, 3>,       cb_set<2, 4>,       cb_set<2, 5>,       cb_set<2, 6>,       cb_set<2, 7>,
          cb_set<3, 0>,       cb_set<3, 1>,       cb_set<3, 2>,       cb_set<3, 3>,       cb_set<3, 4>,       cb_set<3, 5>,       cb_set<3, 6>,       cb_set<3, 7>,
/* Ex */  cb_set<4, 0>,       cb_set<4, 1>,       cb_set<4, 2>,       cb_set<4, 3>,       cb_set<4, 4>,       cb_set<4, 5>,       cb_set<4, 6>,       cb_set<4, 7>,
          cb_set<5, 0>,       cb_set<5, 1>,       cb_set<5, 2>,       cb_set<5, 3>,       cb_set<5, 4>,       cb_set<5, 5>,       cb_set<5, 6>,       cb_set<5, 7>,
/* Fx */  cb_set<6, 0>,       cb_set<6, 1>,       cb_set<6, 2>,       cb_set<6, 3>,       cb_set<6, 4>,       cb_set<6, 5>,       cb_set<6, 6>,       cb_set<6, 7>,
          cb_set<7, 0>,       cb_set<7, 1>,       cb_set<7, 2>,       cb_set<7, 3>,       cb_set<7, 4>,       cb_set<7, 5>,       cb_set<7, 6>,       cb_set<7, 7>,
};

// The CB prefix: the second byte is fetched, its clocks taken and its
// operation run; PC moves past it.
GB_OP uint32_t prefix_cb(uint32_t pc, Cpu& cpu) {
    const uint32_t b = fetch(pc);
    cpu.budget -= kCbClocks[b];
    kCbOps[b](cpu);
    return (pc + 1) & 0xFFFF;
}

// Opcode handlers, row = high nibble, column = low nibble (two lines per row).
constexpr GbOp kOps[256] = {
/*        x0               x1               x2               x3               x4               x5               x6               x7 */
/*        x8               x9               xA               xB               xC               xD               xE               xF */
/* 0x */  nop,             ld_pair_nn<0>,   ld_bc_a,         inc_pair<0>,     inc_r<0>,        dec_r<0>,        ld_rn<0>,        rlca,
          ld_nn_sp,        add_hl<0>,       ld_a_bc,         dec_pair<0>,     inc_r<1>,        dec_r<1>,        ld_rn<1>,        rrca,
/* 1x */  stop,            ld_pair_nn<1>,   ld_de_a,         inc_pair<1>,     inc_r<2>,        dec_r<2>,        ld_rn<2>,        rla,
          jr,              add_hl<1>,       ld_a_de,         dec_pair<1>,     inc_r<3>,        dec_r<3>,        ld_rn<3>,        rra,
/* 2x */  jr_cc<0>,        ld_pair_nn<2>,   ld_hli_a,        inc_pair<2>,     inc_r<4>,        dec_r<4>,        ld_rn<4>,        daa,
          jr_cc<1>,        add_hl<2>,       ld_a_hli,        dec_pair<2>,     inc_r<5>,        dec_r<5>,        ld_rn<5>,        cpl,
/* 3x */  jr_cc<2>,        ld_pair_nn<3>,   ld_hld_a,        inc_pair<3>,     inc_r<6>,        dec_r<6>,        ld_rn<6>,        scf,
          jr_cc<3>,        add_hl<3>,       ld_a_hld,        dec_pair<3>,     inc_r<7>,        dec_r<7>,        ld_rn<7>,        ccf,
/* 4x */  nop,             ld_rr<0, 1>,     ld_rr<0, 2>,     ld_rr<0, 3>,     ld_rr<0, 4>,     ld_rr<0, 5>,     ld_rr<0, 6>,     ld_rr<0, 7>,
          ld_rr<1, 0>,     nop,             ld_rr<1, 2>,     ld_rr<1, 3>,     ld_rr<1, 4>,     ld_rr<1, 5>,     ld_rr<1, 6>,     ld_rr<1, 7>,
/* 5x */  ld_rr<2, 0>,     ld_rr<2, 1>,     nop,             ld_rr<2, 3>,     ld_rr<2, 4>,     ld_rr<2, 5>,     ld_rr<2, 6>,     ld_rr<2, 7>,
          ld_rr<3, 0>,     ld_rr<3, 1>,     ld_rr<3, 2>,     nop,             ld_rr<3, 4>,     ld_rr<3, 5>,     ld_rr<3, 6>,     ld_rr<3, 7>,
/* 6x */  ld_rr<4, 0>,     ld_rr<4, 1>,     ld_rr<4, 2>,     ld_rr<4, 3>,     nop,             ld_rr<4, 5>,     ld_rr<4, 6>,     ld_rr<4, 7>,
          ld_rr<5, 0>,     ld_rr<5, 1>,     ld_rr<5, 2>,     ld_rr<5, 3>,     ld_rr<5, 4>,     nop,             ld_rr<5, 6>,     ld_rr<5, 7>,
/* 7x */  ld_rr<6, 0>,     ld_rr<6, 1>,     ld_rr<6, 2>,     ld_rr<6, 3>,     ld_rr<6, 4>,     ld_rr<6, 5>,     halt,            ld_rr<6, 7>,
          ld_rr<7, 0>,     ld_rr<7, 1>,     ld_rr<7, 2>,     ld_rr<7, 3>,     ld_rr<7, 4>,     ld_rr<7, 5>,     ld_rr<7, 6>,     nop,
/* 8x */  alu_r<kAdd, 0>,  alu_r<kAdd, 1>,  alu_r<kAdd, 2>,  alu_r<kAdd, 3>,  alu_r<kAdd, 4>,  alu_r<kAdd, 5>,  alu_r<kAdd, 6>,  alu_r<kAdd, 7>,
          alu_r<kAdc, 0>,  alu_r<kAdc, 1>,  alu_r<kAdc, 2>,  alu_r<kAdc, 3>,  alu_r<kAdc, 4>,  alu_r<kAdc, 5>,  alu_r<kAdc, 6>,  alu_r<kAdc, 7>,
/* 9x */  alu_r<kSub, 0>,  alu_r<kSub, 1>,  alu_r<kSub, 2>,  alu_r<kSub, 3>,  alu_r<kSub, 4>,  alu_r<kSub, 5>,  alu_r<kSub, 6>,  alu_r<kSub, 7>,
          alu_r<kSbc, 0>,  alu_r<kSbc, 1>,  alu_r<kSbc, 2>,  alu_r<kSbc, 3>,  alu_r<kSbc, 4>,  alu_r<kSbc, 5>,  alu_r<kSbc, 6>,  alu_r<kSbc, 7>,
/* Ax */  alu_r<kAnd, 0>,  alu_r<kAnd, 1>,  alu_r<kAnd, 2>,  alu_r<kAnd, 3>,  alu_r<kAnd, 4>,  alu_r<kAnd, 5>,  alu_r<kAnd, 6>,  alu_r<kAnd, 7>,
          alu_r<kXor, 0>,  alu_r<kXor, 1>,  alu_r<kXor, 2>,  alu_r<kXor, 3>,  alu_r<kXor, 4>,  alu_r<kXor, 5>,  alu_r<kXor, 6>,  alu_r<kXor, 7>,
/* Bx */  alu_r<kOr, 0>,   alu_r<kOr, 1>,   alu_r<kOr, 2>,   alu_r<kOr, 3>,   alu_r<kOr, 4>,   alu_r<kOr, 5>,   alu_r<kOr, 6>,   alu_r<kOr, 7>,
          alu_r<kCp, 0>,   alu_r<kCp, 1>,   alu_r<kCp, 2>,   alu_r<kCp, 3>,   alu_r<kCp, 4>,   alu_r<kCp, 5>,   alu_r<kCp, 6>,   alu_r<kCp, 7>,
/* Cx */  ret_cc<0>,       pop_rr<0>,       jp_cc<0>,        jp,              call_cc<0>,      push_rr<0>,      alu_n<kAdd>,     rst<0x00>,
          ret_cc<1>,       ret,             jp_cc<1>,        prefix_cb,       call_cc<1>,      call,            alu_n<kAdc>,     rst<0x08>,
/* Dx */  ret_cc<2>,       pop_rr<1>,       jp_cc<2>,        undefined<0xD3>, call_cc<2>,      push_rr<1>,      alu_n<kSub>,     rst<0x10>,
          ret_cc<3>,       reti,            jp_cc<3>,        undefined<0xDB>, call_cc<3>,      undefined<0xDD>, alu_n<kSbc>,     rst<0x18>,
/* Ex */  ldh_n_a,         pop_rr<2>,       ldh_c_a,         undefined<0xE3>, undefined<0xE4>, push_rr<2>,      alu_n<kAnd>,     rst<0x20>,
          add_sp_e,        jp_hl,           ld_nn_a,         undefined<0xEB>, undefined<0xEC>, undefined<0xED>, alu_n<kXor>,     rst<0x28>,
/* Fx */  ldh_a_n,         pop_rr<3>,       ldh_a_c,         di,              undefined<0xF4>, push_rr<3>,      alu_n<kOr>,      rst<0x30>,
          ld_hl_sp_e,      ld_sp_hl,        ld_a_nn,         ei,              undefined<0xFC>, undefined<0xFD>, alu_n<kCp>,      rst<0x38>,
};

// One instruction: fetch, step PC past it, take its clocks, run its handler
// (the single step's dispatch).
uint32_t execute(uint32_t pc, Cpu& cpu) {
    const uint32_t op = fetch(pc);
    cpu.budget -= kClocks[op];
    return kOps[op]((pc + kLength[op]) & 0xFFFF, cpu);
}

// The interrupt check: the lowest requested and enabled source among bits
// 0-4 is entered (PC pushed, IME off); a HALT at PC is stepped over first.
GB_OP uint32_t take_interrupt(uint32_t pc, Cpu& cpu) {
    const uint32_t pending = gb_core.if_reg & gb_core.ie_reg & 0x1F;
    if (!pending) return pc;
    if (read(pc) == 0x76) pc = (pc + 1) & 0xFFFF;
    const int bit = std::countr_zero(pending);
    gb_core.if_reg = uint8_t(gb_core.if_reg & ~(1u << bit));
    push(cpu, pc);
    gb_core.ime_off = 1;
    return uint32_t(0x40 + 8 * bit);
}

// Nothing can happen at a quiet tick end that a check would notice: no
// interrupt can be taken and no request is pending.
inline bool quiet_checks() {
    return (gb_core.ime_off || !(gb_core.if_reg & gb_core.ie_reg & 0x1F)) && (fw.mach_running & 0xFF) != 0;
}

// The tick ends before the next at which a source acts, passed at once.
inline uint32_t pass_quiet_ticks() {
    const uint32_t quiet = gb_sched.next - gb_sched.now - 1;
    if (quiet >= GB_SCHED_NEVER) return 0;
    gb_sched.now += quiet;
    gb_core.tick_counter = uint16_t(gb_core.tick_counter - quiet);
    return quiet;
}

// A HALT with nothing to wake it passes every tick end before the next at
// which a source acts: those passes are made at once (each leaves the
// budget at -1).
void pass_halted_ticks() {
    if (!(gb_core.if_reg & gb_core.ie_reg & 0x1F) && (fw.mach_running & 0xFF) != 0) pass_quiet_ticks();
}

// A jump to itself of c clocks runs while the budget lasts and leaves it at
// (budget mod c) - c. Over quiet tick ends it goes on the same way, each
// tick end adding the tick's clocks: after q of them the budget b stands at
// ((b + q x tick length) mod c) - c. A budget below -c still owes clocks (of
// an object DMA): then a tick end leaves it below 0, one jump runs, and the
// tick ends go one by one.
inline void spin_out_tick(Cpu& cpu, int32_t clocks) {
    if (cpu.budget >= 0) cpu.budget = cpu.budget % clocks - clocks;
    spin = checking(cpu) ? 0 : clocks;
}
void pass_spinning_ticks(Cpu& cpu) {
    if (cpu.budget < -spin || !quiet_checks()) return;
    const int64_t quiet = pass_quiet_ticks();
    if (quiet) cpu.budget = int32_t((cpu.budget + quiet * gb_core.tick_length) % spin) - spin;
}

// The jumps that can go to themselves: JR, JR cc, JP, JP cc.
constexpr bool can_spin(uint32_t op) {
    return op == 0x18 || op == 0x20 || op == 0x28 || op == 0x30 || op == 0x38 || op == 0xC3 || op == 0xC2 ||
           op == 0xCA || op == 0xD2 || op == 0xDA;
}

}  // namespace

uint8_t gb_cpu_flags() { return pack_flags(gb_core.flag_c, gb_core.flag_h, gb_core.flag_n, gb_core.zero_result); }

// The units are brought up to date when the run starts and when it ends, so
// that what is read between runs stands at the last tick end. One label per
// opcode, expanded from the table (app/dispatch.h): its clocks, its handler
// with PC past the instruction, the test for the tick end or a check, and
// on to the next opcode's label. The CB prefix goes on to a label per
// second byte, expanded from the CB table the same way. At a tick end the
// working copy is handed over around the sources, when any is due.
void gb_cpu_run() {
    fw.mach_running = -1;
    gb_core.budget = gb_core.tick_length;
    gb_core.check_irq = 0;
    ei_pending = false;
    halted = false;
    spin = 0;
    gb_sched_sync();
#define GB_LABEL(n) &&op_##n,
#define GB_CB_LABEL(n) &&cb_##n,
    static const void* const kLabels[256] = {DISPATCH_OPCODES(GB_LABEL)};
    static const void* const kCbLabels[256] = {DISPATCH_OPCODES(GB_CB_LABEL)};
#undef GB_LABEL
#undef GB_CB_LABEL
    Cpu cpu;
    cpu_load(cpu);
    uint32_t pc = gb_regs.pc;
    goto *kLabels[fetch(pc)];
#define GB_STEP(n)                                                  \
    op_##n:                                                         \
        if constexpr ((n) == 0xCB) goto *kCbLabels[fetch(pc + 1)];  \
        cpu.budget -= kClocks[n];                                   \
        if constexpr (can_spin(n)) {                                \
            const uint32_t at = pc;                                 \
            pc = kOps[n]((pc + kLength[n]) & 0xFFFF, cpu);          \
            if (pc == at) spin_out_tick(cpu, kClocks[n]);           \
        } else {                                                    \
            pc = kOps[n]((pc + kLength[n]) & 0xFFFF, cpu);          \
        }                                                           \
        if (cpu.budget < 0) goto check;                             \
        goto *kLabels[fetch(pc)];
#define GB_CB_STEP(n)                                               \
    cb_##n:                                                         \
        cpu.budget -= kCbClocks[n];                                 \
        kCbOps[n](cpu);                                             \
        pc = (pc + 2) & 0xFFFF;                                     \
        if (cpu.budget < 0) goto check;                             \
        goto *kLabels[fetch(pc)];
    DISPATCH_OPCODES(GB_STEP)
    DISPATCH_OPCODES(GB_CB_STEP)
#undef GB_STEP
#undef GB_CB_STEP

check:
    clear_check(cpu);
    if (cpu.budget < 0) {
        if (halted) {
            halted = false;
            pass_halted_ticks();
        } else if (spin) {
            pass_spinning_ticks(cpu);
            spin = 0;
        }
        if (int32_t(++gb_sched.now - gb_sched.next) >= 0) {
            if (!gb_sched.plain && int32_t(gb_sched.due[GB_SOURCE_LCD] - gb_sched.now) > 0) {
                gb_tick_sources();  // joypad, serial and timer look at nothing of the CPU's
            } else {
                cpu_save(cpu, pc);
                gb_tick_sources();
                cpu_load(cpu);
                clear_check(cpu);  // the check below serves it
                pc = gb_regs.pc;
            }
        }
        cpu.budget += gb_core.tick_length;
        gb_core.tick_counter--;
    }
    // At the check after EI interrupts are still off; they come on now,
    // and the next instruction is followed by another check.
    if (!gb_core.ime_off && !ei_pending) pc = take_interrupt(pc, cpu);
    gb_core.check_irq = 0;
    if (ei_pending) {
        gb_core.ime_off = 0;
        ei_pending = false;
        ask_check(cpu);
    }
    if ((fw.mach_running & 0xFF) != 0) goto *kLabels[fetch(pc)];
    cpu_save(cpu, pc);
    gb_sched_sync();
}

int32_t gb_cpu_step() {
    const int32_t before = gb_core.budget;
    Cpu cpu;
    cpu_load(cpu);
    const uint32_t pc = execute(gb_regs.pc, cpu);
    cpu_save(cpu, pc);
    return before - gb_core.budget;
}

int32_t gb_cpu_consume(int32_t clocks) {
    gb_core.budget -= clocks;
    return gb_core.budget;
}

int32_t gb_cpu_frame_clock() { return int32_t(gb_core.tick_counter) * gb_core.tick_length + gb_core.budget; }

uint32_t gb_key1_read(uint32_t address) { return address == 0xFF4D ? gb_core.key1 : 0; }

// Only bit 0 (the switch request) is writable.
void gb_key1_write(uint32_t address, uint32_t value) {
    if (address == 0xFF4D) gb_core.key1 = uint8_t((gb_core.key1 & 0xFE) | (value & 1));
}

uint32_t gb_irq_read(uint32_t address) {
    if (address == 0xFF0F) return gb_core.if_reg;
    if (address == 0xFFFF) return gb_core.ie_reg;
    return 0;
}

void gb_irq_write(uint32_t address, uint32_t value) {
    if (address == 0xFF0F) gb_core.if_reg = uint8_t(value);
    else if (address == 0xFFFF) gb_core.ie_reg = uint8_t(value);
    else return;
    gb_core.check_irq = 1;
}

// The colour models' speed switch: KEY1 bit 7 shows the speed, bit 0 stays
// set so that the next STOP switches back. The new tick length counts from
// the next tick end.
int gb_cpu_stop() {
    if (!(gb_core.model & GB_MODEL_COLOR) || !(gb_core.key1 & 1)) return 0;
    if (!(gb_core.key1 & 0x80)) {
        gb_core.tick_length = 2 * GB_TICK_CLOCKS;
        gb_core.key1 |= 0x80;
        gb_core.speed = 2;
    } else {
        gb_core.tick_length = GB_TICK_CLOCKS;
        gb_core.key1 &= 0x7F;
        gb_core.speed = 1;
    }
    gb_timer_reschedule();  // the old rate up to here, the new one from the next tick end
    return 1;
}

void gb_cpu_undefined_op(uint32_t opcode, uint32_t address) {
    (void)opcode;
    (void)address;
    fw.mach_debug_flag = 1;
}

// The registers after the boot program, by model: A tells the software what
// it runs on (0x11 colour, 0xFF pocket, 0x01 otherwise).
void gb_cpu_reset() {
    const uint32_t m = gb_core.model;
    if (m & GB_MODEL_COLOR) gb_regs.a = 0x11;
    else if ((m & GB_MODEL_POCKET) && !(m & GB_MODEL_SGB)) gb_regs.a = 0xFF;
    else gb_regs.a = 0x01;
    gb_regs.pc = 0x0100;
    gb_regs.sp = 0xFFFE;
    gb_regs.bc = gb_regs.de = gb_regs.hl = 0;
    gb_core.flag_c = gb_core.flag_n = gb_core.flag_h = 0;
    gb_core.zero_result = 1;
    gb_core.overflow = 0;
    gb_core.ime_off = 1;
    gb_core.key1 = 0x7E;
    gb_core.if_reg = 0;
    gb_core.ie_reg = 0;
    gb_core.tick_length = GB_TICK_CLOCKS;
    gb_core.speed = 1;
}

// "GAMEBOY CPU" section (little-endian), 31 bytes:
//   tag "GAMEBOY CPU" (11 bytes, no terminator)
//   u16 pc, u16 sp, u8 a, u16 bc, u16 de, u16 hl,
//   u8 flag_c, u8 flag_n, u8 flag_h, u8 zero_result, u8 overflow,
//   u8 ime_off, u8 key1, u8 if_reg, u8 ie_reg
namespace {
constexpr char kCpuTag[] = "GAMEBOY CPU";
}  // namespace

int gb_cpu_save_state() {
    SectionWriter w;
    if (section_begin(&w, kCpuTag)) return -1;
    section_u16(&w, gb_regs.pc);
    section_u16(&w, gb_regs.sp);
    section_u8(&w, gb_regs.a);
    section_u16(&w, gb_regs.bc);
    section_u16(&w, gb_regs.de);
    section_u16(&w, gb_regs.hl);
    section_u8(&w, gb_core.flag_c);
    section_u8(&w, gb_core.flag_n);
    section_u8(&w, gb_core.flag_h);
    section_u8(&w, gb_core.zero_result);
    section_u8(&w, gb_core.overflow);
    section_u8(&w, gb_core.ime_off);
    section_u8(&w, gb_core.key1);
    section_u8(&w, gb_core.if_reg);
    section_u8(&w, gb_core.ie_reg);
    return section_end(&w);
}

int gb_cpu_load_state() {
    SectionReader r;
    if (section_begin(&r, kCpuTag)) return -1;
    GbCpuRegs s = gb_regs;
    GbCore c = gb_core;
    section_u16(&r, &s.pc);
    section_u16(&r, &s.sp);
    section_u8(&r, &s.a);
    section_u16(&r, &s.bc);
    section_u16(&r, &s.de);
    section_u16(&r, &s.hl);
    section_u8(&r, &c.flag_c);
    section_u8(&r, &c.flag_n);
    section_u8(&r, &c.flag_h);
    section_u8(&r, &c.zero_result);
    section_u8(&r, &c.overflow);
    section_u8(&r, &c.ime_off);
    section_u8(&r, &c.key1);
    section_u8(&r, &c.if_reg);
    section_u8(&r, &c.ie_reg);
    if (section_end(&r)) return -1;
    if (c.flag_c > 1) return -1;  // the carry is added as a number
    gb_regs = s;
    gb_core = c;
    return 0;
}
