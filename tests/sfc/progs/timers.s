; tests/sfc/progs/timers.s - counts NMIs in the word at $0020 and timer IRQs
; in the word at $0022. At reset it takes NMITIMEN from $0010, VTIME from
; $0012 and HTIME from $0014 (the test puts them there before the first
; instruction), then waits for interrupts with I clear.
.include "sfc.inc"

.segment "CODE"
reset:
    NATIVE_START
    stz $20
    stz $22
    lda $12
    sta $4209           ; VTIME
    lda $14
    sta $4207           ; HTIME
    sep #$20
.a8
    lda $10
    sta $4200
    cli
idle:
    wai
    bra idle

nmi:
    rep #$20
.a16
    inc $20
    sep #$20
.a8
    bit $4210
    rti

irq:
    rep #$20
.a16
    inc $22
    sep #$20
.a8
    bit $4211           ; acknowledge
    rti

halt:
    stp

CART_HEADER "QUOX TIMERS"
CART_VECTORS nmi, irq, reset
