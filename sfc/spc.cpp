// sfc/spc.cpp - the SPC700 core: registers and flags, the access rules to the
// sound RAM and its I/O page, the 256 instruction bodies in one opcode table,
// and the run loop with its signed budget in cycle units.
//
// PC already points past the instruction when its body runs; a body gets the
// address of its first operand byte and returns the units it costs beyond
// the opcode's table entry (a taken conditional branch: 2 cycles), marked
// with kLoopBack when it jumped backwards.
//
// Idle loops: within one run nothing outside the sound CPU changes its
// memory (the timers tick and the ports move between runs). When a backward
// jump lands twice on the same state with no write in between, every further
// pass of that loop is the same, so the run takes its whole passes at once.
#include "sfc/spc.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/dispatch.h"
#include "app/section.h"
#include "sfc/apu.h"
#include "sfc/video/bus.h"

// The 65816's position in the scanline: units left, counting down.
int32_t sfc_cpu_get_counter();

SpcMemory spc_memory;

namespace {

// What an instruction's outcome depends on besides the memory: the
// registers (6 bytes) and the flags (the 7 bytes before the counter).
struct SpcKey {
    uint64_t reg = 0, st = 0;
    bool operator==(const SpcKey&) const = default;
};

// A loop head seen at a backward jump in this run: its key, the memory's
// change count and the budget left there.
struct SpcLoop {
    SpcKey key;
    uint32_t changes = 0;
    int32_t budget = 0;
    bool seen = false;
};

struct SpcCore {
    SpcRegs reg;
    SpcStatus st;
    SpcLoop loop;
};

SpcCore spc;

constexpr int32_t kBranchTaken = 2 * SPC_CYCLE_UNITS;
constexpr int32_t kLoopBack = 1 << 20;   // above any units a body returns
constexpr int32_t kCounterLimit = 1 << 24;   // a loaded counter beyond this is refused

// ---------------------------------------------------------------------------
// Access rules.

// Byte reads: $F0-$FF go through the I/O registers (the DSP data port and
// the timer counters have read side effects; the rest read the RAM there).
[[gnu::always_inline]] inline uint8_t rd(uint32_t a) {
    a &= 0xFFFF;
    if ((a & 0xFFF0) == 0x00F0) return spc_mem_read(uint16_t(a));
    return spc_memory.ram[a];
}

// Byte writes: $F0-$FF to the I/O registers; $FFC0-$FFFF dropped while the
// boot image is mapped.
[[gnu::always_inline]] inline void wr(uint32_t a, uint8_t v) {
    a &= 0xFFFF;
    spc_memory.changes++;
    if ((a & 0xFFF0) == 0x00F0) spc_io_write(uint16_t(a), v);
    else if (a < 0xFFC0 || spc_memory.rom_unmapped) spc_memory.ram[a] = v;
}

// Immediate bytes, branch offsets and all word reads come straight from the
// RAM; a word's high byte is at a + 1 with no wrap inside the direct page.
inline uint8_t ram8(uint32_t a) { return spc_memory.ram[a & 0xFFFF]; }
inline uint32_t ram16(uint32_t a) { return ram8(a) | uint32_t(ram8(a + 1)) << 8; }

// A direct-page operand byte is fetched like any byte read.
inline uint32_t dp(uint32_t d) { return spc.st.p | (d & 0xFF); }
inline uint32_t dp_at(uint32_t o) { return dp(rd(o)); }

inline void push(uint8_t v) {
    spc_memory.changes++;
    spc_memory.ram[0x100 + spc.reg.sp] = v;
    spc.reg.sp = uint8_t(spc.reg.sp - 1);
}
inline uint8_t pull() {
    spc.reg.sp = uint8_t(spc.reg.sp + 1);
    return spc_memory.ram[0x100 + spc.reg.sp];
}
inline void push_pc() {
    push(uint8_t(spc.reg.pc >> 8));
    push(uint8_t(spc.reg.pc));
}
inline void pull_pc() {
    const uint32_t lo = pull();
    spc.reg.pc = uint16_t(lo | uint32_t(pull()) << 8);
}

// ---------------------------------------------------------------------------
// Flags.

inline void nz16(uint32_t v) {
    spc.st.nz = uint8_t(((v >> 8) & 0xFF) | ((v & 0xFF) >> 4) | (v & 0x0F));
}

// The pushed image: N V P 0 H 0 Z C. N and Z share the NZ byte, so an image
// with both set comes back as N alone.
inline uint8_t psw_image() {
    return uint8_t((spc.st.nz & 0x80) | (spc.st.v ? 0x40 : 0) | (spc.st.p ? 0x20 : 0) |
                   (spc.st.h ? 0x08 : 0) | (spc.st.nz == 0 ? 0x02 : 0) | (spc.st.c ? 0x01 : 0));
}
inline void set_psw(uint8_t img) {
    spc.st.c = img & 1;
    spc.st.h = (img >> 3) & 1;
    spc.st.p = (img & 0x20) ? 0x100 : 0;
    spc.st.v = (img >> 6) & 1;
    spc.st.nz = uint8_t((img & 0x80) | ((img & 0x02) ? 0 : 0x02));
}

inline uint32_t ya() { return spc.reg.a | uint32_t(spc.reg.y) << 8; }
inline void set_ya(uint32_t v) {
    spc.reg.a = uint8_t(v);
    spc.reg.y = uint8_t(v >> 8);
}

// A taken branch; backwards it may close an idle loop.
inline int32_t branch(uint32_t rel) {
    spc.reg.pc = uint16_t(spc.reg.pc + int8_t(rel));
    return int8_t(rel) < 0 ? kBranchTaken | kLoopBack : kBranchTaken;
}

// ---------------------------------------------------------------------------
// Operand forms.

enum Mode { Imm, Dp, DpX, DpY, Abs, AbsX, AbsY, IndX, IndY, IdxInd, IndIdx };

template <Mode M>
inline uint32_t ea(uint32_t o) {
    if constexpr (M == Dp) return dp_at(o);
    if constexpr (M == DpX) return dp(rd(o) + spc.reg.x);
    if constexpr (M == DpY) return dp(rd(o) + spc.reg.y);
    if constexpr (M == Abs) return ram16(o);
    if constexpr (M == AbsX) return (ram16(o) + spc.reg.x) & 0xFFFF;
    if constexpr (M == AbsY) return (ram16(o) + spc.reg.y) & 0xFFFF;
    if constexpr (M == IndX) return dp(spc.reg.x);
    if constexpr (M == IndY) return dp(spc.reg.y);
    if constexpr (M == IdxInd) return ram16(dp(rd(o) + spc.reg.x));
    if constexpr (M == IndIdx) return (ram16(dp_at(o)) + spc.reg.y) & 0xFFFF;
    return 0;
}

template <Mode M>
inline uint8_t load(uint32_t o) {
    if constexpr (M == Imm) return ram8(o);
    else return rd(ea<M>(o));
}

enum Reg { RA, RX, RY };

template <Reg R>
inline uint8_t& reg() {
    if constexpr (R == RA) return spc.reg.a;
    else if constexpr (R == RX) return spc.reg.x;
    else return spc.reg.y;
}

// ---------------------------------------------------------------------------
// Arithmetic and logic.

enum Alu { Or, And, Eor, Cmp, Adc, Sbc };

inline uint8_t adc(uint8_t a, uint8_t b) {
    const uint32_t r = uint32_t(a) + b + spc.st.c;
    spc.st.h = ((a & 15) + (b & 15) + spc.st.c) > 15;
    spc.st.v = (~(a ^ b) & (a ^ r) & 0x80) != 0;
    spc.st.c = r > 0xFF;
    spc.st.nz = uint8_t(r);
    return uint8_t(r);
}

template <Alu F>
inline uint8_t alu(uint8_t a, uint8_t b) {
    uint8_t r = a;
    if constexpr (F == Or) r = a | b;
    if constexpr (F == And) r = a & b;
    if constexpr (F == Eor) r = a ^ b;
    if constexpr (F == Adc) return adc(a, b);
    if constexpr (F == Sbc) return adc(a, uint8_t(~b));
    if constexpr (F == Cmp) {
        spc.st.c = a >= b;
        spc.st.nz = uint8_t(a - b);
        return a;
    }
    spc.st.nz = r;
    return r;
}

template <Alu F, Mode M>
int32_t alu_a(uint32_t o) {
    const uint8_t r = alu<F>(spc.reg.a, load<M>(o));
    if constexpr (F != Cmp) spc.reg.a = r;
    return 0;
}

// OP dp,dp: the source byte comes first.
template <Alu F>
int32_t alu_dp_dp(uint32_t o) {
    const uint8_t s = rd(dp_at(o));
    const uint32_t d = dp_at(o + 1);
    const uint8_t r = alu<F>(rd(d), s);
    if constexpr (F != Cmp) wr(d, r);
    return 0;
}

// OP dp,#imm: the immediate comes first.
template <Alu F>
int32_t alu_dp_imm(uint32_t o) {
    const uint8_t s = ram8(o);
    const uint32_t d = dp_at(o + 1);
    const uint8_t r = alu<F>(rd(d), s);
    if constexpr (F != Cmp) wr(d, r);
    return 0;
}

// OP (X),(Y).
template <Alu F>
int32_t alu_x_y(uint32_t) {
    const uint8_t s = rd(dp(spc.reg.y));
    const uint32_t d = dp(spc.reg.x);
    const uint8_t r = alu<F>(rd(d), s);
    if constexpr (F != Cmp) wr(d, r);
    return 0;
}

template <Reg R, Mode M>
int32_t cmp_r(uint32_t o) {
    alu<Cmp>(reg<R>(), load<M>(o));
    return 0;
}

// ---------------------------------------------------------------------------
// Shifts, rotates, increments: one read and one write of the operand.

enum Shift { Asl, Rol, Lsr, Ror };

template <Shift S>
inline uint8_t shift(uint8_t v) {
    uint32_t r = 0, c = 0;
    if constexpr (S == Asl) r = uint32_t(v) << 1, c = v >> 7;
    if constexpr (S == Rol) r = uint32_t(v) << 1 | spc.st.c, c = v >> 7;
    if constexpr (S == Lsr) r = v >> 1, c = v & 1;
    if constexpr (S == Ror) r = v >> 1 | uint32_t(spc.st.c) << 7, c = v & 1;
    spc.st.c = uint8_t(c);
    spc.st.nz = uint8_t(r);
    return uint8_t(r);
}

template <Shift S, Mode M>
int32_t shift_m(uint32_t o) {
    const uint32_t a = ea<M>(o);
    wr(a, shift<S>(rd(a)));
    return 0;
}

template <Shift S>
int32_t shift_a(uint32_t) {
    spc.reg.a = shift<S>(spc.reg.a);
    return 0;
}

template <int D, Mode M>
int32_t step_m(uint32_t o) {
    const uint32_t a = ea<M>(o);
    const uint8_t v = uint8_t(rd(a) + D);
    spc.st.nz = v;
    wr(a, v);
    return 0;
}

template <int D, Reg R>
int32_t step_r(uint32_t) {
    uint8_t& r = reg<R>();
    r = uint8_t(r + D);
    spc.st.nz = r;
    return 0;
}

// ---------------------------------------------------------------------------
// Moves.

template <Reg R, Mode M>
int32_t mov_load(uint32_t o) {
    const uint8_t v = load<M>(o);
    reg<R>() = v;
    spc.st.nz = v;
    return 0;
}

template <Reg R, Mode M>
int32_t mov_store(uint32_t o) {
    wr(ea<M>(o), reg<R>());
    return 0;
}

template <Reg D, Reg S>
int32_t mov_rr(uint32_t) {
    reg<D>() = reg<S>();
    spc.st.nz = reg<D>();
    return 0;
}

int32_t mov_a_xinc(uint32_t) {
    spc.reg.a = rd(dp(spc.reg.x));
    spc.reg.x = uint8_t(spc.reg.x + 1);
    spc.st.nz = spc.reg.a;
    return 0;
}

int32_t mov_xinc_a(uint32_t) {
    wr(dp(spc.reg.x), spc.reg.a);
    spc.reg.x = uint8_t(spc.reg.x + 1);
    return 0;
}

int32_t mov_x_sp(uint32_t) {
    spc.reg.x = spc.reg.sp;
    spc.st.nz = spc.reg.x;
    return 0;
}

int32_t mov_sp_x(uint32_t) {
    spc.reg.sp = spc.reg.x;
    return 0;
}

int32_t mov_dp_dp(uint32_t o) {
    const uint8_t s = rd(dp_at(o));
    wr(dp_at(o + 1), s);
    return 0;
}

int32_t mov_dp_imm(uint32_t o) {
    const uint8_t s = ram8(o);
    wr(dp_at(o + 1), s);
    return 0;
}

// ---------------------------------------------------------------------------
// Word instructions: the word is read straight from the RAM, written back
// low byte first through the byte rules.

int32_t movw_ya_dp(uint32_t o) {
    const uint32_t w = ram16(dp_at(o));
    set_ya(w);
    nz16(w);
    return 0;
}

int32_t movw_dp_ya(uint32_t o) {
    const uint32_t a = dp_at(o);
    wr(a, spc.reg.a);
    wr(a + 1, spc.reg.y);
    return 0;
}

template <int D>
int32_t stepw(uint32_t o) {
    const uint32_t a = dp_at(o);
    const uint32_t w = (ram16(a) + uint32_t(D)) & 0xFFFF;
    wr(a, uint8_t(w));
    wr(a + 1, uint8_t(w >> 8));
    nz16(w);
    return 0;
}

int32_t cmpw(uint32_t o) {
    const uint32_t w = ram16(dp_at(o)), v = ya();
    spc.st.c = v >= w;
    nz16((v - w) & 0xFFFF);
    return 0;
}

// ADDW and SUBW leave H alone.
int32_t addw(uint32_t o) {
    const uint32_t w = ram16(dp_at(o)), v = ya();
    const uint32_t r = v + w;
    spc.st.c = r > 0xFFFF;
    spc.st.v = (~(v ^ w) & (v ^ r) & 0x8000) != 0;
    set_ya(r);
    nz16(r & 0xFFFF);
    return 0;
}

int32_t subw(uint32_t o) {
    const uint32_t w = ram16(dp_at(o)), v = ya();
    const uint32_t r = (v - w) & 0xFFFF;
    spc.st.c = v >= w;
    spc.st.v = ((v ^ w) & (v ^ r) & 0x8000) != 0;
    set_ya(r);
    nz16(r);
    return 0;
}

// MUL YA (9 cycles): YA := Y x A; the flags from the whole product.
int32_t mul(uint32_t) {
    const uint32_t p = uint32_t(spc.reg.y) * spc.reg.a;
    set_ya(p);
    nz16(p);
    return 0;
}

// DIV YA,X (18 cycles): A the quotient's low byte, Y the remainder; by 0 both
// become $FF with V set. H, and N and Z on a division by 0, stay.
int32_t div(uint32_t) {
    if (spc.reg.x == 0) {
        spc.reg.a = spc.reg.y = 0xFF;
        spc.st.v = 1;
        return 0;
    }
    const uint32_t v = ya();
    spc.reg.a = uint8_t(v / spc.reg.x);
    spc.reg.y = uint8_t(v % spc.reg.x);
    spc.st.v = 0;
    spc.st.nz = spc.reg.a;
    return 0;
}

// DAA: the low nibble first, then the whole value against $9F; NZ stays.
int32_t daa(uint32_t) {
    uint32_t v = spc.reg.a + (spc.st.c ? 0x100u : 0u);
    if ((v & 15) > 9 || spc.st.h) {
        v += 6;
        spc.st.h = 1;
    }
    if (v > 0x9F) v += 0x60;
    spc.st.c = v >= 0x100;
    spc.reg.a = uint8_t(v);
    return 0;
}

// DAS: a pending borrow (C clear) makes the value $FFxx.
int32_t das(uint32_t) {
    uint32_t v = (spc.reg.a - (spc.st.c ? 0u : 0x100u)) & 0xFFFF;
    if ((v & 15) > 9 || !spc.st.h) {
        v = (v - 6) & 0xFFFF;
        spc.st.h = 0;
    }
    if (v > 0x9F) v = (v - 0x60) & 0xFFFF;
    spc.st.c = (v >> 8) == 0;
    spc.reg.a = uint8_t(v);
    return 0;
}

int32_t xcn(uint32_t) {
    spc.reg.a = uint8_t(spc.reg.a >> 4 | spc.reg.a << 4);
    spc.st.nz = spc.reg.a;
    return 0;
}

// TSET1 / TCLR1 abs: NZ from A AND the byte before the write.
template <bool Set>
int32_t tset(uint32_t o) {
    const uint32_t a = ram16(o);
    const uint8_t m = rd(a);
    spc.st.nz = spc.reg.a & m;
    wr(a, Set ? uint8_t(m | spc.reg.a) : uint8_t(m & ~spc.reg.a));
    return 0;
}

// ---------------------------------------------------------------------------
// Bits.

template <int B, bool Set>
int32_t set1(uint32_t o) {
    const uint32_t a = dp_at(o);
    const uint8_t v = rd(a);
    wr(a, Set ? uint8_t(v | 1u << B) : uint8_t(v & ~(1u << B)));
    return 0;
}

template <int B, bool Set>
int32_t bbs(uint32_t o) {
    const uint8_t v = rd(dp_at(o));
    if (((v >> B) & 1) == (Set ? 1 : 0)) return branch(ram8(o + 1));
    return 0;
}

// mem.bit: the low 13 bits an address, the top 3 a bit number.
enum Bit1 { Or1, Or1Not, And1, And1Not, Eor1, Mov1C, Mov1M, Not1 };

template <Bit1 K>
int32_t bit1(uint32_t o) {
    const uint32_t w = ram16(o);
    const uint32_t a = w & 0x1FFF, b = w >> 13;
    const uint8_t m = rd(a);
    const uint8_t bit = (m >> b) & 1;
    if constexpr (K == Or1) spc.st.c = spc.st.c | bit;
    if constexpr (K == Or1Not) spc.st.c = spc.st.c | (bit ^ 1);
    if constexpr (K == And1) spc.st.c = spc.st.c & bit;
    if constexpr (K == And1Not) spc.st.c = spc.st.c & (bit ^ 1);
    if constexpr (K == Eor1) spc.st.c = spc.st.c ^ bit;
    if constexpr (K == Mov1C) spc.st.c = bit;
    if constexpr (K == Mov1M) wr(a, spc.st.c ? uint8_t(m | 1u << b) : uint8_t(m & ~(1u << b)));
    if constexpr (K == Not1) wr(a, uint8_t(m ^ 1u << b));
    return 0;
}

// ---------------------------------------------------------------------------
// Branches.

enum Cond { Pl, Mi, Vc, Vs, Cc, Cs, Ne, Eq };

template <Cond K>
int32_t bcc(uint32_t o) {
    bool t = false;
    if constexpr (K == Pl) t = !(spc.st.nz & 0x80);
    if constexpr (K == Mi) t = (spc.st.nz & 0x80) != 0;
    if constexpr (K == Vc) t = !spc.st.v;
    if constexpr (K == Vs) t = spc.st.v != 0;
    if constexpr (K == Cc) t = !spc.st.c;
    if constexpr (K == Cs) t = spc.st.c != 0;
    if constexpr (K == Ne) t = spc.st.nz != 0;
    if constexpr (K == Eq) t = spc.st.nz == 0;
    return t ? branch(ram8(o)) : 0;
}

// BRA (4 cycles) pays no taken surcharge.
int32_t bra(uint32_t o) {
    return branch(ram8(o)) & kLoopBack;
}

template <Mode M>
int32_t cbne(uint32_t o) {
    const uint8_t v = rd(ea<M>(o));
    return v != spc.reg.a ? branch(ram8(o + 1)) : 0;
}

// DBNZ counts, so its loops never repeat a state: no idle loop to look for.
int32_t dbnz_dp(uint32_t o) {
    const uint32_t a = dp_at(o);
    const uint8_t v = uint8_t(rd(a) - 1);
    wr(a, v);
    return v ? branch(ram8(o + 1)) & ~kLoopBack : 0;
}

int32_t dbnz_y(uint32_t o) {
    spc.reg.y = uint8_t(spc.reg.y - 1);
    return spc.reg.y ? branch(ram8(o)) & ~kLoopBack : 0;
}

// ---------------------------------------------------------------------------
// Jumps, calls, the stack, flags.

int32_t jmp_abs(uint32_t o) {
    spc.reg.pc = uint16_t(ram16(o));
    return 0;
}

int32_t jmp_abs_x(uint32_t o) {
    spc.reg.pc = uint16_t(ram16(ram16(o) + spc.reg.x));
    return 0;
}

int32_t call(uint32_t o) {
    const uint32_t w = ram16(o);
    push_pc();
    spc.reg.pc = uint16_t(w);
    return 0;
}

int32_t pcall(uint32_t o) {
    const uint32_t up = ram8(o);
    push_pc();
    spc.reg.pc = uint16_t(0xFF00 | up);
    return 0;
}

template <int N>
int32_t tcall(uint32_t) {
    push_pc();
    spc.reg.pc = uint16_t(ram16(0xFFDE - 2 * N));
    return 0;
}

int32_t brk(uint32_t) {
    push_pc();
    push(psw_image());
    spc.st.ib = 1;
    spc.reg.pc = uint16_t(ram16(0xFFDE));
    return 0;
}

int32_t ret(uint32_t) {
    pull_pc();
    return 0;
}

int32_t reti(uint32_t) {
    set_psw(pull());
    pull_pc();
    return 0;
}

template <Reg R>
int32_t push_r(uint32_t) {
    push(reg<R>());
    return 0;
}

template <Reg R>
int32_t pop_r(uint32_t) {
    reg<R>() = pull();
    return 0;
}

int32_t push_psw(uint32_t) {
    push(psw_image());
    return 0;
}

int32_t pop_psw(uint32_t) {
    set_psw(pull());
    return 0;
}

enum Flag { Clrc, Setc, Notc, Clrv, Clrp, Setp, Ei, Di };

template <Flag F>
int32_t flag(uint32_t) {
    if constexpr (F == Clrc) spc.st.c = 0;
    if constexpr (F == Setc) spc.st.c = 1;
    if constexpr (F == Notc) spc.st.c ^= 1;
    if constexpr (F == Clrv) spc.st.v = spc.st.h = 0;
    if constexpr (F == Clrp) spc.st.p = 0;
    if constexpr (F == Setp) spc.st.p = 0x100;
    if constexpr (F == Ei) spc.st.ib = 1;
    if constexpr (F == Di) spc.st.ib = 0;
    return 0;
}

// NOP, SLEEP and STOP: execution goes on with the next instruction.
int32_t nop(uint32_t) { return 0; }

// ---------------------------------------------------------------------------
// The opcode map, row = high nibble, column = low nibble.

using SpcOp = int32_t (*)(uint32_t o);

constexpr SpcOp kOps[256] = {
/*        x0              x1           x2              x3              x4                x5                 x6                 x7                   */
/*        x8              x9           xA              xB              xC                xD                 xE                 xF                   */
/* 0x */  nop,            tcall<0>,    set1<0, true>,  bbs<0, true>,   alu_a<Or, Dp>,    alu_a<Or, Abs>,    alu_a<Or, IndX>,   alu_a<Or, IdxInd>,
          alu_a<Or, Imm>, alu_dp_dp<Or>, bit1<Or1>,    shift_m<Asl, Dp>, shift_m<Asl, Abs>, push_psw,       tset<true>,        brk,
/* 1x */  bcc<Pl>,        tcall<1>,    set1<0, false>, bbs<0, false>,  alu_a<Or, DpX>,   alu_a<Or, AbsX>,   alu_a<Or, AbsY>,   alu_a<Or, IndIdx>,
          alu_dp_imm<Or>, alu_x_y<Or>, stepw<-1>,      shift_m<Asl, DpX>, shift_a<Asl>,  step_r<-1, RX>,    cmp_r<RX, Abs>,    jmp_abs_x,
/* 2x */  flag<Clrp>,     tcall<2>,    set1<1, true>,  bbs<1, true>,   alu_a<And, Dp>,   alu_a<And, Abs>,   alu_a<And, IndX>,  alu_a<And, IdxInd>,
          alu_a<And, Imm>, alu_dp_dp<And>, bit1<Or1Not>, shift_m<Rol, Dp>, shift_m<Rol, Abs>, push_r<RA>,   cbne<Dp>,          bra,
/* 3x */  bcc<Mi>,        tcall<3>,    set1<1, false>, bbs<1, false>,  alu_a<And, DpX>,  alu_a<And, AbsX>,  alu_a<And, AbsY>,  alu_a<And, IndIdx>,
          alu_dp_imm<And>, alu_x_y<And>, stepw<1>,     shift_m<Rol, DpX>, shift_a<Rol>,  step_r<1, RX>,     cmp_r<RX, Dp>,     call,
/* 4x */  flag<Setp>,     tcall<4>,    set1<2, true>,  bbs<2, true>,   alu_a<Eor, Dp>,   alu_a<Eor, Abs>,   alu_a<Eor, IndX>,  alu_a<Eor, IdxInd>,
          alu_a<Eor, Imm>, alu_dp_dp<Eor>, bit1<And1>, shift_m<Lsr, Dp>, shift_m<Lsr, Abs>, push_r<RX>,     tset<false>,       pcall,
/* 5x */  bcc<Vc>,        tcall<5>,    set1<2, false>, bbs<2, false>,  alu_a<Eor, DpX>,  alu_a<Eor, AbsX>,  alu_a<Eor, AbsY>,  alu_a<Eor, IndIdx>,
          alu_dp_imm<Eor>, alu_x_y<Eor>, cmpw,         shift_m<Lsr, DpX>, shift_a<Lsr>,  mov_rr<RX, RA>,    cmp_r<RY, Abs>,    jmp_abs,
/* 6x */  flag<Clrc>,     tcall<6>,    set1<3, true>,  bbs<3, true>,   alu_a<Cmp, Dp>,   alu_a<Cmp, Abs>,   alu_a<Cmp, IndX>,  alu_a<Cmp, IdxInd>,
          alu_a<Cmp, Imm>, alu_dp_dp<Cmp>, bit1<And1Not>, shift_m<Ror, Dp>, shift_m<Ror, Abs>, push_r<RY>,  dbnz_dp,           ret,
/* 7x */  bcc<Vs>,        tcall<7>,    set1<3, false>, bbs<3, false>,  alu_a<Cmp, DpX>,  alu_a<Cmp, AbsX>,  alu_a<Cmp, AbsY>,  alu_a<Cmp, IndIdx>,
          alu_dp_imm<Cmp>, alu_x_y<Cmp>, addw,         shift_m<Ror, DpX>, shift_a<Ror>,  mov_rr<RA, RX>,    cmp_r<RY, Dp>,     reti,
/* 8x */  flag<Setc>,     tcall<8>,    set1<4, true>,  bbs<4, true>,   alu_a<Adc, Dp>,   alu_a<Adc, Abs>,   alu_a<Adc, IndX>,  alu_a<Adc, IdxInd>,
          alu_a<Adc, Imm>, alu_dp_dp<Adc>, bit1<Eor1>, step_m<-1, Dp>, step_m<-1, Abs>,  mov_load<RY, Imm>, pop_psw,           mov_dp_imm,
/* 9x */  bcc<Cc>,        tcall<9>,    set1<4, false>, bbs<4, false>,  alu_a<Adc, DpX>,  alu_a<Adc, AbsX>,  alu_a<Adc, AbsY>,  alu_a<Adc, IndIdx>,
          alu_dp_imm<Adc>, alu_x_y<Adc>, subw,         step_m<-1, DpX>, step_r<-1, RA>,  mov_x_sp,          div,               xcn,
/* Ax */  flag<Ei>,       tcall<10>,   set1<5, true>,  bbs<5, true>,   alu_a<Sbc, Dp>,   alu_a<Sbc, Abs>,   alu_a<Sbc, IndX>,  alu_a<Sbc, IdxInd>,
          alu_a<Sbc, Imm>, alu_dp_dp<Sbc>, bit1<Mov1C>, step_m<1, Dp>, step_m<1, Abs>,   cmp_r<RY, Imm>,    pop_r<RA>,         mov_xinc_a,
/* Bx */  bcc<Cs>,        tcall<11>,   set1<5, false>, bbs<5, false>,  alu_a<Sbc, DpX>,  alu_a<Sbc, AbsX>,  alu_a<Sbc, AbsY>,  alu_a<Sbc, IndIdx>,
          alu_dp_imm<Sbc>, alu_x_y<Sbc>, movw_ya_dp,   step_m<1, DpX>, step_r<1, RA>,    mov_sp_x,          das,               mov_a_xinc,
/* Cx */  flag<Di>,       tcall<12>,   set1<6, true>,  bbs<6, true>,   mov_store<RA, Dp>, mov_store<RA, Abs>, mov_store<RA, IndX>, mov_store<RA, IdxInd>,
          cmp_r<RX, Imm>, mov_store<RX, Abs>, bit1<Mov1M>, mov_store<RY, Dp>, mov_store<RY, Abs>, mov_load<RX, Imm>, pop_r<RX>,    mul,
/* Dx */  bcc<Ne>,        tcall<13>,   set1<6, false>, bbs<6, false>,  mov_store<RA, DpX>, mov_store<RA, AbsX>, mov_store<RA, AbsY>, mov_store<RA, IndIdx>,
          mov_store<RX, Dp>, mov_store<RX, DpY>, movw_dp_ya, mov_store<RY, DpX>, step_r<-1, RY>, mov_rr<RA, RY>, cbne<DpX>,       daa,
/* Ex */  flag<Clrv>,     tcall<14>,   set1<7, true>,  bbs<7, true>,   mov_load<RA, Dp>, mov_load<RA, Abs>, mov_load<RA, IndX>, mov_load<RA, IdxInd>,
          mov_load<RA, Imm>, mov_load<RX, Abs>, bit1<Not1>, mov_load<RY, Dp>, mov_load<RY, Abs>, flag<Notc>, pop_r<RY>,         nop,
/* Fx */  bcc<Eq>,        tcall<15>,   set1<7, false>, bbs<7, false>,  mov_load<RA, DpX>, mov_load<RA, AbsX>, mov_load<RA, AbsY>, mov_load<RA, IndIdx>,
          mov_load<RX, Dp>, mov_load<RX, DpY>, mov_dp_dp, mov_load<RY, DpX>, step_r<1, RY>, mov_rr<RY, RA>,   dbnz_y,            nop,
};

// Instruction lengths in bytes.
constexpr uint8_t kLength[256] = {
/*       x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF */
/* 0x */  1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 1,
/* 1x */  2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 3, 3,
/* 2x */  1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 2,
/* 3x */  2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 2, 3,
/* 4x */  1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 2,
/* 5x */  2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 3, 3,
/* 6x */  1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 1,
/* 7x */  2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 2, 1,
/* 8x */  1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 2, 1, 3,
/* 9x */  2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 1, 1,
/* Ax */  1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 2, 1, 1,
/* Bx */  2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 1, 1,
/* Cx */  1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 2, 1, 1,
/* Dx */  2, 1, 2, 3, 2, 3, 3, 2, 2, 2, 2, 2, 1, 1, 3, 1,
/* Ex */  1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 1, 1,
/* Fx */  2, 1, 2, 3, 2, 3, 3, 2, 2, 2, 3, 2, 1, 1, 2, 1,
};

// Base cycles; conditional branches with their not-taken count. DIV is 18.
constexpr uint8_t kBaseCycles[256] = {
/*       x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF */
/* 0x */  2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,
/* 1x */  2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,
/* 2x */  2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,
/* 3x */  2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,
/* 4x */  2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,
/* 5x */  2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,
/* 6x */  2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,
/* 7x */  2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,
/* 8x */  2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,
/* 9x */  2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 18, 5,
/* Ax */  3, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,
/* Bx */  2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,
/* Cx */  3, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,
/* Dx */  2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 4, 5, 2, 2, 6, 3,
/* Ex */  2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,
/* Fx */  2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,
};

static_assert(sizeof(SpcRegs) == 6 && offsetof(SpcStatus, counter) == 8);

inline SpcKey state_key() {
    SpcKey k;
    std::memcpy(&k.reg, &spc.reg, sizeof spc.reg);
    std::memcpy(&k.st, &spc.st, 7);
    return k;
}

// At a backward jump with `budget` left: the budget after the whole passes
// of an idle loop that it still covers (each pass keeps it at 0 or more, so
// none of them would have ended the run).
[[gnu::noinline]] int32_t skip_idle_loop(int32_t budget) {
    SpcLoop& l = spc.loop;
    const SpcKey key = state_key();
    if (l.seen && key == l.key && spc_memory.changes == l.changes) {
        const int32_t pass = l.budget - budget;
        if (pass > 0 && budget >= pass) budget -= budget / pass * pass;
    } else {
        l.key = key;
        l.changes = spc_memory.changes;
        l.seen = true;
    }
    l.budget = budget;
    return budget;
}

}  // namespace

