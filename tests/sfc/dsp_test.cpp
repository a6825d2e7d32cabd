// tests/sfc/dsp_test.cpp - the DSP's registers, key on and off, BRR decoding,
// envelopes and noise; hand-made samples in the sound RAM.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/mach.h"
#include "sfc/apu.h"
#include "sfc/dsp.h"
#include "sfc/sound_unit.h"
#include "sfc/spc.h"

namespace {

void dsp(int reg, int value) { sfc_dsp_write(uint8_t(reg), uint8_t(value)); }
SfcVoice& voice(int v) { return sfc_dsp_state()->voice[v]; }
int16_t ring(int v, int i) { return sfc_dsp_state()->ring[v][i]; }

// BRR blocks at `address`: each a header and the byte its eight data bytes repeat.
void brr(uint16_t address, std::vector<std::pair<int, int>> blocks) {
    for (auto [header, fill] : blocks) {
        poke(address, {header, fill, fill, fill, fill, fill, fill, fill, fill});
        address = uint16_t(address + 9);
    }
}

// Directory page $02: entry `srcn` holds start and loop.
void directory(int srcn, uint16_t start, uint16_t loop) {
    dsp(0x5D, 0x02);
    poke(0x0200 + 4 * srcn, {start & 0xFF, start >> 8, loop & 0xFF, loop >> 8});
}

TEST(SfcDspKeys, KeyOnClearsKofAndKeyOffClearsKonAndSetsEndx) {
    SoundUnit unit;
    directory(0, 0x1000, 0x1000);
    brr(0x1000, {{0xC3, 0x11}});
    dsp(0x5C, 0x01);
    EXPECT_EQ(sfc_dsp_peek(0x7C), 0x01);
    EXPECT_EQ(sfc_dsp_peek(0x5C), 0x01);
    sfc_dsp_read(0x7C);
    dsp(0x4C, 0x01);
    EXPECT_EQ(voice(0).active, 1u);
    EXPECT_EQ(sfc_dsp_peek(0x4C), 0x01);
    EXPECT_EQ(sfc_dsp_peek(0x5C), 0x00);
    EXPECT_EQ(sfc_dsp_peek(0x7C), 0x00);   // a looping sample never ends
    EXPECT_EQ(voice(0).start, 0x1000);
    EXPECT_EQ(voice(0).current, 0x1000);   // the loop address: the one block loops to itself
    dsp(0x5C, 0x01);
    EXPECT_EQ(voice(0).active, 0u);
    EXPECT_EQ(sfc_dsp_peek(0x4C), 0x00);
    EXPECT_EQ(sfc_dsp_read(0x7C), 0x01);
    EXPECT_EQ(sfc_dsp_read(0x7C), 0x00);   // a read of ENDX clears it
    dsp(0x7C, 0xFF);                       // writes to ENDX, ENVX, OUTX are ignored
    dsp(0x08, 0x55);
    dsp(0x09, 0x55);
    EXPECT_EQ(sfc_dsp_peek(0x7C), 0x00);
    EXPECT_EQ(sfc_dsp_peek(0x08), 0x00);
    EXPECT_EQ(sfc_dsp_peek(0x09), 0x00);
}

TEST(SfcDspBrr, DecodesShiftsFiltersAndClamps) {
    struct Case {
        const char* what;
        int header, byte;   // the first data byte (high nibble first); the rest 0
        int32_t h1, h2;     // history before the block
        int16_t first;      // ring entry 0
    };
    for (const Case& c : {
             Case{"shift 12, nibble 7", 0xC0, 0x70, 0, 0, 28672},
             Case{"shift 13, nibble 7 is taken as 16 bits", 0xD0, 0x70, 0, 0, -8192},
             Case{"nibble 8 is -8", 0x40, 0x80, 0, 0, -128},
             Case{"filter 1", 0x04, 0x00, 1000, 0, 937},
             Case{"filter 2", 0x08, 0x00, 1000, 500, 1438},
             Case{"filter 3", 0x0C, 0x00, 1000, 500, 1390},
             Case{"just above 32767 becomes 32767", 0xC4, 0x70, 4400, 0, 32767},
             Case{"just below -32768 becomes -32767", 0xC4, 0x80, -100, 0, -32767},
             Case{"far above keeps its low 16 bits", 0xB4, 0x70, 32767, 0, -20481},
             Case{"a stray history wraps as 32-bit arithmetic", 0x08, 0x00, 0x7FFFFFFF, 0, -1},
         }) {
        SCOPED_TRACE(c.what);
        SoundUnit unit;
        // Into the first half of voice 0's ring and the second half of voice 1's.
        for (int v : {0, 1}) {
            const uint16_t at = uint16_t(0x1000 + 0x1000 * v);
            poke(at, {c.header, c.byte, 0, 0, 0, 0, 0, 0, 0});
            voice(v).current = at;
            voice(v).history[1] = c.h1;
            voice(v).history[2] = c.h2;
            sfc_dsp_decode_brr(v, uint32_t(16 * v));
            EXPECT_EQ(ring(v, 16 * v), c.first);
            EXPECT_EQ(voice(v).current, at + 9);
        }
    }
}

TEST(SfcDspBrr, KeepsTheFullHistoryAndTheLastNibble) {
    SoundUnit unit;
    poke(0x1000, {0xB4, 0x70, 0, 0, 0, 0, 0, 0, 0x0F});   // filter 1, shift 11; the last nibble $F is -1
    voice(0).current = 0x1000;
    voice(0).history[1] = 32767;
    sfc_dsp_decode_brr(0, 0);
    EXPECT_EQ(ring(0, 0), -20481);
    EXPECT_EQ(voice(0).history[0], -1);
    // The second sample predicts from the whole 45055 through its low 16 bits: -20481 x 60 / 64.
    EXPECT_EQ(ring(0, 1), -19200);
}

TEST(SfcDspBrr, ReadsWrapInsideTheSoundRam) {
    SoundUnit unit;
    spc_set_rom_overlay(0);
    poke(0xFFFB, {0xC0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x11});   // data runs into $0000-$0003
    voice(0).current = 0xFFFB;
    sfc_dsp_decode_brr(0, 0);
    EXPECT_EQ(ring(0, 8), 5 * 4096);
    EXPECT_EQ(ring(0, 15), 1 * 4096);
    EXPECT_EQ(voice(0).current, 0x0004);
    // A directory entry at the top of the RAM.
    poke(0x02FC, {0x00, 0x30, 0x09, 0x30});
    dsp(0x5D, 0xFF);
    dsp(0x04, 0xFF);   // SRCN: entry $FF00 + $3FC = $02FC
    EXPECT_EQ(voice(0).start, 0x3000);
    EXPECT_EQ(voice(0).loop, 0x3009);
}

TEST(SfcDspBrr, EndAndLoopFlagsActOnTheNextBlock) {
    struct Case { const char* what; std::vector<std::pair<int, int>> blocks; int endx_at_key_on, endx_later; uint16_t current; };
    for (const Case& c : {
             Case{"end with loop: back to the loop address", {{0xC0, 0x11}, {0xC3, 0x22}}, 0, 0, 0x1009},
             Case{"end without loop: the voice ends", {{0xC0, 0x11}, {0xC1, 0x22}}, 0, 1, 0},
             Case{"a first block that ends ends at key on", {{0xC1, 0x11}}, 1, 1, 0},
         }) {
        SCOPED_TRACE(c.what);
        SoundUnit unit;
        directory(0, 0x1000, 0x1009);
        brr(0x1000, c.blocks);
        dsp(0x4C, 0x01);
        EXPECT_EQ(sfc_dsp_peek(0x7C) & 1, c.endx_at_key_on);
        EXPECT_EQ(sfc_dsp_peek(0x4C) & 1, c.endx_at_key_on ? 0 : 1);
        EXPECT_EQ(ring(0, 0), 4096);
        sfc_dsp_decode_brr(0, 16);   // the mixer entering the second half
        sfc_dsp_decode_brr(0, 0);
        EXPECT_EQ(sfc_dsp_peek(0x7C) & 1, c.endx_later);
        EXPECT_EQ(voice(0).current, c.current);
        if (c.endx_later) {
            EXPECT_EQ(ring(0, 0), 0);   // after the end: silence
            EXPECT_EQ(voice(0).history[1], 0);
        }
    }
}

TEST(SfcDspRegisters, SrcnTakesEffectAtTheNextLoopOrKeyOn) {
    SoundUnit unit;
    directory(0, 0x1000, 0x1000);
    directory(1, 0x2000, 0x2009);
    brr(0x1000, {{0xC3, 0x11}});
    dsp(0x4C, 0x01);
    dsp(0x04, 0x01);
    EXPECT_EQ(voice(0).start, 0x2000);
    EXPECT_EQ(voice(0).loop, 0x2009);
    EXPECT_EQ(voice(0).current, 0x1000);
}

TEST(SfcDspRegisters, NonRestartsKeyedVoicesOnly) {
    SoundUnit unit;
    directory(0, 0x1000, 0x1000);
    brr(0x1000, {{0xC3, 0x11}});
    dsp(0x4C, 0x03);
    voice(0).position = voice(1).position = 7;
    voice(0).current = voice(1).current = 0x1234;
    dsp(0x5C, 0x02);   // voice 1 released: its KON bit goes
    dsp(0x3D, 0x03);
    EXPECT_EQ(voice(0).noise, 1u);
    EXPECT_EQ(voice(0).position, 0u);
    EXPECT_EQ(voice(0).current, 0x1000);
    EXPECT_EQ(voice(1).noise, 0u);
    EXPECT_EQ(voice(1).position, 7u);
    dsp(0x3D, 0x03);   // no change: nothing restarts
    voice(0).position = 5;
    dsp(0x3D, 0x03);
    EXPECT_EQ(voice(0).position, 5u);
}

TEST(SfcDspRegisters, EonSetsTheEchoFlags) {
    SoundUnit unit;
    dsp(0x4D, 0x81);
    for (int v = 0; v < 8; v++) EXPECT_EQ(voice(v).echo, (v == 0 || v == 7) ? 1u : 0u);
    EXPECT_EQ(sfc_dsp_peek(0x4D), 0x81);
}

// Envelope after `lines` scanlines from key on, with x5, x6, x7 as given.
int32_t envelope_after(int adsr1, int adsr2, int gain, int lines, int32_t level_at_key_on = -1) {
    dsp(0x05, adsr1);
    dsp(0x06, adsr2);
    dsp(0x07, gain);
    dsp(0x4C, 0x01);
    if (level_at_key_on >= 0) voice(0).level = level_at_key_on;
    for (int i = 0; i < lines; i++) sfc_dsp_step_envelopes();
    return voice(0).level;
}

TEST(SfcDspEnvelopes, AdsrAndGainModesStepPerScanline) {
    // 1066 units of time a line; rate 31 and attack 15 are steps of 2 x 262.
    struct Case { const char* what; int adsr1, adsr2, gain, lines; int32_t start; int32_t level; };
    for (const Case& c : {
             Case{"attack at rate 15", 0x8F, 0x00, 0, 1, -1, 3072},
             Case{"attack at rate 0", 0x80, 0x00, 0, 1, -1, 1024},
             Case{"attack reaches the top and decays", 0x8F, 0xE0, 0, 40, -1, 0x7FFF},
             Case{"sustain level 1 ends the decay at $1FFF", 0xFF, 0x20, 0, 600, -1, 0x1FFF},
             Case{"sustain rate 0 holds", 0xFF, 0x20, 0, 2000, -1, 0x1FFF},
             Case{"direct GAIN at key on", 0x00, 0x00, 0x40, 5, -1, 0x4000},
             Case{"linear decrease", 0x00, 0x00, 0x9F, 1, -1, 0x7FFF - 3072},
             Case{"exponential decrease", 0x00, 0x00, 0xBF, 1, -1, 32385},
             Case{"linear increase", 0x00, 0x00, 0xDF, 1, -1, 3072},
             Case{"bent line below $6000", 0x00, 0x00, 0xFF, 1, -1, 3072},
             Case{"bent line above $5FFF", 0x00, 0x00, 0xFF, 1, 0x6000, 0x6000 + 3 * 256},
             Case{"GAIN rate 0 holds", 0x00, 0x00, 0xC0, 50, 0x1234, 0x1234},
             Case{"levels stop at the top", 0x00, 0x00, 0xDF, 100, -1, 0x7FFF},
             Case{"and at the bottom", 0x00, 0x00, 0x9F, 100, -1, 0},
         }) {
        SCOPED_TRACE(c.what);
        SoundUnit unit;
        EXPECT_EQ(envelope_after(c.adsr1, c.adsr2, c.gain, c.lines, c.start), c.level);
        EXPECT_EQ(sfc_dsp_peek(0x08), c.level >> 8);
        EXPECT_EQ(sfc_dsp_peek(0x09), c.level >> 8);
    }
}

TEST(SfcDspEnvelopes, SlowAttackStepsOnceInAThousandLines) {
    SoundUnit unit;
    envelope_after(0x80, 0x00, 0, 1);
    int line = 1;
    while (voice(0).level == 1024 && line < 5000) {
        sfc_dsp_step_envelopes();
        line++;
    }
    EXPECT_EQ(voice(0).level, 2048);
    EXPECT_EQ(line, 1 + 1007);   // 4100 x 262 units of time, 1066 a line
}

TEST(SfcDspEnvelopes, ReleaseFallsFromKeyOff) {
    SoundUnit unit;
    envelope_after(0x00, 0x00, 0x7F, 1);
    dsp(0x5C, 0x01);
    sfc_dsp_step_envelopes();
    EXPECT_EQ(voice(0).level, 0x7F00 - 3 * 1024);   // 1066 of time, 524 a step
    for (int i = 0; i < 20; i++) sfc_dsp_step_envelopes();
    EXPECT_EQ(voice(0).level, 0);
}

TEST(SfcDspEnvelopes, ChangedRegistersTakeEffectFromTheNextLine) {
    SoundUnit unit;
    EXPECT_EQ(envelope_after(0x00, 0x00, 0x40, 1), 0x4000);
    dsp(0x07, 0x7F);   // direct GAIN written to a playing voice: no change until key on
    sfc_dsp_step_envelopes();
    EXPECT_EQ(voice(0).level, 0x4000);
    EXPECT_EQ(voice(0).gain, 0x7F);
    EXPECT_EQ(voice(0).env_time, 0);
    dsp(0x07, 0xDF);   // linear increase: the line it is seen in only latches it
    sfc_dsp_step_envelopes();
    EXPECT_EQ(voice(0).level, 0x4000);
    EXPECT_EQ(voice(0).env_time, 0);
    sfc_dsp_step_envelopes();
    EXPECT_EQ(voice(0).level, 0x4000 + 3 * 1024);
}

TEST(SfcDspEnvelopes, HalfRateAtDoubleSpeedWhileTheTempoIsKept) {
    struct Case { int short_chunk, keep; int32_t level; };
    for (Case c : {Case{0, 1, 3072}, Case{1, 1, 2048}, Case{1, 0, 3072}}) {
        SCOPED_TRACE(c.short_chunk * 10 + c.keep);
        SoundUnit unit;
        sfc_sound_set_setting(71, c.keep);
        fw.mach_short_chunk = c.short_chunk;
        EXPECT_EQ(envelope_after(0x8F, 0x00, 0, 1), c.level);   // 1068 or 535 of time, 524 a step
        fw.mach_short_chunk = 0;
    }
}

TEST(SfcDspNoise, TableHoldsScaledRandomSteps) {
    SoundUnit unit;
    const int16_t* n = sfc_dsp_noise();
    int distinct = 0;
    for (int i = 0; i < SFC_NOISE_LENGTH; i++) {
        EXPECT_EQ(n[i] % 256, 0) << i;
        if (i > 0 && n[i] != n[i - 1]) distinct++;
    }
    EXPECT_GT(distinct, SFC_NOISE_LENGTH / 2);
}

}  // namespace
