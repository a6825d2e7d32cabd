; tests/sfc/progs/picture_player.s - plays a picture scene that the tests put
; in the banks after this one: a list of register writes and DMA blocks run
; once with the display off, then a second list run in every vertical blank
; (what the scene's registers hold when a frame starts). Changes during the
; picture come from HDMA channels that the first list sets up.
;
; Bank $01 from $8000 (SCRIPT), little-endian:
;   +0  u16  offset from SCRIPT of the set-up list
;   +2  u16  offset from SCRIPT of the vertical-blank list
; A list is a run of entries, ended by a 0 byte:
;   $01 u16 address, u8 value             a byte written to a bank-0 register
;   $02 u8 DMAP, u8 BBAD, u24 source, u16 count (0: 65536)
;                                         a general DMA on channel 7
.include "sfc.inc"

SCRIPT = $018000

.segment "CODE"
reset:
    NATIVE_START
    sep #$20
.a8
    lda #$80
    sta $2100           ; display off until the scene says otherwise
    stz $4200
    rep #$20
.a16
    lda f:SCRIPT
    tax
    jsr run_list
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
    rep #$20
.a16
    lda f:SCRIPT+2
    tax
    jsr run_list
    rep #$30
    ply
    plx
    pla
    rti

; Runs the list at SCRIPT + X (16-bit X, data bank 0).
.a16
.i16
run_list:
    sep #$20
.a8
next:
    lda f:SCRIPT,x
    inx
    cmp #$01
    beq write
    cmp #$02
    beq dma
    rts
write:
    rep #$20
.a16
    lda f:SCRIPT,x
    tay
    sep #$20
.a8
    lda f:SCRIPT+2,x
    sta a:$0000,y
    inx
    inx
    inx
    bra next
dma:
    lda f:SCRIPT,x
    sta $4370
    lda f:SCRIPT+1,x
    sta $4371
    lda f:SCRIPT+4,x
    sta $4374
    rep #$20
.a16
    lda f:SCRIPT+2,x
    sta $4372
    lda f:SCRIPT+5,x
    sta $4375
    txa
    clc
    adc #$0007
    tax
    sep #$20
.a8
    lda #$80
    sta $420B
    bra next

halt:
    stp

CART_HEADER "QUOX PICTURE PLAYER"
CART_VECTORS nmi, halt, reset