void spc_reset() {
    spc.reg = SpcRegs{};
    spc.reg.pc = 0xFFC0;
    spc.reg.sp = 0xFF;
    spc.st = SpcStatus{};
}

int32_t spc_run(int32_t budget) {
    if (budget <= 0) return budget;
    spc.loop.seen = false;   // a loop's budget counts in this run only
    // One label per opcode, expanded from the table (app/dispatch.h): PC past
    // the instruction, the body, its cycles, the budget test, and on to the
    // next opcode's label.
#define SPC_LABEL(n) &&op_##n,
    static const void* const kLabels[256] = {DISPATCH_OPCODES(SPC_LABEL)};
#undef SPC_LABEL
    uint32_t at = spc.reg.pc;
    int32_t r;
    goto *kLabels[rd(at)];
#define SPC_STEP(n)                                                             \
    op_##n:                                                                     \
        spc.reg.pc = uint16_t(at + kLength[n]);                                 \
        r = kOps[n](at + 1);                                                    \
        budget -= int32_t(kBaseCycles[n]) * SPC_CYCLE_UNITS + (r & ~kLoopBack); \
        if (r & kLoopBack) budget = skip_idle_loop(budget);                     \
        if (budget < 0) return budget;                                          \
        at = spc.reg.pc;                                                        \
        goto *kLabels[rd(at)];
    DISPATCH_OPCODES(SPC_STEP)
#undef SPC_STEP
}

