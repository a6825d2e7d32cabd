// The TCP link on loopback against a raw socket peer written here: the
// connect notice, the framing both ways, messages split across segments,
// and hostile peers (bad lengths, truncated messages, closing, silence,
// not reading) that must end the link with its message, never the program.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/mach.h"
#include "host/link.h"
#include "support/link_peer.h"
#include "support/testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> delivered;   // every message handed on, as given
std::vector<Bytes> seen3;       // the first three bytes at the pointer, whatever the length
void (*on_notice)(const Bytes&) = nullptr;

void record(const uint8_t* bytes, int length) {
    Bytes b(bytes, bytes + length);
    delivered.push_back(b);
    seen3.push_back(Bytes(bytes, bytes + 3));
    if (on_notice && length == 2 && bytes[0] == 0) on_notice(b);
}

int64_t ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

uint16_t port_of(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A listening socket on a free loopback port (0: any).
int raw_listen(uint16_t port = 0, int rcvbuf = 0) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (rcvbuf) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a = loopback(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) || listen(fd, 1)) {
        close(fd);
        return -1;
    }
    return fd;
}

// A port nobody listens on right now.
uint16_t free_port() {
    int fd = raw_listen();
    uint16_t p = port_of(fd);
    close(fd);
    return p;
}

int raw_connect(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a)) {
        close(fd);
        return -1;
    }
    return fd;
}

void raw_write(int fd, const Bytes& b) {
    ASSERT_EQ(send(fd, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size()));
}

// Reads up to n bytes, waiting at most a second for each piece.
Bytes raw_read(int fd, size_t n) {
    Bytes out;
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) != 1) break;
        uint8_t buf[2048];
        ssize_t r = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (r <= 0) break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

// The peer sees the connection closed from our side (end of stream).
bool raw_sees_close(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) != 1) return false;
    uint8_t b;
    ssize_t r = recv(fd, &b, 1, 0);
    // Bytes we left unread make our close a reset.
    return r == 0 || (r < 0 && errno == ECONNRESET);
}

Bytes frame(const Bytes& payload) {
    uint32_t n = uint32_t(payload.size());
    Bytes b(4 + payload.size());
    b[0] = uint8_t(n >> 24);
    b[1] = uint8_t(n >> 16);
    b[2] = uint8_t(n >> 8);
    b[3] = uint8_t(n);
    std::copy(payload.begin(), payload.end(), b.begin() + 4);
    return b;
}

class Link : public ::testing::Test {
protected:
    void (*saved)(const uint8_t*, int) = link_deliver;
    int peer = -1;  // the raw socket on the other end

    void SetUp() override {
        delivered.clear();
        seen3.clear();
        on_notice = nullptr;
        link_deliver = record;
    }
    void TearDown() override {
        link_close();
        if (peer >= 0) close(peer);
        link_deliver = saved;
        on_notice = nullptr;
    }

    // The link as client of a raw listener; the peer is the accepted end.
    void connect_client() {
        int lfd = raw_listen();
        ASSERT_GE(lfd, 0);
        testing::internal::CaptureStdout();
        int r = link_client_start("127.0.0.1", port_of(lfd));
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(r, 0) << out;
        peer = accept(lfd, nullptr, nullptr);
        close(lfd);
        ASSERT_GE(peer, 0);
        delivered.clear();
        seen3.clear();
    }

    // The link as server on `port`; a thread connects the raw peer.
    int start_server(uint16_t port, std::string* out = nullptr) {
        int fd = -1;
        std::thread connector([&] { fd = connect_when_listening(port); });
        testing::internal::CaptureStdout();
        int r = link_server_start(port);
        std::string text = testing::internal::GetCapturedStdout();
        connector.join();
        if (out) *out = text;
        if (peer >= 0) close(peer);
        peer = fd;
        return r;
    }

    // One receive with its standard-output text.
    static int wait_capturing(int ms, std::string* out) {
        testing::internal::CaptureStdout();
        int r = link_wait(ms);
        *out = testing::internal::GetCapturedStdout();
        return r;
    }
};

