// fc/cpu.cpp - the 6502 of the Family Computer. It runs in slices of one scan
// line (113 cycles) and takes NMI and IRQ only at slice ends. PC and the cycle
// budget live in locals of the run loop; every opcode has its own handler,
// which gets PC and returns the next PC with its extra cycles and slice
// signals, and the run loop jumps from handler to handler through labels
// expanded from the opcode table. Accesses without side effects go straight
// through the page table.
#include "fc/cpu.h"

#include <initializer_list>

#include "app/dispatch.h"
#include "app/mach.h"
#include "app/section.h"
#include "app/util.h"
#include "fc/cart.h"
#include "fc/machine.h"
#include "fc/mapper.h"

namespace {

Fc6502 cpu;

// A handler's result: bits 0-15 the next PC, bits 16-23 cycles beyond the
// opcode's base count (a taken branch), and two slice signals.
constexpr uint32_t kEnd = 1u << 24;   // end the slice after this instruction (CLI, RTI)
constexpr uint32_t kWait = 1u << 25;  // give up the rest of the line (opcode 0x02)
constexpr uint32_t kExtra1 = 1u << 16;

// An end request takes this much from the budget, so that one sign test sees
// it; the slice end gives it back, so the cycles left in the line are kept.
constexpr int32_t kEndBias = 1 << 30;

using FcOp = uint32_t (*)(uint32_t pc);

inline uint32_t next(uint32_t pc, uint32_t n) { return (pc + n) & 0xFFFF; }

// Opcode and operand bytes, pointers of JMP (indirect), vectors: each byte
// through its own page, the address wrapping at $FFFF.
inline uint8_t fetch(uint32_t a) {
    a &= 0xFFFF;
    return fc_pages.page[a >> 11][a & 0x7FF];
}
inline uint32_t fetch16(uint32_t a) { return fetch(a) | uint32_t(fetch(a + 1)) << 8; }

// Data accesses at absolute, indexed and indirect addresses.
inline uint8_t read(uint32_t a) {
    if (a - 0x2000 < 0x6000) return uint8_t(fc_io_read(a));
    return fc_pages.page[a >> 11][a & 0x7FF];
}
inline void write(uint32_t a, uint8_t v) {
    if (a >= 0x8000) fc_mapper_write(a, v);
    else if (a >= 0x2000) fc_io_write(a, v);
    else fc_pages.page[a >> 11][a & 0x7FF] = v;
}

inline void push(uint8_t v) {
    fc_pages.ram[0x100 + cpu.s] = v;
    cpu.s = uint8_t(cpu.s - 1);
}
inline uint8_t pull() {
    cpu.s = uint8_t(cpu.s + 1);
    return fc_pages.ram[0x100 + cpu.s];
}

// Packed status, built only for pushes: N V 0 B D I Z C (bit 5 is 0).
inline uint8_t pack_status() {
    return uint8_t((cpu.n & 0x80) | (cpu.v ? 0x40 : 0) | (cpu.b ? 0x10 : 0) | (cpu.d ? 0x08 : 0) |
                   (cpu.i ? 0x04 : 0) | (cpu.z ? 0 : 0x02) | (cpu.c & 1));
}
inline void unpack_status(uint8_t p) {
    cpu.c = p & 1;
    cpu.z = (p & 0x02) ^ 0x02;
    cpu.i = p & 0x04;
    cpu.d = p & 0x08;
    cpu.b = p & 0x10;
    cpu.v = p & 0x40;
    cpu.n = p & 0x80;
}

// NMI and IRQ entry: push PC and the status with the stored B unchanged.
void interrupt(uint32_t vector) {
    push(uint8_t(cpu.pc >> 8));
    push(uint8_t(cpu.pc));
    push(pack_status());
    cpu.d = 0;
    cpu.i = 1;
    cpu.pc = uint16_t(fetch16(vector));
}

// ---------------------------------------------------------------------------
// Addressing modes.

enum Am { imm, zp, zpx, zpy, ab, abx, aby, izx, izy, acc };

template <Am M>
constexpr uint32_t len = (M == ab || M == abx || M == aby) ? 3 : (M == acc ? 1 : 2);

// Effective address. The pointers of (zp,X) and (zp),Y are two RAM bytes at
// zp and zp + 1: for zp = $FF the high byte comes from $0100.
template <Am M>
inline uint32_t ea(uint32_t pc) {
    if constexpr (M == zp) return fetch(pc + 1);
    if constexpr (M == zpx) return (fetch(pc + 1) + cpu.x) & 0xFF;
    if constexpr (M == zpy) return (fetch(pc + 1) + cpu.y) & 0xFF;
    if constexpr (M == ab) return fetch16(pc + 1);
    if constexpr (M == abx) return (fetch16(pc + 1) + cpu.x) & 0xFFFF;
    if constexpr (M == aby) return (fetch16(pc + 1) + cpu.y) & 0xFFFF;
    if constexpr (M == izx) {
        uint32_t p = (fetch(pc + 1) + cpu.x) & 0xFF;
        return fc_pages.ram[p] | uint32_t(fc_pages.ram[p + 1]) << 8;
    }
    if constexpr (M == izy) {
        uint32_t p = fetch(pc + 1);
        return ((fc_pages.ram[p] | uint32_t(fc_pages.ram[p + 1]) << 8) + cpu.y) & 0xFFFF;
    }
    return 0;
}

template <Am M>
inline uint8_t load(uint32_t pc) {
    if constexpr (M == imm) return fetch(pc + 1);
    else if constexpr (M == zp || M == zpx || M == zpy) return fc_pages.ram[ea<M>(pc)];
    else return read(ea<M>(pc));
}

template <Am M>
inline void store(uint32_t pc, uint8_t v) {
    if constexpr (M == zp || M == zpx || M == zpy) fc_pages.ram[ea<M>(pc)] = v;
    else write(ea<M>(pc), v);
}

// Read-modify-write: one read and one write of the new value. $2000-$5FFF go
// through the I/O routing, $8000-$FFFF read the page and hand the new value
// to the mapper, $0000-$1FFF and $6000-$7FFF change the page memory directly.
template <Am M, typename F>
inline uint32_t rmw(uint32_t pc, F f) {
    if constexpr (M == acc) {
        cpu.a = f(cpu.a);
    } else if constexpr (M == zp || M == zpx) {
        uint8_t& m = fc_pages.ram[ea<M>(pc)];
        m = f(m);
    } else {
        uint32_t a = ea<M>(pc);
        if (a - 0x2000 < 0x4000) {
            uint8_t v = uint8_t(fc_io_read(a));
            fc_io_write(a, f(v));
        } else if (a >= 0x8000) {
            fc_mapper_write(a, f(fc_pages.page[a >> 11][a & 0x7FF]));
        } else {
            uint8_t& m = fc_pages.page[a >> 11][a & 0x7FF];
            m = f(m);
        }
    }
    return next(pc, len<M>);
}

// ---------------------------------------------------------------------------
// Operations.

inline uint8_t nz(uint8_t r) {
    cpu.n = cpu.z = r;
    return r;
}

inline void adc_value(uint8_t m) {
    uint32_t a = cpu.a;
    if (cpu.d) {
        // Decimal: adjust the plain 9-bit sum; V is not changed.
        uint32_t s = a + m + cpu.c;
        bool h = ((a & 0x0F) + (m & 0x0F) + cpu.c) > 0x0F;
        uint32_t r = s & 0xFF;
        if ((r & 0x0F) > 9 || h) r = (r + 6) & 0xFF;
        if (s > 0x99) {
            r = (r + 0x60) & 0xFF;
            cpu.c = 1;
        } else {
            cpu.c = 0;
        }
        cpu.a = nz(uint8_t(r));
        return;
    }
    uint32_t s = a + m + cpu.c;
    cpu.v = ((~(a ^ m) & (a ^ s)) & 0x80) ? 1 : 0;
    cpu.c = uint8_t(s >> 8);
    cpu.a = nz(uint8_t(s));
}

inline void sbc_value(uint8_t m) {
    if (!cpu.d) {
        uint32_t a = cpu.a, mm = m ^ 0xFFu;
        uint32_t s = a + mm + cpu.c;
        cpu.v = ((~(a ^ mm) & (a ^ s)) & 0x80) ? 1 : 0;
        cpu.c = uint8_t(s >> 8);
        cpu.a = nz(uint8_t(s));
        return;
    }
    // Decimal: adjust the plain difference by its borrows; V is not changed.
    int32_t a = cpu.a, nb = 1 - cpu.c;
    int32_t d = a - m - nb;
    bool b7 = d < 0;
    bool b3 = (a & 0x0F) - (m & 0x0F) - nb < 0;
    uint32_t r = uint32_t(d) & 0xFF, unadjusted = r;
    bool borrow = b7;
    if ((r & 0x0F) > 9 || b3) {
        borrow = borrow || r < 6;
        r = (r - 6) & 0xFF;
    }
    if (unadjusted > 0x99 || b7) {
        r = (r - 0x60) & 0xFF;
        borrow = true;
    }
    cpu.c = borrow ? 0 : 1;
    cpu.a = nz(uint8_t(r));
}

inline void compare(uint8_t reg, uint8_t m) {
    nz(uint8_t(reg - m));
    cpu.c = reg >= m;
}

inline uint8_t asl_v(uint8_t v) {
    cpu.c = v >> 7;
    return nz(uint8_t(v << 1));
}
inline uint8_t lsr_v(uint8_t v) {
    cpu.c = v & 1;
    return nz(uint8_t(v >> 1));
}
inline uint8_t rol_v(uint8_t v) {
    uint8_t r = uint8_t(v << 1 | cpu.c);
    cpu.c = v >> 7;
    return nz(r);
}
inline uint8_t ror_v(uint8_t v) {
    uint8_t r = uint8_t(v >> 1 | cpu.c << 7);
    cpu.c = v & 1;
    return nz(r);
}
inline uint8_t inc_v(uint8_t v) { return nz(uint8_t(v + 1)); }
inline uint8_t dec_v(uint8_t v) { return nz(uint8_t(v - 1)); }

// ---------------------------------------------------------------------------
// Handlers.

template <Am M> uint32_t lda(uint32_t pc) { cpu.a = nz(load<M>(pc)); return next(pc, len<M>); }
template <Am M> uint32_t ldx(uint32_t pc) { cpu.x = nz(load<M>(pc)); return next(pc, len<M>); }
template <Am M> uint32_t ldy(uint32_t pc) { cpu.y = nz(load<M>(pc)); return next(pc, len<M>); }
template <Am M> uint32_t sta(uint32_t pc) { store<M>(pc, cpu.a); return next(pc, len<M>); }
template <Am M> uint32_t stx(uint32_t pc) { store<M>(pc, cpu.x); return next(pc, len<M>); }
template <Am M> uint32_t sty(uint32_t pc) { store<M>(pc, cpu.y); return next(pc, len<M>); }
template <Am M> uint32_t ora(uint32_t pc) { cpu.a = nz(cpu.a | load<M>(pc)); return next(pc, len<M>); }
template <Am M> uint32_t and_(uint32_t pc) { cpu.a = nz(cpu.a & load<M>(pc)); return next(pc, len<M>); }
template <Am M> uint32_t eor(uint32_t pc) { cpu.a = nz(cpu.a ^ load<M>(pc)); return next(pc, len<M>); }
template <Am M> uint32_t adc(uint32_t pc) { adc_value(load<M>(pc)); return next(pc, len<M>); }
template <Am M> uint32_t sbc(uint32_t pc) { sbc_value(load<M>(pc)); return next(pc, len<M>); }
template <Am M> uint32_t cmp(uint32_t pc) { compare(cpu.a, load<M>(pc)); return next(pc, len<M>); }
template <Am M> uint32_t cpx(uint32_t pc) { compare(cpu.x, load<M>(pc)); return next(pc, len<M>); }
template <Am M> uint32_t cpy(uint32_t pc) { compare(cpu.y, load<M>(pc)); return next(pc, len<M>); }
template <Am M> uint32_t asl(uint32_t pc) { return rmw<M>(pc, asl_v); }
template <Am M> uint32_t lsr(uint32_t pc) { return rmw<M>(pc, lsr_v); }
template <Am M> uint32_t rol(uint32_t pc) { return rmw<M>(pc, rol_v); }
template <Am M> uint32_t ror(uint32_t pc) { return rmw<M>(pc, ror_v); }
template <Am M> uint32_t inc(uint32_t pc) { return rmw<M>(pc, inc_v); }
template <Am M> uint32_t dec(uint32_t pc) { return rmw<M>(pc, dec_v); }

// BIT: N from bit 7 and V from bit 6 of the operand, Z from operand AND A.
template <Am M> uint32_t bit(uint32_t pc) {
    uint8_t m = load<M>(pc);
    cpu.n = m;
    cpu.v = m & 0x40;
    cpu.z = m & cpu.a;
    return next(pc, len<M>);
}

// Branches: one cycle more when taken, whatever the page.
enum Cond { pl, mi, vc, vs, cc, cs, ne, eq };
template <Cond K> uint32_t branch(uint32_t pc) {
    bool taken;
    if constexpr (K == pl) taken = !(cpu.n & 0x80);
    if constexpr (K == mi) taken = cpu.n & 0x80;
    if constexpr (K == vc) taken = !cpu.v;
    if constexpr (K == vs) taken = cpu.v;
    if constexpr (K == cc) taken = !cpu.c;
    if constexpr (K == cs) taken = cpu.c;
    if constexpr (K == ne) taken = cpu.z != 0;
    if constexpr (K == eq) taken = cpu.z == 0;
    if (!taken) return next(pc, 2);
    return ((pc + 2 + uint32_t(int8_t(fetch(pc + 1)))) & 0xFFFF) | kExtra1;
}

uint32_t inx(uint32_t pc) { cpu.x = nz(uint8_t(cpu.x + 1)); return next(pc, 1); }
uint32_t iny(uint32_t pc) { cpu.y = nz(uint8_t(cpu.y + 1)); return next(pc, 1); }
uint32_t dex(uint32_t pc) { cpu.x = nz(uint8_t(cpu.x - 1)); return next(pc, 1); }
uint32_t dey(uint32_t pc) { cpu.y = nz(uint8_t(cpu.y - 1)); return next(pc, 1); }
uint32_t tax(uint32_t pc) { cpu.x = nz(cpu.a); return next(pc, 1); }
uint32_t tay(uint32_t pc) { cpu.y = nz(cpu.a); return next(pc, 1); }
uint32_t txa(uint32_t pc) { cpu.a = nz(cpu.x); return next(pc, 1); }
uint32_t tya(uint32_t pc) { cpu.a = nz(cpu.y); return next(pc, 1); }
uint32_t tsx(uint32_t pc) { cpu.x = nz(cpu.s); return next(pc, 1); }
uint32_t txs(uint32_t pc) { cpu.s = cpu.x; return next(pc, 1); }
uint32_t clc(uint32_t pc) { cpu.c = 0; return next(pc, 1); }
uint32_t sec(uint32_t pc) { cpu.c = 1; return next(pc, 1); }
uint32_t sei(uint32_t pc) { cpu.i = 1; return next(pc, 1); }
uint32_t cld(uint32_t pc) { cpu.d = 0; return next(pc, 1); }
uint32_t sed(uint32_t pc) { cpu.d = 1; return next(pc, 1); }
uint32_t clv(uint32_t pc) { cpu.v = 0; return next(pc, 1); }
uint32_t nop(uint32_t pc) { return next(pc, 1); }

// CLI ends the slice, so that a pending IRQ is taken before the next instruction.
uint32_t cli(uint32_t pc) { cpu.i = 0; return next(pc, 1) | kEnd; }

uint32_t pha(uint32_t pc) { push(cpu.a); return next(pc, 1); }
uint32_t pla(uint32_t pc) { cpu.a = nz(pull()); return next(pc, 1); }
// PHP sets the stored B flag, which stays set, and pushes the status.
uint32_t php(uint32_t pc) { cpu.b = 1; push(pack_status()); return next(pc, 1); }
uint32_t plp(uint32_t pc) { unpack_status(pull()); return next(pc, 1); }

// JSR pushes the address of its own last byte, high byte first. The
// target's low byte is fetched before the pushes and its high byte after
// them, so code on the stack page can have its operand overwritten.
uint32_t jsr(uint32_t pc) {
    const uint32_t ret = next(pc, 2);
    const uint32_t low = fetch(pc + 1);
    push(uint8_t(ret >> 8));
    push(uint8_t(ret));
    return low | uint32_t(fetch(pc + 2)) << 8;
}
uint32_t rts(uint32_t pc) {
    (void)pc;
    uint32_t lo = pull();
    uint32_t hi = pull();
    return ((hi << 8 | lo) + 1) & 0xFFFF;
}
// RTI pulls the status, then PC, and ends the slice like CLI.
uint32_t rti(uint32_t pc) {
    (void)pc;
    unpack_status(pull());
    uint32_t lo = pull();
    uint32_t hi = pull();
    return (hi << 8 | lo) | kEnd;
}
uint32_t jmp(uint32_t pc) { return fetch16(pc + 1); }
// JMP (indirect): the high byte comes from the pointer's own page.
uint32_t jmp_ind(uint32_t pc) {
    uint32_t p = fetch16(pc + 1);
    return fetch(p) | uint32_t(fetch((p & 0xFF00) | ((p + 1) & 0xFF))) << 8;
}
// BRK: PC + 2 and the status with B set (it stays set) go to the stack.
uint32_t brk(uint32_t pc) {
    uint32_t ret = next(pc, 2);
    push(uint8_t(ret >> 8));
    push(uint8_t(ret));
    cpu.b = 1;
    push(pack_status());
    cpu.d = 0;
    cpu.i = 1;
    return fetch16(0xFFFE);
}
// 0x02 waits for the next NMI: PC stays on it, the rest of the line is given up.
uint32_t wai(uint32_t pc) { return pc | kWait; }
// The other undefined opcodes: one byte, five cycles, no effect.
uint32_t und(uint32_t pc) { return next(pc, 1); }

// Opcode handlers, row = high nibble, column = low nibble (two lines per row).
constexpr FcOp FC_OPCODE_TABLE[256] = {
/*        x0            x1            x2            x3            x4            x5            x6            x7       */
/*        x8            x9            xA            xB            xC            xD            xE            xF       */
/* 0x */  brk,          ora<izx>,     wai,          und,          und,          ora<zp>,      asl<zp>,      und,
          php,          ora<imm>,     asl<acc>,     und,          und,          ora<ab>,      asl<ab>,      und,
/* 1x */  branch<pl>,   ora<izy>,     und,          und,          und,          ora<zpx>,     asl<zpx>,     und,
          clc,          ora<aby>,     und,          und,          und,          ora<abx>,     asl<abx>,     und,
/* 2x */  jsr,          and_<izx>,    und,          und,          bit<zp>,      and_<zp>,     rol<zp>,      und,
          plp,          and_<imm>,    rol<acc>,     und,          bit<ab>,      and_<ab>,     rol<ab>,      und,
/* 3x */  branch<mi>,   and_<izy>,    und,          und,          und,          and_<zpx>,    rol<zpx>,     und,
          sec,          and_<aby>,    und,          und,          und,          and_<abx>,    rol<abx>,     und,
/* 4x */  rti,          eor<izx>,     und,          und,          und,          eor<zp>,      lsr<zp>,      und,
          pha,          eor<imm>,     lsr<acc>,     und,          jmp,          eor<ab>,      lsr<ab>,      und,
/* 5x */  branch<vc>,   eor<izy>,     und,          und,          und,          eor<zpx>,     lsr<zpx>,     und,
          cli,          eor<aby>,     und,          und,          und,          eor<abx>,     lsr<abx>,     und,
/* 6x */  rts,          adc<izx>,     und,          und,          und,          adc<zp>,      ror<zp>,      und,
          pla,          adc<imm>,     ror<acc>,     und,          jmp_ind,      adc<ab>,      ror<ab>,      und,
/* 7x */  branch<vs>,   adc<izy>,     und,          und,          und,          adc<zpx>,     ror<zpx>,     und,
          sei,          adc<aby>,     und,          und,          und,          adc<abx>,     ror<abx>,     und,
/* 8x */  und,          sta<izx>,     und,          und,          sty<zp>,      sta<zp>,      stx<zp>,      und,
          dey,          und,          txa,          und,          sty<ab>,      sta<ab>,      stx<ab>,      und,
/* 9x */  branch<cc>,   sta<izy>,     und,          und,          sty<zpx>,     sta<zpx>,     stx<zpy>,     und,
          tya,          sta<aby>,     txs,          und,          und,          sta<abx>,     und,          und,
/* Ax */  ldy<imm>,     lda<izx>,     ldx<imm>,     und,          ldy<zp>,      lda<zp>,      ldx<zp>,      und,
          tay,          lda<imm>,     tax,          und,          ldy<ab>,      lda<ab>,      ldx<ab>,      und,
/* Bx */  branch<cs>,   lda<izy>,     und,          und,          ldy<zpx>,     lda<zpx>,     ldx<zpy>,     und,
          clv,          lda<aby>,     tsx,          und,          ldy<abx>,     lda<abx>,     ldx<aby>,     und,
/* Cx */  cpy<imm>,     cmp<izx>,     und,          und,          cpy<zp>,      cmp<zp>,      dec<zp>,      und,
          iny,          cmp<imm>,     dex,          und,          cpy<ab>,      cmp<ab>,      dec<ab>,      und,
/* Dx */  branch<ne>,   cmp<izy>,     und,          und,          und,          cmp<zpx>,     dec<zpx>,     und,
          cld,          cmp<aby>,     und,          und,          und,          cmp<abx>,     dec<abx>,     und,
/* Ex */  cpx<imm>,     sbc<izx>,     und,          und,          cpx<zp>,      sbc<zp>,      inc<zp>,      und,
          inx,          sbc<imm>,     nop,          und,          cpx<ab>,      sbc<ab>,      inc<ab>,      und,
/* Fx */  branch<eq>,   sbc<izy>,     und,          und,          und,          sbc<zpx>,     inc<zpx>,     und,
          sed,          sbc<aby>,     und,          und,          und,          sbc<abx>,     inc<abx>,     und,
};

// Base cycles, row = high nibble, column = low nibble. No page-crossing
// penalty; read-modify-write at abs,X takes 6 and JMP (indirect) 6. The
// undefined opcodes take 5; 0x02 ends the slice instead.
constexpr uint8_t kCycles[256] = {
/*       x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF */
/* 0x */  7, 6, 0, 5, 5, 3, 5, 5, 3, 2, 2, 5, 5, 4, 6, 5,
/* 1x */  2, 5, 5, 5, 5, 4, 6, 5, 2, 4, 5, 5, 5, 4, 6, 5,
/* 2x */  6, 6, 5, 5, 3, 3, 5, 5, 4, 2, 2, 5, 4, 4, 6, 5,
/* 3x */  2, 5, 5, 5, 5, 4, 6, 5, 2, 4, 5, 5, 5, 4, 6, 5,
/* 4x */  6, 6, 5, 5, 5, 3, 5, 5, 3, 2, 2, 5, 3, 4, 6, 5,
/* 5x */  2, 5, 5, 5, 5, 4, 6, 5, 2, 4, 5, 5, 5, 4, 6, 5,
/* 6x */  6, 6, 5, 5, 5, 3, 5, 5, 4, 2, 2, 5, 6, 4, 6, 5,
/* 7x */  2, 5, 5, 5, 5, 4, 6, 5, 2, 4, 5, 5, 5, 4, 6, 5,
/* 8x */  5, 6, 5, 5, 3, 3, 3, 5, 2, 5, 2, 5, 4, 4, 4, 5,
/* 9x */  2, 6, 5, 5, 4, 4, 4, 5, 2, 5, 2, 5, 5, 5, 5, 5,
/* Ax */  2, 6, 2, 5, 3, 3, 3, 5, 2, 2, 2, 5, 4, 4, 4, 5,
/* Bx */  2, 5, 5, 5, 4, 4, 4, 5, 2, 4, 2, 5, 4, 4, 4, 5,
/* Cx */  2, 6, 5, 5, 3, 3, 5, 5, 2, 2, 2, 5, 4, 4, 6, 5,
/* Dx */  2, 5, 5, 5, 5, 4, 6, 5, 2, 4, 5, 5, 5, 4, 6, 5,
/* Ex */  2, 6, 5, 5, 3, 3, 5, 5, 2, 2, 2, 5, 4, 4, 6, 5,
/* Fx */  2, 5, 5, 5, 5, 4, 6, 5, 2, 4, 5, 5, 5, 4, 6, 5,
};

}  // namespace

