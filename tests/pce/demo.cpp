// tests/pce/demo.cpp - the demo cards the benchmark runs (32 KB each). They
// scroll a 64x32 tile map with a split at a raster interrupt, move 64 sprites
// of 16 and 32 pixels, animate a tile, count timer interrupts, and keep the
// CPU busy in a loop over RAM between them. The wide one shows 352 pixels,
// changes the background colour at the split and plays six PSG channels (a
// tune on two, a chord, a fading voice and noise). tests/data/pce_demo.pce and
// pce_wide.pce hold the same bytes for the end-to-end tests and the benchmark.
#include <algorithm>
#include <cmath>
#include <vector>

#include "pce/pcetest.h"
#include "support/cpu_loop.h"

namespace {

// Zero page.
constexpr uint32_t kFrame = 0x00, kStatus = 0x01, kTicks = 0x02, kLoops = 0x03;
// RAM: the sprite table built each frame.
constexpr uint32_t kSatRam = 0x2200;
// Bank 1 at $4000: palette, tiles, sprite patterns.
constexpr uint32_t kPalette = 0x4000, kTiles = 0x4400, kSprites = 0x4600, kWaves = 0x4800;

std::vector<uint8_t> palette_data() {
    std::vector<uint8_t> d;
    for (uint32_t i = 0; i < 512; i++) {
        uint32_t g = (i >> 1) & 7, r = (i * 3) & 7, b = (i >> 4) & 7;
        uint32_t grb = g << 6 | r << 3 | b;
        d.push_back(uint8_t(grb));
        d.push_back(uint8_t(grb >> 8));
    }
    return d;
}

// 16 tiles: diagonal bands of colours 1-15 with transparent gaps.
std::vector<uint8_t> tile_data() {
    std::vector<uint8_t> d(16 * 32);
    for (uint32_t t = 0; t < 16; t++)
        for (uint32_t r = 0; r < 8; r++) {
            uint32_t planes[4] = {};
            for (uint32_t x = 0; x < 8; x++) {
                uint32_t c = (x + r + t) % 18;
                c = c > 15 ? 0 : c;
                for (uint32_t p = 0; p < 4; p++)
                    if (c >> p & 1) planes[p] |= 0x80 >> x;
            }
            uint8_t* w = &d[t * 32];
            w[2 * r] = uint8_t(planes[0]);
            w[2 * r + 1] = uint8_t(planes[1]);
            w[16 + 2 * r] = uint8_t(planes[2]);
            w[16 + 2 * r + 1] = uint8_t(planes[3]);
        }
    return d;
}

// Four 16x16 patterns forming a 32x32 ring; a 16-pixel sprite shows the first.
std::vector<uint8_t> sprite_data() {
    std::vector<uint8_t> d(4 * 128);
    for (uint32_t cell = 0; cell < 4; cell++)
        for (uint32_t row = 0; row < 16; row++) {
            uint32_t planes[4] = {};
            for (uint32_t x = 0; x < 16; x++) {
                double dx = double(16 * (cell & 1) + x) - 15.5, dy = double(16 * (cell >> 1) + row) - 15.5;
                uint32_t dist = uint32_t(std::sqrt(dx * dx + dy * dy));
                uint32_t c = dist < 16 ? 15 - dist : 0;
                for (uint32_t p = 0; p < 4; p++)
                    if (c >> p & 1) planes[p] |= 0x8000 >> x;
            }
            for (uint32_t p = 0; p < 4; p++) {
                d[cell * 128 + p * 32 + 2 * row] = uint8_t(planes[p]);
                d[cell * 128 + p * 32 + 2 * row + 1] = uint8_t(planes[p] >> 8);
            }
        }
    return d;
}

void set_mawr(HuCard& c, uint32_t addr) {
    c.vdc(0, addr);
    c.op(0x03, 2);   // ST0 #2: the data port
}

// Reset: interrupts off, high speed, binary arithmetic, the stack, RAM at $2000.
void start(HuCard& c) {
    c.label("reset");
    c.sei();
    c.op(0xD4);                         // CSH
    c.op(0xD8);                         // CLD
    c.ldx(0xFF), c.op(0x9A);            // TXS
    c.lda(0xF8), c.tam(0x02);           // RAM at $2000
}

// What the wide card adds to the demo.
struct Shape {
    bool wide = false;
};

// Background colours of the wide card above and below the split.
constexpr uint32_t kTopColour = 0x049, kSplitColour = 0x0C2;

// A 32-sample waveform of each channel (samples 0..31), a chord to hold on
// channels 2 and 3, and two tunes of 16 notes for channels 0 and 1
// (frequency dividers: lower is higher).
std::vector<uint8_t> wave_data() {
    std::vector<uint8_t> d;
    for (uint32_t ch = 0; ch < 6; ch++)
        for (uint32_t i = 0; i < 32; i++) {
            uint32_t s = 0;
            switch (ch) {
            case 0: s = i < 16 ? 4 : 27; break;                           // square
            case 1: s = i < 16 ? 2 * i : 62 - 2 * i; break;               // triangle
            case 2: s = i; break;                                         // saw
            case 3: s = i < 8 ? 28 : 6; break;                            // narrow pulse
            case 4: s = uint32_t(15.5 + 15.5 * std::sin(i * 3.14159265 / 16)); break;   // sine
            default: s = (i * 7) & 31; break;
            }
            d.push_back(uint8_t(std::min<uint32_t>(s, 31)));
        }
    return d;
}

constexpr uint16_t kTune[16] = {0x1AB, 0x17C, 0x153, 0x140, 0x11D, 0x0FE, 0x0E2, 0x0D5,
                                0x0E2, 0x0FE, 0x11D, 0x140, 0x153, 0x17C, 0x1AB, 0x1C4};
constexpr uint16_t kBass[16] = {0x6AE, 0x6AE, 0x5F2, 0x5F2, 0x54D, 0x54D, 0x4FF, 0x4FF,
                                0x474, 0x474, 0x4FF, 0x4FF, 0x54D, 0x54D, 0x5F2, 0x5F2};

// Channel c: its waveform from `waves`, its divider, balance and control.
void psg_channel(HuCard& c, uint32_t ch, uint32_t waves, uint32_t divider, uint32_t balance, uint32_t control) {
    const std::string loop = c.fresh("wave");
    c.lda(ch), c.sta(0x0800);
    c.stz(0x0804);                                   // off while its samples go in
    c.ldx(0);
    c.label(loop);
    c.op16(0xBD, waves + 32 * ch);                   // LDA waves,X
    c.sta(0x0806);
    c.op(0xE8), c.op(0xE0, 32), c.bne(loop);         // INX, CPX #32
    c.lda(divider & 0xFF), c.sta(0x0802);
    c.lda(divider >> 8), c.sta(0x0803);
    c.lda(balance), c.sta(0x0805);
    c.lda(control), c.sta(0x0804);
}

void build(HuCard& c, const Shape& shape = {}) {
    start(c);
    c.lda(0x01), c.tam(0x04);           // bank 1 at $4000
    c.vdc(5, 0x0000);
    c.vdc(9, 0x0010);                   // 64x32 map
    c.standard_display();
    if (shape.wide) {
        c.vdc(11, 0x052B);              // 44 tiles: 352 pixels
        psg_channel(c, 0, kWaves, kTune[0], 0xFA, 0x9C);
        psg_channel(c, 1, kWaves, kBass[0], 0xAF, 0x9A);
        psg_channel(c, 2, kWaves, 0x1C4, 0xDD, 0x90);
        psg_channel(c, 3, kWaves, 0x153, 0xDD, 0x8E);
        psg_channel(c, 4, kWaves, 0x0AA, 0xFF, 0x9F);
        psg_channel(c, 5, kWaves, 0x0FE, 0x9F, 0x88);
        c.lda(0x9A), c.sta(0x0807);     // channel 5 plays noise
        c.lda(0xEE), c.sta(0x0801);     // main balance
    }
    c.vdc(7, 0), c.vdc(8, 0);
    c.stz(0x0402), c.stz(0x0403);
    c.block(0xE3, kPalette, 0x0404, 1024);          // TIA to the colour port
    set_mawr(c, 0x1000);
    c.block(0xE3, kTiles, 0x0002, 512);             // tiles 256-271
    set_mawr(c, 0x4000);
    c.block(0xE3, kSprites, 0x0002, 512);           // sprite patterns 256-259

    // Map: tile 256 + (i & 15), palette from bits 4-7 of i.
    set_mawr(c, 0x0000);
    c.ldy(0), c.ldx(0);
    c.label("bat");
    c.op(0x8A), c.op(0x29, 0x0F), c.sta(0x0002);    // TXA, AND #$0F
    c.op(0x8A), c.op(0x29, 0xF0), c.op(0x09, 0x01), c.sta(0x0003);
    c.op(0xE8), c.bne("bat");                        // INX
    c.op(0xC8), c.op(0xC0, 8), c.bne("bat");         // INY, CPY #8

    c.op(0x64, kFrame), c.op(0x64, kTicks), c.op(0x64, kLoops);
    c.vdc(6, 64 + 112);                              // raster interrupt at line 112
    c.vdc(5, 0x00CC);                                // background, sprites, vblank and raster interrupts
    c.lda(10), c.sta(0x0C00), c.lda(1), c.sta(0x0C01);  // timer: every 11 counts
    c.lda(0x01), c.sta(0x1402);                      // IRQ2 masked
    c.cli();

    // The busy loop over a page of RAM.
    c.label("main");
    c.ldx(0);
    c.label("busy");
    c.op16(0xBD, 0x2100);                            // LDA $2100,X
    c.op(0x18), c.op(0x65, kFrame);                  // CLC, ADC frame
    c.op(0x49, 0x5A);                                // EOR #$5A
    c.op16(0x9D, 0x2100);                            // STA $2100,X
    c.op(0xE8), c.bne("busy");
    c.op(0xE6, kLoops);                              // INC loops
    c.bra("main");

    // IRQ1: vertical blank and raster.
    c.label("irq1");
    c.op(0x48), c.op(0xDA), c.op(0x5A);              // PHA PHX PHY
    c.op16(0xAD, 0x0000), c.sta_zp(kStatus);         // status read acknowledges
    c.bit_branch(0xDF, kStatus, "vblank");           // BBS5
    c.jmp("no_vblank");
    c.label("vblank");
    c.op(0xE6, kFrame);
    c.op(0x03, 7), c.lda_zp(kFrame), c.sta(0x0002), c.stz(0x0003);               // BXR = frame
    c.op(0x03, 8), c.lda_zp(kFrame), c.op(0x4A), c.sta(0x0002), c.stz(0x0003);   // BYR = frame / 2
    if (shape.wide) {
        c.colour(0, kTopColour);
        // A note every eight frames on channels 0 and 1; channel 4 fades
        // over 16 frames and starts again.
        const std::string same = c.fresh("same_note");
        c.lda_zp(kFrame), c.op(0x29, 7), c.bne(same);
        c.lda_zp(kFrame), c.op(0x4A), c.op(0x4A), c.op(0x4A), c.op(0x29, 15), c.op(0xA8);   // LSR x3, AND, TAY
        c.stz(0x0800);
        c.op_label(0xB9, "tune_lo"), c.sta(0x0802), c.op_label(0xB9, "tune_hi"), c.sta(0x0803);
        c.lda(1), c.sta(0x0800);
        c.op_label(0xB9, "bass_lo"), c.sta(0x0802), c.op_label(0xB9, "bass_hi"), c.sta(0x0803);
        c.label(same);
        c.lda(4), c.sta(0x0800);
        c.lda_zp(kFrame), c.op(0x29, 15), c.op(0x49, 0x9F), c.sta(0x0804);   // AND #15, EOR: on, 31 down to 16
    }

    // Sprite table in RAM, then into VRAM at $7F00 and the SATB transfer.
    c.ldx(0), c.ldy(0);
    c.label("spr");
    c.op_label(0xB9, "base_y");                      // LDA base_y,Y
    c.op(0x18), c.op(0x65, kFrame), c.op(0x29, 0x7F), c.op(0x18), c.op(0x69, 72);
    c.op16(0x9D, kSatRam + 0), c.op16(0x9E, kSatRam + 1);
    c.op_label(0xB9, "base_x");
    c.op(0x18), c.op(0x65, kFrame), c.op(0x18);
    if (shape.wide) c.op_label(0x79, "x_add");       // ADC x_add,Y: spread over 352 pixels
    else c.op(0x69, 32);
    c.op16(0x9D, kSatRam + 2), c.lda(0), c.op(0x69, 0), c.op16(0x9D, kSatRam + 3);
    c.op16(0x9E, kSatRam + 4), c.lda(0x02), c.op16(0x9D, kSatRam + 5);   // pattern 256
    c.op_label(0xB9, "attr_lo"), c.op16(0x9D, kSatRam + 6);
    c.op_label(0xB9, "attr_hi"), c.op16(0x9D, kSatRam + 7);
    c.op(0x8A), c.op(0x18), c.op(0x69, 8), c.op(0xAA);                   // X += 8
    c.op(0xC8), c.op(0xC0, 64), c.bne("spr");
    set_mawr(c, 0x7F00);
    c.block(0xE3, kSatRam, 0x0002, 512);
    c.vdc(19, 0x7F00);

    // One tile a frame is written again, shifted by a row.
    c.op(0x03, 0), c.lda_zp(kFrame), c.op(0x29, 0x0F), c.op(0x0A), c.op(0x0A), c.op(0x0A), c.op(0x0A);
    c.sta(0x0002), c.lda(0x10), c.sta(0x0003);       // MAWR = $1000 + 16 x (frame & 15)
    c.op(0x03, 2);
    c.block(0xE3, kTiles + 2, 0x0002, 32);

    c.label("no_vblank");
    c.bit_branch(0x2F, kStatus, "irq_done");         // BBR2: no raster
    c.op(0x03, 7), c.lda_zp(kFrame), c.op(0x0A), c.sta(0x0002), c.stz(0x0003);   // BXR = 2 x frame
    if (shape.wide) c.colour(0, kSplitColour);
    c.label("irq_done");
    c.op(0x7A), c.op(0xFA), c.op(0x68);              // PLY PLX PLA
    c.rti();

    c.label("timer");
    c.sta(0x1403);                                   // acknowledge
    c.op(0xE6, kTicks);
    c.rti();

    c.label("irq2");
    c.rti();

    // Per-sprite tables.
    std::vector<uint8_t> by, bx, alo, ahi;
    for (uint32_t i = 0; i < 64; i++) {
        by.push_back(uint8_t(i * 29));
        bx.push_back(uint8_t(i * 37));
        alo.push_back(uint8_t((i & 15) | (i & 1 ? 0x80 : 0)));   // palette, in front for odd ones
        ahi.push_back(uint8_t(i % 4 == 0 ? 0x11 : 0x00));        // every fourth 32x32
    }
    c.label("base_y"), c.db(by);
    c.label("base_x"), c.db(bx);
    c.label("attr_lo"), c.db(alo);
    c.label("attr_hi"), c.db(ahi);
    if (shape.wide) {
        std::vector<uint8_t> xa, tl, th, bl, bh;
        for (uint32_t i = 0; i < 64; i++) xa.push_back(uint8_t(i & 2 ? 128 : 32));
        for (uint32_t i = 0; i < 16; i++) {
            tl.push_back(uint8_t(kTune[i])), th.push_back(uint8_t(kTune[i] >> 8));
            bl.push_back(uint8_t(kBass[i])), bh.push_back(uint8_t(kBass[i] >> 8));
        }
        c.label("x_add"), c.db(xa);
        c.label("tune_lo"), c.db(tl);
        c.label("tune_hi"), c.db(th);
        c.label("bass_lo"), c.db(bl);
        c.label("bass_hi"), c.db(bh);
    }

    c.vector(0xFFF6, "irq2");
    c.vector(0xFFF8, "irq1");
    c.vector(0xFFFA, "timer");
    c.vector(0xFFFC, "reset");
    c.vector(0xFFFE, "reset");
}

}  // namespace

