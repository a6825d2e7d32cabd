// tests/pce/cd_test.cpp - the CD-ROM² interface: the handshake and the
// commands on $1800-$1802, sectors streamed through the data ports, the busy
// and ready countdowns, CD audio on the drive, the fade register, the
// signature bytes and the ready interrupt, driven as a system card does.
#include <gtest/gtest.h>

#include "host/cdrom.h"
#include "pce/cd.h"
#include "pce/cd_rig.h"
#include "pce/mem.h"

namespace {

using Cd = CdRig;

std::vector<uint8_t> sector_bytes(uint32_t first, uint32_t count) {
    std::vector<uint8_t> out;
    for (uint32_t s = first; s < first + count; s++)
        for (size_t i = 0; i < 2048; i++) out.push_back(disc_byte(s, i));
    return out;
}

// The reply of the sub-channel query.
std::vector<uint8_t> subchannel() {
    CdRig::send({0xDD, 0x00});
    return CdRig::take(10);
}

TEST_F(Cd, SignatureAndRegisterMirrors) {
    struct Case {
        uint32_t offset;
        uint8_t value;
    };
    w(0, 0x81);   // status 0xD0
    for (auto c : {Case{0xC1, 0xAA}, Case{0xC2, 0x55}, Case{0xC3, 0x03}, Case{0xC4, 0x00}, Case{0xC5, 0xAA},
                   Case{0x3FD, 0xAA}, Case{0x3FF, 0x03}, Case{0x000, 0xD0}, Case{0x0B0, 0xD0},
                   Case{0x0C0, 0xD0}}) {
        EXPECT_EQ(r(c.offset), c.value) << std::hex << c.offset;
        EXPECT_EQ(r(0x400 + c.offset), 0) << "$1C00 on is nothing";
    }
}

TEST_F(Cd, DriveResetAttachesCdRamAndOpensTheDriveEachTime) {
    EXPECT_EQ(pce_mem_cd_attached(), 0u);
    EXPECT_EQ(devfake_cd_opens(), 0);
    w(4, 0x00);   // without bit 1: nothing is attached
    EXPECT_EQ(devfake_cd_opens(), 0);
    attach();
    EXPECT_EQ(pce_mem_cd_attached(), 1u);
    EXPECT_EQ(devfake_cd_opens(), 1);
    pce_mem_map(2, 0x68);
    pce_mem_write_other(0x4123, 0x77);
    EXPECT_EQ(pce_map.page[2][0x123], 0x77);
    attach();
    EXPECT_EQ(devfake_cd_opens(), 2);
    EXPECT_EQ(devfake_cd_closes(), 1);
    EXPECT_EQ(r(0xC), 1);
    EXPECT_EQ(r(3), 0);
}

TEST_F(Cd, TestUnitReadyKeepsBusyFifteenTicks) {
    w(0, 0x81);
    EXPECT_EQ(r(0), 0xD0);
    w(1, 0x00);
    w(2, 0x80);
    EXPECT_EQ(r(0), 0x90) << "the rising acknowledge takes the request away";
    w(2, 0x00);
    EXPECT_EQ(r(0), 0xD8);
    EXPECT_EQ(ticks_until_not_busy(), 16);
    EXPECT_EQ(r(0), 0x58);
}

TEST_F(Cd, MultiByteCommandsRaiseBusyBetweenBytes) {
    w(0, 0x81);
    w(1, 0x08);
    ack();
    EXPECT_EQ(r(0), 0xD0);
    for (uint8_t b : {0x00, 0x00, 0x01, 0x01}) {
        w(1, b);
        ack();
        EXPECT_EQ(r(0), 0xD0);
    }
    w(1, 0x00);
    ack();
    EXPECT_EQ(r(0), 0x88) << "a read waits for its data";
}

TEST_F(Cd, Value81OnTheDataPortResetsTheHandshake) {
    w(0, 0x81);
    w(1, 0x81);
    EXPECT_EQ(r(0), 0x40);
    ack();   // the same byte as a command: still 0x40
    EXPECT_EQ(r(0), 0x40);
    // Within a command 0x81 is a plain byte: sector 0x810000 is asked for.
    attach();
    testing::internal::CaptureStderr();
    send({0x08, 0x81, 0x00, 0x00, 0x01, 0x00});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "read error: sector 8454144\n");
    EXPECT_EQ(r(0), 0x88);
    EXPECT_EQ(devfake_cd_last_seek(), int64_t(0x810000) * 2048);
}