Fc6502* fc_cpu_regs() { return &cpu; }

void fc_cpu_reset() {
    cpu.pc = uint16_t(fetch16(0xFFFC));
    cpu.a = cpu.x = cpu.y = 0;
    cpu.s = 0xFF;
    cpu.c = 0;
    cpu.z = 1;
    cpu.i = 1;
    cpu.d = cpu.b = cpu.v = cpu.n = 0;
    cpu.pending = 0;
    cpu.cycles_per_line = FC_CYCLES_PER_LINE;
}

void fc_cpu_steal_cycles(int32_t n) { cpu.stolen += n; }

int fc_cpu_step() {
    uint32_t op = fetch(cpu.pc);
    uint32_t r = FC_OPCODE_TABLE[op](cpu.pc);
    cpu.pc = uint16_t(r);
    return kCycles[op] + int((r >> 16) & 0xFF);
}

void fc_cpu_run() {
    fw.mach_running = -1;
    cpu.budget = cpu.cycles_per_line;
    cpu.stolen = 0;
    uint32_t pc = cpu.pc;
    int32_t budget = cpu.budget;
    // One label per opcode, expanded from the table (app/dispatch.h): the
    // handler, its cycles, the slice test, and on to the next opcode's label.
#define FC_LABEL(n) &&op_##n,
    static const void* const kLabels[256] = {DISPATCH_OPCODES(FC_LABEL)};
#undef FC_LABEL
    uint32_t r;
    for (;;) {
        if (budget < 0) goto slice_end;
        goto *kLabels[fetch(pc)];
#define FC_STEP(n)                                                                \
    op_##n:                                                                       \
        r = FC_OPCODE_TABLE[n](pc);                                               \
        pc = r & 0xFFFF;                                                          \
        budget -= kCycles[n] + int32_t((r >> 16) & 0xFF);                         \
        if (r & (kEnd | kWait)) budget = (r & kWait) ? -1 : budget - kEndBias;    \
        if (budget < 0) goto slice_end;                                           \
        goto *kLabels[fetch(pc)];
        DISPATCH_OPCODES(FC_STEP)
#undef FC_STEP

    slice_end:
        if (budget < -(kEndBias / 2)) budget += kEndBias;
        cpu.pc = uint16_t(pc);
        cpu.budget = budget - cpu.stolen;
        cpu.stolen = 0;
        if (fc_step_line()) cpu.pending |= 2;
        if (fc_poll_irq()) cpu.pending |= 1;
        // The call-backs may have reset the machine: PC and the budget are
        // taken from the registers again.
        if (cpu.pending & 2) {
            cpu.pending &= ~2u;
            if (fetch(cpu.pc) == 0x02) cpu.pc = uint16_t(cpu.pc + 1);
            interrupt(0xFFFA);
        } else if (!cpu.i && (cpu.pending & 1)) {
            cpu.pending &= ~1u;
            interrupt(0xFFFE);
        }
        cpu.budget += cpu.cycles_per_line;
        pc = cpu.pc;
        budget = cpu.budget;
        if ((fw.mach_running & 0xFF) == 0) return;
    }
}

