// pce/cpu.cpp - the HuC6280: a 65C02 with eight mapping registers, block
// transfers, the T flag and the video store instructions, plus the interrupt
// controller at $1400. Time runs in half-line slices: interrupts, the timer
// and the video are looked at only at slice ends.
#include "pce/cpu.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "app/app.h"
#include "app/mach.h"
#include "app/section.h"
#include "pce/machine.h"
#include "pce/mem.h"
#include "pce/video.h"

namespace {

struct PceCpu {
    PceCpuRegs r;
    int32_t brk;   // -1 forces a slice end after the running instruction
    // The page the core fetches from while it runs: PC from code_start up to
    // code_end is in it, its byte at PC is at code_base + PC. With no page
    // (leave_page) no PC is in it.
    uint64_t code_start, code_end;
    uintptr_t code_base;
};

PceCpu cpu;

// The core's working registers while it calls out.
struct Held {
    uint32_t pc, w, nz, counter, a, x, y, fc;
};

Held held;

// Far below any slice counter (which stays above -(6 x 65536 + 17) and below
// 2^20), and far enough from the 32-bit limit: a counter below -kBreakBias / 2
// carries the bias.
constexpr int32_t kBreakBias = 1 << 29;

// Cycles per opcode, row = high nibble, column = low nibble. Taken branches
// and block transfers add theirs in the handler; SET adds the instruction
// that follows it. Undefined opcodes take 5.
constexpr uint8_t kCycles[256] = {
/*         x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF */
/* 0x */    8,  7,  3,  4,  6,  4,  6,  7,  3,  2,  2,  5,  7,  5,  7,  6,
/* 1x */    2,  7,  7,  4,  6,  4,  6,  7,  2,  5,  2,  5,  7,  5,  7,  6,
/* 2x */    7,  7,  3,  4,  4,  4,  6,  7,  3,  2,  2,  5,  5,  5,  7,  6,
/* 3x */    2,  7,  7,  5,  4,  4,  6,  7,  2,  5,  2,  5,  5,  5,  7,  6,
/* 4x */    7,  7,  3,  4,  8,  4,  6,  7,  3,  2,  2,  5,  4,  5,  7,  6,
/* 5x */    2,  7,  7,  5,  0,  4,  6,  7,  2,  5,  3,  5,  5,  5,  7,  6,
/* 6x */    7,  7,  2,  5,  4,  4,  6,  7,  3,  2,  2,  5,  7,  5,  7,  6,
/* 7x */    2,  7,  7, 17,  4,  4,  6,  7,  2,  5,  3,  5,  7,  5,  7,  6,
/* 8x */    4,  7,  2,  7,  4,  4,  4,  7,  2,  2,  2,  5,  5,  5,  5,  6,
/* 9x */    2,  7,  7,  8,  4,  4,  4,  7,  2,  5,  2,  5,  5,  5,  5,  6,
/* Ax */    2,  7,  2,  7,  4,  4,  4,  7,  2,  2,  2,  5,  5,  5,  5,  6,
/* Bx */    2,  7,  7,  8,  4,  4,  4,  7,  2,  5,  2,  5,  5,  5,  5,  6,
/* Cx */    2,  7,  2, 17,  4,  4,  6,  7,  2,  2,  2,  5,  5,  5,  7,  6,
/* Dx */    2,  7,  7, 17,  0,  4,  6,  7,  2,  5,  3,  5,  5,  5,  7,  6,
/* Ex */    2,  7,  5, 17,  4,  4,  6,  7,  2,  2,  2,  5,  5,  5,  7,  6,
/* Fx */    2,  7,  7, 17,  2,  4,  6,  7,  2,  5,  3,  5,  5,  5,  7,  6,
};

// Instructions that SET turns onto the zero-page byte at X: ORA, AND, EOR and
// ADC in their nine addressing modes, and PHP (which pushes T set).
constexpr uint8_t kTAware[256] = {
/*         x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF */
/* 0x */    0,  1,  0,  0,  0,  1,  0,  0,  1,  1,  0,  0,  0,  1,  0,  0,
/* 1x */    0,  1,  1,  0,  0,  1,  0,  0,  0,  1,  0,  0,  0,  1,  0,  0,
/* 2x */    0,  1,  0,  0,  0,  1,  0,  0,  0,  1,  0,  0,  0,  1,  0,  0,
/* 3x */    0,  1,  1,  0,  0,  1,  0,  0,  0,  1,  0,  0,  0,  1,  0,  0,
/* 4x */    0,  1,  0,  0,  0,  1,  0,  0,  0,  1,  0,  0,  0,  1,  0,  0,
/* 5x */    0,  1,  1,  0,  0,  1,  0,  0,  0,  1,  0,  0,  0,  1,  0,  0,
/* 6x */    0,  1,  0,  0,  0,  1,  0,  0,  0,  1,  0,  0,  0,  1,  0,  0,
/* 7x */    0,  1,  1,  0,  0,  1,  0,  0,  0,  1,  0,  0,  0,  1,  0,  0,
/* 8x */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
/* 9x */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
/* Ax */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
/* Bx */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
/* Cx */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
/* Dx */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
/* Ex */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
/* Fx */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
};

// Loads go to the hardware page when the page maps bank 0xFF, else straight
// to the bank's storage.
inline uint8_t read_byte(uint32_t addr) {
    uint32_t p = addr >> 13;
    if (pce_map.mpr[p] == PCE_BANK_IO) return pce_io_read(addr & 0x1FFF);
    return pce_map.page[p][addr & 0x1FFF];
}

// Stores: RAM and backup RAM directly, the hardware page through the I/O
// dispatch, everything else (CD RAM, card space) through the memory unit.
inline void write_byte(uint32_t addr, uint8_t v) {
    uint32_t p = addr >> 13;
    uint32_t bank = pce_map.mpr[p];
    if (bank - PCE_BANK_BACKUP < 5u)
        pce_map.page[p][addr & 0x1FFF] = v;
    else if (bank == PCE_BANK_IO)
        pce_io_write(addr & 0x1FFF, v);
    else
        pce_mem_write_other(addr, v);
}

// Instruction bytes come from the page's storage, the hardware page included.
inline uint8_t fetch_byte(uint32_t addr) {
    addr &= 0xFFFF;
    return pce_map.page[addr >> 13][addr & 0x1FFF];
}

// The opcode and the next three bytes in one load; every bank's storage stays
// readable past its end, so this never leaves the buffer.
inline uint32_t fetch_word(uint32_t pc) {
    const uint8_t* p = pce_map.page[pc >> 13] + (pc & 0x1FFF);
    uint32_t w;
    std::memcpy(&w, p, 4);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
    return w;
}

// The same from the page the core fetches from.
inline uint32_t fetch_code(uint64_t pc) {
    uint32_t w;
    std::memcpy(&w, reinterpret_cast<const uint8_t*>(cpu.code_base + pc), 4);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
    return w;
}

// Fetches from the page PC (16 bits) is in from now on.
inline void enter_page(uint64_t pc) {
    const uint64_t start = pc & 0xE000;
    cpu.code_start = start;
    cpu.code_end = start + 0x2000;
    cpu.code_base = reinterpret_cast<uintptr_t>(pce_map.page[pc >> 13]) - start;
}

// No page: the next fetch looks its page up (after a mapping change). No
// PC, not even one a jump took past $FFFF, is in it.
inline void leave_page() {
    cpu.code_start = uint64_t(1) << 32;
    cpu.code_end = 0;
}

uint8_t pack_status(const PceCpuRegs& r, bool t) {
    return uint8_t((r.n & 0x80) | (r.v ? 0x40 : 0) | (t ? 0x20 : 0) | (r.b ? 0x10 : 0) |
                   (r.d ? 0x08 : 0) | (r.i ? 0x04 : 0) | (r.z ? 0 : 0x02) | (r.c & 1));
}

void push(PceCpuRegs& r, uint8_t v) {
    pce_map.ram[0x100 + r.s] = v;
    r.s--;
}

// Interrupt entry: PC and P (B clear, T clear) pushed, decimal off, I set.
void enter_interrupt(PceCpuRegs& r, uint32_t vector) {
    push(r, uint8_t(r.pc >> 8));
    push(r, uint8_t(r.pc));
    r.b = 0;
    push(r, pack_status(r, false));
    r.d = 0;
    r.i = 1;
    r.pc = uint16_t(read_byte(vector) | read_byte(vector + 1) << 8);
}

// The slice end: the timer, the CD-ROM interface and the video advance when
// the slice's cycles ran out; then at most one unmasked interrupt is taken.
void slice_end(PceCpuRegs& r) {
    cpu.brk = 0;
    if (r.counter < 0) {
        r.counter += int32_t(pce_slice_cycles());
        if (pce_timer_tick()) {
            r.irq_status |= PCE_TIMER;
            r.irq_request |= PCE_TIMER;
        }
        if (pce_slice_hook()) {
            r.irq_status |= PCE_IRQ1;
            r.irq_request |= PCE_IRQ1;
        }
    }
    if (pce_adpcm_irq_hook()) {
        r.irq_status |= PCE_IRQ2;
        r.irq_request |= PCE_IRQ2;
    }
    if (r.i) return;
    uint8_t pending = r.irq_request & ~r.irq_mask;
    if (pending & PCE_TIMER) {
        r.irq_request &= ~PCE_TIMER;   // the status bit stays until $1403 is written
        enter_interrupt(r, 0xFFFA);
    } else if (pending & PCE_IRQ1) {
        r.irq_request &= ~PCE_IRQ1;
        r.irq_status &= ~PCE_IRQ1;
        enter_interrupt(r, 0xFFF8);
    } else if (pending & PCE_IRQ2) {
        r.irq_request &= ~PCE_IRQ2;
        r.irq_status &= ~PCE_IRQ2;
        enter_interrupt(r, 0xFFF6);
    }
}

// TII, TDD, TIN, TIA, TAI: the whole transfer inside the instruction.
__attribute__((noinline)) void block_transfer(uint8_t op, uint32_t src, uint32_t dst, uint32_t len) {
    uint32_t n = len ? len : 0x10000;
    for (uint32_t k = 0; k < n; k++) {
        uint32_t s = src, d = dst;
        switch (op) {
        case 0x73: s += k; d += k; break;          // TII
        case 0xC3: s -= k; d -= k; break;          // TDD
        case 0xD3: s += k; break;                  // TIN
        case 0xE3: s += k; d += k & 1; break;      // TIA
        default: s += k & 1; d += k; break;        // TAI
        }
        write_byte(d & 0xFFFF, read_byte(s & 0xFFFF));
    }
}

// In the headless mode standard output carries the picture: the report goes
// to standard error there.
__attribute__((noinline)) void undefined_opcode(uint8_t op, uint32_t pc) {
    std::fprintf(shell.app_ppm_type ? stderr : stdout, "Undefined Instruction %02X at %04X\n", op, pc);
}

// N and Z of the register struct as the core's nz word; a Z byte with bit 7
// set but N clear (only a foreign state file has one) keeps its Z as 1.
inline uint32_t pack_nz(uint8_t n, uint8_t z) {
    return uint32_t(n & 0x80) << 8 | ((z & 0x80) && !(n & 0x80) ? 1u : z);
}

// Register working copies while the core runs; S and the less used flags
// V, I, D and B stay in the register struct.
#define LOAD_REGS()                                                                          \
    do {                                                                                     \
        pc = cpu.r.pc; counter = cpu.r.counter; a = cpu.r.a; x = cpu.r.x; y = cpu.r.y;       \
        fc = cpu.r.c; nz = pack_nz(cpu.r.n, cpu.r.z);                                        \
        leave_page();                                                                        \
    } while (0)
#define SAVE_REGS()                                                                          \
    do {                                                                                     \
        cpu.r.pc = uint16_t(pc); cpu.r.counter = counter; cpu.r.a = a; cpu.r.x = x;          \
        cpu.r.y = y; cpu.r.c = fc; cpu.r.z = uint8_t(nz); cpu.r.n = FLAG_N;                  \
    } while (0)

// A call out of the core (the hardware page, the memory unit, the video):
// the working registers wait in memory meanwhile, so that none of them has
// to live across a call and all of them can stay in registers.
#define CALL_OUT(call)                                                                       \
    do {                                                                                     \
        held = Held{uint32_t(pc), w, nz, uint32_t(counter), a, x, y, fc};                    \
        asm volatile("" : "+m"(held));                                                       \
        call;                                                                                \
        asm volatile("" : "+m"(held));                                                       \
        pc = held.pc, w = held.w, nz = held.nz, counter = int32_t(held.counter);             \
        a = held.a, x = held.x, y = held.y, fc = held.fc;                                    \
    } while (0)

// Loads and stores of the handlers: straight to the page's storage, but
// through a call for the hardware page and for stores to banks other than
// RAM and backup RAM.
#define READ(addr)                                                                           \
    ({                                                                                       \
        const uint32_t ea_ = (addr);                                                         \
        const uintptr_t base_ = pce_map.load_base[ea_ >> 13];                                \
        uint8_t v_;                                                                          \
        if (__builtin_expect(base_ == 0, 0))                                                 \
            CALL_OUT(v_ = pce_io_read(ea_ & 0x1FFF));                                        \
        else                                                                                 \
            v_ = *reinterpret_cast<const uint8_t*>(base_ + ea_);                             \
        v_;                                                                                  \
    })
#define WRITE(addr, value)                                                                   \
    do {                                                                                     \
        const uint32_t ea_ = (addr);                                                         \
        const uint8_t v_ = uint8_t(value);                                                   \
        const uintptr_t base_ = pce_map.store_base[ea_ >> 13];                               \
        if (__builtin_expect(base_ != 0, 1))                                                 \
            *reinterpret_cast<uint8_t*>(base_ + ea_) = v_;                                   \
        else if (pce_map.mpr[ea_ >> 13] == PCE_BANK_IO)                                      \
            CALL_OUT(pce_io_write(ea_ & 0x1FFF, v_));                                        \
        else {                                                                               \
            CALL_OUT(pce_mem_write_other(ea_, v_));                                          \
            leave_page();   /* a block switch may change the page the core runs in */        \
        }                                                                                    \
    } while (0)

// Every handler ends by testing for the slice end and jumping straight to
// the next opcode's handler (one step only when single-stepping). A forced
// slice end (the break word) lowers the counter by kBreakBias so that the
// same test catches it; the slice end takes the bias off again. PC may have
// left its 16 bits or the page the core fetches from (a step forward only
// past its end, a jump either way): such a PC takes the way through
// `repage`, which wraps it and fetches from its page from then on.
#define FORCE_SLICE()                                                                        \
    do {                                                                                     \
        cpu.brk = -1;                                                                        \
        if (!kSingle && counter >= -kBreakBias / 2) counter -= kBreakBias;                   \
    } while (0)
#define DISPATCH(outside)                                                                    \
    do {                                                                                     \
        if (kSingle) { pc &= 0xFFFF; SAVE_REGS(); return; }                                  \
        if (counter < 0) goto slice;                                                         \
        if (outside) goto repage;                                                            \
        w = fetch_code(pc);                                                                  \
        goto *kHandlers[uint8_t(w)];                                                         \
    } while (0);                                                                             \
    }
