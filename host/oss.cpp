// host/oss.cpp - the OSS sound driver (sound driver 1): one frame of samples
// per emulated frame, written to /dev/dsp with a blocking write that also
// paces the emulation.
#include "host/oss.h"

#include <fcntl.h>
#include <linux/soundcard.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "app/mach.h"

namespace {

constexpr int kFragments = 16;      // 16 fragments ...
constexpr int kFragmentShift = 10;  // ... of 2^10 bytes: at most 16 KiB queued
constexpr int kBytesPerFrame = 4;   // 16-bit stereo
constexpr int kBlockMs = 5;         // a write longer than this really blocked

struct OssState {
    int fd = -1;
    int open = 0;          // -1 once the device is fully set up
    int rate = 22050;      // asked for at open; the device's answer is kept
    int chunk = 0;         // sample frames per emulated frame
    uint8_t* buffer = nullptr;
};

OssState oss;

// Sample frames per emulated frame (736 at 44100 Hz); 0 when the rate gives
// less than one frame or a buffer beyond any real device.
int oss_chunk_for(int rate) {
    if (rate <= 0) return 0;
    int64_t chunk = int64_t(rate) * 736 / 44100;
    if (chunk > (1 << 24)) return 0;
    return int(chunk);
}

void oss_fail(int fd, const char* text) {
    std::perror(text);
    if (fd >= 0) close(fd);
}

}  // namespace

int oss_init() {
    oss_fini();  // a second open never leaks the first descriptor
    int fd = ::open("/dev/dsp", O_WRONLY);
    if (fd < 0) {
        std::perror("/dev/dsp");
        return 0;
    }
    int formats = 0;
    if (ioctl(fd, SNDCTL_DSP_GETFMTS, &formats) == -1) {
        oss_fail(fd, "SNDCTL_DSP_GETFMTS");
        return 0;
    }
    if (!(formats & AFMT_S16_LE)) {
        errno = EINVAL;
        oss_fail(fd, "Can't use AFMT_S16_LE");
        return 0;
    }
    int format = AFMT_S16_LE;
    if (ioctl(fd, SNDCTL_DSP_SETFMT, &format) == -1) {
        oss_fail(fd, "SNDCTL_DSP_SETFMT");
        return 0;
    }
    int stereo = 1;  // always stereo, whatever the shell's switch says
    if (ioctl(fd, SNDCTL_DSP_STEREO, &stereo) == -1) {
        oss_fail(fd, "SNDCTL_DSP_STEREO");
        return 0;
    }
    int speed = oss.rate;
    if (ioctl(fd, SNDCTL_DSP_SPEED, &speed) == -1) {
        oss_fail(fd, "SNDCTL_DSP_SPEED");
        return 0;
    }
    oss.rate = speed;
    int chunk = oss_chunk_for(speed);
    if (chunk == 0) {  // a granted rate that yields no samples per frame
        errno = EINVAL;
        oss_fail(fd, "SNDCTL_DSP_SPEED");
        return 0;
    }
    int fragment = (kFragments << 16) | kFragmentShift;
    ioctl(fd, SNDCTL_DSP_SETFRAGMENT, &fragment);  // a hint; the answer does not matter

    auto* buffer = static_cast<uint8_t*>(std::calloc(size_t(chunk), kBytesPerFrame));
    if (!buffer) {
        close(fd);
        return 0;
    }
    oss.fd = fd;
    oss.chunk = chunk;
    oss.buffer = buffer;
    oss.open = -1;
    return 0;
}

void oss_fini() {
    if (oss.open) {
        close(oss.fd);
        std::free(oss.buffer);
    }
    oss.fd = -1;
    oss.buffer = nullptr;
    oss.chunk = 0;
    oss.open = 0;
}

int oss_update() {
    if (!oss.open) return 0;
    SoundRequest req;
    req.buffer = reinterpret_cast<int16_t*>(oss.buffer);
    req.rate = oss.rate;
    req.bits = 16;
    req.stereo = shell.app_stereo;
    req.frames = oss.chunk;
    req.linear = shell.app_linear_interp;
    if (shell.app_fast_forward) req.frames = oss.chunk / 2;
    if (req.frames < 1) req.frames = 1;  // the framework divides by it
    mach_render_sound(&req);

    // The write blocks while the device's queue is full: the time it takes
    // is time the emulation has already spent, not time it is behind.
    int32_t t0 = app_clock();
    ssize_t written = write(oss.fd, oss.buffer, size_t(req.frames) * kBytesPerFrame);
    (void)written;
    if (app_clock() - t0 > kBlockMs) shell.app_pace_acc = 0;
    shell.app_pace_acc -= app_clock() - t0;
    return 0;
}

// op 1 sets the rate (the device is reopened), -1 with a negative value reads
// it; op 2 / -2 sets mono (1) or stereo (2).
int oss_control(int op, int value) {
    switch (op) {
    case 1:
        if (!oss.open || value == oss.rate) return 0;
        oss.rate = value;
        oss_fini();
        oss_init();
        return 0;
    case -1:
        return value < 0 ? oss.rate : 0;
    case 2:
    case -2: {
        if (value != 1 && value != 2) return -1;
        if (!oss.open) return 0;
        shell.app_stereo = value - 1;
        int stereo = shell.app_stereo;
        if (ioctl(oss.fd, SNDCTL_DSP_STEREO, &stereo) == -1) std::perror("SNDCTL_DSP_STEREO");
        return 0;
    }
    default:
        return 0;
    }
}