namespace {

std::vector<uint8_t> demo_card(const Shape& shape) {
    HuCard c(4);
    build(c, shape);
    std::vector<uint8_t> img = c.image();
    const std::vector<uint8_t> parts[4] = {palette_data(), tile_data(), sprite_data(),
                                           shape.wide ? wave_data() : std::vector<uint8_t>{}};
    const uint32_t at[4] = {kPalette, kTiles, kSprites, kWaves};
    for (int i = 0; i < 4; i++)
        std::copy(parts[i].begin(), parts[i].end(), img.begin() + 0x2000 + (at[i] - 0x4000));
    return img;
}

}  // namespace

std::vector<uint8_t> pce_demo_image() { return demo_card(Shape{}); }

std::vector<uint8_t> pce_wide_image() { return demo_card(Shape{.wide = true}); }

// The CPU alone: the display off, no interrupts, the busy loop of
// support/cpu_loop.h over RAM $2200-$22FF (tests/data/cpu_loop.pce).
std::vector<uint8_t> pce_cpu_loop_image() {
    HuCard c(1);
    start(c);
    c.vdc(5, 0x0000);                   // no background, sprites or interrupts
    c.standard_display();
    c.db(cpu_loop_code(c.here(), 0x2200));
    for (uint32_t v = 0xFFF6; v <= 0xFFFE; v += 2) c.vector(uint16_t(v), "reset");
    return c.image();
}
