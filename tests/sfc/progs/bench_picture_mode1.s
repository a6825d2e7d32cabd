; tests/sfc/progs/bench_picture_mode1.s - benchmark: mode 1 with three BGs
; and 60 sprites, the fixed colour added to BG3 and the backdrop; HDMA
; writes COLDATA on every line, a blue gradient that changes every eighth
; line. The sound program plays all the while.
.include "bench_picture.inc"

BENCH_MAIN
MODE1_SCENE gradient

.segment "RODATA"
gradient:
    LINE_BYTES $80 | ((i / 8) & 31)

BENCH_VECTORS "QUOX BENCH MODE 1"
