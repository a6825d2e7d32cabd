; tests/sfc/progs/dma.s - general DMA into VRAM, CGRAM and OAM and back
; into work RAM through the read ports, then two HDMA channels on every
; line: a direct one writing M7B ($211C) and an indirect one writing a byte
; into the WRAM port ($2180, reset to $7E:8000 at every NMI). An H timer IRQ
; on every line stores the mode-7 product ($2134-$2135) at $1000 + 2 x the
; V counter. Read back: VRAM words $1000-$11FF at $7E:4000, CGRAM at
; $7E:5000, OAM at $7E:6000. The word at $0030 counts NMIs.
.include "sfc.inc"

.segment "CODE"
reset:
    NATIVE_START
    stz $30
    sep #$20
.a8
    lda #$80
    sta $2100           ; forced blank
    sta $2115           ; VMAIN: step after the high byte

    ldx #$1000          ; VRAM: 1024 bytes, mode 1 to $2118/$2119
    stx $2116
    lda #$01
    ldy #$1800
    ldx #.loword(vram_data)
    jsr dma_to
    ldx #1024
    jsr dma_go

    stz $2121           ; CGRAM: 512 bytes to $2122
    lda #$00
    ldy #$2200
    ldx #.loword(cgram_data)
    jsr dma_to
    ldx #512
    jsr dma_go

    stz $2102           ; OAM: 544 bytes to $2104
    stz $2103
    lda #$00
    ldy #$0400
    ldx #.loword(oam_data)
    jsr dma_to
    ldx #544
    jsr dma_go

    ldx #$1000          ; and back: VRAM from $2139/$213A
    stx $2116
    lda #$81
    ldy #$3900
    ldx #$4000
    jsr dma_from
    ldx #1024
    jsr dma_go
    stz $2121           ; CGRAM from $213B
    lda #$80
    ldy #$3B00
    ldx #$5000
    jsr dma_from
    ldx #512
    jsr dma_go
    stz $2102           ; OAM from $2138
    stz $2103
    lda #$80
    ldy #$3800
    ldx #$6000
    jsr dma_from
    ldx #544
    jsr dma_go

    lda #$01            ; M7A = $0101
    sta $211B
    sta $211B
    lda #$02            ; HDMA 1: direct, two writes to M7B
    sta $4310
    lda #$1C
    sta $4311
    ldx #.loword(m7_table)
    stx $4312
    lda #^m7_table
    sta $4314
    lda #$40            ; HDMA 2: indirect, one write to WMDATA
    sta $4320
    lda #$80
    sta $4321
    ldx #.loword(wram_table)
    stx $4322
    lda #^wram_table
    sta $4324
    lda #^line_bytes
    sta $4327
    lda #$06
    sta $420C
    jsr wram_port
    ldx #$0100          ; HTIME inside the line
    stx $4207
    lda #$90            ; NMI and the H timer
    sta $4200
    cli
idle:
    wai
    bra idle

; Channel 0 from A-bus bank 0 (X: address) to the B-bus register in Y's
; high byte, DMAP in A.
dma_to:
    sty $4300           ; Y's high byte into $4301, then DMAP over its low byte
    sta $4300
    stx $4302
    stz $4304
    rts

; Channel 0 from the B-bus register in Y's high byte into bank $7E at X.
dma_from:
    sty $4300
    sta $4300
    stx $4302
    lda #$7E
    sta $4304
    rts

; X bytes on channel 0.
dma_go:
    stx $4305
    lda #$01
    sta $420B
    rts

wram_port:
    stz $2181
    lda #$80
    sta $2182
    stz $2183
    rts

nmi:
    rep #$30
.a16
.i16
    pha
    phx
    sep #$20
.a8
    bit $4210
    jsr wram_port
    rep #$30
.a16
    inc $30
    plx
    pla
    rti

irq:
    rep #$30
.a16
.i16
    pha
    phx
    sep #$20
.a8
    lda $4211           ; acknowledge
    lda $2137           ; latch the counters
    lda $213D           ; V: low byte, then bit 8
    xba
    lda $213D
    and #$01
    xba
    rep #$20
.a16
    asl a
    tax
    lda $2134
    sta a:$1000,x
    plx
    pla
    rti

halt:
    stp

.segment "RODATA"
vram_data:
    .repeat 1024, I
    .byte <(I * 7 + 3)
    .endrep
cgram_data:
    .repeat 512, I
    .byte (I * 37 + 11) & ($FF - (I & 1) * $80)
    .endrep
oam_data:
    .repeat 544, I
    .byte <(I * 13 + 5)
    .endrep
; 224 lines of M7B, $00 then (line x 5 + 1) AND $7F.
m7_table:
    .byte $80 | 112
    .repeat 112, L
    .byte $00, (L * 5 + 1) & $7F
    .endrep
    .byte $80 | 112
    .repeat 112, L
    .byte $00, ((L + 112) * 5 + 1) & $7F
    .endrep
    .byte 0
wram_table:
    .byte $80 | 112
    .word .loword(line_bytes)
    .byte $80 | 112
    .word .loword(line_bytes + 112)
    .byte 0
line_bytes:
    .repeat 224, L
    .byte <(L * 3) ^ $5A
    .endrep

CART_HEADER "QUOX DMA"
CART_VECTORS nmi, irq, reset