#define NEXT counter -= kCycles[kOp]; DISPATCH(pc >= cpu.code_end)
#define NEXT_JUMP counter -= kCycles[kOp]; DISPATCH(pc - cpu.code_start >= 0x2000u)

// A handler: its label opens a block that NEXT closes after charging the
// opcode's cycles.
#define OP(n) op_##n: { constexpr uint8_t kOp = n;
#define CASE(n) case n:

// Work RAM: the zero page is its bytes 0-255, the stack 0x100-0x1FF,
// whatever page 1 maps.
#define RAM pce_map.ram

// Operand bytes and effective addresses from the fetched word w.
#define B1 uint8_t(w >> 8)
#define B2 uint8_t(w >> 16)
#define W12 uint32_t((w >> 8) & 0xFFFF)
#define ZPW(z) uint32_t(RAM[(z)] | RAM[(z) + 1] << 8)   // z = 0xFF takes its high byte from 0x100
#define EA_ZPX uint8_t(B1 + x)
#define EA_ZPY uint8_t(B1 + y)
#define EA_ABSX ((W12 + x) & 0xFFFF)
#define EA_ABSY ((W12 + y) & 0xFFFF)
#define EA_IND ZPW(B1)
#define EA_INDX ZPW(EA_ZPX)
#define EA_INDY ((ZPW(B1) + y) & 0xFFFF)