TEST_F(Cd, UnknownCommandsAreDroppedAfterTheirFirstByte) {
    send({0x12});
    EXPECT_EQ(r(0), 0xD0);
    // The next byte starts a new command.
    w(1, 0x00);
    ack();
    EXPECT_EQ(r(0), 0xD8);
}

TEST_F(Cd, ReadStreamsSectorsThroughTheDataPort) {
    attach();
    send({0x08, 0x00, 0x00, 0x05, 0x03, 0x00});
    EXPECT_EQ(r(0), 0x88);
    ticks(5);
    EXPECT_EQ(r(0), 0x88);
    ticks(1);
    EXPECT_EQ(r(0), 0xC8) << "ready after five ticks";
    EXPECT_EQ(take(3 * 2048, true), sector_bytes(5, 3));
    EXPECT_EQ(r(0), 0xD8) << "the transfer has ended";
    EXPECT_EQ(r(8), 0);
    EXPECT_EQ(ticks_until_not_busy(), 6);
}

TEST_F(Cd, ReadThroughTheHandshakeThenStatusAndMessage) {
    attach();
    send({0x08, 0x00, 0x00, 0x02, 0x02, 0x00});
    ticks(6);
    EXPECT_EQ(take(2 * 2048), sector_bytes(2, 2));
    EXPECT_EQ(r(0), 0xD8);
    EXPECT_EQ(take(1), std::vector<uint8_t>{0}) << "status byte";
    EXPECT_EQ(r(0), 0xF8) << "message phase, busy again";
    EXPECT_EQ(ticks_until_not_busy(), 6);
}

// A count of 0 reads nothing and ends at once; reading on never starts a
// sector or wraps the count.
TEST_F(Cd, ReadOfZeroSectorsEndsAtOnce) {
    attach();
    const size_t seeks = devfake_cd_seeks();
    send({0x08, 0x00, 0x00, 0x04, 0x00, 0x00});
    EXPECT_EQ(r(0), 0xD8);
    for (int i = 0; i < 5000; i++) r(8);
    EXPECT_EQ(devfake_cd_seeks(), seeks);
    EXPECT_EQ(ticks_until_not_busy(), 6);
}

TEST_F(Cd, ReadPastTheEndOfTheDiscKeepsRunning) {
    attach();
    testing::internal::CaptureStderr();
    send({0x08, 0x00, 0x00, 0x13, 0x02, 0x00});   // sector 19 is the last
    const std::vector<uint8_t> got = take(2 * 2048, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "read error: sector 20\n");
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 2048), sector_bytes(19, 1));
    EXPECT_EQ(r(0) & 0x10, 0x10);
}

TEST_F(Cd, ReadyRaisesIrq2OnlyWhenEnabled) {
    for (uint8_t enable : {0x00, 0x40}) {
        attach();
        w(2, enable);
        send({0x08, 0x00, 0x00, 0x01, 0x01, 0x00});
        ticks(5);
        EXPECT_EQ(pce_adpcm_irq_step(), 0);
        ticks(1);
        EXPECT_EQ(r(0), 0xC8);
        EXPECT_EQ(r(3), enable) << int(enable);
        EXPECT_EQ(pce_adpcm_irq_step(), enable) << int(enable);
        EXPECT_EQ(pce_adpcm_irq_step(), 0);
    }
}

