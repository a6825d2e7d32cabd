; tests/sfc/progs/music.s - music for the sound tests and the benchmark:
; uploads a program that plays all eight voices with ADSR envelopes and the
; echo (voice 7 on the noise source), and changes one voice's note and keys
; it on again every 16 ticks of timer 0 (125 ticks a second), showing the
; note number on port 2. The 65816 then waits for NMIs, counted in the word
; at $0030.
.include "sfc.inc"
.include "spc.inc"

.segment "CODE"
reset:
    NATIVE_START
    stz $30
    sep #$20
.a8
    ldx #.loword(blocks)
    jsr spc_upload
    lda #$80
    sta $4200           ; NMI on
idle:
    wai
    bra idle

COUNTING_NMI

halt:
    stp

SPC_UPLOAD_ROUTINE

.segment "RODATA"
; Sound RAM $0800: the directory and two looping samples, a soft triangle
; and a square.
blocks:
    .word $0800, samples_end - samples
samples:
    .word SPC_AT($0800, samples, soft), SPC_AT($0800, samples, soft)
    .word SPC_AT($0800, samples, hard), SPC_AT($0800, samples, hard)
soft:
    .byte $B0, $02, $45, $67, $77, $77, $65, $42, $00
    .byte $B3, $0E, $CB, $A9, $99, $99, $AB, $CE, $00
hard:
    .byte $A0, $77, $77, $77, $77, $77, $77, $77, $77
    .byte $A3, $99, $99, $99, $99, $99, $99, $99, $99
samples_end:

; Sound RAM $0200: the program.
    .word $0200, code_end - code
code:
    DSP $5D, $08        ; DIR $0800
    DSP $0C, $60        ; MVOL
    DSP $1C, $60
    DSP $2C, $28        ; EVOL
    DSP $3C, $28
    DSP $0D, $50        ; EFB
    DSP $7D, $03        ; EDL: 4/60 s
    DSP $0F, $40        ; FIR
    DSP $1F, $20
    DSP $2F, $10
    DSP $6C, $1C        ; FLG: the noise rate
    DSP $3D, $80        ; NON: voice 7
    DSP $4D, $FF        ; EON: every voice
    .repeat 8, V
    DSP V * 16 + 0, $20 + V * 12
    DSP V * 16 + 1, $74 - V * 12
    DSP V * 16 + 2, $00
    DSP V * 16 + 3, $04 + V
    DSP V * 16 + 4, V & 1
    DSP V * 16 + 5, $CF  ; ADSR: attack 15, decay 4
    DSP V * 16 + 6, $8A  ; sustain level 4, rate 10
    .endrep
    DSP $4C, $FF        ; KON every voice
    .byte $8F, $40, $FA ; mov $fa,#$40      timer 0: 8000 / 64 ticks a second
    .byte $8F, $81, $F1 ; mov $f1,#$81      start it, boot image kept
    .byte $CD, $00      ; mov x,#0          the note
    .byte $8F, $00, $10 ; mov $10,#0        ticks since the last note
tick:
    .byte $E4, $FD      ; mov a,$fd
    SPC_BRANCH $F0, tick
    .byte $60           ; clrc
    .byte $84, $10      ; adc a,$10
    .byte $C4, $10      ; mov $10,a
    .byte $68, $10      ; cmp a,#16
    SPC_BRANCH $90, tick
    .byte $8F, $00, $10 ; mov $10,#0
    .byte $7D           ; mov a,x
    .byte $28, $07      ; and a,#7
    .byte $9F           ; xcn a             the voice's registers
    .byte $08, $03      ; or a,#3           its pitch, high byte
    .byte $C4, $F2      ; mov $f2,a
    .byte $F5           ; mov a,!notes+x
    .word SPC_AT($0200, code, notes)
    .byte $C4, $F3      ; mov $f3,a
    .byte $7D           ; mov a,x
    .byte $28, $07      ; and a,#7
    .byte $FD           ; mov y,a
    .byte $8F, $4C, $F2 ; mov $f2,#$4c
    .byte $F6           ; mov a,!bits+y
    .word SPC_AT($0200, code, bits)
    .byte $C4, $F3      ; mov $f3,a         key the voice on again
    .byte $3D           ; inc x
    .byte $7D           ; mov a,x
    .byte $28, $0F      ; and a,#15
    .byte $5D           ; mov x,a
    .byte $C4, $F6      ; mov $f6,a
    SPC_BRANCH $2F, tick
notes:
    .byte $08, $0A, $0C, $10, $06, $09, $0B, $0D, $08, $0C, $0E, $05, $07, $0A, $0F, $09
bits:
    .byte $01, $02, $04, $08, $10, $20, $40, $80
code_end:
    .word $0200, 0

CART_HEADER "QUOX MUSIC"
CART_VECTORS nmi, halt, reset
