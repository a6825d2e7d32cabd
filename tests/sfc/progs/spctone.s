; tests/sfc/progs/spctone.s - uploads a sound program through the ports and
; talks to it. The program plays a square wave on voice 0 (pitch $0800:
; 16050 samples a second, 32 to a period, 501.6 Hz), shows $5A on port 2,
; waits for the end of a one-shot sample on voice 1 (ENDX), shows $E0 on
; port 3 and then answers every value in port 1 with that value plus one.
; Here the byte at $0010 counts the stages (1 uploaded, 2 greeted, 3 every
; answer came), $0020-$0023 hold the answers to `asks`, $0012 what port 3
; showed then, and the word at $0030 counts NMIs ($0014 its value at stage 3).
; Before all that, in the first line: $0016 the V counter and $0017 port 0
; as the very first read finds them, $0018 the V counter when port 0 first
; shows $AA.
.include "sfc.inc"
.include "spc.inc"

.segment "CODE"
reset:
    NATIVE_START
    stz $30
    sep #$20
.a8
    lda $2137           ; latch the counters
    lda $213D
    sta $16
    lda $213D
    lda $2140
    sta $17
first:
    lda $2140
    cmp #$AA
    bne first
    lda $2137
    lda $213D
    sta $18
    lda $213D
    stz $10
    lda #$80
    sta $4200           ; NMI on
    ldx #.loword(blocks)
    jsr spc_upload
    lda #$01
    sta $10
    lda #$5A
hello:
    cmp $2142
    bne hello
    lda #$02
    sta $10
    ldx #$0000
ask:
    lda asks,x
    sta $2141
    inc a
answer:
    cmp $2141
    bne answer
    sta $20,x
    inx
    cpx #$0004
    bne ask
    lda $2143
    sta $12
    lda $30
    sta $14
    lda #$03
    sta $10
idle:
    bra idle

COUNTING_NMI

halt:
    stp

SPC_UPLOAD_ROUTINE

.segment "RODATA"
asks:
    .byte $07, $20, $FF, $80

; Sound RAM $0300: the directory, a looping square and a one-shot sample
; of 30 quiet blocks.
blocks:
    .word $0300, samples_end - samples
samples:
    .word SPC_AT($0300, samples, square), SPC_AT($0300, samples, square)
    .word SPC_AT($0300, samples, oneshot), SPC_AT($0300, samples, oneshot)
square:
    .byte $A0, $77, $77, $77, $77, $77, $77, $77, $77   ; +7168, shift 10
    .byte $A3, $99, $99, $99, $99, $99, $99, $99, $99   ; -7168, end and loop
oneshot:
    .repeat 29
    .byte $90, $11, $11, $11, $11, $11, $11, $11, $11
    .endrep
    .byte $91, $11, $11, $11, $11, $11, $11, $11, $11   ; end
samples_end:

; Sound RAM $0200: the program.
    .word $0200, code_end - code
code:
    DSP $5D, $03        ; DIR $0300
    DSP $0C, $7F        ; MVOL
    DSP $1C, $7F
    DSP $00, $7F        ; voice 0: full volume, pitch $0800, square, GAIN $7F
    DSP $01, $7F
    DSP $02, $00
    DSP $03, $08
    DSP $04, $00
    DSP $05, $00
    DSP $07, $7F
    DSP $10, $08        ; voice 1: faint, pitch $0400, the one-shot sample
    DSP $11, $08
    DSP $12, $00
    DSP $13, $04
    DSP $14, $01
    DSP $15, $00
    DSP $17, $7F
    DSP $4C, $03        ; KON voices 0 and 1
    .byte $8F, $5A, $F6 ; mov $f6,#$5a
wait_end:
    .byte $8F, $7C, $F2 ; mov $f2,#$7c
    .byte $E4, $F3      ; mov a,$f3        ENDX, cleared by the read
    .byte $28, $02      ; and a,#$02
    SPC_BRANCH $F0, wait_end
    .byte $8F, $E0, $F7 ; mov $f7,#$e0
reply:
    .byte $E4, $F5      ; mov a,$f5
    .byte $BC           ; inc a
    .byte $C4, $F5      ; mov $f5,a
    SPC_BRANCH $2F, reply
code_end:
    .word $0200, 0

CART_HEADER "QUOX SPC TONE"
CART_VECTORS nmi, halt, reset
