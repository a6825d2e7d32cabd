// sfc/cpu.cpp - the Super Famicom's 65816. Time runs in scanlines of 6840
// units (228 cycles of 30 units): each opcode is charged its base count at
// fetch, and when a line is spent the event block steps the sound unit and
// the video and delivers NMI and IRQ. Every opcode has one handler per
// register width, and four dispatch tables (8/16-bit M by 8/16-bit X) let the
// fetch loop run without testing a width; a handler that can change E, M or
// X ends the loop so that the next fetch uses the right table. Bytes of RAM
// and ROM pages are reached through the page map in line; only I/O pages
// call out.
#include "sfc/cpu.h"

#include <array>

#include "app/dispatch.h"
#include "app/mach.h"
#include "app/section.h"
#include "app/util.h"
#include "sfc/machine.h"
#include "sfc/mem.h"
#include "sfc/video/bus.h"

namespace {

struct SfcCpu {
    SfcCpuRegs r;
    SfcCpuStatus f;
    uint8_t waiting;   // a WAI is waiting: the next interrupt entry steps past it
    uint8_t stopped;   // after STP only a reset starts the processor again
};

SfcCpu cpu;

// Opcode handlers: also expanded in line at their labels in the run loop.
#define SFC_OP [[gnu::always_inline]] inline

// A scanline's debt never grows past this, so the counter cannot overflow
// however much DMA time a program charges.
constexpr int32_t kCounterFloor = -(1 << 30);

// Base cycles per opcode, row = high nibble, column = low nibble: 8-bit
// registers, no page crossing, the native BRK, COP and RTI counts, 7 per byte
// for MVN and MVP. A taken branch pays one more cycle in its handler (so BRA
// is 2 here and BRL 3); JSR (abs,X) is 6.
constexpr int8_t SFC_BASE_CYCLES[256] = {
/*       x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF */
/* 0x */  8, 6, 8, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,
/* 1x */  2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,
/* 2x */  6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,
/* 3x */  2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,
/* 4x */  7, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,
/* 5x */  2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,
/* 6x */  6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,
/* 7x */  2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,
/* 8x */  2, 6, 3, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,
/* 9x */  2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,
/* Ax */  2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,
/* Bx */  2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,
/* Cx */  2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,
/* Dx */  2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,
/* Ex */  2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,
/* Fx */  2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,
};

// The same in cycle units.
constexpr std::array<int32_t, 256> make_cycle_table() {
    std::array<int32_t, 256> t{};
    for (int i = 0; i < 256; i++) t[size_t(i)] = SFC_BASE_CYCLES[i] * SFC_CPU_CYCLE_UNITS;
    return t;
}
constexpr std::array<int32_t, 256> sfc_cycle_table = make_cycle_table();

constexpr int32_t kBranchTaken = SFC_CPU_CYCLE_UNITS;

// ---------------------------------------------------------------------------
// The bus. Each byte goes where its own page sends it; a word that lies in
// one RAM or ROM page is read or written in one go.

[[gnu::always_inline]] inline uint8_t rd8(uint32_t a) {
    const uint32_t page = (a >> 13) & (SFC_PAGES - 1);
    if (sfc_page_type[page] != SFC_PAGE_IO) [[likely]]
        return sfc_page_ptr[page][a & 0x1FFF];
    return sfc_io_read(uint16_t(a));
}

[[gnu::always_inline]] inline uint16_t rd16(uint32_t a) {
    const uint32_t page = (a >> 13) & (SFC_PAGES - 1);
    const uint32_t off = a & 0x1FFF;
    if (off != 0x1FFF && sfc_page_type[page] != SFC_PAGE_IO) [[likely]] {
        const uint8_t* p = sfc_page_ptr[page] + off;
        return uint16_t(p[0] | p[1] << 8);
    }
    const uint8_t lo = rd8(a);
    return uint16_t(lo | rd8(a + 1) << 8);
}

[[gnu::noinline]] void rom_write(uint32_t a, uint8_t v) {
    util_trace("Write to ROM %06X <- %02X\n", unsigned(a & 0xFFFFFF), unsigned(v));
}

[[gnu::always_inline]] inline void wr8(uint32_t a, uint8_t v) {
    const uint32_t page = (a >> 13) & (SFC_PAGES - 1);
    const uint8_t type = sfc_page_type[page];
    if (type == SFC_PAGE_RAM) [[likely]]
        sfc_page_ptr[page][a & 0x1FFF] = v;
    else if (type == SFC_PAGE_IO)
        sfc_io_write(uint16_t(a), v);
    else
        rom_write(a, v);
}

[[gnu::always_inline]] inline void wr16(uint32_t a, uint32_t v) {
    const uint32_t page = (a >> 13) & (SFC_PAGES - 1);
    const uint32_t off = a & 0x1FFF;
    if (off != 0x1FFF && sfc_page_type[page] == SFC_PAGE_RAM) [[likely]] {
        uint8_t* p = sfc_page_ptr[page] + off;
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        return;
    }
    wr8(a, uint8_t(v));
    wr8(a + 1, uint8_t(v >> 8));
}

// Operand bytes from the program bank; a word at PC = $FFFF takes its high
// byte from the next bank, the bank byte of a long operand stays in the bank.
[[gnu::always_inline]] inline uint8_t fetch8() {
    const uint8_t v = rd8(cpu.r.pb | cpu.r.pc);
    cpu.r.pc = uint16_t(cpu.r.pc + 1);
    return v;
}
[[gnu::always_inline]] inline uint16_t fetch16() {
    const uint16_t v = rd16(cpu.r.pb | cpu.r.pc);
    cpu.r.pc = uint16_t(cpu.r.pc + 2);
    return v;
}
[[gnu::always_inline]] inline uint32_t fetch24() {
    const uint32_t lo = fetch16();
    return lo | uint32_t(fetch8()) << 16;
}

// The stack, in bank 0. A word goes low byte at S - 1, high byte at S.
[[gnu::always_inline]] inline void push8(uint32_t v) {
    wr8(cpu.r.s, uint8_t(v));
    cpu.r.s = uint16_t(cpu.r.s - 1);
}
[[gnu::always_inline]] inline void push16(uint32_t v) {
    wr8(uint16_t(cpu.r.s - 1), uint8_t(v));
    wr8(cpu.r.s, uint8_t(v >> 8));
    cpu.r.s = uint16_t(cpu.r.s - 2);
}
[[gnu::always_inline]] inline uint8_t pull8() {
    cpu.r.s = uint16_t(cpu.r.s + 1);
    return rd8(cpu.r.s);
}
[[gnu::always_inline]] inline uint16_t pull16() {
    const uint8_t lo = rd8(uint16_t(cpu.r.s + 1));
    const uint8_t hi = rd8(uint16_t(cpu.r.s + 2));
    cpu.r.s = uint16_t(cpu.r.s + 2);
    return uint16_t(lo | hi << 8);
}

// ---------------------------------------------------------------------------
// Flags.

template <int W> constexpr uint32_t kMask = W == 16 ? 0xFFFF : 0xFF;

template <int W> [[gnu::always_inline]] inline void nz(uint32_t r) {
    if constexpr (W == 16) {
        cpu.f.n = uint8_t(r >> 8);
        cpu.f.z = uint16_t(r);
    } else {
        cpu.f.n = uint8_t(r);
        cpu.f.z = uint8_t(r);
    }
}

inline uint8_t pack_p() {
    return uint8_t((cpu.f.c ? 0x01 : 0) | (cpu.f.z == 0 ? 0x02 : 0) | (cpu.f.i ? 0x04 : 0) | (cpu.f.d ? 0x08 : 0) |
                   (cpu.f.x ? 0x10 : 0) | (cpu.f.m ? 0x20 : 0) | (cpu.f.v ? 0x40 : 0) | (cpu.f.n & 0x80));
}

// P into the flags of `c`: emulation mode keeps 8-bit registers, and 8-bit
// index registers have no high bytes.
inline void set_flags(SfcCpu& c, uint8_t p) {
    c.f.c = p & 0x01;
    c.f.z = (p & 0x02) ? 0 : 1;
    c.f.i = p & 0x04;
    c.f.d = p & 0x08;
    c.f.x = p & 0x10;
    c.f.m = p & 0x20;
    c.f.v = p & 0x40;
    c.f.n = p & 0x80;
    if (c.f.e) c.f.m = c.f.x = 1;
    if (c.f.x) {
        c.r.x &= 0xFF;
        c.r.y &= 0xFF;
    }
}

// PLP, RTI, REP, SEP: a width may change, so the fetch loop starts over.
inline void unpack_p(uint8_t p) {
    set_flags(cpu, p);
    cpu.f.leave = 1;
}

// The accumulator in a width: the 8-bit forms keep B, the high byte.
template <int W> [[gnu::always_inline]] inline uint32_t get_a() { return cpu.r.a & kMask<W>; }
template <int W> [[gnu::always_inline]] inline void set_a(uint32_t r) {
    if constexpr (W == 16) cpu.r.a = uint16_t(r);
    else cpu.r.a = uint16_t((cpu.r.a & 0xFF00) | (r & 0xFF));
}

// ---------------------------------------------------------------------------
// Addressing modes. Direct-page and stack-relative addresses lie in bank 0
// and wrap at $10000; abs,X, abs,Y, (dp),Y and (sr,S),Y wrap inside the data
// bank; long,X and [dp],Y carry into the next bank.
//
//   Imm #imm    Acc A       Dp  dp       Dpx dp,X     Dpy dp,Y    Sr  sr,S
//   Abs abs     Abx abs,X   Aby abs,Y    Lng long     Lnx long,X
//   Dpi (dp)    Dxi (dp,X)  Diy (dp),Y   Dil [dp]     Dly [dp],Y  Siy (sr,S),Y
enum Mode { Imm, Acc, Dp, Dpx, Dpy, Sr, Abs, Abx, Aby, Lng, Lnx, Dpi, Dxi, Diy, Dil, Dly, Siy };

// A long pointer in bank 0: the bank byte stays in bank 0.
[[gnu::always_inline]] inline uint32_t long_ptr(uint32_t p) { return rd16(p) | uint32_t(rd8((p + 2) & 0xFFFF)) << 16; }

template <Mode M> [[gnu::always_inline]] inline uint32_t ea() {
    if constexpr (M == Dp) return (cpu.r.d + fetch8()) & 0xFFFF;
    else if constexpr (M == Dpx) return (cpu.r.d + fetch8() + cpu.r.x) & 0xFFFF;
    else if constexpr (M == Dpy) return (cpu.r.d + fetch8() + cpu.r.y) & 0xFFFF;
    else if constexpr (M == Sr) return (cpu.r.s + fetch8()) & 0xFFFF;
    else if constexpr (M == Abs) return cpu.r.db | fetch16();
    else if constexpr (M == Abx) return cpu.r.db | ((fetch16() + cpu.r.x) & 0xFFFF);
    else if constexpr (M == Aby) return cpu.r.db | ((fetch16() + cpu.r.y) & 0xFFFF);
    else if constexpr (M == Lng) return fetch24();
    else if constexpr (M == Lnx) return (fetch24() + cpu.r.x) & 0xFFFFFF;
    else if constexpr (M == Dpi) return cpu.r.db | rd16((cpu.r.d + fetch8()) & 0xFFFF);
    else if constexpr (M == Dxi) return cpu.r.db | rd16((cpu.r.d + fetch8() + cpu.r.x) & 0xFFFF);
    else if constexpr (M == Diy) return cpu.r.db | ((rd16((cpu.r.d + fetch8()) & 0xFFFF) + cpu.r.y) & 0xFFFF);
    else if constexpr (M == Dil) return long_ptr((cpu.r.d + fetch8()) & 0xFFFF);
    else if constexpr (M == Dly) return (long_ptr((cpu.r.d + fetch8()) & 0xFFFF) + cpu.r.y) & 0xFFFFFF;
    else if constexpr (M == Siy) return cpu.r.db | ((rd16((cpu.r.s + fetch8()) & 0xFFFF) + cpu.r.y) & 0xFFFF);
    else static_assert(M == Dp, "no effective address for this mode");
}

template <int W, Mode M> [[gnu::always_inline]] inline uint32_t load() {
    if constexpr (M == Imm) {
        if constexpr (W == 16) return fetch16();
        else return fetch8();
    } else {
        const uint32_t a = ea<M>();
        if constexpr (W == 16) return rd16(a);
        else return rd8(a);
    }
}

template <int W> [[gnu::always_inline]] inline void store(uint32_t a, uint32_t v) {
    if constexpr (W == 16) wr16(a, v);
    else wr8(a, uint8_t(v));
}

// ---------------------------------------------------------------------------
// Loads and stores.

template <int W, Mode M> SFC_OP void op_lda() {
    const uint32_t v = load<W, M>();
    set_a<W>(v);
    nz<W>(v);
}
template <int W, Mode M> SFC_OP void op_ldx() {
    const uint32_t v = load<W, M>();
    cpu.r.x = uint16_t(v);
    nz<W>(v);
}
template <int W, Mode M> SFC_OP void op_ldy() {
    const uint32_t v = load<W, M>();
    cpu.r.y = uint16_t(v);
    nz<W>(v);
}
template <int W, Mode M> SFC_OP void op_sta() { store<W>(ea<M>(), cpu.r.a); }
template <int W, Mode M> SFC_OP void op_stx() { store<W>(ea<M>(), cpu.r.x); }
template <int W, Mode M> SFC_OP void op_sty() { store<W>(ea<M>(), cpu.r.y); }
template <int W, Mode M> SFC_OP void op_stz() { store<W>(ea<M>(), 0); }

// ---------------------------------------------------------------------------
// Read-modify-write: the accumulator, or the datum read (low byte, high
// byte) and written back (low byte, high byte) at its address.

enum Rmw { Asl, Lsr, Rol, Ror, Inc, Dec, Tsb, Trb };

template <int W, Rmw O> [[gnu::always_inline]] inline uint32_t modify(uint32_t v) {
    constexpr uint32_t top = W - 1;
    uint32_t r;
    if constexpr (O == Asl) {
        r = (v << 1) & kMask<W>;
        cpu.f.c = uint8_t(v >> top);
    } else if constexpr (O == Lsr) {
        r = v >> 1;
        cpu.f.c = uint8_t(v & 1);
    } else if constexpr (O == Rol) {
        r = ((v << 1) | cpu.f.c) & kMask<W>;
        cpu.f.c = uint8_t(v >> top);
    } else if constexpr (O == Ror) {
        r = (v >> 1) | uint32_t(cpu.f.c) << top;
        cpu.f.c = uint8_t(v & 1);
    } else if constexpr (O == Inc) {
        r = (v + 1) & kMask<W>;
    } else if constexpr (O == Dec) {
        r = (v - 1) & kMask<W>;
    } else if constexpr (O == Tsb) {
        cpu.f.z = uint16_t(v & get_a<W>());
        return v | get_a<W>();
    } else {
        cpu.f.z = uint16_t(v & get_a<W>());
        return v & ~get_a<W>() & kMask<W>;
    }
    nz<W>(r);
    return r;
}

template <int W, Mode M, Rmw O> [[gnu::always_inline]] inline void rmw() {
    if constexpr (M == Acc) {
        set_a<W>(modify<W, O>(get_a<W>()));
    } else {
        const uint32_t a = ea<M>();
        uint32_t v;
        if constexpr (W == 16) v = rd16(a);
        else v = rd8(a);
        store<W>(a, modify<W, O>(v));
    }
}

template <int W, Mode M> SFC_OP void op_asl() { rmw<W, M, Asl>(); }
template <int W, Mode M> SFC_OP void op_lsr() { rmw<W, M, Lsr>(); }
template <int W, Mode M> SFC_OP void op_rol() { rmw<W, M, Rol>(); }
template <int W, Mode M> SFC_OP void op_ror() { rmw<W, M, Ror>(); }
template <int W, Mode M> SFC_OP void op_inc() { rmw<W, M, Inc>(); }
template <int W, Mode M> SFC_OP void op_dec() { rmw<W, M, Dec>(); }
template <int W, Mode M> SFC_OP void op_tsb() { rmw<W, M, Tsb>(); }
template <int W, Mode M> SFC_OP void op_trb() { rmw<W, M, Trb>(); }

// ---------------------------------------------------------------------------
// Arithmetic, logic and compare.

template <int W> [[gnu::always_inline]] inline void store_a(uint32_t r) {
    set_a<W>(r);
    nz<W>(r & kMask<W>);
}

// V: the operands' signs agree (ADC) or differ (SBC, with the operand as
// read) and the sum's sign differs from A's.
template <int W> [[gnu::always_inline]] inline uint8_t overflow(uint32_t a, uint32_t m, uint32_t sum, bool subtract) {
    constexpr uint32_t s = 1u << (W - 1);
    const bool same = ((a ^ m) & s) == 0;
    return ((subtract ? !same : same) && ((a ^ sum) & s)) ? 1 : 0;
}

// Decimal sums go digit by digit in one accumulator, adjusted after each
// digit and never masked between digits; digits above 9 take the same steps.
template <int W> [[gnu::noinline]] uint32_t decimal_add(uint32_t a, uint32_t m) {
    uint32_t acc = cpu.f.c + (a & 0x0F) + (m & 0x0F);
    if (acc > 0x09) acc += 0x06;
    acc += (a & 0xF0) + (m & 0xF0);
    if (acc > 0x9F) acc += 0x60;
    if constexpr (W == 16) {
        acc += (a & 0x0F00) + (m & 0x0F00);
        if (acc > 0x09FF) acc += 0x0600;
        acc += (a & 0xF000) + (m & 0xF000);
        if (acc > 0x9FFF) acc += 0x6000;
    }
    cpu.f.c = (acc >> W) & 0xFF ? 1 : 0;
    cpu.f.v = overflow<W>(a, m, acc, false);
    return acc;
}

// 32-bit accumulator for the 16-bit form, 16-bit for the 8-bit form; the
// 8-bit form takes V before its last adjustment and carries only on exactly 1.
template <int W> [[gnu::noinline]] uint32_t decimal_sub(uint32_t a, uint32_t m) {
    const uint32_t n = ~m & kMask<W>;
    if constexpr (W == 16) {
        uint32_t acc = cpu.f.c + (a & 0x000F) + (n & 0x000F);
        if (acc <= 0x000F) acc -= 0x0006;
        acc += (a & 0x00F0) + (n & 0x00F0);
        if (acc <= 0x00FF) acc -= 0x0060;
        acc += (a & 0x0F00) + (n & 0x0F00);
        if (acc <= 0x0FFF) acc -= 0x0600;
        acc += (a & 0xF000) + (n & 0xF000);
        if (acc <= 0xFFFF) acc -= 0x6000;
        cpu.f.c = (acc >> 16) & 0xFF ? 1 : 0;
        cpu.f.v = overflow<16>(a, m, acc, true);
        return acc;
    } else {
        uint32_t acc = cpu.f.c + (a & 0x0F) + (n & 0x0F);
        if (acc <= 0x0F) acc = (acc - 0x06) & 0xFFFF;
        acc = (acc + (a & 0xF0) + (n & 0xF0)) & 0xFFFF;
        cpu.f.v = overflow<8>(a, m, acc, true);
        if (acc <= 0xFF) acc = (acc - 0x60) & 0xFFFF;
        cpu.f.c = ((acc >> 8) & 0xFF) == 1 ? 1 : 0;
        return acc;
    }
}

template <int W> [[gnu::always_inline]] inline void adc_value(uint32_t m) {
    const uint32_t a = get_a<W>();
    if (cpu.f.d) [[unlikely]] {
        store_a<W>(decimal_add<W>(a, m));
        return;
    }
    const uint32_t sum = a + m + cpu.f.c;
    cpu.f.c = uint8_t((sum >> W) & 1);
    cpu.f.v = overflow<W>(a, m, sum, false);
    store_a<W>(sum);
}

template <int W> [[gnu::always_inline]] inline void sbc_value(uint32_t m) {
    const uint32_t a = get_a<W>();
    if (cpu.f.d) [[unlikely]] {
        store_a<W>(decimal_sub<W>(a, m));
        return;
    }
    const uint32_t sum = a + (~m & kMask<W>) + cpu.f.c;
    cpu.f.c = uint8_t((sum >> W) & 1);
    cpu.f.v = overflow<W>(a, m, sum, true);
    store_a<W>(sum);
}

template <int W> [[gnu::always_inline]] inline void compare(uint32_t reg, uint32_t m) {
    const uint32_t d = reg + (~m & kMask<W>) + 1;
    cpu.f.c = uint8_t((d >> W) & 1);
    nz<W>(d & kMask<W>);
}

template <int W, Mode M> SFC_OP void op_ora() { store_a<W>(get_a<W>() | load<W, M>()); }
template <int W, Mode M> SFC_OP void op_and() { store_a<W>(get_a<W>() & load<W, M>()); }
template <int W, Mode M> SFC_OP void op_eor() { store_a<W>(get_a<W>() ^ load<W, M>()); }
template <int W, Mode M> SFC_OP void op_adc() { adc_value<W>(load<W, M>()); }
template <int W, Mode M> SFC_OP void op_sbc() { sbc_value<W>(load<W, M>()); }
template <int W, Mode M> SFC_OP void op_cmp() { compare<W>(get_a<W>(), load<W, M>()); }
template <int W, Mode M> SFC_OP void op_cpx() { compare<W>(cpu.r.x & kMask<W>, load<W, M>()); }
template <int W, Mode M> SFC_OP void op_cpy() { compare<W>(cpu.r.y & kMask<W>, load<W, M>()); }

// BIT: Z from A AND m; the memory forms also take N and V from the top
// byte of m.
template <int W, Mode M> SFC_OP void op_bit() {
    const uint32_t m = load<W, M>();
    cpu.f.z = uint16_t(get_a<W>() & m);
    if constexpr (M != Imm) {
        const uint32_t top = W == 16 ? m >> 8 : m;
        cpu.f.n = uint8_t(top & 0x80);
        cpu.f.v = uint8_t(top & 0x40);
    }
}

// ---------------------------------------------------------------------------
// Branches, jumps, calls and returns.

enum Cond { Pl, Mi, Vc, Vs, Cc, Cs, Ne, Eq };

template <Cond K> [[gnu::always_inline]] inline bool taken() {
    if constexpr (K == Pl) return !(cpu.f.n & 0x80);
    else if constexpr (K == Mi) return cpu.f.n & 0x80;
    else if constexpr (K == Vc) return !cpu.f.v;
    else if constexpr (K == Vs) return cpu.f.v;
    else if constexpr (K == Cc) return !cpu.f.c;
    else if constexpr (K == Cs) return cpu.f.c;
    else if constexpr (K == Ne) return cpu.f.z != 0;
    else return cpu.f.z == 0;
}

// A taken branch stays in the program bank and costs one cycle more.
template <Cond K> SFC_OP void op_branch() {
    const int32_t offset = int8_t(fetch8());
    if (taken<K>()) {
        cpu.r.pc = uint16_t(cpu.r.pc + offset);
        cpu.f.counter -= kBranchTaken;
    }
}
SFC_OP void op_bra() {
    const int32_t offset = int8_t(fetch8());
    cpu.r.pc = uint16_t(cpu.r.pc + offset);
    cpu.f.counter -= kBranchTaken;
}
SFC_OP void op_brl() {
    const int32_t offset = int16_t(fetch16());
    cpu.r.pc = uint16_t(cpu.r.pc + offset);
    cpu.f.counter -= kBranchTaken;
}

SFC_OP void op_jmp_abs() { cpu.r.pc = fetch16(); }
// JMP (abs): the pointer lies in bank 0.
SFC_OP void op_jmp_absind() { cpu.r.pc = rd16(fetch16()); }
// JMP (abs,X) and JSR (abs,X): the pointer lies in the program bank.
SFC_OP void op_jmp_absxind() { cpu.r.pc = rd16(cpu.r.pb | ((fetch16() + cpu.r.x) & 0xFFFF)); }
SFC_OP void op_jml_long() {
    const uint32_t target = fetch24();
    cpu.r.pc = uint16_t(target);
    cpu.r.pb = target & 0xFF0000;
}
SFC_OP void op_jml_absindl() {
    const uint32_t target = long_ptr(fetch16());
    cpu.r.pc = uint16_t(target);
    cpu.r.pb = target & 0xFF0000;
}
// Calls push the address of their own last byte.
SFC_OP void op_jsr_abs() {
    const uint16_t target = fetch16();
    push16(uint16_t(cpu.r.pc - 1));
    cpu.r.pc = target;
}
SFC_OP void op_jsr_absxind() {
    const uint16_t target = rd16(cpu.r.pb | ((fetch16() + cpu.r.x) & 0xFFFF));
    push16(uint16_t(cpu.r.pc - 1));
    cpu.r.pc = target;
}
SFC_OP void op_jsl_long() {
    const uint32_t target = fetch24();
    push8(cpu.r.pb >> 16);
    push16(uint16_t(cpu.r.pc - 1));
    cpu.r.pc = uint16_t(target);
    cpu.r.pb = target & 0xFF0000;
}
SFC_OP void op_rts() { cpu.r.pc = uint16_t(pull16() + 1); }
SFC_OP void op_rtl() {
    const uint16_t w = pull16();
    cpu.r.pb = uint32_t(pull8()) << 16;
    cpu.r.pc = uint16_t(w + 1);
}
// RTI: P, PC, and in native mode the program bank.
SFC_OP void op_rti() {
    unpack_p(pull8());
    cpu.r.pc = pull16();
    if (!cpu.f.e) cpu.r.pb = uint32_t(pull8()) << 16;
}

// ---------------------------------------------------------------------------
// Interrupts.

struct Vectors {
    uint16_t native, emulation;
};
constexpr Vectors kCop{0xFFE4, 0xFFF4};
constexpr Vectors kBrk{0xFFE6, 0xFFFE};
constexpr Vectors kNmi{0xFFEA, 0xFFFA};
constexpr Vectors kIrq{0xFFEE, 0xFFFE};

inline void take_vector(const Vectors& v) {
    cpu.f.d = 0;
    cpu.f.i = 1;
    cpu.r.pb = 0;
    cpu.r.pc = rd16(cpu.f.e ? v.emulation : v.native);
}

// BRK and COP push the address past their signature byte; in emulation mode
// the frame has no program bank and the P pushed shows the break bit (4).
void software_interrupt(const Vectors& v) {
    const uint16_t ret = uint16_t(cpu.r.pc + 1);
    if (!cpu.f.e) {
        push8(cpu.r.pb >> 16);
    } else {
        cpu.f.x = 1;
    }
    push16(ret);
    push8(pack_p());
    take_vector(v);
}

// NMI and IRQ. Native mode writes PB at S, PC at S - 2 (low) and S - 1
// (high), P at S - 3; emulation mode has no PB and pushes P with the break
// bit clear. A waiting WAI is stepped over; a stopped processor takes nothing.
void hardware_interrupt(const Vectors& v) {
    if (cpu.stopped) return;
    if (cpu.waiting) {
        cpu.r.pc = uint16_t(cpu.r.pc + 1);
        cpu.waiting = 0;
    }
    const uint16_t s = cpu.r.s;
    if (!cpu.f.e) {
        wr8(s, uint8_t(cpu.r.pb >> 16));
        wr8(uint16_t(s - 2), uint8_t(cpu.r.pc));
        wr8(uint16_t(s - 1), uint8_t(cpu.r.pc >> 8));
        wr8(uint16_t(s - 3), pack_p());
        cpu.r.s = uint16_t(s - 4);
    } else {
        wr8(uint16_t(s - 1), uint8_t(cpu.r.pc));
        wr8(s, uint8_t(cpu.r.pc >> 8));
        wr8(uint16_t(s - 2), uint8_t(pack_p() & ~0x10));
        cpu.r.s = uint16_t(s - 3);
    }
    take_vector(v);
}

SFC_OP void op_brk() { software_interrupt(kBrk); }
SFC_OP void op_cop() { software_interrupt(kCop); }

// WAI stays on itself and ends the scanline; it runs again each line until
// an interrupt entry steps past it. STP does the same but takes no interrupt.
SFC_OP void op_wai() {
    cpu.r.pc = uint16_t(cpu.r.pc - 1);
    cpu.f.counter = -1;
    cpu.waiting = 1;
}
SFC_OP void op_stp() {
    cpu.r.pc = uint16_t(cpu.r.pc - 1);
    cpu.f.counter = -1;
    cpu.stopped = 1;
}
// WDM: the opcode and its signature byte.
SFC_OP void op_wdm() { cpu.r.pc = uint16_t(cpu.r.pc + 1); }
SFC_OP void op_nop() {}

// ---------------------------------------------------------------------------
// Stack instructions.

template <int W> [[gnu::always_inline]] inline void push_w(uint32_t v) {
    if constexpr (W == 16) push16(v);
    else push8(v);
}
template <int W> [[gnu::always_inline]] inline uint32_t pull_w() {
    if constexpr (W == 16) return pull16();
    else return pull8();
}

template <int W> SFC_OP void op_pha() { push_w<W>(cpu.r.a); }
template <int W> SFC_OP void op_phx() { push_w<W>(cpu.r.x); }
template <int W> SFC_OP void op_phy() { push_w<W>(cpu.r.y); }
template <int W> SFC_OP void op_pla() { store_a<W>(pull_w<W>()); }
template <int W> SFC_OP void op_plx() {
    cpu.r.x = uint16_t(pull_w<W>());
    nz<W>(cpu.r.x);
}
template <int W> SFC_OP void op_ply() {
    cpu.r.y = uint16_t(pull_w<W>());
    nz<W>(cpu.r.y);
}
SFC_OP void op_php() { push8(pack_p()); }
SFC_OP void op_phd() { push16(cpu.r.d); }
SFC_OP void op_phb() { push8(cpu.r.db >> 16); }
SFC_OP void op_phk() { push8(cpu.r.pb >> 16); }
SFC_OP void op_plp() { unpack_p(pull8()); }
SFC_OP void op_pld() {
    cpu.r.d = pull16();
    nz<16>(cpu.r.d);
}
SFC_OP void op_plb() {
    const uint8_t b = pull8();
    cpu.r.db = uint32_t(b) << 16;
    nz<8>(b);
}
SFC_OP void op_pea() { push16(fetch16()); }
SFC_OP void op_pei() { push16(rd16((cpu.r.d + fetch8()) & 0xFFFF)); }
SFC_OP void op_per() {
    const uint16_t offset = fetch16();
    push16(uint16_t(cpu.r.pc + offset));
}

// ---------------------------------------------------------------------------
// Flags and modes. CLI, REP, SEP, XCE (and PLP, RTI) end the fetch loop: a
// width may have changed, an IRQ may have been unmasked.

SFC_OP void op_clc() { cpu.f.c = 0; }
SFC_OP void op_sec() { cpu.f.c = 1; }
SFC_OP void op_cli() {
    cpu.f.i = 0;
    cpu.f.leave = 1;
}
SFC_OP void op_sei() { cpu.f.i = 1; }
SFC_OP void op_cld() { cpu.f.d = 0; }
SFC_OP void op_sed() { cpu.f.d = 1; }
SFC_OP void op_clv() { cpu.f.v = 0; }
SFC_OP void op_rep() {
    const uint8_t m = fetch8();
    unpack_p(uint8_t(pack_p() & ~m));
}
SFC_OP void op_sep() {
    const uint8_t m = fetch8();
    unpack_p(uint8_t(pack_p() | m));
}
// Entering emulation mode: 8-bit registers, the stack in page 1.
SFC_OP void op_xce() {
    const uint8_t old_e = cpu.f.e;
    cpu.f.e = cpu.f.c ? 1 : 0;
    cpu.f.c = old_e ? 1 : 0;
    if (cpu.f.e) {
        cpu.f.m = cpu.f.x = 1;
        cpu.r.s = uint16_t(0x0100 | (cpu.r.s & 0xFF));
        cpu.r.x &= 0xFF;
        cpu.r.y &= 0xFF;
    }
    cpu.f.leave = 1;
}

// ---------------------------------------------------------------------------
// Transfers and register arithmetic.

template <int W> [[gnu::always_inline]] inline uint16_t index_value(uint32_t v) { return uint16_t(v & kMask<W>); }

template <int W> SFC_OP void op_tax() { nz<W>(cpu.r.x = index_value<W>(cpu.r.a)); }
template <int W> SFC_OP void op_tay() { nz<W>(cpu.r.y = index_value<W>(cpu.r.a)); }
template <int W> SFC_OP void op_txy() { nz<W>(cpu.r.y = index_value<W>(cpu.r.x)); }
template <int W> SFC_OP void op_tyx() { nz<W>(cpu.r.x = index_value<W>(cpu.r.y)); }
template <int W> SFC_OP void op_tsx() { nz<W>(cpu.r.x = index_value<W>(cpu.r.s)); }
template <int W> SFC_OP void op_txa() { store_a<W>(cpu.r.x); }
template <int W> SFC_OP void op_tya() { store_a<W>(cpu.r.y); }
template <int W> SFC_OP void op_inx() { nz<W>(cpu.r.x = index_value<W>(cpu.r.x + 1u)); }
template <int W> SFC_OP void op_iny() { nz<W>(cpu.r.y = index_value<W>(cpu.r.y + 1u)); }
template <int W> SFC_OP void op_dex() { nz<W>(cpu.r.x = index_value<W>(cpu.r.x - 1u)); }
template <int W> SFC_OP void op_dey() { nz<W>(cpu.r.y = index_value<W>(cpu.r.y - 1u)); }

SFC_OP void op_txs() { cpu.r.s = cpu.f.e ? uint16_t(0x0100 | (cpu.r.x & 0xFF)) : cpu.r.x; }
SFC_OP void op_tcs() { cpu.r.s = cpu.f.e ? uint16_t(0x0100 | (cpu.r.a & 0xFF)) : cpu.r.a; }
SFC_OP void op_tsc() { nz<16>(cpu.r.a = cpu.r.s); }
SFC_OP void op_tcd() { nz<16>(cpu.r.d = cpu.r.a); }
SFC_OP void op_tdc() { nz<16>(cpu.r.a = cpu.r.d); }
SFC_OP void op_xba() {
    cpu.r.a = uint16_t(cpu.r.a >> 8 | cpu.r.a << 8);
    nz<8>(cpu.r.a & 0xFF);
}

// ---------------------------------------------------------------------------
// Block moves: one byte per execution, from source bank:X to destination
// bank:Y; the instruction runs again (and is charged again) until A, the
// count less one, passes 0.

template <int W, int Step> SFC_OP void op_move() {
    const uint32_t dst = fetch8();
    const uint32_t src = fetch8();
    cpu.r.db = dst << 16;
    wr8(cpu.r.db | cpu.r.y, rd8(src << 16 | cpu.r.x));
    cpu.r.x = index_value<W>(cpu.r.x + uint32_t(Step));
    cpu.r.y = index_value<W>(cpu.r.y + uint32_t(Step));
    cpu.r.a = uint16_t(cpu.r.a - 1);
    if (cpu.r.a != 0xFFFF) cpu.r.pc = uint16_t(cpu.r.pc - 3);
}
template <int W> SFC_OP void op_mvn() { op_move<W, 1>(); }
template <int W> SFC_OP void op_mvp() { op_move<W, -1>(); }

// ---------------------------------------------------------------------------
// Opcode handlers for accumulator width M and index width X (8 or 16), row =
// high nibble, column = low nibble (two lines per row).

using SfcOp = void (*)();

template <int M, int X>
constexpr SfcOp kOps[256] = {
/*        x0                x1                x2                x3                x4                x5                x6                x7            */
/*        x8                x9                xA                xB                xC                xD                xE                xF            */
/* 0x */  op_brk,           op_ora<M, Dxi>,   op_cop,           op_ora<M, Sr>,    op_tsb<M, Dp>,    op_ora<M, Dp>,    op_asl<M, Dp>,    op_ora<M, Dil>,
          op_php,           op_ora<M, Imm>,   op_asl<M, Acc>,   op_phd,           op_tsb<M, Abs>,   op_ora<M, Abs>,   op_asl<M, Abs>,   op_ora<M, Lng>,
/* 1x */  op_branch<Pl>,    op_ora<M, Diy>,   op_ora<M, Dpi>,   op_ora<M, Siy>,   op_trb<M, Dp>,    op_ora<M, Dpx>,   op_asl<M, Dpx>,   op_ora<M, Dly>,
          op_clc,           op_ora<M, Aby>,   op_inc<M, Acc>,   op_tcs,           op_trb<M, Abs>,   op_ora<M, Abx>,   op_asl<M, Abx>,   op_ora<M, Lnx>,
/* 2x */  op_jsr_abs,       op_and<M, Dxi>,   op_jsl_long,      op_and<M, Sr>,    op_bit<M, Dp>,    op_and<M, Dp>,    op_rol<M, Dp>,    op_and<M, Dil>,
          op_plp,           op_and<M, Imm>,   op_rol<M, Acc>,   op_pld,           op_bit<M, Abs>,   op_and<M, Abs>,   op_rol<M, Abs>,   op_and<M, Lng>,
/* 3x */  op_branch<Mi>,    op_and<M, Diy>,   op_and<M, Dpi>,   op_and<M, Siy>,   op_bit<M, Dpx>,   op_and<M, Dpx>,   op_rol<M, Dpx>,   op_and<M, Dly>,
          op_sec,           op_and<M, Aby>,   op_dec<M, Acc>,   op_tsc,           op_bit<M, Abx>,   op_and<M, Abx>,   op_rol<M, Abx>,   op_and<M, Lnx>,
/* 4x */  op_rti,           op_eor<M, Dxi>,   op_wdm,           op_eor<M, Sr>,    op_mvp<X>,        op_eor<M, Dp>,    op_lsr<M, Dp>,    op_eor<M, Dil>,
          op_pha<M>,        op_eor<M, Imm>,   op_lsr<M, Acc>,   op_phk,           op_jmp_abs,       op_eor<M, Abs>,   op_lsr<M, Abs>,   op_eor<M, Lng>,
/* 5x */  op_branch<Vc>,    op_eor<M, Diy>,   op_eor<M, Dpi>,   op_eor<M, Siy>,   op_mvn<X>,        op_eor<M, Dpx>,   op_lsr<M, Dpx>,   op_eor<M, Dly>,
          op_cli,           op_eor<M, Aby>,   op_phy<X>,        op_tcd,           op_jml_long,      op_eor<M, Abx>,   op_lsr<M, Abx>,   op_eor<M, Lnx>,
/* 6x */  op_rts,           op_adc<M, Dxi>,   op_per,           op_adc<M, Sr>,    op_stz<M, Dp>,    op_adc<M, Dp>,    op_ror<M, Dp>,    op_adc<M, Dil>,
          op_pla<M>,        op_adc<M, Imm>,   op_ror<M, Acc>,   op_rtl,           op_jmp_absind,    op_adc<M, Abs>,   op_ror<M, Abs>,   op_adc<M, Lng>,
/* 7x */  op_branch<Vs>,    op_adc<M, Diy>,   op_adc<M, Dpi>,   op_adc<M, Siy>,   op_stz<M, Dpx>,   op_adc<M, Dpx>,   op_ror<M, Dpx>,   op_adc<M, Dly>,
          op_sei,           op_adc<M, Aby>,   op_ply<X>,        op_tdc,           op_jmp_absxind,   op_adc<M, Abx>,   op_ror<M, Abx>,   op_adc<M, Lnx>,
/* 8x */  op_bra,           op_sta<M, Dxi>,   op_brl,           op_sta<M, Sr>,    op_sty<X, Dp>,    op_sta<M, Dp>,    op_stx<X, Dp>,    op_sta<M, Dil>,
          op_dey<X>,        op_bit<M, Imm>,   op_txa<M>,        op_phb,           op_sty<X, Abs>,   op_sta<M, Abs>,   op_stx<X, Abs>,   op_sta<M, Lng>,
/* 9x */  op_branch<Cc>,    op_sta<M, Diy>,   op_sta<M, Dpi>,   op_sta<M, Siy>,   op_sty<X, Dpx>,   op_sta<M, Dpx>,   op_stx<X, Dpy>,   op_sta<M, Dly>,
          op_tya<M>,        op_sta<M, Aby>,   op_txs,           op_txy<X>,        op_stz<M, Abs>,   op_sta<M, Abx>,   op_stz<M, Abx>,   op_sta<M, Lnx>,
/* Ax */  op_ldy<X, Imm>,   op_lda<M, Dxi>,   op_ldx<X, Imm>,   op_lda<M, Sr>,    op_ldy<X, Dp>,    op_lda<M, Dp>,    op_ldx<X, Dp>,    op_lda<M, Dil>,
          op_tay<X>,        op_lda<M, Imm>,   op_tax<X>,        op_plb,           op_ldy<X, Abs>,   op_lda<M, Abs>,   op_ldx<X, Abs>,   op_lda<M, Lng>,
/* Bx */  op_branch<Cs>,    op_lda<M, Diy>,   op_lda<M, Dpi>,   op_lda<M, Siy>,   op_ldy<X, Dpx>,   op_lda<M, Dpx>,   op_ldx<X, Dpy>,   op_lda<M, Dly>,
          op_clv,           op_lda<M, Aby>,   op_tsx<X>,        op_tyx<X>,        op_ldy<X, Abx>,   op_lda<M, Abx>,   op_ldx<X, Aby>,   op_lda<M, Lnx>,
/* Cx */  op_cpy<X, Imm>,   op_cmp<M, Dxi>,   op_rep,           op_cmp<M, Sr>,    op_cpy<X, Dp>,    op_cmp<M, Dp>,    op_dec<M, Dp>,    op_cmp<M, Dil>,
          op_iny<X>,        op_cmp<M, Imm>,   op_dex<X>,        op_wai,           op_cpy<X, Abs>,   op_cmp<M, Abs>,   op_dec<M, Abs>,   op_cmp<M, Lng>,
/* Dx */  op_branch<Ne>,    op_cmp<M, Diy>,   op_cmp<M, Dpi>,   op_cmp<M, Siy>,   op_pei,           op_cmp<M, Dpx>,   op_dec<M, Dpx>,   op_cmp<M, Dly>,
          op_cld,           op_cmp<M, Aby>,   op_phx<X>,        op_stp,           op_jml_absindl,   op_cmp<M, Abx>,   op_dec<M, Abx>,   op_cmp<M, Lnx>,
/* Ex */  op_cpx<X, Imm>,   op_sbc<M, Dxi>,   op_sep,           op_sbc<M, Sr>,    op_cpx<X, Dp>,    op_sbc<M, Dp>,    op_inc<M, Dp>,    op_sbc<M, Dil>,
          op_inx<X>,        op_sbc<M, Imm>,   op_nop,           op_xba,           op_cpx<X, Abs>,   op_sbc<M, Abs>,   op_inc<M, Abs>,   op_sbc<M, Lng>,
/* Fx */  op_branch<Eq>,    op_sbc<M, Diy>,   op_sbc<M, Dpi>,   op_sbc<M, Siy>,   op_pea,           op_sbc<M, Dpx>,   op_inc<M, Dpx>,   op_sbc<M, Dly>,
          op_sed,           op_sbc<M, Aby>,   op_plx<X>,        op_xce,           op_jsr_absxind,   op_sbc<M, Abx>,   op_inc<M, Abx>,   op_sbc<M, Lnx>,
};

// ---------------------------------------------------------------------------
// The run loop.

// Table 0 serves 8-bit M and X (and emulation mode), 1 16-bit M, 2 16-bit X,
// 3 both 16-bit.
inline int table_index() {
    if (cpu.f.e) return 0;
    return (cpu.f.m ? 0 : 1) | (cpu.f.x ? 0 : 2);
}

// One instruction from table T, fetched, charged and run.
template <int T> SfcOp table_op(uint8_t op) {
    constexpr const SfcOp* ops = T == 0 ? kOps<8, 8> : T == 1 ? kOps<16, 8> : T == 2 ? kOps<8, 16> : kOps<16, 16>;
    return ops[op];
}

// Runs instructions from table T until the scanline is spent or an
// instruction ends the loop. One label per opcode, expanded from the table
// (app/dispatch.h): it charges the opcode's cycles, calls its handler, makes
// the two end tests and jumps straight to the next opcode's label.
template <int T> void run_table() {
    constexpr const SfcOp* ops = T == 0 ? kOps<8, 8> : T == 1 ? kOps<16, 8> : T == 2 ? kOps<8, 16> : kOps<16, 16>;
#define SFC_LABEL(n) &&op_##n,
    static const void* const kLabels[256] = {DISPATCH_OPCODES(SFC_LABEL)};
#undef SFC_LABEL
    goto *kLabels[fetch8()];
#define SFC_STEP(n)                                   \
    op_##n:                                           \
    cpu.f.counter -= sfc_cycle_table[n];              \
    ops[n]();                                         \
    if (cpu.f.counter < 0 || cpu.f.leave) return;     \
    goto *kLabels[fetch8()];
    DISPATCH_OPCODES(SFC_STEP)
#undef SFC_STEP
}

void run_instructions() {
    switch (table_index()) {
    case 0: run_table<0>(); break;
    case 1: run_table<1>(); break;
    case 2: run_table<2>(); break;
    default: run_table<3>(); break;
    }
}

// Exactly one instruction, through the table.
void run_one() {
    const uint8_t op = fetch8();
    cpu.f.counter -= sfc_cycle_table[op];
    switch (table_index()) {
    case 0: table_op<0>(op)(); break;
    case 1: table_op<1>(op)(); break;
    case 2: table_op<2>(op)(); break;
    default: table_op<3>(op)(); break;
    }
}

// End of a scanline (counter spent) or of a loop an instruction ended. A
// vblank NMI is entered two instructions after the line that raised it; an
// IRQ waits while I is set or $4211 bit 7 is clear. The line hooks may run
// the host frame callback, and with it a reset: everything is read afresh
// after them. True when the framework wants the run to return.
bool event_block() {
    cpu.f.leave = 0;
    if (cpu.f.counter < 0) {
        if (sfc_line_step()) cpu.f.pending |= SFC_PENDING_IRQ;
        if (sfc_check_vblank()) cpu.f.pending |= SFC_PENDING_NMI_RAISED;
        cpu.f.counter += SFC_CYCLES_PER_LINE;
    }
    if (cpu.f.pending & SFC_PENDING_NMI) {
        cpu.f.pending &= uint16_t(~SFC_PENDING_NMI);
        hardware_interrupt(kNmi);
    }
    if (cpu.f.pending & SFC_PENDING_NMI_NEXT) {
        cpu.f.pending = uint16_t((cpu.f.pending & ~SFC_PENDING_NMI_NEXT) | SFC_PENDING_NMI);
        cpu.f.leave = 1;
    }
    if (cpu.f.pending & SFC_PENDING_NMI_RAISED) {
        cpu.f.pending = uint16_t((cpu.f.pending & ~SFC_PENDING_NMI_RAISED) | SFC_PENDING_NMI_NEXT);
        cpu.f.leave = 1;
    }
    if (!cpu.f.i && (cpu.f.pending & SFC_PENDING_IRQ) && sfc_io_regs && (sfc_io_regs[0x4211] & 0x80)) {
        cpu.f.pending &= uint16_t(~SFC_PENDING_IRQ);
        hardware_interrupt(kIrq);
    }
    return (fw.mach_running & 0xFF) == 0;
}

}  // namespace

