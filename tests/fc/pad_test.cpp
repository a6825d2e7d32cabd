// tests/fc/pad_test.cpp - the controller ports' strobe and shift protocol,
// the link-play queue fed by hand, a peer that falls silent, and two copies
// linked over loopback TCP.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/linkplay.h"
#include "app/mach.h"
#include "fc/fc.h"
#include "fc/fctest.h"
#include "fc/machine.h"
#include "fc/pad.h"
#include "host/link.h"
#include "support/link_peer.h"
#include "support/testutil.h"

namespace {

// Eight reads of a port after a strobe: the pad byte it shifts out.
uint8_t read_pad(uint32_t port) {
    fc_pad_write(0x4016, 1);
    fc_pad_write(0x4016, 0);
    uint8_t v = 0;
    for (int bit = 0; bit < 8; bit++) v |= uint8_t((fc_pad_read(port) & 1) << bit);
    return v;
}

void give_pads(uint32_t pad1, uint32_t pad2 = 0) {
    PadBlock b;
    b.pad[0] = pad1;
    b.pad[1] = pad2;
    fc_pad_frame(&b);
}

void receive(std::vector<uint8_t> msg) { fc_link_receive(msg.data(), int(msg.size())); }

class FcPad : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_EQ(boot.rc, 0);
        fw.machine_up = 1;
    }
    FcBoot boot{ines(standard_program({0x0F}).prg(), chr_solid_tiles())};
};

TEST_F(FcPad, StrobeAndShiftProtocol) {
    struct Step {
        char op;         // 'w' write $4016, 'r' read $4016, 'R' read $4017
        uint32_t value;  // written, or expected
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"nine reads: bits 0-7, then bit 0 again",
         {{'w', 1}, {'w', 0}, {'r', 0x81}, {'r', 0x80}, {'r', 0x80}, {'r', 0x80}, {'r', 0x80}, {'r', 0x80},
          {'r', 0x80}, {'r', 0x80}, {'r', 0x81}}},
        {"1 then 0 restarts both pads", {{'r', 0x81}, {'R', 0x80}, {'R', 0x81}, {'w', 1}, {'w', 0}, {'r', 0x81},
                                          {'R', 0x80}}},
        {"1 then 2 resets nothing and lowers the strobe",
         {{'r', 0x81}, {'w', 1}, {'w', 2}, {'r', 0x80}, {'w', 0}, {'r', 0x80}}},
        {"0 without a strobe resets nothing", {{'r', 0x81}, {'w', 0}, {'r', 0x80}}},
        {"each port has its own index", {{'w', 1}, {'w', 0}, {'r', 0x81}, {'R', 0x80}, {'R', 0x81}, {'r', 0x80}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fc_pad_reset();
        give_pads(0x01, 0x02);
        int n = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(n++);
            if (s.op == 'w') fc_io_write(0x4016, s.value);
            else EXPECT_EQ(fc_io_read(s.op == 'r' ? 0x4016 : 0x4017), s.value);
        }
    }
}

TEST_F(FcPad, PadsComeFromTheLowBytesOfThePadBlock) {
    give_pads(0x1A5, 0x23C);
    EXPECT_EQ(read_pad(0x4016), 0xA5);
    EXPECT_EQ(read_pad(0x4017), 0x3C);
}

TEST_F(FcPad, LinkQueueDelaysBothPlayers) {
    // Player 1 with 5 frames of delay: the local pad of frame n is pad 1 on
    // frame n + 5; the peer's pad of its frame n is pad 2 then.
    receive({16, 1, 5});
    for (int n = 0; n < 20; n++) {
        SCOPED_TRACE(n);
        receive({2, uint8_t(0x40 + n)});
        give_pads(uint32_t(0x10 + n), 0xFF);
        EXPECT_EQ(read_pad(0x4016), n < 5 ? 0 : 0x10 + n - 5);
        EXPECT_EQ(read_pad(0x4017), n < 5 ? 0 : 0x40 + n - 5);
    }
}

TEST_F(FcPad, LinkStartResetsTheMachine) {
    // A start message resets at once; as player 2 the copy reads zero pads
    // for the first frames.
    boot.frames(3);
    ASSERT_NE(fc_current_line(), -1);
    receive({16, 2, 5});
    EXPECT_EQ(fc_current_line(), -1);
    receive({1, 0x77});
    give_pads(0x01);
    EXPECT_EQ(read_pad(0x4016), 0);
    EXPECT_EQ(read_pad(0x4017), 0);
}