// S stays in the register struct: the stack is used too little to take a
// register from the others.
#define PUSH(v)                                                                              \
    do {                                                                                     \
        const uint32_t s_ = cpu.r.s;                                                         \
        RAM[0x100 + s_] = uint8_t(v);                                                        \
        cpu.r.s = uint8_t(s_ - 1);                                                           \
    } while (0)
#define PULL() (cpu.r.s++, RAM[0x100 + cpu.r.s])
// A return address pushed (high byte first) and pulled, S read and written once.
#define PUSH_WORD(v)                                                                         \
    do {                                                                                     \
        uint8_t* const stack_ = RAM + 0x100;                                                 \
        const uint32_t s_ = cpu.r.s, v_ = uint32_t(v);                                       \
        stack_[s_] = uint8_t(v_ >> 8);                                                       \
        stack_[(s_ - 1) & 0xFF] = uint8_t(v_);                                               \
        cpu.r.s = uint8_t(s_ - 2);                                                           \
    } while (0)
#define PULL_WORD()                                                                          \
    ({                                                                                       \
        const uint8_t* const stack_ = RAM + 0x100;                                           \
        const uint32_t s_ = cpu.r.s;                                                         \
        cpu.r.s = uint8_t(s_ + 2);                                                           \
        uint32_t(stack_[(s_ + 1) & 0xFF] | stack_[(s_ + 2) & 0xFF] << 8);                     \
    })
// N and Z live in one word nz: Z is set when its low byte is 0, N is bit 7
// of its low byte OR-ed with its second byte. Most instructions store their
// result byte; those that take N and Z from different bytes use NZ_SPLIT.
#define NZ(r) (nz = (r))
#define NZ_SPLIT(n, z) (nz = uint32_t((n) & 0x80) << 8 | ((z) != 0))
#define FLAG_N uint8_t((nz | nz >> 8) & 0x80)
#define FLAG_Z (uint8_t(nz) == 0)
#define STATUS(t) uint8_t(FLAG_N | (cpu.r.v ? 0x40 : 0) | ((t) ? 0x20 : 0) | (cpu.r.b ? 0x10 : 0) | \
                          (cpu.r.d ? 0x08 : 0) | (cpu.r.i ? 0x04 : 0) | (FLAG_Z ? 0x02 : 0) | (fc & 1))
#define SET_STATUS(p) do { const uint8_t p_ = (p); fc = p_ & 1; NZ_SPLIT(p_, !(p_ & 2)); cpu.r.i = p_ & 4; \
                           cpu.r.d = p_ & 8; cpu.r.b = p_ & 0x10; cpu.r.v = p_ & 0x40; } while (0)

