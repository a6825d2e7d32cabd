; tests/sfc/progs/busy.s - keeps the 65816 busy for the benchmark: 16-bit
; sums over a 4 KB table with long and direct-page addressing, calls, a
; block move, decimal arithmetic, the hardware multiplier; at every NMI a
; general DMA of 2 KB into VRAM; an HDMA channel fades INIDISP down the
; picture. The word at $0030 counts frames, $0010 holds the running sum.
.include "sfc.inc"

.segment "CODE"
reset:
    NATIVE_START
    ldx #$0000
fill:
    txa
    eor #$5A5A
    sta $7E2000,x
    inx
    inx
    cpx #$1000
    bne fill
    sep #$20
.a8
    stz $4310           ; HDMA channel 1: one register, direct table
    lda #$00
    sta $4311           ; INIDISP
    rep #$20
.a16
    lda #.loword(fade)
    sta $4312
    sep #$20
.a8
    lda #^fade
    sta $4314
    lda #$02
    sta $420C
    lda #$81
    sta $4200           ; NMI and automatic pad reading
main:
    rep #$30
.a16
.i16
    ldx #$0000
    lda #$0000
sum:
    clc
    adc $7E2000,x
    eor $10
    sta $10
    inx
    inx
    cpx #$1000
    bne sum
    jsr work
    lda #$01FF
    ldx #$2000
    ldy #$2000
    mvn $7F, $7E
    phk
    plb
    sep #$28            ; 8-bit A, decimal
.a8
    lda $20
    clc
    adc #$01
    sta $20
    cld
    lda $10
    sta $4202
    lda $11
    sta $4203
    lda $4216
    sta $22
    bra main

.a16
.i16
work:
    phd
    pea $0100
    pld
    ldy #$0040
loop:
    lda $00,y
    asl a
    rol $02
    sta [$04],y
    dey
    bne loop
    pld
    rts

nmi:
    rep #$30
.a16
.i16
    pha
    phx
    sep #$20
.a8
    lda $4210
    lda #$80
    sta $2115           ; VMAIN: step after the high byte
    stz $2116
    stz $2117
    lda #$01
    sta $4300           ; channel 0: two registers, A to B
    lda #$18
    sta $4301           ; VMDATAL
    rep #$20
.a16
    lda #$2000
    sta $4302
    lda #$0800
    sta $4305
    sep #$20
.a8
    lda #$7E
    sta $4304
    lda #$01
    sta $420B
    rep #$30
.a16
.i16
    inc $30
    plx
    pla
    rti

halt:
    stp

.segment "RODATA"
fade:
    .byte 28, $0F, 28, $0E, 28, $0D, 28, $0C, 28, $0B, 28, $0A, 28, $09, 28, $08, 0

CART_HEADER "QUOX BUSY"
CART_VECTORS nmi, halt, reset
