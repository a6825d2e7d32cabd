// tests/gb/pad_test.cpp - the joypad register for each select, the
// two-player switch, the joypad interrupt, and the serial port: transfers
// without a peer, the messages of the peer, the bytes on a real TCP link to
// a raw peer on loopback, and where setting 43 waits for that peer.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/mach.h"
#include "app/section.h"
#include "gb/gb.h"
#include "gb/gbtest.h"
#include "gb/machine.h"
#include "gb/pad.h"
#include "host/link.h"
#include "support/link_peer.h"
#include "support/testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

class GbPad : public ::testing::Test {
protected:
    std::unique_ptr<GbBoot> boot;
    void boot_with(int border, uint8_t sgb) {
        GbSpec spec;
        spec.sgb = sgb;
        boot = std::make_unique<GbBoot>(gb_image(spec), 0, border);
        ASSERT_EQ(boot->rc, 0);
    }
    void SetUp() override { boot_with(0, 0); }
    void TearDown() override { boot.reset(); }
    static void pads(uint32_t p0, uint32_t p1 = 0, uint32_t p2 = 0) {
        PadBlock b;
        b.pad[0] = p0;
        b.pad[1] = p1;
        b.pad[2] = p2;
        b.pad[3] = p2;
        gb_set_pads(&b);
    }
    static uint8_t p1(uint8_t select) {
        gb_poke(0xFF00, select);
        return gb_peek(0xFF00);
    }
};

TEST_F(GbPad, P1ShowsTheSelectedLines) {
    struct Case { uint32_t pad; uint8_t select, value; };
    const Case kCases[] = {
        {0x00, 0x30, 0xFF},
        {0xFF, 0x30, 0xFF},
        {0xFF, 0x00, 0xCF},  // both lines low, whatever is held
        {0x00, 0x10, 0xEF},  // buttons, none held
        {PAD_I, 0x10, 0xEE},
        {PAD_II | PAD_RUN, 0x10, 0xE5},
        {PAD_SELECT | PAD_RIGHT, 0x10, 0xEB},
        {0x00, 0x20, 0xDF},  // directions, none held
        {PAD_RIGHT, 0x20, 0xDE},
        {PAD_LEFT | PAD_UP, 0x20, 0xD9},
        {PAD_DOWN | PAD_I, 0x20, 0xD7},
        {0x1FF, 0x20, 0xD0},  // only the low byte of the word
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << "pad " << c.pad << " select " << int(c.select));
        pads(c.pad, 0xFF, 0xFF);
        EXPECT_EQ(p1(c.select), c.value);
    }
}

// A newly pressed button of player 1 requests the joypad interrupt once.
TEST_F(GbPad, ANewlyPressedButtonRequestsTheJoypadInterrupt) {
    pads(0);
    gb_joypad_irq_pending();
    gb_core.if_reg = 0;
    pads(PAD_I);
    gb_core.budget = -1;
    gb_tick_end();
    EXPECT_EQ(gb_core.if_reg & GB_IRQ_JOYPAD, GB_IRQ_JOYPAD);
    gb_core.if_reg = 0;
    pads(PAD_I);  // still held
    pads(0, PAD_I);  // player 2's buttons do not count
    gb_tick_end();
    EXPECT_EQ(gb_core.if_reg & GB_IRQ_JOYPAD, 0);
}

// In the Super Game Boy's two-player mode every return to both lines high
// after a select of 1 switches the player; P1 shows that player's pad.
TEST_F(GbPad, TwoPlayerModeSwitchesOnTheSuperGameBoy) {
    boot.reset();
    boot_with(1, 3);
    ASSERT_NE(gb_core.model & GB_MODEL_SGB, 0u);
    pads(PAD_I, PAD_II);
    sgb_set_multiplayer(1);
    std::vector<int> seen;
    for (int i = 0; i < 4; i++) {
        seen.push_back(p1(0x10));
        seen.push_back(p1(0x30));
    }
    EXPECT_EQ(seen, (std::vector<int>{0xEE, 0xF0, 0xED, 0xFF, 0xEE, 0xF0, 0xED, 0xFF}));
    sgb_set_multiplayer(0);
    EXPECT_EQ(p1(0x10), 0xEE);
    EXPECT_EQ(p1(0x30), 0xFF);
    // Without the Super Game Boy nothing switches.
    boot.reset();
    boot_with(0, 3);
    pads(PAD_I, PAD_II);
    sgb_set_multiplayer(1);
    p1(0x10);
    EXPECT_EQ(p1(0x30), 0xFF);
    EXPECT_EQ(p1(0x10), 0xEE);
    sgb_set_multiplayer(0);
}

