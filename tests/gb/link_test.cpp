// tests/gb/link_test.cpp - two copies of the machine (this process and a
// forked one) linked over loopback exchange a serial byte each way; alone,
// a transfer on the program's own clock ends with 0xFF.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/mach.h"
#include "gb/gbtest.h"
#include "host/link.h"
#include "support/testutil.h"

namespace {

// Runs the program until it has stored its byte (or 900 frames); the byte,
// or -1.
int run_until_done(GbBoot& boot) {
    for (int f = 0; f < 900 && gb_peek(0xC001) != 1; f++) boot.frames(1);
    return gb_peek(0xC001) == 1 ? gb_peek(0xC000) : -1;
}

TEST(GbLink, AloneATransferOnTheProgramsClockEndsWithFF) {
    GbBoot boot(gb_serial_image(0x5A, 0x81));
    ASSERT_EQ(boot.rc, 0);
    EXPECT_EQ(run_until_done(boot), 0xFF);
}

// One copy on the link: the server runs on its own clock and sends 0x5A,
// the client waits for that clock and sends 0xA5. Its log is the byte that
// arrived, or nothing on failure.
std::vector<uint8_t> run_copy(int side, uint16_t port) {
    // The client runs in a child: its notices stay out of the server's output.
    if (side == 2 && !std::freopen("/dev/null", "w", stdout)) return {};
    GbBoot boot(side == 1 ? gb_serial_image(0x5A, 0x81) : gb_serial_image(0xA5, 0x80));
    if (boot.rc || start_link_side(side, port)) return {};
    const int got = run_until_done(boot);
    // The client stays on the link until the server, its byte in hand, closes it.
    if (side == 2)
        while (link_wait(1000) == 0) {
        }
    link_close();
    if (got < 0) return {};
    return {uint8_t(got)};
}

TEST(GbLink, TwoCopiesExchangeTheirBytes) {
    testing::internal::CaptureStdout();
    const LinkedRun run = run_linked_copies(run_copy);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(run.client_ok) << "the client copy failed";
    EXPECT_EQ(run.client, std::vector<uint8_t>{0x5A}) << "the client did not get 0x5A";
    EXPECT_NE(out.find("tcp server connection established"), std::string::npos) << out;
    EXPECT_EQ(run.server, std::vector<uint8_t>{0xA5});
}

}  // namespace
