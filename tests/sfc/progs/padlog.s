; tests/sfc/progs/padlog.s - logs the pads at every NMI. Frame n (counted
; in the word at $0000 from reset, wrapping at 256) stores the 16 serial bits
; of port 1 at $0400 + 2n and of port 2 at $0800 + 2n (the first bit read
; in bit 15), and the automatic-read word $4218/$4219 at $0C00 + 2n.
.include "sfc.inc"

.segment "CODE"
reset:
    NATIVE_START
    ldx #$0000
clear:
    stz $0400,x
    stz $0800,x
    stz $0C00,x
    inx
    inx
    cpx #$0200
    bne clear
    stz $00
    sep #$20
.a8
    lda #$80
    sta $4200           ; NMI on
idle:
    wai
    bra idle

nmi:
    rep #$30
.a16
.i16
    pha
    phx
    phy
    sep #$20
.a8
    lda $4210
    lda #$01
    sta $4016
    stz $4016
    rep #$20
.a16
    stz $02
    stz $04
    ldy #16
bits:
    sep #$20
.a8
    lda $4016
    lsr a
    rep #$20
.a16
    rol $02
    sep #$20
.a8
    lda $4017
    lsr a
    rep #$20
.a16
    rol $04
    dey
    bne bits
    lda $00
    asl a
    tax
    lda $02
    sta $0400,x
    lda $04
    sta $0800,x
    lda $4218
    sta $0C00,x
    lda $00
    inc a
    and #$00FF
    sta $00
    ply
    plx
    pla
    rti

halt:
    stp

CART_HEADER "QUOX PAD LOG"
CART_VECTORS nmi, halt, reset