TEST_F(Cd, SubChannelAfterResetShowsNothingFollowed) {
    EXPECT_EQ(subchannel(), (std::vector<uint8_t>{2, 0xFF, 0x00, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(r(0) & 0x10, 0x10);
}

TEST_F(Cd, DirectoryReplies) {
    attach();
    struct Case {
        std::vector<uint8_t> command;
        std::vector<uint8_t> reply;
    };
    const Case cases[] = {
        {{0xDE, 0x00, 0, 0, 0, 0}, {0x01, 5}},                    // first track, last track as a number
        {{0xDE, 0x01, 0, 0, 0, 0}, {0x13, 0x22, 0x00}},           // last track start, 60150 = 13:22:00
        {{0xDE, 0x02, 0x02, 0, 0, 0}, {0x00, 0x42, 0x00, 4}},     // data track 2 at 3150
        {{0xDE, 0x02, 0x03, 0, 0, 0}, {0x04, 0x28, 0x50, 0}},     // audio track 3 at 20150
        {{0xDE, 0x02, 0x10, 0, 0, 0}, {0x00, 0x02, 0x00, 0}},     // track 10 is not on the disc
    };
    for (const Case& c : cases) {
        send(c.command);
        EXPECT_EQ(r(0), 0xC8);
        EXPECT_EQ(take(c.reply.size()), c.reply) << int(c.command[1]) << " " << int(c.command[2]);
        EXPECT_EQ(r(0) & 0x10, 0x10);
    }
}

TEST_F(Cd, AudioRangePlaysOnTheDriveAndIsFollowed) {
    attach();
    send({0xD8, 0x00, 0x03, 0x00, 0x00, 0x00});   // minute 3 exactly: track 3 (20150)
    EXPECT_EQ(r(0), 0xD8);
    EXPECT_TRUE(drive_calls(CDROMPLAYMSF).empty()) << "no play without byte 1 bit 0";
    send({0xD9, 0x02, 0x04, 0x30, 0x00, 0x00});   // 04:30:00 = 20250, mode 2
    const auto plays = drive_calls(CDROMPLAYMSF);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(msf_of(plays[0]), (std::array<uint8_t, 6>{4, 28, 50, 4, 30, 0}));
    ticks(80);
    EXPECT_EQ(r(0) & 0x80, 0x80);
    EXPECT_EQ(ticks_until_not_busy(), 21) << "mode 2 is busy for the whole range";
    send({0xD9, 0x02, 0x04, 0x30, 0x00, 0x00});
    ticks(80);
    EXPECT_EQ(subchannel(), (std::vector<uint8_t>{0, 0, 0x03, 0, 0x00, 0x01, 0x05, 0, 0, 0}));
    ticks(20);
    EXPECT_EQ(subchannel()[0], 2) << "the range has ended";
    EXPECT_EQ(drive_calls(CDROMPLAYMSF).size(), 2u);
}

TEST_F(Cd, AudioStartGivenAsTrackPlaysToTheTrackBeforeTheLast) {
    attach();
    send({0xD8, 0x01, 0x02, 0x00, 0x00, 0x00});   // track 2, play
    const auto plays = drive_calls(CDROMPLAYMSF);
    ASSERT_EQ(plays.size(), 1u);
    // From track 2 (a data track: its start's magnitude) to track 4's start.
    EXPECT_EQ(msf_of(plays[0]), (std::array<uint8_t, 6>{0, 42, 0, 8, 55, 25}));
}

TEST_F(Cd, RepeatModeRestartsAtTheEnd) {
    attach();
    send({0xD8, 0x00, 0x00, 0x02, 0x00, 0x00});   // 00:02:00 = 150, not a whole minute
    send({0xD9, 0x01, 0x00, 0x02, 0x10, 0x00});   // 00:02:10 = 160, repeat
    ticks(10);
    const auto plays = drive_calls(CDROMPLAYMSF);
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(msf_of(plays[1]), (std::array<uint8_t, 6>{0, 2, 0, 0, 2, 10}));
    EXPECT_EQ(subchannel()[6], 0x00) << "back at the start";
    ticks(3);
    EXPECT_EQ(subchannel()[6], 0x03);
}

// An end before the start follows nothing; a data track as the end counts
// from its start's magnitude, never a negative frame.
TEST_F(Cd, AudioEndsBeforeTheStartOrOnADataTrack) {
    attach();
    send({0xD8, 0x00, 0x03, 0x00, 0x00, 0x00});   // 20150
    send({0xD9, 0x02, 0x02, 0x00, 0x00, 0x00});   // track 2: 3150
    EXPECT_EQ(ticks_until_not_busy(), 1);
    EXPECT_EQ(subchannel()[0], 2);
    send({0xD8, 0x00, 0x00, 0x02, 0x00, 0x00});   // 150
    send({0xD9, 0x02, 0x02, 0x00, 0x00, 0x00});   // track 2: 3150, 3000 frames on
    ticks(2990);
    EXPECT_EQ(r(0) & 0x80, 0x80);
    EXPECT_EQ(ticks_until_not_busy(), 11);
    const auto plays = drive_calls(CDROMPLAYMSF);
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(msf_of(plays[1]), (std::array<uint8_t, 6>{0, 2, 0, 0, 42, 0}));
}

TEST_F(Cd, PauseStopsTheDriveAndTheFollowing) {
    attach();
    send({0xD8, 0x00, 0x00, 0x02, 0x00, 0x00});
    send({0xD9, 0x00, 0x10, 0x00, 0x01, 0x00});
    send({0xDA});
    EXPECT_EQ(r(0), 0xD8);
    EXPECT_EQ(drive_calls(CDROMSTOP).size(), 1u);
    EXPECT_EQ(subchannel()[0], 2);
}

TEST_F(Cd, FadeRegister) {
    attach();
    send({0xD8, 0x00, 0x00, 0x02, 0x00, 0x00});
    send({0xD9, 0x00, 0x10, 0x00, 0x01, 0x00});
    ticks(4);
    w(0xF, 0x08);   // CD fade-out: the drive stops, the position stands
    EXPECT_EQ(drive_calls(CDROMSTOP).size(), 1u);
    ticks(20);
    EXPECT_EQ(subchannel()[6], 0x04);
    EXPECT_EQ(r(0xF), 0x08);
    for (uint8_t v : {0x02, 0x04, 0x06, 0x0A}) w(0xF, v);   // none of these resumes
    EXPECT_TRUE(drive_calls(CDROMRESUME).empty());
    ticks(5);
    EXPECT_EQ(subchannel()[6], 0x04);
    w(0xF, 0x00);
    EXPECT_EQ(drive_calls(CDROMRESUME).size(), 1u);
    ticks(5);
    EXPECT_EQ(subchannel()[6], 0x09);
    w(0xF, 0x00);   // not paused: nothing to resume
    EXPECT_EQ(drive_calls(CDROMRESUME).size(), 1u);
    w(0xF, 0x0C);
    EXPECT_EQ(drive_calls(CDROMSTOP).size(), 2u);
}

// A program that reads two sectors as a system card does: drive reset, the
// command through the handshake, the ready interrupt, then the data port.
TEST_F(Cd, ProgramReadsSectorsOnTheReadyInterrupt) {
    HuCard c(1);
    card_start(c);
    c.lda(0x40);
    c.sta(0x1802);              // ready interrupt on
    c.lda(0x06);
    c.sta(0x1402);              // IRQ2 only
    c.cli();
    card_command(c, {0x08, 0x00, 0x00, 0x09, 0x02, 0x00});
    c.label("wait");
    c.lda_zp(0xF1);
    c.beq("wait");
    c.lda(0x00);
    c.sta_zp(0xF2);
    c.lda(0x22);
    c.sta_zp(0xF3);             // ($F2) = $2200
    c.ldx(16);
    c.ldy(0);
    c.label("copy");
    c.op16(0xAD, 0x1808);       // LDA $1808
    c.op(0x91, 0xF2);           // STA ($F2),Y
    c.op(0xC8);                 // INY
    c.bne("copy");
    c.op(0xE6, 0xF3);           // INC $F3
    c.op(0xCA);                 // DEX
    c.bne("copy");
    c.op16(0xAD, 0x1800);
    c.sta_zp(0xF4);
    c.op(0xE6, 0xF0);           // INC $F0: done
    c.label("idle");
    c.bra("idle");
    c.label("irq2");
    c.op(0x48);                 // PHA
    c.op16(0xAD, 0x1803);
    c.sta_zp(0xF5);
    c.op(0xE6, 0xF1);           // INC $F1
    c.op(0x68);                 // PLA
    c.rti();
    card_vectors(c, "irq2", "irq2", "irq2");
    boot_card(c.image());
    frames(30);
    const uint8_t* ram = pce_map.ram;
    ASSERT_EQ(ram[0xF0], 1) << "the program finished";
    EXPECT_EQ(ram[0xF1], 1) << "one ready interrupt";
    EXPECT_EQ(ram[0xF5], 0x40);
    EXPECT_EQ(ram[0xF4], 0xD8);
    EXPECT_EQ(std::vector<uint8_t>(ram + 0x200, ram + 0x200 + 4096), sector_bytes(9, 2));
    EXPECT_EQ(devfake_cd_opens(), 1);
}

}  // namespace