int32_t spc_catch_up() {
    int64_t want = int64_t(spc.st.counter) - sfc_cpu_get_counter();
    if (want > INT32_MAX) want = INT32_MAX;
    if (want < INT32_MIN) want = INT32_MIN;
    const int32_t budget = int32_t(want);
    const int32_t left = spc_run(budget);
    const int64_t used = int64_t(left) - budget;   // 0 or negative
    spc.st.counter = int32_t(int64_t(spc.st.counter) + used);
    return int32_t(used);
}

void spc_run_line() {
    const int32_t left = spc_run(spc.st.counter);
    spc.st.counter = left + SFC_CYCLES_PER_LINE;
}

int spc_get_a() { return spc.reg.a; }
int spc_get_x() { return spc.reg.x; }
int spc_get_y() { return spc.reg.y; }
int spc_get_sp() { return spc.reg.sp; }
int spc_get_pc() { return spc.reg.pc; }
int spc_get_psw() { return psw_image() | (spc.st.ib ? 0x10 : 0); }

SpcRegs* spc_regs() { return &spc.reg; }
SpcStatus* spc_status() { return &spc.st; }

// The sound CPU's block of the "SUPER FAMICOM Sound" section (17 bytes):
//   u16 PC, u8 A, u8 X, u8 Y, u8 SP, u8 C, u8 H, u16 P (0 or 0x100),
//   u8 V, u8 NZ, u8 IB, u32 counter (signed)
void spc_save_state(SectionWriter* w) {
    section_u16(w, spc.reg.pc);
    section_u8(w, spc.reg.a);
    section_u8(w, spc.reg.x);
    section_u8(w, spc.reg.y);
    section_u8(w, spc.reg.sp);
    section_u8(w, spc.st.c);
    section_u8(w, spc.st.h);
    section_u16(w, spc.st.p);
    section_u8(w, spc.st.v);
    section_u8(w, spc.st.nz);
    section_u8(w, spc.st.ib);
    section_u32(w, uint32_t(spc.st.counter));
}

int spc_load_state(SectionReader* r, SpcRegs* regs, SpcStatus* status) {
    SpcRegs g;
    SpcStatus s;
    section_u16(r, &g.pc);
    section_u8(r, &g.a);
    section_u8(r, &g.x);
    section_u8(r, &g.y);
    section_u8(r, &g.sp);
    section_u8(r, &s.c);
    section_u8(r, &s.h);
    const uint32_t p = section_read_u16(r);
    section_u8(r, &s.v);
    section_u8(r, &s.nz);
    section_u8(r, &s.ib);
    s.counter = int32_t(section_read_u32(r));
    if (p != 0 && p != 0x100) return -1;
    if (s.counter > kCounterLimit || s.counter < -kCounterLimit) return -1;
    s.p = uint16_t(p);
    s.c = s.c ? 1 : 0;   // added as a number by ADC
    s.h = s.h ? 1 : 0;
    s.v = s.v ? 1 : 0;
    *regs = g;
    *status = s;
    return 0;
}

void spc_set_state(const SpcRegs& regs, const SpcStatus& status) {
    spc.reg = regs;
    spc.st = status;
}
