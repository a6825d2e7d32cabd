// tests/pce/pad_test.cpp - the joypad port at $1000 as tables of writes and
// reads: the two nibbles, the multi-tap's five ports, the six-button page,
// settings 9 and 10; the pads card read through the CPU; and link play's
// queue driven by messages handed straight to the pad code.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "pce/cpu.h"
#include "pce/mem.h"
#include "pce/pad.h"
#include "pce/pad_cards.h"
#include "pce/pce.h"
#include "pce/pcetest.h"
#include "support/testutil.h"

namespace {

void input(uint32_t p0, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 0) {
    PadBlock b;
    b.pad[0] = p0;
    b.pad[1] = p1;
    b.pad[2] = p2;
    b.pad[3] = p3;
    ASSERT_EQ(pce_pad_set_input(&b), 0);
}

// A step of the port protocol: a write, or a read and the byte it must give.
struct Op {
    char kind;   // 'w' or 'r'
    uint32_t value;
};

void run_ops(const std::vector<Op>& ops) {
    for (size_t i = 0; i < ops.size(); i++) {
        if (ops[i].kind == 'w') pce_pad_write(ops[i].value);
        else EXPECT_EQ(pce_pad_read(), ops[i].value) << "step " << i;
    }
}

// The pad word port n shows (clear, then n rising edges of select), read
// as a game does: directions with select high, buttons with it low.
uint32_t port_word(uint32_t n) {
    pce_pad_write(3);
    for (uint32_t i = 0; i < n; i++) {
        pce_pad_write(0);
        pce_pad_write(1);
    }
    const uint8_t dirs = pce_pad_read();
    pce_pad_write(0);
    const uint8_t buttons = pce_pad_read();
    EXPECT_EQ(dirs & 0xF0, 0xD0);
    EXPECT_EQ(buttons & 0xF0, 0xD0);
    return pad_word(dirs, buttons);
}

class PcePadPort : public ::testing::Test {
protected:
    void SetUp() override {
        reset_framework();
        pce_set_option(9, 0);
        pce_set_option(10, 0);
        pce_pad_init();
    }
    void TearDown() override {
        pce_set_option(9, 0);
        pce_set_option(10, 0);
        reset_framework();
    }
};

TEST_F(PcePadPort, NothingIsPressedBeforeTheFirstFrame) {
    pce_set_option(9, 1);
    pce_pad_init();
    for (uint32_t n = 0; n < 5; n++) EXPECT_EQ(port_word(n), 0u) << n;
}

TEST_F(PcePadPort, EachButtonAndDirectionInItsNibble) {
    struct Case {
        uint32_t pad;
        uint8_t with_select, without;
    };
    for (const Case& k : {Case{0, 0xDF, 0xDF}, Case{PAD_UP | PAD_I, 0xDE, 0xDE}, Case{PAD_RIGHT, 0xDD, 0xDF},
                          Case{PAD_DOWN, 0xDB, 0xDF}, Case{PAD_LEFT, 0xD7, 0xDF}, Case{PAD_II, 0xDF, 0xDD},
                          Case{PAD_SELECT, 0xDF, 0xDB}, Case{PAD_RUN, 0xDF, 0xD7},
                          Case{0xFF, 0xD0, 0xD0}, Case{0xF00, 0xDF, 0xDF}}) {   // III-VI only on a six-button page
        SCOPED_TRACE(testing::Message() << std::hex << k.pad);
        input(k.pad);
        run_ops({{'w', 1}, {'r', k.with_select}, {'r', k.with_select}, {'w', 0}, {'r', k.without},
                 {'w', 0xFE}, {'r', k.without}, {'w', 0xFD}, {'r', k.with_select}});
    }
}

TEST_F(PcePadPort, MultiTapStepsThroughFivePortsOnRisingSelect) {
    // Port 4 has no pad behind it.
    const uint32_t pads[4] = {PAD_I, PAD_II | PAD_UP, PAD_RUN | PAD_LEFT, PAD_SELECT | PAD_DOWN | PAD_RIGHT};
    const std::vector<Op> walk = {
        {'w', 3}, {'w', 1}, {'r', 0xDF}, {'w', 0}, {'r', 0xDE},   // port 0 after clear
        {'w', 1}, {'r', 0xDE}, {'w', 0}, {'r', 0xDD},             // 1
        {'w', 1}, {'w', 1}, {'r', 0xD7}, {'w', 0}, {'w', 0}, {'r', 0xD7},   // 2: select held high is one edge
        {'w', 1}, {'r', 0xD9}, {'w', 0}, {'r', 0xDB},             // 3
        {'w', 1}, {'r', 0xDF}, {'w', 0}, {'r', 0xDF},             // 4
        {'w', 1}, {'r', 0xDF}, {'w', 0}, {'r', 0xDE},             // back to 0
        {'w', 1}, {'w', 0}, {'w', 1}, {'r', 0xD7},                // 2
        {'w', 2}, {'r', 0xDE},                                    // clear with select low: port 0
        {'w', 1}, {'r', 0xDE}, {'w', 3}, {'r', 0xDF},             // clear on port 1: port 0 again
    };
    pce_set_option(9, 1);
    input(pads[0], pads[1], pads[2], pads[3]);
    run_ops(walk);
    for (uint32_t n = 0; n < 4; n++) EXPECT_EQ(port_word(n), pads[n]) << n;
    EXPECT_EQ(port_word(4), 0u);

    // Without the tap every read is the first pad.
    pce_set_option(9, 0);
    for (uint32_t n = 0; n < 5; n++) EXPECT_EQ(port_word(n), pads[0]) << n;
}

TEST_F(PcePadPort, SixButtonPadShowsItsSecondPageAfterEachClear) {
    const uint32_t pad = PAD_I | PAD_UP | 0x100 | 0x800;   // III and VI
    const std::vector<Op> pages = {
        {'w', 1}, {'r', 0xDE}, {'w', 0}, {'r', 0xDE},             // first page
        {'w', 3}, {'r', 0xD0}, {'w', 0}, {'r', 0xD6},             // clear: second page
        {'w', 3}, {'w', 1}, {'r', 0xDE}, {'w', 0}, {'r', 0xDE},   // clear: first page
        {'w', 2}, {'r', 0xD6}, {'w', 1}, {'r', 0xD0},             // and the second again
    };
    pce_set_option(10, 1);
    input(pad);
    run_ops(pages);
    // Off, a clear changes nothing.
    pce_set_option(10, 0);
    run_ops({{'w', 3}, {'r', 0xDE}, {'w', 2}, {'r', 0xDE}, {'w', 3}, {'r', 0xDE}});
}

TEST_F(PcePadPort, SixButtonPagesTurnOnEveryTapPort) {
    pce_set_option(9, 1);
    pce_set_option(10, 1);
    input(0x100, 0x200, 0x400, 0x800);
    // The clear turns the pages and returns to port 0: each port shows III-VI.
    run_ops({{'w', 3}, {'w', 0}, {'r', 0xDE}, {'w', 1}, {'r', 0xD0}, {'w', 0}, {'r', 0xDD}, {'w', 1},
             {'w', 0}, {'r', 0xDB}, {'w', 1}, {'w', 0}, {'r', 0xD7}, {'w', 1}, {'w', 0}, {'r', 0xDF}});
}

TEST_F(PcePadPort, SettingsNineAndTenOutliveMachineInit) {
    for (int id : {9, 10}) {
        EXPECT_EQ(pce_get_option(id), 0);
        pce_set_option(id, 1);
        EXPECT_EQ(pce_get_option(id), 1);
        EXPECT_EQ(pce_pad_get_option(id), 1);
    }
    pce_pad_init();
    EXPECT_EQ(pce_get_option(9), 1);
    EXPECT_EQ(pce_get_option(10), 1);
    pce_pad_set_option(11, 1);
    EXPECT_EQ(pce_pad_get_option(11), 0);
    EXPECT_EQ(pce_get_option(11), 0);
}

TEST(PcePadCard, CardReadsEveryTapPortThroughTheCpu) {
    pce_set_option(9, 1);
    PceBoot boot(pce_pads_image());
    ASSERT_EQ(boot.rc, 0);
    Surface32 s(256, 224);
    input(PAD_I, PAD_II | PAD_UP, PAD_RUN | PAD_LEFT, PAD_SELECT | PAD_DOWN | PAD_RIGHT);
    boot.frames(3, &s.t);
    const uint8_t* zp = pce_map.ram;
    const uint8_t dirs[5] = {0xF, 0xE, 0x7, 0x9, 0xF}, buttons[5] = {0xE, 0xD, 0x7, 0xB, 0xF};
    for (int n = 0; n < 5; n++) {
        EXPECT_EQ(zp[PADS_DIRS + n], dirs[n]) << n;
        EXPECT_EQ(zp[PADS_BUTTONS + n], buttons[n]) << n;
    }
    EXPECT_EQ(s.at(128, 100), pce_rgb32(PADS_RED));

    struct Case {
        uint32_t pad;
        uint32_t colour;
    };
    for (const Case& k : {Case{0, PADS_BLUE}, Case{PAD_II, PADS_GREEN}, Case{PAD_UP, PADS_WHITE}, Case{PAD_I | PAD_II, PADS_RED}}) {
        input(k.pad);
        boot.frames(2, &s.t);
        EXPECT_EQ(s.at(10, 10), pce_rgb32(k.colour)) << k.pad;
    }
    // Without the tap the card finds the first pad on all five ports.
    pce_set_option(9, 0);
    input(PAD_II, PAD_I);
    boot.frames(2);
    for (int n = 0; n < 5; n++) EXPECT_EQ(zp[PADS_BUTTONS + n], 0xD) << n;
    EXPECT_NEAR(zp[PADS_FRAMES], pce_test_frames, 1);
}

// ---------------------------------------------------------------------------
// Link play's queue, with messages handed to the pad code as the link would
// and no peer behind it (sending fails quietly, waiting returns at once).

class PceLinkQueue : public ::testing::Test {
protected:
    std::unique_ptr<PceBoot> boot;
    void SetUp() override {
        pce_set_option(9, 1);
        boot = std::make_unique<PceBoot>(pce_pads_image());
        ASSERT_EQ(boot->rc, 0);
        boot->frames(5);
    }
    void TearDown() override {
        boot.reset();
        pce_set_option(9, 0);
    }
    static void message(std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> b(bytes);
        pce_pad_link_message(b.data(), int(b.size()));
    }
    static uint16_t pc() {
        PceCpuRegs r;
        pce_cpu_get(&r);
        return r.pc;
    }
    static uint16_t reset_vector() { return uint16_t(pce_map.page[7][0x1FFE] | pce_map.page[7][0x1FFF] << 8); }
};

uint32_t own_pad(int k) { return k < 0 ? 0 : 1u << (k % 8); }
uint32_t peer_pad(int k) { return k < 0 ? 0 : 0x80u >> ((k + 3) % 8); }

TEST_F(PceLinkQueue, StartResetsAndBothPlayersComeDelayFramesLate) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        boot->frames(2);
        ASSERT_NE(pc(), reset_vector());
        message({16, uint8_t(mode), 5});
        EXPECT_EQ(pc(), reset_vector());
        for (int k = 0; k < 20; k++) {
            message({uint8_t(3 - mode), uint8_t(peer_pad(k)), 0});
            input(own_pad(k), 0xFF, 0xFF, 0xFF);   // only the local pad counts
            const uint32_t p1 = mode == 1 ? own_pad(k - 5) : peer_pad(k - 5);
            const uint32_t p2 = mode == 1 ? peer_pad(k - 5) : own_pad(k - 5);
            EXPECT_EQ(port_word(0), k < 5 ? 0 : p1) << k;
            EXPECT_EQ(port_word(1), k < 5 ? 0 : p2) << k;
            EXPECT_EQ(port_word(2), 0u);
            EXPECT_EQ(port_word(3), 0u);
            boot->frames(1);
        }
        message({255});
        input(PAD_RUN, PAD_SELECT);
        EXPECT_EQ(port_word(0), uint32_t(PAD_RUN));
        EXPECT_EQ(port_word(1), uint32_t(PAD_SELECT));
    }
}