// The nine addressing modes of ORA, AND, EOR, ADC, SBC, CMP, LDA:
// (zp,X), zp, #, abs, (zp),Y, (zp), zp,X, abs,Y, abs,X. L makes the label of
// each opcode and E ends its handler; BODY uses the operand m.
#define READ_MODES(L, E, o1, o5, o9, oD, o11, o12, o15, o19, o1D, BODY)                     \
    L(o1) { const uint8_t m = READ(EA_INDX); pc += 2; BODY; } E;                         \
    L(o5) { const uint8_t m = RAM[B1]; pc += 2; BODY; } E;                                    \
    L(o9) { const uint8_t m = B1; pc += 2; BODY; } E;                                         \
    L(oD) { const uint8_t m = READ(W12); pc += 3; BODY; } E;                             \
    L(o11) { const uint8_t m = READ(EA_INDY); pc += 2; BODY; } E;                        \
    L(o12) { const uint8_t m = READ(EA_IND); pc += 2; BODY; } E;                         \
    L(o15) { const uint8_t m = RAM[EA_ZPX]; pc += 2; BODY; } E;                               \
    L(o19) { const uint8_t m = READ(EA_ABSY); pc += 3; BODY; } E;                        \
    L(o1D) { const uint8_t m = READ(EA_ABSX); pc += 3; BODY; } E;

// Read-modify-write on zp, zp,X, abs, abs,X and A: OP turns m into r and sets
// the flags.
#define RMW_MODES(o6, o16, oE, o1E, oA, FN)                                                    \
    OP(o6) { const uint8_t z = B1; const uint8_t m = RAM[z]; uint8_t r; FN; RAM[z] = r;        \
             pc += 2; } NEXT;                                                                  \
    OP(o16) { const uint8_t z = EA_ZPX; const uint8_t m = RAM[z]; uint8_t r; FN; RAM[z] = r;   \
              pc += 2; } NEXT;                                                                 \
    OP(oE) { const uint32_t ea = W12; const uint8_t m = READ(ea); uint8_t r; FN;          \
             WRITE(ea, r); pc += 3; } NEXT;                                               \
    OP(o1E) { const uint32_t ea = EA_ABSX; const uint8_t m = READ(ea); uint8_t r; FN;     \
              WRITE(ea, r); pc += 3; } NEXT;                                              \
    OP(oA) { const uint8_t m = a; uint8_t r; FN; a = r; pc += 1; } NEXT;

#define OP_ASL (fc = m >> 7, r = uint8_t(m << 1), NZ(r))
#define OP_ROL (r = uint8_t(m << 1 | fc), fc = m >> 7, NZ(r))
#define OP_LSR (fc = m & 1, r = m >> 1, NZ(r))
#define OP_ROR (r = uint8_t(m >> 1 | fc << 7), fc = m & 1, NZ(r))
#define OP_INC (r = uint8_t(m + 1), NZ(r))
#define OP_DEC (r = uint8_t(m - 1), NZ(r))

#define BRANCH(o, cond) OP(o) pc += 2; if (cond) { pc += int8_t(B1); counter -= 2; } NEXT_JUMP;

#define COMPARE(reg, m) do { const uint8_t m_ = (m); fc = (reg) >= m_; NZ(uint8_t((reg) - m_)); } while (0)

// BBRn and BBSn zp,rel (6 cycles, taken 8); RMBn and SMBn zp.
#define BIT_OPS(n, bbr, bbs, rmb, smb)                                                          \
    OP(bbr) pc += 3; if (!(RAM[B1] & (1 << (n)))) { pc += int8_t(B2); counter -= 2; } NEXT_JUMP; \
    OP(bbs) pc += 3; if (RAM[B1] & (1 << (n))) { pc += int8_t(B2); counter -= 2; } NEXT_JUMP;    \
    OP(rmb) RAM[B1] &= uint8_t(~(1 << (n))); pc += 2; NEXT;                                     \
    OP(smb) RAM[B1] |= uint8_t(1 << (n)); pc += 2; NEXT;

#define BLOCK(o)                                                                                \
    OP(o) {                                                                                     \
        const uint32_t src = W12;                                                               \
        const uint32_t dst = uint32_t(w >> 24) | fetch_byte(pc + 4) << 8;                       \
        const uint32_t len = fetch_byte(pc + 5) | fetch_byte(pc + 6) << 8;                      \
        pc += 7;                                                                                \
        counter -= int32_t(6 * (len ? len : 0x10000));                                          \
        CALL_OUT(block_transfer(o, src, dst, len));                                             \
    } NEXT;

// TST #i, M: N and V from M, Z from i AND M; nothing is written.
#define TST(m) do { const uint8_t m_ = (m); cpu.r.v = m_ & 0x40; NZ_SPLIT(m_, B1 & m_); } while (0)
// BIT: N and V from M, Z from A AND M.
#define BIT(m) do { const uint8_t m_ = (m); cpu.r.v = m_ & 0x40; NZ_SPLIT(m_, a & m_); } while (0)

// Binary and packed-BCD addition and subtraction; the result goes to dst.
#define ADC_TO(dst, m)                                                                          \
    do {                                                                                        \
        const uint32_t m_ = (m), a_ = (dst);                                                    \
        if (!cpu.r.d) {                                                                              \
            const uint32_t r_ = a_ + m_ + fc;                                                   \
            cpu.r.v = uint8_t(~(a_ ^ m_) & (a_ ^ r_) & 0x80);                                        \
            fc = uint8_t(r_ >> 8);                                                              \
            dst = uint8_t(r_);                                                                  \
        } else {                                                                                \
            const uint32_t sum_ = a_ + m_ + fc;                                                 \
            uint32_t r_ = sum_ & 0xFF;                                                          \
            if ((r_ & 0x0F) > 9 || (a_ & 0x0F) + (m_ & 0x0F) + fc > 0x0F) r_ += 0x06;           \
            if (r_ > 0x99 || sum_ > 0xFF) { r_ += 0x60; fc = 1; } else { fc = 0; }              \
            dst = uint8_t(r_);                                                                  \
        }                                                                                       \
        NZ(uint8_t(dst));                                                                       \
    } while (0)

#define SBC_A(m)                                                                                \
    do {                                                                                        \
        const uint32_t m_ = (m), a_ = a;                                                        \
        if (!cpu.r.d) {                                                                              \
            const uint32_t r_ = a_ + (m_ ^ 0xFF) + fc;                                          \
            cpu.r.v = uint8_t((a_ ^ m_) & (a_ ^ r_) & 0x80);                                         \
            fc = uint8_t(r_ >> 8);                                                              \
            a = uint8_t(r_);                                                                    \
        } else {                                                                                \
            const int32_t diff_ = int32_t(a_) - int32_t(m_) - (1 - int32_t(fc));                \
            uint32_t r_ = uint32_t(diff_) & 0xFF;                                               \
            const bool half_ = int32_t(a_ & 0x0F) - int32_t(m_ & 0x0F) - (1 - int32_t(fc)) < 0; \
            if ((r_ & 0x0F) > 9 || half_) r_ = (r_ - 0x06) & 0xFF;                              \
            if (r_ > 0x99 || diff_ < 0) { r_ = (r_ - 0x60) & 0xFF; fc = 0; } else { fc = 1; }   \
            a = uint8_t(r_);                                                                    \
        }                                                                                       \
        NZ(a);                                                                                  \
    } while (0)