TEST_F(FcPad, LinkMessagesOfOtherModesAndTheEnd) {
    // Mode 7 is neither off nor a player: the start is ignored (no reset,
    // and the host's pads go on).
    boot.frames(2);
    ASSERT_NE(fc_current_line(), -1);
    receive({16, 7, 5});
    EXPECT_NE(fc_current_line(), -1);
    give_pads(0xFF);
    EXPECT_EQ(read_pad(0x4016), 0xFF);
    // {255} ends link play: the host's pads again.
    receive({16, 1, 5});
    give_pads(0x01);
    EXPECT_EQ(read_pad(0x4016), 0);
    receive({255});
    give_pads(0x08);
    EXPECT_EQ(read_pad(0x4016), 0x08);
    // Unknown types are ignored.
    receive({3, 0x55});
    receive({17, 1, 5});
    give_pads(0x04);
    EXPECT_EQ(read_pad(0x4016), 0x04);
}

TEST_F(FcPad, ShortLinkMessagesAreDropped) {
    // A start of two bytes starts nothing.
    receive({16, 2});
    give_pads(0x01);
    EXPECT_EQ(read_pad(0x4016), 0x01);
    receive({16});
    receive({0});
    give_pads(0x02);
    EXPECT_EQ(read_pad(0x4016), 0x02);
    // As player 1 with a delay of 2, a one-byte pad message fills no queue
    // pair: after one frame the queue runs short, and with no peer to wait
    // for, link play ends with a reset.
    receive({16, 1, 2});
    boot.frames(1);
    ASSERT_NE(fc_current_line(), -1);
    receive({2});
    give_pads(0x10);
    receive({1});
    give_pads(0x20);
    EXPECT_EQ(fc_current_line(), -1);
    give_pads(0x40);
    EXPECT_EQ(read_pad(0x4016), 0x40);  // local play again
}

// A peer on loopback that plays three frames and falls silent. The frame
// that runs out of its pads (with delay d, the frame after the three and
// d - 1 more; with no delay, the first without the peer's pad) ends link
// play and resets the machine, and the reset machine's first frame sees no
// button on either pad. The frame after it has the host's pads again.
TEST_F(FcPad, APeerThatFallsSilentLeavesTheResetMachineNoPads) {
    linkplay_wait_ms = 20;   // the silence is waited out at once
    for (const uint8_t delay : {uint8_t(0), uint8_t(3)}) {
        SCOPED_TRACE(int(delay));
        RawPeer peer;
        ASSERT_TRUE(link_to_raw_peer(&peer));
        peer.message({16, 2, delay});
        give_pads(0x80);   // the frame's poll takes the start
        ASSERT_EQ(linkplay_mode(), 2);
        LinkBytes m;
        ASSERT_TRUE(peer.next(&m));
        EXPECT_EQ(m, (LinkBytes{16, 1, delay}));
        testing::internal::CaptureStdout();
        int ending = -1;
        for (int k = 0; k < 10 && ending < 0; k++) {
            if (k < 3) peer.message({1, 0x09});   // start + A from player 1
            boot.frames(1);
            ASSERT_NE(fc_current_line(), -1);
            give_pads(uint32_t(0x11 + k), 0x22);
            if (linkplay_mode() == 0) ending = k;
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ending, delay == 0 ? 3 : 3 + delay - 1);
        EXPECT_NE(out.find("link play ended"), std::string::npos) << out;
        EXPECT_EQ(fc_current_line(), -1) << "the end resets the machine";
        EXPECT_EQ(read_pad(0x4016), 0);
        EXPECT_EQ(read_pad(0x4017), 0);
        boot.frames(1);
        give_pads(0x40);
        EXPECT_EQ(read_pad(0x4016), 0x40);
        link_close();
    }
    linkplay_wait_ms = 5000;
}

TEST_F(FcPad, FullQueueDropsFurtherPads) {
    receive({16, 1, 5});
    for (int i = 0; i < 300; i++) receive({2, uint8_t(i)});
    // Entries 5 to 255 took the first 251 bytes; the rest were dropped.
    for (int n = 0; n < 8; n++) give_pads(0);
    EXPECT_EQ(read_pad(0x4017), 2);
}

