; tests/sfc/progs/bench_picture_lines.s - benchmark, the worst case: the
; mode-1 scene of bench_picture_mode1.s, but its COLDATA gradient changes on
; every line, so that the picture is composed one line at a time.
.include "bench_picture.inc"

BENCH_MAIN
MODE1_SCENE gradient

.segment "RODATA"
gradient:
    LINE_BYTES $80 | (i & 31)

BENCH_VECTORS "QUOX BENCH LINES"
