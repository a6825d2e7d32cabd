; tests/sfc/progs/bench_picture_mode5.s - benchmark: mode 5, 512 pixels
; wide: BG1 at 4 bpp and BG2 at 2 bpp with 60 sprites over them, the
; fixed colour added to the backdrop with the COLDATA gradient of
; bench_picture_mode1.s on every line. The sound program plays all the
; while.
.include "bench_picture.inc"

BENCH_MAIN

.segment "CODE"
.a16
.i16
bp_setup:
    jsr bp_tiled_vram
    sep #$20
.a8
    lda #$05
    sta $2105
    lda #(VRAM_BG1_MAP >> 8)
    sta $2107
    lda #(VRAM_BG2_MAP >> 8)
    sta $2108
    lda #((VRAM_BG12 >> 12) | (VRAM_BG3 >> 8))
    sta $210B           ; BG1 at $1000, BG2 on the 2 bpp tiles at $2000
    lda #(VRAM_OBJ >> 13)
    sta $2101
    lda #$13
    sta $212C
    stz $212D
    stz $2130
    lda #$20
    sta $2131           ; add: the backdrop
    stz $4310
    lda #$32
    sta $4311
    ldx #.loword(gradient)
    stx $4312
    lda #^gradient
    sta $4314
    lda #$02
    sta $420C
    rep #$20
.a16
    rts

bp_frame:
    inc BP_SCROLL       ; BG1 right
    dec BP_SCROLL+4     ; BG2 left and down
    inc BP_SCROLL+6
    rts

.segment "RODATA"
gradient:
    LINE_BYTES $80 | ((i / 8) & 31)

BENCH_VECTORS "QUOX BENCH MODE 5"