// Ticks of the serial port until it requests its interrupt (or `limit`).
int ticks_to_interrupt(int limit) {
    for (int t = 1; t <= limit; t++)
        if (gb_serial_tick()) return t;
    return -1;
}

TEST_F(GbPad, WithoutAPeerThisSidesTransferShiftsInFF) {
    struct Case { uint8_t sc; int ticks; uint8_t sc_after; };
    for (auto c : {Case{0x81, 8, 0x01}, Case{0x83, 1, 0x03}}) {
        SCOPED_TRACE(int(c.sc));
        gb_poke(0xFF01, 0x3C);
        gb_poke(0xFF02, c.sc);
        EXPECT_EQ(ticks_to_interrupt(100), c.ticks);
        EXPECT_EQ(gb_peek(0xFF01), 0xFF);
        EXPECT_EQ(gb_peek(0xFF02), c.sc_after);
    }
    // Waiting for the peer's clock without a peer: nothing arrives.
    gb_poke(0xFF02, 0x80);
    EXPECT_EQ(ticks_to_interrupt(1000), -1);
    EXPECT_EQ(gb_peek(0xFF02), 0x80);
    // RP keeps all but bit 0.
    gb_poke(0xFF56, 0xFF);
    EXPECT_EQ(gb_peek(0xFF56), 0xFE);
}

// The peer's messages: its byte arrives one bit per tick; a type 1 waits for
// this side's answer, which fails without a link and shifts in 0xFF.
TEST_F(GbPad, MessagesFromThePeer) {
    struct Case { const char* name; Bytes msg; int ticks; uint8_t sb; };
    const Case kCases[] = {
        {"type 2", {2, 0xA5}, 8, 0xA5},
        {"type 1 without a deadline", {1, 0x5A, 0, 0, 0, 0}, 8, 0x5A},
        {"type 1 waits for its deadline; the answer fails", {1, 0x5A, 40, 0, 0, 0}, -1, 0xFF},
        {"a short type 1", {1, 0x5A, 0, 0}, 0, 0x00},
        {"a short type 2", {2}, 0, 0x00},
        {"the connect notice", {0, 1}, 0, 0x00},
        {"an unknown type", {7, 0x12, 0, 0, 0, 0}, 0, 0x00},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        gb_pad_reset();
        gb_poke(0xFF02, 0x80);
        gb_link_receive(c.msg.data(), int(c.msg.size()));
        if (c.ticks > 0) {
            EXPECT_EQ(ticks_to_interrupt(100), c.ticks);
        } else if (c.ticks < 0) {
            EXPECT_EQ(ticks_to_interrupt(100), 40 + 8);
        } else {
            EXPECT_EQ(ticks_to_interrupt(100), -1);
        }
        EXPECT_EQ(gb_peek(0xFF01), c.sb);
    }
    // A deadline beyond this side's tick cap is taken as the cap: the
    // transfer still ends.
    gb_pad_reset();
    const Bytes far = {1, 0x11, 0xFF, 0xFF, 0xFF, 0};
    gb_link_receive(far.data(), int(far.size()));
    EXPECT_EQ(ticks_to_interrupt(221760 + 100), 221760 + 8);
}

// ---------------------------------------------------------------------------
// A raw peer on the real link.

class GbSerialLink : public GbPad {
protected:
    RawPeer peer;
    void SetUp() override {
        GbPad::SetUp();
        const uint16_t port = free_tcp_port();
        std::thread client([&] { peer.fd = connect_when_listening(port); });
        testing::internal::CaptureStdout();
        const int rc = link_server_start(port);
        client.join();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(rc, 0);
        ASSERT_GE(peer.fd, 0);
    }
    void TearDown() override {
        link_close();
        GbPad::TearDown();
    }
    // The next message's payload, or nothing within two seconds.
    Bytes next() const {
        Bytes m;
        if (!peer.next(&m)) m.clear();
        return m;
    }
    static void ticks(int n) {
        for (int i = 0; i < n; i++) gb_serial_tick();
    }
};

// GbSerialMessage: type, SB, the ticks since this side's last send.
TEST_F(GbSerialLink, ATransferOnThisSidesClockSendsItsByteAndItsTicks) {
    ticks(500);
    gb_poke(0xFF01, 0x6B);
    gb_poke(0xFF02, 0x81);
    Bytes m = next();
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(m[1], 0x6B);
    EXPECT_EQ(le_u32(&m[2]), 500u);
    // Another start while one is pending sends again, the count begun anew.
    ticks(7);
    gb_poke(0xFF02, 0x81);
    m = next();
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(le_u32(&m[2]), 7u);
    // The peer's answer completes it: eight ticks, one bit each.
    peer.message({2, 0xC3});
    int t = 0;
    while (t < 10000 && !gb_serial_tick()) t++;
    EXPECT_EQ(gb_peek(0xFF01), 0xC3);
    EXPECT_EQ(gb_peek(0xFF02), 0x01);
}

