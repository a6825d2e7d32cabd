// tests/app/linkplay_test.cpp - the console kit's link play against a raw
// peer on loopback: the start from either side, both players read from one
// queue at every delay and pad width, the frame in hand that a silent peer
// runs out of, a full queue, the end and a restart in mid-play, and the
// starts and pads that must not count.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "app/linkplay.h"
#include "host/link.h"
#include "support/link_peer.h"
#include "support/testutil.h"

namespace {

int resets = 0;
void count_reset() { resets++; }

struct Played {
    int result;
    uint32_t p1, p2;
};

// A pad with bits above the low byte, so that the width shows.
uint32_t own_pad(int k) { return k < 0 ? 0 : 0x5A00u + uint32_t(k); }
uint32_t peer_pad(int k) { return k < 0 ? 0 : 0xC300u + uint32_t(3 * k); }

LinkBytes pad_message(int player, uint32_t pad, int width) {
    LinkBytes m = {uint8_t(player), uint8_t(pad)};
    if (width == 2) m.push_back(uint8_t(pad >> 8));
    return m;
}

class LinkPlayKit : public ::testing::Test {
protected:
    RawPeer peer;
    void (*saved_deliver)(const uint8_t*, int) = nullptr;

    void SetUp() override {
        saved_deliver = link_deliver;
        link_deliver = linkplay_receive;
        linkplay_wait_ms = 5000;   // a peer that answers is never waited out
        resets = 0;
    }
    void TearDown() override {
        link_close();
        peer.drop();
        link_deliver = saved_deliver;
        linkplay_wait_ms = 5000;
        linkplay_init(2, 0, nullptr);
    }

    static Played frame(uint32_t own) {
        Played p{0, 0xDEAD, 0xDEAD};
        p.result = linkplay_frame(own, &p.p1, &p.p2);
        return p;
    }

    // This copy as the client of the raw peer.
    void connect(int width, int min_delay = 0) {
        linkplay_init(width, min_delay, count_reset);
        ASSERT_TRUE(link_to_raw_peer(&peer));
    }

    // Frames of local play until a start the peer has sent is taken: that
    // frame plays empty pads on the freshly reset machine.
    void frame_until_linked() {
        for (int i = 0; i < 2000 && linkplay_mode() == 0; i++) {
            const Played p = frame(0x01);
            if (linkplay_mode() != 0) {
                EXPECT_EQ(p.result, LINKPLAY_PADS);
                EXPECT_EQ(p.p1, 0u);
                EXPECT_EQ(p.p2, 0u);
                return;
            }
            ASSERT_EQ(p.result, LINKPLAY_LOCAL);
            std::this_thread::yield();
        }
        FAIL() << "the start never came";
    }