TEST_F(PceLinkQueue, DelayZeroPlaysEachFrameWithTheMessageOfThatFrame) {
    message({16, 2, 0});
    for (int k = 0; k < 10; k++) {
        message({1, uint8_t(peer_pad(k)), 0});
        input(own_pad(k));
        EXPECT_EQ(port_word(0), peer_pad(k)) << k;
        EXPECT_EQ(port_word(1), own_pad(k)) << k;
    }
    // A frame without the peer's message ends link play with a reset; it
    // took no pads (its entry never became whole), and the reset leaves the
    // ports so. The next frame plays the local pads.
    testing::internal::CaptureStdout();
    input(PAD_II, PAD_I);
    EXPECT_EQ(port_word(0), 0u);
    EXPECT_EQ(port_word(1), 0u);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("link play ended"), std::string::npos);
    EXPECT_EQ(pc(), reset_vector());
    input(PAD_II, PAD_I);
    EXPECT_EQ(port_word(0), uint32_t(PAD_II));
    EXPECT_EQ(port_word(1), uint32_t(PAD_I));
}

TEST_F(PceLinkQueue, ShortAndForeignMessagesAreDropped) {
    boot->frames(2);
    const uint16_t running = pc();
    for (const std::vector<uint8_t>& m :
         std::vector<std::vector<uint8_t>>{{16}, {16, 1}, {16, 0, 5}, {16, 3, 5}, {16, 255, 5}, {0}, {0, 2}, {7, 1, 1}}) {
        pce_pad_link_message(m.data(), int(m.size()));
    }
    pce_pad_link_message(nullptr, 3);
    const uint8_t some[3] = {16, 1, 1};
    pce_pad_link_message(some, 0);
    EXPECT_EQ(pc(), running);   // no start, no reset
    input(PAD_I);
    EXPECT_EQ(port_word(0), uint32_t(PAD_I));

    // In link play, pad messages too short for their fields do not count.
    message({16, 1, 2});
    message({2, 0x10, 0x00});   // counts
    message({2});
    message({2, 0x20});
    message({1});
    for (int k = 0; k < 2; k++) {
        input(PAD_II);
        EXPECT_EQ(port_word(1), 0u) << k;
    }
    // The third frame plays the one pad that counted; with nothing from the
    // peer for the frame after it, link play ends there with a reset.
    testing::internal::CaptureStdout();
    input(PAD_II);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("link play ended"), std::string::npos);
    EXPECT_EQ(port_word(1), uint32_t(PAD_UP));
    EXPECT_EQ(pc(), reset_vector());
    input(PAD_II);
    EXPECT_EQ(port_word(0), uint32_t(PAD_II));
}

TEST_F(PceLinkQueue, MessagesBeyondTheQueueAreDropped) {
    message({16, 1, 5});
    for (int k = 0; k < 300; k++) message({2, uint8_t(k), uint8_t(k >> 8)});
    for (int k = 0; k < 5; k++) {
        input(0);
        EXPECT_EQ(port_word(1), 0u);
    }
    // 256 entries: the 5 empty ones and 251 messages; the frame that plays
    // the last one has nothing for the next and ends link play.
    for (int k = 0; k < 250; k++) {
        input(0);
        ASSERT_EQ(port_word(1), uint32_t(k & 0xFF)) << k;
    }
    testing::internal::CaptureStdout();
    input(0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("link play ended"), std::string::npos);
    EXPECT_EQ(port_word(1), 250u);
    input(PAD_I);
    EXPECT_EQ(port_word(0), uint32_t(PAD_I));
}

TEST_F(PceLinkQueue, LinkPlayEndsAtTheNextMachineInit) {
    message({16, 1, 5});
    input(PAD_I);
    EXPECT_EQ(port_word(0), 0u);
    pce_pad_init();
    input(PAD_I);
    EXPECT_EQ(port_word(0), uint32_t(PAD_I));
}

}  // namespace