// The core: every handler ends with the dispatch of the next opcode.
template <bool kSingle>
void execute() {
    // Handlers, row = high nibble, column = low nibble.
    static const void* const kHandlers[256] = {
    /*        x0          x1          x2          x3          x4          x5          x6          x7          x8          x9          xA          xB          xC          xD          xE          xF */
    /* 0x */ &&op_0x00,  &&op_0x01,  &&op_0x02,  &&op_0x03,  &&op_0x04,  &&op_0x05,  &&op_0x06,  &&op_0x07,  &&op_0x08,  &&op_0x09,  &&op_0x0A,  &&op_undef, &&op_0x0C,  &&op_0x0D,  &&op_0x0E,  &&op_0x0F,
    /* 1x */ &&op_0x10,  &&op_0x11,  &&op_0x12,  &&op_0x13,  &&op_0x14,  &&op_0x15,  &&op_0x16,  &&op_0x17,  &&op_0x18,  &&op_0x19,  &&op_0x1A,  &&op_undef, &&op_0x1C,  &&op_0x1D,  &&op_0x1E,  &&op_0x1F,
    /* 2x */ &&op_0x20,  &&op_0x21,  &&op_0x22,  &&op_0x23,  &&op_0x24,  &&op_0x25,  &&op_0x26,  &&op_0x27,  &&op_0x28,  &&op_0x29,  &&op_0x2A,  &&op_undef, &&op_0x2C,  &&op_0x2D,  &&op_0x2E,  &&op_0x2F,
    /* 3x */ &&op_0x30,  &&op_0x31,  &&op_0x32,  &&op_undef, &&op_0x34,  &&op_0x35,  &&op_0x36,  &&op_0x37,  &&op_0x38,  &&op_0x39,  &&op_0x3A,  &&op_undef, &&op_0x3C,  &&op_0x3D,  &&op_0x3E,  &&op_0x3F,
    /* 4x */ &&op_0x40,  &&op_0x41,  &&op_0x42,  &&op_0x43,  &&op_0x44,  &&op_0x45,  &&op_0x46,  &&op_0x47,  &&op_0x48,  &&op_0x49,  &&op_0x4A,  &&op_undef, &&op_0x4C,  &&op_0x4D,  &&op_0x4E,  &&op_0x4F,
    /* 5x */ &&op_0x50,  &&op_0x51,  &&op_0x52,  &&op_0x53,  &&op_0x54,  &&op_0x55,  &&op_0x56,  &&op_0x57,  &&op_0x58,  &&op_0x59,  &&op_0x5A,  &&op_undef, &&op_undef, &&op_0x5D,  &&op_0x5E,  &&op_0x5F,
    /* 6x */ &&op_0x60,  &&op_0x61,  &&op_0x62,  &&op_undef, &&op_0x64,  &&op_0x65,  &&op_0x66,  &&op_0x67,  &&op_0x68,  &&op_0x69,  &&op_0x6A,  &&op_undef, &&op_0x6C,  &&op_0x6D,  &&op_0x6E,  &&op_0x6F,
    /* 7x */ &&op_0x70,  &&op_0x71,  &&op_0x72,  &&op_0x73,  &&op_0x74,  &&op_0x75,  &&op_0x76,  &&op_0x77,  &&op_0x78,  &&op_0x79,  &&op_0x7A,  &&op_undef, &&op_0x7C,  &&op_0x7D,  &&op_0x7E,  &&op_0x7F,
    /* 8x */ &&op_0x80,  &&op_0x81,  &&op_0x82,  &&op_0x83,  &&op_0x84,  &&op_0x85,  &&op_0x86,  &&op_0x87,  &&op_0x88,  &&op_0x89,  &&op_0x8A,  &&op_undef, &&op_0x8C,  &&op_0x8D,  &&op_0x8E,  &&op_0x8F,
    /* 9x */ &&op_0x90,  &&op_0x91,  &&op_0x92,  &&op_0x93,  &&op_0x94,  &&op_0x95,  &&op_0x96,  &&op_0x97,  &&op_0x98,  &&op_0x99,  &&op_0x9A,  &&op_undef, &&op_0x9C,  &&op_0x9D,  &&op_0x9E,  &&op_0x9F,
    /* Ax */ &&op_0xA0,  &&op_0xA1,  &&op_0xA2,  &&op_0xA3,  &&op_0xA4,  &&op_0xA5,  &&op_0xA6,  &&op_0xA7,  &&op_0xA8,  &&op_0xA9,  &&op_0xAA,  &&op_undef, &&op_0xAC,  &&op_0xAD,  &&op_0xAE,  &&op_0xAF,
    /* Bx */ &&op_0xB0,  &&op_0xB1,  &&op_0xB2,  &&op_0xB3,  &&op_0xB4,  &&op_0xB5,  &&op_0xB6,  &&op_0xB7,  &&op_0xB8,  &&op_0xB9,  &&op_0xBA,  &&op_undef, &&op_0xBC,  &&op_0xBD,  &&op_0xBE,  &&op_0xBF,
    /* Cx */ &&op_0xC0,  &&op_0xC1,  &&op_0xC2,  &&op_0xC3,  &&op_0xC4,  &&op_0xC5,  &&op_0xC6,  &&op_0xC7,  &&op_0xC8,  &&op_0xC9,  &&op_0xCA,  &&op_undef, &&op_0xCC,  &&op_0xCD,  &&op_0xCE,  &&op_0xCF,
    /* Dx */ &&op_0xD0,  &&op_0xD1,  &&op_0xD2,  &&op_0xD3,  &&op_0xD4,  &&op_0xD5,  &&op_0xD6,  &&op_0xD7,  &&op_0xD8,  &&op_0xD9,  &&op_0xDA,  &&op_undef, &&op_undef, &&op_0xDD,  &&op_0xDE,  &&op_0xDF,
    /* Ex */ &&op_0xE0,  &&op_0xE1,  &&op_undef, &&op_0xE3,  &&op_0xE4,  &&op_0xE5,  &&op_0xE6,  &&op_0xE7,  &&op_0xE8,  &&op_0xE9,  &&op_0xEA,  &&op_undef, &&op_0xEC,  &&op_0xED,  &&op_0xEE,  &&op_0xEF,
    /* Fx */ &&op_0xF0,  &&op_0xF1,  &&op_0xF2,  &&op_0xF3,  &&op_0xF4,  &&op_0xF5,  &&op_0xF6,  &&op_0xF7,  &&op_0xF8,  &&op_0xF9,  &&op_0xFA,  &&op_undef, &&op_undef, &&op_0xFD,  &&op_0xFE,  &&op_0xFF,
    };

    uint64_t pc;   // 64 bits: it indexes the page storage as it is
    uint32_t w = 0;
    int32_t counter;
    // The 8-bit registers held in 32 bits, always below 256.
    uint32_t a, x, y, fc;
    uint32_t nz;
    LOAD_REGS();
    if (!kSingle && cpu.brk) counter -= kBreakBias;

next:
    if (!kSingle && counter < 0) goto slice;
repage:
    pc &= 0xFFFF;
    enter_page(pc);
    w = fetch_code(pc);
    goto *kHandlers[uint8_t(w)];

slice:
    if (counter < -kBreakBias / 2) counter += kBreakBias;
    SAVE_REGS();
    slice_end(cpu.r);
    if ((fw.mach_running & 0xFF) == 0) return;
    LOAD_REGS();   // the hooks may have reset the machine
    if (cpu.brk) counter -= kBreakBias;   // a hook asked for a slice end after the next instruction
    goto next;

    // Loads, logic and arithmetic on A.
    READ_MODES(OP, NEXT, 0x01, 0x05, 0x09, 0x0D, 0x11, 0x12, 0x15, 0x19, 0x1D, NZ(a |= m))      // ORA
    READ_MODES(OP, NEXT, 0x21, 0x25, 0x29, 0x2D, 0x31, 0x32, 0x35, 0x39, 0x3D, NZ(a &= m))      // AND
    READ_MODES(OP, NEXT, 0x41, 0x45, 0x49, 0x4D, 0x51, 0x52, 0x55, 0x59, 0x5D, NZ(a ^= m))      // EOR
    READ_MODES(OP, NEXT, 0x61, 0x65, 0x69, 0x6D, 0x71, 0x72, 0x75, 0x79, 0x7D, ADC_TO(a, m))    // ADC
    READ_MODES(OP, NEXT, 0xA1, 0xA5, 0xA9, 0xAD, 0xB1, 0xB2, 0xB5, 0xB9, 0xBD, NZ(a = m))       // LDA
    READ_MODES(OP, NEXT, 0xC1, 0xC5, 0xC9, 0xCD, 0xD1, 0xD2, 0xD5, 0xD9, 0xDD, COMPARE(a, m))   // CMP
    READ_MODES(OP, NEXT, 0xE1, 0xE5, 0xE9, 0xED, 0xF1, 0xF2, 0xF5, 0xF9, 0xFD, SBC_A(m))        // SBC

    // Stores of A.
    OP(0x81) WRITE(EA_INDX, a); pc += 2; NEXT;
    OP(0x85) RAM[B1] = a; pc += 2; NEXT;
    OP(0x8D) WRITE(W12, a); pc += 3; NEXT;
    OP(0x91) WRITE(EA_INDY, a); pc += 2; NEXT;
    OP(0x92) WRITE(EA_IND, a); pc += 2; NEXT;
    OP(0x95) RAM[EA_ZPX] = a; pc += 2; NEXT;
    OP(0x99) WRITE(EA_ABSY, a); pc += 3; NEXT;
    OP(0x9D) WRITE(EA_ABSX, a); pc += 3; NEXT;

    // X and Y loads, stores and compares; STZ.
    OP(0xA2) NZ(x = B1); pc += 2; NEXT;
    OP(0xA6) NZ(x = RAM[B1]); pc += 2; NEXT;
    OP(0xB6) NZ(x = RAM[EA_ZPY]); pc += 2; NEXT;
    OP(0xAE) NZ(x = READ(W12)); pc += 3; NEXT;
    OP(0xBE) NZ(x = READ(EA_ABSY)); pc += 3; NEXT;
    OP(0xA0) NZ(y = B1); pc += 2; NEXT;
    OP(0xA4) NZ(y = RAM[B1]); pc += 2; NEXT;
    OP(0xB4) NZ(y = RAM[EA_ZPX]); pc += 2; NEXT;
    OP(0xAC) NZ(y = READ(W12)); pc += 3; NEXT;
    OP(0xBC) NZ(y = READ(EA_ABSX)); pc += 3; NEXT;
    OP(0x86) RAM[B1] = x; pc += 2; NEXT;
    OP(0x96) RAM[EA_ZPY] = x; pc += 2; NEXT;
    OP(0x8E) WRITE(W12, x); pc += 3; NEXT;
    OP(0x84) RAM[B1] = y; pc += 2; NEXT;
    OP(0x94) RAM[EA_ZPX] = y; pc += 2; NEXT;
    OP(0x8C) WRITE(W12, y); pc += 3; NEXT;
    OP(0x64) RAM[B1] = 0; pc += 2; NEXT;
    OP(0x74) RAM[EA_ZPX] = 0; pc += 2; NEXT;
    OP(0x9C) WRITE(W12, 0); pc += 3; NEXT;
    OP(0x9E) WRITE(EA_ABSX, 0); pc += 3; NEXT;
    OP(0xE0) COMPARE(x, B1); pc += 2; NEXT;
    OP(0xE4) COMPARE(x, RAM[B1]); pc += 2; NEXT;
    OP(0xEC) COMPARE(x, READ(W12)); pc += 3; NEXT;
    OP(0xC0) COMPARE(y, B1); pc += 2; NEXT;
    OP(0xC4) COMPARE(y, RAM[B1]); pc += 2; NEXT;
    OP(0xCC) COMPARE(y, READ(W12)); pc += 3; NEXT;

    // Shifts, rotates, increments and decrements.
    RMW_MODES(0x06, 0x16, 0x0E, 0x1E, 0x0A, OP_ASL)
    RMW_MODES(0x26, 0x36, 0x2E, 0x3E, 0x2A, OP_ROL)
    RMW_MODES(0x46, 0x56, 0x4E, 0x5E, 0x4A, OP_LSR)
    RMW_MODES(0x66, 0x76, 0x6E, 0x7E, 0x6A, OP_ROR)
    RMW_MODES(0xC6, 0xD6, 0xCE, 0xDE, 0x3A, OP_DEC)
    RMW_MODES(0xE6, 0xF6, 0xEE, 0xFE, 0x1A, OP_INC)
    OP(0xE8) NZ(x = (x + 1) & 0xFF); pc += 1; NEXT;
    OP(0xC8) NZ(y = (y + 1) & 0xFF); pc += 1; NEXT;
    OP(0xCA) NZ(x = (x - 1) & 0xFF); pc += 1; NEXT;
    OP(0x88) NZ(y = (y - 1) & 0xFF); pc += 1; NEXT;

    // BIT, TSB, TRB, TST.
    OP(0x89) BIT(B1); pc += 2; NEXT;
    OP(0x24) BIT(RAM[B1]); pc += 2; NEXT;
    OP(0x34) BIT(RAM[EA_ZPX]); pc += 2; NEXT;
    OP(0x2C) BIT(READ(W12)); pc += 3; NEXT;
    OP(0x3C) BIT(READ(EA_ABSX)); pc += 3; NEXT;
    OP(0x04) { const uint8_t m = RAM[B1], r = m | a; cpu.r.v = m & 0x40; NZ_SPLIT(m, r); RAM[B1] = r; pc += 2; } NEXT;
    OP(0x14) { const uint8_t m = RAM[B1], r = m & ~a; cpu.r.v = m & 0x40; NZ_SPLIT(m, r); RAM[B1] = r; pc += 2; } NEXT;
    OP(0x0C) { const uint32_t ea = W12; const uint8_t m = READ(ea), r = m | a; cpu.r.v = m & 0x40;
               NZ_SPLIT(m, r); WRITE(ea, r); pc += 3; } NEXT;
    OP(0x1C) { const uint32_t ea = W12; const uint8_t m = READ(ea), r = m & ~a; cpu.r.v = m & 0x40;
               NZ_SPLIT(m, r); WRITE(ea, r); pc += 3; } NEXT;
    OP(0x83) TST(RAM[B2]); pc += 3; NEXT;
    OP(0xA3) TST(RAM[uint8_t(B2 + x)]); pc += 3; NEXT;
    OP(0x93) TST(READ(w >> 16)); pc += 4; NEXT;
    OP(0xB3) TST(READ(((w >> 16) + x) & 0xFFFF)); pc += 4; NEXT;

    // Branches: 2 cycles, taken 4.
    BRANCH(0x10, !FLAG_N)
    BRANCH(0x30, FLAG_N)
    BRANCH(0x50, !cpu.r.v)
    BRANCH(0x70, cpu.r.v)
    BRANCH(0x90, !fc)
    BRANCH(0xB0, fc)
    BRANCH(0xD0, !FLAG_Z)
    BRANCH(0xF0, FLAG_Z)
    OP(0x80)   // BRA; one to itself runs until the slice ends, so it is done at once
        pc += 2 + int8_t(B1);
        if (!kSingle && int8_t(B1) == -2) counter &= 3;   // the last pass of 4 cycles leaves 0..3 - 4
        NEXT_JUMP;
    BIT_OPS(0, 0x0F, 0x8F, 0x07, 0x87)
    BIT_OPS(1, 0x1F, 0x9F, 0x17, 0x97)
    BIT_OPS(2, 0x2F, 0xAF, 0x27, 0xA7)
    BIT_OPS(3, 0x3F, 0xBF, 0x37, 0xB7)
    BIT_OPS(4, 0x4F, 0xCF, 0x47, 0xC7)
    BIT_OPS(5, 0x5F, 0xDF, 0x57, 0xD7)
    BIT_OPS(6, 0x6F, 0xEF, 0x67, 0xE7)
    BIT_OPS(7, 0x7F, 0xFF, 0x77, 0xF7)

    // Jumps, calls and returns: JSR and BSR push the address of their last
    // byte; JMP indirect reads its target from the pointer's bank storage.
    OP(0x4C) pc = W12; NEXT_JUMP;
    OP(0x6C) { const uint32_t ptr = W12; const uint8_t* p = pce_map.page[ptr >> 13] + (ptr & 0x1FFF);
               pc = uint32_t(p[0] | p[1] << 8); } NEXT_JUMP;
    OP(0x7C) { const uint32_t ptr = EA_ABSX; const uint8_t* p = pce_map.page[ptr >> 13] + (ptr & 0x1FFF);
               pc = uint32_t(p[0] | p[1] << 8); } NEXT_JUMP;
    OP(0x20) PUSH_WORD(pc + 2); pc = W12; NEXT_JUMP;
    OP(0x44) PUSH_WORD(pc + 1); pc += 2 + int8_t(B1); NEXT_JUMP;
    OP(0x60) pc = PULL_WORD() + 1; NEXT_JUMP;
    OP(0x40) {   // RTI: a pending interrupt is looked at right after it
        SET_STATUS(PULL());
        pc = PULL_WORD();
        FORCE_SLICE();
    } NEXT_JUMP;
    OP(0x00)   // BRK
        pc += 2;
        PUSH_WORD(pc);
        cpu.r.b = 1;
        PUSH(STATUS(false));
        cpu.r.d = 0;
        cpu.r.i = 1;
        pc = uint32_t(READ(0xFFF6) | READ(0xFFF7) << 8);
        NEXT_JUMP;

    // Stack.
    OP(0x48) PUSH(a); pc += 1; NEXT;
    OP(0xDA) PUSH(x); pc += 1; NEXT;
    OP(0x5A) PUSH(y); pc += 1; NEXT;
    OP(0x08) cpu.r.b = 1; PUSH(STATUS(false)); pc += 1; NEXT;
    OP(0x68) NZ(a = PULL()); pc += 1; NEXT;
    OP(0xFA) NZ(x = PULL()); pc += 1; NEXT;
    OP(0x7A) NZ(y = PULL()); pc += 1; NEXT;
    OP(0x28) SET_STATUS(PULL()); pc += 1; NEXT;

    // Transfers, swaps, clears and flags.
    OP(0xAA) NZ(x = a); pc += 1; NEXT;
    OP(0xA8) NZ(y = a); pc += 1; NEXT;
    OP(0x8A) NZ(a = x); pc += 1; NEXT;
    OP(0x98) NZ(a = y); pc += 1; NEXT;
    OP(0xBA) NZ(x = cpu.r.s); pc += 1; NEXT;
    OP(0x9A) cpu.r.s = uint8_t(x); pc += 1; NEXT;
    OP(0x02) { const uint8_t t = x; x = y; y = t; pc += 1; } NEXT;   // SXY
    OP(0x22) { const uint8_t t = a; a = x; x = t; pc += 1; } NEXT;   // SAX
    OP(0x42) { const uint8_t t = a; a = y; y = t; pc += 1; } NEXT;   // SAY
    OP(0x62) a = 0; pc += 1; NEXT;
    OP(0x82) x = 0; pc += 1; NEXT;
    OP(0xC2) y = 0; pc += 1; NEXT;
    OP(0x18) fc = 0; pc += 1; NEXT;
    OP(0x38) fc = 1; pc += 1; NEXT;
    OP(0xD8) cpu.r.d = 0; pc += 1; NEXT;
    OP(0xF8) cpu.r.d = 1; pc += 1; NEXT;
    OP(0xB8) cpu.r.v = 0; pc += 1; NEXT;
    OP(0x58) cpu.r.i = 0; FORCE_SLICE(); pc += 1; NEXT;   // CLI: a pending interrupt is taken next
    OP(0x78) cpu.r.i = 1; pc += 1; NEXT;
    OP(0xEA) pc += 1; NEXT;
    OP(0x54) pc += 1; NEXT;   // CSL
    OP(0xD4) pc += 1; NEXT;   // CSH

    // Mapping registers: the lowest set bit of the immediate picks the page.
    OP(0x53) if (B1) { CALL_OUT(pce_mem_map(std::countr_zero(B1), a)); leave_page(); } pc += 2; NEXT;
    OP(0x43) if (B1) a = pce_map.mpr[std::countr_zero(B1)]; pc += 2; NEXT;

    // Video stores.
    OP(0x03) CALL_OUT(pce_vdc_write(0, B1)); pc += 2; NEXT;
    OP(0x13) CALL_OUT(pce_vdc_write(2, B1)); pc += 2; NEXT;
    OP(0x23) CALL_OUT(pce_vdc_write(3, B1)); pc += 2; NEXT;

    // Block transfers: source, destination, length (0 = 65536 bytes).
    BLOCK(0x73)   // TII
    BLOCK(0xC3)   // TDD
    BLOCK(0xD3)   // TIN
    BLOCK(0xE3)   // TIA
    BLOCK(0xF3)   // TAI

    // SET: the next instruction, if it is one of the T forms, works on the
    // zero-page byte at X instead of A and runs without a slice test; any
    // other runs as usual.
    OP(0xF4) {
        pc = (pc + 1) & 0xFFFF;
        leave_page();   // the next instruction may be in another page, or at $0000
        w = fetch_word(uint32_t(pc));
        const uint8_t op = uint8_t(w);
        if (!kTAware[op]) {
            counter -= kCycles[0xF4];
            if (!kSingle && counter < 0) goto slice;
            goto *kHandlers[op];
        }
        counter -= kCycles[op];
        uint8_t& t = RAM[x];
        switch (op) {
        READ_MODES(CASE, break, 0x01, 0x05, 0x09, 0x0D, 0x11, 0x12, 0x15, 0x19, 0x1D, NZ(t |= m))
        READ_MODES(CASE, break, 0x21, 0x25, 0x29, 0x2D, 0x31, 0x32, 0x35, 0x39, 0x3D, NZ(t &= m))
        READ_MODES(CASE, break, 0x41, 0x45, 0x49, 0x4D, 0x51, 0x52, 0x55, 0x59, 0x5D, NZ(t ^= m))
        READ_MODES(CASE, break, 0x61, 0x65, 0x69, 0x6D, 0x71, 0x72, 0x75, 0x79, 0x7D, ADC_TO(t, m))
        case 0x08: cpu.r.b = 1; PUSH(STATUS(true)); pc += 1; break;
        default: break;
        }
    } NEXT;

op_undef: {
    constexpr uint8_t kOp = 0x0B;   // every undefined opcode takes 5 cycles
    CALL_OUT(undefined_opcode(fetch_byte(pc), pc));
    pc += 1;
    NEXT;
}

}  // namespace

