// host/link.cpp - the TCP link between two running copies: one connection,
// length-prefixed messages, every received one handed to the running machine.
// It stands below the framework's core and knows nothing of the machines: the
// request loop puts its receiver in link_deliver.
#include "host/link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <locale.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

void (*link_deliver)(const uint8_t* bytes, int length) = nullptr;

namespace {

// Message on the wire, both directions:
//   u32 length n, big-endian, 1 to 1024
//   u8  payload[n]; payload[0] is the message type, defined by the machines
// The connect notice {0x00, 0x01} (server) / {0x00, 0x02} (client) is local
// and never sent.
constexpr int kMaxPayload = 1024;
constexpr int kHeader = 4;

// A message that has begun must be complete within this time, and a send
// must get its bytes out within it; otherwise the peer is dropped.
constexpr int kMessageMs = 3000;

struct LinkSockets {
    int listen_fd = -1;   // server only
    int peer_fd = -1;     // the connection
    int connect_fd = -1;  // a client's connection while it is being made
    int accepting = 0;    // the server waits for its (first) peer
    char client_failure[128] = {};  // why the last client start failed
};

LinkSockets tcp;

void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// The reason in the C locale's words: a window title takes no text in the
// locale's own encoding.
void client_failed(int error) {
    static const locale_t c_words = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const char* text = c_words ? strerror_l(error, c_words) : std::strerror(error);
    std::snprintf(tcp.client_failure, sizeof tcp.client_failure, "%s", text);
}

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr int64_t kForever = INT64_MAX;

// Waits until fd is ready for `events` or the deadline passes (kForever:
// none), across signals: 1 ready (or hung up: the next call on it tells),
// 0 timed out, -1 failed.
int wait_ready(int fd, short events, int64_t deadline) {
    for (;;) {
        int64_t left = deadline == kForever ? -1 : deadline - now_ms();
        if (deadline != kForever && left < 0) left = 0;
        if (left > INT32_MAX) left = INT32_MAX;
        pollfd p{fd, events, 0};
        int r = poll(&p, 1, int(left));
        if (r > 0) return 1;
        if (r == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

// Reads exactly n bytes before the deadline: 0, or -1 when the peer closed,
// the read failed or time ran out.
int recv_all(int fd, uint8_t* buf, size_t n, int64_t deadline) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = recv(fd, buf + got, n - got, MSG_DONTWAIT);
        if (r > 0) {
            got += size_t(r);
            continue;
        }
        if (r == 0) return -1;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (wait_ready(fd, POLLIN, deadline) != 1) return -1;
    }
    return 0;
}

// Writes exactly n bytes before the deadline. A closed peer gives EPIPE
// here, never SIGPIPE.
int send_all(int fd, const uint8_t* buf, size_t n, int64_t deadline) {
    size_t sent = 0;
    while (sent < n) {
        ssize_t r = send(fd, buf + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            sent += size_t(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (wait_ready(fd, POLLOUT, deadline) != 1) return -1;
    }
    return 0;
}

// The connection stands: it becomes the peer, and the notice goes to the
// machine at once (which may answer through link_send from inside).
void connected(int fd, uint8_t side) {
    int on = 1;  // one small message per frame: no waiting for a fuller segment
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    tcp.peer_fd = fd;
    say(side == 1 ? "tcp server connection established\n" : "tcp client connection established\n");
    // Like a received message, zeroed past its two bytes.
    const uint8_t notice[kMaxPayload] = {0x00, side};
    if (link_deliver) link_deliver(notice, 2);
}

int receive_failed() {
    say("Error : receive\n");
    link_drop_peer();
    return -1;
}

// One message whose first byte is readable. Whatever goes wrong inside it
// drops the peer: after a partial message the stream has lost its framing.
int receive_message() {
    const int64_t deadline = now_ms() + kMessageMs;
    uint8_t head[kHeader];
    if (recv_all(tcp.peer_fd, head, kHeader, deadline)) return receive_failed();
    uint32_t n = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
    if (n == 0 || n > uint32_t(kMaxPayload)) return receive_failed();
    // Zeroed beyond the payload, so a receiver that reads past a short
    // message finds no bytes of an earlier one. A fresh buffer per message
    // also survives a receiver that polls again.
    uint8_t payload[kMaxPayload] = {};
    if (recv_all(tcp.peer_fd, payload, n, deadline)) return receive_failed();
    if (link_deliver) link_deliver(payload, int(n));
    return 0;
}

}  // namespace

int link_server_listen(uint16_t port) {
    link_close();  // a server started again frees its port from the old link first
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        say("Error : opening server stream socket\n");
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) || listen(fd, 5)) {
        say("Error : binding server stream socket\n");
        close(fd);
        return -1;
    }
    // Non-blocking, so that a peer gone between the wake-up and the accept
    // never holds the program.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    tcp.listen_fd = fd;
    tcp.accepting = 1;
    return 0;
}

int link_server_start(uint16_t port) {
    if (link_server_listen(port)) return -1;
    return link_pending(-1) == 1 ? 0 : -1;   // as long as it takes for the peer
}

int link_client_connect(const char* host, uint16_t port) {
    link_close();
    tcp.client_failure[0] = 0;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        client_failed(errno);
        say("Error : opening stream client socket\n");
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (!host || getaddrinfo(host, nullptr, &hints, &found) || !found) {
        std::snprintf(tcp.client_failure, sizeof tcp.client_failure, "unknown host");
        std::printf(" Error : unknown host %s\n", host ? host : "");
        std::fflush(stdout);
        close(fd);
        return -1;
    }
    sockaddr_in addr{};
    std::memcpy(&addr, found->ai_addr, sizeof addr);
    freeaddrinfo(found);
    addr.sin_port = htons(port);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) && errno != EINPROGRESS) {
        client_failed(errno);
        say("Error : connecting client stream socket\n");
        close(fd);
        return -1;
    }
    tcp.connect_fd = fd;
    return 0;
}

