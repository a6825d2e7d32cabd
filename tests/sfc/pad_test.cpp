// tests/sfc/pad_test.cpp - the serial ports and the automatic-read
// registers, a program that reads both, the link-play queue fed by hand, a
// peer that falls silent, and two copies linked over loopback TCP.
#include <gtest/gtest.h>

#include <vector>

#include "app/linkplay.h"
#include "app/mach.h"
#include "host/link.h"
#include "sfc/cpu.h"
#include "sfc/mem.h"
#include "sfc/pad.h"
#include "sfc/sfc.h"
#include "sfc/sfctest.h"
#include "sfc/video/bus.h"
#include "support/link_peer.h"
#include "support/testutil.h"

namespace {

// PadBlock bits in the order a serial port shifts them out.
constexpr uint32_t kSerialOrder[12] = {0x0002, 0x0400, 0x0004, 0x0008, 0x0010, 0x0020,
                                       0x0040, 0x0080, 0x0001, 0x0800, 0x1000, 0x2000};

// Sixteen serial reads as a word, the first in bit 15: the twelve buttons,
// then four ones.
uint32_t serial_word(uint32_t pad) {
    uint32_t w = 0;
    for (int i = 0; i < 16; i++) w = w << 1 | (i < 12 ? ((pad & kSerialOrder[i]) ? 1 : 0) : 1);
    return w;
}

uint32_t read_serial(uint16_t port) {
    uint32_t w = 0;
    for (int i = 0; i < 16; i++) w = w << 1 | sfc_io_read(port);
    return w;
}

void give(uint32_t p0, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 0) {
    PadBlock b;
    b.pad[0] = p0;
    b.pad[1] = p1;
    b.pad[2] = p2;
    b.pad[3] = p3;
    sfc_pad_input(&b);
}

void receive(std::vector<uint8_t> msg) { sfc_pad_link_message(msg.data(), int(msg.size())); }

class SfcPad : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_EQ(boot.rc, 0);
        fw.machine_up = 1;
    }
    SfcBoot boot{program_image("padlog")};
};

TEST_F(SfcPad, SerialPortsShiftTheButtonsOutInOrder) {
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE(i);
        give(kSerialOrder[i], kSerialOrder[11 - i]);
        sfc_io_write(0x4016, 1);
        const uint32_t port1 = read_serial(0x4016);
        const uint32_t port2 = read_serial(0x4017);
        EXPECT_EQ(port1, (0x8000u >> i) | 0xF);
        EXPECT_EQ(port2, (0x8000u >> (11 - i)) | 0xF);
        EXPECT_EQ(sfc_io_read(0x4016), 1) << "past the sixteenth bit: 1";
    }
    // A write with bit 0 clear restarts nothing; a strobe restarts both ports.
    give(0x0002, 0x0002);
    sfc_io_write(0x4016, 1);
    EXPECT_EQ(sfc_io_read(0x4016), 1);
    EXPECT_EQ(sfc_io_read(0x4017), 1);
    sfc_io_write(0x4016, 0);
    EXPECT_EQ(sfc_io_read(0x4016), 0);
    sfc_io_write(0x4016, 3);
    EXPECT_EQ(sfc_io_read(0x4016), 1);
    EXPECT_EQ(sfc_io_read(0x4017), 1);
}

