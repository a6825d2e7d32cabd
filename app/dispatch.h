// app/dispatch.h - how a CPU core's run loop dispatches from its opcode
// table. A core keeps its handlers as functions in a constexpr 16x16 table,
// row = high nibble; the run loop does not call through that table but
// expands it into one label per opcode: the label calls its own table entry
// (a constant index, so the compiler calls or inlines the handler directly),
// charges its cycles, tests for the slice end and jumps straight to the next
// opcode's label through a table of label addresses (computed goto). Every
// handler thus ends in an indirect jump of its own, which the processor's
// branch predictor tells apart.
//
//     #define LABEL(n) &&op_##n,
//     static const void* const kLabels[256] = {DISPATCH_OPCODES(LABEL)};
//     #define STEP(n) op_##n: r = OPCODE_TABLE[n](pc); ... goto *kLabels[fetch(pc)];
//     DISPATCH_OPCODES(STEP)
//
// The single-step entry of a core may still call through the table.
#pragma once

// X(0x00) X(0x01) ... X(0xFF), row by row.
#define DISPATCH_OPCODE_ROW(X, h)                                                             \
    X(h##0) X(h##1) X(h##2) X(h##3) X(h##4) X(h##5) X(h##6) X(h##7) X(h##8) X(h##9) X(h##A) \
    X(h##B) X(h##C) X(h##D) X(h##E) X(h##F)
#define DISPATCH_OPCODES(X)                                                                   \
    DISPATCH_OPCODE_ROW(X, 0x0) DISPATCH_OPCODE_ROW(X, 0x1) DISPATCH_OPCODE_ROW(X, 0x2)     \
    DISPATCH_OPCODE_ROW(X, 0x3) DISPATCH_OPCODE_ROW(X, 0x4) DISPATCH_OPCODE_ROW(X, 0x5)     \
    DISPATCH_OPCODE_ROW(X, 0x6) DISPATCH_OPCODE_ROW(X, 0x7) DISPATCH_OPCODE_ROW(X, 0x8)     \
    DISPATCH_OPCODE_ROW(X, 0x9) DISPATCH_OPCODE_ROW(X, 0xA) DISPATCH_OPCODE_ROW(X, 0xB)     \
    DISPATCH_OPCODE_ROW(X, 0xC) DISPATCH_OPCODE_ROW(X, 0xD) DISPATCH_OPCODE_ROW(X, 0xE)     \
    DISPATCH_OPCODE_ROW(X, 0xF)