// ---------------------------------------------------------------------------
// Two copies over loopback: a program that logs both pads at every NMI, run
// by this process as the server and by a child process as the client.

// Reset clears the log; each NMI strobes, reads eight bits of each port into
// $0200 + n (pad 1) and $0300 + n (pad 2), n = $00, and counts $00 up.
std::vector<uint8_t> logging_image() {
    Asm a;
    a.org(0xC000).at("reset");
    a.b({0x78, 0xD8, 0xA2, 0xFF, 0x9A, 0xA9, 0x00, 0x85, 0x00, 0xAA});  // ... LDA #0 STA $00 TAX
    a.at("clear").b({0x9D, 0x00, 0x02, 0x9D, 0x00, 0x03, 0xE8}).br(0xD0, "clear");
    a.b({0xA9, 0x80}).abs(0x8D, 0x2000);
    a.at("idle").abs(0x4C, "idle");
    a.at("nmi");
    a.b({0xA9, 0x01}).abs(0x8D, 0x4016).b({0xA9, 0x00}).abs(0x8D, 0x4016);
    a.b({0xA2, 0x08});                                           // LDX #8
    a.at("bits").abs(0xAD, 0x4016).b({0x4A, 0x66, 0x01});        // LDA $4016 LSR ROR $01
    a.abs(0xAD, 0x4017).b({0x4A, 0x66, 0x02, 0xCA}).br(0xD0, "bits");  // LDA $4017 LSR ROR $02 DEX
    a.b({0xA6, 0x00, 0xA5, 0x01, 0x9D, 0x00, 0x02, 0xA5, 0x02, 0x9D, 0x00, 0x03, 0xE6, 0x00, 0x40});
    a.vectors("nmi", "reset", "nmi");
    return ines(a.prg(), chr_solid_tiles());
}

// The local pad of a copy: a function of the frames since its last reset.
uint8_t side_pad(int side, int frame) { return uint8_t(side == 1 ? 0x10 + frame : 0x80 | (frame * 3)); }

int link_side = 0;
bool linked = false;  // link play has reset this copy

int linked_frame(int, int) {
    PadBlock b;
    b.pad[0] = side_pad(link_side, cpu_peek(0x00));
    mach_set_pads(&b);
    // The reset of a start: the machine at its first line with link play
    // on (a copy just booted is at that line too, but alone).
    if (fc_current_line() == -1 && linkplay_mode() != 0) linked = true;
    // Run until this copy has logged enough frames of link play.
    else if (linked && cpu_peek(0x00) >= 48) fw.mach_running = 0;
    return 0;
}


// Runs one copy: its machine, the link, the frames; returns the 2 x 40 bytes
// of its log (pad 1 then pad 2 of frames 0-39), or nothing on failure.
std::vector<uint8_t> run_copy(int side, uint16_t port) {
    link_side = side;
    linked = false;
    FcBoot m(logging_image());
    if (m.rc) return {};
    fw.mach_host_active.frame_callback = linked_frame;
    fw.machine_up = 1;
    if (start_link_side(side, port)) return {};
    fc_run();
    std::vector<uint8_t> log;
    for (uint32_t i = 0; i < 40; i++) log.push_back(cpu_peek(0x200 + i));
    for (uint32_t i = 0; i < 40; i++) log.push_back(cpu_peek(0x300 + i));
    link_close();
    return log;
}

TEST(FcLinkPlay, TwoCopiesOnLoopbackReadTheSamePads) {
    const LinkedRun run = run_linked_copies(run_copy);
    ASSERT_TRUE(run.client_ok) << "the client copy failed";
    const std::vector<uint8_t>& server = run.server;
    const std::vector<uint8_t>& client = run.client;
    ASSERT_EQ(client.size(), 80u);
    ASSERT_EQ(server.size(), 80u);
    // Both machines saw the same pads on the same frames: the server's own
    // pad as pad 1 and the client's as pad 2, five frames after each was given.
    EXPECT_EQ(server, client);
    for (int n = 0; n < 40; n++) {
        SCOPED_TRACE(n);
        EXPECT_EQ(server[size_t(n)], n < 5 ? 0 : side_pad(1, n - 5));
        EXPECT_EQ(server[size_t(40 + n)], n < 5 ? 0 : side_pad(2, n - 5));
    }
}

}  // namespace