TEST_F(GbSerialLink, TheTickCountIsCappedAtTwoSeconds) {
    struct Case { int ticks; uint32_t sent; };
    for (auto c : {Case{221759, 221759}, Case{221760, 1}, Case{300000, 1}}) {
        SCOPED_TRACE(c.ticks);
        gb_pad_reset();
        ticks(c.ticks);
        gb_poke(0xFF02, 0x81);
        const Bytes m = next();
        ASSERT_EQ(m.size(), 6u);
        EXPECT_EQ(le_u32(&m[2]), c.sent);
        peer.message({2, 0});
        ticks(20);
    }
}

// A type 1 is answered once this side's own ticks since its last send reach
// the peer's count; the answer carries this side's byte, and the peer's byte
// follows, a bit per tick.
TEST_F(GbSerialLink, ThePeersTransferIsAnsweredAtItsDeadline) {
    gb_poke(0xFF01, 0x99);
    gb_poke(0xFF02, 0x80);
    peer.message({1, 0x24, 0x00, 0x01, 0x00, 0x00});  // answer at tick 256
    // The message is read at the first tick, which is the first of the count.
    EXPECT_EQ(ticks_to_interrupt(2000), 256 + 8);
    const Bytes m = next();
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[0], 2);
    EXPECT_EQ(m[1], 0x99);
    EXPECT_EQ(gb_peek(0xFF01), 0x24);
}

// Two back-off messages leave the count at -3696 and keep this side from
// reading the link for 3696 ticks.
TEST_F(GbSerialLink, BackOffMessagesLowerTheCountAndWait) {
    gb_pad_reset();
    const Bytes back_off = {3};
    gb_link_receive(back_off.data(), 1);
    gb_link_receive(back_off.data(), 1);
    peer.message({2, 0x77});
    EXPECT_EQ(ticks_to_interrupt(5000), 3696 + 8);
    EXPECT_EQ(gb_peek(0xFF01), 0x77);
    gb_poke(0xFF02, 0x81);
    const Bytes m = next();
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(le_u32(&m[2]), 8u);  // -3696 + 3704 ticks
}

// ---------------------------------------------------------------------------
// Setting 43: the link is read waiting for the peer only in the tick where
// the idle countdown runs out; with the countdown at 0 it is polled.

// Setting 43 on for the scope (it outlives machine init and reset).
struct LinkWaitOn {
    LinkWaitOn() { gb_set_setting(43, 1); }
    ~LinkWaitOn() { gb_set_setting(43, 0); }
};

// Shuts the peer's end of the link down unless called off within `limit`:
// every wait of this side then ends at once, so that a machine that stands
// still on the link runs on and the test can tell.
class LinkWatchdog {
public:
    LinkWatchdog(int fd, std::chrono::seconds limit)
        : thread_([this, fd, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (cv_.wait_for(lock, limit, [this] { return off_; })) return;
              fired_ = true;
              shutdown(fd, SHUT_RDWR);
          }) {}
    ~LinkWatchdog() { call_off(); }
    // true when it had to shut the link down.
    bool call_off() {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                off_ = true;
            }
            cv_.notify_one();
            thread_.join();
        }
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool off_ = false, fired_ = false;
    std::thread thread_;
};

// A message the peer sends from its own thread on a cue, so that it cannot
// be there before the tick that follows the cue has begun.
class CuedMessage {
public:
    CuedMessage(const RawPeer& peer, Bytes payload)
        : thread_([this, &peer, payload] {
              std::unique_lock<std::mutex> lock(mutex_);
              cv_.wait(lock, [this] { return cued_; });
              peer.message(payload);
          }) {}
    ~CuedMessage() {
        cue();
        thread_.join();
    }
    void cue() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cued_ = true;
        }
        cv_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool cued_ = false;
    std::thread thread_;
};

// Times this thread has given up the processor to wait (a poll that finds
// nothing never does; a wait for the peer does, every time).
long voluntary_switches() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