SfcCpuRegs* sfc_cpu_regs() { return &cpu.r; }
SfcCpuStatus* sfc_cpu_status() { return &cpu.f; }

void sfc_cpu_reset() {
    cpu = SfcCpu{};
    cpu.r.s = 0x01FF;
    cpu.r.pc = rd16(0xFFFC);
    cpu.f.z = 1;
    cpu.f.i = 1;
    cpu.f.x = 1;
    cpu.f.m = 1;
    cpu.f.e = 1;
}

// Each entry grants one scanline on top of what the counter holds; the
// first instruction always runs before the end-of-loop tests.
void sfc_cpu_run() {
    fw.mach_running = -1;
    cpu.f.counter += SFC_CYCLES_PER_LINE;
    cpu.f.leave = 0;
    do {
        run_instructions();
    } while (!event_block());
}

int32_t sfc_cpu_step() {
    const int32_t before = cpu.f.counter;
    run_one();
    const int32_t charged = before - cpu.f.counter;
    if (cpu.f.counter < 0 || cpu.f.leave) event_block();
    return charged;
}

void sfc_cpu_add_cycles(int32_t n) {
    if (n <= 0) return;
    const int64_t c = int64_t(cpu.f.counter) - int64_t(n) * SFC_CPU_CYCLE_UNITS;
    cpu.f.counter = c < kCounterFloor ? kCounterFloor : int32_t(c);
}

