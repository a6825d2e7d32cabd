// tests/support/link_peer.h - the other end of the TCP link, written byte by
// byte by the tests: a loopback listener and a peer that sends and reads
// length-prefixed messages (a 4-byte big-endian length, then the payload).
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/link.h"

using LinkBytes = std::vector<uint8_t>;

inline sockaddr_in loopback_address(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A listening socket on a port the kernel picks; the port in *port.
inline int listen_loopback(uint16_t* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback_address(0);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) || listen(fd, 1) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len)) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// Whether a socket of this process listens on the IPv4 port: a listening
// entry of /proc/net/tcp whose inode is one of this process's descriptors.
// A port taken from the kernel may be in use elsewhere by the time a test
// listens on it; a connection made only once this holds reaches this
// process's server and no other.
inline bool listening_here(uint16_t port) {
    std::vector<unsigned long> inodes;
    FILE* f = std::fopen("/proc/net/tcp", "r");
    if (!f) return false;
    char line[512];
    if (!std::fgets(line, sizeof line, f)) line[0] = 0;  // the heading
    while (std::fgets(line, sizeof line, f)) {
        unsigned local_port = 0, state = 0;
        unsigned long inode = 0;
        if (std::sscanf(line, " %*d: %*x:%x %*x:%*x %x %*x:%*x %*x:%*x %*x %*u %*u %lu", &local_port, &state,
                        &inode) == 3 &&
            local_port == port && state == 0x0A)
            inodes.push_back(inode);
    }
    std::fclose(f);
    if (inodes.empty()) return false;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        char path[300], target[64] = {};
        std::snprintf(path, sizeof path, "/proc/self/fd/%s", e->d_name);
        if (readlink(path, target, sizeof target - 1) <= 0) continue;
        unsigned long inode = 0;
        if (std::sscanf(target, "socket:[%lu]", &inode) == 1 &&
            std::find(inodes.begin(), inodes.end(), inode) != inodes.end())
            found = true;
    }
    closedir(d);
    return found;
}

// A connection to this process's server once it listens on the port
// (looked at every millisecond for at most a minute, which only a server
// that never starts runs out); the socket, or -1.
inline int connect_when_listening(uint16_t port) {
    for (int i = 0; i < 60000 && !listening_here(port); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopback_address(port);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

struct RawPeer {
    int fd = -1;
    RawPeer() = default;
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;
    ~RawPeer() { drop(); }
    void drop() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    void bytes(const LinkBytes& b) const {
        ASSERT_EQ(send(fd, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size()));
    }
    void message(const LinkBytes& payload) const {
        const uint32_t n = uint32_t(payload.size());
        LinkBytes b = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        b.insert(b.end(), payload.begin(), payload.end());
        bytes(b);
    }
    // Exactly n bytes within ms milliseconds.
    bool take(uint8_t* out, size_t n, int ms) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        size_t got = 0;
        while (got < n) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, int(std::max<int64_t>(left, 0))) != 1) return false;
            const ssize_t r = recv(fd, out + got, n - got, 0);
            if (r <= 0) return false;
            got += size_t(r);
        }
        return true;
    }
    // The next message's payload, or nothing within ms milliseconds.
    bool next(LinkBytes* payload, int ms = 2000) const {
        uint8_t h[4];
        if (!take(h, 4, ms)) return false;
        const uint32_t n = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
        if (n == 0 || n > 1024) return false;
        payload->resize(n);
        return take(payload->data(), n, ms);
    }
};

// This copy as the client of a raw peer on loopback: link_client_start, its
// notice going to link_deliver, and the peer's end accepted into peer->fd.
// What the start printed in *out. false when the link does not stand.
inline bool link_to_raw_peer(RawPeer* peer, std::string* out = nullptr) {
    uint16_t port = 0;
    const int lfd = listen_loopback(&port);
    if (lfd < 0) return false;
    testing::internal::CaptureStdout();
    const int rc = link_client_start("127.0.0.1", port);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (out) *out = printed;
    if (rc == 0) peer->fd = accept(lfd, nullptr, nullptr);
    close(lfd);
    return rc == 0 && peer->fd >= 0;
}
