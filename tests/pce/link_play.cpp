// tests/pce/link_play.cpp - two-player link play over the real TCP link on
// loopback: the start handshake from either side against a raw peer, two
// copies of the machine (this process and a forked one) playing both pads
// in step, and hostile peers that must end link play with a message while
// the machine runs on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/link.h"
#include "pce/mem.h"
#include "pce/pad_cards.h"
#include "pce/pce.h"
#include "pce/pcetest.h"
#include "support/link_peer.h"
#include "support/testutil.h"

namespace {

using Bytes = LinkBytes;

// The pad word the pads card last read from port n (its nibbles in RAM).
uint32_t card_word(uint32_t n) { return pad_word(pce_map.ram[PADS_DIRS + n], pce_map.ram[PADS_BUTTONS + n]); }
uint32_t card_frames() { return pce_map.ram[PADS_FRAMES]; }   // counts to 255 and wraps

uint32_t own_pad(int k) { return k < 0 ? 0 : 1u << (k % 8); }
uint32_t peer_pad(int k) { return k < 0 ? 0 : 0x80u >> ((k + 3) % 8); }

// The pads card with the multi-tap, running as machine kind 1 so that the
// link's messages reach its pad code through the framework.
class PceLinkPlay : public ::testing::Test {
protected:
    std::unique_ptr<PceBoot> boot;
    RawPeer peer;

    void SetUp() override {
        pce_set_option(9, 1);
        boot = std::make_unique<PceBoot>(pce_pads_image());
        ASSERT_EQ(boot->rc, 0);
        fw.mach_kind = MACH_PCE;
        fw.machine_up = 1;
        boot->frames(10);
    }
    void TearDown() override {
        link_close();
        peer.drop();
        boot.reset();
        pce_set_option(9, 0);
    }

    // One frame as the shell makes it: the pads handed over, the machine run.
    void frame(uint32_t own) {
        PadBlock b;
        b.pad[0] = own;
        pce_pad_set_input(&b);
        boot->frames(1);
    }

    // This copy as the client of the raw peer.
    void connect_to_peer() {
        std::string out;
        ASSERT_TRUE(link_to_raw_peer(&peer, &out)) << out;
        EXPECT_NE(out.find("tcp client connection established"), std::string::npos);
    }