void pce_cpu_reset() {
    cpu.r = PceCpuRegs{};
    cpu.r.s = 0xFF;
    cpu.r.z = 1;
    cpu.r.i = 1;
    cpu.r.b = 1;
    cpu.brk = 0;
    pce_mem_reset();
    const uint8_t* v = pce_map.page[7] + 0x1FFE;
    cpu.r.pc = uint16_t(v[0] | v[1] << 8);
}

void pce_cpu_run() {
    fw.mach_running = -1;
    cpu.r.counter = int32_t(pce_slice_cycles());
    execute<false>();
}

void pce_cpu_break_slice() { cpu.brk = -1; }

int32_t pce_cpu_step() {
    int32_t before = cpu.r.counter;
    execute<true>();
    return before - cpu.r.counter;
}

void pce_cpu_get(PceCpuRegs* r) { *r = cpu.r; }
void pce_cpu_set(const PceCpuRegs* r) { cpu.r = *r; }

uint8_t pce_irq_read(uint32_t reg) {
    switch (reg & 3) {
    case 2: return cpu.r.irq_mask;
    case 3: return cpu.r.irq_status;
    default: return 0;
    }
}

void pce_irq_write(uint32_t reg, uint32_t value) {
    switch (reg & 3) {
    case 2: cpu.r.irq_mask = uint8_t(value & 7); break;
    case 3: cpu.r.irq_status &= ~PCE_TIMER; break;   // timer acknowledge
    default: break;
    }
}

