// host/joy.cpp - the Linux joystick on /dev/js0, added to the local pad.
#include "host/joy.h"

#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>

#include "app/mach.h"

namespace {

// Button number -> pad bit; 6 and 7 and everything past the table do nothing.
constexpr std::array<uint16_t, 10> kButtonBits = {
    PAD_I,       // 0
    PAD_II,      // 1
    PAD_I,       // 2
    PAD_RUN,     // 3
    PAD_SELECT,  // 4
    PAD_RUN,     // 5
    0,           // 6
    0,           // 7
    PAD_RUN,     // 8
    PAD_SELECT,  // 9
};

constexpr int16_t kAxisThreshold = 16384;

struct JoyState {
    int fd = -1;
    uint16_t pad = 0;  // held buttons and directions, kept between frames
};

JoyState joy;

void joy_axis(uint16_t minus_bit, uint16_t plus_bit, int16_t value) {
    joy.pad &= uint16_t(~(minus_bit | plus_bit));
    if (value <= -kAxisThreshold) joy.pad |= minus_bit;
    if (value >= kAxisThreshold) joy.pad |= plus_bit;
}

}  // namespace

int joy_init() {
    joy_fini();
    joy.pad = 0;
    joy.fd = open("/dev/js0", O_RDONLY | O_NONBLOCK);
    if (joy.fd < 0) {
        joy.fd = -1;
        return -1;
    }
    // Asked like the kernel's own tools do; the answers are not needed.
    uint32_t version = 0;
    uint8_t axes = 0, buttons = 0;
    char name[128] = {};
    ioctl(joy.fd, JSIOCGVERSION, &version);
    ioctl(joy.fd, JSIOCGAXES, &axes);
    ioctl(joy.fd, JSIOCGBUTTONS, &buttons);
    ioctl(joy.fd, JSIOCGNAME(sizeof name), name);
    return 0;
}

void joy_fini() {
    if (joy.fd != -1) close(joy.fd);
    joy.fd = -1;
    joy.pad = 0;
}

// Event (8 bytes, the kernel's struct js_event):
//   u32 time (ms), s16 value, u8 type (1 button, 2 axis, | 0x80 initial state), u8 number
void joy_poll(uint32_t* pad) {
    if (joy.fd == -1) return;
    js_event ev;
    while (read(joy.fd, &ev, sizeof ev) == ssize_t(sizeof ev)) {
        switch (ev.type & ~JS_EVENT_INIT) {
        case JS_EVENT_BUTTON:
            if (ev.number < kButtonBits.size()) {
                uint16_t bit = kButtonBits[ev.number];
                if (ev.value) joy.pad |= bit;
                else joy.pad &= uint16_t(~bit);
            }
            break;
        case JS_EVENT_AXIS:
            if (ev.number == 0) joy_axis(PAD_LEFT, PAD_RIGHT, ev.value);
            else if (ev.number == 1) joy_axis(PAD_UP, PAD_DOWN, ev.value);
            break;
        default:
            return;  // an unknown event ends this frame's reading and adds nothing
        }
    }
    *pad |= joy.pad;
}