// The link up, the peer silent, the idle countdown at 0: with setting 43 the
// idle ticks still only poll, so none of them waits. A program that waits on
// the peer's clock then runs a second of frames (a machine that froze on the
// link would take minutes a frame: the watchdog ends that after 30 s), and
// the peer's transfer goes both ways.
TEST_F(GbSerialLink, WithSetting43AnIdleLinkedMachineNeverWaits) {
    boot.reset();
    boot = std::make_unique<GbBoot>(gb_serial_image(0xA5, 0x80));
    ASSERT_EQ(boot->rc, 0);
    LinkWaitOn wait_on;
    const long before = voluntary_switches();
    ticks(100);
    ASSERT_LT(voluntary_switches() - before, 50) << "idle ticks waited for the peer";

    int frames = 0;
    {
        LinkWatchdog watchdog(peer.fd, std::chrono::seconds(30));
        boot->frames(60, [&] { frames++; });
        ASSERT_FALSE(watchdog.call_off()) << "the frames stood still on the link";
    }
    EXPECT_EQ(frames, 60);
    EXPECT_EQ(gb_peek(0xC001), 0) << "no byte without the peer";
    peer.message({1, 0x5A, 16, 0, 0, 0});   // answer once 16 ticks have passed
    for (int f = 0; f < 10 && gb_peek(0xC001) != 1; f++) boot->frames(1);
    EXPECT_EQ(gb_peek(0xC001), 1);
    EXPECT_EQ(gb_peek(0xC000), 0x5A);
    const Bytes m = next();
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[0], 2);
    EXPECT_EQ(m[1], 0xA5);
}

// Where the idle countdown runs out, setting 43 waits for the peer (200 ms
// while this side's clock runs a transfer, else 100 ms): a message the peer
// sends only once that tick has begun is taken in that very tick, and its
// byte is shifted in over the next eight.
TEST_F(GbSerialLink, WithSetting43TheCountdownRunningOutWaitsForThePeer) {
    struct Case {
        const char* what;
        void (*arm)(const RawPeer&);   // sets the countdown going
        int countdown;
        Bytes message;
    };
    const Case kCases[] = {
        {"after this side's start",
         [](const RawPeer& p) {
             gb_poke(0xFF01, 0x6B);
             gb_poke(0xFF02, 0x81);
             Bytes start;
             EXPECT_TRUE(p.next(&start));
             EXPECT_EQ(start.size(), 6u);
         },
         10, {2, 0xC3}},
        {"after a back-off, on the peer's clock",
         [](const RawPeer&) {
             gb_poke(0xFF02, 0x80);
             const Bytes back_off = {3};
             gb_link_receive(back_off.data(), 1);
         },
         3696, {1, 0xC3, 0, 0, 0, 0}},
    };
    LinkWaitOn wait_on;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        gb_pad_reset();
        c.arm(peer);
        ticks(c.countdown - 1);
        CuedMessage peer_message(peer, c.message);
        peer_message.cue();
        EXPECT_EQ(gb_serial_tick(), 0);   // the countdown reaches 0 and waits
        EXPECT_EQ(ticks_to_interrupt(20), 8) << "the message came in a later tick";
        EXPECT_EQ(gb_peek(0xFF01), 0xC3);
    }
}

// A link opened from inside the frame callback, as the GTK menu opens it, is
// looked at from the next tick end on, within the same run: the peer's
// transfer reaches a program that waits on the peer's clock.
TEST(GbSerialLinkOpened, FromTheFrameCallbackTheRunPollsIt) {
    GbAsm a;
    a.ldh(0x01, 0x99).ldh(0x02, 0x80);                          // SB; SC: on the peer's clock
    a.at("wait").b({0xF0, 0x02, 0xCB, 0x7F}).jr(0x20, "wait");  // until SC bit 7 clears
    a.b({0xF0, 0x01, 0xEA, 0x00, 0xC0});                        // LD (0xC000),SB
    a.b({0x3E, 0x01, 0xEA, 0x01, 0xC0}).halt_here();            // LD (0xC001),1
    GbBoot boot(gb_image(GbSpec{}, a));
    ASSERT_EQ(boot.rc, 0);
    RawPeer peer;
    const uint16_t port = free_tcp_port();
    int frames = 0, opened = -1;
    testing::internal::CaptureStdout();
    boot.frames(3000, [&] {
        if (++frames == 2) {
            std::thread client([&] { peer.fd = connect_when_listening(port); });
            opened = link_server_start(port);
            client.join();
            if (peer.fd >= 0) peer.message({1, 0x24, 0x00, 0x00, 0x00, 0x00});  // shifted in at once
        }
        if (gb_peek(0xC001) == 1) fw.mach_running = 0;
    });
    testing::internal::GetCapturedStdout();
    link_close();
    ASSERT_EQ(opened, 0);
    EXPECT_EQ(gb_peek(0xC001), 1) << "the transfer did not complete within the run";
    EXPECT_EQ(gb_peek(0xC000), 0x24);
}

}  // namespace