    void start(int mode, uint8_t delay) {
        const int before = resets;
        peer.message({16, uint8_t(mode), delay});
        frame_until_linked();
        EXPECT_EQ(linkplay_mode(), mode);
        EXPECT_EQ(linkplay_delay(), delay);
        EXPECT_EQ(resets, before + 1);
        if (mode == 2) {
            LinkBytes m;
            ASSERT_TRUE(peer.next(&m));
            EXPECT_EQ(m, (LinkBytes{16, 1, delay})) << "player 2 answers the offer";
        }
    }
};

TEST_F(LinkPlayKit, ServerOffersPlayerTwoAndTakesPlayerOneFromTheAnswer) {
    linkplay_init(2, 0, count_reset);
    const uint16_t port = free_tcp_port();
    ASSERT_NE(port, 0);
    std::thread connector([&] { peer.fd = connect_when_listening(port); });
    testing::internal::CaptureStdout();
    const int rc = link_server_start(port);
    testing::internal::GetCapturedStdout();
    connector.join();
    ASSERT_EQ(rc, 0);
    ASSERT_GE(peer.fd, 0);
    LinkBytes m;
    ASSERT_TRUE(peer.next(&m));
    EXPECT_EQ(m, (LinkBytes{16, 2, 5})) << "the offer, with the delay of a fresh init";
    EXPECT_EQ(resets, 0);

    peer.message({16, 1, 3});   // the answer may name its own delay
    frame_until_linked();
    EXPECT_EQ(linkplay_mode(), 1);
    EXPECT_EQ(linkplay_delay(), 3);
    EXPECT_EQ(resets, 1);
    peer.message({2, 0x22, 0x11});
    const Played p = frame(0x0102);
    EXPECT_EQ(p.result, LINKPLAY_PADS);
    ASSERT_TRUE(peer.next(&m));
    EXPECT_EQ(m, (LinkBytes{1, 0x02, 0x01})) << "no second answer, only the pad";
}

TEST_F(LinkPlayKit, BothPlayersComeFromOneQueueAtEveryDelayAndWidth) {
    struct Case {
        int width, mode;
        uint8_t delay;
    };
    for (const Case c : {Case{2, 2, 5}, Case{2, 1, 5}, Case{1, 2, 5}, Case{1, 1, 2}, Case{2, 2, 1}, Case{1, 1, 1},
                         Case{2, 1, 0}, Case{1, 2, 0}}) {
        SCOPED_TRACE("width " + std::to_string(c.width) + ", player " + std::to_string(c.mode) + ", delay " +
                     std::to_string(c.delay));
        connect(c.width);
        start(c.mode, c.delay);
        const uint32_t mask = c.width == 1 ? 0xFF : 0xFFFF;
        const int d = c.delay;
        for (int k = 0; k < 12; k++) {
            SCOPED_TRACE(k);
            peer.message(pad_message(3 - c.mode, peer_pad(k), c.width));
            const Played p = frame(own_pad(k) | 0x10000);   // bits above the pad are not sent
            ASSERT_EQ(p.result, LINKPLAY_PADS);
            const uint32_t own = own_pad(k - d) & mask, other = peer_pad(k - d) & mask;
            EXPECT_EQ(p.p1, c.mode == 1 ? own : other);
            EXPECT_EQ(p.p2, c.mode == 1 ? other : own);
            LinkBytes m;
            ASSERT_TRUE(peer.next(&m));
            EXPECT_EQ(m, pad_message(c.mode, own_pad(k), c.width));
        }
        EXPECT_EQ(resets, 1);
        link_close();
        peer.drop();
        resets = 0;
    }
}

TEST_F(LinkPlayKit, ASilentPeerEndsLinkPlayWhenTheFrameInHandRunsOut) {
    // The peer sends its pads of frames 0 to n - 1, each before the frame,
    // and then nothing. Every frame keeps the next entry in hand, so that
    // with delay d the frame n + d - 1 finds none left: after its wait it
    // ends link play with a reset, and its result says so, with the entry it
    // took (frame n - 1's pads, or the start's empty ones). With no delay
    // nothing is in hand: frame n waits for its own entry, which never
    // becomes whole, and takes nothing.
    struct Case {
        uint8_t delay;
        int sent;
    };
    linkplay_wait_ms = 20;   // the wait always runs out
    for (const Case c : {Case{0, 0}, Case{0, 3}, Case{1, 0}, Case{1, 3}, Case{2, 0}, Case{2, 1}, Case{5, 4}}) {
        SCOPED_TRACE("delay " + std::to_string(c.delay) + ", " + std::to_string(c.sent) + " sent");
        connect(2);
        start(1, c.delay);
        testing::internal::CaptureStdout();
        const int last = c.delay == 0 ? c.sent : c.sent + c.delay - 1;   // the frame that ends
        Played p{};
        int k = 0;
        for (; k <= last + 1; k++) {
            if (k < c.sent) peer.message(pad_message(2, peer_pad(k), 2));
            p = frame(own_pad(k));
            if (p.result != LINKPLAY_PADS) break;
            EXPECT_EQ(linkplay_mode(), 1);
            EXPECT_EQ(resets, 1) << "ended early, at frame " << k;
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(k, last);
        EXPECT_EQ(p.result, LINKPLAY_ENDED);
        const int taken = c.delay == 0 ? -1 : c.sent - 1;
        EXPECT_EQ(p.p1, own_pad(taken));
        EXPECT_EQ(p.p2, peer_pad(taken));
        EXPECT_EQ(resets, 2) << "the end resets the machine";
        EXPECT_NE(out.find("link play ended"), std::string::npos) << out;
        EXPECT_EQ(linkplay_mode(), 0);
        EXPECT_EQ(frame(0x40).result, LINKPLAY_LOCAL);
        link_close();
        peer.drop();
        resets = 0;
    }
}

TEST_F(LinkPlayKit, APeerPadOnAFullQueueIsDropped) {
    // The peer's pads as the link hands them on (no connection: sends go
    // nowhere, a wait returns at once): 300 of them at once, and one more
    // after the first frame. The queue's 256 entries take the start's empty
    // ones and the first 256 - d pads; the rest are dropped, and each entry
    // plays in its frame as it came. The first frame frees an entry, which
    // the late pad takes. Then the queue runs out and link play ends.
    struct Case {
        int width, mode;
        uint8_t delay;
    };
    for (const Case c : {Case{2, 1, 5}, Case{2, 2, 2}, Case{1, 1, 0}, Case{1, 2, 5}, Case{2, 2, 0}}) {
        SCOPED_TRACE("width " + std::to_string(c.width) + ", player " + std::to_string(c.mode) + ", delay " +
                     std::to_string(c.delay));
        linkplay_init(c.width, 0, count_reset);
        resets = 0;
        const LinkBytes go = {16, uint8_t(c.mode), c.delay};
        linkplay_receive(go.data(), 3);
        const uint32_t mask = c.width == 1 ? 0xFF : 0xFFFF;
        const int d = c.delay, other = 3 - c.mode;
        const auto deliver = [&](uint32_t pad) {
            const LinkBytes m = pad_message(other, pad, c.width);
            linkplay_receive(m.data(), int(m.size()));
        };
        for (int k = 0; k < 300; k++) deliver(peer_pad(k));
        const uint32_t late = 0x1234 & mask;
        // The peer's pad of frame k: the start's empty ones, the pads that
        // fitted, then the late one.
        const auto peer_of = [&](int k) {
            if (k < d) return 0u;
            if (k - d < 256 - d) return peer_pad(k - d) & mask;
            return late;
        };
        const int last = d == 0 ? 257 : 256;   // the frame that ends
        testing::internal::CaptureStdout();
        Played p{};
        int k = 0;
        for (; k <= last; k++) {
            p = frame(own_pad(k));
            if (k == 0) deliver(late);
            if (p.result != LINKPLAY_PADS) break;
            const uint32_t own = k < d ? 0 : own_pad(k - d) & mask;
            const uint32_t want1 = c.mode == 1 ? own : peer_of(k), want2 = c.mode == 1 ? peer_of(k) : own;
            const bool right = p.p1 == want1 && p.p2 == want2;
            EXPECT_TRUE(right) << "frame " << k << std::hex << ": " << p.p1 << ", " << p.p2 << " instead of "
                               << want1 << ", " << want2;
            if (!right) break;
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(k, last) << "the queue held 256 entries, then the late one";
        EXPECT_EQ(p.result, LINKPLAY_ENDED);
        EXPECT_NE(out.find("link play ended"), std::string::npos) << out;
        if (d > 0) {
            EXPECT_EQ(c.mode == 1 ? p.p2 : p.p1, late) << "the late pad played last";
        } else {
            EXPECT_EQ(p.p1 | p.p2, 0u) << "the frame's own entry never became whole";
        }
        EXPECT_EQ(resets, 2);
    }
}

TEST_F(LinkPlayKit, TheEndARestartAndALocalStopInMidPlay) {
    connect(2);
    // Delay 1: every frame waits for the peer's pad of that frame, so each
    // message below is taken by the frame it is sent before.
    start(2, 1);
    LinkBytes m;
    peer.message({1, 0x08, 0});
    EXPECT_EQ(frame(0x04).result, LINKPLAY_PADS);
    ASSERT_TRUE(peer.next(&m));

    // {255} while a frame waits: it still plays its entry, without a reset,
    // and the next frame is local.
    peer.message({255});
    Played p = frame(0x02);
    EXPECT_EQ(p.result, LINKPLAY_PADS);
    EXPECT_EQ(p.p1, 0x08u);
    EXPECT_EQ(p.p2, 0x04u);
    EXPECT_EQ(linkplay_mode(), 0);
    EXPECT_EQ(resets, 1);
    ASSERT_TRUE(peer.next(&m));
    EXPECT_EQ(m, (LinkBytes{2, 0x02, 0}));
    EXPECT_EQ(frame(0x01).result, LINKPLAY_LOCAL);

    // A restart instead of a pad: the waiting frame takes it, resets and
    // plays empty pads, and the new delay's empty entries follow.
    start(2, 1);
    peer.message({1, 0x08, 0});
    EXPECT_EQ(frame(0x04).result, LINKPLAY_PADS);
    ASSERT_TRUE(peer.next(&m));
    peer.message({16, 2, 2});
    p = frame(0x04);
    EXPECT_EQ(p.result, LINKPLAY_PADS);
    EXPECT_EQ(p.p1, 0u) << "not the entry of the link play that ended";
    EXPECT_EQ(p.p2, 0u);
    EXPECT_EQ(resets, 3);
    EXPECT_EQ(linkplay_delay(), 2);
    ASSERT_TRUE(peer.next(&m));
    EXPECT_EQ(m, (LinkBytes{2, 0x04, 0})) << "the pad went out before the wait";
    ASSERT_TRUE(peer.next(&m));
    EXPECT_EQ(m, (LinkBytes{16, 1, 2}));
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        peer.message({1, uint8_t(0x10 + k), 0});
        p = frame(uint32_t(0x20 + k));
        EXPECT_EQ(p.result, LINKPLAY_PADS);
        EXPECT_EQ(p.p1, k < 2 ? 0u : uint32_t(0x10 + k - 2));
        EXPECT_EQ(p.p2, k < 2 ? 0u : uint32_t(0x20 + k - 2));
        ASSERT_TRUE(peer.next(&m));
        EXPECT_EQ(m, (LinkBytes{2, uint8_t(0x20 + k), 0}));
    }

    // Ending on this copy alone tells the peer nothing: the next message it
    // sees is the answer to its next offer.
    linkplay_stop_local();
    EXPECT_EQ(linkplay_mode(), 0);
    EXPECT_EQ(linkplay_delay(), 5);
    EXPECT_EQ(frame(0x01).result, LINKPLAY_LOCAL);
    start(2, 3);
}

TEST_F(LinkPlayKit, StartsAndPadsThatCannotCountAreIgnored) {
    // No link: sending fails quietly and a wait returns at once.
    struct Start {
        LinkBytes msg;
        int min_delay;
        bool taken;
    };
    for (const Start& s : {Start{{16, 0, 5}, 0, false}, Start{{16, 3, 5}, 0, false}, Start{{16, 7, 5}, 0, false},
                           Start{{16, 255, 5}, 0, false}, Start{{16, 1}, 0, false}, Start{{16}, 0, false},
                           Start{{16, 1, 1}, 2, false}, Start{{16, 2, 0}, 2, false}, Start{{16, 2, 2}, 2, true},
                           Start{{16, 1, 0}, 0, true}}) {
        SCOPED_TRACE(testing::PrintToString(s.msg));
        linkplay_init(2, s.min_delay, count_reset);
        resets = 0;
        linkplay_receive(s.msg.data(), int(s.msg.size()));
        EXPECT_EQ(linkplay_mode(), s.taken ? s.msg[1] : 0);
        EXPECT_EQ(resets, s.taken ? 1 : 0);
    }
    linkplay_receive(nullptr, 3);
    const uint8_t some[3] = {16, 1, 1};
    linkplay_receive(some, 0);

    // As player 1 with delay 1 the frame wants the peer's pad in hand: a
    // message too short for the width fills nothing, and link play ends.
    struct Pad {
        int width;
        LinkBytes msg;
        bool counts;
    };
    for (const Pad& c : {Pad{2, {2, 0x11}, false}, Pad{2, {2, 0x11, 0x22}, true}, Pad{1, {2}, false},
                         Pad{1, {2, 0x11}, true}, Pad{2, {3, 0x11, 0x22}, false}}) {
        SCOPED_TRACE(testing::PrintToString(c.msg));
        linkplay_init(c.width, 0, count_reset);
        resets = 0;
        const LinkBytes go = {16, 1, 1};
        linkplay_receive(go.data(), 3);
        linkplay_receive(c.msg.data(), int(c.msg.size()));
        testing::internal::CaptureStdout();
        EXPECT_EQ(frame(0x01).result, c.counts ? LINKPLAY_PADS : LINKPLAY_ENDED);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(linkplay_mode(), c.counts ? 1 : 0);
        EXPECT_EQ(resets, c.counts ? 1 : 2);
    }
}

}  // namespace
