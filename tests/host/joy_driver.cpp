// The joystick driver against a stand-in /dev/js0 fed with kernel events.
#include <gtest/gtest.h>
#include <linux/joystick.h>

#include <fcntl.h>

#include <cerrno>

#include "app/mach.h"
#include "devfake.h"
#include "host/joy.h"

namespace {

class Joy : public ::testing::Test {
protected:
    void SetUp() override {
        devfake_reset();
        devfake_js_present(1);
        ASSERT_EQ(joy_init(), 0);
    }
    void TearDown() override {
        joy_fini();
        devfake_reset();
    }
    static void button(uint8_t number, int16_t pressed) { devfake_js_event(0, pressed, JS_EVENT_BUTTON, number); }
    static void axis(uint8_t number, int16_t value) { devfake_js_event(0, value, JS_EVENT_AXIS, number); }
    static uint32_t poll(uint32_t pad = 0) {
        joy_poll(&pad);
        return pad;
    }
};

}  // namespace

TEST(JoyOpen, MissingJoystickAddsNothing) {
    devfake_reset();
    EXPECT_EQ(joy_init(), -1);
    uint32_t pad = 0x405;
    joy_poll(&pad);
    EXPECT_EQ(pad, 0x405u);
    joy_fini();
    EXPECT_EQ(devfake_js_closes(), 0);
}

TEST_F(Joy, OpensReadOnlyNonBlockingAndAsksTheKernel) {
    EXPECT_EQ(devfake_js_open_flags() & (O_ACCMODE | O_NONBLOCK), O_RDONLY | O_NONBLOCK);
    ASSERT_EQ(devfake_ioctl_count(), 4u);
    EXPECT_EQ(devfake_ioctl_at(0).request, (unsigned long)JSIOCGVERSION);
    EXPECT_EQ(devfake_ioctl_at(1).request, (unsigned long)JSIOCGAXES);
    EXPECT_EQ(devfake_ioctl_at(2).request, (unsigned long)JSIOCGBUTTONS);
    EXPECT_EQ(_IOC_NR(devfake_ioctl_at(3).request), _IOC_NR(JSIOCGNAME(0)));
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(devfake_ioctl_at(i).device, 2);
    EXPECT_EQ(poll(), 0u);  // nothing pending: the read returns at once
}

// Every button number, the table's own and those past it: pressed, then released.
TEST_F(Joy, ButtonsToPadBits) {
    const uint32_t bits[] = {0x01, 0x02, 0x01, 0x08, 0x04, 0x08, 0, 0, 0x08, 0x04};
    for (int n = 0; n < 256; n++) {
        uint32_t want = n < 10 ? bits[n] : 0;
        button(uint8_t(n), 1);
        EXPECT_EQ(poll(), want) << "button " << n;
        button(uint8_t(n), 0);
        EXPECT_EQ(poll(), 0u) << "button " << n;
    }
}

TEST_F(Joy, AxesToDirections) {
    struct Case { uint8_t axis; int16_t value; uint32_t bits; };
    for (auto c : {Case{0, -32767, 0x40}, Case{0, -16384, 0x40}, Case{0, -16383, 0}, Case{0, 0, 0},
                   Case{0, 16383, 0}, Case{0, 16384, 0x80}, Case{0, 32767, 0x80}, Case{0, -32768, 0x40},
                   Case{1, -16384, 0x10}, Case{1, -16383, 0}, Case{1, 16384, 0x20}, Case{1, 16383, 0},
                   Case{2, -32767, 0}, Case{2, 32767, 0}, Case{7, 32767, 0}}) {
        axis(0, 0);
        axis(1, 0);
        axis(c.axis, c.value);
        EXPECT_EQ(poll(), c.bits) << int(c.axis) << " at " << c.value;
    }
}

TEST_F(Joy, StateIsHeldAndOnlyTheLatestEventCounts) {
    axis(0, -20000);
    axis(0, 20000);  // replaces left by right
    axis(1, -20000);
    button(3, 1);
    EXPECT_EQ(poll(), 0x80u | 0x10u | 0x08u);
    EXPECT_EQ(poll(), 0x98u);  // held with no new events
    button(3, 0);
    button(1, 1);
    button(1, 0);  // pressed and released between two frames
    EXPECT_EQ(poll(), 0x90u);
    EXPECT_EQ(poll(0x400), 0x490u);  // ORed into what the keyboard set
}

TEST_F(Joy, SharedBitsFollowTheLastButtonEvent) {
    struct Case { uint8_t a, b; uint32_t bit; };
    for (auto c : {Case{0, 2, 0x01}, Case{4, 9, 0x04}, Case{3, 8, 0x08}, Case{5, 3, 0x08}}) {
        button(c.a, 1);
        button(c.b, 1);
        button(c.b, 0);  // the other is still held, but the bit is shared
        EXPECT_EQ(poll(), 0u) << int(c.a) << "," << int(c.b);
        button(c.a, 0);
    }
}

TEST_F(Joy, InitialStateEventsCountLikeLiveOnes) {
    devfake_js_event(0, 1, JS_EVENT_BUTTON | JS_EVENT_INIT, 0);
    devfake_js_event(0, 32767, JS_EVENT_AXIS | JS_EVENT_INIT, 1);
    EXPECT_EQ(poll(), 0x21u);
}

// An unknown event type ends the frame's reading and adds nothing; the
// events after it are read on the next frame.
TEST_F(Joy, UnknownEventEndsTheFrame) {
    button(0, 1);
    EXPECT_EQ(poll(), 0x01u);
    button(1, 1);
    devfake_js_event(0, 1, 0x04, 0);
    button(5, 1);
    EXPECT_EQ(poll(0x100), 0x100u);
    EXPECT_EQ(poll(), 0x0Bu);
}

TEST_F(Joy, ShortReadOrErrorEndsTheReading) {
    button(0, 1);
    const uint8_t half[5] = {0, 0, 0, 0, 1};
    devfake_js_feed(half, sizeof half);
    EXPECT_EQ(poll(), 0x01u);  // the state gathered before the short read
    TearDown();
    SetUp();
    button(1, 1);
    EXPECT_EQ(poll(), 0x02u);
    devfake_fail_js_read(EIO);
    button(0, 1);
    EXPECT_EQ(poll(), 0x02u);  // the failed read leaves the event queued
    EXPECT_EQ(poll(), 0x03u);
}

TEST_F(Joy, FiniClosesAndForgetsHeldButtons) {
    button(0, 1);
    EXPECT_EQ(poll(), 0x01u);
    joy_fini();
    EXPECT_EQ(devfake_js_closes(), 1);
    EXPECT_FALSE(devfake_js_is_open());
    EXPECT_EQ(poll(), 0u);
    joy_fini();
    EXPECT_EQ(devfake_js_closes(), 1);
}