// "FAMICOM CPU" section, little-endian:
//   tag "FAMICOM CPU" (11 bytes, no terminator)
//   u8 A, u8 X, u8 Y, u8 S, u16 PC,
//   u8 C, u8 Z, u8 V, u8 B, u8 D, u8 I, u8 N   (flags as held: Z is 0 when set)
//   u32 pending (bit 1 NMI, bit 0 IRQ)
int fc_cpu_save_state() {
    SectionWriter w;
    section_begin(&w, "FAMICOM CPU");
    for (uint8_t r : {cpu.a, cpu.x, cpu.y, cpu.s}) section_u8(&w, r);
    section_u16(&w, cpu.pc);
    for (uint8_t f : {cpu.c, cpu.z, cpu.v, cpu.b, cpu.d, cpu.i, cpu.n}) section_u8(&w, f);
    section_u32(&w, cpu.pending);
    return section_end(&w);
}

int fc_cpu_load_state() {
    SectionReader r;
    if (section_begin(&r, "FAMICOM CPU")) return -1;
    Fc6502 s = cpu;
    for (uint8_t* reg : {&s.a, &s.x, &s.y, &s.s}) section_u8(&r, reg);
    section_u16(&r, &s.pc);
    for (uint8_t* f : {&s.c, &s.z, &s.v, &s.b, &s.d, &s.i, &s.n}) section_u8(&r, f);
    section_u32(&r, &s.pending);
    if (section_end(&r)) return -1;
    s.c = s.c ? 1 : 0;  // the carry is added as a number
    s.pending &= 3;
    cpu = s;
    return 0;
}