int32_t sfc_cpu_get_counter() { return cpu.f.counter; }
uint32_t sfc_cpu_get_pc24() { return cpu.r.pb | cpu.r.pc; }
uint32_t sfc_cpu_get_a() { return cpu.r.a; }
uint32_t sfc_cpu_get_x() { return cpu.r.x; }
uint32_t sfc_cpu_get_y() { return cpu.r.y; }
uint32_t sfc_cpu_get_s() { return cpu.r.s; }
uint32_t sfc_cpu_get_d() { return cpu.r.d; }
uint32_t sfc_cpu_get_pbr() { return cpu.r.pb >> 16; }
uint32_t sfc_cpu_get_dbr() { return cpu.r.db >> 16; }
uint32_t sfc_cpu_get_pb() { return cpu.r.pb; }
uint32_t sfc_cpu_get_db() { return cpu.r.db; }
uint32_t sfc_cpu_get_p() { return pack_p() | (cpu.f.e ? 0x100u : 0u); }
uint32_t sfc_cpu_get_carry() { return cpu.f.c; }
void sfc_cpu_set_pc(uint16_t pc) { cpu.r.pc = pc; }
void sfc_cpu_set_p(uint8_t p) { unpack_p(p); }

// "SUPER FAMICOM CPU" section, little-endian, no gaps:
//   tag (17 bytes, no terminator)
//   u16 A, X, Y, S, PC, D
//   u32 PB, DB            (bank << 16)
//   u16 P                 (bits 0-7 packed status, bit 8 E)
//   u32 cycle counter     (signed: units left in the scanline)
//   u16 pending-interrupt bits
// The loop-end flag is not saved; a waiting WAI or a STP runs again first.
namespace {
constexpr char kCpuTag[] = "SUPER FAMICOM CPU";
}