TEST_F(SfcPad, AutomaticReadRegistersOrTheButtonsIntoTheImage) {
    struct Case {
        uint32_t button;
        uint16_t address;   // of pad 1; pad n is 2 (n - 1) further
        uint8_t bit;
    };
    const std::vector<Case> cases = {
        {0x0001, 0x4218, 0x80}, {0x0800, 0x4218, 0x40}, {0x1000, 0x4218, 0x20}, {0x2000, 0x4218, 0x10},
        {0x0002, 0x4219, 0x80}, {0x0400, 0x4219, 0x40}, {0x0004, 0x4219, 0x20}, {0x0008, 0x4219, 0x10},
        {0x0010, 0x4219, 0x08}, {0x0020, 0x4219, 0x04}, {0x0040, 0x4219, 0x02}, {0x0080, 0x4219, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        for (int pad = 0; pad < 4; pad++) {
            uint32_t words[4] = {0, 0, 0, 0};
            words[pad] = c.button;
            give(words[0], words[1], words[2], words[3]);
            for (uint16_t a = 0x4218; a < 0x4220; a++) {
                const bool mine = a == c.address + 2 * pad;
                EXPECT_EQ(sfc_io_read(a), mine ? c.bit : 0) << std::hex << a;
            }
        }
    }
    // A + R on pad 1 OR-ed into the byte last written there.
    sfc_io_write(0x4218, 0x01);
    sfc_io_write(0x4219, 0x02);
    give(0x2001);
    EXPECT_EQ(sfc_io_read(0x4218), 0x91);
    EXPECT_EQ(sfc_io_read(0x4219), 0x02);
}

// The program reads both serial ports and $4218 at every NMI, which comes
// right after the frame's pads are handed over.
std::vector<uint32_t> given;

int pads_frame(int, int) {
    const uint32_t n = uint32_t(sfc_test_frames);
    const uint32_t p1 = (n * 0x0123u) & 0x3CFF, p2 = (n * 0x0456u + 0x0801u) & 0x3CFF;
    given.push_back(p1);
    given.push_back(p2);
    give(p1, p2);
    return 0;
}

TEST(SfcPadProgram, AProgramReadsThePadsOfEachFrame) {
    given.clear();
    SfcBoot boot(program_image("padlog"), pads_frame);
    ASSERT_EQ(boot.rc, 0);
    boot.frames(20);
    ASSERT_GE(wram_word(0), 18u);
    for (uint32_t n = 0; n + 1 < wram_word(0); n++) {
        SCOPED_TRACE(n);
        const uint32_t p1 = given[2 * n], p2 = given[2 * n + 1];
        EXPECT_EQ(wram_word(0x400 + 2 * n), serial_word(p1));
        EXPECT_EQ(wram_word(0x800 + 2 * n), serial_word(p2));
        EXPECT_EQ(wram_word(0xC00 + 2 * n), serial_word(p1) & 0xFFF0) << "the automatic-read word";
    }
}

// ---------------------------------------------------------------------------
// Link play fed by hand (no connection: sends go nowhere).

TEST_F(SfcPad, LinkQueueDelaysBothPlayersByTheLatency) {
    receive({16, 1, 5});
    ASSERT_EQ(linkplay_mode(), 1);
    for (uint32_t n = 0; n < 20; n++) {
        SCOPED_TRACE(n);
        receive({2, uint8_t(0x40 + n), 0x0C});
        give(0x0410 + n, 0xFFFF, 0x0FFF, 0x0FFF);
        EXPECT_EQ(sfc_pad_word(0), n < 5 ? 0 : 0x0410 + n - 5);
        EXPECT_EQ(sfc_pad_word(1), n < 5 ? 0 : 0x0C40 + n - 5);
        EXPECT_EQ(sfc_pad_word(2), 0u) << "pads 3 and 4 read as no button during link play";
        EXPECT_EQ(sfc_pad_word(3), 0u);
    }
    EXPECT_EQ(sfc_io_read(0x421C), 0);
    // The end of link play brings the host's pads back.
    receive({255});
    give(0x0008, 0, 0x0001);
    EXPECT_EQ(sfc_pad_word(0), 0x0008u);
    EXPECT_EQ(sfc_io_read(0x421C), 0x80);
}

TEST_F(SfcPad, AStartResetsTheMachineAndOnlyValidStartsCount) {
    boot.frames(3);
    ASSERT_NE(sfc_cpu_get_pc24(), 0x008000u);
    // Ignored: latency below 2, a mode other than 1 or 2, a start too short.
    for (std::vector<uint8_t> msg : {std::vector<uint8_t>{16, 1, 1}, {16, 1, 0}, {16, 3, 5}, {16, 0, 5}, {16, 2},
                                     {16}, {1}, {2, 0x10}, {0}, {17, 1, 5}}) {
        receive(msg);
        EXPECT_EQ(linkplay_mode(), 0);
        EXPECT_NE(sfc_cpu_get_pc24(), 0x008000u);
    }
    give(0x0004);
    EXPECT_EQ(sfc_pad_word(0), 0x0004u);
    receive({16, 2, 2});
    EXPECT_EQ(linkplay_mode(), 2);
    EXPECT_EQ(linkplay_delay(), 2);
    EXPECT_EQ(sfc_cpu_get_pc24(), 0x008000u);
    EXPECT_EQ(sfc_cpu_get_p(), 0x134u);
    EXPECT_EQ(sfc_pad_word(0), 0u);
}

TEST_F(SfcPad, ASilentPeerEndsLinkPlayWithAReset) {
    linkplay_wait_ms = 10;
    receive({16, 1, 2});
    give(0x01);
    boot.frames(2);
    ASSERT_NE(sfc_cpu_get_pc24(), 0x008000u);
    ASSERT_EQ(linkplay_mode(), 1);
    give(0x01);   // the last queued pad plays; the next never comes
    EXPECT_EQ(linkplay_mode(), 0);
    EXPECT_EQ(sfc_cpu_get_pc24(), 0x008000u);
    give(0x40);
    EXPECT_EQ(sfc_pad_word(0), 0x40u);
    linkplay_wait_ms = 5000;
}

// A peer on loopback that plays three frames and falls silent. With delay 2
// the frame after the next runs out of its pads: it ends link play and
// resets the machine, and the reset machine's first frame sees no button on
// any pad, through the serial ports and the automatic-read registers alike.
TEST_F(SfcPad, APeerThatFallsSilentLeavesTheResetMachineNoPads) {
    RawPeer peer;
    ASSERT_TRUE(link_to_raw_peer(&peer));
    linkplay_wait_ms = 20;   // the silence is waited out at once
    peer.message({16, 2, 2});
    give(0x0080);   // the frame's poll takes the start
    ASSERT_EQ(linkplay_mode(), 2);
    LinkBytes m;
    ASSERT_TRUE(peer.next(&m));
    EXPECT_EQ(m, (LinkBytes{16, 1, 2}));
    testing::internal::CaptureStdout();
    int ending = -1;
    for (int k = 0; k < 10 && ending < 0; k++) {
        if (k < 3) peer.message({1, 0x01, 0x20});   // A + R from player 1
        boot.frames(1);
        ASSERT_NE(sfc_cpu_get_pc24(), 0x008000u);
        give(0x0C11 + uint32_t(k));
        if (linkplay_mode() == 0) ending = k;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ending, 4) << "frames 0-2 brought a pad each, 3 and 4 used up the two in hand";
    EXPECT_NE(out.find("link play ended"), std::string::npos) << out;
    EXPECT_EQ(sfc_cpu_get_pc24(), 0x008000u) << "the end resets the machine";
    for (int i = 0; i < 4; i++) EXPECT_EQ(sfc_pad_word(i), 0u) << "pad " << i + 1;
    for (uint16_t a = 0x4218; a < 0x4220; a++) EXPECT_EQ(sfc_io_read(a), 0) << std::hex << a;
    sfc_io_write(0x4016, 1);
    EXPECT_EQ(read_serial(0x4016), serial_word(0));
    EXPECT_EQ(read_serial(0x4017), serial_word(0));
    // The reset machine runs its first frame; then the host's pads again.
    boot.frames(1);
    give(0x0040);
    EXPECT_EQ(sfc_pad_word(0), 0x0040u);
    linkplay_wait_ms = 5000;
    link_close();
}

TEST(SfcPadState, LoadingAStateEndsLinkPlayOnThisCopy) {
    TempDir dir;
    SfcBoot boot(staged_image(dir.file("padlog.smc"), program_image("padlog")), nullptr, 0);
    ASSERT_EQ(boot.rc, 0);
    fw.machine_up = 1;
    const std::vector<uint8_t> state = save_state_file(dir, sfc_save_state);
    ASSERT_FALSE(state.empty());
    receive({16, 1, 5});
    ASSERT_EQ(linkplay_mode(), 1);
    EXPECT_EQ(load_state_file(dir, state, sfc_load_state), 0);
    EXPECT_EQ(linkplay_mode(), 0);
    EXPECT_EQ(linkplay_delay(), 5);
}

// ---------------------------------------------------------------------------
// Two copies over loopback: the pad-logging program, run by this process as
// the server and by a child process as the client.

uint32_t side_pad(int side, uint32_t frame) {
    if (side == 1) return ((frame * 7) & 0xFF) | ((frame & 0xF) << 10);
    return ((frame * 13 + 1) & 0xFF) | (((frame + 5) & 0xF) << 10);
}

int link_side = 0;
bool linked = false;   // link play has reset this copy

int linked_frame(int, int) {
    PadBlock b;
    b.pad[0] = side_pad(link_side, wram_word(0));
    mach_set_pads(&b);
    // The reset of a start: the CPU at the reset vector with link play on
    // (a copy just booted is there too, but alone).
    if (sfc_cpu_get_pc24() == 0x008000 && sfc_cpu_get_p() == 0x134 && linkplay_mode() != 0) linked = true;
    else if (linked && wram_word(0) >= 48) fw.mach_running = 0;
    return 0;
}

// One copy: its machine, the link, the frames; the logs of pads 1 and 2 for
// frames 0-39 as little-endian words, or nothing on failure.
std::vector<uint8_t> run_copy(int side, uint16_t port) {
    link_side = side;
    linked = false;
    SfcBoot m(program_image("padlog"));
    if (m.rc) return {};
    fw.mach_host_active.frame_callback = linked_frame;
    fw.machine_up = 1;
    if (start_link_side(side, port)) return {};
    sfc_run();
    std::vector<uint8_t> log;
    for (uint32_t base : {0x400u, 0x800u})
        for (uint32_t i = 0; i < 40; i++) {
            const uint32_t w = wram_word(base + 2 * i);
            log.push_back(uint8_t(w));
            log.push_back(uint8_t(w >> 8));
        }
    link_close();
    return log;
}

TEST(SfcLinkPlay, TwoCopiesOnLoopbackReadTheSamePads) {
    const LinkedRun run = run_linked_copies(run_copy);
    ASSERT_TRUE(run.client_ok) << "the client copy failed";
    ASSERT_EQ(run.server.size(), 160u);
    // Both machines saw the same pads in the same frames: the server's own
    // pad as pad 1, the client's as pad 2, five frames after each was given.
    EXPECT_EQ(run.server, run.client);
    const auto word = [&](size_t i) { return uint32_t(run.server[2 * i] | run.server[2 * i + 1] << 8); };
    for (uint32_t n = 0; n < 40; n++) {
        SCOPED_TRACE(n);
        EXPECT_EQ(word(n), serial_word(n < 5 ? 0 : side_pad(1, n - 5)));
        EXPECT_EQ(word(40 + n), serial_word(n < 5 ? 0 : side_pad(2, n - 5)));
    }
}

}  // namespace
