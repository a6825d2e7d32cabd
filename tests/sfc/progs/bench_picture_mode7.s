; tests/sfc/progs/bench_picture_mode7.s - benchmark: a mode-7 floor in
; perspective, turned by 30 degrees, whose matrix HDMA rewrites on every
; line (A, B, C and D on channels 1-4), scrolling across a 1024 x 1024 map
; of random tiles, with 60 sprites over it. The sound program plays all the
; while.
.include "bench_picture.inc"

BENCH_MAIN

.segment "CODE"
.a16
.i16
bp_setup:
    sep #$20
.a8
    stz $2115           ; the map: low bytes, a step after each
    stz $2116
    stz $2117
    rep #$20
.a16
    ldx #$4000
:   jsr bp_rand
    sep #$20
.a8
    sta $2118
    rep #$20
.a16
    dex
    bne :-
    ; the characters: high bytes, shape (t AND 7) in colour t, on a ground
    ; of colour t XOR $80
    lda #$0000
    jsr bp_vram_at
    stz BP_COUNT        ; the tile
@tile:
    lda #$0000
    sta BP_ROW          ; the row
@row:
    lda BP_COUNT
    and #$0007
    asl a
    asl a
    asl a
    asl a
    clc
    adc BP_ROW
    adc BP_ROW
    tax
    lda f:bp_shapes,x
    sta BP_MASKS        ; the row's shape, bit 7 first
    ldy #$0008
@pixel:
    sep #$20
.a8
    lda BP_COUNT
    asl BP_MASKS
    bcs :+
    eor #$80
:   sta $2119
    rep #$20
.a16
    dey
    bne @pixel
    inc BP_ROW
    lda BP_ROW
    cmp #$0008
    bne @row
    inc BP_COUNT
    lda BP_COUNT
    cmp #$0100
    bne @tile
    jsr bp_obj_tiles
    sep #$20
.a8
    lda #$07
    sta $2105
    stz $211A           ; the map repeats
    lda #$80            ; the centre: map point (128, 384)
    sta $211F
    stz $211F
    sta $2120
    lda #$01
    sta $2120
    lda #(VRAM_OBJ >> 13)
    sta $2101
    lda #$11
    sta $212C
    stz $212D
    stz $2131
    ldx #$0000
@channel:
    lda #$02            ; one register written twice
    sta $4310,x
    txa
    lsr a
    lsr a
    lsr a
    lsr a
    clc
    adc #$1B            ; M7A, M7B, M7C, M7D
    sta $4311,x
    rep #$20
.a16
    lda f:tables,x
    sta $4312,x
    sep #$20
.a8
    lda #^m7a
    sta $4314,x
    rep #$20
.a16
    txa
    clc
    adc #$0010
    tax
    sep #$20
.a8
    cpx #$0040
    bne @channel
    lda #$1E
    sta $420C
    rep #$20
.a16
    lda #$0000
    sta BP_SCROLL
    lda #$0100
    sta BP_SCROLL+2
    rts

; The view moves across the map.
bp_frame:
    inc BP_SCROLL
    dec BP_SCROLL+2
    dec BP_SCROLL+2
    rts

.segment "RODATA"
; The table of channel 1 + k at tables + 16k.
tables:
    .word .loword(m7a), 0, 0, 0, 0, 0, 0, 0
    .word .loword(m7b), 0, 0, 0, 0, 0, 0, 0
    .word .loword(m7c), 0, 0, 0, 0, 0, 0, 0
    .word .loword(m7d), 0, 0, 0, 0, 0, 0, 0

; 224 lines of one matrix entry in repeat mode: line i of the floor is
; scaled by scale = 256 x 96 / (i + 32); cos 30 = 222 / 256, sin 30 = 1/2.
.macro M7_LINES expr
.repeat 2, half
    .byte $80 | 112
    .repeat 112, j
        scale .set 256 * 96 / (half * 112 + j + 32)
        .word (expr) & $FFFF
    .endrepeat
.endrepeat
    .byte 0
.endmacro
m7a:
    M7_LINES scale * 222 / 256
m7b:
    M7_LINES scale / 2
m7c:
    M7_LINES $10000 - scale / 2
m7d:
    M7_LINES scale * 222 / 256

BENCH_VECTORS "QUOX BENCH MODE 7"