int link_client_start(const char* host, uint16_t port) {
    if (link_client_connect(host, port)) return -1;
    return link_pending(-1) == 1 ? 0 : -1;
}

int link_pending(int milliseconds) {
    const int64_t deadline = milliseconds < 0 ? kForever : now_ms() + milliseconds;
    if (tcp.connect_fd >= 0) {
        const int fd = tcp.connect_fd;
        const int ready = wait_ready(fd, POLLOUT, deadline);
        if (ready == 0) return 0;
        int error = 0;
        socklen_t len = sizeof error;
        tcp.connect_fd = -1;
        if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) || error) {
            client_failed(error ? error : errno);
            say("Error : connecting client stream socket\n");
            close(fd);
            return -1;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        connected(fd, 2);
        return 1;
    }
    if (tcp.listen_fd < 0 || !tcp.accepting) return -1;
    for (;;) {
        const int ready = wait_ready(tcp.listen_fd, POLLIN, deadline);
        if (ready == 0) return 0;
        const int peer = ready > 0 ? accept(tcp.listen_fd, nullptr, nullptr) : -1;
        if (peer >= 0) {
            tcp.accepting = 0;
            connected(peer, 1);
            return 1;
        }
        if (ready > 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR)) {
            if (milliseconds == 0) return 0;
            continue;   // the peer went again before it was taken
        }
        say("Error : accept client\n");
        link_close();
        return -1;
    }
}

const char* link_client_failure() { return tcp.client_failure; }

void link_drop_peer() {
    if (tcp.peer_fd < 0) return;
    shutdown(tcp.peer_fd, SHUT_RDWR);
    close(tcp.peer_fd);
    tcp.peer_fd = -1;
}

void link_close() {
    link_drop_peer();
    if (tcp.listen_fd >= 0) close(tcp.listen_fd);
    tcp.listen_fd = -1;
    tcp.accepting = 0;
    if (tcp.connect_fd >= 0) close(tcp.connect_fd);
    tcp.connect_fd = -1;
}

int link_send(const uint8_t* payload, int count) {
    if (tcp.peer_fd < 0) return -1;
    if (!payload || count < 1 || count > kMaxPayload) {
        say("Error : send\n");  // a length the peer would refuse: nothing goes out
        return -1;
    }
    // Length and payload leave in one send, as one segment.
    uint8_t wire[kHeader + kMaxPayload];
    wire[0] = uint8_t(uint32_t(count) >> 24);
    wire[1] = uint8_t(uint32_t(count) >> 16);
    wire[2] = uint8_t(uint32_t(count) >> 8);
    wire[3] = uint8_t(count);
    std::memcpy(wire + kHeader, payload, size_t(count));
    if (send_all(tcp.peer_fd, wire, size_t(kHeader + count), now_ms() + kMessageMs)) {
        say("Error : send\n");
        link_drop_peer();
        return -1;
    }
    return 0;
}

int link_connected() { return tcp.peer_fd >= 0 ? 1 : 0; }

int link_wait(int milliseconds) {
    if (tcp.peer_fd < 0) return -1;
    if (milliseconds < 0) milliseconds = 0;
    int ready = wait_ready(tcp.peer_fd, POLLIN, now_ms() + milliseconds);
    if (ready < 0) {
        say("Error : select\n");
        return -1;
    }
    if (ready == 0) return 0;
    return receive_message();
}

int link_poll() { return link_wait(0); }