TEST_F(Link, ClientConnectsAndHandsOnTheClientNotice) {
    int lfd = raw_listen();
    testing::internal::CaptureStdout();
    ASSERT_EQ(link_client_start("127.0.0.1", port_of(lfd)), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tcp client connection established\n");
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], (Bytes{0x00, 0x02}));
    EXPECT_EQ(seen3[0], (Bytes{0x00, 0x02, 0x00}));
    peer = accept(lfd, nullptr, nullptr);
    close(lfd);
    // The notice is local: nothing of it reaches the wire.
    pollfd p{peer, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 200), 0);
}

// The server's machine answers the notice at once (the consoles send their
// start message): the peer socket must already be usable inside the call.
TEST_F(Link, ServerWaitsForThePeerAndItsNoticeCanAnswerAtOnce) {
    on_notice = [](const Bytes& n) {
        if (n[1] == 1) {
            const uint8_t start[3] = {16, 2, 5};
            link_send(start, 3);
        }
    };
    std::string out;
    ASSERT_EQ(start_server(free_port(), &out), 0);
    EXPECT_EQ(out, "tcp server connection established\n");
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], (Bytes{0x00, 0x01}));
    EXPECT_EQ(raw_read(peer, 7), (Bytes{0, 0, 0, 3, 16, 2, 5}));
}

// Started from the command line, the link connects before any machine
// runs: the framework keeps the notice for the first machine.
TEST_F(Link, TheNoticeBeforeAnyMachineIsHeldByTheFramework) {
    reset_framework();
    link_deliver = saved;
    int lfd = raw_listen();
    testing::internal::CaptureStdout();
    ASSERT_EQ(link_client_start("127.0.0.1", port_of(lfd)), 0);
    testing::internal::GetCapturedStdout();
    close(lfd);
    EXPECT_EQ(fw.link_notice_held, 1);
    EXPECT_EQ(fw.link_notice[0], 0x00);
    EXPECT_EQ(fw.link_notice[1], 0x02);
    reset_framework();
}

TEST_F(Link, SendPutsTheBigEndianLengthBeforeThePayload) {
    connect_client();
    Bytes big(1024);
    for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t(i * 7);
    for (const Bytes& payload : {Bytes{1, 0x34, 0x12}, Bytes{255}, Bytes(300, 0xA5), big}) {
        ASSERT_EQ(link_send(payload.data(), int(payload.size())), 0);
        EXPECT_EQ(raw_read(peer, payload.size() + 4), frame(payload)) << payload.size();
    }
}

TEST_F(Link, SendRefusesLengthsThePeerWouldRejectAndKeepsTheLink) {
    connect_client();
    uint8_t buf[1100] = {};
    for (int count : {0, -1, 1025, 1100}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(link_send(buf, count), -1) << count;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error : send\n");
    }
    const uint8_t ok[2] = {2, 9};
    EXPECT_EQ(link_send(ok, 2), 0);
    EXPECT_EQ(raw_read(peer, 6), (Bytes{0, 0, 0, 2, 2, 9}));
}

