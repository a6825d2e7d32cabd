// tests/pce/adpcm_test.cpp - the ADPCM voice: the decoder against known
// nibbles and the step table, the play rate, the data port, the transfer
// from CD sectors, the half-way, end and transfer-done interrupts with sound
// on and off, and the voice added to the PSG's output.
#include <gtest/gtest.h>

#include <algorithm>

#include "pce/cd.h"
#include "pce/cd_rig.h"
#include "pce/mem.h"
#include "pce/pce.h"

namespace {

using Adpcm = CdRig;

// The OKI / Dialogic step sizes, written out here on their own.
constexpr int32_t kStepTable[49] = {16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,  50,
                                    55,  60,  66,  73,  80,  88,  97,  107, 118, 130, 143, 157, 173,
                                    190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598,
                                    658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};

// A decoder of the algorithm, for long nibble sequences: levels after each nibble.
std::vector<int32_t> reference(const std::vector<uint8_t>& nibbles, int32_t limit, std::vector<bool>* used = nullptr) {
    static constexpr int32_t kAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    std::vector<int32_t> out;
    int32_t v = 0, index = 0;
    for (uint8_t n : nibbles) {
        if (used) (*used)[size_t(index)] = true;
        const int32_t magnitude = kStepTable[index] * (2 * (n & 7) + 1) / 8;
        v = std::clamp(v + (n & 8 ? -magnitude : magnitude), -limit, limit);
        index = std::clamp(index + kAdjust[n & 7], 0, 48);
        out.push_back(v);
    }
    return out;
}

std::vector<uint8_t> to_nibbles(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    for (uint8_t b : bytes) {
        out.push_back(b >> 4);
        out.push_back(b & 15);
    }
    return out;
}

void operand(uint32_t value) {
    CdRig::w(8, value & 0xFF);
    CdRig::w(9, value >> 8 & 0xFF);
}

// Bytes into ADPCM RAM through the data port from `addr` on.
void store(uint32_t addr, const std::vector<uint8_t>& bytes) {
    operand(addr);
    CdRig::w(0xD, 0x03);
    CdRig::w(0xD, 0x00);
    for (uint8_t b : bytes) CdRig::w(0xA, b);
}

// Plays `length` bytes from `addr` at rate register `rate`.
void play(uint32_t addr, uint32_t length, uint32_t rate) {
    CdRig::w(0xE, rate);
    operand(addr);
    CdRig::w(0xD, 0x08);
    operand(length);
    CdRig::w(0xD, 0x10);
    CdRig::w(0xD, 0x60);
}

// One request: `frames` stereo sample frames at `rate` Hz added to `fill`.
std::vector<int16_t> mix(int32_t frames, int32_t rate, int32_t linear, int16_t fill = 0) {
    std::vector<int16_t> buf(size_t(frames) * 2, fill);
    SoundRequest req;
    req.buffer = buf.data();
    req.rate = rate;
    req.frames = frames;
    req.linear = linear;
    EXPECT_EQ(pce_adpcm_mix(&req), 0);
    return buf;
}

std::vector<int16_t> left(const std::vector<int16_t>& stereo) {
    std::vector<int16_t> out;
    for (size_t i = 0; i < stereo.size(); i += 2) {
        EXPECT_EQ(stereo[i], stereo[i + 1]) << "left and right differ at frame " << i / 2;
        out.push_back(stereo[i]);
    }
    return out;
}

std::vector<int32_t> times12(const std::vector<int32_t>& v) {
    std::vector<int32_t> out;
    for (int32_t x : v) out.push_back(12 * x);
    return out;
}

// At 32000 Hz with rate register 15, each output frame is one sample: frame
// 0 is the level before the first nibble, frame k the level after k nibbles;
// an interpolated request lags one sample more (it starts from the level
// before the last nibble).
std::vector<int32_t> decoded(size_t count, int32_t linear) {
    const int32_t lag = linear ? 2 : 1;
    const std::vector<int16_t> out = left(mix(int32_t(count) + lag, 32000, linear));
    return std::vector<int32_t>(out.begin() + lag, out.end());
}

TEST_F(Adpcm, KnownNibblesDecodeWithTheStepTable) {
    // 7s climb to the clamp; then 0xF falls by 724 x 15 / 8 = 1357.5, cut toward zero.
    struct Case {
        int32_t linear;
        std::vector<int32_t> levels;
    };
    for (const Case& c : {Case{0, {30, 93, 229, 523, 1024, -333}}, Case{1, {30, 93, 229, 523, 1154, -203}}}) {
        attach();
        store(0x0100, {0x77, 0x77, 0x7F, 0x00, 0x00, 0x00});
        play(0x0100, 6, 15);   // the end of an interpolated request fades: it lies past the levels looked at
        EXPECT_EQ(decoded(6, c.linear), times12(c.levels)) << "linear " << c.linear;
    }
}

TEST_F(Adpcm, LongSequenceWalksTheWholeStepTable) {
    // Runs of 7 climb the table, runs of 0 walk it down one step at a time.
    std::vector<uint8_t> bytes;
    for (int round = 0; round < 6; round++) {
        for (int i = 0; i < 4; i++) bytes.push_back(0x77);
        for (int i = 0; i < 25; i++) bytes.push_back(0x00);
        for (int i = 0; i < 4; i++) bytes.push_back(0x8F);
    }
    const std::vector<uint8_t> noise = random_bytes(3000, 7);
    bytes.insert(bytes.end(), noise.begin(), noise.end());
    std::vector<bool> used(49, false);
    const std::vector<int32_t> want = reference(to_nibbles(bytes), 1024, &used);
    ASSERT_EQ(std::count(used.begin(), used.end(), true), 49) << "the sequence reaches every step";
    attach();
    store(0, bytes);
    play(0, uint32_t(bytes.size()) + 2, 15);
    EXPECT_EQ(decoded(want.size(), 0), times12(want));
    // Interpolated requests clamp at 2048 instead.
    attach();
    play(0, uint32_t(bytes.size()) + 2, 15);
    const std::vector<int32_t> got = decoded(want.size(), 2);
    EXPECT_EQ(got, times12(reference(to_nibbles(bytes), 2048)));
}

TEST_F(Adpcm, RateRegisterSetsSamplesPerSecond) {
    struct Case {
        uint32_t reg;
        int32_t frames_per_sample;   // at 32000 Hz
    };
    for (auto c : {Case{0x00, 16}, Case{0x08, 8}, Case{0x0C, 4}, Case{0x0E, 2}, Case{0x0F, 1}, Case{0xFE, 2}}) {
        attach();
        store(0, std::vector<uint8_t>(64, 0x11));   // +6 per sample at the first step
        play(0, 64, c.reg);
        const std::vector<int16_t> out = left(mix(200, 32000, 0));
        EXPECT_EQ(std::count(out.begin(), out.end(), 12 * 6), c.frames_per_sample) << std::hex << c.reg;
        EXPECT_EQ(std::count(out.begin(), out.end(), 12 * 12), c.frames_per_sample) << std::hex << c.reg;
    }
}

TEST_F(Adpcm, DataPortAndItsReadDelay) {
    attach();
    store(0x20, {0xAB, 0xCD, 0xEF});
    operand(0x20);
    w(0xD, 0x08);
    EXPECT_EQ(r(0xA), 0) << "the first read after setting the address";
    EXPECT_EQ(r(0xA), 0) << "held while $180D bit 3 stays set";
    w(0xD, 0x00);
    EXPECT_EQ(r(0xA), 0);
    EXPECT_EQ(r(0xA), 0xAB);
    EXPECT_EQ(r(0xA), 0xCD);
    // Writes are ignored while $180D bits 0-1 are set.
    operand(0x21);
    w(0xD, 0x01);
    w(0xA, 0x55);
    w(0xD, 0x00);
    w(0xA, 0x66);
    operand(0x21);
    w(0xD, 0x08);
    w(0xD, 0x00);
    r(0xA);
    EXPECT_EQ(r(0xA), 0x66);
    EXPECT_EQ(r(0xA), 0xEF);
    // The addresses wrap at 64 KB.
    store(0xFFFF, {0x12, 0x34});
    operand(0xFFFF);
    w(0xD, 0x08);
    w(0xD, 0x00);
    r(0xA);
    EXPECT_EQ(r(0xA), 0x12);
    EXPECT_EQ(r(0xA), 0x34);
}

TEST_F(Adpcm, ControlRegisterStatusBits) {
    attach();
    EXPECT_EQ(r(0xC), 0x01);
    play(0, 16, 15);
    EXPECT_EQ(r(0xC), 0x08);
    w(0xD, 0x20);   // one play bit alone changes nothing
    EXPECT_EQ(r(0xC), 0x08);
    w(0xD, 0x00);
    EXPECT_EQ(r(0xC), 0x01);
    play(0, 16, 15);
    w(0xD, 0x80);
    EXPECT_EQ(r(0xC), 0x00);
    EXPECT_EQ(left(mix(10, 32000, 0)), std::vector<int16_t>(10, 0)) << "reset stops the voice";
}

TEST_F(Adpcm, EndOfAShortRangeRaisesOnlyTheEnd) {
    attach();
    store(0, std::vector<uint8_t>(0x100, 0x08));
    play(0, 0x100, 15);
    mix(510, 32000, 0);   // the end is passed at the start of the 256th byte: the 511th nibble
    EXPECT_EQ(pce_adpcm_irq_step(), 0);
    mix(1, 32000, 0);
    EXPECT_EQ(pce_adpcm_irq_step(), 0x08);
    EXPECT_EQ(r(3), 0x08);
    EXPECT_EQ(r(0xC) & 0x08, 0x08);
    mix(2000, 32000, 0);
    EXPECT_EQ(pce_adpcm_irq_step(), 0) << "playing on past the end raises nothing more";
    w(0xD, 0x00);
    EXPECT_EQ(r(3), 0x00) << "stopping clears the half and end bits";
}

TEST_F(Adpcm, WholeRamRangeRaisesHalfAtTheTopBitInverted) {
    attach();
    play(0, 0, 15);   // length 0: end address 0xFFFF, half-way 0x7FFF
    std::vector<std::pair<int, int>> raised;
    for (int frame = 0; frame < 131072; frame++) {
        mix(1, 32000, 0);
        if (int bits = pce_adpcm_irq_step()) raised.push_back({frame, bits});
    }
    EXPECT_EQ(raised, (std::vector<std::pair<int, int>>{{2 * 0x7FFF, 0x04}, {2 * 0xFFFF, 0x08}}));
}

// The voice adds to what the PSG has put in the buffer: interpolated
// requests clamp, plain ones wrap; a request is stereo whatever its flag says.
TEST_F(Adpcm, MixAddsToThePsgOutput) {
    attach();
    store(0, std::vector<uint8_t>(32, 0x77));
    play(0, 32, 15);
    std::vector<int16_t> out = left(mix(20, 32000, 1, 30000));
    EXPECT_EQ(out[0], 30000);
    EXPECT_EQ(out.back(), 32767);
    attach();
    play(0, 32, 15);
    out = left(mix(20, 32000, 0, 30000));
    EXPECT_EQ(out.back(), int16_t(30000 + 12 * 1024 - 65536));

    attach();
    play(0, 32, 15);
    std::vector<int16_t> buf(40, -100);
    SoundRequest req;
    req.buffer = buf.data();
    req.rate = 32000;
    req.frames = 20;
    req.stereo = 0;
    req.linear = 0;
    pce_adpcm_mix(&req);
    out = left(buf);
    EXPECT_EQ(out[1], -100 + 12 * 30);
    EXPECT_EQ(out[19], -100 + 12 * 1024);
    // Requests without a buffer or frames are left alone.
    req.buffer = nullptr;
    EXPECT_EQ(pce_adpcm_mix(&req), 0);
    req.buffer = buf.data();
    req.rate = 0;
    EXPECT_EQ(pce_adpcm_mix(&req), 0);
    req.rate = 32000;
    req.frames = 0;
    EXPECT_EQ(pce_adpcm_mix(&req), 0);
    EXPECT_EQ(left(buf)[19], -100 + 12 * 1024);
}

TEST_F(Adpcm, InterpolationWeighsThePreviousLevel) {
    attach();
    store(0, {0x70, 0x00});
    play(0, 2, 0x0E);   // 16000 at 32000 Hz: half-way frames
    // Levels 0, 30, then 0x0 takes 30 + 34 / 8 = 34. Each sample's first
    // frame shows the level before it, the second the mean of the two.
    EXPECT_EQ(left(mix(6, 32000, 1)), (std::vector<int16_t>{0, 0, 0, 12 * 30 / 2, 12 * 30, (12 * 30 + 12 * 34) / 2}));
}

TEST_F(Adpcm, StoppedVoiceFadesOneStepAFrame) {
    attach();
    store(0, {0x77, 0x77});
    play(0, 2, 15);
    mix(4, 32000, 0);
    w(0xD, 0x00);   // stopped at level 523
    EXPECT_EQ(left(mix(3, 32000, 0)), (std::vector<int16_t>{12 * 523, 12 * 522, 12 * 521}));
    mix(600, 32000, 0);
    EXPECT_EQ(left(mix(3, 32000, 0)), std::vector<int16_t>(3, 0));
}

// Setting 18 off and the ADPCM fade mute the voice; the decoder and its
// interrupts go on.
TEST_F(Adpcm, MutedVoiceStillRaisesItsInterrupts) {
    for (int way = 0; way < 2; way++) {
        attach();
        store(0, std::vector<uint8_t>(16, 0x77));
        play(0, 16, 15);
        if (way == 0) pce_set_option(18, 0);
        else w(0xF, 0x0A);
        EXPECT_EQ(left(mix(40, 32000, 0)), std::vector<int16_t>(40, 0)) << way;
        EXPECT_EQ(pce_adpcm_irq_step(), 0x08) << way;
        pce_set_option(18, 1);
        w(0xF, 0x00);
        EXPECT_EQ(pce_get_option(18), 1);
        EXPECT_NE(left(mix(2, 32000, 0))[0], 0) << way;
    }
}

TEST_F(Adpcm, TransferFromCdSectors) {
    struct Case {
        uint32_t start, sectors, first_lba;
        int slices_to_done;
    };
    for (auto c : {Case{0x1000, 3, 4, 1}, Case{0xF800, 2, 10, 1}, Case{0x0000, 5, 0, 2}}) {
        attach();
        operand(c.start);
        w(0xD, 0x03);
        w(0xD, 0x00);
        w(0xB, 0x02);
        EXPECT_EQ(r(0xC) & 0x84, 0x84) << "armed";
        send({0x08, 0x00, 0x00, uint8_t(c.first_lba), uint8_t(c.sectors), 0x00});
        for (int i = 1; i < c.slices_to_done; i++) {
            slices(1);
            EXPECT_EQ(pce_adpcm_irq_step(), 0) << c.sectors;
        }
        slices(1);
        EXPECT_EQ(pce_adpcm_irq_step(), 0x20) << c.sectors;
        EXPECT_EQ(r(3), 0x20);
        EXPECT_EQ(r(0xC) & 0x84, 0x00);
        EXPECT_EQ(r(0) & 0x10, 0x10);
        // The bytes through the data port, from the start address on (wrapping).
        operand(c.start);
        w(0xD, 0x08);
        w(0xD, 0x00);
        r(0xA);
        for (uint32_t s = 0; s < c.sectors; s++)
            for (size_t i = 0; i < 2048; i++)
                ASSERT_EQ(r(0xA), disc_byte(c.first_lba + s, i)) << "sector " << s << " byte " << i;
        slices(2000);
        EXPECT_EQ(pce_adpcm_irq_step(), 0) << "done once";
        w(0xB, 0x00);
        EXPECT_EQ(r(3), 0x00);
        EXPECT_EQ(r(0), 0xD8);
        EXPECT_EQ(ticks_until_not_busy(), 6);
    }
}

// A system card's way of playing a sample from the disc: the sectors go to
// ADPCM RAM by the transfer, the sample plays, the end interrupt stops it.
// With sound off the machine moves the voice itself, so the end comes at
// about the same frame either way.
std::vector<uint8_t> sample_card() {
    HuCard c(1);
    card_start(c);
    c.vdc(5, 0x0008);           // vertical blank interrupt
    c.stz(0x1808);
    c.stz(0x1809);
    c.lda(0x03);
    c.sta(0x180D);              // write address 0
    c.stz(0x180D);
    c.lda(0x02);
    c.sta(0x180B);              // transfer armed
    c.lda(0x04);
    c.sta(0x1402);              // IRQ1 and IRQ2
    c.cli();
    card_command(c, {0x08, 0x00, 0x00, 0x00, 0x02, 0x00});
    c.label("wait");
    c.lda_zp(0xF1);
    c.beq("wait");
    c.lda(0x0E);
    c.sta(0x180E);              // 16000 samples a second
    c.stz(0x1808);
    c.stz(0x1809);
    c.lda(0x08);
    c.sta(0x180D);              // read address 0
    c.lda(0x10);
    c.sta(0x1809);
    c.sta(0x180D);              // length 0x1000
    c.lda(0x60);
    c.sta(0x180D);              // play
    c.lda_zp(0xF0);
    c.sta_zp(0xF3);             // the frame it started in
    c.label("idle");
    c.bra("idle");
    c.label("irq2");
    c.op(0x48);                 // PHA
    c.op16(0xAD, 0x1803);
    c.op(0x29, 0x20);           // AND #$20
    c.beq("not_done");
    c.stz(0x180B);              // transfer over
    c.op(0xE6, 0xF1);           // INC $F1
    c.label("not_done");
    c.op16(0xAD, 0x1803);
    c.op(0x29, 0x08);           // AND #$08
    c.beq("out");
    c.stz(0x180D);              // stop
    c.lda_zp(0xF0);
    c.sta_zp(0xF4);             // the frame it ended in
    c.op(0xE6, 0xF2);           // INC $F2
    c.label("out");
    c.op(0x68);                 // PLA
    c.rti();
    c.label("vblank");
    c.op(0x48);
    c.op16(0xAD, 0x0000);       // acknowledge
    c.op(0xE6, 0xF0);           // INC $F0
    c.op(0x68);
    c.rti();
    c.label("timer");
    c.rti();
    card_vectors(c, "irq2", "vblank", "timer");
    return c.image();
}

TEST_F(Adpcm, SampleFromTheDiscEndsWithSoundOnAndOff) {
    struct Case {
        const char* name;
        bool sound;
        int adpcm_option;
    };
    int ended[3] = {};
    int n = 0;
    for (auto c : {Case{"sound on", true, 1}, Case{"sound off", false, 1}, Case{"voice disabled", true, 0}}) {
        boot_card(sample_card());
        pce_set_option(18, c.adpcm_option);
        sound(c.sound);
        frames(80);
        const uint8_t* zp = pce_map.ram;
        EXPECT_EQ(zp[0xF1], 1) << c.name << ": one transfer-done interrupt";
        EXPECT_EQ(zp[0xF2], 1) << c.name << ": one end interrupt";
        // 8192 nibbles at 16000 a second: 0.51 s, about 31 frames.
        const int length = zp[0xF4] - zp[0xF3];
        EXPECT_GE(length, 29) << c.name;
        EXPECT_LE(length, 34) << c.name;
        ended[n++] = length;
        if (c.sound) {
            EXPECT_EQ(sound_peak() > 0, c.adpcm_option == 1) << c.name;
        }
    }
    EXPECT_LE(std::abs(ended[0] - ended[1]), 2);
    EXPECT_EQ(ended[0], ended[2]);
}

}  // namespace