int sfc_cpu_save_state() {
    SectionWriter w;
    if (section_begin(&w, kCpuTag)) return -1;
    section_u16(&w, cpu.r.a);
    section_u16(&w, cpu.r.x);
    section_u16(&w, cpu.r.y);
    section_u16(&w, cpu.r.s);
    section_u16(&w, cpu.r.pc);
    section_u16(&w, cpu.r.d);
    section_u32(&w, cpu.r.pb);
    section_u32(&w, cpu.r.db);
    section_u16(&w, sfc_cpu_get_p());
    section_u32(&w, uint32_t(cpu.f.counter));
    section_u16(&w, cpu.f.pending);
    return section_end(&w);
}

int sfc_cpu_load_state() {
    SectionReader r;
    if (section_begin(&r, kCpuTag)) return -1;
    SfcCpu s{};
    section_u16(&r, &s.r.a);
    section_u16(&r, &s.r.x);
    section_u16(&r, &s.r.y);
    section_u16(&r, &s.r.s);
    section_u16(&r, &s.r.pc);
    section_u16(&r, &s.r.d);
    section_u32(&r, &s.r.pb);
    section_u32(&r, &s.r.db);
    const uint32_t p = section_read_u16(&r);
    int32_t counter = 0;
    section_u32(&r, &counter);
    section_u16(&r, &s.f.pending);
    if (section_end(&r)) return -1;
    s.r.pb &= 0xFF0000;
    s.r.db &= 0xFF0000;
    s.f.e = (p & 0x100) ? 1 : 0;
    set_flags(s, uint8_t(p));
    // At most two scanlines ahead, and a debt the floor allows.
    if (counter > 2 * SFC_CYCLES_PER_LINE) counter = 2 * SFC_CYCLES_PER_LINE;
    if (counter < kCounterFloor) counter = kCounterFloor;
    s.f.counter = counter;
    s.f.pending &= SFC_PENDING_IRQ | SFC_PENDING_NMI | SFC_PENDING_NMI_NEXT | SFC_PENDING_NMI_RAISED;
    cpu = s;
    return 0;
}
