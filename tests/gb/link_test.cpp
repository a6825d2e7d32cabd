// tests/gb/link_test.cpp - two copies of the machine (this process and a
// forked one) linked over loopback exchange a serial byte each way; alone,
// a transfer on the program's own clock ends with 0xFF.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/mach.h"
#include "gb/gbtest.h"
#include "host/link.h"
#include "support/testutil.h"

namespace {

// Writes SB, starts a transfer with SC, waits for SC bit 7 to clear and
// stores the byte that arrived at 0xC000 and 1 at 0xC001. The side on its
// own clock waits a few frames first, so that its peer is running.
std::vector<uint8_t> serial_program(uint8_t sb, uint8_t sc) {
    GbAsm a;
    if (sc & 1) {
        a.b({0x01, 0x00, 0x40});  // LD BC,0x4000
        a.at("delay").b({0x0B, 0x78, 0xB1}).jr(0x20, "delay");  // DEC BC; LD A,B; OR C; JR NZ
    }
    a.ldh(0x01, sb).ldh(0x02, sc);
    a.at("wait").b({0xF0, 0x02, 0xCB, 0x7F}).jr(0x20, "wait");  // LDH A,(SC); BIT 7,A; JR NZ
    a.b({0xF0, 0x01, 0xEA, 0x00, 0xC0});                          // LDH A,(SB); LD (0xC000),A
    a.b({0x3E, 0x01, 0xEA, 0x01, 0xC0}).halt_here();              // LD A,1; LD (0xC001),A
    return gb_image(GbSpec{}, a);
}

// Runs the program until it has stored its byte (or 900 frames); the byte,
// or -1.
int run_until_done(GbBoot& boot) {
    for (int f = 0; f < 900 && gb_peek(0xC001) != 1; f++) boot.frames(1);
    return gb_peek(0xC001) == 1 ? gb_peek(0xC000) : -1;
}

TEST(GbLink, AloneATransferOnTheProgramsClockEndsWithFF) {
    GbBoot boot(serial_program(0x5A, 0x81));
    ASSERT_EQ(boot.rc, 0);
    EXPECT_EQ(run_until_done(boot), 0xFF);
}

TEST(GbLink, TwoCopiesExchangeTheirBytes) {
    const uint16_t port = free_tcp_port();
    ASSERT_NE(port, 0);
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    std::fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The client: its program waits for the server's clock.
        alarm(60);
        close(done[1]);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(8);
        GbBoot boot(serial_program(0xA5, 0x80));
        if (boot.rc) _exit(2);
        int tries = 0;
        while (link_client_start("127.0.0.1", port)) {
            if (++tries > 500) _exit(3);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const int got = run_until_done(boot);
        // Stay on the link until the server has its byte too.
        char c;
        while (read(done[0], &c, 1) > 0) {
        }
        link_close();
        _exit(got == 0x5A ? 0 : got < 0 ? 4 : 5);
    }
    close(done[0]);
    testing::internal::CaptureStdout();
    int got = -2;
    {
        GbBoot boot(serial_program(0x5A, 0x81));
        if (boot.rc == 0 && link_server_start(port) == 0) got = run_until_done(boot);
        close(done[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        link_close();
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the client did not get 0x5A";
        EXPECT_NE(out.find("tcp server connection established"), std::string::npos) << out;
    }
    EXPECT_EQ(got, 0xA5);
}

}  // namespace