    // The client side of the start: the peer offers player 2 with `delay`.
    void start_as_player_two(uint8_t delay = 5) {
        connect_to_peer();
        Bytes m;
        EXPECT_FALSE(peer.next(&m, 200)) << "the client's notice sends nothing";
        peer.message({16, 2, delay});
        frame(0);   // the frame's poll takes the offer: reset, answer
        ASSERT_TRUE(peer.next(&m));
        EXPECT_EQ(m, (Bytes{16, 1, delay}));
        EXPECT_LE(card_frames(), 2u) << "the machine was not reset";
    }
};

TEST_F(PceLinkPlay, ClientTakesPlayerTwoAndBothPadsComeFiveFramesLate) {
    start_as_player_two();
    Bytes m;
    for (int k = 0; k < 30; k++) {
        peer.message({1, uint8_t(peer_pad(k)), 0});
        frame(own_pad(k));
        ASSERT_TRUE(peer.next(&m)) << k;
        EXPECT_EQ(m, (Bytes{2, uint8_t(own_pad(k)), 0})) << k;
        EXPECT_EQ(card_word(0), peer_pad(k - 5)) << k;   // player 1: the peer
        EXPECT_EQ(card_word(1), own_pad(k - 5)) << k;    // player 2: this copy
        EXPECT_EQ(card_word(2), 0u);
    }
    peer.message({255});
    frame(PAD_I);
    frame(PAD_I);
    EXPECT_EQ(card_word(0), uint32_t(PAD_I));
    EXPECT_EQ(card_word(1), 0u);
}

TEST_F(PceLinkPlay, ServerOffersPlayerTwoTheMomentThePeerConnects) {
    const uint16_t port = free_tcp_port();
    ASSERT_NE(port, 0);
    std::thread connector([&] { peer.fd = connect_when_listening(port); });
    testing::internal::CaptureStdout();
    const int rc = link_server_start(port);
    const std::string out = testing::internal::GetCapturedStdout();
    connector.join();
    ASSERT_EQ(rc, 0) << out;
    ASSERT_GE(peer.fd, 0);
    EXPECT_NE(out.find("tcp server connection established"), std::string::npos);

    Bytes m;
    ASSERT_TRUE(peer.next(&m));
    EXPECT_EQ(m, (Bytes{16, 2, 5}));
    peer.message({16, 1, 5});
    frame(0);
    EXPECT_LE(card_frames(), 2u);
    for (int k = 0; k < 20; k++) {
        peer.message({2, uint8_t(peer_pad(k)), 0});
        frame(own_pad(k));
        ASSERT_TRUE(peer.next(&m)) << k;
        EXPECT_EQ(m, (Bytes{1, uint8_t(own_pad(k)), 0})) << k;   // no second answer, only pads
        EXPECT_EQ(card_word(0), own_pad(k - 5)) << k;
        EXPECT_EQ(card_word(1), peer_pad(k - 5)) << k;
    }
}

TEST_F(PceLinkPlay, HostilePeersEndLinkPlayAndTheMachineRunsOn) {
    struct Case {
        const char* what;
        void (*act)(RawPeer&);
        const char* text;   // what standard output must show
        int max_ms;
    };
    const Case cases[] = {
        {"huge length", [](RawPeer& p) { p.bytes({0x7F, 0xFF, 0xFF, 0xFF, 1, 2, 3}); }, "Error : receive", 1000},
        {"length 1025", [](RawPeer& p) { Bytes b = {0, 0, 4, 1}; b.resize(4 + 1025, 1); p.bytes(b); }, "Error : receive", 1000},
        {"length 0", [](RawPeer& p) { p.bytes({0, 0, 0, 0}); }, "Error : receive", 1000},
        {"truncated message", [](RawPeer& p) { p.bytes({0, 0, 0, 3, 2}); }, "Error : receive", 4500},
        {"closed mid-message", [](RawPeer& p) { p.bytes({0, 0, 0, 3, 2, 0x01}); p.drop(); }, "Error : receive", 1000},
        {"closed", [](RawPeer& p) { p.drop(); }, "Error :", 1000},
        {"silence", [](RawPeer&) {}, "link play ended", 6500},
        {"short pads, then silence", [](RawPeer& p) { p.message({2}); p.message({2, 0x01}); p.message({1}); }, "link play ended", 6500},
        {"unknown types, then silence", [](RawPeer& p) { p.message({3, 1, 1}); p.message({17, 1, 5}); p.message({254}); p.message({0}); }, "link play ended", 6500},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        start_as_player_two();
        peer.message({1, uint8_t(PAD_UP), 0});   // one good pad message first
        k.act(peer);
        testing::internal::CaptureStdout();
        const auto t0 = std::chrono::steady_clock::now();
        int frames = 0;
        while (frames < 20 && card_word(0) != PAD_I) {
            frame(PAD_I);
            frames++;
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(card_word(0), uint32_t(PAD_I)) << "still in link play: " << out;
        EXPECT_NE(out.find(k.text), std::string::npos) << out;
        EXPECT_LT(ms, k.max_ms);
        // Five empty frames, the good message, then the end: a message too
        // short for its fields never counted as a pad.
        if (std::string(k.text) == "link play ended") {
            EXPECT_EQ(frames, 7);
        }
        // The machine goes on in local play.
        frame(PAD_II);
        frame(PAD_II);
        EXPECT_EQ(card_word(0), uint32_t(PAD_II));
        link_close();
        peer.drop();
    }
}

TEST_F(PceLinkPlay, FloodOfPadMessagesIsDroppedBeyondTheQueue) {
    start_as_player_two();
    Bytes flood;
    for (int k = 0; k < 1500; k++) flood.insert(flood.end(), {0, 0, 0, 3, 1, uint8_t(0x40 | (k & 0x3E)), 0});
    peer.bytes(flood);
    Bytes m;
    int frames = 0;
    testing::internal::CaptureStdout();
    for (; frames < 2000 && card_word(0) != PAD_I; frames++) {
        frame(PAD_I);
        peer.next(&m, 0);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("link play ended"), std::string::npos);
    EXPECT_GT(frames, 256);
    EXPECT_LT(frames, 1600);
}

// ---------------------------------------------------------------------------
// Two copies: this process is the server, a forked one the client. Each runs
// the pads card with the multi-tap, holds its own pattern of buttons keyed by
// the card's frame count, and records what the card read from ports 0 and 1.

struct Seen {
    uint16_t frame;
    uint8_t p1, p2;
};

constexpr int kRecorded = 150;
int copy_epoch = 0, copy_last = 0, copy_frames = 0;
bool copy_server = false;
std::vector<Seen>* copy_seen = nullptr;

uint32_t pattern(bool server, int f) {
    return server ? ((f / 8) % 2 ? PAD_I : 0) | (f % 3 == 0 ? PAD_UP : 0)
                  : ((f / 5) % 2 ? PAD_II : 0) | (f % 4 == 1 ? PAD_LEFT : 0) | (f % 7 == 2 ? PAD_RUN : 0);
}

// The host's frame callback of a copy: record, then hand over the pads.
int copy_frame(int, int) {
    const int f = int(card_frames());
    if (f < copy_last) copy_epoch++;   // the start of link play reset the card
    copy_last = f;
    if (copy_epoch == 1 && f < kRecorded) copy_seen->push_back({uint16_t(f), uint8_t(card_word(0)), uint8_t(card_word(1))});
    PadBlock b;
    b.pad[0] = copy_epoch == 1 ? pattern(copy_server, f) : 0;
    pce_pad_set_input(&b);
    copy_frames++;
    fw.mach_running = 0;
    return 0;
}

// Runs one copy: ten frames alone, the link, then link play until the card
// has counted well past the recorded frames. 0 when it got that far.
int run_copy(bool server, uint16_t port, std::vector<Seen>* seen) {
    copy_server = server;
    copy_seen = seen;
    copy_epoch = copy_last = copy_frames = 0;
    pce_set_option(9, 1);
    reset_framework();
    const std::vector<uint8_t> image = pce_pads_image();
    activate_host(make_memory_host(image, copy_frame, 1));
    if (pce_init()) return 1;
    fw.mach_kind = MACH_PCE;
    fw.machine_up = 1;
    while (copy_frames < 10) pce_run();
    if (server) {
        if (link_server_start(port)) return 2;
    } else {
        int tries = 0;
        while (link_client_start("127.0.0.1", port)) {
            if (++tries > 500) return 2;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    while (copy_frames < 3000 && !(copy_epoch == 1 && copy_last >= kRecorded + 20)) pce_run();
    const int rc = copy_epoch == 1 && copy_last >= kRecorded + 20 ? 0 : 3;
    pce_fini();
    reset_framework();
    return rc;
}

TEST(PceLinkPair, TwoCopiesPlayBothPadsInStep) {
    const uint16_t port = free_tcp_port();
    ASSERT_NE(port, 0);
    // fds: the client's records to this process; done: closed here when
    // this copy has finished, so that neither end leaves while the other
    // may still read from the link.
    int fds[2], done[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(pipe(done), 0);
    std::fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(60);
        close(fds[0]);
        close(done[1]);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(8);
        std::vector<Seen> seen;
        const int rc = run_copy(false, port, &seen);
        const size_t n = seen.size() * sizeof(Seen);
        if (write(fds[1], seen.data(), n) != ssize_t(n)) _exit(9);
        close(fds[1]);
        char c;
        while (read(done[0], &c, 1) > 0) {
        }
        link_close();
        _exit(rc);
    }
    close(fds[1]);
    close(done[0]);
    testing::internal::CaptureStdout();
    std::vector<Seen> server;
    const int rc = run_copy(true, port, &server);
    std::vector<Seen> client;
    Seen s;
    while (read(fds[0], &s, sizeof s) == ssize_t(sizeof s)) client.push_back(s);
    close(fds[0]);
    close(done[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    link_close();
    const std::string out = testing::internal::GetCapturedStdout();
    pce_set_option(9, 0);
    ASSERT_EQ(rc, 0) << out;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(out.find("tcp server connection established"), std::string::npos);

    // Both copies saw the same pads on the same frames...
    ASSERT_GE(server.size(), size_t(kRecorded - 5));
    ASSERT_EQ(client.size(), server.size());
    for (size_t i = 0; i < server.size(); i++) {
        ASSERT_EQ(client[i].frame, server[i].frame) << i;
        EXPECT_EQ(client[i].p1, server[i].p1) << "frame " << server[i].frame;
        EXPECT_EQ(client[i].p2, server[i].p2) << "frame " << server[i].frame;
    }
    // ... player 1's the server's and player 2's the client's, each six
    // frames after it was pressed: five of delay, one for the card to read.
    const int first = server.front().frame;
    for (const Seen& x : server) {
        const int pressed = x.frame - 6;
        EXPECT_EQ(x.p1, pressed < first ? 0 : pattern(true, pressed) & 0xFF) << x.frame;
        EXPECT_EQ(x.p2, pressed < first ? 0 : pattern(false, pressed) & 0xFF) << x.frame;
    }
}

}  // namespace