// "PC-Engine CPU" section, little-endian:
//   tag "PC-Engine CPU" (13 bytes, no terminator)
//   u8 A, X, Y, S; u16 PC
//   u8 C, Z (result byte), V, B, D, I, N   (internal forms)
//   u8 0, 0, 0, 0
//   u8 irq_status, irq_mask
int pce_cpu_save_state() {
    const PceCpuRegs& r = cpu.r;
    SectionWriter w;
    section_begin(&w, "PC-Engine CPU");
    for (uint8_t b : {r.a, r.x, r.y, r.s}) section_u8(&w, b);
    section_u16(&w, r.pc);
    for (uint8_t b : {r.c, r.z, r.v, r.b, r.d, r.i, r.n}) section_u8(&w, b);
    section_u32(&w, 0);
    section_u8(&w, r.irq_status);
    section_u8(&w, r.irq_mask);
    return section_end(&w);
}

int pce_cpu_load_state() {
    SectionReader rd;
    if (section_begin(&rd, "PC-Engine CPU")) return -1;
    PceCpuRegs r = cpu.r;
    for (uint8_t* b : {&r.a, &r.x, &r.y, &r.s}) section_u8(&rd, b);
    section_u16(&rd, &r.pc);
    for (uint8_t* b : {&r.c, &r.z, &r.v, &r.b, &r.d, &r.i, &r.n}) section_u8(&rd, b);
    section_skip(&rd, 4);
    section_u8(&rd, &r.irq_status);
    section_u8(&rd, &r.irq_mask);
    if (section_end(&rd)) return -1;
    r.c = r.c ? 1 : 0;   // the carry is added as a number
    r.irq_status &= 7;
    r.irq_mask &= 7;
    cpu.r = r;
    return 0;
}