// Whatever way the bytes arrive, one call hands on one whole message.
TEST_F(Link, ReceiveHandsOnOneCompleteMessagePerCall) {
    struct Case {
        const char* what;
        std::vector<Bytes> pieces;
        std::vector<Bytes> expect;  // one per call
    };
    Bytes big(1024, 0x5A);
    big[0] = 3;
    Bytes big_wire = frame(big);
    std::vector<Case> cases = {
        {"whole", {frame({1, 0x21, 0x43})}, {{1, 0x21, 0x43}}},
        {"length split", {{0, 0}, {0, 3, 2, 7, 8}}, {{2, 7, 8}}},
        {"payload split", {{0, 0, 0, 3, 1}, {0x10}, {0x20}}, {{1, 0x10, 0x20}}},
        {"one byte at a time", {{0}, {0}, {0}, {2}, {9}, {8}}, {{9, 8}}},
        {"largest, in two", {Bytes(big_wire.begin(), big_wire.begin() + 600), Bytes(big_wire.begin() + 600, big_wire.end())}, {big}},
        {"two in one segment", {{0, 0, 0, 1, 255, 0, 0, 0, 2, 1, 5}}, {{255}, {1, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connect_client();
        std::thread writer([&] {
            for (const Bytes& p : c.pieces) {
                raw_write(peer, p);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
        });
        for (const Bytes& want : c.expect) {
            size_t before = delivered.size();
            std::string out;
            EXPECT_EQ(wait_capturing(2000, &out), 0);
            EXPECT_EQ(out, "");
            ASSERT_EQ(delivered.size(), before + 1);
            EXPECT_EQ(delivered.back(), want);
        }
        writer.join();
        EXPECT_EQ(link_poll(), 0);
        EXPECT_EQ(delivered.size(), c.expect.size());
        link_close();
        close(peer);
        peer = -1;
    }
}

// A receiver that reads past a short message finds zeros, not the bytes
// of the longer message before it.
TEST_F(Link, BytesPastAShortMessageAreNotLeftFromTheLastOne) {
    connect_client();
    raw_write(peer, frame({9, 0x11, 0x22, 0x33}));
    ASSERT_EQ(link_wait(1000), 0);
    raw_write(peer, frame({7}));
    ASSERT_EQ(link_wait(1000), 0);
    ASSERT_EQ(seen3.size(), 2u);
    EXPECT_EQ(seen3[1], (Bytes{7, 0, 0}));
}

TEST_F(Link, SilenceIsNothingWaitingAfterTheTimeOut) {
    connect_client();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(link_poll(), 0);
    EXPECT_LT(ms_since(t0), 100);
    t0 = std::chrono::steady_clock::now();
    std::string out;
    EXPECT_EQ(wait_capturing(300, &out), 0);
    int64_t took = ms_since(t0);
    EXPECT_GE(took, 250);
    EXPECT_LT(took, 2000);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(delivered.empty());
    // A negative time-out waits for nothing.
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(link_wait(-5), 0);
    EXPECT_LT(ms_since(t0), 100);
}

// A hostile or broken peer: the link ends with "Error : receive", the peer
// is dropped (it sees our end close), nothing reaches the machine, and the
// later calls fail silently. Silent peers cost a few seconds, not forever.
TEST_F(Link, HostilePeerEndsTheLinkAndTheProgramGoesOn) {
    struct Case {
        const char* what;
        Bytes wire;
        bool then_close;  // else the peer stays silent
    };
    Bytes oversize = frame(Bytes(1025, 1));
    std::vector<Case> cases = {
        {"length 0", {0, 0, 0, 0, 1, 2, 3}, false},
        {"length 1025", oversize, false},
        {"length 4 GiB - 1", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, false},
        {"length 65536", {0, 1, 0, 0, 1}, false},
        {"closed with nothing sent", {}, true},
        {"closed inside the length", {0, 0}, true},
        {"closed inside the payload", {0, 0, 0, 5, 1, 2}, true},
        {"silent inside the length", {0, 0, 0}, false},
        {"silent inside the payload", {0, 0, 4, 0, 1, 2, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connect_client();
        if (!c.wire.empty()) raw_write(peer, c.wire);
        if (c.then_close) shutdown(peer, SHUT_WR);
        auto t0 = std::chrono::steady_clock::now();
        std::string out;
        EXPECT_EQ(wait_capturing(1000, &out), -1);
        EXPECT_LT(ms_since(t0), 8000);
        EXPECT_EQ(out, "Error : receive\n");
        EXPECT_TRUE(delivered.empty());
        EXPECT_TRUE(raw_sees_close(peer));
        testing::internal::CaptureStdout();
        EXPECT_EQ(link_poll(), -1);
        EXPECT_EQ(link_wait(100), -1);
        const uint8_t pad[3] = {1, 0, 0};
        EXPECT_EQ(link_send(pad, 3), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        close(peer);
        peer = -1;
    }
}

// Sending into a connection the peer has closed: no SIGPIPE (which would
// end this test program), one "Error : send", and the link is gone.
TEST_F(Link, SendingToAClosedPeerEndsTheLinkNotTheProgram) {
    connect_client();
    close(peer);
    peer = -1;
    const uint8_t pad[3] = {2, 0x80, 0};
    testing::internal::CaptureStdout();
    int r = 0;
    for (int i = 0; i < 50 && r == 0; i++) {
        r = link_send(pad, 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(link_send(pad, 3), -1);
    EXPECT_EQ(link_poll(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error : send\n");
}

// A peer that never reads: once the socket buffers are full the send gives
// up after its time-out instead of freezing the program.
TEST_F(Link, APeerThatStopsReadingEndsTheLinkInsteadOfFreezing) {
    int lfd = raw_listen(0, 4096);
    testing::internal::CaptureStdout();
    ASSERT_EQ(link_client_start("127.0.0.1", port_of(lfd)), 0);
    peer = accept(lfd, nullptr, nullptr);
    close(lfd);
    Bytes payload(1024, 0x42);
    auto t0 = std::chrono::steady_clock::now();
    int r = 0;
    for (int i = 0; i < 200000 && r == 0; i++) r = link_send(payload.data(), 1024);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, -1);
    EXPECT_LT(ms_since(t0), 20000);
    EXPECT_NE(out.find("Error : send\n"), std::string::npos);
    EXPECT_EQ(link_send(payload.data(), 1), -1);
}

TEST_F(Link, WithoutAPeerEveryCallFailsSilently) {
    link_close();
    link_close();
    link_drop_peer();
    const uint8_t b[1] = {1};
    testing::internal::CaptureStdout();
    EXPECT_EQ(link_send(b, 1), -1);
    EXPECT_EQ(link_poll(), -1);
    EXPECT_EQ(link_wait(50), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Link, StartFailuresSayWhyAndHandOnNothing) {
    uint16_t closed_port = free_port();
    int busy = raw_listen();  // someone else listens here
    struct Case {
        const char* what;
        int (*start)(uint16_t);
        uint16_t port;
        std::string text;
    };
    std::vector<Case> cases = {
        {"unknown host", [](uint16_t p) { return link_client_start("nosuchhost.invalid", p); }, 9000,
         " Error : unknown host nosuchhost.invalid\n"},
        {"nobody listens", [](uint16_t p) { return link_client_start("127.0.0.1", p); }, closed_port,
         "Error : connecting client stream socket\n"},
        {"port taken", [](uint16_t p) { return link_server_start(p); }, port_of(busy),
         "Error : binding server stream socket\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.start(c.port), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
        EXPECT_TRUE(delivered.empty());
        EXPECT_EQ(link_poll(), -1);
    }
    close(busy);
}

// From the menu a server may be started again and again on one port: the
// old link's sockets are closed first, and the port binds again although
// our side closed the last connection (its port in TIME_WAIT).
TEST_F(Link, AServerStartedAgainBindsItsPortAgain) {
    uint16_t port = free_port();
    ASSERT_EQ(start_server(port), 0);
    const uint8_t b[1] = {1};
    ASSERT_EQ(link_send(b, 1), 0);
    EXPECT_EQ(raw_read(peer, 5), (Bytes{0, 0, 0, 1, 1}));
    link_close();  // our end closes first
    EXPECT_TRUE(raw_sees_close(peer));
    EXPECT_LT(raw_connect(port), 0) << "the listening socket should be closed";

    ASSERT_EQ(start_server(port), 0);
    // Again without link_close: the running link is replaced.
    ASSERT_EQ(start_server(port), 0);
    ASSERT_EQ(delivered.size(), 3u);
    raw_write(peer, frame({1, 2, 3}));
    EXPECT_EQ(link_wait(1000), 0);
    EXPECT_EQ(delivered.back(), (Bytes{1, 2, 3}));

    // After a receive error the peer is gone; a new start works too.
    shutdown(peer, SHUT_WR);
    testing::internal::CaptureStdout();
    EXPECT_EQ(link_wait(1000), -1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(start_server(port), 0);
    EXPECT_EQ(link_send(b, 1), 0);
    EXPECT_EQ(raw_read(peer, 5), (Bytes{0, 0, 0, 1, 1}));
}

}  // namespace
